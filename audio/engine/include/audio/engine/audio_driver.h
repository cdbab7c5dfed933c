#pragma once
// The interface of every audio driver object: 90 operations in a fixed order. A family class
// replaces single operations and inherits the rest; the defaults below are the answers of the
// default object. Kind, index and selector arguments are signed 16-bit; results are signed
// 32-bit: 0 success, negative an error code, nonzero true for booleans, -1 where unsupported.
// The declaration order of the virtual operations is the slot order; keep it.
//
// Threads: every operation is called on the GUI thread, except Position, IsPlaying, IsStreaming
// and MeterLevel (also the MIDI and the driver's callback thread) and Pause/Resume, whose
// argument says whether the caller is the GUI thread.
#include <cstdint>

#include "app/platform/file_layer.h"

namespace mizar::audio {

using app::FileSpec;

class PluginInterface; // the plug-in objects a driver makes (the plug-in interface)
class TrackChannel;
struct AudioChannelState;

// Engine channel kinds: the audio configuration's channel types 64..70 minus 64.
enum ChannelKind : int16_t {
    kKindTrack = 0,
    kKindInput = 1,
    kKindAux = 2,
    kKindInstrument = 3,
    kKindOutput = 4,
    kKindBus = 5,
    kKindMaster = 6,
    kKindSpare = 7,
};

// A file the driver streams; the native engine's is `EngineAudioFile`.
class StreamFile {
public:
    virtual ~StreamFile() = default;
};

// The source of an aux channel (`LinkChannel`): a driver channel and, for a plug-in output, its block.
struct ChannelLink {
    int16_t kind = 1;
    int16_t index = -1;
    void* block = nullptr;
};

// The routine a family with hardware time code calls once per block:
// (time-code sample position, sample position, lock state: 2 locked, 3 not locked).
using TimeCodeRoutine = void (*)(int32_t, int32_t, int32_t);
// The host's routines for the disk scheduler (the play list and the record target of a channel).
using DiskSchedulerRoutine = intptr_t (*)(intptr_t, intptr_t, intptr_t);
// The host's no-op routine, installed before a driver closes so no callback reaches freed data.
intptr_t HostNoOpRoutine(intptr_t, intptr_t, intptr_t);

constexpr int32_t kDefaultSampleRate = 44100;
constexpr int32_t kAttachToChannelDefault = -12345;

class AudioDriver {
public:
    AudioDriver() = default;
    AudioDriver(const AudioDriver&) = delete;
    AudioDriver& operator=(const AudioDriver&) = delete;

    /* 0 */ virtual int32_t OpenDevice() { return 0; }
    /* 1 */ virtual int32_t CloseDevice() { return 0; }
    /* 2 */ virtual void Spare2() {}
    // The only way the host ends an object: deletes it (slot 88) and answers 0.
    /* 3 */ virtual int32_t Release();
    /* 4 */ virtual void NotifyValue(uint32_t) {}
    /* 5 */ virtual int32_t SetEngineActive(int16_t) { return 0; }
    /* 6 */ virtual int32_t Idle() { return 0; }
    /* 7 */ virtual int32_t OpenControlPanel() { return 0; }
    /* 8 */ virtual int32_t RebuildRouting(int32_t) { return 0; }
    // Writes the channel's name (at most max_length characters and a zero) and answers its length.
    /* 9 */ virtual int32_t ChannelName(int16_t kind, int16_t index, int16_t max_length, char* text);
    /* 10 */ virtual int32_t Query(int16_t selector) { return selector == 19 ? 1 : 0; }
    /* 11 */ virtual int32_t SampleRateAt(int16_t) { return kDefaultSampleRate; }
    /* 12 */ virtual int32_t SetSampleRate(int32_t) { return 0; }
    /* 13 */ virtual int32_t SampleRate() { return kDefaultSampleRate; }
    /* 14 */ virtual int32_t SetRateOffset(int32_t) { return 0; }
    /* 15 */ virtual int32_t SetVarispeed(int16_t on) { return on ? -1 : 0; }
    /* 16 */ virtual int32_t Start() { return 0; }
    /* 17 */ virtual int32_t Stop() { return 0; }
    /* 18 */ virtual int32_t IsPlaying() { return 0; }
    /* 19 */ virtual void Prepare() {}
    /* 20 */ virtual int32_t Resume(int16_t /*from_gui*/) { return 0; }
    /* 21 */ virtual int32_t Pause(int16_t /*from_gui*/) { return 0; }
    /* 22 */ virtual int32_t IsStreaming() { return 0; }
    /* 23 */ virtual int32_t SetHostCookie(TimeCodeRoutine) { return 0; }
    /* 24 */ virtual int32_t Spare24(int32_t) { return 0; }
    /* 25 */ virtual int32_t SetPositionBase(int32_t) { return 0; }
    /* 26 */ virtual int32_t Position() { return 0; }
    /* 27 */ virtual int32_t SetStandbyRange(int32_t, int32_t) { return 0; }
    /* 28 */ virtual int32_t BeginStandby() { return 0; }
    /* 29 */ virtual int32_t EndStandby() { return 0; }
    /* 30 */ virtual int32_t UpdateMeters(int32_t) { return 0; }
    /* 31 */ virtual int32_t MeterLevel(int16_t, int16_t, int16_t) { return 0x40000000; }
    /* 32 */ virtual void SetStreaming(int16_t) {}
    /* 33 */ virtual int32_t AcceptsVolume(int32_t) { return 1; }
    /* 34 */ virtual void SetPositionCallback(DiskSchedulerRoutine) {}
    /* 35 */ virtual void SetLevelCallback(DiskSchedulerRoutine) {}
    /* 36 */ virtual int32_t ChannelInfo(int16_t, int16_t, void*) { return 0; }
    /* 37 */ virtual int32_t SetOutputLevel(int16_t, int32_t) { return 0; }
    /* 38 */ virtual int32_t SetInputLevel(int16_t, int32_t, int32_t) { return 0; }
    /* 39 */ virtual int32_t SetInputRoute(int16_t, int16_t, int16_t) { return 0; }
    /* 40 */ virtual int32_t SetChannelPair(int16_t, int16_t, int16_t) { return 0; }
    /* 41 */ virtual int32_t SetBusRoute(int16_t, int16_t, int16_t) { return 0; }
    /* 42 */ virtual int32_t SetBusLevel(int16_t, int32_t, int32_t) { return 0; }
    /* 43 */ virtual int32_t AttachToBus(PluginInterface*, int16_t, int16_t) { return 0; }
    /* 44 */ virtual int32_t DetachFromBus(PluginInterface*, int16_t) { return 0; }
    /* 45 */ virtual int32_t AttachToChannel(PluginInterface*, int16_t, int16_t, int16_t) {
        return kAttachToChannelDefault;
    }
    /* 46 */ virtual int32_t DetachFromChannel(PluginInterface*, int16_t, int16_t) { return 0; }
    /* 47 */ virtual int32_t SetChannelSource(int16_t, int16_t, int16_t) { return 0; }
    /* 48 */ virtual int32_t LinkChannel(int16_t, int16_t, const ChannelLink*) { return 0; }
    /* 49 */ virtual int32_t SetChannelRoute(int16_t, int16_t, int16_t, int16_t) { return 0; }
    /* 50 */ virtual int32_t SetChannelLevel(int16_t, int16_t, int32_t, int32_t) { return 0; }
    /* 51 */ virtual int32_t SetSendRoute(int16_t, int16_t, int16_t, int16_t, int16_t) { return 0; }
    /* 52 */ virtual int32_t SetSendLevel(int16_t, int16_t, int16_t, int32_t) { return 0; }
    /* 53 */ virtual int32_t SetChannelActive(int16_t, int16_t, int16_t) { return 0; }
    /* 54 */ virtual int32_t SetChannelWord(int16_t, int16_t, intptr_t) { return 0; }
    /* 55 */ virtual int32_t ChannelProperty(int16_t, int16_t, int16_t) { return 0; }
    /* 56 */ virtual int32_t SetChannelProperty(int16_t, int16_t, int16_t, int32_t) { return -1; }
    /* 57 */ virtual int32_t SelectInstrument(int16_t, int16_t, int16_t) { return -1; }
    /* 58 */ virtual int32_t QueueChannelEvent(int16_t, int16_t, const void*) { return -1; }
    /* 59 */ virtual PluginInterface* CreatePlugin(int32_t) { return nullptr; }
    /* 60 */ virtual int32_t DeletePlugin(PluginInterface*) { return 0; }
    /* 61 */ virtual int32_t CreatePluginInstance(PluginInterface**, int32_t, int16_t, int16_t) { return 0; }
    /* 62 */ virtual int32_t ReleasePluginInstance(PluginInterface*) { return 0; }
    /* 63 */ virtual int16_t StreamFileCount() { return 0; }
    /* 64 */ virtual StreamFile* StreamFileAt(int16_t) { return nullptr; }
    /* 65 */ virtual int32_t OpenStreamFile(const FileSpec*, StreamFile** result, int32_t, int32_t) {
        if (result) *result = nullptr;
        return 0;
    }
    /* 66 */ virtual int32_t CloseStreamFile(StreamFile*, int32_t) { return 0; }
    /* 67 */ virtual int32_t ReopenStreamFile(StreamFile*) { return 0; }
    /* 68 */ virtual int32_t Spare68(int32_t, int32_t, int32_t) { return 0; }
    /* 69 */ virtual int32_t StartRecordFile(StreamFile*) { return 0; }
    /* 70 */ virtual int32_t EndRecordFile(StreamFile*) { return 0; }
    /* 71 */ virtual int32_t IsRecordFile(StreamFile*) { return 0; }
    /* 72 */ virtual const FileSpec* StreamFileRecord(StreamFile*) { return nullptr; }
    /* 73 */ virtual void SetStreamFileTag(StreamFile*, intptr_t) {}
    /* 74 */ virtual intptr_t StreamFileTag(StreamFile*) { return 0; }
    /* 75 */ virtual int32_t ReadStreamFile(StreamFile*, void*, int32_t, int32_t) { return -1; }
    /* 76 */ virtual int32_t WriteStreamFileWords(StreamFile*, const void*, int32_t, int32_t) { return -1; }
    /* 77 */ virtual int32_t Spare77(int32_t, int32_t) { return -1; }
    /* 78 */ virtual int32_t StreamFileInfo(StreamFile*, void*) { return -1; }
    /* 79 */ virtual int32_t SetStreamFilePartner(StreamFile*, StreamFile*) { return -1; }
    /* 80 */ virtual int32_t Spare80(int32_t, int32_t) { return 1; }
    /* 81 */ virtual TrackChannel* CreateTrackChannel(int16_t) { return nullptr; }
    /* 82 */ virtual int32_t DeleteTrackChannel(TrackChannel*) { return 0; }
    /* 83 */ virtual int32_t Spare83() { return 0; }
    /* 84 */ virtual int32_t Spare84() { return 0; }
    /* 85 */ virtual int32_t SetChannelMode(int16_t, int16_t, int32_t) { return -1; }
    /* 86 */ virtual int32_t Spare86(int32_t, int32_t, int32_t, int32_t) { return -1; }
    /* 87 */ virtual int32_t Spare87(int32_t, int32_t, int32_t) { return -1; }
    // Slot 88: destroyed only through Release.
    /* 88 */ virtual ~AudioDriver() = default;
    /* 89 */ virtual int32_t HardwarePosition() { return 0; }
    // The nine speaker gains a channel in surround mode spreads over the main outputs.
    /* 90 */ virtual int32_t SetChannelSpeakerGains(int16_t, int16_t, const float*) { return -1; }
};

// The per-track engine object that CreateTrackChannel answers: 18 operations with the same call
// form; operation 17 is the destructor. The host uses 1, 2, 3, 4, 5, 7, 8, 9, 11 and 14.
// A region of a track as the arrange places it, handed to the channel of an external recorder's
// track: its place on the song's audio time line and length (samples), its offset into the file
// and the driver's file. The channel may change offset and file where its recorder moved it.
struct TrackRegion {
    uint32_t position = 0, length = 0, offset = 0;
    StreamFile* file = nullptr;
};

class TrackChannel {
public:
    TrackChannel() = default;
    TrackChannel(const TrackChannel&) = delete;
    TrackChannel& operator=(const TrackChannel&) = delete;

    // Record arm on (nonzero) or off.
    /* 0 */ virtual int32_t RecordArm(int32_t) { return 0; }
    // Meter level of a side, a fraction of 2^31.
    /* 1 */ virtual int32_t MeterLevel(int16_t /*side*/) { return 0x40000000; }
    // Operations 2 and 3 bind the Track channel record; -108 means out of memory.
    /* 2 */ virtual int32_t AttachRecord(AudioChannelState*) { return 0; }
    /* 3 */ virtual int32_t PrepareRecord(AudioChannelState*) { return 0; }
    /* 4 */ virtual int32_t SetLevel(int16_t /*volume*/, int32_t /*gain*/) { return 0; }
    /* 5 */ virtual int32_t SetPan(int16_t) { return 0; }
    // Links input n (negative: none).
    /* 6 */ virtual int32_t LinkInput(int32_t) { return 0; }
    /* 7 */ virtual int32_t SetOutputRoute(int16_t, int16_t) { return 0; }
    /* 8 */ virtual int32_t SetSendRoute(int16_t, int16_t, int16_t) { return 0; }
    /* 9 */ virtual int32_t SetSendLevel(int16_t, int32_t) { return 0; }
    /* 10 */ virtual int32_t Op10(int32_t, int32_t, int32_t) { return 0; }
    /* 11 */ virtual int32_t SetPairValue(int16_t) { return 0; }
    // The recorder's material of the track as regions (written when `out` is given, which has
    // room for all); the count.
    /* 12 */ virtual int32_t RecorderRegions(TrackRegion* /*out*/) { return 0; }
    // The arrange's regions of the track for the next transmission; the array stays the
    // caller's until the transmission is done, and takes the regions' new offsets and files.
    /* 13 */ virtual int32_t TakeRegions(TrackRegion* /*regions*/, int32_t /*count*/) { return 0; }
    // Abilities by selector 257..263.
    /* 14 */ virtual int32_t Ability(int16_t) { return 0; }
    // Insert a plug-in into the track's chain at a position, or remove it.
    /* 15 */ virtual int32_t InsertPlugin(PluginInterface*, int32_t) { return 0; }
    /* 16 */ virtual int32_t RemovePlugin(PluginInterface*) { return 0; }
    /* 17 */ virtual ~TrackChannel() = default;
};

} // namespace mizar::audio
