/*
 * Turns the play list of a track channel into a queue of PlaySegments timed in engine samples, and
 * answers which frame of a file is sounding. The publishing side builds lists and swaps them in; a
 * request through AudioSegmentsRequest then either serves the preview or drops played segments,
 * walks the list onward from a remembered entry and stores the new queue. Segments come from a
 * fixed pool per family, so SegmentPoolsInit must run first and each node must go back to the pool
 * it came from. AudioPlayStateLocate sets the origin and tempo map that queue times are counted
 * from and makes every track channel start over.
 */
#include "audio/engine/play_segments.h"

#include <algorithm>
#include <new>

#include "audio/engine/audio_rates.h"
#include "audio/engine/driver_transport.h"

namespace mizar::audio {

// Publishing and building meet only in the atomics. The builder notes in its own fields how far it
// has walked, so successive requests extend one queue instead of making it anew.
struct ChannelPlayback {
    std::atomic<ChannelPlayList*> list{nullptr};
    std::atomic<int32_t> holders{0};        // builders inside a walk of `list`
    std::unique_ptr<ChannelPlayList> owned; // main thread: the published list
    // Lists already replaced. A builder may still be reading one through a raw pointer, so they
    // are freed only when `holders` is seen at zero.
    std::vector<std::unique_ptr<ChannelPlayList>> retired;
    // Non-zero makes the next build give its queue back and walk from the first entry. It is read
    // again after the walk, to catch a change made meanwhile.
    std::atomic<int8_t> rebuild{0};
    // Sorted by start and free of overlaps, with nodes owned by the pool of the channel's family.
    std::atomic<PlaySegment*> queue{nullptr};
    std::atomic<PlaySegment*> record_target{nullptr};
    std::atomic<int32_t> sample_offset{0};
    int8_t changed = 0; // main thread
    // Builder side.
    const ChannelPlayList* walked = nullptr;
    size_t current = 0;
    // Index of the first entry found inside the range while a cycle runs, -1 until there is one.
    // Each further pass of the cycle starts there.
    int64_t loop_first = -1;
    // Engine samples added to entry times for the cycle passes already walked; it grows by
    // loop_length per pass.
    int64_t pass_counter = 0;
};

// The deletion sits here because ChannelPlayback must be a complete type for its lists to be
// destroyed with it.
void ChannelPlaybackDeleter::operator()(ChannelPlayback* p) const {
    delete p;
}

namespace {

// The file frames that `samples` engine samples of a segment of `file` cover: the file plays
// through a rate conversion when its rate is not the engine's.
int64_t FileFramesOf(const StreamFile* file, int64_t samples) {
    const auto* f = dynamic_cast<const EngineAudioFile*>(file); // other drivers' files: 1:1
    return f != nullptr ? FileFramesOfEngineSamples(samples, f->rate, AudioEngineRate()) : samples;
}
// A position in `file` (a frame and the phase past it, in 1/engine-rate frames) moved on by
// `samples` engine samples: exact, so a segment cut anywhere goes on where the uncut one would.
void AdvanceInFile(const StreamFile* file, int64_t samples, int64_t* frame, int32_t* phase) {
    const auto* f = dynamic_cast<const EngineAudioFile*>(file);
    const int64_t to = AudioEngineRate();
    // With an unknown kind of file, an unusable rate or equal rates, one sample is one frame and
    // the phase stays as it was.
    if (f == nullptr || f->rate < 1 || to < 1 || f->rate == to) {
        *frame += samples;
        return;
    }
    // Counted in 1/engine-rate frames so nothing is rounded away. For a 44100 file in a 48000
    // engine, one sample from phase 0 gives 44100, so frame +0 and phase 44100; the next gives
    // 88200, so frame +1 and phase 40200.
    const int64_t num = int64_t(*phase) + samples * f->rate;
    // Rounds down for negative values too, which keeps the phase within 0 and the engine rate less
    // one. At 48000, num = -1 gives whole = -1 and phase 47999.
    const int64_t whole = num >= 0 ? num / to : -((-num + to - 1) / to);
    *frame += whole;
    *phase = int32_t(num - whole * to);
}
// The engine samples `frames` frames of `file` last.
int64_t EngineSamplesOf(const StreamFile* file, int64_t frames) {
    const auto* f = dynamic_cast<const EngineAudioFile*>(file);
    return f != nullptr ? EngineSamplesOfFileFrames(frames, f->rate, AudioEngineRate()) : frames;
}

EnginePlayState g_states[kFamilyCount];
EnginePlayState g_mixdown_state;
PlaySegmentHooks g_hooks;
std::atomic<bool> g_rebuilding{false};
// A request sets its family's bit before it builds. AudioFilePlayPosition clears the mask and
// looks at it again, so it notices a build that began while it was reading.
std::atomic<uint32_t> g_request_mask{0};
std::atomic<uint16_t> g_organize_request{0};
std::atomic<PreviewRecord*> g_preview{nullptr};
PreviewHooks g_preview_hooks;

// Linking from the last node to the first makes the free list hand out node 0 first. The old pool
// is freed here, so no queue may still hold its nodes; a null pool with n = 0 leaves an empty free
// list.
void PoolSetUp(EnginePlayState& st, std::unique_ptr<PlaySegment[]> pool, int32_t n) {
    st.pool = std::move(pool);
    st.pool_size = n;
    st.free_list = nullptr;
    for (int32_t i = n - 1; i >= 0; --i) {
        st.pool[size_t(i)].next = st.free_list;
        st.free_list = &st.pool[size_t(i)];
    }
}

// Takes a null queue as well. `st` must be the state whose pool the nodes came from, or they would
// land in another pool's free list.
void GiveAll(PlaySegment* q, EnginePlayState& st) {
    while (q != nullptr)
        q = SegmentGive(q, st);
}

int64_t S(const EnginePlayState& st, int32_t position) {
    return TempoMapSamplesBetween(0, position, st.map);
}

// Works out once per request window what the channels of a family share: the range to walk and the
// position before which segments count as played.
void PassSetUp(EnginePlayState& st, int64_t from, int64_t to, int family) {
    st.window_start = from;
    st.window_length = to - from;
    st.family = family;
    st.loop_start = 0;
    st.loop_end = kTempoMapEnd;
    st.loop_length = 0;
    st.current_position = st.locate_position;
    // A negative locate position has no place in the song, so the hook supplies the current
    // position that the cycle choice below is based on.
    if (st.locate_position < 0 && g_hooks.advance_song_clock)
        st.current_position = g_hooks.advance_song_clock();
    const int32_t left = st.cycle_left, right = st.cycle_right;
    // A mixdown ignores the cycle, and equal locators count as no cycle.
    if (!st.mixdown && st.cycle && left != right) {
        st.loop_left = left - kCycleLocatorOffset;
        st.loop_start = st.loop_left;
        st.loop_end = right - kCycleLocatorOffset;
        st.loop_length = TempoMapSamplesBetween(st.loop_start, st.loop_end, st.map);
        // With locators at 1000 and 3000 after the offset, position 2000 walks 1000 to 3000. From
        // 3500 the cycle is already passed, so the range is 3000 to the map's end with no loop.
        // From 500 the first pass runs 0 to 3000, and Walk moves later passes up to loop_left.
        if (st.current_position >= st.loop_end) {
            st.loop_start = st.loop_end;
            st.loop_end = kTempoMapEnd;
            st.loop_length = 0;
        } else if (st.current_position < st.loop_start) {
            st.loop_start = 0;
        }
    }
    st.family_position = AudioFamilyPosition2(family);
}

PlaySegment* Queue(PlaySegment* queue, EnginePlayState& st, int64_t at, int64_t frames, StreamFile* file,
                   int64_t frame, bool* full, int32_t phase = 0) {
    // An empty piece leaves the queue alone and does not count as a full pool, so callers can pass
    // lengths without testing them.
    if (frames <= 0) return queue;
    PlaySegment* s = SegmentTake(st);
    // `full` tells Walk to stop. What is already queued stays valid.
    if (s == nullptr) {
        *full = true;
        return queue;
    }
    s->start = at;
    s->length = int32_t(frames);
    s->file = static_cast<EngineAudioFile*>(file);
    s->file_frame = frame;
    s->file_phase = phase;
    return SegmentInsert(queue, s, st);
}

// Walks the list pass by pass from the remembered entry; answers the new queue.
PlaySegment* Walk(AudioChannelState* channel, ChannelPlayback& pb, const ChannelPlayList& list,
                  EnginePlayState& st, int64_t from, int64_t to, PlaySegment* queue) {
    const int64_t base = channel->slot != nullptr ? channel->slot->position_base : 0;
    const int32_t offset = pb.sample_offset.load(std::memory_order_relaxed);
    const size_t n = list.entries.size();
    bool full = false;
    // Where the next request goes on: the first entry not queued (a queued entry is queued to
    // its end; the scheduler cuts at its window).
    size_t resume = SIZE_MAX;
    int64_t resume_pass = 0;
    // One round is one pass of the cycle. A short cycle in a long window needs many rounds, and
    // the guard bounds them.
    for (int guard = 0; guard < 100000; ++guard) {
        int64_t win_start = S(st, st.loop_start), win_end = S(st, st.loop_end);
        // The first pass may have begun at song position 0. Once the counter has moved past its
        // base, a pass begins at the left locator.
        if (st.loop_length != 0 && pb.pass_counter > st.pass_base && st.loop_start == 0)
            win_start = S(st, st.loop_left);
        bool visited = false, stop = false;
        size_t i = pb.current;
        // Entries must be in order of start, because the first one at or behind the range's end
        // finishes the pass. The entry at kPlayListEnd is only a marker and is never played.
        for (; i < n && list.entries[i].start < kPlayListEnd && !full; ++i) {
            const ChannelPlayEntry& e = list.entries[i];
            // The anchor is the point of the region that falls on the entry's position, so the
            // region begins that much earlier: a start at 96000 samples with anchor 480 begins at
            // 95520.
            int64_t es = S(st, e.start) + offset - e.anchor;
            if (es >= win_end) break;
            // `lead`: engine samples of the region before what plays here (a crossfade's share).
            int64_t rlen = e.region_length, lead = 0;
            // The front is left to the crossfade. Start and length move by the same amount, so the
            // end stays put: 48000 samples from 0 with a cross-in of 4800 become 43200 from 4800.
            if (e.cross_in_length > 0) {
                lead = e.cross_in_length;
                rlen -= e.cross_in_length;
                es += e.cross_in_length;
            }
            // A crossfade out may end before the region does, where the next one overlaps it.
            if (e.cross_out || e.cross_out_extension > 0) rlen += e.cross_out_extension - e.fade_out_length;
            // After a crossfade out the length may differ from the region's: 48000 with a fade-out
            // of 4800 and an extension of 3000 gives 46200, and the fade-out piece then covers
            // 41400 to 46200.
            const int64_t ee = es + rlen;
            if (ee <= win_start || rlen <= 0) continue;
            visited = true;
            // On a first pass from position 0 this can be an entry that ends before the left
            // locator. Later passes start at it and skip it through the test above.
            if (st.loop_length != 0 && pb.loop_first < 0) pb.loop_first = int64_t(i);
            const int64_t a = std::max(es, win_start), z = std::min(ee, win_end);
            int64_t into = a - es, len = z - a;
            // Song samples become queue time by taking off the locate point and adding the passes
            // made, the slot's base and the running offset. With a = 100000, a locate point at
            // 48000 and a running offset of 500, t is 52500.
            int64_t t = a + pb.pass_counter - st.samples_at_locate + base + st.running_offset;
            // With a position base, an entry that starts after a crossfade is set directly on the
            // end of the last queued segment, so the two join without gap or overlap. The first
            // entry of the cycle keeps its computed time. The count limits the search for the tail
            // to the size of the pool.
            if (base != 0 && e.cross_in_length > 0 && pb.loop_first != int64_t(i) && queue != nullptr) {
                const PlaySegment* last = queue;
                for (int k = 0; last->next != nullptr && k < st.pool_size; ++k)
                    last = last->next;
                t = last->start + last->length;
            }
            // The entry begins behind the window. Its index stays in `i`, which is where the next
            // request goes on.
            if (t >= to) {
                stop = true;
                break;
            }
            if (t + len <= from) continue;
            // Only the front is cut at the window. `into` grows by the same amount, so the file
            // position moves along; the end may reach past `to`.
            if (t < from) {
                into += from - t;
                len -= from - t;
                t = from;
            }
            // An entry without a file still counts as visited, so a cycle that holds only such
            // entries goes on to its next pass.
            if (e.file == nullptr) continue;
            // An entry with a fade file yields up to three pieces. With length 10000, fade-in 1000
            // and fade-out 2000, the fade file plays the first 1000 samples and the last 2000, and
            // the region's own file plays the 7000 between. Offsets into the fade file count
            // engine samples without conversion.
            if (e.fade_file != nullptr) {
                // No fade-in is played after a crossfade, whose share was already cut from the
                // front. When the window opens inside the fade, `into` picks the matching place in
                // the fade file.
                if (e.cross_in_length <= 0 && e.fade_in_length > into) {
                    const int64_t k = std::min<int64_t>(e.fade_in_length - into, len);
                    queue = Queue(queue, st, t, k, e.fade_file, e.fade_in_offset + into, &full);
                    t += k;
                    into += k;
                    len -= k;
                }
                const int64_t fo = rlen - e.fade_out_length;
                if (e.fade_out_length > 0 && into + len > fo) {
                    // The later of the two points is taken, so a window that opens in the middle
                    // of the fade-out starts part way through it.
                    const int64_t from_frame = std::max(into, fo), k = into + len - from_frame;
                    queue = Queue(queue, st, t + (from_frame - into), k, e.fade_file,
                                  e.fade_out_offset + (from_frame - fo), &full);
                    len -= k;
                }
            }
            // A remainder of one sample or less is not queued.
            if (len > 1) {
                int64_t frame = e.region_start;
                int32_t phase = 0;
                // `lead` counts here too, since the region's file has to start behind the part the
                // crossfade plays.
                AdvanceInFile(e.file, lead + into, &frame, &phase);
                queue = Queue(queue, st, t, len, e.file, frame, &full, phase);
            }
        }
        // A cycle in which no entry was visited ends the walk as well; otherwise the rounds would
        // go on without ever reaching `to`.
        if (stop || full || st.loop_length <= 0 || !visited) {
            if (resume == SIZE_MAX) {
                resume = i;
                resume_pass = pb.pass_counter;
            }
            break;
        }
        // The same entries are walked again, later by one cycle: with a loop of 96000 samples, an
        // entry queued at 10000 comes again at 106000.
        pb.pass_counter += st.loop_length;
        pb.current = pb.loop_first >= 0 ? size_t(pb.loop_first) : 0;
    }
    if (resume != SIZE_MAX) {
        pb.current = resume;
        pb.pass_counter = resume_pass;
    }
    return queue;
}

// Never creates the record, unlike AudioChannelPlayback, so a channel that has had no list answers
// null.
ChannelPlayback* PlaybackOf(AudioChannelState* c) {
    return c != nullptr ? c->playback.p.get() : nullptr;
}

// Frees the retired lists once no builder is inside one.
void Reclaim(ChannelPlayback& pb) {
    // Needs the new list to be stored beforehand. A builder raises `holders` before it loads the
    // list, so once zero is seen here, a later builder can only load the new one.
    if (!pb.retired.empty() && pb.holders.load(std::memory_order_seq_cst) == 0) pb.retired.clear();
}

template <typename F> void ForEachTrackChannel(F&& f) {
    for (AudioDriverSlot* s = AudioDriverChainHead(); s != nullptr; s = s->next)
        for (AudioChannelState* c = s->lists[kListTrack]; c != nullptr; c = c->next)
            f(*s, *c);
}

// The scheduler's routine type carries a window and a track but no family, so each family gets an
// instance of its own.
template <int F> intptr_t PlaylistTrampoline(intptr_t from, intptr_t to, intptr_t track) {
    return AudioSegmentsRequest(from, to, AudioDriverChannelStateOfFamily(F, kTypeTrack, int(track)));
}
template <int F> intptr_t RecordTrampoline(intptr_t, intptr_t, intptr_t track) {
    return reinterpret_cast<intptr_t>(
        RecordTargetOf(AudioDriverChannelStateOfFamily(F, kTypeTrack, int(track))));
}
// The position in the table must equal the template argument, because callers index it by family.
// If kFamilyCount grew without new entries, the added places would be null.
constexpr DiskSchedulerRoutine kPlaylistRoutines[kFamilyCount] = {
    PlaylistTrampoline<0>, PlaylistTrampoline<1>, PlaylistTrampoline<2>,  PlaylistTrampoline<3>,
    PlaylistTrampoline<4>, PlaylistTrampoline<5>, PlaylistTrampoline<6>,  PlaylistTrampoline<7>,
    PlaylistTrampoline<8>, PlaylistTrampoline<9>, PlaylistTrampoline<10>, PlaylistTrampoline<11>,
    PlaylistTrampoline<12>};
constexpr DiskSchedulerRoutine kRecordRoutines[kFamilyCount] = {
    RecordTrampoline<0>,  RecordTrampoline<1>,  RecordTrampoline<2>, RecordTrampoline<3>, RecordTrampoline<4>,
    RecordTrampoline<5>,  RecordTrampoline<6>,  RecordTrampoline<7>, RecordTrampoline<8>, RecordTrampoline<9>,
    RecordTrampoline<10>, RecordTrampoline<11>, RecordTrampoline<12>};

} // namespace

PlaySegmentHooks& PlaySegmentHooksOf() {
    return g_hooks;
}

// All pools are allocated before one is installed, so a failed allocation leaves every state as it
// was.
bool SegmentPoolsInit(int32_t per_family) {
    if (per_family <= 0) return false;
    std::unique_ptr<PlaySegment[]> pools[kFamilyCount + 1];
    for (auto& p : pools) {
        p.reset(new (std::nothrow) PlaySegment[size_t(per_family)]);
        if (!p) return false;
    }
    for (int f = 0; f < kFamilyCount; ++f)
        PoolSetUp(g_states[f], std::move(pools[f]), per_family);
    PoolSetUp(g_mixdown_state, std::move(pools[kFamilyCount]), per_family);
    g_mixdown_state.mixdown = true;
    // Until the transport locates, queues count from bar 1.
    AudioPlayStateLocate(kBar1Position, 0);
    return true;
}

// Queues go back first, since freeing the pools would leave the channels pointing at freed nodes.
void SegmentPoolsRelease() {
    SegmentsReturnAll();
    for (EnginePlayState& st : g_states)
        PoolSetUp(st, nullptr, 0);
    PoolSetUp(g_mixdown_state, nullptr, 0);
}

// A family out of range selects the mixdown state; AudioPlayStateLocate uses -1 to reach it.
EnginePlayState& AudioPlayState(int family) {
    return family >= 0 && family < kFamilyCount ? g_states[family] : g_mixdown_state;
}

void SegmentsReturnAll() {
    ForEachTrackChannel([](AudioDriverSlot& s, AudioChannelState& c) {
        if (ChannelPlayback* pb = PlaybackOf(&c)) {
            GiveAll(pb->queue.exchange(nullptr), AudioPlayState(s.family));
            // Without this the next build would go on behind entries whose segments have just been
            // taken away.
            pb->rebuild.store(1);
        }
    });
    if (PreviewRecord* p = g_preview.load())
        for (PreviewHalf& h : p->half)
            if (h.queue != nullptr) {
                // A preview half's nodes belong to the family it was last built for, which can
                // differ from the family it is now set to.
                GiveAll(h.queue, AudioPlayState(h.built_family));
                h.queue = nullptr;
            }
}

// Only the link and the phase are reset. The other fields still hold their last use, so the caller
// has to fill start, length, file and frame. An empty pool answers null.
PlaySegment* SegmentTake(EnginePlayState& st) {
    PlaySegment* s = st.free_list;
    if (s == nullptr) return nullptr;
    st.free_list = s->next;
    s->next = nullptr;
    s->file_phase = 0;
    return s;
}

// Answers the following node so that a caller can walk while giving back. It does not unlink the
// node: whatever pointed to it must be set to the result.
PlaySegment* SegmentGive(PlaySegment* s, EnginePlayState& st) {
    PlaySegment* next = s->next;
    s->next = st.free_list;
    st.free_list = s;
    return next;
}

// The new segment wins wherever it overlaps, which keeps the queue sorted and free of overlaps.
// Inserting 4000 to 6000 into a segment of 0 to 10000 shortens that one to 4000, and a second node
// plays 6000 to 10000. Answers the head, which changes when s comes first.
PlaySegment* SegmentInsert(PlaySegment* queue, PlaySegment* s, EnginePlayState& st) {
    PlaySegment* p = nullptr;
    // Stops at the last segment that starts strictly before s. One with the same start falls among
    // the later segments and loses what s covers.
    for (PlaySegment* q = queue; q != nullptr && q->start < s->start; q = q->next)
        p = q;
    const int64_t s_end = s->start + s->length;
    if (p != nullptr) {
        const int64_t p_end = p->start + p->length;
        s->next = p->next;
        p->next = s;
        if (p_end > s->start) {
            p->length = int32_t(s->start - p->start);
            if (p_end > s_end) {
                // The rest of p resumes behind s.
                if (PlaySegment* rest = SegmentTake(st)) {
                    rest->start = s_end;
                    rest->length = int32_t(p_end - s_end);
                    rest->file = p->file;
                    rest->file_frame = p->file_frame;
                    rest->file_phase = p->file_phase;
                    // p's start and file position are unchanged by the shortening, so the distance
                    // is measured from them.
                    AdvanceInFile(p->file, s_end - p->start, &rest->file_frame, &rest->file_phase);
                    rest->next = s->next;
                    s->next = rest;
                }
            }
        }
    } else {
        s->next = queue;
        queue = s;
    }
    // Later segments lose what s covers.
    PlaySegment* before = s;
    // Covered segments go back to the pool, and the first one that reaches past s is trimmed. With
    // s ending at 6000, a segment of 5000 to 9000 becomes 6000 to 9000 with its file position 1000
    // samples on. Those behind it begin later still, so the loop can end.
    for (PlaySegment* q = s->next; q != nullptr && q->start < s_end;) {
        const int64_t q_end = q->start + q->length;
        if (q_end <= s_end) {
            before->next = SegmentGive(q, st);
            q = before->next;
            continue;
        }
        const int64_t cut = s_end - q->start;
        q->start += cut;
        AdvanceInFile(q->file, cut, &q->file_frame, &q->file_phase);
        q->length -= int32_t(cut);
        break;
    }
    return queue;
}

// Makes the record on first use. Until then the builder finds null and answers no queue.
ChannelPlayback* AudioChannelPlayback(AudioChannelState* channel) {
    if (channel == nullptr) return nullptr;
    if (!channel->playback.p) channel->playback.p.reset(new ChannelPlayback);
    return channel->playback.p.get();
}

// Takes ownership of the list; null stops playback from lists. A published list must not be
// altered in place, because a builder may be walking it.
void ChannelPlaylistPublish(AudioChannelState* channel, std::unique_ptr<ChannelPlayList> list) {
    ChannelPlayback* pb = AudioChannelPlayback(channel);
    if (pb == nullptr) return;
    if (list && (list->entries.empty() || list->entries.back().start != kPlayListEnd))
        list->entries.push_back(ChannelPlayEntry{});
    ChannelPlayList* now = list.get();
    // The old list is put aside rather than freed, as the atomic pointer still names it until the
    // store below.
    if (pb->owned) pb->retired.push_back(std::move(pb->owned));
    pb->owned = std::move(list);
    pb->list.store(now, std::memory_order_seq_cst);
    // Set after the new list is stored. A builder that loaded the old one either sees the flag
    // after its walk and drops the queue, or finds at its next build that the list is not the one
    // it walked.
    pb->rebuild.store(1, std::memory_order_seq_cst);
    pb->changed = -1; // 255
    Reclaim(*pb);
}

// Publishes null but keeps the record. The next build gives the old queue back and walks nothing.
void ChannelPlaylistRelease(AudioChannelState* channel) {
    if (channel == nullptr || !channel->playback.p) return;
    ChannelPlaylistPublish(channel, nullptr);
}

const ChannelPlayList* ChannelPlaylistOf(const AudioChannelState* channel) {
    return channel != nullptr && channel->playback.p ? channel->playback.p->owned.get() : nullptr;
}

void ChannelPlaybackRebuild(AudioChannelState* channel) {
    if (ChannelPlayback* pb = PlaybackOf(channel)) pb->rebuild.store(1, std::memory_order_seq_cst);
}

// The channel must not be null, since a reference into its record is returned.
int8_t& ChannelPlaylistChanged(AudioChannelState* channel) {
    return AudioChannelPlayback(channel)->changed;
}

// Counts for entries walked from now on. Segments already queued keep their times, as no rebuild
// is asked for here.
void ChannelSampleOffsetSet(AudioChannelState* channel, int32_t offset) {
    if (ChannelPlayback* pb = AudioChannelPlayback(channel)) pb->sample_offset.store(offset);
}

void AudioPlayStateLocate(int32_t position, int64_t running_offset) {
    for (int f = -1; f < kFamilyCount; ++f) {
        EnginePlayState& st = AudioPlayState(f);
        SingleTempoMap scratch;
        TempoMap map;
        if (g_hooks.engine_tempo_map) {
            map = g_hooks.engine_tempo_map(&scratch);
        } else {
            SingleTempoMapSet(&scratch, kBar1Position, kTempo120);
            map = scratch.map();
        }
        TempoMapCopy(map, &st.map_units);
        // The map points into the state's own copy of the units, because `scratch` ends with this
        // turn of the loop. It is set again after each copy, which may have moved the storage.
        st.map = {st.map_units.data(), st.map_units.data() + st.map_units.size()};
        st.cycle = g_hooks.cycle != nullptr && g_hooks.cycle(&st.cycle_left, &st.cycle_right);
        st.locate_position = position;
        st.samples_at_locate = TempoMapSamplesBetween(0, position, st.map);
        st.running_offset = running_offset;
        st.pass_base = 0;
        // Matches no real window, so the next build runs PassSetUp again and takes up the new
        // position and cycle.
        st.window_start = INT64_MIN;
    }
    // Queued times were counted from the old locate point, so every track channel has to start
    // over.
    ForEachTrackChannel([](AudioDriverSlot&, AudioChannelState& c) { ChannelPlaybackRebuild(&c); });
}

std::atomic<bool>& AudioPlaylistsRebuilding() {
    return g_rebuilding;
}

// An unknown family gets a routine that does nothing, so the result can be called without a test.
DiskSchedulerRoutine AudioPlaylistRoutine(int family) {
    return family >= 0 && family < kFamilyCount ? kPlaylistRoutines[family] : HostNoOpRoutine;
}

DiskSchedulerRoutine AudioRecordTargetRoutine(int family) {
    return family >= 0 && family < kFamilyCount ? kRecordRoutines[family] : HostNoOpRoutine;
}

void AudioSegmentRoutinesInstall() {
    AudioDriverState& ds = AudioDrivers();
    for (int f = 0; f < kFamilyCount; ++f) {
        ds.family_playlist_routines[f] = kPlaylistRoutines[f];
        ds.family_record_target_routines[f] = kRecordRoutines[f];
    }
}

std::atomic<uint32_t>& AudioSegmentRequestMask() {
    return g_request_mask;
}

std::atomic<uint16_t>& AudioOrganizeRequest() {
    return g_organize_request;
}

// The family's bit is set before the build so that a position reader can see the request. While a
// preview is set it takes all requests and the play lists are not walked.
intptr_t AudioSegmentsRequest(int64_t from, int64_t to, AudioChannelState* channel) {
    if (channel == nullptr) return 0;
    g_request_mask.fetch_or(1u << (channel->family & 31), std::memory_order_acq_rel);
    EnginePlayState& st = AudioPlayState(channel->family);
    if (g_preview.load(std::memory_order_acquire) != nullptr)
        return reinterpret_cast<intptr_t>(PreviewSegmentsBuild(from, to, channel, st));
    return reinterpret_cast<intptr_t>(AudioChannelSegmentsBuild(from, to, channel, st));
}

PlaySegment* AudioChannelSegmentsBuild(int64_t from, int64_t to, AudioChannelState* channel,
                                       EnginePlayState& st) {
    if (channel == nullptr || channel->type != kTypeTrack) return nullptr;
    ChannelPlayback* pb = channel->playback.p.get();
    if (pb == nullptr) return nullptr;
    // Index 0 opens a new pass over the family's channels. The others reuse its range and position
    // unless the window differs, so channels of one pass agree on what has been played.
    if (channel->index == 0 || st.family != channel->family || st.window_start != from ||
        st.window_length != to - from)
        PassSetUp(st, from, to, channel->family);

    // Must come before the list is loaded: from here on Reclaim keeps the retired lists.
    pb->holders.fetch_add(1, std::memory_order_seq_cst);
    const ChannelPlayList* list = pb->list.load(std::memory_order_seq_cst);
    // The count is odd while queue nodes are changing and even again once the queue is stored.
    // Readers use it to discard what they saw in between.
    st.sequence.fetch_add(1, std::memory_order_acq_rel);
    PlaySegment* queue = pb->queue.load(std::memory_order_relaxed);
    // The flag is cleared before the walk, so one set during the walk is still there for the test
    // at the end.
    if (pb->rebuild.exchange(0, std::memory_order_seq_cst) != 0 || list != pb->walked) {
        GiveAll(queue, st);
        queue = nullptr;
        pb->walked = list;
        pb->pass_counter = st.pass_base;
        pb->current = 0;
        pb->loop_first = -1;
    } else if (st.loop_length == 0) {
        // Without a cycle no passes are counted, so a counter left over from an earlier cycle must
        // not shift the entries.
        pb->pass_counter = st.pass_base;
    }
    // The queue is sorted, so played segments are all at its head and the first one still sounding
    // ends the loop.
    while (queue != nullptr && queue->start + queue->length <= st.family_position)
        queue = SegmentGive(queue, st);
    // While lists are being rebuilt nothing is added, but what is already queued goes on playing.
    if (list != nullptr && !g_rebuilding.load(std::memory_order_acquire))
        queue = Walk(channel, *pb, *list, st, from, to, queue);
    pb->queue.store(queue, std::memory_order_release);
    st.sequence.fetch_add(1, std::memory_order_acq_rel);
    pb->holders.fetch_sub(1, std::memory_order_seq_cst);
    // The flag is only read here and stays set, so the next request starts from the first entry.
    if (pb->rebuild.load(std::memory_order_seq_cst) != 0) {
        // The list changed while it was walked: nothing of this walk is played.
        st.sequence.fetch_add(1, std::memory_order_acq_rel);
        GiveAll(pb->queue.exchange(nullptr), st);
        st.sequence.fetch_add(1, std::memory_order_acq_rel);
        return nullptr;
    }
    return queue;
}

// Runs the normal builder on a private state and copies the result out. The channel's walk fields
// and queue are borrowed and put back, so no request for the same channel may run meanwhile. A
// channel without a list gives true and an empty result.
bool AudioChannelSegmentsCollect(AudioChannelState* channel, int64_t from, int64_t to,
                                 std::vector<CollectedSegment>* out) {
    out->clear();
    ChannelPlayback* pb = AudioChannelPlayback(channel);
    if (pb == nullptr || channel->type != kTypeTrack) return false;
    const ChannelPlayList* list = pb->list.load();
    if (list == nullptr) return true;
    // A state of its own: the map from position 0, no cycle, a pool large enough for every
    // entry with its two fade pieces, grown when a walk still fills it.
    size_t nodes = (list->entries.size() * 3 + 2);
    // Ten entries start with 32 nodes, and eight attempts reach 4096 before the call gives up with
    // false.
    for (int attempt = 0; attempt < 8; ++attempt, nodes *= 2) {
        EnginePlayState st;
        std::unique_ptr<PlaySegment[]> pool(new (std::nothrow) PlaySegment[nodes]);
        if (!pool) return false;
        PoolSetUp(st, std::move(pool), int32_t(nodes));
        SingleTempoMap scratch;
        TempoMap map;
        if (g_hooks.engine_tempo_map) {
            map = g_hooks.engine_tempo_map(&scratch);
        } else {
            SingleTempoMapSet(&scratch, kBar1Position, kTempo120);
            map = scratch.map();
        }
        TempoMapCopy(map, &st.map_units);
        st.map = {st.map_units.data(), st.map_units.data() + st.map_units.size()};
        st.mixdown = true;
        st.locate_position = 0;
        st.samples_at_locate = 0;
        // The live queue has to be taken out: the forced rebuild below would otherwise give its
        // nodes to the private pool, which is freed at the end of this attempt.
        PlaySegment* kept = pb->queue.exchange(nullptr);
        const int32_t kept_base = channel->slot != nullptr ? channel->slot->position_base : 0;
        if (channel->slot != nullptr) channel->slot->position_base = 0;
        const int8_t kept_rebuild = pb->rebuild.exchange(1);
        const ChannelPlayList* kept_walked = pb->walked;
        const size_t kept_current = pb->current;
        const int64_t kept_first = pb->loop_first, kept_pass = pb->pass_counter;
        PassSetUp(st, from, to, channel->family);
        PlaySegment* q = AudioChannelSegmentsBuild(from, to, channel, st);
        for (const PlaySegment* s = q; s != nullptr; s = s->next)
            out->push_back({s->start, s->length, s->file, s->file_frame, s->file_phase});
        // An empty free list counts as full even if the nodes were just enough, since a walk that
        // was cut short looks the same.
        const bool full = st.free_list == nullptr;
        pb->queue.store(kept);
        pb->rebuild.store(kept_rebuild);
        pb->walked = kept_walked;
        pb->current = kept_current;
        pb->loop_first = kept_first;
        pb->pass_counter = kept_pass;
        if (channel->slot != nullptr) channel->slot->position_base = kept_base;
        if (!full) return true;
        out->clear();
    }
    return false;
}

// The target is only handed from setter to reader; it is neither taken from a pool nor freed here.
PlaySegment* RecordTargetOf(AudioChannelState* channel) {
    ChannelPlayback* pb = PlaybackOf(channel);
    return pb != nullptr ? pb->record_target.load(std::memory_order_acquire) : nullptr;
}

void RecordTargetSet(AudioChannelState* channel, PlaySegment* target) {
    if (ChannelPlayback* pb = AudioChannelPlayback(channel))
        pb->record_target.store(target, std::memory_order_release);
}

// Answers the file frame now sounding, or -1 when the file is not playing or its queue changed
// during the search. It never waits for a builder, so -1 can also mean that asking again may
// succeed.
int32_t AudioFilePlayPosition(int32_t file_id) {
    if (PreviewRecord* p = g_preview.load(std::memory_order_acquire)) {
        const PreviewHalf& h = p->half[0];
        if (h.file_id != file_id || h.family < 0) return -1;
        // Each preview build raises this count, so an unequal value after the search means the
        // queue may have been rebuilt underneath it.
        const uint8_t requests = h.requests.load(std::memory_order_acquire);
        const int64_t position = AudioFamilyPosition(h.family);
        int64_t found = -1;
        int guard = AudioPlayState(h.family).pool_size + 1;
        for (const PlaySegment* s = h.queue != nullptr ? h.queue : &h.segment; s != nullptr && guard-- > 0;
             s = s->next)
            if (position >= s->start && position < s->start + s->length) {
                found = s->file_frame + FileFramesOf(s->file, position - s->start);
                break;
            }
        if (h.requests.load(std::memory_order_acquire) != requests) return -1;
        return int32_t(found);
    }
    // Cleared before any queue is read, so that a bit found later belongs to a request made during
    // this search.
    g_request_mask.store(0, std::memory_order_release);
    for (AudioDriverSlot* slot = AudioDriverChainHead(); slot != nullptr; slot = slot->next) {
        StreamFile* ref = g_hooks.file_reference ? g_hooks.file_reference(slot->family, file_id, 0) : nullptr;
        if (ref == nullptr || slot->driver == nullptr) continue;
        EnginePlayState& st = AudioPlayState(slot->family);
        const int64_t position = slot->driver->Position();
        for (AudioChannelState* c = slot->lists[kListTrack]; c != nullptr; c = c->next) {
            ChannelPlayback* pb = PlaybackOf(c);
            if (pb == nullptr || pb->list.load() == nullptr) continue;
            const uint32_t seq = st.sequence.load(std::memory_order_acquire);
            if (seq & 1) return -1;
            // Bounded by the pool: a queue being rebuilt may be followed into freed nodes.
            int guard = st.pool_size;
            for (const PlaySegment* s = pb->queue.load(std::memory_order_acquire);
                 s != nullptr && guard-- > 0; s = s->next) {
                if (s->file != ref || position < s->start || position >= s->start + s->length) continue;
                const int64_t frame = s->file_frame + FileFramesOf(s->file, position - s->start);
                // The frame counts only if neither the queue sequence nor the family's request bit
                // moved since the search of this channel began.
                if (st.sequence.load(std::memory_order_acquire) != seq ||
                    (g_request_mask.load(std::memory_order_acquire) & slot->family_bit) != 0)
                    return -1;
                return int32_t(frame);
            }
            if ((g_request_mask.load(std::memory_order_acquire) & slot->family_bit) != 0) return -1;
        }
    }
    return -1;
}

// Patches the lists that play the region when only its start, length, anchor or file changed.
// Otherwise it asks for the whole organize pass through g_organize_request.
void AudioRegionChangedUpdate(int32_t file_id, int32_t region_index) {
    for (AudioDriverSlot* slot = AudioDriverChainHead(); slot != nullptr; slot = slot->next) {
        StreamFile* ref = g_hooks.file_reference ? g_hooks.file_reference(slot->family, file_id, 0) : nullptr;
        // Drivers that read regions from their own copy of the file need the whole pass.
        if ((slot->slot_flags & kSlotFlag18) && g_hooks.region_leading_word &&
            g_hooks.region_leading_word(file_id, region_index) > 0) {
            g_organize_request.store(1);
            return;
        }
        for (AudioChannelState* c = slot->lists[kListTrack]; c != nullptr; c = c->next) {
            const ChannelPlayList* list = ChannelPlaylistOf(c);
            if (list == nullptr) continue;
            int32_t start = 0, length = 0, anchor = 0;
            const bool exists =
                g_hooks.region != nullptr && g_hooks.region(file_id, region_index, &start, &length, &anchor);
            if (exists) {
                // Lists count a region's length and anchor in engine samples.
                length = int32_t(EngineSamplesOf(ref, length));
                anchor = int32_t(EngineSamplesOf(ref, anchor));
            }
            std::unique_ptr<ChannelPlayList> copy;
            for (size_t i = 0; i < list->entries.size(); ++i) {
                const ChannelPlayEntry& e = list->entries[i];
                if (e.file_id != file_id || e.region != region_index || e.start == kPlayListEnd) continue;
                // The region or its file is gone, so the channel gets an empty list at once and
                // the organize pass has to sort out the rest.
                if (!exists || ref == nullptr) {
                    auto empty = std::make_unique<ChannelPlayList>();
                    ChannelPlaylistPublish(c, std::move(empty));
                    g_organize_request.store(1);
                    return;
                }
                if (e.region_length == length && e.region_start == start && e.anchor == anchor &&
                    e.file == ref)
                    continue;
                // Fades, crossfades and the repeats of a looped entry were worked out from the old
                // region, so replacing these four fields would not be enough. A copy begun for
                // this channel is dropped unpublished.
                if (e.fade_file != nullptr || e.cross_in_length > 0 ||
                    (e.looped && e.region_length != length)) {
                    g_organize_request.store(1);
                    return;
                }
                // Copied at the first entry that differs, so channels that do not play the region
                // keep their list and their queue.
                if (!copy) copy = std::make_unique<ChannelPlayList>(*list);
                ChannelPlayEntry& w = copy->entries[i];
                w.region_length = length;
                w.region_start = start;
                w.anchor = anchor;
                w.file = ref;
            }
            if (!copy) continue;
            ChannelPlaylistPublish(c, std::move(copy));
            // The pair partner plays from the same lists.
            const int partner = (c->index & 1) ? c->index - 1 : c->index + 1;
            // Partners are an even index and the odd one above it, such as 4 and 5. A missing
            // channel or one without a record is passed over.
            ChannelPlaybackRebuild(AudioDriverChannelState(slot, kTypeTrack, partner));
        }
    }
}

// The record stays the caller's. The old one's nodes are given back here, as no later build would
// reach them.
void AudioPreviewSet(PreviewRecord* preview) {
    PreviewRecord* old = g_preview.exchange(preview, std::memory_order_acq_rel);
    if (old != nullptr)
        for (PreviewHalf& h : old->half)
            if (h.queue != nullptr) {
                GiveAll(h.queue, AudioPlayState(h.built_family));
                h.queue = nullptr;
            }
}

bool AudioPreviewActive() {
    return g_preview.load(std::memory_order_acquire) != nullptr;
}

PreviewRecord* AudioPreview() {
    return g_preview.load(std::memory_order_acquire);
}

PreviewHooks& AudioPreviewHooks() {
    return g_preview_hooks;
}

// Answers the preview's segments for the channel, or null when neither half plays on it. Both
// halves use the family of half 0, and half 1 takes part only while its channel is not negative.
PlaySegment* PreviewSegmentsBuild(int64_t from, int64_t to, AudioChannelState* channel, EnginePlayState& st) {
    PreviewRecord* p = g_preview.load(std::memory_order_acquire);
    if (p == nullptr || channel == nullptr || channel->type != kTypeTrack) return nullptr;
    PreviewHalf* h = nullptr;
    if (channel->family == p->half[0].family && channel->index == p->half[0].channel)
        h = &p->half[0];
    else if (p->half[1].channel >= 0 && channel->family == p->half[0].family &&
             channel->index == p->half[1].channel)
        h = &p->half[1];
    if (h == nullptr) return nullptr;
    if (st.window_start != from || channel->index == 0) {
        st.window_start = from;
        st.family_position = AudioFamilyPosition2(channel->family);
    }
    h->requests.fetch_add(1, std::memory_order_acq_rel);
    StreamFile* ref = g_hooks.file_reference
                          ? g_hooks.file_reference(channel->family, h->file_id, channel->index)
                          : h->segment.file;
    const int family = channel->family;
    // The nodes go back to the old family's pool before the half is marked with the new one.
    if (h->built_family != family) {
        GiveAll(h->queue, AudioPlayState(h->built_family));
        h->queue = nullptr;
        h->built_family = int8_t(family);
        if (ref == nullptr || h->segment.file == nullptr) {
            if (ref == nullptr) return nullptr;
        }
    }
    if (ref == nullptr) return nullptr;
    h->segment.file = static_cast<EngineAudioFile*>(ref);
    // A single play needs no queue. The answer is a copy, since h->segment counts its length in
    // file frames while a queue needs engine samples. It is not a pool node and must not be given
    // back.
    if (h->loop == 0) {
        h->segment.next = nullptr;
        h->played = h->segment;
        h->played.length = int32_t(EngineSamplesOf(ref, h->segment.length));
        return &h->played;
    }
    // The least distance from one repeat's start to the next.
    const int64_t period =
        h->loop < 0 ? (g_hooks.sample_rate ? g_hooks.sample_rate() : kDefaultSampleRate) : 1280;
    int32_t r_offset = int32_t(h->segment.file_frame), r_length = h->segment.length, anchor = 0;
    if (h->region >= 0 && g_hooks.region)
        g_hooks.region(h->file_id, h->region, &r_offset, &r_length, &anchor);
    // The range counts in the file's frames, the queue in engine samples.
    const int32_t r_samples = int32_t(EngineSamplesOf(ref, r_length));
    // Keep what is still to be played.
    PlaySegment* kept = nullptr;
    PlaySegment** tail = &kept;
    for (PlaySegment* s = h->queue; s != nullptr;) {
        // What is still to sound is copied to new nodes in the same order, and each old node is
        // given back. With the pool empty, a segment is left out.
        if (s->start + s->length > st.family_position) {
            if (PlaySegment* c = SegmentTake(st)) {
                *c = *s;
                c->next = nullptr;
                *tail = c;
                tail = &c->next;
            }
        }
        s = SegmentGive(s, st);
    }
    h->queue = kept;
    PlaySegment* last = nullptr;
    for (PlaySegment* s = kept; s != nullptr; s = s->next)
        last = s;
    if (last == nullptr) {
        last = SegmentTake(st);
        if (last == nullptr) return nullptr;
        last->start = p->restart_at_request ? from : h->segment.start;
        last->length = int32_t(EngineSamplesOf(ref, h->segment.length));
        last->file = h->segment.file;
        last->file_frame = h->segment.file_frame;
        h->queue = last;
    } else if (st.family_position >= 1 &&
               (last->file_frame != r_offset || last->length != r_samples || last->file != h->segment.file)) {
        // Finds where the new range would have had to start for the sound to go on unbroken. At
        // equal rates, a segment at 10000 playing frame 5000 and a new offset of 3000 give 8000.
        // If that placement covers `from`, the segment is changed in place; otherwise it is cut at
        // `from` and the repeats use the new range.
        const int64_t placed = last->start - EngineSamplesOf(ref, last->file_frame - r_offset);
        if (placed <= from && placed + r_samples > from && last->file == h->segment.file) {
            last->start = placed;
            last->file_frame = r_offset;
            last->file_phase = 0;
            last->length = r_samples;
        } else if (from > last->start) {
            last->length = int32_t(std::min<int64_t>(last->length, from - last->start));
        }
    }
    while (last->start + last->length < to) {
        PlaySegment* s = SegmentTake(st);
        if (s == nullptr) break;
        // A range shorter than the period leaves silence: 30000 samples with a period of 48000
        // start 48000 apart, while 60000 samples follow each other directly.
        s->start = last->start + std::max<int64_t>(last->length, period);
        s->length = r_samples;
        s->file = h->segment.file;
        s->file_frame = r_offset;
        last->next = s;
        last = s;
    }
    // The last segment is noted in file frames again, so that a later build with nothing left to
    // play can start from it.
    const PlaySegment copy = *last;
    h->segment.start = copy.start;
    h->segment.length = int32_t(FileFramesOf(ref, copy.length));
    h->segment.file_frame = copy.file_frame;
    h->segment.next = h->queue;
    return h->queue;
}

void PreviewLoopSet(int16_t loop) {
    if (PreviewRecord* p = g_preview.load())
        for (PreviewHalf& h : p->half)
            h.loop = loop;
}

// Bit 0 of the result says that the region or file changed, bit 16 that the range or file changed
// and a restart was asked for. Zero means nothing changed or the call did not apply.
int32_t AudioPreviewRangeSet(int32_t file_id, int32_t region, int32_t start, int32_t end, bool keep) {
    PreviewRecord* p = g_preview.load();
    if (p == nullptr) return 0;
    PreviewHalf& h = p->half[0];
    bool right = false;
    const int32_t partner =
        g_preview_hooks.linked_partner ? g_preview_hooks.linked_partner(file_id, &right) : -1;
    if (partner >= 0 && partner == p->half[1].file_id) file_id = h.file_id;
    if (h.queue == nullptr && region != h.region) return 0;
    if ((h.queue == nullptr || !keep) && file_id != h.file_id) return 0;
    // An end at or before the start means up to the end of the file: start 1000 and end 0 in a
    // file of 5000 frames give 1000 to 5000.
    if (end <= start) {
        const int32_t frames = g_preview_hooks.file_frames ? g_preview_hooks.file_frames(file_id) : 0;
        if (frames - start < 1) return 0;
        end = frames;
    }
    int32_t r_start = 0, r_length = 0, anchor = 0;
    // The region is kept only when it matches the range exactly. Otherwise it becomes -1, because
    // PreviewSegmentsBuild would replace the range with the region's own.
    if (region >= 0 && !(g_hooks.region && g_hooks.region(file_id, region, &r_start, &r_length, &anchor) &&
                         r_start == start && r_length == end - start))
        region = -1;
    int32_t second = -1;
    if (p->half[1].channel >= 0) {
        second = partner;
        // Half 0 takes the left file of a linked pair and half 1 the right. Without a partner the
        // second half is switched off.
        if (partner >= 0 && right) std::swap(file_id, second);
        if (partner < 0) p->half[1].channel = -1;
    }
    int32_t result = 0;
    const bool file_changed = file_id != h.file_id;
    if (region != h.region || file_changed) {
        if (g_preview_hooks.region_changed_message) g_preview_hooks.region_changed_message(file_id, region);
        result |= 1;
    }
    // Has to be compared before the loop below overwrites the old range.
    const bool range_changed = h.segment.file_frame != start || h.segment.length != end - start;
    for (int k = 0; k < 2; ++k) {
        PreviewHalf& x = p->half[k];
        x.file_id = k == 0 ? file_id : second;
        x.region = region;
        x.segment.file_frame = start;
        x.segment.length = end - start;
    }
    if (range_changed || file_changed) {
        if (g_preview_hooks.restart_request) g_preview_hooks.restart_request();
        result |= 1 << 16;
    }
    return result;
}

} // namespace mizar::audio
