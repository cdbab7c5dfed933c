#pragma once
// The program and bank names of a few sound modules as fixed tables of 128 names of exactly 14
// characters (no terminators): General MIDI, the drum kits, and the Roland JV-1080, JV-2080 and
// Yamaha CS2x sets. The GM Mixer asks for a bank label and then draws names of the current table;
// variation marks and sub-bank letters go into a scratch copy. GUI thread only.
#include <array>
#include <cstdint>
#include <string>

namespace mizar::midifunctions {

constexpr int kSoundNameChars = 14;
constexpr int kSoundTableNames = 128;
constexpr size_t kSoundTableBytes = size_t(kSoundNameChars) * kSoundTableNames; // 1,792
using SoundNameTable = std::array<char, kSoundTableBytes>;

// The song's bank message type (song header byte 350) that selects a device set; every other
// value uses the General MIDI tables.
constexpr uint32_t kSongBankMessageType = 350;
constexpr int kSetJV1080 = 12, kSetJV2080 = 14, kSetCS2x = 15;

enum class SoundTable : uint8_t {
    GeneralMidi,
    DrumKits,
    JV1080Sfx,
    JV2080Sfx,
    Expansion1,
    Expansion2,
    Expansion3,
    JV1080Kits,
    JV2080Kits,
    JV2080PR1,
    JV2080PR2,
    User,
    CS2xBank0,
    CS2xBank1,
    CS2xBank2,
    CS2xBank3,
    Count
};
const SoundNameTable& SoundSetTable(SoundTable which);
const SoundNameTable& GMNames();
const SoundNameTable& GSDrumKitNames();
// Name p (0..127, masked) of a table: 14 characters.
std::string TableName(const SoundNameTable& table, int program);

// The Roland sets' maps by bank index: kinds 0 (General MIDI variation bank), 64 (SFX), 126
// ("Kit"), 127 ("Drm") and 63 (expansion or patch bank); and the number shown for kind 0 or the
// expansion number for kind 63. Indexes past the maps are labelled by letter.
constexpr int kJV1080MapSize = 62, kJV2080MapSize = 74;
int SoundSetBankKind(int set, int bank);
int SoundSetBankNumber(int set, int bank);
// The programs with a variation in a variation bank (1-43, JV-2080 1-45), ending with 255; null
// outside.
const uint8_t* VariationList(int set, int bank);
// How many sub-banks (A-D) of an expansion number hold a patch at program p; 0 for number 12,
// numbers outside 0-20 and the programs row 5 stores no count for.
int SubBankCount(int expansion, int program);

struct SoundSetState {
    const char* current = nullptr; // 1,792 bytes: a fixed table or the scratch
    SoundNameTable scratch{};
    char label[6] = {};
    int program_offset = 0; // 1 while a JV set made the last label (they count programs from 1)
};
SoundSetState& SoundSets();
void ResetSoundSets();
// The current table (General MIDI until a label was asked) and its name p.
const char* CurrentSoundTable();
std::string CurrentSoundName(int program);
int ProgramNumberOffset();

// The label of a bank of the song's set; sets the current table. `bank` negative: none;
// `value` is kept for the caller; `object` an environment object number of the current song
// (0: none), whose channel 10 turns General MIDI into drum kits.
const char* SoundSetBankName(int set, int bank, int value, int32_t object);
const char* JV1080Bank(int bank);
const char* JV2080Bank(int bank);
const char* CS2xBank(int bank);
// Copies the current table into the scratch table, marks it and makes it current.
void MarkVariations(const uint8_t* list, int number);
void MarkSubBank(int expansion);

} // namespace mizar::midifunctions
