// The automation lane's drawing: the objects of the track tinted toward the lane colour, the
// parameter's curve with its node handles over them, and the header field in the track list.
#include "app/mouse_input.h"
#include "app/platform/gdi.h"
#include "app/platform/main_loop_state.h"
#include "app/window_record.h"
#include "editors/arrange_clicks.h"
#include "editors/arrange_objects.h"
#include "editors/arrange_window.h"
#include "editors/automation_folder.h"
#include "editors/automation_lane.h"
#include "editors/automation_lane_edit.h"
#include "editors/automation_menus.h"
#include "editors/automation_write.h"
#include "editors/track_list.h"
#include "editors/track_protection.h"
#include "environment/automation.h"
#include "environment/env_objects.h"
#include "midiengine/automation_capture.h"
#include "midiengine/object_processors.h"
#include "platform/core/byteorder.h"
#include "platform/core/clock.h"
#include "platform/gui/window.h"
#include "song/arena.h"
#include "song/events.h"
#include "song/layout.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "viewengine/draw/port.h"
#include "viewengine/editor_content.h"
#include "viewengine/editor_windows.h"
#include "viewengine/messages.h"
#include "viewengine/undo.h"

#include <algorithm>
#include <vector>

namespace mizar::editors {

namespace {

namespace env = environment;
// The components have 16 bits each, which is why shade lightens toward 0xFFFF and the helpers
// widen to int32_t before they multiply by a percentage.
constexpr app::ColorRecord kLaneColour{0xE000, 0xDC00, 0xD800}, kCurveColour{0x1000, 0x3000, 0xA000},
    kBarColour{0x5000, 0x7000, 0xC000};
// kMargin keeps the lowest and highest value 4 pixels off the row's edges. value_y and
// AutomationLaneValueAtY both use it and have to agree, or a dragged node would leave the mouse.
// kHandle is half a handle's side: a handle covers 2 * 3 + 1 = 7 pixels, centred on its node.
constexpr int32_t kMargin = 4, kHandle = 3;
constexpr int kHighlightTint = -40;
constexpr uint32_t kHoldMs = 200;
// The header names the channel or slot from this width on while this much stays for the rest, and
// shows the value's text where this much is left right of the name.
constexpr int32_t kHeaderChannelWidth = 100, kHeaderAfterChannel = 61, kHeaderValueRoom = 74;

song::SongArena* S() {
    return song::CurrentSong();
}

// The last byte of the record is checked against the arena too, so a caller with a non-null result
// may read any field of the track record. Null stands for both a missing record and one that does
// not fit.
uint8_t* record(int32_t folder, int track) {
    const song::Addr t = song::FolderTrackRecordOf(folder, track);
    return t && S()->contains(t + song::trk::kSize - 1) ? S()->ptr(t) : nullptr;
}

// Returns 0 when the track has no record, so callers test for a number above 0 before they look up
// the object or its sequence.
int32_t track_object(int32_t folder, int track) {
    const uint8_t* r = record(folder, track);
    return r ? int32_t(platform::le16(r + kTrackObject)) : 0;
}

void fill(int32_t x, int32_t y, int32_t w, int32_t h, const app::ColorRecord& c) {
    app::SetForeColorRGB(c);
    app::FillBox(x, y, w, h);
}

// The launches of one track: first units only, bounded by the song's end.
template <class Visit> void for_each_launch(int32_t folder, int track, Visit visit) {
    // Walks the event list one unit at a time rather than one event at a time, so the continuation
    // units of longer events turn up as well and are skipped by their flag. Without that test
    // their data could be taken for a status byte.
    song::SongArena* s = S();
    const song::Addr list = song::EventsOfObject(song::kTableSequences, folder);
    if (!list) return;
    // A launch holds its track number negated: the launches of track 5 carry -5.
    const int16_t word = int16_t(-track);
    // The reads below reach byte 15 of the event, so the loop stops while 24 bytes are still
    // inside the song, even if no end mark was met.
    for (song::Addr a = list; a + 24 <= s->end(); a += song::ev::kUnit) {
        const uint8_t* u = s->ptr(a);
        const uint32_t w = platform::le32(u);
        if (w >= song::ev::kEndThreshold) return;
        if (w & song::ev::kContinuation) continue;
        const uint8_t status = uint8_t(w & 0xFF);
        if (status != song::ev::kStatusLaunch && status != song::ev::kStatusRegionLaunch) continue;
        // The track word at byte 14 lies in the event's third unit. An event whose next two units
        // are not continuations is too short to have one, and reading on would take the word from
        // a following event.
        if (!(platform::le32(u + 6) & song::ev::kContinuation) ||
            !(platform::le32(u + 12) & song::ev::kContinuation))
            continue;
        if (int16_t(platform::le16(u + 14)) == word) visit(a);
    }
}

// Maps a value to a pixel row, with lo at the bottom margin and hi at the top one. For top 100, h
// 48 and the range 0 to 127 the span is 40: 0 gives 144, 64 gives 124 and 127 gives 104. The two
// max calls keep the span and the divisor at 1 or more for very low rows and for a range of a
// single value.
int32_t value_y(int value, int lo, int hi, int32_t top, int32_t h) {
    const int32_t span = std::max(1, h - 2 * kMargin);
    const int v = std::clamp(value & 0x7F, lo, hi);
    return top + h - kMargin - int32_t(int64_t(v - lo) * span / std::max(1, hi - lo));
}

// A node in window terms. Intermediate ones are the points generated along a segment: they can
// shape the line, but get no handle and do not count as neighbours when runs of selected nodes are
// formed.
struct Node {
    int32_t x;
    int value;
    bool selected, intermediate;
    int curve = 0; // of the segment the node starts
};

// Collects the lane's events in sequence order, generated points included, and stops at the end
// mark. x may lie far outside the window; the callers cut to the visible range.
std::vector<Node> lane_nodes(const uint8_t* content, int32_t sequence, const AutomationLane& lane) {
    std::vector<Node> out;
    song::SongArena* s = S();
    for (song::Addr e = song::FirstEventOfSequence(sequence); e && s->contains(e + song::ev::kUnit);
         e = song::NextEvent(e)) {
        const uint32_t w = song::ReadU32(s, e);
        if (w >= song::ev::kEndThreshold) break;
        if (w & song::ev::kContinuation) continue;
        const uint8_t* p = s->ptr(e);
        if (!AutomationLaneEvent(lane, p)) continue;
        // Node positions count from bar 1 at the song start, as the window's positions do.
        const song::Addr next = song::NextEvent(e);
        // The bend sits in the event's second unit, marked by 187 in byte 9. The next event has to
        // start at least two units on, otherwise bytes 8 and 9 would belong to that event and be
        // read as a bend. A node without the mark gets curve 0, a straight segment.
        const bool fine =
            next >= e + 2 * song::ev::kUnit && s->contains(e + 2 * song::ev::kUnit) && p[9] == 187;
        // The low byte of the first word is the status and the top bit is a flag, so the mask
        // leaves the position. Bit 0x80 of the value byte marks a generated point, and the value
        // itself is the lower seven bits.
        out.push_back(Node{ArrangePositionToX(content, int32_t(w & 0x7fffff00u)), p[4] & 0x7F,
                           (p[5] & song::ev::kSelected) != 0, (p[4] & 0x80) != 0,
                           fine ? int(int8_t(p[8])) : 0});
    }
    return out;
}

// The stretches (x from, x to) of each run of neighbouring selected nodes.
std::vector<std::pair<int32_t, int32_t>> selected_spans(const std::vector<Node>& nodes) {
    // Selected nodes at x 10 and 20, an unselected one at 30 and a selected one at 40 give (10,
    // 20) and (40, 40). A lone node yields a stretch without width, which the row drawing skips.
    // Generated points are passed over so that they do not break a run between two selected nodes.
    std::vector<std::pair<int32_t, int32_t>> spans;
    bool open = false;
    for (const Node& n : nodes) {
        if (n.intermediate) continue;
        if (!n.selected) {
            open = false;
            continue;
        }
        if (open)
            spans.back().second = n.x;
        else
            spans.emplace_back(n.x, n.x);
        open = true;
    }
    return spans;
}

// A colour darkened (negative) or lightened (positive) by a percentage.
app::ColorRecord shade(const app::ColorRecord& c, int percent) {
    // At -40 a component of 0xE000 (57344) becomes 34406, 60 percent of it. A percentage of 0
    // takes the lightening branch and returns the component unchanged, which the plain drawing of
    // the objects relies on.
    const auto one = [percent](uint16_t v) {
        return percent < 0 ? uint16_t(int32_t(v) * (100 + percent) / 100)
                           : uint16_t(v + (0xFFFF - int32_t(v)) * percent / 100);
    };
    return {one(c.red), one(c.green), one(c.blue)};
}

// A bent segment as a polyline along the ramp's curve, a point every few pixels.
void draw_bent(int32_t x1, int v1, int32_t x2, int v2, int curve, int lo, int hi, int32_t top, int32_t h,
               int32_t left, int32_t right) {
    constexpr int32_t kStep = 3;
    // Length and distance are both scaled by 256, so their ratio is that of the pixels. The caller
    // bends only segments wider than 2 pixels, so the length is above 0 here.
    const int32_t length = (x2 - x1) * 256;
    int32_t px = x1, py = value_y(v1, lo, hi, top, h);
    // Sampling begins just left of the visible part. With x1 at -500 and left at 0 the first point
    // is at -3, and one straight line outside the view covers the skipped stretch instead of some
    // 160 steps.
    for (int32_t x = std::max(x1 + 1, left - kStep);; x += kStep) {
        // The last step is shortened to x2, so the polyline ends exactly on the next node whatever
        // the width modulo 3 is.
        x = std::min(x, x2);
        const int v = midi::InterpolateAtPosition((x - x1) * 256, 0, length, v1, v2 - v1, 0, 127, curve);
        const int32_t y = value_y(v, lo, hi, top, h);
        app::DrawLine(px, py, x, y);
        px = x;
        py = y;
        if (x >= x2 || x > right) break;
    }
}

// The parameter's curve and node handles in a row from `top`, `h` pixels high.
void draw_curve(const uint8_t* content, int32_t object, const AutomationLane& lane, int32_t top, int32_t h,
                int32_t left, int32_t right) {
    // Without a chosen parameter, an object or an automation sequence for it, the number stays -1
    // and nothing is drawn.
    const int32_t sequence = lane.number && object > 0 ? AutomationSequenceOfTrack(object) : -1;
    if (sequence >= 0) {
        int lo, hi;
        AutomationParameterRange(object, lane, &lo, &hi);
        const std::vector<Node> nodes = lane_nodes(content, sequence, lane);
        if (!nodes.empty()) {
            app::SetForeColorRGB(kCurveColour);
            app::SetPenColorRef(app::ColorRefOf(kCurveColour));
            // The line starts at the left edge with the first node's value, which makes the
            // stretch before the first node level.
            int32_t x = left, y = value_y(nodes.front().value, lo, hi, top, h);
            int value = nodes.front().value, curve = 0;
            for (const Node& n : nodes) {
                // A bent segment is drawn along its curve, over the events generated on it.
                if (n.intermediate && curve != 0) continue;
                // On reaching this point a generated node belongs to a segment with curve 0 and is
                // joined by straight lines like any other. Those of a bent segment were skipped
                // without updating x, y, value and curve, so the bend still runs from its real
                // start node to the next real node.
                const int32_t ny = value_y(n.value, lo, hi, top, h);
                // A segment that ends left of the view is left out, but x, y, value and curve are
                // still carried on, because the next segment may reach into the view.
                if (n.x >= left || x >= left) {
                    if (curve != 0 && n.x - x > 2)
                        draw_bent(x, value, n.x, n.value, curve, lo, hi, top, h, left, right);
                    else
                        app::DrawLine(std::max(x, left - 1), y, std::min(n.x, right + 1), ny);
                }
                x = n.x;
                y = ny;
                value = n.value;
                curve = n.curve;
                // The test comes after the drawing, so the segment that leaves the view on the
                // right is still drawn.
                if (n.x > right) break;
            }
            // Right of the last node the line goes on level to the edge.
            if (x < right) app::DrawLine(std::max(x, left), y, right, y);
            // The handles get a pass of their own after the whole line, so that no later segment
            // runs across a handle. The widened limits keep a handle whose centre is up to 3
            // pixels outside the view but whose edge still shows. Selected nodes are filled, the
            // others framed.
            for (const Node& n : nodes) {
                if (n.intermediate || n.x < left - kHandle || n.x > right + kHandle) continue;
                const int32_t ny = value_y(n.value, lo, hi, top, h);
                app::SetForeColorRGB(kCurveColour);
                if (n.selected)
                    app::FillBox(n.x - kHandle, ny - kHandle, 2 * kHandle + 1, 2 * kHandle + 1);
                else
                    app::FrameBox(n.x - kHandle, ny - kHandle, 2 * kHandle + 1, 2 * kHandle + 1);
            }
        }
    }
}

} // namespace

// Climbs from the row to the nearest track that is not a lane. With track 5 an ordinary one and 6
// and 7 lanes, 7 yields 5, and 5 yields itself. A missing record on the way, or no ordinary track
// above, gives 0.
int AutomationLaneSourceTrack(int32_t folder, int track) {
    for (int t = track; t >= 1; --t) {
        const uint8_t* r = record(folder, t);
        if (!r) return 0;
        if (!(r[kTrackFlags] & kTrackLane)) return t;
    }
    return 0;
}

app::ColorRecord AutomationLaneTint(const app::ColorRecord& c, int percent) {
    const int p = std::clamp(percent, 0, 100);
    // The percentage is the share of the object's own colour over the lane colour.
    const auto mix = [p](uint16_t lane, uint16_t own) {
        // The difference is taken with sign, as the object's component may be below the lane's.
        // With the lane at 0xE000 and the object at 0, 50 percent gives 0x7000; 0 gives the lane
        // colour and 100 the object's own.
        return uint16_t(lane + (int32_t(own) - int32_t(lane)) * p / 100);
    };
    return {mix(kLaneColour.red, c.red), mix(kLaneColour.green, c.green), mix(kLaneColour.blue, c.blue)};
}

// Paints in layers: lane background, tinted objects, the darker stretches over selected nodes,
// then the curve, so each step depends on the ones before it. The row's last pixel line is left
// alone, as the height is reduced by one. The mouse handling uses the same reduced height.
void DrawAutomationLaneRow(uint8_t* content, const TrackRowInfo& row, int32_t left, int32_t right) {
    if (!S() || row.height < 2 || right <= left) return;
    const int32_t folder = view::ContentSubject(content);
    const int32_t top = row.top, h = row.height - 1;
    view::PortClipToRect(left, top, right - left, h);
    fill(left, top, right - left, h, kLaneColour);
    const int source = AutomationLaneSourceTrack(folder, row.track);
    AutomationLane lane;
    // A row with no source track or no readable lane keeps the bare background; the clip still has
    // to be dropped before leaving.
    if (source == 0 || !ReadAutomationLane(folder, row.track, &lane)) {
        view::PortResetClip();
        return;
    }
    // The objects of the track behind the curve, each in its colour tinted toward the lane's.
    const int tint = env::AutomationSettings().tint_percent;
    ArrangeView v;
    v.content = content;
    v.visible_left = left;
    v.visible_right = right;
    struct Box {
        int32_t x, w;
        app::ColorRecord back;
    };
    // The boxes are gathered once and kept, because they are drawn again for each stretch of
    // selected nodes.
    std::vector<Box> boxes;
    for_each_launch(folder, source, [&](song::Addr e) {
        const ObjectSpan span = ArrangeObjectSpan(v, e);
        if (span.x > right || span.x + span.width < left) return;
        boxes.push_back(
            {span.x, span.width, ObjectColoursFor(ObjectColourIndexOf(e), false, false, false).back});
    });
    // The body uses the full tint, the two pixel lines on top half of it, so they come closer to
    // the lane colour: a tint of 60 gives 30 there. The bottom line is a dark grey tinted the same
    // way.
    const auto draw_boxes = [&](int darken) {
        for (const Box& b : boxes) {
            fill(b.x, top + 2, b.w, h - 3, shade(AutomationLaneTint(b.back, tint), darken));
            fill(b.x, top, b.w, 2, shade(AutomationLaneTint(b.back, tint / 2), darken));
            fill(b.x, top + h - 1, b.w, 1, shade(AutomationLaneTint({0x4000, 0x4000, 0x4000}, tint), darken));
        }
    };
    view::PortClipToRect(left, top, right - left, h);
    draw_boxes(0);
    // The stretch over each run of selected nodes stands out, the objects under it drawn darker.
    const int32_t object = track_object(folder, source);
    const int32_t sequence = lane.number && object > 0 ? AutomationSequenceOfTrack(object) : -1;
    if (sequence >= 0)
        for (auto [from, to] : selected_spans(lane_nodes(content, sequence, lane))) {
            // The clip is narrowed to the run's visible part, so repainting the background and all
            // the boxes darker changes just this stretch. The full clip is set again afterwards
            // for the next run and for the curve.
            const int32_t a = std::max(from, left), b = std::min(to, right);
            if (b <= a) continue;
            view::PortClipToRect(a, top, b - a, h);
            fill(a, top, b - a, h, shade(kLaneColour, kHighlightTint));
            draw_boxes(kHighlightTint);
            view::PortClipToRect(left, top, right - left, h);
        }
    draw_curve(content, object, lane, top, h, left, right);
    // Puts the fore and pen colours back to black, which draw_curve had set to the curve colour.
    app::SetForeColorRef(0x02000000u);
    app::SetPenColorRef(0x02000000u);
    view::PortResetClip();
}

// Draws the curve straight onto the row as it stands, with no background and no tinted objects, so
// it has to come after the objects. It takes the object of the row's own track and does not search
// upward for a source track.
void DrawAutomationLaneOverObjects(uint8_t* content, const TrackRowInfo& row, int32_t left, int32_t right) {
    if (!S() || row.height < 2 || right <= left) return;
    AutomationLane lane;
    if (!ReadAutomationLane(view::ContentSubject(content), row.track, &lane) || lane.number == 0) return;
    view::PortClipToRect(left, row.top, right - left, row.height - 1);
    draw_curve(content, track_object(view::ContentSubject(content), row.track), lane, row.top, row.height - 1,
               left, right);
    app::SetForeColorRef(0x02000000u);
    app::SetPenColorRef(0x02000000u);
    view::PortResetClip();
}

namespace {

// Generated points count here as well; the first event that belongs to the lane decides. A
// sequence without one gives kNoCaptureValue, and the header then shows neither bar nor text.
int32_t first_node_value(int32_t sequence, const AutomationLane& lane) {
    song::SongArena* s = S();
    for (song::Addr e = song::FirstEventOfSequence(sequence); e && s->contains(e + song::ev::kUnit);
         e = song::NextEvent(e)) {
        const uint32_t w = song::ReadU32(s, e);
        if (w >= song::ev::kEndThreshold) break;
        if (!(w & song::ev::kContinuation) && AutomationLaneEvent(lane, s->ptr(e)))
            return s->ptr(e)[4] & 0x7F;
    }
    return midi::kNoCaptureValue;
}

} // namespace

void DrawAutomationLaneHeader(uint8_t* content, const TrackRowInfo& row, int32_t left, int32_t width) {
    if (!S() || row.height < 2 || width <= 0) return;
    const int32_t folder = view::ContentSubject(content);
    const std::string text = AutomationLaneHeaderText(folder, row.track);
    view::PortClipToRect(left, row.top, width, row.height - 1);
    const int32_t line = std::max<int32_t>(app::Gdi().line_height, 12);
    // The text sits one line height below the row's top, but is moved up in a low row so that it
    // stays at least 2 pixels above the bottom.
    const int32_t text_y = row.top + std::min(line, row.height - 2);
    AutomationLane lane;
    const int source = AutomationLaneSourceTrack(folder, row.track);
    const int32_t object = source ? track_object(folder, source) : 0;
    const int32_t sequence = object > 0 ? AutomationSequenceOfTrack(object) : -1;
    const bool has_lane = ReadAutomationLane(folder, row.track, &lane);
    app::RestoreTextColor();
    int32_t x = left + 4;
    // A wide field names the lane's channel (or the audio channel's insert slot) first.
    if (!text.empty() && sequence >= 0 && has_lane && width > kHeaderChannelWidth &&
        AutomationLaneShowsChannel(object, lane)) {
        std::string channel = AutomationChannelName(object, lane);
        // A name of blanks alone ends up empty: the first erase gets npos as its count and takes
        // everything, the second gets npos + 1, which is 0, on an empty string. The test below
        // then leaves the name out.
        channel.erase(0, channel.find_first_not_of(' '));
        channel.erase(channel.find_last_not_of(' ') + 1);
        // In a field 150 wide a name of 80 leaves 70 and is shown; one of 95 leaves 55, less than
        // the 61 needed, and is dropped so that the parameter text keeps its room.
        if (!channel.empty() && width - int32_t(app::TextWidth(channel)) >= kHeaderAfterChannel) {
            app::DrawStringTransparent(x, text_y, channel);
            x += int32_t(app::TextWidth(channel)) + 8;
        }
    }
    if (!text.empty()) app::DrawStringTransparent(x, text_y, text);
    const int32_t name_right = x + int32_t(app::TextWidth(text));
    // The value bar: the curve's value at the song position as a share of the parameter's range.
    if (sequence >= 0 && has_lane && lane.number && row.height >= line + 6) {
        int lo, hi;
        AutomationParameterRange(object, lane, &lo, &hi);
        const uint32_t key = midi::CaptureKey(lane.status, lane.number);
        const int32_t at = AutomationNodeAt(int32_t(song::HeaderU32(S(), song::hdr::kSongPosition)));
        int32_t v = AutomationCurveValue(sequence, key, at);
        // Before its first node the line holds that node's value, and so does the header.
        if (v == midi::kNoCaptureValue) v = first_node_value(sequence, lane);
        if (v != midi::kNoCaptureValue) {
            const int32_t bar_w = width - 8, y = row.top + row.height - 6;
            // For the range 0 to 127, a value of 64 and a field 108 wide, the bar has 100 pixels
            // and 64 * 100 / 127 = 50 of them are filled. A value outside the range is clamped
            // first, so the fill cannot run past the bar.
            const int32_t len =
                int32_t(int64_t(std::clamp(int(v & 0x7F), lo, hi) - lo) * bar_w / std::max(1, hi - lo));
            fill(left + 4, y, bar_w, 3, AutomationLaneTint(kBarColour, 30));
            fill(left + 4, y, len, 3, AutomationLaneTint(kBarColour, (v & 0x7F) <= lo ? 60 : 100));
            // The marker stands on the last two filled pixels and one pixel over the bar above and
            // below. At the lowest value max keeps it at the bar's left end.
            fill(left + 4 + std::max(0, len - 2), y - 1, 2, 5, kCurveColour);
            // The value's text at the right, where the name leaves room for it.
            const std::string value = AutomationParameterValueString(object, lane, v & 0x7F);
            const int32_t value_w = int32_t(app::TextWidth(value));
            // The value needs more than 74 pixels to the right of the name and has to be narrower
            // than half the field, otherwise only the bar shows it.
            if (!value.empty() && left + width - name_right > kHeaderValueRoom && value_w < width / 2) {
                app::RestoreTextColor();
                app::DrawStringTransparent(left + width - 4 - value_w, text_y, value);
            }
        }
    }
    app::SetForeColorRef(0x02000000u);
    view::PortResetClip();
}

namespace {

constexpr int32_t kModeFieldFont = 100;

// The row's object when it carries an automation mode.
int32_t mode_object(int32_t folder, int track) {
    // Returns the object number, or -1 for a track without an object or with one of another type.
    // The arena check covers the mode byte, so callers may read the mode of any number returned
    // here without checking again.
    const int32_t object = track_object(folder, track);
    const song::Addr a = object > 0 ? song::EnvObjectByNumber(object) : 0;
    if (!a || a == song::NullObject(S()) || !S()->contains(a + env::kAutomationModeByte)) return -1;
    const int type = S()->ptr(a)[env::envobj::kType];
    return type == env::kEnvTypeInstrument || type == env::kEnvTypeMappedInstrument ||
                   type == env::kEnvTypeAudio
               ? object
               : -1;
}

} // namespace

// Places the field left of the space for one lane button at the right end. A header too narrow or
// too low gives an empty rectangle, which the drawing tests for and which no click can hit.
// Drawing and clicking both get the box from here and so stay in step.
app::GdiRect AutomationTrackModeBox(int32_t left, int32_t width, int32_t top, int32_t height) {
    const int32_t w = width >= 140 ? 36 : 14, h = std::min<int32_t>(kLaneButtonSize + 1, height - 3);
    if (width < kLaneButtonLeast || height < kLaneButtonSize + 4) return {};
    const int32_t x = left + width - kLaneButtonSize - 5 - w, y = top + 2;
    return {x, y, x + w, y + h};
}

void DrawAutomationTrackMode(int32_t folder, int track, int32_t left, int32_t top, int32_t width,
                             int32_t height) {
    if (!S()) return;
    const app::GdiRect box = AutomationTrackModeBox(left, width, top, height);
    const int32_t object = mode_object(folder, track);
    if (box.right <= box.left || object < 0) return;
    const int mode = env::AutomationModeOf(S()->ptr(song::EnvObjectByNumber(object)));
    const uint32_t rgb = env::AutomationModeColour(mode);
    const int32_t w = box.right - box.left, h = box.bottom - box.top;
    // The mode colour comes as 0xRRGGBB, while the colour reference has red in the lowest byte, so
    // the outer bytes change places: 0x112233 becomes 0x02332211.
    app::SetForeColorRef(0x02000000u | ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | (rgb >> 16));
    app::FillBox(box.left, box.top, w, h);
    app::SetForeColorRef(0x02404040u);
    app::FrameBox(box.left, box.top, w, h);
    const std::string text = env::AutomationModeFieldText(mode, w);
    // The small font the strips' fields use, so that the name fits the field.
    const int32_t size = app::SetFontSize(kModeFieldFont);
    const int32_t line = app::Gdi().line_height > 0 ? app::Gdi().line_height : 10;
    view::PortClipToRect(box.left + 1, box.top, w - 2, h);
    app::RestoreTextColor();
    app::DrawStringTransparent(box.left + (w - int32_t(app::TextWidth(text))) / 2, box.top + (h - line) / 2,
                               text);
    app::SetFontSize(size);
    view::PortResetClip();
    app::SetForeColorRef(0x02000000u);
}

// x counts from the header's left edge, as the box is computed with left 0, while y and top share
// one origin. False leaves the click to the caller; true means that the mode field has used it.
bool AutomationTrackModeClick(int32_t folder, int track, int32_t x, int32_t y, int32_t top, int32_t height,
                              int32_t width, void* window) {
    if (!S()) return false;
    const app::GdiRect box = AutomationTrackModeBox(0, width, top, height);
    if (x < box.left || x >= box.right || y < box.top || y >= box.bottom) return false;
    // A lane row's header is its parameter's, not the mode's.
    if (const uint8_t* r = record(folder, track); !r || (r[kTrackFlags] & kTrackLane)) return false;
    const int32_t object = mode_object(folder, track);
    if (object < 0) return false;
    // The field's lower left corner is handed on in screen coordinates if a window is given,
    // otherwise as it is.
    gui::Point corner{box.left, box.bottom};
    if (window) gui::ClientToScreen(static_cast<gui::HWND>(window), &corner);
    const bool modifier = (app::MainLoop().modifierState & (kModShiftKey | kModCtrlKey | kModAltKey)) != 0;
    AutomationModeFieldClick(object, corner.x, corner.y, window, modifier, folder);
    return true;
}

// The inverse of value_y, rounded to the nearest value. With top 100, h 48 and the range 0 to 127,
// y 124 is 20 above the bottom margin and gives (20 * 127 + 20) / 40 = 64. Pixels in or beyond the
// margins give lo or hi. In a low row several values share a pixel, so a value need not survive
// the way there and back.
int AutomationLaneValueAtY(int32_t y, int32_t top, int32_t h, int lo, int hi) {
    const int32_t span = std::max(1, h - 2 * kMargin);
    const int32_t from_bottom = std::clamp(top + h - kMargin - y, 0, span);
    return std::clamp(lo + int((int64_t(from_bottom) * (hi - lo) + span / 2) / span), lo, hi);
}

namespace {

// Waits while the button is down for a move of more than 2 pixels or the click time: a held
// press drags, a short click does not.
bool press_held(int32_t x, int32_t y) {
    // Blocks for at most about 200 ms. A button released after 120 ms with 1 pixel of movement
    // gives false; a move of 3 pixels gives true at once. The elapsed time is an unsigned
    // difference, which stays right when the tick counter wraps.
    const uint32_t start = platform::TickCount();
    while (app::PollMouseState() & app::kMouseLeft) {
        const gui::Point p = app::Mouse().lastMousePoint;
        if (std::abs(p.x - x) > 2 || std::abs(p.y - y) > 2) return true;
        if (platform::TickCount() - start >= kHoldMs) return true;
        gui::ProcessPendingEvents();
    }
    return false;
}

// Carries the arguments through the callback's untyped pointer. It lives on the stack of
// repaint_now, so it is valid only until DrawIntoWindowNow returns.
struct LaneNow {
    uint8_t* content;
    TrackRowInfo row;
};

void draw_lane_now(void* context) {
    auto* l = static_cast<LaneNow*>(context);
    DrawAutomationLaneRow(l->content, l->row, ObjectAreaLeft(l->content),
                          view::ContentU16(l->content, view::content::kWidth));
}

// Each step shows at once: the lane row is drawn into the window's picture without waiting for the
// loop's next paint, and the whole window is painted again when the click ends.
void repaint_now(uint8_t* content, const TrackRowInfo& row) {
    LaneNow l{content, row};
    if (app::WindowRecord* r = app::CurrentWindowRecord(); r && r->window)
        view::DrawIntoWindowNow(r, draw_lane_now, &l);
}

// What the click changed beyond its lane row (the header's value, other rows) is painted when the
// click ends.
struct RepaintAfterClick {
    // Runs in the destructor so that each way out of the click after its construction repaints the
    // window, including the early returns.
    ~RepaintAfterClick() {
        if (app::WindowRecord* r = app::CurrentWindowRecord(); r && r->window)
            gui::InvalidateRect(r->window, nullptr, false);
    }
};

// Holds its own copy of the lane and range and writes the generated events on leaving the scope.
// In the click it is constructed after RepaintAfterClick and so destroyed before it: the events
// are back by the time the window is marked for painting.
struct RegenerateAfterEdit {
    int32_t sequence;
    AutomationLane lane;
    int lo, hi;
    ~RegenerateAfterEdit() { HyperDrawRegenerate(sequence, lane, lo, hi); }
};

int lane_modifiers() {
    return EffectiveModifiers(app::MainLoop().modifierState);
}

} // namespace

// Decides first what lies under the press, then whether it is held, and from that either does a
// click action and returns or runs a drag loop until the button is up. False means the click is
// not for the lane; true means it is used up, even where a missing object, an unset parameter or a
// protected track lets nothing happen.
bool AutomationLaneClick(uint8_t* content, const TrackRowInfo& row, int32_t x, int32_t y) {
    static constexpr int kObjectTools[] = {1, 2, 8, 12, 17, 29, 43};
    if (!S() || !content) return false;
    if (std::find(std::begin(kObjectTools), std::end(kObjectTools), content[arr::kTool]) !=
        std::end(kObjectTools))
        return false;
    const int32_t folder = view::ContentSubject(content);
    const int source = AutomationLaneSourceTrack(folder, row.track);
    const int32_t object = source ? track_object(folder, source) : 0;
    AutomationLane lane;
    if (object <= 0 || !ReadAutomationLane(folder, row.track, &lane) || lane.number == 0) return true;
    if (CheckTrackProtected(folder, source)) return true;
    const int32_t sequence = AutomationCreateTrack(object, false);
    if (sequence < 0) return true;
    const RepaintAfterClick repaint;
    const song::Addr o = song::EnvObjectByNumber(object);
    // A click on the lane of an object whose automation is off switches it to read. This comes
    // before the modifiers are looked at, so a shift click that merely selects does it too.
    if (o && S()->contains(o + env::kAutomationModeByte) &&
        env::AutomationModeOf(S()->ptr(o)) == env::kAutomationOff) {
        S()->ptr(o)[env::kAutomationModeByte] = uint8_t(env::kAutomationRead);
        PostAutomationChanged(0);
    }
    // Has the same top and height as the drawn curve, so mouse rows and drawn values match. 0 and
    // 127 are starting values that the parameter's own range replaces on the next line.
    AutomationLaneArea area{content, row.top, row.height - 1, 0, 127};
    AutomationParameterRange(object, lane, &area.lo, &area.hi);
    const int mods = lane_modifiers();
    const bool shift = mods & kModShiftKey, ctrl = mods & kModCtrlKey, alt = mods & kModAltKey;
    const int tool = content[arr::kTool];
    // Ctrl with alt bends a segment, shift without ctrl selects, and any other combination edits
    // nodes.
    const bool curve_mode = ctrl && alt && !shift;
    const bool select_mode = shift && !ctrl;
    const int32_t press_position = AutomationLanePositionOfX(area, x);
    const int press_value = HyperDrawPointAtMouse(area, y);

    // What the press is on.
    AutomationNode under, near;
    AutomationSegmentHit segment;
    // The eraser and the pencil do no hit testing: under, near and segment stay not found, and
    // later steps count on that. For the other tools a node takes precedence over the line, which
    // is tested only if no node was hit.
    const bool drawing_tool = tool == kLaneToolEraser || tool == kLaneToolPencil;
    if (drawing_tool) {
        AutomationDeselectAll(sequence);
    } else {
        under = AutomationNodeAtMouse(sequence, lane, area, x, y);
        near = AutomationSelectedNodeNear(sequence, lane, area, x);
        if (!under.found()) segment = AutomationLineHitTest(sequence, lane, area, x, y);
    }
    const bool held = press_held(x, y);

    if (select_mode) {
        // Shift: a click toggles the node, or the segment's two nodes together.
        if (under.found()) {
            AutomationSelectNodeAt(sequence, lane, under.position, !under.selected);
        } else if (segment.hit) {
            const bool both = segment.second.found();
            // If just one of the two nodes is selected, both become selected; if they agree, both
            // flip. A line hit without a second node toggles the first alone.
            const bool to =
                both && segment.first.selected != segment.second.selected ? true : !segment.first.selected;
            AutomationSelectNodeAt(sequence, lane, segment.first.position, to);
            if (both) AutomationSelectNodeAt(sequence, lane, segment.second.position, to);
        }
        view::PostMsgToWindow(kMessageAutomationSequence, nullptr, sequence);
        return true;
    }

    view::SetPendingUndoText("Hyper Draw");
    // The undo step is taken before the generated events are deleted and any node is edited.
    // Selecting with shift has returned by now and makes no step. A result of 1 ends the click
    // with the sequence's nodes as they were.
    if (view::MakeUndoStep(view::kUndoSequence, sequence) == 1) return true;
    // The gesture edits the nodes alone; whatever way it ends, the line's generated events are
    // written anew so the curve plays as drawn.
    HyperDrawDeleteGenerated(sequence, lane);
    const RegenerateAfterEdit regenerate{sequence, lane, area.lo, area.hi};

    // The node the drag takes along, if any; the segment's two nodes go with it while held.
    AutomationNode dragged;
    bool segment_drag = false;
    if (!drawing_tool && !curve_mode) {
        // The press is beside the nodes but near a selected one. Held, it drags the selection; a
        // quick click clears it, or with ctrl, a clickKind of 2 and the answer 2 deletes the
        // selected events.
        if (near.found() && !under.found()) {
            if (!held) {
                if (ctrl && app::Mouse().clickKind == 2 && AskDeleteAutomation() == 2)
                    song::DeleteSelectedEvents(song::kTableSequences, sequence, 0);
                else
                    AutomationDeselectAll(sequence);
                view::PostMsgToWindow(kMessageAutomationSequence, nullptr, sequence);
                return true;
            }
            dragged = near;
        } else if (under.found()) {
            // Pressing a node that is already selected keeps the others selected, so the drag
            // moves them together. Pressing an unselected one drops the old selection first.
            if (!under.selected) AutomationDeselectAll(sequence);
            AutomationSelectNodeAt(sequence, lane, under.position, true);
            dragged = under;
            // The copy was read before the node was selected, so its flag is set by hand.
            dragged.selected = true;
            if (!held) {
                // A quick click on a node takes it away.
                AutomationSelectNodeAt(sequence, lane, under.position, false);
                AutomationDeleteNodesBetween(sequence, lane, under.position, under.position);
                view::PostMsgToWindow(kMessageAutomationSequence, nullptr, sequence);
                return true;
            }
        } else if (segment.hit) {
            AutomationDeselectAll(sequence);
            if (!held) {
                // The new node takes the line's value at the hit, not the mouse's.
                AutomationInsertNode(sequence, lane, press_position, segment.value, true);
                view::PostMsgToWindow(kMessageAutomationSequence, nullptr, sequence);
                return true;
            }
            AutomationSelectNodeAt(sequence, lane, segment.first.position, true);
            if (segment.second.found()) AutomationSelectNodeAt(sequence, lane, segment.second.position, true);
            // The segment's first node stands for the pair: the drag offset is measured from it,
            // and segment_drag has the selection cleared again at the end.
            dragged = segment.first;
            segment_drag = true;
        } else {
            AutomationDeselectAll(sequence);
        }
    } else if (curve_mode) {
        // The curve drag bends the segment that starts at the node pressed, or at the one before.
        AutomationNode from = under.found() ? under : segment.hit ? segment.first : AutomationNode{};
        // With neither a node nor the line under the press, the nearest node search from the press
        // position supplies the start. The selection is then reduced to that node.
        if (!from.found()) {
            const int32_t at = press_position;
            from = AutomationFindNearestNode(sequence, lane, 0, at, at, area.lo, area.hi);
        }
        if (from.found()) {
            AutomationDeselectAll(sequence);
            AutomationSelectNodeAt(sequence, lane, from.position, true);
        }
        if (!held) {
            AutomationChangeCurve(sequence, lane, 9999);
            view::PostMsgToWindow(kMessageAutomationSequence, nullptr, sequence);
            return true;
        }
    }

    // The drag: from the sequence as it stood at the press, every move runs the edit step anew.
    const int selected_count = AutomationCountSelectedNodes(sequence, lane);
    AutomationAxisLock lock;
    lock.Start(x, y, dragged.found() ? 0 : 2);
    const int lock_flags = selected_count >= 2 ? 4 : 0;
    // Keeps the distance between the mouse and the node at the press, so the node does not jump.
    // With the node at 1000 and the press at 1040 the offset is 40, and a mouse position of 1300
    // puts the node at 1260.
    const int32_t position_offset = dragged.found() ? press_position - dragged.position : 0;
    // Taken after the selection was settled and the generated events were deleted, so each restore
    // brings back exactly that state.
    const std::vector<uint8_t> kept = AutomationSnapshotEvents(sequence);
    AutomationPencil pen;
    AutomationEditStep step;
    step.tool = tool;
    step.curve_mode = curve_mode;
    step.segment_hit = segment_drag;
    step.press_position = dragged.found() ? dragged.position : press_position;
    step.pencil = &pen;
    const auto run = [&](int32_t mx, int32_t my, int step_mods) {
        int32_t lx = mx, ly = my;
        if (!drawing_tool && !curve_mode) lock.Move(&lx, &ly, lock_flags, step_mods & kModShiftKey);
        // Positions count from bar 1, so a drag past the left end stops there.
        step.position = std::max(AutomationLanePositionOfX(area, lx) - position_offset, song::ev::kBar1);
        step.value = HyperDrawPointAtMouse(area, ly);
        // Change and distance are measured from the press, not from the previous move. This fits
        // the restore below: each step applies the whole movement to the untouched events.
        step.value_change = step.value - press_value;
        step.dy = y - ly;
        step.copy = !curve_mode && (step_mods & (kModCtrlKey | kModAltKey | kModShiftKey)) == kModCtrlKey;
        if (curve_mode) {
            // Bending uses the raw mouse point without the axis lock. The larger movement decides,
            // with right and up positive: 12 right and 30 down gives kind 0 and distance -30. A
            // tie counts as vertical.
            const int32_t dx = mx - x, dy = y - my;
            step.curve_kind = std::abs(dx) > std::abs(dy) ? 1 : 0;
            step.curve_distance = std::abs(dx) > std::abs(dy) ? dx : dy;
        }
        // The restore has to precede the edit step, or the moves would add up. The pencil is
        // exempt: its stroke builds up from move to move, with its state kept in pen.
        if (tool != kLaneToolPencil) AutomationRestoreEvents(sequence, kept);
        return AutomationLaneEditStep(sequence, lane, step, area.lo, area.hi);
    };
    // Runs once at the press point, so that a press held without moving takes effect too.
    run(x, y, mods);
    repaint_now(content, row);
    app::CaptureMouse(app::CurrentWindowRecord());
    int32_t last_x = x, last_y = y;
    while (app::PollMouseState() & app::kMouseLeft) {
        const gui::Point p = app::Mouse().lastMousePoint;
        if (p.x != last_x || p.y != last_y) {
            // The old guide line is removed before the row is repainted and the new one is drawn
            // afterwards. XORing the line over pixels that had changed in between would leave
            // traces instead of erasing it.
            HyperDrawXorLine(false, 0, 0, 0);
            if (run(p.x, p.y, lane_modifiers())) repaint_now(content, row);
            if (!curve_mode) HyperDrawXorLine(true, p.x, row.top, p.y);
            last_x = p.x;
            last_y = p.y;
        }
        gui::ProcessPendingEvents();
    }
    HyperDrawXorLine(false, 0, 0, 0);
    app::ReleaseMouse(nullptr);
    // The two nodes were selected just to be dragged along, so the selection is dropped again.
    if (segment_drag) AutomationDeselectAll(sequence);
    song::ValidateSequence(sequence);
    // The sequence grows to hold what was drawn, plus the ramp distance.
    const int32_t length = std::max(song::GetSequenceLength(sequence),
                                    step.position - song::ev::kBar1 + AutomationRampDistance());
    // The position counts from bar 1 and the length from 0, hence the subtraction above. The
    // maximum with the present length means that a drag can lengthen the sequence but not shorten
    // it.
    song::SetSequenceLength(sequence, length, 0);
    view::PostMsgToWindow(kMessageAutomationSequence, nullptr, sequence);
    view::PostMsgToWindowValue(kMessageAllWindows, nullptr, 0, 11);
    return true;
}

} // namespace mizar::editors
