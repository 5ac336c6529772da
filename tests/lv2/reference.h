// What an LV2 plug-in of the bundle must output, worked out without the
// binding: the effect's processor driven directly, one compute per stretch
// of the host's run, and the bypass crossfade written out plainly per
// sample. A stereo plug-in is two such processors, one per channel, with
// the same controls. The ports are named from the effect's manifest and its controls
// as the bundle documents them, not from the binding's table:
//   - audio inputs "in", or "in_0", "in_1", ... when there are several;
//     outputs "out" (or "out_0", ...); in stereo each as "<name>_l" and
//     "<name>_r", left before right;
//   - a parameter input by its manifest name, its usual value the default;
//     but a length that is a duration (kTimed: gl_repeat~'s and
//     gl_rewind~'s length, gl_chop~'s period) as "sync" (default 1: a note
//     value), "<name>_note" (its note, kTimed) and "<name>_ms" (default
//     100), turned into samples by lengths.h at the tempo in force;
//   - a control by its selector with "_" for "-", its initial value the default;
//   - "enabled", default 1: above 0 the effect is heard;
//   - with a timed length, "time": an atom input for the host's tempo,
//     whose changes (`Tempo`) take effect at their frames, 120 BPM before any;
//     and "bpm" (default 120), whose value, where it differs from the one
//     the run before had, is the tempo from the start of the run.
// The LV2 rules it follows: controls are read at the start of a run; a
// parameter's value feeds every sample of the run; a switch of "enabled"
// crossfades over rate / 10 samples (rounded down), each sample's weight of
// the side being left being (samples left) / (crossfade length); a switch
// back during a crossfade turns it round at the weight it had; the first
// run after activation takes "enabled" as it is; the processor does not
// run while bypassed; bypassed, output j carries audio input j; an
// unconnected audio input is silence, an unconnected control its default.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "lengths.h"
#include "manifest.h"
#include "plugin.h"
#include "registry.h"

namespace lv2ref {

struct PortName {
    std::string symbol;
    bool audio;
    bool output;
    bool atom = false;
};

// The lengths that a host sets as note values or milliseconds, and the
// note each starts at (an entry of lengths::kNotes).
struct Timed {
    const char* className;
    const char* input;
    int note;
};
inline constexpr Timed kTimed[] = {{"gl_repeat~", "length", 12}, {"gl_rewind~", "length", 9}, {"gl_chop~", "period", 12}};

// A tempo the host sends, from a frame of a run on.
struct Tempo {
    int frame;
    double bpm;
};

class Reference {
public:
    Reference(const zarn_plugin_info& info, const std::string& manifestText, double rate, int channels = 1)
        : manifest_(readManifest(manifestText)), className_(info.className), channels_(channels) {
        rate_ = int(rate);
        fadeLength_ = rate_ > 0 ? rate_ / 10 : 0;
        for (int c = 0; c < channels_; ++c) {
            block_[c] = std::malloc(info.size);
            processor_[c] = info.construct(block_[c]);
            processor_[c]->init(rate_);
            processor_[c]->buildUserInterface(&ui_[c]);
        }
        const int audioIn = int(std::count_if(manifest_.inputs.begin(), manifest_.inputs.end(),
                                              [](const ManifestInput& in) { return in.kind == "audio"; }));
        const char* const sides[] = {"_l", "_r"};
        auto audioPorts = [&](const std::string& name, bool output) {
            if (channels_ == 1) ports_.push_back({name, true, output});
            else
                for (int c = 0; c < channels_; ++c) ports_.push_back({name + sides[c], true, output});
        };
        int a = 0;
        for (size_t k = 0; k < manifest_.inputs.size(); ++k) {
            const ManifestInput& in = manifest_.inputs[k];
            if (in.kind == "audio") {
                audioInputs_.push_back(int(k));
                audioPorts(audioIn > 1 ? "in_" + std::to_string(a) : "in", false);
                ++a;
            }
        }
        outputs_ = processor_[0]->getNumOutputs();
        for (int j = 0; j < outputs_; ++j) audioPorts(outputs_ > 1 ? "out_" + std::to_string(j) : "out", true);
        for (size_t k = 0; k < manifest_.inputs.size(); ++k) {
            const ManifestInput& in = manifest_.inputs[k];
            if (in.kind == "audio") continue;
            if (const Timed* t = timedOf(in.name)) {
                ports_.push_back({"sync", false, false});
                ports_.push_back({in.name + "_note", false, false});
                ports_.push_back({in.name + "_ms", false, false});
                defaults_["sync"] = 1;
                defaults_[in.name + "_note"] = float(t->note);
                defaults_[in.name + "_ms"] = 100;
                timed_ = true;
            } else {
                ports_.push_back({in.name, false, false});
                defaults_[in.name] = in.value;
            }
        }
        for (int32_t i = 0; i < ui_[0].nelems; ++i) {
            const std::string symbol = symbolOf(ui_[0].elems[i].path);
            ports_.push_back({symbol, false, false});
            defaults_[symbol] = ui_[0].elems[i].init;
        }
        ports_.push_back({"enabled", false, false});
        defaults_["enabled"] = 1;
        if (timed_) {
            ports_.push_back({"time", false, false, true});
            ports_.push_back({"bpm", false, false});
            defaults_["bpm"] = 120;
        }
    }
    ~Reference() {
        for (int c = 0; c < channels_; ++c) {
            processor_[c]->~dsp();
            std::free(block_[c]);
        }
    }
    Reference(const Reference&) = delete;
    Reference& operator=(const Reference&) = delete;

    // The ports as the bundle documents them, in index order.
    const std::vector<PortName>& ports() const { return ports_; }
    float defaultOf(const std::string& symbol) const { return defaults_.at(symbol); }
    // Audio input and output ports, of every channel.
    int audioInputs() const { return int(audioInputs_.size()) * channels_; }
    int outputs() const { return outputs_ * channels_; }

    // The tempo stays over an activation, as the host's transport does.
    void activate() {
        for (int c = 0; c < channels_; ++c) processor_[c]->init(rate_);
        fresh_ = true;
        left_ = 0;
    }

    // One run of n samples. `controls` holds the connected control ports'
    // values by symbol; `in` each audio input port's samples (null:
    // unconnected), `out` receives each output port's, in port order.
    void run(int n, const std::map<std::string, float>& controls, const std::vector<const float*>& in,
             const std::vector<float*>& out, const std::vector<Tempo>& tempos = {}) {
        auto value = [&](const std::string& symbol) {
            auto it = controls.find(symbol);
            return it != controls.end() ? it->second : defaultOf(symbol);
        };
        for (int c = 0; c < channels_; ++c)
            for (int32_t i = 0; i < ui_[c].nelems; ++i) *ui_[c].elems[i].zone = value(symbolOf(ui_[c].elems[i].path));
        const bool enabled = value("enabled") > 0;
        if (timed_) {
            const float port = value("bpm");
            if (!tempoPortTaken_ || std::memcmp(&port, &tempoPort_, sizeof port) != 0) {
                tempoPortTaken_ = true;
                tempoPort_ = port;
                bpm_ = lengths::tempoAfter(port, bpm_);
            }
        }
        if (fresh_) {
            fresh_ = false;
            heard_ = enabled;
        } else if (enabled != heard_) {
            heard_ = enabled;
            left_ = left_ > 0 ? fadeLength_ - left_ : (fadeLength_ > 0 ? fadeLength_ : 0);
        }

        std::vector<std::vector<float>> signals(manifest_.inputs.size());
        std::vector<float> silence(size_t(n > 0 ? n : 1), 0.0f);
        // Each parameter's signal from sample `from` on.
        auto fill = [&](int from) {
            for (size_t k = 0; k < manifest_.inputs.size(); ++k) {
                const ManifestInput& p = manifest_.inputs[k];
                if (p.kind == "audio") continue;
                const float low = float(p.min), high = float(p.max);
                const float v = !timedOf(p.name) ? value(p.name)
                              : value("sync") > 0 ? lengths::fromNote(value(p.name + "_note"), bpm_, rate_, low, high)
                                                  : lengths::fromMilliseconds(value(p.name + "_ms"), rate_, low, high);
                signals[k].resize(size_t(n > 0 ? n : 1));
                std::fill(signals[k].begin() + from, signals[k].end(), v);
            }
        };
        fill(0);
        // Each tempo at its frame: one before an earlier one's at that one's,
        // one past the run at its end.
        std::vector<Tempo> changes;
        for (const Tempo& t : tempos)
            changes.push_back({std::clamp(t.frame, changes.empty() ? 0 : changes.back().frame, n), t.bpm});
        size_t nextChange = 0;
        auto takeTempos = [&](int at) {
            for (; nextChange < changes.size() && changes[nextChange].frame <= at; ++nextChange) {
                bpm_ = lengths::tempoAfter(changes[nextChange].bpm, bpm_);
                fill(at);
            }
        };
        std::vector<std::vector<float>> wet(size_t(outputs()), std::vector<float>(size_t(n > 0 ? n : 1)));
        nanSums_.assign(size_t(outputs()), std::vector<char>(size_t(n > 0 ? n : 1), 0));

        for (int i = 0; i < n;) {
            takeTempos(i);
            int stretch = left_ > 0 ? std::min(left_, n - i) : n - i;
            if (nextChange < changes.size()) stretch = std::min(stretch, changes[nextChange].frame - i);
            // Port k of channel c of n ports per channel: k * channels + c.
            auto port = [this](size_t k, int c) { return k * size_t(channels_) + size_t(c); };
            for (int c = 0; c < channels_; ++c) {
                std::vector<float*> inputs(manifest_.inputs.size());
                std::vector<float*> outputs(static_cast<size_t>(outputs_));
                for (size_t k = 0, a = 0; k < manifest_.inputs.size(); ++k) {
                    if (manifest_.inputs[k].kind != "audio") {
                        inputs[k] = signals[k].data() + i;
                    } else {
                        const float* from = in[port(a, c)];
                        inputs[k] = from ? const_cast<float*>(from) + i : silence.data();
                        ++a;
                    }
                }
                for (int j = 0; j < outputs_; ++j) outputs[size_t(j)] = wet[port(size_t(j), c)].data();
                if (left_ > 0 || heard_) processor_[c]->compute(stretch, inputs.data(), outputs.data());
            }
            for (int j = 0; j < outputs(); ++j) {
                // Output port j carries output j / channels of channel j % channels.
                const size_t drySlot = port(size_t(j / channels_), j % channels_);
                const bool hasDry = j / channels_ < int(audioInputs_.size());
                const float* dry = hasDry && in[drySlot] ? in[drySlot] + i : nullptr;
                float* o = out[size_t(j)];
                const float* w = wet[size_t(j)].data();
                for (int s = 0; s < stretch; ++s) {
                    if (left_ > 0) {
                        // The weight of the side being left, at this sample.
                        const float g = float(double(left_ - s) / fadeLength_);
                        const float d = dry ? dry[s] : 0.0f;
                        const float leaving = heard_ ? d : w[s];
                        const float entering = heard_ ? w[s] : d;
                        // Silence adds no term, so a -0 stays -0.
                        if (!dry && heard_) o[i + s] = (1.0f - g) * entering;
                        else if (!dry) o[i + s] = g * leaving;
                        else o[i + s] = g * leaving + (1.0f - g) * entering;
                        // Which of two NaN terms a sum passes on is the
                        // compiler's choice of operand order.
                        nanSums_[size_t(j)][size_t(i + s)] = dry && std::isnan(leaving) && std::isnan(entering);
                    } else {
                        o[i + s] = heard_ ? w[s] : (dry ? dry[s] : 0.0f);
                    }
                }
            }
            if (left_ > 0) left_ -= stretch;
            i += stretch;
        }
        takeTempos(n);
    }

    // Per output, the samples of the last run that are the sum of two NaN
    // terms: any NaN is right there.
    const std::vector<char>& nanSums(int output) const { return nanSums_[size_t(output)]; }

    // A control's port symbol: the last part of its path, "-" as "_".
    static std::string symbolOf(const char* path) {
        std::string s = std::strrchr(path, '/') + 1;
        std::replace(s.begin(), s.end(), '-', '_');
        return s;
    }

private:
    const Timed* timedOf(const std::string& input) const {
        for (const Timed& t : kTimed)
            if (className_ == t.className && input == t.input) return &t;
        return nullptr;
    }

    Manifest manifest_;
    std::string className_;
    int channels_;
    bool timed_ = false;
    double bpm_ = lengths::kDefaultTempo;  // the tempo in force
    float tempoPort_ = 0;                  // the bpm port's value last taken
    bool tempoPortTaken_ = false;
    PdUI ui_[2];
    void* block_[2] = {};
    dsp* processor_[2] = {};
    int rate_ = 0;
    int fadeLength_ = 0;  // samples in a crossfade
    int left_ = 0;        // samples left in the running crossfade
    bool heard_ = true;   // the effect is heard (enabled)
    bool fresh_ = true;   // no run since activation
    int outputs_ = 0;
    std::vector<int> audioInputs_;  // processor inputs that carry audio
    std::vector<PortName> ports_;
    std::map<std::string, float> defaults_;
    std::vector<std::vector<char>> nanSums_;
};

// Where the outputs of the plug-in under test and of the reference first
// differ, or "" when they agree: bit for bit, NaN too, but that where the
// reference summed two NaN terms (`nanSums`) any NaN agrees.
inline std::string firstDifference(const float* got, const float* expected, int n, long at,
                                   const std::vector<char>& nanSums) {
    for (int i = 0; i < n; ++i) {
        uint32_t a, b;
        std::memcpy(&a, &got[i], 4);
        std::memcpy(&b, &expected[i], 4);
        if (a != b && !(nanSums[size_t(i)] && std::isnan(got[i]))) {
            char text[160];
            std::snprintf(text, sizeof text, "sample %ld: %.9g (0x%08x), expected %.9g (0x%08x)", at + i,
                          double(got[i]), a, double(expected[i]), b);
            return text;
        }
    }
    return "";
}

}  // namespace lv2ref
