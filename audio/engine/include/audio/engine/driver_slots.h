#pragma once
// The 13 audio driver family slots, the chain of active slots in the fixed start order, and the
// channel state records that mirror a driver's channels for the mixer. Families are named in
// masks by 1 << family. GUI thread only, except the masks, which the MIDI thread may read while
// families are neither started nor ended (that happens only with playback stopped).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/engine/audio_driver.h"
#include "audio/engine/sample_rate_follower.h"

namespace mizar::audio {

constexpr int kFamilyCount = 13;
constexpr int kFamilyPcAv = 1, kFamilyVs = 3, kFamilyKlangdeck = 5, kFamilyDs2416 = 7, kFamilyDirectIo = 8,
              kFamilyAsio = 9;
// The chain always follows this order.
constexpr int kFamilyStartOrder[6] = {8, 5, 1, 9, 7, 3};

// Configuration channel types and their record sizes (the mixer owns the record tails).
enum ChannelType : int16_t {
    kTypeTrack = 64,
    kTypeInput = 65,
    kTypeAux = 66,
    kTypeInstrument = 67,
    kTypeOutput = 68,
    kTypeBus = 69,
    kTypeMaster = 70,
    kTypeStereoFirst = 72, // 72..77 are the stereo forms of 64..69
    kTypeStereoLast = 77,
};
constexpr int kChannelListCount = 7;
// Sub-types of Instrument channels, the high half of their channel word.
constexpr uint16_t kChannelReWire = 1, kChannelSoftwareInstrument = 2;
constexpr int32_t kRecordSizeTrack = 830, kRecordSizeInput = 176, kRecordSizeAux = 176,
                  kRecordSizeInstrument = 830, kRecordSizeOutput = 172, kRecordSizeBus = 172,
                  kRecordSizeMaster = 164;

// Slot flags learnt from Query at start-up.
constexpr uint32_t kSlotFlag17 = 0x1, kSlotFlag18 = 0x2, kSlotReadsFiles = 0x4, kSlotWritesWords = 0x8,
                   kSlotStereoFiles = 0x10, kSlotFlag38 = 0x20, kSlotFlag36 = 0x40, kSlotAnyRate = 0x80,
                   kSlotRateOffsets = 0x100, kSlotFlag43 = 0x400, kSlot16BitFiles = 0x800,
                   kSlot24BitFiles = 0x1000, kSlotFlag42 = 0x2000, kSlotAiffFiles = 0x4000,
                   kSlotPreFaderMeters = 0x8000, kSlotFlag57 = 0x10000;

struct AudioDriverSlot;
struct AudioSendItem;
struct InsertRecord;
struct ChannelPlayback;
struct ChannelPlaybackDeleter {
    void operator()(ChannelPlayback* p) const;
};
// Owns a channel's play data; a copy of a record starts without any.
struct ChannelPlaybackHolder {
    std::unique_ptr<ChannelPlayback, ChannelPlaybackDeleter> p;
    ChannelPlaybackHolder() = default;
    ChannelPlaybackHolder(const ChannelPlaybackHolder&) {}
    ChannelPlaybackHolder(ChannelPlaybackHolder&&) = default;
    ChannelPlaybackHolder& operator=(const ChannelPlaybackHolder& o) {
        if (this != &o) p.reset();
        return *this;
    }
    ChannelPlaybackHolder& operator=(ChannelPlaybackHolder&&) = default;
};

// A routing target of the song: what a channel's route callback is called with.
struct RoutingTarget {
    int16_t output = 0; // -2 names the surround output
    int16_t input = 0;
    int8_t pair = 0;
    bool stereo = false;
    // The configuration record the target was made from, which the lookup reads the numbering
    // of; none for a bare output number.
    const void* owner = nullptr;
};

using RecordUpdateCallback = int32_t (*)(AudioChannelState*, int16_t code, int32_t value, int32_t gain);
// A driver state's parameter entry: (itself, parameter, value, value << 24).
using AudioParamCallback = void (*)(intptr_t target, int parameter, int32_t value, int32_t shifted);

// A send, EQ band or insert of a channel state as the configuration push made it for the driver.
struct AudioSubState {
    AudioChannelState* owner = nullptr;
    int16_t index = 0;
    int8_t kind = 0; // 0 send, 1 insert, 2 EQ band
    int16_t family = 0;
    uint8_t fields[5] = {255, 255, 255, 255, 255};
    bool stay = false;    // kept although its record went
    bool flagged = false; // an EQ state without band, noticed once
    AudioParamCallback param = nullptr;
    intptr_t driver = 0;                      // what the slot's callback made of it
    std::shared_ptr<AudioSendItem> send_item; // a native driver's send, routed and levelled
};
// The sub-states of a channel state, each list sorted by index; a stereo pair's inserts are one
// list the two states share.
struct AudioSubStates {
    std::vector<std::unique_ptr<AudioSubState>> sends, eq, inserts;
    std::shared_ptr<std::vector<std::unique_ptr<AudioSubState>>> stereo_inserts;
};
// Owns a channel's sub-states; a copy of a record starts without any.
struct AudioSubStatesHolder {
    std::unique_ptr<AudioSubStates> p;
    AudioSubStatesHolder() = default;
    AudioSubStatesHolder(const AudioSubStatesHolder&) {}
    AudioSubStatesHolder(AudioSubStatesHolder&&) = default;
    AudioSubStatesHolder& operator=(const AudioSubStatesHolder& o) {
        if (this != &o) p.reset();
        return *this;
    }
    AudioSubStatesHolder& operator=(AudioSubStatesHolder&&) = default;
};
using RecordRouteCallback = int32_t (*)(AudioChannelState*, const RoutingTarget*);

// The driver-side state of one mixer channel. Records of one kind are one block, chained in index
// order through `next`.
class PluginInterface;
// The plug-in a driver slot runs on a Track channel for its audio object (the track DSP), and
// what it keeps to drive it through four 7-bit object parameters.
struct TrackDspState {
    PluginInterface* instance = nullptr;
    int16_t type = -1; // the DSP type last applied
    bool stereo = false;
    int32_t steps[3] = {}; // of plug-in parameters 2, 3 and 1
    int32_t param_count = 0;
    uint8_t last[4] = {255, 255, 255, 255}; // the last 7-bit value sent per object parameter
};

struct AudioChannelState {
    AudioChannelState* next = nullptr;
    AudioDriverSlot* slot = nullptr;
    uint16_t index = 0;
    uint16_t type = 0; // 64..70
    // The driver's channel word, whole: an Instrument channel's sub-type in the high half
    // (kChannelSoftwareInstrument, kChannelReWire) and its number within that sub-type in the low.
    uint32_t word = 0;
    uint16_t family = 0;
    RecordUpdateCallback update = nullptr;
    RecordRouteCallback route = nullptr;
    int16_t input = -2;
    int16_t input_b = -3;
    uint32_t flags = 0;
    int8_t bytes[3] = {-1, -1, -1};
    // Kind-specific tails: Track a 32-bit -1 and a byte -1; Aux a 16-bit -1 and a byte -1;
    // Instrument two bytes -1; Bus a 16-bit -1.
    int32_t tail_word = 0;
    int16_t tail_half = 0;
    int8_t tail_bytes[2] = {0, 0};

    // What the callbacks keep: activity, recording, level, pan and route of the channel.
    int8_t active = 0;
    int8_t recording = 0; // the armed state: positive while the record stream is open
    int8_t state_byte = 0;
    int8_t changed = 0;
    int16_t volume = -1;
    int16_t pan = -1;
    int32_t gain = 0;
    int8_t pair = 0; // the pair (format) value the input object was given
    int16_t output = 0;
    int32_t delay = 0;
    int32_t surround_block = 0;
    // The channel's speaker gains as the surround values of its record last gave them.
    float speaker_gains[9] = {};
    TrackChannel* track_channel = nullptr;   // Track records: the engine's track object ...
    TrackChannel* track_channel_b = nullptr; // ... kept twice
    int32_t standby_word = 0;                // nonzero: a standby recording is pending on the channel
    // Aux records: the source last linked (a driver channel, or a plug-in output with its block).
    int16_t link_kind = 1, link_index = -1;
    void* link_block = nullptr;
    // Track records: the play list and segment queue (made when the first list is published).
    ChannelPlaybackHolder playback;

    // What the configuration push keeps: the objects using the channel, the pair and alternate
    // states, the parameter entry and the record entry the driver installs, the sub-states.
    int16_t use = 0;
    AudioChannelState* partner = nullptr;   // the other state of a stereo pair
    AudioChannelState* alternate = nullptr; // Track: the state that takes over in a transition
    AudioParamCallback param = nullptr;
    int32_t (*record_update)(AudioChannelState*, const uint8_t* record) = nullptr;
    uint8_t solo_safe = 0; // Outputs
    AudioSubStatesHolder subs;
    // The inserts running on the channel: its mono list and the list of the stereo pair it leads.
    InsertRecord* insert_lists[2] = {};
    TrackDspState dsp;
};

using SlotMeterCallback = int32_t (*)(AudioDriverSlot*, int16_t type, int16_t index, int16_t side);
using SlotStartCheckCallback = int32_t (*)(AudioDriverSlot*, int32_t value);
using SlotSendRouteCallback = int32_t (*)(AudioSendItem*, const struct RoutingTarget*, int16_t fader);
using SlotCallback = intptr_t (*)(intptr_t, intptr_t, intptr_t);

struct AudioDriverSlot {
    AudioDriverSlot* next = nullptr;
    AudioDriver* driver = nullptr;
    AudioDriver* driver2 = nullptr; // the same object; stays while the driver word is parked
    AudioDriver* parked = nullptr;
    uint32_t family_bit = 0;
    uint32_t state_word = 0;
    AudioChannelState* lists[kChannelListCount] = {}; // Track, Input, Aux, Instrument, Output, Bus, Master
    std::unique_ptr<AudioChannelState[]> blocks[kChannelListCount];
    int32_t startup_words[2] = {};
    std::unique_ptr<SampleRateFollower> rate_follower; // zero-filled, then initialised
    int32_t wanted_rate = 0;
    int32_t rate_set = 0;
    int32_t last_offset_rate = 0;
    uint32_t channel_caps = 0;
    uint32_t word = 0;
    uint32_t slot_flags = 0;
    int16_t send_count = 0;   // first per-channel count (selector 10, at most 8)
    int16_t insert_count = 0; // second (selector 16, at most 127)
    int16_t dsp_count = 0;    // third (selector 8, at most 4)
    int16_t words16[3] = {};
    void* mixer[3] = {};
    int8_t mixer_byte = 0;
    // The six host callbacks: meter level, start check, send route, track DSP, insert creation,
    // end-of-pass notice.
    SlotMeterCallback meter = nullptr;
    SlotStartCheckCallback start_check = nullptr;
    SlotSendRouteCallback send_route = nullptr;
    SlotCallback track_dsp = nullptr;
    SlotCallback insert_create = nullptr;
    SlotCallback notice = nullptr;
    int16_t counts[kChannelListCount] = {}; // Track, Input, Aux, Instrument, Output, Bus, Master
    int16_t halves[6] = {};                 // Track, Input, Aux, spare, Output, Bus
    int16_t family = 0;
    uint16_t flags16 = 0; // bit 0 pending parameters, bit 7 pause mark
    int8_t own_input_assignment = 0;
    int32_t sync_offset = 0;
    int32_t start_cleared = 0;
    int32_t position_base = 0;
    int32_t position_mode = 0; // handed over while a pre-listen plays; 0 otherwise
    // The configuration push's callbacks: sub-states created or updated (record given) or
    // deleted (none), answering above 0 to keep them; a pass about to start (nonzero skips the
    // slot) and the after-update notice (flags bit 7).
    int32_t (*send_state)(AudioDriverSlot*, AudioSubState*, const uint8_t* send, int16_t outputs) = nullptr;
    int32_t (*eq_state)(AudioDriverSlot*, AudioSubState*, const uint8_t* band) = nullptr;
    int32_t (*insert_state)(AudioDriverSlot*, AudioSubState*, const uint8_t* insert) = nullptr;
    int32_t (*pass_start)(AudioDriverSlot*) = nullptr;
    void (*after_update)(AudioDriverSlot*) = nullptr;
    bool forbids_orphans = false; // EQ states without band are deleted at once
    // Track channels whose record stream is open, bit (index & 31) of word index / 32.
    uint32_t recording_mask[4] = {};
    // The plug-in lists offered to insert slots (236-byte descriptors): the mono list holds its
    // mono, mono-to-stereo and multi-output entries and, behind them, the instruments.
    std::vector<uint8_t> plugin_mono, plugin_stereo;
    int32_t mono_count = 0, stereo_count = 0, mono_stereo_count = 0, multi_count = 0;
    int32_t instrument_first = 0, instrument_count = 0;
    std::vector<std::string> plugin_categories; // per registry index
    int32_t registry_size = 0;
};

// Indexes of `counts` and `lists`.
enum ListIndex { kListTrack = 0, kListInput, kListAux, kListInstrument, kListOutput, kListBus, kListMaster };
constexpr int ListOfType(int type) {
    return type - kTypeTrack;
}

// The driver layer's program-wide state, in one place.
struct AudioDriverState {
    AudioDriverSlot slots[kFamilyCount];
    AudioDriverSlot* chain = nullptr;
    int active_count = 0;
    int first_family = -1;
    int native_count = 0;
    int first_active_global = -1;
    int32_t sample_rate = kDefaultSampleRate; // the current (song) rate
    int disagreeing_rates = 0;
    uint32_t start_overrun_mask = 0;
    int32_t start_counter = 0;
    bool wave_player_ready = false;
    int32_t last_routing = 0;
    uint32_t meter_refreshed_mask = 0; // families whose last meter refresh succeeded
    uint32_t config_changed = 0;       // bit 0: push the audio configuration again
    int busy = 0;                      // raised around family starts and ends
    // The host's disk-scheduler routines handed to every track set-up (play list, record target).
    DiskSchedulerRoutine playlist_routine = HostNoOpRoutine;
    DiskSchedulerRoutine record_target_routine = HostNoOpRoutine;
    // Per family, when installed: handed over instead of the two above.
    DiskSchedulerRoutine family_playlist_routines[kFamilyCount] = {};
    DiskSchedulerRoutine family_record_target_routines[kFamilyCount] = {};
};
AudioDriverState& AudioDrivers();

// Slot table and chain.
const char* AudioDriverFamilyName(int family);
bool AudioFamilyHasNativeEngine(int family);
bool AudioFamilyIsNative(int family);
AudioDriverSlot* AudioDriverSlotByFamily(int family);
AudioDriverSlot* AudioDriverChainHead();
AudioDriver* AudioDriverOfFamily(int family);
void AudioDriverChainRebuild();
void AudioDriversPark(int unpark);
void AudioDriverSlotReset(AudioDriverSlot* slot, int family);
void AudioDriverSlotsReset();
uint32_t AudioDriversActiveMask();
uint64_t AudioDriversFamilyMasks(uint32_t* stereo_mask);
uint32_t AudioDriversFlag80Mask(int family);
bool AudioSlotSupportsBits(const AudioDriverSlot* slot, int bits);
bool AudioFamilyPresentOrAlert(int family);
void AudioDriversNotify(uint32_t value);
int32_t AudioDriversSetEngineActive(int16_t on);
int32_t AudioMaskMultipleOf16(int flag, int32_t value);
// Family 1 only: starts or stops its driver to match `on`; answers the earlier IsPlaying.
int32_t AudioPcAvSetPlaying(int on);

// Stream files of a slot's driver, found again by name. Open answers the stream file (an open one
// of that name when there is one) or null: without a driver, for a two-channel file the slot
// cannot stream, or after an error (reported for the family).
StreamFile* AudioSlotOpenStreamFile(AudioDriverSlot* slot, const FileSpec& spec, int32_t data_offset,
                                    int channels);
// 0, -43 when the driver holds no stream file of that name, or the close's error (reported).
int32_t AudioSlotCloseStreamFile(AudioDriverSlot* slot, const FileSpec& spec, int32_t value);
StreamFile* AudioSlotFindStreamFile(AudioDriverSlot* slot, const FileSpec& spec);
// OpenStreamFile on one family; -1 without a driver (the result pointer then gets null).
int32_t AudioFamilyOpenStreamFile(int family, const FileSpec& spec, StreamFile** result, int32_t a,
                                  int32_t b);

// Channel state records.
void AudioChannelStateListAlloc(AudioDriverSlot* slot, int list, int count, int32_t size, int type);
void AudioChannelStatesBuild(int family, int allocate);
AudioChannelState* AudioDriverChannelState(AudioDriverSlot* slot, int type, int index);
AudioChannelState* AudioDriverChannelStateOfFamily(int family, int type, int index);
AudioChannelState* AudioDriverChannelRecord(int family, int n);
bool AudioTrackChannelActive(int family, int n);
// The channel's name from the driver; a stereo type joins the partner's differing tail ("Out 1/2").
void AudioChannelDisplayName(int family, int type, int index, char* text, int max_length);
void AudioChannelStatesResetTrackState();

// Rates.
int32_t AudioDriversCommonRate();
bool AudioRateIsStandard(int32_t rate);

// Shows a driver error for a family (nothing for 0 and -128); answers the code.
int32_t AudioDriverReportError(int family, int32_t code);
// One driver-error poll: every active driver's Idle, each nonzero answer reported. Answers the
// number of errors reported.
int AudioDriversPollErrors();

} // namespace mizar::audio
