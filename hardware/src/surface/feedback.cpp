// Values, value texts and labels sent back to the surfaces through the module dispatcher, the
// update batches around them, the touch flashes and the paced refresh pass.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "assignment_state.h"
#include "hardware/surface/modal.h"
#include "state.h"

namespace mizar::hardware::surface {
using namespace detail;

namespace {
// Offset of a byte in the device header with the batch state: bit 2 says a batch is open, bit 1
// that something was sent in it.
constexpr int kInUpdate = 232;
constexpr int kUnitBytesPerSecond = 3125; // one MIDI cable

// Rounds to the nearest whole number with halves away from zero: 1 * 50 / 100 gives 1 and 1 * -150
// / 100 gives -2. A zero divisor gives -1.
int32_t mul_div(int64_t a, int64_t b, int64_t c) {
    if (c == 0) return -1;
    const int64_t p = a * b;
    const int64_t q = (std::llabs(p) + std::llabs(c) / 2) / std::llabs(c);
    return int32_t((p < 0) != (c < 0) ? -q : q);
}

// Display table of bytes 0x80-0xFF; two characters stand for a letter pair.
constexpr const char* kDisplayTable[128] = {
    "E",  "_", ",", "f",  "\"", ".", "+",  "+", "^",  "%", "S", "<", "Oe", "_", "Z", "_",  // 8_
    "_",  "'", "'", "\"", "\"", ".", "-",  "-", "\"", "T", "s", ">", "oe", "_", "z", "Y",  // 9_
    " ",  "i", "c", "L",  "x",  "Y", "|",  "$", "\"", "C", "a", "<", "-",  " ", "R", "_",  // A_
    "oo", "+", "2", "3",  "'",  "m", "_",  ".", ",",  "1", "o", ">", "4",  "2", "3", "?",  // B_
    "A",  "A", "A", "A",  "A",  "A", "Ae", "C", "E",  "E", "E", "E", "I",  "I", "I", "I",  // C_
    "D",  "N", "O", "O",  "O",  "O", "Oe", "x", "Oe", "U", "U", "U", "Ue", "Y", "_", "ss", // D_
    "a",  "a", "a", "a",  "ae", "a", "ae", "c", "e",  "e", "e", "e", "i",  "i", "i", "i",  // E_
    "_",  "n", "o", "o",  "o",  "o", "oe", ":", "oe", "u", "u", "u", "ue", "y", "_", "_",  // F_
};

// The next character of a text: a UTF-8 sequence up to U+00FF as its code, any other sequence
// as 0x100, a byte that starts no valid sequence as itself.
int next_char(const unsigned char*& p, const unsigned char* end) {
    const unsigned char c = *p;
    if (c < 0x80) {
        ++p;
        return c;
    }
    int n = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    // A sequence cut off by the end of the text is not read past it. Just its first byte is taken,
    // and since each path moves p by at least one, the caller's loop comes to an end.
    if (n == 0 || end - p < n) {
        ++p;
        return c;
    }
    // The shift leaves the payload bits of the lead byte, five of them for a two-byte sequence. C3
    // A9 gives 3 * 64 + 41 = 0xE9, which the table shows as "e".
    uint32_t cp = c & (0x7F >> n);
    for (int i = 1; i < n; ++i) {
        if ((p[i] & 0xC0) != 0x80) {
            ++p;
            return c;
        }
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    p += n;
    return cp <= 0xFF ? int(cp) : 0x100;
}

// The string is filled only when the item exists, so a caller can try a second tag with the same
// variable.
bool has_item(Handle h, uint8_t tag, std::string* out = nullptr) {
    const uint8_t* d = nullptr;
    uint32_t n = 0;
    if (!AssignmentItem(h, tag, &d, &n)) return false;
    if (out) out->assign(reinterpret_cast<const char*>(d), n);
    return true;
}

std::string pad_number(int32_t v, int width) {
    char b[32];
    // The number is set to the right in one column less than the width, and in five at most: 7 in
    // width 4 becomes two blanks and the digit. Longer numbers are not cut.
    const int w = std::max(0, std::min(width, 6) - 1);
    std::snprintf(b, sizeof b, "%*d", w, v);
    return b;
}

uint8_t& in_update(Handle d) {
    return d->data[kInUpdate];
}

// Records of one run show the same parameter: its value is read once.
int compare_run(const IndexEntry& a, const IndexEntry& b) {
    // 0 means the same run and 1 a different one; the result gives no order. The refresh pass
    // compares neighbours with it, so equal records share a reading when they stand next to each
    // other in the index.
    const uint8_t* x = R(a.record);
    const uint8_t* y = R(b.record);
    return AsgClass(x) == AsgClass(y) && a.target == b.target && a.code == b.code &&
                   x[asg::kLsBit] == y[asg::kLsBit]
               ? 0
               : 1;
}

int32_t width_kind(const uint8_t* r, int32_t* code) {
    // Gives the number of display cells for the value and writes the resolved parameter code on
    // the way. For track records both come from one call of SurfaceParameterCode, so they belong
    // together.
    const uint32_t c = AsgClass(r);
    *code = AsgMemoryOffset(r);
    if (c == kClassGlobal) {
        const int f = AsgObject(r);
        return (f == 0 || (f >= 3 && f <= 12)) && AsgMemoryOffset(r) == 0 ? 2 : 1;
    }
    if (c == kClassTrack) {
        int32_t step = 1;
        *code = SurfaceParameterCode(r, &step);
        return step;
    }
    return 1;
}

// A control whose output range spans at most one step can show just on or off, so
// SendAssignmentValue reduces its value to a state.
bool two_state(const uint8_t* r) {
    return int(r[asg::kLo7Max]) - int(r[asg::kLo7Min]) <= 1;
}

// The companion switch whose state a "*" shows in front of a value text.
int32_t companion_switch(int32_t p) {
    static constexpr int32_t kEqSwitches[4] = {19, 23, 51, 55};
    // The numbers match those made in feed.cpp: send code 306 leads to 290, and 340 leads to 60.
    // -1 means that there is no companion.
    if (p >= 272 && p <= 275) return kEqSwitches[p - 272];
    if (p == 464) return 56;
    if (p >= 304 && p <= 311) return p - 16;
    if (p >= 336 && p <= 343) return p - 280;
    return -1;
}

// The default range of 0 to 1 leaves a usable span when nothing is read. A set none says that
// there is nothing to show, which differs from a value of 0.
struct Value {
    int32_t v = 0, min = 0, max = 1, ref = 0;
    bool none = false;
    SurfaceParamInfo info;
};

Value read_value(Handle h, int32_t code) {
    const uint8_t* r = R(h);
    Value out;
    SurfaceProgram& p = SurfaceProgramServices();
    switch (AsgClass(r)) {
    case kClassMode: {
        ZoneInfo z;
        if (ZoneInfoOfAssignment(h, &z) && z.zone) {
            out.v = z.display_mode;
            out.min = z.first_mode;
            out.max = z.last_mode;
            out.ref = z.first_mode;
        } else {
            out.max = 0;
        }
        break;
    }
    case kClassGlobal:
        if (AsgObject(r) >= 17 && AsgObject(r) <= 19) {
            // The alert's text, buttons and kind during a modal takeover.
            out.v = AsgObject(r) == 17 ? ModalTextOffset() : 0;
            // The maximum is kept at 1 or more, so that a text which does not scroll still has a
            // range.
            out.max = AsgObject(r) == 17 ? std::max(ModalTextMaximum(), 1) : 1;
            out.none = !SurfaceModalActive();
        } else if (p.global_value)
            out.v = p.global_value(AsgObject(r), AsgMemoryOffset(r), &out.min, &out.max, &out.ref);
        else
            out.none = true;
        if (AsgObject(r) == 20) out.none = true;
        break;
    case kClassTrack: {
        const int32_t track = AssignmentTrackRef(r);
        // No track, no callback, a failed read and the kNoValue mark all end the same way, as a
        // control with nothing to show.
        if (track <= 0 || !p.read_parameter || !p.read_parameter(track, code, 0x26007, &out.info) ||
            out.info.value == kNoValue) {
            out.none = true;
        } else {
            out.v = out.info.value;
            out.min = out.info.min;
            out.max = out.info.max;
            out.ref = out.info.reference;
        }
        break;
    }
    case kClassKeyCommand:
        out.v = p.key_command_state ? p.key_command_state(AsgObject(r)) : 0;
        out.max = 2;
        break;
    case kClassGroupSetting: {
        const int s = AsgObject(r);
        const int g = RecordGroup(r);
        BankInfoRecord b;
        BankInfo(&b, g, s);
        out.v = GetSurfaceDeviceSetting(g, s);
        out.max = b.max;
        const int view = GetSurfaceDeviceSetting(g, 3);
        // Settings 2, 16 and 17 are shown depending on the group's setting 3: the first is empty
        // when that is 1, the other two when it is not.
        if ((s == 2 && view == 1) || ((s == 16 || s == 17) && view != 1)) out.none = true;
        break;
    }
    default:
        out.v = 0;
        out.max = 1;
        break;
    }
    // Blank replaces whatever was read, the none mark included. SendAssignmentValue therefore
    // tests blank again before it writes a text.
    if (A().blank) out = Value{}, out.v = 0, out.max = 1;
    return out;
}

// The display mode actually sent: automatic mode 9 resolved for the parameter.
int resolve_mode(int d, int32_t code, const Value& val) {
    if (d != 9) return d;
    if (code >= 65536) {
        // The three bits are compared as a whole, so 0x1C00 gives 5, 0xC00 gives 3, 0x400 gives 2
        // and any other mix gives 1.
        const uint32_t f = val.info.display_flags & 0x1C00;
        return f == 0x1C00 ? 5 : f == 0xC00 ? 3 : f == 0x400 ? 2 : 1;
    }
    const int m = DefaultRingMode(code);
    if (m != 9) return m;
    // Without a fixed mode the range decides: 0 to 127 gives 2, -64 to 63 gives 3, and -70 to 0
    // gives 4.
    return val.min >= 0 ? 2 : val.max >= 1 ? 3 : 4;
}

std::string value_text(Handle h, const Value& val, int32_t code, int width, bool touch) {
    const uint8_t* r = R(h);
    SurfaceProgram& p = SurfaceProgramServices();
    switch (AsgClass(r)) {
    case kClassMode: {
        ZoneInfo z;
        std::string t;
        if (ZoneInfoOfAssignment(h, &z) && z.display_header &&
            (has_item(z.display_header, kItemLabel, &t) || has_item(z.display_header, kItemName, &t)))
            return FormatAssignmentLabel(h, t, width);
        return {};
    }
    case kClassGlobal:
        switch (AsgObject(r)) {
        case 13:
            return val.v ? "SOLO" : "----";
        case 14: {
            static const char* const kUnits[] = {"Tick", "Format", "Beat", "Bar", "Frame", "Frame/2"};
            return val.v >= 0 && val.v < 6 ? kUnits[val.v] : "";
        }
        case 17: {
            // A display that is too narrow returns before its width is remembered, so it has no
            // influence on the scrolling of the alert text.
            if (width < kModalMinimumWidth) return {};
            RememberModalDisplayWidth(width);
            const std::string& t = ModalText();
            // The start is held within the text because substr throws when it lies beyond the end.
            // Padding to the full width then wipes what a longer piece left on the display.
            const size_t from = std::min(t.size(), size_t(std::max(val.v, 0)));
            std::string shown = t.substr(from, size_t(width));
            shown.resize(size_t(width), ' ');
            return shown;
        }
        case 18:
            return FitDisplayText(ModalButtonText(AsgMemoryOffset(r)), width);
        case 19: {
            static const char* const kKinds[] = {"Message", "Alert", "Attention", "Caution"};
            return FitDisplayText(kKinds[std::clamp(SurfaceModalAlertType(), 0, 3)], width);
        }
        case 23:
            return "INSIDE";
        default:
            return {};
        }
    case kClassKeyCommand:
        return val.v ? "on" : "off";
    case kClassGroupSetting: {
        const int s = AsgObject(r);
        int32_t shown = val.v;
        // These settings count from 0 but are shown from 1. The largest value is left alone, as
        // adding 1 would overflow.
        if ((s == 4 || s == 6 || s == 10 || s == 31) && val.v < INT32_MAX) shown = val.v + 1;
        return pad_number(shown, width);
    }
    default:
        break;
    }
    const int32_t track = AssignmentTrackRef(r);
    if (AsgMode(r) == kModeDirect && code != 259 && p.is_folder && track > 0 && p.is_folder(track))
        return "Enter";
    SurfaceParamInfo info;
    if (!p.read_parameter || track <= 0) return {};
    const uint32_t long_bit = code >= 8704 || code >= 65536 ? 2 : 1;
    const uint32_t what =
        touch ? ((SurfacePreferences().long_name_flags & long_bit) ? 0x2020 : 0x2060) : 0x2220;
    if (!p.read_parameter(track, code, what, &info)) return {};
    std::string t = CopyDisplayText(info.text);
    if (!touch) {
        const int32_t sw = companion_switch(code);
        SurfaceParamInfo on;
        // The star is added before the text is cut, so it takes one of the display's cells and the
        // last character may drop off.
        if (sw >= 0 && p.read_parameter(track, sw, 0x2000, &on) && on.value != kNoValue && on.value != 0)
            t = "*" + t;
    }
    return FitDisplayText(t, width);
}

void send_text(Handle device, int request, uint32_t element, const std::string& text, intptr_t extra) {
    // The module gets a pointer into the caller's string. That string may be a temporary, so the
    // pointer holds for the length of the call.
    SurfaceDispatch(device, request, intptr_t(element), reinterpret_cast<intptr_t>(text.c_str()),
                    intptr_t(text.size()), extra);
}
} // namespace

// ---- Filters and label classes.

int32_t& AssignmentGroupFilter() {
    return A().group_filter;
}
Handle& AssignmentDeviceFilter() {
    return A().device_filter;
}

// The flags come in opposite pairs: 0x20 drops strip records and 0x10 keeps nothing else, 0x80 and
// 0x40 do the same for flip records, and 0x200 and 0x100 for track codes from 512 up. Both flags
// of a pair together let nothing pass. With flags 0 the group and device filters still apply.
bool AssignmentPassesFilter(const uint8_t* r, uint32_t flags) {
    const bool track = AsgClass(r) == kClassTrack;
    const bool strip = track && uint16_t(AsgObject(r)) < 4096;
    if ((flags & 0x20) && strip) return false;
    if ((flags & 0x10) && !strip) return false;
    if ((flags & 0x80) && r[asg::kFlipGroup]) return false;
    if ((flags & 0x40) && !r[asg::kFlipGroup]) return false;
    if ((flags & 0x100) && !(track && AsgMemoryOffset(r) >= 512)) return false;
    if ((flags & 0x200) && track && AsgMemoryOffset(r) >= 512) return false;
    Handle d = AssignmentDevice(r);
    // An override group goes before the ordinary filter, and a negative number means no filter.
    // Numbers past the last group count as the last one.
    const int32_t g = A().override_group >= 0 ? A().override_group : A().group_filter;
    if (g >= 0 && (!d || DeviceGroup(d) != std::min(g, kSurfaceGroups - 1))) return false;
    if (A().device_filter && d != A().device_filter) return false;
    return true;
}

int AssignmentLabelMode(const uint8_t* r) {
    return AsgClass(r) != kClassTrack ? 1 : GetSurfaceSettingForRecord(r, 8);
}

// -1 means that the label is not sent; 0 and 1 are passed on to the module with the text. In label
// mode 0 a track label such as "Vol" gives 1 and "@tn" gives 0. In other modes "@tn" still gives
// 0, while "Vol" gives -1 unless the object is 4096.
int AssignmentLabelClass(Handle h) {
    std::string label;
    const uint8_t* r = R(h);
    if (!has_item(h, kItemLabel, &label) || AsgClass(r) != kClassTrack) return 0;
    const bool name_escape =
        label.size() >= 3 && label[0] == '@' && std::isalpha(uint8_t(label[1])) && label[2] == 'n';
    const int16_t object = AsgObject(r);
    if (AssignmentLabelMode(r) == 0) {
        if (AsgMemoryOffset(r) == 267) return object == 4096 ? 0 : 1;
        return name_escape ? 0 : 1;
    }
    if (AsgMemoryOffset(r) == 267) return object == 4096 ? 0 : -1;
    return object == 4096 || name_escape ? 0 : -1;
}

// ---- Texts.

int32_t CopyDisplayText(char* out, const char* text, int32_t count, int32_t capacity) {
    // A null text counts as empty. No terminating zero is written, so the caller has to go by the
    // returned length.
    const std::string s = CopyDisplayText(std::string(text ? text : ""), count);
    const int32_t n = std::min<int32_t>(int32_t(s.size()), capacity);
    std::memcpy(out, s.data(), size_t(n));
    return n;
}

// The count limits the bytes read, not the characters written, and a negative one takes the whole
// text. The result can be longer than the input, since one character may become a pair such as
// "ss".
std::string CopyDisplayText(const std::string& text, int32_t count) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + (count >= 0 ? std::min<size_t>(size_t(count), text.size()) : text.size());
    std::string out;
    bool leading = true;
    while (p < end) {
        const int c = next_char(p, end);
        if (leading && (c == ' ' || c == 0xA0)) continue;
        leading = false;
        if (c == '\\')
            out += '/';
        else if (c < 0x80)
            out += char(c);
        else if (c <= 0xFF)
            out += kDisplayTable[c - 0x80];
        else
            out += '_';
    }
    // A no-break space has become a plain blank through the table by now, so it is trimmed here as
    // well.
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

std::string FitDisplayText(const std::string& text, int width) {
    if (width < 0) return {};
    // Cutting by bytes splits no character once a text has passed through CopyDisplayText, whose
    // output is plain ASCII.
    return text.size() > size_t(width) ? text.substr(0, size_t(width)) : text;
}

// Fills in a label template. "@" takes two letters, the first for the kind of object and the
// second for what to print about it; tabs separate left, middle and right parts. "Send@s#" with
// setting 6 at 2 gives "Send3".
std::string FormatAssignmentLabel(Handle h, const std::string& templ, int width) {
    const uint8_t* r = R(h);
    SurfaceProgram& p = SurfaceProgramServices();
    std::string t = templ;
    // The closing bar is taken off before the template is read and set again at the end, where it
    // gets the last cell whatever the length of the text.
    const bool bar = !t.empty() && t.back() == '|';
    if (bar) t.pop_back();
    const int g = RecordGroup(r);
    // Records of other classes have no track of their own and use the group's setting 34.
    const int32_t track =
        AsgClass(r) == kClassTrack ? AssignmentTrackRef(r) : GetSurfaceSettingForRecord(r, 34);
    auto target_name = [&](bool long_name) -> std::string {
        int32_t code = 0;
        width_kind(r, &code);
        SurfaceParamInfo info;
        if (track <= 0 || !p.read_parameter) return {};
        if (!p.read_parameter(track, code, long_name ? 0x2010 : 0x2210, &info)) return "-";
        return CopyDisplayText(info.name);
    };
    struct Kind {
        char x;
        int page, slot;
    };
    static constexpr Kind kKinds[] = {{'E', 12, -1}, {'S', 13, -1}, {'e', 5, 4},   {'i', 9, -1},
                                      {'j', 30, -1}, {'p', 11, 10}, {'q', 32, 31}, {'r', 14, -1},
                                      {'s', 7, 6},   {'t', 15, -1}, {'m', -1, -1}};
    std::string out;
    for (size_t i = 0; i < t.size(); ++i) {
        if (t[i] != '@') {
            out += t[i];
            continue;
        }
        // An "@" at the very end stands for the name of the parameter, in its long form from a
        // width of 8.
        if (i + 1 >= t.size()) {
            out += target_name(width >= 8);
            break;
        }
        const char x = t[i + 1];
        const char y = i + 2 < t.size() ? t[i + 2] : '\0';
        // Two letters are skipped here and the "@" by the loop itself. An unknown kind therefore
        // vanishes from the label instead of showing up as text.
        i += 2;
        const Kind* k = nullptr;
        for (const Kind& c : kKinds)
            if (c.x == x) k = &c;
        if (!k) continue;
        BankInfoRecord b;
        if (k->page >= 0) BankInfo(&b, g, k->page);
        const int32_t page_value = k->page >= 0 ? GetSurfaceDeviceSetting(g, k->page) : 0;
        switch (y) {
        case '#':
            if (k->slot >= 0)
                out += std::to_string(int64_t(GetSurfaceDeviceSetting(g, k->slot)) + 1);
            else if (x == 'm')
                out += std::to_string(int64_t(AsgMemoryOffset(r)) + 1);
            else if ((x == 'r' || x == 't') && AsgClass(r) == kClassTrack)
                out += std::to_string(p.track_number ? p.track_number(track) : (track & 0xFFFF));
            else
                out += std::to_string(GetSurfaceDeviceSetting(g, 21));
            break;
        case 'B':
            // Number of pages, with a partly filled last one counted: a maximum offset of 20 with
            // pages of 8 gives 35 / 8 = 4, for offsets 0, 8, 16 and 20.
            out += std::to_string(b.page ? (int64_t(b.max) + 2 * int64_t(b.page) - 1) / b.page : 0);
            break;
        case 'O':
            if (k->page >= 0) out += std::to_string(int64_t(BankItemCount(g, k->page)) + 1);
            break;
        case 'b':
            // Number of the current page from 1, rounded up in the same way: offset 8 gives page 2
            // and offset 20 gives page 4. Wide sums keep large settings from overflowing.
            out += std::to_string(b.page ? (int64_t(page_value) + b.page - 1) / b.page + 1 : 1);
            break;
        case 'o':
            out += std::to_string(int64_t(page_value) + 1);
            break;
        case 'p':
            out += target_name(width >= 8);
            break;
        case 'n': {
            if (x == 'm') {
                out += p.marker_name ? CopyDisplayText(p.marker_name(AsgMemoryOffset(r))) : "";
            } else if (x == 't') {
                std::string name = track > 0 && p.track_name ? p.track_name(track) : "";
                // The part behind the last backslash has to be taken before CopyDisplayText runs,
                // because that turns backslashes into slashes.
                const size_t slash = name.find_last_of('\\');
                if (slash != std::string::npos) name = name.substr(slash + 1);
                name = CopyDisplayText(name);
                if (GetSurfaceDeviceSetting(g, 18) == 1 && track > 0) {
                    const std::string number =
                        std::to_string(p.track_number ? p.track_number(track) : (track & 0xFFFF)) + ":";
                    // The name is shortened to leave room for the number: in a width of 8, track
                    // 12 gets "12:" and five characters.
                    name = number + FitDisplayText(name, std::max(0, width - int(number.size())));
                }
                out += name;
            } else if (x == 'i' || x == 'j' || x == 'p' || x == 'q') {
                if (track <= 0 || !p.plugin_name) {
                    out += "???";
                } else {
                    const int slot = k->slot >= 0 ? GetSurfaceDeviceSetting(g, k->slot) : -1;
                    out += CopyDisplayText(p.plugin_name(track, slot));
                }
            }
            break;
        }
        default:
            break;
        }
    }
    const size_t tab = out.find('\t');
    if (tab != std::string::npos && width > 0) {
        const size_t tab2 = out.find('\t', tab + 1);
        const std::string left = out.substr(0, tab);
        const std::string mid =
            tab2 == std::string::npos ? out.substr(tab + 1) : out.substr(tab + 1, tab2 - tab - 1);
        const std::string right = tab2 == std::string::npos ? "" : out.substr(tab2 + 1);
        std::string line(size_t(width), ' ');
        auto put = [&](const std::string& s, int at) {
            for (size_t i = 0; i < s.size(); ++i)
                if (at + int(i) >= 0 && at + int(i) < width) line[size_t(at) + i] = s[i];
        };
        // The order decides who wins when the parts overlap: the right part overwrites the middle
        // and the left part overwrites both. In a width of 10, "A", "B" and "C" land in cells 0, 4
        // and 9.
        put(mid, (width - int(mid.size())) / 2);
        put(right, width - int(right.size()));
        put(left, 0);
        out = line;
    } else {
        out = FitDisplayText(out, width);
    }
    if (bar && width > 0) {
        // The text gives up its last cell and is padded up to the bar: "Vol|" in a width of 8
        // becomes "Vol", four blanks and the bar.
        out = FitDisplayText(out, width - 1);
        out.resize(size_t(width - 1), ' ');
        out += '|';
    }
    return out;
}

// ---- Sending.

intptr_t SurfaceDispatch(Handle device, int32_t request, intptr_t element, intptr_t a3, intptr_t a4,
                         intptr_t a5, intptr_t a6, intptr_t a7, intptr_t a8) {
    // The module works on the current device, so the target is selected for the call and the
    // earlier one put back afterwards. Without a device, module or entry the answer is 0, which
    // callers that ask for a width read as no display.
    SurfaceModInfo* mi = DeviceModInfo(device);
    if (!device || !mi || !mi->dispatch_entry) return 0;
    Handle previous = CurrentSurfaceDevice();
    SelectSurfaceDevice(device);
    const intptr_t answer = mi->dispatch_entry(request, element, a3, a4, a5, a6, a7, a8);
    // A request that may send opens the device's part of the batch.
    if (request >= 2 && request <= 8 && (in_update(device) & 2)) in_update(device) |= 1;
    SelectSurfaceDevice(previous);
    return answer;
}

// Reads the value, reduces it to a state for on/off controls, picks the controls to address by the
// flip setting, and sends first the value and then its text. With touch_only the value is left out
// and the text goes out as a flash.
int32_t SendAssignmentValue(Handle h, int touch_only) {
    if (!h) return 1;
    const uint8_t* r = R(h);
    int32_t code = 0;
    const int32_t w = width_kind(r, &code);
    Value val = read_value(h, code);
    const bool t = touch_only != 0;
    int d = 0;
    if (!t) {
        // The low seven bits hold the display mode. The top bit is a separate mark that turns the
        // value text off further down.
        d = r[asg::kFeedback] & 0x7F;
        if (val.none) {
            val.v = 0, val.max = 1, d = 0;
        } else {
            // std::clamp needs a lower limit that is not above the upper one, so a reversed range
            // is reduced to its minimum.
            val.v = std::clamp(val.v, val.min, std::max(val.min, val.max));
            if (two_state(r)) {
                const int mode = AsgMode(r);
                if (d == 1)
                    val.v -= val.min;
                else if (d == 2)
                    val.v = val.v != val.ref;
                else if (d == 4)
                    val.v = val.v == val.ref;
                else if (d == 5)
                    val.v = 1;
                else if (mode <= kModeToggle) {
                    const uint32_t c = AsgClass(r);
                    if (c == kClassMode) {
                        ZoneInfo z;
                        ZoneInfoOfAssignment(h, &z);
                        // A mode button is lit while its zone shows the very mode that the record
                        // selects.
                        val.v = z.display_mode == AsgObject(r);
                    } else if (c == kClassGroupSetting && AsgObject(r) == 16) {
                        val.v = val.v == AsgMemoryOffset(r);
                    } else {
                        // The factor is kept in hundredths: 300 lights the control at a value of
                        // 3. A factor of 0 stands for the reference value.
                        val.v = AsgFactor(r) == 0 ? val.v == val.ref : val.v == mul_div(1, AsgFactor(r), 100);
                    }
                } else if (mode == kModeRelative) {
                    const uint32_t c = AsgClass(r);
                    const int s = AsgObject(r);
                    // Paging buttons show whether there is anywhere left to go: the forward one is
                    // lit below the maximum, the backward one above the minimum.
                    if (c == kClassGroupSetting && (s == 2 || s == 21))
                        val.v = AsgFactor(r) >= 0 ? val.v < val.max : val.v > val.min;
                    else
                        val.v = val.max - val.min <= 2 ? val.v - val.min : 0;
                }
            }
            d = resolve_mode(d, code, val);
        }
    }
    // The flip targets.
    const int flip = (r[asg::kFlipGroup] || t) ? GetSurfaceSettingForRecord(r, 0) : 0;
    Handle partner = FlipPartner(h);
    Handle targets[2] = {nullptr, nullptr};
    bool zero_partner = false;
    // Flip 0 addresses the record's own control. Flip 1 and 3 add the partner, which under 3 is
    // sent 0. Any other setting addresses the partner alone, and nothing if there is none.
    if (flip == 0) {
        targets[0] = h;
    } else if (flip == 1 || flip == 3) {
        if (!(r[asg::kFlipGroup] && r[asg::kFeedback] && AsgMode(r) < kModeRelative && partner)) {
            targets[0] = h;
            if (r[asg::kFlipGroup] && partner) targets[1] = partner, zero_partner = flip == 3;
        }
    } else if (r[asg::kFlipGroup] && partner) {
        targets[0] = partner;
    }
    for (Handle target : targets) {
        if (!target) continue;
        const uint8_t* tr = R(target);
        Handle device = AssignmentDevice(tr);
        if (!device || tr[asg::kFeedback] == 0) continue;
        // While the surfaces are taken over or given back, absolute controls stay where they are.
        if (ModalHoldsAbsoluteElements() && AsgMode(tr) < kModeRelative) continue;
        SurfaceModInfo* mi = DeviceModInfo(device);
        if (!mi || !mi->dispatch_entry) continue;
        // Value and maximum are copied for each target, because the scaling below depends on the
        // target's mode and must not carry over to the next one.
        int32_t v = (zero_partner && target != h) || val.none ? 0 : val.v;
        int32_t max = val.max;
        if (AsgClass(r) == kClassTrack && AsgMode(tr) == kModeScaled) {
            if (val.info.fader_curve && code == 7) {
                // The module turns the level into a fader position and may also change the top of
                // the scale through the pointer. If it leaves that alone, 0x3FFF applies.
                int32_t top = 0x3FFF;
                v = int32_t(SurfaceDispatch(device, 17, v, reinterpret_cast<intptr_t>(&top)));
                max = top;
            }
            // These codes are sent the other way round: 0 with a maximum of 1 goes out as 1.
            if (code == 9 || code == 19 || code == 23 || code == 51 || code == 55 ||
                (code >= 288 && code <= 303))
                v = max - v;
        }
        // The module gets a range of at least one step even for a parameter that cannot move, so a
        // division by the span does not hit 0.
        if (max <= val.min) max = val.min + 1;
        int32_t width = 255;
        if (!t) {
            width =
                int32_t(SurfaceDispatch(device, 2, intptr_t(AsgElement(tr)), v, val.min, max, w, d, val.ref));
            std::string label;
            if (width < 1 || (r[asg::kFeedback] & 0x80) ||
                (AssignmentLabelMode(r) != 1 && has_item(h, kItemLabel)))
                continue;
        }
        if (val.none || A().blank) {
            // Eighty blanks wipe the old text. A flash has nothing to wipe and sends nothing.
            if (!t && code != kNoParameter) send_text(device, 7, AsgElement(tr), std::string(80, ' '), w);
            continue;
        }
        const std::string text = value_text(h, val, code, width, t);
        if (t)
            send_text(device, 6, AsgElement(tr), text, 0);
        else
            send_text(device, 7, AsgElement(tr), text, w);
    }
    return 1;
}

// Sends at once; nothing is queued. While echoes are suppressed, a record that is still marked as
// touched is passed over.
void QueueAssignmentValue(Handle h) {
    if (!h) return;
    const uint8_t* r = R(h);
    if (r[asg::kFeedback] == 0 && r[asg::kFlipGroup] == 0) return;
    if (A().echo_suppress && (r[asg::kFlags] & kAsgTouched)) return;
    SendAssignmentValue(h, 0);
}

void SendAssignmentLabel(Handle h, uint32_t flags) {
    if (!h) return;
    const uint8_t* r = R(h);
    const uint32_t c = AsgClass(r);
    std::string label;
    if (!(r[asg::kFlags] & kAsgActive) || c == kClassZone || c == kClassModeTitle) return;
    // A label goes out if the record is active, passes the filters, has a label item and its label
    // class is not negative. The class test is what keeps labels off displays meant for values.
    if (!AssignmentPassesFilter(r, flags)) return;
    Handle device = AssignmentDevice(r);
    if (!device || !has_item(h, kItemLabel, &label) || AssignmentLabelClass(h) < 0) return;
    int32_t code = 0;
    const int32_t w = width_kind(r, &code);
    if (code == kNoParameter) return;
    const int32_t width = int32_t(SurfaceDispatch(device, 3, intptr_t(AsgElement(r)), w));
    // Flag 0x8000 sends blanks in the display's width, which erases the label instead of renewing
    // it.
    const std::string text = (flags & 0x8000) ? std::string(size_t(std::max(0, width)), ' ')
                                              : FormatAssignmentLabel(h, label, width);
    if (c == kClassGlobal && AsgObject(r) >= 17 && AsgObject(r) <= 19)
        SurfaceDispatch(device, 8, intptr_t(AsgElement(r)));
    SurfaceDispatch(device, 4, intptr_t(AsgElement(r)), reinterpret_cast<intptr_t>(text.c_str()),
                    intptr_t(text.size()), AssignmentLabelClass(h), w);
}

// A negative mode sends the labels of all modes. The surrounding batch has each device close its
// output once for the whole set.
void UpdateAllLabels(uint32_t flags, int32_t mode) {
    BeginSurfaceUpdate();
    for (int32_t k = 0; k < AssignmentIndexCount(kLabelIndex); ++k) {
        Handle h = AssignmentIndexEntry(kLabelIndex, k);
        if (mode >= 0 && int16_t(platform::le16(R(h) + asg::kModeIndex)) != mode) continue;
        SendAssignmentLabel(h, flags);
    }
    EndSurfaceUpdate();
}

// ---- Batches and flashes.

void BeginSurfaceUpdate() {
    AssignmentState& s = A();
    // Batches may be nested: the outermost call opens them on the online devices, and inner calls
    // just raise the depth. Each call needs its EndSurfaceUpdate, or the devices are not told to
    // finish.
    if (s.update_depth++ == 0)
        for (Handle d = SurfaceDeviceListHead(); d; d = NextSurfaceDevice(d))
            if (DeviceOnline(d)) in_update(d) = 2;
}

void EndSurfaceUpdate() {
    AssignmentState& s = A();
    if (--s.update_depth > 0) return;
    s.update_depth = 0;
    for (Handle d = SurfaceDeviceListHead(); d; d = NextSurfaceDevice(d)) {
        if (!DeviceOnline(d)) continue;
        // Request 10 goes to devices that were sent something. The mark is read before the byte is
        // cleared, as it would be lost otherwise.
        const bool sent = in_update(d) & 1;
        in_update(d) = 0;
        if (sent) SurfaceDispatch(d, 10, 0);
        in_update(d) = 0;
    }
}

void ClearSurfaceFlashes() {
    for (Handle d = SurfaceDeviceListHead(); d; d = NextSurfaceDevice(d))
        if (DeviceOnline(d)) SurfaceDispatch(d, 8, 0);
    A().flash_end = 0;
}

// Shows for a while the name, the value or both of a control the user has touched: preference bit
// 1 asks for the name and bit 2 for the value.
void ShowTouchedAssignment(Handle h, int32_t value) {
    if (!h || AssignmentPosition(h) < 0) return;
    const uint8_t* r = R(h);
    const uint8_t bits = SurfacePreferences().feedback_flags;
    Handle device = AssignmentDevice(r);
    if (!(bits & 3) || !device) return;
    Handle shown = h;
    if (AsgClass(r) == kClassMode) {
        // For a mode record the text comes from the record of the mode that was chosen, while the
        // display used is still that of the touched control.
        shown = NthModeRecord(value);
        if (!shown) return;
    }
    if (AsgClass(r) == kClassGroupSetting) {
        static constexpr int kPaging[] = {2, 4, 5, 6, 7, 9, 10, 11, 15, 17, 21, 30, 31, 32, 34, 35};
        // Settings outside this list give no flash.
        if (std::find(std::begin(kPaging), std::end(kPaging), AsgObject(r)) == std::end(kPaging)) return;
    }
    std::string flash;
    if (!has_item(shown, kItemFlash, &flash)) return;
    int32_t code = 0;
    width_kind(r, &code);
    // Codes 259 and 7 each have a preference bit of their own, 0x08 and 0x10, and stay silent
    // without it.
    if (AsgClass(r) == kClassTrack || (bits & 0x18) != 0x18) {
        if (code == 259 && !(bits & 0x08)) return;
        if (code == 7 && !(bits & 0x10)) return;
    }
    SurfaceModInfo* mi = DeviceModInfo(device);
    if (!mi || !mi->dispatch_entry) return;
    // Bit 0x04 lets earlier flashes stand next to the new one. Code 259 clears them in any case.
    if (!(bits & 0x04) || code == 259) ClearSurfaceFlashes();
    if (bits & 1) send_text(device, 5, AsgElement(r), FormatAssignmentLabel(shown, flash, 255), 0);
    if ((bits & 2) && AsgClass(r) >= kClassTrack && AsgClass(r) <= kClassSequence) SendAssignmentValue(h, 1);
    A().flash_end = SurfaceTicks() + uint32_t(SurfacePreferences().flash_hold) * 100;
    // 0 means that no flash is showing. If the sum happens to wrap to 0 it is moved to 1, or the
    // flash would not be cleared.
    if (A().flash_end == 0) A().flash_end = 1;
}

// ---- Notifications.

void SurfaceNotifyParameter(uint32_t cls, int32_t selector, int32_t code, uint32_t flags) {
    NotifyAssignmentRange(cls, selector, selector, code, code, flags);
}

// Sends value and text of the records of one class whose target and code lie in the given ranges;
// -1 as the first bound accepts anything. Flag 0x4000 adds the labels and 0x8000 blanks the
// output.
void NotifyAssignmentRange(uint32_t cls, int32_t first, int32_t last, int32_t code_first, int32_t code_last,
                           uint32_t flags) {
    AssignmentState& s = A();
    BeginSurfaceUpdate();
    const bool was_blank = s.blank;
    s.blank = flags & 0x8000;
    // The loop walks a copy because sending runs module code, and a change to the index during it
    // would invalidate the iterators.
    for (const IndexEntry& e : std::vector<IndexEntry>(s.feedback)) {
        const uint8_t* r = R(e.record);
        if (AsgClass(r) != cls) continue;
        const int32_t target = EntryTarget(r);
        if (first != -1 && (target < first || target > last)) continue;
        // Track records are compared by the parameter they stand for now, so a bank-relative
        // record is found under the code it currently shows.
        const int32_t code =
            AsgClass(r) == kClassTrack ? SurfaceParameterCode(r, nullptr) : AsgMemoryOffset(r);
        if (code_first != -1 && (code < code_first || code > code_last)) continue;
        // The mask lets through the filter bits. The higher ones are orders to this function and
        // mean nothing to the filter.
        if (!AssignmentPassesFilter(r, flags & 0x3FF0)) continue;
        // A control the user holds is not echoed back to it.
        if ((r[asg::kModeFlags] & kModeLocalFeedback) && (r[asg::kFlags] & kAsgTouched)) continue;
        if (Handle d = AssignmentDevice(r); d && (flags & 0x30000))
            SurfaceDispatch(d, (flags & 0x10000) ? 11 : 12, intptr_t(AsgElement(r)),
                            reinterpret_cast<intptr_t>(r));
        QueueAssignmentValue(e.record);
    }
    if (flags & 0x4000)
        for (const IndexEntry& e : std::vector<IndexEntry>(s.label)) {
            const uint8_t* r = R(e.record);
            if (AsgClass(r) != cls) continue;
            // Labels are chosen by target alone: the code range given by the caller does not limit
            // them.
            const int32_t target = EntryTarget(r);
            if (first != -1 && (target < first || target > last)) continue;
            SendAssignmentLabel(e.record, flags & 0x3FF0);
        }
    // The earlier blank state is put back, not simply cleared, so a nested call does not end the
    // blanking of the call around it.
    s.blank = was_blank;
    EndSurfaceUpdate();
}

void SurfaceNotifyKeyCommand(int32_t command) {
    SurfaceNotifyParameter(kClassKeyCommand, command, -1, 0);
}

void NotifyTrackInGroups(int32_t track, int32_t first, int32_t last, uint32_t flags) {
    // A track reference needs both halves; if either is 0 the notice goes to all tracks.
    const bool every = (track & 0xFFFF) == 0 || (track >> 16) == 0;
    NotifyAssignmentRange(kClassTrack, every ? -1 : track, every ? -1 : track, first, last, flags);
    SurfaceProgram& p = SurfaceProgramServices();
    // When the selected track is reported with code 259 in the range, each group looks for the
    // first strip that shows it and has its bank kept on that strip.
    if (first <= 259 && last >= 259 && p.selected_track && !every && p.selected_track() == track) {
        for (int g = 0; g < SurfaceGroupCount(); ++g)
            for (int32_t strip = 0; strip < BankItemCount(g, 21); ++strip)
                if (p.track_of_strip && p.track_of_strip(g, strip) == track) {
                    KeepTrackInBank(g, 21, strip);
                    break;
                }
    }
}

// ---- The refresh pass.

int32_t SurfaceSendLoad() {
    // Milliseconds the busiest port needs for its bytes: 625 bytes take 200 ms. The product is
    // made in 64 bits so that it cannot overflow.
    return int32_t(uint64_t(MaxSurfacePortBytes()) * 1000 / kUnitBytesPerSecond);
}

// Spreads the sending so that it takes up the given share of the time: 200 ms at 50 percent gives
// 400 ms from pass to pass. 0 counts as 50, the result is at least 20, and from 100 percent up -1
// means no pacing.
int32_t SurfaceRefreshPause(int32_t load_ms, int32_t load_percent) {
    if (load_percent == 0) load_percent = 50;
    if (load_percent >= 100) return -1;
    return std::max(20, load_ms * 100 / load_percent);
}

uint32_t& SurfaceNextRefreshTime() {
    return A().next_refresh;
}

// Walks the feedback index, asks the program once per run of equal records what has changed, and
// sends values and labels accordingly. Touched controls get their flash in the same walk, and
// flashes whose time is over are cleared at the end.
void RefreshSurfaceFeedback() {
    // Requested learning starts here; learning held by the modifier keys ends when they are let go.
    if (LearnMode()) RefreshLearnMode();
    AssignmentState& s = A();
    const uint32_t now = SurfaceTicks();
    // The signed difference still gives the right order after the tick counter has wrapped; a
    // plain comparison would not.
    const bool due = int32_t(now - s.next_refresh) >= 0;
    if (!s.feedback.empty() && !(SurfaceEngineState() & 0x1)) {
        // Flashes wait until no calls are pending, and the touch mark stays set meanwhile, so a
        // later pass shows them.
        const bool calls_pending = PendingSurfaceCalls() > 0;
        // The counters start from 0 before anything is sent, so the load measured below covers
        // this pass.
        ResetSurfacePortBytes();
        BeginSurfaceUpdate();
        SurfaceProgram& p = SurfaceProgramServices();
        const std::vector<IndexEntry> runs(s.feedback);
        uint32_t flags = 0;
        for (size_t i = 0; i < runs.size(); ++i) {
            const IndexEntry& e = runs[i];
            const uint8_t* r = R(e.record);
            const bool first = i == 0 || compare_run(runs[i - 1], e) != 0;
            if (first) {
                flags = 0;
                if (AsgClass(r) == kClassTrack && e.target > 0 && p.change_flags)
                    flags = p.change_flags(e.target, e.code, due);
            }
            if ((flags & 32) || ((flags & 2) && (flags & 16))) SendAssignmentLabel(e.record, 0);
            // This comes before the touch mark is cleared, since QueueAssignmentValue uses that
            // mark to hold back echoes.
            if (flags) QueueAssignmentValue(e.record);
            if ((r[asg::kFlags] & kAsgTouched) && !calls_pending) {
                // The bit is cleared in one atomic step, so a flag set in the same byte at that
                // moment is not overwritten. It is cleared before the flash is shown, so a new
                // touch during the flash is kept for the next pass.
                std::atomic_ref<uint8_t>(R(e.record)[asg::kFlags]).fetch_and(uint8_t(~kAsgTouched));
                ShowTouchedAssignment(e.record, 0);
            }
        }
        EndSurfaceUpdate();
        if (due) {
            const int32_t pause = SurfaceRefreshPause(SurfaceSendLoad(), SurfacePreferences().refresh_load);
            // The time counts from the start of the pass. Without a pause the old time stays in
            // place, so the next pass is due at once.
            if (pause >= 0) s.next_refresh = now + uint32_t(pause);
        }
    }
    if (s.flash_end && int32_t(SurfaceTicks() - s.flash_end) >= 0) ClearSurfaceFlashes();
}

} // namespace mizar::hardware::surface
