/*
 * Carries out the commands of the audio window on the song's pool of audio files and their
 * regions. Commands collect file ids with files(), read the selection from signed state bytes, ask
 * the user where needed and then act and post a message. Removal takes two steps: entries and
 * regions are first marked with the deleted state, then AudioPoolPurgeMarked takes them out. Many
 * menu commands double as queries, where an ask bit in the argument returns a state and changes
 * nothing. Transport, recording, prelisten and sample rate are reached through optional hooks,
 * which are tested before use.
 */
#include "audio/files/audio_window_commands.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "app/platform/alert.h"
#include "app/platform/audio_files.h"
#include "audio/engine/driver_slots.h"
#include "audio/files/audio_window_model.h"
#include "audio/files/backups.h"
#include "audio/files/file_formats.h"
#include "audio/files/file_moves.h"
#include "audio/files/overview.h"
#include "audio/files/playlists.h"
#include "audio/files/pool_entry.h"
#include "audio/files/pool_lifecycle.h"
#include "audio/files/pool_services.h"
#include "audio/files/region_events.h"
#include "audio/files/sample_editor_commands.h"
#include "audio/files/sample_editor_session.h"
#include "platform/core/byteorder.h"
#include "song/events.h"
#include "song/layout.h"
#include "song/lock.h"
#include "song/model_state.h"
#include "song/sequence.h"

namespace mizar::audio::files {

namespace {

using platform::le16;
using platform::le32;
using platform::put_le32;

constexpr uint8_t kFlagRecordedHere = 0x08; // recorded into this song
constexpr uint16_t kFileChanged = 515, kReferencesChanged = 557, kSelectionMessage = 535;
// Indexed by the menu item number. A zero means that the item has no rate, and AudioSampleRateMenu
// refuses it.
constexpr int32_t kRates[13] = {0, 44100, 48000, 32000, 64000, 88200, 96000, 0, 0, 0, 0, 176400, 192000};

// The byte is signed: 1 or more is selected, 0 is not, and a negative value marks the entry for
// removal. Read unsigned, a marked entry would look selected.
bool selected(const uint8_t* e) {
    return int8_t(e[afe::kSelection]) >= 1;
}
bool removed(const uint8_t* e) {
    return int8_t(e[afe::kSelection]) < 0;
}
// Without a hook the answer is no, so commands that refuse to run while recording stay available.
bool recording() {
    return AudioWindowCommands().recording && AudioWindowCommands().recording();
}

// The visible files in display order, fade files left out unless asked for.
std::vector<int32_t> files(bool with_hidden = false) {
    std::vector<int32_t> ids;
    AudioIterState st;
    st.user = &ids;
    // The callback captures nothing; the list reaches it through st.user. Marked entries are
    // skipped here, so callers of files() do not meet files waiting for the purge. The ids are a
    // snapshot, which lets a caller change selection bytes while it loops.
    const AudioIterFn collect = [](AudioIterState* s) {
        if (!removed(s->entry)) static_cast<std::vector<int32_t>*>(s->user)->push_back(s->id);
    };
    if (with_hidden)
        AudioRegionsForEachAll(&st, collect);
    else
        AudioRegionsForEach(&st, collect);
    return ids;
}

std::vector<int32_t> selected_online() {
    std::vector<int32_t> out;
    for (int32_t id : files()) {
        const uint8_t* e = AudioFileById(id);
        if (selected(e) && e[afe::kOnline]) out.push_back(id);
    }
    return out;
}

// The use count is a signed 16-bit value, and a region marked as deleted does not count as used
// whatever its count says.
bool region_used(const uint8_t* r) {
    return int8_t(r[arg::kState]) != arg::kDeleted && int16_t(le16(r + arg::kUseCount)) > 0;
}

// Zero means no partner, a positive value is the partner's id plus 4, and a negative value is the
// same link suspended. The added 4 keeps id 0 apart from no partner. Files 8 and 12 hold 16 and 12
// while linked, and -16 and -12 while suspended.
int32_t partner_field(const uint8_t* e) {
    return int32_t(le32(e + afe::kPartner));
}

void post(uint16_t code, int32_t subject) {
    AudioPoolPost(code, subject);
}

} // namespace

AudioWindowCommandHooks& AudioWindowCommands() {
    static AudioWindowCommandHooks hooks;
    return hooks;
}

// Mode 0 selects everything, mode 1 the used regions and mode 2 the unused ones. A file follows in
// mode 1 when one of its regions is chosen, but in mode 2 only when all its live regions are. With
// three regions, one of them used, mode 1 selects that region and the file, while mode 2 selects
// two regions and leaves the file alone. The result tells whether something visible changed.
bool AudioSelectFiles(int mode) {
    bool changed = false;
    for (int32_t id : files()) {
        uint8_t* e = AudioFileById(id);
        const bool unfolded = (e[afe::kFlags] & afe::kFlagUnfolded) != 0;
        int32_t chosen = 0, regions = 0;
        for (int32_t i = 0, n = AudioEntryRegionCount(e); i < n; ++i) {
            uint8_t* r = RegionAt(e, i);
            if (int8_t(r[arg::kState]) == arg::kDeleted) continue;
            ++regions;
            const bool used = region_used(r);
            const int8_t state = mode == 1 && !used ? 0 : mode == 2 && used ? 0 : 1;
            chosen += state;
            if (int8_t(r[arg::kState]) != state) {
                // Region changes in a folded file are stored but do not count as a change, so they
                // alone cause no message.
                changed |= unfolded;
                r[arg::kState] = uint8_t(state);
            }
        }
        const bool keep = mode == 0 || (mode == 1 ? chosen > 0 : chosen > 0 && chosen == regions);
        const uint8_t selection = keep ? 1 : 0;
        if (e[afe::kSelection] != selection) {
            e[afe::kSelection] = selection;
            changed = true;
        }
    }
    if (changed) post(0x500, kSelectionMessage);
    return changed;
}

namespace {

// The events of one file take the new indexes of their regions.
struct SortMap {
    // The position in index_of_old is the region's number before the sort and the value is its new
    // number; -1 marks an old number that no region claimed. The map is static because follow_sort
    // receives only the event and a number from the walk.
    int32_t id = -1;
    std::vector<int32_t> index_of_old;
};
SortMap& sort_map() {
    static SortMap m;
    return m;
}
void follow_sort(song::Addr e, int32_t) {
    song::SongArena* s = song::CurrentSong();
    const SortMap& m = sort_map();
    // The fields read below end at offset 24, so this test covers the whole part of the event that
    // is touched.
    if (!s || !s->contains(e + 24)) return;
    uint8_t* p = s->ptr(e);
    if (p[0] != song::ev::kStatusRegionLaunch || int16_t(le16(p + 12)) != m.id) return;
    const int32_t old = int16_t(le16(p + 22));
    // An old number outside the map, or one without a new place, leaves the event unchanged.
    if (old >= 0 && size_t(old) < m.index_of_old.size() && m.index_of_old[size_t(old)] >= 0)
        platform::put_le16(p + 22, uint16_t(m.index_of_old[size_t(old)]));
}

} // namespace

// Sorts the regions of the selected files and keeps the song's events pointing at the same
// regions. The low byte of the argument is the sort mode. The prepare callback runs after linked
// partners have joined the selection and can still cancel by returning false, before anything is
// purged or sorted.
int32_t AudioRegionSortCommand(int32_t argument, const std::function<bool()>& prepare) {
    std::vector<int32_t> chosen;
    for (int32_t id : files())
        if (selected(AudioFileById(id))) chosen.push_back(id);
    if (argument & kAskEnabled) return chosen.empty() ? 0 : 1;
    if (chosen.empty()) {
        app::ShowAlert(1, kAlertNoFileSelected);
        return 0;
    }
    AudioSelectLinkedFiles(nullptr);
    if (prepare && !prepare()) return 0;
    AudioPoolPurgeMarked();
    const int mode = argument & 0xFF;
    // Held until the function returns, so the region order and the event numbers change under one
    // lock.
    song::SongChange lock;
    for (int32_t id : files()) {
        uint8_t* e = AudioFileById(id);
        if (!selected(e)) continue;
        AudioRegionsSort(e, mode);
        if (mode > 2) continue;
        e = AudioFileById(id);
        SortMap& m = sort_map();
        m.id = id;
        m.index_of_old.assign(size_t(AudioEntryRegionCount(e)), -1);
        for (int32_t i = 0, n = AudioEntryRegionCount(e); i < n; ++i) {
            // After the sort, kSavedNumber supplies the region's former number. If the new order
            // is old 2, 0, 1, the map becomes 1, 2, 0, and an event that named region 2 now names
            // region 0.
            const int32_t old = int16_t(le16(RegionAt(e, i) + arg::kSavedNumber));
            if (old >= 0 && old < n) m.index_of_old[size_t(old)] = i;
        }
        song::FolderWalkEvents(int32_t(song::HeaderU32(song::CurrentSong(), song::hdr::kRootFolder)),
                               song::ev::kStatusRegionLaunch, follow_sort, 1);
    }
    post(0x100, kFileChanged);
    return 1;
}

// Works as a toggle: while something plays, or the play flag is set, the call stops it and returns
// 0. Otherwise it plays the first selected region, or failing that the first selected file from
// frame 0 to its end.
int32_t AudioWindowPlayRegion() {
    AudioWindowCommandHooks& h = AudioWindowCommands();
    const uint8_t byte = AudioWindowSongByte(awin::kPrelisten);
    if ((h.prelistening && h.prelistening()) || (byte & awin::kPlay)) {
        if (h.prelisten_stop) h.prelisten_stop();
        AudioWindowPrelistenEnded();
        return 0;
    }
    int32_t id = -1;
    const int32_t region = AudioFirstSelectedRegion(&id);
    int32_t start = 0, end = 0;
    if (region >= 0) {
        const uint8_t* r = RegionAt(AudioFileById(id), region);
        start = int32_t(le32(r + arg::kStart));
        end = start + int32_t(le32(r + arg::kLength));
    } else if ((id = AudioFirstSelectedFile()) >= 0) {
        end = int32_t(le32(AudioFileById(id) + afe::kFrames));
    }
    // An empty range or a refusal by the hook ends here, so the play flag is set only once
    // playback was accepted.
    if (id < 0 || end <= start || !h.prelisten || !h.prelisten(id, start, end, (byte & awin::kCycle) != 0))
        return 0;
    AudioWindowSetSongByte(awin::kPrelisten, uint8_t(byte | awin::kPlay));
    post(kFileChanged, -1);
    return 1;
}

void AudioWindowPrelistenEnded() {
    const uint8_t byte = AudioWindowSongByte(awin::kPrelisten);
    // A second call finds the flag clear and posts nothing, so a stop from the button and a later
    // notice of the end do not clash.
    if (!(byte & awin::kPlay)) return;
    AudioWindowSetSongByte(awin::kPrelisten, uint8_t(byte & ~awin::kPlay));
    post(kFileChanged, -1);
}

// Adds the unselected partner of each selected file to the selection. A null participle does this
// without asking; otherwise any answer but the second button returns false. Partners are gathered
// first and selected last, so a refusal leaves the selection as it was.
bool AudioSelectLinkedFiles(const char* participle) {
    std::vector<uint8_t*> partners;
    for (int32_t id : files()) {
        uint8_t* e = AudioFileById(id);
        if (!selected(e)) continue;
        uint8_t* p = AudioFilePartner(e);
        if (p && p != e && !selected(p)) partners.push_back(p);
    }
    if (partners.empty()) return true;
    if (participle && app::ShowAlertFormatted(1, kAlertLinkedFiles, {participle}) != 2) return false;
    for (uint8_t* p : partners)
        p[afe::kSelection] = 1;
    return true;
}

int32_t AudioRemoveSelection(bool redraw) {
    // Older marks are purged first, which leaves only this command's marks for the purge at the
    // end.
    AudioPoolPurgeMarked();
    bool any_file = false;
    for (int32_t id : files())
        any_file |= selected(AudioFileById(id));
    if (any_file) AudioSelectLinkedFiles(nullptr);
    int32_t marked = 0;
    for (int32_t id : files()) {
        uint8_t* e = AudioFileById(id);
        const int32_t n = AudioEntryRegionCount(e);
        // Files of this type are not removed through their file selection. They take the region
        // path below, where their used regions stay.
        const bool drfi = le32(e + afe::kType) == kTypeDrfi;
        if (selected(e) && !drfi) {
            // The editor is closed while the entry and its name still exist.
            SampleEditorCloseForFile(e, AudioEntryName(e));
            e[afe::kSelection] = uint8_t(arg::kDeleted);
            for (int32_t i = 0; i < n; ++i)
                RegionAt(e, i)[arg::kState] = uint8_t(arg::kDeleted);
            ++marked;
            continue;
        }
        // Selected regions of a pair go together.
        uint8_t* p = AudioFilePartner(e);
        int32_t left = 0;
        for (int32_t i = 0; i < n; ++i) {
            uint8_t* r = RegionAt(e, i);
            // Regions of a pair are matched by index. A region beyond the partner's count has no
            // counterpart and goes by its own state alone.
            uint8_t* pr = p && p != e && i < AudioEntryRegionCount(p) ? RegionAt(p, i) : nullptr;
            const bool on = int8_t(r[arg::kState]) >= 1 || (pr && int8_t(pr[arg::kState]) >= 1);
            if (on && !(drfi && region_used(r))) {
                r[arg::kState] = uint8_t(arg::kDeleted);
                if (pr) pr[arg::kState] = uint8_t(arg::kDeleted);
                ++marked;
            } else if (int8_t(r[arg::kState]) != arg::kDeleted) {
                // Counts the regions that survive. When the loop reaches the partner of a pair,
                // the regions marked from the first half are neither marked again nor counted
                // here.
                ++left;
            }
        }
        // A file that lost its last region is marked as well. A file that had no regions to begin
        // with is left alone.
        if (left == 0 && n > 0) e[afe::kSelection] = uint8_t(arg::kDeleted);
    }
    if (marked == 0) return 0;
    AudioPoolPurgeMarked();
    AudioPoolRegionsEdited();
    if (redraw) post(0x2100 | 0, kFileChanged);
    return 1;
}

// Deletes the selected online files from disk and from the song, and returns 1 when at least one
// file was deleted from disk. With ask, linked partners join the selection and the user confirms;
// nothing runs during a recording.
int32_t AudioDeleteFiles(bool ask) {
    if (recording()) return 0;
    // Without asking, a half whose partner is not selected stops the command.
    if (!ask) {
        for (int32_t id : files()) {
            uint8_t* e = AudioFileById(id);
            uint8_t* p = selected(e) ? AudioFilePartner(e) : nullptr;
            if (p && p != e && !selected(p)) return 0;
        }
    } else if (!AudioSelectLinkedFiles("deleted")) {
        return 0;
    }
    int32_t count = 0, used = 0;
    for (int32_t id : files()) {
        uint8_t* e = AudioFileById(id);
        const int32_t n = AudioEntryRegionCount(e);
        if (selected(e) && e[afe::kOnline]) {
            ++count;
            for (int32_t i = 0; i < n; ++i)
                used += region_used(RegionAt(e, i));
        } else {
            // Files that will not be deleted lose their region selection, so it does not linger
            // beside a command that works on whole files.
            for (int32_t i = 0; i < n; ++i)
                if (int8_t(RegionAt(e, i)[arg::kState]) >= 1) RegionAt(e, i)[arg::kState] = 0;
        }
    }
    if (count == 0) {
        if (ask) app::ShowAlert(1, kAlertNoFileSelected);
        post(0x500, kSelectionMessage);
        return 0;
    }
    // The second question appears only when the files hold regions that the song uses. Both need
    // the second button, and a refusal still posts the message because region selections may have
    // changed above.
    if (ask && (app::ShowAlertFormatted(1, kAlertDeleteFiles, {count}) != 2 ||
                (used > 0 && app::ShowAlertFormatted(1, kAlertUsedRegions, {used}) != 2))) {
        post(0x500, kSelectionMessage);
        return 0;
    }
    if (SampleEditorSessionOf().stop) SampleEditorSessionOf().stop();
    for (int32_t id : files()) {
        uint8_t* e = AudioFileById(id);
        // Files that are not online were not counted in the question, so they leave the selection
        // before the list of files to delete is built.
        if (selected(e) && !e[afe::kOnline]) e[afe::kSelection] = 0;
    }
    // Marked in the song first, then deleted from disk, then taken out.
    std::vector<int32_t> chosen;
    for (int32_t id : files())
        if (selected(AudioFileById(id))) chosen.push_back(id);
    for (int32_t id : chosen) {
        uint8_t* e = AudioFileById(id);
        SampleEditorCloseForFile(e, AudioEntryName(e));
        e[afe::kSelection] = uint8_t(arg::kDeleted);
        for (int32_t i = 0, n = AudioEntryRegionCount(e); i < n; ++i)
            RegionAt(e, i)[arg::kState] = uint8_t(arg::kDeleted);
    }
    int32_t deleted = 0;
    // The entries are only marked at this point, so they can still be found by id and supply their
    // names.
    for (int32_t id : chosen)
        deleted += AudioFileDeleteFromDisk(AudioFileById(id), AudioEntryName(AudioFileById(id)));
    AudioPoolPurgeMarked();
    AudioPoolRegionsEdited();
    post(0x2100, kFileChanged);
    return deleted > 0 ? 1 : 0;
}

// Returns 1 for delete, -1 for delete all and 0 for any other answer. The third button exists only
// when with_delete_all puts its text into the alert. The region name is added only where it
// differs from the file's name, so the same name is not shown twice.
int32_t AudioAskDeleteRecorded(uint8_t* e, bool with_region_name, bool with_delete_all) {
    const std::string name = AudioFileDisplayName(e, false);
    std::string region_text;
    if (with_region_name) {
        const std::string r0 = AudioRegionName(RegionAt(e, 0));
        if (r0 != name) region_text = " (" + r0 + ")";
    }
    const int answer = app::ShowAlertFormatted(
        1, kAlertDeleteRecorded, {name.c_str(), region_text.c_str(), with_delete_all ? "|Delete All" : ""});
    return answer == 1 ? 1 : answer == 3 ? -1 : 0;
}

// Removes the selection from the song and offers to delete from disk those selected files that
// were recorded into it. The first button deletes them all, the second asks for each one, and any
// other answer only removes.
int32_t AudioClearCommand() {
    std::vector<int32_t> recorded;
    for (int32_t id : files()) {
        uint8_t* e = AudioFileById(id);
        if (!(e[afe::kFlags] & kFlagRecordedHere) || !e[afe::kOnline]) continue;
        // Starting from the count keeps a file without regions from passing as fully selected. A
        // file whose regions are all selected is treated as if it were selected itself.
        bool all_regions = AudioEntryRegionCount(e) > 0;
        for (int32_t i = 0, n = AudioEntryRegionCount(e); i < n; ++i)
            all_regions &= int8_t(RegionAt(e, i)[arg::kState]) >= 1;
        if (all_regions) e[afe::kSelection] = 1;
        if (selected(e)) recorded.push_back(id);
    }
    if (recorded.empty()) return AudioRemoveSelection(true);
    post(0x2100, kFileChanged);
    const int answer = app::ShowAlertFormatted(1, kAlertRecordedSelected, {int32_t(recorded.size())});
    if (answer != 1 && answer != 2) return AudioRemoveSelection(true); // Keep: they stay on disk
    // The files to delete, by their specs: the removal renumbers the pool.
    std::vector<app::FileSpec> specs;
    for (int32_t id : recorded) {
        uint8_t* e = AudioFileById(id);
        app::FileSpec s;
        AudioFileGetSpec(s, e);
        // A file refused here stays on disk but remains selected, so the removal below still
        // applies to it.
        if (answer == 2 && AudioAskDeleteRecorded(e, false, false) != 1) continue;
        SampleEditorCloseForFile(e, AudioEntryName(e));
        AudioFileClose(e);
        specs.push_back(s);
    }
    // No message is posted from here, because the command posts its own once the disk work is
    // done.
    AudioRemoveSelection(false);
    if (SampleEditorSessionOf().stop) SampleEditorSessionOf().stop();
    for (const app::FileSpec& s : specs)
        app::DeleteAudioFileIfUnused(s);
    post(0x2100, kFileChanged);
    return 1;
}

void AudioCommandReport(int32_t selected_count, int32_t done, int32_t changed, const char* verb) {
    // The sentence about references is left out when none changed; the alert then receives an
    // empty text.
    const std::string tail =
        changed > 0 ? std::to_string(changed) + " file reference(s) changed." : std::string();
    app::ShowAlertFormatted(1, kAlertCommandReport, {selected_count, done, verb, tail.c_str()});
}

int32_t AudioBackupFilesCommand() {
    AudioSelectLinkedFiles(nullptr);
    const std::vector<int32_t> chosen = selected_online();
    if (chosen.empty()) {
        app::ShowAlert(1, kAlertNoFileSelected);
        return 0;
    }
    if (app::ShowAlertFormatted(1, kAlertBackupFiles, {int32_t(chosen.size())}) != 2) return 0;
    if (AudioWindowCommands().stop_transport) AudioWindowCommands().stop_transport();
    int32_t done = 0;
    // A negative answer to the overwrite question skips that one file and the loop goes on, so
    // done can be smaller than the number chosen.
    for (int32_t id : chosen)
        if (uint8_t* e = AudioFileById(id); e && ConfirmBackupOverwrite(e, -1) >= 0)
            done += CreateBackupOfEntry(e) > 0;
    AudioCommandReport(int32_t(chosen.size()), done, 0, "duplicated");
    if (done) AudioPoolPurgeMarked();
    return done;
}

// Copies or moves the selected online files to a folder the user picks, then reports the counts.
// Cancelling a question, or failing the space check, returns 0 before a file is touched.
int32_t AudioCopyFilesCommand(bool move) {
    AudioWindowCommandHooks& h = AudioWindowCommands();
    AudioSelectLinkedFiles(nullptr);
    const std::vector<int32_t> chosen = selected_online();
    if (chosen.empty()) {
        app::ShowAlert(1, kAlertNoFileSelected);
        return 0;
    }
    app::FileSpec destination;
    AudioFileGetSpec(destination, AudioFileById(chosen[0]));
    if (!move && chosen.size() == 1) {
        // One copy: the file's own name, without extension, is offered.
        std::string stem = destination.name;
        AudioFileTypeMatchExtension(stem, 5);
        destination.name = stem;
    } else {
        if (app::ShowAlertFormatted(1, move ? kAlertMoveFiles : kAlertCopyFiles, {int32_t(chosen.size())}) !=
            2)
            return 0;
        // With several files, or for a move, no single file name fits, so the dialog shows a
        // general text in its place.
        destination.name = kSelectedName;
    }
    int32_t format = 0, bytes = 0;
    if (!h.ask_destination || !h.ask_destination(destination, format, bytes, move)) return 0;
    // That text must not be taken for a real file name, so the name is cleared before the
    // destination is used.
    if (move || chosen.size() > 1) destination.name.clear();
    // A move does not convert, whatever the dialog returned.
    if (move) format = bytes = 0;
    // Room for the copies and a hundredth more.
    int64_t needed = 0;
    for (int32_t id : chosen)
        needed += le32(AudioFileById(id) + afe::kFileSize);
    // The sum is 64-bit because several large files can exceed 32 bits. Files of 500000000 bytes
    // in total need 505000000.
    if (!AudioDiskSpaceCheck(needed + needed / 100, destination.folder)) return 0;
    if (h.stop_transport) h.stop_transport();
    // This state is shared, not passed along: it is filled before the loop and reset after the
    // last use. A return added in between would leave the old destination set for later calls.
    CopyDestinationState& d = CopyDestination();
    CopyDestinationReset();
    d.set = true;
    d.spec = destination;
    d.format = format;
    d.bytes = bytes;
    int32_t done = 0, changed = 0;
    std::vector<int32_t> copied;
    for (int32_t id : chosen) {
        uint8_t* e = AudioFileById(id);
        if (!e) continue;
        if (move) {
            // A moved file counts twice, as done and as a changed reference; a copy counts as
            // changed only after the relinking below.
            if (MoveOrCopyEntry(e, 0) == 1) ++done, ++changed;
        } else if (CopyEntryToDestination(e, 0) == 1) {
            ++done;
            copied.push_back(id);
        }
    }
    // References follow a copy only when the song can play it as it is: its own type or WAVE.
    if (!move && done > 0 && (format == 0 || format == 1) && (bytes == 0 || AudioBitsSupported(bytes * 8)) &&
        app::ShowAlert(1, kAlertChangeReferences) == 2) {
        // Only the files that were really copied are relinked; a failed copy keeps its old
        // reference.
        for (int32_t id : copied)
            if (uint8_t* e = AudioFileById(id)) changed += RelinkEntryToCopies(e);
    }
    CopyDestinationReset();
    if (done || changed) {
        post(0x100, changed ? kReferencesChanged : kFileChanged);
        AudioPoolPurgeMarked();
        AudioPoolRegionsEdited();
    }
    AudioCommandReport(int32_t(chosen.size()), done, changed, "copied");
    return done;
}

int32_t AudioRefreshOverviewsCommand(int32_t argument) {
    if (argument & kAskChecked) return 1;
    const std::vector<int32_t> chosen = selected_online();
    if (chosen.empty()) {
        app::ShowAlert(1, kAlertNoFileSelected);
        return 0;
    }
    // The new image goes back into its entry: the pass takes the old one out first.
    for (int32_t id : chosen)
        if (app::Handle h = OverviewCreate(AudioFileById(id), false, 0))
            OverviewSetEntry(AudioFileById(id), h);
    return int32_t(chosen.size());
}

namespace {

bool recorder_present() {
    return AudioDriverOfFamily(kFamilyVs) != nullptr;
}
bool recorder_file(int32_t id) {
    const uint8_t* e = AudioFileById(id);
    return e && le32(e + afe::kType) == kTypeDrfi;
}
// The recorder's overview replaces the entry's: it fills in as the recorder answers.
void refresh_recorder_overview(int32_t id) {
    uint8_t* e = AudioFileById(id);
    if (!e) return;
    // The entry is looked up again by id for the second call and not reused from before the
    // creation.
    if (app::Handle h = OverviewCreate(e, false, 1)) OverviewSetEntry(AudioFileById(id), h);
}
std::vector<int32_t> recorder_files() {
    std::vector<int32_t> out;
    // Ids advance in steps of 4, and 0x7FFC is the largest such step that fits a signed 16-bit id.
    // The table is walked directly, so the filters of files() do not apply here.
    for (uint32_t id = 0; id < AudioFileTableSize() && id <= 0x7FFC; id += 4)
        if (recorder_file(int32_t(id))) out.push_back(int32_t(id));
    return out;
}
std::vector<int32_t> recorder_files_of_track(int32_t folder, int32_t track) {
    std::vector<int32_t> out;
    song::SongArena* s = song::CurrentSong();
    // A track without a recorder channel gives an empty list, which its command treats as nothing
    // to do.
    if (!s || RecorderTrackChannel(folder, track) < 0) return out;
    ForEachRegionEventOnTrack(folder, track, [&](song::Addr ev) {
        const int32_t id = int16_t(le16(s->ptr(ev) + rev::kFileId));
        // Several events may play the same file, so each id is added once and its overview is
        // requested once.
        if (recorder_file(id) && std::find(out.begin(), out.end(), id) == out.end()) out.push_back(id);
    });
    return out;
}

} // namespace

int32_t RecorderOverviewsCommand(int32_t argument) {
    const std::vector<int32_t> files = recorder_present() ? recorder_files() : std::vector<int32_t>{};
    // Either bit of 0x300 turns the call into a query that refreshes nothing: 0x100 tells whether
    // there are files to refresh, and 0x200 alone answers 0.
    if (argument & 0x300) return (argument & 0x100) && !files.empty() ? 1 : 0;
    for (int32_t id : files)
        refresh_recorder_overview(id);
    if (!files.empty()) AudioPoolPost(515, -1);
    return int32_t(files.size());
}

int32_t RecorderTrackOverviewCommand(int32_t folder, int32_t track, int32_t argument) {
    // Without a recorder the track is not searched at all, and the empty list covers both the
    // query and the command.
    const std::vector<int32_t> files =
        recorder_present() ? recorder_files_of_track(folder, track) : std::vector<int32_t>{};
    if (argument & 0x300) return (argument & 0x100) && !files.empty() ? 1 : 0;
    for (int32_t id : files)
        refresh_recorder_overview(id);
    if (!files.empty()) AudioPoolPost(515, -1);
    return int32_t(files.size());
}

// Stops the transport if it can, then reloads the pool for the open documents and passes on the
// number that the walk returns.
int32_t AudioUpdateFileInfoCommand() {
    if (AudioWindowCommands().stop_transport) AudioWindowCommands().stop_transport();
    const int32_t found = ForEachOpenDocument([](intptr_t) { return AudioPoolReload(); }, 0);
    post(kFileChanged, -1);
    return found;
}

// Counts files and regions in one pass and shows the totals. Fade files have their own counters
// and do not enter the audio figures, which is why the hidden files are requested here.
int32_t AudioPoolInfoCommand() {
    int32_t audio = 0, used_audio = 0, regions = 0, used_regions = 0, fades = 0, fade_regions = 0,
            used_fades = 0;
    int64_t fade_bytes = 0;
    for (int32_t id : files(true)) {
        const uint8_t* e = AudioFileById(id);
        const int32_t n = AudioEntryRegionCount(e);
        if (e[afe::kFadeFile]) {
            ++fades;
            fade_bytes += le32(e + afe::kFileSize);
            // Region 0 of a fade file is left out of the count, so a fade file with 5 regions adds
            // 4.
            for (int32_t i = 1; i < n; ++i) {
                ++fade_regions;
                used_fades += int16_t(le16(RegionAt(const_cast<uint8_t*>(e), i) + arg::kUseCount)) > 0;
            }
            continue;
        }
        ++audio;
        bool any = false;
        for (int32_t i = 0; i < n; ++i) {
            const uint8_t* r = RegionAt(const_cast<uint8_t*>(e), i);
            if (int8_t(r[arg::kState]) == arg::kDeleted) continue;
            ++regions;
            if (region_used(r)) ++used_regions, any = true;
        }
        // A file counts as used once, however many of its regions are in use.
        used_audio += any;
    }
    const std::string size = FormatMemorySize(fade_bytes, 0);
    app::ShowAlertFormatted(
        0, kAlertPoolInfo,
        {audio, used_audio, regions, used_regions, fades, size.c_str(), fade_regions, used_fades});
    return 1;
}

// Argument 0 suspends the link of one selected pair; any other value looks for suspended links and
// restores those whose two halves still match. Partners are found through the value described at
// partner_field.
int32_t AudioSplitLinkCommand(int32_t argument) {
    if (argument == 0) {
        AudioSelectLinkedFiles(nullptr);
        std::vector<int32_t> chosen;
        for (int32_t id : files())
            if (selected(AudioFileById(id))) chosen.push_back(id);
        uint8_t* a = chosen.size() == 2 ? AudioFileById(chosen[0]) : nullptr;
        uint8_t* b = a ? AudioFileById(chosen[1]) : nullptr;
        // Exactly two files must be selected and each must point at the other. For ids 8 and 12
        // the fields have to be 16 and 12; a link that is already suspended is negative and fails
        // here.
        if (!a || partner_field(a) != chosen[1] + 4 || partner_field(b) != chosen[0] + 4) {
            app::ShowAlert(1, kAlertSelectPair);
            return 0;
        }
        // The link is not cut while either half has a positive file reference; the user is told
        // first and nothing has changed yet.
        if (int16_t(le16(a + afe::kFileRef)) > 0 || int16_t(le16(b + afe::kFileRef)) > 0) {
            app::ShowAlert(1, kAlertCloseEditor);
            return 0;
        }
        // A suspended link keeps the partner's id, negated.
        put_le32(a + afe::kPartner, uint32_t(-partner_field(a)));
        put_le32(b + afe::kPartner, uint32_t(-partner_field(b)));
        post(0, kFileChanged);
        const std::string name = AudioFileDisplayName(a, false);
        app::ShowAlertFormatted(1, kAlertDisconnected, {name.c_str(), kReconnectItem + 1});
        return 1;
    }
    std::vector<int32_t> suspended;
    for (int32_t id : files())
        if (partner_field(AudioFileById(id)) < 0) suspended.push_back(id);
    if (suspended.empty()) return 0;
    AudioPoolPurgeMarked();
    // The purge can renumber the pool, so ids gathered before it are dropped and collected again.
    suspended.clear();
    for (int32_t id : files()) {
        uint8_t* e = AudioFileById(id);
        const bool s = partner_field(e) < 0;
        // The selection becomes exactly the set of suspended files. The user sees them, and the
        // matching below uses it to check that a partner is suspended too.
        e[afe::kSelection] = s ? 1 : 0;
        if (s) suspended.push_back(id);
    }
    post(0x100, kSelectionMessage);
    if (app::ShowAlertFormatted(1, kAlertPairsFound, {int32_t(suspended.size() / 2)}) != 1) return 0;
    int32_t missing = 0, unequal = 0;
    std::string first_unequal;
    std::vector<int32_t> handled;
    for (int32_t id : suspended) {
        // The partner of an earlier file was dealt with together with it and is skipped.
        if (std::find(handled.begin(), handled.end(), id) != handled.end()) continue;
        uint8_t* e = AudioFileById(id);
        // Undoes the negation and the added 4: a field of -16 gives id 12.
        const int32_t other = -partner_field(e) - 4;
        uint8_t* o = other >= 0 ? AudioFileById(other) : nullptr;
        // The partner must exist, be suspended and point back to this file. Otherwise the link is
        // cleared for good, so it does not turn up in the next search.
        if (!o || !selected(o) || partner_field(o) != -(id + 4)) {
            put_le32(e + afe::kPartner, 0);
            ++missing;
            continue;
        }
        handled.push_back(other);
        if (AudioEntryRegionCount(e) != AudioEntryRegionCount(o)) {
            // The link stays suspended.
            if (first_unequal.empty()) first_unequal = AudioFileDisplayName(e, false);
            // Both halves count, since the alert speaks of files and not of pairs.
            unequal += 2;
        } else {
            put_le32(e + afe::kPartner, uint32_t(other + 4));
            put_le32(o + afe::kPartner, uint32_t(id + 4));
        }
    }
    if (missing > 0) app::ShowAlertFormatted(1, kAlertSideMissing, {missing});
    if (unequal > 0) app::ShowAlertFormatted(1, kAlertRegionCounts, {unequal, first_unequal.c_str()});
    post(0x100, kFileChanged);
    int32_t equalised = 0, clamped = 0;
    for (int32_t id : files()) {
        uint8_t* e = AudioFileById(id);
        // Only the half on side 0 is passed on, so a pair is not equalised a second time from its
        // other half.
        if (partner_field(e) > 0 && e[afe::kSide] == 0) equalised += AudioStereoRegionsEqualise(e);
    }
    if (equalised > 0)
        app::ShowAlertFormatted(1, "[1][% unequal stereo|regions corrected!][Ok]", {equalised});
    for (int32_t id : files()) {
        uint8_t* e = AudioFileById(id);
        // This runs after the equalising, so regions altered there are also checked against the
        // length of their file.
        for (int32_t i = 0, n = AudioEntryRegionCount(e); i < n; ++i)
            clamped += AudioRegionClampToFile(RegionAt(e, i), int32_t(le32(e + afe::kFrames)));
    }
    if (clamped > 0) app::ShowAlertFormatted(1, "[1][% invalid region(s)|changed!][Ok]", {clamped});
    return 1;
}

int32_t AudioSortMenu(int32_t argument) {
    // The low three bits are the sort mode. A query compares them with the stored mode and does
    // not sort.
    if (argument & kAskChecked) return AudioWindowSongByte(awin::kSortMode) == (argument & 7) ? 1 : 0;
    AudioPoolResort(argument & 7, true);
    return 1;
}

int32_t AudioShowFileInfosMenu(int32_t argument) {
    const uint8_t line = AudioWindowSongByte(awin::kLengthLine);
    if (argument & kAskChecked) return (line & awin::kShowInfos) ? 1 : 0;
    // The exclusive or flips this one flag and keeps the other bits of the byte, which also hold
    // the length line setting.
    AudioWindowSetSongByte(awin::kLengthLine, uint8_t(line ^ awin::kShowInfos));
    post(0x200, kFileChanged);
    return 1;
}

// A low byte of 0xFF stands for no length line; otherwise the low two bits choose the format. The
// height tells whether the line is shown at all, so a format is checked only while it is visible.
int32_t AudioLengthFormatMenu(int32_t argument) {
    const uint8_t line = AudioWindowSongByte(awin::kLengthLine);
    const bool none = (argument & 0xFF) == 0xFF;
    if (argument & kAskChecked) {
        if (none) return AudioLengthLineHeight() == 0 ? 1 : 0;
        return AudioLengthLineHeight() != 0 && AudioWindowSongByte(awin::kLengthFormat) == (argument & 3) ? 1
                                                                                                          : 0;
    }
    if (none) {
        // Only the low four bits are cleared. The stored format is not touched when the line is
        // hidden.
        AudioWindowSetSongByte(awin::kLengthLine, uint8_t(line & ~0x0F));
    } else {
        AudioWindowSetSongByte(awin::kLengthLine, uint8_t((line & ~0x0F) | 0x0A));
        AudioWindowSetSongByte(awin::kLengthFormat, uint8_t(argument & 3));
    }
    post(0x2300, kFileChanged);
    return 1;
}

int32_t AudioSampleRateOfItem(int32_t argument) {
    // The mask drops the ask bits, so queries and commands find the same rate. Item 1 gives 44100,
    // item 12 gives 192000, and 13 or more gives 0.
    const int32_t n = argument & 127;
    return n >= 0 && n < int32_t(std::size(kRates)) ? kRates[n] : 0;
}

// Checks, enables or sets a rate. Without a hook for the engine's rate the current value is 0, so
// no item is checked.
int32_t AudioSampleRateMenu(int32_t argument) {
    const int32_t rate = AudioSampleRateOfItem(argument);
    AudioWindowCommandHooks& h = AudioWindowCommands();
    const int32_t current = h.engine_rate ? h.engine_rate() : 0;
    if (argument & kAskChecked) return rate != 0 && rate == current ? 1 : 0;
    if (argument & kAskEnabled) return rate != 0 && !recording() ? 1 : 0;
    if (rate == 0 || recording()) return 0;
    // Choosing the current rate does not set it again, but the message is still posted and the
    // call counts as done.
    if (rate != current && h.set_rate) h.set_rate(rate);
    post(0, kFileChanged);
    return 1;
}

} // namespace mizar::audio::files
