/*
 * Draws the fade shapes over arrange regions and edits fades and crossfades, either with the mouse
 * or through a small dialog. A click with the tool selects the event; for a region it then drags
 * or resets the fade, or opens the dialog on the pair at the clicked side. Both ways change the
 * event bytes in place, take one undo step holding the bytes from before the first change, and
 * finish the edit before posting the events-changed message. The dialog's state lives in one
 * static object that finds its event by stored fields, so these have to follow each edit.
 */
#include "editors/arrange_fades.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "app/mouse_input.h"
#include "app/platform/gdi.h"
#include "app/platform/main_loop_state.h"
#include "app/window_record.h"
#include "audio/engine/tempo_map.h"
#include "audio/files/fades.h"
#include "audio/files/pool_entry.h"
#include "audio/files/region_drawing.h"
#include "audio/files/region_events.h"
#include "audio/files/sample_functions.h"
#include "editors/arrange_clicks.h"
#include "editors/arrange_window.h"
#include "platform/core/byteorder.h"
#include "platform/gui/plain_window.h"
#include "platform/gui/window.h"
#include "song/events.h"
#include "song/layout.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "viewengine/editor_windows.h"
#include "viewengine/messages.h"
#include "viewengine/undo.h"
#include "viewengine/value_editing.h"

namespace mizar::editors {

namespace af = audio::files;

namespace {

constexpr int kFadeMsgSelection = 563, kFadeMsgEventsChanged = 564;
constexpr int32_t kFadeBar1 = 0x960000;
constexpr int32_t kGrabPixels = 4; // how near an end of the object or a fade edge counts as on it
constexpr int32_t kFadeEventBytes = 36;

song::SongArena* FS() {
    return song::CurrentSong();
}
uint8_t* FP(song::Addr a) {
    return FS()->ptr(a);
}

// A song position from an x of the arrange (the song start stands for bar 1 on its ruler).
int32_t fade_position_at(uint8_t* c, int32_t x) {
    // An x that maps to kFadeBar1 gives exactly the song start, and an x 0x1000 further along
    // gives the song start plus 0x1000.
    return ArrangeXToPosition(c, x) - kFadeBar1 + int32_t(song::HeaderU32(FS(), song::hdr::kSongStart));
}
// The tolerance is measured in sample frames at the mouse, so the same 4 pixels cover more frames
// when the arrange is zoomed out.
int32_t fade_grab_frames(uint8_t* c, int32_t x) {
    return std::abs(
        audio::SongSamplesBetween(ArrangeXToPosition(c, x), ArrangeXToPosition(c, x + kGrabPixels)));
}
void fade_redraw(uint8_t* c) {
    if (view::EditorWindow* w = view::EditorWindowOfContent(c); w && w->record && w->record->window)
        gui::InvalidateRect(w->record->window, nullptr, false);
}

// The undo step is made at the first change: the changed bytes are set aside while the step
// takes the fields from before.
struct FadeUndo {
    // The folder has to stay the first member: FadeToolDrag fills it by position with FadeUndo
    // undo{folder}.
    int32_t folder = 0;
    bool made = false, refused = false;
    // Answers true once the step exists. Both outcomes are remembered, so a drag that calls this
    // on every mouse move asks for the step once.
    bool ensure(const af::FadeToolState& st) {
        if (made || refused) return made;
        uint8_t now[3][kFadeEventBytes];
        // The neighbours can be 0, hence the test before each copy; st.event is checked by the
        // caller.
        const song::Addr events[3] = {st.event, st.previous, st.next};
        for (int i = 0; i < 3; ++i)
            if (events[i]) std::memcpy(now[i], FP(events[i]), kFadeEventBytes);
        af::FadeToolRestore(st);
        view::SetPendingUndoText(kUndoCrossfadeEdit);
        // An answer of 1 counts as refused: the events keep the restored fields and the bytes in
        // now are dropped, so the edit leaves no trace.
        if (view::MakeUndoStep(view::kUndoSequence, folder) == 1) return refused = true, false;
        for (int i = 0; i < 3; ++i)
            if (events[i]) std::memcpy(FP(events[i]), now[i], kFadeEventBytes);
        return made = true;
    }
};

// Compares with the bytes saved when the tool state was begun, so a drag that returns to its
// starting point counts as no change.
bool fades_changed(const af::FadeToolState& st) {
    return std::memcmp(FP(st.event), st.saved_event, kFadeEventBytes) != 0 ||
           (st.previous && std::memcmp(FP(st.previous), st.saved_previous, kFadeEventBytes) != 0) ||
           (st.next && std::memcmp(FP(st.next), st.saved_next, kFadeEventBytes) != 0);
}

} // namespace

// Answers 1 when a changed fade was kept, and 0 when there was nothing to grab, nothing changed or
// the undo step was refused. It runs its own mouse loop and returns after the button is up.
int FadeToolDrag(uint8_t* c, int32_t folder, song::Addr event, bool reset, int32_t mouse_x) {
    if (!c || !FS()) return 0;
    const int32_t near = fade_grab_frames(c, mouse_x);
    const int32_t from = fade_position_at(c, mouse_x);
    af::FadeToolState st = af::FadeToolBegin(folder, event, from, near);
    if (!st.event) return 0;
    FadeUndo undo{folder};
    int32_t kind = 0;
    if (reset) {
        if (af::FadeToolReset(st) && !undo.ensure(st)) af::FadeToolRestore(st);
    } else {
        // Read once before the loop, so pressing or releasing Ctrl during a drag does not switch
        // between bending the curve and moving the edge.
        const bool curve = (EffectiveModifiers(app::MainLoop().modifierState) & kModCtrlKey) != 0;
        const gui::Point grab = app::Mouse().lastMousePoint;
        while (app::PollMouseState() & app::kMouseLeft) {
            const gui::Point p = app::Mouse().lastMousePoint;
            // The distance is the total since the grab, with up as positive: grabbed at y 200 and
            // now at 185 gives 15.
            if (curve)
                af::FadeToolCurve(st, grab.y - p.y);
            else
                kind = af::FadeToolSetByPosition(st, from, fade_position_at(c, p.x), near);
            if (fades_changed(st) && !undo.ensure(st)) {
                // Without the undo step the edit must not stay, so the saved fields go back and
                // the drag ends here.
                af::FadeToolRestore(st);
                break;
            }
            fade_redraw(c);
            // The loop keeps control until the button is up, so waiting events, repaints among
            // them, are handled here.
            gui::ProcessPendingEvents();
        }
    }
    // A drag that went back to where it began may have made its undo step already, but it needs
    // neither finishing nor messages.
    if (!undo.made || !fades_changed(st)) return 0;
    af::FadeToolFinish(st);
    // kind holds the answer of the last mouse pass. For a crossfade made at the start of this
    // region the selection moves to the earlier event of the pair.
    if (kind == -af::fade::kCross && st.previous) {
        song::SelectEvent(song::kTableSequences, folder, st.previous, 0, false);
        view::PostMsgToWindow(kFadeMsgSelection, nullptr, folder);
    }
    view::PostMsgToWindow(kFadeMsgEventsChanged, nullptr, folder);
    fade_redraw(c);
    return 1;
}

int ArrangeFadeToolClick(uint8_t* c, song::Addr e, int32_t x, int32_t y, int modifiers, int clicks) {
    (void)y;
    const int32_t folder = ArrangeFolder(c);
    if (song::SelectEvent(song::kTableSequences, folder, e, 0, false) > 0)
        view::PostMsgToWindowValue(kFadeMsgSelection, c, folder, intptr_t(e));
    fade_redraw(c);
    // Anything but a region launch is just selected; the fade functions below are for regions.
    if (song::UnitStatus(e) != song::ev::kStatusRegionLaunch) return 1;
    // A double click skips the wait for a hold, so it goes straight to the reset with Alt or to
    // the dialog without it.
    const bool held = clicks < 2 && view::WaitMouseHold();
    if (held) {
        FadeToolDrag(c, folder, e, (modifiers & kModAltKey) != 0, x);
        return 1;
    }
    if (modifiers & kModAltKey) {
        FadeToolDrag(c, folder, e, true, x);
        return 1;
    }
    // The pair on the clicked side: this region and the next, or the previous one and this.
    const af::FadeToolState st = af::FadeToolBegin(folder, e, fade_position_at(c, x), 0);
    // With this region's start grabbed and a region before it, the pair begins at that earlier
    // one; in every other case it begins at e.
    const song::Addr first = st.grab_in && !st.grab_out && st.previous ? st.previous : e;
    CrossfadeEditWindow(folder, first);
    return 1;
}

// first_x decides which song position the left column stands for, while x is where that column
// lands in the drawing. The two can differ, so they must not be swapped.
void ArrangeDrawRegionFades(const uint8_t* c, song::Addr launch, int32_t first_x, int32_t x, int32_t y,
                            int32_t width, int32_t height) {
    if (!c || width <= 0 || height <= 1 || !FS()) return;
    af::FadeRanges fades;
    if (af::FadeRangesOfEvent(&fades, launch, 0, 0) <= 0) return;
    const uint8_t* region = af::AudioRegionOfEvent(FP(launch));
    if (!region) return;
    af::RegionWaveView v;
    if (const uint8_t* entry = af::AudioFileById(int16_t(platform::le16(FP(launch) + af::rev::kFileId))))
        v.file_rate = int32_t(platform::le32(entry + af::afe::kRate));
    v.left = x, v.width = width;
    v.clip_left = x, v.clip_right = x + width;
    v.first_tick = ArrangeXToPosition(c, first_x);
    v.to_x = [c](int32_t position) { return ArrangePositionToX(c, position); };
    audio::SingleTempoMap scratch;
    // scratch is handed in as storage for the map, so it has to live as long as the map is used.
    const audio::TempoMap map = audio::CurrentTempoMap(&scratch);
    const uint8_t* p = FP(launch);
    for (const af::FadeShapeBox& b : af::WaveformFadeBoxes(
             fades, int32_t(platform::le32(region + af::arg::kStart)),
             int32_t(platform::le32(region + af::arg::kLength)), int8_t(p[af::rev::kFadeInCurve]),
             int8_t(p[af::rev::kFadeOutCurve]), p[af::rev::kFadeOutFlags] & af::fade::kTypeMask, v, map))
        af::FadeShapeDraw(b.x, y, b.width, height, b.curve, b.kind, 0);
}

// The "Crossfade Edit" dialog.

namespace {

constexpr int kEditPictureHeight = 60, kEditPictureWidth = 200;
const char* const kTypeNames[] = {"Fade Out", "Crossfade", "Balanced Crossfade", "S-Curve Crossfade"};

struct CrossfadeEditState {
    std::unique_ptr<gui::PlainWindow> window;
    int32_t folder = 0;
    uint8_t first[kFadeEventBytes]{}; // the first event as last seen: found again by its fields
    bool undo_made = false;
    // Ids of the dialog's rows, filled by edit_build. They belong to the window built last and are
    // -1 before the first one.
    int type = -1, length = -1, curve = -1, offset = -1, fade_in = -1, in_curve = -1;
};
CrossfadeEditState& XE() {
    static CrossfadeEditState w;
    return w;
}

// Answers 0 without a song, an event list or a matching event, and the callers then show or change
// nothing.
song::Addr edit_event() {
    CrossfadeEditState& w = XE();
    if (!FS()) return 0;
    const song::Addr list = song::EventsOfObject(song::kTableSequences, w.folder);
    return list ? af::AudioEventFindSame(list, w.first) : 0;
}
// The index serves both as the place in kTypeNames and as the number the Type menu sends, so the
// two orders must stay equal. An unknown type reads as a plain fade-out.
int type_index(const uint8_t* e) {
    switch (e[af::rev::kFadeOutFlags] & af::fade::kTypeMask) {
    case af::fade::kCross:
        return 1;
    case af::fade::kCrossBalanced:
        return 2;
    case af::fade::kCrossS:
        return 3;
    default:
        return 0;
    }
}

// The two gains over the crossfade (or the fade-out alone), the fading-out one light, the fading-in
// one dark, over a baseline.
std::vector<gui::PlainCell> edit_picture(int width) {
    std::vector<gui::PlainCell> cells;
    const song::Addr e = edit_event();
    if (!e) return cells;
    const uint8_t* p = FP(e);
    const int kind = type_index(p);
    const int32_t curve = int8_t(p[af::rev::kFadeOutCurve]);
    // Plain and S-curve crossfades mirror one stored curve: 30 gives -30 for the fading-out side
    // and 30 for the fading-in side. The balanced kind computes its pair, and a lone fade-out uses
    // the stored value as it is.
    int32_t out_curve = -curve, in_curve = curve;
    if (kind == 2) {
        int16_t fading_out = 0;
        in_curve = af::CrossfadeCurvePair(curve, &fading_out);
        out_curve = fading_out;
    } else if (kind == 0) {
        out_curve = curve;
    }
    const int32_t s_flag = kind == 3 ? 1 : 0;
    // For a width of 260 the picture starts at x 30, and its baseline lies at y 68.
    const int left = std::max(0, (width - kEditPictureWidth) / 2), base = 8 + kEditPictureHeight;
    cells.push_back({-1, left, base, kEditPictureWidth, 1, 0, 0, 0});
    // Each step fills two columns, the fading-out bar at left + i and the fading-in bar one to its
    // right, so neither covers the other. The first is read from the far end: at i = 50 it is
    // evaluated at 150, the second at 50.
    for (int i = 0; i <= kEditPictureWidth; i += 2) {
        const float h = float(kEditPictureHeight);
        const int out = int(
            af::FadeCurveValue(h, float(kEditPictureWidth - i), float(kEditPictureWidth), out_curve, s_flag));
        cells.push_back({-1, left + i, base - std::clamp(out, 0, kEditPictureHeight), 1,
                         std::clamp(out, 0, kEditPictureHeight), 120, 160, 220});
        if (kind == 0) continue;
        const int in = int(af::FadeCurveValue(h, float(i), float(kEditPictureWidth), in_curve, s_flag));
        cells.push_back({-1, left + i + 1, base - std::clamp(in, 0, kEditPictureHeight), 1,
                         std::clamp(in, 0, kEditPictureHeight), 20, 40, 120});
    }
    return cells;
}

void edit_refresh() {
    CrossfadeEditState& w = XE();
    if (!w.window) return;
    const song::Addr e = edit_event();
    if (!e) return;
    const uint8_t* p = FP(e);
    w.window->SetText(w.type, kTypeNames[type_index(p)]);
    // The casts bring back the sign of the stored fields: a curve byte of 0xE2 shows as -30.
    w.window->SetText(w.length, std::to_string(int16_t(platform::le16(p + af::rev::kFadeOutLength))));
    w.window->SetText(w.curve, std::to_string(int8_t(p[af::rev::kFadeOutCurve])));
    w.window->SetText(w.offset, std::to_string(af::FadeEventCrossOffset(e)));
    w.window->SetText(w.fade_in, std::to_string(int16_t(platform::le16(p + af::rev::kFadeInLength))));
    w.window->SetText(w.in_curve, std::to_string(int8_t(p[af::rev::kFadeInCurve])));
    w.window->Repaint();
}

void edit_field(CrossfadeEditField field, const std::string& text) {
    // Text that does not begin with a number reads as 0.
    CrossfadeEditSet(field, int32_t(std::strtol(text.c_str(), nullptr, 10)));
}

void edit_build() {
    CrossfadeEditState& w = XE();
    w.window = std::make_unique<gui::PlainWindow>(kUndoCrossfadeEdit, 260, 250);
    gui::PlainWindow& win = *w.window;
    win.NewRow();
    // The empty lines keep the rows below clear of the picture, which is drawn at fixed
    // coordinates.
    win.AddLabel("\n\n\n\n");
    win.EndRow();
    win.NewRow();
    win.AddLabel("Type");
    win.AddStretch();
    std::vector<gui::PlainMenuEntry> types;
    for (int i = 0; i < 4; ++i)
        types.push_back({kTypeNames[i], [i] { CrossfadeEditSet(CrossfadeEditField::Type, i); }, {}});
    w.type = win.AddMenuButton(kTypeNames[0], types);
    win.EndRow();
    auto row = [&](const char* label, CrossfadeEditField field) {
        win.NewRow();
        win.AddLabel(label);
        win.AddStretch();
        // field is captured by value because the callback runs long after this function has
        // returned.
        const int id = win.AddLineEdit([field](const std::string& t) { edit_field(field, t); });
        win.EndRow();
        return id;
    };
    w.length = row("Length [ms]", CrossfadeEditField::Length);
    w.curve = row("Curve", CrossfadeEditField::Curve);
    w.offset = row("Offset [ms]", CrossfadeEditField::Offset);
    w.fade_in = row("Fade In [ms]", CrossfadeEditField::FadeIn);
    w.in_curve = row("Fade In Curve", CrossfadeEditField::FadeInCurve);
    win.SetCells(edit_picture, nullptr);
}

} // namespace

// Points the dialog at the event first, reusing a window that is still open. Answers 0 without a
// song or when first is not a region launch.
int CrossfadeEditWindow(int32_t folder, song::Addr first) {
    if (!FS() || song::UnitStatus(first) != song::ev::kStatusRegionLaunch) return 0;
    CrossfadeEditState& w = XE();
    w.folder = folder;
    std::memcpy(w.first, FP(first), kFadeEventBytes);
    // A newly opened pair gets its own undo step at its first edit.
    w.undo_made = false;
    if (!w.window || !w.window->IsOpen()) edit_build();
    edit_refresh();
    w.window->Show();
    return 1;
}

// The edit is made first and the undo step afterwards, with the old bytes put back for a moment.
// That way a value the setter turns down costs no undo step.
void CrossfadeEditSet(CrossfadeEditField field, int32_t value) {
    CrossfadeEditState& w = XE();
    const song::Addr e = edit_event();
    if (!e) return;
    uint8_t before[kFadeEventBytes];
    std::memcpy(before, FP(e), kFadeEventBytes);
    auto apply = [&] {
        switch (field) {
        case CrossfadeEditField::Type:
            return af::FadeEventSetParam(w.folder, e, value, 100);
        case CrossfadeEditField::Length:
            return af::FadeEventSetParam(w.folder, e, value, 101);
        case CrossfadeEditField::Curve:
            return af::FadeEventSetParam(w.folder, e, value, 102);
        case CrossfadeEditField::Offset:
            return af::FadeEventSetCrossOffset(e, value);
        case CrossfadeEditField::FadeIn:
            return af::FadeEventSetParam(w.folder, e, value, 98);
        case CrossfadeEditField::FadeInCurve:
            return af::FadeEventSetParam(w.folder, e, value, 99);
        }
        return 0;
    };
    if (!apply()) return;
    // One undo step for the dialog's edits, taken with the fields from before the first.
    if (!w.undo_made) {
        uint8_t now[kFadeEventBytes];
        std::memcpy(now, FP(e), kFadeEventBytes);
        std::memcpy(FP(e), before, kFadeEventBytes);
        view::SetPendingUndoText(kUndoCrossfadeEdit);
        // When refused, the event already holds its old bytes again, and undo_made stays false so
        // that the next edit asks anew.
        if (view::MakeUndoStep(view::kUndoSequence, w.folder) == 1) return;
        std::memcpy(FP(e), now, kFadeEventBytes);
        w.undo_made = true;
    }
    // Goes through the same begin and finish as a mouse drag, so both ways of editing leave the
    // events in the same finished form.
    af::FadeToolState st = af::FadeToolBegin(w.folder, e, 0, 0);
    af::FadeToolFinish(st);
    // The stored copy has to follow the edit. With the old bytes edit_event would look for fields
    // the event no longer has.
    std::memcpy(w.first, FP(e), kFadeEventBytes);
    view::PostMsgToWindow(kFadeMsgEventsChanged, nullptr, w.folder);
    edit_refresh();
}

bool CrossfadeEditIsOpen() {
    return XE().window && XE().window->IsOpen();
}

bool SaveCrossfadeEditPicture(const std::string& path) {
    return CrossfadeEditIsOpen() && XE().window->SavePicture(path);
}

void CloseCrossfadeEditWindow() {
    if (CrossfadeEditIsOpen()) XE().window->Close();
}

} // namespace mizar::editors
