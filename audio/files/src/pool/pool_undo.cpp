/*
 * Handles two undo jobs for the audio pool. One copies pool entries from a snapshot arena back
 * into the current song, matching them by id and keeping the fields that belong to the running
 * session. The other takes the ids on a shared mixdown list, selects those entries and, if the
 * user agrees, deletes their files and removes them from the pool. The list lives for the whole
 * process and is emptied as soon as the question is prepared.
 */
#include "audio/files/pool_undo.h"

#include <algorithm>
#include <cstring>

#include "app/platform/alert.h"
#include "app/platform/file_layer.h"
#include "audio/files/pool_entry.h"
#include "platform/core/byteorder.h"
#include "song/lock.h"
#include "song/model_state.h"

namespace mizar::audio::files {

using song::Addr;

namespace {

constexpr const char* kAlertDeleteMixdown = "[2][Delete Mixdown-Audiofiles?][Delete|Keep]";

// Fields that describe this session's use of a file rather than the file: they stay as they are
// when an older state of the entry comes back.
struct RunTimeField {
    uint32_t at, bytes;
};
// Offsets within the entry head. Each range is saved before the snapshot bytes are copied in and
// written back afterwards, so it must lie inside kHeadSize.
constexpr RunTimeField kRunTime[] = {
    {afe::kOnline, 1},       {afe::kFlags, 1},        {afe::kOverview, 4},      {afe::kOverviewSize, 4},
    {afe::kFileRef, 2},      {afe::kEngine518, 4},    {afe::kDriverHandle31, 4}, {afe::kEngine526, 4},
    {afe::kWorkCounter, 4},  {afe::kDriverHandle3, 4}, {afe::kDriverHandleNative, 4}, {afe::kRowState, 2},
};

bool entry_present(song::SongArena* s, int32_t id) {
    return song::ObjectSlotState(s, song::kTableAudioFiles, id) < 2;
}

} // namespace

std::vector<int32_t>& AudioMixdownList() {
    static std::vector<int32_t> list;
    return list;
}

void AudioMixdownListClear() {
    AudioMixdownList().clear();
}

// Only ids present in both arenas are handled, so entries added or removed since the snapshot are
// neither dropped nor recreated. Returns the number of entries rewritten.
int AudioUndoRestoreEntries(song::SongArena* snap) {
    song::SongArena* s = song::CurrentSong();
    if (!s || !snap) return 0;
    int restored = 0;
    const Addr first = song::TableStart(snap, song::kTableAudioFiles), last = song::TableEnd(snap, song::kTableAudioFiles);
    const int32_t end = last > first ? int32_t(last - first) : 0;
    for (int32_t id = 0; id < end; id += 4) {
        if (!entry_present(snap, id) || !entry_present(s, id)) continue;
        Addr from = song::SongTableLookupInSong(snap, song::kTableAudioFiles, id);
        const int32_t want = song::ObjectByteSize(snap, from);
        if (want < int32_t(afe::kHeadSize)) continue; // not an entry a reader could use
        Addr to = song::SongTableLookupInSong(s, song::kTableAudioFiles, id);
        const int32_t have = song::ObjectByteSize(s, to);
        uint8_t kept[afe::kHeadSize];
        std::memcpy(kept, s->ptr(to), size_t(std::min<int32_t>(have, int32_t(afe::kHeadSize))));
        if (have < int32_t(afe::kHeadSize)) continue;
        {
            song::SongChange lock;
            // The size is matched at the end of the shared part: with 1200 bytes wanted and 1000
            // there, the shift is +200 at to + 1000. A failure ends the loop, and entries already
            // restored stay restored.
            if (want != have && song::Failed(song::ArenaShiftData(to + uint32_t(std::min(want, have)), want - have)))
                break;
            // The shift may have moved the entry, so its address is looked up again.
            to = song::SongTableLookupInSong(s, song::kTableAudioFiles, id);
            std::memcpy(s->ptr(to), snap->ptr(from), size_t(want));
            for (const RunTimeField& f : kRunTime) std::memcpy(s->ptr(to + f.at), kept + f.at, f.bytes);
        }
        ++restored;
    }
    return restored;
}

// Returns false only when the list is empty or no song is current. Keep, or a list whose entries
// are all gone, still gives true.
bool AudioMixdownUndoAsk() {
    std::vector<int32_t> list;
    // Swapping empties the shared list first, so the same ids are not asked about twice.
    list.swap(AudioMixdownList());
    song::SongArena* s = song::CurrentSong();
    if (list.empty() || !s) return false;
    const int32_t end = int32_t(AudioFileTableSize());
    for (int32_t id = 0; id < end; id += 4)
        if (uint8_t* e = AudioFileById(id)) e[afe::kSelection] = 0;
    std::vector<int32_t> present;
    for (int32_t id : list)
        if (uint8_t* e = id >= 0 && id < end ? AudioFileById(id) : nullptr) {
            e[afe::kSelection] = 1;
            present.push_back(id);
        }
    if (present.empty() || app::ShowAlert(2, kAlertDeleteMixdown) != 1) return true;
    for (int32_t id : present) {
        // Looked up afresh each time, since removing the previous entry may have moved this one.
        uint8_t* e = AudioFileById(id);
        if (!e) continue;
        app::FileSpec spec;
        // The spec is read from the entry, so it has to be taken before the entry is removed.
        AudioFileGetSpec(spec, e);
        app::FileDeleteWithOverview(spec);
        AudioFileEntryRemove(AudioFileById(id), id);
    }
    return true;
}

} // namespace mizar::audio::files
