#pragma once
// The audio window's commands on whole files of the pool: deleting from disk, removing from the
// song (Clear, with the question for files recorded in this song), backups, copies, conversions
// and moves, overviews, the pool's counts, the split stereo link, and the sort, length-format and
// sample-rate menu items. The halves of a split pair are processed together. GUI thread.
#include <cstdint>
#include <functional>
#include <string>

#include "app/platform/file_layer.h"

namespace mizar::audio::files {

constexpr const char* kAlertLinkedFiles =
    "[1][Linked Audiofiles (L) and (R)|can not be & as|single files.|Do you want to process|all linked "
    "files?][Cancel|OK]";
constexpr const char* kAlertNoFileSelected = "[1][No audio file selected!][Ok]";
constexpr const char* kAlertDeleteFiles = "[1][% selected audio file(s)|to delete from Disk.|Can't UNDO this "
                                          "operation!|Keep in mind other songs|may also use these "
                                          "file(s)!][Cancel|Delete]";
constexpr const char* kAlertUsedRegions = "[1][% used region(s) to|remove from Arrange!][Abort|Delete]";
constexpr const char* kAlertRecordedSelected =
    "[2][% newly recorded audio file(s)|are selected.|Delete all or some specific files?][All|Some|Keep]";
constexpr const char* kAlertDeleteRecorded =
    "[2][Delete recorded audio file|\"@\"|&from disk?|Can't UNDO this operation!][Delete|Keep&]";
constexpr const char* kAlertBackupFiles = "[1][% file(s) selected|to be duplicated.|(Audio file \"*.WAV\" or "
                                          "\"*.AIF\"| will be copied and| named to \"*.DAV\" or "
                                          "\"*.DIF\".)][Cancel|Duplicate]";
constexpr const char* kAlertMoveFiles = "[1][% file(s) selected|to be moved. Choose|destination drive or "
                                        "folder|in following Fileselector.][Cancel|Move]";
constexpr const char* kAlertCopyFiles = "[1][% file(s) selected|to be copied. Choose|destination drive or "
                                        "folder|in following Fileselector.][Cancel|Copy]";
constexpr const char* kAlertChangeReferences =
    "[2][Change file reference(s)|in song to the audio file(s)|that have been copied ?][No|Change]";
constexpr const char* kAlertCommandReport = "[1][% file(s) selected.|% file(s) &.|&][Ok]";
constexpr const char* kAlertPoolInfo =
    "[0][% audio files (% used).|% regions (% used).|% fade files (&).|% fade regions (% used).][Ok]";
constexpr const char* kAlertSelectPair =
    "[1][Please select exactly the|split stereo audio file|you want to disconnect.][Ok]";
constexpr const char* kAlertCloseEditor = "[1][Please close Sample Edit|window first.][Ok]";
constexpr const char* kAlertDisconnected = "[1][\"@\"|is disconnected now. To rebuild|the stereo connection "
                                           "call|\"@\".|][Ok]";
constexpr const char* kAlertPairsFound =
    "[1][% disconnected stereo pair(s)|of audiofiles found.][Connect|Cancel]";
constexpr const char* kAlertSideMissing =
    "[1][% audio files could|not be reconnected|again. Left or right side|was not found.][Ok]";
constexpr const char* kAlertRegionCounts = "[1][% audio files could not|be reconnected again.|They have "
                                           "different|numbers of regions.|(\"@\")][Ok]";
constexpr const char* kReconnectItem = " Reconnect all split stereo file(s)";
constexpr const char* kSelectedName = "SELECTED";

// Menu arguments: ask whether enabled (0x100) or checked (0x200).
constexpr int32_t kAskEnabled = 0x100, kAskChecked = 0x200;

// What the commands ask of the program.
struct AudioWindowCommandHooks {
    std::function<bool()> recording;
    // The destination of a copy or move: the folder (and a name for one file), the format (0
    // keep, 1 'WAVE', 2 'AIFF') and the byte depth (0 keep); false on Cancel. `name` is offered.
    std::function<bool(app::FileSpec& spec, int32_t& format, int32_t& bytes, bool move)> ask_destination;
    std::function<void()> stop_transport;
    std::function<int32_t()> engine_rate;
    std::function<void(int32_t rate)> set_rate;
    std::function<void()> open_hardware_setup;
    // The pre-listen: plays frames [start, end) of a file (again and again with `loop`), stops,
    // and says whether one sounds.
    std::function<bool(int32_t file_id, int32_t start, int32_t end, bool loop)> prelisten;
    std::function<void()> prelisten_stop;
    std::function<bool()> prelistening;
    // A region dragged out of the window, at the button's release: a region event on the audio
    // track of the arrange under the mouse; false when nothing was placed.
    std::function<bool(int32_t file_id, int32_t region)> insert_region;
    // When installed, the drag itself goes to the editors: `held` answers while the button is
    // down (the editors show where the region would go), and the drop happens at the release.
    std::function<bool(int32_t file_id, int32_t region, const std::function<bool()>& held)> drag_region;
};
AudioWindowCommandHooks& AudioWindowCommands();

// Select All (0), Select Used (1), Select Unused (2): every visible file and its regions chosen,
// Used leaving out regions nothing plays and Unused those something plays; a file stays selected
// only with chosen regions (for Unused, with all of them). True when anything changed.
bool AudioSelectFiles(int mode);

// " Sort Regions by" Start (0), Length (1), Name (2): the regions of every selected file (the
// partners of selected halves with them) sorted in place, the arrange's events following their
// regions. With kAskEnabled: whether a file is selected. 1 when sorted; `prepare` (the undo
// step) runs first and may stop it.
int32_t AudioRegionSortCommand(int32_t argument, const std::function<bool()>& prepare = {});

// "Play/Stop Region": the first selected region (else the first selected file) pre-listens,
// repeating while the window's cycle switch is on; again, or while one sounds, it stops. The
// window's play switch shows it. 1 when it started playing.
int32_t AudioWindowPlayRegion();
// The pre-listen ended by itself: the play switch pops up.
void AudioWindowPrelistenEnded();

// The linked files rule: selects the partners of selected halves, asking first with the past
// participle when `participle` is given. False when the user cancelled.
bool AudioSelectLinkedFiles(const char* participle);

// Delete File(s): 1 when files were deleted.
int32_t AudioDeleteFiles(bool ask);
// Marks the selection removed from the song (files, or regions) and takes it out: 1 when anything.
int32_t AudioRemoveSelection(bool redraw);
int32_t AudioClearCommand();
// 1 Delete, -1 Delete All, 0 Keep.
int32_t AudioAskDeleteRecorded(uint8_t* entry, bool with_region_name, bool with_delete_all);
int32_t AudioBackupFilesCommand();
// Copy/Convert (false) and Move (true).
int32_t AudioCopyFilesCommand(bool move);
void AudioCommandReport(int32_t selected, int32_t done, int32_t changed, const char* verb);
int32_t AudioRefreshOverviewsCommand(int32_t argument);
// The arrange's "Get/Refresh Overviews": every file held by the external recorder ('DRFI') gets a
// new overview from it; and "Get/Refresh Overview for selected track": the recorder files the
// region events of the track play, when its audio object is a channel of the recorder. With 0x100
// in the argument they answer whether a recorder is there with such a file; else the files asked.
int32_t RecorderOverviewsCommand(int32_t argument);
int32_t RecorderTrackOverviewCommand(int32_t folder, int32_t track, int32_t argument);
// Update File Information: every open song's files read again as after loading (transport
// stopped first); the files found.
int32_t AudioUpdateFileInfoCommand();
int32_t AudioPoolInfoCommand();
int32_t AudioSplitLinkCommand(int32_t argument);
// Menu handlers with the enable and check queries of their argument bits.
int32_t AudioSortMenu(int32_t argument);
int32_t AudioShowFileInfosMenu(int32_t argument);
// " None" is argument 0xFF; the formats 0 SMPTE, 1 Min:Sec:Ms, 2 Samples, 3 Bars/Beats.
int32_t AudioLengthFormatMenu(int32_t argument);
// The rate of a sample-rate item (argument & 127), 0 for none.
int32_t AudioSampleRateOfItem(int32_t argument);
int32_t AudioSampleRateMenu(int32_t argument);

} // namespace mizar::audio::files
