/*
 * Lets the user drag through song or sample audio at a speed that follows the mouse. In the song,
 * ScrubStart stops the drivers, has ScrubPrepare render a window around the position into
 * per-channel sources, then restarts at speed 0; ScrubMove turns the distance to the target into a
 * speed, and ScrubEnd restores speed and routing and locates the song. SampleEditorScrub runs the
 * same cycle on one pool file inside a single blocking call. Both paths share one state, whose
 * mode keeps them from starting over each other, and reach the drivers through optional hooks. The
 * hooks therefore have to be installed before a scrub can start.
 */
#include "audio/engine/playback/scrub.h"

#include <algorithm>
#include <cstdlib>
#include <unordered_map>

#include "app/platform/preferences_block.h"
#include "audio/engine/asio_driver.h"
#include "audio/engine/driver_transport.h"
#include "audio/engine/play_segments.h"
#include "audio/engine/playback/mixdown.h"
#include "audio/engine/playback/prelisten.h"
#include "audio/engine/playback/preview_link.h"
#include "audio/engine/playback/recording.h"
#include "audio/engine/song_transport.h"
#include "audio/engine/tempo_map.h"
#include "audio/engine/transport_link.h"
#include "audio/files/pool_entry.h"
#include "audio/files/pool_services.h"
#include "platform/core/byteorder.h"

namespace mizar::audio {

namespace {

// Shared by song scrubbing and the sample editor. The mask and family stored here are what
// RouteBack uses to undo the routing, so they must stay intact until it has run.
ScrubState g_scrub;
// Any hook may be empty, so callers test before calling. Without the varispeed hook no family
// qualifies and no song scrub starts.
ScrubHooks g_hooks;

// 1.5, 1, 0.75 and 0.5 quarter notes for full speed.
constexpr int32_t kResponse[5] = {368640, 368640, 245760, 184320, 122880};

// The limit applies to the step, which is the upper half of the speed word; callers shift it left
// by 16 to get the driver speed.
int32_t MaximumStep() {
    return app::Preferences().bytes[kPrefMaxScrubSpeed] != 0 ? kScrubMaxStepDouble : kScrubMaxStepNormal;
}

bool Varispeed(const AudioDriverSlot* s) {
    return s && s->driver && g_hooks.varispeed && g_hooks.varispeed(s);
}

void SetSpeed(int32_t speed) {
    if (g_hooks.set_speed) g_hooks.set_speed(g_scrub.family, speed);
}

// Undoes ScrubPrepare for the channels in the mask and sets the routed count back to 0.
// ScrubPrepare counts on from that value without clearing it, so skipping this call would leave
// fewer outputs for the next scrub.
void RouteBack() {
    AudioDriverSlot* slot = AudioDriverSlotByFamily(g_scrub.family);
    // A family that no longer resolves to a slot gives an empty loop, yet the state below is still
    // reset.
    for (AudioChannelState* c = slot ? slot->lists[kListTrack] : nullptr; c != nullptr; c = c->next)
        if (c->index < 32 && (g_scrub.mask & (1u << c->index))) {
            if (g_hooks.route) g_hooks.route(c, -1);
            if (g_hooks.play_source) g_hooks.play_source(c, nullptr);
        }
    if (g_hooks.scrub_on && g_scrub.family >= 0) g_hooks.scrub_on(g_scrub.family, false, 0);
    g_scrub.routed = 0;
}

// Gives null for a null slot, a slot without a driver and a driver of another type, so callers
// need just one test.
AsioDriver* AsioOf(const AudioDriverSlot* s) {
    return s != nullptr ? dynamic_cast<AsioDriver*>(s->driver) : nullptr;
}

} // namespace

ScrubState& Scrub() {
    return g_scrub;
}

// Clears the state only: hooks stay installed, and neither drivers nor routing are touched.
void ScrubReset() {
    g_scrub = ScrubState{};
}

ScrubHooks& ScrubHooksOf() {
    return g_hooks;
}

// Picks the stretch of song to render around a position. The start is rounded down to a multiple
// of 256 before the half window is taken off, while the end is not rounded: position 1000 counts
// as 768 for the start but as 1000 for the end, so the window can be up to 255 longer than two
// halves.
ScrubWindow ScrubWindowFor(int32_t position) {
    ScrubWindow w;
    w.start = int32_t(uint32_t(position) & 0x7fffff00u) - kScrubWindowHalf;
    const int64_t end = int64_t(position) + kScrubWindowHalf;
    // At the song start the window keeps its full length from 0.
    if (w.start <= 0) return {0, kScrubWindowFull};
    // Too close to the top of the 32-bit range, a full window ending at the position is used
    // instead of one centred on it.
    if (end > INT32_MAX) return {position - kScrubWindowFull, position};
    w.end = int32_t(end);
    return w;
}

int32_t ScrubResponseDistance(int response) {
    // The preference comes from the file: anything outside 1..4 counts as its nearest end.
    return kResponse[std::clamp(response, 1, 4)];
}

// Computes the next speed step from the distance d. The wanted step is d * maximum /
// response_distance, so full speed is asked for at the response distance; the result moves a third
// of the way there from the previous step. With maximum 100, growth 8 and d at the response
// distance, the steps run 1, 3, 10, 33, 55. most_growth must not be 0, since it divides.
int32_t ScrubNextStep(int32_t d, int32_t previous, int32_t maximum, int32_t response_distance,
                      int32_t most_growth) {
    if (d == 0) return 0;
    // Multiplied in 64 bits, because a long distance times the maximum can exceed 32 bits.
    int64_t raw = int64_t(d) * maximum / std::max(response_distance, 1);
    int64_t next;
    // Starting from rest, turning round, or a distance so short that raw is 0 all fail this test,
    // and the step restarts at 1 in the direction of d.
    const bool same = previous != 0 && ((raw > 0) == (previous > 0)) && raw != 0;
    if (same) {
        // Caps the wanted step at most_growth times the previous one. With previous 3, raw 100 and
        // growth 8, 100 / 8 = 12 exceeds 3, so raw becomes 24 and the next step is (24 + 6) / 3 =
        // 10.
        if (std::llabs(raw) / most_growth > std::llabs(int64_t(previous)))
            raw = int64_t(most_growth) * previous;
        next = (raw + 2 * int64_t(previous)) / 3;
        if (next == 0) next = d > 0 ? 1 : -1;
    } else {
        next = d > 0 ? 1 : -1;
    }
    return int32_t(std::clamp<int64_t>(next, -maximum, maximum));
}

// Chooses the family and its channels, renders their sources and switches scrubbing on. Returns
// the mask of wanted channels, 0 meaning failure; g_scrub.mask instead holds the channels that
// were really routed. A 0 can come back after scrub_on was called, so the caller must run
// RouteBack. Drivers have to be stopped beforehand.
uint32_t ScrubPrepare(int32_t position) {
    AudioDriverSlot* family = nullptr;
    uint32_t selected = 0;
    // The first variable-speed family with a selection wins. With no selection anywhere, only the
    // head of the chain is considered.
    for (AudioDriverSlot* s = AudioDriverChainHead(); s != nullptr && family == nullptr; s = s->next) {
        if (!Varispeed(s)) continue;
        const uint32_t sel = g_hooks.selected ? g_hooks.selected(s->family) : 0;
        if (sel != 0) {
            family = s;
            selected = sel;
        }
    }
    if (family == nullptr && Varispeed(AudioDriverChainHead())) family = AudioDriverChainHead();
    if (family == nullptr) return 0;
    g_scrub.family = family->family;
    const ScrubWindow w = ScrubWindowFor(position);
    g_scrub.origin = w.start;
    AudioDriversSetPositionBase(0);
    uint32_t mask = 0;
    // No selection means all track channels. Masks have 32 bits, so channels from index 32 up are
    // left out here and in RouteBack.
    for (AudioChannelState* c = family->lists[kListTrack]; c != nullptr; c = c->next)
        if (c->index < 32 && (selected == 0 || (selected & (1u << c->index)))) mask |= 1u << c->index;
    if (selected != 0 && mask == 0) return 0;
    // The mode says "building" only while sources are rendered; the caller's mode is put back
    // afterwards.
    const int8_t kept = g_scrub.mode;
    g_scrub.mode = kScrubBuilding;
    const int limit = g_hooks.multichannel && g_hooks.multichannel(family) ? 8 : 2;
    const int64_t from = SongSamplesBetween(0, w.start);
    // The window is measured in song ticks, so a slow tempo makes it long in samples; the cap in
    // seconds bounds the memory for each channel.
    const int64_t frames =
        std::min<int64_t>(SongSamplesBetween(w.start, w.end),
                          int64_t(kScrubMostSeconds) * std::max(AudioDrivers().sample_rate, 1));
    uint32_t heard = 0;
    // Outputs are handed out in list order until 8 or 2 are used. Channels without anything to
    // play are skipped and use up no output.
    for (AudioChannelState* c = family->lists[kListTrack]; c != nullptr && g_scrub.routed < limit;
         c = c->next) {
        if (c->index >= 32 || !(mask & (1u << c->index))) continue;
        const ChannelPlayList* list = ChannelPlaylistOf(c);
        if (list == nullptr || list->entries.empty() || list->entries.front().start >= kPlayListEnd) continue;
        if (g_hooks.route) g_hooks.route(c, g_scrub.routed);
        if (g_hooks.play_source) g_hooks.play_source(c, ScrubSourceBuild(c, from, frames));
        heard |= 1u << c->index;
        ++g_scrub.routed;
    }
    g_scrub.mode = kept;
    g_scrub.mask = heard;
    // The window begins before the position, so playback starts this many samples into the
    // sources.
    const int32_t base = SongSamplesBetween(w.start, position);
    AudioDriversSetPositionBase(base);
    if (g_hooks.scrub_on) g_hooks.scrub_on(g_scrub.family, true, base);
    return mask;
}

// Returns 1 when scrubbing runs and 0 when it could not start. Checks that fail before the drivers
// are stopped leave everything as it was; later failures go through the undo path at the end.
int ScrubStart(int32_t position) {
    bool any = false;
    for (AudioDriverSlot* s = AudioDriverChainHead(); s != nullptr; s = s->next)
        any = any || Varispeed(s);
    if (!any || (g_hooks.song_flags && (g_hooks.song_flags() & 0x08))) return 0;
    g_scrub.shown_tempo = 0;
    if (g_hooks.refresh_audio_window) g_hooks.refresh_audio_window();
    AudioDriversPauseStreaming();
    AudioDriversStop();
    g_scrub.mode = kScrubOn;
    // A step of 0 makes the first ScrubMove begin at 1 or -1 instead of carrying on from an
    // earlier scrub.
    g_scrub.step = 0;
    if (ScrubPrepare(position) != 0) {
        // The speed must be saved before it is set to 0, since ScrubEnd and the failure path
        // restore it from here.
        g_scrub.kept_speed = g_hooks.speed ? g_hooks.speed(g_scrub.family) : kScrubNormalSpeed;
        g_scrub.speed = 0;
        // The hook answers 0 on success. A missing hook also counts as success.
        if (!g_hooks.set_speed || g_hooks.set_speed(g_scrub.family, 0) == 0) {
            AudioDriversStart();
            if (g_scrub.mode > 0) AudioDriversResumeStreaming();
            return 1;
        }
        SetSpeed(g_scrub.kept_speed);
    }
    // Has to follow ScrubPrepare's failure as well, because sources may already be routed by then.
    RouteBack();
    g_scrub.mode = kScrubOff;
    AudioDriversStart();
    return 0;
}

// Steers a running scrub towards target; it returns 0 in every case, so the result says nothing
// about success.
int ScrubMove(int32_t target) {
    if (g_scrub.mode <= 0) return 0;
    const uint32_t tick = g_hooks.coarse_tick ? g_hooks.coarse_tick() : 0;
    // Lets through at most one update per coarse tick, as ScrubNextStep smooths per call and would
    // speed up faster if called more often. The signed difference survives counter wrap: tick
    // 0xFFFFFFFF against next_tick 0 gives -1 and waits.
    if (g_hooks.coarse_tick && int32_t(tick - g_scrub.next_tick) < 0) return 0;
    g_scrub.next_tick = tick + 1;
    // The family position counts samples from the window start, so it is converted to ticks from
    // that same origin.
    const int32_t played = SongTicksForSamples(g_scrub.origin, AudioFamilyPosition(g_scrub.family));
    const int64_t distance = int64_t(target) - g_scrub.origin - played;
    const int32_t d = int32_t(std::clamp<int64_t>(distance, INT32_MIN + 1, INT32_MAX));
    const int32_t maximum = MaximumStep();
    const int32_t response = ScrubResponseDistance(app::Preferences().bytes[kPrefScrubResponse]);
    int32_t step = ScrubNextStep(d, g_scrub.step, maximum, response);
    // Shifted as unsigned so that a negative step is well defined; the shift right by 16 below
    // recovers the step.
    int32_t speed = int32_t(uint32_t(step) << 16);
    // Far ahead in the direction the audio already moves: never slow down.
    const bool ahead =
        (d > kScrubHoldDistance && g_scrub.speed > 0) || (d < -kScrubHoldDistance && g_scrub.speed < 0);
    const bool faster = g_scrub.speed > 0 ? speed > g_scrub.speed : speed < g_scrub.speed;
    // Example: at step 40 with a wanted step of 25, smoothing gives (25 + 80) / 3 = 35. While the
    // target is still beyond the hold distance, 40 is kept, unless hold_override says otherwise.
    if (ahead && !faster && !(g_hooks.hold_override && g_hooks.hold_override())) {
        speed = g_scrub.speed;
        step = g_scrub.speed >> 16;
    }
    g_scrub.step = step;
    if (speed != g_scrub.speed) {
        g_scrub.speed = speed;
        SetSpeed(speed);
    }
    const int32_t tempo_now = g_hooks.tempo ? g_hooks.tempo() : kTempo120;
    // The tempo scales with the speed: half of normal speed shows half the tempo, and backwards
    // gives a negative value.
    int64_t t = int64_t(speed) * tempo_now / kScrubNormalSpeed;
    if (t != g_scrub.shown_tempo) {
        // Stores the signed value before it is limited for the clock, so the comparison above sees
        // real changes and a steady speed sends nothing.
        g_scrub.shown_tempo = int32_t(t);
        if (t == 0) t = 1;
        if (t < 0) t = 90000000; // backwards: the magnitude is shown, the clock runs at its end
        // Standstill and very slow speeds run the clock at this lower limit.
        t = std::max<int64_t>(t, 10000);
        if (g_hooks.set_time_base) g_hooks.set_time_base(int32_t(t));
        if (g_hooks.post_message) g_hooks.post_message(kScrubMessageTempo);
    }
    // Follows the audio actually played, not the target. Moving backwards leaves the song position
    // alone.
    if (speed >= 0 && g_hooks.set_song_position) g_hooks.set_song_position(g_scrub.origin + played);
    return 0;
}

// Returns 1 if a scrub was ended and 0 if none was running, so a repeated call does no harm.
int ScrubEnd() {
    g_scrub.step = 0;
    if (g_scrub.mode == kScrubOff) return 0;
    g_scrub.mode = kScrubOff;
    AudioDriversPauseStreaming();
    AudioDriversStop();
    SetSpeed(g_scrub.kept_speed);
    g_scrub.speed = g_scrub.kept_speed;
    // Must come before the mask is cleared, because it releases just the channels in the mask.
    RouteBack();
    g_scrub.mask = 0;
    // Comes last, once normal speed and routing are back, so that the drivers locate for ordinary
    // playback.
    AudioLocate(g_hooks.song_position ? g_hooks.song_position() : SongPositionNow(), 0);
    return 1;
}

// Renders song samples [from, from + frames) of one channel into floats. Gaps and unreadable
// segments stay silent, and where segments overlap the later one replaces the earlier. Returns
// null for no channel, no frames or a failed collection; ScrubPrepare passes that on to
// play_source as it is.
std::shared_ptr<const ScrubSource> ScrubSourceBuild(AudioChannelState* channel, int64_t from,
                                                    int64_t frames) {
    if (channel == nullptr || frames <= 0) return nullptr;
    std::vector<CollectedSegment> got;
    if (!AudioChannelSegmentsCollect(channel, from, from + frames, &got)) return nullptr;
    // Collected segments name their file by pointer but the readers need the id. If a file occurs
    // repeatedly, emplace keeps its first id.
    std::unordered_map<const StreamFile*, int32_t> ids;
    if (const ChannelPlayList* list = ChannelPlaylistOf(channel))
        for (const ChannelPlayEntry& e : list->entries)
            if (e.file != nullptr) ids.emplace(e.file, e.file_id);
    auto source = std::make_shared<ScrubSource>();
    source->left.assign(size_t(frames), 0.0f);
    std::vector<int32_t> read;
    constexpr float kScale = 1.0f / 2147483648.0f;
    for (const CollectedSegment& g : got) {
        const auto it = ids.find(g.file);
        if (it == ids.end()) continue; // a fade piece: its own file is not in the list
        // Clips the segment to the window. With from 1000 and frames 500, a segment at 900 of
        // length 300 gives at 0, skip 100 and n 200; one at 1400 of the same length gives at 400,
        // skip 0 and n 100.
        const int64_t at = std::max<int64_t>(g.start - from, 0);
        const int64_t skip = at - (g.start - from);
        const int64_t n = std::min<int64_t>(g.length - skip, frames - at);
        if (n <= 0) continue;
        read.resize(size_t(n));
        const uint8_t* e = files::AudioFileById(it->second);
        const bool two = e != nullptr && int16_t(platform::le16(e + files::afe::kChannels)) == 2;
        for (int side = 0; side < (two ? 2 : 1); ++side) {
            if (MixdownReadSegment(it->second, read.data(), g.frame, skip, int32_t(n), side, false,
                                   g.phase) != 0)
                continue;
            std::vector<float>& to = side == 0 ? source->left : source->right;
            // The right side is allocated at the first stereo segment that can be read, so a
            // channel with mono files alone keeps it empty.
            if (to.empty()) to.assign(size_t(frames), 0.0f);
            for (int64_t i = 0; i < n; ++i)
                to[size_t(at + i)] = float(read[size_t(i)]) * kScale;
        }
    }
    return source;
}

namespace {

constexpr int kScrubModCtrl = 8;         // modifier bit 3: a plain pre-listen instead
constexpr int32_t kEditorStepGrowth = 8; // the editor's speed steps grow more gently

// The family that scrubs the pre-listen channel: the chosen family when it plays at variable
// speed, else the first in the chain that does and has the channel.
AudioDriverSlot* editor_scrub_slot(int channel) {
    auto fits = [channel](AudioDriverSlot* s) {
        return Varispeed(s) && AudioDriverChannelState(s, kTypeTrack, channel) != nullptr;
    };
    if (AudioDriverSlot* s = AudioDriverSlotByFamily(Prelisten().family); Prelisten().family >= 0 && fits(s))
        return s;
    // The channel test matters in the fallback too: the caller uses the channel state of the
    // returned slot without checking it for null.
    for (AudioDriverSlot* s = AudioDriverChainHead(); s != nullptr; s = s->next)
        if (fits(s)) return s;
    return nullptr;
}

// One side of a pool file's frames [from, from + frames) as floats; empty when unreadable.
std::vector<float> editor_scrub_side(int32_t file_id, int64_t from, int32_t frames, int side) {
    std::vector<int32_t> read(static_cast<size_t>(frames));
    if (MixdownReadFrames(file_id, read.data(), from, frames, side, false) != 0) return {};
    std::vector<float> out(read.size());
    constexpr float kScale = 1.0f / 2147483648.0f;
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = float(read[i]) * kScale;
    return out;
}

// The frames of song time that ask for full speed, by "Scrub Response".
int32_t editor_response_frames() {
    // At 48000 Hz without a tempo map, a response of 245760 gives 245760 * 48000 / 491520 = 24000
    // frames.
    const int32_t positions = ScrubResponseDistance(app::Preferences().bytes[kPrefScrubResponse]);
    const int32_t frames = SongSamplesOfLength(SongPositionNow(), positions);
    if (frames > 0) return frames;
    // No tempo map: a quarter note at 120 beats per minute is half a second.
    return int32_t(int64_t(positions) * std::max(AudioDrivers().sample_rate, 1) / (2 * 245760));
}

// Plays at normal speed while the button is held, and always returns -1 because no scrub position
// results. If playback cannot start, it still waits for the release, so the caller sees the same
// end of the gesture.
int32_t editor_plain_preview(int32_t frame, int32_t file_id, int32_t to, ScrubHeldFn held, void* context) {
    if (AudioPrelistenPlay(file_id, frame, to, false, kPrelistenPair) != 1) {
        int32_t ignored = 0;
        while (held && held(context, -1, &ignored)) {
        }
        return -1;
    }
    int32_t ignored = 0;
    // Ends on release or when the preview runs out, whichever comes first.
    while (held && held(context, -1, &ignored) && AudioPreviewPlaying()) {
    }
    AudioPreviewStop();
    return -1;
}

} // namespace

// Scrubs a pool file from frame within [from, to) and blocks until held returns false. held
// receives the frame reached, or -1 when nothing is scrubbing, and writes the new target. Returns
// the last frame reached, clamped to the range, or -1 if nothing was scrubbed. It refuses to run
// while any other scrub is active.
int32_t SampleEditorScrub(int32_t frame, int32_t file_id, int32_t from, int32_t to, int modifiers,
                          ScrubHeldFn held, void* context) {
    uint8_t* entry = files::AudioFileById(file_id);
    if (entry == nullptr || g_scrub.mode != kScrubOff) return -1;
    // A right half scrubs the pair from its left half.
    if (entry[files::afe::kSide] == 1)
        if (uint8_t* left = files::AudioFilePartner(entry); left != nullptr && left != entry) {
            entry = left;
            file_id = files::AudioFileIdOfEntry(left);
        }
    const int32_t frames = int32_t(platform::le32(entry + files::afe::kFrames));
    from = std::clamp(from, 0, frames);
    to = std::clamp(to, from, frames);
    // An empty or reversed range means the whole file.
    if (to <= from) to = frames, from = 0;
    frame = std::clamp(frame, from, std::max(from, to - 1));
    const int channel = Prelisten().channel;
    AudioDriverSlot* slot = editor_scrub_slot(channel);
    if (slot == nullptr || (modifiers & kScrubModCtrl))
        return editor_plain_preview(frame, file_id, to, held, context);
    if (AudioPreviewPlaying()) AudioPreviewStop();
    // The song has the drivers, or a take is being recorded: nothing plays.
    if (AudioDriversPlayingMask() != 0 || Recording().record_state > 0) {
        int32_t ignored = 0;
        while (held && held(context, -1, &ignored)) {
        }
        return -1;
    }
    // At most a minute of the file around the click is held.
    const int32_t rate = std::max(AudioDrivers().sample_rate, 1);
    const int64_t half = int64_t(kScrubEditorHalfSeconds) * rate;
    // The source starts here, so positions from the driver are relative to origin and need it
    // added to become file frames.
    const int32_t origin = int32_t(std::max<int64_t>(from, frame - half));
    const int32_t length = int32_t(std::min<int64_t>(to, int64_t(frame) + half) - origin);
    auto source = std::make_shared<ScrubSource>();
    source->left = editor_scrub_side(file_id, origin, length, 0);
    // Also catches an empty file, whose length is 0. Nothing has been changed in the drivers yet,
    // so no undo is needed.
    if (source->left.empty()) return -1;
    if (int16_t(platform::le16(entry + files::afe::kChannels)) == 2)
        source->right = editor_scrub_side(file_id, origin, length, 1);
    // The other half of a split pair scrubs on the next channel.
    std::shared_ptr<ScrubSource> partner_source;
    AudioChannelState* partner_channel = nullptr;
    if (uint8_t* partner = files::AudioFilePartner(entry); partner != nullptr && partner != entry)
        if ((partner_channel = AudioDriverChannelState(slot, kTypeTrack, channel + 1)) != nullptr) {
            partner_source = std::make_shared<ScrubSource>();
            partner_source->left = editor_scrub_side(files::AudioFileIdOfEntry(partner), origin, length, 0);
        }
    AudioChannelState* own = AudioDriverChannelState(slot, kTypeTrack, channel);
    AudioDriversPauseStreaming();
    AudioDriversStop();
    g_scrub.mode = kScrubSampleEditor;
    g_scrub.family = slot->family;
    g_scrub.step = 0;
    // Read before the speed is set to 0, for the restore at the end.
    g_scrub.kept_speed = g_hooks.speed ? g_hooks.speed(slot->family) : kScrubNormalSpeed;
    // The & 31 keeps the shift within the 32 bits of the mask.
    g_scrub.mask = 1u << (channel & 31);
    if (g_hooks.play_source) {
        g_hooks.play_source(own, source);
        if (partner_channel != nullptr) g_hooks.play_source(partner_channel, partner_source);
    }
    AudioDriversSetPositionBase(0);
    // Playback begins at the clicked frame, counted from the start of the source.
    if (g_hooks.scrub_on) g_hooks.scrub_on(slot->family, true, frame - origin);
    SetSpeed(0);
    g_scrub.speed = 0;
    AudioDriversStart();
    AudioDriversPrepare(0);
    AudioDriversResumeStreaming();
    const int32_t maximum = MaximumStep();
    const int32_t response = editor_response_frames();
    // A family that did not start plays nothing: the mouse is only waited for.
    const bool playing = (AudioDriversPlayingMask() & slot->family_bit) != 0;
    int32_t reached = frame;
    int32_t target = frame;
    // The loop has no wait of its own, so any pause between passes has to happen inside held. held
    // runs on each pass, while the speed changes at most once per coarse tick.
    while (held && held(context, playing ? reached : -1, &target)) {
        if (!playing) continue;
        reached = origin + AudioFamilyPosition(slot->family);
        const uint32_t tick = g_hooks.coarse_tick ? g_hooks.coarse_tick() : 0;
        if (g_hooks.coarse_tick && int32_t(tick - g_scrub.next_tick) < 0) continue;
        g_scrub.next_tick = tick + 1;
        // Distances here are in file frames, which is why the response was converted from song
        // positions to frames.
        const int32_t d = std::clamp(target, from, to) - reached;
        g_scrub.step = ScrubNextStep(d, g_scrub.step, maximum, response, kEditorStepGrowth);
        const int32_t speed = int32_t(uint32_t(g_scrub.step) << 16);
        if (speed != g_scrub.speed) {
            g_scrub.speed = speed;
            SetSpeed(speed);
        }
    }
    // Reads the final position before the drivers are stopped.
    if (playing) reached = origin + AudioFamilyPosition(slot->family);
    AudioDriversPauseStreaming();
    AudioDriversStop();
    SetSpeed(g_scrub.kept_speed);
    g_scrub.speed = g_scrub.kept_speed;
    g_scrub.step = 0;
    // Releases the sources directly instead of through RouteBack, as this path set no routes.
    if (g_hooks.play_source) {
        g_hooks.play_source(own, nullptr);
        if (partner_channel != nullptr) g_hooks.play_source(partner_channel, nullptr);
    }
    if (g_hooks.scrub_on) g_hooks.scrub_on(slot->family, false, 0);
    g_scrub.mask = 0;
    // Cleared last, so no other scrub can begin until speed and sources are restored.
    g_scrub.mode = kScrubOff;
    return playing ? std::clamp(reached, from, to) : -1;
}

// Connects the hooks to the ASIO driver's mixer. Only empty hooks are filled, so ones set earlier
// win and calling this again changes nothing.
void AudioScrubDriversInstall() {
    ScrubHooks& h = g_hooks;
    if (!h.varispeed) h.varispeed = [](const AudioDriverSlot* s) { return AsioOf(s) != nullptr; };
    if (!h.speed)
        h.speed = [](int family) {
            AsioDriver* a = AsioOf(AudioDriverSlotByFamily(family));
            // Outside a scrub the mixer's scrub speed is not used and normal speed is reported,
            // which is then what gets saved and restored.
            return a != nullptr && a->mix.scrubbing() ? a->mix.scrub_speed() : kScrubNormalSpeed;
        };
    if (!h.set_speed)
        h.set_speed = [](int family, int32_t speed) {
            AsioDriver* a = AsioOf(AudioDriverSlotByFamily(family));
            // A nonzero answer makes ScrubStart give up and restore the previous routing.
            if (a == nullptr) return int32_t(-1);
            a->mix.ScrubSetSpeed(speed);
            return int32_t(0);
        };
    if (!h.play_source)
        h.play_source = [](AudioChannelState* c, std::shared_ptr<const ScrubSource> source) {
            if (AsioDriver* a = AsioOf(c->slot)) a->mix.ScrubSetSource(int16_t(c->index), std::move(source));
        };
    if (!h.scrub_on)
        h.scrub_on = [](int family, bool on, int64_t position) {
            if (AsioDriver* a = AsioOf(AudioDriverSlotByFamily(family))) a->mix.ScrubOn(on, position);
        };
}

void AudioScrubInstall() {
    AudioScrubDriversInstall();
    SongTransportState& t = SongTransport();
    // The transport needs no separate start call: the first move starts the scrub and, if that
    // succeeds, steers it at once. After a failed start, each further move tries again.
    t.scrub_move = [](int32_t position) {
        if (g_scrub.mode == kScrubOff && ScrubStart(position) == 0) return;
        ScrubMove(position);
    };
    t.scrub_end = [] { ScrubEnd(); };
}

} // namespace mizar::audio
