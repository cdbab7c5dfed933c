// SL songs come from another program: every chunk offset, track head and event run is checked
// against the file, and what is accepted leaves a sound song that exports as a MIDI file.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/platform/alert.h"
#include "environment/env_objects.h"
#include "midifunctions/foreign_import.h"
#include "midifunctions/sl_import.h"
#include "midifunctions/smf_export.h"
#include "midifunctions/smf_file.h"
#include "song/arena_check.h"
#include "song/file/tempo.h"
#include "song/model_state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace mf = mizar::midifunctions;
    if (size > 1 << 17) return 0;
    // The fuzzer's bytes fill the file behind the mark; a short input leaves the rest zero, so
    // the chunk table and the chunks are what it varies.
    std::vector<uint8_t> file(std::max<size_t>(size + 2, mf::sl::kHeaderSize), 0);
    file[0] = 0x9E, file[1] = 0x3B;
    if (size) std::memcpy(file.data() + 2, data, size);
    mizar::song::ResetSongModel();
    mizar::environment::InstallEnvironmentSongServices();
    mizar::song::InstallTempoServices();
    mizar::app::AlertTestReset();
    mizar::app::AlertTestAnswers({2, 2, 2, 2});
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
