/*
 * Finds the frames of selected audio files that no region uses and, once the user agrees, removes
 * them from the files. Region spans go into a sorted list of merged intervals held in a fixed node
 * pool, and the spaces between those intervals become the gaps to remove. The command runs this
 * calculation once to count and ask, then again for each file just before cutting. An alert raised
 * during the calculation shows up as -1, so callers stop without a message of their own.
 */
#include "audio/files/optimize.h"

#include <algorithm>
#include <string>

#include "app/platform/alert.h"
#include "audio/files/audio_window_commands.h"
#include "audio/files/overview.h"
#include "audio/files/pool_entry.h"
#include "audio/files/pool_services.h"
#include "audio/files/sample_editor_commands.h"
#include "platform/core/byteorder.h"
#include "song/model_state.h"

namespace mizar::audio::files {

namespace {

using platform::le32;

constexpr uint16_t kMsgFileChanged = 515, kMsgSelection = 535;
// Any other answer to the question ends the command without removing anything.
constexpr int kAnswerSettings = 2, kAnswerRemove = 3;

int32_t I32(const uint8_t* p) {
    return int32_t(le32(p));
}

// The selected online files of the pool, in id order.
std::vector<int32_t> selected_online_files() {
    std::vector<int32_t> out;
    const uint32_t table = AudioFileTableSize();
    // Ids are offsets into the table in steps of 4; the test with + 4 keeps a partial last slot
    // from being read.
    for (uint32_t id = 0; id + 4 <= table; id += 4) {
        const uint8_t* e = AudioFileById(int32_t(id));
        if (e && int8_t(e[afe::kSelection]) >= 1 && e[afe::kOnline]) out.push_back(int32_t(id));
    }
    return out;
}

int64_t gap_frames(const std::vector<FrameInterval>& gaps) {
    int64_t n = 0;
    for (const FrameInterval& g : gaps)
        n += int64_t(g.end) - g.start;
    return n;
}

// The frames each selected file would lose; -1 after an alert stopped the count.
int64_t count_unused(const std::vector<int32_t>& ids, int32_t preservation, int32_t* files_with_gaps) {
    // The file count covers just the files that would lose something, since both figures appear in
    // the question.
    int64_t total = 0;
    *files_with_gaps = 0;
    for (int32_t id : ids) {
        std::vector<FrameInterval> intervals;
        if (AudioUsedIntervals(AudioFileById(id), preservation, &intervals) < 0) return -1;
        const int64_t n = gap_frames(AudioOptimizeGaps(intervals));
        if (n > 0) ++*files_with_gaps, total += n;
    }
    return total;
}

void post(uint16_t code) {
    AudioPoolPost(code, -1);
}

} // namespace

// Chains all nodes into the free list, with -1 marking its end.
UsedIntervals::UsedIntervals() {
    for (int32_t i = 0; i < kIntervalPoolNodes; ++i)
        nodes[i].next = i + 1 < kIntervalPoolNodes ? i + 1 : -1;
    free_head = 0;
}

// Adds one interval, keeping the list sorted by start and free of overlaps, and returns its head.
int32_t IntervalInsert(int32_t start, int32_t end, UsedIntervals* p) {
    if (!p) return -1;
    auto give_back = [p](int32_t n) {
        p->nodes[n].next = p->free_head;
        p->free_head = n;
        ++p->count;
    };
    // Lowered before the free list is tested, so a call that finds no node still leaves its mark
    // in count, where AudioUsedIntervals checks for it.
    --p->count;
    const int32_t node = p->free_head;
    if (node < 0) return p->head; // the pool ran out: the count says so
    p->free_head = p->nodes[node].next;
    p->nodes[node] = {-1, start, end};
    int32_t previous = -1, at = p->head;
    bool placed = false;
    for (; at >= 0; previous = at, at = p->nodes[at].next) {
        UsedIntervals::Node& n = p->nodes[at];
        if (n.start == start) {
            n.end = std::max(n.end, end);
            give_back(node);
            placed = true;
            break;
        }
        // Already covered by an existing interval, so the node goes back unused.
        if (n.start < start && n.end >= end) {
            give_back(node);
            placed = true;
            break;
        }
        if (n.start > start) break;
    }
    if (!placed) {
        p->nodes[node].next = at;
        if (previous < 0)
            p->head = node;
        else
            p->nodes[previous].next = node;
    }
    // Nodes that reach into the one before are merged into it.
    for (int32_t a = p->head; a >= 0;) {
        const int32_t b = p->nodes[a].next;
        // Touching intervals merge as well. Adding 90-300 to 0-100 and 300-400 first gives 0-300
        // and then 0-400; a stays put after a merge because the longer interval may reach the next
        // one too.
        if (b >= 0 && p->nodes[b].start <= p->nodes[a].end) {
            p->nodes[a].end = std::max(p->nodes[a].end, p->nodes[b].end);
            p->nodes[a].next = p->nodes[b].next;
            give_back(b);
            continue;
        }
        a = b;
    }
    return p->head;
}

// Fills out with the used intervals of a file and returns their number, 0 for a file without
// visible regions, or -1 after an alert.
int32_t AudioUsedIntervals(const uint8_t* e, int32_t preservation_ms, std::vector<FrameInterval>* out) {
    out->clear();
    if (!e) return 0;
    const int32_t frames = I32(e + afe::kFrames), rate = I32(e + afe::kRate);
    // 100 ms at 44100 keep 4410 extra frames on both sides of a region.
    const int64_t pad = int64_t(rate) * std::clamp(preservation_ms, 0, kPreservationMaxMs) / 1000;
    UsedIntervals pool;
    const int32_t regions = AudioEntryRegionCount(e);
    for (int32_t i = 0; i < regions; ++i) {
        const uint8_t* r = RegionAt(const_cast<uint8_t*>(e), i);
        // Hidden regions do not count as used, so frames that only they cover can be removed.
        if (int8_t(r[arg::kState]) < 0) continue;
        const int64_t s = I32(r + arg::kStart), l = I32(r + arg::kLength);
        IntervalInsert(int32_t(std::max<int64_t>(s - pad, 0)),
                       int32_t(std::min<int64_t>(s + l + pad, frames)), &pool);
    }
    if (pool.count <= 0) {
        app::ShowAlert(1, kAlertOptimizeError);
        return -1;
    }
    for (int32_t n = pool.head; n >= 0; n = pool.nodes[n].next)
        out->push_back({pool.nodes[n].start, pool.nodes[n].end});
    if (out->empty()) return 0;
    // Empty intervals at both ends turn the unused head and tail into gaps. In 100000 frames, a
    // used part of 5590-19410 yields the gaps 0-5590 and 19410-100000. The return above keeps a
    // file without visible regions from becoming one large gap.
    if (out->front().start > 0) out->insert(out->begin(), FrameInterval{0, 0});
    if (out->back().end < frames) out->push_back({frames, frames});
    // No region may reach into a gap.
    for (size_t k = 0; k + 1 < out->size(); ++k) {
        const int64_t a = (*out)[k].end, b = (*out)[k + 1].start;
        if (b - 1 <= a) continue;
        for (int32_t i = 0; i < regions; ++i) {
            const uint8_t* r = RegionAt(const_cast<uint8_t*>(e), i);
            if (int8_t(r[arg::kState]) < 0) continue;
            const int64_t s = I32(r + arg::kStart), l = I32(r + arg::kLength);
            // Tests the regions' own spans, without padding, against each gap. A hit means the
            // list is wrong, so the result is emptied before anything can be cut by it.
            if (s + l - 1 >= a && s <= b - 1) {
                out->clear();
                app::ShowAlert(1, kAlertOptimizeError);
                return -1;
            }
        }
    }
    return int32_t(out->size());
}

std::vector<FrameInterval> AudioOptimizeGaps(const std::vector<FrameInterval>& intervals) {
    std::vector<FrameInterval> gaps;
    for (size_t k = 0; k + 1 < intervals.size(); ++k)
        if (intervals[k + 1].start > intervals[k].end)
            gaps.push_back({intervals[k].end, intervals[k + 1].start});
    return gaps;
}

AudioOptimizeState& AudioOptimize() {
    static AudioOptimizeState s;
    return s;
}

// Returns the number of files processed, including those that had no gaps; 0 also stands for
// cancelled or nothing to do.
int32_t AudioOptimizeCommand() {
    AudioOptimizeState& st = AudioOptimize();
    AudioWindowCommandHooks& h = AudioWindowCommands();
    st.skipped = 0;
    if (!song::CurrentSong() || (h.recording && h.recording())) return 0;
    // Must come before the ids are read, because it may alter the selection.
    if (!AudioSelectLinkedFiles("optimizied")) return 0;
    const std::vector<int32_t> ids = selected_online_files();
    if (ids.empty()) {
        app::ShowAlert(1, kAlertNoFileSelected);
        return 0;
    }
    const int32_t preservation = std::clamp(st.preservation_ms, 0, kPreservationMaxMs);
    int32_t file_count = 0;
    const int64_t total = count_unused(ids, preservation, &file_count);
    if (total < 0) return 0;
    if (total == 0) {
        int32_t without = 0;
        // Counts again without padding to learn why nothing was found. If frames turn up, the
        // preservation time is what protects them, and the alert offers the settings. A result of
        // -1 has already shown its alert, so neither branch speaks.
        const int64_t bare = preservation > 0 ? count_unused(ids, 0, &without) : 0;
        if (bare > 0) {
            if (app::ShowAlertFormatted(1, kAlertNothingWithPreservation, {preservation}) ==
                    kAnswerSettings &&
                st.open_settings)
                st.open_settings();
        } else if (bare == 0) {
            app::ShowAlert(1, kAlertNothingToOptimize);
        }
        return 0;
    }
    const int answer = app::ShowAlertFormatted(
        1, kAlertOptimizeAsk, {int32_t(std::min<int64_t>(total, INT32_MAX)), file_count, preservation});
    // Opening the settings ends the command; it has to be started again to use a new value.
    if (answer == kAnswerSettings && st.open_settings) st.open_settings();
    if (answer != kAnswerRemove) return 0;

    post(kMsgSelection);
    AudioPoolPurgeMarked();
    int32_t done = 0;
    bool failed = false;
    for (int32_t id : ids) {
        // Looked up again, since the purge above ran after the ids were collected.
        uint8_t* e = AudioFileById(id);
        if (!e || !e[afe::kOnline]) continue;
        std::vector<FrameInterval> intervals;
        if (AudioUsedIntervals(e, preservation, &intervals) < 0) break;
        const std::vector<FrameInterval> gaps = AudioOptimizeGaps(intervals);
        bool skipped = false;
        // From the end towards the start: the gaps still to go keep their places.
        for (auto g = gaps.rbegin(); g != gaps.rend(); ++g) {
            // For gaps 0-5590 and 19410-100000, cutting the first one first would shift the second
            // to start at 13820, and its stored numbers would hit the wrong frames.
            const int16_t r = AudioFileRemoveFrames(e, AudioEntryName(e), g->start, g->end);
            if (r < 0) {
                failed = true;
                break;
            }
            if (r == kRemoveFramesFileOpen) {
                skipped = true;
                break;
            }
        }
        // Stops the remaining files but still runs the closing steps, because earlier files may
        // already have been cut and the song has to match them.
        if (failed) break;
        if (skipped) {
            ++st.skipped;
            continue;
        }
        if (!gaps.empty() && !(e[afe::kFlags] & afe::kFlagRecorder)) {
            // The old overview still describes the longer file, so it is dropped before a new one
            // is loaded.
            OverviewDisposeEntry(e);
            OverviewLoad(e, nullptr, true, false);
        }
        ++done;
    }
    post(kMsgFileChanged);
    if (h.stop_transport) h.stop_transport();
    if (st.mark_changed) st.mark_changed();
    if (st.save_song) st.save_song();
    // Comes last, so the alert does not hold up the save.
    if (st.skipped > 0) app::ShowAlertFormatted(1, kAlertOptimizeSkipped, {st.skipped});
    return done;
}

} // namespace mizar::audio::files
