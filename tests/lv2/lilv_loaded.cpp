// The functions of liblilv that our test host calls (host_test.cpp), taken
// from the library at run time rather than linked: the system's loader
// finds liblilv-0.so.0 as it finds any library. So the host built for
// another CPU needs no lilv of that CPU to build, and runs, under
// qemu-user, in the lilv of Debian's packages for that CPU that the tests
// fetch (tools/pd_hosts.py); built for the build machine, it runs in the
// installed lilv. lilv.h gives every signature; a missing library or
// function ends the program with its name.
#include <dlfcn.h>
#include <lilv/lilv.h>

#include <cstdio>
#include <cstdlib>

namespace {

void* lilvLibrary() {
    static void* library = [] {
        void* l = dlopen("liblilv-0.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!l) {
            std::fprintf(stderr, "cannot load liblilv-0.so.0: %s\n", dlerror());
            std::exit(2);
        }
        return l;
    }();
    return library;
}

template <typename Function>
Function* lilvFunction(const char* name) {
    void* f = dlsym(lilvLibrary(), name);
    if (!f) {
        std::fprintf(stderr, "liblilv-0.so.0 has no %s\n", name);
        std::exit(2);
    }
    return reinterpret_cast<Function*>(f);
}

}  // namespace

// Each function calls its namesake in the library, found on its first call.
#define ZARN_LILV(result, name, parameters, arguments)                          \
    result name parameters {                                                    \
        static auto* const f = lilvFunction<decltype(::name)>(#name);           \
        return f arguments;                                                     \
    }

extern "C" {
ZARN_LILV(LilvWorld*, lilv_world_new, (void), ())
ZARN_LILV(void, lilv_world_load_all, (LilvWorld* world), (world))
ZARN_LILV(const LilvPlugins*, lilv_world_get_all_plugins, (const LilvWorld* world), (world))
ZARN_LILV(LilvNode*, lilv_new_uri, (LilvWorld* world, const char* uri), (world, uri))
ZARN_LILV(void, lilv_node_free, (LilvNode* node), (node))
ZARN_LILV(const char*, lilv_node_as_string, (const LilvNode* node), (node))
ZARN_LILV(unsigned, lilv_plugins_size, (const LilvPlugins* plugins), (plugins))
ZARN_LILV(const LilvPlugin*, lilv_plugins_get_by_uri, (const LilvPlugins* plugins, const LilvNode* uri),
          (plugins, uri))
ZARN_LILV(uint32_t, lilv_plugin_get_num_ports, (const LilvPlugin* plugin), (plugin))
ZARN_LILV(const LilvPort*, lilv_plugin_get_port_by_index, (const LilvPlugin* plugin, uint32_t index),
          (plugin, index))
ZARN_LILV(const LilvNode*, lilv_port_get_symbol, (const LilvPlugin* plugin, const LilvPort* port), (plugin, port))
ZARN_LILV(bool, lilv_port_is_a, (const LilvPlugin* plugin, const LilvPort* port, const LilvNode* port_class),
          (plugin, port, port_class))
ZARN_LILV(LilvInstance*, lilv_plugin_instantiate,
          (const LilvPlugin* plugin, double sample_rate, const LV2_Feature* const* features),
          (plugin, sample_rate, features))
ZARN_LILV(void, lilv_instance_free, (LilvInstance* instance), (instance))
ZARN_LILV(LilvNodes*, lilv_plugin_get_related, (const LilvPlugin* plugin, const LilvNode* type), (plugin, type))
ZARN_LILV(LilvIter*, lilv_nodes_begin, (const LilvNodes* collection), (collection))
ZARN_LILV(const LilvNode*, lilv_nodes_get, (const LilvNodes* collection, LilvIter* i), (collection, i))
ZARN_LILV(LilvIter*, lilv_nodes_next, (const LilvNodes* collection, LilvIter* i), (collection, i))
ZARN_LILV(bool, lilv_nodes_is_end, (const LilvNodes* collection, LilvIter* i), (collection, i))
ZARN_LILV(void, lilv_nodes_free, (LilvNodes* collection), (collection))
ZARN_LILV(int, lilv_world_load_resource, (LilvWorld* world, const LilvNode* resource), (world, resource))
ZARN_LILV(LilvState*, lilv_state_new_from_world, (LilvWorld* world, LV2_URID_Map* map, const LilvNode* node),
          (world, map, node))
ZARN_LILV(const char*, lilv_state_get_label, (const LilvState* state), (state))
ZARN_LILV(void, lilv_state_emit_port_values,
          (const LilvState* state, LilvSetPortValueFunc set_value, void* user_data), (state, set_value, user_data))
ZARN_LILV(void, lilv_state_free, (LilvState* state), (state))
}
