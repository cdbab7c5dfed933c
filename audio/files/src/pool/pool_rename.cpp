/*
 * Renames an audio file of the pool on disk and carries the new name through to its overview and
 * backup files, its stereo partner and its regions. AudioFileRename fills the one shared state and
 * AudioFileRenameFinish does the work from it: rename_one handles each half, and the regions
 * follow only once the files have moved. Afterwards the state holds the two names the other way
 * round, so a second call of AudioFileRenameFinish renames back.
 */
#include "audio/files/file_renames.h"

#include <cctype>
#include <cstdio>
#include <sys/stat.h>

#include "app/platform/audio_files.h"
#include "app/platform/error_reports.h"
#include "audio/engine/file_drivers.h"
#include "audio/engine/file_names.h"
#include "audio/files/backups.h"
#include "audio/files/file_formats.h"
#include "audio/files/pool_entry.h"
#include "audio/files/pool_locate.h"
#include "audio/files/pool_services.h"
#include "audio/files/sample_editor_commands.h"
#include "platform/core/byteorder.h"

namespace mizar::audio::files {

namespace {

constexpr uint16_t kFileChangedMessage = 515, kFileAndBackupMessage = 557;
constexpr size_t kRegionNameLimit = 30; // the characters a region's name field holds

bool exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

std::string stem_of(const std::string& name) {
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

void set_region_name(uint8_t* r, const std::string& name) {
    std::memset(r + arg::kName, 0, arg::kNameFieldSize - 1);
    std::memcpy(r + arg::kName, name.data(), std::min(name.size(), kRegionNameLimit));
}

// Renames a companion file (overview or backup) when it is there; true when it moved.
bool rename_companion(const std::string& folder, const std::string& from, const std::string& to) {
    // A companion already using the new name is kept, and the old one then stays under its old
    // name.
    if (from == to || !exists(folder + from) || exists(folder + to)) return false;
    return std::rename((folder + from).c_str(), (folder + to).c_str()) == 0;
}

std::string overview_name(std::string name) {
    app::OverviewFileName(name);
    return name;
}

// One file of the rename: the file, then its overview and backup. 0 or the error.
int32_t rename_one(uint8_t* e, const std::string& new_name, const std::string& extension,
                   bool* backup_moved) {
    app::FileSpec old_spec, new_spec;
    const std::string old_file = AudioEntryName(e);
    app::FileSpec here;
    AudioFileGetSpec(here, e);
    const int32_t err =
        FileRenameWithExtension(old_file, new_name, extension, here.folder, &old_spec, &new_spec, e);
    if (err != 0) return err;
    // The entry takes its new name only after the disk rename worked; a companion that cannot
    // follow does not fail the rename.
    AudioEntrySetName(e, new_spec.name);
    rename_companion(here.folder, overview_name(old_file), overview_name(new_spec.name));
    if (rename_companion(here.folder, BackupFileName(old_file), BackupFileName(new_spec.name)))
        *backup_moved = true;
    return 0;
}

} // namespace

AudioRenameState& AudioRename() {
    static AudioRenameState state;
    return state;
}

std::string NameExtension(const std::string& name) {
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot);
}

// Only digits after a dot count as a number: Kick.02 gives Kick, while Kick2 stays as it is.
std::string RegionNameStripNumber(const std::string& name) {
    size_t end = name.size();
    while (end > 0 && std::isdigit(uint8_t(name[end - 1])))
        --end;
    if (end < name.size() && end > 0 && name[end - 1] == '.') return name.substr(0, end - 1);
    return name;
}

// Both specs are optional and are filled before the later checks, so they can be set even when an
// error comes back. An unchanged name answers 0 without touching the disk.
int32_t FileRenameWithExtension(const std::string& old_name, const std::string& new_name,
                                const std::string& extension, const std::string& folder,
                                app::FileSpec* old_spec, app::FileSpec* new_spec, uint8_t* entry) {
    if (new_name.empty()) return -1;
    app::FileSpec from;
    const int32_t made = app::FileSpecMake(0, 0, folder, old_name, from);
    if (old_spec) *old_spec = from;
    if (made != 0) return made;
    app::FileSpec to = from;
    to.name = new_name + extension;
    if (new_spec) *new_spec = to;
    if (to.name == from.name) return 0;
    // The system's rename would silently replace a file of the new name.
    if (exists(to.path())) return app::kDuplicateFileErr;
    // The file is closed for the move and registered again under whichever path is now valid, the
    // old one if the rename failed.
    if (entry) AudioFileClose(entry);
    const int32_t err = app::FileRenamePath(0, from.path(), to.path());
    if (entry) AudioDriversRegisterFile(entry, (err == 0 ? to : from).path());
    return err;
}

void RegionsRename(uint8_t* e, const std::string& old_name, const std::string& new_name) {
    const int32_t n = AudioEntryRegionCount(e);
    for (int32_t i = 0; i < n; ++i) {
        uint8_t* r = RegionAt(e, i);
        const std::string name = AudioRegionName(r);
        if (name.compare(0, old_name.size(), old_name) != 0) continue;
        // What follows the old name must be empty or a dot and digits, so renaming Kick to Snare
        // turns Kick.02 into Snare.02 and leaves Kick2 alone. The second test is for an old name
        // that itself ends in a number, such as Kick.02, which stripping would shorten.
        if (RegionNameStripNumber(name) != old_name && name != old_name) continue;
        set_region_name(r, new_name + name.substr(old_name.size()));
    }
}

// Answers 1 after a rename, 0 when there is nothing to do, or the error, which has then been
// reported already.
int32_t AudioFileRenameFinish() {
    AudioRenameState& st = AudioRename();
    uint8_t* e = AudioFileById(st.id);
    std::string new_name = st.new_name;
    FileNameSanitize(new_name, 0); // a name edit never leaves the file's folder
    if (!e || new_name.empty() || new_name == st.old_name) return 0;
    uint8_t* partner = AudioFilePartner(e);
    if (partner == e) partner = nullptr;
    SampleEditorCloseForFile(e, AudioEntryName(e));
    const std::string old_file = AudioEntryName(e);
    const std::string partner_old = partner ? AudioEntryName(partner) : std::string();
    bool backup_moved = false;
    int32_t err = 0;
    if (partner) {
        // Each half keeps its own side ending, read from the entry names before either changes:
        // Kick.L and Kick.R become Snare.L and Snare.R.
        const std::string own_ext = AudioFileTypeExtension(-1, e),
                          other_ext = AudioFileTypeExtension(-1, partner);
        err = rename_one(e, new_name, own_ext, &backup_moved);
        if (err == 0 && (err = rename_one(partner, new_name, other_ext, &backup_moved)) != 0) {
            // A pair keeps one name: the first half goes back.
            bool ignored = false;
            // err still holds the partner's error, which is the one reported below.
            rename_one(e, stem_of(old_file), NameExtension(old_file), &ignored);
        }
        if (err == 0) {
            // The joined stereo file of the pair follows when there is one.
            app::FileSpec here;
            AudioFileGetSpec(here, e);
            // The joined file is looked for under the bare name with the mono ending of the type,
            // such as Kick.aif.
            std::string joined = st.old_name, renamed = new_name;
            AudioFileTypeExtensionCopy(joined, platform::le32(e + afe::kType));
            AudioFileTypeExtensionCopy(renamed, platform::le32(e + afe::kType));
            rename_companion(here.folder, joined, renamed);
        }
    } else {
        err = rename_one(e, new_name, NameExtension(old_file), &backup_moved);
    }
    if (err != 0) {
        app::FileSpec here;
        AudioFileGetSpec(here, e);
        app::ReportFileErrorWithName(err, here);
        return err;
    }
    RegionsRename(e, st.old_name, new_name);
    if (partner) RegionsRename(partner, st.old_name, new_name);
    // The swap keeps the former name in new_name; old_name is then set again because the sanitised
    // name is the one the file now has.
    st.old_name.swap(st.new_name);
    st.old_name = new_name;
    AudioPoolPost(backup_moved ? kFileAndBackupMessage : kFileChangedMessage, st.id);
    return 1;
}

int32_t AudioFileRename(int32_t id, const std::string& new_name) {
    uint8_t* e = AudioFileById(id);
    if (!e) return 0;
    AudioRenameState& st = AudioRename();
    st.id = id;
    // The stem is stored because region names are compared without the file's ending.
    st.old_name = stem_of(AudioEntryName(e));
    st.new_name = new_name;
    return AudioFileRenameFinish();
}

} // namespace mizar::audio::files
