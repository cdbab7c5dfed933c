/*
 * Plays a described movie without decoding anything: the script supplies the movies, the clock and
 * the failures, and gets back a record of the calls made. Render must succeed first, because
 * running, pausing, seeking and rate changes are refused until then. The position is never ticked
 * forward; it is computed on demand from a base position, the clock reading taken with it and the
 * rate, so a change of state settles the base first.
 */
#include "platform/media/media_graph.h"

#include <algorithm>

namespace mizar::platform::media {

namespace {

// A described movie on the caller's clock: the position runs with the clock times the rate while
// running, and every call is counted in the script.
class ScriptedGraph final : public MediaGraph {
public:
    explicit ScriptedGraph(ScriptedMedia* media) : media_(media) {}

    int Render(const std::string& path, bool audio_wanted) override {
        auto it = media_->movies.find(path);
        if (it == media_->movies.end()) return kRenderNotFound;
        if (!it->second.valid) return kRenderFailed;
        if (audio_wanted && it->second.has_audio && !it->second.audio_renders) return kRenderNoAudio;
        movie_ = it->second;
        rendered_ = true;
        // A uniform 0x80 picture, four bytes per pixel with no row padding, so Frames has content
        // before anything runs.
        const std::vector<uint8_t> grey(size_t(movie_.width) * 4 * size_t(movie_.height), 0x80);
        frames_.Put(movie_.width, movie_.height, grey.data(), movie_.width * 4);
        return kRenderOk;
    }
    bool Run() override {
        if (!rendered_) return false;
        ++media_->calls.runs;
        // Taken before since_ is reset; the other way round, a Run while already running would
        // lose the time played so far.
        base_ = PositionMs();
        since_ = now();
        running_ = true;
        return true;
    }
    bool Pause() override {
        if (!rendered_) return false;
        ++media_->calls.pauses;
        base_ = PositionMs();
        running_ = false;
        return true;
    }
    bool Stop() override {
        ++media_->calls.stops;
        base_ = PositionMs();
        running_ = false;
        return true;
    }
    int64_t DurationMs() override { return rendered_ ? movie_.duration_ms : 0; }
    int64_t PositionMs() override {
        if (!running_) return base_;
        // With base 1000, rate 2.0 and a clock 500 further on, this gives 2000, which is then held
        // within the movie's length.
        const int64_t p = base_ + int64_t(double(now() - since_) * rate_);
        return std::clamp<int64_t>(p, 0, movie_.duration_ms);
    }
    bool SetPositionMs(int64_t ms) override {
        if (!rendered_) return false;
        ++media_->calls.seeks;
        // The target is logged as asked for, before clamping.
        media_->calls.seek_targets.push_back(ms);
        base_ = std::clamp<int64_t>(ms, 0, movie_.duration_ms);
        since_ = now();
        return true;
    }
    bool SetRate(double rate) override {
        if (!rendered_ || media_->refuse_rates || rate <= 0) return false;
        ++media_->calls.rates;
        media_->calls.rate_values.push_back(rate);
        // The time so far is settled at the old rate before the new one applies.
        base_ = PositionMs();
        since_ = now();
        rate_ = rate;
        return true;
    }
    double Rate() override { return rate_; }
    bool VideoSize(int32_t* w, int32_t* h) override {
        if (!rendered_) return false;
        *w = movie_.width;
        *h = movie_.height;
        return true;
    }
    const FrameSlot& Frames() const override { return frames_; }

private:
    int64_t now() const { return media_->clock ? media_->clock() : 0; }

    ScriptedMedia* media_;
    ScriptedMovie movie_;
    bool rendered_ = false, running_ = false;
    int64_t base_ = 0, since_ = 0;
    double rate_ = 1.0;
    FrameSlot frames_;
};

} // namespace

std::unique_ptr<MediaGraph> CreateScriptedGraph(ScriptedMedia* media) {
    if (!media) return nullptr;
    return std::make_unique<ScriptedGraph>(media);
}

} // namespace mizar::platform::media
