// The conversion of lengths in milliseconds and note values to samples
// (lv2/lengths.h), against values worked out by hand.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "lengths.h"

namespace {

// NaN and infinity exercise the clamping at both ends of the table and of the range.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// note is an index into lengths::kNotes, given as a float. tempo is in BPM, rate in samples per
// second, and expected is the clamped sample count.
struct NoteCase {
    const char* name;
    float note;
    double tempo;
    int32_t rate;
    float expected;
};

// gl_repeat's range: 10 to 65536 samples.
TEST(Lengths, NoteValuesAtATempo) {
    // For example, 1/16 is a quarter beat. At 120 BPM that is 0.125 s, and 0.125 × 44100 = 5512.5,
    // which rounds up to 5513. A note below 0 or NaN falls to entry 0, and anything past 20 falls
    // to entry 20.
    const NoteCase cases[] = {
        {"1/16 at 120, 44.1 kHz: 5512.5 rounds up", 12, 120, 44100, 5513},
        {"1/16 at 120, 48 kHz", 12, 120, 48000, 6000},
        {"1/8 triplet at 120, 48 kHz: 1/6 s", 11, 120, 48000, 8000},
        {"1/8 dotted at 120, 44.1 kHz: 0.375 s", 10, 120, 44100, 16538},  // 16537.5
        {"1/4 at 93, 44.1 kHz: 28451.61", 6, 93, 44100, 28452},
        {"1/16 at 93, 44.1 kHz: 7112.90", 12, 93, 44100, 7113},
        {"1/64 triplet at 93, 44.1 kHz: 1185.48", 20, 93, 44100, 1185},
        {"1/2 at 120: 1 s", 3, 120, 44100, 44100},
        {"1/1 at 120: 2 s, past the recording", 0, 120, 44100, 65536},
        {"a fraction is truncated: 12.9 is 1/16", 12.9f, 120, 48000, 6000},
        {"below the table: 1/1", -3, 240, 44100, 44100},
        {"NaN: 1/1", kNaN, 240, 44100, 44100},
        {"past the table: 1/64 triplet", 21, 120, 48000, 1000},
        {"far past the table: 1/64 triplet", 1e30f, 120, 48000, 1000},
        {"+inf: 1/64 triplet", kInf, 120, 48000, 1000},
        {"a huge tempo: the shortest", 12, 1e300, 44100, 10},
        {"a tiny tempo: the longest", 20, 1e-300, 44100, 65536},
        {"rate 0: the shortest", 12, 120, 0, 10},
        {"a negative rate: the shortest", 12, 120, -44100, 10},
    };
    // The limits 10 and 65536 are the same for every case, so the results at the edges show the
    // clamp.
    for (const NoteCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(lengths::fromNote(c.note, c.tempo, c.rate, 10, 65536), c.expected);
    }
}

// Milliseconds times rate over 1000, rounded and clamped to [10, 65536]. For example, 1485 ms at
// 44.1 kHz gives 65488.5, which becomes 65489. NaN and -inf fall to 10, and +inf rises to 65536.
TEST(Lengths, Milliseconds) {
    struct Case {
        const char* name;
        float ms;
        int32_t rate;
        float expected;
    } const cases[] = {
        {"100 ms at 44.1 kHz", 100, 44100, 4410},
        {"0.5 ms at 44.1 kHz: 22.05", 0.5f, 44100, 22},
        {"0.5 ms at 11.025 kHz: 5.5125, below the range", 0.5f, 11025, 10},
        {"10.5 ms at 1 kHz: 10.5 rounds up", 10.5f, 1000, 11},
        {"1485 ms at 44.1 kHz", 1485, 44100, 65489},
        {"2000 ms: past the recording", 2000, 44100, 65536},
        {"0", 0, 44100, 10},
        {"-0", -0.0f, 44100, 10},
        {"negative", -100, 44100, 10},
        {"NaN", kNaN, 44100, 10},
        {"+inf", kInf, 44100, 65536},
        {"-inf", -kInf, 44100, 10},
        {"huge", 3e38f, 192000, 65536},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(lengths::fromMilliseconds(c.ms, c.rate, 10, 65536), c.expected);
    }
}

// A host tempo replaces the one in force (93 here) only when it is finite and above zero. Zero,
// -0, negatives, NaN and both infinities leave 93, while 0.5 and 1e300 are taken as they are.
TEST(Lengths, TempoFromTheHost) {
    struct Case {
        double bpm;
        double expected;  // with 93 in force before
    } const cases[] = {
        {120, 120}, {0.5, 0.5}, {1e300, 1e300}, {0, 93}, {-0.0, 93}, {-120, 93},
        {std::numeric_limits<double>::quiet_NaN(), 93}, {std::numeric_limits<double>::infinity(), 93},
        {-std::numeric_limits<double>::infinity(), 93},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bpm));
        EXPECT_EQ(lengths::tempoAfter(c.bpm, 93), c.expected);
    }
    // The tempo in force before the host sends any.
    EXPECT_EQ(lengths::kDefaultTempo, 120.0);
}

// The table: each note value straight, dotted and as a triplet, halving
// from a whole note of four beats to 1/64.
TEST(Lengths, NoteTable) {
    // Seven note values in three forms each: entry 3k is straight, 3k+1 dotted (×1.5) and 3k+2 a
    // triplet (×2/3).
    ASSERT_EQ(lengths::kNoteCount, 21);
    const char* names[] = {"1/1", "1/2", "1/4", "1/8", "1/16", "1/32", "1/64"};
    double beats = 4;
    // beats runs 4, 2, 1, ... down to 1/16 for 1/64. Halving a power of two is exact, so the
    // straight values compare with ==.
    for (int k = 0; k < 7; ++k, beats /= 2) {
        SCOPED_TRACE(names[k]);
        EXPECT_EQ(std::string(lengths::kNotes[3 * k].name), names[k]);
        EXPECT_EQ(std::string(lengths::kNotes[3 * k + 1].name), std::string(names[k]) + " dotted");
        EXPECT_EQ(std::string(lengths::kNotes[3 * k + 2].name), std::string(names[k]) + " triplet");
        EXPECT_EQ(lengths::kNotes[3 * k].beats, beats);
        EXPECT_EQ(lengths::kNotes[3 * k + 1].beats, beats * 1.5);
        EXPECT_EQ(lengths::kNotes[3 * k + 2].beats, beats * 2 / 3);
    }
}

}  // namespace
