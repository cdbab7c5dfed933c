#include "environment/env_objects.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "app/platform/alert.h"
#include "platform/core/byteorder.h"
#include "song/model_state.h"

namespace mizar::environment {

using song::Addr;

namespace {

struct TypeInfo {
    uint16_t fixed_size;
    int16_t icon;
    const char* name; // as stored: a new object's name skips the first character
};

constexpr std::array<TypeInfo, kEnvTypeCount> kTypes = {{
    {210, 2, " (Instrument) "},
    {152, 311, " (Interface)"},
    {152, 310, " (Printer Port)"},
    {152, 0, " No Output"},
    {160, 313, " (Channel Splitter)"},
    {4306, 13, " (Mapped Instr.)"},
    {170, -315, " (Fader)"},
    {284, 316, " (Keyboard)"},
    {296, 318, " (Arpeggio)"},
    {218, 312, " (MIDI Click) "},
    {154, 317, " (Delay Line)"},
    {314, 319, " (Voice Limiter)"},
    {316, 321, " (Chord Memorizer)"},
    {160, -323, " (Physical Input)"},
    {152, -324, " (Sequencer Input)"},
    {430, -320, " (Transformer)"},
    {152, 322, " (Internal)"},
    {204, 322, " (Audio Object)"},
    {2250, 311, " (Multi Instr.)"},
    {354, -321, " (Monitor)"},
    {4306, 324, " (Touch Tracks)"},
    {204, 322, " Waveplayer"},
    {594, 294, " (GM Mixer)"},
    {162, 320, " (Alias)"},
    {170, -294, " (Ornament)"},
    {190, 320, " (Macro)"},
    {182, 313, " (Router)"},
    {444, 305, " (MMC Control) "},
    {152, 264, ""},
}};

constexpr const char* kAlertUnknownType = "[3][Unknown Instrument Type][ABORT]";

int fixed_number(int type) {
    switch (type) {
    case 9:
        return 12;
    case 14:
        return 20;
    case 13:
        return 24;
    case 21:
        return 32;
    default:
        return -1;
    }
}

bool slot_free(song::SongArena* s, int32_t n) {
    Addr slot = song::SlotAddressInSong(s, song::kTableEnvironment, n);
    if (!slot) return true;
    Addr v = song::ReadU32(s, slot);
    Addr slot0 = song::SlotAddressInSong(s, song::kTableEnvironment, 0);
    bool placeholder = n != 0 && slot0 && v == song::ReadU32(s, slot0);
    return v == song::NullObject(s) || placeholder;
}

int32_t choose_number(song::SongArena* s, int type, int number) {
    if (number >= 0) return number & 0x7ffc;
    if (song::TableByteSize(song::kTableEnvironment) == 0) return 0; // the placeholder comes first
    int fixed = fixed_number(type);
    if (fixed >= 0) return fixed;
    if (type == 1 && slot_free(s, 4)) return 4;
    if (type == 16 && slot_free(s, 28)) return 28;
    uint32_t bytes = song::TableByteSize(song::kTableEnvironment);
    for (uint32_t n = 64; n < bytes; n += 4)
        if (slot_free(s, int32_t(n))) return int32_t(n);
    return int32_t(std::max<uint32_t>(bytes, 64));
}

} // namespace

EnvObjectState& EnvObjects() {
    static EnvObjectState state;
    return state;
}

Addr EnvCreateObject(int type, int cable_dest, int number, int size) {
    song::SongArena* s = song::CurrentSong();
    if (!s) return 0;
    if (type < 0 || type >= kEnvTypeCount) {
        app::ShowAlert(1, kAlertUnknownType);
        type = 0;
    }
    const TypeInfo& info = kTypes[size_t(type)];
    int32_t bytes = size > 0 ? size : info.fixed_size + (cable_dest >= 0 ? 4 : 0);
    bytes = (bytes + 1) & ~1;
    int32_t n = choose_number(s, type, number);
    if (song::EnsureTableSlot(song::kTableEnvironment, n)) return 0;
    Addr slot = song::SlotAddressInSong(s, song::kTableEnvironment, n);
    // A slot that holds the placeholder is free: point it at the null object so that the song
    // model creates a fresh object there.
    if (n != 0 && slot_free(s, n)) song::WriteU32(s, slot, song::NullObject(s));
    if (song::CreateObjectAtSlot(slot, bytes) < 0) return 0;
    slot = song::SlotAddressInSong(s, song::kTableEnvironment, n);
    Addr obj = song::ReadU32(s, slot);
    uint8_t* p = s->ptr(obj);
    std::memset(p + 2, 0, size_t(bytes) - 2);
    platform::put_le16(p + envobj::kSize, uint16_t(bytes));
    p[envobj::kType] = uint8_t(type);
    platform::put_le16(p + envobj::kMinusOne96, 0xFFFF);
    platform::put_le16(p + envobj::kCableOffset, info.fixed_size);
    p[envobj::kName] = ' ';
    if (info.name[0]) std::strncpy(reinterpret_cast<char*>(p + envobj::kName + 1), info.name + 1, 30);
    platform::put_le16(p + envobj::kIcon, uint16_t(info.icon < 0 ? -info.icon : info.icon));
    if (info.icon < 0) p[envobj::kFlags138] |= 1;
    platform::put_le16(p + envobj::kNextSorted, 0xFFFF);
    if (cable_dest >= 0 && bytes >= info.fixed_size + 4)
        platform::put_le16(p + info.fixed_size, uint16_t(cable_dest));
    EnvObjects().refresh_request = true;
    return slot;
}

Addr EnvObjectOfSong(song::SongArena* s, int32_t n) {
    if (!s || slot_free(s, n & 0x7ffc)) return 0;
    return song::SongTablePointerOrNull(s, song::kTableEnvironment, n & 0x7ffc);
}

int EnvObjectSlotState(int32_t n) {
    song::SongArena* s = song::CurrentSong();
    if (!s || n < 0 || uint32_t(n) >= song::TableByteSize(song::kTableEnvironment)) return 3;
    return slot_free(s, n) ? 2 : 0;
}

void InstallEnvironmentSongServices() {
    song::SongServices& sv = song::Services();
    sv.env_create_object = EnvCreateObject;
    sv.current_instrument_number = [] { return int(EnvObjects().current_instrument); };
}

} // namespace mizar::environment
