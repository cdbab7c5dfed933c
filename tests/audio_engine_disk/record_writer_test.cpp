// Recording through an input's record tap into 16-bit, 24-bit and float WAVE files, read back
// with libsndfile; the final flush pads the last window; late tasks and late writes are reported.
#include <cmath>

#include "audio/engine/record_writer.h"
#include "disk_fixture.h"
#include "platform/core/clock.h"

namespace mizar::audio {
namespace {

using test_disk::DiskFixture;
using test_disk::MakePool;
using test_disk::PostedErrors;
using test_disk::ReadWithSndfile;
using test_disk::Samples;

constexpr int32_t kRate = 44100;
constexpr int32_t kWindow = 8192;
// Eight blocks fill one window, so a feed that starts at 0 in whole blocks meets each window edge
// exactly.
constexpr int32_t kBlock = 1024;

// A 440 Hz tone in values every format holds exactly.
float Tone(int64_t i) {
    // Rounding to a whole number before dividing by 32768 gives a multiple of 1/32768 no larger
    // than 0.5. 16-bit, 24-bit and float files all keep such a value unchanged, which lets the
    // tests compare with equality.
    return std::round(float(std::sin(double(i) * 2.0 * M_PI * 440.0 / kRate) * 0.5 * 32767.0)) / 32768.0f;
}

// A WAVE file filled with a constant, so untouched frames show.
bool WriteConstantWave(const std::string& path, int64_t frames, int format, float value) {
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | format;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (f == nullptr) return false;
    // libsndfile adds a peak chunk to float WAVE files by default; it has to be turned off before
    // the first samples are written.
    sf_command(f, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    std::vector<float> v(size_t(frames), value);
    const bool ok = sf_writef_float(f, v.data(), frames) == frames;
    sf_close(f);
    return ok;
}

// Each test attaches a writer to a prepared file, feeds it the tone, flushes it, ends the
// recording and reads the file back. The tone depends only on the sample position, so a block
// stored in the wrong place shows up as a mismatch.
class Record : public DiskFixture {
protected:
    void SetUp() override {
        DiskFixture::SetUp();
        MakePool(driver_, 16);
        // Record writers store nothing without standby, so it is begun for all tests here; the
        // last test ends it again.
        driver_.BeginStandby();
    }
    // Returns a file already in recording state and filled with 0.25, or null if it did not open,
    // so callers check the result. Ending the recording is left to the caller.
    EngineAudioFile* RecordFile(const std::string& name, int64_t frames, int format) {
        EXPECT_TRUE(WriteConstantWave(dir_.file(name), frames, format, 0.25f));
        EngineAudioFile* f = Open(name);
        if (f != nullptr) {
            EXPECT_EQ(EngineAudioFileStartRecording(f), 0);
        }
        return f;
    }
    // Feeds `frames` of the tone from `from` in blocks; paced, each block waits for the writes
    // before it as the sound card's clock would.
    static void Feed(RecordWriter& w, int64_t from, int64_t frames, bool paced = false) {
        std::vector<float> block(kBlock);
        for (int64_t at = from; at < from + frames; at += kBlock) {
            // The last block may be short: 132300 frames make 129 full blocks and one of 204.
            const int32_t n = int32_t(std::min<int64_t>(kBlock, from + frames - at));
            for (int32_t i = 0; i < n; ++i)
                block[size_t(i)] = Tone(at + i);
            const uint32_t start = platform::TickCount();
            // Unpaced feeds skip this wait and can outrun the disk. A paced feed gives up waiting
            // after 5000 ticks and writes the block anyway.
            while (paced && w.busy() && !platform::TicksElapsed(start, platform::TickCount(), 5000))
                platform::SleepMilliseconds(1);
            w.Side(0)->Write(block.data(), nullptr, n, at);
        }
    }
    NativeAudioDriver driver_;
};

TEST_F(Record, ThreeSecondsOfToneLandInTheFileAndTheFinalFlushPadsTheWindow) {
    const int64_t fed = 3 * kRate;                 // 132,300: inside window 16
    const int64_t pad_end = 17 * int64_t(kWindow); // that window's end
    const int64_t file_frames = 4 * kRate;
    for (int format : {SF_FORMAT_PCM_16, SF_FORMAT_PCM_24, SF_FORMAT_FLOAT}) {
        SCOPED_TRACE(format);
        const std::string name = "take" + std::to_string(format) + ".wav";
        EngineAudioFile* f = RecordFile(name, file_frames, format);
        ASSERT_NE(f, nullptr);
        {
            // The inner scope destroys the writer before the recording is ended and the file
            // closed.
            RecordWriter w(driver_, false, 1, kWindow);
            ASSERT_EQ(w.Attach({nullptr, 0, int32_t(file_frames), f, 0}), 0);
            Feed(w, 0, fed, true);
            w.FinalFlush();
            EXPECT_EQ(w.frames_dropped(), 0);
            // The count includes the padding: 17 windows of 8192 make 139264 frames, though only
            // 132300 were fed.
            EXPECT_EQ(w.frames_written(), pad_end);
        }
        EXPECT_TRUE(PostedErrors(driver_).empty());
        EXPECT_EQ(EngineAudioFileEndRecording(f), 0);
        Close(f);
        const Samples s = ReadWithSndfile(dir_.file(name));
        ASSERT_EQ(s.frames(), file_frames);
        for (int64_t i = 0; i < file_frames; ++i) {
            // Three stretches are expected: the tone up to 132300, zeros from the flush up to
            // 139264, then the 0.25 the file was filled with.
            const float want = i < fed ? Tone(i) : i < pad_end ? 0.0f : 0.25f;
            ASSERT_EQ(s.at(i, 0), want) << i;
        }
    }
}

TEST_F(Record, TwoSidesGoInterleavedIntoAStereoFile) {
    ASSERT_TRUE(test_disk::WriteSilentWave(dir_.file("st.wav"), 2, 2 * kWindow, SF_FORMAT_PCM_24));
    EngineAudioFile* f = Open("st.wav");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(EngineAudioFileStartRecording(f), 0);
    {
        // True makes this a bounce writer, the kind that does not depend on standby.
        RecordWriter w(driver_, true, 2, kWindow);
        ASSERT_EQ(w.Attach({nullptr, 0, 2 * kWindow, f, 0}), 0);
        std::vector<float> a(kBlock), b(kBlock);
        for (int32_t at = 0; at < 2 * kWindow; at += kBlock) {
            for (int32_t i = 0; i < kBlock; ++i) {
                a[size_t(i)] = Tone(at + i);
                // The second side is the first one negated, so swapped or doubled sides would fail
                // the comparison below.
                b[size_t(i)] = -Tone(at + i);
            }
            // Waiting until the writer is idle keeps blocks from being dropped, since this test
            // expects all frames in the file.
            while (w.busy())
                platform::SleepMilliseconds(1);
            // One tap with both sides, as a stereo channel gives them.
            w.Side(0)->Write(a.data(), b.data(), kBlock, at);
        }
        w.FinalFlush();
    }
    EngineAudioFileEndRecording(f);
    Close(f);
    const Samples s = ReadWithSndfile(dir_.file("st.wav"));
    ASSERT_EQ(s.channels, 2);
    for (int64_t i = 0; i < 2 * kWindow; ++i) {
        ASSERT_EQ(s.at(i, 0), Tone(i)) << i;
        ASSERT_EQ(s.at(i, 1), -Tone(i)) << i;
    }
}

TEST_F(Record, BlocksFedFasterThanTheDiskLoseWholeBlocksButNeverLandElsewhere) {
    constexpr int32_t kWindows = 24;
    EngineAudioFile* f = RecordFile("fast.wav", kWindows * kWindow, SF_FORMAT_PCM_16);
    ASSERT_NE(f, nullptr);
    int64_t dropped = 0;
    {
        RecordWriter w(driver_, false, 1, kWindow);
        ASSERT_EQ(w.Attach({nullptr, 0, kWindows * kWindow, f, 0}), 0);
        Feed(w, 0, kWindows * kWindow); // not paced
        w.FinalFlush();
        dropped = w.frames_dropped();
    }
    EngineAudioFileEndRecording(f);
    Close(f);
    const Samples s = ReadWithSndfile(dir_.file("fast.wav"));
    int64_t tone = 0;
    for (int64_t i = 0; i < kWindows * kWindow; ++i) {
        const float v = s.at(i, 0);
        // Zero samples are left out because a zero of the tone looks the same as silence from a
        // lost block.
        if (v == Tone(i) && v != 0.0f) ++tone;
        // A lost block is silence (or the file's old contents), never another block's samples.
        ASSERT_TRUE(v == Tone(i) || v == 0.0f || v == 0.25f) << i;
    }
    EXPECT_GT(tone, 0);
    // An upper bound, not an equality, since the tone's own zeros are missing from the count.
    EXPECT_LE(dropped, kWindows * kWindow - tone);
}

TEST_F(Record, OnlyTheTargetRangeIsWrittenAtItsFileFrame) {
    EngineAudioFile* f = RecordFile("part.wav", 3 * kWindow, SF_FORMAT_PCM_16);
    ASSERT_NE(f, nullptr);
    {
        RecordWriter w(driver_, false, 1, kWindow);
        // Engine samples 5000..15000 go to the file from frame 100 on.
        ASSERT_EQ(w.Attach({nullptr, 5000, 10000, f, 100}), 0);
        // The feed runs from 0 to 24576, past both ends of the target, so the writer itself has to
        // cut the blocks to the range.
        Feed(w, 0, 3 * kWindow, true);
        w.FinalFlush();
    }
    EngineAudioFileEndRecording(f);
    Close(f);
    const Samples s = ReadWithSndfile(dir_.file("part.wav"));
    for (int64_t i = 0; i < 3 * kWindow; ++i) {
        // File frame 100 holds Tone(5000) and frame 10099 holds Tone(14999). The 0.25 on both
        // sides also shows that the final flush puts no padding beyond the target.
        const float want = i >= 100 && i < 10100 ? Tone(i - 100 + 5000) : 0.25f;
        ASSERT_EQ(s.at(i, 0), want) << i;
    }
}

TEST_F(Record, AWriterTaskStillQueuedAtTheNextWindowIsReported) {
    EngineAudioFile* f = RecordFile("late.wav", 4 * kWindow, SF_FORMAT_PCM_16);
    ASSERT_NE(f, nullptr);
    RecordWriter w(driver_, false, 1, kWindow);
    ASSERT_EQ(w.Attach({nullptr, 0, 4 * kWindow, f, 0}), 0);
    // With this thread stopped, a handed-over window's task stays in the queue until the test runs
    // it by hand.
    EngineThreadStop(DeferredTaskThread());
    Feed(w, 0, kWindow + kBlock + 1); // window 0 handed over, its task queued
    EXPECT_TRUE(w.task_queued());
    // This feed runs from 9217 to 18433. Because of the odd frame its blocks straddle the window
    // edge: the one from 15361 ends at 16385, one frame into window 2.
    Feed(w, kWindow + kBlock + 1, kWindow + kBlock);
    // Window 2 finds window 0's buffer never written (its blocks are lost), then window 1's
    // hand-over finds the task still queued.
    EXPECT_EQ(PostedErrors(driver_),
              (std::vector<int16_t>{int16_t(kErrRecordStillWriting), int16_t(kErrRecordTaskQueued)}));
    EXPECT_GT(w.frames_dropped(), 0);
    // Runs the queued tasks on the test's own thread, in place of the stopped one, until none is
    // left; only then is the writer flushed.
    while (DeferredTaskRunOne() != 0) {
    }
    w.FinalFlush();
    ASSERT_TRUE(EngineWorkersStart());
    EngineAudioFileEndRecording(f);
}

TEST_F(Record, ABufferStillBeingWrittenAtItsNextTurnIsReported) {
    EngineAudioFile* f = RecordFile("slow.wav", 4 * kWindow, SF_FORMAT_PCM_16);
    ASSERT_NE(f, nullptr);
    {
        RecordWriter w(driver_, false, 1, kWindow);
        ASSERT_EQ(w.Attach({nullptr, 0, 4 * kWindow, f, 0}), 0);
        // Here the deferred task still runs but the disk write it asks for does not, so only the
        // buffer is late and not the task.
        EngineThreadStop(DiskIoThread());
        Feed(w, 0, kWindow + kBlock + 1); // window 0 handed over and queued to the stopped disk
        const uint32_t start = platform::TickCount();
        // The task has to leave the queue first, or the next feed could also post the queued-task
        // error and the exact list below would not match.
        while (w.task_queued() && !platform::TicksElapsed(start, platform::TickCount(), 5000))
            platform::SleepMilliseconds(1);
        platform::SleepMilliseconds(20);
        Feed(w, kWindow + kBlock + 1, kWindow); // window 2 wants buffer 0 back
        EXPECT_EQ(PostedErrors(driver_), std::vector<int16_t>{int16_t(kErrRecordStillWriting)});
        w.FinalFlush(); // window 0's write is still pending
        EXPECT_EQ(PostedErrors(driver_).back(), int16_t(kErrDiskSlowWrite));
        // The workers are started again while the writer still exists, as window 0's write is
        // still pending on its buffer.
        ASSERT_TRUE(EngineWorkersStart());
    }
    EngineAudioFileEndRecording(f);
}

TEST_F(Record, WithoutStandbyARecordWriterWritesNothingButABounceWriterDoes) {
    // Undoes the standby begun in SetUp; both writers then get the same feed, so their kind is the
    // only difference.
    driver_.EndStandby();
    EngineAudioFile* f = RecordFile("none.wav", 2 * kWindow, SF_FORMAT_PCM_16);
    EngineAudioFile* g = RecordFile("bounce.wav", 2 * kWindow, SF_FORMAT_PCM_16);
    ASSERT_NE(f, nullptr);
    ASSERT_NE(g, nullptr);
    {
        RecordWriter rec(driver_, false, 1, kWindow), bounce(driver_, true, 1, kWindow);
        ASSERT_EQ(rec.Attach({nullptr, 0, 2 * kWindow, f, 0}), 0);
        ASSERT_EQ(bounce.Attach({nullptr, 0, 2 * kWindow, g, 0}), 0);
        Feed(rec, 0, 2 * kWindow, true);
        Feed(bounce, 0, 2 * kWindow, true);
        // These flushes take the driver rather than a writer, one for each kind.
        RecordFlush(driver_, true);
        BounceFlush(driver_, true);
    }
    EngineAudioFileEndRecording(f);
    EngineAudioFileEndRecording(g);
    Close(f);
    Close(g);
    // Frame 9000 lies in the second window, where the tone is near -0.48, so it cannot be confused
    // with the 0.25 fill.
    EXPECT_EQ(ReadWithSndfile(dir_.file("none.wav")).at(9000, 0), 0.25f);
    EXPECT_EQ(ReadWithSndfile(dir_.file("bounce.wav")).at(9000, 0), Tone(9000));
}

} // namespace
} // namespace mizar::audio
