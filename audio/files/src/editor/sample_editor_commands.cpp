/*
 * Runs the sample editor's commands: it builds the five menus, carries out a menu or keyboard
 * command, plays ranges, and closes, deletes or shortens sample files. A command number enters
 * through SampleEditorCommand, which tries the key table first and its own switch second, then
 * hands on to the region, goto, function, factory, quantize or backup code. Selection, session and
 * view are shared objects reached through accessor functions, so a change made by one command is
 * seen by the next menu build. File, region and split-partner data is read and written directly in
 * the little-endian bytes of the pool entry. Window, playback and message work goes through hooks,
 * which are tested before they are called.
 */
#include "audio/files/sample_editor_commands.h"

#include <algorithm>

#include "app/platform/alert.h"
#include "app/platform/file_layer.h"
#include "app/platform/scratch_files.h"
#include "audio/engine/file_drivers.h"
#include "audio/files/audio_quantize.h"
#include "audio/files/background_jobs.h"
#include "audio/files/backups.h"
#include "audio/files/factory_params.h"
#include "audio/files/file_copies.h"
#include "audio/files/file_formats.h"
#include "audio/files/overview.h"
#include "audio/files/pool_entry.h"
#include "audio/files/sample_editor_session.h"
#include "audio/files/sample_editor_undo.h"
#include "audio/files/sample_functions.h"
#include "audio/files/sample_process.h"
#include "platform/core/byteorder.h"

namespace mizar::audio::files {

using platform::le16;
using platform::le32;
using platform::put_le32;

namespace {

// The first number identifies the command and the last is an argument whose meaning depends on the
// operation: 2 is "Play/Stop Region" for Play but "Create New Region" for Region. The row with
// number 0 ends the table. SampleEditorKeyCommands hands out a bare pointer with no count, so that
// row must stay last and no real command may be numbered 0.
constexpr SampleKeyCommand kKeyCommands[] = {
    {420, "Play/Stop Selection", SampleKeyOp::Play, 0},
    {430, "Play/Stop All", SampleKeyOp::Play, 1},
    {607, "Play/Stop Region", SampleKeyOp::Play, 2},
    {608, "Play/Stop Region to Anchor", SampleKeyOp::Play, 3},
    {609, "Play/Stop Region from Anchor", SampleKeyOp::Play, 4},
    {440, "Create Backup", SampleKeyOp::Backup, 0},
    {441, "Revert to Backup", SampleKeyOp::Backup, 1},
    {442, "Save A Copy As...", SampleKeyOp::Backup, 2},
    {443, "Save Selection As...", SampleKeyOp::Backup, 3},
    {419, "Region -> Selection", SampleKeyOp::Region, 0},
    {429, "Selection -> Region", SampleKeyOp::Region, 1},
    {432, "Goto Selection Start", SampleKeyOp::Goto, 0},
    {433, "Goto Selection End", SampleKeyOp::Goto, 1},
    {446, "Goto Region Start", SampleKeyOp::Goto, 2},
    {447, "Goto Region End", SampleKeyOp::Goto, 3},
    {448, "Goto Region Anchor", SampleKeyOp::Goto, 4},
    {434, "Create New Region", SampleKeyOp::Region, 2},
    {421, "Normalize", SampleKeyOp::Function, 0},
    {422, "Change Gain...", SampleKeyOp::Function, 1},
    {423, "Fade In", SampleKeyOp::Function, 2},
    {424, "Fade Out", SampleKeyOp::Function, 3},
    {425, "Silence", SampleKeyOp::Function, 4},
    {426, "Invert", SampleKeyOp::Function, 5},
    {427, "Reverse", SampleKeyOp::Function, 6},
    {428, "Trim", SampleKeyOp::Function, 7},
    {436, "Time and Pitch Machine...", SampleKeyOp::Factory, 0},
    {437, "Groove Machine...", SampleKeyOp::Factory, 1},
    {600, "Audio Energizer...", SampleKeyOp::Factory, 2},
    {439, "Sample Rate Convert...", SampleKeyOp::Factory, 3},
    {601, "Silencer...", SampleKeyOp::Factory, 4},
    {431, "Audio to MIDI Groove Template...", SampleKeyOp::Quantize, 0},
    {435, "Audio to Score...", SampleKeyOp::Quantize, 1},
    {438, "Quantize Engine...", SampleKeyOp::Quantize, 2},
    {444, "Search Peak", SampleKeyOp::Function, 8},
    {445, "Search Silence", SampleKeyOp::Function, 9},
    {0, nullptr, SampleKeyOp::None, 0},
};

// The position here is the menu number that SampleEditorMenu switches on, so a title and its case
// have to move together: 0 is "Audio File" and 4 is "View".
constexpr const char* kMenuTitles[kSampleEditorMenuCount] = {"Audio File", "Edit", "Functions", "Factory",
                                                             "View"};

// Command 0 marks a separator. SampleEditorMenu then skips the enabled and checked tests and
// leaves both fields at their defaults.
struct ItemDef {
    const char* text;
    int32_t command;
};
constexpr ItemDef kAudioFileMenu[] = {
    {"Create Backup", sec::kCreateBackup},         {"Revert to Backup", sec::kRevertBackup},       {"-", 0},
    {"Save A Copy As...", sec::kSaveCopy},         {"Save Selection As...", sec::kSaveSelection},  {"-", 0},
    {"Update File Information", sec::kUpdateInfo}, {"Refresh Overview(s)", sec::kRefreshOverviews}};
// The "Undo" text is a placeholder: SampleEditorMenu replaces it with the session's undo or redo
// text.
constexpr ItemDef kEditMenu[] = {{"Undo", sec::kUndo},
                                 {"-", 0},
                                 {"Cut", sec::kCut},
                                 {"Copy", sec::kCopy},
                                 {"Paste", sec::kPaste},
                                 {"Clear", sec::kClear},
                                 {"-", 0},
                                 {"Select All", sec::kSelectAll},
                                 {"-", 0},
                                 {"Region -> Selection", sec::kRegionToSelection},
                                 {"Selection -> Region", sec::kSelectionToRegion},
                                 {"-", 0},
                                 {"Create New Region", sec::kNewRegion},
                                 {"-", 0},
                                 {"Loop -> Selection", sec::kLoopToSelection},
                                 {"Selection -> Loop", sec::kSelectionToLoop},
                                 {"Write Loop to audiofile", sec::kWriteLoop},
                                 {"-", 0},
                                 {"Search Zero Crossings", sec::kZeroCrossings},
                                 {"Update Arrange Position", sec::kUpdateArrange}};
constexpr ItemDef kFunctionsMenu[] = {{"Normalize", sec::kNormalize},
                                      {"Change Gain...", sec::kChangeGain},
                                      {"Fade In", sec::kFadeIn},
                                      {"Fade Out", sec::kFadeOut},
                                      {"Silence", sec::kSilence},
                                      {"Invert", sec::kInvert},
                                      {"Reverse", sec::kReverse},
                                      {"Trim", sec::kTrim},
                                      {"Remove DC Offset", sec::kRemoveDc},
                                      {"-", 0},
                                      {"Settings...", sec::kSettings},
                                      {"-", 0},
                                      {"Adjust Tempo by Selection && Locators", sec::kAdjustTempo},
                                      {"Search Peak", sec::kSearchPeak},
                                      {"Search Silence", sec::kSearchSilence}};
constexpr ItemDef kFactoryMenu[] = {{"Time and Pitch Machine...", sec::kTimePitch},
                                    {"Groove Machine...", sec::kGroove},
                                    {"Audio Energizer...", sec::kEnergizer},
                                    {"Sample Rate Convert...", sec::kRateConvert},
                                    {"Silencer...", sec::kSilencer},
                                    {"-", 0},
                                    {"Audio to MIDI Groove Template...", sec::kGrooveTemplate},
                                    {"Audio to Score...", sec::kToScore},
                                    {"Quantize Engine...", sec::kQuantize}};
constexpr ItemDef kViewMenu[] = {{"Samples", sec::kFormatSamples},
                                 {"Min:Sec:Ms", sec::kFormatMinSec},
                                 {"SMPTE Time", sec::kFormatSmpte},
                                 {"Bars/Beats...", sec::kFormatBars},
                                 {"-", 0},
                                 {"Amplitude Percentage", sec::kAmplitudePercent},
                                 {"Amplitude Sample Value", sec::kAmplitudeValue},
                                 {"-", 0},
                                 {"Show as Sample && Hold", sec::kSampleAndHold},
                                 {"-", 0},
                                 {"Wave Color...", sec::kWaveColour},
                                 {"-", 0},
                                 {"Scroll in Play", sec::kScrollInPlay}};

// The menu arrays differ in length and so in type. Taking the array by reference lets the compiler
// supply the count, and copying to a vector gives the switch in SampleEditorMenu one common type.
template <size_t N> std::vector<ItemDef> defs(const ItemDef (&a)[N]) {
    return std::vector<ItemDef>(a, a + N);
}

int32_t frames_of(const uint8_t* e) {
    return e ? int32_t(le32(e + afe::kFrames)) : 0;
}

// The end is exclusive. A selection from 500 to 500, or one whose end lies before its start,
// counts as none.
bool has_selection() {
    const SampleEditorState& ed = SampleEditor();
    return ed.selection_end > ed.selection_start;
}

// There is one undo record for the whole editor, so its file id must match this entry before the
// change may be offered or taken back here. Kind 0 means that nothing is recorded.
bool undo_belongs(uint8_t* e) {
    const SampleUndoRecord& u = SampleUndo();
    return e && u.kind != 0 && u.file_id == AudioFileIdOfEntry(e);
}

// The processing items: a selection, an active editor, no quantize and no background pass.
bool processing_enabled(uint8_t* e) {
    const SampleEditorSession& s = SampleEditorSessionOf();
    return e && has_selection() && s.active && !s.quantize_running &&
           !(e[afe::kFlags] & afe::kFlagBackground);
}

// Decides whether a menu item is live. SampleEditorCommand does not ask this function, so a
// condition that a handler depends on has to be tested in the handler too, as region_command does
// with the selection. A command without a case here is shown disabled.
bool enabled(int32_t command, uint8_t* e) {
    const SampleEditorSession& s = SampleEditorSessionOf();
    const SampleEditorView& v = SampleEditorViewOf();
    if (!e) return false;
    switch (command) {
    case sec::kUpdateInfo:
    case sec::kRefreshOverviews:
    case sec::kSelectAll:
    case sec::kSettings:
    case sec::kSearchPeak:
    case sec::kSearchSilence:
    case sec::kZeroCrossings:
    case sec::kFormatSamples:
    case sec::kFormatMinSec:
    case sec::kFormatSmpte:
    case sec::kFormatBars:
    case sec::kAmplitudePercent:
    case sec::kAmplitudeValue:
    case sec::kScrollInPlay:
        return true;
    case sec::kUndo:
        return undo_belongs(e);
    case sec::kCut:
    case sec::kClear:
        return has_selection() && !s.quantize_running;
    case sec::kCopy:
    case sec::kSelectionToRegion:
    case sec::kNewRegion:
    case sec::kSelectionToLoop:
        return has_selection();
    case sec::kPaste:
        return app::ClipFileRef() != 0 && !s.quantize_running;
    case sec::kRegionToSelection:
        // This is more than a query: SampleEditorCheckRegion resets a stale current region to -1,
        // so building the Edit menu can change the view.
        return SampleEditorCheckRegion(e) >= 0;
    case sec::kLoopToSelection:
        // The loop belongs to region 0, whichever region is current. The cast to signed makes a
        // stored length with its top bit set count as no loop.
        return int32_t(le32(RegionAt(e, 0) + arg::kLoopLength)) > 0;
    case sec::kNormalize:
    case sec::kChangeGain:
    case sec::kFadeIn:
    case sec::kFadeOut:
    case sec::kSilence:
    case sec::kInvert:
    case sec::kReverse:
    case sec::kTrim:
    case sec::kRemoveDc:
        return processing_enabled(e);
    case sec::kSampleAndHold:
        return v.samples_per_column < 0;
    case sec::kCreateBackup:
        return e && s.active && !s.quantize_running;
    case sec::kRevertBackup:
        return e && s.active && !s.quantize_running && !s.read_only && HasCompleteBackup(e);
    case sec::kSaveCopy:
        return e && s.active && !s.quantize_running;
    case sec::kSaveSelection:
        // The save routine itself is asked, with 0x100 where the command passes 0, and only an
        // answer of exactly 1 enables the item. This runs whenever the Audio File menu is built
        // while no quantize is running.
        return !s.quantize_running && SaveSelectionAs(0x100) == 1;
    case sec::kTimePitch:
    case sec::kGroove:
    case sec::kEnergizer:
    case sec::kRateConvert:
    case sec::kSilencer:
        return s.active && !s.quantize_running && FactoryWindowInstalled();
    case sec::kGrooveTemplate:
    case sec::kToScore:
    case sec::kQuantize:
        return processing_enabled(e);
    default:
        // The factory, quantize, tempo, the loop's header and the colour belong
        // to commands still to come.
        return false;
    }
}

bool checked(int32_t command) {
    const SampleEditorSession& s = SampleEditorSessionOf();
    const SampleEditorView& v = SampleEditorViewOf();
    switch (command) {
    case sec::kFormatSamples:
    case sec::kFormatMinSec:
    case sec::kFormatSmpte:
    case sec::kFormatBars:
        // The format is kept as its distance from kFormatSamples. SampleEditorCommand stores the
        // same difference in a byte, so both places must change together if the numbering does.
        return v.time_format == command - sec::kFormatSamples;
    case sec::kAmplitudePercent:
        // Bit 1 of view_flags (value 2) chooses between the two amplitude displays, so exactly one
        // of the pair is ticked. Bit 0 (value 1) is sample and hold.
        return !(v.view_flags & 2);
    case sec::kAmplitudeValue:
        return (v.view_flags & 2) != 0;
    case sec::kSampleAndHold:
        return (v.view_flags & 1) != 0;
    case sec::kZeroCrossings:
        return s.zero_crossings;
    case sec::kUpdateArrange:
        return s.update_arrange;
    case sec::kScrollInPlay:
        return s.scroll_in_play;
    default:
        return false;
    }
}

void redraw() {
    if (SampleEditorSessionOf().redraw) SampleEditorSessionOf().redraw();
}

int32_t i32(const uint8_t* p) {
    return int32_t(le32(p));
}

// The other file of a split pair; null for mono and interleaved files.
uint8_t* split_of(uint8_t* e) {
    uint8_t* p = SampleEditorPartner(e);
    return p == e ? nullptr : p;
}

// Argument 0 copies the current region to the selection, 1 copies the selection to the current
// region, and any other value makes a new region. The first needs no selection, so it is dealt
// with before the selection test. The result is 1 when something was done and 0 otherwise.
int32_t region_command(int arg) {
    uint8_t* e = SampleEditorEntry();
    SampleEditorState& ed = SampleEditor();
    SampleEditorView& v = SampleEditorViewOf();
    if (!e) return 0;
    const int32_t region = SampleEditorCheckRegion(e);
    if (arg == 0) {
        if (region < 0) return 0;
        const uint8_t* r = RegionAt(e, region);
        ed.selection_start = i32(r + arg::kStart);
        ed.selection_end = i32(r + arg::kStart) + i32(r + arg::kLength);
        redraw();
        return 1;
    }
    if (!has_selection()) return 0;
    const int32_t start = ed.selection_start, length = ed.selection_end - ed.selection_start;
    if (arg == 1) {
        if (region < 0) return 0;
        const uint8_t* own = RegionAt(e, region);
        // An unchanged range ends here, before any zone refresh, message or redraw is issued.
        if (i32(own + arg::kStart) == start && i32(own + arg::kLength) == length) return 0;
        for (uint8_t* x : {e, split_of(e)}) {
            // The region was checked against the shown file only. The partner may hold fewer
            // regions, so its count is tested before its bytes are touched.
            if (!x || region >= AudioEntryRegionCount(x)) continue;
            uint8_t* r = RegionAt(x, region);
            // The anchor is stored relative to the region start, so moving the start means
            // recomputing it to stay on the same frame. With start 1000 and anchor 300 it sits at
            // frame 1300. A new selection of 1200 to 2000 stores 100, while one of 1400 to 2000 no
            // longer contains it and stores 0. The sum is made in 64 bits so that two large values
            // cannot overflow.
            const int64_t anchor_at = int64_t(i32(r + arg::kStart)) + i32(r + arg::kAnchor);
            const int32_t anchor =
                anchor_at >= start && anchor_at < start + length ? int32_t(anchor_at - start) : 0;
            put_le32(r + arg::kStart, uint32_t(start));
            put_le32(r + arg::kLength, uint32_t(length));
            put_le32(r + arg::kAnchor, uint32_t(anchor));
            // Called once the three fields are written, because the hook is given the region
            // itself and should find the new range there. Only region 0 is reported.
            if (region == 0 && AudioPool().zones_refresh) AudioPool().zones_refresh(x, r, false);
        }
        if (SampleProcessHooksOf().post_message)
            SampleProcessHooksOf().post_message(515, AudioFileIdOfEntry(e));
        redraw();
        return 1;
    }
    // Create New Region: a copy of region 0 given the selection.
    const int32_t id = AudioFileIdOfEntry(e);
    const int32_t index = AudioRegionDuplicate(id, 0, true);
    if (index < 0) return 0;
    // The entry is fetched again after the duplication, so the writes below do not rely on a
    // pointer taken before the region list grew. The id and the selection were read beforehand.
    e = SampleEditorEntry();
    for (uint8_t* x : {e, split_of(e)}) {
        if (!x || index >= AudioEntryRegionCount(x)) continue;
        uint8_t* r = RegionAt(x, index);
        put_le32(r + arg::kStart, uint32_t(start));
        put_le32(r + arg::kLength, uint32_t(length));
        // The copy starts out with region 0's anchor and loop, which were set for a different
        // range, so they are cleared.
        put_le32(r + arg::kAnchor, 0);
        put_le32(r + arg::kLoopStart, 0);
        put_le32(r + arg::kLoopLength, 0);
    }
    // The new region becomes the current one, so a following "Selection -> Region" or region
    // playback acts on it and not on the region that was current before.
    v.current_region = index;
    v.remembered_event = 0;
    e[afe::kFlags] |= afe::kFlagUnfolded;
    if (SampleProcessHooksOf().post_message) {
        SampleProcessHooksOf().post_message(68, id);
        SampleProcessHooksOf().post_message(535, id);
    }
    redraw();
    return 1;
}

int32_t goto_command(int arg) {
    uint8_t* e = SampleEditorEntry();
    if (!e) return 0;
    const SampleEditorState& ed = SampleEditor();
    // Arguments 0 and 1 go to the selection's start and end. From 2 on they use the current
    // region: with start 1000, length 500 and anchor 200, argument 2 shows frame 1000, 3 shows
    // 1500 and 4 shows 1200.
    int32_t frame = arg == 0 ? ed.selection_start : ed.selection_end;
    if (arg >= 2) {
        const int32_t region = SampleEditorCheckRegion(e);
        if (region < 0) return 0;
        const uint8_t* r = RegionAt(e, region);
        frame = i32(r + arg::kStart) + (arg == 2   ? 0
                                        : arg == 3 ? i32(r + arg::kLength)
                                                   : i32(r + arg::kAnchor));
    }
    SampleEditorShowPosition(frame);
    return 1;
}

// Switches on the menu constants, not on the key table's argument, so a key row reaches its
// function only if its number equals the matching constant. Anything but Done, including a command
// with no case, gives 0.
int32_t function_command(int32_t command) {
    FunctionResult r = FunctionResult::NotRun;
    switch (command) {
    case sec::kNormalize:
        r = SampleNormalize();
        break;
    case sec::kChangeGain:
        // With a dialog hook installed the command just opens it and returns 1, before any sample
        // is changed. Without one, the gain stored in the settings is applied at once.
        if (SampleEditorSessionOf().open_change_gain) {
            SampleEditorSessionOf().open_change_gain();
            return 1;
        }
        r = SampleChangeGainApply(SampleEditorSessionOf().settings.change_gain);
        break;
    case sec::kFadeIn:
        r = SampleFadeIn();
        break;
    case sec::kFadeOut:
        r = SampleFadeOut();
        break;
    case sec::kSilence:
        r = SampleSilence();
        break;
    case sec::kInvert:
        r = SampleInvert();
        break;
    case sec::kReverse:
        r = SampleReverse();
        break;
    case sec::kTrim:
        r = SampleTrim();
        break;
    case sec::kRemoveDc:
        r = SampleRemoveDcOffset();
        break;
    case sec::kSearchPeak:
        r = SampleSearchPeak();
        break;
    case sec::kSearchSilence:
        r = SampleSearchSilence();
        break;
    default:
        break;
    }
    redraw();
    return r == FunctionResult::Done ? 1 : 0;
}

} // namespace

const SampleKeyCommand* SampleEditorKeyCommands() {
    return kKeyCommands;
}

const char* SampleEditorMenuTitle(int menu) {
    return menu >= 0 && menu < kSampleEditorMenuCount ? kMenuTitles[menu] : "";
}

std::vector<SampleMenuItem> SampleEditorMenu(int menu) {
    std::vector<ItemDef> items;
    switch (menu) {
    case 0:
        items = defs(kAudioFileMenu);
        break;
    case 1:
        items = defs(kEditMenu);
        break;
    case 2:
        items = defs(kFunctionsMenu);
        break;
    case 3:
        items = defs(kFactoryMenu);
        break;
    case 4:
        items = defs(kViewMenu);
        break;
    default:
        return {};
    }
    // The entry may be null when no file is shown. The menu is still built in full, but enabled()
    // then refuses each command.
    uint8_t* e = SampleEditorEntry();
    std::vector<SampleMenuItem> out;
    for (const ItemDef& d : items) {
        SampleMenuItem m;
        m.text = d.text;
        m.command = d.command;
        if (d.command != 0) {
            m.enabled = enabled(d.command, e);
            m.checked = checked(d.command);
        }
        if (d.command == sec::kUndo) {
            const SampleUndoRecord& u = SampleUndo();
            const SampleEditorSession& s = SampleEditorSessionOf();
            // The label follows the state of the record: once the change has been undone, the same
            // item offers to redo it.
            m.text = u.kind != 0 && u.undone ? s.redo_text : s.undo_text;
        }
        out.push_back(m);
    }
    return out;
}

// The one view object, created on first use and returned by reference, so callers change it in
// place.
SampleEditorView& SampleEditorViewOf() {
    static SampleEditorView view;
    return view;
}
// Returned by reference so that a caller can store the real width. Until then
// SampleEditorShowPosition centres on 600 columns.
int32_t& SampleEditorViewWidth() {
    static int32_t width = 600;
    return width;
}

// Validates the current region and returns its index or -1. An index outside the entry's region
// count, or a region whose state byte has its top bit set, is forgotten in the view itself. The
// range tests must stay ahead of the state test, which reads the region's bytes.
int32_t SampleEditorCheckRegion(uint8_t* e) {
    SampleEditorView& v = SampleEditorViewOf();
    if (!e || v.current_region < 0 || v.current_region >= AudioEntryRegionCount(e) ||
        int8_t(RegionAt(e, v.current_region)[arg::kState]) < 0)
        v.current_region = -1;
    return v.current_region;
}

void SampleEditorShowPosition(int32_t frame) {
    SampleEditorView& v = SampleEditorViewOf();
    const int32_t width = SampleEditorViewWidth();
    // The lower limit of 0 matters when the content is narrower than the window: std::clamp
    // requires its upper bound not to be below its lower one.
    const int64_t most = std::max<int64_t>(int64_t(v.content_width) - width + kSampleEditorMargin, 0);
    // Puts the frame in the middle of the window. At width 600, a frame at column 100 would give
    // 100 - 300 = -200 and is held at 0, so near the start of the file it appears left of centre.
    v.h_scroll = int32_t(std::clamp<int64_t>(FramesToColumns(v, frame) - width / 2, 0, most));
    redraw();
}

// Works as a toggle: a call while playing only stops, whatever range was asked for. Otherwise it
// returns the range it started.
PlayRange SampleEditorPlay(int op) {
    SampleEditorSession& s = SampleEditorSessionOf();
    uint8_t* e = SampleEditorEntry();
    if (s.playing) {
        if (s.stop) s.stop();
        s.playing = false;
        return {};
    }
    if (!e) return {};
    const SampleEditorState& ed = SampleEditor();
    const int32_t frames = frames_of(e);
    // The whole file is the default. Operation 1 keeps it, and so does operation 0 when nothing is
    // selected. A selection's end is limited to the file's length.
    PlayRange r{0, frames};
    if (op == 0 && has_selection()) r = {ed.selection_start, std::min(ed.selection_end, frames)};
    if (op >= 2) {
        const int32_t region = SampleEditorCheckRegion(e);
        if (region < 0) return {};
        const uint8_t* g = RegionAt(e, region);
        const int32_t start = i32(g + arg::kStart), length = i32(g + arg::kLength),
                      anchor = i32(g + arg::kAnchor);
        // For a region with start 1000, length 500 and anchor 200, operation 2 plays 1000 to 1500,
        // operation 3 plays 1000 to 1200, and 4 plays 1200 to 1500. With anchor 0, operation 3
        // gives an empty range and the next test rejects it.
        r = op == 2   ? PlayRange{start, start + length}
            : op == 3 ? PlayRange{start, start + anchor}
                      : PlayRange{start + anchor, start + length};
    }
    if (r.end <= r.start) return {};
    if (s.play) s.play(AudioFileIdOfEntry(e), r.start, r.end);
    s.playing = true;
    return r;
}

int32_t SampleEditorCommand(int32_t command) {
    SampleEditorSession& s = SampleEditorSessionOf();
    SampleEditorView& v = SampleEditorViewOf();
    uint8_t* e = SampleEditorEntry();
    // The key table takes precedence: a number found here returns from inside the loop and never
    // reaches the switch below. A new command should therefore be handled in one place or the
    // other.
    for (const SampleKeyCommand* k = kKeyCommands; k->number; ++k) {
        if (k->number != command) continue;
        switch (k->operation) {
        case SampleKeyOp::Play:
            return SampleEditorPlay(int(k->argument)).start >= 0 ? 1 : 0;
        case SampleKeyOp::Region:
            return region_command(int(k->argument));
        case SampleKeyOp::Goto:
            return goto_command(int(k->argument));
        case SampleKeyOp::Function:
            return function_command(command);
        case SampleKeyOp::Factory:
            return FactoryWindowOpen(e, int(k->argument)) ? 1 : 0;
        case SampleKeyOp::Quantize:
            return AudioQuantizeStart(int32_t(k->argument));
        case SampleKeyOp::Backup:
            if (k->argument == 0) return CreateBackup(false) > 0 ? 1 : 0;
            if (k->argument == 1) return RevertToBackup() > 0 ? 1 : 0;
            if (k->argument == 2) return SaveACopyAs() > 0 ? 1 : 0;
            return SaveSelectionAs(0) > 0 ? 1 : 0;
        default:
            return 0; // backups, the factory and quantize: their own commands
        }
    }
    // The cases below read the entry's bytes, so a missing file ends the command here. The table
    // branch runs before this test, and region_command, goto_command and SampleEditorPlay look for
    // an entry themselves.
    if (!e) return 0;
    switch (command) {
    case sec::kUndo:
        return SampleEditorUndo();
    case sec::kCut:
        return SampleCut();
    case sec::kCopy:
        return SampleCopy();
    case sec::kPaste:
        return SamplePaste(undo_kind::kPasteInsert, false, 0);
    case sec::kClear:
        return SampleClear();
    case sec::kSelectAll:
        return SampleSelectAll();
    case sec::kRemoveDc:
        return function_command(command);
    case sec::kLoopToSelection: {
        const uint8_t* r = RegionAt(e, 0);
        if (i32(r + arg::kLoopLength) <= 0) return 0;
        SampleEditor().selection_start = i32(r + arg::kLoopStart);
        SampleEditor().selection_end = i32(r + arg::kLoopStart) + i32(r + arg::kLoopLength);
        redraw();
        return 1;
    }
    case sec::kSelectionToLoop: {
        if (!has_selection()) return 0;
        uint8_t* r = RegionAt(e, 0);
        // The loop start is stored as a file position, not relative to the region, which is how
        // kLoopToSelection reads it back. A selection of 2000 to 2600 becomes start 2000 and
        // length 600.
        put_le32(r + arg::kLoopStart, uint32_t(SampleEditor().selection_start));
        put_le32(r + arg::kLoopLength,
                 uint32_t(SampleEditor().selection_end - SampleEditor().selection_start));
        if (AudioPool().zones_refresh) AudioPool().zones_refresh(e, r, true);
        redraw();
        return 1;
    }
    case sec::kZeroCrossings:
        s.zero_crossings = !s.zero_crossings;
        return 1;
    case sec::kUpdateArrange:
        s.update_arrange = !s.update_arrange;
        return 1;
    case sec::kScrollInPlay:
        s.scroll_in_play = !s.scroll_in_play;
        return 1;
    case sec::kRefreshOverviews:
        SampleEditorRecreateOverviews(e);
        redraw();
        return 1;
    case sec::kUpdateInfo:
        AudioFileHeaderUpdate(e, 0);
        redraw();
        return 1;
    case sec::kSettings:
        if (s.open_settings) s.open_settings();
        return 1;
    case sec::kFormatSamples:
    case sec::kFormatMinSec:
    case sec::kFormatSmpte:
    case sec::kFormatBars:
        v.time_format = uint8_t(command - sec::kFormatSamples);
        redraw();
        return 1;
    case sec::kAmplitudePercent:
        // Clears the one bit and leaves sample and hold as it was. The cast narrows the int result
        // of ~2 to the byte mask 253.
        v.view_flags &= uint8_t(~2);
        redraw();
        return 1;
    case sec::kAmplitudeValue:
        v.view_flags |= 2;
        redraw();
        return 1;
    case sec::kSampleAndHold:
        v.view_flags ^= 1;
        redraw();
        return 1;
    default:
        return 0;
    }
}

// --- File operations ---

void SampleEditorCloseFile(uint8_t* e) {
    if (!e) return;
    const int32_t id = AudioFileIdOfEntry(e);
    uint8_t* p = SampleEditorPartner(e);
    const int32_t pid = p && p != e ? AudioFileIdOfEntry(p) : -1;
    for (int32_t x : {id, pid}) {
        uint8_t* entry = x >= 0 ? AudioFileById(x) : nullptr;
        if (!entry) continue;
        // Undo data is dropped even when the file is not open, so this call sits outside the test
        // of the file reference.
        SampleEditorUndoReset(x);
        if (int16_t(le16(entry + afe::kFileRef)) > 0) {
            // The work buffer is released by file reference, so this comes before the close, while
            // the entry still holds that number.
            SampleWorkBufferForget(le16(entry + afe::kFileRef));
            AudioFileClose(entry);
        }
    }
}

// Closes the editor if the name of the file it shows ends with the given name, and returns 1 if it
// did. An empty name matches nothing.
int32_t SampleEditorCloseForFile(uint8_t* e, const std::string& name) {
    SampleEditorSession& s = SampleEditorSessionOf();
    uint8_t* shown = SampleEditorEntry();
    if (!shown) return 0;
    const std::string title = AudioEntryName(shown);
    // The length test must come first: the subtraction is unsigned and would wrap for a name
    // longer than the title. With a title of 12 characters and a name of 8, the comparison starts
    // at position 4.
    if (name.empty() || title.size() < name.size() ||
        title.compare(title.size() - name.size(), name.size(), name))
        return 0;
    SampleEditorCloseFile(e ? e : shown);
    if (s.close_window) s.close_window();
    s.file_id = -1;
    s.active = false;
    return 1;
}

// Deletes the file only if its entry is online and has the top bit of its selection byte set. The
// result is 1 when the deletion succeeded and 0 for a refusal or a failure.
int32_t AudioFileDeleteFromDisk(uint8_t* e, const std::string& name) {
    if (!e || int8_t(e[afe::kSelection]) >= 0 || !e[afe::kOnline]) return 0;
    SampleEditorCloseForFile(e, name);
    app::FileSpec spec;
    AudioFileGetSpec(spec, e);
    if (spec.name.empty()) return 0;
    const auto& using_songs = SampleEditorSessionOf().songs_using;
    // Without a hook to count them, one song is assumed, so the deletion goes ahead. From two
    // users on, the user is told and the file stays.
    const int32_t users = using_songs ? using_songs(spec.folder, spec.name) : 1;
    if (users >= 2) {
        app::ShowAlertFormatted(1, kAlertUsedElsewhere, {spec.name.c_str()});
        return 0;
    }
    if (int16_t(le16(e + afe::kFileRef)) > 0) AudioFileClose(e);
    // The drivers let go of the file: their handles in the entry are cleared.
    for (uint32_t off : {afe::kDriverHandle31, afe::kDriverHandle3, afe::kDriverHandleNative})
        put_le32(e + off, 0);
    return app::FileDeleteWithOverview(spec) == 0 ? 1 : 0;
}

// Cuts the frames from start up to, but not including, end out of the file on disk and adjusts its
// regions. An offline entry or an empty range returns 1 with nothing touched, and a file that
// cannot be opened gives -1.
int16_t AudioFileRemoveFrames(uint8_t* e, const std::string& name, int32_t start, int32_t end) {
    if (!e || !e[afe::kOnline] || start >= end) return 1;
    // Tested before playback is stopped and the editor closed, so a refusal leaves the session as
    // it was.
    if (SampleEditorSessionOf().read_only && SampleEditorEntry() == e) return kRemoveFramesFileOpen;
    const int32_t frames = frames_of(e);
    // A cut inside the file leaves up to 256 frames of silence between the two parts. A cut
    // touching the start or the end of the file has no such join and leaves none.
    const int32_t kept = start > 0 && end < frames ? std::min(end - start, 256) : 0;
    if (SampleEditorSessionOf().stop) SampleEditorSessionOf().stop();
    SampleEditorCloseForFile(e, name);
    // An open file is left alone, and said so: its caller must not count it as shortened.
    if (int16_t(le16(e + afe::kFileRef)) > 0) return kRemoveFramesFileOpen;
    if (AudioFileOpen(e) != 0) return -1;
    // The silence kept at the cut, then the tail moved behind it.
    const int32_t fb = AudioEntryFrameBytes(1, e);
    // The block of zeros is at most 2048 bytes and is reused. At 4 bytes a frame, 256 frames need
    // 1024 bytes and one write; at 12 bytes they need 3072, written as 2048 and then 1024. With
    // nothing to keep, the vector is empty and the loop does not run.
    std::vector<uint8_t> zeros(size_t(std::min(kept * fb, 2048)), 0);
    int32_t done = 0;
    for (; done < kept * fb; done += int32_t(zeros.size())) {
        const int32_t n = std::min<int32_t>(int32_t(zeros.size()), kept * fb - done);
        // The offset is computed in 64 bits because start times the frame size can exceed 32 bits
        // in a long file.
        if (AudioFileRawWrite(e, zeros.data(),
                              int64_t(le32(e + afe::kDataOffset)) + int64_t(start) * fb + done,
                              uint32_t(n)) != 0)
            break;
    }
    const int32_t r = SampleFileMove(e, end, start + kept);
    if (r == 1) {
        AudioEditRecord edit;
        edit.range_start = start;
        edit.range_end = end;
        // Cutting 1000 to 5000 from the middle moves the tail from frame 5000 to 1256, a shift of
        // 256 - 4000 = -3744. A cut of 100 frames is entirely replaced by silence, so the shift is
        // 0 and the file keeps its length.
        edit.shift = kept - (end - start);
        AudioRegionsAdjustAfterEdit(e, &edit);
    }
    AudioFileClose(e);
    return int16_t(r);
}

int32_t SampleEditorCloseQuestion() {
    SampleEditorSession& s = SampleEditorSessionOf();
    uint8_t* e = SampleEditorEntry();
    const SampleUndoRecord& u = SampleUndo();
    // The question is asked only for a change that belongs to this file and still stands. One that
    // has already been undone leaves nothing to make permanent.
    if (e && s.close_question && undo_belongs(e) && !u.undone) {
        const std::string name = AudioEntryName(e);
        // Answer 2 takes the change back. This has to happen before SampleEditorCloseFile, which
        // resets the undo data for the file.
        if (app::ShowAlertFormatted(1, kAlertPermanent, {name.c_str()}) == 2) SampleEditorUndo();
    }
    if (e) SampleEditorCloseFile(e);
    // The session is cleared even when no entry was found, and the result is 1 in either case, so
    // this function does not hold up closing.
    s.file_id = -1;
    s.active = false;
    return 1;
}

} // namespace mizar::audio::files
