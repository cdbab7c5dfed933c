#pragma once
// Writing the playback parameters of launches into the events they play, so that a sequence
// sounds the same with neutral launches. GUI thread only, current song.
#include "song/arena.h"

#include <cstdint>

namespace mizar::song {

// Flags of ApplyPlaybackParameters.
constexpr uint32_t kApplyClearOwn = 1;          // clear the notes' +10 and the sequences' own parameters
constexpr uint32_t kApplyVelocityPitchLength = 2;
constexpr uint32_t kApplyDelay = 4;
constexpr uint32_t kApplyChannel = 8;           // channel messages take the launch object's channel
constexpr uint32_t kApplyChannelAsked = 32;     // the same, once the user agreed
constexpr uint32_t kApplyLoopsToCopies = 16;    // looped launches become copies first
constexpr uint32_t kApplyLoopsAsAliases = 64;   // the copies are aliases
constexpr uint32_t kApplyKeepNoteEnds = 0x80;   // notes end inside sequences that ask for it
constexpr uint32_t kApplyBoundedLoopsOnly = 0x100; // only loops another launch on their track ends
constexpr uint32_t kApplyKeepTranspose = 0x200; // transposition stays in the launches
constexpr uint32_t kApplyKeepVelocity = 0x400;  // velocity offset and gate stay in the launches

// The velocity under a dynamics step and the length under a gate step (0..15; 6 is neutral).
int DynamicsVelocity(int velocity, int step);
int32_t GateLength(int32_t length, int step);

// Applies `unit` (six bytes as at +18 of a launch) to the events of sequence n (at the top level
// only the selected ones) and, through every sequence launch, the launch's own unit combined with
// it to what that launch plays; each sequence once, aliases left alone. The launches' units are
// reset to neutral. Answers the number of events changed.
int ApplyPlaybackParameters(int32_t n, uint32_t flags, bool top, const uint8_t* unit);
// Replaces a looped launch of `folder` (its loop cleared) by copies, or aliases, of its sequence
// one after another up to the loop's end: the next launch on its track, else the folder's end;
// the last copy is shortened to fit. Answers the copies made.
int LoopsToCopies(int32_t folder, Addr launch, bool as_aliases);

// The channel question of kApplyChannelAsked is asked once; this arms it for the next run.
void RearmChannelQuestion();

} // namespace mizar::song
