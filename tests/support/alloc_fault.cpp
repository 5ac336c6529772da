/*
 * Counts each malloc, calloc, realloc and operator new call made while host_is_busy() is false,
 * and makes the chosen one fail. failAt arms and resets the count; disarm stops failing and
 * returns it. Failing wrapped C allocators return null, while throwing operator new raises
 * std::bad_alloc.
 */
#include "alloc_fault.h"

#include <cstddef>
#include <cstdlib>
#include <new>

#include "host.h"

// The unwrapped allocators, which the link-time wrapping makes reachable by these names.
extern "C" void* __real_malloc(size_t);
extern "C" void* __real_calloc(size_t, size_t);
extern "C" void* __real_realloc(void*, size_t);

namespace {
long failIndex = 0;
bool failEvery = false;
long counted = 0;

// Counts one allocation of the code under test; true when it must fail.
bool shouldFail() {
    // A failIndex of 0 means disarmed; calls while the host is busy are neither counted nor
    // failed.
    if (failIndex == 0 || host_is_busy()) return false;
    ++counted;
    // With failAt(3, true), allocations 1 and 2 succeed, then 3, 4 and on all fail.
    return counted == failIndex || (failEvery && counted > failIndex);
}
}  // namespace

namespace alloc_fault {
void failAt(long k, bool every) {
    failIndex = k;
    failEvery = every;
    counted = 0;
}
long disarm() {
    failIndex = 0;
    failEvery = false;
    return counted;
}
}  // namespace alloc_fault

extern "C" void* __wrap_malloc(size_t n) { return shouldFail() ? nullptr : __real_malloc(n); }
extern "C" void* __wrap_calloc(size_t n, size_t size) {
    return shouldFail() ? nullptr : __real_calloc(n, size);
}
extern "C" void* __wrap_realloc(void* p, size_t n) {
    return shouldFail() ? nullptr : __real_realloc(p, n);
}

static void* allocate(size_t n, bool nothrow) {
    // Zero-byte requests ask malloc for one byte, so a successful new never returns null.
    void* p = shouldFail() ? nullptr : __real_malloc(n ? n : 1);
    if (!p && !nothrow) throw std::bad_alloc();
    return p;
}

void* operator new(size_t n) { return allocate(n, false); }
void* operator new[](size_t n) { return allocate(n, false); }
void* operator new(size_t n, const std::nothrow_t&) noexcept { return allocate(n, true); }
void* operator new[](size_t n, const std::nothrow_t&) noexcept { return allocate(n, true); }
// Every operator new allocates with malloc, so each delete frees with std::free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
