// Fuzzes the signal side of one plug-in: its processor is fed arbitrary
// control values and signals (NaN, infinities, denormals, +-1e30, lengths
// and periods up to +-2^40 and beyond) in arbitrary block lengths, through
// the frame with "active" switching and crossfades in between, and now and
// then directly with any count, zero and negative included; its chains
// are of mono or multichannel signals (0 to 4 channels per input), the
// stand-in host exporting its functions as Pd 0.54 and later do.
//
// Besides the sanitizers' verdict one property is checked: while every
// control holds a value inside its slider's range, every signal sample is
// finite and within +-1e30 and the rate is a real one, every output sample
// is finite. Once anything else has gone in, the object's state may hold
// it, so the property is only checked again after a fresh object.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "fuzz_rig.h"

namespace {

struct Session {
    Rig rig;
    bool moderate = true;  // nothing outside the ranges above went in yet
    long samples = 0;      // a budget, so that one input stays quick

    void create(FuzzInput& in) {
        t_atom rate;
        SETFLOAT(&rate, in.value());
        rig.create(in.byte() & 1, &rate);
        moderate = true;
    }

    // Sets one control by its full path to a value.
    void setControl(FuzzInput& in) {
        const PdUI* ui = rig.object()->registry;
        if (!ui || ui->nelems == 0) return;
        const ControlElement& e = ui->elems[in.byte() % ui->nelems];
        if (!e.path) return;
        const float value = in.byte() < 128 ? e.min + (e.max - e.min) * float(in.byte()) / 255.0f
                                             : in.value();
        moderate = moderate && value >= e.min && value <= e.max;
        t_atom a;
        SETFLOAT(&a, value);
        rig.send(e.path, 1, &a);
    }

    void connect(FuzzInput& in) {
        static const float kRates[] = {44100, 48000, 96000, 22050, 192000, 8000, 1};
        const uint8_t tag = in.byte();
        const float rate = tag < 200 ? kRates[tag % 7] : in.value();
        moderate = moderate && rate >= 1 && rate <= 1e7f;
        const int n = blockLength(in);
        const int alias = in.byte() < 64 ? int(in.byte()) : -1;
        // Half the chains mono, the others with 0 to 4 channels per input.
        std::vector<int> channels;
        if (in.byte() >= 128)
            for (int k = 0; k < 5; ++k) channels.push_back(in.byte() % 5);
        rig.connect(n, rate, alias, channels);
    }

    void expectFinite(const t_sample* out, int n, const char* where) {
        if (!moderate) return;
        for (int i = 0; i < n; ++i) {
            if (!std::isfinite(out[i])) {
                std::fprintf(stderr, "%s: output sample %d of %d is %g with moderate inputs\n",
                             where, i, n, double(out[i]));
                std::abort();
            }
        }
    }

    // Runs `blocks` blocks, the inputs drawn once.
    void run(FuzzInput& in, int blocks) {
        moderate = rig.fillInputs(in) && moderate;
        for (int b = 0; b < blocks && rig.tick(); ++b) {
            samples += rig.outputLength();
            for (int j = 0; j < rig.signalOutputs(); ++j)
                expectFinite(rig.output(j), rig.outputLength(), "through the frame");
            rig.refill();
        }
    }

    // The processor on its own, with any count.
    void computeDirectly(FuzzInput& in) {
        dsp* p = rig.object()->channels.first.processor;
        if (!p) return;
        const int count = in.byte() < 32 ? -in.between(0, 4) : blockLength(in);
        const size_t length = size_t(count > 0 ? count : 1);
        std::vector<std::vector<float>> signals(size_t(p->getNumInputs()), std::vector<float>(length));
        std::vector<float*> inputs;
        for (auto& s : signals) {
            const float value = in.value();
            for (float& v : s) v = value;
            moderate = moderate && std::isfinite(value) && std::fabs(value) <= 1e30f;
            inputs.push_back(s.data());
        }
        std::vector<float> out(length, 0);
        float* outputs[1] = {out.data()};
        p->compute(count, inputs.data(), outputs);
        if (count > 0) samples += count;
        expectFinite(out.data(), count, "computed directly");
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    Session s;
    s.create(in);
    s.connect(in);
    for (int op = 0; op < 512 && !in.done() && s.samples < (1L << 21); ++op) {
        switch (in.byte() % 10) {
        case 0:
        case 1: s.setControl(in); break;
        case 2: s.connect(in); break;
        case 3:
        case 4:
        case 5: s.run(in, 1); break;
        case 6: s.run(in, 1 + in.byte()); break;
        case 7: {
            t_atom a;
            SETFLOAT(&a, in.value());
            s.rig.send("active", 1, &a);
            break;
        }
        case 8: s.computeDirectly(in); break;
        default:
            s.create(in);
            s.connect(in);
            break;
        }
        host_log_clear();
    }
    return 0;
}
