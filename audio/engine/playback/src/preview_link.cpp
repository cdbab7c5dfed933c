/*
 * Plays a range of one pool file, or of both halves of a split pair, through the drivers outside
 * song playback. AudioPreviewPlay fills a single static record, publishes it with AudioPreviewSet
 * and starts the drivers; AudioPreviewStop halts them and withdraws it. A preview that does not
 * loop ends only when AudioPreviewIdle is called after the range has been heard, so that function
 * has to be polled.
 */
#include "audio/engine/playback/preview_link.h"

#include <algorithm>
#include <cstdint>

#include "audio/engine/driver_slots.h"
#include "audio/engine/driver_transport.h"
#include "audio/engine/play_segments.h"
#include "audio/engine/playback/organize.h"
#include "audio/files/pool_entry.h"
#include "audio/files/pool_services.h"
#include "platform/core/byteorder.h"

namespace mizar::audio {

namespace {

// Handed out by pointer while a preview runs, so it has static lifetime and is refilled only after
// the running preview was stopped.
PreviewRecord g_record;
// Family of the running preview, or -1 when there is none.
int g_family = -1;
int64_t g_heard_at = 0; // the driver position once the range and the output latency passed

bool has_track(AudioDriverSlot* s, int channel) {
    return s != nullptr && s->driver != nullptr && AudioDriverChannelState(s, kTypeTrack, channel) != nullptr;
}

// The ASIO family when it has the channel, else the first family that does.
AudioDriverSlot* slot_for(int channel) {
    if (AudioDriverSlot* s = AudioDriverSlotByFamily(kFamilyAsio); has_track(s, channel)) return s;
    for (AudioDriverSlot* s = AudioDriverChainHead(); s != nullptr; s = s->next)
        if (has_track(s, channel)) return s;
    return nullptr;
}

// Returns false before touching the half if the file or its driver handle is missing.
// segment.start is the place on the output timeline, file_frame the place in the file.
bool set_half(PreviewHalf& h, AudioDriverSlot* slot, int32_t id, int channel, int32_t start, int32_t length) {
    uint8_t* entry = files::AudioFileById(id);
    StreamFile* file = entry ? AudioFileDriverHandle(slot, entry) : nullptr;
    if (file == nullptr) return false;
    h.file_id = id;
    h.region = -1;
    h.channel = int16_t(channel);
    h.family = int8_t(slot->family);
    h.loop = 0;
    h.segment = PlaySegment{};
    h.segment.start = 0;
    h.segment.length = length;
    h.segment.file = static_cast<EngineAudioFile*>(file);
    h.segment.file_frame = start;
    return true;
}

void halt() {
    AudioDriversPauseStreaming();
    AudioDriversStop();
}

} // namespace

bool AudioPreviewPlay(int32_t file_id, int32_t start, int32_t end, int channel, bool loop, int family,
                      int32_t output_offset) {
    // A new preview replaces a running one, but drivers busy with anything else make the call
    // fail.
    if (AudioPreviewActive())
        AudioPreviewStop();
    else if (AudioDriversPlayingMask() != 0)
        return false; // the song has the drivers
    uint8_t* entry = files::AudioFileById(file_id);
    if (entry == nullptr) return false;
    const int32_t frames = int32_t(platform::le32(entry + files::afe::kFrames));
    // Start is clamped first so that the bounds for end stay ordered. In a file of 1000 frames,
    // -50 to 5000 becomes 0 to 1000, while 2000 to 3000 collapses to an empty range and is refused
    // below.
    start = std::clamp(start, 0, frames);
    end = std::clamp(end, start, frames);
    AudioDriverSlot* slot = slot_for(channel);
    if (family >= 0) {
        AudioDriverSlot* own = AudioDriverSlotByFamily(family);
        slot = has_track(own, channel) ? own : nullptr;
    }
    if (end <= start || slot == nullptr) return false;
    // Both halves are cleared, since a file without a partner fills only the first and the second
    // must not keep an earlier file.
    for (PreviewHalf& h : g_record.half) {
        h.queue = nullptr; // given back when the last preview ended
        h.file_id = -1;
        h.channel = -1;
        h.family = -1;
        h.built_family = -1;
        h.requests.store(0);
    }
    if (!set_half(g_record.half[0], slot, file_id, channel, start, end - start)) return false;
    // The other half of a split pair sounds on the next channel.
    uint8_t* partner = files::AudioFilePartner(entry);
    // Without a following channel on the same slot, only the requested half plays.
    if (partner != nullptr && partner != entry && has_track(slot, channel + 1)) {
        const bool right = entry[files::afe::kSide] == 1;
        const int32_t other = files::AudioFileIdOfEntry(partner);
        // The left half belongs on the lower channel whichever half was asked for. A right file
        // requested on channel 4 moves to 5, and its left partner takes 4.
        if (right) {
            g_record.half[0].channel = int16_t(channel + 1);
            set_half(g_record.half[1], slot, other, channel, start, end - start);
        } else {
            set_half(g_record.half[1], slot, other, channel + 1, start, end - start);
        }
    }
    // The drivers run their first blocks unheard (the output latency): the range begins after
    // them, so its first frames are not lost.
    const int64_t lead = std::max<int32_t>(0, AudioDriversLatency());
    // A negative offset counts as 0, so the range cannot begin inside the lead.
    const int64_t offset = std::max<int32_t>(0, output_offset);
    for (PreviewHalf& h : g_record.half)
        h.segment.start = lead + offset;
    // The lead counts twice: once for the delayed start, once for the output latency at the end.
    // With a lead of 512, no offset and 1000 frames this gives 2024. A loop gets a position that
    // is never reached.
    g_heard_at = loop ? INT64_MAX : 2 * lead + offset + (end - start);
    if (loop)
        for (PreviewHalf& h : g_record.half)
            h.loop = -1; // repeats, at least a second apart
    g_record.restart_at_request = false;
    g_family = slot->family;
    AudioPreviewSet(&g_record);
    // Segment starts and g_heard_at are counted from 0, so the position base has to be 0 too.
    AudioDriversSetPositionBase(0);
    // A zero result is a failure only if no driver reports playing; the record and family are then
    // withdrawn again.
    if (AudioDriversStart() == 0 && AudioDriversPlayingMask() == 0) {
        AudioPreviewSet(nullptr);
        g_family = -1;
        return false;
    }
    AudioDriversPrepare(0);
    AudioDriversResumeStreaming();
    return true;
}

// The drivers are halted before the record is withdrawn. With no preview active nothing is
// touched, not even the position mode.
void AudioPreviewStop() {
    if (!AudioPreviewActive()) return;
    halt();
    AudioPreviewSet(nullptr);
    g_family = -1;
    AudioDriversSetPositionMode(0);
}

bool AudioPreviewPlaying() {
    return AudioPreviewActive();
}

// Ends a finished preview as a side effect and returns true only for the call that does so;
// afterwards g_family is -1 and the result is false.
bool AudioPreviewIdle() {
    if (!AudioPreviewActive() || g_family < 0 || AudioFamilyPosition(g_family) < g_heard_at) return false;
    AudioPreviewStop();
    return true;
}

// The hooks read the state when called, so they can be installed before any preview exists.
void AudioPreviewLinkInstall() {
    AudioTransportHooks& t = AudioTransport();
    t.preview_active = [] { return AudioPreviewActive(); };
    t.preview_family = [] { return g_family; };
}

} // namespace mizar::audio
