// Chunk files come from modules, other programs and old versions: the reader must find its byte
// order or refuse the file, and never hand a handler a chunk that is not inside the file.
#include <cstdint>
#include <cstdio>
#include <string>

#include "surface_fuzz_setup.h"

using namespace mizar::hardware::surface;

namespace {
uint32_t g_size = 0;
// Reads part of each chunk, some of it into a handle, and checks it stays inside the file.
int32_t chunk(SurfaceFile* f, uint32_t code, uint32_t size, intptr_t) {
    if (f->position + int64_t(size) > g_size) __builtin_trap();
    Handle h = mizar::app::HandleAlloc((code & 0xFF) + 1);
    if (h) {
        ReadSurfaceChunkBody(f, h, code >> 30);
        mizar::app::HandleFree(h);
    }
    return (code & 0xFF00) == 0x2000 ? kChunkStop : kChunkGoOn;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::string path = [] {
        surfacefuzz::SetUpSurfaces(false);
        return std::string(std::getenv("MIZAR_HOME")) + "/chunks.bin";
    }();
    if (size < 1) return 0;
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data + 1, 1, size - 1, f);
        std::fclose(f);
    }
    g_size = uint32_t(size - 1);
    SurfaceFile f;
    mizar::app::PathToFileSpec(path, f.spec);
    // The first byte chooses the expected type: the preferences form, or none (MIDI files).
    ReadSurfaceChunkFile(&f, data[0] & 1 ? 0 : FourCC("SSCF"), &chunk, nullptr, 0);
    if (SurfaceChunkReadMode() != 0) __builtin_trap(); // restored after every read
    return 0;
}
