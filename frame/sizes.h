// Sizes and bounds that several effects share.
#pragma once

#include <cstdint>

// A recording: an array member of 65536 samples in the processor, so that a
// processor allocates nothing besides itself. Slot numbers that run on past
// the end wrap with the mask.
constexpr int32_t kRecordingSlots = 65536;
constexpr int32_t kLastSlot = kRecordingSlots - 1;
constexpr uint32_t kSlotMask = 0xFFFF;

// 2^24: every whole number up to it is an exact float; above it floats lie
// 2 apart. A float count that steps by 1 is exact below it and stands still
// there, as 2^24 + 1 rounds back to 2^24.
constexpr int32_t kExactWholeFloats = 16777216;
