/*
 * Moves pool entries to another folder or to copies of their files, and keeps the entries and the
 * open songs pointing at the right place. The commands share one CopyDestinationState:
 * CopyEntryToDestination makes a copy and notes it under the entry's id in `pending`, and
 * RelinkEntryToCopies later points the entry, and its partner, at what was noted. MoveOrCopyEntry
 * first tries a plain rename through MoveAudioFile and otherwise copies, relinks and deletes the
 * original. Changes of location pass through AudioFileRelink, which goes back to the old file if
 * the new one can't be read.
 */
#include "audio/files/file_moves.h"

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>

#include "app/platform/alert.h"
#include "app/platform/audio_files.h"
#include "audio/files/backups.h"
#include "audio/files/file_formats.h"
#include "audio/files/pool_entry.h"
#include "audio/files/pool_locate.h"
#include "audio/files/pool_services.h"
#include "platform/core/byteorder.h"
#include "song/model_state.h"

namespace mizar::audio::files {

namespace {

using platform::le32;

// Indexed by the destination's format: 0 keeps the file's type, 1 is WAVE and 2 is AIFF. The save
// dialog of the editor's copies counts differently, with 0 for WAVE.
constexpr uint32_t kFormatTypes[] = {0, kTypeWave, kTypeAiff};

// The entry must be online, and the top bit of its selection byte must be clear; values from 0x80
// up read as negative and are passed over.
bool usable(const uint8_t* e) {
    return e && e[afe::kOnline] && int8_t(e[afe::kSelection]) >= 0;
}

app::FileSpec spec_of(uint8_t* e) {
    app::FileSpec s;
    AudioFileGetSpec(s, e);
    return s;
}

// stat follows links, so a link whose target is gone counts as not existing.
bool exists(const app::FileSpec& s) {
    struct stat st;
    return ::stat(s.path().c_str(), &st) == 0;
}

bool stat_of(const std::string& path, struct stat* st) {
    return ::stat((path.empty() ? std::string("/") : path).c_str(), st) == 0;
}

uint32_t command_type() {
    const int32_t f = CopyDestination().format;
    return f >= 0 && f < 3 ? kFormatTypes[f] : 0;
}

// Moves the overview companion beside the file; one that can't follow is rebuilt when needed.
void move_overview(const app::FileSpec& from, const app::FileSpec& to) {
    std::string a = from.name, b = to.name;
    app::OverviewFileName(a);
    app::OverviewFileName(b);
    // The result is dropped on purpose, because a missing overview must not fail the move.
    std::rename((from.folder + a).c_str(), (to.folder + b).c_str());
}

// Asks before a file at the target is replaced: 1 go on (it is gone), -1 cancelled or still there.
int32_t clear_target(const app::FileSpec& target) {
    if (!exists(target)) return 1;
    if (app::ShowAlertFormatted(1, kAlertFileExists, {target.name.c_str()}) != 2) return -1;
    if (app::DeleteAudioFileIfUnused(target) != 0 || exists(target)) return -1;
    return 1;
}

struct PropagateContext {
    song::SongArena* skip;
    app::FileSpec from, to;
};

int32_t relink_in_song(intptr_t argument) {
    auto* c = reinterpret_cast<PropagateContext*>(argument);
    // The song that was current when the walk began is skipped, because its entry has been
    // relinked by the caller already.
    if (song::CurrentSong() == c->skip) return 0;
    const int32_t id = AudioFileIdOfSpec(c->from);
    uint8_t* e = id >= 0 ? AudioFileById(id) : nullptr;
    if (!e) return 0;
    // Closed before the spec changes, so that no open reference to the old file stays with the
    // entry under its new location.
    AudioFileClose(e);
    AudioFileSetSpec(e, c->to);
    AudioFileEntryReRegister(e);
    if (CopyDestination().song_changed) CopyDestination().song_changed();
    return 1;
}

} // namespace

CopyDestinationState& CopyDestination() {
    static CopyDestinationState state;
    return state;
}

// Forgets the destination and the copies still pending, but keeps the song_changed callback, which
// belongs to the program's setup and not to one command.
void CopyDestinationReset() {
    auto* changed = CopyDestination().song_changed;
    CopyDestination() = CopyDestinationState{};
    CopyDestination().song_changed = changed;
}

bool SameFileSystem(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    // A path that can't be examined counts as another file system, which sends MoveOrCopyEntry to
    // copying instead of renaming.
    return stat_of(a, &sa) && stat_of(b, &sb) && sa.st_dev == sb.st_dev;
}

bool SameFileLocation(const app::FileSpec& a, const app::FileSpec& b) {
    bool same_folder = a.folder == b.folder;
    struct stat sa, sb;
    // Two spellings of one folder (a link, a trailing "./") are the same place.
    if (!same_folder && stat_of(a.folder, &sa) && stat_of(b.folder, &sb))
        same_folder = sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    return same_folder && (b.name.empty() || a.name == b.name);
}

// Points an entry at another file and returns 1, or an error after going back to the old file.
// Callers must compare with 1, since errors are nonzero too. The entry's file is closed afterwards
// in both cases.
int32_t AudioFileRelink(uint8_t* e, const app::FileSpec& spec) {
    if (!e) return app::kInvalidParameterErr;
    const app::FileSpec old = spec_of(e);
    AudioFileClose(e);
    AudioFileSetSpec(e, spec);
    int32_t err = AudioFileOpen(e);
    if (err == 0) {
        if (AudioFileDetectType(e, spec, -1) != 1) err = app::kIoErr;
        AudioFileClose(e);
    }
    if (err != 0) {
        AudioFileSetSpec(e, old);
        // The failed try may have run the type detection on the new file, so the detection is
        // repeated on the old one.
        if (AudioFileOpen(e) == 0) {
            AudioFileDetectType(e, old, -1);
            AudioFileClose(e);
        }
        AudioFileEntryReRegister(e);
        return err;
    }
    e[afe::kOnline] = 1;
    AudioFileEntryReRegister(e);
    return 1;
}

int32_t PropagateFileLocation(const app::FileSpec& from, const app::FileSpec& to, uint8_t* entry) {
    (void)entry;
    // The context lives on this stack and travels as an integer, so it is valid just for the
    // length of the walk.
    PropagateContext c{song::CurrentSong(), from, to};
    return ForEachOpenDocument(relink_in_song, reinterpret_cast<intptr_t>(&c));
}

int32_t CopyEntryToDestination(uint8_t* e, intptr_t) {
    CopyDestinationState& d = CopyDestination();
    if (!usable(e) || !d.set) return 0;
    const int32_t id = AudioFileIdOfEntry(e);
    // Dropped first, so that a copy from an earlier run can't be linked if this one fails.
    d.pending.erase(id);
    const app::FileSpec own = spec_of(e);
    if (SameFileLocation(own, d.spec.name.empty() ? app::FileSpec{d.spec.volume, d.spec.folder, own.name}
                                                  : d.spec))
        return 0;
    app::FileSpec copy{d.spec.volume, d.spec.folder, own.name};
    if (!d.spec.name.empty()) {
        // One file under a new name: the name is used once.
        copy.name = d.spec.name;
        d.spec.name.clear();
        std::string bare = copy.name;
        // The match strips what it finds, so it works on a spare string. The extension is added
        // when the given name has none, for the chosen type or else the file's own.
        if (AudioFileTypeMatchExtension(bare, 4) == -1)
            AudioFileTypeExtensionCopy(copy.name, command_type() ? command_type() : le32(e + afe::kType));
    }
    const int32_t r = SaveCopyOfFile(e, copy, command_type(), d.bytes * 8);
    if (r == 1) d.pending[id] = copy;
    return r;
}

// Returns how many entries now use their copies: 0, 1, or 2 for a pair. A pair of which just one
// half was copied stays where it is.
int32_t RelinkEntryToCopies(uint8_t* e) {
    CopyDestinationState& d = CopyDestination();
    const int32_t id = e ? AudioFileIdOfEntry(e) : -1;
    auto it = d.pending.find(id);
    if (it == d.pending.end() || !d.set) return 0;
    const app::FileSpec copy = it->second, old = spec_of(e);
    // Taken out before the relink, so a copy is tried once whatever the outcome.
    d.pending.erase(it);
    uint8_t* partner = AudioFilePartner(e);
    int32_t result = 0;
    if (!partner || partner == e) {
        result = RelinkEntryToCopy(e, copy, 0, command_type());
    } else {
        const int32_t pid = AudioFileIdOfEntry(partner);
        auto pit = d.pending.find(pid);
        if (pit != d.pending.end()) {
            const app::FileSpec partner_copy = pit->second;
            d.pending.erase(pit);
            if (RelinkEntryToCopy(e, copy, 0, command_type()) == 1) {
                // A pair lives in one place: when the partner can't follow, the file goes back.
                if (RelinkEntryToCopy(AudioFileById(pid), partner_copy, 0, command_type()) == 1)
                    result = 2;
                else
                    AudioFileRelink(AudioFileById(id), old);
            }
        }
    }
    d.spec.name.clear();
    return result;
}

int32_t RelinkEntryToCopy(uint8_t* e, const app::FileSpec& destination, int32_t mode, uint32_t type) {
    if (!e) return 0;
    app::FileSpec copy = destination;
    if (copy.name.empty()) copy.name = AudioEntryName(e);
    const uint32_t old_type = le32(e + afe::kType);
    if (type != 0 && type != old_type) {
        // The same side's extension of the new type.
        std::string bare = copy.name;
        const int32_t side = AudioFileTypeMatchExtension(bare, 5);
        const AudioFileType* t = AudioFileTypeRecord(type);
        // The side number's parity carries over to the new type: 3 gives the right extension, 2
        // the left, and a negative number the mono one.
        copy.name = bare + (side < 0 ? t->mono : (side & 1) ? t->right : t->left);
    }
    if (!exists(copy)) return 0;
    const app::FileSpec old = spec_of(e);
    if (old == copy) return 0;
    // Set ahead of the relink, whose type detection then meets the entry with the new type. A
    // failed relink puts the old type back.
    if (type != 0) platform::put_le32(e + afe::kType, type);
    if (AudioFileRelink(e, copy) != 1) {
        platform::put_le32(e + afe::kType, old_type);
        return 0;
    }
    if (mode == kRelinkAndDelete) {
        // The other open songs are switched over while the old file still exists; after that it
        // can be deleted.
        PropagateFileLocation(old, copy, e);
        app::FileDeleteWithOverview(old);
    }
    AudioPoolPost(515, AudioFileIdOfEntry(e));
    return 1;
}

int32_t MoveOrCopyEntry(uint8_t* e, intptr_t) {
    CopyDestinationState& d = CopyDestination();
    if (e) d.pending.erase(AudioFileIdOfEntry(e));
    if (!usable(e) || !d.set) return 0;
    const app::FileSpec own = spec_of(e);
    if (SameFileLocation(own, app::FileSpec{d.spec.volume, d.spec.folder, {}})) return 0;
    // A rename can't convert anything and can't cross file systems, so it is tried just when type
    // and depth stay as they are and both places share a device.
    if (command_type() == 0 && d.bytes == 0 && SameFileSystem(own.path(), d.spec.folder)) {
        const int32_t moved = MoveAudioFile(e, d.spec);
        // A positive result is a finished move. A negative one means the target was not cleared,
        // and that ends the command instead of leading to a copy.
        if (moved != 0) return moved > 0 ? 1 : 0;
        // Not moved: the copy's way below.
    }
    if (clear_target(app::FileSpec{d.spec.volume, d.spec.folder, own.name}) < 0) return 0;
    const int32_t id = AudioFileIdOfEntry(e);
    if (CopyEntryToDestination(e, 0) != 1) return 0;
    // Only this run's copy is linked, and only then does the original go.
    auto it = d.pending.find(id);
    if (it == d.pending.end()) return 0;
    const app::FileSpec copy = it->second;
    d.pending.erase(it);
    // The entry is looked up again by id, not through the pointer held since before the copy.
    return RelinkEntryToCopy(AudioFileById(id), copy, kRelinkAndDelete, command_type());
}

// Renames the file into the destination's folder under its own name; a name in `destination` is
// not used. Returns 1 when moved, 0 when not, and -1 when a file in the way was kept.
int32_t MoveAudioFile(uint8_t* e, const app::FileSpec& destination) {
    if (!e) return 0;
    const app::FileSpec own = spec_of(e);
    const app::FileSpec target{destination.volume, destination.folder, own.name};
    if (SameFileLocation(own, app::FileSpec{destination.volume, destination.folder, {}})) return 0;
    if (clear_target(target) < 0) return -1;
    AudioFileClose(e);
    const bool moved = std::rename(own.path().c_str(), target.path().c_str()) == 0;
    if (!moved && exists(own)) {
        // The file stayed where it was (another file system, no right to move it).
        AudioFileEntryReRegister(e);
        return 0;
    }
    if (!exists(target) || AudioFileRelink(e, target) != 1) return 0;
    PropagateFileLocation(own, target, e);
    if (moved) move_overview(own, target);
    AudioPoolPost(515, AudioFileIdOfEntry(e));
    return moved ? 1 : 0;
}

} // namespace mizar::audio::files
