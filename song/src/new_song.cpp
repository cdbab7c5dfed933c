// New songs (the first song, the default contents, trash and root folder) and single objects:
// deletion and copying, also between two songs.
#include <algorithm>
#include <cstring>

#include "app/platform/alert.h"
#include "detail.h"
#include "song/events.h"
#include "song/lock.h"
#include "song/sequence.h"

namespace mizar::song {

using namespace detail;

namespace {

constexpr const char* kAlertNegativeSize = "[3][Error in seqdelete|negative size][Cancel]";
constexpr const char* kAlertCopyCreate = "[1][Couldn't create Sequence][ABORT]";
constexpr const char* kAlertTempoSmall = "[1][Tempo too small][Exit]";

constexpr int32_t kTrashLength = 0x7d3e0000;
constexpr int32_t kRootTrackBase = 60;
constexpr uint8_t kEnvTypeAudio = 17;

void put16(uint32_t off, uint16_t v) {
    SetHeaderU16(S(), off, v);
}
void put8(uint32_t off, uint8_t v) {
    S()->data()[off] = v;
}

uint8_t env_type(int32_t number) {
    Addr o = EnvObjectByNumber(number);
    if (!o || o == NullObject(S())) return 0xFF;
    return B(o + 81);
}

// Appends a track for `object` at `position` (beyond the end: appended).
void add_root_track(int32_t folder, int position, int32_t object) {
    int t = InsertTrackRecord(folder, position, object);
    if (t < 0) return;
    Addr r = FolderTrackRecordOf(folder, t);
    platform::put_le16(P(r + trk::kObject), uint16_t(object));
}

} // namespace

// ---- New songs ------------------------------------------------------------------------------

constexpr uint32_t kDisplayPositionWord = 420;

void SetSongDefaultSettings() {
    SongArena* s = S();
    SetHeaderU32(s, hdr::kSongPosition, ev::kBar1);
    // The transport's display of the position: a fresh song shows bar 1 before the engine's
    // first notice pass has run.
    SetHeaderU32(s, kDisplayPositionWord, ev::kBar1);
    SetHeaderU32(s, 254, ev::kBar1);
    // Measured from bar 1 at 0x960000 in steps of 0xF0000, the right locator lies 4 steps on,
    // punch in 1, punch out 3 and the song end 200, while the song start lies 1 step before.
    SetHeaderU32(s, hdr::kLeftLocator, ev::kBar1);
    SetHeaderU32(s, hdr::kRightLocator, 0xD20000);
    SetHeaderU32(s, hdr::kPunchIn, 0xA50000);
    SetHeaderU32(s, hdr::kPunchOut, 0xC30000);
    SetHeaderU32(s, hdr::kSongEnd, 0xC4E0000);
    SetHeaderU32(s, hdr::kSongStart, 0x870000);
    SetHeaderU32(s, hdr::kTempo, 1200000);
    put8(238, 4);
    put8(239, 2);
    put8(240, 7);
    put8(241, 1);
    put8(245, 8);
    put8(87, 3);
    put8(309, 5);
    put8(322, 1);
    put16(hdr::kCurrentFolder, 4);
    put16(hdr::kCurrentTrack, 1);
    put16(294, 1);
    put16(342, 640);
    S()->data()[306] |= 0x10;
    // The layout hook runs before the copy below, so whatever it writes to the copied range
    // reaches the transport's settings too; the copy must stay last.
    if (auto layout = Services().mixer_default_layout) layout();
    put8(364, 1);
    // The transport shows and edits its own copy of these settings (230-381 at 612-763).
    uint8_t* h = S()->data();
    std::memmove(h + 612, h + 230, 38 * 4);
}

// Writes a three-unit event into the slot's tempo list, creating the list if needed, and returns
// its address, or 0 if the list or the units cannot be made. The value argument serves as the
// event's time when no position_to_time service is set.
Addr InsertTempoEvent(int32_t slot, int32_t position, uint32_t value, int32_t tempo, int kind, int select) {
    SongModelState& m = SongModel();
    SongChange lock;
    m.current_sequence = slot;
    Addr obj = SongObjectGetOrCreate(kTableTempo, slot, 0);
    if (!obj) return 0;
    DeselectAllEvents(EventsOfObject(kTableTempo, slot));
    obj = SongTableLookup(kTableTempo, slot);
    Addr e = InsertEventUnitsAt(obj, 3, (position & 0x7fffff00) | 0x60, select ? 1 : 0);
    if (!e) return 0;
    if (tempo < 500) {
        app::ShowAlert(1, kAlertTempoSmall);
        tempo = 500;
    }
    auto f = m.services.position_to_time;
    uint32_t time = f ? f(position) : value;
    WriteUnit(e, (uint32_t(position) & 0x7fffff00u) | 0x60, uint8_t(kind), 127);
    WriteUnit(e + 6, time | 0x80000000u, 0, 0);
    WriteUnit(e + 12, uint32_t(tempo) | 0x80000000u, 0, 0);
    PutB(e + 5, B(e + 5) | ev::kSelected);
    return e;
}

void EnsureFirstTempoEvent() {
    // State 3 is one of the states above 1, for which seqdelete finds nothing to delete. A slot in
    // another state is left alone, so an existing list gets no extra event.
    if (ObjectSlotState(S(), kTableTempo, 0) != 3) return;
    int32_t tempo = S() ? int32_t(HeaderU32(S(), hdr::kTempo)) : 1200000;
    InsertTempoEvent(0, ev::kBar1, 7200000, tempo, 2, 0);
}

int32_t CreateTrash() {
    Addr h = SequenceGetOrCreate(0);
    if (!h) return -1;
    if (GetFolderTrackCount(0) == 0) InsertTrackRecord(0, 1, 0);
    // Adding the track record can move the header, so it is looked up again before it is changed.
    h = SequenceByNumber(0);
    PutB(h + seq::kFolderByte, B(h + seq::kFolderByte) | seq::kFolderBit);
    SetSequenceName(h, " TRASH");
    SetSequenceLengthDefault(0, kTrashLength);
    return 0;
}

// A sequence made here gets the folder bit. Failure returns 0, not -1, which is why
// CreateRootFolder tests for a number above 0.
int32_t CreateNamedSequence(const char* name) {
    int32_t n = AllocSequenceNumber();
    if (n < 0) return 0;
    Addr h = SequenceByNumber(n);
    PutB(h + seq::kFolderByte, B(h + seq::kFolderByte) | seq::kFolderBit);
    SetSequenceName(h, name);
    return n;
}

int32_t CreateRootFolder(int count, int mode) {
    int32_t n = CreateNamedSequence(" Root");
    if (n > 0) SetUpRootTracks(n, count, mode, kRootTrackBase);
    return n;
}

void SetUpRootTracks(int32_t folder, int count, int mode, int32_t base) {
    SongModelState& m = SongModel();
    SongChange lock;
    m.track_counter = 1;
    for (int i = 0; i < count && !m.out_of_memory; ++i) {
        // Object numbers go in steps of 4 and the step comes first: from 60 the tracks get 64, 68,
        // 72 and so on. If 68 is of type 18, the second track gets 72 instead.
        base += 4;
        if (env_type(base) == 18) base += 4;
        add_root_track(folder, 0, base);
    }
    if (mode) {
        add_root_track(folder, 0, 0);
        add_root_track(folder, 0, env_type(12) == 18 ? 16 : 12);
    }
    add_root_track(folder, 18, 32);
    // The audio tracks the audio configuration prepared, in front of the MIDI tracks; the last
    // one is the object just before the first (the audio group's own object).
    // The preparation outlives the song it was made for: a song whose environment lacks those
    // audio objects (an imported MIDI file) gets no tracks pointing at foreign numbers.
    const PreparedAudioTracks& audio = m.prepared_audio;
    // The loop runs to count inclusive, with the last pass for first - 4. With first 1000, stride
    // 4 and count 2 the objects are 1000, 1004 and 996; from i = 8 they count from second_start if
    // that is set. The insert position moves on only when a track is added, so a skipped object
    // leaves no hole.
    for (int i = 0, at = 1; audio.count > 0 && i <= audio.count; ++i) {
        int32_t object = audio.first + i * audio.stride;
        if (i >= 8 && audio.second_start > 0) object = audio.second_start + (i - 8) * audio.stride;
        if (i == audio.count) object = audio.first - 4;
        if (env_type(object) != kEnvTypeAudio) continue;
        add_root_track(folder, at++, object);
        ++m.track_counter;
    }
    PreparedMidiChannels& midi = m.prepared_midi;
    if (count >= 16 && midi.set) {
        for (int i = 0; i < 16; ++i) {
            // track_counter began at 1 and rose with each audio track, so it now gives the first
            // MIDI track's number.
            Addr r = FolderTrackRecordOf(folder, m.track_counter + i);
            if (!r) break;
            int32_t object = (i == 9 && midi.tenth >= 0) ? midi.tenth : midi.first + 4 * i;
            platform::put_le16(P(r + trk::kObject), uint16_t(object));
        }
        // The MIDI preparation is used up by one song, unlike the audio one.
        midi = {};
    }
}

void InitNewSongContents() {
    SongModelState& m = SongModel();
    SetSongDefaultSettings();
    if (m.services.reset_signature_list) m.services.reset_signature_list();
    EnsureFirstTempoEvent();
    CreateTrash();
}

// SetCurrentSong comes before the setup calls because they work on the current song through S().
// The root folder's length is set once the song end and the folder exist: 0xC4E0000 - 0x960000
// gives 0xBB80000. The engine's pointers are set by a separate call.
SongArena* CreateNewSong(uint32_t size) {
    SongArena* s = NewSongArena(size);
    if (!s) return nullptr;
    SetCurrentSong(s);
    BeginSongChange();
    InitEmptySong();
    InitNewSongContents();
    CreateDefaultRootFolder();
    int32_t end = int32_t(HeaderU32(s, hdr::kSongEnd));
    SetSequenceLengthDefault(int32_t(HeaderU32(s, hdr::kRootFolder)), end - ev::kBar1);
    EndSongChange();
    return s;
}

// Does nothing once a song is current. The arena sits in the model's own first_block, so that
// block must outlive the song. The engine gets its pointers only after the content is built and
// the cached pointers are refreshed.
void SongSetupFirst() {
    SongModelState& m = SongModel();
    if (m.current) return;
    SongArena* s = NewFixedSongArena(m.first_block.data(), kFirstSongSize);
    if (!s) return;
    m.first_song = s;
    m.current = s;
    SetSongLockByte(s, -1);
    InitEmptySong();
    EnsureTableSlot(kTableEnvironment, 60);
    SetHeaderU16(s, 302, 256);
    SongRecachePointers(s);
    BlockSongForEngine(s);
    SetEngineSongPointers(s);
    EndSongChangeIfFree();
}

void SongReleaseFirst() {
    SongModelState& m = SongModel();
    if (m.first_song) FreeSongArena(m.first_song);
}

// Asks only when asking is nonzero, the save mode is not 2 and the program flag is 56; otherwise
// asking comes back as it was. After the question the result is 0 for button 2 and -1 for button
// 1.
int SetSongExportFormat(SongArena* song, int asking) {
    if (!song) return asking;
    song->data()[hdr::kExportFlags] |= 0x08;
    SongModelState& m = SongModel();
    if (!asking || m.save_mode == 2 || m.program_flag != 56) return asking;
    int button = app::ShowAlert(1, "[1][Export Song in JOYKLAV Format?][Normal|JOYKLAV]");
    if (button == 2) song->data()[hdr::kExportFlags] = 137;
    return button - 2;
}

// ---- Objects --------------------------------------------------------------------------------

int seqdelete(uint32_t table, int32_t n) {
    // A result of 0 means the slot was freed. 3 for a number that fails the check, or the slot's
    // own state above 1, means nothing was changed.
    if (CheckSequenceNumber(n)) return 3;
    int state = ObjectSlotState(S(), table, n);
    if (state > 1) return state;
    Addr obj = SongTableLookup(table, n);
    // A slot attached to the record sequence names bytes that are not its own: it is only freed.
    if (table == kTableSequences && obj == RecordSequence(S())) {
        WriteU32(S(), SlotAddressInSong(S(), table, n), NullObject(S()));
        return 0;
    }
    int16_t fw = I16(obj);
    int32_t size = 0;
    // A first word that is neither positive nor the large-object mark gives no usable size: the
    // alert is shown, no bytes are removed, and the slot is still cleared.
    if (fw > 0 || fw == kLargeObjectMark) {
        int32_t first = fw > 0 ? fw : int32_t(ReadU32(S(), obj + 4));
        size = first > 0 ? ObjectSizeInSong(S(), table, n) : 0;
        int32_t extent = ObjectByteSize(S(), obj);
        if (size > 0 && (first < 60 || first > 120) && extent != size) size = extent;
        // Never past the object's own bytes: a content size beyond its extent (a damaged object)
        // would take the next object's bytes with it.
        if (extent > 0 && size > extent) size = extent;
    } else {
        app::ShowAlert(1, kAlertNegativeSize);
    }
    SongChange lock;
    if (size > 0) ArenaShiftData(obj, -size);
    Addr slot = SlotAddressInSong(S(), table, n);
    // A freed environment slot is pointed at whatever slot 0 names, so a lookup still lands on
    // that object; slot 0 itself goes to the null object.
    if (table == kTableEnvironment) {
        Addr slot0 = SlotAddressInSong(S(), table, 0);
        WriteU32(S(), slot, slot0 && n != 0 ? ReadU32(S(), slot0) : NullObject(S()));
    } else {
        WriteU32(S(), slot, NullObject(S()));
    }
    return 0;
}

int DeleteSequenceIfEmpty(int32_t n) {
    if (SequenceSlotState(n) != 0) {
        seqdelete(kTableSequences, n);
        return 1;
    }
    return 0;
}

int CopyObjectHead(SongArena* source, uint32_t source_table, int32_t source_n, uint32_t dest_table,
                   int32_t dest_n) {
    SongArena* s = S();
    if (!source) source = s;
    // Object numbers are byte offsets of 4-byte slots, hence multiples of 4. A skipped copy
    // returns 0 as a finished one does; 1 means an empty source or a failed shift.
    if ((source_n & 3) || (dest_n & 3) || ObjectSlotState(s, dest_table, dest_n) > 1) return 0;
    int32_t src_size = ObjectStoredSize(source, source_table, source_n);
    int32_t dst_size = ObjectStoredSize(s, dest_table, dest_n);
    if (src_size <= 0) return 1;
    SongChange lock;
    Addr dst = SongTableLookup(dest_table, dest_n);
    if (src_size != dst_size) {
        // Room is opened or closed at the object's tail: growing from 100 to 160 bytes inserts 60
        // at dst + 100, shrinking from 160 to 100 removes 60 at dst + 100.
        uint32_t r = src_size > dst_size ? ArenaShiftData(dst + uint32_t(dst_size), src_size - dst_size)
                                         : ArenaShiftData(dst + uint32_t(src_size), src_size - dst_size);
        if (Failed(r)) return 1;
    }
    // Both addresses are taken after the shift, which may have moved either object when source and
    // destination share a song.
    Addr src = SongTableLookupInSong(source, source_table, source_n);
    dst = SongTableLookup(dest_table, dest_n);
    std::memmove(P(dst), source->ptr(src), uint32_t(src_size));
    if (dest_table == kTableSequences && SongModel().services.score_sequence_data_copy)
        SongModel().services.score_sequence_data_copy(source, source_n, dest_n);
    return 0;
}

// Copies into dest_n if that slot is free, otherwise into a new one, so the caller must use the
// number returned; -1 means failure. Flag 1 asks for the events as well as the head.
int32_t CopyObjectBetweenSongs(SongArena* source, uint32_t source_table, int32_t source_n,
                               uint32_t dest_table, int32_t dest_n, uint32_t flags) {
    SongModelState& m = SongModel();
    SongArena* s = S();
    if (!s) return -1;
    if (!source) source = s;
    if (m.edit.copy_depth > 40) return -1; // a circular structure is not copied for ever
    bool lists = IsEventListObject(s, dest_table, dest_n < 0 ? 0 : dest_n);
    int32_t head = ((flags & 1) || lists) ? 1 : ObjectSizeInSong(source, source_table, source_n);
    int32_t number = -1;
    if (dest_n >= 0 && ObjectSlotState(s, dest_table, dest_n) >= 2) {
        if (SongObjectGetOrCreate(dest_table, dest_n, head) && ObjectSlotState(s, dest_table, dest_n) < 2)
            number = dest_n;
    }
    if (number < 0) {
        Addr slot = AllocMasterPointer(dest_table, head);
        if (!slot) {
            AlertUnlessQuiet(1, kAlertCopyCreate);
            return -1;
        }
        number = int32_t(slot - TableStart(s, dest_table));
    }
    if (CopyObjectHead(source, source_table, source_n, dest_table, number)) return -1;
    if (!(flags & 1)) return number;
    if (lists) {
        ++m.edit.copy_depth;
        int32_t r =
            CopySongObjects(source, source_table, source_n, dest_table, number, 0, (flags & 0x2030) | 0x4C0);
        --m.edit.copy_depth;
        if (r == -1) {
            // If the events cannot be copied, the half-filled object is removed again.
            seqdelete(dest_table, number);
            return -1;
        }
    }
    if (dest_table == kTableSequences && IsSequenceFolder(number)) UpdateLaunchLengths(number);
    return number;
}

} // namespace mizar::song
