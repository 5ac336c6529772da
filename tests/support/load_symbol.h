// A function of a plug-in file, loaded as its host would load it: with
// dlopen on Linux (under qemu-user on ARM), with LoadLibrary on Windows
// (under wine). The platform runners (tests/platforms/runner.cpp for the
// Pd plug-ins, tests/lv2/runner.cpp for the LV2 bundle) take each plug-in
// from the file built for their platform this way. Null, with the loader's
// reason on stderr, when the file or the function cannot be had.
#pragma once

#include <algorithm>
#include <cstdio>
#include <string>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

inline void* loadSymbol(std::string path, const std::string& name) {
#if defined(_WIN32)
    // A path from the Linux side ("/work/...") names the same file on the
    // current drive, which wine maps to the Linux root.
    std::replace(path.begin(), path.end(), '/', '\\');
    HMODULE module = LoadLibraryA(path.c_str());
    if (!module) {
        std::fprintf(stderr, "LoadLibrary %s failed: error %lu\n", path.c_str(), GetLastError());
        return nullptr;
    }
    return reinterpret_cast<void*>(GetProcAddress(module, name.c_str()));
#else
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        std::fprintf(stderr, "dlopen failed: %s\n", dlerror());
        return nullptr;
    }
    return dlsym(module, name.c_str());
#endif
}
