/*
 * Manages audio files on disk: it checks and asks for names, creates files with a header and
 * reserved space, resizes them, keeps their overview companions, and converts between one stereo
 * file and two mono ones. Results travel as error codes with 0 for success, and a create or
 * conversion that fails part way deletes its output. Deleting a taken name goes through
 * DeleteAudioFileIfUnused, which refuses files in use. Both conversions share ConversionBuffer for
 * memory and convert_write for output. The save dialog, the conversion writer, the last save
 * folder and one cached handle live in the single object behind state().
 */
#include "app/platform/audio_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <strings.h>
#include <vector>

#include "app/platform/alert.h"
#include "app/platform/error_reports.h"
#include "app/platform/file_layer_hooks.h"
#include "app/platform/file_selector.h"

namespace mizar::app {
namespace {

constexpr uint32_t kMaxHeaderBytes = 1336; // the longest header the writers produce
constexpr uint32_t kConversionFrameWindow = 50000;

struct AudioFilesState {
    AudioSaveDialog save_dialog;
    ConversionWriter writer;
    Handle overview_cache = nullptr; // the one handle companion files are read into
    std::string save_folder;         // where the last audio save went
    std::string all_files_name = "All Files";
};

// The object is built on the first call, so a setter may run before anything else here has been
// used.
AudioFilesState& state() {
    static AudioFilesState s;
    return s;
}

// Header, sample and tail writes of both conversions pass through here, so a registered writer
// sees the complete output. Without one the data goes straight to FileWriteAt.
int32_t convert_write(FileRef ref, const void* data, int64_t offset, uint32_t count) {
    const auto& w = state().writer;
    return w ? w(ref, data, offset, count) : FileWriteAt(ref, data, offset, count);
}

// A full disk or a volume that takes no writes: the cases the join may retry elsewhere.
bool is_volume_refusal(int32_t err) { return err == kDiskFullErr || err == -44 || err == kAccessDeniedErr; }

// A ref of 0 stands for not open. Clearing it here keeps a second cleanup from closing the same
// ref again, and the file is deleted even if it was never opened.
void close_and_delete(FileRef& ref, const FileSpec& spec) {
    if (ref) FileClose(ref);
    ref = 0;
    FileDeleteSpec(spec);
}

// lstat does not follow links, so a link with no target still counts as a taken name. Any failure
// of the call reads as absent.
bool file_exists(const FileSpec& spec) {
    struct stat st;
    return ::lstat(spec.path().c_str(), &st) == 0;
}

// Bits round down to whole bytes, so 24 gives 3. The floor of 1 lets callers divide by the result.
int32_t frame_bytes(int32_t bits) { return std::max(1, bits / 8); }

} // namespace

// --- Names ---

bool CheckPathLength(const std::string& path) {
    // True means the path was refused and the user has been told, which is why AskSaveAudioFiles
    // loops while this holds.
    if (path.size() <= kMaxPathLength) return false;
    ShowAlert(1, "[1][Pathname is too long.][Ok]");
    return true;
}

bool CheckFileNameLength(const std::string& name) {
    // As with CheckPathLength, true reports a name that is too long, not one that passed.
    if (name.size() <= kMaxFileNameLength) return false;
    const std::string text = FormatAlertText(
        "[1][The filename|\"&\"|is too long.|A maximum number of|31 characters is allowed.][Ok]", {name.c_str()});
    ShowAlert(1, text.c_str());
    return true;
}

bool NameHasExtension(const std::string& name, const std::string& extension) {
    // The name must be longer than the extension, so a file called just ".wav" does not match
    // ".wav". The extension is compared with its dot, which callers add when a type lists it
    // without.
    if (name.size() <= extension.size()) return false;
    const size_t base = name.size() - extension.size();
    for (size_t i = 0; i < extension.size(); ++i)
        if (std::toupper(uint8_t(name[base + i])) != std::toupper(uint8_t(extension[i]))) return false;
    return true;
}

void SetAudioSaveDialog(AudioSaveDialog dialog) { state().save_dialog = std::move(dialog); }

// Shows the registered dialog until the name is short enough. Here true means accepted, unlike
// CheckFileNameLength; false means that no dialog is set or the user cancelled. The dialog works
// directly on spec, so changes to it can remain after a cancel.
bool CheckAudioFileNameLength(FileSpec& spec, int32_t, const std::string& title, const std::string& extension) {
    const auto& dialog = state().save_dialog;
    if (!dialog) return false;
    const std::string filter = "*" + extension + "?";
    for (;;) {
        if (!dialog(spec, filter, title)) return false;
        if (spec.name.size() <= kMaxAudioFileNameLength) return true;
        const std::string text =
            FormatAlertText("[1][\"&\"|is too long.|^P needs space|for name extensions.|(Maximum of % "
                            "characters)][Ok|Cancel]",
                            {spec.name.c_str(), int32_t(kMaxAudioFileNameLength)});
        if (ShowAlert(1, text.c_str()) != 1) return false;
        // The shortened name becomes the proposal when the dialog opens again.
        spec.name.resize(kMaxAudioFileNameLength);
    }
}

namespace {
// Replaces only the part from the last dot: "take.one.aif" with "wav" becomes "take.one.wav", and
// "take" becomes "take.wav". An empty extension just strips the old one.
std::string with_extension(const std::string& name, const std::string& extension) {
    const size_t dot = name.rfind('.');
    const std::string base = dot == std::string::npos ? name : name.substr(0, dot);
    return base + (extension.empty() || extension[0] == '.' ? extension : "." + extension);
}
} // namespace

bool AskSaveAudioFiles(FileSpec& spec, int32_t& type_index, const std::vector<AudioFileType>& types,
                       const std::string& title) {
    // With no types given, Wave is the only choice; create_mixdown_file relies on this by passing
    // an empty list.
    const std::vector<AudioFileType> offered =
        types.empty() ? std::vector<AudioFileType>{{kAudioTypeWave, "Wave", {".wav"}}} : types;
    FileSpec chosen = spec;
    struct stat st;
    // A remembered folder that has gone since leaves the caller's.
    if (!state().save_folder.empty() && ::stat(state().save_folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        chosen.folder = state().save_folder;
    int32_t index = type_index;
    // chosen and index keep their values between rounds, so after the path alert the selector
    // opens on what the user last entered.
    do {
        if (!AskSaveFileWithSelector(chosen, kSelectorAudio, offered, index,
                                     title.empty() ? "Save Audio File(s) as" : title))
            return false;
    } while (CheckPathLength(chosen.path()));
    // offered.size() stands for no match. An extension typed by the user decides the type, even
    // against the type picked in the selector, and the first type that matches wins.
    size_t taken = offered.size();
    for (size_t i = 0; i < offered.size() && taken == offered.size(); ++i)
        for (const std::string& ext : offered[i].extensions)
            if (!ext.empty() && ext[0] != '*' && NameHasExtension(chosen.name, ext[0] == '.' ? ext : "." + ext))
                taken = i;
    // No offered extension was typed, so the picked type supplies one: "mix" saved as Wave becomes
    // "mix.wav". An index outside the list falls back to the first type.
    if (taken == offered.size()) {
        taken = index >= 0 && size_t(index) < offered.size() ? size_t(index) : 0;
        if (!offered[taken].extensions.empty()) chosen.name = with_extension(chosen.name, offered[taken].extensions[0]);
    }
    // The caller's values and the remembered folder change only from here on, so a cancel leaves
    // them as they were.
    type_index = int32_t(taken);
    state().save_folder = chosen.folder;
    if (chosen.name.size() > kMaxFileNameLength + 1) chosen.name.resize(kMaxFileNameLength + 1);
    spec = chosen;
    return true;
}

void SetAllFilesFilterName(const std::string& name) { state().all_files_name = name; }

namespace {
// Accepts the three ways a type may list an extension: ".wav" and "wav" both become "*.wav", while
// a text starting with a star is taken as a finished pattern. Empty text would give "*.", so
// type_patterns skips it beforehand.
std::string pattern_of(const std::string& extension) {
    if (!extension.empty() && (extension[0] == '*' || extension[0] == '.')) {
        return extension[0] == '.' ? "*" + extension : extension;
    }
    return "*." + extension;
}

// Joins the patterns of one type with semicolons. A type that lists only ".aiff" yields
// "*.aiff;*.aif"; the search wraps the list in semicolons so that it matches whole patterns and
// does not find "*.aif" inside "*.aiff".
std::string type_patterns(const AudioFileType& type) {
    std::string patterns;
    for (const std::string& ext : type.extensions) {
        if (ext.empty()) continue;
        const std::string p = pattern_of(ext);
        patterns += (patterns.empty() ? "" : ";") + p;
        // Files of the older three-letter form are listed beside the four-letter one.
        if (strcasecmp(p.c_str(), "*.aiff") == 0 && (";" + patterns + ";").find(";*.aif;") == std::string::npos)
            patterns += ";*.aif";
    }
    return patterns;
}
} // namespace

std::vector<FileFilter> AudioFileDialogFilters(const std::vector<AudioFileType>& types, int mode) {
    std::vector<FileFilter> filters;
    // The combined entry comes first, so in this case filter i + 1 belongs to types[i]. With one
    // type or another mode the two indexes are the same.
    if (types.size() > 1 && mode == 0) {
        FileFilter all{state().all_files_name, ""};
        for (const AudioFileType& t : types) {
            const std::string p = type_patterns(t);
            // An entry for any file at all is no suitable type of its own.
            if (p == "*.*" || p == "*") continue;
            if (!p.empty()) all.patterns += (all.patterns.empty() ? "" : ";") + p;
        }
        filters.push_back(all);
    }
    for (const AudioFileType& t : types) filters.push_back({t.name, type_patterns(t)});
    return filters;
}

// Finds the type by extension alone, without opening the file; the first match in list order wins,
// and wildcard entries can't match. A default_index beyond the list makes an unknown name answer
// 0.
uint32_t FileTypeOfName(const std::string& name, const std::vector<AudioFileType>& types, size_t default_index) {
    for (const AudioFileType& t : types)
        for (const std::string& ext : t.extensions) {
            if (ext.empty() || ext[0] == '*') continue;
            if (NameHasExtension(name, ext[0] == '.' ? ext : "." + ext)) return t.code;
        }
    return default_index < types.size() ? types[default_index].code : 0;
}

// --- Creating and deleting ---

int32_t FileResize(FileRef ref, int64_t size) {
    // Cutting to zero first drops the old contents, so the file doesn't carry earlier samples into
    // its new length.
    if (int32_t err = FileSetEnd(ref, 0)) return err;
    if (int32_t err = FileSetEnd(ref, size)) return err;
    // Reserve the blocks now, so a full disk shows here and not halfway through a recording.
    if (size > 0) {
        // posix_fallocate returns its error instead of setting errno. EOPNOTSUPP and EINVAL are
        // tolerated because a file system without support for reserving answers with them; the
        // file then simply has its length set.
        const int err = ::posix_fallocate(ref, 0, off_t(size));
        if (err != 0 && err != EOPNOTSUPP && err != EINVAL) {
            // Gives back the blocks that were already reserved before the error is reported.
            FileSetEnd(ref, 0);
            return FileErrorFromErrno(err);
        }
    }
    return 0;
}

// If FileCreate fails, nothing is deleted, so a file that already has this name survives. After
// that step any failure closes and removes the new file. On success the caller owns the open ref.
int32_t FileCreateSized(const FileSpec& spec, int64_t size, FileRef& ref_out) {
    ref_out = 0;
    if (int32_t err = FileCreate(spec)) return err;
    int32_t err = FileOpenReadWrite(spec, ref_out);
    if (err == 0) err = FileResize(ref_out, size);
    if (err != 0) close_and_delete(ref_out, spec);
    return err;
}

// Creates a file at its final size with the header written and leaves it open for the caller. A
// taken name is replaced after a question, or at once with no_ask, and DeleteAudioFileIfUnused can
// still refuse. Choosing Cancel returns kUserCancelled with ref_out at 0.
int32_t FileCreateAudio(const FileSpec& spec, FileRef& ref_out, int32_t frames, uint32_t rate, uint32_t type,
                        bool no_ask, int32_t bits, int32_t channels, int32_t* header_length_out) {
    ref_out = 0;
    uint8_t header[kMaxHeaderBytes] = {};
    const auto& writer = GetAudioFileHooks().write_header;
    // The header is built before the file exists because its length is part of the file size.
    // Without a writer hook the length is 0 and the file holds bare samples.
    const int32_t header_length = writer ? writer(header, type, frames, rate, channels, bits) : 0;
    if (header_length_out) *header_length_out = header_length;

    int32_t err = FileCreate(spec);
    if (err == kDuplicateFileErr) {
        if (!no_ask) {
            const std::string text =
                FormatAlertText("[2][File|\"&\"|exists.| ][Cancel|Replace]", {spec.name.c_str()});
            if (ShowAlert(1, text.c_str()) != 2) return kUserCancelled;
        }
        if ((err = DeleteAudioFileIfUnused(spec)) != 0) return err;
        err = FileCreate(spec);
    }
    if (err != 0) return err;
    if ((err = FileOpenReadWrite(spec, ref_out)) == 0) {
        // For 1000 frames of 16 bit stereo behind a 44 byte header this gives 44 + 2 * 2 * 1000 =
        // 4044. The sum runs in 64 bits so that long takes don't overflow, and a negative frame
        // count reserves no sample space.
        const int64_t size = int64_t(header_length) + int64_t(bits / 8) * channels * int64_t(std::max(frames, 0));
        err = FileResize(ref_out, size);
        if (err == 0 && header_length > 0) err = FileWriteAt(ref_out, header, 0, uint32_t(header_length));
    }
    // FileCreate has succeeded by now, so the file removed here is the new one.
    if (err != 0) close_and_delete(ref_out, spec);
    return err;
}

// Deletes the file together with its overview, unless the hook says it is in use; then the user is
// told and kFileBusyErr comes back. Without a hook no file counts as in use.
int32_t DeleteAudioFileIfUnused(const FileSpec& spec) {
    const auto& in_use = GetAudioFileHooks().file_in_use;
    if (!in_use || !in_use(spec)) return FileDeleteWithOverview(spec);
    const std::string text = FormatAlertText(
        "[1][Can't delete audio file|\"&\".|It is used in opened Song.| ][Abort]", {spec.name.c_str()});
    ShowAlert(1, text.c_str());
    return kFileBusyErr;
}

namespace {

// Creates one mixdown file, asking while its name is taken; 0, -128 or the error.
int32_t create_mixdown_file(FileSpec& spec, FileRef& ref, int32_t frames, uint32_t rate, uint32_t& type,
                            int32_t bits, int32_t channels) {
    for (;;) {
        // The name is tested again after each Replace or New Name, so a newly chosen name that is
        // also taken asks again. FileCreateAudio is reached only once the name was found free,
        // hence its no_ask argument.
        if (file_exists(spec)) {
            const std::string text =
                FormatAlertText("[1][\"&\" exists.|][Abort|Replace|New Name]", {spec.name.c_str()});
            const int answer = ShowAlert(1, text.c_str());
            if (answer == 2) {
                if (int32_t err = DeleteAudioFileIfUnused(spec)) return err;
                continue;
            }
            if (answer != 3) return kUserCancelled;
            int32_t index = 0;
            if (!AskSaveAudioFiles(spec, index, {}, {})) return kUserCancelled;
            continue;
        }
        int32_t header_length = 0;
        const int32_t err = FileCreateAudio(spec, ref, frames, rate, type, true, bits, channels, &header_length);
        // No header was written, so the caller's type is changed to say so. For a split pair the
        // second file is then created with this type too.
        if (err == 0 && header_length == 0) type = kAudioTypeHeaderless;
        return err;
    }
}

} // namespace

// Opens one mixdown file, or two when right is given, and hands the open refs to the caller.
// Errors other than a cancel are shown here before they are returned.
int32_t AskMixdownFileName(FileSpec& spec, FileSpec* right, FileRef& ref_out, FileRef* right_ref_out, int32_t frames,
                           uint32_t rate, uint32_t& type, int32_t bits, int32_t channels) {
    ref_out = 0;
    if (right_ref_out) *right_ref_out = 0;
    // A split pair is two mono files.
    const int32_t file_channels = right ? 1 : channels;
    int32_t err = create_mixdown_file(spec, ref_out, frames, rate, type, bits, file_channels);
    if (err == 0 && right && right_ref_out) {
        err = create_mixdown_file(*right, *right_ref_out, frames, rate, type, bits, file_channels);
        // A pair is all or nothing: if the second file fails or is cancelled, the first one is
        // removed again.
        if (err != 0) close_and_delete(ref_out, spec);
    }
    if (err == kDiskFullErr) {
        ShowDiskFullAlert(spec.folder, "for Mixdown.");
        // The user has already seen the disk alert, so the caller gets a cancel and need not
        // report it again.
        return kUserCancelled;
    }
    if (err != 0 && err != kUserCancelled) ReportFileError(err);
    return err;
}

// Takes a folder ending in a slash and answers its mount point, also with a slash. If "/mnt/work"
// is a mount, "/mnt/work/songs/" climbs to "/mnt/work/" and stops there, because "/mnt/" has
// another device number. A path that doesn't exist is first shortened from its end until something
// is found.
std::string DriveNameOf(const std::string& path) {
    // Climb while the parent lies on the same file system; the last folder reached is the mount.
    std::string dir = path.empty() ? std::string("/") : path;
    struct stat st;
    while (dir.size() > 1 && ::stat(dir.c_str(), &st) != 0) dir = dir.substr(0, dir.find_last_of('/', dir.size() - 2) + 1);
    if (::stat(dir.c_str(), &st) != 0) return "/";
    if (dir.back() != '/') dir = dir.substr(0, dir.find_last_of('/') + 1);
    while (dir.size() > 1) {
        // The search starts before the final slash; otherwise it would find that slash and never
        // move up.
        const std::string parent = dir.substr(0, dir.find_last_of('/', dir.size() - 2) + 1);
        struct stat up;
        if (::stat(parent.c_str(), &up) != 0 || up.st_dev != st.st_dev) break;
        dir = parent;
    }
    return dir;
}

// detail fills the second placeholder and may bring its own "|" to start another line, as
// EnlargeAudioFile does.
void ShowDiskFullAlert(const std::string& folder, const std::string& detail) {
    const std::string drive = DriveNameOf(folder);
    const std::string text = FormatAlertText("[1][Not enough space on disk|or partition \"&\"|&][Ok]",
                                             {drive.c_str(), detail.c_str()});
    ShowAlert(1, text.c_str());
}

int32_t EnlargeAudioFile(FileRef ref, const FileSpec& spec, uint32_t extra_bytes,
                         const std::function<void()>& mark_changed) {
    // The callback runs before the file is touched, so it is called even when the change then
    // fails.
    if (mark_changed) mark_changed();
    uint32_t old_size = 0;
    int32_t err = FileGetSize(ref, &old_size);
    if (err == 0) err = FileSetEnd(ref, int64_t(old_size) + extra_bytes);
    // A length of 0 is an error for posix_fallocate, so growing by nothing skips the reservation.
    if (err == 0 && extra_bytes > 0) {
        const int e = ::posix_fallocate(ref, off_t(old_size), off_t(extra_bytes));
        if (e != 0 && e != EOPNOTSUPP && e != EINVAL) err = FileErrorFromErrno(e);
    }
    if (err == kDiskFullErr) {
        // Restores the old length so that no tail without disk space behind it is left on the
        // file.
        FileSetEnd(ref, old_size);
        ShowDiskFullAlert(spec.folder, "to enlarge audio file|\"" + spec.name + "\".");
    } else if (err != 0) {
        ReportFileError(err);
    }
    return err;
}

int32_t ShrinkAudioFile(FileRef ref, uint32_t bytes, const std::function<void()>& mark_changed) {
    if (mark_changed) mark_changed();
    uint32_t size = 0;
    int32_t err = FileGetSize(ref, &size);
    // Taking away more than the file holds empties it; a plain unsigned subtraction would wrap to
    // a huge size.
    if (err == 0) err = FileSetEnd(ref, size > bytes ? size - bytes : 0);
    if (err != 0) ReportFileError(err);
    return err;
}

// --- Overview companion files ---

namespace {
// The companion lies in the same folder as the audio file; only its name is changed.
FileSpec companion_of(const FileSpec& spec) {
    FileSpec companion = spec;
    OverviewFileName(companion.name);
    return companion;
}
} // namespace

// Loads a companion if it matches the audio. The file begins with two 32 bit words in the
// machine's own byte order, the sample count and a zero, as WriteOverviewFile stores them. The
// returned handle holds the whole file including these 8 bytes and belongs to the caller; null
// means there is no usable overview.
Handle OpenOverviewFile(const FileSpec& spec, uint32_t sample_count) {
    const FileSpec companion = companion_of(spec);
    FileRef ref = 0;
    if (FileOpenRead(companion, ref) != 0) return nullptr;
    uint32_t size = 0;
    FileGetSize(ref, &size);
    uint8_t words[8] = {};
    bool ok = size >= 8 && size != 0xFFFFFFFFu && FileReadAt(ref, words, 0, 8) == 0;
    // zero starts at 1 so that words which were never read count as a mismatch.
    uint32_t count = 0, zero = 1;
    if (ok) {
        std::memcpy(&count, words, 4);
        std::memcpy(&zero, words + 4, 4);
        ok = count == sample_count && zero == 0;
    }
    Handle& cached = state().overview_cache;
    if (ok) {
        // A handle is still cached here only if an earlier call got it but failed to read into it,
        // since a success hands it over. It is resized and used again, or replaced if it has
        // become invalid or can't grow.
        if (cached && HandleIsValid(cached)) {
            HandleSetSize(cached, size);
            if (MemGetError() != 0) cached = nullptr;
        } else {
            cached = nullptr;
        }
        if (!cached) cached = HandleAlloc(size);
        ok = cached && FileReadAt(ref, HandleData(cached), 0, size) == 0;
    }
    FileClose(ref);
    // A companion whose words match but whose data could not be loaded is kept for a later try.
    if (!ok) {
        // A companion of another take of the file is useless and only misleads the next open.
        if (size < 8 || count != sample_count || zero != 0) FileDeleteSpec(companion);
        return nullptr;
    }
    Handle result = cached;
    cached = nullptr; // handed over: the caller owns it now
    return result;
}

// Stamps the count and the zero over the first 8 bytes of the caller's handle, so overview data
// must start after them. The handle stays with the caller, whether or not the write succeeds.
int32_t WriteOverviewFile(const FileSpec& spec, Handle handle, uint32_t sample_count, uint32_t overview_bytes) {
    if (!handle || HandleGetSize(handle) < 8) return kInvalidParameterErr;
    uint8_t* data = HandleData(handle);
    const uint32_t zero = 0;
    std::memcpy(data, &sample_count, 4);
    std::memcpy(data + 4, &zero, 4);
    const FileSpec companion = companion_of(spec);
    // FileCreate refuses a name that is taken, so the old companion has to go first.
    FileDeleteSpec(companion);
    FileRef ref = 0;
    int32_t err = FileCreate(companion);
    if (err == 0) err = FileOpenReadWrite(companion, ref);
    // overview_bytes may be larger than the handle; the write stops at the handle's end.
    if (err == 0) err = FileWriteAt(ref, data, 0, std::min(overview_bytes, HandleGetSize(handle)));
    if (ref) {
        const int32_t close_err = FileClose(ref);
        if (err == 0) err = close_err;
    }
    // A partly written companion would carry a matching count and be taken as good by
    // OpenOverviewFile, so it is removed.
    if (err != 0) FileDeleteSpec(companion);
    return err;
}

// --- Stereo conversion ---

void InterleaveFrames(uint8_t* dest, const uint8_t* left, const uint8_t* right, int32_t frames, int32_t bits) {
    // Samples move as plain bytes, so their byte order is kept and the pointers need no alignment.
    // With 24 bits n is 3 and frame i fills dest from 6 * i to 6 * i + 5. dest must hold 2 * n *
    // frames bytes and may not overlap the inputs.
    const int32_t n = frame_bytes(bits);
    if (n == 2) {
        for (int32_t i = 0; i < frames; ++i) {
            std::memcpy(dest + 4 * i, left + 2 * i, 2);
            std::memcpy(dest + 4 * i + 2, right + 2 * i, 2);
        }
        return;
    }
    for (int32_t i = 0; i < frames; ++i) {
        std::memcpy(dest, left + i * n, size_t(n));
        std::memcpy(dest + n, right + i * n, size_t(n));
        dest += 2 * n;
    }
}

// The reverse of InterleaveFrames, with the same rules: the source may not overlap either output,
// and each output receives n * frames bytes.
void DeinterleaveFrames(const uint8_t* source, uint8_t* left, uint8_t* right, int32_t frames, int32_t bits) {
    const int32_t n = frame_bytes(bits);
    if (n == 2) {
        for (int32_t i = 0; i < frames; ++i) {
            std::memcpy(left + 2 * i, source + 4 * i, 2);
            std::memcpy(right + 2 * i, source + 4 * i + 2, 2);
        }
        return;
    }
    for (int32_t i = 0; i < frames; ++i) {
        std::memcpy(left + i * n, source, size_t(n));
        std::memcpy(right + i * n, source + n, size_t(n));
        source += 2 * n;
    }
}

// Hands out a locked buffer that the caller must free, and the part of it to work with in
// block_out. Overview caches are released before the allocation. On kMemFullErr block_out is left
// unset.
int32_t ConversionBuffer(Handle& handle_out, uint32_t& block_out, int32_t bits) {
    if (const auto& free_caches = GetAudioFileHooks().free_overview_caches) free_caches();
    handle_out = HandleAlloc(kConversionBufferBytes);
    if (!handle_out) return kMemFullErr;
    HandleLock(handle_out);
    // The conversions read half a block of stereo frames and split it into the two other quarters.
    const uint32_t sample = uint32_t(frame_bytes(bits));
    // Rounding to whole samples keeps a frame from being cut at a block edge. For 24 bits, 50000 /
    // 3 gives 16666 samples or 49998 bytes, so block is 199992; its half holds 16666 stereo frames
    // and each quarter the same number of mono samples. The allocated size must not be smaller
    // than block.
    block_out = 4 * (kConversionFrameWindow / sample) * sample;
    return 0;
}

// An empty writer restores plain FileWriteAt.
void SetConversionWriter(ConversionWriter writer) { state().writer = std::move(writer); }

namespace {

// These helpers build values byte by byte, so they work at any address and on any machine. WAVE
// stores its numbers little endian, AIFF big endian.
uint32_t get_le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint32_t get_be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]); }
void put_le16(uint8_t* p, uint32_t v) { p[0] = uint8_t(v), p[1] = uint8_t(v >> 8); }
void put_le32(uint8_t* p, uint32_t v) { put_le16(p, v), put_le16(p + 2, v >> 16); }
void put_be16(uint8_t* p, uint32_t v) { p[0] = uint8_t(v >> 8), p[1] = uint8_t(v); }
void put_be32(uint8_t* p, uint32_t v) { put_be16(p, v >> 16), put_be16(p + 2, v); }

// Turns the copy of a stereo WAVE or AIFF header into the header of one half: one channel, half
// the frame size and data, the container's size for the mono file. Every chunk is checked to lie
// inside the header bytes before it is touched.
void patch_mono_header(uint8_t* h, uint32_t size, uint32_t type, uint32_t mono_data_bytes, uint32_t mono_file_size) {
    // The container id, its size and the form type take 12 bytes; the first chunk follows them.
    if (size < 12) return;
    const bool wave = type == kAudioTypeWave;
    if (std::memcmp(h, wave ? "RIFF" : "FORM", 4) != 0) return;
    // The container's size field does not count its own first 8 bytes.
    if (wave)
        put_le32(h + 4, mono_file_size - 8);
    else
        put_be32(h + 4, mono_file_size - 8);
    for (uint32_t at = 12; at + 8 <= size;) {
        const uint32_t length = wave ? get_le32(h + at + 4) : get_be32(h + at + 4);
        const uint8_t* id = h + at;
        uint8_t* body = h + at + 8;
        const uint32_t in_header = size - at - 8;
        if (wave && std::memcmp(id, "fmt ", 4) == 0 && in_header >= 16) {
            // The frame size is halved and the byte rate rebuilt from it: 16 bit stereo at 44100
            // goes from 4 bytes to 2, which gives 88200 bytes per second.
            const uint32_t block = (uint32_t(body[12]) | uint32_t(body[13]) << 8) / 2;
            put_le16(body + 2, 1);
            put_le32(body + 8, get_le32(body + 4) * block);
            put_le16(body + 12, block);
            // An extensible format names its speakers: a left or right one no longer fits.
            if (get_le32(body) % 65536 == 0xFFFE && length >= 24 && in_header >= 24) put_le32(body + 20, 0);
        } else if (wave && std::memcmp(id, "data", 4) == 0) {
            // The samples follow this chunk's header, so there is nothing more to patch.
            put_le32(h + at + 4, mono_data_bytes);
            return;
        } else if (!wave && std::memcmp(id, "COMM", 4) == 0 && in_header >= 2) {
            // Only the channel count changes; a mono half has as many frames as the stereo file.
            put_be16(body, 1);
        } else if (!wave && std::memcmp(id, "SSND", 4) == 0) {
            // The chunk's length includes 8 bytes of offset and block size that stand before the
            // samples.
            put_be32(h + at + 4, mono_data_bytes + 8);
            return;
        }
        // A length beyond the header can't lead to another chunk here, and stopping also keeps the
        // addition below from wrapping around.
        if (length > size) return;
        // Chunks are padded to an even length, so one of 5 bytes moves on by 8 + 5 + 1 = 14.
        at += 8 + length + (length & 1);
    }
}

void progress_show(const char* text) {
    const auto& hooks = GetAudioFileHooks();
    if (hooks.progress_show) hooks.progress_show();
    if (hooks.progress_update) hooks.progress_update(0, 1, text, "", 0);
}
// Progress goes out in thousandths because a 64 bit byte count might not fit the hook's int32_t. A
// total of 0 is skipped to avoid dividing by it.
void progress_step(int64_t done, int64_t total, const char* text) {
    const auto& update = GetAudioFileHooks().progress_update;
    if (update && total > 0) update(int32_t(done * 1000 / total), 1000, text, "", 0);
}
void progress_close() {
    if (const auto& close = GetAudioFileHooks().progress_close) close();
}

} // namespace

// Answers 1 when both halves were written, 0 when there was nothing to do, and -1 after a failure
// or a refused delete. Nothing to do means another file type, a channel count other than two, or a
// user who chose Use to keep the existing files.
int32_t SplitStereoFile(const AudioFileLayout& entry, const FileSpec& source, const FileSpec& left,
                        const FileSpec& right) {
    if ((entry.type != kAudioTypeWave && entry.type != kAudioTypeAiff) || entry.channels != 2) return 0;
    if (file_exists(left) || file_exists(right)) {
        const std::string text = FormatAlertText("[1][\"&\"|or|\"&\"|already exists!| ][Use|Replace]",
                                                 {left.name.c_str(), right.name.c_str()});
        if (ShowAlert(1, text.c_str()) == 1) return 0;
        if (DeleteAudioFileIfUnused(left) != 0 || DeleteAudioFileIfUnused(right) != 0) return -1;
    }
    const int32_t bytes_per_sample = frame_bytes(entry.bits);
    FileRef in = 0, out_left = 0, out_right = 0;
    int32_t err = FileOpenRead(source, in);
    uint32_t source_size = 0;
    if (err == 0) err = FileGetSize(in, &source_size);
    const uint64_t data_bytes = uint64_t(entry.frames) * 2 * uint32_t(bytes_per_sample);
    // A layout that claims more than the file holds would copy zeros as samples.
    if (err == 0 && uint64_t(entry.data_offset) + data_bytes > source_size) err = kEofErr;
    // A 4100 byte file with 1000 frames of 16 bit stereo from offset 44 has 4000 data bytes and a
    // tail of 56. Each half then needs 44 + 2000 + 56 = 2100 bytes.
    const uint32_t tail = err == 0 ? uint32_t(source_size - entry.data_offset - data_bytes) : 0;
    const int64_t mono_size = int64_t(entry.data_offset) + int64_t(data_bytes / 2) + tail;
    bool created = false;
    if (err == 0 && (err = FileCreateSized(left, mono_size, out_left)) == 0) {
        // The cleanup below deletes by name, so it must not run before the left file is really
        // ours.
        created = true;
        err = FileCreateSized(right, mono_size, out_right);
    }

    Handle buffer = nullptr;
    uint32_t block = 0;
    if (err == 0) err = ConversionBuffer(buffer, block, entry.bits);
    if (err == 0) {
        uint8_t* base = HandleData(buffer);
        progress_show("Converting Stereo to Mono");
        // The header is rewritten for one channel; a header larger than the buffer is no audio file.
        if (entry.data_offset > kConversionBufferBytes) err = kInvalidParameterErr;
        if (err == 0) err = FileReadAt(in, base, 0, entry.data_offset);
        if (err == 0) {
            patch_mono_header(base, entry.data_offset, entry.type, uint32_t(data_bytes / 2), uint32_t(mono_size));
            err = convert_write(out_left, base, 0, entry.data_offset);
        }
        if (err == 0) err = convert_write(out_right, base, 0, entry.data_offset);
        const uint32_t stereo_frame = 2 * uint32_t(bytes_per_sample);
        // The buffer is used as block / 2 bytes of stereo input, then a quarter for each channel.
        uint8_t* half_l = base + block / 2;
        uint8_t* half_r = half_l + block / 4;
        for (uint64_t done = 0; err == 0 && done < data_bytes;) {
            const uint32_t n = uint32_t(std::min<uint64_t>(block / 2, data_bytes - done));
            const int32_t frames = int32_t(n / stereo_frame);
            // Each mono half advances at half the speed of the source, behind a header of the same
            // length.
            const int64_t mono_at = int64_t(entry.data_offset) + int64_t(done / 2);
            err = FileReadAt(in, base, int64_t(entry.data_offset) + int64_t(done), n);
            if (err == 0) {
                DeinterleaveFrames(base, half_l, half_r, frames, entry.bits);
                err = convert_write(out_left, half_l, mono_at, n / 2);
            }
            if (err == 0) err = convert_write(out_right, half_r, mono_at, n / 2);
            done += n;
            progress_step(int64_t(done), int64_t(data_bytes), "Converting Stereo to Mono");
        }
        if (err == 0 && tail > 0) {
            // The chunks after the samples (markers, loops) belong to both halves.
            const int64_t from = int64_t(entry.data_offset) + int64_t(data_bytes);
            // The tail moves down by half the sample data; in the example above, from 4044 to
            // 2044.
            const int64_t to = int64_t(entry.data_offset) + int64_t(data_bytes / 2);
            for (uint32_t left_over = tail, at = 0; err == 0 && left_over > 0;) {
                // The samples are done, so the tail may use the entire buffer instead of one
                // block.
                const uint32_t n = std::min(left_over, kConversionBufferBytes);
                err = FileReadAt(in, base, from + at, n);
                if (err == 0) err = convert_write(out_left, base, to + at, n);
                if (err == 0) err = convert_write(out_right, base, to + at, n);
                at += n;
                left_over -= n;
            }
        }
        progress_close();
        HandleFree(buffer);
    }
    if (in) FileClose(in);
    if (err == 0) {
        // A write error may show only at the close, so its result counts. Both files are closed
        // even if the first close fails, and clearing the refs keeps the cleanup from closing them
        // again.
        err = FileClose(out_left);
        const int32_t close_right = FileClose(out_right);
        if (err == 0) err = close_right;
        out_left = out_right = 0;
    }
    if (err == 0) return 1;
    if (created) {
        close_and_delete(out_left, left);
        close_and_delete(out_right, right);
    }
    if (err == kDiskFullErr)
        ShowDiskFullAlert(left.folder, "to create Audiofiles.");
    else
        ReportFileError(err);
    return -1;
}

namespace {

// One attempt of the join into `dest`; answers 0, the error, or 1 when the user chose Skip.
// The user chose a new name for the target: the join starts again with it.
constexpr int32_t kRenamedCode = 2;

// Writes a stereo Wave file from the two open halves. dest changes only when the user picks a new
// name, and kRenamedCode then asks the caller to start again with it. The input refs stay open, so
// another attempt can follow.
int32_t join_into(const AudioFileLayout& layout, FileRef in_left, FileRef in_right, uint32_t mono_bytes,
                  FileSpec& dest) {
    int32_t err = FileCreate(dest);
    if (err == kDuplicateFileErr) {
        const std::string text = FormatAlertText("[1][Wave Stereofile|\"&\"|exists!][Skip|Replace|New name]",
                                                 {dest.name.c_str()});
        const int answer = ShowAlert(1, text.c_str());
        if (answer == 3) {
            FileSpec renamed = dest;
            int32_t index = 0;
            if (!AskSaveAudioFiles(renamed, index, {{kAudioTypeWave, "Wave", {".wav"}}}, {})) return 1;
            dest = renamed;
            return kRenamedCode;
        }
        if (answer != 2) return 1;
        // A refused delete is turned into a cancel, which JoinSplitStereoFile neither reports nor
        // retries on another volume.
        if ((err = DeleteAudioFileIfUnused(dest)) != 0) return kUserCancelled;
        err = FileCreate(dest);
    }
    if (err != 0) return err;

    const int32_t bytes = frame_bytes(layout.bits);
    // Rounds down to whole samples: 1000 bytes at 24 bits give 333 frames and 999 bytes per half.
    const uint32_t frames = mono_bytes / uint32_t(bytes);
    const uint32_t data_bytes = frames * uint32_t(bytes);
    uint8_t header[kMaxHeaderBytes] = {};
    const auto& writer = GetAudioFileHooks().write_header;
    const int32_t header_length =
        writer ? writer(header, kAudioTypeWave, int32_t(frames), layout.rate, 2, layout.bits) : 0;

    FileRef out = 0;
    Handle buffer = nullptr;
    uint32_t block = 0;
    err = FileOpenReadWrite(dest, out);
    if (err == 0) err = FileResize(out, int64_t(header_length) + 2 * int64_t(data_bytes));
    if (err == 0 && header_length > 0) err = convert_write(out, header, 0, uint32_t(header_length));
    if (err == 0) err = ConversionBuffer(buffer, block, layout.bits);
    if (err == 0) {
        uint8_t* base = HandleData(buffer);
        // The buffer is split as in SplitStereoFile but filled the other way: the quarters take
        // the input and the lower half takes the stereo output. A read of at most block / 4 per
        // side therefore fits exactly.
        uint8_t* half_l = base + block / 2;
        uint8_t* half_r = half_l + block / 4;
        progress_show("Converting to Wave Stereo");
        for (uint32_t done = 0; err == 0 && done < data_bytes;) {
            const uint32_t n = std::min(block / 4, data_bytes - done);
            err = FileReadAt(in_left, half_l, int64_t(layout.data_offset) + done, n);
            if (err == 0) err = FileReadAt(in_right, half_r, int64_t(layout.data_offset) + done, n);
            if (err == 0) {
                InterleaveFrames(base, half_l, half_r, int32_t(n / uint32_t(bytes)), layout.bits);
                // Two mono streams go into one, so the output position moves twice as fast as the
                // inputs.
                err = convert_write(out, base, int64_t(header_length) + 2 * int64_t(done), 2 * n);
            }
            done += n;
            progress_step(done, data_bytes, "Converting to Wave Stereo");
        }
        progress_close();
        HandleFree(buffer);
    }
    if (out) {
        const int32_t close_err = FileClose(out);
        if (err == 0) err = close_err;
    }
    // Reached only after dest was created here, so a file the user chose to keep is not deleted.
    if (err != 0) FileDeleteSpec(dest);
    return err;
}

// Only the last extension is replaced, so "take.L.aif" becomes "take.L.wav".
std::string wave_name_of(const std::string& name) {
    std::string base = name;
    const size_t dot = base.rfind('.');
    if (dot != std::string::npos) base.erase(dot);
    return base + ".wav";
}

} // namespace

// Joins two mono files that share one layout, so samples are read from the same offset in both.
// True means the stereo file was written, and only then is dest_out set. Skip and Cancel answer
// false without an error report.
bool JoinSplitStereoFile(const AudioFileLayout& layout, const FileSpec& left, const FileSpec& right,
                         FileSpec* dest_out) {
    FileRef in_left = 0, in_right = 0;
    int32_t err = FileOpenRead(left, in_left);
    if (err == 0) err = FileOpenRead(right, in_right);
    uint32_t size_left = 0, size_right = 0;
    if (err == 0) err = FileGetSize(in_left, &size_left);
    if (err == 0) err = FileGetSize(in_right, &size_right);
    // Checked before mono_bytes is computed, because the unsigned subtraction would wrap for a
    // file shorter than its header.
    if (err == 0 && (size_left < layout.data_offset || size_right < layout.data_offset)) err = kEofErr;
    if (err != 0) {
        if (in_left) FileClose(in_left);
        if (in_right) FileClose(in_right);
        ReportFileError(err);
        return false;
    }
    // The frames both halves hold; a longer half loses its extra frames rather than pairing with zeros.
    uint32_t mono_bytes = std::min(size_left, size_right) - layout.data_offset;
    // A known frame count also keeps chunks after the samples from being read as audio. A count of
    // 0 leaves the length to the file sizes.
    if (layout.frames) mono_bytes = std::min(mono_bytes, layout.frames * uint32_t(frame_bytes(layout.bits)));

    FileSpec dest = left;
    dest.name = wave_name_of(left.name);
    bool asked_record_volume = false;
    for (;;) {
        err = join_into(layout, in_left, in_right, mono_bytes, dest);
        // A new name starts over completely, including the question if that name is taken too.
        if (err == kRenamedCode) continue;
        if (err == 0 || err == 1 || err == kUserCancelled || !is_volume_refusal(err)) break;
        if (err == kDiskFullErr) ShowDiskFullAlert(dest.folder, "to create audio file.");
        const auto& record = GetAudioEngineFileHooks().record_folder;
        const std::string record_folder = record ? record() : std::string();
        // The record folder is offered once, and only if it lies on another drive; on the same one
        // the join would meet the same refusal.
        if (asked_record_volume || record_folder.empty() || DriveNameOf(record_folder) == DriveNameOf(dest.folder))
            break;
        asked_record_volume = true;
        const std::string text =
            FormatAlertText("[2][Should ^P convert|\"&\" to|your Record volume|\"&\"][Cancel|Do it]",
                            {dest.name.c_str(), record_folder.c_str()});
        if (ShowAlert(1, text.c_str()) != 2) {
            err = kUserCancelled;
            break;
        }
        // Only the folder changes. The next round creates the file anew there and asks again if
        // the name exists.
        dest.folder = record_folder;
    }
    FileClose(in_left);
    FileClose(in_right);
    // A full disk has already had its own alert inside the loop, so it is left out here.
    if (err != 0 && err != 1 && err != kUserCancelled && err != kDiskFullErr) ReportFileError(err);
    if (err == 0 && dest_out) *dest_out = dest;
    return err == 0;
}

} // namespace mizar::app
