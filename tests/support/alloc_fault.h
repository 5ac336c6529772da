// Makes the frame's allocations fail on demand. The test executable wraps
// malloc, calloc and realloc at link time and replaces operator new, so the
// frame's own code is untouched; the stand-in host's allocations never fail.
#pragma once

namespace alloc_fault {

// From now on, fail the k-th allocation (counting from 1) and every
// allocation when `every` is set; 0 fails nothing.
void failAt(long k, bool every = false);
// Stop failing; returns how many allocations were counted since failAt.
long disarm();

// Fails the k-th allocation while in scope.
struct Scope {
    explicit Scope(long k) { failAt(k); }
    ~Scope() { disarm(); }
};

}  // namespace alloc_fault
