#pragma once
// Strip values the MIDI engine thread plays into channel records (track automation, controllers
// through an Audio Object) reach the drivers at the audio engine's next block: the engine thread
// writes the record's byte and marks the channel here, and the block, at its start and before it
// mixes, takes the marks and pushes each marked channel's values to its driver states. The marks
// are atomic bits, so any thread may set them and none waits; a channel marked again before the
// block is pushed once, as it is then. Sends, EQ bands, insert bypasses, the secondary level and
// the surround values are marked the same way, per part of the channel. Plug-in parameters have
// no byte in the channel record: their values wait in a table, the latest value of each
// parameter, until the block sets them on the plug-in. What may not be done on the audio thread
// is left to the GUI's audio idle pass: a solo (the family's solo is worked out again, which
// allocates) and showing what the block set (a plug-in window's field, an insert's switch). While
// no block runs (no device streams), the idle pass pushes the values itself.
#include <cstdint>

namespace mizar::audio::config {

// Slots of a family with a mark of their own; those above share one, which pushes them all.
constexpr int kPlayedSlotMarks = 1024;

// Any thread: the channel in configuration slot `slot` (0-based) of the family took a new
// volume, pan (a stereo channel's balance) or mute.
void AudioStripPlayedLevels(int family, int slot);
// Any thread: a channel of the family took a new solo (the family's solo is worked out again).
void AudioStripPlayedSolo(int family);
// Parts of a channel besides its levels: sends 0..7, EQ bands 0..3 (in sub-item order), the
// bypass of inserts 0..7, the secondary level and the surround values.
constexpr uint32_t kPlayedSend0 = 1u << 0, kPlayedEq0 = 1u << 8, kPlayedBypass0 = 1u << 12,
                   kPlayedSecondary = 1u << 20, kPlayedSurround = 1u << 21;
constexpr uint32_t kPlayedSends = 0xffu * kPlayedSend0, kPlayedEqs = 0xfu * kPlayedEq0,
                   kPlayedBypasses = 0xffu * kPlayedBypass0;
// Any thread: those parts of the channel in slot `slot` took new values in its record.
void AudioStripPlayedParts(int family, int slot, uint32_t parts);
// Any thread: parameter `index` (0-based) of the channel's insert number `insert` is to take
// `value`, a fraction of full scale (0x7f000000) whose top byte is the 7-bit value. False when
// the table has no room for another parameter (the value is dropped and counted; the first drop
// of a run is reported as the engine's "too much automation" error through the family's driver).
constexpr int kPlayedParameterSlots = 4096;
bool AudioStripPlayedParameter(int family, int slot, int insert, int index, uint32_t value);
// Parameter values refused because the table was full.
uint32_t AudioStripPlayedRefused();
// Audio block thread, at the block's start (an engine block hook): pushes what was marked, unless
// the GUI holds the states (AudioStripPlayedHold) or the song (the SongLock); the marks then wait
// for the next block. Allocates nothing and takes no lock.
void AudioStripPlayedBlock() noexcept;
// GUI thread (the audio idle pass): works out the marked solos, shows what the blocks set, and
// pushes what is still marked when no block ran since the last pass. Answers the channels pushed
// or shown (a family's solo counts one).
int32_t AudioStripPlayedApply();
// GUI thread: while one lives the blocks push nothing; taking it waits for a block that pushes.
// Held by everything that makes, moves or frees the driver states the blocks push to.
class AudioStripPlayedHold {
public:
    AudioStripPlayedHold();
    ~AudioStripPlayedHold();
    AudioStripPlayedHold(const AudioStripPlayedHold&) = delete;
    AudioStripPlayedHold& operator=(const AudioStripPlayedHold&) = delete;
};
// Whether anything waits for the next block or pass.
bool AudioStripPlayedPending();
// Drops every mark and every waiting parameter; only while no thread plays into the strips.
void AudioStripPlayedReset();

} // namespace mizar::audio::config
