// The marker line of the bar ruler: markers drawn as named boxes, clicked, dragged, resized and
// deleted with the mouse; the marker list view of event lists; and the view engine's services to
// the song model's markers.
#include <algorithm>

#include "app/platform/alert.h"
#include "app/platform/gdi.h"
#include "app/platform/main_loop_state.h"
#include "platform/core/byteorder.h"
#include "song/event_texts.h"
#include "song/events.h"
#include "song/markers.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "viewengine/editor_content.h"
#include "viewengine/editor_windows.h"
#include "viewengine/event_fields.h"
#include "viewengine/messages.h"
#include "viewengine/position_fields.h"
#include "viewengine/undo.h"
#include "viewengine/value_editing.h"
#include "viewengine/value_formats.h"

namespace mizar::view {

namespace {

constexpr const char* kAlertNoValidMarker = "[1][No valid Marker][Exit]";
constexpr const char* kAlertLockedToSmpte = "[1][This Marker is locked to|SMPTE position.][Ok]";
constexpr int32_t kDragThreshold = 4, kUpThreshold = 7, kResizeRange = 10;
constexpr int kUndoMarkers = 13;
constexpr int kCreateSnap = 517;
constexpr uint8_t kSmpteLock = 0x40; // marker head's data 2: the marker keeps its time

song::SongArena* S() {
    return song::CurrentSong();
}

int32_t position_of(song::Addr e) {
    return song::WordPosition(song::UnitWord(e));
}

// Without a mouse source the buttons read as 0, so the loops that test bit 0 end at once instead
// of spinning.
uint8_t read_mouse(int32_t* x, int32_t* y) {
    MouseSource source = ValueEditing().mouse;
    if (!source) return 0;
    return source(x, y);
}

// An event as its distance from the start of the marker list, -1 without a list. Unlike an
// address, it still finds the event if the list lies elsewhere afterwards; marker_at_offset turns
// it back.
int marker_offset(song::Addr e) {
    song::Addr list = song::MarkerListEvents();
    return list ? int(e - list) : -1;
}

song::Addr marker_at_offset(int offset) {
    song::Addr list = song::MarkerListEvents();
    return list && offset >= 0 ? list + song::Addr(offset) : 0;
}

void post_marker_views() {
    PostSongMsg(560);
}

} // namespace

MarkerRulerView& MarkerRuler() {
    static MarkerRulerView v;
    return v;
}

// The difference is taken in 64 bits so that far-apart positions can't overflow, and the divisor
// is held at 1 or more. With left_position 1000 and 100 units per pixel, position 1250 gives 250 /
// 100, so x is 2; the remainder is dropped.
int32_t RulerXOfPosition(int32_t position) {
    const MarkerRulerView& r = MarkerRuler();
    return int32_t((int64_t(position) - r.left_position) / std::max<int32_t>(r.units_per_pixel, 1));
}

// The way back from a pixel, clamped from 0 to 256 units below the position limit, so a mouse far
// outside the ruler still gives a usable position.
int32_t RulerPositionOfX(int32_t x) {
    const MarkerRulerView& r = MarkerRuler();
    return int32_t(std::clamp<int64_t>(int64_t(r.left_position) + int64_t(x) * r.units_per_pixel, 0,
                                       kPositionLimit - 256));
}

void DrawMarkerRuler(int32_t y, int32_t height, int32_t offset) {
    song::Addr list = song::MarkerListEvents();
    if (!list) return;
    const int32_t c = std::max<int32_t>(app::Gdi().char_width, 6);
    for (song::Addr e = song::FirstEventAt(list); !song::EventListEndsAt(e); e = song::NextEvent(e)) {
        // The first event that isn't a marker ends the drawing. The counter rises with each such
        // draw, but the alert shows only while it is 0, so repeated redraws don't repeat it.
        if (song::UnitStatus(e) != song::kMarkerStatus) {
            song::MarkerState& st = song::MarkerProgramState();
            if (st.invalid_reports++ == 0) app::ShowAlert(1, kAlertNoValidMarker);
            return;
        }
        const int32_t x = RulerXOfPosition(position_of(e)) + offset;
        const int32_t end = RulerXOfPosition(position_of(e) + song::MarkerLength(e)) + offset;
        const std::string name = song::MarkerDisplayName(e);
        // The box spans the marker's length but is widened when the name needs more room. With
        // 8-pixel characters, a name of 5 takes 5 * 8 + 4 = 44 pixels, even if the marker itself
        // covers only 20.
        const int32_t w = std::max<int32_t>(end - x, int32_t(name.size()) * c + 4);
        if (x > 4000 || x + w < 0) continue;
        app::EraseBox(x, y, w, height);
        app::FrameBox(x, y, w, height);
        // Selection shows as a narrow inverted strip inside the frame's left edge, clear of the
        // name, which starts 5 pixels in.
        if (song::UnitSelected(e)) app::InvertBox(x + 1, y + 1, 3, height - 2);
        app::DrawString(x + 5, y + 1, name);
    }
}

// Moves a marker for as long as the mouse button is held. Returns 0 when there is no marker, it is
// locked or the undo step was cancelled, and 1 once the drag has run, even if the marker ended
// where it began.
int32_t DragMarker(song::Addr event, int32_t start_x) {
    if (!event) return 0;
    if (song::SongModel().current->ptr(event)[4] & kSmpteLock) {
        app::ShowAlert(1, kAlertLockedToSmpte);
        return 0;
    }
    // The address is carried across MakeUndo as an offset and rebuilt afterwards, so it doesn't
    // depend on where the list lay before.
    int offset = marker_offset(event);
    if (MakeUndo(kUndoMarkers, song::kMarkerListObject, 0) == 1) return 0;
    event = marker_at_offset(offset);
    const int32_t start = position_of(event);
    int32_t mx = start_x, my = 0;
    // The block that belongs to the marker finds it again after every re-sort.
    const int32_t block = song::MarkerTextBlockNumber(event);
    while (read_mouse(&mx, &my) & 1) {
        // The mouse's travel since the press is added to the marker's starting x, so the marker
        // doesn't jump to the pointer. Working from the fixed start also keeps rounding from
        // adding up over the passes.
        int32_t p = RulerPositionOfX(RulerXOfPosition(start) + (mx - start_x));
        p = SnapPositionToGrid(p, -1, MarkerRuler().snap_mode);
        // The lower limit comes after the snap, so that a grid step can't pull the marker below
        // it.
        p = std::max(p, 0xF0000);
        song::Addr m = song::FindMarkerOfTextBlock(block);
        if (!m) break;
        // Only a new position is written, so a mouse held still causes no re-sorting and no
        // messages.
        if (p != position_of(m)) {
            // Position and status share one word. Bytes 4 and 5, with the lock bit in byte 4, are
            // written back as they were.
            song::WriteUnit(m, uint32_t(p) | song::kMarkerStatus, song::SongModel().current->ptr(m)[4],
                            song::SongModel().current->ptr(m)[5]);
            song::ValidateMarkerList();
            post_marker_views();
        }
    }
    // A marker put back where it was changed nothing: no step, and what could be redone stays.
    if (song::Addr m = song::FindMarkerOfTextBlock(block); m && position_of(m) == start) DiscardPendingUndo();
    return 1;
}

// Returns 0 when the click did nothing and 1 when it was handled. On a marker, the loop only picks
// the gesture and previews a resize; selecting, locating and deleting wait for the release, so the
// user can still move out of a deletion.
int32_t MarkerRulerClick(int32_t x, int32_t y, bool double_click) {
    if (!S()) return 0;
    const bool shift = app::MainLoop().modifierState & app::kModShift;
    const bool alt = app::MainLoop().modifierState & app::kModAlt;
    const int32_t position = RulerPositionOfX(x);
    song::Addr m = song::FindMarkerAt(position, shift ? -3 : -2);
    if (!m) {
        // On empty ruler space only a double click acts, and it creates a marker there.
        if (!double_click) return 0;
        m = song::CreateMarker(position, -1, song::MarkerProgramState().default_name.c_str(), true,
                               kCreateSnap);
        if (!m) return 0;
        song::MarkerServices& sv = song::Markers();
        // Alt with a text shorter than 40 renames in place; otherwise the marker's text is opened.
        // Each way is skipped quietly if its service isn't installed.
        if (alt && song::MarkerText(m).size() < 40) {
            if (sv.rename_in_place) sv.rename_in_place(m, 40);
        } else if (sv.open_marker_text) {
            sv.open_marker_text(song::MarkerNumberOf(m), 0);
        }
        post_marker_views();
        return 1;
    }
    // From here on the marker is known by its text block and looked up anew for each use.
    const int32_t block = song::MarkerTextBlockNumber(m);
    // Mode 1 selects and locates, 2 deletes, 3 resizes.
    int mode = 1;
    int32_t mx = x, my = y;
    bool dragged = false;
    const int32_t length = song::MarkerLength(m);
    // The ruler's gestures are undone as one step each, under the name the ruler gives them.
    SetPendingUndoText("Create Marker");
    bool resize_step = false;
    auto put_length_back = [&] {
        if (song::Addr cur = song::FindMarkerOfTextBlock(block); cur && song::MarkerLength(cur) != length)
            song::SetMarkerLength(cur, length);
    };
    while (read_mouse(&mx, &my) & 1) {
        const int32_t dy = my - y;
        // A move is a sideways pull of more than 4 pixels while the mouse is at the height of the
        // press or up to 6 pixels above it. DragMarker then runs its own loop until the release,
        // so this one ends.
        if (!dragged && std::abs(mx - x) > kDragThreshold && dy > -kUpThreshold && dy <= 0) {
            dragged = true;
            DragMarker(song::FindMarkerOfTextBlock(block), x);
            break;
        }
        // Pressed at y 10, a mouse at 12 gives dy 2 and resizes, at 25 gives dy 15 and deletes on
        // release, and at 3 gives dy -7 and returns to a plain click. From 6 above up to the press
        // height, the mode stays as it was.
        if (dy <= -kUpThreshold || dy > kResizeRange) {
            // Leaving the resize: what is done on release acts on the marker as it was.
            if (mode == 3) put_length_back();
            mode = dy > kResizeRange ? 2 : 1;
        } else if (dy > 0) {
            mode = 3;
            // The step is taken before the first change of the length.
            if (!resize_step) resize_step = MakeUndo(kUndoMarkers, song::kMarkerListObject, 0) == 0;
            // Resizing: the end follows the mouse.
            song::Addr cur = song::FindMarkerOfTextBlock(block);
            // The end is measured from the length at the press plus the whole mouse travel, not
            // from the length of the last pass. An end that was at x 100 and is pulled 15 pixels
            // lands at the position of x 115.
            const int32_t end = RulerPositionOfX(RulerXOfPosition(position_of(cur) + length) + (mx - x));
            // The end may be pulled to or past the start; the length then stops at 256.
            if (cur) song::SetMarkerLength(cur, std::max(end - position_of(cur), 256));
        }
    }
    if (dragged) return 1;
    m = song::FindMarkerOfTextBlock(block);
    if (!m) return 1;
    // A resize that ends at the old length, or turns into another gesture, leaves no step.
    if (resize_step && (mode != 3 || song::MarkerLength(m) == length)) DiscardPendingUndo();
    if (mode == 2) {
        song::DeleteMarker(m);
    } else if (mode == 1) {
        song::SelectMarkerEvent(m, 0);
        song::MarkerServices& sv = song::Markers();
        // The locate code tells whether the song is playing: 3 if so, 1 if it is stopped or nobody
        // can say.
        if (sv.locate) sv.locate(position_of(m), sv.is_playing && sv.is_playing() ? 3 : 1);
    }
    SetPendingUndoText("Create Marker");
    post_marker_views();
    return 1;
}

// Bit 16 selects the marker and locates to it, and bit 1 refreshes the marker views. An empty list
// first gets a default marker at the song position.
void SwitchMarkerListView(int flags) {
    EventListView& v = EventListWindow();
    // Flag 4 keeps the shown marker (flag 2 moves to the next); otherwise the first, made when none.
    song::Addr m = song::FindMarkerAt(0, -1);
    if (!m) {
        const int32_t p = int32_t(song::HeaderU32(S(), song::hdr::kSongPosition));
        m = song::CreateDefaultMarker(p, -1, 0);
    }
    v.signature_list = false;
    if ((flags & 16) && m) {
        song::SelectMarkerEvent(m, 0);
        song::MarkerServices& sv = song::Markers();
        if (sv.locate) sv.locate(position_of(m), 0);
    }
    if (flags & 1) post_marker_views();
}

CurrentInstrumentState& CurrentInstrument() {
    static CurrentInstrumentState s;
    return s;
}

// Starts from the track or object the current window shows and follows its cables to the
// instrument behind it. The number is reset first, so an early return leaves -1; the channel keeps
// its former value until a usable one turns up.
void FindCurrentInstrument() {
    constexpr uint16_t kArrange = 28745, kSequenceWindow = 8321, kEnvironment = 4112, kTrackWindow = 8225;
    constexpr uint32_t kObjType = 81, kObjChannel = 142;
    constexpr uint8_t kTypeInstrument = 0, kTypeMapped = 5, kTypeMulti = 18;
    CurrentInstrumentState& st = CurrentInstrument();
    st.number = -1;
    song::SongArena* s = S();
    const uint8_t* content = CurrentContent();
    if (!s || !content) return;
    // The window type lies low byte first: bytes 0x49 and 0x70 make 0x7049, which is 28745, the
    // value of kArrange.
    const uint16_t type = uint16_t(content[content::kType] | content[content::kType + 1] << 8);
    const int32_t subject = int32_t(platform::le32(content + content::kSubject));
    int32_t number = -1;
    // The object number is read as signed 16 bits, so 0xFFFF becomes -1, the same answer as for a
    // track without a record.
    auto track_object = [&](int32_t folder, int track) {
        song::Addr rec = song::FolderTrackRecordOf(folder, track);
        return rec ? int32_t(int16_t(platform::le16(s->ptr(rec + song::trk::kObject)))) : -1;
    };
    const int32_t folder = int16_t(song::HeaderU16(s, song::hdr::kCurrentFolder));
    const int track = int16_t(song::HeaderU16(s, song::hdr::kCurrentTrack));
    switch (type) {
    case kArrange:
    case kTrackWindow:
        number = track_object(folder, track);
        break;
    case kSequenceWindow:
        if (song::SequenceSlotState(subject) <= 1)
            number =
                int16_t(platform::le16(s->ptr(song::SequenceByNumber(subject) + song::seq::kTrackObject)));
        break;
    case kEnvironment:
        number =
            song::Services().current_instrument_number ? song::Services().current_instrument_number() : -1;
        break;
    default:
        return;
    }
    st.number = number;
    song::Addr o = number >= 0 ? song::EnvObjectByNumber(number) : 0;
    // Looks at no more than four objects, so cables that form a loop can't hang it. A multi met on
    // the way replaces the number and ends the walk; otherwise the starting object's number
    // stands.
    for (int hop = 0; hop <= 3 && o && o != song::NullObject(s); ++hop) {
        const uint8_t t = s->ptr(o)[kObjType];
        // Only the low 7 bits count, and only 0 to 15 is taken as a channel: 0x85 gives 5, while
        // 0x7F leaves the channel alone.
        if ((t == kTypeInstrument || t == kTypeMapped) && (s->ptr(o)[kObjChannel] & 0x7F) < 16)
            st.channel = s->ptr(o)[kObjChannel] & 0x7F;
        if (t == kTypeMulti) {
            st.number = song::EnvObjectIndexOf(o);
            return;
        }
        o = song::EnvCableTarget(o, 0);
    }
}

// Hands the song model its way into the view engine as function pointers, so the model can take
// undo steps, snap and post without calling the views directly. Until this has run, these entries
// aren't set from here.
void InstallMarkerViewServices() {
    song::MarkerServices& m = song::Markers();
    m.make_undo = MakeUndo;
    m.set_undo_text = SetPendingUndoText;
    m.snap = SnapPositionToGrid;
    m.post = [](int code) { PostSongMsg(uint16_t(code)); };
    song::EventTextServices& t = song::EventTexts();
    t.make_undo = MakeUndo;
    t.set_undo_text = SetPendingUndoText;
    t.post = [](int code) { PostSongMsg(uint16_t(code)); };
    t.tempo_text = [](int32_t tempo) {
        char b[32];
        char* end = TempoText(b, tempo);
        // TempoText returns the end of what it wrote, and the string is built from that range.
        return FixedBlanksToSpaces(std::string(b, end));
    };
    // The time mode is read at each call, so a changed display setting applies to the next text.
    t.time_text = [](uint32_t time) { return FixedBlanksToSpaces(FormatTime(time, Fields().time_mode)); };
}

} // namespace mizar::view
