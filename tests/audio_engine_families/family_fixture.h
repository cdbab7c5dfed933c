#pragma once
// Shared helpers of the driver family tests: bounded waits, a WAVE file made with sox and opened
// as an engine file, the host's play list, and the check that what a device played is the file
// times a gain.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "app/platform/alert.h"
#include "audio/engine/disk_schedule.h"
#include "audio/engine/engine_files.h"
#include "audio/engine/engine_workers.h"
#include "audio/engine/lane_mixing.h"
#include "audio/engine/mix_graph.h"
#include "audio/files/file_info.h"
#include "platform/audio/audio_device.h"
#include "platform/core/clock.h"
#include "testsupport/testsupport.h"

namespace mizar::audio::test_family {

// Waits up to 30 s for a condition (only against hangs); false when it never held.
inline bool WaitFor(const std::function<bool()>& done) {
    const uint32_t start = platform::TickCount();
    while (!done()) {
        if (platform::TicksElapsed(start, platform::TickCount(), 30000)) return false;
        platform::SleepMilliseconds(2);
    }
    return true;
}

// Runs `play` (start, resume, wait for the capture, stop) until a run in which the mix posted no
// error, at most eight times. Lanes that fall behind (worker threads of a loaded machine) skip
// their blocks by design and post an overload; such a run says nothing of the data path.
inline ::testing::AssertionResult PlayUntilTheMixKeepsUp(const MixGraph& mix,
                                                         const std::function<void()>& play) {
    int32_t error = 0;
    for (int run = 0; run < 8; ++run) {
        const int32_t posted = mix.posted_count.load();
        play();
        if (::testing::Test::HasFatalFailure()) return ::testing::AssertionFailure() << "the play failed";
        if (mix.posted_count.load() == posted) return ::testing::AssertionSuccess();
        error = mix.posted_error.load();
    }
    return ::testing::AssertionFailure() << "every run posted an error, the last " << error;
}

// The play list the host answers for playlist number 7.
inline std::vector<PlaySegment>& Regions() {
    static std::vector<PlaySegment> regions;
    return regions;
}
inline intptr_t RegionsOf(intptr_t, intptr_t, intptr_t track) {
    auto& r = Regions();
    if (track != 7 || r.empty()) return 0;
    for (size_t i = 0; i < r.size(); ++i)
        r[i].next = i + 1 < r.size() ? &r[i + 1] : nullptr;
    return reinterpret_cast<intptr_t>(r.data());
}

class FamilyTest : public ::testing::Test {
protected:
    void SetUp() override {
        app::AlertTestReset();
        app::AlertTestAnswers({});
        AudioFileRoutinesInstall();
        EngineFilesAllowDirectIo(false);
        Regions().clear();
    }
    void TearDown() override {
        for (EngineAudioFile* f : files)
            EngineAudioFileClose(f);
        Regions().clear();
        app::AlertTestEnd();
        EngineWorkersStop();
    }
    // A mono 16-bit WAVE file made with sox, and its samples as the engine reads them.
    EngineAudioFile* MakeWave(const std::string& name, const std::vector<std::string>& synth,
                              platform::WaveData* samples) {
        std::vector<std::string> argv = {"sox", "-n", "-r", "44100",        "-c",
                                         "1",   "-b", "16", dir.file(name), "synth"};
        argv.insert(argv.end(), synth.begin(), synth.end());
        if (test::RunChild(argv).status != 0) return nullptr;
        if (!platform::WaveFileRead(dir.file(name), samples)) return nullptr;
        FileSpec spec;
        spec.folder = dir.path();
        spec.name = name;
        EngineAudioFile* f = nullptr;
        if (EngineAudioFileOpen(spec, &f) != 0) return nullptr;
        files.push_back(f);
        return f;
    }
    test::ScopedHome home;
    test::TempDir dir;
    std::vector<EngineAudioFile*> files;
};

// `out` holds `source` x `gain` from some frame on, after silence, within `tolerance` (the
// device's own sample format): answers the number of frames that matched a sounding source
// sample, 0 when no alignment fits.
inline int64_t MatchesSource(const std::vector<float>& out, const std::vector<float>& source, double gain,
                             double tolerance) {
    size_t first = 0;
    while (first < out.size() && out[first] == 0.0f)
        ++first;
    size_t lead = 0;
    while (lead < source.size() && source[lead] == 0.0f)
        ++lead;
    if (first == out.size() || lead == source.size() || first < lead) return 0;
    const size_t offset = first - lead;
    int64_t matched = 0;
    for (size_t f = 0; f < out.size(); ++f) {
        const double want = f >= offset && f - offset < source.size() ? source[f - offset] * gain : 0.0;
        if (std::fabs(out[f] - want) > tolerance) {
            ADD_FAILURE() << "frame " << f << ": " << out[f] << " instead of " << want;
            return 0;
        }
        if (want != 0.0) ++matched;
    }
    return matched;
}

} // namespace mizar::audio::test_family
