// The arrange's Hyper Draw commands and the automatic choice of a record's event kind.
#include "editors/arrange_hyper_draw.h"

#include "app/menu_items.h"
#include "app/mouse_input.h"
#include "app/platform/alert.h"
#include "app/platform/gdi.h"
#include "app/window_management.h"
#include "app/window_record.h"
#include "editors/arrange_objects.h"
#include "editors/arrange_window.h"
#include "editors/automation_folder.h"
#include "editors/automation_lane_edit.h"
#include "editors/event_definitions.h"
#include "editors/help_tag.h"
#include "editors/hyper_draw_edit.h"
#include "editors/hyper_editor_window.h"
#include "editors/track_list.h"
#include "environment/env_objects.h"
#include "environment/track_mixer.h"
#include "platform/core/byteorder.h"
#include "platform/core/clock.h"
#include "platform/gui/application.h"
#include "platform/gui/plain_window.h"
#include "platform/gui/window.h"
#include "song/event_texts.h"
#include "song/events.h"
#include "song/layout.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "viewengine/command_catalogue.h"
#include "viewengine/editor_content.h"
#include "viewengine/editor_windows.h"
#include "viewengine/messages.h"
#include "viewengine/position_fields.h"
#include "viewengine/undo.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace mizar::editors {

app::MenuItem* ArrangeMenuBar();

namespace {

using song::Addr;

constexpr const char* kAlertNoSequenceWindow =
    "[1][Please open or|top a window which|contains a sequence or folder][ OK ]";
constexpr int kMessageRedrawSequence = 564;
constexpr const char* kHyperDrawUndoText = "Hyper Draw";

song::SongArena* S() {
    return song::CurrentSong();
}

// Answers 0 without a song, for a number below 1, for a slot state above 1, or when the header
// does not lie wholly inside the arena. A caller with a nonzero answer may therefore read any
// header byte without another check.
Addr header_of(int32_t n) {
    if (!S() || n <= 0 || song::SequenceSlotState(n) > 1) return 0;
    const Addr h = song::SequenceByNumber(n);
    return h && S()->contains(h + song::seq::kSize - 1) ? h : 0;
}

// Takes a header that header_of has already accepted; 0 is not checked here.
bool is_folder(Addr h) {
    return S()->ptr(h)[song::seq::kFolderByte] & song::seq::kFolderBit;
}

// The record number an event would set, or 0 when the event is of no kind a record shows.
int number_of(const uint8_t* u, bool faders) {
    const int number = u[5] & 0x7F;
    switch (u[0] & 0xF0) {
    case 0x50:
        return faders ? (number ? number : kHyperController0) : 0;
    case 0xB0:
        return faders ? 0 : (number ? number : kHyperController0);
    case 0xD0:
        return kHyperPressure;
    case 0xE0:
        return kHyperPitchBend;
    case 0xC0:
        return kHyperProgram;
    case 0x90:
        return kHyperVelocity;
    default:
        return 0;
    }
}

// The common body of the menu items and key commands. The flag bits in a turn the call into a
// question, answered without changing anything or showing an alert; without them the value is
// applied to the active arrange.
int run_item(int16_t a, int value) {
    uint8_t* c = CommandArrangeContent();
    if (a & app::kMenuAsksChecked)
        return c && HyperDrawValueShown(HyperDrawShownRecord(ArrangeFolder(c)), value) ? 1 : 0;
    if (a & app::kMenuAsksEnabled) return c ? 1 : 0;
    if (!c) {
        app::ShowAlert(1, kAlertNoSequenceWindow);
        return 0;
    }
    return HyperDrawSet(ArrangeFolder(c), value);
}

// The controllers the menu names; any other shows as " Other...".
constexpr uint8_t kMenuControllers[] = {7, 10, 8, 1, 2, 4, 5, 11, 64, 25, 26, 27};

} // namespace

// Looks through the sequence for an event to show and writes its kind, channel and number into the
// record. The record stays untouched when the answer is false.
bool HyperDrawAutodefine(uint8_t* record, int32_t sequence) {
    if (!header_of(sequence)) return false;
    const bool faders = record[2] & kHyperFaders;
    const int current = record[3];
    // The order of the kinds is their priority: a controller late in the sequence wins over a note
    // at its start.
    for (const uint8_t kind :
         {uint8_t(0x50), uint8_t(0xB0), uint8_t(0xD0), uint8_t(0xE0), uint8_t(0xC0), uint8_t(0x90)}) {
        // Fader events are considered only when the record is already set to faders.
        if (kind == 0x50 && !faders) continue;
        for (Addr e = song::FirstEventOfSequence(sequence); e && !song::EventListEndsAt(e);
             e = song::NextEvent(e)) {
            const uint8_t* u = S()->ptr(e);
            if ((u[0] & 0xF0) != kind) continue;
            const int number = number_of(u, kind == 0x50);
            // Numbers below the one now shown are passed over, while an equal one still matches.
            // From 7, an event with number 1 is skipped and one with 10 is taken.
            if (!number || number < current) continue;
            // The channel is taken from the event found, and the fader bit is set or cleared to
            // fit its kind.
            record[2] =
                uint8_t((u[0] & kHyperChannelMask) | kHyperChannelGiven | (kind == 0x50 ? kHyperFaders : 0));
            record[3] = uint8_t(number);
            return true;
        }
    }
    return false;
}

// value is one of three things: a channel choice marked by kHyperChannelValue, the autodefine
// command, or a plain number for byte 3. The first test has to stay first, as a channel choice
// would otherwise be stored as a number.
void ApplyHyperDrawValue(uint8_t* record, int value, int32_t sequence) {
    // In a value the given bit means the opposite of what it means in a record: here it asks for
    // any channel, and so clears the record's channel and its given bit.
    if (value & kHyperChannelValue) {
        if (value & kHyperChannelGiven)
            record[2] = uint8_t(record[2] & ~(kHyperChannelMask | kHyperChannelGiven));
        else
            record[2] =
                uint8_t((record[2] & ~kHyperChannelMask) | (value & kHyperChannelMask) | kHyperChannelGiven);
    } else if (value == kHyperAutodefine) {
        // Set before the search, so the record counts as having a channel even when the search
        // finds no event.
        record[2] |= kHyperChannelGiven;
        HyperDrawAutodefine(record, sequence);
    } else {
        // A number of 0 turns the display off, since ArrangeHyperDrawShows tests this byte.
        record[3] = uint8_t(value);
    }
}

namespace {

// A record a command changes: an object's (or a sequence's) own, or the current track's view
// that its automation sequence shares.
struct HyperTarget {
    // Address of a four-byte record; byte 2 holds the channel and flags, byte 3 the number.
    Addr record = 0;
    int32_t sequence = 0; // what an autodefine looks through
    bool off = false;     // aliases get hyper draw off
    Addr shared = 0;      // the automation sequence's own record beside a track's view
};

// What `HyperDrawSet` would change, in its order; `type` and `argument` name the undo step.
std::vector<HyperTarget> hyper_targets(int32_t sequence, int* type, int32_t* argument) {
    std::vector<HyperTarget> out;
    const Addr h = header_of(sequence);
    *type = view::kUndoSequence, *argument = 0;
    if (!h) return out;
    if (!is_folder(h)) {
        out.push_back({h + kSequenceHyperDraw, sequence});
        return out;
    }
    for (Addr e = song::FirstEventOfSequence(sequence); e && !song::EventListEndsAt(e);
         e = song::NextEvent(e)) {
        const uint8_t* u = S()->ptr(e);
        // The range test covers the launch's fields up to byte 17 before they are read below.
        if (u[0] != song::ev::kStatusLaunch || !song::UnitSelected(e) || !S()->contains(e + 17)) continue;
        // The launch stores its track negated, so a field of -3 means track 3.
        const int track = -int16_t(platform::le16(u + 14));
        const uint32_t record = TrackRecord(sequence, track);
        // A track that shows its automation in its row edits that instead of the object.
        if (record && (S()->ptr(record)[kTrackFlags] & kTrackLane)) continue;
        const int32_t n = int16_t(platform::le16(u + 12));
        const Addr launched = header_of(n);
        if (!launched) continue;
        out.push_back({launched + kSequenceHyperDraw, n, song::GetAliasOriginal(n) != 0});
    }
    if (!out.empty()) {
        *type = view::kUndoSequenceDeep;
        return out;
    }
    // The current track's automation view takes the value.
    const int track = int16_t(song::HeaderU16(S(), song::hdr::kCurrentTrack));
    // Reached when no selected object gave a target.
    const uint32_t record = TrackRecord(sequence, track);
    if (!record || !S()->contains(record + kTrackHyperDraw + 3)) return out;
    const int32_t automation =
        AutomationSequenceOfTrack(int16_t(platform::le16(S()->ptr(record + kTrackObject))));
    // An automation sequence equal to the folder itself is not taken as a separate one, so no
    // shared record is written for it.
    const Addr ah = automation != sequence ? header_of(automation) : 0;
    out.push_back({record + kTrackHyperDraw, ah ? automation : 0, false, ah ? ah + kSequenceHyperDraw : 0});
    // Two sequences change together here, and the argument names the second one for the undo step.
    if (ah) *type = view::kUndoTwoSequences, *argument = automation;
    return out;
}

// The record a target would get.
void hyper_result(const HyperTarget& t, int value, uint8_t out[4]) {
    std::memcpy(out, S()->ptr(t.record), 4);
    if (t.off) {
        std::memset(out, 0, 4);
        return;
    }
    ApplyHyperDrawValue(out, value, t.sequence);
}

} // namespace

// Answers the number of targets, also when the choice was already in force, and 0 when there are
// none or the undo step was refused. The records are compared in a first pass and written in a
// second.
int HyperDrawSet(int32_t sequence, int value) {
    int type = 0;
    int32_t argument = 0;
    const std::vector<HyperTarget> targets = hyper_targets(sequence, &type, &argument);
    if (targets.empty()) return 0;
    bool changes = false;
    for (const HyperTarget& t : targets) {
        uint8_t after[4];
        hyper_result(t, value, after);
        changes = changes || std::memcmp(after, S()->ptr(t.record), 4) != 0 ||
                  (t.shared && std::memcmp(after, S()->ptr(t.shared), 4) != 0);
    }
    // A choice that is already in force changes nothing and takes no undo step.
    if (changes) {
        view::SetPendingUndoText(kHyperDrawUndoText);
        // The step comes before the first write, so that it holds the old records. A refusal
        // leaves all of them as they were.
        if (view::MakeUndoWithArg(type, sequence, argument) == 1) return 0;
        for (const HyperTarget& t : targets) {
            uint8_t after[4];
            hyper_result(t, value, after);
            std::memcpy(S()->ptr(t.record), after, 4);
            // Both copies get the same four bytes, which keeps the track's view and the automation
            // sequence's record equal.
            if (t.shared) std::memcpy(S()->ptr(t.shared), after, 4);
        }
        view::UndoTrimForMemory();
    }
    // Sent even when nothing changed, and the window refresh after it brings a typed field back to
    // the value in force.
    view::PostMsgToWindow(kMessageRedrawSequence, nullptr, sequence);
    RefreshHyperDrawWindow();
    return int(targets.size());
}

// Points into the song's own memory at the first target's record, so it should be read at once and
// not kept. Null means there is no target.
const uint8_t* HyperDrawShownRecord(int32_t sequence) {
    int type = 0;
    int32_t argument = 0;
    const std::vector<HyperTarget> targets = hyper_targets(sequence, &type, &argument);
    return targets.empty() ? nullptr : S()->ptr(targets.front().record);
}

// The test behind the menu's check marks. It reads value the way ApplyHyperDrawValue does,
// including the reversed meaning of the given bit.
bool HyperDrawValueShown(const uint8_t* record, int value) {
    if (!record) return false;
    if (value & kHyperChannelValue) {
        if (value & kHyperChannelGiven) return !(record[2] & kHyperChannelGiven);
        // A particular channel is checked only when the record names one; channel bits left in a
        // record set to any channel do not count.
        return (record[2] & kHyperChannelGiven) &&
               (record[2] & kHyperChannelMask) == (value & kHyperChannelMask);
    }
    // Autodefine is an action and not a state, so it has no check mark.
    if (value == kHyperAutodefine) return false;
    return record[3] == value;
}

int16_t ArrangeHyperControllerItem(int16_t a) {
    return int16_t(run_item(a, a & 0x7F));
}

// The low byte picks from the table, and an index of 6 or more falls back to 0, which turns the
// display off.
int16_t ArrangeHyperKindItem(int16_t a) {
    constexpr int kKinds[6] = {
        0, kHyperPressure, kHyperPitchBend, kHyperProgram, kHyperAutodefine, kHyperVelocity};
    const int i = a & 0xFF;
    return int16_t(run_item(a, i < 6 ? kKinds[i] : 0));
}

// The low five bits go through unchanged beside the mark that makes the value a channel choice.
int16_t ArrangeHyperChannelItem(int16_t a) {
    return int16_t(run_item(a, kHyperChannelValue | (a & 0x1F)));
}

// Opens the window for a number the menu does not list, and shows a check mark while such a
// controller is in force.
int16_t ArrangeHyperOtherItem(int16_t a) {
    uint8_t* c = CommandArrangeContent();
    if (a & app::kMenuAsksChecked) {
        const uint8_t* r = c ? HyperDrawShownRecord(ArrangeFolder(c)) : nullptr;
        // Off and the kinds numbered above kHyperController0 are not controllers, so they do not
        // check this item.
        if (!r || r[3] == 0 || r[3] > kHyperController0) return 0;
        return std::find(std::begin(kMenuControllers), std::end(kMenuControllers), r[3]) ==
                       std::end(kMenuControllers)
                   ? 1
                   : 0;
    }
    if (a & app::kMenuAsksEnabled) return c != nullptr;
    return int16_t(OpenHyperDrawWindow());
}

namespace {

// The "HyperDraw" window: the channel and the number of the record the window's sequence shows.
struct HyperDrawWindow {
    std::unique_ptr<gui::PlainWindow> window;
    // Ids of the fields, given when the window is built and valid for that window alone.
    int channel = -1, number = -1, name = -1;
    int32_t folder = 0;
};
HyperDrawWindow& hyper_window() {
    static HyperDrawWindow w;
    return w;
}

std::string hd_trimmed(std::string t) {
    while (!t.empty() && t.back() == ' ')
        t.pop_back();
    while (!t.empty() && t.front() == ' ')
        t.erase(0, 1);
    return t;
}

// Copies the record into the fields of an open window. With no active arrange, or one without a
// valid sequence, the window stays on the folder it showed last.
void refresh_fields() {
    HyperDrawWindow& w = hyper_window();
    if (!w.window || !w.window->IsOpen()) return;
    // It shows what the active arrange shows.
    if (uint8_t* c = CommandArrangeContent(); c && header_of(ArrangeFolder(c))) w.folder = ArrangeFolder(c);
    const uint8_t* r = HyperDrawShownRecord(w.folder);
    // Without a record the fields keep their last text.
    if (!r) return;
    // The record counts channels from 0 and the field from 1, so a stored 9 shows as 10.
    w.window->SetText(w.channel,
                      (r[2] & kHyperChannelGiven) ? std::to_string((r[2] & kHyperChannelMask) + 1) : "Any");
    const int n = r[3];
    // Off and controller 0 both show as 0 here; the name in the next row tells them apart.
    w.window->SetText(w.number, n == kHyperController0 ? "0" : std::to_string(n));
    w.window->SetText(w.name, HyperDrawNumberName(n));
}

// The chooser beside the number: every controller by its name, in four groups, then the kinds.
std::vector<gui::PlainMenuEntry> hd_chooser_entries() {
    std::vector<gui::PlainMenuEntry> out;
    // Each group covers 32 numbers: group 2 is titled "Controllers 64 to 95".
    for (int group = 0; group < 4; ++group) {
        gui::PlainMenuEntry g;
        g.text = "Controllers " + std::to_string(group * 32) + " to " + std::to_string(group * 32 + 31);
        // Number 0 is named through kHyperController0, since its plain name would be "off". The
        // action still sends "0", which HyperDrawWindowSetNumber turns into the same constant.
        for (int n = group * 32; n < group * 32 + 32; ++n)
            g.submenu.push_back({std::to_string(n) + "  " + HyperDrawNumberName(n ? n : kHyperController0),
                                 [n] { HyperDrawWindowSetNumber(std::to_string(n)); },
                                 {}});
        out.push_back(std::move(g));
    }
    out.push_back({"-", nullptr, {}});
    for (const int kind : {kHyperPressure, kHyperPitchBend, kHyperProgram, kHyperVelocity})
        out.push_back(
            {HyperDrawNumberName(kind), [kind] { HyperDrawWindowSetNumber(std::to_string(kind)); }, {}});
    return out;
}

} // namespace

std::string HyperDrawNumberName(int number) {
    switch (number) {
    case 0:
        return "off";
    case kHyperPressure:
        return "Channel Pressure";
    case kHyperPitchBend:
        return "Pitch Bend";
    case kHyperProgram:
        return "Program Change";
    case kHyperVelocity:
        return "Note Velocity";
    default:
        break;
    }
    // Within the controller range the low seven bits are the controller's number; anything outside
    // is shown as a bare number.
    if (number < 1 || number > kHyperController0) return std::to_string(number);
    const std::string name = hd_trimmed(song::ControllerName(number & 0x7F));
    // A controller whose name is empty after trimming still gets a text, such as "Control 20".
    return name.empty() ? "Control " + std::to_string(number & 0x7F) : name;
}

bool HyperDrawWindowSetChannel(const std::string& text) {
    HyperDrawWindow& w = hyper_window();
    if (!header_of(w.folder)) return false;
    // Text that is not a number reads as 0, so "Any" falls outside 1 to 16 and asks for any
    // channel, as does 17. A typed 1 is stored as 0.
    const int channel = std::atoi(text.c_str());
    const int value = channel >= 1 && channel <= 16 ? kHyperChannelValue | (channel - 1)
                                                    : kHyperChannelValue | kHyperChannelGiven;
    return HyperDrawSet(w.folder, value) > 0;
}

bool HyperDrawWindowSetNumber(const std::string& text) {
    HyperDrawWindow& w = hyper_window();
    if (!header_of(w.folder) || text.empty()) return false;
    // The number is clamped, so -5 becomes 0. A 0 typed here means controller 0 and does not turn
    // the display off.
    const int n = std::clamp(std::atoi(text.c_str()), 0, kHyperVelocity);
    return HyperDrawSet(w.folder, n == 0 ? kHyperController0 : n) > 0;
}

bool OpenHyperDrawWindow() {
    uint8_t* c = CommandArrangeContent();
    if (!c || !header_of(ArrangeFolder(c))) {
        app::ShowAlert(1, kAlertNoSequenceWindow);
        return false;
    }
    HyperDrawWindow& w = hyper_window();
    w.folder = ArrangeFolder(c);
    // A window that was closed is built anew, and its field ids with it; one still open is just
    // pointed at the active arrange's folder.
    if (!w.window || !w.window->IsOpen()) {
        w.window =
            std::make_unique<gui::PlainWindow>("HyperDraw", kHyperDrawWindowWidth, kHyperDrawWindowHeight);
        // It opens at the mouse, where the menu item or key was chosen.
        const gui::Point mouse = gui::GetCursorPos();
        w.window->PlaceOnScreen(mouse.x, mouse.y);
        gui::PlainWindow& p = *w.window;
        p.NewRow();
        p.AddLabel("Channel");
        w.channel = p.AddLineEdit([](const std::string& t) { HyperDrawWindowSetChannel(t); });
        p.EndRow();
        p.NewRow();
        p.AddLabel("Control Number");
        w.number = p.AddLineEdit([](const std::string& t) { HyperDrawWindowSetNumber(t); });
        p.EndRow();
        p.NewRow();
        w.name = p.AddLabel("");
        p.AddStretch();
        p.AddMenuButton("Choose", hd_chooser_entries());
        p.EndRow();
    }
    refresh_fields();
    w.window->Show();
    return true;
}

// Answers false, leaving x and y alone, while no window is open.
bool HyperDrawWindowTopLeft(int* x, int* y) {
    HyperDrawWindow& w = hyper_window();
    return w.window && w.window->IsOpen() && w.window->FrameTopLeft(x, y);
}

void RefreshHyperDrawWindow() {
    refresh_fields();
}

void CloseHyperDrawWindow() {
    HyperDrawWindow& w = hyper_window();
    if (w.window) w.window->Close();
    // The object is dropped as well as closed, so the next opening starts from an empty pointer.
    w.window.reset();
}

} // namespace mizar::editors

namespace mizar::editors {

namespace {

// The key commands' numbers and the menu value each stands for; kHdKeyOther opens the window.
constexpr int kHdKeyOther = 0xFF;
struct HdKeyCommand {
    // hd_key_command reads the value from a low byte, so a value above 0xFF would be cut, and 0xFF
    // itself is taken by kHdKeyOther.
    int number, value;
};
constexpr HdKeyCommand kHdKeyCommands[] = {{554, 0},
                                           {555, 7},
                                           {556, 10},
                                           {559, 1},
                                           {595, kHyperPitchBend},
                                           {596, kHyperVelocity},
                                           {577, kHyperAutodefine},
                                           {558, kHdKeyOther}};

int hd_key_command(int a) {
    // Just the bits in 0x300 are passed on, because the low byte is the marker for the window and
    // no menu value.
    if ((a & 0xFF) == kHdKeyOther) return ArrangeHyperOtherItem(int16_t(a & 0x300));
    return run_item(int16_t(a), a & 0xFF);
}

} // namespace

// Gives each key command its handler unless the catalogue already holds one for the same number,
// so an existing handler is not replaced.
void InstallArrangeHyperDrawKeys() {
    for (const HdKeyCommand& k : kHdKeyCommands) {
        bool taken = false;
        for (const view::CommandGroup& g : view::g_catalogue_groups)
            for (int i = 0; i < g.count; ++i)
                taken = taken || (g.commands[i].number == k.number && g.commands[i].handler);
        if (!taken) view::SetCommandHandler(k.number, hd_key_command, uint16_t(k.value));
    }
}

} // namespace mizar::editors

// --- Inside arrange objects ---------------------------------------------------------------------

namespace mizar::editors {

namespace {

// A segment from a selected node is lighter; much lighter would vanish on the light contents area.
constexpr int kHdSelectedLighten = 40;
constexpr int32_t kHdSketchHeight = 30, kHdLabelSpacing = 25, kHdLabelMinArea = 24, kHdShortSegment = 40;
constexpr uint32_t kHdBlack = 0x02000000u;
// COLORREFs (blue in the high byte): eight line colours by the controller's number, one for
// channel pressure and one for the other kinds.
constexpr uint32_t kHdLineColours[8] = {0xC05020, 0x3030C0, 0x409020, 0x1060A0,
                                        0xA03080, 0x908010, 0x006060, 0x8020C0};
constexpr uint32_t kHdPressureColour = 0x606000, kHdKindColour = 0x404040, kHdSketchColour = 0x909090,
                   kHdCentreColour = 0xB0B0B0;

// The name bar's height the last drawing used: the click finds the area where it was drawn.
int32_t g_hd_name_bar = 12;

// The drawing area inside an object's box. right is the first column outside it, so loops and
// tests use x < right.
struct HdBox {
    int32_t left = 0, right = 0, top = 0, height = 0;
};

// Leaves a one-pixel edge at the left, right and bottom and the name bar at the top. A box at 100,
// 20 of 50 by 60 with a bar of 12 gives columns 101 to 148, top 32 and height 47.
HdBox hd_area_in_box(int32_t bx, int32_t by, int32_t bw, int32_t bh, int32_t name_bar) {
    return HdBox{bx + 1, bx + bw - 1, by + name_bar, bh - name_bar - 1};
}

// Number of the sequence a launch event plays, or 0 when the event does not lie inside the arena.
int32_t hd_launched(Addr launch) {
    return S() && S()->contains(launch + 13) ? int16_t(platform::le16(S()->ptr(launch + 12))) : 0;
}

// Describes the box to the automation lane functions, so that drawing and mouse handling turn
// positions and values into pixels with the same numbers.
AutomationLaneArea hd_lane_area(const uint8_t* content, Addr launch, const HdBox& b) {
    AutomationLaneArea a;
    a.content = const_cast<uint8_t*>(content);
    a.top = b.top;
    a.height = b.height;
    a.lo = 0, a.hi = 127;
    // The object's events count from its start; the arrange maps song positions from the song start.
    a.offset =
        song::WordPosition(song::UnitWord(launch)) - int32_t(song::HeaderU32(S(), song::hdr::kSongStart));
    // Pan (controller 10, fader 9) shows upside down.
    if (const Addr h = header_of(hd_launched(launch))) {
        const uint8_t* r = S()->ptr(h + kSequenceHyperDraw);
        a.upside_down = r[3] == ((r[2] & kHyperFaders) ? 9 : 10);
    }
    return a;
}

// Moves each colour byte the given part of the way to 255: at 40 percent 0xC0 becomes 0xD9 and
// 0x20 becomes 0x79.
uint32_t hd_lighten(uint32_t bgr, int percent) {
    uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const uint32_t c = (bgr >> shift) & 0xFF;
        out |= (c + (255 - c) * uint32_t(percent) / 100) << shift;
    }
    return out;
}

uint32_t hd_line_colour(const AutomationLane& lane) {
    switch (lane.status & 0xF0) {
    case 0xB0:
    case 0x50:
        // Numbers eight apart share a colour: controllers 2 and 10 both use entry 2.
        return kHdLineColours[(lane.number & 0x7F) % 8];
    case 0xD0:
        return kHdPressureColour;
    default:
        return kHdKindColour;
    }
}

// Kinds that get a dotted guide at value 64: pitch bend and the controllers 8, 10 and 71 to 74.
// Fader events do not get it, whatever their number.
bool hd_centred(const AutomationLane& lane) {
    if ((lane.status & 0xF0) == 0xE0) return true;
    const int n = lane.number & 0x7F;
    return (lane.status & 0xF0) == 0xB0 && (n == 8 || n == 10 || (n >= 71 && n <= 74));
}

// Program changes and the sustain pedal (controller 64) jump from value to value, so no slope is
// drawn between them.
bool hd_stepped(const AutomationLane& lane) {
    return (lane.status & 0xF0) == 0xC0 || ((lane.status & 0xF0) == 0xB0 && (lane.number & 0x7F) == 64);
}

// A line cut to the area's columns.
void hd_clipped_line(const HdBox& b, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    if (x2 < x1) std::swap(x1, x2), std::swap(y1, y2);
    if (x2 < b.left || x1 >= b.right) return;
    // The products are formed in 64 bits, as a long object at high zoom can have ends far outside
    // the area.
    const int64_t dx = x2 - x1, dy = y2 - y1;
    int32_t ax = x1, ay = y1, bx = x2, by = y2;
    // The cut end moves along the line and keeps its slope: from 0, 0 to 100, 50 with the left
    // edge at 20, the line starts at 20, 10. Both cuts work from the uncut ends, so the second is
    // not affected by the first.
    if (ax < b.left) ax = b.left, ay = int32_t(y1 + (dx ? dy * (b.left - x1) / dx : 0));
    if (bx > b.right - 1) bx = b.right - 1, by = int32_t(y1 + (dx ? dy * (b.right - 1 - x1) / dx : 0));
    app::DrawLine(ax, ay, bx, by);
}

void hd_colour(uint32_t bgr) {
    app::SetForeColorRef(kHdBlack | bgr);
    app::SetPenColorRef(kHdBlack | bgr);
}

// Behind the line of an area high enough: the notes as small marks by pitch, and the other
// controllers as a dot per controller and column at their value.
void hd_sketch(int32_t n, const AutomationLane& lane, const AutomationLaneArea& a, const HdBox& b) {
    std::array<int32_t, 128> last_x;
    last_x.fill(INT32_MIN);
    // The places of the last two note marks, older one first. With marks at 100 and 102 a note at
    // 104 is left out, while one at 105 is drawn.
    int32_t note_x[2] = {INT32_MIN, INT32_MIN};
    hd_colour(kHdSketchColour);
    for (Addr e = song::FirstEventOfSequence(n); e && !song::EventListEndsAt(e); e = song::NextEvent(e)) {
        if (!S()->contains(e + 5)) break;
        const uint8_t* u = S()->ptr(e);
        const int32_t x = AutomationLaneXOfPosition(a, song::WordPosition(song::UnitWord(e)));
        if (x >= b.right) break;
        if (x < b.left) continue;
        if ((u[0] & 0xF0) == 0x90 && (u[4] & 0x7F)) {
            // At most two marks within 5 pixels (distances in 64 bits: no mark yet is INT32_MIN).
            if (int64_t(x) - note_x[0] < 5 && int64_t(x) - note_x[1] < 5) continue;
            note_x[0] = note_x[1], note_x[1] = x;
            // Higher notes lie further up: pitch 84 gives 0, 60 gives 8 and 36 gives 16. The
            // caller asks for a height of at least 30, so the upper limit stays above the lower
            // one.
            const int32_t y = std::clamp((84 - (u[5] & 0x7F)) * 64 / 192, -1, b.height - 7);
            if (song::UnitSelected(e)) hd_colour(0x000000);
            app::DrawHLine(x, b.top + y + 3, 3);
            // The colour goes back at once, because the marks after this one count on the grey set
            // before the loop.
            if (song::UnitSelected(e)) hd_colour(kHdSketchColour);
        } else if ((u[0] & 0xF0) == 0xB0 && !AutomationLaneEvent(lane, u)) {
            const int number = u[5] & 0x7F;
            // One dot per controller and column: of several events falling on the same x the first
            // is drawn.
            if (last_x[number] == x) continue;
            last_x[number] = x;
            app::FillBox(x, AutomationLaneYOfValue(a, u[4] & 0x7F), 1, 1);
        }
    }
}

// Calls f with each sounding note of sequence n (on the hyper draw's channel when it names one)
// while f answers true.
template <typename F> void hd_for_each_note(int32_t n, uint8_t channel_byte, F&& f) {
    for (Addr e = song::FirstEventOfSequence(n); e && !song::EventListEndsAt(e); e = song::NextEvent(e)) {
        if (!S()->contains(e + 5)) break;
        const uint8_t* u = S()->ptr(e);
        if ((u[0] & 0xF0) != 0x90 || !(u[4] & 0x7F)) continue;
        // Without the given bit the channel bits have no meaning, so notes of all channels pass.
        if ((channel_byte & kHyperChannelGiven) && (u[0] & 0x0F) != (channel_byte & kHyperChannelMask))
            continue;
        if (!f(e, u)) break;
    }
}

// Note velocity: each note a line at its velocity's height from its start to its end, a handle
// at its start.
void hd_velocities(int32_t n, uint8_t channel_byte, const AutomationLaneArea& a, const HdBox& b) {
    hd_for_each_note(n, channel_byte, [&](Addr e, const uint8_t* u) {
        const int32_t at = song::WordPosition(song::UnitWord(e));
        const int32_t x = AutomationLaneXOfPosition(a, at);
        // Notes come in order of their start, so none after this one can reach the area.
        if (x >= b.right) return false;
        const int32_t end = AutomationLaneXOfPosition(a, at + std::max(0, song::EventLengthIfAny(e)));
        // Tested by the end, so a note that starts left of the area but sounds into it still gets
        // its line.
        if (end < b.left) return true;
        const int32_t y = AutomationLaneYOfValue(a, u[4] & 0x7F);
        hd_colour(kHdKindColour);
        // Notes too short to cover a pixel still get a line of one column.
        hd_clipped_line(b, x, y, std::max(x, end), y);
        // A note that began outside the area has no handle, since its start cannot be seen.
        if (x < b.left || x >= b.right - 1) return true;
        hd_colour(0);
        app::FrameBox(x - 2, y - 2, 4, 4);
        if (song::UnitSelected(e)) app::FillBox(x - 1, y - 1, 2, 2);
        return true;
    });
}

// With the channel given, status 0xB2 and number 7 make "3,7"; without it just "7".
std::string hd_kind_label(const AutomationLane& lane, bool channel_given) {
    std::string text = channel_given ? std::to_string((lane.status & 0x0F) + 1) + "," : "";
    switch (lane.status & 0xF0) {
    case 0xC0:
        return text + "Program";
    case 0xD0:
        return text + "C-Press";
    case 0xE0:
        return text + "Bender";
    default:
        return text + std::to_string(lane.number & 0x7F);
    }
}

// The environment object the launch's track plays through, 0 without one.
Addr hd_track_object(int32_t folder, Addr launch) {
    // The track field is negated, as in every launch.
    const int track = -int16_t(platform::le16(S()->ptr(launch + 14)));
    const uint32_t t = TrackRecord(folder, track);
    if (!t || !S()->contains(t + kTrackObject + 1)) return 0;
    const Addr o = song::EnvObjectByNumber(int16_t(platform::le16(S()->ptr(t + kTrackObject))));
    // The song's null object counts as none, and the range test covers what a caller reads up to
    // the cable offset.
    return o && o != song::NullObject(S()) && S()->contains(o + environment::envobj::kCableOffset + 1) ? o
                                                                                                       : 0;
}

// The value the object holds now for the kind (its volume, its pan...), -1 when it reports none.
int hd_present_value(Addr object, const AutomationLane& lane) {
    if (!object) return -1;
    // Byte 4 stays 0 because no value is given: the flag for the object's state asks for the one
    // the object holds.
    const uint8_t event[6] = {lane.status, 0, 0, 0, 0, uint8_t(lane.number & 0x7F)};
    song::EventTextRecord r;
    song::FormatEventFields(song::kEventFieldValue | song::kEventFieldObjectState, object, event, &r, S());
    // An object without the setting (a pan left "off") reports a value outside the range.
    return r.value >= 0 && r.value <= 127 ? int(r.value) : -1;
}

// Gathers the lane's events as points, then draws the guide, the label, the segments and last the
// handles with their texts, so the later parts lie on top.
void hd_draw_line(int32_t n, const AutomationLane& lane, const AutomationLaneArea& a, const HdBox& b,
                  bool channel_given, Addr object) {
    struct Point {
        int32_t x, y, position;
        int value;
        bool node, selected;
    };
    std::vector<Point> points;
    for (Addr e = song::FirstEventOfSequence(n); e && !song::EventListEndsAt(e); e = song::NextEvent(e)) {
        if (!S()->contains(e + 5)) break;
        const uint8_t* u = S()->ptr(e);
        if (!AutomationLaneEvent(lane, u)) continue;
        const int32_t at = song::WordPosition(song::UnitWord(e));
        const int value = u[4] & 0x7F;
        points.push_back({AutomationLaneXOfPosition(a, at), AutomationLaneYOfValue(a, value), at, value,
                          !(u[4] & 0x80), song::UnitSelected(e)});
        // The first point past the right edge is kept before the walk stops, because the segment
        // leading out of the area needs it. Points left of the area are kept for the same reason.
        if (points.back().x >= b.right) break;
    }
    const uint32_t colour = hd_line_colour(lane);
    if (hd_centred(lane)) {
        hd_colour(kHdCentreColour);
        for (int32_t x = b.left; x < b.right; x += 2)
            app::FillBox(x, AutomationLaneYOfValue(a, 64), 1, 1);
    }
    const int32_t lh = std::max<int32_t>(app::Gdi().line_height, 8);
    if (b.height >= lh + 4) {
        // What the line shows, at the top when its first value lies in the lower half, else at the bottom.
        const bool low = points.empty() || points.front().y > b.top + b.height / 2;
        hd_colour(colour);
        app::DrawStringTransparent(b.left + 2, low ? b.top : b.top + b.height - lh,
                                   hd_kind_label(lane, channel_given));
    }
    if (points.empty()) {
        // Nothing drawn yet: the object's present value as a grey line across the area.
        if (const int v = hd_present_value(object, lane); v >= 0) {
            hd_colour(kHdSketchColour);
            app::DrawHLine(b.left, AutomationLaneYOfValue(a, v), b.right - b.left);
        }
        return;
    }
    const bool steps = hd_stepped(lane);
    bool selected_run = false;
    for (size_t i = 1; i < points.size(); ++i) {
        const Point &p = points[i - 1], &q = points[i];
        // Generated points follow the node before them, so the lighter colour runs on until the
        // next node. This comes before the skip below, or a selected node left of the area would
        // be missed.
        if (p.node) selected_run = p.selected;
        if (q.x < b.left) continue;
        hd_colour(selected_run ? hd_lighten(colour, kHdSelectedLighten) : colour);
        // Two nodes far apart with nothing generated between play as a step, and show as one.
        const bool step = steps || (p.node && q.node && q.position - p.position > 240 * 256 && p.x != q.x &&
                                    std::abs(p.y - q.y) > 1);
        if (step) {
            // A step holds the old value up to the next point and then goes straight up or down.
            // The vertical part is drawn only when its column lies inside the area.
            hd_clipped_line(b, p.x, p.y, q.x, p.y);
            if (q.x >= b.left && q.x < b.right) app::DrawLine(q.x, p.y, q.x, q.y);
        } else {
            hd_clipped_line(b, p.x, p.y, q.x, q.y);
        }
    }
    const Point& last = points.back();
    hd_colour(last.node && last.selected ? hd_lighten(colour, kHdSelectedLighten) : colour);
    // The last value stays in force to the end of the object.
    if (last.x < b.right) hd_clipped_line(b, last.x, last.y, b.right - 1, last.y);
    // Handles, and each node's value text beside it where it does not crowd the one before: below
    // a rising segment, above a falling or flat one, so the text stays off the line. The first
    // label and every fifth after it name the parameter too.
    int32_t label_x = INT32_MIN, label_y = 0;
    int labels = 0;
    for (size_t i = 0; i < points.size(); ++i) {
        const Point& p = points[i];
        // Generated points get no handle, since only nodes can be grabbed.
        if (!p.node || p.x < b.left || p.x >= b.right - 1) continue;
        const bool rising = i + 1 < points.size() && points[i + 1].y < p.y;
        const bool falling = i + 1 < points.size() && points[i + 1].y > p.y;
        hd_colour(0);
        app::FrameBox(p.x - 2, p.y - 2, 4, 4);
        if (p.selected) app::FillBox(p.x - 1, p.y - 1, 2, 2);
        if (b.height < kHdLabelMinArea) continue;
        // Where the next node stands, or the right edge when there is none; it tells whether the
        // segment is short.
        int32_t next_node_x = b.right;
        for (size_t j = i + 1; j < points.size(); ++j)
            if (points[j].node) {
                next_node_x = points[j].x;
                break;
            }
        // A node at the top whose short segment does not fall would put its text on the line.
        if (p.y - b.top < lh && !falling && next_node_x - p.x <= kHdShortSegment) continue;
        int32_t ly = rising ? p.y + 2 : p.y - lh - 1;
        // A text that would leave the area goes to the other side of the node instead.
        if (ly < b.top || ly + lh > b.top + b.height) ly = rising ? p.y - lh - 1 : p.y + 2;
        // Near the last label a text appears only when it lies at least two lines higher or lower:
        // after one at x 100, a node at 120 on the same height stays without.
        if (p.x < label_x || (p.x < label_x + kHdLabelSpacing && std::abs(ly - label_y) < 2 * lh)) continue;
        // Counts labels drawn and not nodes, so a skipped label does not use up the turn of the
        // one with the name.
        const std::string text = HyperDrawValueText(object, lane, p.value, labels % 5 == 0);
        if (text.empty() || p.x + 3 + app::TextWidth(text) >= b.right) continue;
        hd_colour(colour);
        app::DrawStringTransparent(p.x + 3, std::clamp(ly, b.top, b.top + b.height - lh), text);
        // Remembered only for labels that were drawn, so a text left out for lack of room does not
        // block the next one.
        label_x = p.x, label_y = ly;
        ++labels;
    }
}

} // namespace

// Builds an event from the lane and the value and lets the song's own formatter write the text. An
// empty text stays empty, even in the long form.
std::string HyperDrawValueText(Addr object, const AutomationLane& lane, int value, bool long_form) {
    const uint8_t event[6] = {lane.status, 0, 0, 0, uint8_t(value & 0x7F), uint8_t(lane.number & 0x7F)};
    song::EventTextRecord r;
    song::EventTextRecordInit(&r);
    song::FormatEventFields(song::kEventFieldRange | song::kEventFieldValue | song::kEventFieldText |
                                (long_form ? song::kEventFieldName : 0),
                            object, event, &r, S());
    const std::string text = r.text;
    if (!long_form || text.empty()) return text;
    // Controllers by their names; the other kinds as the area's label names them.
    const int kind = lane.status & 0xF0;
    std::string name = kind == 0xB0 || kind == 0x50 ? hd_trimmed(r.name) : std::string();
    // A controller without a name falls back to its number.
    if (name.empty()) name = hd_kind_label(lane, false);
    return name + " " + text;
}

// Folders answer false whatever their record holds, as do sequences with number 0.
bool ArrangeHyperDrawShows(int32_t sequence) {
    const Addr h = header_of(sequence);
    return h && !is_folder(h) && S()->ptr(h + kSequenceHyperDraw)[3] != 0;
}

// Answers a lane with status 0 when the sequence is invalid or the record names no lane of events;
// callers take that status as the sign to handle velocities instead.
AutomationLane ArrangeHyperDrawLane(int32_t folder, Addr launch) {
    const int32_t n = hd_launched(launch);
    const Addr h = header_of(n);
    if (!h) return {};
    uint8_t record[4];
    std::memcpy(record, S()->ptr(h + kSequenceHyperDraw), 4);
    AutomationLane lane = HyperDrawLaneOfRecord(record);
    if (!lane.status || (record[2] & kHyperChannelGiven)) return lane;
    // No channel given: the track's instrument names it, else the first event of the kind.
    int channel = -1;
    if (const Addr o = hd_track_object(folder, launch))
        channel = environment::MixerInstrumentChannel(S()->ptr(o));
    if (channel < 0)
        for (Addr e = song::FirstEventOfSequence(n); e && !song::EventListEndsAt(e); e = song::NextEvent(e)) {
            if (!S()->contains(e + 5)) break;
            const uint8_t* u = S()->ptr(e);
            // Each event is tried against the lane on its own channel, so the first one of the
            // right kind and number decides.
            AutomationLane any = lane;
            any.status = uint8_t((lane.status & 0xF0) | (u[0] & 0x0F));
            if ((u[0] & 0xF0) == (lane.status & 0xF0) && AutomationLaneEvent(any, u)) {
                channel = u[0] & 0x0F;
                break;
            }
        }
    // When neither the instrument nor an event names a channel, the first one is used.
    lane.status = uint8_t((lane.status & 0xF0) | (std::max(channel, 0) & 0x0F));
    lane.channel = uint8_t(lane.status & 0x0F);
    return lane;
}

void DrawArrangeHyperDraw(const ArrangeView& view, Addr launch, int32_t bx, int32_t by, int32_t bw,
                          int32_t bh, int32_t name_bar) {
    // Kept even when nothing is drawn below, since the mouse functions rebuild the area from this
    // height.
    g_hd_name_bar = name_bar;
    const int32_t n = hd_launched(launch);
    const HdBox b = hd_area_in_box(bx, by, bw, bh, name_bar);
    // Too small an area, or a sequence without a display, leaves the box as it was; the erase
    // below must not run then.
    if (!ArrangeHyperDrawShows(n) || b.height < 4 || b.right <= b.left) return;
    app::EraseBox(b.left, b.top, b.right - b.left, b.height);
    const AutomationLaneArea a = hd_lane_area(view.content, launch, b);
    const uint8_t* record = S()->ptr(header_of(n) + kSequenceHyperDraw);
    const uint8_t channel_byte = record[2];
    const bool velocity = record[3] == kHyperVelocity;
    const AutomationLane lane =
        velocity ? AutomationLane{} : ArrangeHyperDrawLane(view::ContentSubject(view.content), launch);
    app::PushTextColor();
    if (b.height >= kHdSketchHeight) {
        // The pan display turns the line over, but the sketch behind it shows other controllers,
        // so it is drawn upright.
        AutomationLaneArea upright = a;
        upright.upside_down = false;
        hd_sketch(n, lane, upright, b);
    }
    if (velocity) {
        hd_velocities(n, channel_byte, a, b);
        // The line being drawn with the mouse is shown in the one object it was started in.
        if (const ArrangeVelocityRubber& line = ArrangeVelocityLineShown();
            line.active && line.launch == launch) {
            hd_colour(0);
            hd_clipped_line(b, line.x0, std::clamp(line.y0, b.top, b.top + b.height - 1), line.x1,
                            std::clamp(line.y1, b.top, b.top + b.height - 1));
        }
    } else if (lane.status)
        hd_draw_line(n, lane, a, b, channel_byte & kHyperChannelGiven,
                     hd_track_object(view::ContentSubject(view.content), launch));
    // The text colour is pushed and popped, while the pen is put back to black by hand.
    app::SetPenColorRef(kHdBlack);
    app::PopTextColor();
}

// Tells whether x, y lies in the launch's drawn area. The other mouse functions call this first,
// as it checks the launch, the display and the row before any of them is read.
bool ArrangeHyperDrawZone(uint8_t* c, Addr launch, int32_t x, int32_t y) {
    if (!c || !S() || !S()->contains(launch + 17) || song::UnitStatus(launch) != song::ev::kStatusLaunch)
        return false;
    if (!ArrangeHyperDrawShows(hd_launched(launch)) || ArrangeObjects().options.hide_tall_contents)
        return false;
    int32_t top = 0, height = 0;
    // The row under the mouse has to be the launch's own track, or a point above another row's
    // object would count, and it has to be tall enough to show the area.
    const int track = TrackRowAtY(c, y, &top, &height);
    if (!track || track != -int16_t(platform::le16(S()->ptr(launch + 14))) || height < kTallRowHeight)
        return false;
    ArrangeView v;
    v.content = c;
    const ObjectSpan span = ArrangeObjectSpan(v, launch);
    const HdBox b = hd_area_in_box(span.x, top, span.width, height, g_hd_name_bar);
    // Two pixels at the left and three at the right of the object stay outside the zone.
    return x >= span.x + 2 && x < span.x + span.width - 3 && y >= b.top && y < b.top + b.height;
}

namespace {

void hd_invalidate(uint8_t* c) {
    if (view::EditorWindow* w = view::EditorWindowOfContent(c); w && w->record && w->record->window)
        gui::InvalidateRect(w->record->window, nullptr, false);
}

constexpr int32_t kHdHandleReach = 4, kHdHandleValueReach = 6;

} // namespace

// Rebuilds the area that was drawn, taking the row from y. It has no checks of its own, so y must
// lie in the launch's row.
AutomationLaneArea ArrangeHyperDrawArea(uint8_t* c, Addr launch, int32_t y) {
    int32_t top = 0, height = 0;
    TrackRowAtY(c, y, &top, &height);
    ArrangeView v;
    v.content = c;
    const ObjectSpan span = ArrangeObjectSpan(v, launch);
    return hd_lane_area(c, launch, hd_area_in_box(span.x, top, span.width, height, g_hd_name_bar));
}

// Looks for a note's handle under the mouse, takes the undo step and selects that note alone.
// Answers false, with no drag begun, when nothing is hit or the step is refused.
bool ArrangeVelocityDrag::Press(uint8_t* c, Addr launch, int32_t x, int32_t y) {
    // A negative number means no drag is under way; Move and Release test it and do nothing.
    sequence_ = -1;
    if (!ArrangeHyperDrawZone(c, launch, x, y)) return false;
    const int32_t n = hd_launched(launch);
    const uint8_t channel_byte = S()->ptr(header_of(n) + kSequenceHyperDraw)[2];
    const AutomationLaneArea area = ArrangeHyperDrawArea(c, launch, y);
    // The nearest note whose handle (at its start, at its velocity's height) is under the mouse.
    Addr hit = 0;
    int32_t best = INT32_MAX;
    hd_for_each_note(n, channel_byte, [&](Addr e, const uint8_t* u) {
        const int32_t dx =
            std::abs(AutomationLaneXOfPosition(area, song::WordPosition(song::UnitWord(e))) - x);
        const int32_t dy = std::abs(AutomationLaneYOfValue(area, u[4] & 0x7F) - y);
        // The reach is wider up and down than sideways. Of several handles in reach the one with
        // the smallest sum of distances wins, and the first one on a tie.
        if (dx <= kHdHandleReach && dy <= kHdHandleValueReach && dx + dy < best) best = dx + dy, hit = e;
        return true;
    });
    if (!hit) return false;
    view::SetPendingUndoText(kHyperDrawUndoText);
    if (view::MakeUndoStep(view::kUndoSequence, n) == 1) return false;
    const uint8_t* u = S()->ptr(hit);
    // The note is remembered by position and pitch and not by its address, and Move looks it up
    // again each time.
    sequence_ = n, position_ = song::WordPosition(song::UnitWord(hit)), pitch_ = u[5] & 0x7F;
    velocity_ = u[4] & 0x7F, press_y_ = y, area_ = area;
    // Clearing the others first leaves one selected note, which Move counts on when it matches by
    // selection.
    AutomationDeselectAll(n);
    S()->ptr(hit)[5] |= song::ev::kSelected;
    return true;
}

void ArrangeVelocityDrag::Move(int32_t y) {
    if (sequence_ < 0) return;
    // The velocity moves with the mouse from where the note stood; a note keeps at least 1.
    const int moved = HyperDrawPointAtMouse(area_, y) - HyperDrawPointAtMouse(area_, press_y_);
    // Counted from the velocity at the press, so rounding does not add up over many moves: pressed
    // at 60 and now at 70, a note of 64 becomes 74.
    const int velocity = std::clamp(velocity_ + moved, 1, 127);
    for (Addr e = song::FirstEventOfSequence(sequence_); e && !song::EventListEndsAt(e);
         e = song::NextEvent(e)) {
        if (!S()->contains(e + 5)) break;
        uint8_t* u = S()->ptr(e);
        if ((u[0] & 0xF0) == 0x90 && (u[5] & 0x7F) == pitch_ && song::UnitSelected(e) &&
            song::WordPosition(song::UnitWord(e)) == position_)
            u[4] = uint8_t((u[4] & 0x80) | velocity);
    }
}

// Ends the drag with one message for the whole of it; the step from the press already covers every
// move.
void ArrangeVelocityDrag::Release() {
    if (sequence_ < 0) return;
    view::PostMsgToWindow(kMessageRedrawSequence, nullptr, sequence_);
    view::UndoTrimForMemory();
    sequence_ = -1;
}

// One line shared between the mouse loop, which sets it, and the drawing, which reads it during
// repaints.
ArrangeVelocityRubber& ArrangeVelocityLineShown() {
    static ArrangeVelocityRubber line;
    return line;
}

// Gives the notes between the two points velocities along the line. Answers -1 when the undo step
// was refused and 0 for an invalid sequence or a folder, otherwise what the line tool returned.
int ArrangeVelocityLineApply(uint8_t* c, Addr launch, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    const int32_t n = hd_launched(launch);
    const Addr h = header_of(n);
    if (!h || is_folder(h)) return 0;
    const uint8_t channel_byte = S()->ptr(h + kSequenceHyperDraw)[2];
    const AutomationLaneArea area = ArrangeHyperDrawArea(c, launch, y0);
    // The definition passes notes of every pitch, and of one channel only when the record names
    // one.
    const EventDefinition d = MakeEventDefinition(
        0x90, -1, (channel_byte & kHyperChannelGiven) ? channel_byte & kHyperChannelMask : -1, 0,
        " Velocity");
    // Whole ticks, as the line tool of the hyper editor takes them.
    constexpr int32_t kWholeTick = 256;
    // Clearing the low eight bits rounds down to a whole tick: 1000 becomes 768.
    const int32_t p0 = AutomationLanePositionOfX(area, x0) & ~(kWholeTick - 1),
                  p1 = AutomationLanePositionOfX(area, x1) & ~(kWholeTick - 1);
    view::SetPendingUndoText(kHyperDrawUndoText);
    if (view::MakeUndoStep(view::kUndoSequence, n) == 1) return -1;
    const int changed = HyperEditorLine(n, d, p0, HyperDrawPointAtMouse(area, y0), p1,
                                        HyperDrawPointAtMouse(area, y1), false, false, false);
    view::PostMsgToWindow(kMessageRedrawSequence, nullptr, n);
    view::UndoTrimForMemory();
    return changed;
}

namespace {

// A press in a velocity area beside every note's handle: held, the line; a click deselects.
void hd_velocity_line(uint8_t* c, Addr launch, int32_t x, int32_t y) {
    const uint32_t start = platform::TickCount();
    bool held = false, tag = false;
    ArrangeVelocityRubber& line = ArrangeVelocityLineShown();
    const AutomationLaneArea area = ArrangeHyperDrawArea(c, launch, y);
    // Starts at the press, so a button that is already up counts as a click and not as a line.
    gui::Point at{x, y};
    app::CaptureMouse(app::CurrentWindowRecord());
    while (app::PollMouseState() & app::kMouseLeft) {
        at = app::Mouse().lastMousePoint;
        // Once true it stays true, so moving back to the start after a long drag is still a line.
        // Either the hold time or more than 2 pixels of movement is enough.
        held = held || platform::TickCount() - start >= uint32_t(kHyperDrawHoldTicks) ||
               std::abs(at.x - x) > 2 || std::abs(at.y - y) > 2;
        if (held) {
            line = {true, launch, x, y, at.x, at.y};
            // The tag is begun at the first held pass, and the flag makes sure that it is ended
            // only if it was begun.
            if (!tag) BeginHelpTagDrawing(1026);
            tag = true;
            gui::Point screen = at;
            if (view::EditorWindow* w = view::EditorWindowOfContent(c); w && w->record && w->record->window)
                gui::ClientToScreen(w->record->window, &screen);
            DrawHelpTagText("Start Line",
                            "Note  " + std::to_string(HyperDrawPointAtMouse(area, at.y)) + "  " +
                                view::FormatPositionText(AutomationLanePositionOfX(area, at.x)),
                            screen.x, screen.y);
            hd_invalidate(c);
        }
        gui::ProcessPendingEvents();
    }
    app::ReleaseMouse(nullptr);
    if (tag) EndHelpTagDrawing();
    // Cleared before the edit and the redraw, so the rubber line is gone from the next picture.
    line = {};
    if (held)
        ArrangeVelocityLineApply(c, launch, x, y, at.x, at.y);
    else if (AutomationDeselectAll(hd_launched(launch)) > 0)
        view::PostMsgToWindow(563, nullptr, hd_launched(launch));
    hd_invalidate(c);
}

} // namespace

// Sends a press in the area to the velocity tools or to the lane editor, and returns when the
// press is over.
void ArrangeHyperDrawClick(uint8_t* c, Addr launch, int32_t x, int32_t y, int modifiers, int tool) {
    if (!ArrangeHyperDrawZone(c, launch, x, y)) return;
    const int32_t n = hd_launched(launch);
    const AutomationLane lane = ArrangeHyperDrawLane(ArrangeFolder(c), launch);
    if (!lane.status) {
        // Note velocities: a note's handle drags while the button is held; the eraser and pencil,
        // and a press beside every handle, draw the line.
        ArrangeVelocityDrag drag;
        // Press is asked last, because it takes an undo step and changes the selection; with the
        // eraser or pencil it is not called at all.
        if (tool == kLaneToolEraser || tool == kLaneToolPencil || !drag.Press(c, launch, x, y)) {
            hd_velocity_line(c, launch, x, y);
            return;
        }
        int32_t last = y;
        app::CaptureMouse(app::CurrentWindowRecord());
        while (app::PollMouseState() & app::kMouseLeft) {
            const int32_t now = app::Mouse().lastMousePoint.y;
            // Passes without a vertical move change no note and ask for no redraw.
            if (now != last) {
                drag.Move(now);
                last = now;
                hd_invalidate(c);
            }
            gui::ProcessPendingEvents();
        }
        app::ReleaseMouse(nullptr);
        // The release sends the redraw message and clears the drag's state, so it has to follow
        // the last move.
        drag.Release();
        hd_invalidate(c);
        return;
    }
    // The launch's place is read before the edit: inserting events moves the folder's list.
    const AutomationLaneArea area = ArrangeHyperDrawArea(c, launch, y);
    HyperDrawEdit(c, n, lane, area, x, y, modifiers, tool);
}

} // namespace mizar::editors
