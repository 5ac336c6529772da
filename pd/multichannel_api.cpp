#include "multichannel_api.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#if defined(__GLIBC__)
// glibc 2.34 moved dlsym from libdl into the C library under a new symbol
// version, which a plug-in built here would otherwise require, and fail to
// load with an older C library. Bound to the architecture's first version
// instead, it resolves in every glibc: from libdl before 2.34 (which Pd
// itself loads, for its own dlopen), from the C library since.
#if defined(__x86_64__)
__asm__(".symver dlsym, dlsym@GLIBC_2.2.5");
#elif defined(__aarch64__)
__asm__(".symver dlsym, dlsym@GLIBC_2.17");
#elif defined(__arm__)
__asm__(".symver dlsym, dlsym@GLIBC_2.4");
#endif
#endif

pd_multichannel::SetMultiOut findSetMultiOut() {
    void* found;
#if defined(_WIN32)
    // Pd's functions live in pd.dll, which Pd's executable and every
    // plug-in load; the executable itself exports none of them.
    HMODULE pd = GetModuleHandleA("pd.dll");
    found = pd ? reinterpret_cast<void*>(GetProcAddress(pd, "signal_setmultiout")) : nullptr;
#else
    // Pd's executable exports its functions to the plug-ins it loads.
    found = dlsym(RTLD_DEFAULT, "signal_setmultiout");
#endif
    return reinterpret_cast<pd_multichannel::SetMultiOut>(found);
}
