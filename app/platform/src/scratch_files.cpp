/*
 * Manages the temporary files behind undo, the sample clipboard and other scratch work. Each slot
 * pairs a file name with an open reference, where 0 means no file. Files are created on demand in
 * a private folder per process, and later creates only resize the open file. Clipboard and undo
 * each have a current and an other slot; swapping them lets the same functions work on the second
 * channel. Both clipboard slots may share one file, so that link is dropped before either is
 * discarded. ScratchFilesCloseAll ends it all and removes the folder.
 */
#include "app/platform/scratch_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "app/platform/alert.h"
#include "app/platform/audio_files.h"
#include "app/platform/error_reports.h"
#include "app/platform/file_layer_hooks.h"
#include "platform/core/paths.h"

namespace mizar::app {
namespace {

constexpr int kSlots = int(ScratchSlot::Count);
// Indexed by the slot's enumerator value, so the list must keep the order of ScratchSlot.
constexpr const char* kSlotNames[kSlots] = {"MizClip1", "MizClip2", "MizUndo1", "MizUndo2", "MizTemp1"};

struct Slot {
    FileSpec spec;
    FileRef ref = 0;
};

struct ScratchState {
    Slot slots[kSlots];
    bool named = false;
    // One sample width serves both clipboard slots and is not exchanged when they swap.
    int32_t clip_bits = 16;
};

ScratchState& scratch() {
    static ScratchState s;
    // Names are given out once only: after a swap they sit in the other slot, and naming again
    // would part them from their open files.
    if (!s.named) {
        for (int i = 0; i < kSlots; ++i)
            s.slots[i].spec.name = kSlotNames[i];
        s.named = true;
    }
    return s;
}

Slot& slot(ScratchSlot which) {
    return scratch().slots[int(which)];
}

// A folder of the user's own that nobody else may enter; a link or a stranger's folder is refused.
bool make_private_folder(std::string folder) {
    // Without the trailing '/', or lstat would follow a link planted in the folder's place.
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st;
    // EEXIST only says that something has this name, so its type and owner are checked before it
    // is accepted.
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
    // Access for group or others is taken away, so a folder of mode 0755 becomes 0700.
    if ((st.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0) return false;
    return true;
}

std::string private_folder_in(std::string base) {
    if (base.empty()) return {};
    if (base.back() != '/') base += '/';
    // User 1000 and process 42 under "/tmp" get "/tmp/mizar-scratch-1000/p42/". Each level is made
    // and checked in turn, and an empty result means the base cannot be used.
    const std::string folder = base + "mizar-scratch-" + std::to_string(::geteuid()) + "/";
    if (!make_private_folder(folder)) return {};
    // One folder per running program: two copies of one user must not take each other's files.
    const std::string own = folder + "p" + std::to_string(::getpid()) + "/";
    return make_private_folder(own) ? own : std::string();
}

// Fresh and exclusive: an old file of the name is removed first, and a link planted in its place
// makes the open fail instead of being followed.
int32_t create_scratch_file(const FileSpec& spec, FileRef& ref) {
    ref = 0;
    ::unlink(spec.path().c_str());
    int fd = ::open(spec.path().c_str(), O_CREAT | O_EXCL | O_NOFOLLOW | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) return FileErrorFromErrno(errno);
    // Descriptor 0 would read as an empty slot, so the file is moved to the lowest free descriptor
    // from 1 up.
    if (fd == 0) {
        const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 1);
        ::close(fd);
        if (moved < 0) return FileErrorFromErrno(errno);
        fd = moved;
    }
    if (fd >= kFileRefLimit) {
        ::close(fd);
        ::unlink(spec.path().c_str());
        return kTooManyFilesErr;
    }
    ref = FileRef(fd);
    return 0;
}

void close_slot(Slot& s) {
    if (s.ref) FileClose(s.ref);
    s.ref = 0;
}

// Deletes the file only if the slot had it open, so a name that was never created here is left
// alone. The folder stays in the spec for later cleanup.
void discard_slot(Slot& s) {
    const bool had_file = s.ref != 0;
    close_slot(s);
    if (had_file && !s.spec.folder.empty()) FileDeleteSpec(s.spec);
}

bool is_undo(ScratchSlot which) {
    return which == ScratchSlot::UndoCurrent || which == ScratchSlot::UndoOther;
}

// Makes the slot's file if needed and sets its size, reporting failures to the user itself. An
// open file is reused, so its folder is not looked up again.
int32_t scratch_file_create(ScratchSlot which, int64_t size) {
    Slot& s = slot(which);
    if (s.ref == 0) {
        s.spec.folder = ScratchFolder();
        if (s.spec.folder.empty()) {
            ReportFileError(kAccessDeniedErr);
            return kAccessDeniedErr;
        }
        if (int32_t err = create_scratch_file(s.spec, s.ref)) {
            s.ref = 0;
            FileDeleteSpec(s.spec);
            ReportFileError(err);
            return err;
        }
    }
    int32_t err = FileResize(s.ref, size);
    if (err == 0) return 0;
    // A partly grown file gives its space back at once. A full disk also discards the slot; after
    // other errors the emptied file stays open in it.
    FileSetEnd(s.ref, 0);
    if (err == kDiskFullErr) {
        ShowDiskFullAlert(s.spec.folder, is_undo(which) ? "to create Undofile." : "to create Clipboardfile.");
        discard_slot(s);
    } else {
        ReportFileError(err);
    }
    return err;
}

int32_t slot_read(ScratchSlot which, void* buffer, int64_t offset, uint32_t count) {
    const Slot& s = slot(which);
    if (s.ref == 0) return -1;
    return FileReadAt(s.ref, buffer, offset, count);
}

int32_t slot_write(ScratchSlot which, const void* data, int64_t offset, uint32_t count) {
    const Slot& s = slot(which);
    // Reading an empty slot gives -1, but writing to one gives a file error code.
    if (s.ref == 0) return kFileNotOpenErr;
    return FileWriteAt(s.ref, data, offset, count);
}

// The names travel with their files, so the current name's digit toggles with each swap.
void swap_pair(ScratchSlot current, ScratchSlot other) {
    std::swap(slot(current), slot(other));
}

} // namespace

// Tries the recording folder first, then the Windows directory. The folders are created by asking,
// and an empty string means neither place would do.
std::string ScratchFolder() {
    const auto& record = GetAudioEngineFileHooks().record_folder;
    std::string folder = private_folder_in(record ? record() : std::string());
    if (folder.empty()) folder = private_folder_in(platform::WindowsDirectory());
    return folder;
}

// The reference is to the slot, so after a swap it shows the other file's name.
const FileSpec& ScratchSpec(ScratchSlot which) {
    return slot(which).spec;
}
FileRef ScratchRef(ScratchSlot which) {
    return slot(which).ref;
}

void SwapSampleEditTempFiles() {
    swap_pair(ScratchSlot::ClipCurrent, ScratchSlot::ClipOther);
    swap_pair(ScratchSlot::UndoCurrent, ScratchSlot::UndoOther);
}

// A missing file, a failed size query and an empty file all give 0.
uint32_t FileLengthOrZero(FileRef ref) {
    uint32_t size = 0;
    if (ref == 0 || FileGetSize(ref, &size) != 0) return 0;
    return size;
}

int32_t UndoFileCreate(int64_t size) {
    return scratch_file_create(ScratchSlot::UndoCurrent, size);
}
int32_t UndoFileReadAt(void* buffer, int64_t offset, uint32_t count) {
    return slot_read(ScratchSlot::UndoCurrent, buffer, offset, count);
}
int32_t UndoFileWriteAt(const void* data, int64_t offset, uint32_t count) {
    return slot_write(ScratchSlot::UndoCurrent, data, offset, count);
}
uint32_t UndoFileLength() {
    return FileLengthOrZero(slot(ScratchSlot::UndoCurrent).ref);
}
uint32_t UndoFileOtherLength() {
    return FileLengthOrZero(slot(ScratchSlot::UndoOther).ref);
}
void UndoFileDiscard() {
    discard_slot(slot(ScratchSlot::UndoCurrent));
    discard_slot(slot(ScratchSlot::UndoOther));
}
void UndoFileOtherDiscard() {
    discard_slot(slot(ScratchSlot::UndoOther));
}

int32_t ClipFileCreate(int64_t size) {
    // Every create resets the width to 16, so ClipFileSetBits must come after it.
    scratch().clip_bits = 16;
    return scratch_file_create(ScratchSlot::ClipCurrent, size);
}

int32_t ClipFilesCreate(int64_t size, bool stereo) {
    if (int32_t err = ClipFileCreate(size)) return err;
    if (!stereo) {
        ClipFileOtherDiscard();
        return 0;
    }
    // The second channel is created by swapping it into the current slot. The swap back runs even
    // on failure, so the first channel is current again and can be discarded.
    SwapSampleEditTempFiles();
    const int32_t err = ClipFileCreate(size);
    SwapSampleEditTempFiles();
    if (err != 0) ClipFileDiscard();
    return err;
}

int32_t ClipFileWriteAt(const void* data, int64_t offset, uint32_t count) {
    return slot_write(ScratchSlot::ClipCurrent, data, offset, count);
}

namespace {
int32_t sample_bytes(int32_t bits) {
    // Bits round up to whole bytes, at least one: 12 bits take 2 bytes.
    return bits == -32 ? 4 : std::max(1, (bits + 7) / 8);
}
} // namespace

// Reads frames in the requested width, directly when it matches the clipboard's own and through
// the conversion hook otherwise. `dest` must hold `frames` samples of the requested width.
int32_t ClipFileReadFrames(void* dest, int32_t frame_offset, int32_t frames, int32_t bits) {
    const Slot& s = slot(ScratchSlot::ClipCurrent);
    if (s.ref == 0 || frame_offset < 0 || frames < 0) return -1;
    const int32_t own = scratch().clip_bits, own_bytes = sample_bytes(own);
    // The offset counts in the file's width, not the caller's: frame 1000 at 16 bits starts at
    // byte 2000.
    const int64_t at = int64_t(frame_offset) * own_bytes;
    if (bits == own) return FileReadAt(s.ref, dest, at, uint32_t(frames) * uint32_t(own_bytes));
    const auto& convert = GetAudioFileHooks().convert_samples;
    if (!convert) return -1;
    // Read in pieces of the clipboard's width, each converted into its place in `dest`.
    constexpr int32_t kPieceFrames = 4096;
    std::vector<uint8_t> piece(size_t(kPieceFrames) * size_t(own_bytes));
    auto* out = static_cast<uint8_t*>(dest);
    const int32_t out_bytes = sample_bytes(bits);
    int32_t result = 0;
    for (int32_t done = 0; done < frames;) {
        const int32_t n = std::min(kPieceFrames, frames - done);
        const int32_t err = FileReadAt(s.ref, piece.data(), at + int64_t(done) * own_bytes,
                                       uint32_t(n) * uint32_t(own_bytes));
        if (err != 0 && err != kEofErr) return err;
        if (!convert(out + int64_t(done) * out_bytes, piece.data(), n, bits, own)) return -1;
        if (err == kEofErr) result = err; // the part past the end reads as silence
        done += n;
    }
    return result;
}

uint32_t ClipFileLength() {
    return FileLengthOrZero(slot(ScratchSlot::ClipCurrent).ref);
}
uint32_t ClipFileOtherLength() {
    return FileLengthOrZero(slot(ScratchSlot::ClipOther).ref);
}
FileRef ClipFileRef() {
    return slot(ScratchSlot::ClipCurrent).ref;
}
FileRef ClipFileRefOther() {
    return slot(ScratchSlot::ClipOther).ref;
}
int32_t ClipFileBits() {
    return scratch().clip_bits;
}
void ClipFileSetBits(int32_t bits) {
    scratch().clip_bits = bits;
}

// Lets both channels use one file by copying only the reference; the other slot's spec does not
// name that file. A different file held there is discarded first.
void ClipFileShareAsOther() {
    Slot& other = slot(ScratchSlot::ClipOther);
    if (other.ref && other.ref != ClipFileRef()) discard_slot(other);
    other.ref = ClipFileRef();
}

void ClipFileForgetDuplicate() {
    Slot& other = slot(ScratchSlot::ClipOther);
    if (other.ref && other.ref == ClipFileRef()) other.ref = 0;
}

void ClipFileDiscard() {
    // Without this the other slot would keep a reference that has just been closed.
    ClipFileForgetDuplicate();
    discard_slot(slot(ScratchSlot::ClipCurrent));
}
void ClipFileOtherDiscard() {
    // A shared file belongs to the current slot, so dropping the link first leaves it open and the
    // discard finds nothing to do.
    ClipFileForgetDuplicate();
    discard_slot(slot(ScratchSlot::ClipOther));
}

void ClipFilesDiscardAll() {
    ClipFileDiscard();
    ClipFileOtherDiscard();
    UndoFileDiscard();
}

// Evens out two separate channel files. Lengths 1000 and 996 with a tolerance of 8 cut the first
// to 996; a larger difference raises the alert and returns -1. A missing or shared file counts as
// fine.
int32_t CheckStereoClipSizes(uint32_t tolerance) {
    const FileRef a = ClipFileRef(), b = ClipFileRefOther();
    if (a == 0 || b == 0 || a == b) return 0;
    const uint32_t la = FileLengthOrZero(a), lb = FileLengthOrZero(b);
    const uint32_t diff = la > lb ? la - lb : lb - la;
    if (diff > tolerance) {
        ShowAlert(1, "[1][Sample Clipboards|with different sizes not|allowed for stereo file.][Cancel]");
        return -1;
    }
    if (diff != 0 && FileSetEnd(la > lb ? a : b, std::min(la, lb)) != 0) {
        // If the cut fails, both files go and the result is still 0, so callers must check that a
        // clipboard remains.
        ClipFileDiscard();
        ClipFileOtherDiscard();
    }
    return 0;
}

int32_t TempFileCreate(int64_t size) {
    return scratch_file_create(ScratchSlot::Temp, size);
}
int32_t TempFileWriteAt(const void* data, int64_t offset, uint32_t count) {
    return slot_write(ScratchSlot::Temp, data, offset, count);
}
int32_t TempFileReadAt(void* buffer, int64_t offset, uint32_t count) {
    return slot_read(ScratchSlot::Temp, buffer, offset, count);
}
void TempFileDiscard() {
    discard_slot(slot(ScratchSlot::Temp));
}

void ScratchFilesCloseAll() {
    // The files must go first, since rmdir removes only an empty folder.
    ClipFilesDiscardAll();
    TempFileDiscard();
    // The program's own folder goes when it is empty.
    for (const ScratchSlot which : {ScratchSlot::ClipCurrent, ScratchSlot::Temp}) {
        std::string folder = slot(which).spec.folder;
        while (folder.size() > 1 && folder.back() == '/')
            folder.pop_back();
        // The result is ignored: both slots often name the same folder, and the second attempt
        // then just fails. The per-user folder above it stays.
        if (!folder.empty()) ::rmdir(folder.c_str());
    }
}

} // namespace mizar::app
