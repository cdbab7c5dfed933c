#pragma once
// The track channel object of a driver whose block mixes through a MixGraph: the mixer's handle
// on one audio track. GUI thread; level changes reach a running block through its requests.
#include <cstdint>
#include <memory>

#include "audio/engine/audio_driver.h"
#include "audio/engine/engine_errors.h"
#include "audio/engine/mix_graph.h"
#include "audio/engine/track_stream.h"

namespace mizar::audio {

class DiskScheduler;

class MixTrackChannel final : public TrackChannel {
public:
    // `driver` answers the streaming state, value selector 12 and the send operations.
    MixTrackChannel(MixGraph& graph, MixChannel* channel, AudioDriver* driver)
        : graph_(graph), channel_(channel), driver_(driver) {}
    ~MixTrackChannel() override;
    MixChannel* channel() const { return channel_; }
    // The track's disk stream and the driver's slot of the scheduler that fills it (read at each
    // use: the scheduler goes when the device closes). None: the track plays its channel's source.
    std::unique_ptr<TrackStream> stream;
    const std::unique_ptr<DiskScheduler>* scheduler = nullptr;

    int32_t RecordArm(int32_t on) override;
    int32_t MeterLevel(int16_t side) override;
    int32_t AttachRecord(AudioChannelState* record) override;
    int32_t PrepareRecord(AudioChannelState* record) override;
    int32_t SetLevel(int16_t volume, int32_t gain) override;
    int32_t SetPan(int16_t pan) override;
    int32_t LinkInput(int32_t input) override;
    int32_t SetOutputRoute(int16_t first, int16_t second) override;
    int32_t SetSendRoute(int16_t slot, int16_t first, int16_t second) override;
    int32_t SetSendLevel(int16_t slot, int32_t value) override;
    // The track's channel mode (0 normal, 1 paired with the next track, 2 first channel only,
    // 3 second channel only; -1 for another value), with or without split-stereo channels.
    int32_t SetPairValue(int16_t mode) override;
    int32_t Ability(int16_t code) override;
    int32_t InsertPlugin(PluginInterface* plugin, int32_t position) override;
    int32_t RemovePlugin(PluginInterface* plugin) override;

    int16_t volume() const { return volume_; }
    int16_t pan() const { return pan_; }

private:
    void ApplyVolumePan();
    MixGraph& graph_;
    MixChannel* channel_;
    AudioDriver* driver_;
    int16_t volume_ = 0, pan_ = 64;
};

} // namespace mizar::audio
