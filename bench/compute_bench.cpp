// Cost of each processor's `compute` on 64-sample blocks, in pass-through
// and in effect mode, and of the Pd object's signal routine around it
// (steady, inactive, crossfading), next to a plain copy and a scaling of the
// same block: the floors for an effect that moves one sample per sample.
// With the LV2 binding linked in (ZARN_BENCH_LV2), also the LV2 plug-in's
// run on 64-sample runs, next to `compute` followed by a copy of its
// output: all a run has to do, since LV2 has none of Pd's fixed cost per
// object.
//
// Every object is made through the stand-in host exactly as Pd would make
// it, so `compute` runs on the object's own vectors and scratch buffers;
// every LV2 plug-in is instantiated through the binding's lv2_descriptor,
// as a host would. The counter "per_sample" is the time per sample.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host.h"
#include "manifest.h"
#include "plugins.h"
#include "zarn.h"

#ifdef ZARN_BENCH_LV2
#include <lv2/core/lv2.h>

#include "lv2_plugins.h"
#endif

namespace {

constexpr int kBlock = 64;
constexpr float kRate = 44100;

void perSample(benchmark::State& state) {
    state.counters["per_sample"] = benchmark::Counter(
        double(state.iterations()) * kBlock,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// White noise in -1..1 from a fixed seed, so every run sees the same audio.
std::vector<float> noise(size_t length) {
    std::vector<float> s(length);
    uint32_t seed = 12345;
    for (float& x : s) {
        seed = seed * 1664525u + 1013904223u;
        x = float(int32_t(seed)) * (1.0f / 2147483648.0f);
    }
    return s;
}

// One plug-in as the benchmark drives it: its inputs before the audio carry
// their usual values, from its manifest; with every control at its
// initial value it passes the audio through, and the manifest's "effect"
// setting puts it to work.
struct Control {
    const char* name;
    float value;
};
struct Plugin {
    const zarn_effect* effect;
    Manifest manifest;
};

[[noreturn]] void fail(const std::string& why) {
    std::fprintf(stderr, "zarn_bench: %s\n", why.c_str());
    std::exit(1);
}

const std::vector<Plugin>& plugins() {
    static const std::vector<Plugin> all = [] {
        std::vector<Plugin> list;
        for (const zarn_effect& e : kEffects) {
            list.push_back({&e, readManifest(e.manifest)});
            if (!list.back().manifest.errors.empty())
                fail(std::string(e.manifestPath) + ": " + list.back().manifest.errors[0]);
        }
        return list;
    }();
    return all;
}

// In effect mode, every 1000 blocks one block in pass-through restarts an
// effect that is switched on and off, as a performer's "trig" would, so
// that the benchmark sees the effect at work, not only its end state.
// Before block `block`, the value the working setting's control takes:
// its initial value, the working value, or none (-1: leave it).
struct Restart {
    int blocks = 0;  // 0: never
    float init = 0, working = 0;

    Restart(const ControlElement& setting, float value, bool atWork)
        : blocks(atWork && (setting.kind == CheckButton || setting.kind == ToggleButton) ? 1000 : 0),
          init(setting.init), working(value) {}
    const float* before(int64_t block) const {
        if (blocks <= 0) return nullptr;
        const int64_t phase = block % blocks;
        return phase == 0 ? &init : phase == 1 ? &working : nullptr;
    }
};

// A plug-in object connected to its own signal vectors, one block each:
// the main inlet, the inputs (parameters, then audio), the outputs.
class Rig {
public:
    // `atWork`: the effect's working setting, else pass-through. With
    // `inPlace`, the output shares the audio input's memory, as Pd
    // arranges when the object is its input's only reader.
    Rig(const Plugin& p, bool atWork, bool inPlace = false) {
        p.effect->setup();
        x = reinterpret_cast<t_zarn*>(host_create(host_find_class(p.effect->className), 0, nullptr));
        if (size_t(x->channels.inputCount) != p.manifest.inputs.size())
            fail(std::string(p.effect->manifestPath) + ": not one \"input\" line per signal input");
        const int count = 1 + x->channels.inputCount + x->channels.outputCount;
        vectors.assign(size_t(count), std::vector<t_sample>(kBlock, 0));
        const std::vector<float> audio = noise(kBlock);
        for (int j = 0; j < x->channels.inputCount; ++j) {
            const ManifestInput& input = p.manifest.inputs[size_t(j)];
            std::vector<t_sample>& in = vectors[size_t(1 + j)];
            if (input.kind == "audio") in = audio;
            else in.assign(kBlock, input.value);
        }
        for (auto& v : vectors) pointers.push_back(v.data());
        if (inPlace) pointers[size_t(x->channels.inputCount + 1)] = pointers[size_t(x->channels.inputCount)];
        host_dsp(&x->header, kBlock, kRate, count, pointers.data());
        setting = control(p.manifest.effectSelector.c_str());
        if (!setting) fail(p.manifest.effectSelector + ": no such control");
        restart = std::make_unique<Restart>(*setting, p.manifest.effectValue, atWork);
        if (atWork) set({p.manifest.effectSelector.c_str(), p.manifest.effectValue});
    }
    ~Rig() { host_destroy(&x->header); }

    void set(const Control& c) {
        t_atom a;
        SETFLOAT(&a, c.value);
        host_send(&x->header, gensym(c.name), 1, &a);
    }
    void active(float on) {
        set({"active", on});
        for (int i = 0; i < x->fade.length; ++i) perform();
    }
    void compute() { x->channels.first.processor->compute(kBlock, x->channels.first.inputs, x->channels.first.scratch); }
    // What an LV2 run cannot do with less: compute, then copy each output
    // out of the scratch buffer into the host's.
    void computeAndCopy() {
        compute();
        for (int j = 0; j < x->channels.outputCount; ++j)
            std::memcpy(pointers[size_t(1 + x->channels.inputCount + j)], x->channels.first.scratch[j], sizeof(float) * kBlock);
    }
    void perform() {
        t_int w[3] = {0, reinterpret_cast<t_int>(x), kBlock};
        zarn_perform(w);
    }
    // Before block `block` in effect mode: a pass-through block now and then.
    void restartEffect(int64_t block) {
        if (const float* value = restart->before(block)) *setting->zone = *value;
    }

    t_zarn* x;

private:
    const ControlElement* control(const char* name) {
        for (int32_t i = 0; i < x->registry->nelems; ++i)
            if (pathMatches(name, x->registry->elems[i].path)) return &x->registry->elems[i];
        return nullptr;
    }
    std::vector<std::vector<t_sample>> vectors;
    std::vector<t_sample*> pointers;
    const ControlElement* setting = nullptr;  // the control of the working setting
    std::unique_ptr<Restart> restart;
};

// Times one block per iteration; `block` gets the running block number.
template <class Block>
void timeBlocks(benchmark::State& state, Block block) {
    int64_t number = 1;
    for (auto _ : state) {
        block(number++);
        benchmark::ClobberMemory();
    }
    perSample(state);
}

// ------------------------------------------------------------------ floors

// A plain copy of the block: the floor for an effect that moves one sample
// per sample.
void Copy(benchmark::State& state) {
    std::vector<float> in = noise(kBlock), out(kBlock);
    timeBlocks(state, [&](int64_t) {
        benchmark::DoNotOptimize(in.data());
        std::memcpy(out.data(), in.data(), sizeof(float) * kBlock);
    });
}
BENCHMARK(Copy);

// What Pd's *~ with a float argument does to a block.
void scale(const float* __restrict in, float* __restrict out, float gain) {
    for (int i = 0; i < kBlock; ++i) out[i] = in[i] * gain;
}
void Scale(benchmark::State& state) {
    std::vector<float> in = noise(kBlock), out(kBlock);
    float gain = 0.5f;
    timeBlocks(state, [&](int64_t) {
        benchmark::DoNotOptimize(in.data());
        benchmark::DoNotOptimize(gain);
        scale(in.data(), out.data(), gain);
    });
}
BENCHMARK(Scale);

// The two recursions of a braking gl_brake~ stepped plainly: a ramp and a
// read position, each rounded to a float at every sample from the previous
// sample's value, through a conversion, an addition and a conversion back.
// gl_brake~ steps both on their float grids instead, one addition each,
// and does its whole braking in less time than these alone take.
void BrakeRecursions(benchmark::State& state) {
    const double K = 0.5 / 44100;
    float ramp = 0.1f, pos = 1000.0f;
    timeBlocks(state, [&](int64_t) {
        for (int i = 0; i < kBlock; ++i) {
            const double R = (ramp > 1.0f ? 1.0 : double(ramp)) + K;
            ramp = float(R);
            pos = float((1.0 - R) + double(pos));
        }
        benchmark::DoNotOptimize(ramp);
        benchmark::DoNotOptimize(pos);
        if (ramp > 0.9f) ramp = 0.1f;
    });
}
BENCHMARK(BrakeRecursions);

// ------------------------------------------------------------ processors

void ComputePass(benchmark::State& state, const Plugin* p) {
    Rig rig(*p, false);
    timeBlocks(state, [&](int64_t) { rig.compute(); });
}

void ComputeEffect(benchmark::State& state, const Plugin* p) {
    Rig rig(*p, true);
    timeBlocks(state, [&](int64_t block) {
        rig.restartEffect(block);
        rig.compute();
    });
}

// The signal routine with the effect heard; with `inPlace` the output
// shares the audio input's memory.
void PerformSteady(benchmark::State& state, const Plugin* p, bool inPlace) {
    Rig rig(*p, true, inPlace);
    timeBlocks(state, [&](int64_t block) {
        rig.restartEffect(block);
        rig.perform();
    });
}

// A crowd of objects, one block each in turn, as in a patch that holds
// many: each object's state and recording have left the cache by the time
// its turn comes again. Time per object and block.
void PerformCrowd(benchmark::State& state, const Plugin* p) {
    constexpr int kObjects = 200;
    std::vector<std::unique_ptr<Rig>> crowd;
    for (int k = 0; k < kObjects; ++k) crowd.push_back(std::make_unique<Rig>(*p, true));
    int64_t number = 1;
    for (auto _ : state) {
        for (auto& rig : crowd) {
            rig->restartEffect(number);
            rig->perform();
        }
        ++number;
        benchmark::ClobberMemory();
    }
    state.counters["per_sample"] = benchmark::Counter(
        double(state.iterations()) * kBlock * kObjects,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void PerformInactive(benchmark::State& state, const Plugin* p) {
    Rig rig(*p, true);
    rig.active(0);
    timeBlocks(state, [&](int64_t) { rig.perform(); });
}

// Every block crossfades: a new fade starts as soon as one ends.
void PerformCrossfading(benchmark::State& state, const Plugin* p) {
    Rig rig(*p, true);
    timeBlocks(state, [&](int64_t block) {
        if (rig.x->fade.left == 0) rig.x->fade.left = rig.x->fade.length;
        rig.restartEffect(block);
        rig.perform();
    });
}

void ComputeAndCopy(benchmark::State& state, const Plugin* p, bool atWork) {
    Rig rig(*p, atWork);
    timeBlocks(state, [&](int64_t block) {
        rig.restartEffect(block);
        rig.computeAndCopy();
    });
}

// ------------------------------------------------- the LV2 binding's run
#ifdef ZARN_BENCH_LV2

// The LV2 plug-in of an effect as a host runs it: every audio port
// connected to a block of its own (the inputs noise), every control port
// to its default value; at work, the working setting's port set as in the
// Pd object's Rig, and restarted the same way.
class Lv2Rig {
public:
    Lv2Rig(const Plugin& p, bool atWork) {
        uint32_t index = 0;
        while ((descriptor = lv2_descriptor(index)) &&
               std::strcmp(zarn_lv2_plugins[index].info().className, p.effect->className) != 0)
            ++index;
        if (!descriptor) fail(std::string(p.effect->className) + ": no LV2 plug-in");
        const zarn_lv2_plugin& plugin = zarn_lv2_plugins[index];
        static const LV2_Feature* const noFeatures[] = {nullptr};
        handle = descriptor->instantiate(descriptor, kRate, "", noFeatures);
        if (!handle) fail(std::string(plugin.uri) + ": no instance");
        values.assign(size_t(plugin.portCount), 0.0f);
        audio.assign(size_t(plugin.portCount), std::vector<float>());
        // The registry of a processor of the same effect, for the working
        // setting's kind and initial value.
        Rig reference(p, false);
        const ControlElement* setting = nullptr;
        for (int32_t i = 0; i < reference.x->registry->nelems; ++i)
            if (pathMatches(p.manifest.effectSelector.c_str(), reference.x->registry->elems[i].path))
                setting = &reference.x->registry->elems[i];
        if (!setting) fail(p.manifest.effectSelector + ": no such control");
        restart = std::make_unique<Restart>(*setting, p.manifest.effectValue, atWork);
        for (int k = 0; k < plugin.portCount; ++k) {
            const zarn_lv2_port& port = plugin.ports[k];
            float* data = &values[size_t(k)];
            if (port.role == zarn_lv2_port::AudioIn) audio[size_t(k)] = noise(kBlock);
            if (port.role == zarn_lv2_port::AudioOut) audio[size_t(k)].assign(kBlock, 0.0f);
            if (!audio[size_t(k)].empty()) data = audio[size_t(k)].data();
            else *data = port.fallback;
            if (port.path && std::strcmp(port.path, setting->path) == 0) working = data;
            descriptor->connect_port(handle, uint32_t(k), data);
        }
        if (!working) fail(std::string(plugin.uri) + ": no port for " + p.manifest.effectSelector);
        descriptor->activate(handle);
        if (atWork) *working = p.manifest.effectValue;
    }
    ~Lv2Rig() { descriptor->cleanup(handle); }

    void restartEffect(int64_t block) {
        if (const float* value = restart->before(block)) *working = *value;
    }
    void run() { descriptor->run(handle, kBlock); }

private:
    const LV2_Descriptor* descriptor = nullptr;
    LV2_Handle handle = nullptr;
    std::vector<float> values;               // each control port's value
    std::vector<std::vector<float>> audio;   // each audio port's block
    float* working = nullptr;                // the working setting's port
    std::unique_ptr<Restart> restart;
};

void Lv2Run(benchmark::State& state, const Plugin* p, bool atWork) {
    Lv2Rig rig(*p, atWork);
    timeBlocks(state, [&](int64_t block) {
        rig.restartEffect(block);
        rig.run();
    });
}
#endif

int registerAll() {
    for (const Plugin& p : plugins()) {
        const std::string name = p.effect->className;
        benchmark::RegisterBenchmark((name + "/compute/pass").c_str(), ComputePass, &p);
        benchmark::RegisterBenchmark((name + "/compute/effect").c_str(), ComputeEffect, &p);
        benchmark::RegisterBenchmark((name + "/compute_copy/pass").c_str(), ComputeAndCopy, &p, false);
        benchmark::RegisterBenchmark((name + "/compute_copy/effect").c_str(), ComputeAndCopy, &p, true);
#ifdef ZARN_BENCH_LV2
        benchmark::RegisterBenchmark((name + "/lv2_run/pass").c_str(), Lv2Run, &p, false);
        benchmark::RegisterBenchmark((name + "/lv2_run/effect").c_str(), Lv2Run, &p, true);
#endif
        benchmark::RegisterBenchmark((name + "/perform/steady").c_str(), PerformSteady, &p, false);
        benchmark::RegisterBenchmark((name + "/perform/steady_in_place").c_str(), PerformSteady, &p, true);
        benchmark::RegisterBenchmark((name + "/perform/crowd_of_200").c_str(), PerformCrowd, &p);
        benchmark::RegisterBenchmark((name + "/perform/inactive").c_str(), PerformInactive, &p);
        benchmark::RegisterBenchmark((name + "/perform/crossfading").c_str(), PerformCrossfading, &p);
    }
    return 0;
}
const int registered = registerAll();

}  // namespace

BENCHMARK_MAIN();
