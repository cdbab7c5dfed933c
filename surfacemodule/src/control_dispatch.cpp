// The dispatcher: the host names the unit's controls by element number, and the module turns
// values and texts into display changes, hands out template and factory assignments, and
// converts between fader positions and gains.
#include <algorithm>
#include <array>
#include <cstdio>

#include "control.h"

namespace mizar::control {

namespace {

// ---- Elements.

const char* const kButtonNames[116] = {"Ch. 1 Record/Ready",
                                       "Ch. 2 Record/Ready",
                                       "Ch. 3 Record/Ready",
                                       "Ch. 4 Record/Ready",
                                       "Ch. 5 Record/Ready",
                                       "Ch. 6 Record/Ready",
                                       "Ch. 7 Record/Ready",
                                       "Ch. 8 Record/Ready",
                                       "Ch. 1 Solo",
                                       "Ch. 2 Solo",
                                       "Ch. 3 Solo",
                                       "Ch. 4 Solo",
                                       "Ch. 5 Solo",
                                       "Ch. 6 Solo",
                                       "Ch. 7 Solo",
                                       "Ch. 8 Solo",
                                       "Ch. 1 Mute",
                                       "Ch. 2 Mute",
                                       "Ch. 3 Mute",
                                       "Ch. 4 Mute",
                                       "Ch. 5 Mute",
                                       "Ch. 6 Mute",
                                       "Ch. 7 Mute",
                                       "Ch. 8 Mute",
                                       "Ch. 1 Select",
                                       "Ch. 2 Select",
                                       "Ch. 3 Select",
                                       "Ch. 4 Select",
                                       "Ch. 5 Select",
                                       "Ch. 6 Select",
                                       "Ch. 7 Select",
                                       "Ch. 8 Select",
                                       "Ch. 1 V-Select",
                                       "Ch. 2 V-Select",
                                       "Ch. 3 V-Select",
                                       "Ch. 4 V-Select",
                                       "Ch. 5 V-Select",
                                       "Ch. 6 V-Select",
                                       "Ch. 7 V-Select",
                                       "Ch. 8 V-Select",
                                       "Pan",
                                       "Send",
                                       "Surround",
                                       "Plug In",
                                       "EQ",
                                       "Instrument",
                                       "Channel Left",
                                       "Channel Right",
                                       "Bank Left",
                                       "Bank Right",
                                       "Flip Mode",
                                       "Global View",
                                       "Name/Value",
                                       "SMPTE/Beats",
                                       "F1",
                                       "F2",
                                       "F3",
                                       "F4",
                                       "F5",
                                       "F6",
                                       "F7",
                                       "F8",
                                       "Midi Tracks",
                                       "Inputs",
                                       "Audio Tracks",
                                       "Audio Instr",
                                       "Aux",
                                       "Busses",
                                       "Outputs",
                                       "User",
                                       "Shift",
                                       "Option",
                                       "Control",
                                       "Cmd/Alt",
                                       "Read/Off",
                                       "Write",
                                       "Trim",
                                       "Touch",
                                       "Latch",
                                       "Group",
                                       "Save",
                                       "Undo",
                                       "Cancel",
                                       "Enter",
                                       "Marker",
                                       "Nudge",
                                       "Cycle",
                                       "Drop",
                                       "Replace",
                                       "Click",
                                       "Solo",
                                       "Rewind",
                                       "Fast Forward",
                                       "Stop",
                                       "Play",
                                       "Record",
                                       "Cursor Up",
                                       "Cursor Down",
                                       "Cursor Left",
                                       "Cursor Right",
                                       "Zoom",
                                       "Scrub",
                                       "User Switch A",
                                       "User Switch B",
                                       "Ch. 1 Fader Touch",
                                       "Ch. 2 Fader Touch",
                                       "Ch. 3 Fader Touch",
                                       "Ch. 4 Fader Touch",
                                       "Ch. 5 Fader Touch",
                                       "Ch. 6 Fader Touch",
                                       "Ch. 7 Fader Touch",
                                       "Ch. 8 Fader Touch",
                                       "Master Fader Touch",
                                       "Time Code LED",
                                       "Beats LED",
                                       "Rude Solo LED"};

} // namespace

// The bound equals the table's size, so notes outside 0 to 115 never index it.
const char* ButtonName(int note) {
    return note >= 0 && note < 116 ? kButtonNames[note] : nullptr;
}

namespace {

// Packs two settings into one byte for build_template(): bit 3 asks for lamp feedback (stored as
// 9), the rest is the record's mode. Note 16 gives 0x09, so mode 1 with feedback 9; note 46 gives
// 0x03, so mode 3 with none. Notes no test names, such as 32 to 39, get 0 for both.
uint8_t button_mode(int n) {
    if (n <= 23 || n == 50 || n == 51 || n == 74 || n == 101) return 0x09;
    if ((n >= 24 && n <= 31) || (n >= 40 && n <= 45) || (n >= 75 && n <= 81) || (n >= 84 && n <= 95) ||
        n == 100 || (n >= 113 && n <= 115))
        return 0x08;
    if ((n >= 46 && n <= 49) || (n >= 96 && n <= 99)) return 0x03;
    if (n == 52 || n == 53 || n == 102 || n == 103) return 0x04;
    return 0;
}

// Default class and parameter of a button.
void button_target(int n, uint32_t* cls, int32_t* param) {
    *param = 0;
    // Each test checks only the upper bound and relies on the ones before it having failed, so the
    // ranges must stay in rising order. A branch that sets no parameter leaves the 0 from above:
    // note 47 gives class 10 with parameter 0, note 48 class 10 with parameter 1.
    if (n <= 7)
        *cls = 5, *param = 260;
    else if (n <= 15)
        *cls = 5, *param = 129;
    else if (n <= 23)
        *cls = 5, *param = 128;
    else if (n <= 31)
        *cls = 5, *param = 259;
    else if (n <= 39)
        *cls = 5;
    else if (n <= 45)
        *cls = 1;
    else if (n <= 49)
        *cls = 10, *param = n >= 48 ? 1 : 0;
    else if (n <= 53)
        *cls = 10, *param = std::array<int32_t, 4>{0, 3, 8, 1}[size_t(n - 50)];
    else if (n <= 61)
        *cls = 9;
    else if (n <= 69)
        *cls = 10;
    else if (n <= 73)
        *cls = 1;
    else if (n <= 78)
        *cls = 5, *param = 264;
    else if (n == 79)
        *cls = 1;
    else if (n <= 83)
        *cls = 9;
    else if (n <= 85)
        *cls = 1;
    else if (n <= 95)
        *cls = 9;
    else if (n <= 99)
        *cls = 8;
    else if (n == 100)
        *cls = 1;
    else if (n == 101)
        *cls = 4;
    else if (n <= 103)
        *cls = 9;
    else if (n <= 112)
        *cls = 5;
    else if (n <= 114)
        *cls = 10;
    else
        *cls = 4;
}

// Elements run from 0 to 173 with a gap at 116 to 127. MainUnit() is also false when there is no
// current unit, so that case is treated like an extender and loses the two elements at 136 and the
// two displays as well.
bool element_exists(int32_t e) {
    if (e < 0 || e > 173 || (e >= 116 && e <= 127)) return false;
    const bool extender = !MainUnit();
    return !(extender && (e == 136 || e == 137 || e == 163 || e == 164));
}

// Works by rising upper bounds like button_target(), so it must be called only for elements that
// element_exists() accepts: one from the gap at 116 to 127 would come out as a fader with a
// channel number below 1. Element 140 gives "VPot 3".
void element_name(int32_t e, char* out, size_t size) {
    static const char* const kSingle[] = {"Master Fader", "External Control"};
    if (e < 116)
        std::snprintf(out, size, "%s", kButtonNames[e]);
    else if (e <= 135)
        std::snprintf(out, size, "Ch. %d Fader", int(e - 128) + 1);
    else if (e <= 137)
        std::snprintf(out, size, "%s", kSingle[e - 136]);
    else if (e <= 145)
        std::snprintf(out, size, "VPot %d", int(e - 138) + 1);
    else if (e == 146)
        std::snprintf(out, size, "Jog Wheel");
    else if (e <= 154)
        std::snprintf(out, size, "Ch. %d Level Meter Mode", int(e - 147) + 1);
    else if (e <= 162)
        std::snprintf(out, size, "Ch. %d Signal", int(e - 155) + 1);
    else if (e == 163)
        std::snprintf(out, size, "Mode Display");
    else if (e == 164)
        std::snprintf(out, size, "Time Display");
    else if (e == 165)
        std::snprintf(out, size, "LCD #1 Upper Line");
    else
        std::snprintf(out, size, "Ch. %d Send Mute", int(e) - 166 + 1);
}

// ---- Template records, in the host's assignment layout: a 46-byte head, then tagged items.

namespace asg {
// Byte offsets into the record. Class, parameter and element take four bytes, object and factor
// two, the others one. Go through the Get and Put helpers for the wide ones, as they copy bytes
// and need no alignment.
constexpr int kFlip = 0, kClass = 2, kObject = 6, kParameter = 8, kFeedback = 14, kFormat = 16, kLow = 17,
              kHigh = 18, kMode = 19, kFactor = 20, kElement = 26, kItems = 46;
}
// Tags of the items behind the head. Zero can't be used as a tag, since a zero byte in the tag's
// place ends the list.
constexpr uint8_t kItemMessage = 1, kItemName = 2, kItemFlash = 3, kItemLabel = 4, kItemTouch = 5;

// One assignment record under construction: the fixed head, then items packed without gaps.
// `items` is the offset where the next tag goes, so it starts at the end of the head and only
// item() moves it on.
struct Record {
    uint8_t b[400];
    int items = asg::kItems;
    // Zeroing the whole buffer matters: build_template() sets only the fields an element needs and
    // counts on the others being 0, and the zero behind the head makes an empty item list.
    void clear() {
        std::memset(b, 0, sizeof b);
        items = asg::kItems;
    }
    void u32(int at, uint32_t v) { Put32(b, at, v); }
    void i16(int at, int16_t v) { Put16(b, at, v); }
    int16_t i16(int at) const { return Get16(b, at); }
    uint32_t u32(int at) const { return Get32(b, at); }
    // Appends tag, length and data. A three-byte message as the first item fills offsets 46 to 50
    // and leaves `items` at 51, where the closing zero is written.
    void item(uint8_t tag, const void* data, int n) {
        // Longer data is cut to 127 bytes, a negative length becomes an empty item.
        n = std::clamp(n, 0, 127);
        // An item that doesn't fit together with its closing zero is dropped whole, without
        // notice, so the list stays well formed.
        if (items + 3 + n >= int(sizeof b)) return;
        b[items++] = tag;
        b[items++] = uint8_t(n);
        std::memcpy(b + items, data, size_t(n));
        items += n;
        // The closing zero isn't counted in `items`, so the next item overwrites it with its tag.
        b[items] = 0;
    }
};
// The one record that build_template(), factory() and transport_template() fill and whose address
// goes to the host. The next successful or failed build clears it, so its contents hold only until
// then.
Record g_record;

// Fills g_record with the defaults of an element: the head by element range, then the message,
// touch and name items. On false the record is left cleared. `released` changes the message and
// value range of buttons other than the fader touches, and marks the name.
bool build_template(int32_t e, bool released) {
    Record& r = g_record;
    r.clear();
    // Numbers from 174 up name no control but are let through: they get a class and no message,
    // which the factory set uses for its first record, element 183.
    if (e < 0 || (e < 174 && !element_exists(e))) return false;
    r.b[asg::kHigh] = 127;
    r.i16(asg::kFactor, 100);
    r.u32(asg::kElement, uint32_t(e));
    uint8_t message[8] = {}, touch[3] = {};
    int length = 0;
    const int c = int(e) & 7;
    uint32_t cls = 0;
    int32_t param = 0;
    int16_t object = 0;
    if (e < 116) {
        const uint8_t mode = button_mode(e);
        // Bit 3 of the button mode is taken out here and turned into the feedback value on the
        // next line.
        r.b[asg::kMode] = uint8_t(mode & ~0x08);
        r.b[asg::kFeedback] = (mode & 0x08) ? 9 : 0;
        button_target(e, &cls, &param);
        // The strip is the low three bits because the channel button blocks start at multiples of
        // eight: note 10, "Ch. 3 Solo", gives object 2.
        if (cls == 5) object = int16_t(e & 7);
        // Flip numbers pair controls of the same strip. Faders and V-Pots both use 1 to 8, mutes
        // and send mutes both 9 to 16: fader 130 and V-Pot 140 share 3, mute 18 and send mute 168
        // share 11.
        if (e >= 16 && e <= 23) r.b[asg::kFlip] = uint8_t(c + 9);
        // The left or up button of each pair steps backwards; its partner keeps the default factor
        // of 100.
        if (e == 46 || e == 48 || e == 96 || e == 98) r.i16(asg::kFactor, -100);
        if ((e >= 32 && e <= 39) || e == 114) r.i16(asg::kFactor, 0);
        message[0] = 0x90, message[1] = uint8_t(e), length = 3;
        if (e >= 104 && e <= 112) {
            // A fader touch keeps one record for both directions, with the full range 0 to 127, so
            // `released` makes no difference to its message. The buttons below narrow low and high
            // to a single value instead, 0 for a release and 127 for a press.
            message[2] = 0xF5;
            r.b[asg::kLow] = 0, r.b[asg::kHigh] = 127;
        } else if (released) {
            message[2] = 0x00;
            r.b[asg::kLow] = 0, r.b[asg::kHigh] = 0;
        } else {
            message[2] = 0x7F;
            r.b[asg::kLow] = 127, r.b[asg::kHigh] = 127;
        }
    } else if (e <= 137) {
        // The master fader follows the eight strips as channel 8: its move message starts with
        // 0xE8 and its touch note is 112, matching "Master Fader Touch" in the name table.
        const int ch = e == 136 ? 8 : int(e - 128);
        r.b[asg::kMode] = 2;
        r.b[asg::kFeedback] = 1;
        cls = 5, param = 7;
        // The master fader and the external control belong to no strip, so they share a fixed
        // object and get no flip number.
        object = e >= 136 ? int16_t(0x5000) : int16_t(ch);
        r.b[asg::kFlip] = e >= 136 ? 0 : uint8_t(ch + 1);
        if (e == 137) {
            const uint8_t m[] = {0xB0, 0x2E, 0xF5};
            std::memcpy(message, m, sizeof m), length = 3;
        } else {
            // The move, then the touch note as its own item.
            const uint8_t m[] = {uint8_t(0xE0 + ch), 0xF5, 0xF4};
            std::memcpy(message, m, sizeof m), length = 3;
            // A touch[0] other than 0 is also the sign, further down, that the touch item has to
            // be added.
            touch[0] = 0x90, touch[1] = uint8_t(104 + ch), touch[2] = 0xF5;
        }
    } else if (e <= 146) {
        r.b[asg::kMode] = 3;
        r.b[asg::kFeedback] = 1;
        r.b[asg::kFormat] = 3;
        if (e == 146) {
            cls = 4;
            const uint8_t m[] = {0xB0, 0x3C, 0xF5};
            std::memcpy(message, m, sizeof m), length = 3;
        } else {
            cls = 5, object = int16_t(e - 138);
            r.b[asg::kFlip] = uint8_t(e - 138 + 1);
            // Each V-Pot has its own controller number, counted from 0x10: element 140 uses 0x12.
            const uint8_t m[] = {0xB0, uint8_t(0x10 + e - 138), 0xF5};
            std::memcpy(message, m, sizeof m), length = 3;
        }
    } else if (e <= 154) {
        // Meter modes: no target, no message.
    } else if (e <= 162) {
        cls = 5, object = int16_t(e - 155);
        r.b[asg::kFeedback] = 9;
    } else if (e == 163) {
        cls = 1, r.b[asg::kFeedback] = 9;
    } else if (e == 164) {
        cls = 4, r.b[asg::kFeedback] = 9;
    } else if (e == 165) {
        cls = 5, object = 0x1000, r.b[asg::kFeedback] = 8;
    } else if (e <= 173) {
        cls = 5, object = int16_t(e - 166);
        r.b[asg::kFlip] = uint8_t(e - 166 + 9);
        r.b[asg::kMode] = 4;
    } else {
        // The numbers past the controls differ only in class: 174 to 182 get 2, higher ones 3.
        cls = e > 182 ? 3 : 2;
    }
    // Class, object and parameter are gathered in locals and stored once here, so a branch that
    // sets none of them, like the meter modes, leaves zeros.
    r.u32(asg::kClass, cls);
    r.i16(asg::kObject, object);
    r.u32(asg::kParameter, uint32_t(param));
    if (length) r.item(kItemMessage, message, length);
    if (touch[0]) r.item(kItemTouch, touch, 3);
    char name[64] = {};
    if (e < 174) element_name(e, name, sizeof name);
    // The size passed is the room left in `name` less the final zero, as strncat counts only the
    // characters it appends.
    if (released) std::strncat(name, " (released)", sizeof name - std::strlen(name) - 1);
    if (name[0]) r.item(kItemName, name, int(std::strlen(name)));
    return true;
}

// ---- The factory set: 18-byte records of the module's own default assignments.

struct Factory {
    // The low 13 bits are the element number, which factory() masks out before use.
    uint16_t element; // bit 13 released template, bit 14 extra mode bit, bit 15 end
    int16_t object;
    // Zero keeps the template's factor; -1 gives -100.
    int16_t factor;    // negative: the factor is this value x 100
    // With the complement, class 0 can be written too, as -1. So -11 means class 10 and -4 class
    // 3, while 0 and above is a parameter that leaves the template's class alone.
    int32_t parameter; // negative: the one's complement of the class
    uint8_t feedback;
    // A label, or a label and a flash text split by a semicolon, or null for neither.
    const char* text;
};
constexpr uint16_t kEnd = 0x8000;

// Eight records, one per channel strip: the object is the strip.
#define STRIP(first, i, par, fb, text)                                                                       \
    { uint16_t((first) + (i)), int16_t(i), 0, par, fb, text }
#define CH8(first, par, fb, text)                                                                            \
    STRIP(first, 0, par, fb, text), STRIP(first, 1, par, fb, text), STRIP(first, 2, par, fb, text),          \
        STRIP(first, 3, par, fb, text), STRIP(first, 4, par, fb, text), STRIP(first, 5, par, fb, text),      \
        STRIP(first, 6, par, fb, text), STRIP(first, 7, par, fb, text)

// Object and feedback replace the template's in every record, so they must be given even where
// they equal the defaults. The set is read by index up to the end mark; records for controls an
// extender lacks stay in the list and are skipped by factory().
const Factory kFactory[] = {
    {183, 0, 0, -4, 0, "Mixer;Track: Volume on Faders, Pan on VPots"},
    CH8(128, 7, 1, nullptr),
    {136, 0x5000, 0, 7, 1, nullptr},
    // The V-Pots carry the track names on the upper LCD line, their values below.
    CH8(138, 10, 1, "@tn"),
    CH8(0, 260, 9, nullptr),
    CH8(8, 129, 9, nullptr),
    CH8(16, 128, 9, nullptr),
    CH8(24, 259, 9, nullptr),
    {48, 21, -1, -11, 0, nullptr},
    {49, 21, 0, -11, 0, nullptr},
    {46, 22, -1, -11, 0, nullptr},
    {47, 22, 0, -11, 0, nullptr},
    // Global View switches the strips to the kind buttons' banks: MIDI tracks, inputs, audio
    // tracks, audio instruments, aux, busses and outputs.
    {51, 3, 0, -11, 9, nullptr},
    {62, 16, 0, -11, 0, nullptr},
    {63, 16, 0, -11, 0, nullptr},
    {64, 16, 0, -11, 0, nullptr},
    {65, 16, 0, -11, 0, nullptr},
    {66, 16, 0, -11, 0, nullptr},
    {67, 16, 0, -11, 0, nullptr},
    {68, 16, 0, -11, 0, nullptr},
    // Enter goes into the selected folder or sequence, Cancel out of the one shown.
    {83, 352, 0, 0, 0, nullptr},
    {82, 353, 0, 0, 0, nullptr},
    {kEnd, 0, 0, 0, 0, nullptr},
};
#undef CH8
#undef STRIP

// Builds record `k` by laying the table's fields over the element's template. Returns 0 at the end
// of the set, 1 when this unit has no such control though later records may still follow, and
// otherwise the address of g_record. A caller has to tell 1 from an address.
intptr_t factory(int32_t k) {
    constexpr int32_t count = int32_t(sizeof kFactory / sizeof kFactory[0]);
    if (k < 0 || k >= count) return 0;
    const Factory& f = kFactory[k];
    if (f.element & kEnd) return 0;
    const int32_t e = f.element & 0x1FFF;
    // The template comes first because building clears the record; every change below is made on
    // top of it.
    if (!build_template(e, (f.element & 0x2000) != 0)) return 1;
    // Keeps the master section away from an extender. The template has already refused elements
    // 116 to 127, 136, 137, 163 and 164 there, so what this test adds is 40 to 103, 112 to 115 and
    // the jog wheel.
    if (!MainUnit() && ((e >= 40 && e <= 103) || (e >= 112 && e <= 127) || e == 136 || e == 137 || e == 146 ||
                        e == 163 || e == 164))
        return 1;
    Record& r = g_record;
    if (f.factor < 0) r.i16(asg::kFactor, int16_t(f.factor * 100));
    // The modes build_template() gives stay below 8, so adding 0x40 sets just that bit.
    if (f.element & 0x4000) r.b[asg::kMode] = uint8_t(r.b[asg::kMode] + 0x40);
    r.i16(asg::kObject, f.object);
    r.b[asg::kFeedback] = f.feedback;
    // A new class makes the template's parameter meaningless, so it is replaced as well. Bank Left
    // has parameter 1 in its template but leaves here with class 10 and parameter 0.
    if (f.parameter < 0) {
        const uint32_t cls = uint32_t(~f.parameter);
        r.u32(asg::kClass, cls);
        int32_t param = 0;
        const int16_t o = f.object;
        // The table has no column for a parameter next to a class, so the cases that need one
        // other than 0 are picked by object or element here.
        if (cls == 10 && (o == 9 || o == 11 || o == 12 || o == 13 || o == 30 || o == 32)) param = 2;
        // A kind button's bank: the Global View Filter it sets (the kinds it shows).
        static constexpr int32_t kKindFilters[7] = {32768, 1024, 16384, 512, 256, 128, 96};
        // The element range keeps the index within the seven filters: note 64, "Audio Tracks",
        // takes entry 2, which is 16384.
        if (cls == 10 && o == 16 && e >= 62 && e <= 68) param = kKindFilters[e - 62];
        if (cls == 5 && e == 164) param = 265;
        if (cls == 1) r.b[asg::kMode] &= uint8_t(~0x07);
        r.u32(asg::kParameter, uint32_t(param));
    } else {
        // The class stays as the template set it, so mute button 16 with parameter 128 remains in
        // class 5.
        r.u32(asg::kParameter, uint32_t(f.parameter));
        if (e >= 24 && e <= 31 && f.parameter == 7) r.i16(asg::kFactor, 0);
        if (f.parameter == 259) r.i16(asg::kFactor, 100);
    }
    if (f.text) {
        // "Mixer;Track: ..." becomes the label "Mixer" and a flash item with all that follows the
        // semicolon. Both go behind the name item the template has already added.
        const char* semi = std::strchr(f.text, ';');
        if (semi) {
            r.item(kItemLabel, f.text, int(semi - f.text));
            r.item(kItemFlash, semi + 1, int(std::strlen(semi + 1)));
        } else {
            r.item(kItemLabel, f.text, int(std::strlen(f.text)));
        }
    }
    return reinterpret_cast<intptr_t>(r.b);
}

// The controls for an alert with `n` buttons: 0 to 4 are fixed elements, 5 to 12 the V-Pots, and
// from 13 on one record per button. It returns 0 beyond these, and also where the unit lacks the
// element, as an extender does for the time display at `k` = 2.
intptr_t transport_template(int32_t k, int32_t n) {
    Record& r = g_record;
    // Every record of the set is a global function of the alert (17 text, 18 button, 19 kind).
    auto with = [&](int32_t e, int16_t object) -> intptr_t {
        if (!build_template(e, false)) return 0;
        r.u32(asg::kClass, 4);
        r.u32(asg::kParameter, 0);
        // Clears the template's flip number, so a V-Pot used for the alert isn't paired with its
        // strip's fader.
        r.b[asg::kFlip] = 0;
        r.i16(asg::kObject, object);
        return reinterpret_cast<intptr_t>(r.b);
    };
    if (k == 0) return with(165, 17);
    if (k == 1) return with(146, 17);
    if (k == 2) return with(164, 19);
    // Enter and Cancel are told apart from the numbered buttons by negative parameters, -1 and -2,
    // stored as their 32-bit patterns.
    if (k == 3 || k == 4) {
        if (!with(k == 3 ? 83 : 82, 18)) return 0;
        r.u32(asg::kClass, 4);
        r.u32(asg::kParameter, uint32_t(k == 3 ? -1 : -2));
        return reinterpret_cast<intptr_t>(r.b);
    }
    if (k >= 5 && k <= 12) {
        // Maps 5 to 12 onto the V-Pots 138 to 145.
        if (!with(k + 133, 17)) return 0;
        r.b[asg::kFeedback] = 1;
        return reinterpret_cast<intptr_t>(r.b);
    }
    if (k >= 13 && k <= 12 + n) {
        // Sets the buttons flush right on the V-Select row: with `n` = 3, records 13 to 15 land on
        // notes 37 to 39 and carry parameters 0 to 2. The last one is on 39 whatever `n` is; up to
        // eight fit the row.
        if (!with(k - n + 27, 18)) return 0;
        r.u32(asg::kParameter, uint32_t(k - 13));
        r.b[asg::kFeedback] = 9;
        return reinterpret_cast<intptr_t>(r.b);
    }
    return 0;
}

// ---- Values.

intptr_t set_value(int32_t e, int32_t value, int32_t low, int32_t high, int32_t width, int32_t style,
                   int32_t centre) {
    // Without a current unit there is no image, and nothing is shown or sent.
    uint8_t* s = Image();
    if (!s) return 0;
    // Writes one image byte. An unchanged value ends here and causes no output; otherwise
    // Snapshot() has to run before the byte changes, and the range is reported after.
    auto store = [&](int at, uint8_t v) {
        if (s[at] == v) return;
        Snapshot();
        s[at] = v;
        SurfaceWriteDisplay(at, at + 1);
    };
    if (e >= 0 && e < 116) {
        // Lamps know three states: 0 and negative values give 0, 1 gives 127, anything larger
        // gives 1. The Rude Solo lamp, 115, uses 1 for every value but 0.
        uint8_t led = value == 0 ? 0 : value == 1 ? 127 : value > 1 ? 1 : 0;
        if (e == 115 && value != 0) led = 1;
        store(img::kLed + e, led);
        // V-Select buttons and V-Pots return the text length available to them: seven columns per
        // cell less one, so a width of 1 leaves 6 characters.
        return (e >= 32 && e <= 39) ? width * 7 - 1 : 0;
    }
    if (e >= 128 && e <= 137) {
        int64_t v = value;
        // Values already in 14 bits pass unscaled; others are stretched to that range in 64 bits,
        // as the product can exceed 32. For 64 in 0 to 127 this gives 64 * 16383 / 127 = 8256.
        if (!(low == 0 && high == 0x3FFF)) {
            // An empty or inverted range shows the lowest position.
            v = high > low ? (int64_t(value) - low) * 0x3FFF / (int64_t(high) - low) : 0;
        }
        // Catches values outside their own range, including unscaled ones, so that each half below
        // fits seven bits.
        v = std::clamp<int64_t>(v, 0, 0x3FFF);
        const int i = int(e - 128);
        // Position 8256 splits into 64 and 64, as 64 * 128 + 64 = 8256.
        const uint8_t hi = uint8_t(v >> 7), lo = uint8_t(v & 0x7F);
        // Both halves are stored before the single report, which names the high byte's offset even
        // when only the low byte has changed, as from 8256 to 8257.
        if (s[img::kFaderHigh + i] != hi || s[img::kFaderLow + i] != lo) {
            Snapshot();
            s[img::kFaderHigh + i] = hi;
            s[img::kFaderLow + i] = lo;
            SurfaceWriteDisplay(img::kFaderHigh + i, img::kFaderHigh + i + 1);
        }
        return 0;
    }
    if (e >= 138 && e <= 145) {
        uint8_t ring = 0;
        if (style != 0) {
            int64_t v = value, lo = low, hi = high, c = centre;
            // Wide ranges are scaled down, all four numbers by the same shift so that their
            // proportions hold.
            if (hi >= 0x400000) v >>= 14, lo >>= 14, hi >>= 14, c >>= 14;
            int64_t range = hi - lo, pos = v - lo;
            c -= lo;
            // An odd range has no middle step. For 0 to 127 with centre 64 the lowest step is
            // dropped: range 126, centre 63, so value 64 falls exactly on the middle. A position
            // of 0 is left alone, as it would turn negative.
            if (pos != 0 && range > 1 && (range & 1) && c == range / 2 + 1) --range, --pos, --c;
            int64_t index = 0;
            // Rounds to the nearest of eleven steps by adding half the range first: position 63 of
            // 126 gives (63 + 630) / 126 = 5. An empty or inverted range stays at 0.
            if (range > 0) index = std::clamp<int64_t>((range / 2 + 10 * pos) / range, 0, 10);
            int64_t r = index;
            // The style goes into bits 4 and 5, above the step. Style 5 replaces the step with a
            // count that falls from 5 to 0 as the value rises.
            if (style == 2 || style == 6)
                r |= 0x20;
            else if (style == 3)
                r |= 0x10;
            else if (style == 5)
                r = (5 - index / 2) | 0x30;
            // Compares the exact position, not the rounded step, so a value merely near the centre
            // doesn't set the bit.
            if (pos == c) r |= 0x40;
            // Adding 1 keeps 0 free for style 0. The step is at most 10, so the sum can't carry
            // into the style bits: value 64 of 0 to 127, centre 64, style 3 gives 0x55 + 1 = 0x56.
            ring = uint8_t(r + 1);
        }
        store(img::kRing + int(e - 138), ring);
        return width * 7 - 1;
    }
    if (e >= 146 && e <= 154) {
        store(e == 146 ? img::kJog : img::kMeterMode + int(e - 147), uint8_t(value));
        return 0;
    }
    if (e >= 155 && e <= 162) {
        uint8_t* d = Device();
        // Signal levels bypass the image and go straight to the unit, so they are dropped until it
        // is connected. A value of 0 sends nothing.
        if (value == 0 || !d || !d[hdr::kConnected]) return 0;
        // The two negative cases get codes of their own. Positive values give 1 to 12 and so never
        // reach them: the largest, 32767 after the shift, yields 32767 * 13 >> 15 = 12. Shifting
        // by 16 first keeps the product within 32 bits.
        int level = value == -1 ? 0x0E : value < 0 ? 0x0F : std::max(1, ((value >> 16) * 13) >> 15);
        Out().Append(0xD0);
        // The strip goes in the upper four bits and the level in the lower: element 157 at level
        // 12 sends 0x2C.
        Out().Append(uint8_t(((e - 155) << 4) | level));
        Out().Flush();
        return 0;
    }
    if (e == 163) return 4;
    if (e == 164) return 10;
    if (e == 165) return 55;
    return 0;
}

// The LCD cell a control's text belongs to. The result stays within 0 to 7, so seven columns per
// cell never start past column 49; elements without a strip fall back to the first cell.
int channel_cell(int32_t e) {
    if (e >= 0 && e <= 39) return e & 7;
    if (e >= 128 && e <= 135) return e - 128;
    if (e >= 138 && e <= 145) return e - 138;
    if (e >= 155 && e <= 173) return (e - 155) & 7;
    return 0;
}

// ---- The fader law: 14-bit positions to gains in dB, 16.16, linear between the points.

struct LawPoint {
    int32_t position, gain;
};
// Fixed point with 16 fraction bits: dB(-57.5) is -3768320.
constexpr int32_t dB(double v) {
    return int32_t(v * 65536.0);
}
// Both columns must rise from row to row: the searches depend on it, and an equal pair would make
// a divisor 0. The first gain is -144 dB. Both conversion functions use 34 as the last index, so a
// change in the number of points has to reach them too.
const LawPoint kLaw[35] = {
    {0, int32_t(0xFF700000u)},
    {192, dB(-70)},
    {457, dB(-60)},
    {695, dB(-57.5)},
    {994, dB(-55)},
    {1234, dB(-52.5)},
    {1446, dB(-50)},
    {1753, dB(-47.5)},
    {2027, dB(-45)},
    {2285, dB(-42.5)},
    {2564, dB(-40)},
    {2797, dB(-37.5)},
    {3058, dB(-35)},
    {3567, dB(-32.5)},
    {3990, dB(-30)},
    {4416, -1747626},
    {4912, -1529173},
    {5293, dB(-20)},
    {5771, dB(-18)},
    {6256, dB(-16)},
    {6701, dB(-14)},
    {7177, dB(-12)},
    {7602, dB(-10)},
    {8084, -600746},
    {8553, -546133},
    {9017, dB(-7.5)},
    {9485, -436906},
    {9970, -382293},
    {10450, dB(-5)},
    {12441, 0},
    {14459, dB(5)},
    {14939, dB(6.25)},
    {15440, dB(7.5)},
    {15904, dB(8.75)},
    {16380, dB(10)},
};

} // namespace

int32_t FaderToGain(int32_t position) {
    if (position <= 0) return kLaw[0].gain;
    if (position >= kLaw[34].position) return kLaw[34].gain;
    int i = 1;
    // Needs no limit on `i`, because the test above has made sure that the last point is beyond
    // the position.
    while (kLaw[i].position < position)
        ++i;
    const LawPoint &a = kLaw[i - 1], &b = kLaw[i];
    return int32_t(a.gain + (int64_t(b.gain) - a.gain) * (position - a.position) / (b.position - a.position));
}

// The inverse of FaderToGain(), with half the span added to round to the nearest position: 2.5 dB
// gives 13450 again. The top is the last point, 16380, so positions 16381 to 16383 don't come back
// unchanged.
int32_t GainToFader(int32_t gain) {
    if (gain < kLaw[0].gain) return 0;
    if (gain >= kLaw[34].gain) return kLaw[34].position;
    int i = 1;
    while (kLaw[i].gain < gain)
        ++i;
    const LawPoint &a = kLaw[i - 1], &b = kLaw[i];
    const int64_t span = int64_t(b.gain) - a.gain;
    return int32_t(a.position + ((int64_t(gain) - a.gain) * (b.position - a.position) + span / 2) / span);
}

// The meaning of the arguments depends on the request: `element` may also be a record index, a
// fader position or a gain, and `a3` a flag, a value, a width or a pointer.
intptr_t Dispatch(int32_t request, intptr_t element, intptr_t a3, intptr_t a4, intptr_t a5, intptr_t a6,
                  intptr_t a7, intptr_t a8) {
    const int32_t e = int32_t(element);
    const char* text = reinterpret_cast<const char*>(a3);
    switch (request) {
    case 1:
        // Templates stop before the send mutes at 166, though build_template() itself would accept
        // them. A nonzero `a3` asks for the release version of a button.
        return e < 166 && build_template(e, a3 != 0) ? reinterpret_cast<intptr_t>(g_record.b) : 0;
    case 2:
        // set_value() relies on this check, as it tests ranges and not whether the unit has the
        // control.
        if (!element_exists(e)) return 0;
        return set_value(e, int32_t(a3), int32_t(a4), int32_t(a5), int32_t(a6), int32_t(a7), int32_t(a8));
    case 3:
        // The same text lengths that set_value() returns, here without setting a value.
        if ((e >= 32 && e <= 39) || (e >= 138 && e <= 145)) return a3 * 7 - 1;
        return e == 165 ? 55 : 0;
    case 4: {
        // The host's lengths are clamped to the line and the columns.
        const int line = std::clamp(int(a5), 0, 1);
        const int column = e == 165 ? 0 : channel_cell(e) * 7;
        // Clipped at the end of the line: two cells asked for on strip 8, which starts at column
        // 49, leave 7 columns instead of 14.
        const int width = std::clamp(int(a6) * 7, 0, kLineChars - column);
        uint8_t* d = Device();
        // Each line has its own 16-bit owner in the header; the write passes on the one the line
        // has now, or -1 without a unit.
        const int owner = d ? Get16(d, hdr::kOwner0 + 2 * line) : -1;
        SurfaceWriteLcdText(line, column, text, int(a4), width, owner);
        return 0;
    }
    case 5:
    case 6:
        // Request 5 is the upper line, 6 the lower.
        ShowTemporaryText(request - 5, e, text, int(a4));
        return 0;
    case 7:
        if (e == 163) {
            WriteAssignmentDisplay(text, int(a4));
        } else if (e == 164) {
            WriteTimecode(text, int(a4));
        } else if (e == 165) {
            uint8_t* d = Device();
            SurfaceWriteLcdText(0, 0, text, int(a4), 55, d ? Get16(d, hdr::kOwner0) : -1);
        } else if ((e >= 32 && e <= 39) || (e >= 138 && e <= 145)) {
            const int column = channel_cell(e) * 7;
            uint8_t* d = Device();
            // Values go to the lower line, under the strip's cell, with the same clipping at the
            // line's end as request 4.
            SurfaceWriteLcdText(1, column, text, int(a4), std::clamp(int(a5) * 7, 0, kLineChars - column),
                                d ? Get16(d, hdr::kOwner0 + 2) : -1);
        }
        return 0;
    case 8:
        // The texts are put back before the send, so that the send comes after the image has its
        // lasting contents again.
        RestoreTemporaryTexts();
        SendPendingLcd(false);
        return 0;
    case 10:
        if (e == 0) FullRefresh();
        return 0;
    case 11: {
        if (e < 155 || e > 162 || !a3) return 0;
        // `a3` must point to at least 15 bytes, as the style is read from offset 14; null was
        // turned away above.
        const uint8_t style = reinterpret_cast<const uint8_t*>(a3)[14];
        WriteMeterMode(e - 155, style == 2 ? 7 : style == 6 ? 0x87 : 1);
        return 0;
    }
    case 13:
        return factory(e);
    case 14:
        return transport_template(e, int32_t(a3));
    case 16:
        // The cast through uint32_t keeps a negative gain from filling the upper half of a 64-bit
        // result: -5 dB returns 0xFFFB0000, and the caller has to read the low 32 bits as signed.
        return intptr_t(uint32_t(FaderToGain(e)));
    case 17:
        // The full scale is written only when the caller passes a place for it; the position is
        // returned either way.
        if (a3) *reinterpret_cast<int32_t*>(a3) = 0x3FFF;
        return GainToFader(e);
    default:
        return 0;
    }
}

} // namespace mizar::control
