// Score styles come from song files: records of any size and bytes must be repaired or deleted,
// normalized and copied into a sequence without reading or writing outside the song.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/platform/alert.h"
#include "environment/env_objects.h"
#include "platform/core/byteorder.h"
#include "score/settings/score_styles.h"
#include "song/arena.h"
#include "song/arena_check.h"
#include "song/model_state.h"
#include "song/sequence.h"

using namespace mizar;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    song::ResetSongModel();
    environment::InstallEnvironmentSongServices();
    score::ResetScoreStyleState();
    app::AlertTestReset(); // the repair's alerts are logged, not printed
    song::SongArena* s = song::CreateNewSong(256 * 1024);
    if (!s) return 0;
    // The input is a run of records, each a length byte pair and its bytes (the first word, the
    // record's own size field, may say anything).
    // Style 0, which the repair leaves alone, is a sound one; the input's records follow it.
    score::NewScoreStyleRecord(" Auto", 1);
    size_t at = 0;
    int made = 0;
    while (at + 2 <= size && made < 16) {
        const size_t len = std::min<size_t>(platform::le16(data + at) % 1200, size - at - 2);
        at += 2;
        const int32_t object = int32_t(std::max<size_t>(len, 2) + (len & 1));
        song::Addr slot = song::AllocMasterPointer(song::kTableScoreStyles, object);
        if (!slot) break;
        uint8_t* p = s->ptr(song::ReadU32(s, slot));
        std::memset(p, 0, size_t(object));
        std::memcpy(p, data + at, len);
        at += len;
        ++made;
        // A normalization of the bytes as they are, bounded by the object.
        score::FinishStyleStaves(p + std::min<size_t>(38, size_t(object)),
                                 size_t(object) > 38 ? size_t(object) - 38 : 0);
    }
    score::RepairAllScoreStyles();
    const int32_t n = song::CreateNamedSequence("fuzz");
    if (n > 0) {
        for (int32_t style = 0; style < 16 * 4; style += 4)
            score::StyleToSeq(style, n);
        score::ApplyScoreStyleToSequences(-1);
    }
    for (int32_t style = score::NextScoreStyleSorted(score::kFirstSortedStyle), guard = 0;
         style >= 0 && guard < 64; style = score::NextScoreStyleSorted(style), ++guard) {
    }
    if (const std::string bad = song::VerifySongArena(s); !bad.empty()) {
        std::fprintf(stderr, "%s\n", bad.c_str());
        std::abort();
    }
    song::ResetSongModel();
    return 0;
}
