// Entries and regions of the audio file pool: lookup, sizes, creation, removal, duplication.
#include "audio/files/pool_entry.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include "audio/engine/audio_idle.h"
#include "audio/engine/play_segments.h"
#include "audio/files/pool_lifecycle.h"
#include "platform/core/byteorder.h"
#include "song/file/services.h"
#include "song/file/song_file.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "song/services.h"

namespace mizar::audio::files {

using platform::le16;
using platform::le32;
using platform::put_le16;
using platform::put_le32;
using song::Addr;
using song::SongArena;

namespace {

// Ids are byte offsets into a table of 4-byte slots, so a valid id is a multiple of 4 from 0 to
// 0x7FFC (32764). That range also fits the signed 16-bit id words that events carry.
constexpr uint32_t kIdMask = 0x7FFC;

SongArena* cur() {
    return song::CurrentSong();
}

// The entry's object in the song, or null: beyond the table, empty, or outside the block.
uint8_t* entry_in(SongArena* s, int32_t id) {
    // One mask test refuses negative ids, ids past 0x7FFC and ids between slots: -1 has high bits
    // set, and 6 has bit 1 set.
    if (!s || (uint32_t(id) & ~kIdMask)) return nullptr;
    Addr slot = song::SlotAddressInSong(s, song::kTableAudioFiles, id);
    if (!slot) return nullptr;
    Addr obj = song::ReadU32(s, slot);
    if (obj == song::NullObject(s) || obj < s->base + song::hdr::kSize) return nullptr;
    // The sum is made in 64 bits so an address near the top of 32 bits cannot wrap round and pass.
    // Only the head is known to fit after this; the regions behind it are bounded by
    // AudioEntryRegionCount.
    if (uint64_t(obj) + afe::kHeadSize > s->end()) return nullptr;
    return s->ptr(obj);
}

int32_t region_count_field(const uint8_t* e) {
    return int32_t(le32(e + afe::kRegionCount));
}

// Bytes of the record's object as the song lays it out (the next object's start bounds it).
int32_t object_extent(const uint8_t* e) {
    // A record outside the current song's block, such as one still being built in a buffer, has no
    // neighbour to measure against and gives -1.
    SongArena* s = cur();
    if (!s || e < s->data() || e >= s->data() + s->block_size()) return -1;
    return song::ObjectByteSize(s, s->addr(e));
}

// Clears the field and copies at most `keep` bytes. No terminator is written, so the name ends in
// a zero only because callers pass a `keep` smaller than the field.
void set_name_field(uint8_t* field, size_t field_size, const std::string& text, size_t keep) {
    std::memset(field, 0, field_size);
    std::memcpy(field, text.data(), std::min(text.size(), keep));
}

// Works on the song it is given, not the current one. A count below 1 is taken as 1, the product
// is made in 64 bits so a huge count cannot overflow, and the object's real extent caps the
// result. A head that does not fit gives 0.
int32_t song_entry_size(SongArena* s, Addr entry) {
    if (!s || uint64_t(entry) + afe::kHeadSize > s->end()) return 0;
    const uint8_t* e = s->ptr(entry);
    int64_t size = int64_t(afe::kHeadSize) + int64_t(arg::kSize) * std::max(region_count_field(e), 1);
    int32_t extent = song::ObjectByteSize(s, entry);
    if (extent > 0 && size > extent) size = extent;
    return int32_t(size);
}

} // namespace

AudioPoolState& AudioPool() {
    static AudioPoolState state;
    return state;
}

// Puts the whole state back to its defaults, so the region_changed callback set by
// AudioPoolInstall is dropped too.
void ResetAudioPool() {
    AudioPool() = AudioPoolState{};
}

// The two song services are assigned unconditionally. The hooks after them are filled only while
// empty, so one set earlier by other code stays in place and a second call changes nothing.
void AudioPoolInstall() {
    song::Services().audio_entry_size = song_entry_size;
    song::Services().track_objects_deleting = [](int32_t folder, int track) {
        AudioDeleteRecordedOnTrack(folder, track);
    };
    // Run-time words of a loaded song name nothing of this run.
    song::file::SongFileServices& fs = song::file::FileServices();
    if (!fs.audio_pool_song_loaded)
        fs.audio_pool_song_loaded = [](uint32_t) {
            // Only the song file reader names the file; other reads (images, new songs) come from none.
            const std::string& path = song::file::FileState().reading_path;
            // Passes on the bare file name: "songs/Demo" gives "Demo", and a path without a slash
            // goes through whole.
            const size_t slash = path.find_last_of('/');
            AudioPoolAfterLoad(!path.empty(), slash == std::string::npos ? path : path.substr(slash + 1));
        };
    // Old songs' entries grow to the current layout as they are read; the 4.8 save shrinks them.
    if (!fs.convert_audio_entry)
        fs.convert_audio_entry = [](Addr entry, int mode) -> int32_t {
            song::SongArena* s = song::CurrentSong();
            // Mode 2 reads an entry in the old layout, so the bounds test uses the old head size;
            // the other modes are tested against the current one.
            const uint32_t head = mode == 2 ? old::kHeadSize : afe::kHeadSize;
            if (!s || !s->contains(entry) || !s->contains(entry + head)) return 0;
            return AudioFileEntryConvertLayout(s->ptr(entry), mode, false);
        };
    // The engine's change of songs.
    if (!fs.audio_pool_set_engine_song) fs.audio_pool_set_engine_song = AudioEngineSongPrepare;
    if (!fs.audio_pool_engine_song_changed) fs.audio_pool_engine_song_changed = AudioEngineSongHook;
    // A song that goes writes its unsaved overviews beside their files first.
    if (!fs.audio_pool_release_song) fs.audio_pool_release_song = AudioPoolReleaseOverviews;
    // The song's audio switched off and on closes and reopens the pool's files.
    AudioIdleHooks& idle = AudioIdleHooksOf();
    if (!idle.files_close) idle.files_close = [] { return int(AudioPoolCloseFiles()); };
    if (!idle.files_reopen) idle.files_reopen = AudioPoolReopenFiles;
    // The engine's play lists follow a changed region, or ask for the organise pass.
    if (!AudioPool().region_changed) AudioPool().region_changed = AudioRegionChangedUpdate;
}

// The pointer leads into the song's block, which moves when space is inserted or deleted. Callers
// keep the id and look the entry up again after such a change.
uint8_t* AudioFileById(int32_t id) {
    return entry_in(cur(), id);
}

// The lookup works on the current song, so that is swapped for the call and put back. When the
// song is not the current one, AudioEntryRegionCount sees the returned entry as outside the block
// and uses its count field uncapped.
uint8_t* AudioFileByIdInSong(SongArena* song, int32_t id) {
    song::SongModelState& m = song::SongModel();
    SongArena* was = m.current;
    m.current = song;
    uint8_t* e = AudioFileById(id);
    m.current = was;
    return e;
}

int32_t AudioFileIdOfEntry(const uint8_t* entry) {
    SongArena* s = cur();
    if (!s || !entry || entry < s->data() || entry >= s->data() + s->block_size()) return -1;
    return song::TableIndexOfObject(song::kTableAudioFiles, s->addr(entry));
}

// This is a size in bytes, not a number of entries: ten slots give 40, which is why loops over it
// step by 4.
uint32_t AudioFileTableSize() {
    return song::TableByteSize(song::kTableAudioFiles);
}

// The count field is capped by the whole regions the object has room for: a count of 3 in an
// object with space for two and a half gives 2. Null and negative counts give 0.
int32_t AudioEntryRegionCount(const uint8_t* e) {
    if (!e) return 0;
    int32_t count = region_count_field(e);
    int32_t extent = object_extent(e);
    if (extent >= 0)
        count = std::min<int32_t>(count, (extent - int32_t(afe::kHeadSize)) / int32_t(arg::kSize));
    return std::max(count, 0);
}

// Each lookup also records its file for AudioLastRegionFile, and a failed one clears it, so that
// answer belongs to the latest lookup only.
uint8_t* AudioRegionById(int32_t id, int32_t index) {
    AudioPoolState& p = AudioPool();
    uint8_t* e = AudioFileById(id);
    if (!e || index < 0 || index >= AudioEntryRegionCount(e)) {
        p.last_region_file = nullptr;
        return nullptr;
    }
    p.last_region_file = e;
    return RegionAt(e, index);
}

uint8_t* AudioRegionOfEvent(const uint8_t* event) {
    constexpr uint8_t kRegionEvent = 0x24;
    if (!event || event[0] != kRegionEvent) {
        AudioPool().last_region_file = nullptr;
        return nullptr;
    }
    // File id and region index are signed 16-bit words of the event, so 0xFFFF becomes -1 and the
    // lookup answers null.
    return AudioRegionById(int16_t(le16(event + 12)), int16_t(le16(event + 22)));
}

uint8_t* AudioLastRegionFile() {
    return AudioPool().last_region_file;
}

int32_t AudioFileEntrySize(const uint8_t* entry, int32_t id) {
    if (!entry) entry = AudioFileById(id);
    if (!entry) return 0;
    // A negative short size marks an entry too large for 15 bits; its size is then worked out from
    // its regions.
    int16_t short_size = int16_t(le16(entry + afe::kShortSize));
    if (short_size >= 0) return short_size;
    return int32_t(afe::kHeadSize) + int32_t(arg::kSize) * AudioEntryRegionCount(entry);
}

void AudioFileEntrySetSize(uint8_t* entry, int32_t id, int32_t size) {
    if (!entry) entry = AudioFileById(id);
    if (!entry) return;
    // A size of 40000 stores 0x8000 here, which reads back as negative, while the 32-bit field
    // below holds the full value.
    put_le16(entry + afe::kShortSize, size >= 32768 ? 0x8000 : uint16_t(size));
    put_le32(entry + afe::kSize, uint32_t(size));
    put_le32(entry + afe::kTag, kEntryTag);
}

std::string AudioEntryName(const uint8_t* e) {
    const char* n = reinterpret_cast<const char*>(e + afe::kName);
    return std::string(n, strnlen(n, afe::kNameEnd - afe::kName));
}

void AudioEntrySetName(uint8_t* e, const std::string& name) {
    set_name_field(e + afe::kName, afe::kNameField, name, afe::kNameEnd - afe::kName);
}

std::string AudioRegionName(const uint8_t* r) {
    const char* n = reinterpret_cast<const char*>(r + arg::kName);
    return std::string(n, strnlen(n, arg::kNameFieldSize - 1));
}

void AudioRegionSetName(uint8_t* r, const std::string& name) {
    // The last byte of the cleared range is never copied into, so a longer name is cut and still
    // ends in a zero.
    set_name_field(r + arg::kName, arg::kNameFieldSize - 1, name, arg::kNameFieldSize - 2);
}

// The buffer must hold at least kInitSize bytes; it need not lie in a song. The result has one
// region, whose start and length stay zero until the caller fills them.
void AudioFileEntryInit(uint8_t* e, const app::FileSpec& spec, uint32_t type) {
    std::memset(e, 0, afe::kInitSize);
    put_le16(e + afe::kShortSize, uint16_t(afe::kInitSize));
    put_le32(e + afe::kSize, afe::kInitSize);
    put_le32(e + afe::kTag, kEntryTag);
    put_le32(e + afe::kType, type);
    e[afe::kPathForm] = 2;
    AudioEntrySetName(e, spec.name);
    set_name_field(e + afe::kFolder, afe::kFolderField, spec.folder, afe::kFolderField - 1);
    put_le32(e + afe::kRegionCount, 1);
    // Volumes are indices of the file layer; here the root is 0.
    put_le16(e + afe::kVolume, uint16_t(spec.volume));
    uint8_t* r = RegionAt(e, 0);
    std::string region_name = spec.name.substr(0, afe::kNameEnd - afe::kName);
    AudioFileTypeMatchExtension(region_name, 5);
    r[arg::kNameField] = ' ';
    set_name_field(r + arg::kName, arg::kNameFieldSize - 1, region_name, arg::kNameFieldSize - 2);
}

void AudioFileEntryResetRunTime(uint8_t* e) {
    e[afe::kOnline] = 0;
    // The mask keeps the unfolded flag and clears the others. The handles below are only
    // forgotten, not closed.
    e[afe::kFlags] &= afe::kFlagUnfolded;
    put_le32(e + afe::kOverview, 0);
    put_le32(e + afe::kOverviewSize, 0);
    put_le16(e + afe::kFileRef, 0);
    put_le32(e + afe::kEngine518, 0);
    put_le32(e + afe::kDriverHandle31, 0);
    put_le32(e + afe::kEngine526, 0);
    e[afe::kEngine535] = 0;
    put_le32(e + afe::kWorkCounter, 0);
    put_le32(e + afe::kDriverHandle3, 0);
    put_le32(e + afe::kDriverHandleNative, 0);
    put_le16(e + afe::kRowState, afe::kRowStateFresh);
}

void AudioPoolResetRunTime() {
    for (uint32_t id = 0; id < AudioFileTableSize() && id <= kIdMask; id += 4)
        if (uint8_t* e = AudioFileById(int32_t(id))) AudioFileEntryResetRunTime(e);
}

// Makes a slot, fills it from the template and answers the new id, or -1. With a template, `size`
// bytes must be readable from it.
int32_t AudioFileEntryAdd(const uint8_t* entry_template, int32_t size, bool numbered) {
    SongArena* s = cur();
    if (!s || size < int32_t(afe::kHeadSize)) return -1;
    // The template may lie in the song, which moves while the record is made.
    std::vector<uint8_t> copy;
    if (entry_template) copy.assign(entry_template, entry_template + size);
    uint16_t creation = 0;
    if (numbered) {
        for (uint32_t id = 0; id < AudioFileTableSize() && id <= kIdMask; id += 4) {
            const uint8_t* e = AudioFileById(int32_t(id));
            // Marked entries and fade files do not count towards the number. With 3 and 7 in use
            // the new entry gets 8; in an empty pool it gets 1.
            if (e && int8_t(e[afe::kSelection]) >= 0 && !e[afe::kFadeFile])
                creation = std::max(creation, le16(e + afe::kCreation));
        }
        ++creation;
    }
    bool large = size >= int32_t(song::kLargeObjectSize);
    // A large record is allocated at kInitSize first and then stretched by inserting the remainder
    // behind it.
    Addr slot = song::AllocMasterPointer(song::kTableAudioFiles, large ? int32_t(afe::kInitSize) : size);
    if (!slot) return -1;
    s = cur();
    // The id is the slot's distance from the table start, taken after the allocation because that
    // may have moved the table.
    int32_t id = int32_t(slot - song::TableStart(s, song::kTableAudioFiles));
    if (large) {
        Addr obj = song::ReadU32(s, slot);
        song::SongModelState& m = song::SongModel();
        uint32_t before = m.window_delta_total;
        int32_t extra = size - int32_t(afe::kInitSize);
        if (song::Failed(song::SongInsertSpace(obj + afe::kInitSize, extra))) {
            // The slot is given back, so a failed insert leaves no half-sized entry in the table.
            song::seqdelete(song::kTableAudioFiles, id);
            return -1;
        }
        // The change in the running total is how far the block shifted during the insert. If it
        // went from 100 to 612, the object now lies 512 higher.
        obj += m.window_delta_total - before;
        std::memset(s->ptr(obj + afe::kInitSize), 0, uint32_t(extra));
    }
    uint8_t* e = AudioFileById(id);
    if (!e) return -1;
    if (entry_template) {
        std::memcpy(e, copy.data(), size_t(size));
    } else {
        put_le32(e + afe::kRegionCount,
                 uint32_t(std::max<int32_t>(1, (size - int32_t(afe::kHeadSize)) / int32_t(arg::kSize))));
        put_le16(e + afe::kNext, 0xFFFF);
    }
    // Size, row state and creation number are written after the copy, which would otherwise
    // overwrite them with the template's values.
    AudioFileEntrySetSize(e, id, size);
    put_le16(e + afe::kRowState, afe::kRowStateFresh);
    if (numbered) put_le16(e + afe::kCreation, creation);
    return id;
}

// Answers 0 only for an id outside the table; an empty slot gives 1. The overview words are
// cleared even when nothing is removed.
int AudioFileEntryRemove(uint8_t* entry, int32_t id) {
    if (entry) {
        put_le32(entry + afe::kOverview, 0);
        put_le32(entry + afe::kOverviewSize, 0);
    }
    ++AudioPool().deferred_refreshes;
    if (id < 0 || uint32_t(id) >= AudioFileTableSize()) return 0;
    SongArena* s = cur();
    uint8_t* e = AudioFileById(id);
    if (!e) return 1;
    // A large entry is first cut down to kInitSize by deleting bytes behind its head, and its size
    // fields are rewritten to match before the slot goes.
    if (int16_t(le16(e + afe::kShortSize)) < 0) {
        int32_t size = AudioFileEntrySize(e, id);
        Addr a = s->addr(e);
        if (size > int32_t(afe::kInitSize) &&
            song::Failed(song::SongDeleteSpace(a + afe::kHeadSize, size - int32_t(afe::kInitSize))))
            return 1;
        // Deleting the space may have moved the song, so the entry is fetched again.
        e = AudioFileById(id);
        AudioFileEntrySetSize(e, id, int32_t(afe::kInitSize));
    }
    song::seqdelete(song::kTableAudioFiles, id);
    // The record is gone by now, so the pointer is compared but not read.
    if (AudioPool().last_region_file == e) AudioPool().last_region_file = nullptr;
    AudioPoolRegionsEdited();
    return 1;
}

namespace {

// Grows the entry by one region copied from `source`; answers the new index or -1.
int32_t append_region(int32_t id, int32_t source) {
    uint8_t* e = AudioFileById(id);
    if (!e) return -1;
    int32_t count = AudioEntryRegionCount(e);
    if (source < 0 || source >= count) return -1;
    int32_t size = int32_t(afe::kHeadSize) + int32_t(arg::kSize) * count;
    SongArena* s = cur();
    if (song::Failed(song::SongInsertSpace(s->addr(e) + uint32_t(size), int32_t(arg::kSize)))) return -1;
    // The insert can move the block, so the earlier pointer is not used again.
    e = AudioFileById(id);
    std::memcpy(RegionAt(e, count), RegionAt(e, source), arg::kSize);
    uint8_t* r = RegionAt(e, count);
    // No event plays the copy yet, so it must not inherit the source's use count.
    put_le16(r + arg::kUseCount, 0);
    r[arg::kReserved4] = 0;
    r[arg::kReserved102] = r[arg::kReserved102 + 1] = 0;
    r[arg::kLock] = le32(e + afe::kType) == kTypeDrfi ? 1 : 0;
    // Only the size grows here. The region count field still holds the old number until
    // AudioRegionDuplicate raises it.
    AudioFileEntrySetSize(e, id, size + int32_t(arg::kSize));
    return count;
}

// Case is forgiven one way only: base "Kick." accepts "kick.3", but base "kick." refuses "Kick.3".
bool matches_base(const std::string& name, const std::string& base) {
    if (name.size() < base.size()) return false;
    for (size_t i = 0; i < base.size(); ++i) {
        char b = base[i], c = name[i];
        if (c != b && !(std::isupper(uint8_t(b)) && c == char(std::tolower(uint8_t(b))))) return false;
    }
    return true;
}

// The region name without its number: trailing digits and dots go, back to the first '.' from
// the second character on; a name without such a dot keeps its digits.
std::string numbered_base(const std::string& name) {
    // "Bass.12" loses "12" and then the dot, and comes back as "Bass."; "Take 2" has no dot and
    // becomes "Take 2.".
    size_t dot = name.size() > 1 ? name.find('.', 1) : std::string::npos;
    std::string base = name;
    if (dot != std::string::npos)
        while (base.size() > dot && (std::isdigit(uint8_t(base.back())) || base.back() == '.'))
            base.pop_back();
    // With 25 characters, the dot and up to four digits, a finished name has at most 30
    // characters.
    if (base.size() > 25) base.resize(25);
    return base + ".";
}

// Numbers the new region one above the highest among the regions before it: "Bass.1" and "Bass.4"
// lead to "Bass.5", leaving the gap.
void name_new_region(uint8_t* e, int32_t index) {
    constexpr int kMaxNumber = 2999;
    std::string base = numbered_base(AudioRegionName(RegionAt(e, index)));
    std::vector<bool> used(kMaxNumber + 1, false);
    int highest = 0;
    for (int32_t i = 0; i < index; ++i) {
        std::string n = AudioRegionName(RegionAt(e, i));
        if (!matches_base(n, base)) continue;
        std::string rest = n.substr(base.size());
        // At most four characters, all digits, reach stoi, so it can neither throw nor overflow.
        if (rest.empty() || rest.size() > 4 ||
            !std::all_of(rest.begin(), rest.end(), [](char c) { return std::isdigit(uint8_t(c)); }))
            continue;
        int v = std::stoi(rest);
        if (v > kMaxNumber) continue;
        used[size_t(v)] = true;
        highest = std::max(highest, v);
    }
    int number = highest + 1;
    // Once 2999 is taken, the lowest free number is used instead; with none free the search stops
    // at 2999.
    if (used[kMaxNumber])
        for (number = 1; number < kMaxNumber && used[size_t(number)]; ++number) {
        }
    std::string name = base + std::to_string(number);
    set_name_field(RegionAt(e, index) + arg::kName, arg::kNameFieldSize - 1, name, arg::kNameFieldSize - 2);
}

int32_t partner_id(const uint8_t* e) {
    // The field holds the partner's id plus 4, so that 0 can mean no partner although 0 is a valid
    // id: partner 8 is stored as 12.
    int32_t p = int32_t(le32(e + afe::kPartner));
    if (p <= 0) return -1;
    const uint8_t* pe = AudioFileById(p - 4);
    if (!pe || int8_t(pe[afe::kSelection]) < 0) return -1;
    return p - 4;
}

} // namespace

int32_t AudioRegionDuplicate(int32_t id, int32_t source_index, bool with_partner) {
    uint8_t* e = AudioFileById(id);
    if (!e) return -1;
    int32_t partner = with_partner ? partner_id(e) : -1;
    int32_t partner_new = -1;
    if (partner >= 0 && partner != id) {
        // Both halves must gain the region at the same index, so the shorter one is first filled
        // with copies of its region 0. With 3 and 5 regions, two copies are added, and the new
        // region is index 5 in both.
        for (int guard = 0; guard < 4096; ++guard) {
            int32_t mine = AudioEntryRegionCount(AudioFileById(id)),
                    theirs = AudioEntryRegionCount(AudioFileById(partner));
            if (mine == theirs) break;
            // Partner handling is off in this call, so the recursion goes one level deep.
            if (AudioRegionDuplicate(mine < theirs ? id : partner, 0, false) < 0) return -1;
        }
        partner_new = AudioRegionDuplicate(partner, source_index, false);
    }
    int32_t index = append_region(id, source_index);
    if (index < 0) return -1;
    e = AudioFileById(id);
    name_new_region(e, index);
    ++AudioPool().deferred_refreshes;
    if (partner_new >= 0) {
        uint8_t* a = RegionAt(e, index) + arg::kNameField;
        uint8_t* b = RegionAt(AudioFileById(partner), partner_new) + arg::kNameField;
        // Both halves end up with the name that compares greater byte by byte: "Bass.4" and
        // "Bass.6" both become "Bass.6". This is not numeric order, as "Bass.9" beats "Bass.10".
        if (std::memcmp(a, b, arg::kNameFieldSize) > 0)
            std::memcpy(b, a, arg::kNameFieldSize);
        else
            std::memcpy(a, b, arg::kNameFieldSize);
    }
    put_le32(e + afe::kRegionCount, uint32_t(index + 1));
    return index;
}

void AudioFileGetSpec(app::FileSpec& spec, uint8_t* e) {
    // Reading the spec writes to the entry: both text fields are closed with a zero first, which
    // is why the entry is not const.
    e[afe::kNameEnd] = 0;
    e[afe::kFolderEnd] = 0;
    // The stored word is sign-extended, so 0xFFFF becomes 0xFFFFFFFF rather than 65535.
    spec.volume = uint32_t(int32_t(int16_t(le16(e + afe::kVolume))));
    const char* f = reinterpret_cast<const char*>(e + afe::kFolder);
    spec.folder.assign(f, strnlen(f, afe::kFolderField));
    spec.name = AudioEntryName(e);
}

// Names and folders too long for their fields are cut. The regions keep their own names.
void AudioFileSetSpec(uint8_t* e, const app::FileSpec& spec) {
    put_le16(e + afe::kVolume, uint16_t(spec.volume));
    set_name_field(e + afe::kFolder, afe::kFolderField, spec.folder, afe::kFolderField - 1);
    AudioEntrySetName(e, spec.name);
}

} // namespace mizar::audio::files
