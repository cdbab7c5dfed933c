// The parameter box of the assignment window: one row per field of the selected records, the
// rows the selection's class needs, the fields in which the selected records differ, and edits
// that reach every selected record.
#include <algorithm>
#include <cstdio>

#include "assignment_state.h"
#include "hardware/surface/assignment_list.h"
#include "hardware/surface/files.h"

namespace mizar::hardware::surface {

using detail::R;

namespace {
// The second value is a record offset or, in message and text rows, an item tag. The low byte of
// the flags masks the bits that belong to the row, 0 meaning the whole byte. The sixth value is
// the row's bit in the summary's differ, and the last two are the range that edits are clamped to.
// VisibleAssignmentBoxRows and AssignmentBoxChoices use row positions as plain numbers, so they
// must follow when a row is moved.
AssignmentBoxRow g_rows[kAssignmentBoxRows] = {
    {kBoxList, asg::kClass, "Class", 120, 0, 0x1, 1, 10},
    {kBoxPort, asg::kInput, "Input", 120, 0, 0x2, 0, 255},
    {kBoxMessage, kItemMessage, "Message", 160, 0, 0x4, 0, 0},
    {kBoxMessage, kItemTouch, "Touched", 160, 0, 0x8, 0, 0},
    {kBoxNumber, asg::kLo7Min, "Lo7 Min", 40, 0, 0x10, 0, 127},
    {kBoxNumber, asg::kLo7Max, "Lo7 Max", 40, 0, 0x20, 0, 127},
    {kBoxList, asg::kFormat, "Format", 120, 0, 0x100, 0, 3},
    {kBoxFactor, asg::kFactor, "Factor", 50, 0, 0x80, -32768, 32767},
    {kBoxList, asg::kModeFlags, "Mode", 80, kModeMask, 0x100, 0, 5},
    {kBoxObject, asg::kObject, "Object", 140, 0, 0x200, -1, 9999},
    {kBoxMemory, asg::kMemoryOffset, "Memory Offset", 140, 0, 0x400, -1, 9999},
    {kBoxNumber, asg::kLsBit, "LS Bit", 40, 0, 0x800, 0, 7},
    {kBoxText, kItemName, "Controller name", 160, 0, 0x1000, 0, 0},
    {kBoxText, kItemLabel, "Short name", 160, 0, 0x2000, 0, 0},
    {kBoxList, asg::kFeedback, "Feedback", 160, 0x7F, 0x4000, 0, 10},
    {kBoxCheck, asg::kModeFlags, "Local Feedback", 20, kModeLocalFeedback, 0x8000, 0, 1},
    {kBoxCheck, asg::kModeFlags, "Exclusive", 20, kModeExclusive, 0x10000, 0, 1},
    {kBoxNumber, asg::kFlipGroup, "Flip Group", 40, 0, 0x20000, 0, 99},
};
// Indexed by class number. The empty entry keeps the others in place and cannot be set, since the
// Class row starts at 1.
const std::vector<std::string> kClassNames = {"",
                                              "Mode",
                                              "Zone title",
                                              "Mode title",
                                              "Global parameter",
                                              "Track parameter",
                                              "Environment object",
                                              "Selected sequence",
                                              "Key",
                                              "Key command",
                                              "Surface Group parameter"};
// Stored values index this list and the two below, so their order must not change.
const std::vector<std::string> kFormats = {"Unsigned", "2's complement", "1's complement", "Sign Magnitude"};
const std::vector<std::string> kModes = {"Direct", "Toggle", "Scaled", "Relative", "Rotate", "XOR"};
const std::vector<std::string> kFeedbacks = {"None",
                                             "Single horizontal line",
                                             "Horizontal bar from left",
                                             "Horizontal bar from center",
                                             "Horizontal bar from right",
                                             "Centered bar",
                                             "Ascending bar",
                                             "Descending bar",
                                             "Text only",
                                             "Auto",
                                             "Level meter"};
// Indexed by the object number of a kClassGlobal record; kSettings serves kClassGroupSetting in
// the same way.
const std::vector<std::string> kGlobals = {"Clock",
                                           "Clock (Beats)",
                                           "Clock (Time Code)",
                                           "Clock (Beats, Scrubbing)",
                                           "Move Locators",
                                           "Left Locator",
                                           "Right Locator",
                                           "Move Drop",
                                           "Drop In Locator",
                                           "Drop Out Locator",
                                           "Marker Position",
                                           "Marker Length",
                                           "Nudge selected objects",
                                           "Any Solo",
                                           "Nudge Value",
                                           "Scrub Status",
                                           "Automation of all tracks",
                                           "Alert Text",
                                           "Alert Button",
                                           "Alert Icon",
                                           "Dummy",
                                           "Cycle",
                                           "Drop"};
const std::vector<std::string> kSettings = {"Flip Mode",
                                            "Clock Display",
                                            "Fader Bank",
                                            "Fader Bank Mode",
                                            "EQ Slot",
                                            "EQ Parameter Bank",
                                            "Send Slot",
                                            "Send Parameter Bank",
                                            "Display Mode",
                                            "Instrument Parameter Bank",
                                            "Plug-in Slot",
                                            "Plug-in Parameter Bank",
                                            "All EQs Parameter Bank",
                                            "All Sends Parameter Bank",
                                            "Surround Parameter Bank",
                                            "Track Parameter Bank",
                                            "Global View Filter",
                                            "Global View Fader Bank",
                                            "Track Name Format",
                                            "Parameter Page Shift Mode",
                                            "Relative Change Mode"};

// The last summary, handed out again until AssignmentListChanged() is set.
AssignmentSummary g_summary;

std::string item_bytes(Handle h, uint8_t tag) {
    const uint8_t* d = nullptr;
    uint32_t n = 0;
    if (!AssignmentItem(h, tag, &d, &n)) return std::string(1, '\xFF'); // absent differs from empty
    return std::string(reinterpret_cast<const char*>(d), n);
}
// A value outside the list is shown as its number.
std::string pick(const std::vector<std::string>& names, int32_t v) {
    return v >= 0 && size_t(v) < names.size() ? names[size_t(v)] : std::to_string(v);
}
} // namespace

// This is the live table, so its flags carry the hidden marks of the last VisibleAssignmentBoxRows
// call.
const AssignmentBoxRow* AssignmentBoxRows() {
    return g_rows;
}

// Class, object, memory offset and factor are read through their accessors; the remaining number,
// list and check rows are one byte of the record, whole or masked.
int32_t AssignmentBoxValue(int r, Handle h) {
    if (!h || r < 0 || r >= kAssignmentBoxRows) return 0;
    const uint8_t* p = R(h);
    const AssignmentBoxRow& row = g_rows[r];
    switch (row.field) {
    case asg::kClass:
        return int32_t(AsgClass(p));
    case asg::kObject:
        return AsgObject(p);
    case asg::kMemoryOffset:
        return AsgMemoryOffset(p);
    case asg::kFactor:
        return AsgFactor(p);
    default:
        break;
    }
    // Their field is a tag, not an offset, so it must not reach the byte read below.
    // AssignmentBoxValueText fetches their text instead.
    if (row.format == kBoxMessage || row.format == kBoxText) return 0;
    const uint8_t b = p[row.field];
    if (row.format == kBoxCheck) return (b & row.flags) ? 1 : 0;
    // Masked bits are not shifted, so the mask of a list row has to begin at bit 0 for the value
    // to work as an index.
    return (row.flags & 0xFF) ? (b & row.flags) : b;
}

// Compares the first selected record with the other selected ones. With records 2, 5 and 7
// selected and only 7 in another flip group, count is 3, first is 2 and differ is 0x20000. The
// result is kept, so a change to the selection or to a record shows up here only after
// AssignmentListChanged() is set.
AssignmentSummary AssignmentSelectionSummary() {
    if (!AssignmentListChanged()) return g_summary;
    AssignmentListChanged() = false;
    AssignmentSummary s;
    Handle first = nullptr;
    for (int32_t k = 0; k < AssignmentListCount(); ++k) {
        Handle h = AssignmentAt(k);
        if (!(R(h)[asg::kFlags] & kAsgSelected)) continue;
        ++s.count;
        if (!first) {
            first = h;
            s.first = k;
            continue;
        }
        const uint8_t *a = R(first), *b = R(h);
        // Bits are only added, so a difference found in one record stays when later records agree.
        auto differ = [&](bool d, uint32_t bit) {
            if (d) s.differ |= bit;
        };
        differ(AsgClass(a) != AsgClass(b), 0x1);
        differ(a[asg::kInput] != b[asg::kInput], 0x2);
        differ(item_bytes(first, kItemMessage) != item_bytes(h, kItemMessage), 0x4);
        differ(item_bytes(first, kItemTouch) != item_bytes(h, kItemTouch), 0x8);
        differ(a[asg::kLo7Min] != b[asg::kLo7Min], 0x10);
        differ(a[asg::kLo7Max] != b[asg::kLo7Max], 0x20);
        differ((a[asg::kFeedback] & 0x7F) != (b[asg::kFeedback] & 0x7F), 0x4000);
        differ(AsgFactor(a) != AsgFactor(b), 0x80);
        // Format and mode share a bit here, as their two rows do in the table.
        differ(a[asg::kFormat] != b[asg::kFormat] || (a[asg::kModeFlags] & 3) != (b[asg::kModeFlags] & 3),
               0x100);
        differ(AsgObject(a) != AsgObject(b), 0x200);
        differ(AsgMemoryOffset(a) != AsgMemoryOffset(b), 0x400);
        differ(a[asg::kLsBit] != b[asg::kLsBit], 0x800);
        differ(item_bytes(first, kItemName) != item_bytes(h, kItemName), 0x1000);
        differ(item_bytes(first, kItemLabel) != item_bytes(h, kItemLabel), 0x2000);
        differ((a[asg::kModeFlags] ^ b[asg::kModeFlags]) & 0x20, 0x8000);
        differ((a[asg::kModeFlags] ^ b[asg::kModeFlags]) & 0x40, 0x10000);
        differ(a[asg::kFlipGroup] != b[asg::kFlipGroup], 0x20000);
        // No row carries this bit; it reaches callers through the summary alone.
        differ(item_bytes(first, kItemFlash) != item_bytes(h, kItemFlash), 0x40000);
    }
    g_summary = s;
    return s;
}

// Hides rows by the class of the selected records. With nothing selected, or with mixed classes,
// all rows are shown.
std::vector<int> VisibleAssignmentBoxRows() {
    const AssignmentSummary s = AssignmentSelectionSummary();
    // The marks live in the shared table, so those of the last selection must go first.
    // kBoxRowHidden has to lie outside the flags' low byte, which is the field mask.
    for (AssignmentBoxRow& r : g_rows)
        r.flags &= ~kBoxRowHidden;
    auto hide = [](std::initializer_list<int> rows) {
        for (int r : rows)
            g_rows[r].flags |= kBoxRowHidden;
    };
    if (s.count > 0 && !(s.differ & 0x1)) {
        switch (AsgClass(R(AssignmentAt(s.first)))) {
        case kClassZone:
        case kClassModeTitle:
            // Titles keep just Class, row 0, and Controller name, row 12.
            for (int r = 1; r < kAssignmentBoxRows; ++r)
                if (r != 12) g_rows[r].flags |= kBoxRowHidden;
            break;
        case kClassMode:
        case kClassGlobal:
            hide({3, 10, 11});
            break;
        case kClassTrack:
        case kClassEnvObject:
            hide({11});
            break;
        case kClassSequence:
            // Object is hidden for a sequence, for which AssignmentBoxValueText has only "---".
            hide({9, 11});
            break;
        case kClassKey:
        case kClassKeyCommand:
            // Class, Input, Message, Object and the rows from 12 on are left.
            hide({3, 4, 5, 6, 7, 8, 10, 11});
            break;
        case kClassGroupSetting:
            // Memory Offset stays, since this class shows it as "by one" or "by bank".
            hide({3, 11});
            break;
        default:
            break;
        }
    }
    std::vector<int> v;
    for (int r = 0; r < kAssignmentBoxRows; ++r)
        if (!(g_rows[r].flags & kBoxRowHidden)) v.push_back(r);
    return v;
}

// An empty list means that the row has no fixed choices; AssignmentBoxValueText then shows the
// number.
std::vector<std::string> AssignmentBoxChoices(int r) {
    switch (r) {
    case 0:
        return kClassNames;
    case 6:
        return kFormats;
    case 8:
        return kModes;
    case 14:
        return kFeedbacks;
    default:
        return {};
    }
}

std::string AssignmentBoxValueText(int r, Handle h) {
    if (!h || r < 0 || r >= kAssignmentBoxRows) return {};
    const AssignmentBoxRow& row = g_rows[r];
    const int32_t v = AssignmentBoxValue(r, h);
    const uint8_t* p = R(h);
    char buf[64];
    switch (row.format) {
    case kBoxMessage:
        return MessageText(h, uint8_t(row.field));
    case kBoxText:
        return AssignmentItemString(h, uint8_t(row.field));
    case kBoxCheck:
        return v ? "On" : "Off";
    case kBoxFactor:
        // The factor is held in hundredths: 150 shows as 1.50.
        std::snprintf(buf, sizeof buf, "%.2f", v / 100.0);
        return buf;
    case kBoxPort: {
        if (v == 255) return "Any";
        Handle names = SurfacePortNamesBlock(1);
        // Each name takes 32 bytes, so port 2 lies at 64 to 95 and the block must have at least
        // 96. With no block, a shorter one or an empty name, the port number is shown.
        const uint32_t at = uint32_t(v) * 32;
        if (names && app::HandleGetSize(names) >= at + 32) {
            std::string s(reinterpret_cast<const char*>(names->data + at), 32);
            // A name that fills all 32 bytes has no zero; find then gives npos and the minimum
            // keeps the full length.
            s.resize(std::min(s.find('\0'), s.size()));
            if (!s.empty()) return s;
        }
        return std::to_string(v);
    }
    case kBoxObject: {
        switch (AsgClass(p)) {
        case kClassMode: {
            // The object number of a mode assignment is looked up among the mode records; when
            // there is none, the number itself is shown.
            Handle m = NthModeRecord(v);
            return m ? AssignmentItemString(m, kItemName).substr(0, 200) : std::to_string(v);
        }
        case kClassGlobal:
            return pick(kGlobals, v);
        case kClassSequence:
            return "---";
        case kClassKey:
            // Only the low seven bits make the character: 65 shows as 'A'.
            return std::string("'") + char(v & 0x7F) + "'";
        case kClassGroupSetting:
            return pick(kSettings, v);
        default:
            return std::to_string(v);
        }
    }
    case kBoxMemory:
        if (AsgClass(p) == kClassGroupSetting)
            return v == 0 ? "by one" : v == 1 ? "by bank" : std::to_string(v);
        return std::to_string(v);
    case kBoxList: {
        const std::vector<std::string> names = AssignmentBoxChoices(r);
        return names.empty() ? std::to_string(v) : pick(names, v);
    }
    default:
        return std::to_string(v);
    }
}

namespace {
// Packs row and value together, because the routine gets a single integer argument, which carries
// the address of this struct.
struct BoxEdit {
    int row;
    int32_t value;
};
// Changes one record. Answers 2 when the record already has the value and 1 when it was written.
int32_t box_routine(Handle h, intptr_t a) {
    const auto* e = reinterpret_cast<const BoxEdit*>(a);
    const AssignmentBoxRow& row = g_rows[e->row];
    uint8_t* p = R(h);
    // Clamping comes before the comparison: 200 for Lo7 Max becomes 127, and a record already at
    // 127 counts as unchanged.
    const int32_t v = std::clamp(e->value, row.min, row.max);
    if (AssignmentBoxValue(e->row, h) == v) return 2;
    switch (row.field) {
    case asg::kClass:
        SetAsgClass(p, uint32_t(v));
        return 1;
    case asg::kObject:
        // The row's range of -1 to 9999 fits int16_t, so the cast loses nothing after the clamp;
        // the factor's range fits as well.
        SetAsgObject(p, int16_t(v));
        return 1;
    case asg::kMemoryOffset:
        SetAsgMemoryOffset(p, v);
        return 1;
    case asg::kFactor:
        SetAsgFactor(p, int16_t(v));
        return 1;
    default:
        break;
    }
    // Several rows can share this byte, as Mode, Local Feedback and Exclusive do, so bits outside
    // the row's mask must survive. A feedback byte of 0x83 set to 5 becomes 0x85.
    uint8_t& b = p[row.field];
    if (row.format == kBoxCheck)
        b = uint8_t(v ? (b | row.flags) : (b & ~row.flags));
    else if (row.flags & 0xFF)
        b = uint8_t((b & ~row.flags) | (uint32_t(v) & row.flags));
    else
        b = uint8_t(v);
    return 1;
}
} // namespace

// Message and text rows are refused with 0, because their contents are items and not numbers in
// the record.
int32_t AssignmentBoxChanged(int32_t value, int r) {
    if (r < 0 || r >= kAssignmentBoxRows) return 0;
    const int f = g_rows[r].format;
    if (f == kBoxMessage || f == kBoxText) return 0;
    BoxEdit e{r, value};
    // Comes before the first record is changed, and also when all of them already hold the value.
    RequestSurfaceUndoStep();
    // The edit lives in this function's frame, so its address is good only until this call
    // returns; the routine must not be run later.
    return ApplyToSelectedAssignments(&box_routine, reinterpret_cast<intptr_t>(&e));
}

} // namespace mizar::hardware::surface
