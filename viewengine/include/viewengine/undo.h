#pragma once
// Undo and redo of song edits. Before an edit changes anything, the objects it will change are
// copied into a snapshot song of their own; afterwards the snapshot is stored inside the edited
// song as a step of its undo table, so the history travels with the song file. Undoing a step
// applies its snapshot and replaces it by a snapshot of what it undid (the redo step).
// GUI thread only.
#include <cstdint>
#include <string>
#include <vector>

#include "song/arena.h"

namespace mizar::view {

// What a step holds.
enum UndoType : uint16_t {
    kUndoNone = 0,
    kUndoCleared = 1,             // clears the pending step
    kUndoSequence = 2,            // one sequence
    kUndoTwoSequences = 3,        // two sequences (index and argument)
    kUndoAudioSequence = 4,       // a sequence with what it launches, and the audio files
    kUndoSequenceDeep = 5,        // a sequence with what it launches
    kUndoSequenceAndTempo = 7,    // a sequence with what it launches, and the tempo list
    kUndoTempoEntry = 8,          // one tempo object (argument)
    kUndoEnvironment = 9,         // the environment
    kUndoEnvironmentObjects = 10, // the environment (an object edit)
    kUndoScoreFormat = 11,        // one score format (index)
    kUndoTempoLists = 12,         // tempo, signature and marker lists with type 4's sequence
    kUndoGlobalTrack = 13,        // one global track list (index)
    kUndoEditorData = 14,         // one editor set (argument), with type 4's sequence when index >= 0
    kUndoAudioConfig = 18,        // the audio configuration
    kUndoAudioPool = 19,          // the audio files alone
    kUndoAudioConfigAndSequence = 20,
    kUndoScoreStyles = 22, // the score style table (the score window's staff drags)
};

constexpr uint32_t kSnapshotStartSize = 41984;
constexpr uint32_t kStepHeadSize = 320; // the step record before the snapshot image
constexpr uint32_t kStepMarker = 0x1234;
constexpr uint32_t kStepTextBytes = 128;
constexpr uint32_t kUndoTimeEpoch = 944092800u; // 1999-12-02 00:00:00 UTC
constexpr int kUndoTextMax = 199;

// Offsets inside a step record (after its 16-byte object head).
namespace step {
constexpr uint32_t kMarker = 16;
constexpr uint32_t kTime = 20;
constexpr uint32_t kType = 24;
constexpr uint32_t kIndex = 26;
constexpr uint32_t kArgument = 30;
constexpr uint32_t kText = 38;
constexpr uint32_t kScreenset = 308;
} // namespace step

struct PendingUndo {
    uint16_t type = kUndoNone;
    int32_t index = 0;
    int32_t argument = 0;
    song::SongArena* snapshot = nullptr;
    uint32_t snapshot_generation = 0; // the song model's generation the snapshot was made in
};

struct UndoState {
    PendingUndo pending;
    std::string pending_text; // what the next step will be called
    std::string last_text;    // the text of the last prepared step
    std::string undo_item;    // the Edit menu's Undo item
    std::string redo_item;    // the Edit menu's Redo item
    int preferred_steps = 30; // history length kept after each store
    int reduced_steps = 5;    // what a memory shortage trims the history to
    int remembered_step = 0;  // -1 after a shortage warning for a missing history
    int trims_left = 0;
    uint32_t snapshot_size = 0;    // the size the last snapshot needed
    uint32_t (*clock)() = nullptr; // seconds since the Unix epoch; the system clock when null
    bool protection_check = true;  // off while an operation has already asked
    bool protection_ask = true;    // ask about protected tracks; refuse silently when off
    void (*notify_surface)(int parameter) = nullptr; // the control surfaces hear of every MakeUndo
    std::string menu_text; // the Edit menu's first item: a blank, the text, a tab and the key
    void (*install_undo_item)(const std::string& text) = nullptr; // puts it into the menu
    // An undo or redo put back sequences, tempos or audio files: audio playback is organised again.
    void (*playback_restored)() = nullptr;
    // An undo or redo put the score styles back: the sequences take their styles' staves again.
    void (*score_styles_restored)() = nullptr;
    // Counts steps made, undone and redone: a run of changes that shares one step sees another.
    uint32_t history_changes = 0;
};
constexpr int kUndoCommand = 761;

UndoState& Undo();
// The pending step's snapshot; null when there is none or a song model reset freed it.
song::SongArena* PendingUndoSnapshot();
// The audio file pool's routines (the pool sits beside the view engine): the mixdown list is
// emptied by every step that takes the pool, the entries come back with their run-time state
// kept, and undoing a mixdown asks about the files it made. They outlive ResetUndo.
struct UndoAudioHooks {
    void (*clear_mixdown_list)() = nullptr;
    int (*restore_entries)(song::SongArena* snapshot) = nullptr;
    bool (*ask_delete_mixdown)() = nullptr;
    // The song's audio configuration was put back by an undo or redo: the drivers take it.
    void (*config_restored)() = nullptr;
};
UndoAudioHooks& UndoAudio();
// Gives the environment's Clear command its undo step, undo text, messages and change mark, and
// the clipboard the environment's own paste.
void InstallEnvironmentUndoHooks();
// Frees the pending snapshot and puts every field back as at start (tests, song close).
void ResetUndo();

// Result 0 go ahead, 1 the user cancelled (the caller must not edit), -1 no snapshot (the edit
// may go ahead without a step).
int MakeUndo(int type, int32_t index, int32_t argument);
inline int MakeUndoStep(int type, int32_t index) {
    return MakeUndo(type, index, 0);
}
inline int MakeUndoWithArg(int type, int32_t index, int32_t argument) {
    return MakeUndo(type, index, argument);
}

// Drops the prepared step of an operation that changed nothing, so that no step is stored for it
// (and the steps to redo stay).
void DiscardPendingUndo();

// Adds one more sequence to a pending step of type 2, 3, 4, 5 or 12; with none pending it starts
// a type-2 step. Answers whether the snapshot overflowed (and had to grow or gave up).
bool AddSequenceToUndo(int32_t sequence);

// Adds the song's whole environment to a pending step of type 2, 3, 4 or 5, for an edit of
// sequences that copies objects into the environment too: undo and redo then put it back with
// them. Answers whether the step carries it.
bool AddEnvironmentToUndo();

// A step for the sequence the current editor window shows.
int MakeUndoCurrentWindow(int type);

// Null or empty clears the text; leading blanks are skipped; cut at 199 characters and at '|'.
void SetPendingUndoText(const char* text);
// The Edit menu's Undo item from the pending text ("Undo " in front unless already there).
void UpdateUndoMenuText();
// The Edit menu's first item: a blank, the text up to a tab (192 characters at most), a tab and the
// Undo command's key, within 199 characters.
void SetUndoText(const std::string& text);
// The Undo and Redo items from the current song's history.
void UpdateUndoRedoMenus();

// The history of the current song.
int UndoStepCount();
int UndoCurrentStep();
std::string UndoStepText(int n);
uint32_t UndoStepTime(int n);

// Stores the pending snapshot as step n, or for n <= 0 right after the current step (deleting
// every step from there on first). Answers the step number or -1.
int StoreUndoStep(const std::string& text, int n);
// Ends an operation that prepared a step: stores it and trims the history.
void UndoTrimForMemory();
// Replaces the song's four-unit marker sequence (header offset 1880) by a fresh one; the
// reference is -1 when none could be made. The new one takes none of the numbers in `avoid`
// (those an undo step is about to put back).
void RenewUndoMarkerSequence(const std::vector<int32_t>& avoid = {});
void TrimUndoHistory(int keep);
// Answers 0 when the history was deleted, 1 when the user kept it.
int DeleteAllUndoSteps(bool ask);

// Both answer whether a step was applied.
bool UndoLastStep();
bool RedoNextStep();
// Applies the pending snapshot to the current song by its type.
bool PerformUndoRedo();

// Loads step n's snapshot into a song of its own, checking the record and the image first;
// null for a missing or damaged step.
song::SongArena* LoadUndoSnapshot(int n, PendingUndo* out, std::string* text);

// A line of the undo history window: "n = " and the step's text with what it changed (the first
// event and how many more, or the environment objects) and, from 20,000 bytes, its size.
std::string UndoHistoryLine(int n);
// A step's time stamp in local time as day.month.year hour:minute.second and two blanks.
std::string UndoTimeStampText(uint32_t stamp);

// The Edit menu's items by number (0 the current Undo item, 1 Cut ... 5 Select All, 6 Redo,
// 7 Undo History, 8 Delete Undo History) and a text's number (-1 when none has it).
std::string EditMenuItemText(int n);
int EditMenuItemIndex(const std::string& text);

// The enable state of the Edit menu's Undo (0), Redo (6), Undo History (7) and Delete Undo
// History (8) items: 1, 0, or -1 when not decided here.
int EditMenuUndoEnableState(int item);
// The first nine Edit items for a window type: 0 no song; 1 in windows with their own Edit menu;
// Cut and Copy 1 (the arrange window's own selection decides there, before this is asked); Paste
// whether the clipboard holds data; the undo items as above; -1 for 4, 5 and above 8.
int EditMenuEnableState(int item, uint16_t window_type, bool clipboard_holds_data);

} // namespace mizar::view
