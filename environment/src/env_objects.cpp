/*
 * Creates, checks, names and sorts the objects in a song's environment table. An object's number
 * is the byte offset of its 4-byte slot, so numbers go in steps of 4, and the slot holds the
 * object's arena address. EnvCreateObject chooses a number, has the slot filled with a zeroed
 * record, and lets EnvInitObject write the type's defaults. It also sets a refresh request in the
 * shared EnvObjects() state; EnvRefreshAfterChange later answers it by rebuilding the sorted list.
 * Work on another song makes that song current for the duration and then restores the previous
 * one.
 */
#include "environment/env_objects.h"
#include "environment/gm_mixer.h"
#include "environment/track_mixer.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/platform/alert.h"
#include "platform/core/byteorder.h"
#include "song/lock.h"
#include "song/model_state.h"
#include "song/sequence.h"

namespace mizar::environment {

using platform::le16;
using platform::le16s;
using platform::put_le16;
using song::Addr;

namespace {

// fixed size, icon, flags, outlets, x, y, width, height, width drag, height drag, name, rows
constexpr std::array<EnvObjectType, kEnvTypeCount> kTypes = {{
    {210, 2, 0, 1, {7, 10, 25, 16, 0, 0}, " (Instrument) ", 14},
    {152, 311, 0, 0, {90, 10, 25, 16, 0, 0}, " (Interface)", 2},
    {152, 310, 0, 0, {90, 10, 25, 16, 0, 0}, " (Printer Port)", 2},
    {152, 0, 0, 0, {7, 10, 1, 1, 0, 0}, " No Output", 0},
    {160, 313, 0, -16, {7, 10, 21, 16, 0, 0}, " (Channel Splitter)", 1},
    {4306, 13, 1, 1, {7, 10, 25, 16, 0, 0}, " (Mapped Instr.)", 10},
    {170, -315, 0, 1, {7, 20, 26, 70, 24, 62}, " (Fader)", 12},
    {284, 316, 0, 1, {7, 20, 150, 54, 150, 0}, " (Keyboard)", 4},
    {296, 318, 0, 1, {40, 40, 25, 16, 0, 0}, " (Arpeggio)", 11},
    {218, 312, 0, 1, {90, 10, 25, 16, 0, 0}, " (MIDI Click) ", 14},
    {154, 317, 0, 1, {7, 10, 25, 16, 0, 0}, " (Delay Line)", 6},
    {314, 319, 0, 1, {40, 40, 25, 16, 0, 0}, " (Voice Limiter)", 3},
    {316, 321, 0, 1, {40, 40, 25, 16, 0, 0}, " (Chord Memorizer)", 6},
    {160, -323, 0, -64, {16, 13, 160, 96, 160, 96}, " (Physical Input)", 1},
    {152, -324, 0, 0, {80, 10, 25, 16, 0, 0}, " (Sequencer Input)", 2},
    {430, -320, 0, 1, {7, 10, 25, 16, 0, 0}, " (Transformer)", 1},
    {152, 322, 0, 0, {7, 10, 25, 16, 0, 0}, " (Internal)", 3},
    {204, 322, 0, -1, {7, 10, 25, 16, 25, 16}, " (Audio Object)", 9},
    {2250, 311, 0, 1, {7, 10, 81, 73, 0, 0}, " (Multi Instr.)", 5},
    {354, -321, 0, 1, {7, 20, 80, 60, 0, 60}, " (Monitor)", 1},
    {4306, 324, 1, 1, {7, 10, 25, 16, 0, 0}, " (Touch Tracks)", 8},
    {204, 322, 0, 0, {7, 10, 25, 16, 0, 0}, " Waveplayer", 1},
    {594, 294, 0, 1, {7, 20, 689, 382, 24, 62}, " (GM Mixer)", 5},
    {162, 320, 0, 1, {7, 20, 26, 70, 24, 62}, " (Alias)", 5},
    {170, -294, 0, 1, {7, 20, 80, 80, 80, 80}, " (Ornament)", 1},
    {190, 320, 0, 1, {7, 20, 120, 120, 120, 120}, " (Macro)", 4},
    {182, 313, 0, 1, {7, 10, 25, 16, 0, 0}, " (Router)", 1},
    {444, 305, 0, 1, {7, 20, 120, 120, 120, 120}, " (MMC Control) ", 3},
    {152, 264, 0, 0, {7, 10, 1, 1, 0, 0}, "", 0},
}};

constexpr const char* kAlertUnknownType = "[3][Unknown Instrument Type][ABORT]";
constexpr const char* kAlertNoMemory = "[3][No Memory for|Instrument][ABORT]";
constexpr const char* kAlertNumber = "[1][Couldn't create|desired Object Number][Exit]";
constexpr const char* kAlertIllegal = "[1][Illegal Instrument found!|Delete it?][No|Delete]";

// Room for 17 cable records of 4 bytes, which makes a default splitter 160 + 68 = 228 bytes long.
constexpr int kSplitterCableBytes = 68;
constexpr uint32_t kMaxCableOffset = 31999;
constexpr const char* kNoteNames = " C-2C#-2 D-2D#-2 E-2 F-2F#-2 G-2G#-2 A-2A#-2 B-2";
// Indexed by note minus 27, so the 61 names cover notes 27 to 87; note 36 gives entry 9, "KICK 1".
constexpr const char* kDrumNames[61] = {
    "HIGH Q",    "SLAP",      "SCRAPUSH",  "SCRAPULL", "STICKS",     "SQ CLICK",   "METROCLICK", "METROBELL",
    "KICK 2",    "KICK 1",    "SIDESTICK", "SD 1",     "HANDCLAP",   "SD 2",       "Low TOM 2",  "Closed HH",
    "Low TOM 1", "PED HH",    "Mid TOM 2", "Open HH",  "Mid TOM 1",  "High TOM 2", "CRASH 1",    "High TOM 1",
    "RIDE 1",    "CHINA",     "RIDE BELL", "TAMB.",    "SPLASH",     "COWBELL",    "CRASH 2",    "VIBRA",
    "RIDE 2",    "H BONGO",   "L BONGO",   "MH CONGA", "OH CONGA",   "L CONGA",    "H TIMB",     "L TIMB",
    "H AGOGO",   "L AGOGO",   "CABASA",    "MARACAS",  "SH WHISTLE", "LL WHISTLE", "S GUIRO",    "L GUIRO",
    "CLAVES",    "H WOODBLO", "L WOODBLO", "M CUICA",  "O CUICA",    "M TRIANGL",  "O TRIANGL",  "SHAKER",
    "JINGLEB.",  "BELLTREE",  "CASTANET",  "M SURDO",  "O SURDO"};

song::SongArena* S() {
    return song::CurrentSong();
}

// A slot counts as free when it has no address, holds 0 or the null object, or shares its value
// with slot 0, the placeholder. Slot 0 is left out of that last test because it would match
// itself.
bool slot_free(song::SongArena* s, int32_t n) {
    Addr slot = song::SlotAddressInSong(s, song::kTableEnvironment, n);
    if (!slot) return true;
    Addr v = song::ReadU32(s, slot);
    Addr slot0 = song::SlotAddressInSong(s, song::kTableEnvironment, 0);
    bool placeholder = n != 0 && slot0 && v == song::ReadU32(s, slot0);
    return v == song::NullObject(s) || placeholder || !v;
}

// The unsigned comparison makes negative numbers lie beyond the table too. The size is asked for
// without naming s, so s has to be the current song.
bool slot_beyond(song::SongArena* s, int32_t n) {
    return uint32_t(n) >= song::TableByteSize(song::kTableEnvironment) || !s;
}

bool holds_object(song::SongArena* s, int32_t n) {
    return n >= 0 && !slot_beyond(s, n) && !slot_free(s, n & 0x7ffc);
}

// Makes no test for a free slot, so callers check holds_object first or have just created the
// object.
uint8_t* object_at(song::SongArena* s, int32_t n) {
    Addr slot = song::SlotAddressInSong(s, song::kTableEnvironment, n);
    return slot ? s->ptr(song::ReadU32(s, slot)) : nullptr;
}

// Some types live at one set number whatever the caller asks for. The interface takes its own
// number while that is free, and otherwise the requested one; the internal object does so only
// when no number was requested.
int32_t fixed_number(int type, int requested, song::SongArena* s) {
    switch (type) {
    case kEnvTypeInterface:
        return (slot_beyond(s, kObjInterface) || slot_free(s, kObjInterface)) ? kObjInterface : requested;
    case kEnvTypeMidiClick:
        return kObjMidiClick;
    case kEnvTypePhysicalInput:
        return kObjPhysicalInput;
    case kEnvTypeSequencerInput:
        return kObjSequencerInput;
    case kEnvTypeInternal:
        return (requested < 0 && (slot_beyond(s, kObjInternal) || slot_free(s, kObjInternal))) ? kObjInternal
                                                                                               : requested;
    case kEnvTypeWaveplayer:
        return kObjWaveplayer;
    default:
        return requested;
    }
}

// Creates the object in slot n (which holds nothing or the placeholder); 0 on failure.
Addr create_in_slot(song::SongArena* s, int32_t n, int32_t bytes) {
    Addr slot = song::SlotAddressInSong(s, song::kTableEnvironment, n);
    // A slot that holds the placeholder is free: point it at the null object so that the song
    // model creates a fresh object there.
    if (n != 0 && slot_free(s, n)) song::WriteU32(s, slot, song::NullObject(s));
    if (song::CreateObjectAtSlot(slot, bytes) < 0) return 0;
    // Slot and object are looked up after the creation, so no address worked out before it is
    // relied on.
    slot = song::SlotAddressInSong(s, song::kTableEnvironment, n);
    Addr obj = song::ReadU32(s, slot);
    if (!obj || obj == song::NullObject(s)) return 0;
    // The type defaults write only the bytes that differ from 0, so the record must start out
    // cleared. Its first word then holds its size, which EnvInitObject and the record check read
    // back.
    std::memset(s->ptr(obj), 0, size_t(bytes));
    put_le16(s->ptr(obj), uint16_t(bytes));
    return slot;
}

void init_instrument(uint8_t* p) {
    std::memcpy(p + 144, EnvObjects().instrument_defaults, 6);
    put_le16(p + 154, 128); // program off
    // Bit 7 marks a value as not yet sent: 128 + 100 = 228 for the volume, and 128 + 64 = 192 for
    // the pan on the next line.
    p[152] = 228;           // volume 100, not sent
    p[153] = 192;           // pan 64, not sent
    p[151] = 127;
    p[157] = 127;
    put_le16(p + 176, 25600);
    put_le16(p + 178, 16384);
    put_le16(p + 184, 16384);
}

void init_click(uint8_t* p) {
    p[142] = 9;
    static constexpr uint8_t kVelocity[3] = {112, 88, 52};
    static constexpr int32_t kValue[3] = {-122880, -61440, -20480};
    for (int r = 0; r < 3; ++r) {
        // Three rows of 20 bytes from offset 158 end at 218, exactly the click's fixed size.
        uint8_t* row = p + 158 + 20 * r;
        if (r > 0) row[0] = 0x99;
        if (r == 2) row[3] |= 0x80;
        row[4] = kVelocity[r];
        row[5] = 37;
        platform::put_le32(row + 6, uint32_t(kValue[r]));
    }
}

void init_fader(uint8_t* p) {
    p[142] = 0xB0;
    p[147] = 7;
    p[148] = 0xB0;
    p[153] = 7;
    p[158] = 0;
    p[159] = 127;
    put_le16(p + 166, 127);
}

// The size passed in is the one stored in the record, which may be smaller than the type's.
// Initialisers that reach far into the record are therefore skipped when it is too short, and the
// bytes stay as they were.
void init_type(uint8_t* p, int type, uint32_t bytes) {
    switch (type) {
    case kEnvTypeInstrument:
        init_instrument(p);
        break;
    case kEnvTypeMappedInstrument:
    case kEnvTypeTouchTracks:
        if (bytes >= kTypes[5].fixed_size) MappedInstrInit(p, -1);
        break;
    case kEnvTypeFader:
        init_fader(p);
        break;
    case kEnvTypeMultiInstrument:
        // The hook is optional: without it a Multi Instr. gets only the fields common to the
        // types.
        if (bytes >= kTypes[18].fixed_size && EnvObjects().init_multi_instrument)
            EnvObjects().init_multi_instrument(p);
        break;
    case kEnvTypeMidiClick:
        init_click(p);
        break;
    case kEnvTypeDelayLine:
        platform::put_le32(p + 148, 122880);
        p[145] = 1;
        break;
    case kEnvTypePhysicalInput:
        p[143] = 32;
        break;
    case kEnvTypeVoiceLimiter:
        p[144] = 16; // voices
        p[145] = 1;  // minimum velocity
        break;
    case kEnvTypeChordMemorizer:
        p[142] = 48;
        p[143] = 72;
        p[144] = 7; // C
        // Twelve slots of 14 bytes from offset 148 end at 316, the type's fixed size.
        for (int slot = 0; slot < 12; ++slot)
            put_le16(p + 148 + 14 * slot, 1); // one note, offset 0
        break;
    case kEnvTypeKeyboard:
        // Offset 178 is the last byte written here, so the record must be at least 179 bytes long.
        if (bytes > 178) {
            p[161] = 80; // "Vel"
            p[178] = 3;  // "Lowest": from C1
        }
        break;
    case kEnvTypeArpeggio:
        p[144] = 55;
        p[145] = 96;
        p[146] = 7; // 1/8
        p[148] = 7;
        p[149] = 1; // repeat
        p[154] = 1; // one octave
        break;
    case kEnvTypeGmMixer:
        if (bytes >= gm::kObjectBytes) GmMixerInit(p);
        break;
    case kEnvTypeMmcControl:
        p[142] = 127;
        p[144] = 32;
        break;
    case kEnvTypeWaveplayer:
        // The player's own start values: volume 100 and pan 64, not sent yet.
        p[152] = 228;
        p[153] = 192;
        break;
    default:
        break;
    }
}

} // namespace

// Out-of-range types are clamped rather than refused: -1 gives the instrument's entry and a number
// past the end gives the last one.
const EnvObjectType& EnvObjectTypeOf(int type) {
    return kTypes[size_t(std::clamp(type, 0, kEnvTypeCount - 1))];
}

EnvObjectState& EnvObjects() {
    static EnvObjectState state;
    return state;
}

// Writes the common header and then the type's own fields. The type must be in range, since it is
// not clamped here, and p must already hold its size in the first word and have room for the
// type's fixed size. The type byte has to be set before init_type, because MappedInstrInit reads
// it.
int EnvInitObject(uint8_t* p, int type, uint16_t layer, const char* name) {
    const EnvObjectType& t = kTypes[size_t(type)];
    uint32_t bytes = le16(p);
    p[envobj::kType] = uint8_t(type);
    put_le16(p + envobj::kCableOffset, t.fixed_size);
    // Only position and size are copied; the last two geometry values, the drag sizes, stay in the
    // type table.
    for (int i = 0; i < 4; ++i)
        put_le16(p + envobj::kX + 2 * i, t.geometry[i]);
    p[envobj::kFlags136] = t.default_flags;
    put_le16(p + envobj::kLayer, layer);
    // A negative icon in the table means the object stays out of the sorted list: -315 is stored
    // as icon 315 with bit 0 of the flags set, which EnvRefreshAfterChange tests.
    put_le16(p + envobj::kIcon, uint16_t(t.icon < 0 ? -t.icon : t.icon));
    if (t.icon < 0) p[envobj::kFlags138] |= 1;
    put_le16(p + envobj::kMinusOne96, 0xFFFF);
    put_le16(p + envobj::kNextSorted, 0xFFFF);
    p[envobj::kName] = ' ';
    // At most 30 characters follow the leading space, so byte 31 of the name keeps the 0 of the
    // cleared record and ends the text.
    if (name) std::strncpy(reinterpret_cast<char*>(p + envobj::kName + 1), name, 30);
    init_type(p, type, bytes);
    return 0;
}

// Returns the address of the slot, not of the object, or 0 on failure. A negative number asks for
// a free one, and a size of 0 or less asks for the type's own size. Creating at an occupied number
// deletes the object there, and replaced_number tells the caller so.
Addr EnvCreateObject(int type, int cable_dest, int number, int size) {
    song::SongArena* s = S();
    if (!s) return 0;
    EnvObjectState& st = EnvObjects();
    st.refresh_request = true;
    st.replaced_number = -1;
    if (type < 0 || type >= kEnvTypeCount) {
        app::ShowAlert(1, kAlertUnknownType);
        type = kEnvTypeInstrument;
    }
    const EnvObjectType& t = kTypes[size_t(type)];
    int32_t n = fixed_number(type, number, s);
    if (type == kEnvTypePhysicalInput) cable_dest = kObjSequencerInput;
    // A cable is made only when the type has outlets and its target exists. It then adds one
    // 4-byte record, so a connected fader takes 170 + 4 = 174 bytes.
    bool cable = t.outlets != 0 && holds_object(s, cable_dest);
    int32_t bytes = size > 0 ? size : t.fixed_size + (cable ? 4 : 0);
    if (type == kEnvTypeChannelSplitter && size < 1) bytes = t.fixed_size + kSplitterCableBytes;
    // Odd sizes are rounded up, 161 to 162, because EnvCheckRecord treats an odd size as damage.
    bytes = (bytes + 1) & ~1;

    std::array<uint16_t, 4> geometry{};
    bool keep_geometry = false;
    Addr slot = 0;
    if (n >= 0) {
        n &= 0x7ffc;
        // A nonzero result means the table could not be brought up to this number. After the alert
        // the object is given a free number instead.
        if (song::EnsureTableSlot(song::kTableEnvironment, n)) {
            song::AlertUnlessQuiet(1, kAlertNumber);
            n = -1;
        }
    }
    if (n >= 0) {
        if (!slot_free(s, n) && !(n == 0 && song::TableByteSize(song::kTableEnvironment) == 0)) {
            uint8_t* old = object_at(s, n);
            // Position and size are saved before the deletion, so that the replacement can appear
            // where the old object stood.
            for (int i = 0; i < 4; ++i)
                geometry[size_t(i)] = le16(old + envobj::kX + 2 * i);
            keep_geometry = true;
            song::seqdelete(song::kTableEnvironment, n);
            st.replaced_number = n;
        }
        slot = create_in_slot(s, n, bytes);
        if (!slot) {
            song::AlertUnlessQuiet(1, kAlertNoMemory);
            return 0;
        }
        // A raw object of a given size at a given number: the caller fills it.
        if (size > 0 && number >= 0) return slot;
    } else {
        uint32_t table = song::TableByteSize(song::kTableEnvironment);
        for (uint32_t k = uint32_t(kFirstFreeNumber); k < table; k += 4) {
            Addr sl = song::SlotAddressInSong(s, song::kTableEnvironment, int32_t(k));
            // A slot that holds 0 ends the search; slot is then still 0 and the object is added
            // behind the table instead.
            if (!sl || !song::ReadU32(s, sl)) break;
            if (slot_free(s, int32_t(k))) {
                n = int32_t(k);
                slot = create_in_slot(s, n, bytes);
                break;
            }
        }
        if (!slot) {
            // The placeholder comes first; later objects never take 36..60 on their own.
            uint32_t end = song::TableByteSize(song::kTableEnvironment);
            n = end == 0 ? 0 : int32_t(std::max<uint32_t>(end, kFirstFreeNumber));
            // The song model's own alerts are held back while the table grows, so that a failure
            // is reported once, by the alert below. The count must go up and down in pairs.
            ++song::SongModel().alerts_quiet;
            int failed = song::EnsureTableSlot(song::kTableEnvironment, n);
            --song::SongModel().alerts_quiet;
            if (!failed) slot = create_in_slot(s, n, bytes);
        }
        if (!slot) {
            song::AlertUnlessQuiet(1, kAlertNoMemory);
            return 0;
        }
    }
    uint8_t* p = object_at(s, n);
    uint16_t layer = st.default_layer;
    if (uint32_t(bytes) < t.fixed_size) {
        // An object asked for smaller than its type (a raw copy's size): the type's defaults reach
        // past its end, onto the object behind it, so they are made aside and only its bytes kept.
        std::vector<uint8_t> made(t.fixed_size, 0);
        // The copy brings the size word along, so the initialisers see the real, smaller size and
        // not that of the temporary buffer.
        std::memcpy(made.data(), p, size_t(bytes));
        EnvInitObject(made.data(), type, layer, t.default_name[0] ? t.default_name + 1 : "");
        std::memcpy(p, made.data(), size_t(bytes));
    } else {
        // The table's names begin with a space, which EnvInitObject writes itself, so it is
        // skipped here.
        EnvInitObject(p, type, layer, t.default_name[0] ? t.default_name + 1 : "");
    }
    // This has to follow the initialisation, which has just written the type's default geometry.
    if (keep_geometry)
        for (int i = 0; i < 4; ++i)
            put_le16(p + envobj::kX + 2 * i, geometry[size_t(i)]);
    // The first cable record starts right behind the fixed part. A caller's size without 4 bytes
    // to spare there leaves the object without its cable.
    if (cable && uint32_t(bytes) >= t.fixed_size + 4u) put_le16(p + t.fixed_size, uint16_t(cable_dest));
    return song::SlotAddressInSong(s, song::kTableEnvironment, n);
}

// Gives the object's arena address, or 0 when the song is missing or invalid or the slot is free.
// The low two bits of n are dropped, so 65 finds object 64.
Addr EnvObjectOfSong(song::SongArena* s, int32_t n) {
    if (!s || !song::IsSongBlockValid(s) || slot_free(s, n & 0x7ffc)) return 0;
    return song::SongTablePointerOrNull(s, song::kTableEnvironment, n & 0x7ffc);
}

// Returns 0 for a slot in use, 2 for a free one and 3 for a number outside the table or when there
// is no song. Walks over the table stop at 3 and skip 2.
int EnvObjectSlotState(int32_t n) {
    song::SongArena* s = S();
    if (!s || n < 0 || uint32_t(n) >= song::TableByteSize(song::kTableEnvironment)) return 3;
    return slot_free(s, n) ? 2 : 0;
}

// Counts slots, free ones included, less the placeholder: a table of 400 bytes gives 99.
int32_t EnvObjectCount() {
    int32_t c = S() ? int32_t(song::TableByteSize(song::kTableEnvironment) / 4) - 1 : 0;
    EnvObjects().count = std::max(c, 0);
    return EnvObjects().count;
}

bool EnvObjectHasChannel(const uint8_t* p) {
    uint8_t t = p[envobj::kType];
    // The numbers are positions in kTypes: Instrument, Mapped Instr., MIDI Click, Multi Instr. and
    // GM Mixer.
    return t == 0 || t == 5 || t == 9 || t == 18 || t == 22;
}

const char* DefaultDrumName(int note) {
    return note >= 27 && note <= 87 ? kDrumNames[note - 27] : "";
}

// An object can borrow its name: one starting with '@' takes that of its first cable's target, and
// an alias with bit 0 of byte 148 set takes that of the object it refers to. Without a source, the
// result points into the object itself.
const char* EnvObjectDisplayName(const uint8_t* p) {
    song::SongArena* s = S();
    const uint8_t* source = nullptr;
    int32_t size = le16s(p), offset = le16s(p + envobj::kCableOffset);
    if (p[envobj::kName + 1] == '@' && offset >= int32_t(envobj::kMinCableOffset) && size >= offset + 4 &&
        s) {
        int16_t dest = le16s(p + offset);
        if (holds_object(s, dest)) source = object_at(s, dest);
    } else if (p[envobj::kType] == kEnvTypeAlias && (p[148] & 1) && s) {
        int16_t ref = le16s(p + 142);
        if (holds_object(s, ref) && object_at(s, ref)[envobj::kType] != kEnvTypeNoOutput)
            source = object_at(s, ref);
    }
    if (!source) return reinterpret_cast<const char*>(p + envobj::kName);
    EnvObjectState& st = EnvObjects();
    char* out = st.display_names[st.display_buffer];
    // Two buffers take turns, so two borrowed names can be held at once, as sorted_before needs
    // while it copies them. A third call overwrites the first.
    st.display_buffer ^= 1;
    std::memcpy(out, source + envobj::kName, 32);
    out[32] = 0;
    int8_t channel = int8_t(p[envobj::kChannel]);
    if (p[envobj::kType] == kEnvTypeInstrument && channel >= 0) {
        char number[8];
        // Channels are stored from 0 and shown from 1. The number replaces the first '*' in the
        // name or is appended: with channel 2, "Bass*" and "Bass  " both become "Bass 3".
        std::snprintf(number, sizeof number, " %d", channel + 1);
        size_t len = std::strlen(out);
        while (len > 0 && out[len - 1] == ' ')
            out[--len] = 0;
        std::string text(out);
        size_t star = text.find('*');
        if (star != std::string::npos)
            text.replace(star, 1, number);
        else
            text += number;
        std::strncpy(out, text.c_str(), 32);
        out[32] = 0;
    }
    return out;
}

// Returns 1 for a damaged record and 0 for an intact one. The offset may equal the size, which
// means the object has no cables.
int EnvCheckRecord(const uint8_t* p, uint32_t available) {
    if (available < envobj::kMinCableOffset + 1) return 1;
    int32_t size = le16s(p), offset = le16s(p + envobj::kCableOffset);
    if (offset < int32_t(envobj::kMinCableOffset) || offset > int32_t(kMaxCableOffset)) return 1;
    if (size < offset || (size & 1) || uint32_t(size) > available) return 1;
    // Cables that lead inside this object (macros): the target must be an object within it.
    for (int32_t c = offset; c + 4 <= size; c += 4) {
        if (!(p[c + 2] & envobj::kCableInsideObject)) continue;
        // Such a cable stores its target in units of two bytes from the start of this object, so a
        // value of 80 leads to offset 160. Other cables hold object numbers and are not checked
        // here.
        uint32_t inner = 2u * le16(p + c);
        if (inner < envobj::kMinCableOffset || inner + envobj::kMinCableOffset + 1 > uint32_t(size)) return 1;
        int32_t inner_size = le16s(p + inner);
        if (inner_size < int32_t(envobj::kMinCableOffset) || inner + uint32_t(inner_size) > uint32_t(size))
            return 1;
    }
    return 0;
}

int EnvCheckObject(int32_t n, bool ask) {
    song::SongArena* s = S();
    if (!holds_object(s, n)) return 0;
    Addr a = song::ReadU32(s, song::SlotAddressInSong(s, song::kTableEnvironment, n));
    // Both addresses are unsigned, so an end that is not past the start gives 0 instead of
    // wrapping round to a huge length.
    uint32_t available = song::ObjectEndIn(s, a) > a ? song::ObjectEndIn(s, a) - a : 0;
    if (EnvCheckRecord(s->ptr(a), available) == 0) return 0;
    // Answer 2 is the Delete button. The result is 1 either way, since it reports that damage was
    // found and not what became of the object.
    if (ask && app::ShowAlert(1, kAlertIllegal) == 2) song::seqdelete(song::kTableEnvironment, n);
    return 1;
}

int EnvCheckSongObjects(song::SongArena* s) {
    if (!s) return 0;
    song::SongArena* saved = S();
    // The table size and EnvCheckObject work on the current song, so this one takes its place
    // until the count is done. Nothing is deleted, because no question is asked.
    song::SongModel().current = s;
    int damaged = 0;
    uint32_t table = song::TableByteSize(song::kTableEnvironment);
    for (uint32_t n = 4; n < table; n += 4)
        if (holds_object(s, int32_t(n)) && EnvCheckObject(int32_t(n), false)) ++damaged;
    song::SongModel().current = saved;
    // Only intact objects are touched by the repairs.
    if (damaged == 0) {
        EnvObjectsApply(s, 0);
        EnvObjectsApply(s, 1);
    }
    return damaged;
}

// Mode 0 clears what a loaded song should not carry over, such as running flags and monitor
// contents. Mode 1 fills in start values where both the volume and the pan byte are still 0.
void EnvObjectsApply(song::SongArena* s, int mode) {
    if (!s) return;
    song::SongArena* saved = S();
    song::SongModel().current = s;
    // While byte 230 of the song data is not 0, the running flags are left alone.
    bool playing = s->data()[230] != 0;
    uint32_t table = song::TableByteSize(song::kTableEnvironment);
    for (uint32_t n = 4; n < table; n += 4) {
        if (!holds_object(s, int32_t(n))) continue;
        uint8_t* p = object_at(s, int32_t(n));
        uint8_t type = p[envobj::kType];
        uint32_t size = le16(p);
        if (mode == 0 && !playing) {
            if (type == 8 && size > 153) p[153] = 0;  // arpeggio running
            if (type == 11 && size > 146) p[146] = 0; // voice limiter running
        }
        if (mode == 0 && type == kEnvTypeMonitor && size >= 354) {
            // A loaded song's monitors start empty: what they showed was of another session.
            p[160] = 0;
            // The 32 entries of 6 bytes end at 162 + 192 = 354, the size tested for above.
            std::memset(p + 162, 0, 32 * 6);
        } else if (mode == 1 && (type == kEnvTypeMappedInstrument || type == kEnvTypeTouchTracks) &&
                   size > 153 && p[152] == 0 && p[153] == 0) {
            p[152] = 255;
            p[153] = 192;
        } else if (mode == 1 && type == kEnvTypeWaveplayer && size > 154 && p[152] == 0 && p[153] == 0) {
            // A wave player object from before it kept its volume and pan: the player's start values.
            p[152] = 228;
            p[153] = 192;
        }
    }
    song::SongModel().current = saved;
}

namespace {

// Orders by icon 1 first, then audio objects, then layer and icon as the settings allow, and last
// by name in capitals. With sort_names_only, the name alone decides.
bool sorted_before(const uint8_t* a, const uint8_t* b) {
    EnvObjectState& st = EnvObjects();
    if (!st.sort_names_only) {
        uint16_t ia = le16(a + envobj::kIcon), ib = le16(b + envobj::kIcon);
        if ((ia == 1) != (ib == 1)) return ia == 1;
        bool aa = a[envobj::kType] == kEnvTypeAudio, ab = b[envobj::kType] == kEnvTypeAudio;
        if (aa != ab) return aa;
        uint16_t la = le16(a + envobj::kLayer), lb = le16(b + envobj::kLayer);
        if (st.sort_by_layer && la != lb) return la < lb;
        if (!st.sort_no_icon_order && ia != ib) return ia < ib;
    }
    std::string na = EnvObjectDisplayName(a), nb = EnvObjectDisplayName(b);
    for (char& c : na)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    for (char& c : nb)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    auto trim = [](std::string& t) {
        t.erase(0, t.find_first_not_of(' ') == std::string::npos ? t.size() : 0);
    };
    trim(na);
    trim(nb);
    return na < nb;
}

} // namespace

// The count is brought up to date at each call, but the list is rebuilt only after a request,
// which is cleared at once. Objects with bit 0 of their flags set stay out of the list.
void EnvRefreshAfterChange() {
    EnvObjectCount();
    EnvObjectState& st = EnvObjects();
    song::SongArena* s = S();
    if (!st.refresh_request || !s) return;
    st.refresh_request = false;
    std::vector<int32_t> list;
    uint32_t table = song::TableByteSize(song::kTableEnvironment);
    for (uint32_t n = 4; n < table; n += 4) {
        if (!holds_object(s, int32_t(n))) continue;
        const uint8_t* p = object_at(s, int32_t(n));
        if (p[envobj::kFlags138] & 1) continue;
        if (st.sort_marked_only && !(p[envobj::kFlags138] & 4)) continue;
        list.push_back(int32_t(n));
    }
    // The stable sort leaves objects that compare equal in the order of their numbers.
    std::stable_sort(list.begin(), list.end(),
                     [&](int32_t a, int32_t b) { return sorted_before(object_at(s, a), object_at(s, b)); });
    // The list is threaded through the objects themselves: for the order 64, 72, 68, object 64
    // stores 72, 72 stores 68, and 68 stores -1.
    for (size_t i = 0; i < list.size(); ++i)
        put_le16(object_at(s, list[i]) + envobj::kNextSorted,
                 uint16_t(i + 1 < list.size() ? list[i + 1] : -1));
    st.sorted_first = list.empty() ? -1 : list.front();
}

// Start with 0 or less to get the first object, then pass each result back in until kSortedListEnd
// comes. A number that holds no object also ends the walk.
int32_t EnvSortedInstrumentNext(int32_t n) {
    song::SongArena* s = S();
    int32_t next = n <= 0 ? EnvObjects().sorted_first
                          : (holds_object(s, n) ? le16s(object_at(s, n) + envobj::kNextSorted) : -1);
    return next < 0 ? kSortedListEnd : next;
}

// With a negative value or one above 65534, the header and every note row are reset. Otherwise the
// low four bits choose one group of fields, and only rows with bit 1 of byte 4 set are changed: 3
// gives group 8, which clears byte 1.
void MappedInstrInit(uint8_t* p, int what) {
    bool all = what < 0 || what > 65534;
    uint32_t groups = all ? 0xFFFF : (1u << (what & 15));
    if (all) {
        p[152] = 255;
        p[153] = 192;
        put_le16(p + 154, 128);
        if (le16(p) >= 4306) {
            put_le16(p + 4272, 25600);
            put_le16(p + 4274, 16384);
            put_le16(p + 4280, 16384);
        }
    }
    bool touch = p[envobj::kType] == kEnvTypeTouchTracks;
    for (int note = 0; note < 128; ++note) {
        // The 128 rows of 32 bytes end at 160 + 4096 = 4256, before the values written at 4272 and
        // beyond.
        uint8_t* r = p + 160 + 32 * note;
        if (!all && !(r[4] & 2)) continue;
        // Rows of a Touch Tracks object get the same three values whichever group was asked for.
        if (touch) {
            r[4] |= 1;
            r[1] = r[2] = 2;
            continue;
        }
        if (groups & 4) r[0] = uint8_t(note);
        if (groups & 64) {
            r[6] = r[7] = r[8] = 0;
            r[9] = 255;
        }
        if (groups & 8) r[1] = 0;
        if (groups & 32) r[3] = 0;
        if (groups & 16) r[2] = 255;
        if (groups & 3) {
            char name[11] = {};
            // Group 2 asks for drum names and falls back to the note name outside 27 to 87; group
            // 1 alone gives note names. Note 60 becomes " C3", as 60 / 12 - 2 = 3.
            if ((groups & 2) && note >= 27 && note <= 87) {
                std::snprintf(name, sizeof name, "%-10s", kDrumNames[note - 27]);
            } else {
                // " C-2" .. " G8": the letters of the first octave's name, then the octave.
                std::snprintf(name, sizeof name, "%.2s%d", kNoteNames + 4 * (note % 12), note / 12 - 2);
            }
            // Eleven bytes are cleared and at most ten copied, so the name always ends in a 0.
            std::memset(r + 10, 0, 11);
            std::memcpy(r + 10, name, std::min<size_t>(std::strlen(name), 10));
        }
    }
}

// Fills in the functions through which the song model reaches the environment. The instrument
// number is read at each call, so later changes to it are seen.
void InstallEnvironmentSongServices() {
    song::SongServices& sv = song::Services();
    sv.env_create_object = EnvCreateObject;
    sv.current_instrument_number = [] { return int(EnvObjects().current_instrument); };
    sv.mixer_default_layout = SetMixerDefaultLayout;
}

} // namespace mizar::environment
