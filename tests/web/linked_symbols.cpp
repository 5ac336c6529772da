// The platform runner built as WebAssembly has no loader: every plug-in
// and the stand-in host are linked into it. Its dlopen and dlsym, which
// the runner (to find a plug-in's setup entry) and the Pd binding (to find
// the host's signal_setmultiout) call, find those functions by name, as
// they would in a plug-in file loaded by Pd.
#include <dlfcn.h>

#include <cstring>
#include <string>

#include "host.h"
#include "plugins.h"

namespace {
int linked;  // the one "module": the runner itself
}

extern "C" {

void* dlopen(const char*, int) { return &linked; }

void* dlsym(void*, const char* name) {
    if (std::strcmp(name, "signal_setmultiout") == 0) return reinterpret_cast<void*>(&signal_setmultiout);
    for (const zarn_effect& e : kEffects)
        if (std::strcmp(name, (std::string(e.name) + "_tilde_setup").c_str()) == 0)
            return reinterpret_cast<void*>(e.setup);
    return nullptr;
}

}  // extern "C"
