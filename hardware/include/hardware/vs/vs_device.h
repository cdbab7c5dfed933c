#pragma once
// The protocol layer of a VS recorder device: the queue of requests the service sends one at a
// time, the assembly of received SysEx into replies, time-outs, retries and the recorder's error
// reports. Everything runs on the GUI thread: received SysEx arrives only through the MIDI input
// monitor, which the service drains, and every message goes out from the service.
#include <array>
#include <cstdint>
#include <functional>
#include <list>
#include <string>
#include <vector>

#include "audio/engine/audio_driver.h"
#include "hardware/vs/vs_protocol.h"

namespace mizar::hardware::vs {

constexpr int kVsReceiveBytes = 612;
constexpr int kVsErrorRingSize = 16;
constexpr int kVsChecksumBudget = 3;
constexpr uint32_t kVsReplyMs = 1000, kVsCommandMs = 5000, kVsIdentityMs = 5000, kVsIdentityPrefsMs = 30000,
                   kVsHoldMs = 2000, kVsBusyMs = 1000;
constexpr int32_t kVsParamError = -50;
constexpr uint8_t kVsReplyComplete = 0x40, kVsReplyFailed = 0x41, kVsCommandTag = 0x40;
// Pending-change flags taken by each service pass.
constexpr uint32_t kVsChangeLevel = 0x01, kVsChangePan = 0x02, kVsChangeEq = 0x04, kVsChangeMaster = 0x08,
                   kVsChangePlaylist = 0x10, kVsChangeSends = 0x20;
constexpr uint32_t kVsMixerChanges =
    kVsChangeLevel | kVsChangePan | kVsChangeEq | kVsChangeMaster | kVsChangeSends;

// One queued message. state: 0 waiting to be sent, -1 sent and its answer awaited, 1 answered.
struct VsRequest {
    int8_t state = 0;
    uint8_t tag = 0; // 0 plain; 40h answered by completion only; else the packet letter
    int32_t send_result = 0;
    std::vector<uint8_t> reply; // sized to the reply size; empty when none is expected
    int32_t received = 0;
    int32_t reply_size = 0;
    int32_t length = 0;
    void* owner = nullptr; // the overview job the request serves
    uint16_t next_packet = 0;
    std::array<uint8_t, kVsMaxMessage> message{};

    bool has_reply() const { return !reply.empty(); }
    bool expects_answer() const { return has_reply() || tag != 0; }
    // Back to "waiting to be sent" with nothing received.
    void rearm() {
        state = 0;
        received = 0;
        next_packet = 0;
    }
};

struct VsErrorEntry {
    uint8_t code = 0;
    uint32_t address = 0; // the three address bytes in the top 24 bits; the command number below
};
struct VsErrorRing {
    std::array<VsErrorEntry, kVsErrorRingSize> entries{};
    uint8_t read = 0, write = 0;
    uint32_t refused = 0; // errors dropped because the ring was full
    bool empty() const { return read == write; }
    bool full() const { return (write + 1) % kVsErrorRingSize == read; }
};

struct VsRecorderDevice;
class VsEffectPlugin;

constexpr int kVsTempoEntries = 50, kVsRecords = 200, kVsPositionValues = 12, kVsEffectSlots = 4,
              kVsEffectValues = 57, kVsMaxTracks = 16, kVsMaxBuses = 4, kVsMaxPairs = 4;

struct VsTempoEntry {
    uint32_t position = 0; // in units of 16 samples
    uint32_t length = 0;
    uint16_t tempo = 0; // 0.1 beat per minute
    uint16_t signature = 0;
    uint16_t values[2] = {0, 0};
};
struct VsSongRecord {
    char name[13] = {};
    uint8_t value = 0;
};
struct VsEffectSettings {
    int16_t algorithm = -1; // none
    std::array<int16_t, kVsEffectValues> values{};
};

// One event of a recorder track's playlist: a span of recorded material on the track's time line.
struct VsEvent {
    char name[16] = {}; // 11 characters (15 on the VS-1680), zero-padded
    uint8_t flag = 0;
    uint16_t number = 0;
    uint32_t start = 0, end = 0, offset = 0; // sample positions
    uint16_t values2[2] = {0, 0};
    uint32_t values3[8] = {};
    uint32_t marks = 0;
};
constexpr uint32_t kVsMarkKept = 1u << 29, kVsMarkMoved = 1u << 30, kVsMarkCopied = 1u << 0;

// The playlist of one recorder track as read: the events of its current V-track, by start.
struct VsTrackPlaylist {
    std::vector<VsEvent> events;
    uint16_t received = 0, expected = 0;
    uint16_t first_event = 0;
    bool listed = false; // the event list request completed
    bool complete() const { return listed && received >= expected; }
    void clear() { *this = VsTrackPlaylist{}; }
};

// A track's placeholder file: an audio file entry whose regions stand for the track's events.
struct VsPlaceholderFile : audio::StreamFile {
    uint32_t size = 0; // bytes of 16-bit samples the file stands for
    uint32_t base = 0; // template start minus offset
    intptr_t overview = 0;
    int32_t fetch_position = 0, fetch_end = 0;
    // The fetch reached its end with every packet (a lost packet leaves it false for good).
    bool fetch_complete = false, fetch_failed = false;
    bool in_use = false;
    app::FileSpec file;
};

// A region of a recorder track as the arrange holds it: its place on the song's audio time line,
// length, offset in the file and the file (a track's placeholder file, or null for any other).
using VsRegion = audio::TrackRegion;

// The channel object of one recorder track: its regions go to and come from the device.
struct VsChannelObject : audio::TrackChannel {
    VsChannelObject(VsRecorderDevice* device, int16_t track) : device(device), track(track) {}
    int32_t MeterLevel(int16_t) override { return 0; }
    int32_t RecorderRegions(audio::TrackRegion* out) override;
    int32_t TakeRegions(audio::TrackRegion* regions, int32_t count) override;
    int32_t Ability(int16_t code) override { return code == 257 || code == 259 || code == 260; }
    int32_t SetLevel(int16_t volume, int32_t gain) override;
    int32_t SetPan(int16_t pan) override;
    int32_t SetSendRoute(int16_t slot, int16_t bus, int16_t) override;
    int32_t SetSendLevel(int16_t slot, int32_t level) override;
    // A strip EQ value: (strip band, kind 0 frequency, 1 Q, 2 gain, 3 off, 4 band map, value).
    int32_t Op10(int32_t band, int32_t kind, int32_t value) override;

    VsRecorderDevice* device;
    int16_t track;
    // Mixer values: current, last sent (-1: never) and, for level and pan, last received.
    int16_t level = 0, pan = 0;
    int16_t level_sent = -1, pan_sent = -1, level_received = -1, pan_received = -1;
    std::array<uint8_t, kVsMaxBuses> send_map{0xFF, 0xFF, 0xFF, 0xFF}; // per strip send slot: bus, FF none
    std::array<int16_t, kVsMaxBuses> send_level{}, send_level_sent{0xFF, 0xFF, 0xFF, 0xFF}; // per bus
    std::array<uint8_t, 3> band_map{0, 1, 2}; // per strip band: the channel EQ index it drives
    std::array<uint8_t, 3> band_off{}, stored_gain{};
    int16_t eq_on = 0, eq_on_sent = 0;
    std::array<int16_t, 3> gain{}, gain_sent{}, frequency{}, frequency_sent{}, q{}, q_sent{}; // by EQ index
    // What the strip EQ binding last passed per strip band and kind (0 to 3); -1 forgotten.
    std::array<std::array<int32_t, 4>, 3> strip_eq_seen{
        {{-1, -1, -1, -1}, {-1, -1, -1, -1}, {-1, -1, -1, -1}}};
};

// What a song read learns of the recorder's song.
struct VsSongInfo {
    std::array<VsTempoEntry, kVsTempoEntries> tempo_map{};
    uint8_t tempo_count = 0;
    uint8_t song_byte = 0;
    uint32_t song_values[2] = {0, 0};
    int32_t recorder_rate = 0;
    uint8_t song_bytes[4] = {0, 0, 0, 0}; // the second is the frame-rate code
    char name[13] = {};
    int32_t record_count = 0;
    std::array<VsSongRecord, kVsRecords> records{};
    std::array<uint32_t, kVsPositionValues> positions{};
    std::array<uint8_t, kVsMaxTracks> current_vtrack{};
    std::array<VsEffectSettings, kVsEffectSlots> effects{};
    std::array<VsTrackPlaylist, kVsMaxTracks> playlists{};
};

// What the device, playlist, overview and mixer layers do with what this layer delivers. Unset
// entries do nothing.
struct VsHandlers {
    // A reply buffer that is complete, or a held packet before the next one is copied over it.
    std::function<void(VsRecorderDevice&, VsRequest&)> reply;
    // A data set the user made on the recorder (message without its F7).
    std::function<void(VsRecorderDevice&, const uint8_t* message, int length)> parameter_change;
    std::function<void(VsRecorderDevice&, uint32_t flags)> mixer_changes;
    std::function<void(VsRecorderDevice&)> playlist_complete;
};

// The driver object of family 3: the recorder plays its own tracks, so no audio flows through it
// and reads of its files give silence.
struct VsRecorderDevice : audio::AudioDriver {
    explicit VsRecorderDevice(VsModel m);
    ~VsRecorderDevice() override;

    int32_t OpenDevice() override;
    // Clears the model's device and deletes the object.
    int32_t Release() override;
    int32_t Idle() override;
    int32_t Query(int16_t selector) override;
    int32_t SampleRateAt(int16_t code) override;
    int32_t SetSampleRate(int32_t rate) override;
    int32_t SampleRate() override;
    int32_t Start() override;
    // Restarts the hold after playback once the recorder is recognised.
    void Prepare() override;
    int32_t UpdateMeters(int32_t) override;
    int16_t StreamFileCount() override;
    audio::StreamFile* StreamFileAt(int16_t n) override;
    int32_t OpenStreamFile(const audio::FileSpec* spec, audio::StreamFile** result, int32_t,
                           int32_t) override;
    int32_t CloseStreamFile(audio::StreamFile* file, int32_t) override;
    const audio::FileSpec* StreamFileRecord(audio::StreamFile* file) override;
    void SetStreamFileTag(audio::StreamFile* file, intptr_t tag) override;
    intptr_t StreamFileTag(audio::StreamFile* file) override;
    int32_t ReadStreamFile(audio::StreamFile*, void* buffer, int32_t position, int32_t count) override;
    int32_t SetOutputLevel(int16_t side, int32_t level) override;
    int32_t SetBusLevel(int16_t pair, int32_t left, int32_t right) override;
    int32_t AttachToBus(audio::PluginInterface* plugin, int16_t slot, int16_t) override;
    int32_t DetachFromBus(audio::PluginInterface* plugin, int16_t slot) override;
    audio::PluginInterface* CreatePlugin(int32_t algorithm) override;
    int32_t DeletePlugin(audio::PluginInterface* plugin) override;
    int32_t CreatePluginInstance(audio::PluginInterface** result, int32_t algorithm, int16_t inputs,
                                 int16_t outputs) override;
    int32_t ReleasePluginInstance(audio::PluginInterface* plugin) override;
    audio::TrackChannel* CreateTrackChannel(int16_t track) override;
    int32_t DeleteTrackChannel(audio::TrackChannel* channel) override;

    VsModel model;
    const VsModelInfo* info;
    // Learnt from the identity reply.
    uint8_t device_id = 0;
    uint8_t model_id = 0;
    bool recognised = false;
    int not_recognised_answer = 0; // 2: the user chose Preferences
    int checksum_answer = 0;       // 2: the user chose No Message
    int checksum_budget = kVsChecksumBudget;
    uint32_t busy_wait = 0; // a Busy report waits until then
    bool playing_copy = false;
    bool hold_set = false;
    uint32_t hold_until = 0;
    void* pending_owner = nullptr;
    uint32_t pending_changes = 0;
    void (*one_shot)(intptr_t, intptr_t) = nullptr;
    intptr_t one_shot_args[2] = {0, 0};
    void (*completion)(intptr_t) = nullptr;
    intptr_t completion_arg = 0;
    int32_t transfer_state = 0; // -1 while the song is read, 1 when the playlist is complete
    bool edits_pending = false;
    int32_t transmissions = 0; // since the song was read
    // Set by open.
    uint16_t track_count = 0;
    uint16_t second_count = 0;
    uint16_t third_count = 0;
    int32_t sample_rate = 0;
    uint16_t volume_reference = 2;
    VsSongInfo song;
    std::list<VsPlaceholderFile> placeholders; // newest first
    std::array<VsPlaceholderFile*, kVsMaxTracks> track_files{};
    // The arrange's regions of each track, handed over before a transmission, and the arrays
    // they came from, which take the regions' new offsets and files when it is done.
    std::array<std::vector<VsRegion>, kVsMaxTracks> arrange_regions;
    std::array<VsRegion*, kVsMaxTracks> handed_regions{};
    std::list<VsChannelObject*> channels; // in track order as the engine adds them
    // Output pairs and master: current and last sent values (master sent -1: never).
    std::array<int16_t, kVsMaxPairs> pair_level{}, pair_level_sent{}, pair_balance{}, pair_balance_sent{};
    int16_t master_left = 0, master_right = 0, master_left_sent = -1, master_right_sent = -1;
    // The effect plug-ins attached to the recorder's effect slots.
    std::array<VsEffectPlugin*, kVsEffectSlots> effect_slots{};
    // Every effect plug-in made and not yet deleted (the mixer owns them).
    std::list<VsEffectPlugin*> plugins;
    int32_t status_peak = 0; // the largest count of waiting commands since the waiting began
    std::string status_text; // the last progress text handed out

    std::list<VsRequest> queue; // the head is the request being sent or answered

    std::array<uint8_t, kVsReceiveBytes> receive{};
    int receive_count = 0;
    uint32_t reply_deadline = 0; // 0: none
    uint8_t in_manufacturer = 0, in_tag = 0;
    uint32_t oversize_drops = 0;

    VsErrorRing errors;
    VsHandlers handlers;
    // Injectable for tests: the millisecond clock, the song's playing flag and the sender.
    std::function<uint32_t()> clock;
    std::function<bool()> song_playing;
    std::function<int32_t(const uint8_t*, int)> sender;
    // What a song read changes outside the device: the engine's rate, and the notices to the
    // windows (the tempo list changed, the frame rate changed). Unset notices do nothing.
    std::function<void(int32_t rate)> recalibrate;
    std::function<void()> tempo_list_changed;
    std::function<void()> frame_rate_changed;
    // A fetched overview was saved: the windows redraw (message 515).
    std::function<void()> overview_saved;
    // A mixer value the recorder reported goes to the program's channel record (kind, index,
    // controller number, value).
    std::function<void(int kind, int index, int controller, int value)> mixer_record;
    // After a transmission: the song's regions of the recorder tracks follow the handed regions
    // (completion argument, the song range's highest end); nonzero on success. Unset: success.
    std::function<int32_t(intptr_t argument, uint32_t song_end)> apply_region_edits;

    uint32_t now() const { return clock(); }
    int header_length() const { return info->header_length; }
    uint8_t current_model_id() const { return model_id ? model_id : info->model_id; }
};

// Messages.
int32_t VsBuildSysex(VsRecorderDevice& d, uint8_t* message, int length, int32_t reply_size, uint8_t tag);
int32_t VsSendDataSet(VsRecorderDevice& d, uint32_t address, int count, const uint8_t* data);
int32_t VsSendDataSetByte(VsRecorderDevice& d, uint32_t address, uint8_t value);
int32_t VsSendDataRequest(VsRecorderDevice& d, uint32_t address, uint32_t size);
int32_t VsSendCommandBlock(VsRecorderDevice& d, uint8_t command, const uint8_t* parameters, int length,
                           int32_t packet_size, uint8_t tag);
int32_t VsSendSysexNow(const uint8_t* message, int length);

// Queue.
void VsQueueInsert(VsRecorderDevice& d, VsRequest request, bool replace_same);
void VsQueueDropHead(VsRecorderDevice& d);
void VsQueueFlush(VsRecorderDevice& d, bool keep_awaited_head);
void VsQueueMmcStop(VsRecorderDevice& d, bool open_transmission);
// Pushes a recorder error; false when the ring was full (the error is then counted and dropped).
bool VsPushError(VsRecorderDevice& d, uint8_t code, const uint8_t* address);

// Reception.
void VsSysexInput(const uint8_t* bytes, int count);
void VsReceiveSysex(VsRecorderDevice& d, const uint8_t* bytes, int count, uint8_t tag);
void VsHandleMessage(VsRecorderDevice& d);

// The periodic service; always 0.
int32_t VsServiceDriver(VsRecorderDevice& d);

// Devices: one per model at most; making one installs its model's hooks and queues the MMC stop
// and the identity request. Null when the model has none.
VsRecorderDevice* CreateVsDevice(VsModel model);
VsRecorderDevice* CreateVs880Device();
VsRecorderDevice* CreateVs880ExDevice();
VsRecorderDevice* CreateVs1680Device();
VsRecorderDevice* VsDeviceOf(VsModel model);
void ReleaseVsDevice(VsModel model);

// Family 3's factory: the model the preferences name ("VS Type"), asked once when they name none.
constexpr const char* kVsChooseAlert =
    "[2][Please choose the VS device|Mizar should look for.][VS-880|VS-880EX|VS-1680]";
audio::AudioDriver* CreateVsRecorder();
void VsFamilyInstall();

} // namespace mizar::hardware::vs
