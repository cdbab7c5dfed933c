// The drag of the selected objects: deltas kept to the grid, the direction limit, drop targets
// with the circular test, XOR outlines and the help tag; at the release one undo step moves,
// copies, aliases or puts the objects into a folder, or copies them into another song.
#include "app/cursors.h"
#include "app/documents.h"
#include "app/mouse_input.h"
#include "app/platform/alert.h"
#include "app/platform/gdi.h"
#include "app/platform/main_loop_state.h"
#include "app/window_management.h"
#include "app/window_record.h"
#include "editors/arrange_clicks.h"
#include "editors/arrange_objects.h"
#include "editors/arrange_window.h"
#include "editors/automation_follow.h"
#include "editors/environment_window.h"
#include "editors/help_tag.h"
#include "editors/mapped_instrument_window.h"
#include "editors/track_list.h"
#include "editors/track_protection.h"
#include "launch_units.h"
#include "platform/core/byteorder.h"
#include "platform/gui/window.h"
#include "song/alias_copy.h"
#include "song/arena.h"
#include "song/events.h"
#include "song/folder_ops.h"
#include "song/layout.h"
#include "song/lock.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "viewengine/clipboard.h"
#include "viewengine/editor_content.h"
#include "viewengine/editor_windows.h"
#include "viewengine/messages.h"
#include "viewengine/position_fields.h"
#include "viewengine/undo.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace mizar::editors {
namespace {

// Carries the selected launches from the grab to the release. DragArrangeObjects begins the drag,
// then steps or pauses it on each poll of the mouse, and finally ends it on an arrange or on a
// window that takes sequences. One ObjectDrag holds all the state between these calls. Steps only
// work out deltas, target and outlines, and apart from the highlight of a target folder the song
// is not changed until the release, after the checks. Outlines are XOR drawn, so what was drawn
// last must be drawn once more in the same window before the state behind it changes.
constexpr int kMessageSelection = 563, kMessageEventsChanged = 564, kMessageFitLength = 566;
// Fields for ChangeEventValues: the position is changed in ticks, not in position units, and the
// track in rows.
constexpr int kFieldPosition = 1, kFieldTrack = 26;
// kTick is the number of position units in a tick; a movement below it counts as none at the
// release. kCrossReach is how far each arm of the cross runs from its centre.
constexpr int32_t kTick = 256, kBar1Position = 0x960000, kCrossReach = 999;
// The mouse must go at least this far up or down before the direction limit turns the drag
// vertical.
constexpr int32_t kLimitPixels = 4;

song::SongArena* S() {
    return song::CurrentSong();
}

// The song of the document that owns the window, which need not be the current one. Without a
// window or document it falls back to the current song.
song::SongArena* song_of(uint8_t* content) {
    view::EditorWindow* w = content ? view::EditorWindowOfContent(content) : nullptr;
    if (w && w->record && w->record->document && w->record->document->song)
        return static_cast<song::SongArena*>(w->record->document->song);
    return S();
}

app::WindowRecord* record_of(uint8_t* content) {
    view::EditorWindow* w = content ? view::EditorWindowOfContent(content) : nullptr;
    return w ? w->record : nullptr;
}

using detail::is_launch;
using detail::position_of;
using detail::status_of;
using detail::track_of;

// Walks the launches of a folder in list order until fn answers false, the end threshold is
// reached or an event no longer fits the arena. The next event is read after fn has run, so fn may
// mark an event as deleted but must not insert or compact.
template <class Fn> void for_each_launch(int32_t folder, Fn&& fn) {
    song::SongArena* s = S();
    for (song::Addr e = song::FirstEventOfSequence(folder); e && s->contains(e + 18);
         e = song::NextEvent(e)) {
        if (song::ReadU32(s, e) >= song::ev::kEndThreshold) break;
        if (is_launch(e) && !fn(e)) break;
    }
}

// Answers the first launch of the sequence, at that position or, with a negative position, at any.
// 0 means none.
song::Addr find_launch(int32_t folder, int32_t sequence, int32_t position) {
    song::Addr found = 0;
    for_each_launch(folder, [&](song::Addr e) {
        if (song::ReadI16(S(), e + 12) == sequence && (position < 0 || position_of(e) == position)) found = e;
        return !found;
    });
    return found;
}

// Folder positions and window x: the window shows bar 1 where the song starts.
int32_t x_of(uint8_t* content, int32_t position) {
    ArrangeView v;
    v.content = content;
    return ArrangeXOfPosition(v, position);
}
// The inverse of x_of. Both use the current song's start.
int32_t position_at(uint8_t* content, int32_t x) {
    const int32_t start = int32_t(song::HeaderU32(S(), song::hdr::kSongStart));
    return ArrangeXToPosition(content, x) - kBar1Position + start;
}

// Snaps a folder position on the ruler's grid. If the song starts 1000 units before bar 1, 1000 is
// added before the snap and taken off after it, so bars fall where the ruler shows them.
int32_t snapped(int32_t folder, int32_t position) {
    const int32_t start = int32_t(song::HeaderU32(S(), song::hdr::kSongStart));
    // The grid counts from the song start, which the ruler shows as bar 1.
    return view::SnapPositionToGrid(position - start + kBar1Position, folder, DragSettings().snap_mode) -
           kBar1Position + start;
}

// Lives only for one drawing call; the boxes are borrowed from the drag, not copied.
struct OutlineContext {
    const std::vector<ObjectDrag::Box>* boxes;
    bool cross;
    int32_t cx, cy;
};

// Takes an untyped pointer because DrawIntoWindowNow calls it back; the context must be an
// OutlineContext.
void draw_outlines(void* context) {
    auto* c = static_cast<OutlineContext*>(context);
    BeginXorDraw();
    for (const ObjectDrag::Box& b : *c->boxes)
        app::FrameBoxXor(b.x, b.y, b.w, b.h);
    EndXorDraw();
    if (c->cross) {
        BeginXorDraw();
        app::DrawLine(c->cx - kCrossReach, c->cy, c->cx + kCrossReach, c->cy);
        app::DrawVLineXor(c->cx, c->cy - kCrossReach, 2 * kCrossReach);
        EndXorDraw();
    }
}

// XOR: drawing the same boxes again restores the pixels under them.
void toggle_outlines(ObjectDrag& d) {
    // Nothing shown means nothing to draw or erase.
    if (d.outlines.empty() && !d.cross_shown) return;
    OutlineContext ctx{&d.outlines, d.cross_shown, d.cross_x, d.cross_y};
    // Draws in the window the drag was last over, so outlines have to be erased before
    // target_content changes.
    app::WindowRecord* r = record_of(d.target_content ? d.target_content : d.content);
    // Without a window, or if drawing into it fails, the current device is used.
    if (!r || !view::DrawIntoWindowNow(r, draw_outlines, &ctx)) draw_outlines(&ctx);
}

// Clearing the record after the second XOR makes a repeated call draw nothing. Otherwise it would
// bring the outlines back.
void erase_outlines(ObjectDrag& d) {
    toggle_outlines(d);
    d.outlines.clear();
    d.cross_shown = false;
}

// Sets the bit in the event itself and posts no message. The drag borrows it to light up a target
// folder.
void set_selected(song::Addr e, bool on) {
    uint8_t* p = S()->ptr(e) + 5;
    *p = uint8_t(on ? *p | song::ev::kSelected : *p & ~song::ev::kSelected);
}

// Looks the lit folder up through target_content and drop_target, so it has to run before either
// of them changes.
void unhighlight(ObjectDrag& d) {
    if (d.drop_target < 0 || !d.target_content) return;
    if (const song::Addr e = find_launch(ArrangeFolder(d.target_content), d.drop_target, -1))
        set_selected(e, false);
}

// A drop target: a launch of a folder that is no alias, neither a dragged object nor one holding
// the source folder.
int32_t drop_target_at(ObjectDrag& d, uint8_t* over, int32_t x, int32_t y, bool* circular) {
    *circular = false;
    // Answers the folder's sequence number, or -1 for no target. A circular target is still
    // answered, with the flag set, so that the help tag can say why the drop will fail.
    const song::Addr e = ArrangeObjectAt(over, x, y);
    if (!e || status_of(e) != song::ev::kStatusLaunch || !song::IsFolderLaunch(e)) return -1;
    const int32_t n = song::ReadI16(S(), e + 12);
    if (song::GetAliasOriginal(n) != 0) return -1;
    // The folder lit by the last step carries the selected bit too. Without the second test it
    // would be taken for a dragged object, and the target would go on and off with each step.
    if (song::UnitSelected(e) && n != d.drop_target) return -1; // a dragged object itself
    if (n == d.source_folder || song::FolderDepthBetween(n, d.source_folder) > 0 ||
        song::checkseqmember(song::kTableSequences, d.source_folder, n))
        *circular = true;
    return n;
}

// A circular target comes before any other target, and a target before the keys. Ctrl with Shift
// is tested before Ctrl alone, which would match as well.
std::string operation_text(const ObjectDrag& d, int modifiers) {
    if (d.circular) return ArrangeUndoText(ArrangeUndo::Circular);
    if (d.drop_target >= 0) return ArrangeUndoText(ArrangeUndo::PutInto);
    if ((modifiers & kModCtrlKey) && (modifiers & kModShiftKey))
        return ArrangeUndoText(ArrangeUndo::MakeAlias);
    if (modifiers & kModCtrlKey) return ArrangeUndoText(ArrangeUndo::CopyObjects);
    return ArrangeUndoText(ArrangeUndo::MoveObjects);
}

// Puts back what the drag took: outlines, mouse capture, help tag, current song and cursor. The
// outlines go first, while the drag still knows their window.
void finish(ObjectDrag& d) {
    erase_outlines(d);
    app::ReleaseMouse(nullptr);
    EndHelpTagDrawing();
    if (d.source_song) song::SetCurrentSong(d.source_song);
    app::SetArrowCursor();
}

// Moves the selected launches of `from` into `into`, track numbers and positions as they are.
void move_selection_into(int32_t from, int32_t into, int32_t offset_delta) {
    // Whole events are copied out as bytes first, because deleting and compacting destroys them in
    // the source list. They keep their selected bit, so they arrive selected.
    std::vector<std::vector<uint8_t>> images;
    song::SongArena* s = S();
    int highest = 0;
    for_each_launch(from, [&](song::Addr e) {
        if (!song::UnitSelected(e)) return true;
        // The size is the distance to the next event, so longer launches are carried whole.
        const uint32_t bytes = song::NextEvent(e) - e;
        images.emplace_back(s->ptr(e), s->ptr(e) + bytes);
        // Only marked here, which lets the walk go on; the compaction after the loop removes them
        // all at once.
        song::MarkEventDeleted(e);
        highest = std::max(highest, track_of(e));
        return true;
    });
    song::CompactEventList(song::kTableSequences, from, false);
    // Track numbers are kept, so the folder must have enough tracks: a launch from track 7 put
    // into a folder of 4 adds 3.
    if (song::GetFolderTrackCount(into) < highest)
        song::AppendFolderTracks(into, highest - song::GetFolderTrackCount(into), -1);
    // Leaves only the arriving launches selected in the target folder.
    song::DeselectAllEvents(song::FirstEventOfSequence(into));
    for (std::vector<uint8_t>& image : images) {
        // The first word holds the position in its upper bytes and other data in the low byte,
        // which is put back unchanged. With a source offset of 0 and a target offset of 3840, a
        // launch at 10240 goes to 6400 and still sounds at 10240. The minimum guards launches that
        // lie before the folder's beginning.
        const int32_t p = std::max<int32_t>(
            song::ev::kMinPosition, int32_t(platform::le32(image.data()) & 0x7fffff00u) - offset_delta);
        platform::put_le32(image.data(), (uint32_t(p) & 0x7fffff00u) | (platform::le32(image.data()) & 0xFF));
        song::InsertEventSorted(song::kTableSequences, into, p, image.data(), int(image.size() / 6), 2);
    }
    song::UpdateLaunchLengths(into);
}

// Added to a position in the folder, this gives the position in the song.
int32_t folder_offset(int32_t folder) {
    return -song::FolderListPosition(folder, 0);
}

} // namespace

// One set of settings for the whole program, made at the first call. The clicks' snapping reads it
// too, so a change reaches both.
ArrangeDragSettings& DragSettings() {
    static ArrangeDragSettings s;
    return s;
}

// Replaces a held substitute key by Alt: the substitute's bit is removed, so it no longer acts as
// itself. Applying this twice gives the same result, which callers rely on when they pass on
// modifiers already converted.
int EffectiveModifiers(int modifiers) {
    const int sub = DragSettings().alt_substitute;
    return (sub && (modifiers & sub)) ? (modifiers & ~sub) | kModAltKey : modifiers;
}

// Answers 0 left of the object area, outside the rows or between objects. A launch at x = 100 with
// width 20 covers 100 to 119.
song::Addr ArrangeObjectAt(uint8_t* content, int32_t x, int32_t y) {
    if (!content || !S() || x < ObjectAreaLeft(content)) return 0;
    const int track = TrackRowAtY(content, y, nullptr, nullptr);
    if (!track) return 0;
    ArrangeView v;
    v.content = content;
    song::Addr hit = 0;
    for_each_launch(ArrangeFolder(content), [&](song::Addr e) {
        if (track_of(e) != track) return true;
        const ObjectSpan span = ArrangeObjectSpan(v, e);
        if (x >= span.x && x < span.x + span.width) hit = e; // the last drawn is on top
        return true;
    });
    return hit;
}

// Answers 0 when the drag has begun, -1 for a launch that is not in the arena, or the protection
// check's own result. The help tag and the mouse capture come last, so a refused drag has nothing
// to give back.
int BeginObjectDrag(ObjectDrag& d, uint8_t* content, song::Addr tracked, int32_t x, int32_t y, int options,
                    int modifiers) {
    d = ObjectDrag{};
    modifiers = EffectiveModifiers(modifiers);
    d.content = content;
    d.target_content = content;
    d.source_song = S();
    d.source_folder = ArrangeFolder(content);
    d.options = options;
    if (!tracked || !S() || !S()->contains(tracked + 18)) return -1;
    d.tracked_sequence = song::ReadI16(S(), tracked + 12);
    d.start_position = position_of(tracked);
    d.start_track = track_of(tracked);
    // With Ctrl the originals stay where they are, so the check of the selected objects is left
    // out. Steps still look at the rows the copies would land on.
    if (!(modifiers & kModCtrlKey)) {
        if (const int p = ProtectedSelectionCheck(d.source_folder, 2)) return p;
    }
    d.grab_x = x;
    d.grab_y = y;
    d.direction_limit = DragSettings().direction_limit_objects;
    d.new_position = d.start_position;
    d.operation = operation_text(d, modifiers);
    const int zoom = content ? content[arr::kHZoom] : 0;
    BeginHelpTagDrawing(zoom < 15 ? 1026 : 1025);
    if (app::WindowRecord* r = record_of(content)) app::CaptureMouse(r);
    return 0;
}

// One mouse position, in the client coordinates of the window in over. The old outlines go first,
// then target, deltas and boxes are worked out, and the new outlines are drawn last.
void StepObjectDrag(ObjectDrag& d, int32_t x, int32_t y, int modifiers, uint8_t* over) {
    modifiers = EffectiveModifiers(modifiers);
    if (!over) over = d.target_content ? d.target_content : d.content;
    // Both keys together mean a free drag: no snapping, and the track stays.
    const bool alt_shift = (modifiers & kModAltKey) && (modifiers & kModShiftKey);
    // Shift alone, newly pressed, toggles the direction limit.
    if (d.last_modifiers >= 0 && modifiers == kModShiftKey && d.last_modifiers != kModShiftKey)
        d.direction_limit = !d.direction_limit;
    // The first step enters here too, because last_modifiers starts negative. An object at 5000
    // whose grid position is 4096 gets a distance of 904.
    if (modifiers != d.last_modifiers) {
        // The dragged position keeps the tracked object's distance to the grid.
        d.grid_distance = d.start_position - snapped(d.source_folder, d.start_position);
        d.last_modifiers = modifiers;
    }
    // Must precede any change of target_content or the boxes, or the second XOR would miss what is
    // on the screen.
    erase_outlines(d);
    // Gathered once, before any target folder is lit; later the lit folder's selected bit would
    // make it look like a dragged object.
    if (!d.dragged_found) {
        d.dragged_found = true;
        for_each_launch(ArrangeFolder(d.content), [&](song::Addr e) {
            if (song::UnitSelected(e))
                d.dragged.push_back({song::ReadI16(S(), e + 12), position_of(e), track_of(e), 0, e});
            return true;
        });
    }
    if (over != d.target_content) {
        unhighlight(d);
        d.drop_target = -1;
        d.target_content = over;
    }
    // Drop targets.
    bool circular = false;
    const int32_t target = drop_target_at(d, over, x, y, &circular);
    if (target != d.drop_target) {
        // The old target is put out while drop_target still names it.
        unhighlight(d);
        d.drop_target = target;
        if (target >= 0 && !circular)
            if (const song::Addr e = find_launch(ArrangeFolder(over), target, -1)) set_selected(e, true);
    }
    d.circular = target >= 0 && circular;
    // The new position of the tracked object.
    const int32_t raw = d.start_position + (position_at(over, x) - position_at(d.content, d.grab_x));
    // The snapped position gets the object's own distance back: with a distance of 904, a place
    // snapped to 8192 gives 9096. An object off the grid thus moves by whole grid steps.
    d.new_position = alt_shift ? raw : snapped(d.source_folder, raw) + d.grid_distance;
    // No position before the song start is allowed for the tracked object.
    d.new_position = std::max<int32_t>(d.new_position, int32_t(song::HeaderU32(S(), song::hdr::kSongStart)));
    int track = TrackRowAtY(over, y, nullptr, nullptr);
    const int count = song::GetFolderTrackCount(ArrangeFolder(over));
    // Above the rows counts as the first track, below them as the last.
    if (!track) track = y < RowsTop(over) ? 1 : count;
    d.position_delta = d.new_position - d.start_position;
    d.track_delta = track - d.start_track;
    if (alt_shift) d.track_delta = 0;
    // Within the own window only one direction survives. With 3 pixels across and 5 down only the
    // track changes; with 0 across and 3 down the way is still too short, and the track is held.
    if (d.direction_limit && over == d.content) {
        const int32_t dx = std::abs(x - d.grab_x), dy = std::abs(y - d.grab_y);
        if (dy >= kLimitPixels && dy >= dx)
            d.position_delta = 0;
        else
            d.track_delta = 0;
    }
    // Over a target folder in the same window the launches keep their track numbers.
    if (d.drop_target >= 0 || over != d.content) d.track_delta = over == d.content ? 0 : d.track_delta;
    // Outlines of every selected object at its new place.
    d.row_protected = false;
    ArrangeView v;
    v.content = over;
    // Widths depend on the window's zoom, so they are measured again only when the mouse enters
    // another window, not on each step.
    if (d.widths_of != over) {
        d.widths_of = over;
        for (ObjectDrag::Dragged& g : d.dragged)
            g.width = ArrangeObjectSpan(v, g.launch).width;
    }
    // Row tops and heights of the window under the mouse, in one pass.
    const int32_t over_folder = ArrangeFolder(over);
    // Indexed by track number from 1, so that the loop over the objects need not measure rows
    // again for each of them.
    std::vector<int32_t> row_top(size_t(count) + 2, 0), row_height(size_t(count) + 2, 0);
    {
        int32_t top = TrackRowTop(over, 1);
        for (int t = 1; t <= count; ++t) {
            row_top[size_t(t)] = top;
            row_height[size_t(t)] = TrackRowHeight(over, over_folder, t);
            top += row_height[size_t(t)];
        }
    }
    // -1 means not asked yet; each row's protection is looked up at most once in a step.
    std::vector<int8_t> row_locked(size_t(count) + 2, -1);
    auto locked = [&](int t) {
        int8_t& l = row_locked[size_t(t)];
        if (l < 0) l = IsTrackProtected(over_folder, t) ? 1 : 0;
        return l == 1;
    };
    for (const ObjectDrag::Dragged& g : d.dragged) {
        // The target folder is no dragged object and gets no outline.
        if (g.sequence == d.drop_target) continue;
        int t = g.track + d.track_delta;
        // An object that would land outside the rows or on a protected one is outlined on its own
        // track. Of 8 tracks, one on track 6 moved by 3 would need 9 and stays on 6. Only the
        // protected case sets the flag, and it refuses the whole drop.
        if (t < 1 || t > count || locked(t)) {
            if (t >= 1 && t <= count) d.row_protected = true;
            t = g.track;
        }
        const int32_t bx = x_of(over, g.position + d.position_delta);
        // An object drawn on its own track may lie beyond the last row of another window; its row
        // is then measured singly.
        const bool known = t >= 1 && t <= count;
        d.outlines.push_back({bx, known ? row_top[size_t(t)] : TrackRowTop(over, t), g.width,
                              known ? row_height[size_t(t)] : TrackRowHeight(over, over_folder, t)});
    }
    if (!d.outlines.empty()) {
        d.cross_shown = true;
        d.cross_x = x_of(over, d.new_position);
        // The cross follows the tracked object, and its row is clamped so that it stays on an
        // existing track.
        d.cross_y = TrackRowTop(over, std::clamp(d.start_track + d.track_delta, 1, std::max(1, count)));
    }
    toggle_outlines(d);
    d.operation = operation_text(d, modifiers);
    gui::Point screen{x, y};
    if (app::WindowRecord* r = record_of(over); r && r->window) gui::ClientToScreen(r->window, &screen);
    // The ruler shows the song start as bar 1.
    const int32_t shown =
        d.new_position - int32_t(song::HeaderU32(S(), song::hdr::kSongStart)) + kBar1Position;
    // Only a positive number names a sequence whose length can be asked; otherwise the tag gets 0.
    const int32_t length = d.tracked_sequence > 0 ? song::GetSequenceLength(d.tracked_sequence) : 0;
    DrawHelpTagText(d.operation, ObjectTagText(shown, length), screen.x, screen.y);
    // Called last, so the observer sees the finished step.
    if (auto observe = DragSettings().step_observer) observe(d);
}

// Carries out what the last step showed and answers whether the song was changed. Copies and
// aliases are first made in the source folder, and then one piece of code moves whatever is
// selected, for all three kinds of drag.
bool EndObjectDrag(ObjectDrag& d, int modifiers) {
    modifiers = EffectiveModifiers(modifiers);
    // The highlight must go before anything below works on the selection, or the target folder
    // would be moved along with the objects.
    unhighlight(d);
    const bool protected_row = d.row_protected;
    uint8_t* target_content = d.target_content ? d.target_content : d.content;
    // Settled before finish() makes the source song current again.
    song::SongArena* target_song = song_of(target_content);
    const int32_t source = d.source_folder;
    int32_t target = d.drop_target >= 0 && !d.circular ? d.drop_target : ArrangeFolder(target_content);
    const bool circular = d.circular;
    const int32_t delta = d.position_delta;
    const int tdelta = d.track_delta;
    const bool ctrl = modifiers & kModCtrlKey, alias = ctrl && (modifiers & kModShiftKey);
    // Every way out goes through finish().
    finish(d);
    // One object over a protected row is enough to refuse them all, so a group is never torn
    // apart.
    if (protected_row) {
        app::ShowAlert(1, kAlertTrackProtected);
        return false;
    }
    if (circular) {
        app::ShowAlert(1, kAlertCircular);
        return false;
    }
    if (target_song && target_song != d.source_song) {
        // Into another song: always a copy, through the clipboard.
        if (view::ClipboardCopy(view::kClipSequence, source) != 0) return false;
        // Read while the source song is current and its selection is still the dragged one.
        const int32_t first = song::FirstSelectedPosition(song::FirstEventOfSequence(source));
        song::SetCurrentSong(target_song);
        const int32_t into = ArrangeFolder(target_content);
        view::SetPendingUndoText(ArrangeUndoText(ArrangeUndo::CopyAndDrag));
        bool done = false;
        if (view::MakeUndoStep(view::kUndoAudioSequence, into) != 1)
            done = view::ClipboardPaste(view::kClipSequence, into, first + delta + folder_offset(source),
                                        0) == 0;
        // The step is that song's: stored now, before the source song is current again.
        view::UndoTrimForMemory();
        song::SetCurrentSong(d.source_song);
        return done;
    }
    // The division drops less than a tick in either direction: 255 and -255 both give 0. Without a
    // real move there is no undo step, and a mere Ctrl click leaves no copy on top of the
    // original.
    if (delta / kTick == 0 && tdelta == 0 && target == source) return false;
    if (d.drop_target >= 0) target = d.drop_target;
    if (ctrl && alias) {
        view::SetPendingUndoText("Make Alias and Drag");
        if (view::MakeUndoStep(view::kUndoAudioSequence, source) == 1) return false;
        song::CopyAsAliases(source, 0);
    } else if (ctrl) {
        if (view::ClipboardCopy(view::kClipSequence, source) != 0) return false;
        view::SetPendingUndoText(ArrangeUndoText(ArrangeUndo::CopyAndDrag));
        if (view::MakeUndoStep(target == source ? view::kUndoAudioSequence : view::kUndoCleared, source) == 1)
            return false;
        // The copies are pasted exactly over the originals, at the first one's place in the song,
        // and the common code below moves them. The place is read before the paste, since that
        // changes the selection.
        const int32_t first = song::FirstSelectedPosition(song::FirstEventOfSequence(source));
        if (view::ClipboardPaste(view::kClipSequence, source, first + folder_offset(source), 0) != 0)
            return false;
    } else if (!(d.options & kDragNoUndo)) {
        view::SetPendingUndoText(ArrangeUndoText(ArrangeUndo::Drag));
        // Source and target are both kept, as a drop into a folder changes both lists.
        if (view::MakeUndo(view::kUndoTwoSequences, source, target) == 1) return false;
    }
    // The move of what is selected now (the originals, the pasted copies or the new aliases).
    song::CacheFolderTrackCount(song::kTableSequences, source);
    // Only whole ticks are moved: 1000 units become 3 ticks, which is 768. The automation call
    // further down gets the same rounded amount, so nodes and objects stay together.
    if (delta / kTick) song::ChangeEventValues(song::kTableSequences, source, delta / kTick, kFieldPosition);
    if (tdelta) song::ChangeEventValues(song::kTableSequences, source, tdelta, kFieldTrack);
    // The moved launches take their places in the folder's order: the next copy, paste and the
    // player read the folder from its earliest launch on.
    if (delta / kTick || tdelta) song::ValidateSequence(source);
    // Comes after the shift in the source folder, so the moved launches already have their new
    // positions when they are converted to the target's counting.
    if (target != source) {
        // Put into a folder: the launches keep their place in the song.
        move_selection_into(source, target, folder_offset(target) - folder_offset(source));
        CheckFolderLaunches(target);
    }
    CheckFolderLaunches(source);
    song::UpdateLaunchLengths(source);
    // The automation under the objects goes along (gathered with the next drag within 800 ms).
    if (target == source && !alias)
        AutomationFollowFront(S(), source, kFollowAsk | (ctrl ? kFollowCopy : 0), delta / kTick * kTick,
                              tdelta);
    view::PostMsgToWindow(kMessageEventsChanged, nullptr, source);
    if (ctrl) view::PostMsgToWindow(kMessageSelection, nullptr, source);
    view::PostMsgToWindow(kMessageFitLength, nullptr, target);
    return true;
}

// Used while the mouse is over a window that takes sequences. It removes what is visible and the
// flags that would refuse a drop, but keeps the list of objects, so a later step simply goes on.
void PauseObjectDrag(ObjectDrag& d) {
    erase_outlines(d);
    unhighlight(d);
    d.drop_target = -1;
    d.circular = false;
    d.row_protected = false;
}

// Gives the tracked launch, and no other selected one, to an environment or Touch Tracks window.
// Answers the result of the drop, or -1 if nothing was assigned. x and y are in that window's
// client coordinates.
int32_t EndObjectDragOnSequenceWindow(ObjectDrag& d, app::WindowRecord* window, int32_t x, int32_t y) {
    unhighlight(d);
    finish(d);
    uint8_t* c = window ? static_cast<uint8_t*>(window->content) : nullptr;
    if (!c || S() != d.source_song) return -1;
    // The start position still finds the launch, because steps never move it.
    const song::Addr launch = find_launch(d.source_folder, d.tracked_sequence, d.start_position);
    if (!launch) return -1;
    if (IsEnvironmentContent(c)) {
        // An environment window can belong to another song, and a launch of this song means
        // nothing there.
        if (view::WindowSong(window) != d.source_song) return -1;
        // The new object's creation is the step.
        EnvPointToObjects(c, &x, &y);
        return MappedDropObject(c, -1, 0, launch, std::max(0, x), std::max(0, y));
    }
    // The Touch Tracks window always shows an object of the current song.
    if (window != MappedInstrumentWindowRecord()) return -1;
    const int32_t object = MappedInstrumentWindowObject();
    view::SetPendingUndoText("Assign Touch Tracks");
    if (view::MakeUndoStep(view::kUndoEnvironmentObjects, 0) == 1) return -1;
    const int32_t assigned = MappedDropObject(nullptr, object, MappedRowOfY(y), launch);
    // The step was opened before the drop was known to work, so a failed drop discards it instead
    // of leaving an undo that does nothing.
    if (assigned < 0) {
        view::DiscardPendingUndo();
        return -1;
    }
    app::MarkCurrentSongChanged();
    return assigned;
}

namespace {

// An environment window or the Touch Tracks window under a screen point, null for none.
app::WindowRecord* sequence_window_at(int32_t x, int32_t y) {
    // Climbs from the innermost window to its parents until one belongs to the program and has
    // content. That one decides: if it is of another kind, the answer is null and the climb ends.
    for (gui::HWND w = gui::WindowFromPoint(gui::Point{x, y}); w; w = gui::GetParent(w))
        for (app::WindowRecord* r = app::FirstAppWindow(); r; r = app::NextAppWindow(r))
            if (r->window == w && r->content)
                return IsEnvironmentContent(static_cast<uint8_t*>(r->content)) ||
                               r == MappedInstrumentWindowRecord()
                           ? r
                           : nullptr;
    return nullptr;
}

// The arrange whose window lies under a screen point, null for none.
uint8_t* arrange_at_screen(int32_t x, int32_t y) {
    // Climbs in the same way, but passes over windows with other content and goes on to their
    // parents.
    for (gui::HWND w = gui::WindowFromPoint(gui::Point{x, y}); w; w = gui::GetParent(w))
        for (app::WindowRecord* r = app::FirstAppWindow(); r; r = app::NextAppWindow(r))
            if (r->window == w && r->content && IsArrangeContent(static_cast<uint8_t*>(r->content)))
                return static_cast<uint8_t*>(r->content);
    return nullptr;
}

} // namespace

// Runs the whole drag and returns after the release: 0 when it ran, otherwise the refusal from
// BeginObjectDrag. The launch's address is needed only for the beginning; from then on it is known
// by sequence and position.
int DragArrangeObjects(uint8_t* content, song::Addr tracked, int options) {
    const gui::Point grab = app::Mouse().lastMousePoint;
    ObjectDrag d;
    if (const int p =
            BeginObjectDrag(d, content, tracked, grab.x, grab.y, options, app::MainLoop().modifierState))
        return p;
    app::WindowRecord* origin = record_of(content);
    // The windows paint during the drag (outlines, the highlighted drop target).
    const bool lent = app::LendHandlerDC();
    app::WindowRecord* onto = nullptr; // a window that takes sequences, under the mouse
    gui::Point onto_at{};
    while (app::PollMouseState() & app::kMouseLeft) {
        gui::Point p = app::Mouse().lastMousePoint;
        // The own window is the default, so a mouse over no known window goes on dragging in the
        // coordinates of the origin.
        uint8_t* over = content;
        onto = nullptr;
        if (origin && origin->window) {
            gui::Point screen = p;
            gui::ClientToScreen(origin->window, &screen);
            // A function in the settings can take the place of the search among the real windows.
            auto at = DragSettings().content_at_screen ? DragSettings().content_at_screen : arrange_at_screen;
            uint8_t* found = at(screen.x, screen.y);
            if (found && found != content) {
                // Steps over another window take its own coordinates.
                if (app::WindowRecord* r = record_of(found); r && r->window) {
                    over = found;
                    // The step reads x and y against the window in over, so the point has to
                    // change its coordinates together with it.
                    p = screen;
                    gui::ScreenToClient(r->window, &p);
                }
            } else if (!found && (onto = sequence_window_at(screen.x, screen.y)) && onto->window) {
                // Kept outside the loop, because the release after it drops at the last point seen
                // over that window.
                onto_at = screen;
                gui::ScreenToClient(onto->window, &onto_at);
            }
        }
        if (onto)
            PauseObjectDrag(d);
        else
            StepObjectDrag(d, p.x, p.y, app::MainLoop().modifierState, over);
        // Lets the windows paint and the next mouse state arrive before the button is polled
        // again.
        gui::ProcessPendingEvents();
    }
    // onto is set anew in each pass, so it tells where the mouse was at the last one.
    if (onto)
        EndObjectDragOnSequenceWindow(d, onto, onto_at.x, onto_at.y);
    else
        // What the help tag showed last is what the release does: keys let go together with the
        // button must not turn a copy into a move.
        EndObjectDrag(d, d.last_modifiers >= 0 ? d.last_modifiers : app::MainLoop().modifierState);
    if (lent) app::ReclaimHandlerDC();
    return 0;
}

} // namespace mizar::editors
