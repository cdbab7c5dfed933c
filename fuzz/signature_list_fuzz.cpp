// Signature lists come from song files: any units in a list must normalize and answer bar
// positions without reading or writing outside the list's object, and the song stays sound.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "app/platform/alert.h"
#include "environment/env_objects.h"
#include "platform/core/byteorder.h"
#include "score/layout/signatures.h"
#include "song/arena.h"
#include "song/arena_check.h"
#include "song/events.h"
#include "song/model_state.h"
#include "song/sequence.h"

using namespace mizar;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    app::SetAlertPresenter([](const app::ParsedAlert&) { return 1; });
    song::ResetSongModel();
    environment::InstallEnvironmentSongServices();
    song::SongArena* s = song::CreateNewSong(256 * 1024);
    if (!s) return 0;
    score::ResetSignatureList();
    // The input's whole units replace the list's events, closed by the end unit.
    const size_t units = std::min<size_t>(size / 6, 2000);
    song::Addr list = song::EventsOfObject(song::kTableSignatures, 0);
    song::Addr end = list;
    while (!song::EventListEndsAt(end))
        end += 6;
    const int32_t have = int32_t(end - list), want = int32_t(units * 6);
    if (want > have && song::Failed(song::SongInsertSpace(list, want - have))) return 0;
    if (want < have) song::SongDeleteSpace(list, have - want);
    list = song::EventsOfObject(song::kTableSignatures, 0);
    s = song::CurrentSong();
    for (size_t k = 0; k < units; ++k) {
        uint8_t* u = s->ptr(list + uint32_t(6 * k));
        std::memcpy(u, data + 6 * k, 6);
        // Keep every first word below the end mark, so only the closing unit ends the list.
        uint32_t w = platform::le32(u);
        if (w >= 0x7F000000u && w < 0x80000000u) platform::put_le32(u, w & 0x00FFFFFFu);
    }
    int32_t probe = size >= 4 ? int32_t(platform::le32(data)) : 0;
    score::SignatureInfo info;
    score::ComputeBarPositionAt(probe, -1, &info);
    score::ComputeBarPositionAt(-(probe & 0x3FF), -1, &info);
    score::NormalizeSignatureList(0, size & 1);
    score::ComputeBarPositionAt(probe & 0x7FFFFFFF, -1, &info);
    score::SelectSignatureAt(probe & 0x7FFFFFFF, 0, 0);
    score::BarPositionAt(probe & 0x7EFFFFFF, 240);
    if (!song::VerifySongArena(s).empty()) std::abort();
    song::ResetSongModel();
    return 0;
}
