// Braking in stretches for one set of lanes (gl_brake_lanes.h): included
// by gl_brake_grid.h inside the namespace of each set, so that one text is
// compiled for each (the quads for AVX2 alone); hence no include guard.

// A stretch of a braking run stepped ahead: each sample's read position,
// unrounded and as stored.
struct Stretch {
    static constexpr int kLongest = 64;
    double P[kLongest], stored[kLongest];
};

// Records the `length` samples of a stepped stretch from sample j on, then
// reads them; or returns false and does nothing. A stretch is recorded
// before it is read, so no read may reach a slot that a later sample of the
// stretch writes: the upper read slot of sample k, trunc(1 + stored), must
// be at most its own write slot w0 + k, that is stored < w0 + k. The rate
// stays below 1, so the position gains at most a slot a sample, and a
// position `before` the stretch below w0 - 1 ensures it. (Slot 65535, where
// the writes stop, lies past every read inside the recording.) The reads
// may load up to eight slots from a lower slot on (mixAt), so the last
// position lies 8 slots short of the end of the recording's memory.
inline bool recordAndRead(Tape& tape, int j, int length, const Stretch& st, double before) {
    if (!(before + 1.0 < double(tape.recorded < kLastSlot ? tape.recorded : kLastSlot))) return false;
    if (!(st.stored[length - 1] + 8.0 <= double(kRecordingSlots))) return false;
    // Locals, which the stores to the recording cannot touch.
    float* const buffer = tape.buffer;
    const float* const from = tape.in + j;
    float* const to = tape.out + j;
    int32_t written = tape.recorded;
    if (written + length <= kRecordingSlots) {
        for (int k = 0; k < length; k += 4) {
            const float a = from[k], b = from[k + 1], c = from[k + 2], d = from[k + 3];
            buffer[written + k] = a;
            buffer[written + k + 1] = b;
            buffer[written + k + 2] = c;
            buffer[written + k + 3] = d;
        }
        written += length;
    } else {
        for (int k = 0; k < length; ++k) {
            written = written < kRecordingSlots ? written + 1 : kRecordingSlots;
            buffer[written - 1] = from[k];
        }
    }
    tape.recorded = written;
    for (int k = 0; k < length; k += kLanes) mixAt(buffer, load(st.P + k), load(st.stored + k), to + k);
    return true;
}

// stepOnGrids in stretches of up to 64 samples, a multiple of four, from
// sample 0 for at most `n` samples, which stay within both binades; each
// stretch recorded and read (recordAndRead). Stops before a stretch that
// holds a tie or that recordAndRead declines. Returns how many samples it
// stepped, and leaves the grids after the last of them.
inline int inStretches(OnGrid& rampGrid, OnGrid& posGrid, double K, double rise, int n, Tape& tape) {
    const V one = splat(1.0), offset = splat(posGrid.offset), half = splat(posGrid.half);
    const V rampRise = splat(kLanes * rise);  // exact
    // The unrounded ramps R = ramp + K of the lanes' samples. Every ramp of
    // the binade is an even multiple of the spacing of the doubles there,
    // so K rounds alike in each sum: the sums rise by `rise` too, exactly.
    const double R0 = rampGrid.value() + K;
    V ramps = lanesFrom(R0, rise);
    V before = splat(posGrid.value());  // its last lane: the position before the lanes' samples
    Stretch stretch;
    int j = 0;
    while (n - j >= 4) {
        const int length = (n - j < Stretch::kLongest ? n - j : Stretch::kLongest) & ~3;
        V R = ramps, b = before;
        Mask ties = none();
        for (int k = 0; k < length; k += kLanes) {
            const V rate = sub(one, R);
            const V increment = sub(add(offset, rate), offset);  // rate rounded to the grid
            const V stored = add(runningSum(increment), lastAll(b));
            const V P = add(rate, shiftedIn(b, stored));
            ties = either(ties, equal(absolute(sub(P, stored)), half));
            store(stretch.P + k, P);
            store(stretch.stored + k, stored);
            R = add(R, rampRise);
            b = stored;
        }
        // After a tie the samples go one by one, up to the tie.
        if (any(ties) || !recordAndRead(tape, j, length, stretch, last(before))) break;
        ramps = R;
        before = b;
        j += length;
    }
    rampGrid.shifted += double(j) * rise;  // exact
    posGrid.shifted = posGrid.offset + last(before);
    return j;
}
