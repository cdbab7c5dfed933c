// Instrument sets come from song files: their upgrade, names, entries and edits must take any
// record bytes (counts beyond the record, sizes that lie) without reading or writing outside the
// song or its objects.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/platform/alert.h"
#include "environment/env_objects.h"
#include "platform/core/byteorder.h"
#include "score/window/instrument_sets.h"
#include "score/window/staff_table.h"
#include "song/arena.h"
#include "song/arena_check.h"
#include "song/model_state.h"
#include "song/sequence.h"

using namespace mizar;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    song::ResetSongModel();
    environment::InstallEnvironmentSongServices();
    app::AlertTestReset();
    song::SongArena* s = song::CreateNewSong(512 * 1024);
    if (!s || size < 1) return 0;
    // Records are cut from the input: a length byte (times 64) and then the record's bytes, its
    // own size word left as the input gives it but the object's first word made its true size.
    environment::EnvCreateObject(environment::kEnvTypeNoOutput, -1, -1, 0);
    for (int k = 0; k < 3; ++k) {
        const song::Addr slot = environment::EnvCreateObject(environment::kEnvTypeInstrument, -1, -1, 0);
        if (slot && k < song::GetFolderTrackCount(score::kRootFolderNumber))
            platform::put_le16(
                s->ptr(song::FolderTrackRecordOf(score::kRootFolderNumber, k + 1) + song::trk::kObject),
                uint16_t(slot - song::TableStart(s, song::kTableEnvironment)));
    }
    size_t at = 0;
    for (int sets = 0; at < size && sets < 8; ++sets) {
        const size_t want = std::max<size_t>(size_t(data[at++]) * 64, score::iset::kHeader);
        std::vector<uint8_t> bytes(want, 0);
        for (size_t i = 0; i < want && at < size; ++i)
            bytes[i] = data[at++];
        const song::Addr mp = song::AllocMasterPointer(score::kTableInstrumentSets, int32_t(want));
        if (!mp) break;
        uint8_t* r = s->ptr(song::ReadU32(s, mp));
        std::memcpy(r, bytes.data(), want);
        platform::put_le16(r, uint16_t(want)); // the object's own size; bytes 2-3 stay as given
    }
    if (!song::VerifySongArena(s).empty()) {
        song::ResetSongModel();
        return 0;
    }
    score::UpgradeInstrumentSets();
    const int32_t end = int32_t(song::TableByteSize(score::kTableInstrumentSets));
    for (int32_t n = 0; n < end; n += 4) {
        (void)score::InstrumentSetName(n);
        const std::vector<uint8_t> r = score::InstrumentSetRecord(n);
        for (int k = 0; k < score::SetEntryCount(r); ++k)
            (void)score::SetEntryShownName(r, k);
        score::UpdateSetGroups(n);
        score::MakeSetNameFromInstruments(n);
        score::InsertSetEntry(n, 1);
        score::CopyInstrumentSet(score::InstrumentSetRecord(n), true);
    }
    score::CreateInstrumentSet(0);
    if (const std::string bad = song::VerifySongArena(s); !bad.empty()) {
        std::fprintf(stderr, "%s\n", bad.c_str());
        std::abort();
    }
    song::ResetSongModel();
    return 0;
}
