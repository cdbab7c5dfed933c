#pragma once
// Program and bank names of instrument objects. A Multi Instr. keeps banks of names inside its
// record (drum-kit names on channel 10, a SoundFont device's preset names when it plays on one);
// an Instrument or Mapped Instr. asks the name provider, a linked librarian program. A text
// Fader keeps value names the same way. Objects are environment object numbers of the current
// song; every slot is checked against the object's record before it is read or written, since
// widths, counts and offsets come from the song. GUI thread only.
#include <cstddef>
#include <cstdint>
#include <string>

namespace mizar::midifunctions {

// Fields of the records these names live in.
namespace names {
constexpr uint32_t kProgramWord = 154; // low byte: program (bit 7 none); high byte: bank + 1 (bit 7 kept)
constexpr uint32_t kMultiFlags = 172;  // bit 1: channel 10 keeps the banks' names
constexpr uint8_t kOwnNamesOnChannel10 = 0x02;
constexpr uint32_t kBankMessageType = 175; // 255: the instrument's own bank messages
constexpr uint32_t kNameWidth = 180, kNamesPerBank = 181, kNameBankCount = 182, kNamesPerColumn = 184;
constexpr uint32_t kNameArea = 202;
constexpr uint32_t kFaderStyle = 154, kFaderValueMin = 158, kFaderValueMax = 159;
constexpr uint8_t kTextFaderStyle = 9;
constexpr uint32_t kValueNames = 170, kValueNameWidth = 24, kMaxValueNames = 128;
constexpr int kMaxNameBanks = 15;
constexpr int kShownNameChars = 14;
constexpr uint32_t kQueryRecordSize = 162, kQueryAnswer = 2, kQueryDescription = 82, kQueryPort = 154,
                   kQueryChannel = 158, kQueryChannelAgain = 160;
constexpr uint32_t kQueryAnswerField = 80;
constexpr uint32_t kProgramNameQuery = 0x35DA7;
constexpr size_t kDescriptionBytes = 72;
constexpr int32_t kSoundFontRecord = 208; // song global record of the device's SoundFont data
constexpr uint32_t kSoundFontDataOffset = 42, kSoundFontDeviceName = 2, kSoundFontDeviceNameChars = 20;
constexpr int32_t kMaxSoundFontData = 32000;
constexpr size_t kCopyBufferBytes = 3816;
} // namespace names

constexpr const char* kUnknownProgram = " (unknown)";

// What these names call in higher layers; null entries do without (no port names, no SoundFont
// manager, no clipboard, nothing redrawn).
struct ProgramNameServices {
    // The name of output port `port` (1..127).
    bool (*out_port_name)(char* text, size_t size, int port) = nullptr;
    // The SoundFont manager: whether a device of exactly this name exists, and its operations
    // (result 0, 10 without a manager, 11 for an unknown device, else the manager's code).
    bool (*soundfont_is_device)(const char* name) = nullptr;
    int (*soundfont_preset_name)(const char* device, int bank, int preset, char* buffer, int size) = nullptr;
    int (*soundfont_bank_name)(const char* device, int bank, char* buffer, int size) = nullptr;
    int (*soundfont_load_bank_file)(const char* device, int bank, int clear) = nullptr;
    // With no buffer: the size of the device's data (a positive size), else writes it.
    int32_t (*soundfont_save_device_data)(const char* device, uint8_t* buffer, int32_t size) = nullptr;
    int (*soundfont_restore_device_data)(const char* device, const uint8_t* data, int32_t size) = nullptr;
    void (*soundfont_report_error)(int code) = nullptr;
    // The bank messages of an object for `bank` on `channel`, each handed to the sink (a channel
    // message as status and two data bytes, a SysEx as its bytes): the instrument's own (false
    // when it has none), and a bank message method.
    using MessageSink = void (*)(void* context, const uint8_t* bytes, size_t count);
    bool (*instrument_bank_messages)(const uint8_t* object, int channel, int bank, MessageSink sink,
                                     void* context) = nullptr;
    void (*bank_message_method)(int method, const uint8_t* object, int channel, int bank, MessageSink sink,
                                void* context) = nullptr;
    // Text on the system clipboard ("TEXT").
    void (*clipboard_clear)() = nullptr;
    bool (*clipboard_put_text)(const std::string& text) = nullptr;
    bool (*clipboard_get_text)(std::string* text) = nullptr;
    // The channel of a Multi Instr.'s selected subchannel object; negative: none.
    int (*subchannel_channel)(int32_t multi) = nullptr;
    // The program word goes on to the Multi Instr.'s subchannel object.
    void (*program_word_to_subchannel)(int32_t multi) = nullptr;
    // The names window is redrawn.
    void (*redraw)() = nullptr;
    // Text drawn at a position of the current port (the bank fields).
    void (*draw_text)(const std::string& text, int32_t x, int32_t y) = nullptr;
    // The environment changed (a new object), and internal message 65 to every window.
    void (*environment_changed)() = nullptr;
    void (*post_to_windows)(int message, int32_t subject) = nullptr;
};
ProgramNameServices& ProgramNames();

// The name of a program word's program on an object, shown on `channel` (0-15); " (unknown)"
// when there is none. The text lives until the next call.
const char* GetProgramName(int32_t object, uint16_t word, int channel);
// As GetProgramName; " (unknown)" for types other than 0, 5 and 18.
const char* ProgramNameOrNull(int32_t object, uint16_t word, int channel);
// The provider's name of the object's program for Instruments and Mapped Instr. with one, else
// the object's own name.
std::string InstrumentDisplayName(int32_t object);

// The port, channel, program and bank an instrument plays on; a port of 0 is taken from the
// objects its first cable leads to (at most 50 hops). True when both port and channel are known.
struct ProgramAddress {
    int8_t channel = -1, channel_again = -1;
    uint8_t port = 0;      // port & 0x3F
    uint8_t port_code = 0; // port & 0x7F, or 64 for a port found on an Interface
    uint8_t program = 0;
    uint8_t zero = 0;
    int8_t bank = -1;
};
bool InstrumentProgramAddress(ProgramAddress* out, int32_t object, uint16_t word);
// " " and the provider's name, or null when none answers. Valid until the next query.
const char* QueryProviderProgramName(int32_t object, uint16_t word);
// How the object selects the program, for the provider: at most 57 bytes of `out`.
void BuildProgramSelectDescription(uint8_t out[names::kDescriptionBytes], int32_t object, uint16_t word);
// The query record of the last QueryProviderProgramName.
const uint8_t* ProviderQueryRecord();

// Offset in the object of the first name slot of the bank the word selects; -1 when the object's
// fields do not hold one.
int32_t BankNamesBase(int32_t object, uint16_t word);
// The bank of the object's program word, reduced to the stored banks.
int CurrentNameBank(int32_t object);
// Makes bank `bank` exist (appending banks) and fills it: mode 1 General MIDI names, other
// modes "Prg" numbers. Bank 15 and above only alert.
void InitBankNames(int32_t object, int bank, int mode);
// The fields and bank 0 (General MIDI names) of a new Multi Instr. record.
void MultiInstrumentDefaults(uint8_t* object);
// The slot text of name p of bank b (up to the slot's zero byte), or empty when outside.
std::string NameSlotText(int32_t object, int bank, int program);

// The SoundFont device behind the object's port, or empty.
std::string SoundFontDeviceOf(int32_t object);
void LoadSoundFontBankNames(int32_t object, uint16_t word);
// The song's SoundFont record: `size` positive creates it when missing; -1 looks it up. The
// record's offset in the arena, 0 for none.
uint32_t SongSoundFontRecord(int32_t size);
// The remembered bank of the last SoundFont names load (0xFFFF at start).
uint16_t& LastSoundFontBank();

// The name commands of the names window's object.
void CopyAllNames(int32_t object);
void PasteAllNames(int32_t object);
void CutAllNames(int32_t object);
void InitNamesCommand(int32_t object, int mode);
void UpdateNamesFromProvider(int32_t object);
// Codes 0-5; with bit 0x100 in `code` answers whether the entry is enabled.
bool SoundFontCommand(int32_t object, int code);
// The copied lines of the object's current bank (what CopyAllNames puts on the clipboard).
std::string NamesAsText(int32_t object);

// The bank fields of the names window: their texts, their drawing, and a click with bank value v.
std::string BankFieldText(int32_t object);
std::string SoundFontBankFieldText(int32_t object);
void DrawBankField(int32_t object, int32_t x, int32_t y);
void DrawSoundFontBankField(int32_t object, int32_t x, int32_t y);
void BankFieldClicked(int32_t object, int v);

// A new Instrument on environment layer 6 with its port, channel and name, selected alone. The
// object number, 0 or negative when none was made.
int32_t CreateInstrumentObject(int port, int channel, const char* name);

// Installs the Multi Instr. defaults into the environment's object creation and the instrument
// names into the event texts.
void InstallProgramNames();
// Forgets the remembered SoundFont bank and the result buffers (tests).
void ResetProgramNames();

} // namespace mizar::midifunctions
