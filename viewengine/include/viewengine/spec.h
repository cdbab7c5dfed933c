#pragma once
// Object specifications: trees of entries that say what a panel shows and where, walked by one
// interpreter with different callbacks to draw, redraw in parts, hit-test and move the focus.
// Entries are living state: the walk writes resolved texts, inherited sizes and counts back.
#include "app/platform/texts.h"
#include "viewengine/draw/port.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace mizar::view {

struct SpecEntry;
struct ObjectAreaView;
using SpecCallback = void (*)(SpecEntry* entry, int32_t x, int32_t y, uint8_t* data);
// A routine of kinds 11 and 144 (painter or procedure call).
using SpecRoutine = void (*)(SpecEntry* entry, int32_t x, int32_t y, uint8_t* data);

// Value access of adapters (kind 0x54): a getter and a setter over the object's record.
using SpecGetter = int32_t (*)(SpecEntry* entry, const uint8_t* data);
using SpecSetter = void (*)(SpecEntry* entry, uint8_t* data, int32_t value);
// The routine of a handler object (kind 0x57): every question about its value is an event.
using SpecValueHandler = int32_t (*)(int32_t event, int32_t a, int32_t b, SpecEntry* entry, uint8_t* data);
// A menu command: the item's parameter low byte, plus 0x100 to ask enabled, 0x200 to ask checked.
using SpecMenuHandler = uint16_t (*)(uint16_t argument);

// Events of handler objects.
enum : int32_t {
    kValueDraw = 128,
    kValueGet = 129,
    kValueSet = 130,
    kValueClick = 131,
    kValueChangeBy = 132,
    kValueMinimum = 133,
    kValueMaximum = 134,
    kValueStep = 135,
    kValueDisplayOffset = 136,
    kValueChanged = 137,
    kValueScrub = 138,
    kValueTypable = 139,
};

// An operand: a number, a text (literal or `TextId`, resolved on first use), another entry, a
// data pointer, a routine or an index into the global spec pointer table.
class SpecOperand {
public:
    enum class Tag : uint8_t { Number, Text, TextRef, Entry, Data, Routine, TableIndex };

    constexpr SpecOperand() = default;
    constexpr SpecOperand(int32_t n) : tag_(Tag::Number), number_(n) {}
    static constexpr SpecOperand Text(const char* t) { return SpecOperand(Tag::Text, t); }
    static constexpr SpecOperand TextRef(app::TextId id) {
        SpecOperand o;
        o.tag_ = Tag::TextRef;
        o.id_ = id;
        return o;
    }
    static constexpr SpecOperand Of(SpecEntry* e) { return SpecOperand(Tag::Entry, e); }
    static constexpr SpecOperand Of(uint8_t* d) { return SpecOperand(Tag::Data, d); }
    static constexpr SpecOperand Of(SpecRoutine r) {
        SpecOperand o;
        o.tag_ = Tag::Routine;
        o.routine_ = r;
        return o;
    }
    // A table index counts downwards from the end of the table: -1 is its last slot.
    static constexpr SpecOperand TableIndex(int32_t index) {
        SpecOperand o;
        o.tag_ = Tag::TableIndex;
        o.number_ = index;
        return o;
    }

    Tag tag() const { return tag_; }
    int32_t number() const { return tag_ == Tag::Number ? number_ : 0; }
    bool empty() const { return tag_ == Tag::Number && number_ == 0; }
    // These resolve a text id or a table index once and keep the result in the operand.
    const char* text();
    SpecEntry* entry();
    uint8_t* data();
    SpecRoutine routine();

private:
    constexpr SpecOperand(Tag t, const void* p) : tag_(t), pointer_(p) {}
    void resolve();

    Tag tag_ = Tag::Number;
    union {
        int32_t number_ = 0;
        app::TextId id_;
        const void* pointer_;
        SpecRoutine routine_;
    };
};

// The kinds' names.
enum : uint8_t {
    kSpecLabel = 0,
    kSpecBoxedText = 1,
    kSpecMonoImage = 2,
    kSpecDataText = 3,
    kSpecFrame = 8,
    kSpecPainted = 11,
    kSpecButton = 12,
    kSpecMenuTitle = 9,
    kSpecMenuItem = 10,
    kSpecNumber = 16,
    kSpecPopup = 18,
    kSpecBar = 24,
    kSpecScale = 25,
    kSpecVSlider = 26,
    kSpecHSlider = 27,
    kSpecBitSwitch = 0x51,
    kSpecAdapter = 0x54,
    kSpecHandlerObject = 0x57,
    kSpecSingle = 128,
    kSpecClippedList = 129,
    kSpecRow = 130,
    kSpecColumn = 131,
    kSpecScrollArea = 132,
    kSpecList = 133,
    kSpecProcedure = 144,
    kSpecHandlerContext = 145,
    kSpecContentProc = 146,
    kSpecWrapper = 149,
    kSpecMenuBar = 147,
    kSpecItemList = 148,
    kSpecHeaderBody = 150,
    kSpecSwitchable = 151,
    kSpecValueList = 152,
    kSpecChoice = 153,
    kSpecObjectArea = 154,
};

// Menu item parameter word (kinds 9 and 10; a menu list group's own word too).
constexpr uint16_t kItemAsksEnabled = 0x0100, kItemAsksChecked = 0x0200, kItemChecked = 0x0400,
                   kItemCheckColumn = 0x2000, kListNoFrame = 0x4000, kItemDisabled = 0x8000;

// Popup list field flags (kind 18).
constexpr uint8_t kPopupSmall = 0x01, kPopupMark = 0x10, kPopupColumns = 0x20, kPopupRight = 0x40;

// Bar, scale and slider flags (kinds 24-27).
constexpr uint16_t kBarSegmentOrFader = 0x0200, kBarLabelSmall = 0x0400, kBarCapOrKnob = 0x0800,
                   kBarLayout = 0x8000;

// Bit switch styles (kind 0x51).
constexpr uint8_t kSwitchInverted = 0x20, kSwitchCheckBox = 0x40;

// The fields of an editor content record that a scrolling area reads, by their byte offsets. The
// scroll bars are sliders over the positions: each is preceded by its thumb length (i16) and its
// range (u32), as the slider records are.
namespace area {
constexpr size_t kWidth = 14, kHeight = 16, kHRange = 20, kHThumb = 24, kHPosition = 26, kVRange = 30,
                 kVThumb = 34, kVPosition = 36, kFlags = 40, kExtentWidth = 64, kExtentHeight = 68,
                 kListColumnWidth = 76, kLeftMargin = 88, kRecordSize = 180;
constexpr uint32_t kHBar = 0x4, kVBar = 0x8, kSecondHBar = 0x400, kListColumn = 0x800, kOwnExtent = 0x1000,
                   kListMode = 0x2000, kHZoom = 0x20000, kProcessed = 0x40000000;
} // namespace area

// Group flags in the kind byte.
constexpr uint16_t kSpecAbsolutePos = 0x20, kSpecAbsoluteData = 0x40;
// State flags in the high byte.
constexpr uint16_t kSpecHidden = 0x8000, kSpecMouseSensitive = 0x4000, kSpecErase = 0x1000,
                   kSpecFramed = 0x0800, kSpecHover = 0x0400, kSpecSelected = 0x0100;

// One entry, with the fields of every kind (a kind uses those its table names).
struct SpecEntry {
    uint16_t kind = 0;
    SpecOperand op1, op2;
    int16_t x = 0, y = 0, width = 0, height = 0;
    // Lists (129, 133): count and frame style; 129: the data length.
    int16_t count = 0;
    uint16_t frame_style = 0;
    uint32_t data_length = 0;
    // Rows and columns (130, 131).
    int16_t pitch = 0;
    int16_t stride = 0;
    int16_t cell_override = 0;
    // Leaves: kind 1 font and box flags, 2 raster mode and bitmap offset, 8 frame style,
    // 12 mode; value objects: range, format, bit field, display offset, flags.
    uint16_t style = 0;
    uint8_t font = 0;
    int32_t minimum = 0, maximum = 0;
    uint16_t format = 0;
    uint8_t bit_position = 0, bit_count_minus_one = 0;
    int16_t display_offset = 0;
    uint8_t flags = 0;
    // Choice by value (153): a list per value and its entry count.
    SpecEntry* const* choice_lists = nullptr;
    const uint8_t* choice_counts = nullptr;
    // Handler context (145): handler A with group flag 0x40, handler B with 0x20.
    PortHandler context_a = nullptr, context_b = nullptr;
    // Popup list fields (18): flags, width of one name in characters and the name list.
    uint8_t popup_flags = 0, name_width = 0;
    SpecOperand names;
    // Bars, scales and sliders (24-27): flags, travel or track length (0: computed and written
    // back), the offsets of the bar or scale in the cell, its width and length, and the reference
    // value of two-sided bars. `format` is the label's format (255: none).
    uint16_t track_flags = 0;
    int16_t track_length = 0, track_x = 0, track_y = 0, bar_width = 0, bar_length = 0, reference = 0;
    // Bit switches (0x51): the drawing style and the mask of the record byte; op1 is the label.
    uint8_t switch_style = 0, mask = 0;
    // Adapters (0x54): op1 the drawing routine; the getter and setter of the value.
    SpecGetter getter = nullptr;
    SpecSetter setter = nullptr;
    // Handler objects (0x57).
    SpecValueHandler handler = nullptr;
    // Menu items (9, 10): op2 the title; the command and the parameter word.
    SpecMenuHandler menu_handler = nullptr;
    uint16_t item_param = 0;
    // Scrolling areas (132): op1 the object list; the content record (offsets in `area`).
    uint8_t* area_content = nullptr;
    // Object areas (154): the area shown (its routine table, layer and pass flags).
    ObjectAreaView* object_area = nullptr;
    // An inline sub-list (used when op1 is empty).
    SpecEntry* inline_list = nullptr;

    uint8_t kind_byte() const { return uint8_t(kind & 0xFF); }
    bool is_group() const { return kind & 0x80; }
    uint8_t group_kind() const { return uint8_t(kind & 0x9F); }
    uint8_t leaf_kind() const { return uint8_t(kind & 0xDF); }
    bool is_value() const { return !is_group() && (kind & 0x10); }
    bool has_geometry() const { return !is_group() && !(kind & 0x18) && kind != 3; }
};

// The global spec pointer table that negative operands index.
void SetSpecPointerTable(const std::vector<const void*>* table);

// Walk state beside the port.
struct WalkGlobals {
    SpecCallback group = nullptr;
    SpecCallback leaf = nullptr;
    int no_culling = 0;
    bool show_hidden = false;
    int32_t default_text_size = 2;
    int32_t extra_leaf_height = 0;
    SpecEntry* redraw_target = nullptr;
    uint8_t* root_data = nullptr;             // the data record the redraw passes hand to the root
    uintptr_t range_start = 0, range_end = 0; // the data range of a refresh
    struct Highlight {
        bool inside = false, set = false;
        uint16_t bits = 0, mask = 0, match = 0;
    } highlight;
    // Specification errors; the default shows the alert.
    std::function<void(const char*)> report;
    // Adapters whose getter or setter is running: their own reads go to the raw field.
    std::array<SpecEntry*, 8> getter_stack{}, setter_stack{};
    int getter_depth = 0, setter_depth = 0;
    int16_t menu_bar_height = 18;
};
WalkGlobals& Walk();
void ResetWalk();

void SpecWalk(uint16_t mode, SpecEntry* root, SpecCallback group, SpecCallback leaf, uint8_t* data);
void SpecInterpretGroup(SpecEntry* entry, int32_t x, int32_t y, uint8_t* data);
void SpecDrawObject(SpecEntry* entry, int32_t x, int32_t y, uint8_t* data);
// 0 invisible, 1 partly, 2 wholly inside the clip (the rectangle grown by 4).
int SpecRectVisible(int32_t x, int32_t y, int32_t w, int32_t h);
int32_t SpecGetValue(SpecEntry* entry, const uint8_t* data);
void SpecSetValue(SpecEntry* entry, uint8_t* data, int32_t value);

// Reports a specification error (an alert unless a test installed its own report).
void SpecReport(const char* alert);

// Value enumeration: an enumerator answers the value after `value`, the first one for
// kEnumSentinel, and kEnumSentinel after the last.
constexpr int32_t kEnumSentinel = -7654321;
using ValueEnumerator = int32_t (*)(int32_t value, SpecEntry* entry);
// The values of the object's range (a handler object's from its events 133 and 134).
int32_t NextRangeValue(int32_t value, SpecEntry* entry);
// Makes `enumerator` current (null: NextRangeValue), counts its values (0 for the default) and
// answers the previous one.
ValueEnumerator SpecSelectValueEnumerator(ValueEnumerator enumerator, SpecEntry* entry);
ValueEnumerator SpecCurrentEnumerator();
uint16_t SpecEnumeratedCount();
// The value before (direction < 1) or after the tracked object's value in the current
// enumeration; the last value at the end; the negated display offset when the value is not found.
int32_t SpecStepTrackedValue(int32_t direction);
int16_t SpecValueDisplayOffset(SpecEntry* entry);

// Draws the whole tree of the port's root.
void SpecRedrawAll();
// Redraws what lies in the rectangle.
void SpecRedrawRect(int32_t x, int32_t y, int32_t w, int32_t h);
// Walks the whole tree with drawing off and paints only inside `target`.
void SpecRedrawObject(SpecEntry* target);
// `SpecRedrawObject` with `RedrawParts` set to `parts` for the call (nothing for a null entry).
void SpecRedrawObjectMode(uint16_t parts, SpecEntry* target);
// Redraws every value object whose data address lies in [start, start + length).
void SpecRefreshData(const uint8_t* start, uint32_t length);
// Sets `bits` in the kind word of every leaf of `target` whose kind AND `mask` equals `match`, or
// clears them from every leaf that has any of them, and redraws each leaf it changed.
void SpecHighlightObject(SpecEntry* target, bool set, uint16_t bits, uint16_t mask, uint16_t match);

} // namespace mizar::view
