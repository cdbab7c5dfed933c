/*
 * Keeps a backup of an audio file beside it under a changed extension, and writes that backup over
 * the file again on request. CreateBackup and RevertToBackup act on the sample editor's current
 * entry and, for a split pair, on its partner too. Creating first clears old backups with consent,
 * then copies through SaveCopyOfFile, which can also convert to another type or word length.
 * Reverting checks the backups before it writes, then refreshes the entry, its regions, the
 * selection and the overviews from the restored file.
 */
#include "audio/files/backups.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <unistd.h>
#include <vector>

#include "app/platform/alert.h"
#include "app/platform/audio_files.h"
#include "app/platform/error_reports.h"
#include "audio/files/file_copies.h"
#include "audio/files/file_formats.h"
#include "audio/files/overview.h"
#include "audio/files/pool_entry.h"
#include "audio/files/pool_locate.h"
#include "audio/files/pool_services.h"
#include "audio/files/sample_editor_session.h"
#include "audio/files/sample_process.h"
#include "platform/core/byteorder.h"

namespace mizar::audio::files {

namespace {

constexpr size_t kCopyPiece = 1 << 16;

// The other half of a split pair; null for mono and interleaved files.
uint8_t* split_partner(uint8_t* e) {
    // An entry that is its own partner counts as having none, so callers looping over the entry
    // and its partner don't handle the same file twice.
    uint8_t* p = e ? SampleEditorPartner(e) : nullptr;
    return p == e ? nullptr : p;
}

app::FileSpec spec_of(uint8_t* e) {
    app::FileSpec s;
    AudioFileGetSpec(s, e);
    return s;
}

app::FileSpec backup_spec(uint8_t* e) {
    app::FileSpec s = spec_of(e);
    s.name = BackupFileName(s.name);
    return s;
}

bool exists(const app::FileSpec& s) {
    return ::access(s.path().c_str(), F_OK) == 0;
}

// A name without extension would be its own backup.
bool backup_is_itself(uint8_t* e) {
    return backup_spec(e).name == spec_of(e).name;
}

// Copies the whole file `from` over `to` (created or truncated). 0, or an errno.
int32_t copy_bytes(const std::string& from, const std::string& to) {
    std::FILE* in = std::fopen(from.c_str(), "rb");
    if (!in) return errno ? errno : app::kFileNotFoundErr;
    std::FILE* out = std::fopen(to.c_str(), "wb");
    if (!out) {
        // The error is saved before fclose, which may overwrite errno.
        const int32_t e = errno;
        std::fclose(in);
        return e ? e : app::kAccessDeniedErr;
    }
    std::vector<char> buffer(kCopyPiece);
    int32_t err = 0;
    size_t n;
    while (err == 0 && (n = std::fread(buffer.data(), 1, buffer.size(), in)) > 0)
        if (std::fwrite(buffer.data(), 1, n, out) != n) err = errno ? errno : app::kGeneralFailureErr;
    if (err == 0 && std::ferror(in)) err = app::kGeneralFailureErr;
    std::fclose(in);
    // Buffered bytes may reach the disk only at the close, so a full disk can first show up here.
    // An earlier error is kept.
    if (std::fclose(out) != 0 && err == 0) err = errno ? errno : app::kGeneralFailureErr;
    return err;
}

// Writes the backup's bytes over the file in place (the pool keeps its descriptor): the file
// ends where the backup ends.
int32_t write_over(const std::string& backup, const std::string& file) {
    std::FILE* in = std::fopen(backup.c_str(), "rb");
    if (!in) return app::kFileNotFoundErr;
    // This mode opens the existing file without emptying or replacing it, so descriptors already
    // open on it stay valid.
    std::FILE* out = std::fopen(file.c_str(), "r+b");
    if (!out) {
        std::fclose(in);
        return app::kAccessDeniedErr;
    }
    std::vector<char> buffer(kCopyPiece);
    int32_t err = 0;
    long total = 0;
    size_t n;
    while (err == 0 && (n = std::fread(buffer.data(), 1, buffer.size(), in)) > 0) {
        if (std::fwrite(buffer.data(), 1, n, out) != n) err = app::kGeneralFailureErr;
        total += long(n);
    }
    std::fclose(in);
    // The flush has to come before the cut, or bytes still in the buffer could be written after it
    // and lengthen the file again. The cut removes the old tail when the backup is shorter.
    if (std::fflush(out) != 0 && err == 0) err = app::kGeneralFailureErr;
    if (err == 0 && ::ftruncate(fileno(out), off_t(total)) != 0) err = app::kGeneralFailureErr;
    std::fclose(out);
    return err;
}

void not_found_alert(const std::string& first, const std::string& second) {
    if (second.empty())
        app::ShowAlertFormatted(1, "[1][Backup File|\"@\"|not found!| ][Ok]", {first.c_str()});
    else
        app::ShowAlertFormatted(1, "[1][Backup Files|\"@\" and|\"@\"|not found!| ][Ok]",
                                {first.c_str(), second.c_str()});
}

} // namespace

std::string BackupFileName(const std::string& name) {
    const size_t dot = name.rfind('.');
    // No dot, or a dot at the very end, leaves no letter to change, and the name comes back as it
    // was.
    if (dot == std::string::npos || dot + 1 >= name.size()) return name;
    std::string out = name;
    // The first letter of the extension becomes D in the same case: "kick.wav" gives "kick.dav"
    // and "KICK.WAV" gives "KICK.DAV". An extension that already starts with D gives the same
    // name, which backup_is_itself catches.
    out[dot + 1] = char('D' | (name[dot + 1] & 0x20));
    return out;
}

void BackupFileNames(const uint8_t* entry, const uint8_t* partner, std::string* first, std::string* second) {
    *first = BackupFileName(AudioEntryName(entry));
    *second = partner ? BackupFileName(AudioEntryName(partner)) : std::string();
}

int32_t ConfirmBackupOverwrite(uint8_t* e, int mode) {
    // Mode 0 only counts the existing backups, a positive mode asks before deleting them and a
    // negative one deletes without asking. The result is the number found, 0 to 2, or -1 for no
    // entry, a refusal or a backup that couldn't be removed.
    if (!e) return -1;
    std::vector<app::FileSpec> found;
    for (uint8_t* x : {e, split_partner(e)})
        if (x && !backup_is_itself(x) && exists(backup_spec(x))) found.push_back(backup_spec(x));
    const int32_t count = int32_t(found.size());
    if (count == 0 || mode == 0) return count;
    if (mode > 0 &&
        app::ShowAlertFormatted(1, kAlertBackupsExist, {count == 2 ? "s" : "", count == 2 ? "" : "s"}) != 2)
        return -1;
    // A failed delete is accepted when the file is gone anyway.
    for (const app::FileSpec& s : found)
        if (app::FileDeleteSpec(s) != 0 && exists(s)) return -1;
    return count;
}

int32_t SaveCopyOfFile(uint8_t* e, app::FileSpec& destination, uint32_t type, int32_t bits) {
    if (!e) return app::kInvalidParameterErr;
    const uint32_t own_type = platform::le32(e + afe::kType);
    const int32_t own_bits = int16_t(platform::le16(e + afe::kBits));
    // Zero means "as the entry has it", so passing 0 for both type and bits gives a plain byte
    // copy.
    if (type == 0) type = own_type;
    if (bits == 0) bits = own_bits;
    // The byte copy works for whatever type the entry has; a conversion can only write WAVE or
    // AIFF.
    const bool same_format = type == own_type && bits == own_bits;
    if (!same_format && type != kTypeWave && type != kTypeAiff) return app::kInvalidParameterErr;
    // An AIFF copy of another format carries the AIFF extension.
    if (!same_format && type == kTypeAiff) AudioFileMakeName(destination.name, type, 0);
    const app::FileSpec source = spec_of(e);
    // A copy onto its own source would truncate the source before reading it.
    if (source.path() == destination.path()) return app::kDuplicateFileErr;
    int32_t err = 0;
    if (same_format) {
        // Header and trailing chunks come along byte for byte.
        err = copy_bytes(source.path(), destination.path());
    } else {
        // An entry that is already open is left open; only one opened here is closed again below.
        const bool opened = int16_t(platform::le16(e + afe::kFileRef)) <= 0 && AudioFileOpen(e) == 0;
        app::FileRef ref = 0;
        int32_t header = 0;
        const int32_t frames = int32_t(platform::le32(e + afe::kFrames));
        err = app::FileCreateAudio(destination, ref, frames, platform::le32(e + afe::kRate), type, true, bits,
                                   int16_t(platform::le16(e + afe::kChannels)), &header);
        if (err == 0) {
            err = AudioCopyFrames(e, 0, frames, ref, header, type, bits);
            const int32_t closed = app::FileClose(ref);
            // The first error wins, so a failed copy isn't hidden by the result of the close.
            if (err == 0) err = closed;
        }
        if (opened) AudioFileClose(e);
    }
    if (err != 0) {
        // A partial copy is removed, so that it can't pass for a finished backup later.
        std::remove(destination.path().c_str());
        return err;
    }
    // The overview image goes along only when the word length is unchanged and the copy isn't
    // AIFF; a 24-bit file saved as 16 bits gets none. A missing image doesn't make the copy fail.
    if (type != kTypeAiff && bits == own_bits)
        if (app::Handle image = OverviewOfEntry(e))
            OverviewWriteCompanion(image, destination, int32_t(platform::le32(e + afe::kFrames)));
    return 1;
}

int32_t CreateBackupOfEntry(uint8_t* e) {
    const app::FileSpec s = spec_of(e);
    app::FileSpec b = backup_spec(e);
    if (backup_is_itself(e)) {
        // Without an extension the backup would be the file itself, and Replace would delete it.
        app::ShowAlertFormatted(1, kAlertNoOwnBackup, {s.name.c_str()});
        return 0;
    }
    // An existing backup is overwritten here without a question, so callers ask through
    // ConfirmBackupOverwrite first.
    const int32_t r = SaveCopyOfFile(e, b, 0, 0);
    if (r < 0 || r > 1) app::ReportFileErrorWithName(r, b);
    return r == 1 ? 1 : 0;
}

bool HasCompleteBackup(uint8_t* e) {
    // For a pair both halves need a backup; one alone counts as none. A null entry skips both
    // rounds and gives false at the end.
    for (uint8_t* x : {e, split_partner(e)})
        if (x && (backup_is_itself(x) || !exists(backup_spec(x)))) return false;
    return e != nullptr;
}

int32_t CreateBackup(bool skip_question) {
    uint8_t* e = SampleEditorEntry();
    if (!e) return 0;
    // skip_question drops only this first question. The one about replacing existing backups is
    // still asked below.
    if (!skip_question && app::ShowAlertFormatted(1, kAlertCreateBackup, {AudioEntryName(e).c_str()}) != 2)
        return 0;
    // Both halves are checked before any old backup is deleted, so a name that can't have a backup
    // costs nothing.
    for (uint8_t* x : {e, split_partner(e)})
        if (x && backup_is_itself(x)) {
            app::ShowAlertFormatted(1, kAlertNoOwnBackup, {spec_of(x).name.c_str()});
            return 0;
        }
    // Zero means there was nothing to replace, so only a negative result stops the work.
    if (ConfirmBackupOverwrite(e, 1) < 0) return 0;
    if (CreateBackupOfEntry(e) != 1) return 0;
    if (uint8_t* p = split_partner(e); p && CreateBackupOfEntry(p) != 1) {
        // A pair keeps both backups or none.
        ConfirmBackupOverwrite(e, -1);
        return 0;
    }
    return 1;
}

int32_t RevertToBackup() {
    uint8_t* e = SampleEditorEntry();
    if (!e || SampleEditorSessionOf().read_only || !SampleFileWritable(e)) return 0;
    uint8_t* p = split_partner(e);
    std::string first, second;
    BackupFileNames(e, p, &first, &second);
    std::vector<uint8_t*> files = {e};
    if (p) files.push_back(p);
    // Each backup must exist and have a readable header before the user is asked or a byte is
    // written, so a pair isn't half reverted because one backup is missing.
    for (uint8_t* x : files) {
        AudioFileInfo info;
        if (backup_is_itself(x) || !exists(backup_spec(x)) || AudioFileGetInfo(backup_spec(x), &info) != 0) {
            not_found_alert(first, second);
            return app::kFileNotFoundErr;
        }
    }
    if (app::ShowAlert(1, kAlertRevertBackup) != 2) return 0;
    SampleEditorState& ed = SampleEditor();
    int32_t changed = 0;
    for (uint8_t* x : files) {
        const app::FileSpec s = spec_of(x);
        const int32_t err = write_over(backup_spec(x).path(), s.path());
        if (err != 0) {
            app::ReportFileErrorWithName(err, s);
            return err;
        }
        // The entry takes the backup's sizes and header from the file.
        const bool opened_here = int16_t(platform::le16(x + afe::kFileRef)) <= 0 && AudioFileOpen(x) == 0;
        AudioFileDetectType(x, s, 0);
        if (opened_here) AudioFileClose(x);
        changed += AudioFileClampRegions(x); // shows the count of regions it changed
    }
    const int32_t frames = SampleEditorFrames(e);
    // Start is limited first because it is the lower bound for end. With 3000 frames left, a
    // selection of 1000 to 5000 becomes 1000 to 3000; with 800 left, it becomes empty at 800.
    ed.selection_start = std::clamp(ed.selection_start, 0, frames);
    ed.selection_end = std::clamp(ed.selection_end, ed.selection_start, frames);
    // The samples have been replaced as a whole, so undo state from before the revert no longer
    // matches them.
    SampleUndoReset();
    SampleEditorRecreateOverviews(e);
    (void)changed;
    // The redraw callback is optional and comes last, when selection and overviews already match
    // the restored file.
    if (SampleEditorSessionOf().redraw) SampleEditorSessionOf().redraw();
    return 1;
}

} // namespace mizar::audio::files
