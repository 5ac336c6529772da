// The LV2 binding: every plug-in of the bundle zarn.lv2 hosts one processor
// per channel (channels.h: one, or two for a stereo plug-in) and translates
// the host's calls into their `init`, `compute` and control writes. The
// table of plug-ins and their ports (lv2_plugins.h) is generated from the
// effects' description, as is the Turtle that shows hosts the same ports;
// this file names no effect. This and tempo.h are the only parts of the
// library that see LV2's headers.
//
// What differs from the Pd object, by LV2's rules:
// - The rate is the host's, given at instantiation; activation resets the
//   processors as fresh ones.
// - A host's run has any length, 0 included, and may change from call to
//   call. The processor computes it in chunks of at most kChunk samples:
//   its output does not depend on how a run is split.
// - Buffers: LV2 hosts connect an output either to memory of its own or to
//   exactly an input's buffer (in place), never to memory that overlaps
//   another port's in part. The binding relies on that: compute writes
//   straight into the host's outputs unless an output is an audio input's
//   (or another output's) buffer or is unconnected; then it computes into
//   scratch and copies out, since an effect may read an input sample after
//   writing an output sample; the bypass's mix, which reads each output's
//   dry input, goes through scratch the same way.
// - Every control port is read once at the start of a run, and a parameter
//   port's value stands for every sample of that run, as a control message
//   takes effect at the next block in Pd. Values go to the processor exactly
//   as Pd would hand them over; the processors handle every float.
// - A length that is a duration is set as a note value on the host's tempo
//   or in milliseconds (ports Sync, Note, Milliseconds), which lengths.h
//   turns into the samples the processor's length input carries. The tempo
//   comes from the time:Position events of the Time port (tempo.h), each
//   taking effect at its event's frame: the run is computed up to there
//   with the tempo before it. An event before an earlier one's frame takes
//   effect at that frame, one at or past the run's end at its end. Hosts
//   that send none may fill the Tempo port (time:beatsPerMinute) instead:
//   its value becomes the tempo at the start of a run where it changes.
//   The tempo stays from run to run; until the host sends one it is 120 BPM.
// - The bypass is a port designated lv2:enabled: above 0 the effect is
//   heard; 0, a negative value or NaN bypass it, as LV2 asks. A switch runs
//   the crossfade of Pd's "active" in units of one sample, so that neither
//   the gain nor the output depends on how the host splits its blocks. A
//   switch back during a crossfade turns it round where it stands, so the
//   output never jumps (LV2 asks a bypass to be click-free). The first run
//   after activation takes the port as it is, without a crossfade.
// - Bypassed, each output passes its channel's audio input of the same
//   number (for gl_switch~ the first input), rather than Pd's silence when
//   an object has more inputs than outputs: a DAW user expects a bypassed
//   plug-in to let the track through.
// - An unconnected control port counts as its default, an unconnected
//   audio input as silence; an unconnected output is not written.
#include <lv2/core/lv2.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "bypass.h"
#include "channels.h"
#include "convert.h"
#include "lengths.h"
#include "lv2_plugins.h"
#include "registry.h"
#include "runs.h"
#include "tables.h"
#include "tempo.h"

namespace {

// Samples the processor computes at once: the length of the buffers that
// parameter values and compute's outputs go through.
constexpr int kChunk = 256;

// Where a run takes a control port's value, worked out at instantiation;
// connecting the port points `from` at the host's value.
struct ControlRoute {
    const float* from;  // the host's value, or `fallback` while the port is unconnected
    float* to;          // a control's field in the processor, or a parameter input's chunk
    float* twin;        // the same control's field in the second channel's processor, or null
    float fallback;     // the port's default
};

// A length set as a note value or in milliseconds: the ports' values as a
// run reads them, and where the samples they give go.
struct TimedLength {
    float ports[3] = {1, 0, 0};  // Sync (above 0: the note value on the tempo, else the
                                 // milliseconds), Note (an entry of lengths::kNotes), Milliseconds
    float converted[3] = {};     // the ports' values the chunk holds the samples of, to the bit
    double convertedBpm = -1;    // and the tempo it was worked out at; -1: none yet
    float* chunk = nullptr;      // the processor input's chunk
    float low = 0, high = 0;     // the processor's range, in samples
};

// An audio input port and the processor input it feeds, counted over the
// channels (channel c's inputs after those of the channels before it).
struct AudioRoute {
    int port;
    int input;
};

struct Instance {
    const zarn_lv2_plugin* plugin;
    Channels channels;                 // owned: the processors
    int32_t rate = 0;                  // the host's rate, as the processors were initialised
    int inputCount = 0;                // inputs of one processor
    int outputCount = 0;               // outputs of one processor
    int allInputs = 0;                 // inputs of every channel, the entries of `inputs`
    int allOutputs = 0;                // outputs of every channel, the entries of `outputs`
    float** ports = nullptr;           // owned table: the host's buffer of each port, or null
    int* routes = nullptr;             // owned table: each control port's entry in `controls`
    float** inputs = nullptr;          // owned table: what compute reads from the start of a run,
                                       // one pointer per input of every channel: the host's buffer
                                       // or a chunk
    float** shifted = nullptr;         // owned table: the same further into a run
    float** scratch = nullptr;         // owned table: compute's outputs, one chunk each
    float** outputs = nullptr;         // owned table: the host's buffer of each output, or null
    float** targets = nullptr;         // owned table: the same further into a run
    bool direct = false;               // compute may write straight into the host's outputs
                                       // (see reachDirect)
    bool rewired = true;               // an audio port was connected since `direct` was weighed
    float* chunks = nullptr;           // owned: a chunk per output of every channel (scratch), then
                                       // one per processor input, for every channel (a parameter's
                                       // value, or silence for unconnected audio)
    ControlRoute* controls = nullptr;  // owned table: the registry's controls, then the parameters
    int controlCount = 0;              // controls of the registry and of timed lengths
    int parameterCount = 0;
    TimedLength* timed = nullptr;      // owned table
    int timedCount = 0;
    const LV2_Atom_Sequence* timePort = nullptr;  // the host's Time port, or null
    ControlRoute tempoPort{nullptr, nullptr, nullptr, lengths::kDefaultTempo};  // the Tempo port, if any
    uint32_t tempoPortBits = 0;        // the Tempo port's value last taken, as bits
    bool tempoPortTaken = false;       // whether one was
    tempo::Uris uris;
    double bpm = lengths::kDefaultTempo;  // the tempo in force
    AudioRoute* audio = nullptr;       // owned table: the audio inputs, in port order
    int audioCount = 0;
    int* outputPorts = nullptr;        // owned table: the port of each output of every channel
    int* dryPorts = nullptr;           // owned table: the audio input port each output passes
                                       // while bypassed, or -1
    ControlRoute bypass{nullptr, nullptr, nullptr, 1};  // the port designated lv2:enabled, if any
    SampleBypass bypassing;            // the bypass setting in force and its crossfade
};

// The chunk of processor input k, when the host's buffer is not read.
float* inputChunk(Instance* x, int k) { return x->chunks + size_t(x->allOutputs + k) * kChunk; }

void release(Instance* x) {
    x->channels.release();
    std::free(x->ports);
    std::free(x->routes);
    std::free(x->inputs);
    std::free(x->shifted);
    std::free(x->scratch);
    std::free(x->outputs);
    std::free(x->targets);
    std::free(x->chunks);
    std::free(x->controls);
    std::free(x->audio);
    std::free(x->outputPorts);
    std::free(x->dryPorts);
    std::free(x->timed);
    delete x;
}

// A timed length's three ports feed one input: Milliseconds stands for them.
bool carriesInput(const zarn_lv2_port& port) {
    return port.role == zarn_lv2_port::AudioIn || port.role == zarn_lv2_port::Parameter ||
           port.role == zarn_lv2_port::Milliseconds;
}

// How many ports of the table carry input (or output) `index` of channel
// `channel`'s processor: an audio port of that channel, or a parameter,
// which every channel shares.
int portsOf(const zarn_lv2_plugin& p, int index, int channel, bool output) {
    int count = 0;
    for (int k = 0; k < p.portCount; ++k) {
        const zarn_lv2_port& port = p.ports[k];
        const bool audio = port.role == zarn_lv2_port::AudioIn || port.role == zarn_lv2_port::AudioOut;
        count += (output ? port.role == zarn_lv2_port::AudioOut : carriesInput(port)) && port.index == index &&
                 (!audio || port.channel == channel);
    }
    return count;
}

// Whether the table's ports carry every input and output of every
// channel's processor once, and nothing else.
bool portsFit(const zarn_lv2_plugin& p, int channels, int inputs, int outputs) {
    for (int k = 0; k < p.portCount; ++k) {
        const zarn_lv2_port& port = p.ports[k];
        const bool output = port.role == zarn_lv2_port::AudioOut;
        if ((carriesInput(port) || output) &&
            (port.index < 0 || port.index >= (output ? outputs : inputs) || port.channel < 0 || port.channel >= channels))
            return false;
    }
    for (int c = 0; c < channels; ++c) {
        for (int k = 0; k < inputs; ++k)
            if (portsOf(p, k, c, false) != 1) return false;
        for (int j = 0; j < outputs; ++j)
            if (portsOf(p, j, c, true) != 1) return false;
    }
    return true;
}

// The processor's field that holds the control at `path`, from a registry
// of its controls; null when there is none.
float* controlField(const PdUI& ui, const char* path) {
    for (int32_t i = 0; i < ui.nelems; ++i)
        if (ui.elems[i].path && std::strcmp(ui.elems[i].path, path) == 0) return ui.elems[i].zone;
    return nullptr;
}

// The routes of the ports; false when a control's field cannot be found.
bool route(Instance* x) {
    const zarn_lv2_plugin& p = *x->plugin;
    PdUI ui[Channels::kMost];
    for (int c = 0; c < x->channels.count; ++c) x->channels.processor[c]->buildUserInterface(&ui[c]);
    bool found = true;
    int control = 0, parameter = x->controlCount, audio = 0;
    int inputsSeen[Channels::kMost] = {};  // audio input ports of each channel so far
    for (int j = 0; j < x->allOutputs; ++j) x->dryPorts[j] = -1;
    // The timed length of processor input `index`, made on first use.
    auto timed = [x](const zarn_lv2_port& port) -> TimedLength& {
        float* chunk = inputChunk(x, port.index);
        int t = 0;
        while (t < x->timedCount && x->timed[t].chunk != chunk) ++t;
        if (t == x->timedCount) x->timed[x->timedCount++].chunk = chunk;
        if (port.role != zarn_lv2_port::Sync) x->timed[t].low = port.low, x->timed[t].high = port.high;
        return x->timed[t];
    };
    for (int k = 0; k < p.portCount; ++k) {
        const zarn_lv2_port& port = p.ports[k];
        switch (port.role) {
        case zarn_lv2_port::Sync:
        case zarn_lv2_port::Note:
        case zarn_lv2_port::Milliseconds: {
            TimedLength& t = timed(port);
            float* value = &t.ports[port.role == zarn_lv2_port::Sync ? 0 : port.role == zarn_lv2_port::Note ? 1 : 2];
            x->routes[k] = control;
            x->controls[control++] = {nullptr, value, nullptr, port.fallback};
            break;
        }
        case zarn_lv2_port::Time: break;
        case zarn_lv2_port::Tempo: x->tempoPort.fallback = port.fallback; break;
        case zarn_lv2_port::Control: {
            const bool twin = x->channels.count > 1;
            x->routes[k] = control;
            x->controls[control] = {nullptr, controlField(ui[0], port.path),
                                    twin ? controlField(ui[1], port.path) : nullptr, port.fallback};
            found = found && x->controls[control].to && (!twin || x->controls[control].twin);
            ++control;
            break;
        }
        case zarn_lv2_port::Parameter:
            x->routes[k] = parameter;
            x->controls[parameter++] = {nullptr, inputChunk(x, port.index), nullptr, port.fallback};
            break;
        case zarn_lv2_port::AudioIn: {
            // Bypassed, output j of a channel passes the channel's j-th audio input.
            int& nth = inputsSeen[port.channel];
            if (nth < x->outputCount) x->dryPorts[port.channel * x->outputCount + nth] = k;
            ++nth;
            x->audio[audio++] = {k, port.channel * x->inputCount + port.index};
            break;
        }
        case zarn_lv2_port::AudioOut: x->outputPorts[port.channel * x->outputCount + port.index] = k; break;
        case zarn_lv2_port::Enabled: x->bypass.fallback = port.fallback; break;
        }
    }
    // Every port unconnected.
    for (int c = 0; c < x->controlCount + x->parameterCount; ++c) x->controls[c].from = &x->controls[c].fallback;
    x->bypass.from = &x->bypass.fallback;
    x->tempoPort.from = &x->tempoPort.fallback;
    return found;
}

bool build(Instance* x, double hostRate) {
    const zarn_lv2_plugin& p = *x->plugin;
    if (!x->channels.build(p.info(), p.channels)) return false;
    x->inputCount = x->channels.inputs;
    x->outputCount = x->channels.outputs;
    x->allInputs = x->channels.count * x->inputCount;
    x->allOutputs = x->channels.count * x->outputCount;
    if (!portsFit(p, x->channels.count, x->inputCount, x->outputCount)) return false;
    for (int k = 0; k < p.portCount; ++k) {
        const zarn_lv2_port::Role role = p.ports[k].role;
        x->controlCount += role == zarn_lv2_port::Control || role == zarn_lv2_port::Sync ||
                           role == zarn_lv2_port::Note || role == zarn_lv2_port::Milliseconds;
        x->parameterCount += p.ports[k].role == zarn_lv2_port::Parameter;
        x->audioCount += p.ports[k].role == zarn_lv2_port::AudioIn;
    }
    if (!(x->ports = allocTable<float*>(p.portCount)) || !(x->routes = allocTable<int>(p.portCount)) ||
        !(x->inputs = allocTable<float*>(x->allInputs)) || !(x->shifted = allocTable<float*>(x->allInputs)) ||
        !(x->scratch = allocTable<float*>(x->allOutputs)) || !(x->outputs = allocTable<float*>(x->allOutputs)) ||
        !(x->targets = allocTable<float*>(x->allOutputs)) ||
        !(x->chunks = allocTable<float>((x->inputCount + x->allOutputs) * kChunk)) ||
        !(x->controls = allocTable<ControlRoute>(x->controlCount + x->parameterCount)) ||
        !(x->audio = allocTable<AudioRoute>(x->audioCount)) || !(x->outputPorts = allocTable<int>(x->allOutputs)) ||
        !(x->dryPorts = allocTable<int>(x->allOutputs)) || !(x->timed = allocTable<TimedLength>(x->controlCount)))
        return false;
    for (int j = 0; j < x->allOutputs; ++j) x->scratch[j] = x->chunks + size_t(j) * kChunk;
    for (int k = 0; k < x->allInputs; ++k) x->inputs[k] = inputChunk(x, k % x->inputCount);
    x->rate = truncToInt(hostRate);
    x->bypassing.fade.length = fadeUnitsFor(x->rate, 1);
    x->channels.init(x->rate);
    return route(x);
}

// The plug-in at `uri`, or null. By URI, not by the descriptor's address:
// a host may hand back a copy of the descriptor.
const zarn_lv2_plugin* pluginAt(const char* uri) {
    if (!uri) return nullptr;
    for (const zarn_lv2_plugin& p : zarn_lv2_plugins)
        if (std::strcmp(p.uri, uri) == 0) return &p;
    return nullptr;
}

LV2_Handle instantiate(const LV2_Descriptor* descriptor, double rate, const char*,
                       const LV2_Feature* const* features) {
    const zarn_lv2_plugin* plugin = descriptor ? pluginAt(descriptor->URI) : nullptr;
    if (!plugin) return nullptr;
    Instance* x = new (std::nothrow) Instance();
    if (!x) return nullptr;
    x->plugin = plugin;
    x->uris = tempo::mapUris(features);
    bool built = false;
    try {
        built = build(x, rate);
    } catch (const std::bad_alloc&) {
        // Out of memory while registering the controls: no instance.
    }
    if (!built) {
        release(x);
        return nullptr;
    }
    return x;
}

// Whether compute may write straight into the host's outputs: every
// output connected (compute needs somewhere to write it) and none on an
// audio input's or an earlier output's buffer. By the buffer contract
// above, other buffers share no memory.
__attribute__((noinline)) void reachDirect(Instance* x) {
    bool direct = true;
    for (int j = 0; j < x->allOutputs; ++j) {
        const float* out = x->outputs[j];
        direct = direct && out;
        for (int a = 0; a < x->audioCount; ++a) direct = direct && out != x->ports[x->audio[a].port];
        for (int k = 0; k < j; ++k) direct = direct && out != x->outputs[k];
    }
    x->direct = direct;
}

// Records the host's buffer, and points the port's route at it: a control
// port's value read, an audio input that compute reads (an unconnected one
// reads its chunk of silence). How the buffers lie is for `run` to weigh.
void connectPort(LV2_Handle h, uint32_t port, void* data) {
    Instance* x = static_cast<Instance*>(h);
    if (port >= uint32_t(x->plugin->portCount)) return;
    float* buffer = static_cast<float*>(data);
    x->ports[port] = buffer;
    const zarn_lv2_port& p = x->plugin->ports[port];
    switch (p.role) {
    case zarn_lv2_port::Control:
    case zarn_lv2_port::Parameter:
    case zarn_lv2_port::Sync:
    case zarn_lv2_port::Note:
    case zarn_lv2_port::Milliseconds: {
        ControlRoute& r = x->controls[x->routes[port]];
        r.from = buffer ? buffer : &r.fallback;
        break;
    }
    case zarn_lv2_port::Enabled: x->bypass.from = buffer ? buffer : &x->bypass.fallback; break;
    case zarn_lv2_port::Time: x->timePort = static_cast<const LV2_Atom_Sequence*>(data); break;
    case zarn_lv2_port::Tempo: x->tempoPort.from = buffer ? buffer : &x->tempoPort.fallback; break;
    case zarn_lv2_port::AudioIn:
        x->inputs[p.channel * x->inputCount + p.index] = buffer ? buffer : inputChunk(x, p.index);
        x->rewired = true;
        break;
    case zarn_lv2_port::AudioOut:
        x->outputs[p.channel * x->outputCount + p.index] = buffer;
        x->rewired = true;
        break;
    }
}

// A fresh processor, as a new instance would have it.
void activate(LV2_Handle h) {
    Instance* x = static_cast<Instance*>(h);
    x->channels.init(x->rate);
    x->bypassing.restart();
}

// A parameter's value into its whole chunk, unless the chunk holds it
// already (to the bit: a -0 or a NaN's payload is written anew).
void fillParameter(float* chunk, float value) {
    if (std::memcmp(chunk, &value, sizeof value) != 0) fillSamples(chunk, value, kChunk);
}

// Whether two timed lengths' port values are the same, to the bit.
bool sameBits(const float (&a)[3], const float (&b)[3]) {
    uint32_t u[3], v[3];
    std::memcpy(u, a, sizeof u);
    std::memcpy(v, b, sizeof v);
    return u[0] == v[0] && u[1] == v[1] && u[2] == v[2];
}

// Each timed length, in samples at the tempo in force, into its chunk,
// worked out anew only when its ports or the tempo have changed.
void fillTimed(Instance* x) {
    for (int t = 0; t < x->timedCount; ++t) {
        TimedLength& l = x->timed[t];
        if (l.convertedBpm == x->bpm && sameBits(l.ports, l.converted)) continue;
        fillParameter(l.chunk, l.ports[0] > 0 ? lengths::fromNote(l.ports[1], x->bpm, x->rate, l.low, l.high)
                                              : lengths::fromMilliseconds(l.ports[2], x->rate, l.low, l.high));
        std::memcpy(l.converted, l.ports, sizeof l.ports);
        l.convertedBpm = x->bpm;
    }
}

// Reads every control port into the processor and the parameter chunks;
// returns the setting of the enabled port.
bool readControls(Instance* x) {
    for (int c = 0; c < x->controlCount; ++c) {
        const ControlRoute& r = x->controls[c];
        *r.to = *r.from;
        if (r.twin) *r.twin = *r.from;
    }
    for (int c = x->controlCount; c < x->controlCount + x->parameterCount; ++c)
        fillParameter(x->controls[c].to, *x->controls[c].from);
    if (x->timedCount) {
        // The Tempo port's value, where it has changed, is the tempo from here on.
        uint32_t bits;
        std::memcpy(&bits, x->tempoPort.from, sizeof bits);
        if (!x->tempoPortTaken || bits != x->tempoPortBits) {
            x->tempoPortTaken = true;
            x->tempoPortBits = bits;
            x->bpm = lengths::tempoAfter(*x->tempoPort.from, x->bpm);
        }
        fillTimed(x);
    }
    return *x->bypass.from > 0;
}

// What compute reads for samples [from, from + n) of a run: each audio
// input from the host's buffer at `from`, each parameter (and each
// unconnected audio input) from its chunk.
float** inputsAt(Instance* x, uint32_t from) {
    if (from == 0) return x->inputs;
    for (int k = 0; k < x->allInputs; ++k) x->shifted[k] = x->inputs[k];
    for (int a = 0; a < x->audioCount; ++a)
        if (x->ports[x->audio[a].port]) x->shifted[x->audio[a].input] += from;
    return x->shifted;
}

// Where compute writes samples [from, from + n) of a run straight into
// the host's outputs.
float** outputsAt(Instance* x, uint32_t from) {
    if (from == 0) return x->outputs;
    for (int j = 0; j < x->allOutputs; ++j) x->targets[j] = x->outputs[j] + from;
    return x->targets;
}

// Samples [from, from + n) of every output by the state: the effect
// computed (straight into the host's buffers, or into the scratch buffers
// and copied out), or the crossfade between it and the dry signal, or the
// dry signal without running the processor. Where an output may share an
// input's buffer (not direct), every output is mixed in scratch before any
// is written: writing one output first would overwrite a dry signal that
// another output has yet to read (out_l on in_r).
void runStretch(Instance* x, uint32_t from, int n) {
    float** in = inputsAt(x, from);
    const SampleBypass& bypass = x->bypassing;
    if (bypass.wet() && x->direct) {
        x->channels.compute(n, in, outputsAt(x, from));
        return;
    }
    if (bypass.enabled || bypass.fade.running()) x->channels.compute(n, in, x->scratch);
    if (!bypass.wet()) {
        for (int j = 0; j < x->allOutputs; ++j) {
            // The dry signal: the channel's audio input of the same number;
            // none (silence) when there is no such input or it is unconnected.
            const float* dryHost = x->dryPorts[j] >= 0 ? x->ports[x->dryPorts[j]] : nullptr;
            const float* dry = dryHost ? dryHost + from : nullptr;
            if (!x->direct) bypassSamples(x->scratch[j], dry, x->scratch[j], n, bypass);
            else if (float* host = x->ports[x->outputPorts[j]]) bypassSamples(host + from, dry, x->scratch[j], n, bypass);
        }
    }
    if (!x->direct)
        for (int j = 0; j < x->allOutputs; ++j)
            if (float* host = x->ports[x->outputPorts[j]]) copySamples(host + from, x->scratch[j], n);
    x->bypassing.advance(n);
}

// Samples [from, to) of a run in chunks of at most kChunk samples (the
// parameters' chunks), each all crossfade or all steady: a crossfade may
// end within a run, and the rest of it is steady. Out of line, so that
// `run`'s usual case stays short.
__attribute__((noinline)) void runChunks(Instance* x, uint32_t from, uint32_t to) {
    for (uint32_t done = from; done < to;) {
        const int n = x->bypassing.stretch(to - done < uint32_t(kChunk) ? int(to - done) : kChunk);
        runStretch(x, done, n);
        done += uint32_t(n);
    }
}

// Samples [from, to) of a run. The usual case, the effect heard in a whole
// run of one chunk that compute writes straight into the host's outputs,
// takes the shortest way.
inline void runSpan(Instance* x, uint32_t from, uint32_t to) {
    if (from == 0 && x->bypassing.wet() && x->direct && to - 1 < uint32_t(kChunk))
        x->channels.compute(int(to), x->inputs, x->outputs);
    else
        runChunks(x, from, to);
}

// A run with the Time port connected: up to each tempo event, whose tempo
// takes effect there, and on to the run's end. Out of line, as runChunks.
__attribute__((noinline)) void runFollowingTempo(Instance* x, uint32_t sampleCount) {
    uint32_t done = 0;
    tempo::forEachTempo(x->timePort, x->uris, [x, sampleCount, &done](int64_t frame, double bpm) {
        const uint32_t at = frame <= int64_t(done) ? done : frame >= int64_t(sampleCount) ? sampleCount : uint32_t(frame);
        if (at > done) runSpan(x, done, at);
        done = at;
        x->bpm = lengths::tempoAfter(bpm, x->bpm);
        fillTimed(x);
    });
    runSpan(x, done, sampleCount);
}

void run(LV2_Handle h, uint32_t sampleCount) {
    Instance* x = static_cast<Instance*>(h);
    const bool enabled = readControls(x);
    if (x->rewired) {
        reachDirect(x);
        x->rewired = false;
    }
    x->bypassing.follow(enabled);
    // A sequence holding no event leaves the tempo as it is.
    if (x->timePort && x->timePort->atom.size > sizeof(LV2_Atom_Sequence_Body)) runFollowingTempo(x, sampleCount);
    else runSpan(x, 0, sampleCount);
}

void deactivate(LV2_Handle) {}

void cleanup(LV2_Handle h) { release(static_cast<Instance*>(h)); }

const void* extensionData(const char*) { return nullptr; }

template <size_t... I>
constexpr std::array<LV2_Descriptor, sizeof...(I)> descriptors(std::index_sequence<I...>) {
    return {{LV2_Descriptor{zarn_lv2_plugins[I].uri, instantiate, connectPort, activate, run, deactivate,
                            cleanup, extensionData}...}};
}

constexpr size_t kPlugins = sizeof zarn_lv2_plugins / sizeof zarn_lv2_plugins[0];
constexpr std::array<LV2_Descriptor, kPlugins> kDescriptors = descriptors(std::make_index_sequence<kPlugins>());

const LV2_Descriptor* descriptorAt(uint32_t index) {
    return index < kPlugins ? &kDescriptors[index] : nullptr;
}

}  // namespace

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) { return descriptorAt(index); }
