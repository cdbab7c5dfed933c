// The automation lane's record, texts and editing rules.
#include "editors/automation_lane.h"
#include "editors/automation_lane_edit.h"

#include "app/mouse_input.h"
#include "app/platform/alert.h"
#include "app/window_record.h"
#include "editors/automation_folder.h"
#include "editors/automation_write.h"
#include "editors/send_events.h"
#include "environment/env_objects.h"
#include "midiengine/automation_capture.h"
#include "platform/core/byteorder.h"
#include "platform/gui/window.h"
#include "song/arena.h"
#include "song/event_texts.h"
#include "song/events.h"
#include "song/layout.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "viewengine/messages.h"
#include "viewengine/undo.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace mizar::editors {

namespace {

namespace env = environment;
// The top bit of a node's value byte is a mark beside the 7-bit value. Code that changes the value
// has to carry it over, as AutomationScaleValue does.
constexpr uint8_t kIntermediate = 0x80;

song::SongArena* S() {
    return song::CurrentSong();
}

// Gives 0 if there is no song, the track is below 1 or the record does not lie wholly in the
// arena, so callers need just one test before they use the address.
song::Addr lane_record(int32_t folder, int track) {
    if (!S() || track < 1) return 0;
    const song::Addr t = song::FolderTrackRecordOf(folder, track);
    return t && S()->contains(t + song::trk::kSize - 1) ? t : 0;
}

// A lane uses 0 for "off" and 128 for parameter 0, while a node stores plain 0. Masking turns 128
// into 0 and leaves 1 to 127 as they are.
uint8_t node_number(const AutomationLane& lane) {
    return lane.number & 0x7F;
}

bool is_channel_voice(uint8_t status) {
    return status >= 0x80 && status < 0xF0;
}

// A node of the lane's parameter (exact status and number), not a continuation unit.
bool is_lane_node(const uint8_t* e, const AutomationLane& lane) {
    return e[0] == lane.status && (e[5] & 0x7F) == node_number(lane);
}

// Calls fn with the address, the bytes and the position of each event up to the end marker,
// leaving out continuation units. fn returns false to stop. It may change bytes in place or mark
// events as deleted, but inserting or compacting has to wait until the walk is over, since the
// next address is found from the current one.
template <class Fn> void for_each_event(int32_t n, Fn&& fn) {
    song::SongArena* s = S();
    if (!s || n < 0) return;
    for (song::Addr e = song::FirstEventOfSequence(n); e && s->contains(e + song::ev::kUnit);
         e = song::NextEvent(e)) {
        const uint32_t w = song::ReadU32(s, e);
        if (w >= song::ev::kEndThreshold) break;
        if (w & song::ev::kContinuation) continue;
        if (!fn(e, s->ptr(e), int32_t(w & 0x7fffff00u))) break;
    }
}

bool selected(const uint8_t* e) {
    return e[5] & song::ev::kSelected;
}

// Returns 1 if the byte really changed and 0 otherwise, so callers can add up the results as a
// count of changes.
int change_value(uint8_t* e, int scaled) {
    const uint8_t before = e[4];
    e[4] = uint8_t(scaled);
    return e[4] != before;
}

} // namespace

// The lane is four bytes inside the track record, in the order status, flags, channel, number. On
// failure `*lane` is left untouched.
bool ReadAutomationLane(int32_t folder, int track, AutomationLane* lane) {
    const song::Addr t = lane_record(folder, track);
    if (!t) return false;
    const uint8_t* p = S()->ptr(t + kLaneRecordOffset);
    *lane = AutomationLane{p[0], p[1], p[2], p[3]};
    return true;
}

bool WriteAutomationLane(int32_t folder, int track, const AutomationLane& lane) {
    const song::Addr t = lane_record(folder, track);
    if (!t) return false;
    uint8_t* p = S()->ptr(t + kLaneRecordOffset);
    p[0] = lane.status;
    p[1] = lane.flags;
    p[2] = lane.channel;
    p[3] = lane.number;
    return true;
}

std::string AutomationParameterValueText(const AutomationLane& lane) {
    char text[16];
    // Number 128 prints as 0, and the number is padded to three places: lane number 7 gives "  7
    // unused".
    std::snprintf(text, sizeof text, "%3d unused", lane.number == 128 ? 0 : int(lane.number));
    return text;
}

// Builds an event with the lane's status and number and has the event formatter name it, so a lane
// is named as its nodes would be. If the name comes back blank, the number text takes its place.
std::string AutomationParameterName(int32_t object, const AutomationLane& lane) {
    if (lane.number == 0) return kLaneDisplayOff;
    song::SongArena* s = S();
    if (!s) return AutomationParameterValueText(lane);
    song::Addr o = object > 0 ? song::EnvObjectByNumber(object) : 0;
    // The null object counts as no object, so the formatter is given 0 and not an empty record.
    if (o == song::NullObject(s)) o = 0;
    const uint8_t event[6] = {lane.status, 0, 0, 0, 0, node_number(lane)};
    song::EventTextRecord r;
    song::EventTextRecordInit(&r);
    song::FormatEventFields(song::kEventFieldName, o, event, &r, s);
    // strnlen bounds the read to the array, so a name that fills it without a terminating zero is
    // still read correctly.
    std::string name(r.name, strnlen(r.name, sizeof r.name));
    const size_t first = name.find_first_not_of(' ');
    if (first == std::string::npos) return AutomationParameterValueText(lane);
    name = name.substr(first, name.find_last_not_of(' ') - first + 1);
    return name;
}

std::string AutomationParameterValueString(int32_t object, const AutomationLane& lane, int value) {
    song::SongArena* s = S();
    if (!s || lane.number == 0) return "";
    song::Addr o = object > 0 ? song::EnvObjectByNumber(object) : 0;
    if (o == song::NullObject(s)) o = 0;
    // The value is cut to 7 bits, which drops the mark bit, so a raw value byte of 0xD0 is shown
    // as 80.
    const uint8_t event[6] = {lane.status, 0, 0, 0, uint8_t(value & 0x7F), node_number(lane)};
    song::EventTextRecord r;
    song::EventTextRecordInit(&r);
    song::FormatEventFields(song::kEventFieldRange | song::kEventFieldValue | song::kEventFieldText, o, event,
                            &r, s);
    return std::string(r.text, strnlen(r.text, sizeof r.text));
}

// For an audio object this is true for statuses 0x51 to 0x5F and false for 0x50, which holds its
// own parameters. For other objects it is true for channel voice statuses, 0x80 to 0xEF.
bool AutomationLaneShowsChannel(int32_t object, const AutomationLane& lane) {
    song::SongArena* s = S();
    if (!s || lane.number == 0 || object <= 0) return false;
    const song::Addr o = song::EnvObjectByNumber(object);
    if (!o || o == song::NullObject(s) || !s->contains(o + env::envobj::kType)) return false;
    // An audio channel's own parameters (volume, pan, mute, sends) need no slot name.
    if (s->ptr(o)[env::envobj::kType] == env::kEnvTypeAudio)
        return (lane.status & 0xF0) == 0x50 && (lane.status & 0x0F);
    return lane.status >= 0x80 && lane.status < 0xF0;
}

std::string AutomationLaneHeaderText(int32_t folder, int track) {
    AutomationLane lane;
    if (!ReadAutomationLane(folder, track, &lane)) return kLaneRecordError;
    // A lane row shows a parameter of the object of the nearest ordinary track above it.
    const int source = AutomationLaneSourceTrack(folder, track);
    if (!source) return "";
    const uint8_t* t = S()->ptr(lane_record(folder, source));
    const int32_t object = int32_t(platform::le16(t + song::trk::kObject));
    // The header stays empty until the object has an automation sequence, even if the lane already
    // has a parameter.
    if (object <= 0 || AutomationSequenceOfTrack(object) < 0) return "";
    return AutomationParameterName(object, lane);
}

int AskDeleteAutomation() {
    return app::ShowAlert(2, kAlertDeleteAutomation);
}

// Starts a drag with both axes free if flag 2 is set, or both held if not. The threshold of 1
// makes the first Move of more than one unit choose an axis.
void AutomationAxisLock::Start(int32_t x, int32_t y, int flags) {
    start_x = x;
    start_y = y;
    allow_x = allow_y = (flags & 2) != 0;
    direction = 0;
    threshold = 1;
}

// Replaces the coordinate of a held axis with its start value. Travel is measured from the start
// point, not from the last call, and the choice is looked at again only while it exceeds the
// threshold.
void AutomationAxisLock::Move(int32_t* x, int32_t* y, int flags, bool shift) {
    const int32_t dx = std::abs(*x - start_x), dy = std::abs(*y - start_y);
    if (dx > threshold || dy > threshold) {
        const bool horizontal = dx > dy;
        // With flag 4 a single axis is free at a time: both are closed and the one with more
        // travel is opened. The threshold of 60 then keeps the choice from flipping near the start
        // point.
        if (flags & 4) {
            allow_x = allow_y = false;
            threshold = 60;
        } else {
            // An axis opens once its travel passes a quarter of the other's plus 10, at most 30.
            // With dx 40 and dy 20, x opens because 40 > 15, but y stays held because its limit is
            // 20; at dy 21 it opens too.
            if (dx > std::min(dy / 4 + 10, 30)) allow_x = true;
            if (dy > std::min(dx / 4 + 10, 30)) allow_y = true;
            threshold = 15;
        }
        (horizontal ? allow_x : allow_y) = true;
        // Shift fixes the direction at the first clear movement, and a tie counts as vertical. It
        // holds until Shift is released, even if the mouse later travels further the other way.
        if (shift && direction == 0) direction = horizontal ? 1 : 2;
    }
    if (!shift) direction = 0;
    if (direction == 1) allow_y = false;
    if (direction == 2) allow_x = false;
    if (!allow_x) *x = start_x;
    if (!allow_y) *y = start_y;
}

// Scales the distance from `reference` by factor/256 and adds it to the value. With value 80,
// reference 20 and factor 64, 60 * 64 / 256 = 15 gives 95; factor -256 gives 20, the reference
// itself. The product is formed in 64 bits so that a large factor cannot overflow, and the mark
// bit is put back after clamping.
int AutomationScaleValue(int value, int reference, int32_t factor, int lo, int hi) {
    const int mark = value & kIntermediate, v = value & 0x7F;
    const int64_t scaled = v + (int64_t(v - reference) * factor) / 256;
    return int(std::clamp<int64_t>(scaled, lo, hi)) | mark;
}

void AutomationParameterRange(int32_t object, const AutomationLane& lane, int* lo, int* hi) {
    *lo = 0;
    *hi = 127;
    song::SongArena* s = S();
    if (!s) return;
    song::Addr o = object > 0 ? song::EnvObjectByNumber(object) : 0;
    if (o == song::NullObject(s)) o = 0;
    const uint8_t event[6] = {lane.status, 0, 0, 0, 0, node_number(lane)};
    song::EventTextRecord r;
    song::EventTextRecordInit(&r);
    song::FormatEventFields(song::kEventFieldRange, o, event, &r, s);
    // The formatter's range is used only if it lies within 0 to 127 and is not empty; otherwise
    // the full 0 to 127 stays in force.
    if (r.minimum >= 0 && r.maximum <= 127 && r.minimum < r.maximum) {
        *lo = r.minimum;
        *hi = r.maximum;
    }
}

int AutomationScaleSelected(int32_t sequence, const AutomationLane& lane, int reference, int32_t factor) {
    int lo, hi, changed = 0;
    AutomationParameterRange(0, lane, &lo, &hi);
    bool first = true;
    for_each_event(sequence, [&](song::Addr, const uint8_t* c, int32_t) {
        uint8_t* e = const_cast<uint8_t*>(c);
        if (!is_lane_node(e, lane) || !selected(e)) return true;
        // The first selected node of the lane is passed over and keeps its value. The rest are
        // scaled around `reference`.
        if (first) {
            first = false;
            return true;
        }
        changed += change_value(e, AutomationScaleValue(e[4], reference, factor, lo, hi));
        return true;
    });
    return changed;
}

// Scales the selected nodes around the lowest value of the range, so the minimum stays put: with a
// range from 0, dy 128 turns 80 into 120. It works on the current values, so repeated calls add
// up, unlike StepScaleAutomation.
int ScaleAutomation(int32_t sequence, const AutomationLane& lane, int32_t dy) {
    int lo, hi, changed = 0;
    AutomationParameterRange(0, lane, &lo, &hi);
    for_each_event(sequence, [&](song::Addr, const uint8_t* c, int32_t) {
        uint8_t* e = const_cast<uint8_t*>(c);
        if (is_lane_node(e, lane) && selected(e))
            changed += change_value(e, AutomationScaleValue(e[4], lo, dy, lo, hi));
        return true;
    });
    return changed;
}

// The first node of a stroke is wanted at once; after that the pencil must have moved more than
// kPencilSpacing or changed its value. This keeps a slow drag from piling up nodes.
bool AutomationPencilWantsNode(const AutomationPencil& pencil, int32_t position, int value) {
    return !pencil.started || std::abs(position - pencil.last_position) > kPencilSpacing ||
           value != pencil.last_value;
}

// Returns true only if a node was set. Nodes swept over may have been erased even when it returns
// false.
bool AutomationPencilStep(int32_t sequence, const AutomationLane& lane, AutomationPencil* pencil,
                          int32_t position, int value) {
    if (!S() || sequence < 0) return false;
    // The nodes swept since the last one the pencil set give way to the drawn line.
    if (pencil->started) {
        // Measured from the last node set, not from the last call, because last_position changes
        // only when a node goes in. With that node at 3840 and the mouse now at 5120, lane nodes
        // after 3840 up to and including 5120 go.
        const int32_t from = std::min(pencil->last_position, position),
                      to = std::max(pencil->last_position, position);
        int erased = 0;
        for_each_event(sequence, [&](song::Addr e, const uint8_t* p, int32_t at) {
            if (at > to) return false;
            if (at > from && is_lane_node(p, lane)) {
                song::MarkEventDeleted(e);
                ++erased;
            }
            return true;
        });
        // Compacting waits for the end of the walk, because it moves events.
        if (erased) song::CompactEventList(song::kTableSequences, sequence, false);
    }
    if (!AutomationPencilWantsNode(*pencil, position, value)) return false;
    uint8_t unit[6];
    platform::put_le32(unit, (uint32_t(std::max(position, 256)) & 0x7fffff00u) | lane.status);
    unit[4] = uint8_t(value & 0x7F);
    unit[5] = node_number(lane);
    const song::Addr e = song::InsertEventSorted(song::kTableSequences, sequence, position, unit, 1, 0);
    if (!e) return false;
    S()->ptr(e)[5] = unit[5]; // drawn nodes stay unselected
    *pencil = AutomationPencil{true, position, value & 0x7F};
    return true;
}

// Looks for differing channels among events of the lane's kind, and if it finds them puts the
// sequence's channel voice events on `channel`, whatever their kind. Alert answer 1 leaves them as
// they are. Returns the number of events changed.
int AutomationCheckChannels(int32_t sequence, const AutomationLane& lane, int channel, bool ask) {
    if (!is_channel_voice(lane.status)) return 0;
    int first = -1;
    bool mixed = false;
    for_each_event(sequence, [&](song::Addr, const uint8_t* e, int32_t) {
        if ((e[0] & 0xF0) != (lane.status & 0xF0)) return true;
        if (first < 0) first = e[0] & 0x0F;
        mixed |= (e[0] & 0x0F) != first;
        // Two differing channels are enough to decide, so the walk stops there.
        return !mixed;
    });
    if (!mixed) return 0;
    if (ask && app::ShowAlert(1, kAlertMixedChannels) == 1) return 0;
    int changed = 0;
    for_each_event(sequence, [&](song::Addr, const uint8_t* c, int32_t) {
        uint8_t* e = const_cast<uint8_t*>(c);
        if (is_channel_voice(e[0]) && (e[0] & 0x0F) != (channel & 0x0F)) {
            // Replaces the low four bits and keeps the kind of event: for channel 2, 0xB0 becomes
            // 0xB2.
            e[0] = uint8_t((e[0] & 0xF0) | (channel & 0x0F));
            ++changed;
        }
        return true;
    });
    view::PostMsgToWindowValue(kMessageAllWindows, nullptr, 0, 0);
    return changed;
}

namespace {

// State of the one scale drag that can run at a time, shared by the Begin, Step and End functions.
// `kept` holds arena addresses, so events must not be inserted, deleted or compacted in the song
// while a drag is active.
struct ScaleDrag {
    bool active = false;
    int32_t sequence = -1;
    AutomationLane lane;
    std::vector<std::pair<song::Addr, uint8_t>> kept; // each node and its value at the start
    int32_t object = 0;
    int32_t last_sent = -1;
};
ScaleDrag& scale_drag() {
    static ScaleDrag d;
    return d;
}

// A lane row has no object of its own, so the object comes from the track that
// AutomationLaneSourceTrack finds. Gives 0 if there is none.
int32_t lane_source_object(int32_t folder, int track) {
    const int source = AutomationLaneSourceTrack(folder, track);
    const song::Addr t = source ? lane_record(folder, source) : 0;
    return t ? int32_t(platform::le16(S()->ptr(t) + song::trk::kObject)) : 0;
}

} // namespace

// Starts a drag and returns true only if the lane has nodes to scale. Callers must not expect
// StepScaleAutomation to do anything after false.
bool BeginScaleAutomation(int32_t folder, int track) {
    ScaleDrag& d = scale_drag();
    d = ScaleDrag{};
    AutomationLane lane;
    if (!S() || !ReadAutomationLane(folder, track, &lane)) return false;
    const int32_t object = lane_source_object(folder, track);
    if (object <= 0) return false;
    if (lane.number == 0) {
        if (app::ShowAlert(1, kAlertNoLaneParameter) != 2) return false;
        const uint8_t* o = S()->ptr(song::EnvObjectByNumber(object));
        const bool audio = o[environment::envobj::kType] == environment::kEnvTypeAudio;
        const int ch = o[environment::envobj::kChannel] & 0x0F;
        // Gives a lane without a parameter number 7 as a default, with status 0x50 for an audio
        // object or 0xB0 plus the object's channel for others. False is still returned, so the
        // scaling itself needs a new drag.
        lane = audio ? AutomationLane{0x50, lane.flags, 0, 7}
                     : AutomationLane{uint8_t(0xB0 | ch), lane.flags, uint8_t(ch), 7};
        WriteAutomationLane(folder, track, lane);
        AutomationEnsureFolder();
        view::PostMsgToWindowValue(kMessageAllWindows, nullptr, 0, 11);
        return false;
    }
    const int32_t sequence = AutomationSequenceOfTrack(object);
    if (sequence < 0) return false;
    view::SetPendingUndoText("Scale Automation");
    // The undo step comes before the selection bits and values are touched, so it holds the
    // sequence as it was.
    if (view::MakeUndoStep(view::kUndoSequence, sequence) == 1) return false;
    for_each_event(sequence, [&](song::Addr a, const uint8_t* c, int32_t) {
        uint8_t* e = const_cast<uint8_t*>(c);
        if (is_lane_node(e, lane)) {
            // The selection is replaced: the lane's nodes are selected and other events
            // deselected. The value is kept with its mark bit, which AutomationScaleValue later
            // carries over.
            e[5] |= song::ev::kSelected;
            d.kept.emplace_back(a, e[4]);
        } else {
            e[5] &= uint8_t(~song::ev::kSelected);
        }
        return true;
    });
    if (d.kept.empty()) return false;
    d.active = true;
    d.sequence = sequence;
    d.lane = lane;
    d.object = object;
    view::PostMsgToWindowValue(kMessageAllWindows, nullptr, 0, 11);
    return true;
}

// `dy` is the whole distance since the start of the drag, in 1/256 of the value's distance from
// the range's lowest value. Values reaching a limit are clamped in the song, but the kept ones are
// not, so dragging back restores the curve's shape.
void StepScaleAutomation(int32_t dy) {
    ScaleDrag& d = scale_drag();
    if (!d.active || !S()) return;
    int lo, hi;
    AutomationParameterRange(0, d.lane, &lo, &hi);
    // From the kept values each time, so a drag back and forth ends where the mouse is.
    for (auto [a, v] : d.kept)
        if (S()->contains(a + song::ev::kUnit))
            S()->ptr(a)[4] = uint8_t(AutomationScaleValue(v, lo, dy, lo, hi));
    // The object follows at once: the scaled curve's value at the song position.
    const int32_t at = AutomationNodeAt(int32_t(song::HeaderU32(S(), song::hdr::kSongPosition)));
    const int32_t value =
        AutomationCurveValue(d.sequence, midi::CaptureKey(d.lane.status, d.lane.number), at);
    // Sent only when the value differs from the last one sent, so mouse movement that leaves it
    // unchanged sends nothing to the object.
    if (value != midi::kNoCaptureValue && value != d.last_sent && d.object > 0) {
        SendEventThroughObject(d.object, 0, 0, nullptr, d.lane.status, d.lane.number & 0x7F, value & 0x7F, 0);
        d.last_sent = value;
    }
    view::PostMsgToWindow(kMessageAllWindows, nullptr, d.sequence);
}

// Does no harm without an active drag: it then just resets the state. The kept addresses are used
// for the last time before HyperDrawCleanUp is given the sequence.
void EndScaleAutomation() {
    ScaleDrag& d = scale_drag();
    if (d.active && S()) {
        for (auto [a, v] : d.kept)
            if (S()->contains(a + song::ev::kUnit)) S()->ptr(a)[5] &= uint8_t(~song::ev::kSelected);
        int lo, hi;
        AutomationParameterRange(d.object, d.lane, &lo, &hi);
        HyperDrawCleanUp(d.sequence, d.lane, lo, hi);
    }
    if (d.active) view::PostMsgToWindowValue(kMessageAllWindows, nullptr, 0, 11);
    d = ScaleDrag{};
}

// Runs the whole drag inside this call and returns after the left button is released. If
// BeginScaleAutomation returns false, the mouse is not captured.
void AutomationLaneHeaderDrag(int32_t folder, int track, int32_t y) {
    if (!BeginScaleAutomation(folder, track)) return;
    app::CaptureMouse(app::CurrentWindowRecord());
    int32_t last = y;
    while (app::PollMouseState() & app::kMouseLeft) {
        const int32_t now = app::Mouse().lastMousePoint.y;
        if (now != last) {
            // The distance is taken from the starting point and is positive upward: starting at
            // 300 with the mouse now at 172 gives 128. `last` serves just to skip polls without
            // movement.
            StepScaleAutomation(y - now);
            last = now;
            gui::ProcessPendingEvents();
        }
    }
    app::ReleaseMouse(nullptr);
    EndScaleAutomation();
}

} // namespace mizar::editors
