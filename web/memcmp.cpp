// memcmp for the WebAssembly build: emscripten's C library compares byte
// by byte, which made the effects' test for a steady parameter signal
// (steadyStretch, a memcmp of the block) cost more than their compute.
// This one compares 64 bytes at a time as vectors while they agree, then
// 16, and the last 16, then finds the first differing byte as the C
// library would.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <wasm_simd128.h>

namespace {

// The bits that differ between 16 bytes at p and at q.
v128_t differing(const unsigned char* p, const unsigned char* q) {
    return wasm_v128_xor(wasm_v128_load(p), wasm_v128_load(q));
}

}  // namespace

extern "C" int memcmp(const void* a, const void* b, size_t n) {
    const unsigned char* p = static_cast<const unsigned char*>(a);
    const unsigned char* q = static_cast<const unsigned char*>(b);
    size_t i = 0;
    for (; i + 64 <= n; i += 64) {
        const v128_t any = wasm_v128_or(
            wasm_v128_or(differing(p + i, q + i), differing(p + i + 16, q + i + 16)),
            wasm_v128_or(differing(p + i + 32, q + i + 32), differing(p + i + 48, q + i + 48)));
        if (wasm_v128_any_true(any)) break;
    }
    for (; i + 16 <= n; i += 16)
        if (wasm_v128_any_true(differing(p + i, q + i))) break;
    // Fewer than 16 bytes left, all equal if the last 16 are.
    if (i + 16 > n && n >= 16 && !wasm_v128_any_true(differing(p + n - 16, q + n - 16))) return 0;
    for (; i < n; ++i)
        if (p[i] != q[i]) return p[i] < q[i] ? -1 : 1;
    return 0;
}
