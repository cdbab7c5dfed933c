// A song's score settings record comes from song files: a record of any length and any bytes must
// load (read only as far as it goes), upgrade and store back whole without touching anything
// outside the record or the working copy.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "environment/env_objects.h"
#include "score/settings/score_settings.h"
#include "song/arena.h"
#include "song/arena_check.h"
#include "song/model_state.h"
#include "song/sequence.h"

using namespace mizar;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = false;
    if (!ready) {
        environment::InstallEnvironmentSongServices();
        ready = true;
    }
    song::ResetSongModel();
    environment::InstallEnvironmentSongServices();
    song::SongArena* s = song::CreateNewSong(256 * 1024);
    if (!s) return 0;
    // Room for the record's own size word; the rest comes from the input, cut to a sane size.
    const size_t n = std::min<size_t>(size, 4000);
    const int32_t record_size = int32_t(std::max<size_t>(4, (n + 1) & ~size_t(1)));
    song::Addr r =
        song::SongObjectGetOrCreate(song::kTableScoreObjects, score::kScoreSettingsObject, record_size);
    if (r && r != song::NullObject(s)) {
        // The object may already exist with its own size: only its bytes are written.
        const int32_t have = song::ObjectSizeInSong(s, song::kTableScoreObjects, score::kScoreSettingsObject);
        if (have <= 2 || !s->contains(r + uint32_t(have) - 1)) return 0;
        std::memcpy(s->ptr(r) + 2, data, std::min<size_t>(n, size_t(have) - 2));
        if (score::LoadScoreSettings() != 1) std::abort();
        if (score::WorkingScoreSettings()[score::ss::kVersion] < 16 &&
            int8_t(score::WorkingScoreSettings()[score::ss::kVersion]) >= 0)
            std::abort();
        if (!song::VerifySongArena(s).empty()) std::abort();
    }
    // The working copy alone, as the settings pages leave it.
    score::ScoreSettings& w = score::WorkingScoreSettings();
    std::memcpy(w.data(), data, std::min(size, w.size()));
    score::UpgradeScoreSettings();
    song::ResetSongModel();
    return 0;
}
