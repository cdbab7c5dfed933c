// The arrange's Hyper Draw commands and the automatic choice of a record's event kind.
#include "editors/arrange_hyper_draw.h"

#include "app/menu_items.h"
#include "app/platform/alert.h"
#include "editors/arrange_window.h"
#include "editors/automation_folder.h"
#include "editors/track_list.h"
#include "platform/core/byteorder.h"
#include "song/events.h"
#include "song/layout.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "viewengine/messages.h"

#include <cstring>
#include <initializer_list>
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

void InstallArrangeHyperDrawMenu() {
    install_tree(ArrangeMenuBar());
}

} // namespace mizar::editors
