#pragma once
// Starting an outside sample editor on an audio file (and optionally one of its regions), or
// handing the file to an editor already linked to the program. The editor's path and whether a
// region is passed come from the "Mizar" section of win.ini. The link itself belongs to the
// application shell, which installs its hooks here. GUI thread only.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace mizar::editors {

// Sync message codes of a hand-over.
constexpr int32_t kHandOverOpen = 306, kHandOver = 202, kHandOverRegionStart = 106,
                  kHandOverRegionExtent = 107;
// The command's query bit: answer whether there is a file to pass.
constexpr int32_t kSampleEditorQuery = 0x100;
constexpr int kSampleEditorPathLimit = 259;

constexpr const char* kAlertNoSampleEditor =
    "[1][There is no external sample editor defined. Please choose the executable file.][Cancel|OK]";
constexpr const char* kAlertSampleEditorFailed =
    "[1][The external sample editor could not be started.][Cancel]";

// What the application shell's editor link does for the launcher.
struct SampleEditorLinkHooks {
    std::function<bool()> has_linked_editor; // a linked editor (or primary) exists
    std::function<void()> announce;          // the open message again, for a new editor
    std::function<void()> bring_to_top;      // raises the linked editor
    std::function<bool(int32_t code, const std::string&)> send_path; // the hand-over's path to every editor
    std::function<void(int32_t code, int64_t value)> send_sync;      // a sync message to every editor
};
void SetSampleEditorLinkHooks(SampleEditorLinkHooks hooks);

// The executable chooser: the chosen file's path, or empty when cancelled.
using SampleEditorAsker = std::function<std::string()>;
void SetSampleEditorAsker(SampleEditorAsker asker);

// The region passed: start and extent in sample frames.
struct SampleEditorRegion {
    int32_t start = 0;
    int32_t extent = 0;
};

// Whether the editor at `path` is one that takes no region argument (a substring test).
bool SampleEditorTakesNoRegion(const std::string& editor_path);
// The argument vector after the program: the file and, when given, "/REGION:start,extent".
std::vector<std::string> SampleEditorArguments(const std::string& file_path,
                                               const std::optional<SampleEditorRegion>& region);

// Starts the editor on the song's audio file `file_id` (-1: the editor alone) and region index
// `region` (-1: the file alone). Answers the file id handed over, 0 or 1 from a plain start, the
// alert's answer when no editor is chosen, or -1 when the editor could not be started.
int32_t LaunchExternalSampleEditor(int32_t file_id, int32_t region, bool open);
// Replaces the hand-over (the file's path) and sends it with code 306 (open) or 202. 1 when handed
// over, 0 when the path cannot be carried.
int32_t PassRegionByAtom(const std::string& path, bool open);
// The file last handed over (-1 after a plain start).
int32_t LastHandedOverSampleFile();
// The hand-over's number: a new one for each hand-over, 0 before the first.
uint16_t SampleEditorHandOverAtom();

// "Start external Sample Editor" in the arrange or event list: the first selected audio region
// launch of the shown sequence with an existing file. With kSampleEditorQuery, 1 when there is one.
int32_t StartExternalSampleEditorForSequence(int32_t sequence, int32_t argument);

// The key command and menu item "Start external Sample Editor" in the arrange, event list and
// audio window (any other window starts the editor alone); with kSampleEditorQuery whether the
// window has a file to pass.
constexpr int kStartSampleEditorCommand = 583;
int32_t StartExternalSampleEditorCommand(int32_t argument);
void InstallSampleEditorCommand();

// Test support: forgets the hand-over and the hooks, and the asker.
void SampleEditorLaunchTestReset();

} // namespace mizar::editors
