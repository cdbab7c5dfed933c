#include "audio/files/sample_process.h"

#include <cstring>
#include <vector>

#include "app/platform/progress_scope.h"
#include "audio/files/background_jobs.h"
#include "audio/files/pool_entry.h"
#include "platform/core/byteorder.h"

namespace mizar::audio::files {
namespace {

// The job's data: the pass's functions and outcome ahead of the caller's state.
struct PassHeader {
    SampleProcessBlockFn block;
    SampleProcessDoneFn done;
    int32_t channels;
    int32_t frames;
    int32_t done_frames;
    int32_t* outcome; // where a pass run to its end reports, or null in the background
    app::ProgressScope* progress;
    char title[64];
};

int32_t pass_piece(void* samples, int32_t frames, BackgroundJobResult*, int32_t, void* data) {
    auto* h = static_cast<PassHeader*>(data);
    h->done_frames += frames;
    if (h->progress) app::ProgressScopeUpdate(*h->progress, h->done_frames, h->frames, h->title, {}, 0);
    return h->block(static_cast<const int16_t*>(samples), frames * h->channels, h + 1);
}

void pass_finished(void* data, uint8_t* entry, int32_t error, int32_t result) {
    auto* h = static_cast<PassHeader*>(data);
    const int32_t r = error != 0 ? -1 : result;
    if (h->outcome) *h->outcome = r;
    if (h->done) h->done(h + 1, entry, r <= 0, r);
}

} // namespace

SampleProcessSettings& SampleProcessSettingsOf() {
    static SampleProcessSettings settings;
    return settings;
}

int32_t SampleProcessRun(uint8_t* entry, SampleProcessBlockFn block, const void* state, int32_t state_size,
                         const std::string& title, SampleProcessDoneFn done, bool may_run_in_background) {
    if (!entry || !block || !state || state_size <= 0) return -1;
    const int32_t frames = int32_t(platform::le32(entry + afe::kFrames));
    const int32_t channels = int16_t(platform::le16(entry + afe::kChannels)) == 2 ? 2 : 1;
    const bool background = may_run_in_background && SampleProcessSettingsOf().background;
    int32_t outcome = 0;
    app::ProgressScope progress;
    PassHeader header{
        block, done, channels, frames, 0, background ? nullptr : &outcome, background ? nullptr : &progress,
        {}};
    std::strncpy(header.title, title.c_str(), sizeof header.title - 1);
    std::vector<uint8_t> data(sizeof header + size_t(state_size));
    std::memcpy(data.data(), &header, sizeof header);
    std::memcpy(data.data() + sizeof header, state, size_t(state_size));
    if (frames <= 0) {
        // Nothing to read: the pass is complete at once.
        if (done) done(data.data() + sizeof header, entry, false, 1);
        return 1;
    }
    const uint32_t flags = kJobValid | kJobAskBeforeAbort | kJobInterleaved;
    if (!BackgroundJobQueue(entry, 0, frames, pass_piece, data.data(), int32_t(data.size()), title,
                            pass_finished, flags, 0, title, 0))
        return -1;
    if (background) return 1;
    // The job was appended: it runs when every job ahead of it has run.
    for (int guard = 0; guard < 1000 && BackgroundJobHead(); ++guard) {
        BackgroundJob* head = BackgroundJobHead();
        const bool ours = head->callback == pass_piece && head->data.size() == data.size() &&
                          std::memcmp(head->data.data(), data.data(), sizeof header) == 0;
        BackgroundJobRunToEnd(head);
        if (ours) break;
    }
    return outcome;
}

} // namespace mizar::audio::files
