#pragma once
// The callbacks through which the song's mixer settings reach a running driver: the slot's meter,
// start-check and send-route callbacks and each channel state record's update (volume code 7,
// pan code 10) and route callbacks. GUI thread (the meter callback also from the audio idle).
#include <cstdint>

#include "audio/engine/driver_slots.h"

namespace mizar::audio {

constexpr int16_t kCodeVolume = 7;
constexpr int16_t kCodePan = 10;

// Left and right gains of a 31-bit gain `g` at pan p (0..127, 64 centre).
void AudioPanLaw(int32_t g, int32_t pan, int32_t* left, int32_t* right);
// The gain a volume byte stands for: the kept 31-bit gain when its top byte is the volume.
int32_t AudioGainOfVolume(int32_t volume, int32_t gain);

int32_t AudioSlotMeterLevel(AudioDriverSlot* slot, int16_t type, int16_t index, int16_t side);
// The meter of the input a track channel (type 64, or a stereo track's record) records from, the
// side's input of a stereo pair; 0 for other channels or before the family's meters refreshed.
int32_t AudioSlotTrackInputLevel(AudioDriverSlot* slot, int16_t type, int16_t index, int16_t side);
int32_t AudioSlotStartCheck(AudioDriverSlot* slot, int32_t value);
int32_t AudioFamilyHardwareMonitoring(AudioDriverSlot* slot, const AudioChannelState* record);

int32_t AudioTrackLevelUpdate(AudioChannelState* r, int16_t code, int32_t value, int32_t gain);
int32_t AudioInputLevelUpdate(AudioChannelState* r, int16_t code, int32_t value, int32_t gain);
int32_t AudioChannelLevelUpdate(AudioChannelState* r, int16_t code, int32_t value, int32_t gain);
int32_t AudioOutputLevelUpdate(AudioChannelState* r, int16_t code, int32_t value, int32_t gain);
int32_t AudioBusLevelUpdate(AudioChannelState* r, int16_t code, int32_t value, int32_t gain);

int32_t AudioInputRouteUpdate(AudioChannelState* r, const RoutingTarget* target);
int32_t AudioAuxRouteUpdate(AudioChannelState* r, const RoutingTarget* target);
int32_t AudioBusRouteUpdate(AudioChannelState* r, const RoutingTarget* target);
int32_t AudioInstrumentRouteUpdate(AudioChannelState* r, const RoutingTarget* target);

// The audio configuration's lookup of a routing target in a family (the mixer installs it): the
// target's configuration type (64..77) and index; false when it does not resolve.
using AudioRouteLookupFn = bool (*)(int family, const RoutingTarget*, int16_t* type, int16_t* index);
void AudioRouteLookupInstall(AudioRouteLookupFn lookup);
// The source that an Aux channel's configuration names (the mixer installs the lookup): a
// channel by configuration type and index, or output `output` (2 and up) of a running plug-in of
// the channel of configuration type `type`. False when it names nothing that exists.
class PluginInterface;
struct AudioAuxSource {
    int16_t type = 0, index = -1;
    PluginInterface* plugin = nullptr;
    int16_t output = -1;
};
using AudioAuxSourceFn = bool (*)(int family, const RoutingTarget*, AudioAuxSource*);
void AudioAuxSourceLookupInstall(AudioAuxSourceFn lookup);

// First destination of a target (second through `second`); both -1 when it does not resolve.
int16_t AudioChannelRouteTarget(AudioDriverSlot* slot, const RoutingTarget* target, int16_t* second);

// Pauses the engine at most once per configuration pass (the slot's pause mark).
void AudioPauseOnce(AudioDriverSlot* slot);
// The configuration pass forgets the pending pause at its start and resumes it at its end.
void AudioConfigPassPauseBegin();
void AudioConfigPassPauseEnd();

// A send of a channel record: its slot number, the levels it keeps and its destinations.
struct AudioSendItem {
    AudioChannelState* owner = nullptr;
    int16_t send_slot = 0;
    int16_t level = 255;   // the level byte last sent (255: none yet)
    int16_t fader = 0;     // nonzero: the send is not scaled by the channel volume
    int16_t combined = -1; // with capability 0x400: the scaled level last sent
    int16_t first = -1, second = -1;
};
int32_t AudioSendUpdate(AudioSendItem* item, int16_t code, int32_t value);
// Routes a send to the driver channel of its target (resolved by the route lookup); answers
// whether the send has a destination. A change of the fader byte resets the kept levels.
int32_t AudioSendRouteUpdate(AudioSendItem* item, const RoutingTarget* target, int16_t fader);
// The same for a destination the caller resolved: the driver state of (type, index), none when
// index is negative; `stereo_target` as the target's stereo flag.
int32_t AudioSendRouteToChannel(AudioSendItem* item, int16_t type, int16_t index, bool stereo_target,
                                int16_t fader);

} // namespace mizar::audio
