// The "active" switch's crossfade, shared by every host binding. It runs
// in whole units of the binding's choosing: the Pd object counts blocks,
// since Pd's block length is fixed for a chain; the LV2 plug-in counts
// samples, since a DAW's block length changes from call to call, and so
// does the web binding for a browser's split blocks.
#pragma once

#include <cstdint>
#include <cstring>

#include "convert.h"
#include "runs.h"

// Units in a crossfade of about 0.1 s at `rate`, each `unitSamples` long,
// truncated: a fade never runs longer than a tenth of a second.
inline int32_t fadeUnitsFor(int32_t rate, int unitSamples) {
    return truncToInt(rate * 0.1 / unitSamples);
}

struct Crossfade {
    int32_t length = 0;  // units in one crossfade; 0 or less: a switch is at once
    int32_t left = 0;    // units left in the running crossfade; 0: none

    // A switch starts a fresh crossfade from the state being left.
    void start() { left = length > 0 ? length : 0; }
    // A switch back while a crossfade runs turns it round where it stands:
    // the side that was entering is now left, from the weight it had, so
    // the output does not jump.
    void turnRound() { left = length - left; }
    bool running() const { return left > 0; }
    // The gain of the side being left at the first sample of the next unit.
    float gain() const { return float(double(left) / length); }
    // How much that gain falls after each sample, with units of `unitSamples`.
    float step(int unitSamples) const { return float(1.0 / length / unitSamples); }
};

// The bypass of a binding that counts its crossfade in samples, as a
// DAW's or a browser's changing blocks need: the setting in force and the
// crossfade that follows a switch.
struct SampleBypass {
    Crossfade fade;        // in samples
    bool enabled = true;   // the setting in force: true when the effect is heard
    bool settled = false;  // false until the first stretch after a (re)start

    // As a fresh instance: the next setting is taken without a crossfade.
    void restart() {
        settled = false;
        fade.left = 0;
    }
    // The setting at the start of a stretch: the first is taken as it is,
    // a switch starts a crossfade, a switch back during one turns it round.
    void follow(bool setting) {
        if (!settled) {
            settled = true;
            enabled = setting;
            fade.left = 0;
        } else if (setting != enabled) {
            enabled = setting;
            if (fade.running()) fade.turnRound();
            else fade.start();
        }
    }
    // Only the effect is heard: no crossfade, not bypassed.
    bool wet() const { return enabled && !fade.running(); }
    // How many of the next n samples are all crossfade or all steady: a
    // crossfade may end within them.
    int stretch(int n) const { return fade.running() && fade.left < n ? fade.left : n; }
    // n samples (at most stretch(n)) done.
    void advance(int n) {
        if (fade.running()) fade.left -= n;
    }
};

// One output's stretch of a crossfade: out = g * leaving + (1 - g) * entering,
// in floats, g falling by d after each sample. A null signal is silence, and
// its term is left out rather than added as 0, which would turn a -0 into +0.
// Each sample is read before it is written, so `out` may be either input.
template <typename Sample>
inline void fadeSamples(Sample* out, const float* leaving, const float* entering, int n,
                        float g, float d) {
    if (!entering) {
        for (int i = 0; i < n; ++i, g -= d) out[i] = g * leaving[i];
    } else if (!leaving) {
        for (int i = 0; i < n; ++i, g -= d) out[i] = (1.0f - g) * entering[i];
    } else {
        for (int i = 0; i < n; ++i, g -= d) out[i] = g * leaving[i] + (1.0f - g) * entering[i];
    }
}

// One output's stretch of n samples under `bypass`: while its crossfade
// runs each sample is a unit, its gain the share of the crossfade left,
// wherever the host splits it; fading in (enabled) the dry signal is left
// and the effect (`wet`) enters, fading out the other way round. Bypassed
// and not fading: the dry signal, or silence where there is none (a null
// `dry`). Each sample is read before it is written, so `out` may be `dry`
// or `wet`.
inline void bypassSamples(float* out, const float* dry, const float* wet, int n, const SampleBypass& bypass) {
    const Crossfade& fade = bypass.fade;
    if (fade.running()) {
        const float* leaving = bypass.enabled ? dry : wet;
        const float* entering = bypass.enabled ? wet : dry;
        Crossfade f = fade;
        for (int i = 0; i < n; ++i, --f.left)
            fadeSamples(out + i, leaving ? leaving + i : nullptr, entering ? entering + i : nullptr, 1, f.gain(),
                        f.step(1));
    } else if (dry) {
        copySamples(out, dry, n);
    } else {
        std::memset(out, 0, sizeof(float) * size_t(n));
    }
}
