// The automation lane's parameter and channel menus.
#include "editors/automation_menus.h"
#include "app/platform/main_loop_state.h"
#include "editors/arrange_clicks.h"
#include "editors/automation_follow.h"

#include "app/file_list_popup.h"
#include "app/platform/alert.h"
#include "editors/arrange_window.h"
#include "editors/automation_folder.h"
#include "editors/folder_tracks.h"
#include "editors/track_list.h"
#include "environment/env_objects.h"
#include "platform/core/byteorder.h"
#include "song/arena.h"
#include "song/event_texts.h"
#include "song/events.h"
#include "song/layout.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "viewengine/messages.h"
#include "viewengine/value_editing.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <utility>

namespace mizar::editors {

namespace {

namespace env = environment;
// These are status values with a zero low nibble. The channel is added there, so controller 7 on
// the third channel has status 0xB2.
constexpr uint8_t kControlChange = 0xB0, kMixerEvent = 0x50;

song::SongArena* S() {
    return song::CurrentSong();
}

const uint8_t* object_bytes(int32_t object) {
    // Gives null without a song, for object numbers of zero or less, for the song's null object,
    // and for a record that does not lie inside the arena up to its port field. Callers need only
    // test for null before reading fields.
    if (!S() || object <= 0) return nullptr;
    const song::Addr a = song::EnvObjectByNumber(object);
    if (!a || a == song::NullObject(S()) || !S()->contains(a + env::envobj::kPort)) return nullptr;
    return S()->ptr(a);
}

// An object that cannot be resolved counts as not audio, so callers then take the MIDI controller
// path.
bool is_audio(int32_t object) {
    const uint8_t* o = object_bytes(object);
    return o && o[env::envobj::kType] == env::kEnvTypeAudio;
}

// The channel is zero-based. A missing object gives 0, the first channel.
int own_channel(int32_t object) {
    const uint8_t* o = object_bytes(object);
    return o ? o[env::envobj::kChannel] & kLaneChannelMask : 0;
}

// Goes through the lane's source track, so a lane row yields the object of the track it belongs
// to. The result is 0 when there is no source track or its record does not fit in the arena, and
// callers treat 0 as "no object".
int32_t lane_object(int32_t folder, int track) {
    const int source = AutomationLaneSourceTrack(folder, track);
    const song::Addr t = source ? song::FolderTrackRecordOf(folder, source) : 0;
    if (!t || !S()->contains(t + song::trk::kSize - 1)) return 0;
    return int32_t(platform::le16(S()->ptr(t) + song::trk::kObject));
}

// Writes the digits of n over the "88" of a template.
std::string from_template(const char* tmpl, int n) {
    std::string s = tmpl;
    const size_t at = s.find("88");
    char digits[8];
    // The number is padded to two places, so it fills the "88" exactly: 5 turns "Cha 88" into "Cha
    // 5". Numbers above 99 would lengthen the text.
    std::snprintf(digits, sizeof digits, "%2d", n);
    if (at != std::string::npos) s.replace(at, 2, digits);
    return s;
}

std::string trimmed(std::string s) {
    const size_t a = s.find_first_not_of(' ');
    // Text made of spaces alone becomes empty. Without this exit the substr below would start at
    // npos and throw.
    if (a == std::string::npos) return "";
    return s.substr(a, s.find_last_not_of(' ') - a + 1);
}

// The whole lane is packed into the node's value, from which the Choose methods rebuild it later.
// The node moves into the menu, so the returned pointer is borrowed and must not outlive the menu.
app::FileListNode* add_item(app::FileListNode* menu, const std::string& title, const AutomationLane& lane,
                            const AutomationLane& current) {
    auto node = app::FileListNodeInit(title);
    node->value = PackLane(lane);
    // The tick compares status, number and channel byte but leaves out kLaneChannelFlag and the
    // lane's flags, as items are built without the track's own flags.
    if (lane.status == current.status && lane.number == current.number &&
        (lane.channel & ~kLaneChannelFlag) == (current.channel & ~kLaneChannelFlag))
        node->flags |= app::kFileListChecked;
    return app::FileListInsert(menu, std::move(node), 0x7fffffff);
}

app::FileListNode* add_folder(app::FileListNode* menu, const std::string& title) {
    return app::FileListInsert(menu, app::FileListFolderInit(title), 0x7fffffff);
}

void add_separator(app::FileListNode* menu) {
    auto node = app::FileListNodeInit("-");
    node->flags |= app::kFileListSeparator;
    app::FileListInsert(menu, std::move(node), 0x7fffffff);
}

std::string controller_item(int number) {
    char text[8];
    // Three places keep the names aligned: controller 7 starts with two spaces, controller 100
    // with none.
    std::snprintf(text, sizeof text, "%3d ", number);
    return text + trimmed(song::ControllerName(number));
}

// A controller lane on channel `channel`; `named` sets the channel bit of byte 2.
AutomationLane controller_lane(int number, int channel, bool named) {
    // Number 0 in a lane means that no parameter is set, so controller 0 is stored as 128. Masking
    // with 0x7F turns 128 back into 0 where it is compared with event data.
    return AutomationLane{uint8_t(kControlChange | (channel & kLaneChannelMask)), 0,
                          uint8_t((channel & kLaneChannelMask) | (named ? kLaneNamesChannel : 0)),
                          uint8_t(number == 0 ? 128 : number)};
}

} // namespace

// One shared set of hooks, created at first use. An unset slot_plugin_name is allowed, and the
// channel names then fall back to slot numbers.
AutomationMenuHooks& AutomationMenus() {
    static AutomationMenuHooks h;
    return h;
}

int32_t PackLane(const AutomationLane& lane) {
    // Status is the top byte, then flags, channel and number: status 0xB2, flags 0, channel 2,
    // number 7 pack to 0xB2000207. Statuses from 0x80 up make the result negative, so it must not
    // be tested by sign.
    return int32_t(uint32_t(lane.status) << 24 | uint32_t(lane.flags) << 16 | uint32_t(lane.channel) << 8 |
                   lane.number);
}

AutomationLane UnpackLane(int32_t value) {
    // The shifts work on the unsigned value, because a packed lane with a high status is negative
    // and must not drag its sign along.
    const uint32_t v = uint32_t(value);
    return AutomationLane{uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
}

std::string AutomationChannelName(int32_t object, const AutomationLane& lane) {
    const int n = lane.channel & kLaneChannelMask;
    // MIDI channels are shown one higher than stored, so 0 reads as channel 1. On audio objects 0
    // is "Main" and 1 upwards are slots shown under their own number.
    if (!is_audio(object)) return from_template("Cha 88   ", n + 1);
    if (n == 0) return "Main";
    if (auto f = AutomationMenus().slot_plugin_name) {
        const std::string name = f(object, n);
        // Plug-in names are cut to 50 bytes and get a leading space, which the parameter menu
        // trims off again when it joins the name to a title.
        if (!name.empty()) return " " + name.substr(0, 50);
    }
    return from_template("Slot 88   ", n);
}

std::unique_ptr<app::FileListNode> BuildAutomationParameterMenu(int32_t folder, int track) {
    auto menu = app::FileListFolderInit("Parameter");
    AutomationLane current;
    ReadAutomationLane(folder, track, &current);
    const int32_t object = lane_object(folder, track);
    if (is_audio(object)) {
        // The mixer channel's own parameters, as far as the mixer knows them (a parameter the
        // channel does not have reads as its number and " unused").
        for (int number : {0, 7, 10}) {
            const AutomationLane lane{kMixerEvent, 0, 0, uint8_t(number == 0 ? 128 : number)};
            const std::string name = AutomationParameterName(object, lane);
            if (name != AutomationParameterValueText(lane)) add_item(menu.get(), name, lane, current);
        }
    } else {
        // These two folders and the two items after them use the object's own channel and leave
        // the channel unnamed, so such a lane can follow its track.
        const int own = own_channel(object);
        app::FileListNode* low = add_folder(menu.get(), kMenuControls0);
        app::FileListNode* high = add_folder(menu.get(), kMenuControls64);
        for (int c = 0; c < 128; ++c)
            add_item(c < 64 ? low : high, controller_item(c), controller_lane(c, own, false), current);
        // Controllers 7 and 10 appear a second time at the top level. Both entries carry the same
        // lane, so they are ticked together.
        for (int c : {7, 10})
            add_item(menu.get(), controller_item(c), controller_lane(c, own, false), current);
        // The same 128 controllers again for each of the 16 channels, this time with the channel
        // named in the lane. Such a lane keeps its channel when it is handed to other tracks.
        for (int ch = 0; ch < 16; ++ch) {
            AutomationLane named{};
            named.channel = uint8_t(ch);
            app::FileListNode* sub = add_folder(menu.get(), AutomationChannelName(object, named));
            for (int c = 0; c < 128; ++c)
                add_item(sub, controller_item(c), controller_lane(c, ch, true), current);
        }
    }
    // The parameters that already hold data, channel by channel.
    const int32_t sequence = object > 0 ? AutomationSequenceOfTrack(object) : -1;
    if (sequence >= 0) {
        // The status includes the channel, so one controller used on two channels gives two
        // entries, while repeated events of one parameter give a single one.
        std::set<std::pair<int, int>> seen; // (status, number)
        int per_channel[16] = {};
        bool separated = false;
        song::SongArena* s = S();
        for (song::Addr e = song::FirstEventOfSequence(sequence); e && s->contains(e + song::ev::kUnit);
             e = song::NextEvent(e)) {
            const uint32_t w = song::ReadU32(s, e);
            // A word at or above the threshold ends the list. Continuation units belong to the
            // event before them, and their bytes must not be read as a status and a number.
            if (w >= song::ev::kEndThreshold) break;
            if (w & song::ev::kContinuation) continue;
            const uint8_t* p = s->ptr(e);
            const int ch = p[0] & 0x0F, number = p[5] & 0x7F;
            // The channel's limit is tested before the parameter is noted, so a channel with very
            // many parameters cannot crowd out the others.
            if (p[0] < 0x50 || per_channel[ch] >= kMostDataItemsPerChannel) continue;
            if (!seen.insert({p[0], number}).second) continue;
            // The separator waits for the first parameter found, so a sequence without usable
            // events leaves no stray line at the menu's end.
            if (!separated) {
                add_separator(menu.get());
                separated = true;
            }
            ++per_channel[ch];
            const AutomationLane lane{p[0], 0, uint8_t(ch | kLaneNamesChannel),
                                      uint8_t(number == 0 ? 128 : number)};
            // Controllers of a non-audio object get number and name as in the folders above.
            // Everything else, including controller events on an audio object, is named by
            // AutomationParameterName.
            std::string title = (p[0] & 0xF0) == kControlChange && !is_audio(object)
                                    ? controller_item(number)
                                    : trimmed(AutomationParameterName(object, lane));
            add_item(menu.get(), trimmed(AutomationChannelName(object, lane)) + ": " + title, lane, current);
        }
    }
    return menu;
}

std::unique_ptr<app::FileListNode> BuildAutomationChannelMenu(int32_t folder, int track) {
    auto menu = app::FileListFolderInit("Channel");
    AutomationLane current;
    ReadAutomationLane(folder, track, &current);
    const int32_t object = lane_object(folder, track);
    AutomationLane lane = current;
    // The automatic entry has neither the channel-named bit nor a channel number. The other bits
    // of the byte stay as they are.
    lane.channel = uint8_t(current.channel & ~(kLaneNamesChannel | kLaneChannelMask));
    app::FileListNode* automatic = add_item(menu.get(), kMenuAutoChannel, lane, current);
    // The tick from add_item is replaced, as its comparison skips kLaneChannelFlag. Here the
    // channel-named bit alone decides.
    automatic->flags = uint16_t((automatic->flags & ~app::kFileListChecked) |
                                ((current.channel & kLaneNamesChannel) ? 0 : app::kFileListChecked));
    for (int n = 0; n < 16; ++n) {
        // Starting from the current byte keeps its unrelated bits, so the exact comparison below
        // can fail only on the channel or on its being named.
        lane.channel = uint8_t((current.channel & ~kLaneChannelMask) | kLaneNamesChannel | n);
        app::FileListNode* item = add_item(menu.get(), AutomationChannelName(object, lane), lane, current);
        item->flags = uint16_t((item->flags & ~app::kFileListChecked) |
                               (current.channel == lane.channel ? app::kFileListChecked : 0));
    }
    return menu;
}

bool ChooseAutomationParameter(int32_t folder, int track, const app::FileListNode* item) {
    // A null item, a folder or a separator chooses nothing, so the popup callbacks can pass their
    // node on unchecked.
    if (!item || item->is_folder() || item->is_separator()) return false;
    AutomationLane before;
    if (!ReadAutomationLane(folder, track, &before)) return false;
    AutomationLane lane = UnpackLane(item->value);
    // Menu items are built with flags 0, so the track's own flags are put back. Without this a
    // choice would wipe them, and it would count as a change even for the same parameter.
    lane.flags = before.flags;
    lane.channel &= uint8_t(~kLaneChannelFlag);
    if (!WriteAutomationLane(folder, track, lane)) return false;
    const bool changed = PackLane(lane) != PackLane(before);
    // The message goes out only for a real change. The returned value tells the caller the same,
    // and AutomationParameterMenu relies on it before converting data.
    if (changed) view::PostMsgToWindowValue(kMessageAllWindows, nullptr, 0, 11);
    return changed;
}

bool ChooseAutomationChannel(int32_t folder, int track, const app::FileListNode* item) {
    if (!item || item->is_folder() || item->is_separator()) return false;
    AutomationLane lane;
    if (!ReadAutomationLane(folder, track, &lane)) return false;
    const uint8_t before = lane.channel;
    // Only the channel byte is taken from the item; parameter and flags come from the lane as it
    // is now.
    lane.channel = UnpackLane(item->value).channel;
    // A channel named by the lane moves the MIDI parameter's status with it.
    if ((lane.channel & kLaneNamesChannel) && lane.status >= 0x80 && lane.status < 0xF0)
        lane.status = uint8_t((lane.status & 0xF0) | (lane.channel & kLaneChannelMask));
    // Choosing the channel already in force returns false without writing or posting a message.
    if (lane.channel == before || !WriteAutomationLane(folder, track, lane)) return false;
    view::PostMsgToWindowValue(kMessageAllWindows, nullptr, 0, 11);
    return true;
}

// Returns how many other tracks were changed. It posts no message itself, so the caller has to
// refresh the windows.
int AutomationLaneToEveryTrack(int32_t folder, int track) {
    AutomationLane chosen;
    if (!S() || !ReadAutomationLane(folder, track, &chosen)) return 0;
    const int32_t source_object = lane_object(folder, track);
    const bool audio = is_audio(source_object);
    const bool midi_parameter = chosen.status >= 0x80 && chosen.status < 0xF0;
    int changed = 0;
    const int count = GetFolderTrackCount(folder);
    for (int t = 1; t <= count; ++t) {
        const song::Addr r = song::FolderTrackRecordOf(folder, t);
        // The chosen track itself, tracks without a readable record and lane rows are left out;
        // only the main tracks take the parameter.
        if (t == track || !r || !S()->contains(r + kTrackFlags) || (S()->ptr(r)[kTrackFlags] & kTrackLane))
            continue;
        const int32_t object = lane_object(folder, t);
        // Audio tracks use mixer parameters and the others MIDI ones, so a lane is passed on only
        // between tracks of the same sort.
        if (object <= 0 || is_audio(object) != audio) continue;
        AutomationLane lane = chosen, was;
        if (!ReadAutomationLane(folder, t, &was)) continue;
        lane.flags = was.flags;
        // A lane that does not name its channel follows each track's own.
        if (midi_parameter && !(chosen.channel & kLaneNamesChannel)) {
            // With status 0xB0 chosen and a track whose stored channel is 4, that track gets
            // status 0xB4 and channel 4.
            const int own = own_channel(object);
            lane.status = uint8_t((chosen.status & 0xF0) | (own & kLaneChannelMask));
            lane.channel = uint8_t((chosen.channel & ~kLaneChannelMask) | (own & kLaneChannelMask));
        }
        // A track that already has this lane is not written, so the count covers real changes
        // only.
        if (PackLane(lane) == PackLane(was) && lane.flags == was.flags) continue;
        if (WriteAutomationLane(folder, t, lane)) ++changed;
    }
    return changed;
}

void AutomationParameterMenu(int32_t folder, int track, int32_t x, int32_t y, void* window) {
    auto menu = BuildAutomationParameterMenu(folder, track);
    // The modifiers are read before the popup opens, so letting go of a key while choosing makes
    // no difference.
    const int mods = EffectiveModifiers(app::MainLoop().modifierState);
    // Ctrl or the right button carries the old parameter's data over to the new one; another
    // modifier gives every track of the folder the parameter chosen.
    const bool convert = mods & (kModCtrlKey | kModSecondButton);
    // Converting wins when both sorts of modifier are held: Ctrl with Shift converts this lane's
    // data and leaves the other tracks alone.
    const bool every = !convert && (mods & (kModShiftKey | kModAltKey));
    AutomationLane before;
    // Number 0 means that the lane had no parameter, so there is no old data to carry over. The
    // lane must be read here, since the choice overwrites it.
    const bool had = ReadAutomationLane(folder, track, &before) && before.number != 0;
    // The callback holds references to the locals of this method, the earlier lane among them, so
    // it has to run before the method returns.
    app::FileListPopupMenu(
        menu.get(), x, y,
        [&](app::FileListNode* node) {
            AutomationLane after;
            const bool chosen = ChooseAutomationParameter(folder, track, node);
            if (chosen && convert && had && ReadAutomationLane(folder, track, &after))
                AutomationConvertLaneData(folder, track, before, after, true);
            // AutomationLaneToEveryTrack must stay the left operand: on the right it would be
            // skipped whenever the choice changed this track. Picking the parameter already shown
            // still hands it to the others, although `chosen` is false then.
            if (every && node && !node->is_folder() && !node->is_separator() &&
                (AutomationLaneToEveryTrack(folder, track) > 0 || chosen)) {
                AutomationEnsureFolder();
                view::PostMsgToWindowValue(kMessageAllWindows, nullptr, 0, 11);
            }
        },
        nullptr, nullptr, static_cast<gui::HWND>(window));
}

void AutomationChannelMenu(int32_t folder, int track, int32_t x, int32_t y, void* window) {
    auto menu = BuildAutomationChannelMenu(folder, track);
    app::FileListPopupMenu(
        menu.get(), x, y, [&](app::FileListNode* node) { ChooseAutomationChannel(folder, track, node); },
        nullptr, nullptr, static_cast<gui::HWND>(window));
}

// True means that the click was dealt with. False comes back when the automation view is off or
// the track is not a lane row, and the caller can treat the click as an ordinary one.
bool AutomationLaneHeaderClick(uint8_t* content, int32_t folder, int track, int32_t x, int32_t y,
                               int32_t width, void* window) {
    if (!S() || !content || !(content[arr::kOptionFlags] & kOptionAutomation)) return false;
    const song::Addr t = song::FolderTrackRecordOf(folder, track);
    if (!t || !S()->contains(t + song::trk::kSize - 1) || !(S()->ptr(t)[kTrackFlags] & kTrackLane))
        return false;
    AutomationLane lane;
    if (!ReadAutomationLane(folder, track, &lane)) return true;
    // Held: the vertical drag scales the parameter's automation.
    if (view::WaitMouseHold()) {
        AutomationLaneHeaderDrag(folder, track, y);
        return true;
    }
    // The channel menu needs a header wider than 100, a parameter that is set, a track that is not
    // audio and a click in the left 30 units. With x 12 it opens at width 140, but at width 100
    // the parameter menu comes instead.
    if (width > 100 && !is_audio(lane_object(folder, track)) && lane.number != 0 && x < 30)
        AutomationChannelMenu(folder, track, 0, y, window);
    else
        AutomationParameterMenu(folder, track, x - 20, y - 4, window);
    return true;
}

bool AutomationViewTurnedOn(int32_t folder, int current_track) {
    if (!S()) return false;
    const int count = song::GetFolderTrackCount(folder);
    for (int t = 1; t <= count; ++t) {
        AutomationLane lane;
        // One track with a parameter is enough to leave the folder as it is and ask nothing.
        if (ReadAutomationLane(folder, t, &lane) && lane.number != 0) return false;
    }
    // Answer 2 gives every track a volume lane, answer 3 only the current one, and any other
    // answer changes nothing.
    const int answer = app::ShowAlert(2, kAlertLaneViewsOff);
    if (answer != 2 && answer != 3) return false;
    bool changed = false;
    for (int t = answer == 2 ? 1 : current_track; t <= (answer == 2 ? count : current_track); ++t) {
        AutomationLane lane;
        if (!ReadAutomationLane(folder, t, &lane)) continue;
        const int32_t object = lane_object(folder, t);
        AutomationLane volume = is_audio(object) ? AutomationLane{kMixerEvent, 0, 0, 7}
                                                 : controller_lane(7, own_channel(object), false);
        // Only the parameter is replaced; the flags stored with the track's lane stay.
        volume.flags = lane.flags;
        changed |= WriteAutomationLane(folder, t, volume);
    }
    if (changed) view::PostMsgToWindowValue(kMessageAllWindows, nullptr, 0, 11);
    return changed;
}

bool AutomationViewTurnedOff(int32_t folder) {
    if (!S()) return false;
    bool changed = false;
    int passes = 0;
    // Counting down keeps the tracks still to visit below the one just deleted, so their numbers
    // hold. The pass limit bounds the lane rows handled in one call, and rows beyond it stay for
    // another call.
    for (int t = song::GetFolderTrackCount(folder); t >= 1 && passes < kMostLaneRowsPerPass; --t) {
        const song::Addr r = song::FolderTrackRecordOf(folder, t);
        if (!r || !S()->contains(r + song::trk::kSize - 1) || !(S()->ptr(r)[kTrackFlags] & kTrackLane))
            continue;
        ++passes;
        const song::Addr list = song::EventsOfObject(song::kTableSequences, folder);
        if (list && song::FindLaunchOnTrack(list, -t)) { // launches name their track negated
            // A row with launches on it is not deleted, as they would lose their track. It drops
            // its lane flag and stays as an ordinary track.
            S()->ptr(r)[kTrackFlags] &= uint8_t(~kTrackLane);
            changed = true;
        } else if (DeleteFolderTrack(folder, t) == 0) {
            changed = true;
        }
    }
    if (changed) view::PostSongMsg(kMessageLaneTracksChanged);
    return changed;
}

// Works as a switch on the row directly below: a lane row of the same object is removed, otherwise
// a new one is inserted there. The result is true only when a row came or went.
bool AutomationToggleLaneRow(int32_t folder, int track) {
    if (!S()) return false;
    const int32_t object = lane_object(folder, track);
    const song::Addr below = song::FolderTrackRecordOf(folder, track + 1);
    const bool has_below = below && S()->contains(below + song::trk::kSize - 1) &&
                           track + 1 <= song::GetFolderTrackCount(folder);
    if (has_below && (S()->ptr(below)[kTrackFlags] & kTrackLane) &&
        lane_object(folder, track + 1) == object) {
        const song::Addr list = song::EventsOfObject(song::kTableSequences, folder);
        // Launches on the row block its removal here, whereas AutomationViewTurnedOff turns such a
        // row into an ordinary track.
        if (list && song::FindLaunchOnTrack(list, -(track + 1))) return false;
        if (DeleteFolderTrack(folder, track + 1) != 0) return false;
        view::PostSongMsg(kMessageLaneTracksChanged);
        return true;
    }
    if (object <= 0) return false;
    // The parameters shown already: the track's own lane and its lane rows.
    std::vector<std::pair<uint8_t, uint8_t>> shown;
    const int source = AutomationLaneSourceTrack(folder, track);
    // Starts at the source track, which need not carry the lane flag itself, and ends at the first
    // row below that is not a lane row.
    for (int t = source; t >= 1 && t <= song::GetFolderTrackCount(folder); ++t) {
        AutomationLane l;
        if (t > source) {
            const song::Addr r = song::FolderTrackRecordOf(folder, t);
            if (!r || !(S()->ptr(r)[kTrackFlags] & kTrackLane)) break;
        }
        // The mask turns a stored 128 into 0, so that controller 0 matches the number read from
        // the events below.
        if (ReadAutomationLane(folder, t, &l) && l.number) shown.emplace_back(l.status, l.number & 0x7F);
    }
    // The next parameter that holds data, else Volume.
    AutomationLane lane = is_audio(object) ? AutomationLane{kMixerEvent, 0, 0, 7}
                                           : controller_lane(7, own_channel(object), false);
    // The first parameter in event order that is not shown yet wins. When there is none, the
    // volume lane prepared above stands, even if a row shows it already.
    bool found = false;
    const int32_t sequence = AutomationSequenceOfTrack(object);
    for (song::Addr e = sequence >= 0 ? song::FirstEventOfSequence(sequence) : 0;
         e && S()->contains(e + song::ev::kUnit) && !found; e = song::NextEvent(e)) {
        const uint32_t w = song::ReadU32(S(), e);
        if (w >= song::ev::kEndThreshold) break;
        if (w & song::ev::kContinuation) continue;
        const uint8_t* p = S()->ptr(e);
        const std::pair<uint8_t, uint8_t> key{p[0], uint8_t(p[5] & 0x7F)};
        if (std::find(shown.begin(), shown.end(), key) != shown.end()) continue;
        // Status and channel come from the event itself, so the new lane shows the data found even
        // when it is not on the object's own channel.
        lane = AutomationLane{p[0], 0, uint8_t(p[0] & 0x0F), uint8_t(key.second == 0 ? 128 : key.second)};
        found = true;
    }
    const int at = song::AddFolderTrack(folder, track + 1, object);
    if (at < 0) return false;
    // Both records are looked up after the insertion, and the new one by the number it returned,
    // because adding a track can shift the records.
    const song::Addr from = song::FolderTrackRecordOf(folder, track),
                     to = song::FolderTrackRecordOf(folder, at);
    uint8_t* r = S()->ptr(to);
    // The new row takes over only the protection flag and the zoom of the track above; its other
    // flags start clear.
    r[kTrackFlags] = uint8_t(kTrackLane | (S()->ptr(from)[kTrackFlags] & kTrackProtected));
    r[kTrackZoom] = S()->ptr(from)[kTrackZoom];
    WriteAutomationLane(folder, at, lane);
    view::PostSongMsg(kMessageLaneTracksChanged);
    view::PostMsgToWindowValue(kMessageAllWindows, nullptr, 0, 11);
    return true;
}

} // namespace mizar::editors
