// Fuzzes the message side of one plug-in: creation arguments, arbitrary
// selectors with arbitrary atom lists (floats of every kind, symbols,
// pointers, huge counts), "active" and "bang", interleaved with builds of
// the signal chain at odd lengths and rates, audio blocks, and deletion.
// The sanitizers judge: any memory error, undefined behaviour or leak is a
// finding.
#include <cstdint>
#include <vector>

#include "fuzz_rig.h"

namespace {

t_atom atomFrom(FuzzInput& in) {
    t_atom a;
    switch (in.byte() % 6) {
    case 0:
    case 1: SETFLOAT(&a, in.value()); break;
    case 2: SETSYMBOL(&a, gensym(in.text(kWords, kWordCount).c_str())); break;
    case 3:
        a.a_type = A_DEFFLOAT;
        a.a_w.w_float = in.value();
        break;
    case 4:
        a.a_type = A_DEFSYM;
        a.a_w.w_symbol = gensym(in.text(kWords, kWordCount).c_str());
        break;
    default:
        a.a_type = A_POINTER;
        a.a_w.w_gpointer = nullptr;
        break;
    }
    return a;
}

std::vector<t_atom> atomsFrom(FuzzInput& in, int most) {
    const uint8_t tag = in.byte();
    const int count = tag < 240 ? tag % most : in.between(0, 5000);
    std::vector<t_atom> atoms;
    for (int i = 0; i < count; ++i) atoms.push_back(atomFrom(in));
    return atoms;
}

void create(Rig& rig, FuzzInput& in) {
    std::vector<t_atom> args = atomsFrom(in, 5);
    rig.create(int(args.size()), args.data());
}

void sendMessage(Rig& rig, FuzzInput& in) {
    const std::string selector = in.text(kWords, kWordCount);
    std::vector<t_atom> args = atomsFrom(in, 4);
    rig.send(selector, int(args.size()), args.data());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    Rig rig;
    create(rig, in);
    for (int op = 0; op < 256 && !in.done(); ++op) {
        switch (in.byte() % 8) {
        case 0:
        case 1:
        case 2: sendMessage(rig, in); break;
        case 3: {
            const int n = in.byte() < 16 ? 0 : blockLength(in);
            const float rate = in.value();
            rig.connect(n, rate, in.byte() < 64 ? int(in.byte()) : -1);
            break;
        }
        case 4:
        case 5:
            rig.fillInputs(in);
            rig.tick();
            break;
        case 6: create(rig, in); break;
        default: {
            t_atom a;
            SETFLOAT(&a, in.value());
            rig.send("active", in.byte() & 1, &a);
            break;
        }
        }
        host_log_clear();
    }
    return 0;
}
