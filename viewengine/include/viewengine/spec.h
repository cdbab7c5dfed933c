#pragma once
// Object specifications: trees of entries that say what a panel shows and where, walked by one
// interpreter with different callbacks to draw, redraw in parts, hit-test and move the focus.
// Entries are living state: the walk writes resolved texts, inherited sizes and counts back.
#include "app/platform/texts.h"
#include "viewengine/draw/port.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace mizar::view {

struct SpecEntry;
using SpecCallback = void (*)(SpecEntry* entry, int32_t x, int32_t y, uint8_t* data);
// A routine of kinds 11 and 144 (painter or procedure call).
using SpecRoutine = void (*)(SpecEntry* entry, int32_t x, int32_t y, uint8_t* data);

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
    kSpecNumber = 16,
    kSpecSingle = 128,
    kSpecClippedList = 129,
    kSpecRow = 130,
    kSpecColumn = 131,
    kSpecList = 133,
    kSpecProcedure = 144,
    kSpecHandlerContext = 145,
    kSpecContentProc = 146,
    kSpecWrapper = 149,
    kSpecHeaderBody = 150,
    kSpecChoice = 153,
};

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

// Draws the whole tree of the port's root.
void SpecRedrawAll();
// Redraws what lies in the rectangle.
void SpecRedrawRect(int32_t x, int32_t y, int32_t w, int32_t h);
// Walks the whole tree with drawing off and paints only inside `target`.
void SpecRedrawObject(SpecEntry* target);
// Redraws every value object whose data address lies in [start, start + length).
void SpecRefreshData(const uint8_t* start, uint32_t length);
// Sets `bits` in the kind word of every leaf of `target` whose kind AND `mask` equals `match`, or
// clears them from every leaf that has any of them, and redraws each leaf it changed.
void SpecHighlightObject(SpecEntry* target, bool set, uint16_t bits, uint16_t mask, uint16_t match);

} // namespace mizar::view
