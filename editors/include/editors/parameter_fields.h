#pragma once
// The value fields the instrument and port parameters share: the bank-and-program field, the
// MIDI output port field and the fader's status field, the question after a port was given to
// an object that has cables, and the enable rule of the ReCycle loop copy. GUI thread only.
#include <cstdint>
#include <string>

namespace mizar::editors {

// Bank-and-program word: low 7 bits the program, bit 7 program off, bits 8-14 bank + 1 (0 none).
namespace bankword {
constexpr uint16_t kProgramMask = 0x7F, kProgramOff = 0x80, kBankShift = 8, kKeptBits = 0xC000;
} // namespace bankword

// Which part a click chose: 0 the program (low byte), 9 the bank (high byte).
int& EditedBankPart();
constexpr int kEditingProgram = 0, kEditingBank = 9;
// The part a click at `x` pixels right of the cell's left edge edits (the left two characters
// are the bank's), kept in EditedBankPart.
int BankProgramClick(int32_t x, int32_t character_width);
// Read and store through the edited part: the chosen byte's low 7 bits, its bit 7 kept.
int BankProgramRead(uint16_t word);
uint16_t BankProgramStore(uint16_t word, int value);

// The cell: the bank part four characters wide ("  - " for none), and the program.
std::string BankPartCellText(uint16_t word);
std::string ProgramPartCellText(uint16_t word);
// The text form: the bank (" % " for none), from the fourth character the program.
std::string BankProgramToText(uint16_t word);
// A typed entry: "3 10" is bank 3 program 10, "10" program 10 without a bank, a first
// character that is not a digit leaves no bank. The program-off bit is cleared, bits 14-15 kept.
uint16_t BankProgramFromText(const std::string& text, uint16_t old_word);

// The output port field's text for a port byte: the port's name (port 0's while only one port
// exists); the "All Ports" variant shows that for 0. `grey` tells whether no driver answers.
std::string OutputPortFieldText(int value, bool all_ports_variant, bool* grey = nullptr);

// The fader status field (high nibble of the Out/In status): " Meta" for 7 unless the row's
// first data byte is 48 (a switch fader); else the status name.
std::string FaderStatusFieldText(int value, int first_data_byte);

// The port check: called before a parameter box gives an object a port; the check after the
// change asks about the object's first cable when it had no port and has cables.
void NotePortChange(int32_t object);
// 0 nothing asked, else the answer: 1 Cancel (the port cleared again), 2 No, 3 Delete (the
// first cable removed). The pending object is cleared in every case.
int CheckPortAgainstCables();

// " Copy ReCycle Loop" is offered for exactly one selected audio region at the top of the root
// folder.
bool CopyReCycleLoopEnabled();

// The program menu at a track: the instrument-like object whose program word it edits (not a
// Waveplayer, not one on all channels), or -1.
int32_t TrackProgramObject(int32_t folder, int track);
// Chooses a program for that object from a menu of program names at a screen point: the program
// part is stored (the bank kept) and the program change sent through the object. Answers the
// program chosen, -1 for none.
int TrackProgramMenu(uint8_t* content, int32_t folder, int track, int32_t screen_x, int32_t screen_y);
// The word after choosing program `program` (0-127; -1 turns the program off, keeping its number).
uint16_t ChosenProgramWord(uint16_t word, int program);
void InstallTrackProgramMenu();

} // namespace mizar::editors
