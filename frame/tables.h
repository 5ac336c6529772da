// The host bindings' tables, allocated once when an instance is made.
#pragma once

#include <cstdlib>

// A zeroed table of `entries` Ts, to be released with std::free; null when
// out of memory. A table of none still gets one entry, so that null always
// means a failure.
template <typename T>
T* allocTable(int entries) {
    return static_cast<T*>(std::calloc(size_t(entries > 0 ? entries : 1), sizeof(T)));
}
