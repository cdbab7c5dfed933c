/*
 * Builds real audio files in a temporary directory, loads them into the pool and points the sample
 * editor's session at one, so that an edit is judged by what lands on disk. A test makes a file
 * with sox or libsndfile, shows it, narrows the selection and runs a command. The commands read
 * file and range from shared state, and showing a file selects all of it, so a test's own
 * selection must come afterwards. Resets before and after each test keep that shared state from
 * reaching the next one.
 */
#pragma once
// The sample editor's commands on files that sox or libsndfile wrote: the pool, the runner and
// the editor session fresh for each test, the shown file set, and helpers to read samples back.
#include <sndfile.h>

#include <fstream>
#include <iterator>

#include "app/platform/deferred_calls.h"
#include "app/platform/scratch_files.h"
#include "audio/engine/file_drivers.h"
#include "audio/files/background_jobs.h"
#include "audio/files/file_formats.h"
#include "audio/files/overview.h"
#include "audio/files/pool_add.h"
#include "audio/files/sample_editor_session.h"
#include "audio/files/sample_editor_undo.h"
#include "audio/files/sample_functions.h"
#include "audio/files/sample_process.h"
#include "pool_fixture.h"
#include "testsupport/testsupport.h"

namespace pooltest {

using Bytes = std::vector<uint8_t>;

// A file that can't be opened gives an empty vector, not a failure.
inline Bytes Slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
}

// Every sample of a file, interleaved, left-justified 32-bit as libsndfile reads them.
inline std::vector<int32_t> ReadInts(const std::string& path, int* channels = nullptr) {
    // libsndfile wants the format field to be 0 when it opens a file for reading, hence the zeroed
    // struct.
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    // On failure the result is empty and *channels keeps the value the caller gave it.
    if (!f) return {};
    std::vector<int32_t> v(size_t(info.frames * info.channels));
    sf_read_int(f, v.data(), sf_count_t(v.size()));
    sf_close(f);
    if (channels) *channels = info.channels;
    return v;
}

// Writes samples (interleaved, at the file's depth: right-justified) as a PCM WAVE file.
inline void WriteWave(const std::string& path, const std::vector<int32_t>& samples, int bits, int channels,
                      int rate = 48000) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    // Every depth other than 16 is written as 24 bits, while the shift below uses the number as
    // passed, so callers must pass 16 or 24.
    info.format = SF_FORMAT_WAV | (bits == 16 ? SF_FORMAT_PCM_16 : SF_FORMAT_PCM_24);
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    // A fatal assertion leaves just this function; the calling test goes on.
    ASSERT_NE(f, nullptr);
    std::vector<int32_t> wide(samples.size());
    // sf_write_int takes full-range 32-bit values, so samples move to the top bits: 1000 at 16
    // bits becomes 1000 << 16. The shift is done unsigned to keep negative samples well defined.
    for (size_t i = 0; i < samples.size(); ++i)
        wide[i] = int32_t(uint32_t(samples[i]) << (32 - bits));
    sf_write_int(f, wide.data(), sf_count_t(wide.size()));
    sf_close(f);
}

class SampleEditorTest : public PoolTest {
protected:
    void SetUp() override {
        // The pool comes up first and goes down last, so the editor's own resets run while it
        // exists.
        PoolTest::SetUp();
        SampleProcessReset();
        BackgroundJobsReset();
        OverviewTableClear();
        mizar::audio::FileDriversReset();
        mizar::app::ResetDeferredCalls();
        mizar::app::ClipFilesDiscardAll();
        SampleEditorSessionReset();
        SampleEditorSession& s = SampleEditorSessionOf();
        s.active = true;
        s.settings.confirm = false;
        s.settings.first_use = 0x8000;
    }
    // The temporary directory is a member and is destroyed after TearDown, so its files still
    // exist while these resets run.
    void TearDown() override {
        mizar::app::ClipFilesDiscardAll();
        SampleEditorSessionReset();
        SampleProcessReset();
        BackgroundJobsReset();
        OverviewTableClear();
        mizar::audio::FileDriversReset();
        PoolTest::TearDown();
    }
    // The length is in seconds, or in samples with an "s" behind it: "0.1" gives 4800 frames and
    // "4000s" gives 4000. The type is passed explicitly because endings such as ".wal" mean
    // nothing to sox; just ".aif" selects AIFF. In stereo the channels carry different tones, so
    // mixing them up changes the result.
    std::string Sox(const std::string& name, int bits, int channels, const std::string& length = "0.1",
                    std::vector<std::string> effects = {}) {
        const std::string path = dir.file(name);
        std::vector<std::string> argv{"sox",   "-r",
                                      "48000", "-n",
                                      "-b",    std::to_string(bits),
                                      "-c",    std::to_string(channels),
                                      "-t",    path.ends_with(".aif") ? "aiff" : "wav",
                                      path,    "synth",
                                      length,  "sine",
                                      "300",   "sine",
                                      "700",   "gain",
                                      "-3"};
        argv.insert(argv.end(), effects.begin(), effects.end());
        const auto r = mizar::test::RunChild(argv);
        EXPECT_EQ(r.status, 0);
        return path;
    }
    // sox applied to a copy of the file: the oracle's output path.
    std::string SoxEffect(const std::string& in, const std::string& name, std::vector<std::string> effect) {
        const std::string out = dir.file(name);
        std::vector<std::string> argv{"sox", "-D", in, out}; // no dither: sample for sample
        argv.insert(argv.end(), effect.begin(), effect.end());
        EXPECT_EQ(mizar::test::RunChild(argv).status, 0);
        return out;
    }
    // Shows the file in the editor with the whole file selected.
    uint8_t* Show(const std::string& path, uint32_t type = kTypeWave) {
        // The folder part keeps its slash, and the name starts right behind it.
        const size_t slash = path.find_last_of('/');
        const mizar::app::FileSpec spec{0, path.substr(0, slash + 1), path.substr(slash + 1)};
        const int32_t id = AudioPoolAddFile(spec, type, -1, false);
        EXPECT_GE(id, 0) << path;
        SampleEditorSessionOf().file_id = id;
        uint8_t* e = AudioFileById(id);
        Select(0, SampleEditorFrames(e));
        return e;
    }
    // The end is exclusive, so 100 to 600 covers 500 frames; equal values stand for an insertion
    // point.
    void Select(int32_t start, int32_t end) {
        SampleEditor().selection_start = start;
        SampleEditor().selection_end = end;
    }
    // Looks for the text within the lines of all alerts in the log, so an alert from an earlier
    // step also matches while it is still logged.
    bool Alerted(const std::string& text) const {
        for (const auto& a : mizar::app::AlertTestLog())
            for (const auto& line : a.lines)
                if (line.find(text) != std::string::npos) return true;
        return false;
    }
    mizar::test::TempDir dir;
};

} // namespace pooltest
