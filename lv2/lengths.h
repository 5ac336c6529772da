// How a length that an LV2 host sets in milliseconds or as a note value
// becomes the samples a processor's length input carries. Defined once,
// here: the binding and the tests' reference both call it.
//
// - A note value is an index into kNotes: 1/1, 1/2, ... 1/64, each straight,
//   dotted (x 3/2) and as a triplet (x 2/3). A port's value is truncated
//   toward zero and held to the table; NaN gives the first entry.
// - Its length in samples is quarter-note beats x 60 x rate / tempo, and
//   that of a time in milliseconds ms x rate / 1000, in double.
// - The tempo is the host's time:beatsPerMinute, kDefaultTempo until the
//   host sends one. A tempo that is not a finite number above 0 (0,
//   negative, NaN, infinite) leaves the tempo in force as it was.
// - Either is rounded to the nearest sample (halves up) and held to the
//   processor's range [low, high]: a length past the recording is the whole
//   recording; NaN gives `low`.
#pragma once

#include <cmath>
#include <cstdint>

namespace lengths {

constexpr double kDefaultTempo = 120.0;  // beats per minute while the host sends none

struct Note {
    const char* name;  // as a host lists it
    double beats;      // its length in quarter-note beats
};

// Every note value a note port offers, by its port value.
inline constexpr Note kNotes[] = {
    {"1/1", 4.0},        {"1/1 dotted", 6.0},      {"1/1 triplet", 8.0 / 3},
    {"1/2", 2.0},        {"1/2 dotted", 3.0},      {"1/2 triplet", 4.0 / 3},
    {"1/4", 1.0},        {"1/4 dotted", 1.5},      {"1/4 triplet", 2.0 / 3},
    {"1/8", 0.5},        {"1/8 dotted", 0.75},     {"1/8 triplet", 1.0 / 3},
    {"1/16", 0.25},      {"1/16 dotted", 0.375},   {"1/16 triplet", 1.0 / 6},
    {"1/32", 0.125},     {"1/32 dotted", 0.1875},  {"1/32 triplet", 1.0 / 12},
    {"1/64", 0.0625},    {"1/64 dotted", 0.09375}, {"1/64 triplet", 1.0 / 24},
};
constexpr int kNoteCount = int(sizeof kNotes / sizeof kNotes[0]);

// The entry of kNotes that a note port's value picks.
inline int noteIndex(float value) {
    if (!(value >= 0.0f)) return 0;  // NaN too
    return value < float(kNoteCount) ? int(value) : kNoteCount - 1;
}

// The tempo in force once the host has sent `bpm`.
inline double tempoAfter(double bpm, double current) {
    return std::isfinite(bpm) && bpm > 0.0 ? bpm : current;
}

// A length of `exact` samples, rounded and held to [low, high].
inline float wholeSamples(double exact, float low, float high) {
    if (!(exact >= double(low))) return low;
    if (exact >= double(high)) return high;
    const double whole = std::floor(exact + 0.5);
    return whole < double(high) ? float(whole) : high;
}

// The product comes first and one division last, so that lengths that
// are whole or half samples come out exactly so.
inline float fromMilliseconds(float ms, int32_t rate, float low, float high) {
    return wholeSamples(double(ms) * double(rate) / 1000.0, low, high);
}

inline float fromNote(float note, double tempo, int32_t rate, float low, float high) {
    return wholeSamples(kNotes[noteIndex(note)].beats * 60.0 * double(rate) / tempo, low, high);
}

}  // namespace lengths
