#pragma once
// The audio configuration applied to the running drivers: channel use recounted, every driver
// channel state matched with its record, the sends, EQ bands and inserts the driver keeps for it
// made, updated and removed through the slot's callbacks, and every value pushed. GUI thread; the
// driver callbacks may call back in, which the in-progress word shows.
#include <cstdint>

#include "audio/engine/driver_slots.h"

namespace mizar::audio::config {

// What the apply asks of other subsystems; a null entry does nothing (answers 0 / false).
struct AudioApplyServices {
    int8_t (*transport_state)() = nullptr; // the engine's transition state byte (0 idle)
    bool (*has_song)() = nullptr;
    // The live instrument (the channel state of the song's selected object, null to clear).
    void (*set_live_instrument)(AudioChannelState*) = nullptr;
    AudioChannelState* (*selected_instrument)() = nullptr;
    void (*reload_channel_setup)(AudioDriverSlot*) = nullptr; // the driver re-reads its channels
    void (*reread_routing)(AudioDriverSlot*) = nullptr;
    void (*state_updated)(AudioChannelState*) = nullptr;
    void (*post_notice)(int32_t value) = nullptr; // message 558 to the current window
    bool remove_missing_eq = false;               // the engine preference
    bool live_preference = false;                 // preference bit 0 of the live-state choice
};
AudioApplyServices& AudioApplyServicesOf();

struct AudioApplyState {
    int in_progress = -1;    // the mode while a pass runs its recount, -1 otherwise
    int published = -1;      // the mode of the last pass (6 counts as 1)
    uint32_t changed = 0;    // families whose channel use changed in the last pass
    int name_widths[4] = {}; // cached channel-name widths of audio objects, cleared on a change
    int passes = 0;
};
AudioApplyState& AudioApply();
// The field the current apply's caller changed; the driver layer clears it when it refuses the
// change (after writing the field's invalid value).
uint8_t*& AudioApplyToken();

// Modes: 0 values only, 1 and 6 values with the channel set-up re-read where the use changed, 2
// after a song load, 3 and 4 release, 5 full. Answers 0, or -1 when the token's change was refused.
int32_t AudioConfigApplyToDrivers(int family, int mode, uint8_t* token, int32_t notice);
inline int32_t AudioConfigApplyAll() {
    return AudioConfigApplyToDrivers(-1, 5, nullptr, 0);
}
// Pushes every state of the family's slot; without the block, in the no-record form.
void AudioConfigPushFamily(int family, bool with_block);
// The state that takes a Track state's values while the transport is in transition; null for none.
AudioChannelState* AudioLiveStateOf(AudioChannelState* state, int8_t transition, bool preference);
// A fader controller event (3..127) applied to a channel in use: stored in its record, then sent
// to its driver states (the live state during a transport transition), its send and EQ states
// and, for plug-in parameters (64..127), to the insert state that owns the parameter with the
// event's sample offset in place of the shifted value. Answers the change flags (0: nothing).
uint32_t AudioFaderEventApply(AudioDriverSlot* slot, uint8_t* header, uint8_t* channel, int controller,
                              int value, uint32_t fine = 0, int32_t sample_offset = -1);
// A channel's volume, pan, mute and solo bytes (with `secondary` its secondary level too) as its
// record holds them now, sent to its driver states as a fader change of them is (read
// atomically: the engine thread writes them while it plays a strip's automation back). Answers
// whether a state took them. Allocates nothing: the audio block calls it.
bool AudioStripLevelsPush(AudioDriverSlot* slot, uint8_t* header, uint8_t* channel, bool secondary = false);
// The channel's marked sends, EQ bands, insert bypasses and surround values (kPlayed... bits of
// played_levels.h) as its record holds them now, sent to their driver states as their fader
// events send them. A switched insert's window redraws its switch; with `switched` (the audio
// block, where no window state is touched) the bypass bits of the switched inserts are added there
// instead, for AudioStripBypassShow on the GUI thread.
bool AudioStripPartsPush(AudioDriverSlot* slot, uint8_t* header, uint8_t* channel, uint32_t parts,
                         uint32_t* switched = nullptr);
void AudioStripBypassShow(AudioDriverSlot* slot, uint8_t* header, uint8_t* channel, uint32_t bypasses);
// Parameter `index` (0-based) of the channel's insert number `insert` set to `value`, a fraction
// of 0x7f000000 in the parameter's steps, as a plug-in window's field sets it; a parameter the
// user holds keeps its value. Answers whether the plug-in took a new value. Without `show` (the
// audio block) the window's field is left for AudioStripParameterShow on the GUI thread.
bool AudioStripParameterPush(AudioDriverSlot* slot, uint8_t* header, uint8_t* channel, int insert, int index,
                             uint32_t value, bool show = true);
void AudioStripParameterShow(AudioDriverSlot* slot, uint8_t* header, uint8_t* channel, int insert, int index);
// Frees a slot's sub-states (the slot goes away).
void AudioSlotSubStatesClear(AudioDriverSlot* slot);

} // namespace mizar::audio::config
