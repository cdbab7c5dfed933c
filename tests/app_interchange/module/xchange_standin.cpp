// A stand-in interchange library: reports the version named by XCHANGE_STANDIN_VERSION (1060
// when unset), binds the host table at init and calls its alert slot, and records each export's
// arguments. It has no OpenTL export, so that entry stays at the host's stub.
#include <dlfcn.h>

#include <cstdint>
#include <cstdlib>

#define STANDIN_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
using TableFn = void* const* (*)();
using AlertFn = int32_t (*)(int32_t, const char*);
void* const* g_table = nullptr;
int32_t g_exports = 0;
int32_t g_last[6] = {};
void (*g_during_export)() = nullptr;
} // namespace

STANDIN_EXPORT int32_t OI_GetOMFDLLVersion() {
    const char* v = std::getenv("XCHANGE_STANDIN_VERSION");
    return v ? int32_t(std::atoi(v)) : 1060;
}

STANDIN_EXPORT int32_t OI_OMFInit(const char* program) {
    void* self = dlopen(nullptr, RTLD_NOW);
    auto table_fn = self ? reinterpret_cast<TableFn>(dlsym(self, "RE_MizarFun")) : nullptr;
    if (!table_fn || !program || !*program) return 0;
    g_table = table_fn();
    if (std::getenv("XCHANGE_STANDIN_GREET"))
        reinterpret_cast<AlertFn>(g_table[70])(1, "[1][Stand-in ready][OK]");
    return 1;
}

STANDIN_EXPORT int32_t OI_DOOMFExport(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f) {
    ++g_exports;
    const int32_t args[6] = {a, b, c, d, e, f};
    for (int i = 0; i < 6; ++i)
        g_last[i] = args[i];
    if (g_during_export) g_during_export();
    // The song-changed flag the host reads back after the call.
    if (g_table) *static_cast<int32_t*>(g_table[47]) = 1;
    return 1;
}

STANDIN_EXPORT int32_t OI_DOOMFImport(const char*, const char*) {
    return 1;
}
STANDIN_EXPORT int32_t OI_DOOpenTLImport(const char*) {
    return 1;
}

// For the test: the count and arguments of the exports, and a routine run inside each export.
STANDIN_EXPORT int32_t XT_Exports(int32_t* last) {
    for (int i = 0; i < 6; ++i)
        last[i] = g_last[i];
    return g_exports;
}
STANDIN_EXPORT void XT_DuringExport(void (*f)()) {
    g_during_export = f;
}
STANDIN_EXPORT void* const* XT_Table() {
    return g_table;
}
