// Event kind, note, controller, meta, barline and key names; event values as parameters; track
// state texts; column heads and event-list line bodies.
#include "song/event_texts.h"

#include <cstdio>
#include <cstring>

#include "detail.h"
#include "song/events.h"
#include "song/lock.h"
#include "song/markers.h"
#include "song/model_state.h"
#include "song/sequence.h"

namespace mizar::song {

using namespace detail;

namespace {

// Indexed by the high four bits of the status byte. Each entry is eight characters wide, which
// keeps the columns of the event list aligned.
constexpr const char* kKindNames[16] = {
    " Unused ", " CYCLE  ", " LAUNCH ", " Pseudo3", " P_FLAG ", " Fader  ", " -------", " Meta   ",
    " ------ ", "  Note  ", " P-Press", " Control", " Program", " C-Press", " PitchBd", " SysEx  "};
// The same index as above, with seven characters per entry. Some wordings differ, such as entry 7.
constexpr const char* kNarrowKindNames[16] = {
    "Unused ", "Cycle  ", "Launch ", "Pseudo3", "P_FLAG ", "Fader  ", "-------", "Switch ",
    "-------", "Note On", "P-Press", "Control", "Program", "C-Press", "PitchBd", "Sysex.."};

struct NamedNumber {
    int number;
    const char* name;
};

// Searched from the front by number, so the order does not matter. Names are padded on lookup and
// need no fixed length here.
constexpr NamedNumber kControllerNames[] = {
    {0, " Bank MSB"},        {1, " Modulation"},      {2, " Breath"},
    {4, " Foot Control"},    {5, " Portamento"},      {6, " Data MSB"},
    {7, " Volume"},          {8, " Balance"},         {10, " Pan"},
    {11, " Expression"},     {16, " General #1"},     {17, " General #2"},
    {18, " General #3"},     {19, " General #4"},     {32, " Bank LSB"},
    {64, " Sustain"},        {65, " Portamento"},     {66, " Sostenuto"},
    {67, " Soft Pedal"},     {69, " Hold2"},          {71, " Resonance"},
    {72, " Release Time"},   {73, " Attack Time"},    {74, " LPF Frequ"},
    {80, " Decay"},          {81, " HPF Frequ"},      {82, " General #7"},
    {83, " General #8"},     {91, " Reverb"},         {92, " Tremolo"},
    {93, " Chorus Depth"},   {94, " Detune/Var."},    {95, " Phaser"},
    {96, " Data increm."},   {97, " Data decrem."},   {98, " Non-Reg. LSB"},
    {99, " Non-Reg. MSB"},   {100, " Reg.Par. LSB"},  {101, " Reg.Par. MSB"},
    {121, " Reset Ctrls."},  {122, " Local Control"}, {123, " All Notes Off"},
    {124, " Omni Mode Off"}, {125, " Omni Mode  On"}, {126, " Mono Mode On"},
    {127, " Poly Mode On"},
};

// MetaName returns these without padding, so each entry has to bring its full 14 characters
// itself.
constexpr NamedNumber kMetaNames[] = {
    {46, "  Assign Alias"},  {48, " Switch Fader "},  {49, " go Screenset "},  {50, " Song Select  "},
    {51, " goto Marker  "},  {52, " Stop Playback"},  {58, " Guitar Chord "},  {59, " Chord Symbol "},
    {62, " Score Symbol "},  {67, " Score Symbol "},  {64, " Slur         "},  {65, " Crescendo    "},
    {66, " Trill        "},  {68, " Bar Repeat   "},  {69, " Mult. Rest   "},  {77, " Mult. Rest   "},
    {73, " Arpeggio     "},  {74, " Tempo Symbol "},  {78, " Accidental   "},  {96, " Set Fader Min"},
    {97, " Set Fader Max"},  {98, "  Silent Fader"},  {99, "    Fader Bang"},  {100, " Tempo Control"},
    {124, " Transform Co2"}, {125, " Transform Co1"}, {126, " Transform Op2"}, {127, " Transform Op1"},
};

constexpr const char* kNoteLetters[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
// Entries 0 to 14 are the major keys from seven flats to seven sharps, 16 to 30 the minor keys in
// the same order. Entry 7 is C and entry 23 is A, the two without accidentals.
constexpr const char* kKeyNames[32] = {"Cb", "Gb", "Db", "Ab", "Eb", "Bb", "F ", "C ", "G ", "D ", "A ",
                                       "E ", "B ", "F#", "C#", "xx", "Ab", "Eb", "Bb", "F ", "C ", "G ",
                                       "D ", "A ", "E ", "B ", "F#", "C#", "G#", "D#", "A#", "xx"};

constexpr uint8_t kStatusMarker = ev::kStatusText;
constexpr uint8_t kMetaSendByte = 47, kMetaQuit = 53, kMetaText = 60, kMetaText2 = 61;
// The top bit is the continuation bit, so a rest's second unit still reads as part of its event.
constexpr uint32_t kRestUnit = 0x800000FEu;

// Environment object fields read here (the object layout of the environment table).
constexpr uint32_t kObjType = 81, kObjCable = 98, kObjProgram = 144, kObjVolume = 145, kObjPan = 146;
constexpr uint8_t kTypeInstrument = 0, kTypeChannelSplitter = 4, kTypeMapped = 5, kTypeAudio = 17,
                  kTypeMulti = 18;

// Gives exactly the asked width: shorter text is filled with blanks, longer text is cut.
std::string pad(std::string s, size_t width) {
    if (s.size() < width) s.append(width - s.size(), ' ');
    if (s.size() > width) s.resize(width);
    return s;
}

// Right-aligns, but text that is too long keeps its left end and loses the rest.
std::string right(const std::string& s, size_t width) {
    if (s.size() >= width) return s.substr(0, width);
    return std::string(width - s.size(), ' ') + s;
}

std::string number(int32_t v, size_t width) {
    return right(std::to_string(v), width);
}

std::string hex2(int v) {
    char b[4];
    std::snprintf(b, sizeof b, "%02X", v & 0xFF);
    return b;
}

const uint8_t* U(Addr a) {
    return S()->ptr(a);
}

bool at_end(Addr a) {
    return EventListEndsAt(a);
}

// The object behind `object`'s first cable (or cable `index`), 0 when it has none.
Addr cable_target(Addr object, int index) {
    SongArena* s = S();
    if (!object || !s->contains(object + kObjCable + 2)) return 0;
    // The word at +98 is the cable list's position counted from the object's start, with four
    // bytes per cable. With a list at 144, cable 2 is read at 152.
    uint16_t cables = uint16_t(I16(object + kObjCable));
    int32_t size = ObjectByteSize(s, object);
    uint32_t at = cables + uint32_t(4 * index);
    // A list position below 143, or a cable ending beyond the object's size, counts as no cable.
    // This also stops an index past the last cable from reading into the next object.
    if (cables < 143 || int32_t(at + 4) > size) return 0;
    int16_t n = I16(object + at);
    if (n < 0) return 0;
    return EnvObjectByNumber(n);
}

// A null object gives 0xFF, which equals none of the type constants, so callers can compare types
// without testing for null first.
uint8_t type_of(Addr object) {
    return object ? B(object + kObjType) : 0xFF;
}

// The text of a text meta event (meta 60/61): its text block (minus the number in the last unit).
bool meta_text(Addr event, std::string* out);

} // namespace

// One set of hooks shared by all functions here. Hooks may be unset, so each one is tested before
// it is called and has a fallback or is skipped.
EventTextServices& EventTexts() {
    static EventTextServices s;
    return s;
}

const char* EventKindName(uint8_t status) {
    return kKindNames[status >> 4];
}

const char* EventKindNameNarrow(uint8_t status) {
    return kNarrowKindNames[status >> 4];
}

// Octaves start at -2: note 60 is 60 / 12 - 2 = 3 and gives C3, note 0 gives C-2 and note 127
// gives G8.
std::string NoteName(int note) {
    note &= 127;
    std::string s = std::string(kNoteLetters[note % 12]) + std::to_string(note / 12 - 2);
    return right(s, kNoteNameWidth);
}

std::string ControllerName(int c) {
    c &= 127;
    for (const NamedNumber& n : kControllerNames)
        if (n.number == c) return pad(n.name, kControllerNameWidth);
    // Numbers 33 to 63 are the low halves of controllers 1 to 31, so 39 reads as (#07 LSB). Number
    // 32 has its own table entry and was found above.
    if (c >= 33 && c <= 63) {
        char b[16];
        std::snprintf(b, sizeof b, " (#%02d LSB)", c - 32);
        return pad(b, kControllerNameWidth);
    }
    return pad(" Ctrl " + std::to_string(c), kControllerNameWidth);
}

// The special numbers come first because their names depend on the data byte or the text; the rest
// come from the table. An unknown number gives a single blank.
std::string MetaName(int number, int data2, const std::string& text, bool has_text) {
    if (number == kMetaSendByte) return pad(" Send Byte " + hex2(data2), kMetaNameWidth);
    if (number == kMetaQuit) return (data2 & 0x7F) == 1 ? " Quit Appl.   " : " reserved Com.";
    if (number == kMetaText || number == kMetaText2) {
        if (!has_text) return " Text         ";
        // Text is cut at 28 characters and is not padded, so this result can be 30 characters long
        // with its quotes, wider than the table names.
        return "\"" + text.substr(0, 28) + "\"";
    }
    for (const NamedNumber& n : kMetaNames)
        if (n.number == number) return n.name;
    return " ";
}

std::string MetaEventName(Addr event) {
    std::string text;
    bool has = meta_text(event, &text);
    // Byte 4 is passed with its top bit, which lets a Send Byte name show values up to FF.
    return MetaName(UnitData1(event), U(event)[4], text, has);
}

// Codes are compared whole, not bit by bit. Only the combination 2 + 4 = 6 has a name of its own;
// 3, for instance, is unknown.
const char* BarlineName(int code) {
    switch (code) {
    case 0:
        return "Barline";
    case 1:
        return "Double Barline";
    case 2:
        return "Repeat End";
    case 4:
        return "Repeat Start";
    case 6:
        return "Repeat End+Start";
    case 8:
        return "End of Score";
    case 16:
        return "Hide Barline";
    case 32:
        return "Half Barline";
    default:
        return "unknown Barline";
    }
}

const char* KeyName(int code) {
    return kKeyNames[code & 31];
}

const char* SysExEndMarker(bool hex) {
    return hex ? " < $F7 > " : " < EOX > ";
}

void EventTextRecordInit(EventTextRecord* r) {
    *r = EventTextRecord{};
}

// Unlike plain initialization, this also presets the default length.
void EventTextRecordReset(EventTextRecord* r) {
    *r = EventTextRecord{};
    r->length_default = 61440;
}

namespace {

// Reads the object's own setting for what the event controls, instead of the event's value. Only
// volume, pan and program of the fitting object types are covered; anything else stays kNoValue.
int32_t object_state_value(Addr object, const uint8_t* e, bool wide) {
    uint8_t kind = e[0] & 0xF0, number = e[5] & 0x7F;
    uint8_t type = type_of(object);
    int32_t v = kNoValue;
    if ((kind == 0xB0 || kind == 0x50) && (number == 7 || number == 10) &&
        (type == kTypeInstrument || type == kTypeMapped)) {
        // The seven-bit value is placed in the top byte, so 100 becomes 100 << 24. The narrow form
        // is shifted back down below.
        v = int32_t(B(object + (number == 7 ? kObjVolume : kObjPan)) & 0x7F) * 65536 * 256;
    } else if (kind == 0xC0 && type == kTypeInstrument) {
        v = int32_t(B(object + kObjProgram) & 0x7F) << 24;
    }
    if (v != kNoValue && !wide) v = (v >> 24) & 0xFF;
    return v;
}

} // namespace

// Fills only the record fields named by the flags. The sections build on each other: the text is
// made from the value and the zero point, so those must be in the record from this call or an
// earlier one.
void FormatEventFields(uint32_t flags, Addr object, const uint8_t* e, EventTextRecord* r, SongArena* song) {
    (void)song;
    if (!object && !e) {
        EventTextRecordReset(r);
        return;
    }
    if (!e) return;
    const bool wide = flags & kEventField24Bit;
    const uint8_t kind = e[0] & 0xF0, number = e[5] & 0x7F, data2 = e[4] & 0x7F;
    const int shift = wide ? 24 : 0;
    // The display bit is masked out of the test, so asking for the display mode alone leaves the
    // limits in the record as they are.
    if (flags & kEventFieldRange & ~kEventFieldDisplay) {
        r->minimum = 0;
        r->maximum = 127;
        r->default_value = kNoValue;
        r->zero_point = 0;
        r->named_values = 0;
        if (kind == 0x90) {
            // Notes start at 1, since a velocity of 0 means note off in MIDI.
            r->zero_point = 64;
            r->minimum = 1;
            r->named_values = 1;
        } else if (kind == 0xB0) {
            if (number == 64) r->named_values = 1;
            // These controllers are centred: 64 is both their default and the point shown as 0.
            if (number == 8 || number == 10 || (number >= 71 && number <= 74))
                r->default_value = r->zero_point = 64;
            if (number == 7) r->default_value = 100;
        } else if (kind == 0xC0) {
            r->named_values = 1;
        } else if (kind == 0xE0) {
            r->default_value = r->zero_point = 64;
        }
        // The limits move to the top byte like the value. kNoValue must not be shifted, or later
        // comparisons would no longer recognize it.
        if (wide) {
            r->minimum <<= shift;
            r->maximum = 0x7F000000;
            if (r->default_value != kNoValue) r->default_value <<= shift;
            r->zero_point <<= shift;
        }
    }
    if (flags & kEventFieldDisplay) r->display_mode = e[5] >> 7;
    // When both flags are set, the object's state wins over the event's value.
    if (flags & (kEventFieldValue | kEventFieldObjectState)) {
        if (flags & kEventFieldObjectState)
            r->value = object_state_value(object, e, wide);
        else
            r->value = int32_t(data2) << shift; // program and channel pressure keep their value in byte 4 too
    }
    if (flags & kEventFieldName) {
        std::string name;
        if (kind == 0x90) {
            name = NoteName(number);
        } else if (kind == 0xB0) {
            name = ControllerName(number);
        } else if (auto p = EventTexts().parameter_name) {
            name = p();
        }
        // For an audio object the name is left for the hook further down. Only a note still gets
        // its name here, and only if the record's name is empty or begins with two blanks.
        const bool audio = type_of(object) == kTypeAudio;
        if (!audio || (kind == 0x90 && (r->name[0] == 0 || (r->name[0] == ' ' && r->name[1] == ' '))))
            std::snprintf(r->name, sizeof r->name, "%s", name.c_str());
    }
    if (flags & kEventFieldText) {
        if (r->value == kNoValue) {
            r->text[0] = 0;
        } else {
            // The text is relative to the zero point: a pan value of 100 with zero point 64 shows
            // 36. Subtracting before the shift gives the same result in both forms.
            int32_t shown = (r->value - r->zero_point) >> shift;
            std::snprintf(r->text, sizeof r->text, "%d", shown);
        }
    }
    // Runs last so that the hook sees the finished fields and can replace them.
    if (type_of(object) == kTypeAudio) {
        if (auto audio = EventTexts().audio_parameter; audio && (kind == 0xB0 || kind == 0x50))
            audio(flags, object, e, r);
        // Computed in 64 bits because wide limits set by the hook could overflow a 32-bit
        // difference. The wide constant is 32 << 24, the same span as the narrow 32.
        int64_t span = int64_t(r->maximum) - r->minimum;
        if (span == (wide ? 0x20000000 : 32)) r->named_values = 1;
    }
}

// Returns the state as 0 or 1, or -1 for an unknown track or code. The record is written only
// after the code is known, so a failed call leaves it untouched.
int FormatTrackState(uint32_t flags, int32_t folder, int track, EventTextRecord* r, int code,
                     SongArena* song) {
    SongArena* s = song ? song : S();
    Addr rec = FolderTrackRecordOf(folder, track);
    if (!rec || !s) return -1;
    int value = 0;
    const char *label = nullptr, *on = nullptr;
    switch (code) {
    case kTrackStateMute:
        label = "Mute", on = "Muted";
        value = s->ptr(rec)[trk::kFlags3] & 1;
        break;
    case kTrackStateSolo: {
        label = "Solo", on = "Solo'd";
        Addr list = EventsOfObject(kTableSequences, folder);
        // Solo is not stored in the track record: a track counts as solo when one of its launches
        // in the folder is selected. SetTrackSwitch writes the same bits.
        value = list && FindSelectedLaunchOnTrack(list, -track) ? 1 : 0;
        break;
    }
    case kTrackStateSelected:
        label = "Selected";
        // The current track number means something only within its folder, so both header fields
        // have to match.
        value = int16_t(HeaderU16(s, hdr::kCurrentTrack)) == track &&
                int16_t(HeaderU16(s, hdr::kCurrentFolder)) == folder;
        break;
    case kTrackStateRecord:
        label = "Record Ready", on = "ON";
        value = (s->ptr(rec)[trk::kFlags2] & 0x02) ? 1 : 0;
        break;
    default:
        return -1;
    }
    std::snprintf(r->name, sizeof r->name, "%s", label);
    r->value = value;
    r->minimum = 0;
    r->maximum = 1;
    r->named_values = 1;
    if (flags & kEventFieldText) {
        // Selected has no wording of its own and is shown as 0 or 1.
        if (on)
            std::snprintf(r->text, sizeof r->text, "%s", value ? on : "--");
        else
            std::snprintf(r->text, sizeof r->text, "%d", value);
    }
    return value;
}

int SetTrackSwitch(int32_t folder, int track, int value, int code, SongArena* song) {
    SongArena* s = song ? song : S();
    // Switches act on the current song only, because the event helpers used below work on that
    // one.
    if (s != S()) return -1;
    EventTextServices& sv = EventTexts();
    if (code == kTrackStateMute) {
        Addr rec = FolderTrackRecordOf(folder, track);
        if (!rec) return -1;
        if (sv.set_undo_text) sv.set_undo_text("Mute Track");
        // An answer of 1 from the undo hook cancels the change before anything is written.
        if (sv.make_undo && sv.make_undo(2, folder, 0) == 1) return -1;
        // The record is looked up again because making the undo step may have moved the song's
        // data.
        rec = FolderTrackRecordOf(folder, track);
        uint8_t& b = s->ptr(rec)[trk::kFlags3];
        b = value ? uint8_t(b | 1) : uint8_t(b & ~1);
        if (sv.track_play_state) sv.track_play_state(folder, track);
        if (sv.post) sv.post(41);
        return 0;
    }
    if (code == kTrackStateSolo) {
        Addr list = EventsOfObject(kTableSequences, folder);
        if (!list) return -1;
        for (Addr e = FirstEventAt(list); !at_end(e); e = NextEvent(e)) {
            if ((UnitStatus(e) & 0xF0) != ev::kStatusLaunch) continue;
            // A launch keeps its negated track number at +14.
            if (EventUnitCount(e) < 3 || I16(e + 14) != -track) continue;
            // Solo is written into each launch of the track, so it replaces whatever selection
            // those launches had. Launches of other tracks keep theirs.
            uint8_t& d1 = s->ptr(e)[5];
            d1 = value ? uint8_t(d1 | ev::kSelected) : uint8_t(d1 & ~ev::kSelected);
        }
        if (sv.post) sv.post(563);
        // Once no launch in the folder is selected, solo is off everywhere in it and the header's
        // byte 236 is cleared too. This must come before apply_solo.
        if (!FindFirstSelectedLaunch(EventsOfObject(kTableSequences, folder))) s->ptr(s->base)[236] = 0;
        if (sv.apply_solo) sv.apply_solo();
        return 0;
    }
    return -1;
}

// Bit 7 of byte 5 tells two forms apart. Set, the low three bits count the data bytes, so 0x83
// gives 3; clear, byte 5 is data itself and all six bytes count.
int SysExUnitBytes(const uint8_t* u) {
    // A count byte holds at most the unit's six bytes: 7 from a damaged unit reads as 6.
    return (u[5] & 0x80) ? std::min(u[5] & 7, 6) : 6;
}

// Starts at the given unit, which must be a continuation unit, whereas the text functions below
// take the event and step over its first unit. Counting stops after the unit that takes the sum
// past 30, so the result is at most 36.
int SysExDataBytes(Addr unit) {
    int n = 0;
    for (Addr c = unit; !at_end(c) && IsContinuationWord(UnitWord(c)) && n <= 30; c += ev::kUnit) {
        n += SysExUnitBytes(U(c));
        if (U(c)[4] & 0x80) break;
    }
    return n;
}

int SysExTextGet(Addr event, int offset, char* buffer, int size) {
    if (!buffer || size <= 0) return 0;
    int k = 0, index = 0;
    for (Addr c = event + ev::kUnit; !at_end(c) && IsContinuationWord(UnitWord(c)); c += ev::kUnit) {
        const uint8_t* u = U(c);
        // The index runs over all data bytes, including those before the offset or beyond the
        // buffer. One place is kept for the closing zero: a size of 4 yields at most three
        // characters.
        for (int i = 0; i < SysExUnitBytes(u); ++i, ++index)
            if (index >= offset && k < size - 1) buffer[k++] = char(u[i] & 0x7F);
        if (u[4] & 0x80) break;
    }
    buffer[k] = 0;
    return k;
}

// Overwrites data bytes that already exist and never lengthens the event. Text that does not fit
// is dropped, a shorter text leaves the remaining bytes as they were, and the result tells how
// many characters were written.
int SysExTextSet(Addr event, int offset, const char* text) {
    if (!text) return 0;
    int k = 0, index = 0;
    const int n = int(std::strlen(text));
    for (Addr c = event + ev::kUnit; !at_end(c) && IsContinuationWord(UnitWord(c)); c += ev::kUnit) {
        uint8_t* u = S()->ptr(c);
        for (int i = 0; i < SysExUnitBytes(u); ++i, ++index) {
            if (index < offset || k >= n) continue;
            // Byte 3 carries the continuation bit and byte 4 the last-unit mark above the data.
            u[i] = uint8_t((u[i] & 0x80) | (uint8_t(text[k++]) & 0x7F));
        }
        if (u[4] & 0x80) break;
    }
    return k;
}

std::string ColumnHead(ListHead which) {
    struct Part {
        const char* text;
        uint8_t width;
    };
    // Each column is an @ sign, one byte holding the width as a raw number, and the title. An @
    // followed by 0xFF closes the head, so no width may be 255.
    auto build = [](std::initializer_list<Part> parts) {
        std::string s;
        for (const Part& p : parts) {
            s += '@';
            s += char(p.width);
            s += p.text;
        }
        s += "@\xFF";
        return s;
    };
    switch (which) {
    case ListHead::Events:
        return build(
            {{" Position", 2}, {" Status", 13}, {" Cha", 7}, {" Num", 5}, {" Val", 4}, {" Length/Info", 4}});
    case ListHead::EventsWithOffPositions:
        return build({{" Position", 2},
                      {" Status", 13},
                      {" Cha", 7},
                      {" Num", 5},
                      {" Val", 4},
                      {" Off Position/Info", 4}});
    case ListHead::Arrange:
        return build({{" Position", 2}, {" Name", 13}, {" Track", 14}, {" Length", 6}});
    case ListHead::ArrangeWithEnd:
        return build({{" Position", 2}, {" Name", 13}, {" Track", 14}, {" End Position", 6}});
    case ListHead::Tempo:
        return build({{" Bar  Position", 2}, {" Tempo", 21}, {" at", 9}, {" SMPTE Position", 3}});
    case ListHead::Markers:
        return build({{" Position", 2}, {" Marker Name", 13}, {"Length", 22}});
    case ListHead::Types:
        return build({{" Position", 2}, {" Type", 13}});
    }
    return "@\xFF";
}

namespace {

bool meta_text(Addr event, std::string* out) {
    // A text meta event keeps minus its text block's number in its last continuation unit.
    int units = EventUnitCount(event);
    if (units < 2) return false;
    // The number is stored negative, which also sets the unit's continuation bit: 0xFFFFFFFB means
    // block 5. An event of a single unit has no place for it.
    int32_t n = -int32_t(UnitWord(event + Addr(ev::kUnit * (units - 1))));
    if (n <= 0 || !TextBlockByIndex(n)) return false;
    *out = TextBlockText(n);
    return true;
}

std::string sysex_data_line(Addr line, bool hex) {
    const uint8_t* u = U(line);
    int count = SysExUnitBytes(u);
    std::string s = pad(" ", 10);
    std::string chars;
    for (int i = 0; i < count; ++i) {
        int b = u[i] & 0x7F;
        s += "  " + hex2(b);
        chars += b < 32 ? '.' : char(b);
    }
    // Each byte takes four columns. A unit with four bytes gets eight blanks here, so that the
    // characters behind it line up with those of full units.
    s.append(size_t(4 * (6 - count)), ' ');
    s += " " + pad(chars, 6);
    Addr next = line + ev::kUnit;
    // The end marker goes on the last data line, recognized by the mark in byte 4, by the end of
    // the list, or by the next unit starting another event.
    if ((u[4] & 0x80) || at_end(next) || !IsContinuationWord(UnitWord(next))) s += SysExEndMarker(hex);
    return s;
}

// Three sources in order: the name from the multi instrument the object leads to, the general
// program name, and the bare number. An empty name from the first falls through to the next.
std::string program_name(Addr object, int program) {
    EventTextServices& sv = EventTexts();
    if (Addr multi = FindMultiInstrumentOf(object); multi && sv.instrument_program_name) {
        std::string n = sv.instrument_program_name(multi, program);
        if (!n.empty()) return pad(n, 14);
    }
    if (sv.program_name) return pad(sv.program_name(program), 14);
    return pad(" Program " + std::to_string(program), 14);
}

// The channel strip's name of a controller or mixer event on a track whose object is, or leads
// through its cables to, an Audio Object; empty otherwise.
std::string audio_parameter_name(Addr object, Addr event) {
    if (!object || !EventTexts().audio_parameter) return "";
    const Addr audio =
        type_of(object) == kTypeAudio ? object : FindAudioObjectDownstream(object, UnitStatus(event) & 15);
    if (!audio) return "";
    EventTextRecord r;
    // The record must start with a blank name. If the hook does not know the parameter, the name
    // stays blank and the empty result makes callers use their own.
    EventTextRecordInit(&r);
    FormatEventFields(kEventFieldName, audio, U(event), &r, S());
    const std::string name(r.name, strnlen(r.name, sizeof r.name));
    return name.find_first_not_of(' ') == std::string::npos ? "" : pad(name, kControllerNameWidth);
}

} // namespace

// Here line is the unit being shown and event the first unit of the event it belongs to. A
// continuation unit needs the event's status to know what its bytes mean.
std::string EventLineBody(Addr line, Addr event, const EventLineOptions& o) {
    EventTextServices& sv = EventTexts();
    const uint32_t w = UnitWord(line);
    const uint8_t* u = U(line);
    if (IsContinuationWord(w)) {
        uint8_t kind = UnitStatus(event) & 0xF0;
        if (kind == 0x90) {
            // The low byte of the length word is the release velocity, 128 and above for none.
            uint32_t release = w & 0xFF;
            if (w == kRestUnit || release >= 128) return "    Release Vel off";
            return "    Release Vel" + number(int32_t(release), 4);
        }
        if (kind == 0xF0) return sysex_data_line(line, o.hex);
        return "";
    }
    const uint8_t status = uint8_t(w & 0xFF), kind = status & 0xF0;
    const int d1 = u[5] & 0x7F, d2 = u[4];
    // In the signature list these kinds have their own meaning and must be caught before the
    // general handling. Anything not matched falls through to it.
    if (o.signature_list) {
        if (kind == 0x10)
            return " Signature " + std::to_string(d1 & 63) + "/" + std::to_string(1 << (d2 & 7));
        if (kind == 0x20)
            return " Key       " + std::string(KeyName(d1)) + " " + std::to_string((d1 >> 4) & 1);
        if (kind == 0x70 && d1 == 56) return std::string(" ") + BarlineName(d2 & 0x7F);
        if (kind == 0x70 && d1 == 76) return " Repeat Ending " + std::to_string(d2 & 0x7F);
    }
    if (status == kStatusMarker) return " " + pad(MarkerDisplayName(event), 18);
    if (kind == ev::kStatusLaunch) {
        // The launched sequence's number is kept at +12.
        std::string name;
        // The name is read only from a launch long enough to hold the number at +12 and only if
        // that sequence exists. Otherwise the name column stays blank.
        if (EventUnitCount(event) >= 3 && status == ev::kStatusLaunch) {
            int32_t n = uint16_t(I16(event + 12));
            if (SequenceSlotState(n) <= 1) name = SequenceNameOf(SequenceByNumber(n));
        }
        return std::string(EventKindName(status)) + "   " + pad(name, 31);
    }
    if (status == 0x60 && d1 == 127 && EventUnitCount(event) >= 3) {
        // The time at +6 and the tempo at +12 lie in continuation units, so the top bit is masked
        // off each. Without the hooks the raw numbers are shown.
        int32_t tempo = int32_t(UnitWord(event + 12) & 0x7FFFFFFFu);
        uint32_t time = UnitWord(event + 6) & 0x7FFFFFFFu;
        std::string t = sv.tempo_text ? sv.tempo_text(tempo) : std::to_string(tempo);
        std::string at = sv.time_text ? sv.time_text(time) : std::to_string(time);
        return "  Tempo " + right(t, 9) + " at" + at;
    }
    if (kind == 0x90 && EventUnitCount(event) >= 2 && UnitWord(event + 6) == kRestUnit)
        return " Rest   " + number((status & 15) + 1, 2);
    std::string s =
        (kind == 0xF0 && o.hex) ? std::string("   $F0 ") + " " : std::string(EventKindName(status));
    if (kind != 0xF0)
        s += number((status & 15) + 1, 2);
    else
        s += "  ";
    s += " ";
    switch (kind) {
    case 0xC0:
        s += " " + program_name(o.object, d2 & 0x7F);
        break;
    case 0xB0:
        s += number(d1, 4) + number(d2 & 0x7F, 4) + audio_parameter_name(o.object, event);
        break;
    case 0xE0:
        // Joins two seven-bit halves and subtracts the middle: 64 and 0 give 0, 127 and 127 give
        // 8191, 0 and 0 give -8192.
        s += number(d1, 4) + number(d2 & 0x7F, 4) + "   =" + number(((d2 & 0x7F) << 7 | d1) - 8192, 6);
        break;
    case 0xF0:
        s += number(((d2 & 0x7F) << 7) | d1, 8);
        break;
    case 0x70:
    case 0x50: {
        // A mixer event of a track playing to an audio channel is one of the channel's parameters.
        std::string name = kind == 0x50 ? audio_parameter_name(o.object, event) : "";
        if (name.empty()) name = MetaEventName(event);
        s += number(d1, 4) + number(d2 & 0x7F, 4) + name;
        break;
    }
    case 0x90:
    case 0x80:
    case 0xA0:
        s += NoteName(d1) + number(d2 & 0x7F, 4);
        break;
    case 0xD0:
        // Channel pressure has its only value in byte 4; blanks take the place of the second
        // number.
        s += number(d2 & 0x7F, 4) + "    ";
        break;
    default:
        s += number(d1, 4) + number(d2 & 0x7F, 4);
        break;
    }
    return s;
}

Addr EnvCableTarget(Addr object, int index) {
    return cable_target(object, index);
}

// Follows the first cable from object to object, except at a channel splitter, where the channel
// picks the cable. Coming back to the start ends the search, and the limit of ten hops ends any
// other circle.
Addr FindAudioObjectDownstream(Addr object, int channel) {
    Addr o = object;
    for (int hop = 0; hop < 10 && o; ++hop) {
        o = cable_target(o, type_of(o) == kTypeChannelSplitter ? (channel & 15) : 0);
        if (o == object) return 0;
        if (type_of(o) == kTypeAudio) return o;
    }
    return 0;
}

// Looks at the object itself and at most two cables further, always along the first cable.
Addr FindMultiInstrumentOf(Addr object) {
    if (!object) return 0;
    if (type_of(object) == kTypeMulti) return object;
    Addr a = cable_target(object, 0);
    if (a && type_of(a) == kTypeMulti) return a;
    Addr b = a ? cable_target(a, 0) : 0;
    if (b && type_of(b) == kTypeMulti) return b;
    return 0;
}

// The result is a byte offset into the table, four per slot, so the third slot gives 8. The first
// match wins, which matters because free slots repeat the address in slot 0.
int32_t EnvObjectIndexOf(Addr object) {
    SongArena* s = S();
    if (!s || !object) return -1;
    Addr start = TableStart(s, kTableEnvironment), end = TableEnd(s, kTableEnvironment);
    for (Addr slot = start; slot + 4 <= end; slot += 4)
        if (ReadU32(s, slot) == object) return int32_t(slot - start);
    return -1;
}

int ReserveEnvTableSlots(int32_t bytes) {
    SongModelState& m = SongModel();
    SongArena* s = m.current;
    if (!s || bytes <= 0) return bytes < 0 ? 1 : 0;
    // Slots are four bytes, so a request for 5 bytes reserves 8.
    bytes = (bytes + 3) & ~3;
    SongChange lock;
    Addr at = TableEnd(s, kTableEnvironment);
    uint32_t before = m.window_delta_total;
    if (Failed(ArenaShiftData(at, bytes))) {
        EventTextsState().overflow = 1;
        return 1;
    }
    // The shift may have moved the whole window; the difference of the running totals brings the
    // address up to date before it is written to.
    at += m.window_delta_total - before;
    // Read only after the shift, so that it is the current address. A slot naming the table's
    // first object counts as free, so the new slots must not be left with other contents.
    Addr first = ReadU32(s, TableStart(s, kTableEnvironment));
    for (int32_t k = 0; k < bytes; k += 4)
        WriteU32(s, at + Addr(k), first);
    return 0;
}

int32_t EnvObjectRecordSize(Addr object) {
    SongArena* s = S();
    if (!s || !object) return 10;
    const int32_t size = ObjectByteSize(s, object);
    const int32_t cables = uint16_t(I16(object + kObjCable));
    if (cables < 143 || cables > size) return 10;
    // Ten bytes plus six per cable: an object of 152 bytes with its list at 144 has two cables and
    // gives 22. An implausible list position counts as no cables.
    return 10 + 6 * ((size - cables) / 4);
}

namespace {

constexpr uint32_t kObjUseFlags = 138;
constexpr uint8_t kObjUsed = 0x02, kObjTrackMark = 0x08;
constexpr uint32_t kLaunchObject = 16;
// Hands the mode to mark_launch, whose parameters have no room for it. It is set just for the
// duration of the walk, so walks must not be nested.
int g_mark_mode = 0;

void mark_launch(Addr e, int32_t) {
    SongArena* s = S();
    // Object numbers are byte offsets into the table and so multiples of four; the mask drops the
    // top bit and the two lowest.
    const int32_t n = uint16_t(I16(e + kLaunchObject)) & 0x7FFC;
    if (Addr o = EnvObjectByNumber(n); o && o != NullObject(s))
        PutB(o + kObjUseFlags, B(o + kObjUseFlags) | kObjUsed);
    if (!(g_mark_mode & 2) || UnitStatus(e) != ev::kStatusLaunch) return;
    const int32_t seq = uint16_t(I16(e + 12));
    if (SequenceSlotState(seq) > 1) return;
    // For a launched folder, the track mark is taken off every object its tracks use. Zero tracks
    // means nothing to do.
    for (int t = 1; t <= GetFolderTrackCount(seq); ++t) {
        Addr rec = FolderTrackRecordOf(seq, t);
        if (!rec) break;
        if (Addr o = EnvObjectByNumber(I16(rec + trk::kObject)); o && o != NullObject(s))
            PutB(o + kObjUseFlags, B(o + kObjUseFlags) & ~kObjTrackMark);
    }
}

} // namespace

// Works on the environment objects' flag bytes in a fixed order: the hook's command first, then
// the walk from the root folder that marks used objects, then the updates that follow from the
// marks.
void MarkUsedEnvironmentObjects(int mode) {
    SongArena* s = S();
    if (!s) return;
    EventTextServices& sv = EventTexts();
    if (sv.env_command) sv.env_command(1041);
    g_mark_mode = mode;
    const int32_t root = int32_t(HeaderU32(s, hdr::kRootFolder));
    FolderWalkEvents(root, -1, mark_launch, 1 | 2);
    g_mark_mode = 0;
    // Repeats the update until the hook answers false. The limit of 50 rounds ends the loop even
    // if it never does.
    for (int k = 0; k < 50 && sv.env_update && sv.env_update(9); ++k) {
    }
}

// Holds the overflow flag, which ReserveEnvTableSlots sets when it gets no space and does not
// clear on success.
EventTextState& EventTextsState() {
    static EventTextState st;
    return st;
}

} // namespace mizar::song
