/*
 * Finds a pool entry's file on disk, reads its format, and adds or replaces entries by the same
 * route. A locate tries the stored folder, then the folder where an earlier missing file turned
 * up, then the song's folder, and only then asks; the file it opens is closed again before it
 * returns. New files are first located in a temporary entry outside the pool, which is copied in
 * once that succeeds. The shared AudioLocateState carries the silent mode, the stereo answer and
 * the names of the split halves between these calls, so the names must be read before another
 * stereo check replaces them.
 */
#include "audio/files/pool_locate.h"

#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "app/platform/alert.h"
#include "app/platform/audio_files.h"
#include "app/platform/drive_list.h"
#include "app/platform/error_reports.h"
#include "app/platform/folder_scan.h"
#include "app/platform/preferences_block.h"
#include "audio/engine/file_drivers.h"
#include "audio/engine/file_names.h"
#include "audio/engine/prefs_check.h"
#include "audio/files/file_formats.h"
#include "audio/files/overview.h"
#include "audio/files/pool_add.h"
#include "audio/files/pool_entry.h"
#include "platform/core/atomic_file.h"
#include "platform/core/byteorder.h"

namespace mizar::audio::files {

using platform::le16;
using platform::le32;
using platform::put_le16;
using platform::put_le32;

namespace {

// Stands as the error when no open was tried because the stored folder is not absolute. It is not
// 0, so the entry counts as not found.
constexpr int32_t kNoDriveErr = -35;
// The drive search stops at this many matches over all drives together, before they are ranked.
constexpr size_t kMaxMatches = 10;

std::function<std::string()>& recording_folder_source() {
    static std::function<std::string()> source;
    return source;
}

int32_t frames_of(const uint8_t* e) {
    return int32_t(le32(e + afe::kFrames));
}
int16_t channels_of(const uint8_t* e) {
    return int16_t(le16(e + afe::kChannels));
}

// A folder of this system: absolute. One of another platform ("D:\Audio\") names no drive here.
bool is_local_folder(const std::string& folder) {
    return !folder.empty() && folder[0] == '/';
}

// An empty folder stays empty; a slash added to it would name the root.
std::string with_slash(std::string folder) {
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder;
}

// Opens the entry's file at folder + its name; 0 and the entry's file reference set.
int32_t try_open(uint8_t* e, const std::string& folder) {
    // The volume is a signed 16-bit field and is widened with its sign: 0xFFFF becomes 0xFFFFFFFF,
    // not 0x0000FFFF.
    app::FileSpec spec{uint32_t(int16_t(le16(e + afe::kVolume))), with_slash(folder), AudioEntryName(e)};
    app::FileRef ref = 0;
    const int32_t err = app::FileOpenRead(spec, ref);
    if (err == 0) put_le16(e + afe::kFileRef, uint16_t(ref));
    return err;
}

// A reference of 0 means that no file is open, so a second call on the same entry does nothing.
void close_file(uint8_t* e) {
    const app::FileRef ref = app::FileRef(le16(e + afe::kFileRef));
    if (ref > 0) app::FileClose(ref);
    put_le16(e + afe::kFileRef, 0);
}

// Only the entry's own fields are zeroed; no driver is called here to release what a handle refers
// to.
void clear_engine_fields(uint8_t* e) {
    put_le32(e + afe::kEngine518, 0);
    put_le32(e + afe::kDriverHandle31, 0);
    put_le32(e + afe::kEngine526, 0);
    e[afe::kEngine535] = 0;
    put_le32(e + afe::kDriverHandle3, 0);
    put_le32(e + afe::kDriverHandleNative, 0);
}

void set_folder(uint8_t* e, const std::string& folder) {
    app::FileSpec spec;
    AudioFileGetSpec(spec, e);
    spec.folder = with_slash(folder);
    AudioFileSetSpec(e, spec);
}

// What a failed locate puts back.
struct SavedLocation {
    uint8_t bytes[afe::kHeadSize];
    explicit SavedLocation(const uint8_t* e) { std::memcpy(bytes, e, sizeof bytes); }
    // Only name, folder, path form, volume and folder id go back. Format fields, the online mark
    // and the cleared handles stay as the locate left them.
    void restore(uint8_t* e) const {
        std::memcpy(e + afe::kName, bytes + afe::kName, afe::kNameField);
        std::memcpy(e + afe::kFolder, bytes + afe::kFolder, afe::kFolderField);
        e[afe::kPathForm] = bytes[afe::kPathForm];
        std::memcpy(e + afe::kVolume, bytes + afe::kVolume, 2);
        std::memcpy(e + afe::kFolderId, bytes + afe::kFolderId, 4);
    }
};

bool split_preference() {
    return app::Preferences().bytes[prefs::kAudio8820] & 0x10;
}

app::AudioFileLayout layout_of(const uint8_t* e) {
    app::AudioFileLayout l;
    l.type = le32(e + afe::kType);
    l.channels = channels_of(e);
    l.bits = int16_t(le16(e + afe::kBits));
    l.rate = le32(e + afe::kRate);
    l.data_offset = le32(e + afe::kDataOffset);
    l.frames = le32(e + afe::kFrames);
    return l;
}

// Step 9's stereo branch: 1 use the file, 0 split halves ready, -1 fail.
int32_t stereo_check(uint8_t* e, const app::FileSpec& spec) {
    if (channels_of(e) > 2) {
        app::ShowAlert(1, kAlertMonoStereo);
        return -1;
    }
    // The file is used whole when no driver is reported in others and the split preference is off,
    // or when it has exactly kOverviewFramesPerPair frames. Otherwise two mono halves are needed.
    int32_t others = 0;
    AudioDriversInterleavedMask(&others);
    if ((others == 0 && !split_preference()) || frames_of(e) == kOverviewFramesPerPair) return 1;
    AudioLocateState& L = AudioLocate();
    // The names of the halves go into the shared state because AudioFileAddFromSpec reads them
    // there after a result of 0.
    L.split_left = L.split_right = spec;
    SplitStereoNamesMark(L.split_left, L.split_right);
    // Halves already on disk are taken as they are: no question, no new split, and no comparison
    // with the stereo file.
    if (AudioFileExists(L.split_left) == 0 && AudioFileExists(L.split_right) == 0) return 0;
    int32_t answer = L.stereo_answer;
    if (answer != kStereoLoad && answer != kStereoConvert) {
        const bool batch = answer == kStereoBatch;
        answer = app::ShowAlertFormatted(
            1, kAlertStereo, {AudioEntryName(e).c_str(), batch ? " (All)" : "", batch ? "|Convert All" : ""});
        // In a batch the reply replaces the batch mark: load or convert then holds for the files
        // that follow, while another reply lets the alert come up again.
        if (L.stereo_answer != kStereoAsk) L.stereo_answer = answer;
    }
    if (answer == 1) return -1;
    if (answer == kStereoLoad) return 1;
    // Any reply other than 1 or load ends here and writes the halves; a negative result of the
    // split fails the entry.
    return app::SplitStereoFile(layout_of(e), spec, L.split_left, L.split_right) >= 0 ? 0 : -1;
}

} // namespace

AudioLocateState& AudioLocate() {
    static AudioLocateState state;
    return state;
}

// Everything returns to its default in one step, a remembered stereo answer and the file chooser
// included.
void AudioLocateReset() {
    AudioLocate() = AudioLocateState{};
}

// The result is an error code, so 0 means the file is there. It is tested by opening it, and a
// file that cannot be read counts as missing.
int32_t AudioFileExists(const app::FileSpec& spec) {
    app::FileRef ref = 0;
    const int32_t err = app::FileOpenRead(spec, ref);
    if (err == 0) app::FileClose(ref);
    return err;
}

void AudioFileEntryClearLocation(uint8_t* e) {
    set_folder(e, "");
    // Zeroed after the spec is written, so the fields end up with these values whatever that write
    // left in them.
    std::memset(e + afe::kFolder, 0, afe::kFolderField);
    put_le16(e + afe::kVolume, 0);
    put_le32(e + afe::kFolderId, 0);
    e[afe::kPathForm] = 2;
}

// The handles are cleared for an offline entry too, but only an online one whose file still opens
// is given to the drivers again.
void AudioFileEntryReRegister(uint8_t* e) {
    clear_engine_fields(e);
    if (!e[afe::kOnline]) return;
    app::FileSpec spec;
    AudioFileGetSpec(spec, e);
    if (AudioFileExists(spec) == 0) AudioDriversRegisterFile(e, spec.path());
}

// Returns 1 when the file can be used as it is, 0 when its split halves take its place (only with
// stereo_handling), and -1 on failure. Without a state only the stored folder is tried, and
// nothing is asked about a missing file.
int32_t AudioFileLocate(uint8_t* e, AudioSearchState* state, bool stereo_handling) {
    if (!e) return -1;
    AudioLocateState& L = AudioLocate();
    clear_engine_fields(e);
    // The reference to the overview is dropped, not disposed of. A caller whose entry still has
    // one must release it first, as AudioPoolReload does.
    put_le32(e + afe::kOverview, 0);
    put_le32(e + afe::kOverviewSize, 0);
    // Offline from the start, so each early return below leaves the entry offline, a hidden one
    // included.
    e[afe::kOnline] = 0;
    if (int8_t(e[afe::kSelection]) < 0) return -1;
    const SavedLocation saved(e);
    app::FileSpec spec;
    AudioFileGetSpec(spec, e);
    const std::string former_folder = spec.folder;

    int32_t err = kNoDriveErr;
    if (is_local_folder(spec.folder)) {
        // A folder whose drive has no driver family is refused before the open. Nothing of the
        // location has changed yet, so there is nothing to restore.
        if (AudioDriveFamilyMask(spec.folder) == 0) {
            app::ShowAlertFormatted(1, kAlertDriveRefused,
                                    {spec.name.c_str(), app::DriveNameOf(spec.folder).c_str()});
            return -1;
        }
        err = try_open(e, spec.folder);
    }
    bool found = err == 0;
    // Once one file has turned up in a new folder, the next missing ones are tried there before
    // any question: after a.wav is found in /new/, b.wav is looked for as /new/b.wav.
    if (!found && state && state->found_elsewhere) {
        found = try_open(e, state->folder) == 0;
        if (found) set_folder(e, state->folder);
    }
    if (!found && state && !state->song_folder.empty()) {
        std::string name = spec.name;
        // Sanitizing may change the name, so the entry takes the new name, but only once a file
        // has opened under it.
        FileNameSanitize(name, 0);
        const app::FileSpec beside{0, with_slash(state->song_folder), name};
        app::FileRef ref = 0;
        if (app::FileOpenRead(beside, ref) == 0) {
            put_le16(e + afe::kFileRef, uint16_t(ref));
            AudioEntrySetName(e, name);
            set_folder(e, beside.folder);
            state->found_elsewhere = 1;
            state->folder = beside.folder;
            found = true;
        }
    }
    if (!found) {
        // A missing fade file fails without a question or a report.
        if (e[afe::kFadeFile]) return saved.restore(e), -1;
        if (!state) {
            app::ReportFileErrorWithName(err, spec);
            return saved.restore(e), -1;
        }
        // A negative answer means the user has ended the questions, so the remaining missing files
        // fail quietly.
        if (state->answer < 0 || AudioPreferenceWord() != 0x41) return saved.restore(e), -1;
        // Enter skips: a search of every drive is never started by default.
        int32_t answer = 1;
        // With 2 the alert has the first set of buttons, and its button 2 stores -1, which ends
        // the questions for the whole run.
        if (state->answer == 2) {
            answer = app::ShowAlertFormatted(2, kAlertNotFound, {spec.name.c_str(), kButtonsFirst});
            if (answer == 2) {
                state->answer = -1;
                return saved.restore(e), -1;
            }
        } else if (state->answer != 1) {
            answer = app::ShowAlertFormatted(2, kAlertNotFound, {spec.name.c_str(), kButtonsLater});
        }
        // A kept 1 sends later missing files to the drive search without asking. A 2 from the
        // later buttons skips this file only, and the next missing one gets the first set of
        // buttons again.
        state->answer = int16_t(answer);
        if (answer == 2) return saved.restore(e), -1;
        app::FileSpec chosen;
        bool have = false;
        if (answer == 1) {
            have = AudioFileSearchDrives(chosen, e, former_folder) == 1;
        } else if (L.choose_file) {
            // The chooser starts from the missing file's spec and may change it; a result of 0
            // means that nothing was chosen.
            chosen = spec;
            have = L.choose_file(chosen) != 0;
        }
        app::FileRef ref = 0;
        if (!have || app::FileOpenRead(chosen, ref) != 0) {
            app::ShowAlertFormatted(1, kAlertNotFound, {spec.name.c_str(), kButtonsContinue});
            // A search that found nothing takes the standing 1 back, so the next missing file asks
            // before the drives are searched again.
            if (state->answer == 1) state->answer = 0;
            return saved.restore(e), -1;
        }
        put_le16(e + afe::kFileRef, uint16_t(ref));
        AudioEntrySetName(e, chosen.name);
        set_folder(e, chosen.folder);
        state->found_elsewhere = 1;
        state->folder = chosen.folder;
    }

    // Read again because the name and folder may have changed since the first read.
    AudioFileGetSpec(spec, e);
    int32_t result = AudioFileDetectType(e, spec, L.silent ? -1 : 0) > 0 ? 1 : -1;
    if (result > 0 && frames_of(e) == 0) {
        app::ShowAlertFormatted(1, kAlertEmpty, {spec.name.c_str()});
        result = -1;
    }
    if (result > 0 && channels_of(e) > 1) {
        // Closed before the stereo check, which works from the spec. The close further down then
        // finds 0 and does nothing.
        close_file(e);
        if (stereo_handling) result = stereo_check(e, spec);
    }
    // A silent locate stops short of this; entered() does the same work later, once the file has
    // its place in the pool.
    if (result == 1 && !L.silent) {
        e[afe::kOnline] = 1;
        if (!e[afe::kFadeFile] && frames_of(e) != kOverviewFramesPerPair)
            OverviewLoad(e, nullptr, true, false);
    }
    close_file(e);
    if (result < 0) {
        // The search may already have written a new name and folder, so a file that opened but
        // could not be used must not leave them behind.
        saved.restore(e);
        return result;
    }
    if (result == 1 && !L.silent) AudioDriversRegisterFile(e, spec.path());
    return result;
}

// --- The drive search ---

int32_t AudioSearchScore(const AudioSearchMatch& m, uint32_t entry_type, uint32_t recorded_size) {
    // A folder this long scores -1 and ranks last, since any other match gets at least 8 from the
    // size tests. Size outweighs everything else: an equal size alone gives 32, a larger file with
    // all other points 16+4+2+1 = 23, a smaller one 15.
    if (m.spec.folder.size() >= 128) return -1;
    int32_t score = 0;
    if (m.type == entry_type) score += 1;
    if (m.allowed) score += 2;
    if (m.same_drive) score += 4;
    if (m.size < recorded_size) score += 8;
    if (m.size > recorded_size) score += 16;
    if (m.size == recorded_size) score += 32;
    return score;
}

void AudioSearchSort(std::vector<AudioSearchMatch>& matches, uint32_t entry_type, uint32_t recorded_size) {
    // Stable, so matches with equal scores stay in the order in which the drives were searched.
    std::stable_sort(matches.begin(), matches.end(),
                     [&](const AudioSearchMatch& a, const AudioSearchMatch& b) {
                         return AudioSearchScore(a, entry_type, recorded_size) >
                                AudioSearchScore(b, entry_type, recorded_size);
                     });
}

int32_t AudioFileSearchDrives(app::FileSpec& out, uint8_t* e, const std::string& former_folder) {
    const std::string name = AudioEntryName(e);
    const uint32_t type = le32(e + afe::kType);
    // Empty for a folder of another platform, and then no match gets the points for the same
    // drive.
    const std::string former_drive = is_local_folder(former_folder) ? app::DriveNameOf(former_folder) : "";
    std::vector<AudioSearchMatch> matches;
    app::FolderScan* scan = app::FolderScanNew();
    for (std::string drive = app::DriveListFirst(0); !drive.empty() && matches.size() < kMaxMatches;
         drive = app::DriveListNext()) {
        for (const app::FolderScanEntry* f = app::FolderScanFirst(
                 scan, drive, app::kFolderScanExactName | app::kFolderScanOneFileSystem, name);
             f && matches.size() < kMaxMatches; f = app::FolderScanNext(scan)) {
            const uint32_t t = app::FolderScanHasKnownExtension(scan);
            // A known extension of another type rules the file out. Without a known extension it
            // stays in, but misses the point for the type.
            if (t != 0 && t != type) continue;
            AudioSearchMatch m;
            m.spec = {0, f->folder, f->name};
            m.size = f->size;
            m.type = t;
            m.allowed = AudioDriveFamilyMask(f->folder) != 0;
            m.same_drive = !former_drive.empty() && drive == former_drive;
            matches.push_back(std::move(m));
        }
    }
    app::FolderScanDelete(scan);
    if (matches.empty()) return 0;
    AudioSearchSort(matches, type, le32(e + afe::kFileSize));
    // A single match is taken without asking.
    size_t pick = 0;
    if (matches.size() == 2) {
        const int a = app::ShowAlertFormatted(
            1, "[1][\"@\" was found twice.||1. @||2. @][1|2|Cancel]",
            {name.c_str(), matches[0].spec.path().c_str(), matches[1].spec.path().c_str()});
        if (a < 1 || a > 2) return 0;
        pick = size_t(a - 1);
    } else if (matches.size() > 2) {
        // Only the three best are offered, even if more were found; this is why the sort has to
        // come first. Button 1 stands for index 0, and any reply outside 1 to 3 cancels.
        const int a =
            app::ShowAlertFormatted(1, "[1][\"@\" was found several times.||1. @||2. @||3. @][1|2|3|Cancel]",
                                    {name.c_str(), matches[0].spec.path().c_str(),
                                     matches[1].spec.path().c_str(), matches[2].spec.path().c_str()});
        if (a < 1 || a > 3) return 0;
        pick = size_t(a - 1);
    }
    out = matches[pick].spec;
    return 1;
}

// --- Split pairs ---

int32_t AudioFileSplitPairPrepare(uint8_t* e, int32_t, app::FileSpec* left, app::FileSpec* right,
                                  bool only_check) {
    // Anything but a two-channel entry gives 0 and leaves left and right untouched.
    if (!e || channels_of(e) != 2) return 0;
    app::FileSpec spec, l, r;
    AudioFileGetSpec(spec, e);
    l = r = spec;
    SplitStereoNamesMark(l, r);
    // The names are handed out before the files are tested, so a caller gets them even when
    // only_check ends in 0.
    if (left) *left = l;
    if (right) *right = r;
    if (AudioFileExists(l) == 0 && AudioFileExists(r) == 0) return 1;
    if (only_check) return 0;
    return app::SplitStereoFile(layout_of(e), spec, l, r) >= 0 ? 1 : 0;
}

void AudioFileLinkPair(int32_t left_id, int32_t right_id) {
    uint8_t* l = AudioFileById(left_id);
    uint8_t* r = AudioFileById(right_id);
    if (!l || !r) return;
    // The partner is stored as its id plus 4, because 0 is a valid id and a field of 0 has to mean
    // no partner. With left 8 and right 12, the left holds 16 and the right 12.
    put_le32(l + afe::kPartner, uint32_t(right_id + 4));
    put_le32(r + afe::kPartner, uint32_t(left_id + 4));
    l[afe::kSide] = 0;
    r[afe::kSide] = 1;
    for (uint8_t* e : {l, r}) {
        uint8_t* region = RegionAt(e, 0);
        std::string n = AudioRegionName(region);
        AudioFileTypeMatchExtension(n, 1);
        // At most kNameFieldSize - 2 bytes are copied into the cleared part, so a zero always ends
        // the name; the field's last byte is not touched.
        std::memset(region + arg::kName, 0, arg::kNameFieldSize - 1);
        std::memcpy(region + arg::kName, n.data(), std::min<size_t>(n.size(), arg::kNameFieldSize - 2));
    }
    // The left file must not carry the higher creation number: left 7 and right 5 become left 5
    // and right 7.
    if (le16(r + afe::kCreation) < le16(l + afe::kCreation)) {
        const uint16_t c = le16(l + afe::kCreation);
        put_le16(l + afe::kCreation, le16(r + afe::kCreation));
        put_le16(r + afe::kCreation, c);
    }
}

namespace {

// A temporary entry for a spec, located silently: the locate's result.
int32_t probe(std::vector<uint8_t>& e, const app::FileSpec& spec, uint32_t type, bool stereo_handling) {
    e.assign(afe::kInitSize, 0);
    AudioFileEntryInit(e.data(), spec, type ? type : kTypeRaw);
    AudioLocateState& L = AudioLocate();
    const bool was = L.silent;
    // Keeps the locate from putting the temporary entry online, loading its overview or
    // registering it with the drivers. The former value is put back afterwards, so an outer silent
    // run stays silent.
    L.silent = true;
    const int32_t r = AudioFileLocate(e.data(), nullptr, stereo_handling);
    L.silent = was;
    if (r > 0) {
        uint8_t* region = RegionAt(e.data(), 0);
        // A first region without a length is made to span the whole file; a length already set is
        // kept.
        if (le32(region + arg::kLength) == 0) put_le32(region + arg::kLength, le32(e.data() + afe::kFrames));
    }
    return r;
}

// A file that entered the pool: online, its overview loaded or built.
void entered(int32_t id) {
    // Does for an entry in the pool what the silent locate left out: the online mark, the overview
    // and the drivers.
    uint8_t* e = AudioFileById(id);
    if (!e) return;
    e[afe::kOnline] = 1;
    if (frames_of(e) != kOverviewFramesPerPair) OverviewLoad(e, nullptr, true, false);
    app::FileSpec spec;
    AudioFileGetSpec(spec, e);
    AudioDriversRegisterFile(e, spec.path());
}

// Takes the new file's location and format into the entry being replaced.
int32_t replace_with(uint8_t* old, const uint8_t* t, const app::FileSpec& spec) {
    // Each path of this function returns 0, refused or done, so the result does not tell whether
    // the entry changed.
    if (AudioFileFindSame(spec) >= 0) {
        app::ShowAlertFormatted(1, kAlertIncluded, {spec.name.c_str()});
        return 0;
    }
    if (channels_of(old) != channels_of(t)) {
        app::ShowAlert(1, kAlertMonoStereo);
        return 0;
    }
    const int32_t frames = frames_of(t);
    // Only button 2 accepts a shorter file. The question comes before the first write, so a
    // refusal leaves the entry as it was.
    if (frames_of(old) > frames && app::ShowAlertFormatted(1, kAlertSmaller, {spec.name.c_str()}) != 2)
        return 0;
    // Fields are copied one by one, not the whole head, so that the old entry keeps its regions,
    // selection and partner.
    std::memcpy(old + afe::kName, t + afe::kName, afe::kNameField);
    std::memcpy(old + afe::kFolder, t + afe::kFolder, afe::kFolderField);
    old[afe::kOnline] = t[afe::kOnline];
    old[afe::kPathForm] = t[afe::kPathForm];
    for (uint32_t f : {afe::kType, afe::kFileSize, afe::kDataOffset, afe::kFrames, afe::kRate})
        std::memcpy(old + f, t + f, 4);
    std::memcpy(old + afe::kChannels, t + afe::kChannels, 2);
    std::memcpy(old + afe::kVolume, t + afe::kVolume, 2);
    std::memcpy(old + afe::kFolderId, t + afe::kFolderId, 4);
    const int32_t id = AudioFileIdOfEntry(old);
    int32_t changed = 0;
    const int32_t count = AudioEntryRegionCount(old);
    for (int32_t i = 0; i < count; ++i) {
        uint8_t* r = RegionAt(old, i);
        if (int8_t(r[arg::kState]) == arg::kDeleted) continue;
        bool touched = false;
        int32_t start = int32_t(le32(r + arg::kStart)), length = int32_t(le32(r + arg::kLength));
        // Regions are fitted to the new length. With 1000 frames, a region at 800 of length 400 is
        // cut to 200, while one at 1200 no longer fits at all and becomes the whole file, 0 to
        // 1000.
        if (start >= frames) {
            start = 0;
            length = 0;
            touched = true;
        }
        if (start + length > frames) {
            length = frames - start;
            touched = true;
        }
        if (length <= 0) {
            start = 0;
            length = frames;
            touched = true;
        }
        if (int32_t(le32(r + arg::kAnchor)) < 0) {
            put_le32(r + arg::kAnchor, 0);
            touched = true;
        }
        if (touched) {
            put_le32(r + arg::kStart, uint32_t(start));
            put_le32(r + arg::kLength, uint32_t(length));
            ++changed;
        }
    }
    if (changed) app::ShowAlertFormatted(1, kAlertRegionsChanged, {changed});
    entered(id);
    return 0;
}

} // namespace

int32_t AudioFileAddSplitPair(const app::FileSpec& left, const app::FileSpec& right) {
    std::vector<uint8_t> l, r;
    // Both halves must be usable before either enters the pool, so a failure here leaves the pool
    // unchanged.
    if (probe(l, left, 0, false) != 1 || probe(r, right, 0, false) != 1) return -1;
    // The right region takes the left one's length, since a pair plays its regions side by side.
    put_le32(RegionAt(r.data(), 0) + arg::kLength, le32(RegionAt(l.data(), 0) + arg::kLength));
    const int32_t lid = AudioFileEntryAdd(l.data(), int32_t(l.size()), true);
    if (lid < 0) return -1;
    AudioPoolResort();
    const int32_t rid = AudioFileEntryAdd(r.data(), int32_t(r.size()), true);
    if (rid < 0) {
        // The left half is taken out again, so that no single half of a pair stays in the pool.
        AudioFileEntryRemove(AudioFileById(lid), lid);
        return -1;
    }
    AudioFileLinkPair(lid, rid);
    AudioPoolResort();
    entered(lid);
    entered(rid);
    return lid;
}

// Returns the new entry's id, 0 after a replacement, or -1 on failure; as 0 is also a valid id,
// the caller has to know which of the two it asked for. A given spec comes first, then the
// location of the entry to replace.
int32_t AudioFileAddFromSpec(uint8_t* replace, int32_t, const app::FileSpec* given, uint32_t type,
                             bool use_given_spec) {
    app::FileSpec spec;
    if (given) {
        spec = *given;
    } else if (replace) {
        AudioFileGetSpec(spec, replace);
        if (!use_given_spec) {
            // The chooser's result is the file type, and 0 means cancelled. Having no chooser
            // counts as the same.
            type = AudioLocate().choose_file ? AudioLocate().choose_file(spec) : 0;
            if (type == 0) return -1;
        }
    } else {
        return -1;
    }
    std::vector<uint8_t> t;
    // Stereo handling is on only for a new file; a replacement is never split.
    const int32_t found = probe(t, spec, type, replace == nullptr);
    if (found < 0) return -1;
    AudioFileGetSpec(spec, t.data());
    if (found == 1 && replace) return replace_with(replace, t.data(), spec);
    // The split names are passed as references into the shared state. That works because the
    // probes in AudioFileAddSplitPair run without stereo handling and so do not overwrite them.
    if (found == 0)
        return replace ? -1 : AudioFileAddSplitPair(AudioLocate().split_left, AudioLocate().split_right);

    const int32_t id = AudioFileEntryAdd(t.data(), int32_t(t.size()), true);
    if (id < 0) return -1;
    std::string stem = spec.name;
    const int32_t side = AudioFileTypeMatchExtension(stem, 0);
    if (side >= 0) {
        app::FileSpec other = spec;
        // Extensions of a pair have neighbouring indices, the odd one being the right side, so
        // side ^ 1 gives the other half: 2 and 3 lead to each other.
        other.name = stem.substr(0, stem.size() - AudioFileTypeExtension(side, nullptr).size()) +
                     AudioFileTypeExtension(side ^ 1, nullptr);
        std::vector<uint8_t> p;
        // The other half comes along only if it is not in the pool yet, can be used as it is and
        // has the same number of frames. Otherwise the file is added alone.
        if (AudioFileFindSame(other) < 0 && probe(p, other, 0, false) == 1 &&
            frames_of(p.data()) == frames_of(t.data())) {
            AudioPoolResort();
            const int32_t pid = AudioFileEntryAdd(p.data(), int32_t(p.size()), true);
            if (pid >= 0) {
                if (side & 1)
                    AudioFileLinkPair(pid, id);
                else
                    AudioFileLinkPair(id, pid);
                entered(pid);
            }
        }
    }
    AudioPoolResort();
    entered(id);
    return id;
}

// With no spec given and use_given_spec false, the call goes through the file chooser; a null
// entry gives -1.
int32_t AudioFileReplaceAsk(uint8_t* e) {
    return AudioFileAddFromSpec(e, 0, nullptr, 0, false);
}

int32_t AudioFileIdOfSpec(const app::FileSpec& spec) {
    // Names that differ only in case are two files here: the exact one wins over the first alike.
    int32_t alike = -1;
    for (uint32_t id = 0; id < AudioFileTableSize() && id <= 0x7FFC; id += 4) {
        uint8_t* e = AudioFileById(int32_t(id));
        // Hidden entries are passed over, so a file held only by one of them counts as not in the
        // pool.
        if (!e || int8_t(e[afe::kSelection]) < 0) continue;
        app::FileSpec held;
        AudioFileGetSpec(held, e);
        if (held.name == spec.name && held.folder == spec.folder) return int32_t(id);
        if (alike < 0 && strcasecmp(held.name.c_str(), spec.name.c_str()) == 0 &&
            strcasecmp(held.folder.c_str(), spec.folder.c_str()) == 0)
            alike = int32_t(id);
    }
    return alike;
}

// --- Folders and files ---

int32_t FolderFindByExtension(const app::FileSpec& folder, const std::string& extension, int32_t maximum,
                              int32_t* count, std::vector<app::FileSpec>* found) {
    // A name in the spec is taken as a subfolder to search, not as a file.
    app::FileSpec root = folder;
    if (!root.name.empty()) FolderSpecMakeSubfolder(root);
    // A leading star is dropped: "*.wav" is searched as ".wav".
    std::string ext = !extension.empty() && extension[0] == '*' ? extension.substr(1) : extension;
    // The count runs on from the caller's value, so maximum limits the total over several calls:
    // with 8 already counted and a maximum of 10, at most 2 are added.
    int32_t n = count ? *count : 0;
    app::FolderScan* scan = app::FolderScanNew();
    for (const app::FolderScanEntry* f =
             app::FolderScanFirst(scan, root.folder, app::kFolderScanExtension, ext);
         f && n < maximum; f = app::FolderScanNext(scan)) {
        if (found) found->push_back({0, f->folder, f->name});
        ++n;
    }
    app::FolderScanDelete(scan);
    if (count) *count = n;
    return 0;
}

void SetRecordingFolderSource(std::function<std::string()> source) {
    recording_folder_source() = std::move(source);
}

// Without a source the folder stays empty, and no slash is added to it.
app::FileSpec RecordingFolderSpec() {
    const auto& source = recording_folder_source();
    return {0, with_slash(source ? source() : std::string()), {}};
}

int32_t HandleWriteToFile(app::Handle h, const app::FileSpec& spec, const uint8_t* e) {
    if (!h) return -1;
    const int64_t held = int64_t(app::HandleGetSize(h));
    int64_t bytes = e ? int64_t(le32(e + afe::kFrames)) : held;
    // Held to the handle's size, so the write never reads past the end of its data.
    bytes = std::clamp<int64_t>(bytes, 0, held);
    // A file already of that name stays whole until the new one is written in full.
    app::HandleLock(h);
    const bool written = platform::WriteFileAtomically(spec.path(), app::HandleData(h), size_t(bytes));
    // Saved at once, because unlocking the handle may change errno before it is turned into an
    // error code.
    const int saved_errno = errno;
    app::HandleUnlock(h);
    return written ? 0 : app::FileErrorFromErrno(saved_errno);
}

namespace {
bool& files_found_elsewhere() {
    static bool found = false;
    return found;
}
} // namespace

// Reading the mark also clears it: after a run that found files elsewhere, the first call gives
// true and the next false.
bool AudioPoolTakeFilesFoundElsewhere() {
    return std::exchange(files_found_elsewhere(), false);
}

int32_t AudioPoolLocateAll(const std::string& song_path) {
    // One state serves the whole run, so an answer or a folder found for one file carries over to
    // the files after it.
    AudioSearchState state;
    // "/songs/a" gives "/songs/". A path without a slash, such as the empty one from
    // AudioPoolReload, leaves the folder empty and the locate skips that step.
    if (const size_t slash = song_path.find_last_of('/'); slash != std::string::npos)
        state.song_folder = song_path.substr(0, slash + 1);
    int32_t found = 0;
    for (uint32_t id = 0; id < AudioFileTableSize() && id <= 0x7FFC; id += 4) {
        uint8_t* e = AudioFileById(int32_t(id));
        if (!e || int8_t(e[afe::kSelection]) < 0) continue;
        // Stereo handling is off, so this run never splits a file and gets no result of 0.
        const int32_t r = AudioFileLocate(e, &state, false);
        if (r == 1) ++found;
    }
    // The mark is only set here, never cleared, so a later run without such files does not hide it
    // before it has been taken.
    if (state.found_elsewhere) files_found_elsewhere() = true;
    return found;
}

} // namespace mizar::audio::files
