/*
 * Opens audio files in an external sample editor, either by starting that program or by messages
 * to one that is already linked. The menu command picks a file and region from the window in use,
 * and its launches end in LaunchExternalSampleEditor. That function finds the editor's path in the
 * profile, starts the editor when no link exists, and passes a region on as an argument or through
 * the hooks. The hooks, the hand-over number and the last file live in one static LaunchState.
 */
#include "editors/sample_editor_launch.h"

#include <QProcess>
#include <QString>
#include <QStringList>

#include <unistd.h>

#include "app/platform/alert.h"
#include "app/platform/file_layer.h"
#include "audio/files/audio_window_model.h"
#include "audio/files/pool_entry.h"
#include "editors/arrange_window.h"
#include "editors/event_list_window.h"
#include "platform/core/byteorder.h"
#include "platform/gui/file_dialog.h"
#include "platform/store/profile.h"
#include "song/events.h"
#include "song/model_state.h"
#include "viewengine/command_catalogue.h"
#include "viewengine/editor_content.h"
#include "viewengine/editor_windows.h"

namespace mizar::editors {

namespace {

constexpr const char* kIniSection = "Mizar";
constexpr const char* kEditorKey = "SampleEditor";
constexpr const char* kSendRegionKey = "SampleEditorSendRegion";
constexpr uint8_t kRegionLaunchStatus = 0x24;
// A hand-over carries at most what a global atom holds.
constexpr size_t kHandOverPathLimit = 255;
constexpr uint16_t kAudioWindowTypeWord = 0x1015;

// Editors that would misread a region argument. None is known to; the list stays for ones that do.
const char* const kNoRegionEditors[] = {nullptr};

struct LaunchState {
    SampleEditorLinkHooks hooks;
    SampleEditorAsker asker;
    // Counts the hand-overs; 0 means that none has been made yet.
    uint16_t atom = 0;
    std::string atom_path;
    int32_t last_file = -1;
};
LaunchState& launch_state() {
    static LaunchState s;
    return s;
}

bool has_linked_editor() {
    // With no hook installed the answer is false, so the editor is started as a program.
    const auto& h = launch_state().hooks;
    return h.has_linked_editor && h.has_linked_editor();
}

std::string ask_editor_path() {
    if (launch_state().asker) return launch_state().asker();
    gui::FileDialogSpec spec;
    spec.title = "Choose the external Sample Editor";
    spec.filter = "Executables (*);;All files (*)";
    return gui::ShowFileDialog(spec);
}

// Starts the editor with an argument vector: no shell reads the paths. True when it started.
bool start_editor(const std::string& editor, const std::vector<std::string>& arguments) {
    if (access(editor.c_str(), X_OK) != 0) return false;
    QStringList list;
    for (const std::string& a : arguments)
        list << QString::fromStdString(a);
    return QProcess::startDetached(QString::fromStdString(editor), list);
}

} // namespace

// Replaces the whole set of hooks. One left empty is skipped where it would be called.
void SetSampleEditorLinkHooks(SampleEditorLinkHooks hooks) {
    launch_state().hooks = std::move(hooks);
}

void SetSampleEditorAsker(SampleEditorAsker asker) {
    launch_state().asker = std::move(asker);
}

bool SampleEditorTakesNoRegion(const std::string& editor_path) {
    // The null entry only fills an otherwise empty table and has to be skipped, since find()
    // cannot take a null pointer.
    for (const char* name : kNoRegionEditors)
        if (name && editor_path.find(name) != std::string::npos) return true;
    return false;
}

// The path comes first and the region follows as one argument: start 100 and extent 400 give
// "/REGION:100,400".
std::vector<std::string> SampleEditorArguments(const std::string& file_path,
                                               const std::optional<SampleEditorRegion>& region) {
    std::vector<std::string> args{file_path};
    if (region)
        args.push_back("/REGION:" + std::to_string(region->start) + "," + std::to_string(region->extent));
    return args;
}

// Returns 1 once the path is recorded and 0 for a path that is empty or longer than 255 bytes.
// After a 0 the old path is gone, but the number has not moved on.
int32_t PassRegionByAtom(const std::string& path, bool open) {
    LaunchState& s = launch_state();
    // The old hand-over goes before the new one is made.
    s.atom_path.clear();
    if (path.empty() || path.size() > kHandOverPathLimit) return 0;
    // After 65535 the count goes back to 1, which keeps 0 for the state before the first
    // hand-over.
    s.atom = uint16_t(s.atom == 0xFFFF ? 1 : s.atom + 1);
    s.atom_path = path;
    if (s.hooks.send_path) s.hooks.send_path(open ? kHandOverOpen : kHandOver, path);
    return 1;
}

// Returns the file's id on success, 1 when the editor started without a file, -1 when it could not
// be started and 0 when no path was chosen. An alert answer other than 2 is returned as it is.
int32_t LaunchExternalSampleEditor(int32_t file_id, int32_t region, bool open) {
    LaunchState& s = launch_state();
    std::string editor = platform::GetProfileString(kIniSection, kEditorKey, "");
    if (editor.empty()) {
        const int answer = app::ShowAlert(1, kAlertNoSampleEditor);
        if (answer != 2) return answer;
        editor = ask_editor_path();
        if (editor.empty()) return 0;
        if (editor.size() > size_t(kSampleEditorPathLimit)) editor.resize(kSampleEditorPathLimit);
        platform::WriteProfileString(kIniSection, kEditorKey, editor);
    }

    uint8_t* entry = file_id >= 0 ? audio::files::AudioFileById(file_id) : nullptr;
    // A negative or unknown id starts the editor empty and clears the record of the last file.
    if (!entry) {
        s.last_file = -1;
        if (!start_editor(editor, {})) {
            app::ShowAlert(1, kAlertSampleEditorFailed);
            return -1;
        }
        return 1;
    }
    app::FileSpec spec;
    audio::files::AudioFileGetSpec(spec, entry);
    const std::string path = spec.path();
    std::optional<SampleEditorRegion> passed;
    // A region number out of range leaves `passed` empty, and the launch goes on with the file
    // alone.
    if (region >= 0 && region < audio::files::AudioEntryRegionCount(entry)) {
        const uint8_t* r = audio::files::RegionAt(entry, region);
        passed = SampleEditorRegion{int32_t(platform::le32(r + audio::files::arg::kStart)),
                                    int32_t(platform::le32(r + audio::files::arg::kLength))};
    }

    if (!has_linked_editor()) {
        // A missing setting reads as -1 and leaves the choice to the list of editors; 0 holds the
        // region back and other values send it.
        const int send = platform::GetProfileInt(kIniSection, kSendRegionKey, -1);
        const bool with_region = passed && (send == -1 ? !SampleEditorTakesNoRegion(editor) : send != 0);
        if (!start_editor(editor, SampleEditorArguments(path, with_region ? passed : std::nullopt))) {
            app::ShowAlert(1, kAlertSampleEditorFailed);
            return -1;
        }
        // The new editor links when it hears the program announce itself.
        if (s.hooks.announce) s.hooks.announce();
        // The announcement may have made the link, so it is tested again. Without one the work is
        // done, as the arguments have already carried the path.
        if (!has_linked_editor()) {
            s.last_file = file_id;
            return file_id;
        }
    }
    if (passed) {
        if (s.hooks.bring_to_top) s.hooks.bring_to_top();
        // An open request sends the path alone. Otherwise start and extent follow, but only if the
        // path was accepted, so they do not arrive without their file.
        if (open) {
            PassRegionByAtom(path, true);
        } else if (PassRegionByAtom(path, false) && s.hooks.send_sync) {
            s.hooks.send_sync(kHandOverRegionStart, passed->start);
            s.hooks.send_sync(kHandOverRegionExtent, passed->extent);
        }
    }
    s.last_file = file_id;
    return file_id;
}

// Gives -1 after a launch without a file. When starting the editor for a file fails, the earlier
// id stays.
int32_t LastHandedOverSampleFile() {
    return launch_state().last_file;
}

uint16_t SampleEditorHandOverAtom() {
    return launch_state().atom;
}

int32_t StartExternalSampleEditorForSequence(int32_t sequence, int32_t argument) {
    int32_t file = -1, region = -1;
    song::SongArena* song = song::CurrentSong();
    if (song && sequence > 0) {
        const song::Addr limit = song::EventWalkLimit();
        for (song::Addr e = song::FirstEventOfSequence(sequence); e && e < limit && !song::EventListEndsAt(e);
             e = song::NextEvent(e)) {
            // The file id at offset 12 and the region at offset 22 take two bytes each, so the
            // unit must lie inside the arena up to byte 24.
            if (song::UnitStatus(e) != kRegionLaunchStatus || !song::UnitSelected(e) ||
                !song->contains(e + 24))
                continue;
            const uint8_t* p = song->ptr(e);
            const int32_t id = int16_t(platform::le16(p + 12));
            uint8_t* entry = audio::files::AudioFileById(id);
            if (!entry) continue;
            app::FileSpec spec;
            audio::files::AudioFileGetSpec(spec, entry);
            // A file that is gone from the disk is passed over, so a later selected launch can
            // still be used.
            if (access(spec.path().c_str(), F_OK) != 0) continue;
            file = id, region = int16_t(platform::le16(p + 22));
            break;
        }
    }
    // The query comes after the same search a launch uses, so it answers for the same file, but it
    // starts nothing.
    if (argument & kSampleEditorQuery) return file >= 0 ? 1 : 0;
    return LaunchExternalSampleEditor(file, region, false);
}

int32_t StartExternalSampleEditorCommand(int32_t argument) {
    if (argument & 0x200) return 0; // never checked
    const int32_t query = argument & kSampleEditorQuery;
    // The arrange window is asked first, then the event list, and only then the audio window.
    if (uint8_t* c = CommandArrangeContent())
        return StartExternalSampleEditorForSequence(ArrangeFolder(c), query);
    if (uint8_t* c = CommandEventListContent())
        return StartExternalSampleEditorForSequence(view::ContentSubject(c), query);
    uint8_t* c = view::CurrentContent();
    if (c && view::ContentType(c) == kAudioWindowTypeWord) {
        const int32_t file = audio::files::AudioFirstSelectedFile();
        int32_t in_file = -1;
        const int32_t region = audio::files::AudioFirstSelectedRegion(&in_file);
        if (query) return file >= 0 || region >= 0 ? 1 : 0;
        // A selected region goes before a selected file and brings its own file's id in `in_file`.
        if (region >= 0) return LaunchExternalSampleEditor(in_file, region, false);
        return LaunchExternalSampleEditor(file, -1, false);
    }
    return query ? 0 : LaunchExternalSampleEditor(-1, -1, false);
}

void InstallSampleEditorCommand() {
    view::SetCommandHandler(
        kStartSampleEditorCommand,
        [](int parameter) { return int(StartExternalSampleEditorCommand(parameter)); }, 0);
}

void SampleEditorLaunchTestReset() {
    // This drops the installed hooks and the asker too, so a test has to set them again.
    launch_state() = LaunchState{};
}

} // namespace mizar::editors
