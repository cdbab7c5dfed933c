/*
 * Looks after the audio pool of the current song: partner lookups, region edits, removal of marked
 * files and regions, and pasting from another song. Deleting has two stages: a region or file is
 * marked, then AudioPoolPurgeMarked takes the marked ones out and corrects the song's events
 * through CurrentRenumber, which hands the index map to the walk's callback. Entries lie in the
 * song's memory, so after a removal they are looked up again by id instead of trusting an old
 * pointer. Messages go out through the one function set by SetAudioPoolPost.
 */
#include "audio/files/pool_services.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "app/platform/alert.h"
#include "app/platform/audio_files.h"
#include "app/platform/file_layer.h"
#include "audio/files/audio_window_model.h"
#include "audio/files/overview.h"
#include "audio/files/pool_add.h"
#include "audio/files/pool_entry.h"
#include "audio/files/pool_locate.h"
#include "platform/core/byteorder.h"
#include "song/arena.h"
#include "song/events.h"
#include "song/layout.h"
#include "song/lock.h"
#include "song/model_state.h"
#include "song/sequence.h"

namespace mizar::audio::files {

using platform::le16;
using platform::le32;
using platform::put_le16;
using platform::put_le32;

namespace {

int32_t i32(const uint8_t* p) {
    return int32_t(le32(p));
}

// post is null until SetAudioPoolPost sets it, and messages are dropped till then. last_rate is
// one value shared by all files, 0 until a first rate change.
struct ServiceState {
    AudioPoolPostFn post = nullptr;
    int32_t last_rate = 0; // the rate before the last change
};
ServiceState& Services() {
    static ServiceState s;
    return s;
}

// The field holds the partner's id plus 4, so id 0 is stored as 4 and anything below 4 means no
// partner. An entry linked to itself counts as having none. Whether the partner is online or
// marked is left to the callers.
uint8_t* partner_entry(uint8_t* e) {
    if (!e) return nullptr;
    const int32_t p = i32(e + afe::kPartner);
    if (p < 4) return nullptr;
    uint8_t* pe = AudioFileById(p - 4);
    return pe != e ? pe : nullptr;
}

// The ids are gathered before anything is done with them, so callers can remove entries while
// looping.
std::vector<int32_t> visible_ids(bool with_hidden) {
    std::vector<int32_t> ids;
    AudioIterState st;
    st.user = &ids;
    const AudioIterFn collect = [](AudioIterState* s) {
        static_cast<std::vector<int32_t>*>(s->user)->push_back(s->id);
    };
    if (with_hidden)
        AudioRegionsForEachAll(&st, collect);
    else
        AudioRegionsForEach(&st, collect);
    return ids;
}

int64_t scaled(int64_t v, int64_t to, int64_t from) {
    return from == 0 ? 0x7FFF0000 : v * to / from;
}

// The renumbering of one file's region events after its regions were compacted: `map` gives the
// new index of each old index, -1 for a region that went.
struct Renumber {
    int32_t id = -1;
    std::vector<int32_t> map;
    int32_t dropped = 0;
};
// Shared because the event walk passes its callback only the event and the folder; it must be
// filled before each walk.
Renumber& CurrentRenumber() {
    static Renumber r;
    return r;
}

void renumber_event(song::Addr e, int32_t folder) {
    song::SongArena* s = song::CurrentSong();
    Renumber& r = CurrentRenumber();
    if (!s || !s->contains(e + 24)) return;
    uint8_t* p = s->ptr(e);
    if (p[0] != song::ev::kStatusRegionLaunch || int16_t(le16(p + 12)) != r.id) return;
    const int32_t old = int16_t(le16(p + 22));
    // An index outside the map counts as deleted. With the empty map used for a removed file this
    // drops the events of that file.
    const int32_t now = old >= 0 && size_t(old) < r.map.size() ? r.map[size_t(old)] : -1;
    if (now >= 0) {
        put_le16(p + 22, uint16_t(now));
        return;
    }
    // The event of a deleted region goes; the walk stays on the event that moved up.
    if (song::DeleteEventAndObject(e, folder)) {
        song::SongModel().walk.deleted = true;
        ++r.dropped;
    }
}

// Takes the regions marked deleted out of one entry; answers how many went.
int32_t compact_regions(int32_t id) {
    uint8_t* e = AudioFileById(id);
    if (!e) return 0;
    const int32_t count = AudioEntryRegionCount(e);
    int32_t deleted = 0;
    for (int32_t i = 0; i < count; ++i) {
        uint8_t* r = RegionAt(e, i);
        // The number from before compaction travels with the record, so AudioRegionDelete can
        // still find a region that has moved.
        put_le16(r + arg::kSavedNumber, uint16_t(i));
        deleted += int8_t(r[arg::kState]) == arg::kDeleted;
    }
    if (deleted == 0) return 0;
    Renumber& map = CurrentRenumber();
    map = Renumber{};
    map.id = id;
    map.map.assign(size_t(count), -1);
    int32_t kept = 0;
    for (int32_t i = 0; i < count; ++i) {
        uint8_t* r = RegionAt(e, i);
        if (int8_t(r[arg::kState]) == arg::kDeleted) continue;
        // Records only move down, so going upwards overwrites none still to be read. With region 1
        // of four deleted the map becomes 0, -1, 1, 2 and kept ends at 3.
        if (kept != i) std::memmove(RegionAt(e, kept), r, arg::kSize);
        map.map[size_t(i)] = kept++;
    }
    // The new size is also the offset where the freed bytes begin: behind the head and the kept
    // records lies room for exactly the deleted ones.
    const int32_t size = int32_t(afe::kHeadSize) + int32_t(arg::kSize) * kept;
    song::SongArena* s = song::CurrentSong();
    if (song::Failed(song::SongDeleteSpace(s->addr(e) + uint32_t(size), int32_t(arg::kSize) * deleted))) {
        // The space stays; the records past the kept ones are no regions any more.
        e = AudioFileById(id);
    } else {
        e = AudioFileById(id);
        AudioFileEntrySetSize(e, id, size);
    }
    if (!e) return 0;
    put_le32(e + afe::kRegionCount, uint32_t(kept));
    song::FolderWalkEvents(int32_t(song::HeaderU32(s, song::hdr::kRootFolder)), song::ev::kStatusRegionLaunch,
                           renumber_event, 1);
    return deleted;
}

} // namespace

// Answers 1 when there is room and also when the volume reports no figures at all, so an unknown
// disk does not block. 0 comes after the alert has been shown.
int32_t AudioDiskSpaceCheck(int64_t needed, const std::string& folder) {
    uint32_t unit = 0, free_units = 0, total = 0, extra = 0;
    app::DiskFreeSpace(folder, &unit, &free_units, &total, &extra);
    if (unit == 0 && free_units == 0 && total == 0) return 1;
    // The units in 64 bits: the byte answer stops at 2 GB.
    const int64_t free_bytes = int64_t(free_units) * int64_t(unit ? unit : 512);
    if (free_bytes >= needed) return 1;
    app::ShowDiskFullAlert(folder, FormatMemorySize(needed, 0) + " needed|" +
                                       FormatMemorySize(free_bytes, 0) + " available.");
    return 0;
}

void SetAudioPoolPost(AudioPoolPostFn fn) {
    Services().post = fn;
}

void AudioPoolPost(uint16_t code, int32_t subject) {
    if (Services().post) Services().post(code, subject);
}

uint8_t* AudioFilePartner(uint8_t* e) {
    uint8_t* p = partner_entry(e);
    return p && p[afe::kOnline] && int8_t(p[afe::kSelection]) >= 0 ? p : nullptr;
}

uint8_t* AudioFileOnlinePartner(uint8_t* e) {
    uint8_t* p = partner_entry(e);
    return p && p[afe::kOnline] ? p : nullptr;
}

// A two-channel entry is its own source; otherwise the partner is taken. Either must be online
// with a selection that is not negative.
uint8_t* AudioFileStereoSource(uint8_t* e) {
    if (!e) return nullptr;
    uint8_t* src = int16_t(le16(e + afe::kChannels)) == 2 ? e : partner_entry(e);
    return src && src[afe::kOnline] && int8_t(src[afe::kSelection]) >= 0 ? src : nullptr;
}

// Halves match by region index, so both must keep their regions in the same order. An offline
// partner is still answered.
uint8_t* AudioPartnerRegion(uint8_t* e, int32_t index) {
    uint8_t* p = partner_entry(e);
    if (!p || index < 0 || index >= AudioEntryRegionCount(p)) return nullptr;
    return RegionAt(p, index);
}

void AudioRegionsClearMark() {
    for (int32_t id : visible_ids(false)) {
        uint8_t* e = AudioFileById(id);
        for (int32_t i = 0, n = AudioEntryRegionCount(e); i < n; ++i)
            put_le32(RegionAt(e, i) + arg::kTempoCache, 0); // the whole working word of a trim
    }
}

void AudioRegionsMarkAll() {
    for (int32_t id : visible_ids(false)) {
        uint8_t* e = AudioFileById(id);
        for (int32_t i = 0, n = AudioEntryRegionCount(e); i < n; ++i)
            put_le32(RegionAt(e, i) + arg::kTempoCache, 0xFFFFFFFFu);
    }
}

int32_t AudioFileClampRegions(uint8_t* e) {
    if (!e) return 0;
    int32_t changed = 0;
    const int32_t frames = i32(e + afe::kFrames);
    for (int32_t i = 0, n = AudioEntryRegionCount(e); i < n; ++i)
        changed += AudioRegionClampToFile(RegionAt(e, i), frames);
    if (changed > 0) app::ShowAlertFormatted(1, kAlertRegionsChanged, {std::to_string(changed).c_str()});
    return changed;
}

// Start, length and anchor are levelled separately to the smaller value: start 100 and length 500
// against 96 and 510 leave 96 and 500 in both. Regions beyond the shorter list are untouched, and
// the answer counts region pairs, not fields.
int32_t AudioStereoRegionsEqualise(uint8_t* e) {
    uint8_t* p = partner_entry(e);
    if (!p) return 0;
    int32_t changed = 0;
    const int32_t n = std::min(AudioEntryRegionCount(e), AudioEntryRegionCount(p));
    for (int32_t i = 0; i < n; ++i) {
        uint8_t* a = RegionAt(e, i);
        uint8_t* b = RegionAt(p, i);
        bool differ = false;
        for (uint32_t field : {arg::kStart, arg::kLength, arg::kAnchor}) {
            const int32_t va = i32(a + field), vb = i32(b + field);
            if (va == vb) continue;
            differ = true;
            put_le32(a + field, uint32_t(std::min(va, vb)));
            put_le32(b + field, uint32_t(std::min(va, vb)));
        }
        changed += differ;
    }
    return changed;
}

// The old rate comes from the entry, so this has to run before the new one is stored. From 44100
// to 48000 a start of 100 becomes 108, the fraction being cut, and results are held to the 32-bit
// range.
void AudioRegionsRescale(uint8_t* e, int32_t new_rate) {
    if (!e) return;
    const int32_t old_rate = i32(e + afe::kRate);
    if (old_rate == new_rate) return;
    for (int32_t i = 0, n = AudioEntryRegionCount(e); i < n; ++i) {
        uint8_t* r = RegionAt(e, i);
        for (uint32_t field : {arg::kStart, arg::kLength, arg::kAnchor})
            put_le32(r + field, uint32_t(int32_t(std::clamp<int64_t>(
                                    scaled(i32(r + field), new_rate, old_rate), INT32_MIN, INT32_MAX))));
    }
}

// A rate of 0 means the rate before the last change: after going from 44100 to 48000, 0 brings
// back 44100 and last_rate becomes 48000.
void AudioFileSetRate(uint8_t* e, int32_t rate) {
    if (rate == 0) rate = Services().last_rate;
    if (!e || rate == 0 || i32(e + afe::kRate) == rate) return;
    Services().last_rate = i32(e + afe::kRate);
    AudioPoolPost(515, AudioFileIdOfEntry(e));
    uint8_t* partner = AudioFilePartner(e);
    for (uint8_t* x : {e, partner}) {
        if (!x) continue;
        AudioRegionsRescale(x, rate);
        put_le32(x + afe::kRate, uint32_t(rate));
    }
}

// Only the bits of 0x7F00 change: 0x8312 with colour 0x0500 becomes 0x8512. Files not unfolded and
// regions whose state is not 1 are passed over, but a partner region follows whatever its own
// state.
int32_t AudioRegionsSetColour(uint16_t colour) {
    int32_t changed = 0;
    auto set = [&](uint8_t* r) {
        const uint16_t v = le16(r + arg::kColour);
        if ((v & 0x7F00) == (colour & 0x7F00)) return;
        put_le16(r + arg::kColour, uint16_t((v & 0x80FF) | (colour & 0x7F00)));
        ++changed;
    };
    for (int32_t id : visible_ids(false)) {
        uint8_t* e = AudioFileById(id);
        if (!(e[afe::kFlags] & afe::kFlagUnfolded)) continue;
        for (int32_t i = 0, n = AudioEntryRegionCount(e); i < n; ++i) {
            if (int8_t(RegionAt(e, i)[arg::kState]) != 1) continue;
            set(RegionAt(e, i));
            // A partner region met again in its own file already has the colour and is not counted
            // twice.
            if (uint8_t* pr = AudioPartnerRegion(e, i)) set(pr);
        }
    }
    if (changed) AudioPoolPost(515, -1);
    return changed;
}

void AudioRegionsClearUse() {
    for (int32_t id : visible_ids(true)) {
        uint8_t* e = AudioFileById(id);
        for (int32_t i = 0, n = AudioEntryRegionCount(e); i < n; ++i) {
            put_le16(RegionAt(e, i) + arg::kUseCount, 0);
            RegionAt(e, i)[arg::kReserved4] = 0;
        }
    }
}

// Answers the files and regions taken out, a removed file counting as one whatever it held. With
// nothing marked only the saved numbers are refreshed, and the song change is never opened.
int32_t AudioPoolPurgeMarked() {
    int32_t taken = 0;
    bool locked = false;
    for (int32_t id : visible_ids(false)) {
        uint8_t* e = AudioFileById(id);
        if (!e) continue;
        const bool removed = int8_t(e[afe::kSelection]) == arg::kDeleted;
        bool any_deleted = false;
        for (int32_t i = 0, n = AudioEntryRegionCount(e); i < n && !removed; ++i)
            any_deleted |= int8_t(RegionAt(e, i)[arg::kState]) == arg::kDeleted;
        if (!removed && !any_deleted) {
            for (int32_t i = 0, n = AudioEntryRegionCount(e); i < n; ++i)
                put_le16(RegionAt(e, i) + arg::kSavedNumber, uint16_t(i));
            continue;
        }
        // The engine never sees a half-compacted entry.
        if (!locked) locked = true, song::BeginSongChange();
        if (removed) {
            // The arrange's events of the file go with it: nothing would play them.
            Renumber& map = CurrentRenumber();
            // The map stays empty, so renumber_event deletes the file's events. This runs while
            // the id still belongs to this file.
            map = Renumber{};
            map.id = id;
            song::FolderWalkEvents(int32_t(song::HeaderU32(song::CurrentSong(), song::hdr::kRootFolder)),
                                   song::ev::kStatusRegionLaunch, renumber_event, 1);
            AudioFileEntryRemove(AudioFileById(id), id);
            ++taken;
        } else {
            taken += compact_regions(id);
        }
    }
    if (!locked) return 0;
    song::EndSongChange();
    AudioPoolResort();
    // A half whose partner went is single again.
    for (int32_t id : visible_ids(true)) {
        uint8_t* e = AudioFileById(id);
        const int32_t p = i32(e + afe::kPartner);
        if (p >= 4 && !AudioFileById(p - 4)) {
            put_le32(e + afe::kPartner, 0);
            e[afe::kSide] = 0;
        }
    }
    AudioWindowUndoState() = AudioWindowUndoRecord{};
    return taken;
}

int32_t AudioRegionDelete(int32_t id, int32_t number) {
    if (!AudioFileById(id)) return 0;
    // Earlier marks are cleared out first, and number refers to the order before this purge. With
    // region 1 of four already marked, region 3 moves to index 2 but keeps saved number 3, and the
    // search below finds it there.
    AudioPoolPurgeMarked();
    uint8_t* e = AudioFileById(id);
    if (!e) return 0;
    int32_t index = -1;
    for (int32_t i = 0, n = AudioEntryRegionCount(e); i < n && index < 0; ++i)
        if (int16_t(le16(RegionAt(e, i) + arg::kSavedNumber)) == number) index = i;
    if (index < 0) return 0;
    uint8_t* partner = partner_entry(e);
    RegionAt(e, index)[arg::kState] = uint8_t(arg::kDeleted);
    if (uint8_t* pr = AudioPartnerRegion(e, index)) pr[arg::kState] = uint8_t(arg::kDeleted);
    bool visible = false;
    for (int32_t i = 0, n = AudioEntryRegionCount(e); i < n; ++i)
        visible |= int8_t(RegionAt(e, i)[arg::kState]) != arg::kDeleted;
    // A file without a region left goes, with its partner.
    if (!visible) {
        e[afe::kSelection] = uint8_t(arg::kDeleted);
        if (partner) partner[afe::kSelection] = uint8_t(arg::kDeleted);
    }
    // This second purge does the actual removal and corrects the events.
    AudioPoolPurgeMarked();
    AudioPoolPost(515, id);
    return 1;
}

// Answers 1, also when there was nothing to paste or files were already there, and -1 when an
// entry could not be added. Entries added before such a failure stay and are still linked.
int32_t AudioPoolPasteFromSong(song::SongArena* source, bool locate) {
    song::SongArena* target = song::CurrentSong();
    if (!source || !target || source == target) return 1;
    AudioPoolResort();
    // The source's selected entries, copied out while the source is current.
    struct Copy {
        int32_t id;
        std::vector<uint8_t> bytes;
    };
    std::vector<Copy> copies;
    // The lookups work on the current song, so the source has to be current while its entries are
    // read, and the target again before any are added.
    song::SetCurrentSong(source);
    for (int32_t id : visible_ids(false)) {
        uint8_t* e = AudioFileById(id);
        if (!e || int8_t(e[afe::kSelection]) < 1) continue;
        // The copy takes the overview from the companion instead of building it again.
        OverviewSaveIfChanged(e);
        const int32_t size = AudioFileEntrySize(e, id);
        if (size < int32_t(afe::kHeadSize)) continue;
        copies.push_back({id, std::vector<uint8_t>(e, e + size)});
    }
    song::SetCurrentSong(target);
    int32_t answer = 1;
    bool existed = false;
    std::vector<std::pair<int32_t, int32_t>> made; // source id, copy id
    for (Copy& c : copies) {
        app::FileSpec spec;
        AudioFileGetSpec(spec, c.bytes.data());
        if (const int32_t held = AudioFileFindSame(spec); held >= 0) {
            AudioFileById(held)[afe::kSelection] = 0;
            existed = true;
            app::ShowAlertFormatted(1, "[1][\"@\"|already exists|in this Song!][Ok]",
                                    {AudioEntryName(c.bytes.data()).c_str()});
            continue;
        }
        const int32_t id = AudioFileEntryAdd(c.bytes.data(), int32_t(c.bytes.size()), true);
        if (id < 0) {
            answer = -1;
            break;
        }
        uint8_t* e = AudioFileById(id);
        AudioFileEntryResetRunTime(e);
        // The copied partner field still holds an id of the source song, which could point to an
        // unrelated entry here.
        put_le32(e + afe::kPartner, 0);
        made.emplace_back(c.id, id);
    }
    // Pairs are linked through the source's partner ids: another file between the halves in the
    // display order does not matter.
    for (const auto& [src, copy] : made) {
        const uint8_t* original = nullptr;
        for (const Copy& c : copies)
            if (c.id == src) original = c.bytes.data();
        // Source ids 5 and 6 store partners 10 and 9; if their copies get ids 12 and 13, these
        // store 17 and 16. A half whose partner was not copied becomes single.
        const int32_t partner = original ? i32(original + afe::kPartner) : 0;
        uint8_t* e = AudioFileById(copy);
        int32_t linked = -1;
        for (const auto& [s2, c2] : made)
            if (partner >= 4 && s2 == partner - 4) linked = c2;
        put_le32(e + afe::kPartner, linked >= 0 ? uint32_t(linked + 4) : 0);
        if (linked < 0) e[afe::kSide] = 0;
    }
    if (locate)
        for (const auto& [src, copy] : made)
            if (uint8_t* e = AudioFileById(copy)) AudioFileLocate(e, nullptr, false);
    if (existed) AudioPoolPost(535, -1);
    AudioPoolResort();
    return answer;
}

} // namespace mizar::audio::files
