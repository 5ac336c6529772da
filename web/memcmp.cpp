// memcmp for the WebAssembly build: emscripten's C library compares byte
// by byte, which made the effects' test for a steady parameter signal
// (steadyStretch, a memcmp of the block) cost more than their compute.
// This one compares eight bytes at a time while they agree, then finds the
// first differing byte as the C library would.
#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int memcmp(const void* a, const void* b, size_t n) {
    const unsigned char* p = static_cast<const unsigned char*>(a);
    const unsigned char* q = static_cast<const unsigned char*>(b);
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t x, y;
        __builtin_memcpy(&x, p + i, 8);
        __builtin_memcpy(&y, q + i, 8);
        if (x != y) break;
    }
    for (; i < n; ++i)
        if (p[i] != q[i]) return p[i] < q[i] ? -1 : 1;
    return 0;
}
