/*
 * Turns a song file of another format into a new song. ImportForeignFileToSong checks the first
 * bytes, reads the whole file and passes it to ImportForeignSongFile, which picks the importer by
 * kind. Two of the kinds run through import_into_new_song, which repeats the import with a larger
 * block when the song does not fit. After success there the new song is the current one; after
 * failure the previous song is current again.
 */
#include "midifunctions/foreign_import.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "app/platform/alert.h"
#include "app/platform/error_reports.h"
#include "midifunctions/sl_import.h"
#include "midifunctions/smf_file.h"
#include "midifunctions/smf_import.h"
#include "midifunctions/sng4_import.h"
#include "platform/core/atomic_file.h"
#include "song/file/services.h"
#include "song/lock.h"
#include "song/model_state.h"
#include "song/sequence.h"

namespace mizar::midifunctions {

namespace {

constexpr uint32_t kMinBlock = 92032;
constexpr uint64_t kLargestBlock = 0x7FFF0000u;
// Half the largest block, because the first attempt asks for twice the file size.
constexpr uint64_t kMaxFileBytes = kLargestBlock / 2;
constexpr int kOverflow = -6;
constexpr int32_t kFileNotFound = -43, kIoError = -36;
constexpr const char* kAlertNoMemory = "[1][Not enough memory|to create Song!][Abort]";

// Runs one importer on a fresh empty song, doubling the block while it overflows.
int import_into_new_song(song::SongArena** out, int (*importer)(const uint8_t*, size_t), const uint8_t* data,
                         size_t size) {
    song::SongModelState& m = song::SongModel();
    song::SongArena* previous = m.current;
    // A file of 100000 bytes starts with a block of 200000, then 400000 after an overflow. Files
    // up to 46016 bytes start at kMinBlock. The doubling ends when the block would exceed
    // kLargestBlock or cannot be allocated.
    uint64_t want = std::max<uint64_t>(uint64_t(size) * 2, kMinBlock);
    for (;;) {
        song::SongArena* s = want <= kLargestBlock ? song::NewSongArena(uint32_t(want)) : nullptr;
        if (!s) {
            app::ShowAlert(1, kAlertNoMemory);
            song::SetCurrentSong(previous);
            return 1;
        }
        song::SetCurrentSong(s);
        int result;
        {
            // The lock covers the setup and the import, and its scope ends before the song is
            // switched back or freed.
            song::SongChange lock;
            song::InitEmptySong();
            song::InitNewSongContents();
            song::CreateRootFolder(16, 1);
            // Cleared before each attempt, so that the test after the import sees only this
            // attempt's shortage. An importer may return 0 although something did not fit, and
            // that counts as an overflow too.
            m.out_of_memory = false;
            result = importer(data, size);
            if (result == 0 && m.out_of_memory) result = kOverflow;
            // The standard objects a load completes come behind the channel instruments the
            // import made, as for a MIDI file.
            if (result == 0)
                if (auto complete = song::file::FileServices().create_default_environment) complete();
        }
        if (result == 0) {
            *out = s;
            return 0;
        }
        song::SetCurrentSong(previous);
        song::FreeSongArena(s);
        // Overflow is the one result that is retried, without an alert. The half-filled song is
        // already freed, so the next attempt starts empty.
        if (result == kOverflow) {
            want *= 2;
            continue;
        }
        app::ShowAlert(1, ForeignImportAlert(result));
        *out = nullptr;
        return 1;
    }
}

} // namespace

ForeignKind ForeignSongKind(const uint8_t* head, size_t size) {
    if (IsStandardMidiFile(head, size)) return ForeignKind::Smf;
    if (IsSng4File(head, size)) return ForeignKind::Sng4;
    if (IsSlFile(head, size)) return ForeignKind::Sl;
    return ForeignKind::None;
}

// Codes without a text of their own, including the overflow code, get the general message.
const char* ForeignImportAlert(int result) {
    switch (result) {
    case 0:
        return "";
    case -1:
        return "[1][This is not a MIDI File][Exit]";
    case -2:
        return "[1][Data Conflict in MIDI File][Exit]";
    case -3:
        return "[1][Only format 0 or 1|can be read][Exit]";
    case -4:
        return "[1][Can't read SMPTE format][Exit]";
    case -5:
        return "[1][No tracks found][Exit]";
    case -8:
        return "[1][Too many sequences. Not all sequences are read.][OK]";
    case -101:
        return "[1][Error in Tactora SL song][Exit]";
    case -102:
        return "[1][Error while reading|Cubase Song][Exit]";
    default:
        return "[1][Unknown File Error][Exit]";
    }
}

// Returns 0 on success and 1 on failure.
int ImportForeignSongFile(song::SongArena** out, const uint8_t* data, size_t size) {
    switch (ForeignSongKind(data, size)) {
    case ForeignKind::Smf:
        return ImportSongFile(out, data, size, 0);
    case ForeignKind::Sng4:
        return import_into_new_song(out, ImportSng4Song, data, size);
    case ForeignKind::Sl:
        return import_into_new_song(out, ImportSlSong, data, size);
    default:
        app::ShowAlert(1, ForeignImportAlert(-1));
        *out = nullptr;
        return 1;
    }
}

song::SongArena* ImportForeignFileToSong(const std::string& path, std::string* document_name) {
    // The header first: a file of no known kind, or larger than a song block could take in, is
    // answered before the rest is read.
    uint8_t head[4] = {};
    const long got = platform::ReadFileHead(path, head, sizeof head);
    // errno must be read before another call can change it.
    if (got < 0) {
        app::ReportFileError(errno == ENOENT ? kFileNotFound : kIoError);
        return nullptr;
    }
    // Four bytes must be enough to recognise a kind, since a file not recognised here is never
    // read further. The kind is determined again from the full data later.
    if (ForeignSongKind(head, size_t(got)) == ForeignKind::None) {
        app::ShowAlert(1, ForeignImportAlert(-1));
        return nullptr;
    }
    std::string bytes;
    if (!platform::ReadWholeFile(path, bytes, kMaxFileBytes)) {
        // EFBIG means the file exceeds kMaxFileBytes, which is reported as a lack of memory, not
        // as a file error.
        if (errno == EFBIG)
            app::ShowAlert(1, kAlertNoMemory);
        else
            app::ReportFileError(errno == ENOENT ? kFileNotFound : kIoError);
        return nullptr;
    }
    song::SongArena* s = nullptr;
    if (ImportForeignSongFile(&s, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()) != 0)
        return nullptr;
    // Set only after a successful import: "/songs/tune.mid" gives "From tune.mid".
    if (document_name) {
        const size_t slash = path.find_last_of('/');
        *document_name = "From " + (slash == std::string::npos ? path : path.substr(slash + 1));
    }
    return s;
}

} // namespace mizar::midifunctions
