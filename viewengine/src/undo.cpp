#include "viewengine/undo.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <vector>

#include "app/platform/alert.h"
#include "platform/core/byteorder.h"
#include "song/arena_check.h"
#include "song/events.h"
#include "song/model_state.h"
#include "song/sequence.h"

namespace mizar::view {

using namespace mizar::song;
using platform::le16;
using platform::le32;
using platform::put_le16;
using platform::put_le32;

namespace {

constexpr const char* kAlertIllegalIndex = "[1][MakeUndo: Illegal index][Abort]";
constexpr const char* kAlertNoMemory = "[3][Warning! Not enough memory!|This operation cannot|be undone][Exit]";
constexpr const char* kAlertUnknownType = "[3][Unknown Undo type][Abort]";
constexpr const char* kAlertCantUndo = "[1][Sorry|Last operation can't be undone][Abort]";
constexpr const char* kAlertUndoNoMemory = "[1][Sorry|Undo not possible|Not enough memory][Abort]";
constexpr const char* kAlertDeleteAll = "[1][Delete All Undo Steps?|This cannot be undone.][Cancel|Delete]";
constexpr const char* kAlertShortMemory =
    "[1][Warning! Memory is getting short. The UNDO history might get smaller.][OK]";
constexpr const char* kAlertContinueWithout =
    "[1][Warning! Not enough memory. This operation cannot be undone. Do you want to continue anyways?]"
    "[Cancel|Continue]";
constexpr const char* kAlertDamagedStep = "[1][Warning!|Couldn't complete Undo][Exit]";
constexpr uint32_t kHistoryHeaderSize = 24;
constexpr uint32_t kCount = 16;
constexpr uint32_t kCurrent = 20;
constexpr int32_t kSnapshotSequence = 4;
constexpr int32_t kSecondSequence = 0;

UndoState g_undo;

// Switches the current song for a scope.
struct CurrentSongScope {
    SongArena* saved;
    explicit CurrentSongScope(SongArena* s) : saved(CurrentSong()) { SetCurrentSong(s); }
    ~CurrentSongScope() { SetCurrentSong(saved); }
};

void free_snapshot() {
    if (g_undo.pending.snapshot) FreeSongArena(g_undo.pending.snapshot);
    g_undo.pending.snapshot = nullptr;
}

void clear_pending() {
    free_snapshot();
    g_undo.pending.type = kUndoNone;
    g_undo.pending.index = 0;
    g_undo.pending.argument = 0;
}

uint32_t now_seconds() {
    if (g_undo.clock) return g_undo.clock();
    return uint32_t(std::time(nullptr));
}

Addr history_header(SongArena* s, bool create) {
    if (!s) return 0;
    if (ObjectSlotState(s, kTableUndo, 0) <= 1) {
        Addr a = SongTableLookupInSong(s, kTableUndo, 0);
        if (a != NullObject(s) && ObjectByteSize(s, a) >= int32_t(kHistoryHeaderSize)) return a;
    }
    if (!create) return 0;
    CurrentSongScope scope(s);
    Addr a = SongObjectGetOrCreate(kTableUndo, 0, kHistoryHeaderSize);
    if (!a || a == NullObject(s) || ObjectByteSize(s, a) < int32_t(kHistoryHeaderSize)) return 0;
    return a;
}

int32_t header_word(SongArena* s, uint32_t field) {
    Addr h = history_header(s, false);
    return h ? int32_t(ReadU32(s, h + field)) : 0;
}

void set_header_word(SongArena* s, uint32_t field, int32_t v) {
    Addr h = history_header(s, true);
    if (h) WriteU32(s, h + field, uint32_t(v));
}

// The step record of step n, or 0.
Addr step_record(SongArena* s, int n) {
    if (!s || n < 1) return 0;
    int32_t num = n * 4;
    if (ObjectSlotState(s, kTableUndo, num) > 1) return 0;
    Addr a = SongTableLookupInSong(s, kTableUndo, num);
    if (!a || a == NullObject(s)) return 0;
    if (ObjectByteSize(s, a) < int32_t(kStepHeadSize)) return 0;
    return a;
}

void delete_step(SongArena* s, int n) {
    if (ObjectSlotState(s, kTableUndo, n * 4) > 1) return;
    CurrentSongScope scope(s);
    seqdelete(kTableUndo, n * 4);
}

// Builds the snapshot of one or two sequences of `source` in `snap`; false on overflow.
bool copy_by_type(SongArena* source, int type, int32_t index, int32_t argument) {
    SongModelState& m = SongModel();
    if (CopySongObjects(source, kTableSequences, index, kTableSequences, kSnapshotSequence, 0, 1536) < 0)
        return false;
    CopyObjectHead(source, kTableSequences, index, kTableSequences, kSnapshotSequence);
    if (type == kUndoTwoSequences &&
        CopySongObjects(source, kTableSequences, argument, kTableSequences, kSecondSequence, 0, 1536) < 0)
        return false;
    return !m.out_of_memory;
}

// The snapshot's used image: from the header to recvec and its tail, within the block.
uint32_t image_size(SongArena* snap) {
    uint32_t used = Recvec(snap) - snap->base + kTailBytes;
    return std::min(used, snap->block_size());
}

} // namespace

UndoState& Undo() {
    return g_undo;
}

void ResetUndo() {
    clear_pending();
    g_undo = UndoState{};
}

void SetPendingUndoText(const char* text) {
    g_undo.pending_text.clear();
    if (!text) return;
    while (*text == ' ') ++text;
    std::string t;
    for (const char* p = text; *p && *p != '|' && int(t.size()) < kUndoTextMax; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        t.push_back(c < 32 ? ' ' : char(c));
    }
    g_undo.pending_text = t;
}

void UpdateUndoMenuText() {
    const std::string word = "Undo";
    std::string t = g_undo.pending_text;
    if (t.compare(0, word.size(), word) != 0) t = t.empty() ? word : word + " " + t;
    if (int(t.size()) > kUndoTextMax) t.resize(kUndoTextMax);
    g_undo.undo_item = t;
}

int MakeUndo(int type, int32_t index, int32_t argument) {
    SongModelState& m = SongModel();
    if (index < 0) {
        app::ShowAlert(1, kAlertIllegalIndex);
        return -1;
    }
    g_undo.last_text = g_undo.pending_text.substr(0, kUndoTextMax);
    UpdateUndoMenuText();
    if (type == kUndoCleared) {
        clear_pending();
        g_undo.undo_item = "Can't Undo";
        return -1;
    }
    if (type != kUndoSequence && type != kUndoTwoSequences) {
        app::ShowAlert(1, kAlertUnknownType);
        return -1;
    }
    SongArena* source = CurrentSong();
    if (!source) return -1;
    if (type == kUndoTwoSequences && argument == index) type = kUndoSequence;
    free_snapshot();
    bool saved_oom = m.out_of_memory;
    for (uint32_t size = kSnapshotStartSize;; size *= 2) {
        SongArena* snap = size ? NewSongArena(size) : nullptr;
        if (!snap || size > (1u << 30)) {
            if (snap) FreeSongArena(snap);
            app::ShowAlert(1, kAlertNoMemory);
            clear_pending();
            m.out_of_memory = saved_oom;
            return -1;
        }
        // A fixed block: a copy that does not fit sets the overflow word, and the snapshot is
        // rebuilt at twice the size rather than grown piecemeal.
        snap->growable = false;
        bool fits;
        {
            CurrentSongScope scope(snap);
            InitEmptySong();
            m.out_of_memory = false;
            ++m.alerts_quiet;
            fits = copy_by_type(source, type, index, argument);
            --m.alerts_quiet;
        }
        if (fits) {
            g_undo.pending.snapshot = snap;
            g_undo.snapshot_size = size;
            break;
        }
        FreeSongArena(snap);
    }
    m.out_of_memory = saved_oom;
    g_undo.pending.type = uint16_t(type);
    g_undo.pending.index = index;
    g_undo.pending.argument = argument;
    return 0;
}

int UndoStepCount() {
    return header_word(CurrentSong(), kCount);
}
int UndoCurrentStep() {
    return header_word(CurrentSong(), kCurrent);
}

std::string UndoStepText(int n) {
    SongArena* s = CurrentSong();
    Addr r = step_record(s, n);
    if (!r) return {};
    const char* p = reinterpret_cast<const char*>(s->ptr(r + step::kText));
    return std::string(p, strnlen(p, kStepTextBytes - 1));
}

uint32_t UndoStepTime(int n) {
    SongArena* s = CurrentSong();
    Addr r = step_record(s, n);
    return r ? ReadU32(s, r + step::kTime) : 0;
}

int StoreUndoStep(const std::string& text, int n) {
    SongArena* s = CurrentSong();
    SongArena* snap = g_undo.pending.snapshot;
    if (!s || g_undo.pending.type <= kUndoCleared || !snap) return -1;
    if (HeaderU32(snap, hdr::kMagic) != hdr::kMagicValue) return -1;
    if (!history_header(s, true)) return -1;
    int count = header_word(s, kCount);
    if (n <= 0) {
        n = header_word(s, kCurrent) + 1;
        for (int k = count; k >= n; --k) delete_step(s, k);
        count = std::min(count, n - 1);
        set_header_word(s, kCount, count);
    } else {
        delete_step(s, n);
    }
    uint32_t used = image_size(snap);
    if (used < hdr::kSize) return -1;
    // The image is taken out first: creating the record moves the data of the song.
    std::vector<uint8_t> image(snap->data(), snap->data() + used);
    Addr r;
    {
        CurrentSongScope scope(s);
        r = SongObjectGetOrCreate(kTableUndo, n * 4, int32_t(kStepHeadSize + used));
    }
    if (!r || r == NullObject(s) || ObjectByteSize(s, r) < int32_t(kStepHeadSize + used)) {
        delete_step(s, n);
        return -1;
    }
    uint8_t* p = s->ptr(r);
    std::memset(p + 16, 0, kStepHeadSize - 16);
    put_le32(p + step::kMarker, kStepMarker);
    put_le32(p + step::kTime, now_seconds() - kUndoTimeEpoch);
    put_le16(p + step::kType, g_undo.pending.type);
    put_le32(p + step::kIndex, uint32_t(g_undo.pending.index));
    put_le32(p + step::kArgument, uint32_t(g_undo.pending.argument));
    std::strncpy(reinterpret_cast<char*>(p + step::kText), text.c_str(), kStepTextBytes - 1);
    std::memcpy(p + kStepHeadSize, image.data(), used);
    free_snapshot();
    set_header_word(s, kCount, std::max(count, n));
    return n;
}

SongArena* LoadUndoSnapshot(int n, PendingUndo* out, std::string* text) {
    SongArena* s = CurrentSong();
    Addr r = step_record(s, n);
    if (!r) return nullptr;
    int32_t size = ObjectByteSize(s, r);
    const uint8_t* p = s->ptr(r);
    if (le32(p + step::kMarker) != kStepMarker) return nullptr;
    uint32_t used = uint32_t(size) - kStepHeadSize;
    const uint8_t* img = p + kStepHeadSize;
    if (used < hdr::kSize || le32(img + hdr::kMagic) != hdr::kMagicValue) return nullptr;
    // The image's own addresses must stay inside the stored bytes before anything trusts them.
    uint32_t base = le32(img + hdr::kRelocationBase);
    uint32_t recvec = le32(img + hdr::kRecvec);
    if (recvec < base || recvec - base < hdr::kSize || recvec - base > used) return nullptr;
    uint32_t block = std::max<uint32_t>(kSnapshotStartSize, (used + 1024 + 255) & ~255u);
    SongArena* snap = NewSongArena(block);
    if (!snap) return nullptr;
    std::memcpy(snap->data(), img, used);
    std::memset(snap->data() + used, 0, block - used);
    SongRelocate(snap);
    // A window that happens to equal the stored one skips the relocation, which would leave the
    // stored end of block in place.
    SetHeaderU32(snap, hdr::kEndOfBlock, snap->end());
    if (!VerifySongArena(snap).empty()) {
        FreeSongArena(snap);
        return nullptr;
    }
    if (out) {
        out->type = le16(p + step::kType);
        out->index = int32_t(le32(p + step::kIndex));
        out->argument = int32_t(le32(p + step::kArgument));
        out->snapshot = snap;
    }
    if (text) {
        const char* t = reinterpret_cast<const char*>(p + step::kText);
        *text = std::string(t, strnlen(t, kStepTextBytes - 1));
    }
    return snap;
}

namespace {

// Replaces sequence n's events (and with `head` its head) by the snapshot's sequence `from`.
bool replace_sequence(SongArena* snap, int32_t from, int32_t n, bool head) {
    if (SequenceSlotState(n) > 1) return false;
    DeleteAllEvents(kTableSequences, n, 0);
    CompactEventList(kTableSequences, n, false);
    int32_t r = CopySongObjects(snap, kTableSequences, from, kTableSequences, n, 0, 1536);
    if (r < 0 && r != -2) return false;
    if (head) CopyObjectHead(snap, kTableSequences, from, kTableSequences, n);
    return true;
}

} // namespace

bool PerformUndoRedo() {
    PendingUndo& p = g_undo.pending;
    SongArena* snap = p.snapshot;
    bool ok = false;
    if (!snap) {
        app::ShowAlert(1, kAlertUndoNoMemory);
    } else {
        switch (p.type) {
        case kUndoSequence:
            ok = replace_sequence(snap, kSnapshotSequence, p.index, true);
            break;
        case kUndoTwoSequences:
            ok = replace_sequence(snap, kSnapshotSequence, p.index, true) &&
                 replace_sequence(snap, kSecondSequence, p.argument, false);
            break;
        case kUndoNone:
            app::ShowAlert(1, kAlertUndoNoMemory);
            break;
        default:
            app::ShowAlert(1, kAlertUnknownType);
            break;
        }
        if (ok && p.index > 0 && (p.index & 3) == 0) UpdateLaunchLengths(p.index);
    }
    clear_pending();
    return ok;
}

namespace {

// Undo of step c (redo true: redo of step c); current ends at c - 1 or c.
bool apply_step(int c, bool redo) {
    SongArena* s = CurrentSong();
    if (!s || !step_record(s, c)) return false;
    uint32_t stamp = UndoStepTime(c);
    PendingUndo loaded;
    std::string text;
    SongArena* snap = LoadUndoSnapshot(c, &loaded, &text);
    if (!snap) {
        app::ShowAlert(1, kAlertDamagedStep);
        return false;
    }
    if (loaded.type != kUndoSequence && loaded.type != kUndoTwoSequences) {
        FreeSongArena(snap);
        app::ShowAlert(1, kAlertUnknownType);
        return false;
    }
    // The present state of the same objects, which becomes the opposite step.
    SetPendingUndoText(text.c_str());
    if (MakeUndo(loaded.type, loaded.index, loaded.argument) != 0 &&
        app::ShowAlert(1, kAlertContinueWithout) != 2) {
        FreeSongArena(snap);
        return false;
    }
    PendingUndo kept = g_undo.pending;
    g_undo.pending = loaded;
    bool ok = PerformUndoRedo(); // frees snap
    g_undo.pending = kept;
    int count = header_word(s, kCount);
    if (ok && kept.snapshot) {
        int n = StoreUndoStep(text, c);
        if (n == c) {
            Addr r = step_record(s, c);
            if (r) WriteU32(s, r + step::kTime, stamp);
        }
    }
    clear_pending();
    if (ok) set_header_word(s, kCurrent, std::min(count, redo ? c : c - 1));
    UpdateUndoRedoMenus();
    return ok;
}

} // namespace

bool UndoLastStep() {
    return apply_step(UndoCurrentStep(), false);
}

bool RedoNextStep() {
    return apply_step(UndoCurrentStep() + 1, true);
}

void TrimUndoHistory(int keep) {
    SongArena* s = CurrentSong();
    int count = header_word(s, kCount);
    int k = count - std::max(0, keep);
    if (k < 1) return;
    for (int i = 1; i <= k; ++i) delete_step(s, i);
    for (int i = k + 1; i <= count; ++i) {
        Addr from = SlotAddressInSong(s, kTableUndo, i * 4), to = SlotAddressInSong(s, kTableUndo, (i - k) * 4);
        if (!from || !to) continue;
        WriteU32(s, to, ReadU32(s, from));
        WriteU32(s, from, NullObject(s));
    }
    set_header_word(s, kCount, count - k);
    set_header_word(s, kCurrent, std::max(0, header_word(s, kCurrent) - k));
}

void UndoTrimForMemory() {
    if (g_undo.pending.type <= kUndoCleared) return;
    SongArena* s = CurrentSong();
    int n = StoreUndoStep(g_undo.last_text, -1);
    if (n >= 1) {
        set_header_word(s, kCount, n);
        set_header_word(s, kCurrent, n);
        TrimUndoHistory(g_undo.preferred_steps);
        clear_pending();
        g_undo.remembered_step = 0;
        g_undo.trims_left = 0;
        UpdateUndoRedoMenus();
        return;
    }
    clear_pending();
    Addr h = history_header(s, false);
    if (g_undo.remembered_step >= 0 && (!h || header_word(s, kCurrent) != g_undo.remembered_step)) {
        app::ShowAlert(1, kAlertShortMemory);
        g_undo.remembered_step = h ? header_word(s, kCurrent) : -1;
        g_undo.trims_left = g_undo.preferred_steps;
    } else if (g_undo.trims_left > 0) {
        TrimUndoHistory(g_undo.reduced_steps);
        --g_undo.trims_left;
    }
}

int DeleteAllUndoSteps(bool ask) {
    if (ask && app::ShowAlert(1, kAlertDeleteAll) == 1) return 1;
    SongArena* s = CurrentSong();
    clear_pending();
    int count = header_word(s, kCount);
    for (int i = count; i >= 1; --i) delete_step(s, i);
    if (history_header(s, false)) {
        set_header_word(s, kCount, 0);
        set_header_word(s, kCurrent, 0);
    }
    UpdateUndoRedoMenus();
    return 0;
}

void UpdateUndoRedoMenus() {
    int cur = UndoCurrentStep();
    if (cur >= 1 && step_record(CurrentSong(), cur)) {
        SetPendingUndoText(UndoStepText(cur).c_str());
        UpdateUndoMenuText();
    } else {
        g_undo.undo_item = "Can't Undo";
    }
    if (cur < UndoStepCount() && step_record(CurrentSong(), cur + 1))
        g_undo.redo_item = "Redo " + UndoStepText(cur + 1);
    else
        g_undo.redo_item = "Can't Redo";
}

int EditMenuUndoEnableState(int item) {
    if (!CurrentSong()) return 0;
    switch (item) {
    case 0: return UndoCurrentStep() > 0;
    case 6: return UndoCurrentStep() < UndoStepCount();
    case 7: return 1;
    case 8: return UndoStepCount() > 0;
    default: return -1;
    }
}

} // namespace mizar::view
