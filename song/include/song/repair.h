#pragma once
// Structure checks and repair of a song's folder tree: master pointers that point outside the
// object area, launches of free or twice-launched sequences, damaged launch events, old audio
// region launches and sequences that no root reaches. The song reader runs RepairAfterLoad on every
// song it opens; the trash is emptied through EmptyTrash. GUI thread only, current song.
#include <cstdint>

#include "song/arena.h"

namespace mizar::song {

// What the repair needs of the audio files: fill the two units inserted at +24 of an old audio
// region launch for the crossfade format (+27 already holds the marker 188); false when the
// launch's region does not exist (the launch is then deleted). Null: the units stay as inserted.
struct RepairHooks {
    bool (*convert_region_launch)(Addr launch) = nullptr;
    // The block check of table 1944, whose audio configuration blocks only their owner can size:
    // damaged ones are reported and reset. Null: the table is left as it is.
    void (*check_audio_config_blocks)() = nullptr;
};

// Answers kept for one repair pass.
struct RepairState {
    int method = 0;               // 0 not asked, 1 Capsulate, 2 Repair
    bool region_notice = false;   // the crossfade conversion notice is still to be shown
    int question_allowance = 8;   // header questions left in this pass
    int unused_block_answer = -1; // -1 ask, 0 cancel, 1 delete
    bool block_check = false;     // bit 3 of the program option word: the block check on load
    bool trim_quietly = false;    // the block check removes surplus bytes without asking
    int launches_removed = 0;     // of the last pass, for callers and tests
    int sequences_dropped = 0;
    uint32_t circular_deadline = 0; // tick count before which the circular alert stays quiet
    bool circular_armed = false;    // a deadline has been set
    RepairHooks hooks;
};
RepairState& RepairModel();

// Every master pointer from the header's end up to the null object that points below the null
// object, above the record sequence or to an odd address is set to the null object; the root folder
// field becomes 4. Answers the number of pointers reset.
int ValidateMasterPointers();
// 0 when sequence n's visit mark was set (it is taken now), 1 when it was taken already.
int TakeSequenceMark(int32_t n);
// 1 when the header at `header` (an object of the sequence table) is sound; 0 when damaged and
// refused or freed (with the question of its problem).
int CheckSequenceHeader(Addr header);
// The repair pass after a song was read (see the file comment).
void RepairAfterLoad();
// The block check: every object's extent against its size by content, asking once (with the
// answer kept for the pass) before unused bytes or unreadable objects are removed; with
// trim_quietly, bytes behind an object's content go without a question. False when the user
// cancelled.
bool CheckObjectBlocks(bool trim_quietly);
// Shows `text` when the tick count has passed `deadline` (or none is set yet), then sets the
// deadline 2000 ms ahead. Answers the chosen button, 0 when nothing was shown.
int AlertThrottled(uint32_t& deadline, bool& armed, const char* text);
// Sets bits 0 and 1 of +32 of every object of a table (free slots name the null object, which is
// marked too); answers the number of slots.
int MarkAllObjectsOfTable(uint32_t table);
// 0 on the first visit of an object (its mark is taken now); 1 on a later visit, after the
// circular-structure alert (at most once per 2000 ms, none while alerts are quiet).
int ReportCircularStructure(Addr object);
int VisitTableObject(uint32_t table, int32_t n);
// When sequence n's header is damaged: asks, and on Repair deletes what n launches and n itself
// and creates it again empty (the trash through CreateTrash). Answers 1 when n was sound.
int OfferSequenceRepair(int32_t n);
// Deletes sequences left unreached after a walk: asks once unless mode is 1.
void StructureCheck(int mode);
// The whole check: a walk from the roots (root folder, trash, hidden folder, top and undo
// sequence) through launches takes the marks of what they reach, then StructureCheck(mode).
void RunStructureCheck(int mode);
// Empties the trash (sequence 0): its launches are deleted with their sequences. Answers the
// trash's slot state when it is not 0, else 0.
int EmptyTrash(bool report);

} // namespace mizar::song
