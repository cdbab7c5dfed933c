/*
 * Shows and edits a sampler instrument in a window with a menu bar, a keyboard with zone bars, and
 * two columns of zone and group blocks. Each open window has a Slot, found by its window record;
 * drawing it through layout() also fills a list of hit boxes, and clicks, drags and popups find
 * their target in that list. Edits go through set_field, switch_click or list_click, which store
 * the value and then let the editor commands apply the field's rules. Menus and key commands meet
 * in run(), which both answers whether a command is available and carries it out. State shared by
 * all windows, such as an instrument waiting for its window, lies in one EditorState. Changes only
 * invalidate the window; the view engine calls content_proc to draw it.
 */
#include "sampler/windows/instrument_editor_window.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

#include "app/mouse_input.h"
#include "app/platform/alert.h"
#include "app/platform/error_reports.h"
#include "app/platform/gdi.h"
#include "app/window_management.h"
#include "app/window_record.h"
#include "audio/files/pool_entry.h"
#include "midiengine/note_play.h"
#include "platform/core/byteorder.h"
#include "platform/gui/application.h"
#include "platform/gui/file_dialog.h"
#include "platform/gui/file_selector.h"
#include "platform/gui/menu.h"
#include "platform/gui/window.h"
#include "sampler/convert/rex_import.h"
#include "sampler/instrument.h"
#include "sampler/instrument_editor_commands.h"
#include "sampler/instrument_folder.h"
#include "sampler/keymap.h"
#include "sampler/load_multiple.h"
#include "sampler/rex_support.h"
#include "sampler/sample_memory.h"
#include "sampler/sampler_prefs.h"
#include "sampler/sampler_state.h"
#include "viewengine/command_catalogue.h"
#include "viewengine/editor_windows.h"
#include "viewengine/key_commands.h"
#include "viewengine/messages.h"
#include "viewengine/text_fields.h"

namespace mizar::sampler {

namespace {

namespace content = view::content;

// Colours are written as 0xRRGGBB here; colour() turns them round just before they reach the
// drawing calls.
constexpr uint32_t kBack = 0xE8E8E8, kListBack = 0xF4F4F4, kMenuBack = 0xD8D8D8, kStripBack = 0xC8C8C8,
                   kBlockBack = 0xFFFFFF, kHeaderBack = 0xDCE4EE, kSelected = 0x3C6EB4, kText = 0x000000,
                   kFieldBack = 0xFFFFF0, kBar = 0x7FA0C8, kBarSelected = 0x1E4A8C, kPressed = 0xE0A040,
                   kWhite = 0xFFFFFF, kBlack = 0x202020, kGrey = 0x808080;
// The editor's own modifier bits, built by modifier_word() and tested by the click functions;
// other callers of InstrumentEditorClick must pass the same values.
constexpr int kModCtrl = 1, kModShift = 4;
// The column positions are client pixels; the label and field positions below count from the left
// edge of a block, so both columns share them.
constexpr int32_t kZoneColumn = 7, kGroupColumn = kZoneColumn + 320;
constexpr int32_t kLabelX = 6, kField1X = 76, kLabel2X = 156, kField2X = 226;
constexpr int32_t kWhiteHeight = 54, kBlackHeight = 36, kKeyboardTop = 4, kBarsTop = 60;
constexpr int32_t kDefaultHZoom = 21; // white keys 7 pixels wide: the keyboard fits the window
constexpr int32_t kSplitterBand = 4;
constexpr int32_t kFileFieldWidth = 218, kGroupListWidth = 149, kTriggerListWidth = 91, kKindListWidth = 34;
constexpr int kMenuCount = 5;
constexpr int32_t kFontSize = 10; // 10-pixel text: labels fit the 70 pixels before the first field
constexpr const char* kMenuTitles[kMenuCount] = {" Instrument ", " Edit ", " Zone ", " Group ", " View "};
// One entry more than there are menus, so that entry m + 1 closes title m: " Instrument " reaches
// from 4 to 84 and is 80 pixels wide.
constexpr int32_t kMenuX[kMenuCount + 1] = {4, 84, 124, 168, 218, 262};
constexpr const char* kAlertSave = "[1][Save changes to KVQ instrument|\"@\"?][Don't save|Save]";
constexpr const char* kOutputs[11] = {"Main", "3-4", "5-6", "7-8", "9-10", "11",
                                      "12",   "13",  "14",  "15",  "16"};
constexpr const char* kKinds[5] = {"-----", "Note:", "Group:", "Ctrl.:", "Bend.:"};
constexpr const char* kTriggers[2] = {"Key Down", "Key Release"};

// Swaps red and blue and sets the top byte to 2: 0x3C6EB4 becomes 0x02B46E3C.
uint32_t colour(uint32_t rgb) {
    return 0x02000000u | (rgb & 0xFF) << 16 | (rgb & 0xFF00) | (rgb >> 16 & 0xFF);
}

// One open editor and what its last drawing placed where.
struct Slot {
    app::WindowRecord* record = nullptr;
    SamplerEditorContent ed;
    // Rebuilt by each layout(), in drawing order, and searched from the end. The entries point at
    // zones and groups without owning them.
    std::vector<InstrumentEditorHit> hits;
    // One entry more than there are keys: key_x[128] is the right end of the keyboard, needed for
    // a zone that reaches up to key 127.
    int32_t key_x[129] = {};
    // The row labels last drawn for each open block. The address only serves as a key for looking
    // them up, and each layout() starts the map anew.
    std::map<const SamplerObject*, std::vector<std::string>> labels;
    // Both in pixels: how far the list is moved up, and the full height of its content, which
    // limits the scrolling.
    int32_t scroll = 0, list_height = 0;
    uint8_t h_zoom = kDefaultHZoom, v_zoom = 0;
    std::string missing; // the instrument the title names when it was not found
    // The handlers the window had before attach() put close_query and destroy in their place; both
    // pass the call on to them.
    app::WindowHandler base_close = nullptr, base_destroy = nullptr;
    // The typed entry over a value field or a name.
    gui::HWND entry = nullptr;
    SamplerObject* entry_object = nullptr;
    int32_t entry_offset = -1; // -1 the name
};

// The slots are held by pointer because their redraw callbacks keep the address of a Slot, which
// must not move when the list grows.
struct EditorState {
    std::vector<std::unique_ptr<Slot>> slots;
    // Set only while InstrumentEditorOpen opens a window; slot_for_content takes it for the new
    // slot. Null means that the window must find its instrument itself.
    SamplerInstrument* pending = nullptr;
    void* pending_plugin = nullptr;
    // The key map height a new window starts with; splitter_drag() writes the last height chosen
    // in any editor here.
    int32_t template_key_map_height = kKeyMapDefaultHeight;
    int32_t quiet_closes = 0; // above 0 while the program closes editors itself
};

EditorState& S() {
    static EditorState s;
    return s;
}

// Null for a record that is not an editor, or whose slot destroy() has already removed; callers
// treat that as nothing to do.
Slot* slot_of(const app::WindowRecord* r) {
    for (auto& s : S().slots)
        if (s->record == r) return s.get();
    return nullptr;
}

// For key commands, which name no window: the active window if it is an editor, or else the
// current record's editor.
Slot* active_slot() {
    if (Slot* s = slot_of(app::ActiveWindowRecord())) return s;
    if (Slot* s = slot_of(app::CurrentWindowRecord())) return s;
    return nullptr;
}

void invalidate(Slot& s) {
    if (s.record && s.record->window) gui::InvalidateRect(s.record->window, nullptr, false);
}

// The window keeps its instrument's place in the instrument menu (1-based, 0 none) in content
// bytes a screenset stores, so that a window reopened with the song finds its instrument again.
void remember_instrument(Slot& s) {
    if (!s.record || !s.record->content) return;
    // Index -1, not in the menu, is stored as 0, and menu place 4 is stored as 5; slot_for_content
    // takes the 1 off again.
    const int32_t index = s.ed.instrument ? SamplerInstrumentMenuIndex(s.ed.instrument, true) : -1;
    platform::put_le32(static_cast<uint8_t*>(s.record->content) + content::kArea52,
                       uint32_t(index >= 0 ? index + 1 : 0));
}

// Title and remembered menu place are renewed together, since a save, a rename or another
// instrument can change both.
void set_title(Slot& s) {
    if (s.record) view::SetWindowTitleText(s.record, s.ed.title);
    remember_instrument(s);
}

// Puts another instrument, or none, into the window. It asks nothing about unsaved changes, so
// callers go through may_leave() first or have otherwise dealt with the old instrument.
void show(Slot& s, SamplerInstrument* in) {
    SamplerEditorShow(s.ed, in);
    s.scroll = 0;
    s.missing.clear();
    set_title(s);
    invalidate(s);
}

// ---- Text of fields ----

std::string note_name(int32_t key) {
    // Key 60 gives "C3", key 0 "C-2" and key 127 "G8"; parse_value() reads these names back with
    // the same octave shift of 2.
    static constexpr const char* kNames[12] = {"C",  "C#", "D",  "D#", "E",  "F",
                                               "F#", "G",  "G#", "A",  "A#", "B"};
    key = std::clamp(key, 0, 127);
    return std::string(kNames[key % 12]) + std::to_string(key / 12 - 2);
}

// A plus sign stands before positive values only. With `digits` the number is padded with zeros,
// and a negative one gets one place more for its sign: with 4 digits, 25 gives "+0025", -25 gives
// "-0025" and 0 gives "0000".
std::string signed_text(int32_t v, int digits = 0) {
    char b[24];
    if (digits > 0)
        std::snprintf(b, sizeof b, v > 0 ? "+%0*d" : "%0*d", digits + (v < 0 ? 1 : 0), v);
    else
        std::snprintf(b, sizeof b, v > 0 ? "+%d" : "%d", v);
    return b;
}

// How a value field is stored and shown.
enum class Fmt { Plain, Signed, Signed4, Note, Frame };
// `min` and `max` are the limits set_field() clamps to. With `frame` set the value is not stored
// directly but goes through SamplerEditorFrameShown and SamplerEditorFrameEdited.
struct FieldInfo {
    int size = 1; // 1 or 4 bytes
    bool is_signed = false;
    int32_t min = 0, max = 127;
    Fmt fmt = Fmt::Plain;
    bool frame = false;
};

// The object's kind is tested first, because the same offset is a different field in a zone and in
// a group. An offset not listed counts as an unsigned byte from 0 to 127, so a new field of
// another size or sign needs a case here before it is drawn.
FieldInfo field_info(const SamplerObject* o, int32_t offset) {
    if (o->kind() == kKindZone) {
        switch (offset) {
        case zone::kKeyNote:
        case zone::kKeyLow:
        case zone::kKeyHigh:
            return {1, false, 0, 127, Fmt::Note};
        case zone::kCoarseTune:
        case zone::kFineTune:
        case zone::kLoopTune:
            return {1, true, -50, 50, Fmt::Signed};
        case zone::kVolume:
            return {1, true, -96, 12, Fmt::Signed};
        case zone::kPan:
            return {1, true, -100, 100, Fmt::Signed};
        case zone::kScale:
            return {1, true, -6, 6, Fmt::Signed};
        case zone::kSampleStart:
        case zone::kSampleEnd:
        case zone::kLoopStart:
        case zone::kLoopEnd:
            return {4, false, 0, 99'999'999, Fmt::Frame, true};
        case zone::kLoopCrossfade:
            return {4, false, 0, 9999, Fmt::Plain};
        default:
            return {1, false, 0, 127, Fmt::Plain};
        }
    }
    switch (offset) {
    case group::kVolume:
        return {1, true, -96, 12, Fmt::Signed};
    case group::kPan:
        return {1, true, -100, 100, Fmt::Signed};
    case group::kSelectNote:
    case group::kKeyLow:
    case group::kKeyHigh:
        return {1, false, 0, 127, Fmt::Note};
    // The two limits of the bend selection, drawn by draw_select_row; unlike the controller limits
    // 86 and 87 they are signed.
    case 94:
    case 95:
        return {1, true, -128, 127, Fmt::Plain};
    case group::kReleaseDecay:
        return {4, false, 0, 9999, Fmt::Plain};
    // 56, 60, 64 and 68 are the four fields of row 21 in draw_group_rows; 64 has the narrower
    // range and no padding with zeros.
    case 56:
    case 60:
    case 68:
        return {4, true, -9999, 9999, Fmt::Signed4};
    case 64:
        return {4, true, -50, 50, Fmt::Signed};
    // The two fields of row 22 in draw_group_rows.
    case 41:
    case 43:
        return {1, true, -50, 50, Fmt::Signed};
    default:
        return {1, false, 0, 127, Fmt::Plain};
    }
}

// 64 bits wide so that signed and unsigned 32-bit fields both come out unchanged.
int64_t stored_value(const SamplerObject* o, int32_t offset) {
    const FieldInfo f = field_info(o, offset);
    if (f.size == 4) return f.is_signed ? int64_t(o->s32(offset)) : int64_t(o->u32(offset));
    return f.is_signed ? o->s8(offset) : o->u8(offset);
}

// A frame field may be shown differently from how it is stored, for example an end as a length.
// Only zone fields have `frame` set, which is what makes the cast valid.
int64_t shown_value(const SamplerObject* o, int32_t offset) {
    if (field_info(o, offset).frame)
        return SamplerEditorFrameShown(*static_cast<const SamplerZone*>(o), offset);
    return stored_value(o, offset);
}

// `as_number` skips the field's format: the key note stands twice in its row, once as "C3" and
// once as 60.
std::string value_text(const SamplerObject* o, int32_t offset, bool as_number = false) {
    const FieldInfo f = field_info(o, offset);
    const int64_t v = shown_value(o, offset);
    if (as_number) return std::to_string(v);
    switch (f.fmt) {
    case Fmt::Note:
        return note_name(int32_t(v));
    case Fmt::Signed:
        return signed_text(int32_t(v));
    case Fmt::Signed4:
        return signed_text(int32_t(v), 4);
    default:
        return std::to_string(v);
    }
}

// A typed note name ("C3", "F#-1") or number; false when it is neither.
bool parse_value(const std::string& text, Fmt fmt, int64_t& out) {
    std::string t;
    for (char c : text)
        if (c != ' ') t += c;
    if (t.empty()) return false;
    if (fmt == Fmt::Note && std::isalpha(uint8_t(t[0]))) {
        static constexpr int kSteps[7] = {9, 11, 0, 2, 4, 5, 7}; // A..G
        const char letter = char(std::toupper(uint8_t(t[0])));
        if (letter < 'A' || letter > 'G') return false;
        // The letter gives the step within the octave and '#' adds one: "F#-1" is 5 + 1 plus (-1 +
        // 2) * 12, which is 18. Flats are not read.
        int key = kSteps[letter - 'A'];
        size_t at = 1;
        if (at < t.size() && t[at] == '#') ++key, ++at;
        char* end = nullptr;
        const long octave = std::strtol(t.c_str() + at, &end, 10);
        // An octave must follow and nothing may stand behind it, so a bare "C" or "C3x" is
        // refused.
        if (end == t.c_str() + at || *end) return false;
        out = (octave + 2) * 12 + key;
        return true;
    }
    char* end = nullptr;
    const long long v = std::strtoll(t.c_str(), &end, 10);
    if (end == t.c_str() || *end) return false;
    out = v;
    return true;
}

// ---- Drawing ----

struct Painter {
    // With `draw` false nothing is painted, but all positions are computed and hit boxes recorded
    // by the same code, so a layout can be had without a drawing surface. `cw` and `line` are then
    // the default text sizes.
    Slot& s;
    bool draw;
    int32_t cw = 7, line = 12;
    void ink(uint32_t rgb) const {
        if (!draw) return;
        app::SetForeColorRef(colour(rgb));
        app::SetPenColorRef(colour(rgb));
    }
    void fill(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t rgb) const {
        if (!draw || w <= 0 || h <= 0) return;
        ink(rgb);
        app::FillBox(x, y, w, h);
    }
    void frame(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t rgb = kText) const {
        if (!draw || w <= 0 || h <= 0) return;
        ink(rgb);
        app::FrameBox(x, y, w, h);
    }
    void text(int32_t x, int32_t y, const std::string& t, uint32_t rgb = kText) const {
        if (!draw || t.empty()) return;
        ink(rgb);
        app::DrawStringTransparent(x, y, t);
    }
    // Without drawing there is no font to measure, so the width is estimated as characters times
    // `cw`.
    int32_t width(const std::string& t) const { return draw ? app::TextWidth(t) : int32_t(t.size()) * cw; }
    // Appends a box; because the search starts at the end, a box added later covers the earlier
    // ones. `key` depends on the kind: a key number, a menu number, a bit of a switch, or 1 for a
    // field shown as a number.
    void hit(int kind, SamplerObject* o, int32_t offset, int32_t x, int32_t y, int32_t w, int32_t h,
             int32_t key = -1) const {
        InstrumentEditorHit e;
        e.kind = kind;
        e.object = o;
        e.offset = offset;
        e.key = key;
        e.x = x, e.y = y, e.w = w, e.h = h;
        s.hits.push_back(e);
    }
};

bool is_black(int key) {
    static constexpr bool kBlackKeys[12] = {false, true,  false, true,  false, false,
                                            true,  false, true,  false, true,  false};
    return kBlackKeys[key % 12];
}

// Without a window the size 824 by 600 is assumed, so a layout still has something to work with.
int32_t client_width(const Slot& s) {
    if (!s.record || !s.record->content) return 824;
    return view::ContentU16(static_cast<const uint8_t*>(s.record->content), content::kWidth);
}
int32_t client_height(const Slot& s) {
    if (!s.record || !s.record->content) return 600;
    return view::ContentU16(static_cast<const uint8_t*>(s.record->content), content::kHeight);
}

// The window is stacked from these three tops: menu bar, key map, strip, list. Only the key map's
// height varies, and strip_top and list_top follow it.
int32_t key_map_top() {
    return kInstrumentEditorMenuHeight;
}
int32_t strip_top(const Slot& s) {
    return key_map_top() + s.ed.key_map_height;
}
int32_t list_top(const Slot& s) {
    return strip_top(s) + kInstrumentEditorStripHeight;
}

void draw_menu_bar(const Painter& p, int32_t width) {
    p.fill(0, 0, width, kInstrumentEditorMenuHeight, kMenuBack);
    for (int m = 0; m < kMenuCount; ++m) {
        p.text(kMenuX[m], 3, kMenuTitles[m]);
        p.hit(kHitMenu, nullptr, -1, kMenuX[m], 0, kMenuX[m + 1] - kMenuX[m], kInstrumentEditorMenuHeight, m);
    }
    p.fill(0, kInstrumentEditorMenuHeight - 1, width, 1, kGrey);
}

// Draws the keyboard and, below it, one bar per zone across its key range. It also fills key_x,
// which the bars here and InstrumentEditorKeyX read, so this part must run even without an
// instrument.
void draw_key_map(const Painter& p, int32_t width) {
    Slot& s = p.s;
    SamplerInstrument* in = s.ed.instrument;
    const int32_t top = key_map_top();
    const int32_t height = s.ed.key_map_height;
    p.fill(0, top, width, height, kBack);
    // The box stops 4 pixels above the end of the key map, which leaves the splitter's band free
    // for its own hit box.
    p.hit(kHitKeyMapBack, nullptr, -1, 0, top, width, height - kSplitterBand);
    // The default zoom of 21 gives white keys of 28 - 21 = 7 pixels and a step of 10; 75 white
    // keys then end at 752. However high the zoom, a key keeps at least 3 pixels.
    const int32_t white = std::max(28 - int32_t(s.h_zoom), 3), step = white + 3;
    // The left edges: white keys side by side, black keys centred on the boundary before the next.
    int32_t x = 2;
    for (int key = 0; key < 128; ++key) {
        if (is_black(key)) {
            // `x` is already the left edge of the next white key. At the default zoom C starts at
            // 2 and D at 12, so C# starts at 12 - 1 - 3 = 8 and, being 6 wide, covers the gap from
            // 9 to 12.
            s.key_x[key] = x - 1 - (white - 1) / 2;
        } else {
            s.key_x[key] = x;
            x += step;
        }
    }
    s.key_x[128] = x;
    const int32_t ky = top + kKeyboardTop;
    // A key with at least one sounding voice is drawn pressed; without an instrument no key is.
    const uint8_t* held = in ? in->voices_on_key : nullptr;
    for (int key = 0; key < 128; ++key) {
        if (is_black(key)) continue;
        const bool down = held && held[key];
        p.fill(s.key_x[key], ky, white, kWhiteHeight, down ? kPressed : kWhite);
        p.frame(s.key_x[key], ky, white, kWhiteHeight, kGrey);
        if (key % 12 == 0 && p.draw) {
            p.text(s.key_x[key] + 1, ky + kWhiteHeight - p.line - 1, std::to_string(key / 12 - 2));
        }
    }
    // Drawn in a second pass, since black keys overlap the white ones on both sides and must be
    // painted over them.
    for (int key = 0; key < 128; ++key) {
        if (!is_black(key)) continue;
        const bool down = held && held[key];
        p.fill(s.key_x[key], ky, white - 1, kBlackHeight, down ? kPressed : kBlack);
    }
    // Keys as hit boxes: black keys first, so they win over the white keys below them.
    for (int key = 0; key < 128; ++key)
        if (is_black(key)) p.hit(kHitKey, nullptr, -1, s.key_x[key], ky, white - 1, kBlackHeight, key);
    for (int key = 0; key < 128; ++key)
        if (!is_black(key)) p.hit(kHitKey, nullptr, -1, s.key_x[key], ky, white, kWhiteHeight, key);
    if (!in) return;
    // At zoom 0 the bars are 6 pixels high and lie 9 apart, which leaves 3 pixels between layers.
    const int32_t bar_h = s.v_zoom + 6, bar_step = s.v_zoom + 9;
    for (SamplerObject* o = in->heads[kKindZone]; o; o = o->next) {
        if (o->deleted()) continue;
        auto* z = static_cast<SamplerZone*>(o);
        // A high key below the low key counts as the low key, so each zone has a bar at least one
        // key wide.
        const int lo = z->u8(zone::kKeyLow), hi = std::max<int>(z->u8(zone::kKeyHigh), lo);
        // The bar ends at the left edge of the key after the highest one, so key 127 needs entry
        // 128. The limits keep stored keys above 127 inside the array.
        const int32_t x0 = s.key_x[std::min(lo, 127)] - 1, x1 = s.key_x[std::min(hi + 1, 128)] + 1;
        const int32_t y = ky + kBarsTop + z->layer * bar_step;
        // A bar that would reach into the splitter's band is neither drawn nor clickable; a higher
        // key map brings it back.
        if (y + bar_h > top + height - kSplitterBand) continue;
        const bool sel = (z->flags() & kFlagSelected) != 0;
        if (sel) {
            p.fill(x0, y, x1 - x0, bar_h, kBarSelected);
            p.frame(x0, y, x1 - x0, bar_h, kText);
        } else {
            p.frame(x0, y, x1 - x0, bar_h, kBar);
        }
        p.hit(kHitZoneBar, z, -1, x0, y, x1 - x0, bar_h);
    }
}

void draw_strip(const Painter& p, int32_t width) {
    const int32_t y = strip_top(p.s);
    p.fill(0, y - kSplitterBand, width, kSplitterBand, kGrey);
    // The band takes the last 4 pixels of the key map's height, not extra room of its own, so
    // dragging it moves strip and list together.
    p.hit(kHitSplitter, nullptr, -1, 0, y - kSplitterBand, width, kSplitterBand);
    p.fill(0, y, width, kInstrumentEditorStripHeight, kStripBack);
    p.text(kZoneColumn + kLabelX, y + 2, "Zone");
    p.text(kGroupColumn + kLabelX, y + 2, "Group");
}

// Fields, switches and lists of one block row.
struct RowPainter {
    const Painter& p;
    SamplerObject* o;
    int32_t bx, y; // the block's left edge and the row's top
    void label(int32_t x, const std::string& t) const { p.text(bx + x, y + 2, t); }
    // At the default 7 pixels a character, 4 characters give 35 pixels and 8 give 63; the rest is
    // frame and margin.
    int32_t field_w(int chars) const { return chars * p.cw + 1 + 6; }
    void field(int32_t x, int32_t offset, int chars = 4, bool as_number = false) const {
        const int32_t w = field_w(chars);
        p.fill(bx + x, y + 1, w, kSamplerRowHeight - 3, kFieldBack);
        p.frame(bx + x, y + 1, w, kSamplerRowHeight - 3, kGrey);
        p.text(bx + x + 3, y + 2, value_text(o, offset, as_number));
        p.hit(kHitField, o, offset, bx + x, y + 1, w, kSamplerRowHeight - 3, as_number ? 1 : 0);
    }
    // The bit number travels in the hit box's `key`, and switch_click() flips just that bit of the
    // byte at `offset`.
    void toggle(int32_t x, int32_t offset, int bit) const {
        const bool on = (o->u8(offset) >> bit) & 1;
        p.fill(bx + x, y + 3, 11, 11, on ? kSelected : kWhite);
        p.frame(bx + x, y + 3, 11, 11, kText);
        p.hit(kHitSwitch, o, offset, bx + x, y + 3, 11, 11, bit);
    }
    void list(int32_t x, int32_t w, int32_t offset, const std::string& t) const {
        p.fill(bx + x, y + 1, w, kSamplerRowHeight - 3, kFieldBack);
        p.frame(bx + x, y + 1, w, kSamplerRowHeight - 3, kGrey);
        p.text(bx + x + 3, y + 2, t);
        p.hit(kHitList, o, offset, bx + x, y + 1, w, kSamplerRowHeight - 3);
    }
    // The small "E" box; its offset tells edit_click() whether the sample's start or its loop was
    // meant.
    void button(int32_t x, int32_t offset) const {
        p.fill(bx + x, y + 1, 13, kSamplerRowHeight - 3, kStripBack);
        p.frame(bx + x, y + 1, 13, kSamplerRowHeight - 3, kText);
        p.text(bx + x + 3, y + 2, "E");
        p.hit(kHitEdit, o, offset, bx + x, y + 1, 13, kSamplerRowHeight - 3);
    }
};

// Answers `none` for a negative position and also when no group stands at that position.
std::string group_name(SamplerInstrument* in, int32_t position, const char* none) {
    if (position < 0) return none;
    SamplerObject* g = SamplerInstrumentObjectAt(in, kKindGroup, position);
    return g ? g->name() : none;
}

// Drops characters from the end until the name fits with its quotes. If there is no room at all,
// only the two quotes remain.
std::string fit_end(const Painter& p, std::string t, int32_t width) {
    while (!t.empty() && p.width("\"" + t + "\"") > width)
        t.pop_back();
    return "\"" + t + "\"";
}

// SamplerZoneRows decides which rows are shown and how high they are; this function only fills
// them. The row's bit number is the same as the parameter of its entry in the View menu, so a new
// row needs a case here and an entry there.
void draw_zone_rows(const Painter& p, SamplerZone* z, int32_t bx, int32_t y, uint32_t mask) {
    std::vector<std::string>& labels = p.s.labels[z];
    const bool end_as_length = SamplerEditorEndAsLength();
    for (const SamplerEditorRow& r : SamplerZoneRows(*z, mask, p.line)) {
        labels.push_back(r.label);
        const RowPainter rp{p, z, bx, y};
        switch (r.bit) {
        // This row has two lines: the file name in a clickable field and, one row height below,
        // the type, rate, length and so on of the sample.
        case 4: {
            rp.label(kLabelX, r.label);
            const std::string name = z->sample ? z->sample->name() : std::string();
            p.fill(bx + kField1X - 6, y + 1, kFileFieldWidth, kSamplerRowHeight - 3, kFieldBack);
            p.frame(bx + kField1X - 6, y + 1, kFileFieldWidth, kSamplerRowHeight - 3, kGrey);
            p.text(bx + kField1X - 3, y + 2, name.empty() ? "(none)" : name);
            p.hit(kHitAudioFile, z, -1, bx + kField1X - 6, y + 1, kFileFieldWidth, kSamplerRowHeight - 3);
            p.text(bx + kField1X - 3, y + kSamplerRowHeight + 1, SamplerSampleInfoLine(z->sample), kGrey);
            break;
        }
        case 5:
            rp.label(kLabelX, r.label);
            rp.list(kField1X, kGroupListWidth, zone::kGroupIndex, z->group ? z->group->name() : "No Group");
            break;
        case 6:
            rp.label(kLabelX, r.label);
            rp.field(kField1X, zone::kKeyNote);
            // The same stored key a second time as a number; either field edits it.
            rp.field(kField1X + rp.field_w(4) + 2, zone::kKeyNote, 4, true);
            rp.label(kLabel2X + 20, "Tune");
            rp.field(kField2X - 10, zone::kCoarseTune);
            rp.field(kField2X - 10 + rp.field_w(4) + 2, zone::kFineTune);
            break;
        case 7:
            rp.label(kLabelX, r.label);
            rp.field(kField1X, zone::kKeyLow);
            rp.field(kField1X + rp.field_w(4) + 2, zone::kKeyHigh);
            rp.label(kLabel2X + 20, "Disable Pitch");
            rp.toggle(kField2X + 40, zone::kFlags, 1);
            break;
        case 8:
            rp.label(kLabelX, r.label);
            rp.toggle(kField1X, zone::kFlags, 3);
            // The velocity limits appear only while the range is switched on. Without them drawn
            // they have no hit box and cannot be changed.
            if (z->u8(zone::kFlags) & zone::kVelocityRange) {
                rp.field(kField2X, zone::kVelLow);
                rp.field(kField2X + rp.field_w(4) + 2, zone::kVelHigh);
            }
            break;
        case 9:
            rp.label(kLabelX, r.label);
            rp.toggle(kField1X, zone::kFlags, 0);
            rp.label(kLabel2X, "Reverse");
            rp.toggle(kField2X, zone::kFlags, 2);
            break;
        case 10:
            rp.label(kLabelX, r.label);
            rp.field(kField1X - 20, zone::kVolume);
            rp.label(kField1X - 20 + rp.field_w(4) + 2, "dB");
            if (SamplerZoneShowsPan(*z)) {
                rp.label(kLabel2X - 40, "Pan");
                rp.field(kLabel2X - 12, zone::kPan);
            }
            rp.label(kField2X - 10, "Scale");
            rp.field(kField2X + 26, zone::kScale);
            break;
        case 14:
            rp.label(kLabelX, r.label);
            rp.toggle(kField1X, zone::kFlags, 6);
            if (z->u8(zone::kFlags) & zone::kOwnOutput)
                rp.list(kField1X + 16, 60, zone::kOutput, kOutputs[std::min<int>(z->u8(zone::kOutput), 10)]);
            else
                rp.label(kField1X + 16, z->group ? "(Using group output)" : "(Main output)");
            break;
        case 11:
            rp.label(kLabelX, r.label);
            rp.field(kField1X, zone::kSampleStart, 8);
            rp.button(kField1X + rp.field_w(8) + 2, zone::kSampleStart);
            // The end field shows either a frame position or a length, so the label follows the
            // same option as shown_value().
            rp.label(kField2X - 62, end_as_length ? "Frames" : "End Frame");
            rp.field(kField2X, zone::kSampleEnd, 8);
            break;
        case 12:
            // A one-shot zone does not offer its loop: only the note is drawn, and without hit
            // boxes the loop values stay as they are until One Shot is switched off.
            if (z->u8(zone::kFlags) & zone::kOneShot) {
                rp.label(kLabelX, "Loop");
                rp.label(kField1X - 30, "(disabled by \"One Shot\" option)");
                break;
            }
            rp.label(kLabelX, r.label);
            rp.toggle(kLabelX + 30, zone::kLoopFlags, 0);
            if (z->u8(zone::kLoopFlags) & zone::kLoopOn) {
                rp.field(kLabelX + 46, zone::kLoopStart, 8);
                rp.button(kLabelX + 46 + rp.field_w(8) + 1, zone::kLoopStart);
                rp.field(kLabelX + 46 + rp.field_w(8) + 16, zone::kLoopEnd, 8);
                rp.label(kField2X + 10, "Tune");
                rp.field(kField2X + 40, zone::kLoopTune);
            }
            break;
        case 13:
            rp.label(kLabelX, r.label);
            rp.field(kField1X + 20, zone::kLoopCrossfade);
            rp.label(kField1X + 20 + rp.field_w(4) + 2, "ms");
            rp.toggle(kLabel2X + 20, zone::kLoopFlags, 1);
            rp.label(kLabel2X + 36, "EqPower");
            break;
        default:
            break;
        }
        y += r.bit == 4 ? r.height + kSamplerHeaderHeight - kSamplerHeaderHeight : r.height;
    }
}

// Draws one of up to three "select by" rows. `kind_offset` only says where this row's kind is
// stored; the values beside it come from fixed offsets, so two rows of the same kind show the same
// values.
void draw_select_row(const Painter& p, SamplerGroup* g, int32_t bx, int32_t y, int32_t kind_offset) {
    SamplerInstrument* in = p.s.ed.instrument;
    const RowPainter rp{p, g, bx, y};
    // A stored kind above 4 is shown as 4, which keeps the index inside kKinds.
    const int kind = std::min<int>(g->u8(kind_offset), 4);
    rp.list(kField1X - 10, kKindListWidth + 10, kind_offset, kKinds[kind]);
    const int32_t x = kField1X + kKindListWidth + 4;
    switch (kind) {
    case group::kSelectNote_:
        rp.field(x, group::kSelectNote);
        break;
    case group::kSelectGroup:
        rp.list(x, 120, group::kSelectGroupIndex,
                group_name(in, g->s32(group::kSelectGroupIndex), "--- start ---"));
        break;
    case group::kSelectCtrl:
        rp.field(x, group::kSelectController);
        rp.label(x + rp.field_w(4) + 4, "Ctrl Range");
        rp.field(kField2X + 10, 86);
        rp.field(kField2X + 12 + rp.field_w(4), 87);
        break;
    case group::kSelectBend:
        rp.label(x, "Ctrl Range");
        rp.field(kField2X + 10, 94);
        rp.field(kField2X + 12 + rp.field_w(4), 95);
        break;
    default:
        break;
    }
}

void draw_group_rows(const Painter& p, SamplerGroup* g, int32_t bx, int32_t y, uint32_t mask) {
    std::vector<std::string>& labels = p.s.labels[g];
    for (const SamplerEditorRow& r : SamplerGroupRows(*g, mask)) {
        labels.push_back(r.label);
        const RowPainter rp{p, g, bx, y};
        switch (r.bit) {
        case 18:
            rp.label(kLabelX, r.label);
            rp.field(kField1X - 20, group::kVolume);
            rp.label(kField1X - 20 + rp.field_w(4) + 2, "dB");
            // Outputs 0 to 4 are "Main" to "9-10", which are pairs; from 5 on they are single
            // channels, for which no pan is offered.
            if (g->u8(group::kOutput) < 5) {
                rp.label(kLabel2X - 20, "Pan/Bal");
                rp.field(kLabel2X + 30, group::kPan);
            }
            break;
        case 20:
            rp.label(kLabelX, r.label);
            rp.list(kField1X, 60, group::kOutput, kOutputs[std::min<int>(g->u8(group::kOutput), 10)]);
            break;
        case 19: {
            rp.label(kLabelX, r.label);
            // 0 stands for no limit of its own and is shown as " Max"; a stored number above 16 is
            // shown as 16.
            const int voices = std::min<int>(g->u8(group::kVoices), 16);
            rp.list(kField1X - 20, 44, group::kVoices, voices == 0 ? " Max" : std::to_string(voices));
            rp.label(kLabel2X - 50, "Select Range");
            rp.field(kField2X - 20, group::kVelLow);
            rp.field(kField2X - 18 + rp.field_w(4), group::kVelHigh);
            break;
        }
        case 23:
            rp.label(kLabelX, r.label);
            // Only the value 1 means "Key Release"; any other stored value is shown as "Key Down".
            // The decay and its switch belong to release groups alone.
            rp.list(kField1X, kTriggerListWidth, group::kTrigger, kTriggers[g->u8(group::kTrigger) == 1]);
            if (g->u8(group::kTrigger) == 1) {
                rp.label(kLabel2X + 16, "Decay");
                rp.field(kLabel2X + 52, group::kReleaseDecay);
                rp.label(kLabel2X + 54 + rp.field_w(4), "ms");
                rp.toggle(kLabel2X + 74 + rp.field_w(4), group::kGroupFlags, 6);
            }
            break;
        case 24: {
            rp.label(kLabelX, r.label);
            draw_select_row(p, g, bx, y, group::kSelectBy1);
            // The rows open one after the other, 18 pixels apart: the second once the first has a
            // kind, the third once both have. Setting the first back to none hides the others
            // without clearing them.
            if (g->u8(group::kSelectBy1)) draw_select_row(p, g, bx, y + 18, group::kSelectBy2);
            if (g->u8(group::kSelectBy1) && g->u8(group::kSelectBy2))
                draw_select_row(p, g, bx, y + 36, group::kSelectBy3);
            break;
        }
        case 25:
            rp.label(kLabelX, r.label);
            rp.field(kField1X, group::kKeyLow);
            rp.field(kField1X + rp.field_w(4) + 2, group::kKeyHigh);
            break;
        case 21: {
            rp.label(kLabelX, r.label);
            // The four fields stand 11 pixels lower than the label of the row.
            const RowPainter lower{p, g, bx, y + 11};
            lower.field(kLabelX + 70, 56, 5);
            lower.field(kLabelX + 70 + lower.field_w(5) + 2, 60, 5);
            lower.field(kLabelX + 70 + 2 * (lower.field_w(5) + 2), 64, 4);
            lower.field(kLabelX + 74 + 2 * (lower.field_w(5) + 2) + lower.field_w(4), 68, 5);
            break;
        }
        case 22:
            rp.label(kLabelX, r.label);
            rp.field(kField1X + 14, 41);
            rp.label(kField1X + 16 + rp.field_w(4), "%");
            rp.label(kLabel2X, "Resonance Offset");
            rp.field(kField2X + 24, 43);
            break;
        default:
            break;
        }
        y += r.height;
    }
}

// A block's header: selection box, open switch, name, and a closed zone's file name.
void draw_header(const Painter& p, SamplerObject* o, int32_t bx, int32_t y, uint32_t mask) {
    const bool sel = (o->flags() & kFlagSelected) != 0, open = (o->flags() & kFlagOpen) != 0;
    p.fill(bx, y, kSamplerBlockWidth, kSamplerClosedHeight, sel ? kSelected : kHeaderBack);
    p.frame(bx + 2, y + 3, 10, 10, kText);
    if (sel) p.fill(bx + 4, y + 5, 6, 6, kWhite);
    p.hit(kHitSelect, o, -1, bx, y, 14, kSamplerClosedHeight);
    p.text(bx + 17, y + 1, open ? "v" : ">", sel ? kWhite : kText);
    p.hit(kHitOpen, o, -1, bx + 14, y, 14, kSamplerClosedHeight);
    const std::string name = o->name();
    p.text(bx + 30, y + 1, name, sel ? kWhite : kText);
    // At least 40 pixels wide, so that an object with an empty name can still be clicked and
    // renamed.
    const int32_t name_w = std::max<int32_t>(p.width(name), 40);
    p.hit(kHitName, o, -1, bx + 28, y, name_w + 4, kSamplerClosedHeight);
    if (o->kind() == kKindZone && (mask & kSamplerViewFileInHeader)) {
        auto* z = static_cast<SamplerZone*>(o);
        // The header names the file only when the block does not show it already, that is when the
        // zone is closed or row 4, whose mask is 0x10, is hidden.
        if (z->sample && (!open || !(mask & 0x10u))) {
            // What is left between the zone's name and the right margin of 10 pixels; the file
            // name is cut to it and set against the right edge.
            const int32_t room = kSamplerBlockWidth - 10 - (30 + name_w + 10);
            const std::string t = fit_end(p, z->sample->name(), room);
            p.text(bx + kSamplerBlockWidth - 10 - p.width(t), y + 1, t, sel ? kWhite : kText);
        }
    }
}

// Stacks the blocks of one kind and returns the y below the last one, from which draw_list() works
// out the height of the list.
int32_t draw_column(const Painter& p, int kind, int32_t bx, int32_t top) {
    SamplerInstrument* in = p.s.ed.instrument;
    const uint32_t mask = p.s.ed.view_mask;
    int32_t y = top;
    for (SamplerObject* o = in->heads[kind]; o; o = o->next) {
        if (o->deleted()) continue;
        // The height is needed for blocks out of sight too, since all later blocks and the scroll
        // range depend on it.
        const int32_t h = kind == kKindZone
                              ? SamplerZoneBlockHeight(*static_cast<SamplerZone*>(o), mask, p.line)
                              : SamplerGroupBlockHeight(*static_cast<SamplerGroup*>(o), mask);
        const int32_t rel = y - list_top(p.s);
        // Blocks that start more than 499 pixels above or 1999 below the top of the list are
        // skipped, both in painting and in hit boxes.
        if (rel >= -499 && rel <= 1999) {
            p.fill(bx, y, kSamplerBlockWidth, h, kBlockBack);
            p.frame(bx, y, kSamplerBlockWidth, h, kGrey);
            draw_header(p, o, bx, y, mask);
            if (o->flags() & kFlagOpen) {
                if (kind == kKindZone)
                    draw_zone_rows(p, static_cast<SamplerZone*>(o), bx, y + kSamplerHeaderHeight, mask);
                else
                    draw_group_rows(p, static_cast<SamplerGroup*>(o), bx, y + kSamplerHeaderHeight, mask);
            }
        }
        y += h + kSamplerBlockGap;
    }
    return y;
}

void draw_list(const Painter& p, int32_t width, int32_t height) {
    Slot& s = p.s;
    const int32_t top = list_top(s);
    p.fill(0, top, width, height - top, kListBack);
    // Recorded before the blocks, so that it takes only the clicks that no block covers; these
    // start the rubber band.
    p.hit(kHitListBack, nullptr, -1, 0, top, width, height - top);
    if (!s.ed.instrument) {
        if (!s.missing.empty()) p.text(30, top + 30, "\"" + s.missing + "\" not available");
        return;
    }
    const int32_t y0 = top + kSamplerBlockGap - s.scroll;
    const int32_t zones_end = draw_column(p, kKindZone, kZoneColumn, y0);
    const int32_t groups_end = draw_column(p, kKindGroup, kGroupColumn, y0);
    // The taller column counts. Taking y0 off removes the scroll position, so the extent stays the
    // same while scrolling.
    const int32_t extent = std::max(zones_end, groups_end) - y0 + kSamplerBlockGap;
    if (extent != s.list_height) {
        s.list_height = extent;
        // A list that fits the window again starts at its top.
        if (extent <= height - top && s.scroll != 0) {
            // This pass was still drawn with the old scroll position, so another one is asked for.
            s.scroll = 0;
            invalidate(s);
        }
    }
}

// The one pass that paints a window and renews its hit boxes and labels. With `draw` set, the real
// font sizes replace the Painter's defaults before anything is placed.
void layout(Slot& s, bool draw) {
    Painter p{s, draw};
    if (draw) {
        app::SetFontSize(kFontSize);
        if (app::Gdi().char_width > 0) p.cw = app::Gdi().char_width;
        if (app::Gdi().line_height > 0) p.line = app::Gdi().line_height;
    }
    s.hits.clear();
    s.labels.clear();
    // Taken from the preferences at each pass, because all editors share one view mask.
    s.ed.view_mask = Sampler().prefs.editor_view_mask;
    const int32_t width = client_width(s), height = client_height(s);
    // Hits are searched from the end: what is drawn last lies on top.
    draw_list(p, width, height);
    draw_strip(p, width);
    draw_key_map(p, width);
    draw_menu_bar(p, width);
}

// ---- Refresh ----

// Held keys, zones the sample editor moved, and a view mask changed in another editor.
void update(Slot& s) {
    SamplerInstrument* in = s.ed.instrument;
    bool redraw = false;
    if (in) {
        bool keys_changed = false;
        for (int k = 0; k < 128; ++k) {
            const uint8_t now = in->voices_on_key[k] ? 1 : 0;
            // Only whether a key sounds counts, not how many voices it has, so a second voice on a
            // held key causes no redraw.
            if (now != in->key_states[k]) {
                in->key_states[k] = now;
                keys_changed = true;
            }
        }
        if (keys_changed) {
            redraw = true;
            const bool apply = (Sampler().prefs.sampler_flags & kSamplerOptionSelectLastPlayed) != 0;
            // The selection by note is called with `apply` off as well when the option is off.
            // Moving to the top needs both a result above 0 and its own option.
            if (SamplerInstrumentSelectByNote(in, apply) > 0 &&
                (Sampler().prefs.sampler_flags & kSamplerOptionMoveSelectedToTop)) {
                SamplerMoveSelectedToTop(in, kKindZone);
                SamplerMoveSelectedToTop(in, kKindGroup);
            }
        }
    }
    if (SamplerTakeZoneChanges() != 0) redraw = true;
    if (s.ed.view_mask != Sampler().prefs.editor_view_mask) {
        s.ed.view_mask = Sampler().prefs.editor_view_mask;
        redraw = true;
    }
    if (redraw) invalidate(s);
}

// ---- Closing ----

int32_t close_query(intptr_t a, intptr_t b, intptr_t c) {
    Slot* s = slot_of(app::CurrentWindowRecord());
    if (!s) return 1;
    InstrumentEditorClosing(s->ed);
    return s->base_close ? s->base_close(a, b, c) : 1;
}

int32_t destroy(intptr_t a, intptr_t b, intptr_t c) {
    app::WindowRecord* r = app::CurrentWindowRecord();
    Slot* s = slot_of(r);
    // Copied out first: the erase below frees the slot, and the old handler still has to be called
    // afterwards.
    app::WindowHandler base = s ? s->base_destroy : nullptr;
    if (s && s->entry) app::TextFieldDestroy(s->entry);
    auto& slots = S().slots;
    slots.erase(std::remove_if(slots.begin(), slots.end(), [&](const auto& p) { return p->record == r; }),
                slots.end());
    return base ? base(a, b, c) : 1;
}

// A negative result from GetAsyncKeyState means that the key is down at this moment.
int modifier_word() {
    int m = 0;
    if (gui::GetAsyncKeyState(gui::VK_SHIFT) < 0) m |= kModShift;
    if (gui::GetAsyncKeyState(gui::VK_CONTROL) < 0) m |= kModCtrl;
    return m;
}

// The drag step for real mouse input: it waits a tick, then gives the new position, or false once
// the left button is up. Callers loop on it, so a drag runs to its end inside the click handler.
bool track_step(void*, int32_t* x, int32_t* y) {
    app::DelayTicks(1);
    if (!(app::PollMouseState() & app::kMouseLeft)) return false;
    *x = app::Mouse().lastMousePoint.x;
    *y = app::Mouse().lastMousePoint.y;
    return true;
}

void attach(Slot& s) {
    app::WindowRecord* r = s.record;
    // The test keeps a handler from being stored as its own predecessor, which would make it call
    // itself without end.
    if (r->handlers[app::kCloseQuery] != close_query) {
        s.base_close = r->handlers[app::kCloseQuery];
        r->handlers[app::kCloseQuery] = close_query;
    }
    if (r->handlers[app::kDestroy] != destroy) {
        s.base_destroy = r->handlers[app::kDestroy];
        r->handlers[app::kDestroy] = destroy;
    }
    // The click and wheel handlers are replaced without keeping the old ones. `kind` serves as the
    // number of clicks and counts as at least 1.
    r->handlers[app::kClick] = [](intptr_t kind, intptr_t, intptr_t) -> int32_t {
        app::WindowRecord* rec = app::CurrentWindowRecord();
        const gui::Point at = app::Mouse().lastMousePoint;
        InstrumentEditorClick(rec, at.x, at.y, std::max(int(kind), 1), modifier_word(), track_step, nullptr);
        return 0;
    };
    r->handlers[app::kScrollWheel] = [](intptr_t delta, intptr_t, intptr_t) -> int32_t {
        Slot* sl = slot_of(app::CurrentWindowRecord());
        if (!sl) return 1;
        const int32_t visible = client_height(*sl) - list_top(*sl);
        const int32_t most = std::max(0, sl->list_height - visible);
        // One wheel notch of 120 moves three row heights. The division comes first, so a delta
        // below 120 moves nothing. The position stays between 0 and the part of the list that does
        // not fit the window.
        sl->scroll = std::clamp(sl->scroll - int32_t(delta) / 120 * 3 * kSamplerRowHeight, 0, most);
        invalidate(*sl);
        return 0;
    };
}

// The slot of a content the view engine hands over, made for a window of the type opened by
// InstrumentEditorOpen or by a screenset (which finds its instrument by the title).
Slot* slot_for_content(uint8_t* c) {
    view::EditorWindow* w = view::EditorWindowOfContent(c);
    if (!w || !w->record) return nullptr;
    Slot* s = slot_of(w->record);
    // The slot is made at the first call for a window, which may come while the window is still
    // being opened, and found again at all later ones.
    if (!s) {
        auto made = std::make_unique<Slot>();
        s = made.get();
        s->record = w->record;
        s->ed.key_map_height = S().template_key_map_height;
        s->ed.view_mask = Sampler().prefs.editor_view_mask;
        // Keeps the plain address of the slot, which holds until destroy() removes the slot
        // together with this callback.
        s->ed.redraw = [s] { invalidate(*s); };
        S().slots.push_back(std::move(made));
        attach(*s);
        // Cleared as soon as it is used, so that a window made later does not take the same
        // instrument.
        if (S().pending) {
            SamplerEditorShow(s->ed, S().pending);
            S().pending = nullptr;
        } else {
            // Reopened from a screenset: the instrument menu entry the window kept names the
            // instrument, or else the title does.
            std::string name;
            // One more than the menu index, with 0 for none; a place that no longer names an
            // instrument leaves the name to be taken from the title.
            const uint32_t kept = platform::le32(c + content::kArea52);
            if (kept > 0)
                if (const FileListNode* node = SamplerMenuInstrumentNode(int32_t(kept - 1)))
                    name = node->title;
            const std::string title = gui::GetWindowText(w->record->window);
            const std::string head = SamplerEditorTitle(nullptr);
            // The title of an empty editor is the common beginning of all titles; whatever follows
            // it is the instrument's name.
            if (name.empty() && title.size() > head.size() && title.compare(0, head.size(), head) == 0)
                name = title.substr(head.size());
            if (!name.empty()) {
                // Instruments in memory are tried first, by display name or own name. Only when
                // none fits is the menu searched and the instrument taken from its entry.
                for (SamplerInstrument* in = SamplerInstrumentListFirst(); in; in = in->list_next)
                    if (SamplerInstrumentDisplayName(in) == name || in->name() == name) {
                        SamplerEditorShow(s->ed, in);
                        break;
                    }
                if (!s->ed.instrument) {
                    if (FileListNode* node = SamplerMenuFindByName(name, nullptr))
                        if (SamplerInstrument* in = SamplerInstrumentFromMenuNode(&node, true))
                            SamplerEditorShow(s->ed, in);
                }
                // When the instrument cannot be found, its name is kept for the text in the empty
                // list. The title and the stored menu place are then left as they are.
                if (!s->ed.instrument)
                    s->missing = name;
                else
                    set_title(*s);
            }
        }
    }
    return s;
}

// Called by the view engine both to deliver messages and to draw. Mode 0 draws; other modes
// besides the delivery do nothing.
int32_t content_proc(uint8_t* c, int32_t, int32_t, int32_t, int32_t mode) {
    if (!c) return 0;
    Slot* s = slot_for_content(c);
    if (!s) return 0;
    if (mode == view::kProcDelivery) {
        // The list ends at a message with code 0. The mask drops the top bit of each of the two
        // low bytes before the comparison.
        for (const view::InternalMessage* m = view::DeliveredMessages(); m && m->code; ++m)
            if ((m->code & 0x7F7F) == 557 || (m->code & 0x7F7F) == 523) invalidate(*s);
        update(*s);
        return 0;
    }
    if (mode == 0) layout(*s, true);
    return 0;
}

// ---- Selection and blocks ----

void deselect_all(SamplerInstrument* in) {
    SamplerInstrumentClearFlags(in, kKindZone, kFlagSelected);
    SamplerInstrumentClearFlags(in, kKindGroup, kFlagSelected);
}

bool any_selected(SamplerInstrument* in) {
    return SamplerInstrumentCountFlagged(in, kKindZone, kFlagSelected, false) > 0 ||
           SamplerInstrumentCountFlagged(in, kKindGroup, kFlagSelected, false) > 0;
}

// A plain click on an unselected object makes it the only one selected, and with Shift it joins
// the others. A selected object is removed with Shift, while a plain click leaves it and the whole
// selection as they are.
void header_click(SamplerInstrument* in, SamplerObject* o, int modifiers) {
    if (!(o->flags() & kFlagSelected)) {
        if (!(modifiers & kModShift)) deselect_all(in);
        o->add_flags(kFlagSelected);
    } else if (modifiers & kModShift) {
        o->clear_flags(kFlagSelected);
    }
}

// With Ctrl all objects of the same kind take the new state of the clicked one; they are set to
// it, not each toggled, so a mixed list ends up uniform.
void open_click(SamplerInstrument* in, SamplerObject* o, int modifiers) {
    o->set_flags(o->flags() ^ kFlagOpen);
    if (modifiers & kModCtrl) {
        const bool open = (o->flags() & kFlagOpen) != 0;
        for (SamplerObject* p = in->heads[o->kind()]; p; p = p->next)
            open ? p->add_flags(kFlagOpen) : p->clear_flags(kFlagOpen);
    }
}

// Selecting a zone by its bar also opens its block and its group's. Without Shift all other blocks
// are closed first, so only the chosen zone and its group stay open.
void bar_click(SamplerInstrument* in, SamplerZone* z, int modifiers) {
    if (!(z->flags() & kFlagSelected)) {
        header_click(in, z, modifiers);
        if (!(modifiers & kModShift)) {
            SamplerInstrumentClearFlags(in, kKindZone, kFlagOpen);
            SamplerInstrumentClearFlags(in, kKindGroup, kFlagOpen);
        }
        z->add_flags(kFlagOpen);
        if (z->group) z->group->add_flags(kFlagOpen);
        if (Sampler().prefs.sampler_flags & kSamplerOptionMoveSelectedToTop) {
            SamplerMoveSelectedToTop(in, kKindZone);
            // The groups are reordered only if this group is itself selected; its being open is
            // not enough.
            if (z->group && (z->group->flags() & kFlagSelected)) SamplerMoveSelectedToTop(in, kKindGroup);
        }
    } else if (modifiers & kModShift) {
        z->clear_flags(kFlagSelected | kFlagOpen);
        if (SamplerGroup* g = z->group) {
            // Another selected zone may still use the group, so its block closes only when none
            // does.
            bool used = false;
            for (SamplerObject* o = in->heads[kKindZone]; o; o = o->next)
                if (!o->deleted() && (o->flags() & kFlagSelected) && static_cast<SamplerZone*>(o)->group == g)
                    used = true;
            if (!used) g->clear_flags(kFlagOpen);
        }
    }
}

// A key of the keyboard sounds while the button is held.
void key_click(Slot& s, int key, InstrumentEditorDrag drag, void* context) {
    SamplerInstrument* in = s.ed.instrument;
    midi::PlayNoteOnSelectedTrack(0, key, 127);
    if (in) {
        in->played_key = uint8_t(key);
        in->played_velocity = 127;
    }
    int32_t x = 0, y = 0;
    while (drag && drag(context, &x, &y)) {
    }
    midi::PlayNoteOnSelectedTrack(0, key, 0);
}

// A double click returns to the default height. A drag adds the distance from the press to the
// height at its start, with a lower limit but no upper one.
void splitter_drag(Slot& s, int32_t y0, int clicks, InstrumentEditorDrag drag, void* context) {
    const int32_t before = s.ed.key_map_height;
    if (clicks >= 2) {
        s.ed.key_map_height = kKeyMapDefaultHeight;
    } else {
        int32_t x = 0, y = y0;
        while (drag && drag(context, &x, &y)) {
            s.ed.key_map_height = std::max(before + (y - y0), kKeyMapMinHeight);
            invalidate(s);
        }
    }
    S().template_key_map_height = s.ed.key_map_height;
    if (s.ed.key_map_height != before) invalidate(s);
}

// A rubber band from the press: every header it passes over toggles its selection.
void band_drag(Slot& s, int32_t x0, int32_t y0, int modifiers, InstrumentEditorDrag drag, void* context) {
    SamplerInstrument* in = s.ed.instrument;
    // Without Shift nothing is selected when the band starts, so toggling amounts to selecting;
    // with Shift the band inverts what it covers.
    if (!(modifiers & kModShift)) deselect_all(in);
    // The state of each header before the drag. Each step works from it and not from the current
    // state, so a header that the band leaves again gets its old state back.
    std::vector<std::pair<SamplerObject*, bool>> start;
    for (const InstrumentEditorHit& h : s.hits)
        if (h.kind == kHitSelect) start.push_back({h.object, (h.object->flags() & kFlagSelected) != 0});
    int32_t x = x0, y = y0;
    while (drag && drag(context, &x, &y)) {
        const int32_t l = std::min(x0, x), r = std::max(x0, x), t = std::min(y0, y), b = std::max(y0, y);
        for (const auto& [o, was] : start) {
            bool inside = false;
            // The boxes are read anew at each step. The selection box is only 14 pixels wide, so
            // the full block width is used and the band can touch a header anywhere along it.
            for (const InstrumentEditorHit& h : s.hits)
                if (h.kind == kHitSelect && h.object == o)
                    inside = h.x < r && h.x + kSamplerBlockWidth > l && h.y < b && h.y + h.h > t;
            const bool want = inside ? !was : was;
            want ? o->add_flags(kFlagSelected) : o->clear_flags(kFlagSelected);
        }
        invalidate(s);
    }
}

// The rules report what they changed as flags; any of these three needs a repaint.
void run_rules(Slot& s, int32_t result) {
    if (result & (kEditRefresh | kEditRedrawObject | kEditKeyMapBars)) invalidate(s);
}

// Stores a value as the field takes it (clamped to its range) and runs the field's rules.
void set_field(Slot& s, SamplerObject* o, int32_t offset, int64_t value, int modifiers) {
    SamplerInstrument* in = s.ed.instrument;
    if (!in || !o) return;
    const FieldInfo f = field_info(o, offset);
    // Frame values arrive as they are shown, perhaps as a length, so they are not clamped or
    // stored here; SamplerEditorFrameEdited takes them over.
    if (f.frame) {
        run_rules(s, SamplerEditorFrameEdited(s.ed, static_cast<SamplerZone*>(o), offset, value,
                                              modifiers & kModCtrl ? kEditCtrl : 0));
        return;
    }
    // Read before storing, because the field's rules are given both the old value and, through the
    // object, the new one.
    const int32_t previous = int32_t(stored_value(o, offset));
    // A volume typed as 200 ends as 12, the top of its range. The cast to an unsigned type below
    // keeps the bits, so a negative value reads back the same through the signed access.
    const int32_t v = int32_t(std::clamp<int64_t>(value, f.min, f.max));
    if (f.size == 4)
        o->set_u32(offset, uint32_t(v));
    else
        o->set_u8(offset, uint8_t(v));
    run_rules(s, SamplerEditorFieldChanged(s.ed, o, offset, previous, modifiers & kModCtrl ? kEditCtrl : 0));
}

void switch_click(Slot& s, SamplerObject* o, int32_t offset, int bit, int modifiers) {
    const int32_t previous = o->u8(offset);
    o->set_u8(offset, uint8_t(previous ^ (1 << bit)));
    run_rules(s, SamplerEditorFieldChanged(s.ed, o, offset, previous, modifiers & kModCtrl ? kEditCtrl : 0));
    invalidate(s);
}

// `x` and `y` are client pixels and are turned into screen positions for the popup. The menu is
// destroyed here along with its submenus, so the caller must not use it again; a command of 0
// means that nothing was chosen.
void popup_at(Slot& s, gui::HMENU h, int32_t x, int32_t y, uint32_t* command) {
    gui::Point at{x, y};
    gui::HWND owner = s.record ? s.record->window : nullptr;
    if (owner) gui::ClientToScreen(owner, &at);
    *command = gui::TrackPopupMenuReturnCommand(h, at.x, at.y, owner);
    gui::DestroyMenu(h);
}

// A list field: its values as a popup with the current one checked.
void list_click(Slot& s, SamplerObject* o, int32_t offset, int32_t x, int32_t y, int modifiers) {
    SamplerInstrument* in = s.ed.instrument;
    std::vector<std::pair<std::string, int32_t>> items;
    int32_t current = 0;
    // These two lists hold a group's position in 4 bytes, with -1 for none. All other lists are
    // one byte that counts from 0.
    const bool group_list = (o->kind() == kKindZone && offset == zone::kGroupIndex) ||
                            (o->kind() == kKindGroup && offset == group::kSelectGroupIndex);
    if (group_list) {
        // The checked entry comes from the link to the group itself and not from the stored
        // position.
        const SamplerGroup* now = o->kind() == kKindZone ? static_cast<SamplerZone*>(o)->group
                                                         : static_cast<SamplerGroup*>(o)->select_group;
        current = now ? SamplerInstrumentIndexOf(in, kKindGroup, now) : -1;
        items.push_back({o->kind() == kKindZone ? "No Group" : "--- start ---", -1});
        int32_t i = 0;
        for (SamplerObject* g = in->heads[kKindGroup]; g; g = g->next, ++i)
            items.push_back({g->name(), i});
    } else {
        current = o->u8(offset);
        // Which list is meant follows from kind and offset. What matches none of the tests is
        // taken for a "select by" kind, so a new list field needs its own branch before that.
        if (offset == (o->kind() == kKindZone ? zone::kOutput : group::kOutput))
            for (int i = 0; i < 11; ++i)
                items.push_back({kOutputs[i], i});
        else if (o->kind() == kKindGroup && offset == group::kVoices)
            for (int i = 0; i <= 16; ++i)
                items.push_back({i == 0 ? " Max" : std::to_string(i), i});
        else if (o->kind() == kKindGroup && offset == group::kTrigger)
            for (int i = 0; i < 2; ++i)
                items.push_back({kTriggers[i], i});
        else
            for (int i = 0; i < 5; ++i)
                items.push_back({kKinds[i], i});
    }
    gui::HMENU h = gui::CreatePopupMenu();
    // Commands count from 1, because 0 means that the popup was left without a choice;
    // `items[command - 1]` undoes this.
    for (size_t i = 0; i < items.size(); ++i)
        gui::AppendMenu(h, gui::MF_STRING | (items[i].second == current ? gui::MF_CHECKED : 0),
                        uintptr_t(i + 1), items[i].first);
    uint32_t command = 0;
    popup_at(s, h, x, y, &command);
    if (command == 0 || command > items.size()) return;
    const int32_t value = items[command - 1].second;
    const int32_t previous = group_list ? o->s32(offset) : o->u8(offset);
    if (group_list)
        o->set_u32(offset, uint32_t(value));
    else
        o->set_u8(offset, uint8_t(value));
    run_rules(s, SamplerEditorFieldChanged(s.ed, o, offset, previous, modifiers & kModCtrl ? kEditCtrl : 0));
    invalidate(s);
}

// A vertical drag on a value field steps it by one per pixel (frames by 100).
void field_drag(Slot& s, SamplerObject* o, int32_t offset, int32_t y0, int modifiers,
                InstrumentEditorDrag drag, void* context) {
    const FieldInfo f = field_info(o, offset);
    const int64_t start = shown_value(o, offset);
    const int64_t step = f.frame ? 100 : 1;
    int32_t x = 0, y = y0;
    bool moved = false;
    while (drag && drag(context, &x, &y)) {
        // A press that has not moved yet is no drag. After the first movement the start line
        // counts too, so that the start value can be reached again.
        if (y == y0 && !moved) continue;
        moved = true;
        set_field(s, o, offset, start + (y0 - y) * step, 0);
        invalidate(s);
    }
    // A Ctrl click without movement stores the shown value once more, only to run the field's
    // rules with the Ctrl flag.
    if (!moved && (modifiers & kModCtrl)) set_field(s, o, offset, shown_value(o, offset), modifiers);
}

// The typed entry over a field or a name: Enter or leaving it takes the text.
void end_entry(Slot& s, bool take) {
    if (!s.entry) return;
    const std::string text = app::TextFieldGetText(s.entry);
    gui::HWND field = s.entry;
    // Forgotten before the field is destroyed, so that a call coming back here while the field
    // goes away finds nothing left to do.
    s.entry = nullptr;
    SamplerObject* o = s.entry_object;
    s.entry_object = nullptr;
    app::TextFieldDestroy(field);
    if (!take || !o || !s.ed.instrument) return;
    if (s.entry_offset < 0) {
        // Names are cut to 31 characters; a rename marks the instrument as modified, which brings
        // up the question when the window closes.
        o->SetName(text.substr(0, 31));
        s.ed.instrument->add_flags(SamplerFlagModified);
    } else {
        int64_t v = 0;
        // Text that is neither a note nor a number leaves the value unchanged, without a message.
        if (parse_value(text, field_info(o, s.entry_offset).fmt, v)) set_field(s, o, s.entry_offset, v, 0);
    }
    invalidate(s);
}

void open_entry(Slot& s, SamplerObject* o, int32_t offset, const InstrumentEditorHit& h);

// ---- The audio file of a zone ----

bool file_is_used(SamplerInstrument* in, const SamplerZone* except, const std::string& path) {
    for (SamplerObject* o = in->heads[kKindZone]; o; o = o->next) {
        auto* z = static_cast<SamplerZone*>(o);
        if (z == except || z->deleted() || !z->sample) continue;
        app::FileSpec spec;
        if (SamplerSampleGetFileSpec(z->sample, spec) && spec.path() == path) return true;
    }
    return false;
}

// The zone plays `spec`: its sample (found or new), key data filled from the file, data loaded.
void zone_take_file(SamplerInstrument* in, SamplerZone* z, const app::FileSpec& spec) {
    // A file the instrument already uses is shared between zones; a new sample is made only when
    // there is none. If that fails, the zone keeps what it had.
    SamplerSample* s = SamplerInstrumentFindSample(in, spec);
    if (!s) {
        s = SamplerSampleConstruct(&spec, nullptr);
        if (!s) return;
        SamplerInstrumentAddObject(in, s, false);
    }
    SamplerSample* old = z->sample;
    // Voices must stop before the zone changes its sample, since they may still be playing the old
    // one, which can be deleted further down.
    if (Sampler().stop_voices) Sampler().stop_voices(in);
    z->sample = s;
    // The link and the stored position are set together, so that both name the same sample.
    z->set_u32(zone::kSampleIndex, uint32_t(SamplerInstrumentIndexOf(in, kKindSample, s)));
    SamplerAutoMapInfoFromFile(s, z->data, false);
    // Audio is loaded only while the instrument is open somewhere and only if the sample has none
    // yet. A load error is reported, but the zone stays with the new sample.
    if (in->open_count > 0 && !s->HasAudio())
        if (const int32_t e = SamplerLoadSamples(s, in, false); e != 0) app::ReportFileError(e);
    in->add_flags(SamplerFlagModified);
    // The old sample goes only when no zone refers to it any more, and it is taken out of the
    // instrument before it is deleted.
    if (old && old != s && SamplerInstrumentCountRefs(in, old, false) == 0) {
        SamplerInstrumentRemoveObject(in, old);
        delete old;
        SamplerInstrumentRecount(in, kKindSample);
    }
    // Rebuilt last, because filling in the file's key data may have changed the zone's range.
    SamplerBuildKeyMap(in);
}

void audio_file_click(Slot& s, SamplerZone* z) {
    SamplerInstrument* in = s.ed.instrument;
    app::FileSpec current;
    const bool has = z->sample && SamplerSampleGetFileSpec(z->sample, current);
    uint8_t saved[zone::kDataSize];
    std::memcpy(saved, z->data, sizeof saved);
    SamplerSample* saved_sample = z->sample;
    gui::FileSelectorSpec spec;
    spec.layout = gui::SelectorLayout::AudioSingle;
    spec.title = "Select Audio File";
    spec.folder = has ? current.folder : std::string();
    spec.name = has ? current.name : std::string();
    spec.filters = {{"Audio files", "*.wav;*.WAV;*.aif;*.AIF;*.aiff;*.AIFF"}, {"All files", "*"}};
    spec.owner = s.record ? s.record->window : nullptr;
    // A reference into the preferences, so the two boxes in the dialog change the lasting options
    // directly; they are written at once and stay even if the dialog is cancelled.
    uint32_t& options = Sampler().prefs.sampler_flags;
    std::string chosen;
    bool exchanged = false;
    gui::FileSelectorHook hook;
    hook.init = [&] {
        gui::SelectorCheckItem(gui::selector::kFilterUsed, (options & kSamplerOptionFilterUsed) != 0);
        gui::SelectorCheckItem(gui::selector::kAutoExchange, (options & kSamplerOptionAutoExchange) != 0);
    };
    hook.command = [&](int control, int) {
        if (control == gui::selector::kFilterUsed)
            options ^= kSamplerOptionFilterUsed;
        else if (control == gui::selector::kAutoExchange)
            options ^= kSamplerOptionAutoExchange;
        else
            return;
        SamplerPrefsWrite();
        // Only this box affects which files are listed, so only it refreshes the view.
        if (control == gui::selector::kFilterUsed) gui::SelectorRefresh();
    };
    // "Filter used" leaves the files of the instrument's other zones out of the view.
    hook.show_file = [&](const std::string& path) {
        return !(options & kSamplerOptionFilterUsed) || !file_is_used(in, z, path);
    };
    // With the exchange option on, a selected file goes straight into the zone, so it can be heard
    // on the keyboard while the dialog is open. Several selected files, or none, change nothing.
    hook.selection_change = [&] {
        if (!(options & kSamplerOptionAutoExchange)) return;
        const std::vector<std::string> files = gui::SelectorSelectedFiles();
        if (files.size() != 1) return;
        app::FileSpec f;
        app::PathToFileSpec(files[0], f);
        zone_take_file(in, z, f);
        exchanged = true;
    };
    hook.file_ok = [&](const std::vector<std::string>& paths) {
        if (paths.empty()) return false;
        // Tested once more on the final choice, since a name may reach this point without having
        // been picked from the filtered view.
        if ((options & kSamplerOptionFilterUsed) && file_is_used(in, z, paths[0])) {
            app::ShowAlert(1, "[1][This audio file is used by another zone.][Ok]");
            return false;
        }
        chosen = paths[0];
        return true;
    };
    const int result = gui::RunFileSelectorDialog(spec, hook);
    if (result == 1 && !chosen.empty()) {
        app::FileSpec f;
        app::PathToFileSpec(chosen, f);
        zone_take_file(in, z, f);
    } else if (exchanged) {
        // Previewed files go again: the zone plays what it played before.
        if (Sampler().stop_voices) Sampler().stop_voices(in);
        SamplerSample* tried = z->sample;
        std::memcpy(z->data, saved, sizeof saved);
        z->sample = saved_sample;
        if (tried && tried != saved_sample && SamplerInstrumentCountRefs(in, tried, false) == 0) {
            SamplerInstrumentRemoveObject(in, tried);
            delete tried;
            SamplerInstrumentRecount(in, kKindSample);
        }
        SamplerBuildKeyMap(in);
    }
    invalidate(s);
}

// Selects the zone and hands its file, range, loop and key note to the sample editor. With the
// loop off both loop points go as 0; the last argument is true when the "E" beside the loop was
// clicked.
void edit_click(Slot& s, SamplerZone* z, int32_t offset, int modifiers) {
    header_click(s.ed.instrument, z, modifiers);
    invalidate(s);
    if (!z->sample || !Sampler().open_sample_editor) return;
    app::FileSpec spec;
    if (!SamplerSampleGetFileSpec(z->sample, spec)) return;
    const bool loop = (z->u8(zone::kLoopFlags) & zone::kLoopOn) != 0;
    Sampler().open_sample_editor(spec, z->u32(zone::kSampleStart), z->u32(zone::kSampleEnd),
                                 loop ? z->u32(zone::kLoopStart) : 0, loop ? z->u32(zone::kLoopEnd) : 0,
                                 z->u8(zone::kKeyNote), offset == zone::kLoopStart);
}

// ---- Menus ----

enum Cmd : int {
    // Internal names for what a menu entry or key command does. They are not the numbers that
    // InstrumentEditorCommand takes; those come from the entry's place in menu_defs(). 0 is
    // reserved for entries that do nothing.
    kNew = 1,
    kOpen,
    kClose,
    kSave,
    kSaveAs,
    kRename,
    kDelete,
    kMoveAudio,
    kCopyAudio,
    kAkai,
    kRexNewSeq,
    kRexNewSlice,
    kRexAddSeq,
    kRexAddSlice,
    kRexExtract,
    kRexPasteNew,
    kRexPasteAdd,
    kUndo,
    kCut,
    kCopy,
    kPaste,
    kClear,
    kSelectAll,
    kSelectZonesOfGroups,
    kToggleSelection,
    kPreferences,
    kNewZone,
    kLoadMultiple,
    kOptTop,
    kOptLastPlayed,
    kOptEndLength,
    kZoneSort,
    kUpdateFromFiles,
    kNewGroup,
    kGroupSort,
    kDeleteUnusedGroups,
    kView,
    kSeparator = 0
};
// `param` tells apart entries that share a command, such as the sort orders. An entry with
// submenu_start is only the title of a submenu, and the one with submenu_end is the last inside
// it.
struct MenuDef {
    const char* text;
    int cmd;
    int param = 0;
    bool submenu_start = false, submenu_end = false;
};

// The place of an entry is its command number: menu * 100 + index, with separators counted.
// Inserting an entry therefore changes the numbers of all entries after it in that menu.
const std::vector<MenuDef>& menu_defs(int menu) {
    static const std::vector<MenuDef> kMenus[kMenuCount] = {
        {{"New", kNew},
         {"Open", kOpen},
         {"Close", kClose},
         {"-", kSeparator},
         {"Save", kSave},
         {"Save As...", kSaveAs},
         {"Rename...", kRename},
         {"-", kSeparator},
         {"Delete", kDelete},
         {"-", kSeparator},
         {"Move Audiofiles", kMoveAudio},
         {"Copy Audiofiles", kCopyAudio},
         {"-", kSeparator},
         {"AKAI Convert", kAkai},
         {" Recycle Convert", kSeparator, 0, true},
         {"Extract sequence and make new Instrument", kRexNewSeq},
         {"Slice Loop and make new Instrument", kRexNewSlice, 1},
         {"Extract sequence and add samples to current Instrument", kRexAddSeq},
         {"Slice Loop and add samples to current Instrument", kRexAddSlice, 1},
         {"Extract sequence(s) from ReCycle Instrument", kRexExtract},
         {"Paste loop from clipboard as new Instrument", kRexPasteNew},
         {"Paste loop from clipboard to current Instrument", kRexPasteAdd, 0, false, true}},
        {{" Undo", kUndo},
         {"-", kSeparator},
         {" Cut", kCut},
         {" Copy", kCopy},
         {" Paste", kPaste},
         {" Clear", kClear},
         {"-", kSeparator},
         {" Select All", kSelectAll},
         {"Select zones pointing to selected group(s)", kSelectZonesOfGroups},
         {" Toggle Selection", kToggleSelection},
         {"-", kSeparator},
         {"Preferences", kPreferences}},
        {{"New Zone", kNewZone},
         {"Load multiple samples", kLoadMultiple},
         {"-", kSeparator},
         {" Move selected to the top", kOptTop, 0},
         {" Select zone of last played key", kOptLastPlayed, 5},
         {" Show End as Length", kOptEndLength, 1},
         {"-", kSeparator},
         {"Sort by None", kZoneSort, 0},
         {"Sort by Name", kZoneSort, 1},
         {"Sort by Keynote (high to low)", kZoneSort, 2},
         {"Sort by Keynote (low to high)", kZoneSort, 3},
         {"Sort by Velocity (high to low)", kZoneSort, 4},
         {"Sort by Velocity (low to high)", kZoneSort, 5},
         {"Sort by Group", kZoneSort, 7},
         {"Sort by Filename", kZoneSort, 8},
         {"-", kSeparator},
         {"Update selected zone(s) info from audiofile", kUpdateFromFiles}},
        {{"New Group", kNewGroup},
         {"-", kSeparator},
         {"Sort by None", kGroupSort, 0},
         {"Sort by Name", kGroupSort, 1},
         {"Sort by Velocity (high to low)", kGroupSort, 4},
         {"Sort by Velocity (low to high)", kGroupSort, 5},
         {"-", kSeparator},
         {"Delete unused Groups", kDeleteUnusedGroups}},
        {{" View All", kView, 0},
         {" Toggle Mode", kView, 1},
         {" Show filename when Zone is closed", kView, 2},
         {"-", kSeparator},
         {" Zone: Audiofile", kView, 4},
         {" Zone: Group Menu", kView, 5},
         {" Zone: Key Note / Tune", kView, 6},
         {" Zone: Zone Range / Disable Pitch", kView, 7},
         {" Zone: Velocity Range", kView, 8},
         {" Zone: One Shot / Reverse", kView, 9},
         {" Zone: Volume / Pan / Scale", kView, 10},
         {" Zone: KVQ Outputs ", kView, 14},
         {" Zone: Start / End Frame", kView, 11},
         {" Zone: Loop / Detune", kView, 12},
         {" Zone: Loop Auto X-Fade", kView, 13},
         {"-", kSeparator},
         {" Group: Volume / Pan/Bal", kView, 18},
         {" Group: Voices / Velocity Range", kView, 19},
         {" Group: KVQ Outputs", kView, 20},
         {" Group: ADSR Offsets", kView, 21},
         {" Group: Filter Offsets", kView, 22},
         {" Group: Trigger on", kView, 23},
         {" Group: Key range", kView, 25},
         {" Group: Select By", kView, 24}},
    };
    return kMenus[std::clamp(menu, 0, kMenuCount - 1)];
}

// The commands that can carry a check mark; for the others run() is not asked about one.
bool check_item(int cmd) {
    return cmd == kOptTop || cmd == kOptLastPlayed || cmd == kOptEndLength || cmd == kView;
}

// The save-changes question before another instrument is shown; false when cancelled.
bool may_leave(Slot& s) {
    return !s.ed.instrument || SamplerAskSaveChanges(s.ed.instrument);
}

bool rex_import(Slot& s, bool add, bool clipboard, int32_t mode) {
    if (!may_leave(s)) return false;
    // Adding without an instrument leaves `target` null, and the import then makes a new one
    // instead.
    SamplerInstrument* target = add ? s.ed.instrument : nullptr;
    app::FileSpec file;
    if (!clipboard) {
        gui::FileDialogSpec d;
        d.title = "ReCycle file";
        d.filter = "ReCycle files (*.rex *.rx2 *.rcy *.REX *.RX2 *.RCY);;All files (*)";
        const std::string path = gui::ShowFileDialog(d);
        if (path.empty()) return false;
        app::PathToFileSpec(path, file);
    }
    SamplerInstrument* made = nullptr;
    int32_t result = -1;
    // Adding imports into the shown instrument through a link made just for this call, which needs
    // no plug-in.
    if (add && target) {
        SamplerPluginLink link;
        SamplerPluginLinkInstrument(link, target);
        result = RexImportToInstrument(&link, nullptr, clipboard ? nullptr : &file, true, clipboard, mode);
        made = target;
    } else {
        // The new instrument belongs to this function until the import succeeds; with any result
        // but 1 it is deleted and the window keeps what it showed.
        made = SamplerInstrumentConstruct(true);
        if (!made) return false;
        result = RexImportToInstrument(nullptr, made, clipboard ? nullptr : &file, false, clipboard, mode);
        if (result != 1) {
            delete made;
            made = nullptr;
        }
    }
    if (made && result == 1) show(s, made);
    return result == 1;
}

// Runs (or with kSamplerCmdQuery / kSamplerCmdChecked asks about) a command of the menus.
bool run(Slot& s, int cmd, int param, int32_t q) {
    SamplerEditorContent& ed = s.ed;
    SamplerInstrument* in = ed.instrument;
    const bool query = (q & (kSamplerCmdQuery | kSamplerCmdChecked)) != 0;
    const int32_t p = param | q;
    switch (cmd) {
    case kNew:
        // Always available and never ticked, so the answer is true for the one question and false
        // for the other.
        if (query) return !(q & kSamplerCmdChecked);
        if (!may_leave(s)) return false;
        if (SamplerInstrument* made = SamplerInstrumentConstruct(true)) show(s, made);
        return true;
    case kOpen: {
        if (query) return !(q & kSamplerCmdChecked);
        if (!may_leave(s)) return false;
        gui::FileDialogSpec d;
        d.title = "Open Instrument";
        d.folder = SamplerFolder();
        d.filter = "Sampler Instrument (*.kvq *.KVQ);;All files (*)";
        const std::string path = gui::ShowFileDialog(d);
        if (path.empty()) return false;
        app::FileSpec spec;
        app::PathToFileSpec(path, spec);
        // A file that is already in memory is shown as it is, with its unsaved changes, and not
        // loaded a second time.
        SamplerInstrument* found = SamplerFindInstrumentBySpec(spec);
        if (!found) {
            found = SamplerInstrumentConstruct(false);
            if (!found) return false;
            // Anything but 0 is a failed load: the new instrument is deleted and the window is
            // left empty.
            if (SamplerInstrumentLoad(found, &spec) != 0) {
                delete found;
                show(s, nullptr);
                return false;
            }
        }
        show(s, found);
        return true;
    }
    case kClose:
        if (query) return in && !(q & kSamplerCmdChecked);
        if (!SamplerCmdUnload(ed)) return false;
        show(s, nullptr);
        return true;
    case kSave:
    case kSaveAs:
    case kRename: {
        if (query) return in && !(q & kSamplerCmdChecked);
        // 0 saves, 1 saves under a new name, 2 renames. The title is renewed whatever the answer,
        // since the name may have changed.
        const bool saved = SamplerCmdSave(ed, cmd == kSave ? 0 : cmd == kSaveAs ? 1 : 2);
        set_title(s);
        invalidate(s);
        return saved;
    }
    case kDelete: {
        if (query) return in && !(q & kSamplerCmdChecked);
        SamplerInstrument* next = SamplerInstrumentDelete(in, true, false);
        show(s, next == in ? nullptr : next);
        return true;
    }
    case kMoveAudio:
    case kCopyAudio:
        if (query) return in && !(q & kSamplerCmdChecked);
        SamplerCmdMoveAsFolder(in, cmd == kCopyAudio);
        invalidate(s);
        return true;
    // The hook is tested only in the query; running the command relies on that having been asked,
    // as InstrumentEditorCommand does. The same holds for kRexExtract and kPreferences.
    case kAkai:
        if (query) return Sampler().open_akai_window && !(q & kSamplerCmdChecked);
        if (!may_leave(s)) return false;
        return Sampler().open_akai_window(nullptr);
    case kRexNewSeq:
    case kRexNewSlice:
    case kRexAddSeq:
    case kRexAddSlice: {
        const bool add = cmd == kRexAddSeq || cmd == kRexAddSlice;
        if (query) return (!add || in) && !(q & kSamplerCmdChecked);
        // The menu's parameter is the import mode: 1 for the two slice entries, 0 for the two that
        // extract the sequence.
        return rex_import(s, add, false, param & 1);
    }
    case kRexPasteNew:
    case kRexPasteAdd: {
        const bool add = cmd == kRexPasteAdd;
        // Asked at each call, so the paste entries are available only while the clipboard really
        // holds a loop.
        const bool loop = RexSupport().clipboard_has_loop && RexSupport().clipboard_has_loop();
        if (query) return loop && (!add || in) && !(q & kSamplerCmdChecked);
        return rex_import(s, add, true, 0);
    }
    case kRexExtract:
        if (query)
            return in && RexSupport().extract_sequences && RexSupport().extract_sequences(in, true) &&
                   !(q & kSamplerCmdChecked);
        if (!may_leave(s)) return false;
        return RexSupport().extract_sequences(in, false);
    case kUndo:
        return SamplerCmdUndo(ed, p);
    case kCut:
        return SamplerCmdCut(ed, p);
    case kCopy:
        return SamplerCmdCopy(ed, p);
    case kPaste:
        return SamplerCmdPaste(ed, p);
    case kClear:
        return SamplerCmdClear(ed, p);
    case kSelectAll:
        return SamplerCmdSelectAll(ed, p);
    case kSelectZonesOfGroups:
        return SamplerCmdSelectZonesOfGroups(ed, p);
    case kToggleSelection:
        return SamplerCmdToggleSelection(ed, p);
    case kPreferences:
        if (query) return Sampler().open_preferences && !(q & kSamplerCmdChecked);
        return Sampler().open_preferences(false);
    case kNewZone:
        return SamplerCmdNewObject(ed, kKindZone, p);
    case kNewGroup:
        return SamplerCmdNewObject(ed, kKindGroup, p);
    case kLoadMultiple: {
        if (query) return in && !(q & kSamplerCmdChecked);
        gui::FileDialogSpec d;
        d.title = "Load multiple samples";
        d.multiple = true;
        d.filter = "Audio files (*.wav *.WAV *.aif *.AIF *.aiff *.AIFF);;All files (*)";
        d.owner = s.record ? s.record->window : nullptr;
        const std::string paths = gui::ShowFileDialog(d);
        if (paths.empty()) return false;
        std::vector<app::FileSpec> files;
        // The dialog returns the paths separated by line breaks. A missing break gives the end of
        // the text, and empty pieces are skipped: "a\nb" gives pieces at 0 and 2, then `at` is 4
        // and the loop ends.
        for (size_t at = 0; at <= paths.size();) {
            const size_t end = std::min(paths.find('\n', at), paths.size());
            if (end > at) {
                app::FileSpec f;
                app::PathToFileSpec(paths.substr(at, end - at), f);
                files.push_back(f);
            }
            at = end + 1;
        }
        const bool added = LoadMultipleSamples(in, files) > 0;
        invalidate(s);
        return added;
    }
    case kOptTop:
    case kOptLastPlayed:
    case kOptEndLength:
        return SamplerCmdOption(ed, param, p);
    case kZoneSort:
        return SamplerCmdSort(ed, kKindZone, param, p);
    case kGroupSort:
        return SamplerCmdSort(ed, kKindGroup, param, p);
    case kDeleteUnusedGroups:
        return SamplerCmdDeleteUnusedGroups(ed, p);
    case kUpdateFromFiles:
        return SamplerCmdUpdateFromFiles(ed, p);
    case kView:
        return InstrumentEditorToggleView(ed, p) != 0;
    default:
        return false;
    }
}

void run_and_refresh(Slot& s, int cmd, int param) {
    run(s, cmd, param, 0);
    if (slot_of(s.record) == &s) invalidate(s);
}

// Builds the popup from the table each time it opens, so that the grey entries and check marks
// show the state of this moment.
void menu_popup(Slot& s, int menu) {
    const std::vector<MenuDef>& defs = menu_defs(menu);
    gui::HMENU top = gui::CreatePopupMenu(), h = top;
    for (size_t i = 0; i < defs.size(); ++i) {
        const MenuDef& d = defs[i];
        // From here entries go into the submenu `h`, until the entry marked submenu_end sends them
        // back to the top menu.
        if (d.submenu_start) {
            h = gui::CreatePopupMenu();
            gui::AppendMenu(top, gui::MF_POPUP, uintptr_t(h), d.text);
            continue;
        }
        if (d.cmd == kSeparator) {
            gui::AppendMenu(h, gui::MF_SEPARATOR, 0, "");
        } else {
            uint32_t flags = gui::MF_STRING;
            if (!run(s, d.cmd, d.param, kSamplerCmdQuery)) flags |= gui::MF_GRAYED;
            if (check_item(d.cmd) && run(s, d.cmd, d.param, kSamplerCmdChecked)) flags |= gui::MF_CHECKED;
            // The 1 keeps the first entry of the first menu from being 0, which means no choice.
            // "Load multiple samples", entry 1 of menu 2, is 202 here and command 201 below.
            gui::AppendMenu(h, flags, uintptr_t(menu * 100 + int(i) + 1), d.text);
        }
        if (d.submenu_end) h = top;
    }
    uint32_t command = 0;
    popup_at(s, top, kMenuX[menu], kInstrumentEditorMenuHeight, &command);
    if (command) InstrumentEditorCommand(s.record, int32_t(command) - 1);
}

// ---- Key commands ----

struct KeyCommand {
    // Links a key command's number to a menu command, so both run the same code. A number in this
    // table also needs its handler in install_key_commands().
    int number;
    int cmd;
    int param;
};
constexpr KeyCommand kKeyCommands[] = {
    {617, kSelectZonesOfGroups, 0}, {618, kToggleSelection, 0}, {632, kNewZone, 0}, {633, kNewGroup, 0},
    {634, kMoveAudio, 0},           {635, kCopyAudio, 0},
};

int key_command(int number, int a) {
    Slot* s = active_slot();
    for (const KeyCommand& k : kKeyCommands)
        if (k.number == number) {
            if (!s) return 0;
            // Bits 0x100 and 0x200 in `a` make the call a question: 0x200 asks whether the command
            // is ticked, 0x100 whether it is available. Without them it runs.
            if (a & 0x300)
                return run(*s, k.cmd, k.param, (a & 0x200) ? kSamplerCmdChecked : kSamplerCmdQuery);
            run_and_refresh(*s, k.cmd, k.param);
            return 1;
        }
    return 0;
}

// A handler is given only `a`, so the command number is built into a function of its own for each
// key.
template <int N> int on_key(int a) {
    return key_command(N, a);
}

// Available only with an instrument shown, and never ticked. `Side` is handed on as it is: 0, or 4
// and 18, which are also the first zone entry and the first group entry of the View menu.
template <int Side> int view_step(int a) {
    Slot* s = active_slot();
    if (!s) return 0;
    if (a & 0x300) return (a & 0x100) && s->ed.instrument;
    InstrumentEditorStepView(s->ed, Side);
    invalidate(*s);
    return 1;
}

// Whether a step is possible is asked of SamplerCmdStep itself with the query flag; the ticked
// question is answered with 0.
template <bool Next> int step_key(int a) {
    Slot* s = active_slot();
    if (!s) return 0;
    if (a & 0x300) return (a & 0x100) && SamplerCmdStep(s->ed, Next, kSamplerCmdQuery);
    SamplerCmdStep(s->ed, Next, 0);
    invalidate(*s);
    return 1;
}

// `P` picks one of four shifts and shares its argument with the query flag.
template <int P> int shift_key(int a) {
    Slot* s = active_slot();
    if (!s) return 0;
    if (a & 0x300) return (a & 0x100) && SamplerCmdShiftZones(s->ed, P | kSamplerCmdQuery);
    SamplerCmdShiftZones(s->ed, P);
    invalidate(*s);
    return 1;
}

// Works without an editor, so it is available at any time.
template <int F> int batch_key(int a) {
    if (a & 0x300) return (a & 0x100) ? 1 : 0;
    SamplerCmdMoveUsedOrAll(F);
    return 1;
}

// Opens the file dialog for the first selected zone in the list that is not deleted; further
// selected zones are not touched.
int file_key(int a) {
    Slot* s = active_slot();
    if (!s || !s->ed.instrument) return 0;
    SamplerZone* z = nullptr;
    for (SamplerObject* o = s->ed.instrument->heads[kKindZone]; o && !z; o = o->next)
        if (!o->deleted() && (o->flags() & kFlagSelected)) z = static_cast<SamplerZone*>(o);
    if (a & 0x300) return (a & 0x100) && z;
    if (z) audio_file_click(*s, z);
    return z != nullptr;
}

// Each number is tied to its handler here; 617, 618 and 632 to 635 lead through kKeyCommands, the
// others have functions of their own.
void install_key_commands() {
    view::SetCommandHandler(617, on_key<617>, 0);
    view::SetCommandHandler(618, on_key<618>, 0);
    view::SetCommandHandler(632, on_key<632>, 0);
    view::SetCommandHandler(633, on_key<633>, 0);
    view::SetCommandHandler(634, on_key<634>, 0);
    view::SetCommandHandler(635, on_key<635>, 0);
    view::SetCommandHandler(615, step_key<false>, 0);
    view::SetCommandHandler(616, step_key<true>, 0);
    view::SetCommandHandler(644, file_key, 0);
    view::SetCommandHandler(612, view_step<0>, 0);
    view::SetCommandHandler(613, view_step<4>, 0);
    view::SetCommandHandler(614, view_step<18>, 0);
    view::SetCommandHandler(636, batch_key<0>, 0);
    view::SetCommandHandler(637, batch_key<1>, 0);
    view::SetCommandHandler(638, batch_key<2>, 0);
    view::SetCommandHandler(639, batch_key<3>, 0);
    view::SetCommandHandler(640, shift_key<0>, 0);
    view::SetCommandHandler(641, shift_key<1>, 0);
    view::SetCommandHandler(642, shift_key<2>, 0);
    view::SetCommandHandler(643, shift_key<3>, 0);
}

void open_entry(Slot& s, SamplerObject* o, int32_t offset, const InstrumentEditorHit& h) {
    // A slot has one entry at most, so text still being typed elsewhere in this window is taken
    // first.
    end_entry(s, true);
    if (!s.record || !s.record->window) return;
    // Wider than the box that was clicked if need be: at least 160 pixels for a name and 70 for a
    // value.
    gui::Rect r{h.x, h.y, h.x + std::max(h.w, offset < 0 ? 160 : 70), h.y + h.h + 2};
    s.entry = app::TextFieldCreate(s.record->window, r, -1, 0);
    if (!s.entry) return;
    s.entry_object = o;
    s.entry_offset = offset;
    // A value is offered as a plain number even where the field shows a note name; parse_value()
    // takes either when it is typed.
    app::TextFieldSetText(s.entry, offset < 0 ? o->name() : std::to_string(shown_value(o, offset)));
    app::TextFieldSelectAll(s.entry);
    app::TextFieldFocus(s.entry);
    // This callback is shared by all text fields, so it looks for the slot whose entry was left;
    // Enter in any other field finds none.
    app::TextFields().on_enter = [](gui::HWND field) {
        for (auto& sl : S().slots)
            if (sl->entry == field) end_entry(*sl, true);
    };
}

} // namespace

// ---- Interface ----

std::string SamplerSampleInfoLine(const SamplerSample* s) {
    if (!s) return {};
    const uint32_t type = s->u32(sample::kFileType);
    std::string t;
    // The type is four characters in one number, the first in the highest byte; a zero byte is
    // shown as a space.
    for (int i = 3; i >= 0; --i) {
        const char c = char(type >> (8 * i));
        t += c ? c : ' ';
    }
    const uint32_t rate = s->u32(sample::kRate);
    // Without a rate the duration is given as 0 instead of dividing by it.
    const double seconds = rate ? double(s->frames()) / rate : 0.0;
    char duration[32];
    const int minutes = int(seconds / 60);
    // Minutes, then seconds with three decimals: 83.5 seconds give "1:23.500".
    std::snprintf(duration, sizeof duration, "%d:%06.3f", minutes, seconds - minutes * 60);
    return t + "   " + std::to_string(rate) + "   " + std::to_string(s->u32(sample::kBits)) + " Bit   " +
           (s->channels() > 1 ? "Stereo" : "Mono") + "   " + duration;
}

// Connects the editor with the view engine, the sampler's hooks, the audio pool and the key
// commands. It also starts the shared state afresh, dropping all slots, so it belongs before the
// first window.
void InstallInstrumentEditorWindow() {
    view::SetTemplateProcedure(kInstrumentEditorTemplate, content_proc);
    S() = EditorState{};
    Sampler().open_editor = [](SamplerInstrument* in, void* plugin) {
        return InstrumentEditorOpen(in, plugin) != nullptr;
    };
    Sampler().close_editor = SamplerCloseEditorWindow;
    // Region 0 or the loop of a file changed in the sample editor: the selected zones playing it follow.
    audio::files::AudioPool().zones_refresh = [](uint8_t* entry, uint8_t* region, bool loop) {
        app::FileSpec spec;
        audio::files::AudioFileGetSpec(spec, entry);
        // The region's values are read as signed 32-bit numbers before they are widened, so a
        // negative one stays negative.
        const auto at = [region](uint32_t offset) {
            return int64_t(int32_t(platform::le32(region + offset)));
        };
        namespace arg = audio::files::arg;
        SamplerZonesFollowRegion(spec, at(arg::kStart), at(arg::kLength), at(arg::kLoopStart),
                                 at(arg::kLoopLength), loop ? 1 : 0);
        for (auto& s : S().slots)
            if (s->record) invalidate(*s);
    };
    install_key_commands();
}

app::WindowRecord* InstrumentEditorOpen(SamplerInstrument* in, void* plugin) {
    // One window for each instrument: if there is one, it comes to the front and nothing else
    // happens. A null instrument likewise finds an editor that is empty.
    for (auto& s : S().slots)
        if (s->ed.instrument == in) {
            app::BringWindowToFront(s->record);
            return s->record;
        }
    // Opening the window may already call content_proc, which makes the slot, so the instrument
    // has to wait here beforehand.
    S().pending = in;
    S().pending_plugin = plugin;
    app::WindowRecord* r = view::OpenWindowOfType(kInstrumentEditorType, -1);
    S().pending = nullptr;
    if (!r) return nullptr;
    // Makes the slot if opening has not done so. The pending instrument is cleared by then, so it
    // may be set directly further down.
    if (r->content) slot_for_content(static_cast<uint8_t*>(r->content));
    if (Slot* s = slot_of(r)) {
        if (!s->ed.instrument && in) SamplerEditorShow(s->ed, in);
        set_title(*s);
        invalidate(*s);
    }
    return r;
}

void InstrumentEditorClosing(SamplerEditorContent& ed) {
    // Nothing is asked while the program closes editors itself, for an empty editor, or for an
    // instrument without changes.
    if (S().quiet_closes > 0 || !ed.instrument) return;
    if (!(ed.instrument->flags() & SamplerFlagModified)) return;
    const std::string name = SamplerInstrumentBaseName(ed.instrument);
    // Button 2 is "Save"; any other answer lets the changes go.
    if (app::ShowAlertFormatted(1, kAlertSave, {name.c_str()}) == 2)
        SamplerInstrumentSaveAs(ed.instrument, 0);
}

void SamplerCloseEditorWindow(SamplerInstrument* in) {
    // The records are collected first, because closing a window can remove its slot from the list
    // that is being walked.
    std::vector<app::WindowRecord*> closing;
    for (auto& s : S().slots)
        if (s->ed.instrument == in) closing.push_back(s->record);
    ++S().quiet_closes;
    for (app::WindowRecord* r : closing) {
        // The editor is emptied before its window closes, so that it holds no pointer to an
        // instrument the caller may be about to delete. The slot is looked up again for each
        // record, since it may be gone by now.
        if (Slot* s = slot_of(r)) SamplerEditorShow(s->ed, nullptr);
        app::RequestCloseWindowRecord(r);
    }
    --S().quiet_closes;
}

SamplerEditorContent* InstrumentEditorContentOf(app::WindowRecord* record) {
    Slot* s = slot_of(record);
    return s ? &s->ed : nullptr;
}

const std::vector<InstrumentEditorHit>& InstrumentEditorHits(app::WindowRecord* record) {
    // Gives the function something lasting to refer to when the record is not an editor.
    static const std::vector<InstrumentEditorHit> kNone;
    Slot* s = slot_of(record);
    return s ? s->hits : kNone;
}

InstrumentEditorHit InstrumentEditorHitAt(app::WindowRecord* record, int32_t x, int32_t y) {
    Slot* s = slot_of(record);
    if (!s) return {};
    // Searches backwards, so the box recorded last wins where several overlap: a field before its
    // block, a block before the list behind it. Right and bottom edges lie outside, and a point in
    // no box gives an empty hit.
    for (auto it = s->hits.rbegin(); it != s->hits.rend(); ++it)
        if (x >= it->x && x < it->x + it->w && y >= it->y && y < it->y + it->h) return *it;
    return {};
}

// 129 positions, valid after a layout; null for a record that is not an editor.
const int32_t* InstrumentEditorKeyX(app::WindowRecord* record) {
    Slot* s = slot_of(record);
    return s ? s->key_x : nullptr;
}

std::vector<std::string> InstrumentEditorRowLabels(app::WindowRecord* record, const SamplerObject* o) {
    Slot* s = slot_of(record);
    if (!s) return {};
    auto it = s->labels.find(o);
    return it == s->labels.end() ? std::vector<std::string>{} : it->second;
}

int32_t InstrumentEditorDrawList(SamplerInstrument* in, int32_t width, int32_t height, int32_t scroll,
                                 bool draw) {
    // A slot for this call only, without a window: the hit boxes are thrown away and invalidating
    // does nothing. The result is the height of the whole list, of interest even with `draw` off.
    Slot s;
    s.ed.instrument = in;
    s.ed.view_mask = Sampler().prefs.editor_view_mask;
    s.scroll = scroll;
    Painter p{s, draw};
    if (draw) {
        app::SetFontSize(kFontSize);
        if (app::Gdi().char_width > 0) p.cw = app::Gdi().char_width;
        if (app::Gdi().line_height > 0) p.line = app::Gdi().line_height;
    }
    draw_list(p, width, height);
    return s.list_height;
}

void InstrumentEditorSetField(app::WindowRecord* record, SamplerObject* o, int32_t offset, int64_t value,
                              int modifiers) {
    if (Slot* s = slot_of(record)) set_field(*s, o, offset, value, modifiers);
}

void InstrumentEditorClick(app::WindowRecord* record, int32_t x, int32_t y, int clicks, int modifiers,
                           InstrumentEditorDrag drag, void* context) {
    Slot* sp = slot_of(record);
    if (!sp) return;
    Slot& s = *sp;
    // Typed text is taken before anything else, so that the click works on the new value.
    end_entry(s, true);
    // The boxes are those of the last layout, so the click meets what is on the screen.
    const InstrumentEditorHit h = InstrumentEditorHitAt(record, x, y);
    SamplerInstrument* in = s.ed.instrument;
    // Menus, splitter and keyboard also work without an instrument. They return at once, which
    // matters for a menu: its command may have closed the window, and the slot with it.
    if (h.kind == kHitMenu) {
        menu_popup(s, h.key);
        return;
    }
    if (h.kind == kHitSplitter) {
        splitter_drag(s, y, clicks, drag, context);
        return;
    }
    if (h.kind == kHitKey) {
        key_click(s, h.key, drag, context);
        return;
    }
    if (!in) return;
    switch (h.kind) {
    case kHitZoneBar:
        bar_click(in, static_cast<SamplerZone*>(h.object), modifiers);
        break;
    case kHitKeyMapBack:
        if (!any_selected(in)) return;
        deselect_all(in);
        break;
    case kHitSelect:
        header_click(in, h.object, modifiers);
        break;
    case kHitName:
        if (clicks >= 2)
            open_entry(s, h.object, -1, h);
        else
            header_click(in, h.object, modifiers);
        break;
    case kHitOpen:
        open_click(in, h.object, modifiers);
        break;
    case kHitField: {
        // A single press first tries to drag. If the value is unchanged afterwards and Ctrl was
        // not held, the press counts as a click and opens the typed entry; a double click opens it
        // without a drag.
        const int64_t before = shown_value(h.object, h.offset);
        if (clicks < 2) field_drag(s, h.object, h.offset, y, modifiers, drag, context);
        if (clicks >= 2 || (!(modifiers & kModCtrl) && shown_value(h.object, h.offset) == before))
            open_entry(s, h.object, h.offset, h);
        break;
    }
    case kHitSwitch:
        switch_click(s, h.object, h.offset, h.key, modifiers);
        break;
    case kHitList:
        // The popup opens at the lower left corner of the list field, not at the mouse.
        list_click(s, h.object, h.offset, h.x, h.y + h.h, modifiers);
        break;
    case kHitAudioFile:
        audio_file_click(s, static_cast<SamplerZone*>(h.object));
        break;
    case kHitEdit:
        edit_click(s, static_cast<SamplerZone*>(h.object), h.offset, modifiers);
        break;
    case kHitListBack:
        band_drag(s, x, y, modifiers, drag, context);
        break;
    default:
        return;
    }
    invalidate(s);
    // The entry keeps the keys: the window took the focus back with the button's release.
    if (s.entry) app::TextFieldFocus(s.entry);
}

void InstrumentEditorCommand(app::WindowRecord* record, int32_t command) {
    Slot* s = slot_of(record);
    if (!s) return;
    // 201 is entry 1 of menu 2. Numbers outside the menus, separators and submenu titles are
    // ignored.
    const int menu = command / 100, item = command % 100;
    if (menu < 0 || menu >= kMenuCount) return;
    const std::vector<MenuDef>& defs = menu_defs(menu);
    if (item < 0 || item >= int(defs.size()) || defs[item].cmd == kSeparator) return;
    // Asked again right before running, so a command that is not available does nothing even when
    // a caller passes its number directly.
    if (!run(*s, defs[item].cmd, defs[item].param, kSamplerCmdQuery)) return;
    run_and_refresh(*s, defs[item].cmd, defs[item].param);
}

std::vector<InstrumentEditorMenuItem> InstrumentEditorMenu(app::WindowRecord* record, int menu) {
    std::vector<InstrumentEditorMenuItem> out;
    Slot* s = slot_of(record);
    if (!s || menu < 0 || menu >= kMenuCount) return out;
    const std::vector<MenuDef>& defs = menu_defs(menu);
    // Separators are listed too, so an entry's place in the result agrees with the last two digits
    // of its command.
    for (size_t i = 0; i < defs.size(); ++i) {
        const MenuDef& d = defs[i];
        InstrumentEditorMenuItem m;
        m.text = d.text;
        m.command = menu * 100 + int(i);
        if (d.cmd == kSeparator) {
            m.enabled = !d.submenu_start && false;
            if (!d.submenu_start) m.text = "-";
        } else {
            m.enabled = run(*s, d.cmd, d.param, kSamplerCmdQuery);
            m.checked = check_item(d.cmd) && run(*s, d.cmd, d.param, kSamplerCmdChecked);
        }
        out.push_back(m);
    }
    return out;
}

} // namespace mizar::sampler
