#pragma once
// Time signatures, key signatures and global score marks: the events of a song's signature lists
// (objects of the signature table; list 0 is the song's), what is in effect at a position or bar,
// bar numbers, inserting and deleting signatures, the canonical form of a list, inserting and
// removing time. Positions are SongPosition values (ticks << 8, bar 1 at 0x960000). GUI thread.
//
// A time signature is three event units (four with a beat grouping): the position with status
// 0x10, the denominator code in byte 4 and the numerator in byte 5; the requested position negated
// in bytes 6-9; the bar index (bar number - 1) in bytes 10-11; a continuation word; the flags in
// byte 16 and the division code in byte 17; the grouping in bytes 18-23. A key signature is two
// units (status 0x20, key value in byte 5); a global mark one (status 0x70, value in byte 4, kind
// '8' or 'L' in byte 5).
#include <cstdint>
#include <string>
#include <string_view>

#include "song/arena.h"

namespace mizar::score {

using song::Addr;

constexpr int32_t kBar1 = 0x960000;
constexpr int32_t kWholeNoteTicks = 3840;
constexpr int32_t kLastSignaturePosition = 0x7F000000;
constexpr uint8_t kTimeSignatureStatus = 0x10, kKeySignatureStatus = 0x20, kGlobalMarkStatus = 0x70;
constexpr int kDenominatorCodes = 7, kDivisionCodes = 15, kMaxGroups = 6;

// Time signature flags.
constexpr uint8_t kSigHidden = 0x01, kSigCommonTime = 0x02, kSigGrouping = 0x04, kSigCompound = 0x08;
constexpr uint8_t kKeyCMajor = 7;
constexpr int kSignaturesChanged = 526, kGlobalMarksChanged = 533;

// Ticks of a note value (denominator codes 0-6: whole to 64th); 0 for other codes.
int32_t NoteValueTicks(int code);
// Ticks of a division code (0-14); codes beyond count as 14.
int32_t DivisionTicks(int code);
int32_t DivisionDenominator(int code);
// The current song's default division code (its byte 240); 0 without a song.
int SongDefaultDivision();

// What is in effect at a position or bar (lengths in position units).
struct SignatureInfo {
    int32_t relative_position = 0; // of the time signature, relative to the sequence
    int32_t position = 0;          // of the time signature
    uint8_t numerator = 4, denominator_code = 2;
    int32_t beat_length = 0, bar_length = 0, division_length = 0, pulse_length = 0;
    uint8_t grouping[kMaxGroups + 1] = {}; // zero-terminated
    uint32_t grouping_word = 0;
    int16_t bar_index = 0;
    Addr time_event = 0; // 0: the default record
    uint8_t flags = 0;
    uint8_t key_value = kKeyCMajor, key_byte2 = 0;
    int32_t key_position = 0;
    Addr key_event = 0;
    int32_t next_time_relative = kLastSignaturePosition, next_key_relative = kLastSignaturePosition;
    int32_t next_time = kLastSignaturePosition, next_key = kLastSignaturePosition;
    int32_t next_event = kLastSignaturePosition;
    int16_t mark8_value = 0;
    int32_t mark8_position = 0;
    Addr mark8_event = 0;
    int32_t markL_position = 0;
    Addr markL_event = 0;
};
constexpr uint32_t kAtTimeSignature = 0x04, kAtKeySignature = 0x02, kAtBarMark = 0x10;

// positionOrBar >= 0: a position relative to the sequence; negative: the negated bar index.
// sequence >= 0: that sequence's list and offset; -2: the engine's song; other negative values:
// the current song's list 0 at offset 0. Answers the kAt... bits of a position request.
uint32_t ComputeBarPositionAt(int32_t positionOrBar, int32_t sequence, SignatureInfo* info);

// The signature in effect as the position formatters and grids read it (lengths in ticks).
struct CurrentSignatureState {
    Addr event = 0;
    int32_t beat_ticks = 960, bar_ticks = 3840, division_ticks = 240;
    int16_t bar_index = 0;
    int32_t position_from_bar1 = 0; // the signature's position minus bar 1
    int32_t sequence_offset = 0;
};
struct SignatureGlobals {
    CurrentSignatureState current;
    // The current window's sequence header when the window shows one sequence (the window layer
    // installs it); 0 otherwise.
    Addr (*current_window_sequence)() = nullptr;
    // Posts an internal message about the current song (the view engine installs it).
    void (*post)(int code, int32_t subject) = nullptr;
};
SignatureGlobals& Signatures();
void ResetSignatureGlobals();

// With a sequence header its list and offset are used (offset 0 when context points into the song
// header between its bytes 420 and 652); without one the current window's sequence, or list 0.
void SelectSignatureAt(int32_t positionOrBar, Addr sequenceHeader, Addr context);
void SelectSignatureAtSequence(int32_t position, int32_t sequenceNumber);
void SelectSignatureAtBar(int32_t barIndex, Addr context);

// The signature list object n of the current song, or 0 when it is missing.
Addr SignatureListObject(int32_t list);

// Inserting: the new event (its address at return), or 0 when refused.
Addr InsertSignatureEvent(int32_t list, int32_t position, int numerator, int denominatorCode,
                          int divisionCode, uint8_t flags, bool post);
Addr InsertSignatureEventEx(int32_t list, int32_t position, int numerator, int denominatorCode,
                            int divisionCode, uint8_t flags, bool post, const uint8_t* grouping);
Addr InsertKeySignatureEvent(int32_t list, int32_t position, int keyValue, bool post);
Addr SetGlobalMark(int32_t list, int32_t position, int value, bool post);
// Up to six groups into the fourth unit (made when makeRoom and it is missing): 1 when written.
int SetSignatureGrouping(const uint8_t* grouping, Addr event, bool makeRoom);
// The groups (7 bits each) up to the first 0, zero-terminated; the count (0 without a fourth unit).
int GetSignatureGrouping(uint8_t* out, Addr event);

int NormalizeSignatureList(int32_t list, bool keepAll);
inline int NormalizeSignatures(int32_t list) {
    return NormalizeSignatureList(list, false);
}
// 3 numerator or denominator differ; 0 neither has a grouping or both are equal; else 2 when
// either prints its grouping, 1 when not.
int CompareSignatures(Addr a, Addr b);
int DeleteSelectedSignatures(uint32_t table, int32_t list, bool post);
void DeleteSignaturesInRange(int32_t list, int32_t from, int32_t to);
void ShiftSignatureEvents(int32_t list, int32_t from, int32_t delta);
void InsertTimeInSignatureList(int32_t list, int32_t from, int32_t to, bool post);
void RemoveTimeInSignatureList(int32_t list, int32_t from, int32_t to, bool post);
int FindBestDenominator(int32_t lengthTicks, int startCode, int maxDenominator);
// Asks whether to add numerator/denominator at position; on "Add" inserts it into list 0.
void AskAddSignatureChange(int32_t position, int numerator, int denominatorCode);
// List 0 of the current song back to 4/4 from bar 1 and C major.
void ResetSignatureList();
// A loaded song's signatures that would give no bar length read as 4/4: answers how many changed.
int RepairLoadedSignatures(int32_t list);

// Reading one signature event.
int SignatureNumerator(Addr event);
int SignatureDenominatorCode(Addr event);
int32_t SignatureBarTicks(Addr event); // 0 for a signature that gives no bar

// Convenience for the position texts and grids: the signature in effect at a position of the
// song's list (start, bar index and lengths in ticks) and the musical place of a position.
struct SignatureContext {
    int32_t start = kBar1;
    int32_t first_bar = 0; // the bar index of the signature: bars from bar 1
    int32_t numerator = 4;
    int32_t denominator_code = 2;
    int32_t bar_length = 3840;
    int32_t beat_length = 960;
};
SignatureContext SignatureContextAt(int32_t position);
struct BarPosition {
    int32_t bar = 0; // from 0 at bar 1
    int32_t beat = 0, division = 0, tick = 0;
    int32_t bar_start = kBar1;
};
BarPosition BarPositionAt(int32_t position, int32_t divisionTicks);

// The Time Signature dialog's copy of a signature and its beat-grouping text.
struct TimeSignatureEdit {
    int numerator = 4;
    int denominator_code = 2;
    int division_code = 0;
    uint8_t flags = 0;
    uint8_t grouping[8] = {};
};
// The grouping as the dialog shows it: the groups joined by '+'.
std::string GroupingText(const uint8_t* grouping);
// A typed grouping: each digit 1-9 is a group (eight at most), "/n" names a denominator (a power
// of two up to 32, taken unless the denominator is a whole note). A non-zero sum becomes the
// numerator; an empty grouping clears the grouping and compound flags.
void ApplyGroupingText(TimeSignatureEdit& edit, std::string_view text);
// The OK step: the common-time flag stays only on 4/4 and 2/2, the grouping flag is set exactly
// when the groups sum to more than 0, and at most six groups are kept.
void FinishTimeSignatureEdit(TimeSignatureEdit& edit);

// Installs the score's signature services into the song model (the reset of a new song's list).
void InstallSignatureServices();

} // namespace mizar::score
