// Clicks in the arrange's object area: the tool dispatch, the arrow's edge zones with the length
// and left-corner drags, opening objects, the pencil and the selection rectangle.
#include "editors/arrange_clicks.h"
#include "editors/automation_follow.h"

#include "app/mouse_input.h"
#include "app/platform/alert.h"
#include "app/platform/gdi.h"
#include "app/platform/main_loop_state.h"
#include "app/window_management.h"
#include "app/window_record.h"
#include "editors/arrange_edits.h"
#include "editors/arrange_fades.h"
#include "editors/arrange_hyper_draw.h"
#include "editors/arrange_objects.h"
#include "editors/arrange_window.h"
#include "editors/help_tag.h"
#include "editors/place_audio.h"
#include "editors/sample_editor_launch.h"
#include "editors/solo.h"
#include "editors/track_list.h"
#include "editors/track_protection.h"
#include "launch_units.h"
#include "midiengine/engine_notices.h"
#include "midiengine/job_queue.h"
#include "midiengine/sync_settings.h"
#include "platform/core/clock.h"
#include "platform/gui/window.h"
#include "song/arena.h"
#include "song/events.h"
#include "song/folder_ops.h"
#include "song/layout.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "viewengine/auto_scroll.h"
#include "viewengine/editor_content.h"
#include "viewengine/editor_windows.h"
#include "viewengine/messages.h"
#include "viewengine/position_fields.h"
#include "viewengine/typed_entry.h"
#include "viewengine/undo.h"
#include "viewengine/value_editing.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace mizar::editors {
namespace {

// Turns a mouse press in the object area into an action on the launch under it. The installed hook
// calls ClickArrangeObjects, which sends empty places and two of the tools to EmptyAreaClick and
// otherwise selects the object, makes its track current and switches on the tool. Held presses run
// their own loops, which poll the mouse until the button is up and process pending events so that
// the windows can paint. Launches are known by arena addresses, so the click handler looks its
// launch up again after selecting and after the track change.
constexpr int kMessageSelection = 563, kMessageOpened = 518, kMessageEventsChanged = 564,
              kMessageGlobalChange = 1047, kMessageSolo = 1034;
// Tools chosen directly have positive numbers. Alternate tools are mapped to negative ones by
// effective_tool, so the two groups share one switch without colliding.
constexpr int kToolScissors = 1, kToolGlue = 2, kToolEraser = 3, kToolHand = 7, kToolText = 8, kToolSolo = 12,
              kToolPencil = 14, kToolMute = 17, kToolMarquee = 29, kToolAlternate = 47,
              kToolBorderNodes = -2; // alternate tool 1
// kEdgeZone caps the width of an edge zone, and an object no wider than kMinZonedWidth has no edge
// zones at all. kRectangleClick is compared with the sum of both mouse distances.
constexpr int32_t kEdgeZone = 10, kMinZonedWidth = 16, kRectangleClick = 16;
// The ruler position that stands for the song start. Ruler to folder position is minus
// kBar1Position plus the song start; the other direction reverses both signs.
constexpr int32_t kBar1Position = 0x960000;
constexpr uint16_t kArrangeType = 28745, kEventListType = 8321, kScoreType = 28744, kMatrixType = 28738,
                   kHyperType = 28739;

song::SongArena* S() {
    return song::CurrentSong();
}
using detail::position_of;
using detail::status_of;

// Alternate tool n answers -1 - n: 0 gives -1 and 1 gives -2, which is kToolBorderNodes. Any other
// tool number is answered as stored.
int effective_tool(const uint8_t* c) {
    const int tool = c[arr::kTool];
    return tool == kToolAlternate ? -1 - c[arr::kAltTool] : tool;
}

// Converts a window x to a position in the folder's own counting. With a song start of 0x950000,
// an x whose ruler position is 0x961000 answers 0x951000.
int32_t position_at(uint8_t* c, int32_t x) {
    const int32_t start = int32_t(song::HeaderU32(S(), song::hdr::kSongStart));
    return ArrangeXToPosition(c, x) - kBar1Position + start;
}

// Only marks the window as needing paint, without erasing its background. The loops below must
// call ProcessPendingEvents afterwards, or nothing new appears until the button is released.
void redraw(uint8_t* c) {
    if (view::EditorWindow* w = view::EditorWindowOfContent(c); w && w->record && w->record->window)
        gui::InvalidateRect(w->record->window, nullptr, false);
}

// Selecting by a click: Shift adds or removes, a plain click on an unselected object selects it
// alone. Answers whether the selection changed.
bool select_clicked(int32_t folder, song::Addr e, int modifiers) {
    // Mode 4 works on this one object and leaves the others' selection alone, while mode 0 at the
    // end of the function replaces the selection.
    if ((modifiers & kModShiftKey) && !(modifiers & kModCtrlKey))
        return song::SelectEvent(song::kTableSequences, folder, e, 4, false) > 0;
    // With Ctrl (a copy or an alias to come) a selected object stays selected with the others.
    if (modifiers & kModCtrlKey) {
        // Mode 4 would take a selected object out of the selection, and the Ctrl drag would then
        // copy the others without the one grabbed.
        if (song::UnitSelected(e)) return false;
        return song::SelectEvent(song::kTableSequences, folder, e, 4, false) > 0;
    }
    return song::SelectEvent(song::kTableSequences, folder, e, 0, false) > 0;
}

// The length drag at the lower right corner.
void length_drag(uint8_t* c, song::Addr tracked, int modifiers) {
    // Both protection checks come before the undo step, so a refused drag leaves no step behind.
    const int32_t folder = ArrangeFolder(c);
    if (IsObjectProtected(folder) || ProtectedSelectionCheck(folder, 2)) return;
    view::SetPendingUndoText(ArrangeUndoText(ArrangeUndo::LengthChange));
    // One step made before the loop covers all the lengths applied while dragging. A result of 1
    // ends the drag before anything has changed.
    if (view::MakeUndoStep(view::kUndoAudioSequence, folder) == 1) return;
    // Each pass computes from the length at the grab, not from the last pass, so rounding never
    // adds up and moving the mouse back restores the old length.
    const int32_t start_length = song::GetEventLength(tracked);
    const gui::Point grab = app::Mouse().lastMousePoint;
    // The grab is snapped like the mouse, so the length grows by the difference of two grid
    // positions and keeps its own odd part. An object of 10000 with the grab at 4096 and the mouse
    // at 12288 becomes 18192.
    const int32_t start_snap =
        view::SnapPositionToGrid(position_at(c, grab.x), folder, DragSettings().snap_mode);
    bool stretch = false;
    // The object tag shows where the object starts and how long it is becoming.
    BeginHelpTagDrawing(1026);
    while (app::PollMouseState() & app::kMouseLeft) {
        const int mods = EffectiveModifiers(app::MainLoop().modifierState);
        const gui::Point p = app::Mouse().lastMousePoint;
        const int32_t now = view::SnapPositionToGrid(position_at(c, p.x), folder, DragSettings().snap_mode);
        // The keys are read in each pass, so the mode may change in mid-drag. Ctrl alone stays
        // with Change and is remembered in stretch instead.
        const LengthMode mode = (mods & kModCtrlKey) && (mods & kModShiftKey) ? LengthMode::EqualLength
                                : (mods & kModShiftKey)                       ? LengthMode::EqualEnd
                                                                              : LengthMode::Change;
        // 256 position units are the least length, so dragging far to the left cannot give zero or
        // a negative one: 3840 with a movement of -7680 becomes 256.
        const int32_t length = std::max<int32_t>(256, start_length + now - start_snap);
        ApplyLengthStep(folder, tracked, length, mode);
        // Exactly Ctrl, with no other modifier, and never for a folder. The value of the last pass
        // counts, so letting go of Ctrl before the button gives a plain length change.
        stretch = mods == kModCtrlKey && !song::IsFolderLaunch(tracked);
        gui::Point screen = p;
        if (view::EditorWindow* w = view::EditorWindowOfContent(c); w && w->record && w->record->window)
            gui::ClientToScreen(w->record->window, &screen);
        // The ruler shows the song start as bar 1.
        const int32_t shown = song::WordPosition(song::UnitWord(tracked)) -
                              int32_t(song::HeaderU32(S(), song::hdr::kSongStart)) + kBar1Position;
        DrawHelpTagText(ArrangeUndoText(ArrangeUndo::LengthChange), ObjectTagText(shown, length), screen.x,
                        screen.y);
        redraw(c);
        gui::ProcessPendingEvents();
    }
    EndHelpTagDrawing();
    (void)modifiers;
    // The new length is already applied here. The old one is handed over with the stretch flag,
    // since the loop has overwritten it.
    FinishLengthChange(folder, tracked, start_length, stretch);
}

// Scrolls the object area while the mouse stands beyond its left or right edge; answers whether
// it moved.
bool edge_scroll(uint8_t* c, int32_t x) {
    // beyond is negative to the left of the area and positive to the right, where the first pixel
    // outside counts as 1. With a width of 800, x = 800 gives 1; with a left edge of 100, x = 90
    // gives -10, provided there is something to scroll back to.
    const int32_t left = ObjectAreaLeft(c), right = view::ContentU16(c, view::content::kWidth);
    const int32_t scroll = int32_t(view::ContentU32(c, view::content::kHPosition));
    int32_t beyond = 0;
    if (x < left && scroll > 0)
        beyond = x - left;
    else if (x >= right)
        beyond = x - right + 1;
    if (beyond == 0) return false;
    view::AutoScrollState& a = view::AutoScroll();
    const uint32_t now = platform::TickCount();
    // The signed difference keeps working when the tick counter wraps: with next_time 5 and now
    // 0xFFFFFFF0 it is -21, so the scroll still waits.
    if (int32_t(now - a.next_time) < 0) return false;
    int32_t wait = 0;
    const int32_t step = view::AutoScrollStep(beyond, &wait);
    // The next time is set before the clamp, so the pace is kept even when the view stands at its
    // left end and the step moves nothing.
    a.next_time = now + uint32_t(std::max(0, wait));
    const int32_t to = std::max(0, scroll + step);
    if (to == scroll) return false;
    view::SetContentU32(c, view::content::kHPosition, uint32_t(to));
    return true;
}

// Where the scissors cut for the mouse at x: snapped as an object drag snaps, unless Alt is held.
int32_t scissors_position(uint8_t* c, int32_t folder, int32_t x, int mods) {
    // Used by the held drag and the quick click alike, so both cut at the same place. The
    // modifiers must already have passed through EffectiveModifiers, or a substitute for Alt is
    // not seen.
    const int32_t p = position_at(c, x);
    return (mods & kModAltKey) ? p : view::SnapPositionToGrid(p, folder, DragSettings().snap_mode);
}

// The scissors and the solo tool: the position follows the mouse and, while the song stands (or
// plays without recording), the engine scrubs there with the clicked object playing solo. With the
// scissors a crosshair marks the cut, the help tag says "Divide" or, with Ctrl, "Divide Multiple",
// and the cut happens at release, at the last position.
void scrub_drag(uint8_t* c, bool scissors) {
    // Only the scissors change the object, so only they are stopped by its protection.
    const int32_t folder = ArrangeFolder(c);
    if (scissors && IsObjectProtected(folder)) return;
    constexpr uint32_t kPlayingByte = 230, kRecordingByte = 234;
    uint8_t* h = S()->ptr(S()->base);
    // False only for the scissors while the song both plays and records. It is fixed here for the
    // whole drag, which keeps the pause before the loop and the resume after it in pairs.
    const bool scrub = !h[kPlayingByte] || !scissors || !h[kRecordingByte];
    // Added to a position in the folder, this gives the position in the song, which is what the
    // engine and the header's song position take.
    const int32_t to_song = -song::FolderListPosition(folder, 0);
    // Coarser zooms snap to the beat, finer ones to the division.
    const int division = c[arr::kHZoom] < 12 ? 4 : 3;
    // Replaces the low seven bits of the snap setting by the division and keeps the higher ones:
    // 0x85 with division 4 becomes 0x84. Only the solo tool uses this mode; the scissors snap with
    // the setting as it is.
    const int snap_mode = (DragSettings().snap_mode & ~0x7F) | division;
    auto follow = [&](int32_t x, int mods) {
        if (scissors) return scissors_position(c, folder, x, mods);
        const int32_t p = position_at(c, x);
        return (mods & kModAltKey) ? p : view::SnapPositionToGrid(p, folder, snap_mode);
    };
    // Taken before the loop, so a button that is already up at the first poll still leaves a valid
    // place to cut.
    int32_t at = follow(app::Mouse().lastMousePoint.x, EffectiveModifiers(app::MainLoop().modifierState));
    // The clicked object sounds alone while the button is held (unless solo is locked).
    const uint8_t solo_was = h[midi::synchdr::kSoloState];
    // State 3 is the lock: the drag then neither sets nor restores the solo state.
    const bool solo = scrub && solo_was != 3;
    if (solo) {
        // The state byte is set before ApplySoloStructure runs and the message follows last. The
        // end of the drag repeats this order with the old state.
        h[midi::synchdr::kSoloState] = 1;
        ApplySoloStructure(true);
        view::PostSongMsg(kMessageSolo);
    }
    bool multiple = false;
    if (scissors) {
        BeginHelpTagDrawing(1026);
        DrawXorCrosshair(0, 0, 0);
    }
    if (scrub) SongPauseForEdit(at + to_song, 1);
    // No real x equals this value, so the first pass draws the crosshair even if the mouse has not
    // moved.
    int32_t shown_x = INT32_MIN;
    while (app::PollMouseState() & app::kMouseLeft) {
        const int mods = EffectiveModifiers(app::MainLoop().modifierState);
        multiple = mods & kModCtrlKey;
        const gui::Point p = app::Mouse().lastMousePoint;
        // Alt and Shift together hold the view still. Otherwise the scroll comes first, because it
        // changes which position lies under the same x.
        const bool scrolled = !((mods & kModAltKey) && (mods & kModShiftKey)) && edge_scroll(c, p.x);
        const int32_t now = follow(p.x, mods);
        if (now != at && scrub) {
            // The engine's scrub position and the header's song position are set together, so
            // sound and display stay at one place.
            midi::OutputSettings().scrub_position = now + to_song;
            song::SetHeaderU32(S(), song::hdr::kSongPosition, uint32_t(now + to_song));
        }
        // A scroll counts as movement even if the snapped position is the same, since the whole
        // picture has shifted.
        const bool moved = now != at || scrolled;
        at = now;
        if (scissors) {
            gui::Point screen = p;
            if (view::EditorWindow* w = view::EditorWindowOfContent(c); w && w->record && w->record->window)
                gui::ClientToScreen(w->record->window, &screen);
            const int32_t tag = at - int32_t(song::HeaderU32(S(), song::hdr::kSongStart)) + kBar1Position;
            DrawHelpTagText(multiple ? "Divide Multiple" : "Divide", view::FormatPositionText(tag), screen.x,
                            screen.y);
        }
        if (moved) redraw(c);
        // The painting has to happen before the crosshair is drawn. Painting afterwards would wipe
        // the XOR lines, and the next erase would draw lines instead of removing them.
        gui::ProcessPendingEvents();
        if (scissors) {
            // A repaint took the old lines with it: draw the crosshair afresh at the cut.
            if (moved) ForgetXorCrosshair();
            // The way back from position_at: the folder position is turned into a ruler position
            // before it becomes an x.
            const int32_t x = ArrangePositionToX(c, at + kBar1Position -
                                                        int32_t(song::HeaderU32(S(), song::hdr::kSongStart)));
            if (moved || x != shown_x) DrawXorCrosshair(x, p.y, 1);
            shown_x = x;
        }
    }
    if (scissors) {
        DrawXorCrosshair(0, 0, 2);
        EndHelpTagDrawing();
    }
    if (solo) {
        // The header address is fetched again rather than kept from before the loop, where other
        // code ran through ProcessPendingEvents.
        h = S()->ptr(S()->base);
        h[midi::synchdr::kSoloState] = solo_was;
        // If solo was on before the drag, the structure is rebuilt with solo still on; only state
        // 0 switches it off.
        ApplySoloStructure(solo_was != 0);
        view::PostSongMsg(kMessageSolo);
    }
    if (scrub) SongResumeAfterEdit();
    if (scissors) {
        // The cut takes a song position; `at` is a launch position of the folder.
        const int32_t song_position = song::SongPositionOfLaunch(folder, at);
        // Ctrl as the last pass saw it, which is also what the help tag last said, picks the kind
        // of cut.
        if (multiple)
            DivideObjectsMultiple(folder, song_position);
        else
            DivideObjectsAt(folder, song_position);
    }
    view::PostSongMsg(kMessageGlobalChange);
}

// Moves the left edge to the snapped place of the mouse, so the edge itself lands on the grid,
// unlike the length drag, which snaps a difference. A start of 5000 and a release snapped to 8192
// give a delta of 3192. Nothing is applied until the mouse tracking has returned.
void left_corner_drag(uint8_t* c, song::Addr tracked) {
    const int32_t folder = ArrangeFolder(c);
    if (ProtectedSelectionCheck(folder, 2)) return;
    const gui::Point grab = app::Mouse().lastMousePoint;
    const int32_t start = position_of(tracked);
    int32_t delta = 0;
    const DragDelta moved = TrackMouseDragDelta(grab.x, grab.y);
    const int32_t at =
        view::SnapPositionToGrid(position_at(c, grab.x + moved.dx), folder, DragSettings().snap_mode);
    delta = at - start;
    ApplyLeftCorner(folder, delta);
}

// The text entry goes on after begin_rename has returned, and its end routine captures nothing, so
// the text and the folder must live here. There is one of each: a new rename overwrites the last.
char g_rename_buffer[kObjectNameField];
int32_t g_rename_folder = -1;

// Opens a text field over the object. The folder is remembered at this moment, so the name goes to
// its selected objects even if the window shows another folder by then.
void begin_rename(uint8_t* c, song::Addr e) {
    const int32_t folder = ArrangeFolder(c);
    std::string name;
    // Only a launch of this status brings its sequence's name along; for others the field starts
    // empty.
    if (status_of(e) == song::ev::kStatusLaunch) {
        name = song::SequenceNameOf(song::SequenceByNumber(song::ReadI16(S(), e + 12)));
        // One leading space or asterisk is a mark, not part of the name shown: " Bass" is edited
        // as "Bass". CreateSequenceAt writes such a space.
        if (!name.empty() && (name[0] == ' ' || name[0] == '*')) name.erase(0, 1);
    }
    std::snprintf(g_rename_buffer, sizeof g_rename_buffer, "%s", name.c_str());
    g_rename_folder = folder;
    ArrangeView v;
    v.content = c;
    const ObjectSpan span = ArrangeObjectSpan(v, e);
    // A launch stores its track as a negative number at offset 14, hence the minus. The field is
    // at least 80 pixels wide, so a very short object still leaves room to type.
    const int32_t rect[4] = {span.x, TrackRowTop(c, -song::ReadI16(S(), e + 14)),
                             std::max<int32_t>(span.width, 80), 16};
    // The limit is one less than the buffer, which leaves room for the terminating zero.
    view::SpecBeginTextEntry(g_rename_buffer, int32_t(kObjectNameField - 1), rect);
    view::EntryField().end_routine = [] { RenameSelectedObjects(g_rename_folder, g_rename_buffer); };
}

// The selection rectangle (under 16 pixels a click).
void selection_rectangle(uint8_t* c, int32_t x, int32_t y) {
    const int32_t folder = ArrangeFolder(c);
    const DragDelta d = TrackMouseDragDelta(x, y);
    // The sum of both distances decides: 9 across and 6 down make 15 and count as a click, 10 and
    // 6 start a rectangle.
    if (std::abs(d.dx) + std::abs(d.dy) < kRectangleClick) return;
    const int32_t x0 = std::min(x, x + d.dx), x1 = std::max(x, x + d.dx);
    const int32_t y0 = std::min(y, y + d.dy), y1 = std::max(y, y + d.dy);
    const int t0 = std::max(1, TrackRowAtY(c, y0, nullptr, nullptr));
    int t1 = TrackRowAtY(c, y1, nullptr, nullptr);
    // 0 means no row under the lower edge, and the rectangle then reaches down to the last track.
    if (!t1) t1 = song::GetFolderTrackCount(folder);
    // Each track is selected by itself under its negative number. Mode 4 keeps what is already
    // selected; EmptyAreaClick has cleared the old selection before unless Shift is held.
    for (int t = t0; t <= t1; ++t)
        song::SelectLaunchesInRange(song::kTableSequences, folder, position_at(c, x0), position_at(c, x1), -t,
                                    4, false);
    view::PostMsgToWindow(kMessageSelection, nullptr, folder);
    redraw(c);
}

} // namespace

// Makes a new sequence on the track near a folder position and answers its launch. The answer is 0
// if the track is missing or protected, the undo step is refused or the creation fails.
song::Addr CreateSequenceAt(uint8_t* c, int track, int32_t position) {
    const int32_t folder = ArrangeFolder(c);
    if (!song::FolderTrackRecordOf(folder, track) || IsTrackProtected(folder, track)) return 0;
    view::SetPendingUndoText(ArrangeUndoText(ArrangeUndo::Insert));
    // The old selection goes first; otherwise a drag that follows at once would carry those
    // objects along with the new one.
    song::DeselectAllEvents(song::FirstEventOfSequence(folder));
    if (view::MakeUndoStep(view::kUndoAudioSequence, folder) == 1) return 0;
    // The grid counts from bar 1, so the position goes to ruler counting, is snapped there and
    // comes back. With a song start of 0x950000, 0x951000 becomes 0x961000; snapped to 0x960000 it
    // returns as 0x950000.
    const int32_t at = view::SnapPositionToGrid(
                           position - int32_t(song::HeaderU32(S(), song::hdr::kSongStart)) + kBar1Position,
                           folder, (c[arr::kViewB] & kViewSmpteRuler) ? 916 : 769) -
                       kBar1Position + int32_t(song::HeaderU32(S(), song::hdr::kSongStart));
    song::Addr e = song::CreateLaunch(folder, at, -1, track, true);
    if (!e) return 0;
    const int32_t n = song::ReadI16(S(), e + 12);
    song::SetSequenceLength(n, kCreatedLength, 0);
    // Named from the track, then marked as made here.
    std::string name = TrackNameText(folder, track);
    if (name.empty()) name = TrackInstrumentText(folder, track);
    name = song::AppendSuffixUnlessPresent(" " + name, kCreatedSuffix);
    song::SetSequenceName(song::SequenceByNumber(n), name.c_str());
    // The launch is found again by its sequence number, because the length and the name were
    // changed after its address was taken. The answer stays 0 if the walk does not meet it.
    e = 0;
    for (song::Addr l = song::FirstEventOfSequence(folder);
         l && song::ReadU32(S(), l) < song::ev::kEndThreshold; l = song::NextEvent(l))
        if (status_of(l) == song::ev::kStatusLaunch && song::ReadI16(S(), l + 12) == n) e = l;
    view::PostMsgToWindow(kMessageEventsChanged, nullptr, folder);
    return e;
}

// Answers the number of the sequence to open. If 12 is an alias of 5, choice 2 turns it into a
// real copy and answers 12, choice 3 answers 5, and any other choice or a refused undo step
// answers -4. A sequence that is no alias answers its own number without asking.
int32_t AliasOrRealCopy(song::Addr event) {
    const int32_t n = song::ReadI16(S(), event + 12);
    if (song::GetAliasOriginal(n) <= 0) return n;
    switch (app::ShowAlert(1, kAlertAliasWithoutData)) {
    case 2:
        view::SetPendingUndoText("Alias to real copy");
        if (view::MakeUndoStep(view::kUndoAudioSequence, song::ParentFolderOf(n)) == 1) return -4;
        song::ResolveAlias(n);
        return n;
    case 3:
        return song::GetAliasOriginal(n);
    default:
        return -4;
    }
}

// Answers 1 when the click is dealt with, even if the user cancelled, and 0 when the event is
// nothing that opens here.
int OpenArrangeObject(uint8_t* c, song::Addr event, int modifiers) {
    if (event && status_of(event) == song::ev::kStatusRegionLaunch && (modifiers & kModAltKey)) {
        // Alt opens the region's file in the outside sample editor.
        LaunchExternalSampleEditor(song::ReadI16(S(), event + 12), song::ReadI16(S(), event + 22), false);
        return 1;
    }
    if (!event || status_of(event) != song::ev::kStatusLaunch) return 0;
    const int32_t n = AliasOrRealCopy(event);
    if (n < 0) return 1;
    view::PostMsgToWindow(kMessageOpened, nullptr, n);
    // Asked of n, not of the clicked launch, since the alias question may have led to the
    // original.
    const bool folder = song::IsSequenceFolder(n);
    // Both keys are tested before Ctrl alone, which would also match. Without Ctrl a folder is
    // shown in this same window, while a sequence gets a score window.
    if ((modifiers & kModCtrlKey) && (modifiers & kModShiftKey)) {
        view::OpenWindowOfType(kHyperType, n);
    } else if (modifiers & kModCtrlKey) {
        view::OpenWindowOfType(kEventListType, n);
    } else if (!folder) {
        view::OpenWindowOfType(kScoreType, n);
    } else {
        // The window descends into the folder.
        ShowFolder(c, n);
    }
    (void)kArrangeType;
    (void)kMatrixType;
    return 1;
}

// Handles clicks that act on no object. 0 means that nothing was done: the hand tool, or the
// pencil outside the rows.
int EmptyAreaClick(uint8_t* c, int32_t x, int32_t y, int modifiers, int clicks) {
    const int32_t folder = ArrangeFolder(c);
    const int tool = effective_tool(c);
    modifiers = EffectiveModifiers(modifiers);
    if (tool == kToolHand) return 0;
    // The pencil with exactly Alt skips this branch and selects like the other tools.
    if (tool == kToolPencil && modifiers != kModAltKey) {
        const int track = TrackRowAtY(c, y, nullptr, nullptr);
        if (!track) return 0;
        // Shift asks for an audio file placed at the window's left edge instead.
        if ((modifiers & kModShiftKey) && !IsTrackProtected(folder, track)) {
            const int32_t left =
                position_at(c, ObjectAreaLeft(c)) - int32_t(song::HeaderU32(S(), song::hdr::kSongStart));
            // If no file is placed, the code goes on and creates an empty sequence under the
            // mouse.
            if (PlaceAudioFile(nullptr, c, folder, track, left, true)) {
                redraw(c);
                return 1;
            }
        }
        const song::Addr e = CreateSequenceAt(c, track, position_at(c, x));
        // While the button is still held, the new object follows the mouse. kDragNoUndo leaves the
        // creation's step as the only one, so a single undo takes back both.
        if (e && view::WaitMouseHold()) DragArrangeObjects(c, e, kDragNoUndo);
        redraw(c);
        return 1;
    }
    if (!(modifiers & kModShiftKey)) {
        if (song::DeselectAllEvents(song::FirstEventOfSequence(folder)))
            view::PostMsgToWindow(kMessageSelection, nullptr, folder);
    }
    if (clicks >= 2) {
        const int32_t parent = song::ParentFolderOf(folder);
        // The test against the folder itself stops a double click at the top level from going
        // round in place.
        if (parent >= 0 && parent != folder) ShowFolder(c, parent);
        // Mouse events still waiting belong to the old folder and must not hit objects of the one
        // now shown.
        app::DiscardMouseEvents();
        return 1;
    }
    selection_rectangle(c, x, y);
    redraw(c);
    return 1;
}

// The order of the branches matters: tools that do not select leave early, then the selection and
// the current track are set, and only then does the tool act on the selection.
int ClickArrangeObjects(uint8_t* c, int32_t x, int32_t y) {
    if (!c || !S()) return 0;
    const int32_t folder = ArrangeFolder(c);
    const int modifiers = EffectiveModifiers(app::MainLoop().modifierState);
    const int clicks = std::max<int>(1, app::Mouse().clickKind);
    const song::Addr e = ArrangeObjectAt(c, x, y);
    const int tool = effective_tool(c);
    if (!e || tool == kToolHand || tool == kToolMarquee) return EmptyAreaClick(c, x, y, modifiers, clicks);
    // Works on the object under the mouse without selecting it, and clears the events' selection
    // first.
    if (tool == kToolBorderNodes) {
        song::DeselectAllEvents(song::EventsOfObject(song::kTableSequences, folder));
        AutomationCreateBorderNodes(folder, e, modifiers);
        view::PostMsgToWindow(kMessageSelection, nullptr, folder);
        redraw(c);
        return 1;
    }
    if (tool == kToolCrossfade) return ArrangeFadeToolClick(c, e, x, y, modifiers, clicks);
    const int32_t sequence = song::ReadI16(S(), e + 12);
    const int32_t position = position_of(e);
    // Sequence number and position together identify the launch, since a sequence can be launched
    // from several places. The mask 0xFB ignores bit 2 of the status, so both launch kinds that
    // differ in it are found.
    auto again = [&]() {
        // Selecting moves nothing, but find the launch anew after any edit.
        for (song::Addr l = song::FirstEventOfSequence(folder);
             l && song::ReadU32(S(), l) < song::ev::kEndThreshold; l = song::NextEvent(l))
            if ((status_of(l) & 0xFB) == song::ev::kStatusLaunch && song::ReadI16(S(), l + 12) == sequence &&
                position_of(l) == position)
                return l;
        return song::Addr(0);
    };
    // A held Shift press starts a rectangle even on top of an object. It must be caught before
    // select_clicked, which would change the object's selection first; a quick Shift click goes on
    // to it.
    if ((modifiers & kModShiftKey) && !(modifiers & kModCtrlKey) && clicks < 2 && view::WaitMouseHold()) {
        selection_rectangle(c, x, y);
        return 1;
    }
    // The window and the clicked launch name the selection, for the windows linked to this one.
    if (select_clicked(folder, e, modifiers))
        view::PostMsgToWindowValue(kMessageSelection, c, folder, intptr_t(e));
    redraw(c);
    song::Addr t = again();
    // A Shift click may just have taken the object out of the selection, and then there is nothing
    // for the tool to do.
    if (!t || !song::UnitSelected(t)) return 1;
    // The clicked object's track becomes current, as a click on its row would make it: a paste
    // then lands beside the object.
    midi::SelectTrack(-song::ReadI16(S(), t + 14), folder);
    t = again();
    if (!t) return 1;
    switch (tool) {
    case kToolScissors:
        // WaitMouseHold tells a held press from a quick click; only the held one scrubs and shows
        // the crosshair.
        if (view::WaitMouseHold()) {
            scrub_drag(c, true);
        } else {
            // A quick click cuts where a held one let go at the same place would.
            const int32_t at = song::SongPositionOfLaunch(folder, scissors_position(c, folder, x, modifiers));
            if (modifiers & kModCtrlKey)
                DivideObjectsMultiple(folder, at);
            else
                DivideObjectsAt(folder, at);
        }
        break;
    case kToolGlue:
        MergeSelectedObjects(folder);
        break;
    case kToolEraser:
        // Below the name of an object with hyper draw on, the eraser takes the line's nodes.
        if (ArrangeHyperDrawZone(c, t, x, y)) {
            ArrangeHyperDrawClick(c, t, x, y, modifiers, tool);
            break;
        }
        view::SetPendingUndoText("Delete");
        // The whole selection is deleted, not only the clicked object, and only once the undo step
        // has been made.
        if (view::MakeUndoStep(view::kUndoAudioSequence, folder) != 1) {
            song::DeleteSelectedEvents(song::kTableSequences, folder, 0);
            view::PostMsgToWindow(kMessageEventsChanged, nullptr, folder);
        }
        break;
    case kToolText:
        begin_rename(c, t);
        break;
    case kToolMute:
        MuteObjectTool(t, folder, true);
        break;
    case kToolSolo:
        if (clicks >= 2)
            OpenArrangeObject(c, t, modifiers);
        else
            scrub_drag(c, false);
        break;
    default: {
        ArrangeView v;
        v.content = c;
        const ObjectSpan span = ArrangeObjectSpan(v, t);
        int32_t top = 0, height = 0;
        TrackRowAtY(c, y, &top, &height);
        // A third of the width, at most 10 pixels: an object 24 wide has zones of 8, one 60 wide
        // has zones of 10, so some middle for moving is left.
        const int32_t zone = std::min(span.width / 3, kEdgeZone);
        // Below the name of an object with hyper draw on, the mouse edits the line; only the
        // lower right corner keeps the length drag.
        if (ArrangeHyperDrawZone(c, t, x, y) &&
            !(span.width > kMinZonedWidth && x >= span.x + span.width - zone &&
              y >= top + height - std::min(height, 20))) {
            ArrangeHyperDrawClick(c, t, x, y, modifiers, tool);
            break;
        }
        // Tested before waiting for a hold, so a double click opens at once and cannot start a
        // drag.
        if (clicks >= 2) {
            OpenArrangeObject(c, t, modifiers);
            break;
        }
        const bool held = view::WaitMouseHold();
        // In the left zone a quick click only selects. With Ctrl the zone does not count, so a
        // copy can be dragged from there too.
        if (span.width > kMinZonedWidth && x < span.x + zone && !(modifiers & kModCtrlKey)) {
            if (held) left_corner_drag(c, t);
            break;
        }
        if (!held) break;
        const bool right_zone = span.width > kMinZonedWidth && x >= span.x + span.width - zone;
        // The lowest 20 pixels of the row, or all of a lower row: with top 100 and height 64 it
        // starts at y = 144. Above it, the right edge moves the object like the middle does.
        const bool lower = y >= top + height - std::min(height, 20);
        if (right_zone && lower)
            length_drag(c, t, modifiers);
        else
            DragArrangeObjects(c, t, 0);
        break;
    }
    }
    redraw(c);
    return 1;
}

// Must run once before the arrange can pass its clicks on. The result is kept in r so that the
// device is taken back before returning, and only if it was lent here.
void InstallArrangeClicks() {
    ArrangeWindowHooks().object_click = [](uint8_t* c, int32_t x, int32_t y) {
        // The click's loops (hold, drags, rectangles) let the windows paint meanwhile.
        const bool lent = app::LendHandlerDC();
        const int r = ClickArrangeObjects(c, x, y);
        if (lent) app::ReclaimHandlerDC();
        return r;
    };
}

} // namespace mizar::editors
