#include "song/file/song_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "app/platform/alert.h"
#include "app/platform/file_layer.h"
#include "platform/core/atomic_file.h"
#include "platform/core/byteorder.h"
#include "platform/core/native_file.h"
#include "song/arena_check.h"
#include "song/events.h"
#include "song/file/byte_swap.h"
#include "song/file/engine_song.h"
#include "song/file/object_conversion.h"
#include "song/file/services.h"
#include "song/lock.h"
#include "song/markers.h"
#include "song/model_state.h"
#include "song/repair.h"
#include "song/sequence.h"

namespace mizar::song::file {

using platform::le16;
using platform::le32;

namespace {

constexpr const char* kAlertMakeSong = "[1][Error while making song.][Abort]";
constexpr const char* kAlertIllegalFormat = "[1][Read error!|Illegal format of file][Abort]";
constexpr const char* kAlertSwappedDamaged =
    "[1][This song seems to be damaged. Please open a backup version of this song.][Abort]";
constexpr const char* kAlertSearchFragments =
    "[1][Damaged Song or not a ^P|Song! Search for fragments?|Damaged "
    "songs might create|problems and crashes!][Cancel|Search]";
constexpr const char* kAlertFragments = "[1][Fragments found!|Trying to recreate...][OK]";
constexpr const char* kAlertNotASong = "[3][Read Error!|This is not a ^P song!][ABORT]";
constexpr const char* kAlertTooOld = "[3][Sorry, too old Song format!][ABORT]";
constexpr const char* kAlertNewFormat = "[1][This song has been|converted to a new Format.][OK]";
constexpr const char* kAlert35 =
    "[1][Song converted to 3.5 format.|Please note that 3.5 format songs cannot be "
    "opened with previous versions of ^P][OK]";
constexpr const char* kAlertSongTooNew = "[1][Sorry, can't load this song|because it is created|by a newer "
                                         "version.|Please update your program!][OK]";
constexpr const char* kAlertNewerWarning = "[1][Warning! This song was|created by a newer version.|This may "
                                           "cause problems.|Please update your program][OK]";
constexpr const char* kAlertDamaged = "[1][Error!|Cannot open song.|This song seems to be damaged.][Cancel]";
constexpr const char* kAlertBeta = "[1][This song has been created by a special beta version and can only be "
                                   "converted by Velmor.][Cancel]";
constexpr const char* kAlertConverted = "[1][Converted][OK]";
constexpr const char* kAlertNoMemoryV5 =
    "[1][Not enough Memory to convert song to version 5 format.][Cancel]";
constexpr const char* kAlertVersion5 =
    "[1][This Song has been converted to Version 5 format.|Please note that "
    "Version 5 songs cannot be opened with previous versions of ^P][OK]";
constexpr const char* kAlertMayBeDamaged = "[3][Warning!|Song may be damaged][Exit]";
constexpr const char* kAlertSwitched = "[1][Warning!|Switched to current song!][OK]";
constexpr const char* kAlertCantSave1 = "[1][Error! (1)|Couldn't save song!][Abort]";
constexpr const char* kAlertCantSave2 = "[1][Error! (2)|Couldn't save song!][Abort]";
constexpr const char* kAlertMemoryProblem = "[1][Memory Allocation Problem. ][Exit]";
constexpr const char* kAlertNoMemory48 = "[1][Not enough Memory to convert to 4.x Format.][Cancel]";
constexpr const char* kAlertSaved48 =
    "[1][The song has been saved as 4.8 Format.|This format does not support "
    "Version 5 features and has certain limitations.][OK]";
constexpr const char* kAlertMissingData = "[1][Warning!|Missing data added(1)][OK]";
constexpr const char* kAlertNoMemoryNewSong = "[3][Not enough Memory|for a new song][Abort]";
constexpr const char* kAlertIllegalTrueSize = "[1][Illegal song in GetTrueSongSize][Exit]";

// Header offsets the file code reads or writes beyond the model's named ones.
constexpr uint32_t kLoadedBits = 48;
constexpr uint32_t kTempoAtBar1 = 142;
constexpr uint32_t kCleared208 = 208;
constexpr uint32_t kDefault222 = 222;
constexpr uint32_t kPlaying = 230;
constexpr uint32_t kStartPosition = 254;
constexpr uint32_t kScreenset = 294;
constexpr uint32_t kLifted603 = 322;
constexpr uint32_t kVersion5Bits = 344;
constexpr uint32_t kSet349 = 349;
constexpr uint32_t kStateCopyFrom = 230;
constexpr uint32_t kStateCopyTo = 612;
constexpr uint32_t kStateCopyBytes = 38 * 4;
constexpr uint32_t kOldGapStart = 886;
constexpr uint32_t kRecordParameters = 120; // the record sequence's copy of the parameter block
constexpr uint32_t kFragmentMargin = 3032;
constexpr uint32_t kSaveSlack = 100;
constexpr uint32_t kPseqSlack = 278;
constexpr uint32_t kMaxSongFile = 0xB0000000u; // the largest image a song block can be made for

SongArena* S() {
    return SongModel().current;
}
uint8_t* H() {
    return S()->data();
}
int16_t version() {
    return int16_t(HeaderU16(S(), hdr::kVersion));
}
void set_version(uint16_t v) {
    SetHeaderU16(S(), hdr::kVersion, v);
}

void take_over_block(SongArena* s) {
    SetSongLockByte(s, -1);
    SetHeaderU32(s, hdr::kEndOfBlock, s->end());
}

// The fragment search: the magic at an even offset behind damaged bytes.
void search_fragments(uint32_t image_size) {
    int answer = FileState().fragment_answer;
    FileState().fragment_answer = 0;
    if (answer == 0) answer = app::ShowAlert(1, kAlertSearchFragments);
    if (answer != 2) return;
    SongArena* s = S();
    for (uint32_t offset = 0; image_size > kFragmentMargin && offset < image_size - kFragmentMargin;
         offset += 2) {
        if (le32(H() + offset) != hdr::kMagicValue) continue;
        if (offset == 0) continue;
        std::memmove(H(), H() + offset, image_size - offset);
        std::memset(H() + image_size - offset, 0, offset);
        take_over_block(s);
        app::ShowAlert(1, kAlertFragments);
    }
}

void set_program_sequence_defaults() {
    // Words 2 and 4 of the parameter block take the program's defaults (none set: 0).
    auto& p = FileState().sequence_parameters;
    platform::put_le16(p.data() + 2, 0);
    platform::put_le16(p.data() + 4, 0);
}

// Step 17: the record sequence's copy of the sequence-parameter block, then a fresh record
// sequence header from the template.
void renew_record_sequence() {
    SongArena* s = S();
    Addr pseq = RecordSequence(s);
    uint8_t* p = s->ptr(pseq);
    auto& block = FileState().sequence_parameters;
    if (p[kRecordParameters + 20] != 0) std::memcpy(block.data(), p + kRecordParameters, block.size());
    set_program_sequence_defaults();
    Addr old_recvec = Recvec(s);
    NewSequenceHeader(pseq);
    clearrec();
    // The old record sequence's events and their tail leave no bytes behind the used data.
    Addr from = Recvec(s) + kTailBytes;
    Addr to = std::min<Addr>(std::max(old_recvec + kSaveSlack, from), s->end());
    if (to > from) std::memset(s->ptr(from), 0, to - from);
    SongRecachePointers(s);
}

void clear_record_events() {
    SongArena* s = S();
    Addr old_recvec = Recvec(s);
    clearrec();
    Addr from = Recvec(s) + kTailBytes;
    Addr to = std::min<Addr>(std::max(old_recvec + kTailBytes, from), s->end());
    if (to > from) std::memset(s->ptr(from), 0, to - from);
}

void after_load_song_state() {
    SongArena* s = S();
    SongFileServices& sv = FileServices();
    H()[244] = 0;
    H()[234] = 0;
    H()[231] = 0;
    H()[kPlaying] = 0;
    if (sv.recalc_locators_and_punch) sv.recalc_locators_and_punch();
    std::memmove(H() + kStateCopyTo, H() + kStateCopyFrom, kStateCopyBytes);
    if (sv.create_default_score_styles) sv.create_default_score_styles();
    EnsureFirstTempoEvent();
    if (sv.create_default_environment) sv.create_default_environment();
    if (sv.env_objects_apply) sv.env_objects_apply(s, 1);
    if (SequenceSlotState(4) > 1) {
        app::ShowAlert(1, kAlertMayBeDamaged);
        // A song without a root folder has nothing to show or play: it gets an empty one.
        Addr h = SequenceGetOrCreate(4);
        if (h) {
            h = SequenceByNumber(4);
            s->ptr(h)[seq::kFolderByte] |= seq::kFolderBit;
            s->ptr(h)[seq::kFlags] |= 0x02;
            SetSequenceName(h, " Root");
        }
    }
    AddDataToLaunches(4);
    if (sv.sync_single_tempo) sv.sync_single_tempo();
    clear_record_events();
}

void final_steps(uint32_t flags) {
    SongArena* s = S();
    SongFileServices& sv = FileServices();
    SongFileState& st = FileState();
    ConvertSongFormat(1);
    if (HeaderU32(s, kDefault222) == 0) {
        SetHeaderU32(s, kDefault222, 25600);
        H()[214] = 4;
        H()[211] = 3;
        H()[215] = 40;
        H()[212] = 4;
        H()[210] = 3;
    }
    // The transport's copy of the settings (made before these steps) takes the default too.
    if (H()[kSet349] == 0) H()[kSet349] = H()[kStateCopyTo + kSet349 - kStateCopyFrom] = 1;
    SetHeaderU32(s, 310, 0);
    SetHeaderU32(s, 314, 0);
    H()[kCleared208] = 0;
    if (SequenceSlotState(4) <= 1) {
        Addr root = SequenceByNumber(4);
        uint32_t length = ReadU32(s, root + seq::kOffset);
        if (length > 0x70000000u) {
            length |= 0x80000000u;
            if (int32_t(length) < int32_t(0xFF790000u)) length = 0xFF790000u;
            WriteU32(s, root + seq::kOffset, length);
        }
    }
    if (sv.copy_document_name_to_song) sv.copy_document_name_to_song();
    SetHeaderU32(s, hdr::kSongPosition, HeaderU32(s, kStartPosition));
    SetHeaderU32(s, hdr::kPlayStart, HeaderU32(s, kStartPosition));
    H()[kLoadedBits] |= 1;
    SetHeaderU32(s, kTempoAtBar1,
                 sv.tempo_at_position ? sv.tempo_at_position(ev::kBar1) : HeaderU32(s, hdr::kTempo));
    if (sv.score_song_loaded) sv.score_song_loaded();
    if (sv.audio_pool_song_loaded) sv.audio_pool_song_loaded(flags);
    if (sv.link_song_loaded) sv.link_song_loaded();
    RebuildTextBlockUse();
    int16_t folder = int16_t(HeaderU16(s, hdr::kCurrentFolder));
    int16_t track = int16_t(HeaderU16(s, hdr::kCurrentTrack));
    if (folder >= 0 && SequenceSlotState(folder) <= 1 && track > 0 && track <= GetFolderTrackCount(folder)) {
        Addr r = FolderTrackRecordOf(folder, track);
        if (r) s->ptr(r)[trk::kFlags2] |= 1;
    }
    if (st.converted_to_35) FolderTracksApply(-1, 3, 45, 0);
    st.pending_undo_change = 0;
    st.pending_check = 2;
}

// What a refused read leaves: an alert shown, an empty song, screenset 1, and the reason kept for
// the caller (the alert alone does not say which object the check stopped at).
void refuse(const char* alert, const std::string& finding = {}) {
    std::string& why = FileState().refusal;
    why = alert ? alert : "refused by the user";
    if (!finding.empty()) why += " (" + finding + ")";
    if (alert) app::ShowAlert(1, alert);
    ResetCurrentSongToEmpty();
    FileState().screenset = 1;
    ++FileState().refusals;
}

// Steps 4 to 18 of a read; false when the song was refused (the empty song is in place).
// Clears bytes that are mostly zero already (a new block is cleared behind the image it takes):
// reading them is quicker than writing them all again.
void clear_behind(uint8_t* p, size_t n) {
    constexpr size_t kPiece = 4096;
    for (size_t at = 0; at < n; at += kPiece) {
        size_t len = std::min(kPiece, n - at);
        uint8_t* q = p + at;
        if (q[0] != 0 || (len > 1 && std::memcmp(q, q + 1, len - 1) != 0)) std::memset(q, 0, len);
    }
}

bool read_image(uint32_t image_size, uint32_t flags) {
    SongArena* s = S();
    SongFileServices& sv = FileServices();
    SongFileState& st = FileState();
    if (image_size <= hdr::kSize) {
        refuse(kAlertIllegalFormat);
        return false;
    }
    if (le32(H()) == kSwappedMagic) {
        if (int16_t(platform::be16(H() + hdr::kVersion)) >= 1400) {
            refuse(kAlertSongTooNew);
            return false;
        }
        if (ConvertSwappedSong(image_size) != 0) {
            refuse(kAlertSwappedDamaged);
            return false;
        }
    }
    if (le32(H()) != hdr::kMagicValue) {
        search_fragments(image_size);
        if (le32(H()) != hdr::kMagicValue) {
            refuse(kAlertNotASong);
            return false;
        }
    }
    if (version() < 601) {
        refuse(kAlertTooOld);
        return false;
    }
    if (version() < 603) {
        set_version(603);
        H()[kLifted603] = 1;
    }
    if (version() < 1001) {
        GrowOldSongHeader(image_size);
        app::ShowAlert(1, kAlertNewFormat);
    }
    if (version() < 1200) {
        set_version(1200);
        st.converted_to_35 = true;
        app::ShowAlert(1, kAlert35);
        if (sv.update_document_title) sv.update_document_title();
    }
    if (version() >= 1400) {
        refuse(kAlertSongTooNew);
        return false;
    }
    if (version() >= 1350) app::ShowAlert(1, kAlertNewerWarning);
    if (HeaderU16(s, hdr::kSlotCount) != hdr::kSlotCountValue || HeaderU32(s, hdr::kRootFolder) != 4 ||
        !ImageExtentsSound(s, image_size)) {
        refuse(kAlertDamaged, HeaderU16(s, hdr::kSlotCount) != hdr::kSlotCountValue ? "slot count"
                              : HeaderU32(s, hdr::kRootFolder) != 4                 ? "root folder"
                                                                                    : "extents of the image");
        return false;
    }
    SongRelocate(s);
    SongRecachePointers(s);
    // Nothing that the relocation did not cover may point into the block yet: pointers out of the
    // object area go to the null object before the first walk.
    ValidateMasterPointers();
    if (version() == 1302) {
        seqdelete(kTableScoreObjects, 76);
        seqdelete(kTableScoreObjects, 16);
        set_version(kVersionCurrent);
    }
    bool beta = version() == 1301;
    if (beta) {
        app::ShowAlert(1, kAlertBeta);
        if (!sv.service_chord_held || !sv.service_chord_held()) {
            refuse(nullptr);
            return false;
        }
        app::ShowAlert(1, kAlertConverted);
        H()[hdr::kRepairFlags] |= 0x04;
        set_version(kVersionCurrent);
    }
    if (beta || version() < 1302) {
        // An object whose bytes do not hold what its fields say is damage, not a lack of memory.
        if (int r = ConvertSongFormat(2); r != 0) {
            if (r == kConvertNoRoom)
                refuse(kAlertNoMemoryV5);
            else
                refuse(kAlertDamaged, "object layouts");
            return false;
        }
        set_version(kVersionCurrent);
        if (!(flags & kReadQuietVersion5)) app::ShowAlert(1, kAlertVersion5);
        if (sv.update_document_title) sv.update_document_title();
    }
    ConvertSongFormat(1);
    RepairAfterLoad();
    Addr pseq = RecordSequence(s);
    WriteU16(s, pseq + 32, 0);
    WriteU16(s, pseq + 34, 0);
    WriteU16(s, pseq + 36, 0);
    renew_record_sequence();
    after_load_song_state();
    // Bytes a file carries behind its used data are no part of the song. Once they are cleared
    // here, the first check need not read them again.
    uint64_t used = uint64_t(Recvec(s) - s->base) + kTailBytes;
    bool cleared = used <= s->block_size();
    if (used < s->block_size()) clear_behind(H() + used, s->block_size() - used);
    // What the repair could not mend: unused or unreadable blocks go with the block check's
    // question; a song whose structure is still unsound is not kept.
    if (!(cleared ? VerifySongArenaStructure(s) : VerifySongArena(s)).empty()) {
        CheckObjectBlocks(true);
        // An object whose size a subsystem gives (its service not installed) shows here as a gap.
        if (std::string finding = VerifySongArena(s); !finding.empty()) {
            refuse(kAlertDamaged, finding);
            return false;
        }
    }
    return true;
}

} // namespace

// The extents of an image before relocation, as offsets from its stored base: boundary slots in
// order inside the image, the null object and the record sequence whole inside it, recvec at or
// behind the record sequence's header. A truncated or damaged file fails here, before any of its
// addresses is used.
bool ImageExtentsSound(SongArena* s, uint32_t image_size) {
    uint32_t base = HeaderU32(s, hdr::kRelocationBase);
    auto off = [&](uint32_t field) -> uint64_t { return uint64_t(uint32_t(HeaderU32(s, field) - base)); };
    uint64_t previous = hdr::kSize;
    for (uint32_t slot = hdr::kSlots; slot <= hdr::kNullSlot; slot += 4) {
        uint64_t v = off(slot);
        if (v < previous || v > image_size) return false;
        previous = v;
    }
    uint64_t null_obj = off(hdr::kNullSlot), pseq = off(hdr::kPseqSlot), recvec = off(hdr::kRecvec);
    if ((null_obj - hdr::kSize) % 4 || (pseq & 1)) return false;
    // Songs older than version 5 hold the shorter sequence heads until they are converted.
    const bool old_heads = int16_t(HeaderU16(s, hdr::kVersion)) < 1302;
    const uint32_t head = old_heads ? seq::kOldSize : seq::kSize, empty = head + ev::kUnit;
    if (null_obj + empty > pseq || pseq + empty > image_size) return false;
    if (recvec < pseq + head || recvec + ev::kUnit > image_size) return false;
    return image_size <= s->block_size();
}

// Conversion A: songs below version 1001 lack the header bytes 886 to 1887.
void GrowOldSongHeader(uint32_t& image_size) {
    SongArena* s = S();
    set_version(1001);
    uint32_t end_field = s->block_size() - 64;
    uint32_t length = end_field - kOldGapStart - 1008;
    std::memmove(H() + hdr::kSlots, H() + kOldGapStart, length);
    std::memset(H() + kOldGapStart, 0, hdr::kSlots - kOldGapStart);
    SetHeaderU32(s, hdr::kRelocationBase, HeaderU32(s, hdr::kRelocationBase) - kOldHeaderGap);
    image_size = std::min(image_size + kOldHeaderGap, s->block_size());
}

SongFileState& FileState() {
    static SongFileState state;
    return state;
}

void ResetFileState() {
    FileState() = SongFileState{};
}

SongFileServices& FileServices() {
    static SongFileServices services;
    return services;
}

void ResetCurrentSongToEmpty() {
    SongArena* s = S();
    if (!s) return;
    SongChange lock;
    InitEmptySong();
    InitNewSongContents();
    if (FileServices().create_default_environment) FileServices().create_default_environment();
    CreateDefaultRootFolder();
    SetHeaderU16(s, hdr::kCurrentTrack, 1);
    int32_t end = int32_t(HeaderU32(s, hdr::kSongEnd));
    SetSequenceLengthDefault(int32_t(HeaderU32(s, hdr::kRootFolder)), end - ev::kBar1);
}

void SongFileRead(SongArena* s, uint32_t image_size, bool make_new, uint32_t flags) {
    SongFileState& st = FileState();
    st.pending_sync_source = 0;
    st.pending_start_request = 0;
    st.converted_to_35 = false;
    st.refusal.clear();
    if (!s) {
        app::ShowAlert(1, kAlertMakeSong);
        return;
    }
    if (!(flags & kReadKeepEngine)) SetEngineSong(nullptr);
    SetCurrentSong(s);
    take_over_block(s);
    image_size = std::min(image_size, s->block_size());
    SongModelState& m = SongModel();
    BeginSongChange();
    bool lenient = m.lenient;
    m.lenient = true;
    if (make_new)
        ResetCurrentSongToEmpty();
    else
        read_image(image_size, flags);
    final_steps(flags);
    // The steps after the read (conversion, the subsystems' after-load work) must leave the song
    // sound too: one they could not keep whole is refused as damaged, the empty song in its place.
    if (!make_new && st.refusal.empty()) {
        if (std::string finding = VerifySongArenaStructure(s); !finding.empty()) {
            refuse(kAlertDamaged, finding);
            final_steps(flags);
        }
    }
    st.fragment_answer = 0;
    m.lenient = lenient;
    EndSongChange();
}

void RunPendingSongCheck() {
    SongFileState& st = FileState();
    if (!(st.pending_check & 2) || !S()) return;
    st.pending_check &= ~2;
    RunStructureCheck(0);
}

uint32_t SongSaveSize() {
    SongArena* s = S();
    if (!s) return 0;
    uint64_t n = uint64_t(Recvec(s) - s->base) + kSaveSlack;
    // A song converted for the 4.8 format has the shorter record sequence head.
    const uint32_t pseq_slack = version() < 1302 ? kPseqSlack - (seq::kSize - seq::kOldSize) : kPseqSlack;
    uint64_t by_pseq = uint64_t(RecordSequence(s) - s->base) + pseq_slack;
    if (by_pseq > n) {
        n = by_pseq;
        app::ShowAlert(1, kAlertMissingData);
    }
    if (n <= hdr::kSize || n > 0xC0000000ull) {
        app::ShowAlert(1, kAlertCantSave2);
        return 0;
    }
    return uint32_t(n);
}

uint32_t GetTrueSongSize(SongArena* s) {
    if (!s || HeaderU32(s, hdr::kMagic) != hdr::kMagicValue) {
        app::ShowAlert(1, kAlertIllegalTrueSize);
        return 0;
    }
    return Recvec(s) - HeaderU32(s, hdr::kRelocationBase) + kSaveSlack;
}

int ConvertSongFormat(int mode) {
    SongArena* s = S();
    if (!s) return 1;
    SongFileServices& sv = FileServices();
    if (mode == 2) {
        seqdelete(kTableScoreObjects, 0);
        seqdelete(kTableScoreObjects, 4);
        if (sv.convert_song_objects) {
            int r = sv.convert_song_objects(4);
            if (r) return r;
        }
        H()[kVersion5Bits] &= ~0x10;
    } else if (mode == 3) {
        if (sv.delete_all_undo_steps) sv.delete_all_undo_steps();
        int32_t automation = int32_t(HeaderU32(s, hdr::kHiddenFolder));
        if (automation > 0 && SequenceSlotState(automation) <= 1)
            DeleteUnlaunchedSequences(automation, false, true, false);
    }
    if (sv.convert_song_objects) {
        int r = sv.convert_song_objects(mode);
        if (r) return r;
    }
    if (mode == 2) set_version(1302);
    if (mode == 3) set_version(kVersion48);
    return 0;
}

void UpgradeType6ObjectBytes() {
    SongArena* s = S();
    if (!s) return;
    constexpr uint32_t kType = 81, kByte142 = 142, kByte147 = 147;
    Addr start = TableStart(s, kTableEnvironment);
    Addr end = std::min(TableEnd(s, kTableEnvironment), NullObject(s));
    Addr placeholder = start + 4 <= end ? ReadU32(s, start) : 0;
    for (Addr slot = start + 4; slot + 4 <= end; slot += 4) {
        Addr obj = ReadU32(s, slot);
        if (obj == placeholder || obj == NullObject(s) || obj < s->base + hdr::kSize ||
            obj + kByte147 + 1 > Recvec(s))
            continue;
        uint8_t* p = s->ptr(obj);
        if (p[kType] != 6 || p[kByte142] > 127) continue;
        uint8_t low = p[kByte147] & 0x7F;
        if (low == '0' || low == '.' || low >= '1') continue;
        p[kByte147] = uint8_t((p[kByte147] & 0x80) | '0');
    }
}

void PrepareSongForSave() {
    SongArena* s = S();
    if (!s) return;
    ConvertSongFormat(1);
    SetSongExportFormat(s, 1);
    // The start position kept for the next opening: bar 1 while playing, else the song position.
    SetHeaderU32(s, kStartPosition, H()[kPlaying] ? uint32_t(ev::kBar1) : HeaderU32(s, hdr::kSongPosition));
    SetHeaderU16(s, kScreenset, uint16_t(FileState().screenset));
    Addr pseq = RecordSequence(s);
    auto& block = FileState().sequence_parameters;
    if (pseq + kRecordParameters + block.size() <= s->end())
        std::memcpy(s->ptr(pseq + kRecordParameters), block.data(), block.size());
}

int ConvertSongTo48Format() {
    // The audio drivers' processing is held by their own layer around this call. Everything in
    // memory has the current layout: objects made since the song was read carry their mark first,
    // or the shrinking would pass them by.
    if (int r = ConvertSongFormat(1)) return r;
    return ConvertSongFormat(3);
}

// The file a save replaces, held open across the rename: freeing a large file's pages takes
// milliseconds, and with this they are freed by the last close, on a thread of its own.
class ReplacedFile {
public:
    explicit ReplacedFile(const std::string& path) {
        constexpr uint64_t kReleaseAsideFrom = 1u << 20;
        // Quietly: a first save has no file to replace, and no error of this is the save's.
        int saved = errno;
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        struct stat st {};
        if (fd_ >= 0 &&
            (fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode) || uint64_t(st.st_size) < kReleaseAsideFrom)) {
            ::close(fd_);
            fd_ = -1;
        }
        errno = saved;
    }
    ~ReplacedFile() {
        if (fd_ < 0) return;
        int fd = fd_;
        try {
            std::thread([fd] { ::close(fd); }).detach();
        } catch (...) {
            ::close(fd);
        }
    }
    ReplacedFile(const ReplacedFile&) = delete;
    ReplacedFile& operator=(const ReplacedFile&) = delete;

private:
    int fd_ = -1;
};

// The song's bytes as they were before a 4.8 save converted them. The conversion moves only the
// bytes inside the block; should the block have moved, the copy's addresses follow it.
static void put_back(SongArena* song, const std::vector<uint8_t>& copy, Addr base) {
    const uint64_t data = song->contains(Recvec(song)) ? uint64_t(Recvec(song) - song->base) + kSaveSlack : 0;
    const size_t used = size_t(std::min<uint64_t>(song->block_size(), std::max<uint64_t>(data, copy.size())));
    std::memset(song->data(), 0, used);
    std::memcpy(song->data(), copy.data(), std::min(copy.size(), size_t(song->block_size())));
    if (song->base != base) {
        SongRelocate(song);
        SongRecachePointers(song);
    }
}

std::string SongFileImage(SongArena* song) {
    SongArena* saved = S();
    SetCurrentSong(song);
    uint32_t n = SongSaveSize();
    SetCurrentSong(saved);
    if (n == 0 || n > song->block_size()) return {};
    return std::string(reinterpret_cast<const char*>(song->data()), n);
}

int32_t SongFileWrite(SongArena* song, const std::string& path) {
    SongFileState& st = FileState();
    SongArena* previous = S();
    bool switched = false;
    if (song != previous) {
        SetCurrentSong(song);
        app::ShowAlert(1, kAlertSwitched);
        switched = true;
    }
    auto done = [&](int32_t r) {
        SetCurrentSong(previous);
        return r;
    };
    if (!IsCurrentSongValid()) {
        app::ShowAlert(1, kAlertCantSave1);
        return done(1);
    }
    uint32_t n = SongSaveSize();
    if (n == 0) return done(1);
    if (song->block_size() < n) {
        app::ShowAlert(1, kAlertMemoryProblem);
        if (!ResizeSongArena(song, n)) return done(1);
        n = SongSaveSize();
        if (n == 0 || n > song->block_size()) return done(1);
    }
    std::vector<uint8_t> copy;
    bool converted = false;
    const Addr base_before = song->base;
    if (st.save_as_48) {
        try {
            copy.assign(song->data(), song->data() + n);
        } catch (const std::bad_alloc&) {
            copy.clear();
        }
        if (copy.empty()) {
            app::ShowAlert(1, kAlertNoMemory48);
        } else {
            BeginSongChange();
            converted = true;
            const Addr base = song->base;
            const int conversion = ConvertSongTo48Format();
            n = conversion == 0 ? SongSaveSize() : 0;
            if (n == 0) {
                put_back(song, copy, base);
                EndSongChange();
                if (conversion == 0) return done(1);
                // The objects could not all be shrunk: the song stays as it was and is saved so.
                app::ShowAlert(1, kAlertNoMemory48);
                converted = false;
                n = SongSaveSize();
                if (n == 0) return done(1);
            }
        }
    }
    // A temporary file beside the target, flushed and renamed over it: a failed write leaves
    // the old file as it was.
    int32_t result = 0;
    ReplacedFile replaced(path);
    platform::AtomicFile out(path);
    if (!out.open() || !out.write(song->data(), n) || !out.commit()) {
        result = app::FileErrorFromErrno(out.error() ? out.error() : EIO);
        out.abandon();
    }
    if (converted) {
        put_back(song, copy, base_before);
        EndSongChange();
        app::ShowAlert(1, kAlertSaved48);
    }
    if (result == 0) {
        if (FileServices().copy_document_name_to_song) FileServices().copy_document_name_to_song();
        if (!st.keep_trash_on_save && !switched) EmptyTrash(false);
    }
    return done(result);
}

SongArena* MakeNewSong() {
    SongArena* s = NewSongArena(kNewSongBlock);
    if (!s) {
        app::ShowAlert(1, kAlertNoMemoryNewSong);
        return nullptr;
    }
    SongFileRead(s, 0, true, 0);
    StartLoadedSong();
    return s;
}

uint32_t OpenedBlockSize(uint32_t size) {
    uint64_t grow = std::max<uint64_t>(kOpenGrowthMin, size / 4);
    uint64_t block = std::max<uint64_t>(uint64_t(size) + kOldHeaderGap + grow, kNewSongBlock);
    return uint32_t(std::min<uint64_t>(block, 0xC0000000ull));
}

SongArena* OpenSongImage(const uint8_t* image, uint32_t size) {
    if (size > kMaxSongFile) {
        app::ShowAlert(1, kAlertIllegalFormat);
        return nullptr;
    }
    SongArena* s = NewSongArenaToFill(OpenedBlockSize(size), size);
    if (!s) {
        app::ShowAlert(1, kAlertMakeSong);
        return nullptr;
    }
    if (size) std::memcpy(s->data(), image, size);
    SongFileRead(s, size, false, 0);
    return s;
}

SongArena* OpenSongFile(const std::string& path, int32_t* error) {
    auto fail = [&](int err) -> SongArena* {
        if (error) *error = app::FileErrorFromErrno(err ? err : EIO);
        return nullptr;
    };
    // Only a regular file opens; a folder or a FIFO is refused at once.
    int fd = platform::NativeFileOpen(path, platform::NativeOpen::Read);
    if (fd == platform::kNoFile) return fail(errno);
    uint64_t size = 0;
    if (!platform::NativeFileSize(fd, &size) || size > kMaxSongFile) {
        int err = size > kMaxSongFile ? EFBIG : errno;
        platform::NativeFileClose(fd);
        if (err == EFBIG) app::ShowAlert(1, kAlertIllegalFormat);
        return fail(err);
    }
    // The first word says whether this can be a song. A file that does not start as one is read
    // further only for the fragment search, and only when the user asks for it.
    uint8_t head[4] = {};
    size_t got = 0;
    if (!platform::NativeFileRead(fd, head, sizeof head, &got)) {
        int err = errno;
        platform::NativeFileClose(fd);
        return fail(err);
    }
    uint64_t to_read = size;
    uint32_t magic = le32(head);
    FileState().fragment_answer = 0;
    if (size > hdr::kSize && got == sizeof head && magic != hdr::kMagicValue && magic != kSwappedMagic) {
        FileState().fragment_answer = app::ShowAlert(1, kAlertSearchFragments) == 2 ? 2 : 1;
        if (FileState().fragment_answer != 2) to_read = hdr::kSize + 1;
    }
    // The file goes straight into the song's block, which is cleared behind it.
    SongArena* s = NewSongArenaToFill(OpenedBlockSize(uint32_t(to_read)), uint32_t(to_read));
    if (!s) {
        FileState().fragment_answer = 0;
        platform::NativeFileClose(fd);
        app::ShowAlert(1, kAlertMakeSong);
        return fail(ENOMEM);
    }
    size_t done = 0;
    bool ok = platform::NativeFileSeek(fd, 0, platform::NativeOrigin::Begin, nullptr) &&
              platform::NativeFileRead(fd, s->data(), size_t(to_read), &done) && done == to_read;
    int err = errno;
    platform::NativeFileClose(fd);
    if (!ok) {
        FileState().fragment_answer = 0;
        FreeSongArena(s);
        return fail(err);
    }
    if (error) *error = 0;
    FileState().reading_path = path;
    SongFileRead(s, uint32_t(to_read), false, 0);
    FileState().reading_path.clear();
    return s;
}

} // namespace mizar::song::file
