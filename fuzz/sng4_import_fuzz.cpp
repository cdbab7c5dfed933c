// "sng4" songs come from another program: the importer must refuse damage without reading outside
// the bytes, and what it accepts must leave a sound song that exports as a MIDI file.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/platform/alert.h"
#include "environment/env_objects.h"
#include "midifunctions/foreign_import.h"
#include "midifunctions/smf_export.h"
#include "midifunctions/smf_file.h"
#include "song/arena_check.h"
#include "song/file/tempo.h"
#include "song/model_state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace mf = mizar::midifunctions;
    if (size > 1 << 16) return 0;
    // The fuzzer's bytes follow the mark, so every input reaches the reader.
    std::vector<uint8_t> file(size + 4);
    std::memcpy(file.data(), "sng4", 4);
    if (size) std::memcpy(file.data() + 4, data, size);
    mizar::song::ResetSongModel();
    mizar::environment::InstallEnvironmentSongServices();
    mizar::song::InstallTempoServices();
    mizar::app::AlertTestReset();
    mizar::app::AlertTestAnswers({});
    mizar::song::SongArena* song = nullptr;
    if (mf::ImportForeignSongFile(&song, file.data(), file.size()) == 0) {
        if (const auto v = mizar::song::VerifySongArena(song); !v.empty()) {
            std::fprintf(stderr, "%s\n", v.c_str());
            std::abort();
        }
        std::vector<uint8_t> out;
        mf::SmfFile parsed;
        if (mf::SmfBuildFile(-1, out) == 0 && mf::SmfParse(out.data(), out.size(), parsed) < 0) std::abort();
    }
    mizar::song::ResetSongModel();
    mizar::app::AlertTestEnd();
    return 0;
}
