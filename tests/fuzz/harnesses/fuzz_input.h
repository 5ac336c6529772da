// Turns a fuzzer's bytes into values, front to back: past the end every
// read gives zeros, so any byte string is a valid input. One tag byte
// chooses between edge values, small whole numbers, lengths, fractions and
// raw float bits, so that short inputs already reach the interesting cases.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

class FuzzInput {
public:
    FuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    bool done() const { return pos_ >= size_; }
    uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    uint16_t u16() { return uint16_t(byte() | byte() << 8); }
    uint32_t u32() { return uint32_t(u16()) | uint32_t(u16()) << 16; }
    // A whole number in lo..hi.
    int between(int lo, int hi) { return lo + int(u16() % uint32_t(hi - lo + 1)); }

    float value() {
        const uint8_t tag = byte();
        if (tag < 40) return kEdges[tag % kEdgeCount];
        if (tag < 128) return float(tag - 40);                         // 0 .. 87
        if (tag < 176) return float(u16()) + float(byte()) / 256.0f;   // lengths and periods
        if (tag < 224) return float(int(u16()) - 32768) / 4096.0f;     // -8 .. 8 in fine steps
        uint32_t bits = u32();
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }

    // A selector or symbol text: a known word, or a few arbitrary bytes.
    std::string text(const char* const* words, size_t wordCount) {
        const uint8_t tag = byte();
        if (tag < 224) return words[tag % wordCount];
        std::string s;
        for (int n = byte() % 24; n > 0; --n) {
            const char c = char(byte());
            if (c == 0) break;
            s += c;
        }
        return s;
    }

private:
    static constexpr float kInf = std::numeric_limits<float>::infinity();
    static constexpr size_t kEdgeCount = 26;
    static constexpr float kEdges[kEdgeCount] = {
        0.0f, -0.0f, 1.0f, -1.0f, 0.5f, 2.0f, 3.0f, 4.0f, 0.999999f, 0.1f,
        std::numeric_limits<float>::quiet_NaN(), kInf, -kInf,
        1e-40f, -1e-40f, std::numeric_limits<float>::min(),
        1e30f, -1e30f, 1099511627776.0f, -1099511627776.0f,  // +-2^40
        2147483648.0f, -2147483904.0f, 65536.0f, 65535.9f,
        std::numeric_limits<float>::max(), 16777216.0f,
    };

    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

// Block lengths as Pd's [block~] gives them, and now and then any length.
inline int blockLength(FuzzInput& in) {
    static const int kLengths[] = {64, 1, 2, 4, 8, 16, 32, 128, 256, 512, 1024, 2048, 4096};
    const uint8_t tag = in.byte();
    if (tag < 200) return kLengths[tag % (sizeof kLengths / sizeof kLengths[0])];
    return in.between(1, 4096);
}
