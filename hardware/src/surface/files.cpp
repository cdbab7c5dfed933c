// The surface file layer: a stdio stream with an error word whose failures are shown once, and
// chunk files (a FORM header and typed chunks) with the byte order found from their header.
// Writes go to a temporary file beside the target, which replaces the target only when whole.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "app/platform/alert.h"
#include "app/platform/progress_scope.h"
#include "hardware/surface/files.h"
#include "state.h"

namespace mizar::hardware::surface {
using namespace detail;

namespace {
const char* const kAlertShortRead = "[3][Error reading file \"^0\"][Cancel]";                   // F4
// The last parameter takes kRetryButton or an empty string, so one text serves both with and
// without a second button.
const char* const kAlertStream = "[2][Error reading/writing file \"^0\":|^1.][Cancel^2]";       // F5
const char* const kAlertDiskFull = "[3][Error writing file \"^0\" (Disk full?)][Cancel]";       // FC
const char* const kAlertNotOfType = "[2][File \"^0\" is not a PatchHaven ^1 ^2 File!][Cancel]"; // F2
const char* const kRetryButton = "|Retry";                                                      // M7
const char* const kVersionText = "3.0.1b1";
// Retry is appended after Cancel, so it is the second button and open_stream compares the answer
// with 2.
constexpr int kRetryAnswer = 2;
// Also the size of the drop buffer in SeekSurfaceFile, which a step must stay below.
constexpr int64_t kReadInsteadOfSeek = 128;
constexpr uint32_t kForm = FourCC("FORM"), kRiff = FourCC("RIFF");

// Byte order of the chunk file being read, as two bits: 1 means chunk codes are swapped, 2 means
// sizes and record fields are swapped. It is shared by all files, so ReadSurfaceChunkFile saves it
// on entry and puts it back at the end.
int32_t g_read_mode = 0;

uint32_t swap32(uint32_t v) {
    return __builtin_bswap32(v);
}

// An err of 0 is shown as EIO so that the alert has a text. It leaves f->error alone; callers set
// it after the alert. answer may be null when no choice is offered.
void show_stream_error(SurfaceFile* f, int err, bool retry_offered, int* answer) {
    std::string path = f->spec.path();
    const char* text = std::strerror(err ? err : EIO);
    app::SetAlertParams(path.c_str(), text, retry_offered ? kRetryButton : "");
    int a = app::ShowAlert(1, kAlertStream);
    if (answer) *answer = a;
}
void show_simple(SurfaceFile* f, const char* alert) {
    std::string path = f->spec.path();
    app::SetAlertParams(path.c_str());
    app::ShowAlert(1, alert);
}
bool disk_full(int err) {
    return err == ENOSPC || err == EFBIG || err == EDQUOT;
}
// A write that failed: "FC" when the disk took nothing more, "F5" for other stream errors.
void report_write_failure(SurfaceFile* f, int err) {
    // Only the first failure is shown and kept. CloseSurfaceFile relies on this when flush, sync
    // and close fail one after another.
    if (f->error) return;
    if (err == 0 || disk_full(err)) {
        show_simple(f, kAlertDiskFull);
        f->error = kSurfaceFileReported;
    } else {
        show_stream_error(f, err, false, nullptr);
        f->error = uint16_t(err);
    }
}

// The temporary lies in the target's own folder so that rename stays within one file system.
// Folder "/a/" and name "x" give "/a/.x.new".
std::string temporary_path(const app::FileSpec& spec) {
    return spec.folder + "." + spec.name + ".new";
}

// Resets every field of the stream state, including the sticky error. The old stream pointer is
// overwritten, not closed, so call it only on a closed file.
uint16_t open_stream(SurfaceFile* f, bool write) {
    if (!f) return kSurfaceFileNotOpen;
    f->error = 0;
    f->stream = nullptr;
    f->writing = write;
    f->position = 0;
    f->last_chunk = -1;
    f->last_chunk_size = 0;
    f->form_size = 0;
    f->chunk_end = 0;
    std::string target = write ? temporary_path(f->spec) : f->spec.path();
    f->temporary = write ? target : std::string();
    // Runs until the file opens or the user answers anything but Retry.
    for (;;) {
        int err = 0;
        // One retry stands for the other places the file might have been looked for.
        for (int attempt = 0; attempt < 2 && !f->stream; ++attempt) {
            f->stream = std::fopen(target.c_str(), write ? "wb" : "rb");
            if (!f->stream) err = errno;
        }
        if (f->stream) return 0;
        int answer = 0;
        show_stream_error(f, err, true, &answer);
        if (answer != kRetryAnswer) {
            f->error = err ? uint16_t(err) : kSurfaceFileReported;
            return f->error;
        }
    }
}
} // namespace

// Hands out a reference, so a caller can set the mode as well as read it.
int32_t& SurfaceChunkReadMode() {
    return g_read_mode;
}

uint16_t OpenSurfaceFileRead(SurfaceFile* f) {
    return open_stream(f, false);
}
uint16_t OpenSurfaceFileWrite(SurfaceFile* f) {
    return open_stream(f, true);
}

// Once an error is set, each later call returns it without touching the stream, so callers may
// chain reads and check once. A count of zero or less succeeds and leaves the buffer as it was.
uint16_t ReadSurfaceFile(SurfaceFile* f, int32_t n, void* buffer) {
    if (!f) return kSurfaceFileNotOpen;
    if (f->error) return f->error;
    if (!f->stream || f->writing) return f->error = kSurfaceFileNotOpen;
    if (n <= 0) return 0;
    size_t got = std::fread(buffer, 1, size_t(n), f->stream);
    // Counts what really arrived, so the position is still right after a short read.
    f->position += int64_t(got);
    if (got < size_t(n)) {
        if (std::ferror(f->stream)) {
            int err = errno;
            show_stream_error(f, err, false, nullptr);
            f->error = err ? uint16_t(err) : kSurfaceFileReported;
        } else {
            // The file ended early without a stream error, so there is no errno to show.
            show_simple(f, kAlertShortRead);
            f->error = kSurfaceFileReported;
        }
    }
    return f->error;
}

uint16_t WriteSurfaceFile(SurfaceFile* f, int32_t n, const void* buffer) {
    if (!f) return kSurfaceFileNotOpen;
    if (f->error) return f->error;
    if (!f->stream || !f->writing) return f->error = kSurfaceFileNotOpen;
    if (n <= 0) return 0;
    // Cleared so that a stale value from an earlier call is not reported as the cause.
    errno = 0;
    size_t put = std::fwrite(buffer, 1, size_t(n), f->stream);
    f->position += int64_t(put);
    if (put < size_t(n)) report_write_failure(f, std::ferror(f->stream) ? errno : 0);
    return f->error;
}

// Returns 0 on success and nonzero on failure. A failed fseek while reading returns nonzero
// without setting f->error, so callers must check the result itself.
int32_t SeekSurfaceFile(SurfaceFile* f, int32_t position, int32_t origin) {
    if (!f || !f->stream) return -1;
    if (f->error) return -1;
    // From position 100, a seek to 120 reads 20 bytes, while a seek to 228 is 128 away and goes to
    // fseek. Unlike fseek, the short step fails with an alert if it runs past the end of the file.
    if (origin == SEEK_SET && !f->writing && position >= f->position &&
        position - f->position < kReadInsteadOfSeek) {
        // A short step ahead is read and dropped rather than sought.
        uint8_t drop[kReadInsteadOfSeek];
        int32_t n = int32_t(position - f->position);
        return n && ReadSurfaceFile(f, n, drop) ? -1 : 0;
    }
    errno = 0;
    int r = std::fseek(f->stream, position, origin);
    if (r != 0) {
        if (f->writing) report_write_failure(f, errno);
        return r;
    }
    // Asked of the stream because the origin may be the current position or the end.
    f->position = std::ftell(f->stream);
    return 0;
}

int32_t SurfaceFilePosition(SurfaceFile* f) {
    return f && f->stream ? int32_t(f->position) : -1;
}

int32_t SurfaceFileSize(SurfaceFile* f) {
    if (!f || !f->stream) return -1;
    // Bytes still in the stdio buffer are unknown to fstat, so they are pushed out first.
    if (f->writing && std::fflush(f->stream) != 0) report_write_failure(f, errno);
    struct stat st;
    if (::fstat(::fileno(f->stream), &st) != 0) return -1;
    return st.st_size > INT32_MAX ? INT32_MAX : int32_t(st.st_size);
}

// For a written file the order matters: flush, sync, close, then rename, so the target's name
// moves only to data already handed to the disk. On any error the temporary is removed and the
// target stays as it was.
uint16_t CloseSurfaceFile(SurfaceFile* f) {
    if (!f) return kSurfaceFileNotOpen;
    if (!f->stream) return f->error ? f->error : kSurfaceFileNotOpen;
    if (f->writing) {
        errno = 0;
        if (std::fflush(f->stream) != 0) report_write_failure(f, errno);
        // EINVAL is let through because fsync gives it for files that do not support syncing.
        if (!f->error && ::fsync(::fileno(f->stream)) != 0 && errno != EINVAL) report_write_failure(f, errno);
        // Closed even after an error, so the descriptor is released.
        if (std::fclose(f->stream) != 0) report_write_failure(f, errno);
        f->stream = nullptr;
        // The old file stays until the new one is whole.
        if (!f->error && std::rename(f->temporary.c_str(), f->spec.path().c_str()) != 0) {
            int err = errno;
            show_stream_error(f, err, false, nullptr);
            f->error = err ? uint16_t(err) : kSurfaceFileReported;
        }
        if (f->error) std::remove(f->temporary.c_str());
        f->temporary.clear();
    } else {
        std::fclose(f->stream);
        f->stream = nullptr;
    }
    return f->error;
}

uint16_t SurfaceFileError(SurfaceFile* f) {
    return f ? f->error : kSurfaceFileNotOpen;
}

// The sign of offset_or_length picks the source. Zero or more means data is a Handle, written from
// that offset to its end: offset 4 of a 20-byte handle gives 16 bytes. Negative means data is a
// plain pointer and the value is the negated length: -12 writes 12 bytes. A null source or an
// offset at or past the end gives an empty chunk.
int32_t WriteSurfaceChunk(SurfaceFile* f, const void* data, uint32_t code, int32_t offset_or_length) {
    if (!f) return kSurfaceFileNotOpen;
    if (f->error) return f->error;
    const uint8_t* bytes = nullptr;
    uint32_t n = 0;
    if (offset_or_length >= 0) {
        auto h = static_cast<Handle>(const_cast<void*>(data));
        uint32_t size = h ? app::HandleGetSize(h) : 0;
        if (h && uint32_t(offset_or_length) < size) {
            bytes = h->data + offset_or_length;
            n = size - uint32_t(offset_or_length);
        }
    } else {
        bytes = static_cast<const uint8_t*>(data);
        n = bytes ? uint32_t(-int64_t(offset_or_length)) : 0;
    }
    // Code 0 extends the last chunk instead of starting one. If there is no last chunk yet, an
    // ordinary chunk with code 0 is written.
    if (code == 0 && f->last_chunk >= 0) {
        if (n && WriteSurfaceFile(f, int32_t(n), bytes)) return f->error;
        // A chunk at 12 holding 10 bytes that gains 6 gets length 16, patched in at offset 16;
        // form_size goes from 22 to 28 and writing resumes at 36.
        f->last_chunk_size += n;
        f->form_size += n;
        // Patch the chunk's length and come back to the end.
        int64_t end = f->position;
        uint8_t size[4];
        platform::put_le32(size, f->last_chunk_size);
        if (SeekSurfaceFile(f, int32_t(f->last_chunk + 4), SEEK_SET) || WriteSurfaceFile(f, 4, size) ||
            SeekSurfaceFile(f, int32_t(end), SEEK_SET))
            return f->error ? f->error : kSurfaceFileReported;
        return 0;
    }
    uint8_t head[8];
    platform::put_le32(head, code);
    platform::put_le32(head + 4, n);
    // Remembered before the header goes out, as a later append finds the length field 4 bytes
    // after it.
    f->last_chunk = f->position;
    f->last_chunk_size = n;
    if (WriteSurfaceFile(f, 8, head)) return f->error;
    if (n && WriteSurfaceFile(f, int32_t(n), bytes)) return f->error;
    // The 8 header bytes count towards the FORM but not towards the chunk's own length. No pad
    // byte follows an odd length, and the reader expects none.
    f->form_size += 8 + n;
    return 0;
}

// Returns 1 when the finished file has replaced the target, otherwise 0. The writer adds chunks
// through WriteSurfaceChunk and returns nonzero to keep the file; with no writer, a bare header is
// saved.
int32_t WriteSurfaceChunkFile(SurfaceFile* f, uint32_t form_type, SurfaceChunkWriter writer,
                              const char* progress_text, intptr_t argument) {
    if (!f || OpenSurfaceFileWrite(f)) return 0;
    app::ProgressScope progress;
    std::string line;
    if (progress_text) {
        line = std::string("Saving ") + progress_text + " " + f->spec.name + " ..."; // FA
        app::ProgressScopeUpdate(progress, 0, 0, line.c_str(), "", 0);
    }
    uint8_t head[12];
    platform::put_le32(head, kForm);
    platform::put_le32(head + 4, 4);
    platform::put_le32(head + 8, form_type);
    // The form type's 4 bytes belong to the FORM's length; the 8 before them do not. The finished
    // file is therefore form_size + 8 bytes long.
    f->form_size = 4;
    f->last_chunk = -1;
    WriteSurfaceFile(f, 12, head);
    int32_t written = f->error ? 0 : (writer ? writer(f, argument) : 1);
    if (!f->error && written) {
        uint8_t size[4];
        platform::put_le32(size, f->form_size);
        // The length is known only now, so the 4 written at first is replaced. No seek back is
        // needed because the file is closed next.
        if (!SeekSurfaceFile(f, 4, SEEK_SET)) WriteSurfaceFile(f, 4, size);
    }
    // A writer that gave up leaves the old file in place.
    if (!f->error && !written) f->error = kSurfaceFileReported;
    CloseSurfaceFile(f);
    return f->error ? 0 : 1;
}

// Fills the handle from offset with what is left of the current chunk and zeroes the rest; the
// handle is never resized. With a 20-byte handle, offset 4 and 10 bytes left, bytes 4 to 13 are
// read and 14 to 19 become zero. If the read fails, everything from offset on is zeroed.
uint16_t ReadSurfaceChunkBody(SurfaceFile* f, Handle h, uint32_t offset) {
    if (!f) return kSurfaceFileNotOpen;
    if (!h) return f->error;
    uint32_t size = app::HandleGetSize(h);
    offset = std::min(offset, size);
    // A handler may already have read past the chunk's end, which counts as nothing left.
    const int64_t rest = std::max<int64_t>(f->chunk_end - f->position, 0);
    uint32_t n = uint32_t(std::min<int64_t>(size - offset, rest));
    if (n && ReadSurfaceFile(f, int32_t(n), h->data + offset)) n = 0;
    std::memset(h->data + offset + n, 0, size - offset - n);
    return f->error;
}

// Returns 1 when all chunks were walked, 0 when the file did not open or the handler stopped
// early, -1 on damaged data or a stream error, and -128 for a wrong file type or a handler's
// abort.
int32_t ReadSurfaceChunkFile(SurfaceFile* f, uint32_t form_type, SurfaceChunkHandler handler,
                             const char* progress_text, intptr_t argument) {
    if (!f || OpenSurfaceFileRead(f)) return 0;
    // Kept so that a handler may read another chunk file without upsetting the mode of this one.
    const int32_t saved_mode = g_read_mode;
    app::ProgressScope progress;
    std::string line;
    if (progress_text) line = std::string("Loading ") + progress_text + " " + f->spec.name + " ..."; // FB
    const int32_t file_size = SurfaceFileSize(f);
    int32_t result = 1;
    uint32_t left = 0;
    int mode = 3;
    if (form_type == 0) {
        // Chunk files without a FORM (Standard MIDI Files): big-endian chunks over the whole file.
        left = uint32_t(std::max(file_size, 0));
    } else {
        uint8_t head[12] = {};
        if (file_size < 12 || ReadSurfaceFile(f, 12, head)) {
            mode = -1;
        } else {
            const uint32_t code = platform::le32(head), type = platform::le32(head + 8);
            // Mode 0 is what WriteSurfaceChunkFile produces. The container code and the form type
            // must agree in byte order; a mix of the two is refused.
            if (code == kForm && type == form_type)
                mode = 0;
            else if (code == kRiff && type == form_type)
                mode = 2;
            else if (code == swap32(kForm) && type == swap32(form_type))
                mode = 3;
            else if (code == swap32(kRiff) && type == swap32(form_type))
                mode = 1;
            else
                mode = -1;
        }
        if (mode < 0) {
            // A failed read has already shown its own alert.
            if (!f->error) {
                std::string path = f->spec.path();
                app::SetAlertParams(path.c_str(), kVersionText, progress_text ? progress_text : "");
                app::ShowAlert(1, kAlertNotOfType);
            }
            CloseSurfaceFile(f);
            return -128;
        }
        uint32_t size = platform::le32(head + 4);
        if (mode & 2) size = swap32(size);
        // Chunks must lie inside the FORM's length and inside the file.
        const uint32_t in_file = uint32_t(file_size - 12);
        // The length includes the 4-byte form type, already read. In a 36-byte file, a length of
        // 28 leaves 24 bytes of chunks, and a length of 100 is cut to the same 24.
        left = size < 4 ? 0 : std::min(size - 4, in_file);
        if (size < 4) {
            show_simple(f, kAlertShortRead);
            result = -1;
        }
    }
    f->content_size = left;
    g_read_mode = mode;
    if (progress_text) app::ProgressScopeUpdate(progress, 0, int32_t(left), line.c_str(), "", 0);
    // A tail shorter than a chunk header is ignored and still counts as success.
    while (result == 1 && left >= 8) {
        uint8_t head[8];
        if (ReadSurfaceFile(f, 8, head)) {
            result = -1;
            break;
        }
        uint32_t code = platform::le32(head), size = platform::le32(head + 4);
        if (mode & 1) code = swap32(code);
        if (mode & 2) size = swap32(size);
        left -= 8;
        // Compared before subtracting, since left is unsigned and would wrap.
        if (size > left) {
            show_simple(f, kAlertShortRead);
            result = -1;
            break;
        }
        left -= size;
        const int64_t end = f->position + int64_t(size);
        // The limit that ReadSurfaceChunkBody keeps to.
        f->chunk_end = end;
        // The handler gets code and size already swapped. Without a handler the chunks are just
        // walked and checked.
        const int32_t r = handler ? handler(f, code, size, argument) : kChunkGoOn;
        // A stream error outranks whatever the handler returned.
        if (f->error) {
            result = -1;
            break;
        }
        if (r == kChunkAbort) {
            result = -128;
            break;
        }
        if (r == kChunkStop) {
            result = 0;
            break;
        }
        // What the handler left of the chunk (or read past it) does not move the next one.
        if (f->position != end && SeekSurfaceFile(f, int32_t(end), SEEK_SET) != 0) {
            result = -1;
            break;
        }
        if (progress_text)
            app::ProgressScopeUpdate(progress, int32_t(f->content_size - left), int32_t(f->content_size),
                                     line.c_str(), "", 0);
    }
    // Tells the caller how much was not reached; the chunk last handed to the handler counts as
    // used.
    f->content_left = left;
    CloseSurfaceFile(f);
    g_read_mode = saved_mode;
    return result;
}

// Swaps the listed fields of a record in place. An entry of zero or more is the offset of a 2-byte
// field, a negative entry v is a 4-byte field at -v - 1, and 1 ends the list, so no 2-byte field
// can sit at offset 1. The list 0, -5, 1 swaps bytes 0 to 1 and 4 to 7.
void SwapSurfaceRecord(void* record, const int16_t* list, uint32_t size) {
    // Does nothing unless the current mode has swapped sizes, so handlers can call it for any file
    // while the read is running.
    if (!record || !list || !(g_read_mode & 2)) return;
    auto* r = static_cast<uint8_t*>(record);
    for (; *list != 1; ++list) {
        if (*list >= 0) {
            const uint32_t at = uint32_t(*list);
            // Fields beyond size are skipped, so one list also serves a shorter record.
            if (at + 2 <= size) std::swap(r[at], r[at + 1]);
        } else {
            const uint32_t at = uint32_t(-(*list) - 1);
            if (at + 4 <= size) platform::put_le32(r + at, swap32(platform::le32(r + at)));
        }
    }
}

} // namespace mizar::hardware::surface
