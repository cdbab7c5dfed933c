/*
 * Applies the host's calls for one mixer track to the graph channel behind it and copies what the
 * disk scheduler needs to the scheduler's track of the same number. The channel is written first;
 * the scheduler follows when one exists and knows the track. Changes to arming, mode, route or
 * inserted plug-ins end in a routing rebuild, which makes the graph take up the new state. Send
 * settings go to the driver instead, and count as done when there is no driver.
 */
#include "audio/engine/mix_track_channel.h"

#include <cmath>

#include "audio/engine/disk_schedule.h"
#include "audio/engine/driver_slots.h"

namespace mizar::audio {

MixTrackChannel::~MixTrackChannel() {
    if (channel_ != nullptr) graph_.RemoveTrack(channel_);
}

// Arming needs a linked input; without one it returns kErrInvalidInput and leaves the armed state
// as it was.
int32_t MixTrackChannel::RecordArm(int32_t on) {
    MixChannel& c = *channel_;
    if (on != 0) {
        if (c.linked == nullptr) return kErrInvalidInput;
        c.linked->recording_track = channel_;
        c.armed = true;
    } else {
        // Another track may have armed the same input since and become its recording track, so the
        // link is cleared only while it still names this channel.
        if (c.linked != nullptr && c.linked->recording_track == channel_) c.linked->recording_track = nullptr;
        c.armed = false;
    }
    // An armed track in standby does not play back what its input records now.
    if (scheduler != nullptr && *scheduler)
        if (DiskScheduler::Track* t = (*scheduler)->FindTrack(c.number)) t->armed = c.armed;
    graph_.RoutingRebuild();
    return 0;
}

// Reads 0 unless the driver streams. Only the low bit of side counts, so side 2 reads the same
// meter as side 0.
int32_t MixTrackChannel::MeterLevel(int16_t side) {
    if (driver_ == nullptr || driver_->IsStreaming() <= 0) return 0;
    return MeterWordOfPeak(channel_->meter[side & 1].load(std::memory_order_relaxed));
}

// The playlist number is what the scheduler asks the play-list routine for this track.
int32_t MixTrackChannel::AttachRecord(AudioChannelState* record) {
    // -1 stands for no record.
    channel_->playlist_track = record != nullptr ? record->index : -1;
    if (scheduler != nullptr && *scheduler)
        if (DiskScheduler::Track* t = (*scheduler)->FindTrack(channel_->number))
            t->playlist_track = channel_->playlist_track;
    return 0;
}

int32_t MixTrackChannel::PrepareRecord(AudioChannelState* record) {
    channel_->record_track = record != nullptr ? record->index : -1;
    if (scheduler != nullptr && *scheduler)
        if (DiskScheduler::Track* t = (*scheduler)->FindTrack(channel_->number))
            t->record_track = channel_->record_track;
    return 0;
}

// Both gains depend on volume and pan together, so a change of either one recomputes and sends the
// pair.
void MixTrackChannel::ApplyVolumePan() {
    int32_t left = 0, right = 0;
    VolumePanPair(volume_, pan_, &left, &right);
    graph_.RequestLevel(channel_, -1, left, right);
}

// The level is the volume byte; the 31-bit gain beside it is the same setting in another form.
int32_t MixTrackChannel::SetLevel(int16_t volume, int32_t) {
    // Values outside 0..127 go to the nearer end: -5 becomes 0 and 130 becomes 127.
    volume_ = volume < 0 ? 0 : volume > 127 ? 127 : volume;
    ApplyVolumePan();
    return 0;
}

int32_t MixTrackChannel::SetPan(int16_t pan) {
    pan_ = pan < 0 ? 0 : pan > 127 ? 127 : pan;
    ApplyVolumePan();
    return 0;
}

int32_t MixTrackChannel::LinkInput(int32_t input) {
    const bool armed = channel_->armed;
    // Disarming has to come before the swap, because RecordArm releases the input that linked
    // points to; otherwise the old input would keep this channel as its recording track. If the
    // new input is null, arming again fails and the track stays disarmed.
    if (armed) RecordArm(0);
    channel_->linked = graph_.Input(input);
    if (armed) return RecordArm(1);
    return 0;
}

int32_t MixTrackChannel::SetOutputRoute(int16_t first, int16_t second) {
    graph_.SetRoute(channel_, first, second);
    graph_.RoutingRebuild();
    return 0;
}

int32_t MixTrackChannel::SetSendRoute(int16_t slot, int16_t first, int16_t second) {
    if (driver_ == nullptr) return 0;
    return driver_->SetSendRoute(kKindTrack, channel_->number, slot, first, second);
}

int32_t MixTrackChannel::SetSendLevel(int16_t slot, int32_t value) {
    if (driver_ == nullptr) return 0;
    return driver_->SetSendLevel(kKindTrack, channel_->number, slot, value);
}

int32_t MixTrackChannel::SetPairValue(int16_t mode) {
    // Also without split-stereo channels: the host pairs a stereo track's two halves this way
    // (its partner call through the driver's SetChannelPair is refused then).
    if (mode < kModeNormal || mode > kModeSecondOnly || !graph_.SetMode(channel_, int8_t(mode))) return -1;
    // Reached only when the graph has accepted the mode, so a refused mode leaves the scheduler
    // unchanged.
    if (scheduler != nullptr && *scheduler) (*scheduler)->SetMode(channel_->number, int8_t(mode));
    graph_.RoutingRebuild();
    return 0;
}

// Code 258 depends on the driver and is 0 without one; 257 and 259 to 263 are fixed at 1, and
// other codes, such as 264, give 0.
int32_t MixTrackChannel::Ability(int16_t code) {
    if (code == 258) return driver_ != nullptr ? driver_->Query(code) : 0;
    return code == 257 || (code >= 259 && code <= 263) ? 1 : 0;
}

int32_t MixTrackChannel::InsertPlugin(PluginInterface* plugin, int32_t position) {
    if (!graph_.ChainInsert(channel_, plugin, position)) return -1;
    graph_.RoutingRebuild();
    return 0;
}

int32_t MixTrackChannel::RemovePlugin(PluginInterface* plugin) {
    return graph_.ChainRemove(channel_, plugin) ? 0 : -1;
}

} // namespace mizar::audio
