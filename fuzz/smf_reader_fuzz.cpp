// Standard MIDI Files come from anywhere: the reader must refuse damage without reading outside
// the bytes, every event it keeps must point inside its track's store, and the import of what it
// accepts must leave a sound song that exports to a file the reader takes again.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "app/platform/alert.h"
#include "environment/env_objects.h"
#include "midifunctions/smf_export.h"
#include "midifunctions/smf_file.h"
#include "midifunctions/smf_import.h"
#include "song/arena_check.h"
#include "song/model_state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace mf = mizar::midifunctions;
    mf::SmfFile file;
    int result = mf::SmfParse(data, size, file);
    if (result > 0) std::abort();
    for (const mf::SmfTrack& t : file.tracks)
        for (const mf::SmfEvent& e : t.events)
            if (uint64_t(e.offset) + e.length > t.bytes.size()) std::abort();
    if (result < 0 || size > 1 << 16) return 0;

    mizar::song::ResetSongModel();
    mizar::environment::InstallEnvironmentSongServices();
    mizar::app::AlertTestReset();
    mizar::app::AlertTestAnswers({});
    mizar::song::SongArena* song = nullptr;
    if (mf::ImportSongFile(&song, data, size, 1) == 0) {
        if (!mizar::song::VerifySongArena(song).empty()) std::abort();
        // What was imported exports again, and the export leaves the song as it was.
        std::vector<uint8_t> out;
        int exported = mf::SmfBuildFile(-1, out);
        if (exported == 0 && mf::SmfParse(out.data(), out.size(), file) < 0) std::abort();
        if (!mizar::song::VerifySongArena(song).empty()) std::abort();
    }
    mizar::song::ResetSongModel();
    return 0;
}
