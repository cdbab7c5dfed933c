// The arrange's Hyper Draw commands and the automatic choice of a record's event kind.
#include "editors/arrange_hyper_draw.h"

#include "app/menu_items.h"
#include "app/platform/alert.h"
#include "editors/arrange_window.h"
#include "editors/automation_folder.h"
#include "editors/track_list.h"
#include "platform/core/byteorder.h"
#include "platform/gui/plain_window.h"
#include "song/events.h"
#include "song/layout.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "viewengine/messages.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>

namespace mizar::editors {

app::MenuItem* ArrangeMenuBar();

namespace {

using song::Addr;

constexpr const char* kAlertNoSequenceWindow =
    "[1][Please open or|top a window which|contains a sequence or folder][ OK ]";
constexpr int kMessageRedrawSequence = 564;

song::SongArena* S() {
    return song::CurrentSong();
}

Addr header_of(int32_t n) {
    if (!S() || n <= 0 || song::SequenceSlotState(n) > 1) return 0;
    const Addr h = song::SequenceByNumber(n);
    return h && S()->contains(h + song::seq::kSize - 1) ? h : 0;
}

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

void apply_to_sequence(int32_t n, int value) {
    const Addr h = header_of(n);
    if (h) ApplyHyperDrawValue(S()->ptr(h + kSequenceHyperDraw), value, n);
}

int16_t controller_item(int16_t a);
int16_t kind_item(int16_t a);
int16_t channel_item(int16_t a);

int run_item(int16_t a, int value) {
    uint8_t* c = CommandArrangeContent();
    if (a & app::kMenuAsksChecked) return 0;
    if (a & app::kMenuAsksEnabled) return c ? 1 : 0;
    if (!c) {
        app::ShowAlert(1, kAlertNoSequenceWindow);
        return 0;
    }
    return HyperDrawSet(ArrangeFolder(c), value);
}

int16_t controller_item(int16_t a) {
    return int16_t(run_item(a, a & 0x7F));
}

int16_t kind_item(int16_t a) {
    constexpr int kKinds[6] = {
        0, kHyperPressure, kHyperPitchBend, kHyperProgram, kHyperAutodefine, kHyperVelocity};
    const int i = a & 0xFF;
    return int16_t(run_item(a, i < 6 ? kKinds[i] : 0));
}

int16_t channel_item(int16_t a) {
    return int16_t(run_item(a, kHyperChannelValue | (a & 0x1F)));
}

void install_list(app::MenuItem* list, app::MenuHandler handler) {
    for (app::MenuItem* i = list; i && i->kind; ++i) {
        if (i->kind != app::kMenuCommand || i->handler != app::MenuNotBuilt || !i->title) continue;
        const std::string title = i->title;
        if (handler == channel_item) {
            i->handler = channel_item;
            continue;
        }
        for (const char* kind :
             {" off", " Autodefine", " Channel Pressure", " Pitch Bend", " Program Change", " Note Velocity"})
            if (title == kind) i->handler = kind_item;
        if (i->handler == app::MenuNotBuilt && title != " Other...") i->handler = controller_item;
    }
}

void install_tree(app::MenuItem* list) {
    for (app::MenuItem* i = list; i && i->kind; ++i) {
        if (i->kind != app::kMenuSubmenu || !i->list) continue;
        if (i->title && std::strcmp(i->title, "Hyper Draw") == 0) {
            install_list(i->list, controller_item);
            for (app::MenuItem* j = i->list; j->kind; ++j)
                if (j->kind == app::kMenuSubmenu && j->title && std::strcmp(j->title, " Channel") == 0)
                    install_list(j->list, channel_item);
        } else {
            install_tree(i->list);
        }
    }
}

} // namespace

bool HyperDrawAutodefine(uint8_t* record, int32_t sequence) {
    if (!header_of(sequence)) return false;
    const bool faders = record[2] & kHyperFaders;
    const int current = record[3];
    for (const uint8_t kind :
         {uint8_t(0x50), uint8_t(0xB0), uint8_t(0xD0), uint8_t(0xE0), uint8_t(0xC0), uint8_t(0x90)}) {
        if (kind == 0x50 && !faders) continue;
        for (Addr e = song::FirstEventOfSequence(sequence); e && !song::EventListEndsAt(e);
             e = song::NextEvent(e)) {
            const uint8_t* u = S()->ptr(e);
            if ((u[0] & 0xF0) != kind) continue;
            const int number = number_of(u, kind == 0x50);
            if (!number || number < current) continue;
            record[2] =
                uint8_t((u[0] & kHyperChannelMask) | kHyperChannelGiven | (kind == 0x50 ? kHyperFaders : 0));
            record[3] = uint8_t(number);
            return true;
        }
    }
    return false;
}

void ApplyHyperDrawValue(uint8_t* record, int value, int32_t sequence) {
    if (value & kHyperChannelValue) {
        if (value & kHyperChannelGiven)
            record[2] = uint8_t(record[2] & ~(kHyperChannelMask | kHyperChannelGiven));
        else
            record[2] =
                uint8_t((record[2] & ~kHyperChannelMask) | (value & kHyperChannelMask) | kHyperChannelGiven);
    } else if (value == kHyperAutodefine) {
        record[2] |= kHyperChannelGiven;
        HyperDrawAutodefine(record, sequence);
    } else {
        record[3] = uint8_t(value);
    }
}

int HyperDrawSet(int32_t sequence, int value) {
    const Addr h = header_of(sequence);
    if (!h) return 0;
    if (!is_folder(h)) {
        apply_to_sequence(sequence, value);
        view::PostMsgToWindow(kMessageRedrawSequence, nullptr, sequence);
        return 1;
    }
    int changed = 0;
    for (Addr e = song::FirstEventOfSequence(sequence); e && !song::EventListEndsAt(e);
         e = song::NextEvent(e)) {
        const uint8_t* u = S()->ptr(e);
        if (u[0] != song::ev::kStatusLaunch || !song::UnitSelected(e) || !S()->contains(e + 17)) continue;
        const int track = -int16_t(platform::le16(u + 14));
        const uint32_t record = TrackRecord(sequence, track);
        // A track that shows its automation in its row edits that instead of the object.
        if (record && (S()->ptr(record)[kTrackFlags] & kTrackLane)) continue;
        const int32_t n = int16_t(platform::le16(u + 12));
        const Addr launched = header_of(n);
        if (!launched) continue;
        if (song::GetAliasOriginal(n) != 0) {
            std::memset(S()->ptr(launched + kSequenceHyperDraw), 0, 4);
        } else {
            apply_to_sequence(n, value);
        }
        ++changed;
    }
    if (!changed) {
        // The current track's automation view takes the value.
        const int track = int16_t(song::HeaderU16(S(), song::hdr::kCurrentTrack));
        const uint32_t record = TrackRecord(sequence, track);
        if (record && S()->contains(record + kTrackHyperDraw + 3)) {
            uint8_t* view = S()->ptr(record + kTrackHyperDraw);
            const int32_t automation =
                AutomationSequenceOfTrack(int16_t(platform::le16(S()->ptr(record + kTrackObject))));
            if (const Addr ah = header_of(automation)) {
                uint8_t* own = S()->ptr(ah + kSequenceHyperDraw);
                std::memcpy(own, view, 4);
                ApplyHyperDrawValue(own, value, automation);
                std::memcpy(view, own, 4);
            } else {
                ApplyHyperDrawValue(view, value, 0);
            }
            ++changed;
        }
    }
    view::PostMsgToWindow(kMessageRedrawSequence, nullptr, sequence);
    return changed;
}

namespace {

// The "HyperDraw" window: the channel and the number of the record the window's sequence shows.
struct HyperDrawWindow {
    std::unique_ptr<gui::PlainWindow> window;
    int channel = -1, number = -1;
    int32_t folder = 0;
};
HyperDrawWindow& hyper_window() {
    static HyperDrawWindow w;
    return w;
}

// The record the window edits: the first selected object's, else the folder's own.
uint8_t* shown_record(int32_t folder) {
    const Addr h = header_of(folder);
    if (!h) return nullptr;
    const Addr e = song::FindFirstSelectedLaunch(song::FirstEventOfSequence(folder));
    const Addr launched =
        e && S()->contains(e + 13) ? header_of(int16_t(platform::le16(S()->ptr(e + 12)))) : 0;
    return S()->ptr((launched ? launched : h) + kSequenceHyperDraw);
}

void refresh_fields() {
    HyperDrawWindow& w = hyper_window();
    if (!w.window || !w.window->IsOpen()) return;
    const uint8_t* r = shown_record(w.folder);
    if (!r) return;
    w.window->SetText(w.channel,
                      (r[2] & kHyperChannelGiven) ? std::to_string((r[2] & kHyperChannelMask) + 1) : "Any");
    const int n = r[3];
    w.window->SetText(w.number, n == kHyperController0 ? "0" : std::to_string(n));
}

} // namespace

bool HyperDrawWindowSetChannel(const std::string& text) {
    HyperDrawWindow& w = hyper_window();
    if (!header_of(w.folder)) return false;
    const int channel = std::atoi(text.c_str());
    const int value = channel >= 1 && channel <= 16 ? kHyperChannelValue | (channel - 1)
                                                    : kHyperChannelValue | kHyperChannelGiven;
    return HyperDrawSet(w.folder, value) > 0;
}

bool HyperDrawWindowSetNumber(const std::string& text) {
    HyperDrawWindow& w = hyper_window();
    if (!header_of(w.folder) || text.empty()) return false;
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
    if (!w.window || !w.window->IsOpen()) {
        w.window =
            std::make_unique<gui::PlainWindow>("HyperDraw", kHyperDrawWindowWidth, kHyperDrawWindowHeight);
        gui::PlainWindow& p = *w.window;
        p.NewRow();
        p.AddLabel("Channel");
        w.channel = p.AddLineEdit([](const std::string& t) { HyperDrawWindowSetChannel(t); });
        p.EndRow();
        p.NewRow();
        p.AddLabel("Control Number");
        w.number = p.AddLineEdit([](const std::string& t) { HyperDrawWindowSetNumber(t); });
        p.EndRow();
    }
    refresh_fields();
    w.window->Show();
    return true;
}

void RefreshHyperDrawWindow() {
    refresh_fields();
}

void CloseHyperDrawWindow() {
    HyperDrawWindow& w = hyper_window();
    if (w.window) w.window->Close();
    w.window.reset();
}

namespace {

int16_t other_item(int16_t a) {
    if (a & app::kMenuAsksChecked) return 0;
    if (a & app::kMenuAsksEnabled) return CommandArrangeContent() != nullptr;
    return int16_t(OpenHyperDrawWindow());
}

void install_other(app::MenuItem* list) {
    for (app::MenuItem* i = list; i && i->kind; ++i) {
        if (i->kind == app::kMenuSubmenu) install_other(i->list);
        if (i->kind == app::kMenuCommand && i->title && std::strcmp(i->title, " Other...") == 0 &&
            i->handler == app::MenuNotBuilt)
            i->handler = other_item;
    }
}

} // namespace

void InstallArrangeHyperDrawMenu() {
    install_tree(ArrangeMenuBar());
    install_other(ArrangeMenuBar());
}

} // namespace mizar::editors
