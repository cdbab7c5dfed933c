// The interchange library's plain C exports, the entry points the program binds by name. Every
// argument and result is a 32-bit number or a native text pointer; no exception leaves them.
#include <cstdint>

#include "interchange/interchange.h"
#include "interchange/opentl_import.h"

#define XCHANGE_EXPORT extern "C" __attribute__((visibility("default")))

using namespace mizar::interchange;

XCHANGE_EXPORT int32_t OI_GetOMFDLLVersion() {
    return GetOmfDllVersion();
}

XCHANGE_EXPORT int32_t OI_OMFInit(const char* host_path) {
    return GuardAll([&] { return OmfInit(host_path); });
}

XCHANGE_EXPORT int32_t OI_DOOMFExport(int32_t version, int32_t include_audio, int32_t split_stereo,
                                      int32_t pan_tracks, int32_t dither, int32_t to_16_bit) {
    if (!Library().bound) return 0;
    const int32_t words[6] = {version, include_audio, split_stereo, pan_tracks, dither, to_16_bit};
    return GuardAll([&] { return OmfExportGuarded(OmfOptionsFrom(words)) == 0 ? 1 : 0; });
}

XCHANGE_EXPORT int32_t OI_DOOMFImport(const char* file, const char* folder) {
    if (!Library().bound || !file || !*file) return 0;
    return GuardAll([&] { return OmfImportGuarded(file, folder ? folder : "") == 0 ? 1 : 0; });
}
XCHANGE_EXPORT int32_t OI_DOOpenTLImport(const char* file) {
    if (!Library().bound || !file || !*file) return 0;
    return GuardAll([&] { return OpenTlImportRun(file); });
}
XCHANGE_EXPORT int32_t OI_DOOpenTLExport() {
    if (!Library().bound) return 0;
    return GuardAll([] { return OpenTlExportRun(); });
}
