// The environment window: objects, outlets and cables of the shown layer, and the pointer's clicks.
#include "editors/environment_window.h"
#include "editors/midi_object_editors.h"
#include "environment_window_internal.h"

#include "editors/mapped_instrument_window.h"
#include "editors/multi_instrument_window.h"
#include "editors/text_fader_window.h"

#include "app/file_list_popup.h"
#include "app/mouse_input.h"
#include "app/platform/alert.h"
#include "app/platform/gdi.h"
#include "app/platform/main_loop_state.h"
#include "app/window_management.h"
#include "app/window_record.h"
#include "editors/arrange_clicks.h"
#include "editors/arrange_window.h"
#include "editors/automation_write.h"
#include "editors/gm_mixer_panel.h"
#include "editors/send_events.h"
#include "editors/track_list.h"
#include "editors/track_mixer_window.h"
#include "environment/alias_switch.h"
#include "environment/automation.h"
#include "environment/env_cables.h"
#include "environment/env_faders.h"
#include "environment/env_layers.h"
#include "environment/env_macro.h"
#include "environment/env_merge.h"
#include "environment/env_mmc.h"
#include "environment/env_multi.h"
#include "environment/env_objects.h"
#include "environment/env_subchannels.h"
#include "environment/mixer_parameter.h"
#include "midiengine/engine_notices.h"
#include "midiengine/midi_message.h"
#include "platform/core/byteorder.h"
#include "platform/gui/application.h"
#include "platform/gui/draw_surface.h"
#include "platform/gui/window.h"
#include "song/arena.h"
#include "song/event_texts.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "viewengine/clipboard.h"
#include "viewengine/command_catalogue.h"
#include "viewengine/default_setup.h"
#include "viewengine/draw/surface_device.h"
#include "viewengine/editor_content.h"
#include "viewengine/editor_windows.h"
#include "viewengine/messages.h"
#include "viewengine/undo.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace mizar::editors {

namespace {

namespace env = environment;
namespace obj = environment::envobj;
namespace content = view::content;

constexpr int kEnvironmentTemplate = 16;
constexpr uint16_t kEnvironmentTypeWord = 0x1010;
constexpr const char* kAlertUnusedOutlet = "[1][A cable at this place|would never be used!][ABORT]";
constexpr const char* kAlertNoSuchLayer =
    "[1][Requested Layer does not|exist. 'All Objects' layer is|used instead.][Exit]";
constexpr int32_t kOutletStrip = 7, kOutletStep = 6, kLabelHeight = 12, kGrid = 6;
constexpr int32_t kMostOutletMarks = 1000;
// How far a fader's touch follows cables through objects that pass its events on.
constexpr int kMostTouchHops = 8;
constexpr uint32_t kBack = 0xE8E4E0, kIconBack = 0xD8D8F0, kWidgetBack = 0xC8C8C8, kTrack = 0x606060,
                   kCap = 0xF0F0F0, kSelectedFrame = 0xC03000, kRubberBand = 0x0000C0;
// Cable colours by the source's colour byte (low 7 bits, 0 black).
constexpr uint32_t kCableColours[8] = {0x000000, 0x2020C0, 0x20A020, 0xC02020,
                                       0xA000A0, 0x00A0A0, 0xC08000, 0x606060};

song::SongArena* S() {
    return song::CurrentSong();
}
int16_t I16(const uint8_t* p) {
    return int16_t(platform::le16(p));
}
uint32_t ref(uint32_t rgb) {
    // The GDI layer's colour references are 0x02BBGGRR.
    return 0x02000000u | ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF);
}

// The bytes of object n when the whole header lies in the song.
uint8_t* object_bytes(int32_t n) {
    song::SongArena* s = S();
    if (!s || n < 0 || env::EnvObjectSlotState(n) != 0) return nullptr;
    const song::Addr a = song::EnvObjectByNumber(n);
    if (!a || a == song::NullObject(s) || !s->contains(a + obj::kMinCableOffset)) return nullptr;
    return s->ptr(a);
}

struct Box {
    int32_t x, y, w, h;
};

// While the window draws or takes a click its objects lie right of the inspector column: the
// horizontal origin moves left by the column's width (0 for callers outside, as the tests).
int32_t g_area_offset = 0;
struct ObjectArea {
    int32_t saved = g_area_offset;
    ObjectArea() { g_area_offset = kEnvInspectorWidth; }
    ~ObjectArea() { g_area_offset = saved; }
    ObjectArea(const ObjectArea&) = delete;
    ObjectArea& operator=(const ObjectArea&) = delete;
};
// While the strips run, the scroll word carries this offset (see with_strip_origin).
int32_t g_strip_origin_shift = 0;
int32_t h_scroll(const uint8_t* c) {
    return int32_t(view::ContentU32(c, content::kHPosition)) + g_strip_origin_shift - g_area_offset;
}
// The mixer's strips read the scroll word themselves: it carries the offset while they run.
// A strip click waits for a second press and paints meanwhile, so the strips run nested: the
// offset is applied once, by the outermost call.
int g_strip_origin_depth = 0;
template <class Fn> auto with_strip_origin(const uint8_t* c, Fn&& fn) {
    uint8_t* w = const_cast<uint8_t*>(c);
    const uint32_t saved = view::ContentU32(c, content::kHPosition);
    const bool outermost = g_strip_origin_depth++ == 0;
    if (outermost) {
        g_strip_origin_shift = g_area_offset;
        view::SetContentU32(w, content::kHPosition, uint32_t(int32_t(saved) - g_area_offset));
    }
    struct Restore {
        uint8_t* w;
        uint32_t saved;
        bool outermost;
        ~Restore() {
            if (outermost) {
                view::SetContentU32(w, content::kHPosition, saved);
                g_strip_origin_shift = 0;
            }
            --g_strip_origin_depth;
        }
    } restore{w, saved, outermost};
    return fn();
}
int32_t v_scroll(const uint8_t* c) {
    return int32_t(view::ContentU32(c, content::kVPosition));
}

// The object's area in window coordinates.
Box box_of(const uint8_t* c, const uint8_t* o) {
    // A Physical Input without its outlet display shows as the standard icon.
    if (o[obj::kType] == env::kEnvTypePhysicalInput)
        return Box{I16(o + obj::kX) - h_scroll(c), I16(o + obj::kY) - v_scroll(c), 25, 16};
    return Box{I16(o + obj::kX) - h_scroll(c), I16(o + obj::kY) - v_scroll(c),
               std::max<int32_t>(1, I16(o + obj::kWidth)), std::max<int32_t>(1, I16(o + obj::kHeight))};
}

bool hidden(const uint8_t* o) {
    return I16(o + obj::kWidth) <= 1 && I16(o + obj::kHeight) <= 1;
}
bool audio(const uint8_t* o) {
    return o[obj::kType] == env::kEnvTypeAudio;
}
bool selected(const uint8_t* o) {
    return o[obj::kState] == 1;
}
bool on_layer(const uint8_t* o, int layer) {
    const int l = I16(o + obj::kLayer);
    return layer == 0 || l == layer || l == 1;
}
bool has_outlets(const uint8_t* o) {
    return env::EnvObjectTypeOf(o[obj::kType]).outlets != 0;
}

// The cable records of an object: from its cable offset to its total size, four bytes each.
int32_t cable_count(const uint8_t* o) {
    const int32_t from = int16_t(platform::le16(o + obj::kCableOffset)),
                  to = int32_t(platform::le16(o + obj::kSize));
    if (from < int32_t(obj::kMinCableOffset) || to < from) return 0;
    return (to - from) / int32_t(obj::kCableRecord);
}

int outlet_marks(const uint8_t* o) {
    const int outlets = env::EnvObjectTypeOf(o[obj::kType]).outlets;
    if (audio(o) || o[obj::kType] == env::kEnvTypePhysicalInput) return 1;
    if (outlets < 0) return -outlets + 1;
    const int32_t n = cable_count(o);
    return n > kMostOutletMarks ? 0 : int(n) + 1;
}

template <class Fn> void for_each_object(Fn&& fn) {
    for (int32_t n = 0; env::EnvObjectSlotState(n) != 3; n += 4)
        if (uint8_t* o = object_bytes(n)) fn(n, o);
}

void fill(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t rgb) {
    app::SetForeColorRef(ref(rgb));
    app::FillBox(x, y, w, h);
}
void frame(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t rgb) {
    app::SetForeColorRef(ref(rgb));
    app::FrameBox(x, y, w, h);
}
// Texts of the widgets and labels, in the small size, `y` their top.
void text(int32_t x, int32_t y, const std::string& s) {
    app::SetForeColorRef(0x02000000u);
    app::DrawStringSmall(x, y, s);
}

int fader_value(uint8_t* o) {
    const int32_t lo = o[env::fader::kMinimum], hi = env::EnvFaderMaximum(o);
    return int(std::clamp<int32_t>(I16(o + env::fader::kValue), std::min(lo, hi), std::max(lo, hi)));
}

// Fader widgets by style family.
void draw_fader(const Box& b, uint8_t* o) {
    const int style = o[154];
    const int lo = o[env::fader::kMinimum], hi = std::max<int>(lo, env::EnvFaderMaximum(o)),
              v = fader_value(o);
    const int span = std::max(1, hi - lo);
    fill(b.x, b.y, b.w, b.h, kWidgetBack);
    frame(b.x, b.y, b.w, b.h, 0x404040);
    std::string number = env::EnvFaderValueText(o, v);
    number.erase(0, number.find_first_not_of(' '));
    const bool vertical = style == 1 || style == 2 || style == 10 || style == 15 || style == 19 ||
                          style == 23 || (style == 0 && b.h > b.w);
    const bool horizontal =
        style == 3 || style == 4 || style == 11 || style == 16 || (style == 0 && b.h <= b.w);
    if (vertical) {
        const int32_t track = b.h - 6, cap = track / 8 + 1;
        fill(b.x + b.w / 2 - 1, b.y + 3, 3, track, kTrack);
        const int32_t y = b.y + 3 + (track - cap) - (track - cap) * (v - lo) / span;
        fill(b.x + 3, y, b.w - 6, cap, kCap);
        frame(b.x + 3, y, b.w - 6, cap, 0x000000);
        if (style == 1 || style == 0) text(b.x + 2, b.y + b.h + 1, number);
    } else if (horizontal) {
        const int32_t track = b.w - 6, cap = track / 8 + 1;
        fill(b.x + 3, b.y + b.h / 2 - 1, track, 3, kTrack);
        const int32_t x = b.x + 3 + (track - cap) * (v - lo) / span;
        fill(x, b.y + 3, cap, b.h - 6, kCap);
        frame(x, b.y + 3, cap, b.h - 6, 0x000000);
        if (style == 3 || style == 0) text(b.x + 3, b.y + b.h + 1, number);
    } else if (style == 5 || style == 6 || style == 12 || style == 17 || style == 21 || style == 24) {
        // A round knob: its pointer turns over 270 degrees.
        const int32_t d = std::min(b.w, b.h) - 6, cx = b.x + b.w / 2, cy = b.y + 3 + d / 2;
        const int32_t r = d / 2;
        for (int32_t dy = -r; dy <= r; ++dy) {
            const int32_t half = int32_t(std::sqrt(double(r * r - dy * dy)));
            fill(cx - half, cy + dy, 2 * half + 1, 1, kCap);
            fill(cx - half, cy + dy, 1, 1, 0x000000);
            fill(cx + half, cy + dy, 1, 1, 0x000000);
        }
        const double a = (225.0 - 270.0 * (v - lo) / span) * 3.14159265358979 / 180.0;
        app::SetPenColorRef(ref(0x000000));
        app::DrawLine(cx, cy, cx + int32_t(d / 2 * std::cos(a)), cy - int32_t(d / 2 * std::sin(a)));
    } else if (style == 8 || style == 14 || style == 22 || style == 25) {
        const bool down = v > lo;
        fill(b.x + 2, b.y + 2, b.w - 4, b.h - 4, down ? 0x909090 : 0xE0E0E0);
        frame(b.x + 2, b.y + 2, b.w - 4, b.h - 4, down ? 0x000000 : 0xFFFFFF);
    } else if (style == 9) {
        text(b.x + 3, b.y + b.h / 2 - 5, env::EnvFormatObjectValue(o, I16(o + 166)));
    } else if (style == 18) {
        // The vector pad: a cross-hair at (value, second value).
        const int second = std::clamp<int>(int(platform::le32(o + 174) & 0x7F), lo, hi);
        const int32_t x = b.x + 2 + (b.w - 4) * (v - lo) / span,
                      y = b.y + b.h - 3 - (b.h - 4) * (second - lo) / span;
        app::SetPenColorRef(ref(0x000000));
        app::DrawLine(x, b.y + 2, x, b.y + b.h - 3);
        app::DrawLine(b.x + 2, y, b.x + b.w - 3, y);
    } else {
        fill(b.x + 2, b.y + 2, b.w - 4, b.h - 4, 0xFFFFFF);
        text(b.x + 4, b.y + b.h / 2 - 5, number);
    }
}

// A Monitor's ring of the last 32 events that reached it: byte 160 the newest entry's index,
// byte 161 the redraw flags (0x04 set by the engine), 32 six-byte units from byte 162.
constexpr uint32_t kMonitorIndex = 160, kMonitorRedraw = 161, kMonitorRing = 162, kMonitorBytes = 354;
constexpr int kMonitorEntries = 32;

// One entry as a short line: channel, kind and data ("1 Note C3 80").
std::string monitor_line(const uint8_t* u) {
    const int status = u[0], data2 = u[4] & 0x7f, data1 = u[5] & 0x7f;
    if (status < 0x80) return {};
    char line[40];
    if (status >= 0xF0) {
        std::snprintf(line, sizeof line, "SysEx %02X", status);
        return line;
    }
    const int kind = status & 0xF0, channel = (status & 15) + 1;
    auto note = [&] {
        std::string n = song::NoteName(data1);
        return n.substr(n.find_first_not_of(' '));
    };
    switch (kind) {
    case 0x80:
        std::snprintf(line, sizeof line, "%d Off %s", channel, note().c_str());
        break;
    case 0x90:
        if (data2 == 0)
            std::snprintf(line, sizeof line, "%d Off %s", channel, note().c_str());
        else
            std::snprintf(line, sizeof line, "%d Note %s %d", channel, note().c_str(), data2);
        break;
    case 0xA0:
        std::snprintf(line, sizeof line, "%d Press %s %d", channel, note().c_str(), data2);
        break;
    case 0xB0:
        std::snprintf(line, sizeof line, "%d Ctrl %d %d", channel, data1, data2);
        break;
    case 0xC0:
        std::snprintf(line, sizeof line, "%d Prog %d", channel, data1);
        break;
    case 0xD0:
        std::snprintf(line, sizeof line, "%d Touch %d", channel, data1);
        break;
    default: // pitch bend, its 14-bit value less the centre
        std::snprintf(line, sizeof line, "%d Bend %d", channel, (data2 << 7 | data1) - 8192);
        break;
    }
    return line;
}

// The ring as lines from the newest at the bottom upward, as far as the object's top.
void draw_monitor(const Box& b, const uint8_t* o) {
    fill(b.x, b.y, b.w, b.h, kIconBack);
    frame(b.x, b.y, b.w, b.h, 0x404040);
    const int newest = int8_t(o[kMonitorIndex]);
    if (newest < 0 || newest >= kMonitorEntries) return;
    constexpr int32_t kLine = 11;
    const int32_t room = b.w - kOutletStrip - 4;
    app::SetFontSize(100);
    const uint32_t back = app::SetBackColorRefRet(ref(kIconBack));
    int32_t y = b.y + b.h - 1 - kLine;
    for (int k = 0; k < kMonitorEntries && y >= b.y + 1; ++k) {
        const int i = (newest - k + kMonitorEntries) % kMonitorEntries;
        std::string line = monitor_line(o + kMonitorRing + 6 * uint32_t(i));
        if (line.empty()) break;
        while (!line.empty() && app::TextWidth(line) > room)
            line.pop_back();
        text(b.x + 3, y, line);
        y -= kLine;
    }
    app::SetBackColorRefRet(back);
    app::RestoreFontSize();
}

// Empties a Monitor's ring (a click on it, a loaded song).
void clear_monitor(uint8_t* o) {
    std::memset(o + kMonitorRing, 0, 6 * kMonitorEntries);
    o[kMonitorIndex] = 0;
}

// A Channel Splitter: a box headed "SUM" with the channel numbers beside its outlets.
void draw_splitter(const Box& b) {
    fill(b.x, b.y, b.w, b.h, kIconBack);
    frame(b.x, b.y, b.w, b.h, 0x404040);
    text(b.x + 1, b.y + 1, "SUM");
    app::SetFontSize(100);
    for (int ch = 1; ch <= 16; ++ch) {
        char n[4];
        std::snprintf(n, sizeof n, "%d", ch);
        const int32_t y = b.y + 3 + kOutletStep * ch + 3;
        if (y > b.y + b.h) break;
        app::DrawStringTransparent(b.x + b.w - kOutletStrip - (ch % 2 ? 14 : 9), y, n);
    }
    app::RestoreFontSize();
}

void draw_outlets(const Box& b, const uint8_t* o) {
    const int marks = outlet_marks(o);
    const int32_t x = b.x + b.w - kOutletStrip;
    const bool filled = env::EnvObjectHasChannel(o) && (o[obj::kPort] & 0x7F);
    for (int k = 0; k < marks; ++k) {
        const int32_t y = b.y + 2 + kOutletStep * k;
        if (y + 3 > b.y + b.h + kOutletStep) break;
        app::SetForeColorRef(ref(0x000000));
        // A small right-pointing mark.
        for (int i = 0; i < 3; ++i)
            app::DrawLine(x + 2 + i, y + i, x + 2 + i, y + 4 - i);
        if (filled) app::DrawLine(x + 2, y + 2, x + 4, y + 2);
    }
}

// An alias of a Fader draws the Fader's widget with the alias's own value.
bool draw_alias_widget(const Box& b, const uint8_t* a) {
    const int32_t reference = env::AliasReferenceOf(int16_t(platform::le16(a + env::alias::kReference)));
    const uint8_t* r = reference > 0 ? object_bytes(reference) : nullptr;
    if (!r || r[obj::kType] != env::kEnvTypeFader) return false;
    std::vector<uint8_t> lent(r, r + platform::le16(r));
    if (lent.size() < env::fader::kFixedPart) return false;
    std::memcpy(lent.data() + env::fader::kValue, a + env::alias::kValue, 2);
    draw_fader(b, lent.data());
    return true;
}

// The switches an MMC Control object shows, in order, with their buttons: a grid of 31 x 15
// buttons 32 pixels apart wrapping at the object's width, from switch 5 (with "Extras" from 0);
// switch 1 is never shown.
template <typename Each> void for_each_mmc_switch(const Box& b, const uint8_t* o, Each each) {
    constexpr int32_t kStepX = 32, kStepY = 16, kButtonW = 31, kButtonH = 15;
    const int first = (o[env::mmc::kFlags] & env::mmc::kExtras) ? 0 : 5;
    const int32_t columns = std::max<int32_t>(1, (b.w - 2) / kStepX);
    int place = 0;
    for (int k = first; k < env::mmc::kSwitchCount; ++k) {
        if (k == 1) continue;
        const Box button{b.x + 2 + (place % columns) * kStepX, b.y + 2 + (place / columns) * kStepY, kButtonW,
                         kButtonH};
        if (button.y + button.h > b.y + b.h) break;
        if (each(k, button)) return;
        ++place;
    }
}

void draw_mmc(const Box& b, const uint8_t* o) {
    fill(b.x, b.y, b.w, b.h, kIconBack);
    frame(b.x, b.y, b.w, b.h, 0x404040);
    for_each_mmc_switch(b, o, [&](int k, const Box& button) {
        const bool on = o[env::mmc::kSwitches + k] != 0;
        fill(button.x, button.y, button.w, button.h, on ? 0xE04040 : 0xF0F0F0);
        frame(button.x, button.y, button.w, button.h, 0x404040);
        text(button.x + 4, button.y + 2, env::EnvMmcSwitchLabel(k));
        return false;
    });
}

void draw_object(const uint8_t* c, uint8_t* o, int depth = 0);

// A macro shows its inner objects as a panel: the shown ones (every one with "Show all", else the
// widgets) at the macro's place plus their own, nested macros at most ten deep.
void draw_macro_panel(const uint8_t* c, const Box& b, const uint8_t* m, int depth) {
    fill(b.x, b.y, b.w, b.h, 0xC8D0D8);
    frame(b.x, b.y, b.w, b.h, 0x404040);
    const int32_t size = I16(m);
    const uint32_t count = platform::le32(m + env::macro::kInnerCount);
    if (depth >= 10 || count > 8000 || env::macro::kTable + 4 * count > uint32_t(std::max(0, size))) return;
    const bool all = m[env::macro::kFlags] & env::macro::kShowAll;
    std::vector<uint8_t> copy;
    for (uint32_t k = 0; k < count; ++k) {
        const uint32_t at = platform::le32(m + env::macro::kTable + 4 * k);
        if (at + obj::kMinCableOffset > uint32_t(size)) continue;
        const uint8_t* inner = m + at;
        const int32_t extent = I16(inner);
        if (extent < int32_t(obj::kMinCableOffset) || at + uint32_t(extent) > uint32_t(size) ||
            int8_t(inner[obj::kState]) < 0)
            continue;
        const int type = inner[obj::kType];
        static constexpr int kWidgets[] = {6, 7, 19, 22, 23, 24, 25};
        if (!all && std::find(std::begin(kWidgets), std::end(kWidgets), type) == std::end(kWidgets)) continue;
        copy.assign(inner, inner + extent);
        uint8_t* o = copy.data();
        platform::put_le16(o + obj::kX, uint16_t(I16(o + obj::kX) + I16(m + obj::kX)));
        platform::put_le16(o + obj::kY, uint16_t(I16(o + obj::kY) + I16(m + obj::kY)));
        o[obj::kState] = 0;
        draw_object(c, o, depth + 1);
    }
    (void)b;
}

void draw_object(const uint8_t* c, uint8_t* o, int depth) {
    Box b = box_of(c, o);
    const bool outlets = has_outlets(o);
    const int type = o[obj::kType];
    if (type == env::kEnvTypeAlias && (o[env::alias::kLooks] & env::alias::kTakeSize))
        if (const uint8_t* r =
                object_bytes(env::AliasReferenceOf(int16_t(platform::le16(o + env::alias::kReference)))))
            b.w = std::max<int32_t>(1, I16(r + obj::kWidth)),
            b.h = std::max<int32_t>(1, I16(r + obj::kHeight));
    if (type == env::kEnvTypeAlias && draw_alias_widget(b, o)) {
    } else if (type == env::kEnvTypeFader)
        draw_fader(b, o);
    else if (type == env::kEnvTypeChannelSplitter)
        draw_splitter(b);
    else if (type == env::kEnvTypeMmcControl)
        draw_mmc(b, o);
    else if (type == env::kEnvTypeGmMixer && I16(o) >= int32_t(env::gm::kObjectBytes))
        GmMixerDraw(o + env::gm::kRecordInObject, b.x, b.y, b.w, b.h);
    else if (type == env::kEnvTypeMacro)
        draw_macro_panel(c, b, o, depth);
    else if (type == env::kEnvTypeKeyboard)
        KeyboardObjectDraw(-1, o, b.x, b.y, b.w, b.h, false);
    else if (type == env::kEnvTypeMonitor && I16(o) >= int32_t(kMonitorBytes))
        draw_monitor(b, o);
    else {
        fill(b.x, b.y, b.w, b.h, kIconBack);
        frame(b.x, b.y, b.w, b.h, 0x404040);
    }
    if (outlets) draw_outlets(b, o);
    if (type != env::kEnvTypeFader) {
        // The name under the object, centred over its area without the outlet strip.
        const std::string name = env::EnvObjectDisplayName(o);
        const int32_t room = b.w - (outlets ? kOutletStrip : 0);
        app::SetFontSize(100);
        const int32_t w = app::TextWidth(name);
        app::RestoreFontSize();
        if (selected(o)) fill(b.x + (room - w) / 2 - 1, b.y + b.h + 1, w + 2, kLabelHeight, 0xF0D0A0);
        text(b.x + (room - w) / 2, b.y + b.h + 1, name);
    }
    if (selected(o)) frame(b.x - 1, b.y - 1, b.w + 2, b.h + 2, kSelectedFrame);
}

// Each corner of a run of horizontal and vertical segments becomes a short diagonal of up to 2
// pixels; a corner takes at most half of a segment it shares with another corner.
std::vector<gui::Point> cut_corners(const std::vector<gui::Point>& run) {
    if (run.size() < 3) return run;
    const auto length = [](gui::Point a, gui::Point b) { return std::abs(b.x - a.x) + std::abs(b.y - a.y); };
    const auto sign = [](int32_t v) { return (v > 0) - (v < 0); };
    std::vector<gui::Point> out{run.front()};
    for (size_t i = 1; i + 1 < run.size(); ++i) {
        const gui::Point a = run[i - 1], p = run[i], b = run[i + 1];
        const int32_t before = i == 1 ? length(a, p) : length(a, p) / 2;
        const int32_t after = i + 2 == run.size() ? length(p, b) : length(p, b) / 2;
        const int32_t cut = std::min({2, before, after});
        if (cut <= 0) {
            out.push_back(p);
            continue;
        }
        out.push_back({p.x - sign(p.x - a.x) * cut, p.y - sign(p.y - a.y) * cut});
        out.push_back({p.x + sign(b.x - p.x) * cut, p.y + sign(b.y - p.y) * cut});
    }
    out.push_back(run.back());
    return out;
}

// The route of the cable from outlet k of a box to the inlet of another, as a polyline of
// horizontal and vertical runs with cut corners. Without a shown destination the cable is only
// a stub above the outlet strip: it leads to another layer.
std::vector<gui::Point> cable_route(const Box& s, int k, const Box* d) {
    const gui::Point start{s.x + s.w, s.y + 3 + kOutletStep * k};
    if (!d) return cut_corners({start, {start.x + 3, start.y}, {start.x + 3, s.y - 5}});
    const gui::Point end{d->x - 3, d->y + 10};
    const int32_t run = end.x - std::min(4 + 3 * k, 34);
    if (start.x + 5 <= run) return cut_corners({start, {run, start.y}, {run, end.y}, end});
    // Out to the right, around above or below, back to the run.
    const int32_t around = end.y < s.y ? std::min(s.y, d->y) - 4 : std::max(s.y + s.h, d->y + d->h) + 4;
    return cut_corners(
        {start, {start.x + 5, start.y}, {start.x + 5, around}, {run, around}, {run, end.y}, end});
}

void draw_route(const std::vector<gui::Point>& route, bool solid) {
    for (size_t i = 1; i < route.size(); ++i) {
        const gui::Point a = route[i - 1], b = route[i];
        if (solid) {
            app::DrawLine(a.x, a.y, b.x, b.y);
        } else if (a.y == b.y) {
            app::DrawPatternHLine(std::min(a.x, b.x), a.y, std::abs(b.x - a.x) + 1);
        } else if (a.x == b.x) {
            app::DrawPatternVLine(a.x, std::min(a.y, b.y), std::abs(b.y - a.y) + 1);
        } else {
            // A cut corner, pixel by pixel in the same pattern.
            const int32_t n = std::abs(b.x - a.x), dx = b.x > a.x ? 1 : -1, dy = b.y > a.y ? 1 : -1;
            for (int32_t j = 0; j <= n; ++j)
                app::DrawPatternHLine(a.x + dx * j, a.y + dy * j, 1);
        }
    }
}

// Whether a point lies in the bounding box of one of the route's segments grown by 4 pixels.
bool route_hit(const std::vector<gui::Point>& route, int32_t x, int32_t y) {
    for (size_t i = 1; i < route.size(); ++i) {
        const gui::Point a = route[i - 1], b = route[i];
        if (x >= std::min(a.x, b.x) - 4 && x <= std::max(a.x, b.x) + 4 && y >= std::min(a.y, b.y) - 4 &&
            y <= std::max(a.y, b.y) + 4)
            return true;
    }
    return false;
}

struct CableDrag {
    bool active = false;
    int32_t source = -1;
    int outlet = 0;
    gui::Point mouse{};
    int32_t over = -1;
};
CableDrag& cable_drag() {
    static CableDrag d;
    return d;
}

// Objects dragged over another song's environment window: that window draws their outlines
// where they would land (boxes in its object coordinates).
struct DropPreview {
    const uint8_t* target = nullptr;
    std::vector<Box> boxes;
};
DropPreview& drop_preview() {
    static DropPreview d;
    return d;
}

// The visible cables with their records: (object, byte offset of the record, route).
struct ShownCable {
    int32_t object;
    uint32_t offset;
    std::vector<gui::Point> route;
};
template <class Fn> void for_each_shown_cable(const uint8_t* c, int layer, Fn&& fn) {
    for_each_object([&](int32_t n, uint8_t* o) {
        if (hidden(o) || audio(o) || !on_layer(o, layer) || !has_outlets(o)) return;
        const Box s = box_of(c, o);
        const int32_t from = int16_t(platform::le16(o + obj::kCableOffset)), count = cable_count(o);
        for (int32_t k = 0; k < count; ++k) {
            const uint32_t at = uint32_t(from + k * int32_t(obj::kCableRecord));
            const int32_t dest = I16(o + at);
            const uint8_t* d = dest > 0 && !(dest & 3) ? object_bytes(dest) : nullptr;
            if (!d) continue;
            const Box db = box_of(c, d);
            const bool shown = !hidden(d) && on_layer(d, layer);
            fn(ShownCable{n, at, cable_route(s, int(k), shown ? &db : nullptr)}, o);
        }
    });
}

void draw_cables(const uint8_t* c, int layer) {
    for_each_shown_cable(c, layer, [](const ShownCable& cable, const uint8_t* o) {
        const uint32_t colour = kCableColours[(o[obj::kColor] & 0x7F) % 8];
        app::SetPenColorRef(ref(colour));
        app::SetForeColorRef(ref(colour));
        draw_route(cable.route, o[cable.offset + 2] & env::cable::kSelected);
    });
    const CableDrag& drag = cable_drag();
    if (drag.active)
        if (const uint8_t* o = object_bytes(drag.source)) {
            app::SetPenColorRef(ref(kRubberBand));
            const uint8_t* over = drag.over >= 0 ? object_bytes(drag.over) : nullptr;
            const Box ob = over ? box_of(c, over) : Box{drag.mouse.x + 3, drag.mouse.y - 10, 1, 1};
            draw_route(cable_route(box_of(c, o), drag.outlet, &ob), true);
        }
}

void draw_window(uint8_t* c) {
    const int32_t width = view::ContentU16(c, content::kWidth),
                  height = view::ContentU16(c, content::kHeight);
    if (auto f = EnvironmentWindow().draw_audio)
        with_strip_origin(c, [&] { f(c); });
    else
        fill(0, 0, width, height, kBack);
    const int layer = EnvWindowLayer(c);
    app::SelectTextFont();
    for_each_object([&](int32_t n, uint8_t* o) {
        if (audio(o) || hidden(o) || !on_layer(o, layer)) return;
        // Objects outside the window are left out; a label may reach past its object's sides.
        const Box b = box_of(c, o);
        if (b.x + b.w + 100 < 0 || b.x - 100 > width || b.y + b.h + kLabelHeight + 2 < 0 || b.y - 2 > height)
            return;
        draw_object(c, o);
        if (o[obj::kType] == env::kEnvTypeMultiInstrument) SubchannelButtonsDraw(n, b.x, b.y);
    });
    // A selected alias shows a line to its reference object when that is shown.
    for_each_object([&](int32_t, uint8_t* o) {
        if (o[obj::kType] != env::kEnvTypeAlias || !selected(o) || !on_layer(o, layer)) return;
        const int32_t reference = env::AliasReferenceOf(int16_t(platform::le16(o + env::alias::kReference)));
        const uint8_t* r = reference > 0 ? object_bytes(reference) : nullptr;
        if (!r || r[obj::kType] == env::kEnvTypeNoOutput || hidden(r) || !on_layer(r, layer)) return;
        const Box a = box_of(c, o), t = box_of(c, r);
        app::SetPenColorRef(ref(kSelectedFrame));
        app::DrawLine(a.x + a.w / 2, a.y + a.h / 2, t.x + t.w / 2, t.y + t.h / 2);
    });
    draw_cables(c, layer);
    if (const DropPreview& drop = drop_preview(); drop.target == c)
        for (const Box& b : drop.boxes)
            frame(b.x - h_scroll(c), b.y - v_scroll(c), b.w, b.h, kRubberBand);
}

gui::HWND window_of(const uint8_t* c) {
    view::EditorWindow* w = view::EditorWindowOfContent(c);
    return w && w->record ? w->record->window : nullptr;
}
void invalidate(const uint8_t* c) {
    if (gui::HWND h = window_of(c)) gui::InvalidateRect(h, nullptr, false);
}

int modifiers() {
    return EffectiveModifiers(app::MainLoop().modifierState);
}

int undo_step(const char* text) {
    view::SetPendingUndoText(text);
    return view::MakeUndoStep(view::kUndoEnvironmentObjects, 0);
}

void deselect_all() {
    for_each_object([](int32_t, uint8_t* o) { o[obj::kState] = o[obj::kState] == 1 ? 0 : o[obj::kState]; });
    env::EnvFindCableAt(-1, env::kCableDeselectQuiet);
}

// Another window of the program under a client point of window c: its content, and the point in
// its client area.
uint8_t* window_content_at(const uint8_t* c, gui::Point p, gui::Point* client) {
    view::EditorWindow* w = view::EditorWindowOfContent(c);
    if (!w || !w->record || !w->record->window || !view::WindowSong(w->record)) return nullptr;
    gui::ClientToScreen(w->record->window, &p);
    for (gui::HWND h = gui::WindowFromPoint(p); h; h = gui::GetParent(h))
        for (app::WindowRecord* r = app::FirstAppWindow(); r; r = app::NextAppWindow(r)) {
            if (r->window != h || !r->content) continue;
            if (r == w->record || !view::WindowSong(r)) return nullptr;
            *client = p;
            gui::ScreenToClient(r->window, client);
            return static_cast<uint8_t*>(r->content);
        }
    return nullptr;
}

bool same_song(const uint8_t* a, const uint8_t* b) {
    view::EditorWindow* x = view::EditorWindowOfContent(a);
    view::EditorWindow* y = view::EditorWindowOfContent(b);
    return x && y && view::WindowSong(x->record) == view::WindowSong(y->record);
}

// Moves the selected objects with the mouse, on the position grid unless Alt is held; with Ctrl
// at the release the objects stay and moved copies are made instead. Over another environment
// window they stay where they are while that window shows where they would land: let go there,
// copies land in another song, and the objects themselves on the window's layer in this one.
void move_selection(uint8_t* c, int32_t x, int32_t y) {
    struct Start {
        int32_t n;
        int16_t x, y, w, h;
        bool shown;
    };
    std::vector<Start> starts;
    const int layer = EnvWindowLayer(c);
    for_each_object([&](int32_t n, uint8_t* o) {
        if (selected(o))
            starts.push_back({n, I16(o + obj::kX), I16(o + obj::kY), I16(o + obj::kWidth),
                              I16(o + obj::kHeight), !hidden(o) && on_layer(o, layer)});
    });
    if (starts.empty()) return;
    const auto put_back = [&] {
        for (const Start& s : starts)
            if (uint8_t* o = object_bytes(s.n)) {
                platform::put_le16(o + obj::kX, uint16_t(s.x));
                platform::put_le16(o + obj::kY, uint16_t(s.y));
            }
    };
    const auto snapped = [&](int32_t v) { return (modifiers() & kModAltKey) ? v : EnvSnapToGrid(v, kGrid); };
    // The grab point in the objects' own coordinates.
    const int32_t grab_x = x + h_scroll(c), grab_y = y + v_scroll(c);
    bool moved = false, stepped = false;
    uint8_t* over = nullptr;
    int32_t over_dx = 0, over_dy = 0;
    const auto leave_over = [&] {
        if (!over) return;
        drop_preview() = DropPreview{};
        invalidate(over);
        over = nullptr;
    };
    uint8_t* arrange = nullptr; // the arrange under the mouse, and the mouse's y there
    int32_t arrange_y = 0;
    // The arrange whose rows show where the objects would land.
    uint8_t* framed = nullptr;
    const auto show_rows = [&](uint8_t* on, int32_t at_y) {
        int first = 0;
        const int count = on ? EnvArrangeDropRows(c, on, at_y, &first) : 0;
        uint8_t* before = framed;
        framed = count > 0 ? on : nullptr;
        if (!SetTrackDropRows(framed, first, count)) return;
        if (before && before != framed) invalidate(before);
        if (framed) invalidate(framed);
    };
    app::CaptureMouse(app::CurrentWindowRecord());
    while (app::PollMouseState() & app::kMouseLeft) {
        const gui::Point p = app::Mouse().lastMousePoint;
        gui::Point there{};
        uint8_t* under = window_content_at(c, p, &there);
        arrange = under && IsArrangeContent(under) ? under : nullptr;
        show_rows(arrange, there.y);
        if (arrange) {
            // Over an arrange the objects stay and the rows that would take them are framed; let
            // go there, they become those tracks' instruments.
            leave_over();
            arrange_y = there.y;
            put_back();
            moved = true;
            invalidate(c);
            gui::ProcessPendingEvents();
            continue;
        }
        if (uint8_t* other = under && IsEnvironmentContent(under) ? under : nullptr) {
            if (other != over) leave_over();
            over = other;
            over_dx = there.x + h_scroll(other) - grab_x;
            over_dy = there.y + v_scroll(other) - grab_y;
            DropPreview& drop = drop_preview();
            drop.target = other;
            drop.boxes.clear();
            for (const Start& s : starts)
                if (s.shown)
                    drop.boxes.push_back(Box{snapped(s.x + over_dx), snapped(s.y + over_dy),
                                             std::max<int32_t>(1, s.w), std::max<int32_t>(1, s.h)});
            put_back();
            moved = true;
            invalidate(c);
            invalidate(other);
            gui::ProcessPendingEvents();
            continue;
        }
        leave_over();
        const int32_t dx = p.x - x, dy = p.y - y;
        if (!moved && std::abs(dx) < 3 && std::abs(dy) < 3) {
            gui::ProcessPendingEvents();
            continue;
        }
        if (!stepped) {
            if (undo_step((modifiers() & kModCtrlKey) ? "Copy and Move" : "Move") == 1) break;
            stepped = true;
        }
        moved = true;
        for (const Start& s : starts)
            if (uint8_t* o = object_bytes(s.n)) {
                const int32_t nx = snapped(s.x + dx), ny = snapped(s.y + dy);
                platform::put_le16(o + obj::kX, uint16_t(std::clamp<int32_t>(nx, 0, 32000)));
                platform::put_le16(o + obj::kY, uint16_t(std::clamp<int32_t>(ny, 0, 32000)));
            }
        invalidate(c);
        gui::ProcessPendingEvents();
    }
    app::ReleaseMouse(nullptr);
    show_rows(nullptr, 0);
    if (arrange) {
        put_back();
        if (stepped) view::DiscardPendingUndo();
        EnvDropObjectsOnArrange(c, arrange, arrange_y);
        invalidate(c);
        return;
    }
    if (over) {
        // The drop makes its own step, from the objects as they were.
        uint8_t* target = over;
        leave_over();
        put_back();
        if (stepped) view::DiscardPendingUndo();
        const bool free = (modifiers() & kModAltKey) != 0;
        if (same_song(c, target))
            EnvMoveObjectsIntoWindow(c, target, over_dx, over_dy, free);
        else
            EnvCopyObjectsIntoWindow(c, target, over_dx, over_dy, free);
        invalidate(c);
        return;
    }
    if (!moved) return;
    if (modifiers() & kModCtrlKey) {
        // The originals go back; through the object clipboard, copies with their cables (and a
        // Multi Instr.'s subchannels, an object's event list) land where they were let go.
        std::vector<std::pair<int32_t, std::pair<int16_t, int16_t>>> dropped;
        for (const Start& s : starts)
            if (uint8_t* o = object_bytes(s.n))
                dropped.push_back({s.n, {I16(o + obj::kX), I16(o + obj::kY)}});
        put_back();
        song::SongArena* clip = nullptr;
        if (view::ClipboardCopy(view::kClipEnvironment, 0) == 0)
            clip = view::ClipboardSongOfKind(view::kClipEnvironment);
        for (const auto& d : dropped)
            if (uint8_t* o = object_bytes(d.first)) o[obj::kState] = 0;
        if (clip && env::EnvClipboardKeepShown(clip, 0) > 0)
            for (const env::EnvMerged& m :
                 env::EnvMergeObjectsNumbered(clip, env::kMergeRenumber | env::kMergeOnlySame, -1))
                for (const auto& d : dropped)
                    if (uint8_t* o = d.first == m.from ? object_bytes(m.to) : nullptr) {
                        platform::put_le16(o + obj::kX, uint16_t(d.second.first));
                        platform::put_le16(o + obj::kY, uint16_t(d.second.second));
                        o[obj::kState] = 1;
                    }
        env::EnvRefreshAfterChange();
        invalidate(c);
    }
    app::MarkCurrentSongChanged();
    view::PostMsg(521);
}

constexpr const char* kAlertCableBesidePort =
    "[1][Cable and Channel Port is set!|Do you want to remove|the channels port setting?][Cancel|No|Remove]";

// Draws a new cable from an outlet to the object it is let go over.
void drag_cable(uint8_t* c, int32_t source, int outlet) {
    uint8_t* o = object_bytes(source);
    if (!o) return;
    const int numbered = env::EnvObjectTypeOf(o[obj::kType]).outlets;
    int32_t target = -1;
    if (modifiers() & kModCtrlKey) {
        // With Ctrl the objects' menu stands for the drag: the cable may lead to any layer.
        const gui::Point p = app::Mouse().lastMousePoint;
        target = EnvChooseObject(window_of(c), p.x, p.y, -1);
        if (target == source) target = -1;
    } else {
        CableDrag& d = cable_drag();
        d = CableDrag{true, source, outlet, app::Mouse().lastMousePoint, -1};
        app::CaptureMouse(app::CurrentWindowRecord());
        while (app::PollMouseState() & app::kMouseLeft) {
            const gui::Point p = app::Mouse().lastMousePoint;
            if (p.x != d.mouse.x || p.y != d.mouse.y) {
                d.mouse = p;
                const int32_t over = EnvObjectAtPoint(c, p.x, p.y);
                d.over = over == source ? -1 : over;
                invalidate(c);
            }
            gui::ProcessPendingEvents();
        }
        app::ReleaseMouse(nullptr);
        target = d.over;
        d = CableDrag{};
        invalidate(c);
    }
    if (target < 0) return; // a new cable let go over nothing is not made
    if (undo_step("Create Cable") == 1) return;
    o = object_bytes(source);
    if (!o) return;
    const int32_t have = cable_count(o);
    // Numbered outlets get records up to the one clicked; free outlets take the next one.
    if (numbered < 0 && outlet < have) {
        const int32_t from = int16_t(platform::le16(o + obj::kCableOffset));
        platform::put_le16(o + from + outlet * int32_t(obj::kCableRecord), uint16_t(target));
    } else {
        const int add = numbered < 0 ? outlet - int(have) + 1 : 1;
        if (add > 1 && !env::EnvInsertCables(source, add - 1, 0)) return;
        if (!env::EnvInsertCables(source, 1, int16_t(target))) return;
    }
    // An object's first cable beside its port would send everything twice.
    if (have == 0 && (o = object_bytes(source)) && env::EnvObjectHasChannel(o) && (o[obj::kPort] & 0x7F)) {
        const int answer = app::ShowAlert(1, kAlertCableBesidePort);
        if (!(o = object_bytes(source))) return;
        if (answer == 1) {
            // Cancel: the object is left without cables, as it was.
            const uint32_t from = uint32_t(I16(o + obj::kCableOffset));
            for (int32_t left = cable_count(o); left > 0; --left)
                if (env::EnvValidateCable(source, from) != 0) break;
        } else if (answer == 3) {
            o[obj::kPort] &= 0x80;
            view::PostMsg(523);
        }
    }
    app::MarkCurrentSongChanged();
    view::PostMsg(66);
}

bool vertical_fader(const uint8_t* o) {
    const int style = o[154];
    return !(style == 3 || style == 4 || style == 11 || style == 16 ||
             (style == 0 && I16(o + obj::kWidth) >= I16(o + obj::kHeight)));
}

// Tracks a fader's value with the mouse: up (or right on a horizontal fader) raises it, over the
// fader's length for its whole range; with filter "Shot" the value is sent once at the end.
void drag_fader(uint8_t* c, int32_t n, int32_t x, int32_t y) {
    uint8_t* o = object_bytes(n);
    if (!o) return;
    const int lo = o[env::fader::kMinimum], hi = std::max<int>(lo, env::EnvFaderMaximum(o)),
              start = fader_value(o);
    const bool vertical = vertical_fader(o), shot = o[155] == 5;
    const int32_t length = std::max<int32_t>(8, vertical ? I16(o + obj::kHeight) : I16(o + obj::kWidth));
    int last = start;
    EnvFaderTouch(n, true);
    app::CaptureMouse(app::CurrentWindowRecord());
    while (app::PollMouseState() & app::kMouseLeft) {
        const gui::Point p = app::Mouse().lastMousePoint;
        const int32_t moved = vertical ? y - p.y : p.x - x;
        const int v = std::clamp(start + int(int64_t(moved) * (hi - lo) / length), lo, hi);
        if (v != last) {
            EnvSetFaderValue(n, v, !shot);
            last = v;
            invalidate(c);
        }
        gui::ProcessPendingEvents();
    }
    app::ReleaseMouse(nullptr);
    EnvFaderTouch(n, false);
    if (uint8_t* f = object_bytes(n)) platform::put_le16(f + 168, uint16_t(last));
    if (shot && last != start) EnvSetFaderValue(n, last, true);
    if (last != start) app::MarkCurrentSongChanged();
}

struct NewItem {
    const char* title;
    int type;
};
constexpr NewItem kNewItems[] = {
    {" Instrument", env::kEnvTypeInstrument},
    {" Multi Instrument", env::kEnvTypeMultiInstrument},
    {" Mapped Instrument", env::kEnvTypeMappedInstrument},
    {" Touch Tracks", env::kEnvTypeTouchTracks},
    {" Fader", env::kEnvTypeFader},
    {" Alias", env::kEnvTypeAlias},
    {" Ornament", 24},
    {" GM Mixer", 22},
    {" MMC Record Switches", env::kEnvTypeMmcControl},
    {" Keyboard", env::kEnvTypeKeyboard},
    {" Monitor", env::kEnvTypeMonitor},
    {" Macro", env::kEnvTypeMacro},
    {"-", -1},
    {" Arpeggiator", env::kEnvTypeArpeggio},
    {" Transformer", env::kEnvTypeTransformer},
    {" Delay Line", env::kEnvTypeDelayLine},
    {" Voice Limiter", env::kEnvTypeVoiceLimiter},
    {" Channel Splitter", env::kEnvTypeChannelSplitter},
    {" Chord Memorizer", env::kEnvTypeChordMemorizer},
    {"-", -1},
    {" Physical Input", env::kEnvTypePhysicalInput},
    {" Sequencer Input", env::kEnvTypeSequencerInput},
    {" MIDI Metronome Click", env::kEnvTypeMidiClick},
    {"-", -1},
    {" MIDI Out Port", env::kEnvTypeInterface},
    {" Audio Object", env::kEnvTypeAudio},
};

// Values of the layer items in the background menu.
constexpr int32_t kLayerItem = 1000, kLayerCreate = 2000, kLayerInsert = 2001, kLayerDelete = 2002,
                  kLayerImport = 2003;
int g_previous_layer = 0;

// A layer chosen in the menu: a new one when past the table; with Ctrl the selected objects of
// the shown layer move to it; then it is shown.
void choose_layer(uint8_t* c, int chosen) {
    if (chosen >= env::EnvLayerCount()) chosen = env::EnvCreateLayer(-1);
    if (chosen < 0) return;
    // The menu's own loop keeps the modifier word: the key itself is asked.
    if ((modifiers() & kModCtrlKey) || (gui::GetAsyncKeyState(gui::VK_CONTROL) & 0x8000)) {
        env::EnvMulti().value = chosen;
        env::ginstMulti(env::job::kSetLayer);
        app::MarkCurrentSongChanged();
    }
    EnvShowLayer(c, chosen);
}

// The New menu at a point of the window, and the layer menu after it.
// With `objects` off only the layer items, at the menu's top.
void new_menu(uint8_t* c, int32_t x, int32_t y, bool objects = true) {
    auto menu = app::FileListFolderInit(objects ? "New" : " Layer");
    auto add = [](app::FileListNode* to, const char* title, int32_t value, bool separator = false) {
        auto node = app::FileListNodeInit(title);
        if (separator) node->flags |= app::kFileListSeparator;
        node->value = value;
        app::FileListNode* made = node.get();
        app::FileListInsert(to, std::move(node), 0x7fffffff);
        return made;
    };
    app::FileListNode* current = nullptr;
    if (objects)
        for (const NewItem& item : kNewItems)
            add(menu.get(), item.title, item.type, item.type < 0);
    if (const int count = env::EnvLayerCount(); count > 0) {
        if (objects) add(menu.get(), "-", -1, true);
        auto owned = objects ? app::FileListFolderInit(" Layer") : nullptr;
        app::FileListNode* layers = objects ? owned.get() : menu.get();
        for (int n = 0; n < count; ++n) {
            // The popup shows titles as they stand (an '&' is no mnemonic there).
            const std::string name = env::EnvLayerName(n);
            app::FileListNode* node = add(layers, name.empty() ? " " : name.c_str(), kLayerItem + n);
            if (n == view::ContentI16(c, content::kLayer)) current = node;
        }
        add(layers, " ** Create! **", kLayerCreate);
        add(layers, "-", -1, true);
        add(layers, " Insert Layer", kLayerInsert);
        add(layers, " Delete Layer", kLayerDelete);
        add(layers, "-", -1, true);
        add(layers, " Import Layer...", kLayerImport);
        if (owned) app::FileListInsert(menu.get(), std::move(owned), 0x7fffffff);
    }
    int32_t chosen = -1;
    app::FileListPopupMenu(
        menu.get(), x, y,
        [&](app::FileListNode* node) {
            if (node && !node->is_separator() && !node->is_folder()) chosen = node->value;
        },
        current, nullptr, window_of(c));
    if (chosen < 0) return;
    if (chosen < kLayerItem) return (void)EnvCreateObjectOfType(c, int(chosen));
    const int shown = view::ContentI16(c, content::kLayer);
    if (chosen == kLayerCreate) return choose_layer(c, env::EnvLayerCount());
    if (chosen < kLayerCreate) return choose_layer(c, int(chosen - kLayerItem));
    if (chosen == kLayerImport) return (void)EnvOpenImportLayerDialog(c);
    if (chosen == kLayerInsert) {
        if (const int made = env::EnvInsertLayer(std::max(shown, 2)); made >= 0) EnvShowLayer(c, made);
    } else if (chosen == kLayerDelete) {
        if (env::EnvDeleteLayer(shown) == 0 && shown >= env::EnvLayerCount()) EnvShowLayer(c, shown - 1);
    }
    app::MarkCurrentSongChanged();
    invalidate(c);
}

void click(uint8_t* c, int32_t x, int32_t y, int kind) {
    if (!S()) return;
    if (auto at = EnvironmentWindow().audio_object_at;
        at && with_strip_origin(c, [&] { return at(c, x, y); }) >= 0) {
        if (auto f = EnvironmentWindow().audio_click) with_strip_origin(c, [&] { f(c, x, y, kind); });
        return;
    }
    const int mods = modifiers();
    const int32_t n = EnvObjectAtPoint(c, x, y);
    if (n < 0 && !(mods & kModSecondButton)) {
        // A cable under the mouse: Shift toggles it, else it becomes the only one selected.
        const EnvCableAt hit = EnvCableAtPoint(c, x, y);
        if (hit.object >= 0) {
            uint8_t* o = object_bytes(hit.object);
            const bool was = o[hit.offset + 2] & env::cable::kSelected;
            if (!(mods & kModShiftKey)) deselect_all();
            o = object_bytes(hit.object);
            if (o) {
                if ((mods & kModShiftKey) && was)
                    o[hit.offset + 2] &= uint8_t(~env::cable::kSelected);
                else
                    o[hit.offset + 2] |= env::cable::kSelected;
            }
            invalidate(c);
            return;
        }
    }
    if (n < 0) {
        if (mods & kModSecondButton) return new_menu(c, x, y);
        if (!(mods & kModShiftKey)) deselect_all();
        invalidate(c);
        view::PostMsg(520);
        return;
    }
    // A plain click on the name under an object edits the name in place.
    if (const uint8_t* l = object_bytes(n); l && !(mods & (kModShiftKey | kModAltKey | kModCtrlKey)) &&
                                            l[obj::kType] != env::kEnvTypeFader && kind != 2) {
        const Box b = box_of(c, l);
        if (y >= b.y + b.h) {
            EnvBeginNameEdit(c, n, b.x - 12, b.y + b.h, b.w + 24);
            return;
        }
    }
    const int outlet = EnvOutletAtPoint(c, n, x, y);
    if (outlet >= 0) {
        if (!EnvOutletClickAllowed(n, outlet)) return;
        drag_cable(c, n, outlet);
        return;
    }
    uint8_t* o = object_bytes(n);
    // Objects with windows of their own open them with a double click; a click in a Multi
    // Instr.'s buttons picks its subchannel.
    if (!(mods & (kModShiftKey | kModAltKey | kModSecondButton))) {
        const bool twice = kind == 2 || app::Mouse().clickKind == 2;
        const int type = o[obj::kType];
        const Box b = box_of(c, o);
        if (type == env::kEnvTypeMultiInstrument) {
            // The object is selected first, so the parameter box shows it.
            if (!twice && !selected(o)) {
                deselect_all();
                if ((o = object_bytes(n))) o[obj::kState] = 1;
            }
            if (MultiInstrumentClicked(n, x - b.x, y - b.y, twice) || twice) {
                if (!twice) view::PostMsg(520);
                invalidate(c);
                return;
            }
            if (!(o = object_bytes(n))) return;
        } else if (twice && (type == env::kEnvTypeMappedInstrument || type == env::kEnvTypeTouchTracks)) {
            OpenMappedInstrumentWindow(b.x + 20, b.y + 20, n);
            return;
        } else if (twice && type == env::kEnvTypeFader && o[env::fader::kStyle] == env::fader::kStyleText) {
            OpenTextFaderWindow(n);
            return;
        } else if (twice && type == env::kEnvTypeMacro) {
            EnvOpenMacro(c, n);
            return;
        } else if (twice && type == env::kEnvTypeChordMemorizer) {
            if (ChordMemorizerWindowOpen(n)) return;
        } else if (type == env::kEnvTypeMonitor && I16(o) >= int32_t(kMonitorBytes)) {
            clear_monitor(o);
        } else if (type == env::kEnvTypeKeyboard && !twice) {
            const auto redraw = [&] {
                view::EditorWindow* w = view::EditorWindowOfContent(c);
                if (!w || !w->record) return;
                struct Frame {
                    int32_t n;
                    Box b;
                } f{n, b};
                view::DrawIntoWindowNow(
                    w->record,
                    [](void* p) {
                        const Frame& f = *static_cast<const Frame*>(p);
                        if (uint8_t* o = object_bytes(f.n))
                            KeyboardObjectDraw(f.n, o, f.b.x, f.b.y, f.b.w, f.b.h, false);
                    },
                    &f);
            };
            if (KeyboardObjectClick(n, x - b.x, y - b.y, b.w, b.h, redraw)) {
                invalidate(c);
                return;
            }
        }
    }
    // The GM Mixer's cells take the click, unless it moves the object.
    if (o[obj::kType] == env::kEnvTypeGmMixer && !(mods & kModAltKey)) {
        const Box b = box_of(c, o);
        if (GmMixerOpen(n, b.w, b.h, x - b.x, y - b.y, mods & kModShiftKey)) {
            invalidate(c);
            return;
        }
    }
    // A record switch toggles and the switches go out as MMC.
    if (o[obj::kType] == env::kEnvTypeMmcControl && !(mods & (kModShiftKey | kModAltKey))) {
        const int k = EnvMmcSwitchAtPoint(c, n, x, y);
        if (k >= 0) {
            EnvClickMmcSwitch(n, k);
            invalidate(c);
            return;
        }
    }
    // A fader's widget follows the mouse; with Alt the fader moves as any object.
    if (o[obj::kType] == env::kEnvTypeFader && !(mods & (kModShiftKey | kModAltKey))) {
        if (!selected(o)) deselect_all();
        if ((o = object_bytes(n))) o[obj::kState] = 1;
        invalidate(c);
        drag_fader(c, n, x, y);
        return;
    }
    if (mods & kModShiftKey) {
        o[obj::kState] = selected(o) ? 0 : 1;
    } else if (!selected(o)) {
        deselect_all();
        o = object_bytes(n);
        if (o) o[obj::kState] = 1;
    }
    env::EnvObjects().current_instrument = int16_t(n);
    // The channel the clicked object plays through becomes the mixer's selected one.
    SelectAudioChannelOfObject(n, false);
    invalidate(c);
    view::PostMsg(520);
    move_selection(c, x, y);
}

void attach_click(uint8_t* c) {
    view::EditorWindow* w = view::EditorWindowOfContent(c);
    if (!w || !w->record) return;
    w->record->handlers[app::kClick] = [](intptr_t kind, intptr_t, intptr_t) -> int32_t {
        view::EditorWindow* ew = view::EditorWindowOfRecord(app::CurrentWindowRecord());
        if (!ew) return 0;
        view::SetCurrentContent(ew->content());
        const gui::Point at = app::Mouse().lastMousePoint;
        // The click's loops let the window paint meanwhile.
        const bool lent = app::LendHandlerDC();
        if (at.x < kEnvInspectorWidth) {
            EnvInspectorClick(ew->content(), at.x, at.y, int(kind));
        } else {
            ObjectArea area;
            click(ew->content(), at.x, at.y, int(kind));
        }
        if (lent) app::ReclaimHandlerDC();
        return 0;
    };
    w->record->handlers[app::kKey] = [](intptr_t key, intptr_t, intptr_t) -> int32_t {
        view::EditorWindow* ew = view::EditorWindowOfRecord(app::CurrentWindowRecord());
        if (!ew || (key != gui::VK_DELETE && key != gui::VK_BACK)) return 1;
        view::SetCurrentContent(ew->content());
        // The window's Clear: the selected objects of its layer go, else the selected cables.
        if (env::EnvClearCables(true) > 0) invalidate(ew->content());
        return 0;
    };
}

} // namespace

uint8_t* EnvObjectBytes(int32_t n) {
    return object_bytes(n);
}
uint32_t EnvColourRef(uint32_t rgb) {
    return ref(rgb);
}

bool EnvOpenMacro(uint8_t* c, int32_t n) {
    uint8_t* o = object_bytes(n);
    if (!o || o[obj::kType] != env::kEnvTypeMacro) return false;
    if (!(o[env::macro::kFlags] & env::macro::kProtected) &&
        app::ShowAlert(1, "[1][Do you want to unpack the Macro?][Cancel|Unpack]") != 2)
        return false;
    if (undo_step("Unpack Macro") == 1) return false;
    deselect_all();
    o = object_bytes(n);
    if (!o) return false;
    const int32_t x = I16(o + obj::kX), y = I16(o + obj::kY);
    const int layer = I16(o + obj::kLayer);
    if (env::MacroUnpack(n, x, y, layer) < 0) return false;
    song::seqdelete(song::kTableEnvironment, n);
    app::MarkCurrentSongChanged();
    invalidate(c);
    view::PostSongMsg(66);
    return true;
}

int EnvMoveObjectsIntoWindow(uint8_t* source, uint8_t* target, int32_t dx, int32_t dy, bool free) {
    if (!IsEnvironmentContent(source) || !IsEnvironmentContent(target) || source == target ||
        !same_song(source, target) || !S())
        return -1;
    view::EditorWindow* w = view::EditorWindowOfContent(target);
    if (!w || view::WindowSong(w->record) != S()) return -1;
    const int from = EnvWindowLayer(source), to = EnvWindowLayer(target);
    std::vector<int32_t> moving;
    for_each_object([&](int32_t n, uint8_t* o) {
        if (selected(o) && !hidden(o) && on_layer(o, from)) moving.push_back(n);
    });
    if (moving.empty() || undo_step("Move") == 1) return -1;
    for (int32_t n : moving)
        if (uint8_t* o = object_bytes(n)) {
            for (uint32_t at : {obj::kX, obj::kY}) {
                const int32_t v = I16(o + at) + (at == obj::kX ? dx : dy);
                platform::put_le16(
                    o + at, uint16_t(std::clamp<int32_t>(free ? v : EnvSnapToGrid(v, kGrid), 0, 32000)));
            }
            // A window of every layer takes them as they are.
            if (to > 0) platform::put_le16(o + obj::kLayer, uint16_t(to));
        }
    app::MarkCurrentSongChanged();
    invalidate(source);
    invalidate(target);
    view::PostMsg(521);
    return int(moving.size());
}

void EnvOpenNewMenu(uint8_t* c, int32_t x, int32_t y) {
    new_menu(c, x, y, true);
}
void EnvOpenLayerMenu(uint8_t* c, int32_t x, int32_t y) {
    new_menu(c, x, y, false);
}

namespace {

// The layer of the front window when it is an environment window, else -1.
int front_layer() {
    view::EditorWindow* w = view::EditorWindowOfRecord(app::ActiveWindowRecord());
    if (!w || view::ContentType(w->content()) != kEnvironmentTypeWord) return -1;
    return EnvWindowLayer(w->content());
}

bool concerns_window(uint16_t code) {
    const int plain = code & ~0x180;
    return IsEnvironmentMessage(plain) || plain == 524 || plain == 558 || plain == 72 || plain == 73;
}

} // namespace

EnvironmentWindowHooks& EnvironmentWindow() {
    static EnvironmentWindowHooks h;
    return h;
}

bool IsEnvironmentMessage(int code) {
    const int plain = code & ~0x180;
    return plain == 65 || plain == 66 || (plain >= 520 && plain <= 523);
}

int32_t EnvSnapToGrid(int32_t v, int grid) {
    if (grid <= 0) return v;
    const int32_t shifted = v + grid / 2;
    const int32_t q = shifted >= 0 ? shifted / grid : -((-shifted + grid - 1) / grid);
    return q * grid + 1;
}

bool EnvOutletClickAllowed(int32_t n, int outlet) {
    static bool warned_once = false;
    const uint8_t* o = object_bytes(n);
    if (!o || outlet < 0) return false;
    const int numbered = env::EnvObjectTypeOf(o[obj::kType]).outlets;
    if (numbered >= 0 || outlet <= -numbered) return true;
    // Beyond the numbered outlets: nothing the first time, the message on the next such click.
    if (warned_once) app::ShowAlert(1, kAlertUnusedOutlet);
    warned_once = true;
    return false;
}

int EnvMmcSwitchAtPoint(const uint8_t* c, int32_t n, int32_t x, int32_t y) {
    const uint8_t* o = object_bytes(n);
    if (!c || !o || o[obj::kType] != env::kEnvTypeMmcControl) return -1;
    int found = -1;
    for_each_mmc_switch(box_of(c, o), o, [&](int k, const Box& button) {
        if (x >= button.x && x < button.x + button.w && y >= button.y && y < button.y + button.h) found = k;
        return found >= 0;
    });
    return found;
}

int EnvClickMmcSwitch(int32_t n, int k) {
    const int state = env::EnvMmcToggleSwitch(n, k);
    if (state < 0) return -1;
    uint8_t message[env::mmc::kMessageBytes];
    env::EnvMmcTrackReadyMessage(object_bytes(n), message);
    // The object passes it on to its cables, as it does every event.
    midi::MidiSendBytes(midi::kTargetObject | uint32_t(uint16_t(n)), int32_t(sizeof message), 0, message);
    app::MarkCurrentSongChanged();
    return state;
}

int32_t EnvSelectedTrackObject() {
    song::SongArena* s = S();
    if (!s) return -1;
    const song::Addr r = song::FolderTrackRecordOf(int16_t(song::HeaderU16(s, song::hdr::kCurrentFolder)),
                                                   int16_t(song::HeaderU16(s, song::hdr::kCurrentTrack)));
    if (!r || !s->contains(r + song::trk::kObject + 1)) return -1;
    const int32_t n = int16_t(platform::le16(s->ptr(r + song::trk::kObject)));
    return n > 0 && object_bytes(n) ? n : -1;
}

bool EnvRevealObject(uint8_t* c, int32_t n) {
    uint8_t* o = c ? object_bytes(n) : nullptr;
    if (!o) return false;
    const int layer = I16(o + obj::kLayer);
    const int shown = view::ContentI16(c, content::kLayer);
    if (shown != 0 && layer != 1 && layer != shown && layer >= 0) {
        if (layer < env::EnvLayerCount())
            EnvShowLayer(c, layer);
        else
            view::SetContentU16(c, content::kLayer, uint16_t(layer));
    }
    deselect_all();
    if ((o = object_bytes(n))) o[obj::kState] = 1;
    env::EnvObjects().current_instrument = int16_t(n);
    EnvScrollObjectIntoView(c, n);
    invalidate(c);
    view::PostMsg(520);
    return true;
}

void EnvScrollObjectIntoView(uint8_t* c, int32_t n) {
    const uint8_t* o = nullptr;
    // Outside the visible area it is scrolled to the middle of the window.
    if (gui::HWND h = window_of(c); h && (o = object_bytes(n))) {
        const gui::Rect r = gui::GetClientRect(h);
        const int32_t x = I16(o + obj::kX), y = I16(o + obj::kY);
        // The objects' area is the client area right of the inspector, its left edge at the
        // scroll position; the whole box must show.
        const int32_t hs = int32_t(view::ContentU32(c, content::kHPosition)), vs = v_scroll(c);
        const int32_t area = std::max<int32_t>(1, r.width() - kEnvInspectorWidth);
        const int32_t right = x + std::max<int32_t>(1, I16(o + obj::kWidth)),
                      bottom = y + std::max<int32_t>(1, I16(o + obj::kHeight));
        if (x < hs || right > hs + area || y < vs || bottom > vs + r.height()) {
            view::SetContentU32(c, content::kHPosition, uint32_t(std::max(0, x - area / 2)));
            view::SetContentU32(c, content::kVPosition, uint32_t(std::max(0, y - r.height() / 2)));
        }
    }
}

int EnvShowLayer(uint8_t* c, int n) {
    if (!c) return 0;
    if (n < 0 || n >= env::EnvLayerCount()) {
        app::ShowAlert(1, kAlertNoSuchLayer);
        n = 0;
    }
    const int shown = view::ContentI16(c, content::kLayer);
    if (shown != n) g_previous_layer = shown;
    view::SetContentU16(c, content::kLayer, uint16_t(n));
    invalidate(c);
    view::PostMsg(520);
    return n;
}

int EnvPreviousLayer() {
    return g_previous_layer;
}

int EnvWindowLayer(const uint8_t* c) {
    if (auto f = EnvironmentWindow().layer_of) return f(c);
    const int layer = view::ContentI16(c, content::kLayer);
    return layer < 0 || layer >= content::kLayerNotChosen ? 0 : layer;
}

void EnvPointToObjects(const uint8_t* c, int32_t* x, int32_t* y) {
    *x += h_scroll(c);
    *y += v_scroll(c);
}

int32_t EnvObjectAtPoint(const uint8_t* c, int32_t x, int32_t y) {
    const int layer = EnvWindowLayer(c);
    int32_t found = -1;
    for_each_object([&](int32_t n, uint8_t* o) {
        if (audio(o) || hidden(o) || !on_layer(o, layer)) return;
        const Box b = box_of(c, o);
        const int32_t label = o[obj::kType] == env::kEnvTypeFader ? 0 : kLabelHeight;
        if (x >= b.x && x < b.x + b.w && y >= b.y && y < b.y + b.h + label) found = n;
    });
    return found;
}

int EnvOutletAtPoint(const uint8_t* c, int32_t n, int32_t x, int32_t y) {
    const uint8_t* o = object_bytes(n);
    if (!o || !has_outlets(o) || view::ContentU16(c, content::kWidth) == 0) return -1;
    const Box b = box_of(c, o);
    if (x < b.x + b.w - kOutletStrip || x >= b.x + b.w || y < b.y || y >= b.y + b.h) return -1;
    return int((y - b.y - 2) / kOutletStep);
}

EnvCableAt EnvCableAtPoint(const uint8_t* c, int32_t x, int32_t y) {
    EnvCableAt found;
    for_each_shown_cable(c, EnvWindowLayer(c), [&](const ShownCable& cable, const uint8_t*) {
        if (route_hit(cable.route, x, y)) found = EnvCableAt{cable.object, cable.offset};
    });
    return found;
}

EnvPlace EnvNewObjectPlace(const uint8_t* c, int type) {
    // The search starts at the object area's visible top left, in object coordinates.
    const env::EnvSpot at =
        env::EnvFreePlaceForType(EnvWindowLayer(c), type, int32_t(view::ContentU32(c, content::kHPosition)),
                                 int32_t(view::ContentU32(c, content::kVPosition)));
    return EnvPlace{at.x, at.y};
}

void EnvGiveNewObjectPort(int32_t n) {
    uint8_t* o = object_bytes(n);
    const int port = EnvironmentWindow().new_object_port ? EnvironmentWindow().new_object_port() : 0;
    if (o && port > 0 && env::EnvObjectHasChannel(o))
        o[obj::kPort] = uint8_t((o[obj::kPort] & 0x80) | (port & 0x7F));
}

int32_t EnvCreateObjectOfType(uint8_t* c, int type, int fader_style) {
    if (!S() || type < 0 || type >= env::kEnvTypeCount) return -1;
    const EnvPlace at = EnvNewObjectPlace(c, type);
    if (undo_step("Create Object") == 1) return -1;
    if (type != env::kEnvTypeAlias && type != env::kEnvTypeMacro) deselect_all();
    const song::Addr slot = env::EnvCreateObject(type, -1, -1, 0);
    if (!slot) return -1;
    const int32_t n = int32_t(slot - song::TableStart(S(), song::kTableEnvironment));
    uint8_t* o = object_bytes(n);
    if (!o) return -1;
    platform::put_le16(o + obj::kX, uint16_t(at.x));
    platform::put_le16(o + obj::kY, uint16_t(at.y));
    const int layer = EnvWindowLayer(c);
    if (layer > 1) platform::put_le16(o + obj::kLayer, uint16_t(layer));
    if (type == env::kEnvTypeAlias) {
        const int32_t current = env::EnvObjects().current_instrument;
        if (current > 0) env::AliasInit(o, current);
        if (const uint8_t* r = object_bytes(env::AliasReferenceOf(current));
            r && r[obj::kType] == env::kEnvTypeFader)
            std::memcpy(o + env::alias::kValue, r + env::fader::kValue, 2);
    }
    if (type == env::kEnvTypeFader) {
        // A plain fader: control change 7 on channel 1 in and out, value 127 of 0 to 127.
        o[142] = 0xB0, o[147] = 7, o[148] = 0xB0, o[153] = 7, o[154] = uint8_t(fader_style);
        o[158] = 0, o[159] = 127;
        platform::put_le16(o + 166, uint16_t(fader_style == 8 || fader_style == 14 ? 0 : 127));
        env::EnvFaderFitExtraBlock(n);
        o = object_bytes(n);
        if (!o) return -1;
    }
    if (type == env::kEnvTypeMacro) {
        // A macro is made of the selection; without one it goes again.
        o[obj::kState] = 0;
        if (env::MacroPackSelection(n) != 0) {
            song::seqdelete(song::kTableEnvironment, n);
            invalidate(c);
            view::PostMsg(66);
            return -1;
        }
        if (!(o = object_bytes(n))) return -1;
        deselect_all();
        if (!(o = object_bytes(n))) return -1;
    }
    if (type == env::kEnvTypeAudio)
        if (auto f = EnvironmentWindow().new_audio_channel) f(n);
    EnvGiveNewObjectPort(n);
    if (!(o = object_bytes(n))) return -1;
    o[obj::kState] = 1;
    env::EnvObjects().current_instrument = int16_t(n);
    app::MarkCurrentSongChanged();
    // A place past the window's right or lower edge is scrolled into view.
    EnvRevealObject(c, n);
    view::PostMsg(66);
    return n;
}

int32_t EnvNewAudioObjectCommand() {
    if (!S()) return -1;
    if (view::EditorWindow* w = view::EditorWindowOfRecord(app::ActiveWindowRecord());
        w && view::ContentType(w->content()) == kEnvironmentTypeWord)
        return EnvCreateObjectOfType(w->content(), env::kEnvTypeAudio);
    const int32_t folder = int16_t(song::HeaderU16(S(), song::hdr::kCurrentFolder));
    const int track = int16_t(song::HeaderU16(S(), song::hdr::kCurrentTrack));
    if (track < 1 || track > song::GetFolderTrackCount(folder)) {
        app::ShowAlert(1, "[1][No track selected in|current folder][OK]");
        return -1;
    }
    if (undo_step("Create Object") == 1) return -1;
    const song::Addr slot = env::EnvCreateObject(env::kEnvTypeAudio, -1, -1, 0);
    if (!slot) return -1;
    const int32_t n = int32_t(slot - song::TableStart(S(), song::kTableEnvironment));
    // Not on the type's one default spot, where the last new one stands.
    env::EnvMoveToFreePlace(n);
    if (auto f = EnvironmentWindow().new_audio_channel) f(n);
    uint8_t* o = object_bytes(n);
    if (!o) return -1;
    o[obj::kState] = 1;
    env::EnvObjects().current_instrument = int16_t(n);
    midi::SetTrackObject(track, folder, n, 0);
    app::MarkCurrentSongChanged();
    view::PostSongMsg(69); // the tracks changed
    view::PostMsg(66);
    return n;
}

namespace {

// The objects with an automation mode that the fader's cables lead to, through objects that only
// pass its events on (the first cable of each).
std::vector<int32_t> fader_automated_targets(int32_t n) {
    std::vector<int32_t> found;
    const uint8_t* f = object_bytes(n);
    if (!f) return found;
    const int32_t from = int16_t(platform::le16(f + obj::kCableOffset)), count = cable_count(f);
    for (int32_t k = 0; k < count; ++k) {
        f = object_bytes(n);
        int32_t dest = f ? I16(f + from + k * int32_t(obj::kCableRecord)) : 0;
        for (int hop = 0; hop < kMostTouchHops && dest > 0 && !(dest & 3) && dest != n; ++hop) {
            const uint8_t* d = object_bytes(dest);
            if (!d) break;
            const int type = d[obj::kType];
            if (type == env::kEnvTypeInstrument || type == env::kEnvTypeMappedInstrument ||
                type == env::kEnvTypeAudio) {
                if (std::find(found.begin(), found.end(), dest) == found.end()) found.push_back(dest);
                break;
            }
            dest = cable_count(d) > 0 ? I16(d + int16_t(platform::le16(d + obj::kCableOffset))) : 0;
        }
    }
    return found;
}

} // namespace

void EnvFaderTouch(int32_t n, bool touched) {
    const uint8_t* f = object_bytes(n);
    if (!f || f[obj::kType] != env::kEnvTypeFader) return;
    // Only controller and mixer outputs name a parameter of the object they reach.
    const int status = f[142], number = f[147] & 0x7F;
    if ((status & 0xF0) != 0xB0 && (status & 0xF0) != 0x50) return;
    for (int32_t object : fader_automated_targets(n)) {
        const uint8_t* o = object_bytes(object);
        const int mode = o ? env::AutomationModeOf(o) : env::kAutomationOff;
        if (mode >= env::kAutomationTouch && mode <= env::kAutomationWrite)
            MixerSetParameter(object, status, number, touched ? 1 : 0, 0,
                              env::kMixerTouchFlag | (touched ? 1 : 0));
        else if (!touched)
            AutomationLearnControl(object, number, false); // its mode changed while the fader was held
    }
}

void EnvSetFaderValue(int32_t n, int value, bool send) {
    uint8_t* o = object_bytes(n);
    if (!o || o[obj::kType] != env::kEnvTypeFader) return;
    const int lo = o[env::fader::kMinimum], hi = std::max<int>(lo, env::EnvFaderMaximum(o)),
              v = std::clamp(value, lo, hi);
    platform::put_le16(o + 166, uint16_t(v));
    o[163] |= 0x04; // redraw pending
    const int second = int(platform::le32(o + 174) & 0x7F);
    if (!send) return;
    // What the fader puts out goes on from it: into the objects its cables lead to. (Fed into the
    // fader itself, a second value at the same stopped position reads as its own feedback.)
    const int32_t from = int16_t(platform::le16(o + obj::kCableOffset)), count = cable_count(o);
    for (int32_t k = 0; k < count; ++k) {
        const uint8_t* f = object_bytes(n);
        const int32_t dest = f ? I16(f + from + k * int32_t(obj::kCableRecord)) : 0;
        if (dest > 0 && !(dest & 3) && object_bytes(dest)) SendSequenceEventThroughObject(n, dest, v, second);
    }
}

namespace {

// The widgets of the shown layer whose values the engine changed since they were drawn: faders
// (bit 2 of byte 163) and monitors (bit 2 of byte 161); their bits are taken.
bool widgets_changed(const uint8_t* c) {
    const int layer = EnvWindowLayer(c);
    bool changed = false;
    for_each_object([&](int32_t, uint8_t* o) {
        uint32_t at = 0;
        if (o[obj::kType] == env::kEnvTypeFader && I16(o) > int32_t(env::fader::kBits))
            at = env::fader::kBits;
        else if (o[obj::kType] == env::kEnvTypeMonitor && I16(o) >= int32_t(kMonitorBytes))
            at = kMonitorRedraw;
        if (!at || !(o[at] & 0x04)) return;
        // The engine's thread sets the bit: it is taken in one step.
        std::atomic_ref<uint8_t>(o[at]).fetch_and(uint8_t(~0x04));
        if (!hidden(o) && on_layer(o, layer)) changed = true;
    });
    return changed;
}

} // namespace

int32_t EnvWindowContent(uint8_t* c, int32_t x, int32_t y, int32_t unused, int32_t mode) {
    if (!c) return 0;
    if (mode == view::kProcDelivery) {
        if (auto f = EnvironmentWindow().audio_delivery) f(c);
        if (S() && widgets_changed(c)) invalidate(c);
        for (const view::InternalMessage* m = view::DeliveredMessages(); m->code; ++m)
            if (m->song == S() && concerns_window(m->code)) {
                invalidate(c);
                break;
            }
        return 0;
    }
    (void)x, (void)y, (void)unused;
    if (mode == 0 && S()) {
        // A layer word that follows takes, when drawn, the layer of the selected track's object.
        if (const int16_t word = view::ContentI16(c, content::kLayer);
            word >= content::kLayerNotChosen || word < 0)
            if (const int32_t n = EnvSelectedTrackObject(); n > 0 && object_bytes(n)) {
                view::SetContentU16(c, content::kLayer,
                                    uint16_t(std::max<int>(0, I16(object_bytes(n) + obj::kLayer))));
                EnvRevealObject(c, n);
            }
        {
            ObjectArea area;
            draw_window(c);
        }
        EnvDrawInspector(c);
        // The strips' drawing takes the window's clicks: they come here, and audio objects go on.
        attach_click(c);
    }
    return 0;
}

namespace {

// The object chooser's group of an object type (audio objects and Multi Instr. go apart).
const char* chooser_group_of_type(int type) {
    switch (type) {
    case env::kEnvTypeInstrument:
        return "MIDI Instruments";
    case env::kEnvTypeMappedInstrument:
        return "Mapped Instruments";
    case env::kEnvTypeChannelSplitter:
        return "Splitters";
    case env::kEnvTypeFader:
    case env::kEnvTypeGmMixer:
        return "Faders";
    case env::kEnvTypeKeyboard:
    case env::kEnvTypeMonitor:
        return "MIDI Graphics";
    case env::kEnvTypeArpeggio:
    case env::kEnvTypeDelayLine:
    case env::kEnvTypeVoiceLimiter:
    case env::kEnvTypeChordMemorizer:
    case env::kEnvTypeTransformer:
    case env::kEnvTypeTouchTracks:
        return "MIDI Effects";
    case env::kEnvTypeInternal:
        return "Internal";
    case env::kEnvTypeMacro:
        return "Macros";
    default:
        return "Others";
    }
}

// An audio object's group by the kind of the channel it plays (the audio side tells it).
const char* chooser_audio_group(int32_t n, const uint8_t* o) {
    int kind = -1, index = 0;
    const auto channel = env::AutomationKeys().audio_channel;
    if (!channel || !channel(S(), n, o, &kind, &index)) return "Audio Deactivated";
    static constexpr const char* kKinds[] = {"Audio Track",  "Audio Input", "Audio Aux",   "Audio Instrument",
                                             "Audio Output", "Audio Bus",   "Audio Output"};
    return kind >= 0 && kind < int(std::size(kKinds)) ? kKinds[kind] : "Audio Others";
}

// A name as a menu shows it: without its leading blanks, an '&' no mnemonic.
std::string chooser_title(const char* name) {
    std::string t;
    for (const char* p = name; *p; ++p)
        t += *p == '&' ? std::string("&&") : std::string(1, *p);
    t.erase(0, std::min(t.find_first_not_of(' '), t.size()));
    return t.empty() ? std::string("-") : t;
}

} // namespace

std::unique_ptr<app::FileListNode> EnvObjectChooserMenu(int32_t current, app::FileListNode** marked) {
    auto menu = app::FileListFolderInit("Objects");
    if (marked) *marked = nullptr;
    if (!S()) return menu;
    env::EnvObjects().refresh_request = true;
    env::EnvRefreshAfterChange();
    std::vector<std::pair<std::string, app::FileListNode*>> groups;
    auto item = [&](app::FileListNode* to, const std::string& title, int32_t value) {
        auto node = app::FileListNodeInit(title);
        node->value = value;
        app::FileListNode* made = app::FileListInsert(to, std::move(node), 0x7fffffff);
        if (marked && value == current) *marked = made;
        return made;
    };
    auto group = [&](const std::string& title) {
        for (auto& [name, node] : groups)
            if (name == title) return node;
        app::FileListNode* made = app::FileListInsert(menu.get(), app::FileListFolderInit(title), 0x7fffffff);
        groups.push_back({title, made});
        return made;
    };
    auto shown = [](const uint8_t* o) { return o && int8_t(o[obj::kState]) >= 0; };
    // Objects 32 and up, then 4 and 8, into their groups, in the order of the sorted list.
    std::vector<int32_t> order;
    for (int32_t n = env::EnvSortedInstrumentNext(0), guard = 0; n != env::kSortedListEnd && guard < 100000;
         n = env::EnvSortedInstrumentNext(n), ++guard)
        if (n >= 32) order.push_back(n);
    for (int32_t n : {4, 8})
        if (const uint8_t* o = object_bytes(n); shown(o) && !(o[obj::kFlags138] & 1)) order.push_back(n);
    for (int32_t n : order) {
        const uint8_t* o = object_bytes(n);
        if (!shown(o)) continue;
        const int type = o[obj::kType];
        if (type == env::kEnvTypeNoOutput) continue;
        const std::string name = chooser_title(env::EnvObjectDisplayName(o));
        if (type == env::kEnvTypeAudio) {
            item(group(chooser_audio_group(n, o)), name, n);
        } else if (type == env::kEnvTypeMultiInstrument) {
            // The Multi Instr. heads its own group: all its channels, then each subchannel.
            app::FileListNode* own = group(name);
            item(own, "All MIDI Channels", n);
            std::vector<std::pair<int, int32_t>> subs;
            for_each_object([&](int32_t k, uint8_t* sub) {
                if (env::IsSubchannelObject(sub, n)) subs.push_back({sub[obj::kChannel], k});
            });
            std::sort(subs.begin(), subs.end());
            for (const auto& [channel, k] : subs)
                if (const uint8_t* sub = object_bytes(k))
                    item(own, chooser_title(env::EnvObjectDisplayName(sub)), k);
        } else {
            item(group(chooser_group_of_type(type)), name, n);
        }
    }
    // After a line the click, the placeholder and the sequencer's own input as plain items.
    bool line = false;
    for (int32_t n : {12, 0, 16}) {
        const uint8_t* o = object_bytes(n);
        if (!o || (n != 0 && !shown(o))) continue;
        if (!line) {
            auto separator = app::FileListNodeInit("-");
            separator->flags |= app::kFileListSeparator;
            separator->value = -1;
            app::FileListInsert(menu.get(), std::move(separator), 0x7fffffff);
            line = true;
        }
        item(menu.get(), chooser_title(env::EnvObjectDisplayName(o)), n);
    }
    return menu;
}

int32_t EnvChooseObject(gui::HWND window, int32_t x, int32_t y, int32_t current) {
    app::FileListNode* marked = nullptr;
    auto menu = EnvObjectChooserMenu(current, &marked);
    int32_t chosen = -1;
    app::FileListPopupMenu(
        menu.get(), x, y,
        [&](app::FileListNode* node) {
            if (node && !node->is_separator() && !node->is_folder()) chosen = node->value;
        },
        marked, nullptr, window);
    return chosen >= 0 && object_bytes(chosen) ? chosen : -1;
}

// A name's width in the label font, also while nothing is drawn (an import places its objects
// before any window is painted): then a one-pixel surface lends its fonts for the measure.
static int32_t env_label_width(const char* name) {
    app::GdiState& g = app::Gdi();
    app::GdiDevice* const before = g.device;
    static gui::DrawSurface* measure_surface = nullptr;
    static view::SurfaceDevice* measure_device = nullptr;
    if (!before) {
        if (!measure_surface) {
            measure_surface = new gui::DrawSurface(1, 1);
            measure_device = new view::SurfaceDevice(*measure_surface);
        }
        app::SetGdiDevice(measure_device);
    }
    const int32_t saved = app::SetFontSize(100);
    const int32_t w = app::TextWidth(name);
    app::SetFontSize(saved);
    if (!before) app::SetGdiDevice(nullptr);
    return w;
}

int EnvSendFaderValues(bool selected_only, bool without_sysex) {
    if (!S()) return 0;
    std::vector<int32_t> faders;
    for_each_object([&](int32_t n, uint8_t* o) {
        if (o[obj::kType] != env::kEnvTypeFader || hidden(o) || (selected_only && !selected(o))) return;
        if (without_sysex && o[env::fader::kOut] >= 0xF0) return;
        faders.push_back(n);
    });
    int sent = 0;
    for (int32_t n : faders) {
        uint8_t* o = object_bytes(n);
        if (!o) continue;
        // A value outside the fader's range (a damaged or foreign record) is not sent.
        const int lo = o[env::fader::kMinimum], hi = std::max<int>(lo, env::EnvFaderMaximum(o)),
                  v = int16_t(platform::le16(o + env::fader::kValue));
        if (v < lo || v > hi) continue;
        EnvSetFaderValue(n, v, true);
        ++sent;
    }
    return sent;
}

namespace {

// Select All answered by the environment window, else by the editor hook installed before it.
bool (*g_env_select_all_next)(uint8_t*) = nullptr;

bool env_window_select_all(uint8_t* content) {
    return EnvSelectAll(content) || (g_env_select_all_next && g_env_select_all_next(content));
}

} // namespace

void InstallEnvironmentWindow() {
    view::SetTemplateProcedure(kEnvironmentTemplate, EnvWindowContent);
    // The resend commands: every fader (or the selected ones) sends its value again.
    struct Resend {
        int number;
        bool selected_only, without_sysex;
    };
    static constexpr Resend kResends[] = {
        {541, false, false}, {38, false, true}, {167, false, true}, {166, true, false}};
    for (const Resend& r : kResends)
        view::SetCommandHandler(
            r.number,
            [](int a) -> int {
                if (a & 0x300) return (a & 0x100) && S() ? 1 : 0;
                const Resend& r = kResends[a & 0xFF];
                EnvSendFaderValues(r.selected_only, r.without_sysex);
                return 1;
            },
            uint16_t(&r - kResends));
    view::SetCommandHandler(
        142,
        [](int a) -> int {
            if (a & 0x300) return (a & 0x100) && S() ? 1 : 0;
            return EnvNewAudioObjectCommand() >= 0 ? 1 : 0;
        },
        0);
    env::EnvObjects().label_width = env_label_width;
    for (int command = kEnvFirstTemplateCommand; command <= kEnvLastTemplateCommand; ++command)
        view::SetCommandHandler(
            command,
            [](int a) -> int {
                if (a & 0x300) return (a & 0x100) && S() ? 1 : 0;
                view::EditorWindow* w = view::EditorWindowOfRecord(app::ActiveWindowRecord());
                return EnvApplyTemplateCommand(w ? w->content() : nullptr,
                                               kEnvFirstTemplateCommand + (a & 0xFF)) >= 0;
            },
            uint16_t(command - kEnvFirstTemplateCommand));
    if (view::DefaultSetupHooks().select_all != env_window_select_all) {
        g_env_select_all_next = view::DefaultSetupHooks().select_all;
        view::DefaultSetupHooks().select_all = env_window_select_all;
    }
    view::DefaultSetupHooks().clipboard = [](uint8_t* content, int what, bool ask) {
        return IsEnvironmentContent(content) ? EnvClipboardCommand(content, what, ask) : -2;
    };
    env::EnvCableHooks& h = env::EnvCables();
    h.undo_step = [](int type, const char* text) {
        view::SetPendingUndoText(text);
        return view::MakeUndoStep(type, 0);
    };
    h.set_undo_text = [](const char* text) { view::SetPendingUndoText(text); };
    h.post_message = [](int message) { view::PostMsg(uint16_t(message)); };
    h.song_changed = [] { app::MarkCurrentSongChanged(); };
    // A cable's look changed: the windows showing it draw again.
    h.draw_cable = [](int32_t, uint32_t, bool) { view::PostMsg(66); };
    env::EnvMultiWindow().front_layer = front_layer;
    // A double click on a track's object opens the environment at that object.
    ArrangeWindowHooks().open_environment = [](int32_t object) {
        app::WindowRecord* r = view::OpenWindowOfType(kEnvironmentTypeWord, -1);
        if (r && r->content && object > 0) EnvRevealObject(static_cast<uint8_t*>(r->content), object);
    };
    env::EnvMultiWindow().redraw = [] { view::PostMsg(66); };
    // Held on a track's instrument, the arrange offers the objects to play it.
    ArrangeWindowHooks().choose_instrument = [](uint8_t* content, int32_t folder, int track, int32_t x,
                                                int32_t y) {
        const view::EditorWindow* w = view::EditorWindowOfContent(content);
        const int32_t current = midi::TrackObjectOf(track, folder);
        return EnvChooseObject(w && w->record ? w->record->window : nullptr, x, y, current);
    };
    // Packing with Alt alone held offers to protect the new macro.
    env::MacroWindow().ask_protect = [] {
        if ((modifiers() & (kModAltKey | kModShiftKey | kModCtrlKey)) != kModAltKey) return false;
        return app::ShowAlert(
                   1, "[1][Do you want to protect the Macro?|A protected Macro cannot be unpacked. "
                      "Don't forget to make a copy of the source objects!][Don't protect|Protect]") == 2;
    };
}

} // namespace mizar::editors
