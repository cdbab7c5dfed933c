#include "viewengine/spec.h"

#include "app/platform/alert.h"
#include "viewengine/widgets.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace mizar::view {

namespace {

const std::vector<const void*>*& pointer_table() {
    static const std::vector<const void*>* table = nullptr;
    return table;
}

// Index -1 is the last slot of the table.
const void* table_slot(int32_t index) {
    const auto* t = pointer_table();
    if (!t || index >= 0 || size_t(-int64_t(index)) > t->size()) return nullptr;
    return (*t)[t->size() - size_t(-int64_t(index))];
}

uint8_t* offset(uint8_t* data, int32_t by) {
    return reinterpret_cast<uint8_t*>(reinterpret_cast<uintptr_t>(data) + uintptr_t(intptr_t(by)));
}

void report(const char* alert) {
    SpecReport(alert);
}

void nothing(SpecEntry*, int32_t, int32_t, uint8_t*) {}

SpecEntry* sub_list(SpecEntry* e) {
    SpecEntry* sub = e->op1.entry();
    if (!sub && e->inline_list) {
        sub = e->inline_list;
        e->op1 = SpecOperand::Of(sub);
    }
    return sub;
}

// A list that lies just before its group entry in one table counts the entries in between.
int16_t implied_count(const SpecEntry* list, const SpecEntry* group) {
    auto l = reinterpret_cast<uintptr_t>(list), g = reinterpret_cast<uintptr_t>(group);
    if (l < g && (g - l) % sizeof(SpecEntry) == 0 && (g - l) / sizeof(SpecEntry) < 0x7FFF)
        return int16_t((g - l) / sizeof(SpecEntry));
    return 1;
}

void walk_list(SpecEntry* e, SpecEntry* sub, int32_t x, int32_t y, uint8_t* data) {
    PortState& p = Port();
    if (e->count <= 0) e->count = implied_count(sub, e);
    if (p.drawing && e->frame_style != 0 && (RedrawParts() & 1))
        app::DrawStyledBox(x, y, p.cell_width, p.cell_height, e->frame_style);
    const int16_t ox = p.group_origin_x, oy = p.group_origin_y;
    SpecEntry* group = p.current_group;
    uint8_t* gdata = p.group_data;
    p.group_origin_x = int16_t(x);
    p.group_origin_y = int16_t(y);
    p.current_group = e;
    p.group_data = data;
    const int16_t cw = p.cell_width, ch = p.cell_height;
    for (int i = 0; i < e->count; ++i) {
        // Every element starts from the list's own cell.
        Port().cell_width = cw;
        Port().cell_height = ch;
        Walk().group(sub + i, x, y, data);
    }
    PortState& q = Port();
    q.group_origin_x = ox;
    q.group_origin_y = oy;
    q.current_group = group;
    q.group_data = gdata;
}

void walk_repeat(SpecEntry* e, SpecEntry* sub, int32_t x, int32_t y, uint8_t* data) {
    PortState& p = Port();
    const bool row = e->group_kind() == kSpecRow;
    if (e->pitch < 1) {
        // A pitch of 0 would divide by zero; such an entry is broken data and draws nothing.
        report("[3][Undefined Recursion][EXIT]");
        return;
    }
    if (p.drawing && e->frame_style != 0)
        app::DrawStyledBox(x, y, p.cell_width, p.cell_height, e->frame_style);
    int32_t count = (row ? e->width : e->height) / e->pitch;
    e->count = int16_t(count);
    if (row)
        p.cell_width = e->cell_override ? e->cell_override : e->pitch;
    else
        p.cell_height = e->cell_override ? e->cell_override : e->pitch;
    int32_t origin = row ? x : y;
    if (!Walk().no_culling) {
        // Only the repetitions that meet the clip are visited.
        const int32_t clip_start = row ? p.clip_left : p.clip_top,
                      clip_end = row ? p.clip_right : p.clip_bottom;
        int32_t k = (clip_start - origin) / e->pitch;
        if (k > 0) {
            origin += k * e->pitch;
            data = offset(data, k * e->stride);
            count -= k;
        }
        int32_t excess = count * e->pitch - clip_end + origin;
        if (excess > 0) count -= excess / e->pitch;
    }
    if (count <= 0) return;
    SpecEntry* group = p.current_group;
    const int16_t ox = p.group_origin_x, oy = p.group_origin_y;
    uint8_t* gdata = p.group_data;
    if (row) {
        p.current_group = e;
        p.group_origin_x = int16_t(x);
        p.group_origin_y = int16_t(y);
        p.group_data = data;
        // One-character fields side by side are drawn as one text.
        if (p.drawing && sub->kind == kSpecNumber && sub->format == 26 && e->stride == 1 && e->pitch == 8) {
            const char* chars = reinterpret_cast<const char*>(data);
            app::DrawString(origin, y, std::string_view(chars, strnlen(chars, size_t(count))));
            p.current_group = group;
            p.group_data = gdata;
            return;
        }
    }
    const int16_t cw = p.cell_width, ch = p.cell_height;
    for (int32_t i = 0; i < count; ++i) {
        Port().cell_width = cw;
        Port().cell_height = ch;
        Walk().group(sub, row ? origin : x, row ? y : origin, data);
        origin += e->pitch;
        data = offset(data, e->stride);
    }
    if (row) {
        PortState& q = Port();
        q.current_group = group;
        q.group_origin_x = ox;
        q.group_origin_y = oy;
        q.group_data = gdata;
    }
}

int32_t read_field(const uint8_t* data, uint8_t p, uint8_t c, bool is_signed);

void walk_choice(SpecEntry* e, SpecEntry* value, int32_t x, int32_t y, uint8_t* data) {
    if (!value || !e->choice_lists || !e->choice_counts) return;
    const int32_t v = SpecGetValue(value, e->op2.data());
    int32_t index;
    if (value->leaf_kind() == 0x51)
        index = v != 0;
    else if (v > value->maximum || v < value->minimum)
        return; // a value below the minimum has no list either
    else
        index = v - value->minimum;
    SpecEntry* list = e->choice_lists[index];
    for (int i = 0; list && i < e->choice_counts[index]; ++i)
        Walk().group(list + i, x, y, data);
}

// A switchable area: an inactive area is drawn (its own handler dims it) and left out of every
// other walk; the second list is always walked.
void walk_switchable(SpecEntry* e, SpecEntry* first, int32_t x, int32_t y, uint8_t* data) {
    PortState& p = Port();
    const bool active = e->flags & 1;
    if (first) {
        if (active)
            first->kind &= uint16_t(~0x6000);
        else
            first->kind |= 0x6000;
    }
    SpecEntry* const outer = p.overlay_group;
    p.overlay_group = e;
    if (first && (active || p.drawing || (p.walk_mode & 2))) {
        const int16_t cw = p.cell_width, ch = p.cell_height;
        Walk().group(first, x, y, data);
        Port().cell_width = cw;
        Port().cell_height = ch;
    }
    Port().overlay_group = e;
    Walk().group(e->op2.entry(), x, y, data);
    Port().overlay_group = outer;
}

// A value list: the value object once per value of the current enumeration, a line each (one
// pixel more with the framed flag), down to the clip's bottom or the counted values; the value it
// held is put back afterwards.
void walk_value_list(SpecEntry* value, int32_t x, int32_t y, uint8_t* data) {
    if (!value || !value->is_value() || !data) return;
    PortState& p = Port();
    const int32_t line = p.cell_height + ((value->kind & kSpecFramed) ? 1 : 0);
    if (line < 1) return;
    const int32_t held = SpecGetValue(value, data);
    const int16_t cw = p.cell_width, ch = p.cell_height;
    const ValueEnumerator next = SpecCurrentEnumerator();
    const uint32_t counted = SpecEnumeratedCount();
    int32_t ly = y;
    uint32_t n = 0;
    for (int32_t v = next(kEnumSentinel, value); v != kEnumSentinel && ly < Port().clip_bottom;
         v = next(v, value), ly += line) {
        if (counted && n++ >= counted) break;
        Port().cell_width = cw;
        Port().cell_height = ch;
        if (!Walk().no_culling && SpecRectVisible(x, ly, cw, ch) == 0) continue;
        SpecSetValue(value, data, v);
        Walk().leaf(value, x, ly, data);
    }
    SpecSetValue(value, data, held);
}

int32_t read_field(const uint8_t* data, uint8_t p, uint8_t c, bool is_signed) {
    if (!data) return 0;
    if (p == 0) return is_signed ? int32_t(int8_t(data[0])) : int32_t(data[0]);
    const int span = p + c;
    int32_t word;
    if (span <= 8)
        word = int8_t(data[0]);
    else if (span <= 16)
        word = int16_t(uint16_t(data[0] | data[1] << 8));
    else
        word = int32_t(uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 |
                       uint32_t(data[3]) << 24);
    const uint32_t mask = c >= 31 ? 0xFFFFFFFFu : (2u << c) - 1;
    uint32_t v = (uint32_t(word) >> (p - 1)) & mask;
    if (is_signed && c < 31 && v > (mask >> 1)) return int32_t(int64_t(v) - (int64_t(1) << (c + 1)));
    return int32_t(v);
}

void write_field(const SpecEntry* e, uint8_t* data, int32_t value) {
    if (!data) return;
    const uint8_t p = e->bit_position, c = e->bit_count_minus_one;
    if (p == 0) {
        data[0] = uint8_t(value);
        return;
    }
    const int span = p + c, bytes = span <= 8 ? 1 : span <= 16 ? 2 : 4;
    uint32_t word = 0;
    for (int i = 0; i < bytes; ++i)
        word |= uint32_t(data[i]) << (8 * i);
    const uint32_t mask = c >= 31 ? 0xFFFFFFFFu : (2u << c) - 1;
    word = (word & ~(mask << (p - 1))) | ((uint32_t(value) & mask) << (p - 1));
    for (int i = 0; i < bytes; ++i)
        data[i] = uint8_t(word >> (8 * i));
}

} // namespace

void SpecReport(const char* alert) {
    WalkGlobals& w = Walk();
    if (w.report)
        w.report(alert);
    else
        app::ShowAlert(1, alert);
}

void SpecOperand::resolve() {
    if (tag_ == Tag::TextRef) {
        const char* t = app::LookupText(id_);
        tag_ = Tag::Text;
        pointer_ = t;
    } else if (tag_ == Tag::TableIndex) {
        const void* p = table_slot(number_);
        tag_ = Tag::Entry;
        pointer_ = p;
    }
}

const char* SpecOperand::text() {
    resolve();
    return tag_ == Tag::Text ? static_cast<const char*>(pointer_) : nullptr;
}
SpecEntry* SpecOperand::entry() {
    resolve();
    return tag_ == Tag::Entry ? static_cast<SpecEntry*>(const_cast<void*>(pointer_)) : nullptr;
}
uint8_t* SpecOperand::data() {
    resolve();
    if (tag_ == Tag::Data || tag_ == Tag::Entry) return static_cast<uint8_t*>(const_cast<void*>(pointer_));
    return nullptr;
}
SpecRoutine SpecOperand::routine() {
    if (tag_ == Tag::TableIndex) {
        const void* p = table_slot(number_);
        tag_ = Tag::Routine;
        routine_ = reinterpret_cast<SpecRoutine>(const_cast<void*>(p));
    }
    return tag_ == Tag::Routine ? routine_ : nullptr;
}

void SetSpecPointerTable(const std::vector<const void*>* table) {
    pointer_table() = table;
}

WalkGlobals& Walk() {
    static WalkGlobals w;
    return w;
}
void ResetWalk() {
    Walk() = WalkGlobals{};
}

int SpecRectVisible(int32_t x, int32_t y, int32_t w, int32_t h) {
    const PortState& p = Port();
    const int32_t x0 = x - 4, y0 = y - 4, x1 = x + w + 4, y1 = y + h + 4;
    if (x1 < p.clip_left || x0 > p.clip_right || y1 < p.clip_top || y0 > p.clip_bottom) return 0;
    if (x0 >= p.clip_left && x1 <= p.clip_right && y0 >= p.clip_top && y1 <= p.clip_bottom) return 2;
    return 1;
}

void SpecWalk(uint16_t mode, SpecEntry* root, SpecCallback group, SpecCallback leaf, uint8_t* data) {
    PortState& p = Port();
    p.walk_mode = mode;
    p.root = root;
    p.current_group = root;
    p.handler_a = nullptr;
    p.handler_b = nullptr;
    p.cell_width = PortLayer().panel.width;
    p.cell_height = PortLayer().panel.height;
    p.current_area = nullptr;
    p.overlay_group = nullptr;
    p.panel_flags = 0;
    p.panel_byte = 0;
    p.hook = nullptr;
    WalkGlobals& w = Walk();
    w.group = group ? group : nothing;
    w.leaf = leaf ? leaf : nothing;
    app::ForceFontSize(w.default_text_size);
    p.text_size = uint8_t(w.default_text_size);
    app::Gdi().style = 0;
    PortSetColors(&kDefaultFore, &kDefaultBack, &kDefaultFore);
    if (root) w.group(root, 0, 0, data);
}

void SpecInterpretGroup(SpecEntry* e, int32_t x, int32_t y, uint8_t* data) {
    if (!e) return;
    WalkGlobals& w = Walk();
    if ((e->kind & kSpecHidden) && !w.show_hidden) return;
    PortState& p = Port();
    if (!e->is_group()) {
        if (e->has_geometry()) {
            x += e->x;
            y += e->y;
            p.cell_width = e->width;
            p.cell_height = e->height;
        }
        if (!w.no_culling && SpecRectVisible(x, y, p.cell_width, p.cell_height + w.extra_leaf_height) == 0)
            return;
        w.leaf(e, x, y, data);
        return;
    }
    SpecEntry* sub = sub_list(e);
    if (!(e->kind & 0x10)) {
        if (e->kind & kSpecAbsoluteData) {
            data = e->op2.data();
            p.absolute_group = e;
        } else {
            data = offset(data, e->op2.number());
        }
        if (e->kind & kSpecAbsolutePos) {
            x = e->x;
            y = e->y;
        } else {
            x += e->x;
            y += e->y;
        }
        if (e->width == 0) e->width = p.cell_width;
        if (e->height == 0) e->height = p.cell_height;
        p.cell_width = e->width;
        p.cell_height = e->height;
    }
    switch (e->group_kind()) {
    case kSpecSingle:
        w.group(sub, x, y, data);
        if ((e->kind & 0x4000) && Port().drawing) app::OverlayPatternBox(x, y, e->width, e->height);
        return;
    case kSpecClippedList:
        if (!w.no_culling && SpecRectVisible(x, y, e->width, e->height) == 0) return;
        walk_list(e, sub, x, y, data);
        return;
    case kSpecList:
        walk_list(e, sub, x, y, data);
        return;
    case kSpecRow:
    case kSpecColumn:
        if (!w.no_culling && SpecRectVisible(x, y, e->width, e->height) == 0) return;
        walk_repeat(e, sub, x, y, data);
        return;
    case kSpecProcedure:
        if (SpecRoutine r = e->op2.routine()) r(sub, x, y, data);
        return;
    case kSpecHandlerContext: {
        const PortHandler a = p.handler_a, b = p.handler_b;
        if (e->kind & kSpecAbsoluteData) p.handler_a = e->context_a;
        if (e->kind & kSpecAbsolutePos) p.handler_b = e->context_b;
        w.group(sub, x, y, data);
        Port().handler_a = a;
        Port().handler_b = b;
        return;
    }
    case kSpecContentProc:
    case kSpecWrapper:
        w.group(sub, x, y, data);
        return;
    case kSpecHeaderBody: {
        // The header draws inside a saved port, so the body starts from the group's own state.
        if ((e->flags & 1) || p.drawing || (p.walk_mode & 1)) {
            const PortState saved = p;
            w.group(sub, x, y, data);
            Port() = saved;
        }
        SpecEntry* body = e->op2.entry();
        Port().current_group = body;
        w.group(body, x, y, data);
        return;
    }
    case kSpecSwitchable:
        walk_switchable(e, sub, x, y, data);
        return;
    case kSpecValueList:
        walk_value_list(sub, x, y, data);
        return;
    case kSpecScrollArea: {
        // An inactive area of a switchable group shows only in drawing walks, dimmed.
        const bool dimmed = (e->kind & 0x6000) == 0x6000;
        if (dimmed && !p.drawing) return;
        SpecScrollAreaGroup(e, x, y, data);
        if (dimmed) app::OverlayPatternBox(x, y, e->width, e->height);
        return;
    }
    case kSpecMenuBar:
        SpecDrawMenuBar(e, sub, x, y, data);
        return;
    case kSpecItemList:
        SpecDrawMenuList(e, sub, x, y, data);
        return;
    case kSpecChoice:
        walk_choice(e, sub, x, y, data);
        return;
    case kSpecObjectArea:
        SpecObjectAreaGroup(e, x, y, data);
        return;
    default:
        report("[3][Undefined Recursion][EXIT]");
        return;
    }
}

namespace {

constexpr int kMaxModifierChain = 8;

bool on_top(const std::array<SpecEntry*, 8>& stack, int depth, const SpecEntry* e) {
    return depth > 0 && stack[size_t(depth - 1)] == e;
}

} // namespace

int32_t SpecGetValue(SpecEntry* e, const uint8_t* data) {
    WalkGlobals& w = Walk();
    // A getter that reads its own entry reaches the raw field of the object behind it.
    bool skip = on_top(w.getter_stack, w.getter_depth, e);
    for (int step = 0; e && step < kMaxModifierChain; ++step, ++e) {
        switch (e->leaf_kind()) {
        case kSpecBitSwitch:
            return data ? int32_t(int8_t(data[0] & e->mask)) : 0;
        case kSpecHandlerObject:
            return e->handler ? e->handler(kValueGet, 0, 0, e, const_cast<uint8_t*>(data)) : 0;
        case kSpecAdapter:
            if (!skip && e->getter && e->getter != &SpecGetValue &&
                w.getter_depth < int(w.getter_stack.size())) {
                w.getter_stack[size_t(w.getter_depth++)] = e;
                const int32_t v = e->getter(e, data);
                --Walk().getter_depth;
                return v;
            }
            skip = false;
            continue; // the object that follows holds the value
        default:
            return read_field(data, e->bit_position, e->bit_count_minus_one, e->minimum < 0);
        }
    }
    return 0;
}

void SpecSetValue(SpecEntry* e, uint8_t* data, int32_t value) {
    WalkGlobals& w = Walk();
    bool skip = on_top(w.setter_stack, w.setter_depth, e);
    for (int step = 0; e && step < kMaxModifierChain; ++step, ++e) {
        switch (e->leaf_kind()) {
        case kSpecBitSwitch:
            if (data) data[0] = value ? uint8_t(data[0] | e->mask) : uint8_t(data[0] & ~e->mask);
            return;
        case kSpecHandlerObject:
            if (e->handler) e->handler(kValueSet, value, 0, e, data);
            return;
        case kSpecAdapter:
            if (!skip && e->setter && e->setter != &SpecSetValue &&
                w.setter_depth < int(w.setter_stack.size())) {
                w.setter_stack[size_t(w.setter_depth++)] = e;
                e->setter(e, data, value);
                --Walk().setter_depth;
                return;
            }
            skip = false;
            continue;
        default:
            write_field(e, data, value);
            return;
        }
    }
}

int16_t SpecValueDisplayOffset(SpecEntry* e) {
    for (int step = 0; e && step < kMaxModifierChain; ++step, ++e) {
        switch (e->leaf_kind()) {
        case kSpecNumber:
        case kSpecBar:
        case kSpecScale:
            return e->display_offset;
        case kSpecHandlerObject:
            return e->handler ? int16_t(e->handler(kValueDisplayOffset, 0, 0, e, Port().value_data)) : 0;
        case kSpecAdapter:
            continue;
        default:
            return 0;
        }
    }
    return 0;
}

namespace {

struct Enumeration {
    ValueEnumerator current = NextRangeValue;
    uint16_t count = 0;
};
Enumeration& enumeration() {
    static Enumeration e;
    return e;
}

// Enumerators are trusted to end; a 16-bit count is all that is kept of them anyway.
constexpr uint32_t kMaxEnumerated = 0xFFFF;

} // namespace

int32_t NextRangeValue(int32_t value, SpecEntry* e) {
    if (!e) return kEnumSentinel;
    int32_t first = e->minimum, last = e->maximum;
    if (e->leaf_kind() == kSpecHandlerObject && e->handler) {
        first = e->handler(kValueMinimum, 0, 0, e, Port().value_data);
        last = e->handler(kValueMaximum, 0, 0, e, Port().value_data);
    }
    if (value == kEnumSentinel) return first;
    return value < last ? value + 1 : kEnumSentinel;
}

ValueEnumerator SpecSelectValueEnumerator(ValueEnumerator enumerator, SpecEntry* entry) {
    Enumeration& en = enumeration();
    const ValueEnumerator previous = en.current;
    en.current = enumerator ? enumerator : NextRangeValue;
    uint32_t n = 0;
    if (en.current != NextRangeValue) {
        for (int32_t v = en.current(kEnumSentinel, entry); v != kEnumSentinel && n < kMaxEnumerated;
             v = en.current(v, entry))
            ++n;
    }
    en.count = uint16_t(n);
    return previous;
}

ValueEnumerator SpecCurrentEnumerator() {
    return enumeration().current;
}
uint16_t SpecEnumeratedCount() {
    return enumeration().count;
}

int32_t SpecStepTrackedValue(int32_t direction) {
    PortState& p = Port();
    SpecEntry* e = p.tracked;
    if (!e) return 0;
    const int32_t current = SpecGetValue(e, p.value_data);
    const ValueEnumerator next = SpecCurrentEnumerator();
    const uint32_t limit = SpecEnumeratedCount() ? SpecEnumeratedCount() : kMaxEnumerated;
    int32_t before = kEnumSentinel;
    uint32_t n = 0;
    for (int32_t v = next(kEnumSentinel, e); v != kEnumSentinel && n < limit; v = next(v, e), ++n) {
        if (v == current) {
            if (direction < 1) return before == kEnumSentinel ? v : before;
            const int32_t after = next(v, e);
            return after == kEnumSentinel ? v : after;
        }
        before = v;
    }
    return -SpecValueDisplayOffset(e);
}

namespace {

void draw_text_in_box(SpecEntry* e, const char* text, int32_t x, int32_t y, int32_t w, int32_t h) {
    app::DrawStyledBox(x, y, w, h, e->style);
    if (!text) return;
    const uint16_t saved_state = DrawState();
    const int32_t saved_size = app::Gdi().size_index;
    if ((e->font & 3) == 1)
        app::SetFontSize(1);
    else if (e->font & 3)
        app::SetFontSize(0);
    if (e->font & 4) DrawState() = 4;
    std::string_view t(text);
    const int32_t tw = app::TextWidth(t);
    const int32_t tx = (e->font & 8) ? x + std::max(0, (w - tw) / 2) : x + 2;
    const int32_t ty = y + (h - app::Gdi().line_height) / 2;
    PortState saved = Port();
    PortClipToRect(x, y, w, h);
    const int fill = e->style & 0x1F;
    if (fill == 1 || fill == 15)
        app::DrawString(tx, ty, t);
    else
        app::DrawStringTransparent(tx, ty, t);
    Port() = saved;
    PortApplyClip();
    DrawState() = saved_state;
    app::SetFontSize(saved_size);
}

// An adapter paints through its own routine (cleared during the call, so the routine may draw
// the entry again without recursing), or paints the object after it with the getter's value.
bool draw_adapter(SpecEntry* e, int32_t x, int32_t y, uint8_t* data) {
    if (SpecRoutine r = e->op1.routine()) {
        const SpecOperand keep = e->op1;
        e->op1 = SpecOperand();
        r(e, x, y, data);
        e->op1 = keep;
        return true;
    }
    const int32_t value = SpecGetValue(e, data);
    return SpecPaintValue(e + 1, x, y, data, value);
}

bool draw_value(SpecEntry* e, int32_t x, int32_t y, uint8_t* data) {
    PortState& p = Port();
    p.tracked = e;
    p.value_data = data;
    const uint8_t kind = e->leaf_kind();
    if (kind == kSpecAdapter) return draw_adapter(e, x, y, data);
    // A handler object draws itself; its value is not asked for.
    const int32_t value = kind == kSpecHandlerObject ? 0 : SpecGetValue(e, data);
    return SpecPaintValue(e, x, y, data, value);
}

} // namespace

void SpecDrawObject(SpecEntry* e, int32_t x, int32_t y, uint8_t* data) {
    if (!e) return;
    PortState& p = Port();
    const int32_t w = p.cell_width, h = p.cell_height;
    const bool selected_erase = (e->kind & kSpecErase) && (e->kind & kSpecSelected);
    if ((e->kind & (kSpecFramed | kSpecErase)) && (p.drawing || selected_erase)) {
        if ((e->kind & kSpecFramed) && (e->kind & kSpecErase) && Widgets().look_3d)
            PortDrawRaisedFrame(x, y, w, h);
        else if (e->kind & kSpecFramed)
            app::FrameBox(x, y, w, h);
        else
            app::EraseBox(x, y, w, h);
    }
    const uint8_t kind = e->leaf_kind();
    if (e->is_value()) {
        if (!draw_value(e, x, y, data)) {
            report("[1][Undefined ID End-Value][EXIT]");
            return;
        }
    } else {
        switch (kind) {
        case kSpecLabel:
            if (const char* t = e->op1.text()) app::DrawString(x, y, std::string_view(t, strnlen(t, 99)));
            break;
        case kSpecBoxedText:
            draw_text_in_box(e, e->op1.text(), x, y, w, h);
            break;
        case kSpecMonoImage:
            if (uint8_t* bits = e->op1.data())
                app::DrawMonoBits16(x, y, w, h, offset(bits, e->display_offset), e->style);
            break;
        case kSpecDataText:
            if (p.drawing && data) {
                const char* t = reinterpret_cast<const char*>(data);
                app::DrawString(x, y, std::string_view(t, strnlen(t, 255)));
            }
            break;
        case kSpecFrame:
            if (e->style) app::DrawStyledBox(x, y, w, h, e->style);
            break;
        case kSpecMenuTitle:
            SpecMenuItemMarks(e);
            PortDrawMenuTitle(e, x, y);
            break;
        case kSpecMenuItem:
            SpecMenuItemMarks(e);
            PortDrawMenuItem(e, x, y);
            break;
        case kSpecPainted:
            if (SpecRoutine r = e->op2.routine()) r(e, x, y, data);
            break;
        case kSpecButton: {
            const int16_t mode = int16_t(e->style);
            SpecEntry box = *e;
            box.style = 0x8001;
            box.font = uint8_t(box.font | 8);
            if (mode == -1) app::DrawStyledBox(x - 2, y - 2, w + 4, h + 4, 0x8000);
            if (mode != -1 && mode != -2) box.style = 0x0001;
            draw_text_in_box(&box, e->op1.text(), x, y, w, h);
            break;
        }
        default:
            report("[3][Undefined ID End-Fixob][EXIT]");
            return;
        }
    }
    if (e->kind & kSpecSelected) app::InvertBox(x, y, w, h);
}

namespace {

void draw_leaf(SpecEntry* e, int32_t x, int32_t y, uint8_t* data) {
    if (Port().drawing) SpecDrawObject(e, x, y, data);
}

void redraw_group(SpecEntry* e, int32_t x, int32_t y, uint8_t* data) {
    PortState& p = Port();
    if (e != Walk().redraw_target) return SpecInterpretGroup(e, x, y, data);
    const uint8_t was = p.drawing;
    p.drawing = 1;
    SpecInterpretGroup(e, x, y, data);
    Port().drawing = was;
}

void redraw_leaf(SpecEntry* e, int32_t x, int32_t y, uint8_t* data) {
    if (Port().drawing || e == Walk().redraw_target) {
        const uint8_t was = Port().drawing;
        Port().drawing = 1;
        SpecDrawObject(e, x, y, data);
        Port().drawing = was;
    }
}

void refresh_group(SpecEntry* e, int32_t x, int32_t y, uint8_t* data) {
    if (e && e->is_group() && e->group_kind() == kSpecClippedList && !(e->kind & 0x10)) {
        const uintptr_t base = reinterpret_cast<uintptr_t>(
            (e->kind & kSpecAbsoluteData) ? e->op2.data() : offset(data, e->op2.number()));
        if (base >= Walk().range_start && base + e->data_length <= Walk().range_end) {
            // Wholly inside: the list is drawn whole.
            PortState& p = Port();
            const uint8_t was = p.drawing;
            p.drawing = 1;
            Walk().group = SpecInterpretGroup;
            Walk().leaf = draw_leaf;
            SpecInterpretGroup(e, x, y, data);
            Walk().group = refresh_group;
            Port().drawing = was;
            return;
        }
        if (base + e->data_length <= Walk().range_start || base >= Walk().range_end) return;
    }
    SpecInterpretGroup(e, x, y, data);
}

void refresh_leaf(SpecEntry* e, int32_t x, int32_t y, uint8_t* data) {
    if (!(e->kind & 0x18)) return;
    const uintptr_t at = reinterpret_cast<uintptr_t>(data);
    if (at < Walk().range_start || at >= Walk().range_end) return;
    const uint8_t kind = e->leaf_kind();
    if (kind == kSpecBitSwitch || (kind == kSpecPopup && (e->popup_flags & kPopupRight))) {
        // These draw a pixel beyond their cell: the rectangle around it is drawn anew, with
        // whatever else lies there, in a walk of its own.
        WalkGlobals& w = Walk();
        const SpecCallback group = w.group, leaf = w.leaf;
        const uint16_t parts = RedrawParts();
        RedrawParts() = 0x3B05;
        SpecRedrawRect(x - 1, y - 1, Port().cell_width + 2, Port().cell_height + 2);
        RedrawParts() = parts;
        w.group = group;
        w.leaf = leaf;
        return;
    }
    const uint8_t was = Port().drawing;
    Port().drawing = 1;
    // A redraw shows the new value over the old one.
    app::EraseBox(x, y, Port().cell_width, Port().cell_height);
    SpecDrawObject(e, x, y, data);
    Port().drawing = was;
}

void highlight_leaf(SpecEntry* e, int32_t x, int32_t y, uint8_t* data) {
    WalkGlobals::Highlight& h = Walk().highlight;
    if (!h.inside && e != Walk().redraw_target) return;
    const uint16_t before = e->kind;
    if (h.set) {
        if ((e->kind & h.mask) == h.match) e->kind = uint16_t(e->kind | h.bits);
    } else {
        e->kind = uint16_t(e->kind & ~h.bits);
    }
    if (e->kind == before) return;
    PortState& p = Port();
    const uint8_t was = p.drawing;
    p.drawing = 1;
    app::EraseBox(x, y, p.cell_width, p.cell_height);
    SpecDrawObject(e, x, y, data);
    Port().drawing = was;
}

void highlight_group(SpecEntry* e, int32_t x, int32_t y, uint8_t* data) {
    WalkGlobals::Highlight& h = Walk().highlight;
    if (e != Walk().redraw_target || h.inside) return SpecInterpretGroup(e, x, y, data);
    h.inside = true;
    SpecInterpretGroup(e, x, y, data);
    Walk().highlight.inside = false;
}

} // namespace

void SpecHighlightObject(SpecEntry* target, bool set, uint16_t bits, uint16_t mask, uint16_t match) {
    if (!target) return;
    PortState saved = Port();
    SpecEntry* saved_target = Walk().redraw_target;
    Walk().redraw_target = target;
    Walk().highlight = WalkGlobals::Highlight{false, set, bits, mask, match};
    Port().drawing = 0;
    ++Walk().no_culling;
    SpecWalk(0, saved.root, highlight_group, highlight_leaf, Walk().root_data);
    --Walk().no_culling;
    Walk().redraw_target = saved_target;
    Port() = saved;
    PortApplyClip();
}

void SpecRedrawAll() {
    PortState saved = Port();
    Port().drawing = 1;
    SpecWalk(4, saved.root, SpecInterpretGroup, draw_leaf, Walk().root_data);
    Port() = saved;
    PortApplyClip();
}

void SpecRedrawRect(int32_t x, int32_t y, int32_t w, int32_t h) {
    PortState saved = Port();
    if (PortClipToRect(x, y, w, h)) {
        app::EraseBox(x, y, w, h);
        Port().drawing = 1;
        SpecWalk(4, saved.root, SpecInterpretGroup, draw_leaf, Walk().root_data);
    }
    Port() = saved;
    PortApplyClip();
}

void SpecRedrawObject(SpecEntry* target) {
    PortState saved = Port();
    SpecEntry* saved_target = Walk().redraw_target;
    Walk().redraw_target = target;
    Port().drawing = target == saved.root ? 1 : 0;
    SpecWalk(7, saved.root, redraw_group, redraw_leaf, Walk().root_data);
    Walk().redraw_target = saved_target;
    Port() = saved;
    PortApplyClip();
}

void SpecRedrawObjectMode(uint16_t parts, SpecEntry* target) {
    if (!target) return;
    const uint16_t saved = RedrawParts();
    RedrawParts() = parts;
    SpecRedrawObject(target);
    RedrawParts() = saved;
}

void SpecRefreshData(const uint8_t* start, uint32_t length) {
    PortState saved = Port();
    Walk().range_start = reinterpret_cast<uintptr_t>(start);
    Walk().range_end = Walk().range_start + length;
    Port().drawing = 0;
    SpecWalk(0x403, saved.root, refresh_group, refresh_leaf, Walk().root_data);
    Port() = saved;
    PortApplyClip();
}

} // namespace mizar::view
