/*
 * Drives the native engine through a driver with no hardware behind it, from bare construction to
 * program start and shutdown. The driver is made by an installed factory during the family start,
 * so a test sets the wanted counts in static fields beforehand. The fixture resets the slots,
 * factories, memory limit, alert log and enabled families that tests share, and its teardown ends
 * the families before clearing what they use. Posted errors enter the driver's ring, leave it
 * through Idle, and become alerts in the poll. The file tests create their input with the sox
 * command, which must be present.
 */
#include "audio/engine/chain_services.h"
#include "audio/engine/driver_service.h"
#include "audio/engine/driver_startup.h"
#include "audio/engine/engine_errors.h"
#include "audio/engine/engine_files.h"
#include "audio/engine/midi_link.h"
#include "audio/engine/native_driver.h"
#include "audio/engine/startup.h"
#include "audio/files/file_info.h"

#include "app/platform/alert.h"
#include "app/platform/handles.h"
#include "testsupport/testsupport.h"

#include <gtest/gtest.h>

#include <barrier>
#include <fcntl.h>
#include <fstream>
#include <set>
#include <sys/wait.h>
#include <thread>
#include <vector>

using namespace mizar::audio;

namespace {

// A native family for tests: no hardware, the engine's defaults plus what a test sets.
struct TestFamily : NativeAudioDriver {
    // Static because the factory takes no arguments and OpenDevice runs before a test can get hold
    // of the new driver. SetUp puts the defaults back, so a value lasts for one test.
    static inline int32_t want_tracks = 8, want_outputs = 2;
    static inline bool larger_buffer = false;
    int pauses = 0;
    TestFamily() {
        family_name = "ASIO";
        family = kFamilyAsio;
    }
    // The counts, the settings bit and the rates are in place before NativeEngineStart, which
    // builds the engine from them. Its result is passed on, so a refused start becomes a failed
    // open.
    int32_t OpenDevice() override {
        tracks = want_tracks;
        outputs = want_outputs;
        if (larger_buffer) own_settings[0] |= 0x2;
        DriverAddSampleRate(44100);
        DriverAddSampleRate(48000);
        return NativeEngineStart();
    }
    // Only counts, so tests can see how often an error made the driver pause.
    int32_t Pause(int16_t) override {
        ++pauses;
        return 0;
    }
};

AudioDriver* make_test_family() {
    return new TestFamily;
}

class NativeDriver : public ::testing::Test {
protected:
    void SetUp() override {
        AudioDriverSlotsReset();
        // Clears each family's factory first, so that a start can reach no driver but the test
        // one.
        for (int f = 0; f < kFamilyCount; ++f)
            AudioDriverFactoryInstall(f, nullptr);
        AudioDriverFactoryInstall(kFamilyAsio, make_test_family);
        TestFamily::want_tracks = 8;
        TestFamily::want_outputs = 2;
        TestFamily::larger_buffer = false;
        // A limit of 0 means no cap; the memory test sets its own.
        EngineMemory().limit = 0;
        mizar::app::AlertTestReset();
        AudioFileRoutinesInstall();
        AudioChain().families_enabled = 1u << kFamilyAsio;
    }
    // The families end while their factory and chain state are still in place; the memory limit is
    // lifted last so that it does not reach the next test.
    void TearDown() override {
        AudioFamiliesEndAll();
        AudioChain() = AudioChainState{};
        EngineMemory().limit = 0;
        AudioDriverFactoryInstall(kFamilyAsio, nullptr);
    }
    // The cast holds because the fixture's factory for this family makes nothing but TestFamily.
    // It gives null when no driver is running.
    TestFamily* started() { return static_cast<TestFamily*>(AudioDriverOfFamily(kFamilyAsio)); }
};

int run(const std::vector<std::string>& args) {
    return mizar::test::RunChild(args).status;
}

FileSpec spec_of(const std::string& path) {
    FileSpec s;
    mizar::app::PathToFileSpec(path, s);
    return s;
}

} // namespace

TEST(NativeDriverDefaults, Construction) {
    // Made directly, without opening a device or starting the engine, so the values below are
    // those of the constructor alone.
    TestFamily d;
    EXPECT_EQ(d.SampleRate(), 44100);
    EXPECT_EQ(d.hardware_rate, 44100);
    EXPECT_EQ(d.rates[0], 44100);
    EXPECT_EQ(d.block_size, 1024);
    EXPECT_EQ(d.Query(2), 2);
    EXPECT_EQ(d.Query(3), 2);
    EXPECT_EQ(d.Query(1), 8);
    EXPECT_EQ(d.silence_reload, 2);
    EXPECT_EQ(d.Query(23), 1);
    EXPECT_EQ(d.settings, d.own_settings);
    EXPECT_EQ(d.Query(19), 12);
    EXPECT_EQ(d.Query(15), 5);
    EXPECT_EQ(d.Query(62), 0);
    // Queries 48 and 49 change state: after 48, query 12 answers 1, and after 49 it answers 0.
    // These four lines depend on their order.
    EXPECT_EQ(d.Query(48), 1);
    EXPECT_EQ(d.Query(12), 1);
    EXPECT_EQ(d.Query(49), 1);
    EXPECT_EQ(d.Query(12), 0);
    EXPECT_EQ(d.SampleRateAt(11), 192000);
    // Index 11 is the last rate of the table, and the first index past it gives 0.
    EXPECT_EQ(d.SampleRateAt(12), 0);
    EXPECT_EQ(d.Resume(1), -1);
    EXPECT_EQ(d.Position(), 0); // not streaming
    // The automation store: free lists 0..2 hold one node each, list 3 the other 1,993.
    int n = 0;
    for (AutomationNode* a = d.free_heads[3]; a; a = a->link)
        ++n;
    EXPECT_EQ(n, kAutomationNodes - 3);
}

TEST(NativeDriverDefaults, RatesAndOffsets) {
    TestFamily d;
    d.DriverAddSampleRate(44100);
    d.DriverAddSampleRate(48000);
    // 47000 is not a listed rate, so the hardware takes the nearest one, 48000 (1000 away, against
    // 2900 for 44100), while the requested rate is kept as the playing rate.
    d.SetSampleRate(47000);
    EXPECT_EQ(d.hardware_rate, 48000);
    EXPECT_EQ(d.SampleRate(), 47000);
    d.SetSampleRate(44100);
    // 44100 - 40100 = 4000 lies under the lowest allowed rate and is raised to 5000; further down,
    // 44100 + 200000 is cut to 192000.
    d.SetRateOffset(-40100);
    EXPECT_EQ(d.varipitch_rate, 5000);
    d.SetRateOffset(200000);
    EXPECT_EQ(d.varipitch_rate, 192000);
    // Two rates are already listed, and twelve more exceed the table: the extra ones are ignored
    // and the count stops at its maximum.
    for (int i = 0; i < 12; ++i)
        d.DriverAddSampleRate(1000 + i);
    EXPECT_EQ(d.rate_count, kMaxSupportedRates);
}

TEST(NativeDriverErrors, RingKeepsFifteenAndMergesEqualCodes) {
    TestFamily d;
    // Sixteen different codes, so none are merged: -10100 to -10114 fill the fifteen places and
    // -10115 is dropped and counted.
    for (int i = 0; i < 16; ++i)
        d.DriverPostError(-10100 - i);
    EXPECT_EQ(d.errors_dropped.load(), 1);
    std::vector<int32_t> taken;
    // Idle gives 0 when the ring is empty, which ends the loop. For the same reason 0 cannot be
    // posted as an error, as the check after it shows.
    while (int32_t c = d.Idle())
        taken.push_back(c);
    ASSERT_EQ(taken.size(), 15u);
    EXPECT_EQ(taken.front(), -10100);
    EXPECT_EQ(taken.back(), -10114);
    EXPECT_EQ(d.DriverPostError(0), 0);
    EXPECT_EQ(d.Idle(), 0);
    // The three equal codes come out of Idle as one, yet they count as three pauses. The different
    // code behind them stays separate and adds no pause.
    for (int i = 0; i < 3; ++i)
        d.DriverPostError(-10011);
    d.DriverPostError(-10012);
    EXPECT_EQ(d.Idle(), -10011);
    EXPECT_EQ(d.pauses, 3); // each engine error pauses
    EXPECT_EQ(d.last_engine_error, -10011);
    EXPECT_EQ(d.Idle(), -10012);
    EXPECT_EQ(d.pauses, 3);
    EXPECT_EQ(d.Idle(), 0);
}

// The positions count up past the top of their range: the ring still holds fifteen, in order.
TEST(NativeDriverErrors, RingHoldsFifteenAcrossThePositionsWrap) {
    TestFamily d;
    // Eight below the top of 32 bits, and equal, so the ring starts empty. The first turn's posts
    // carry the write position past zero, where fullness must still come from the unsigned
    // difference and not from comparing sizes.
    d.error_write.store(0xFFFFFFF8u);
    d.error_read.store(0xFFFFFFF8u);
    for (int turn = 0; turn < 3; ++turn) {
        // Each turn has its own hundred, -20000, -20100 and -20200, so a code left over from an
        // earlier turn would be noticed.
        for (int i = 0; i < 16; ++i)
            d.DriverPostError(-20000 - turn * 100 - i);
        std::vector<int32_t> taken;
        while (int32_t c = d.Idle())
            taken.push_back(c);
        ASSERT_EQ(taken.size(), 15u) << turn;
        for (int i = 0; i < 15; ++i)
            EXPECT_EQ(taken[size_t(i)], -20000 - turn * 100 - i);
    }
    // One of the sixteen posts is dropped in each of the three turns.
    EXPECT_EQ(d.errors_dropped.load(), 3);
    EXPECT_EQ(d.error_read.load(), d.error_write.load());
}

TEST(NativeDriverErrors, SeveralWritersLoseNothingUncounted) {
    TestFamily d;
    constexpr int kWriters = 4, kEach = 2000;
    // The extra place is for this thread, so the writers start together with the reader and
    // contend with it from the first post.
    std::barrier start(kWriters + 1);
    std::atomic<int> finished{0};
    std::vector<std::thread> writers;
    for (int t = 0; t < kWriters; ++t)
        writers.emplace_back([&, t] {
            start.arrive_and_wait();
            // The four writers number their posts 0 to 7999 without overlap, so no two codes are
            // equal. A merged pair would be missing from the total below.
            for (int i = 0; i < kEach; ++i)
                d.DriverPostError(-20000 - (t * kEach + i) % 12000);
            finished.fetch_add(1);
        });
    start.arrive_and_wait();
    std::multiset<int32_t> seen;
    int taken = 0;
    // The writers are checked before the ring: each one finishes after its last post, so once all
    // four have finished, an empty ring stays empty.
    while (finished.load() < kWriters || d.error_read.load() != d.error_write.load()) {
        // Codes repeat after 12000, far apart: equal neighbours in the ring cannot happen here.
        if (int32_t c = d.Idle()) {
            ASSERT_LE(c, -20000);
            ASSERT_GT(c, -32000);
            ++taken;
        }
    }
    for (auto& w : writers)
        w.join();
    // With a ring of fifteen some posts may be dropped, and how many depends on timing. Only the
    // sum is fixed: each of the 8000 posts is either taken or counted as dropped.
    EXPECT_EQ(taken + d.errors_dropped.load(), kWriters * kEach);
}

TEST_F(NativeDriver, EngineStartsWithItsObjectsAndStops) {
    // Taken before the start, to be compared after the family has ended: a handle the engine
    // failed to give back would show.
    size_t handles_before = mizar::app::HandleLiveCount();
    ASSERT_EQ(AudioFamilyStart(kFamilyAsio), 0);
    TestFamily* d = started();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->disk_buffer_length, 32768);
    EXPECT_EQ(d->Query(4), 32); // 32 buses while bit 7 of settings byte 0 is clear
    EXPECT_EQ(d->Query(1), 8);
    EXPECT_GE(d->segment_length, 2048);
    std::vector<int> inputs;
    // Walks the list itself, so the order of the channels is checked as well as their number.
    for (EngineChannel* o = d->lists[kKindInput]; o; o = o->next)
        inputs.push_back(o->id);
    EXPECT_EQ(inputs, (std::vector<int>{0, 1}));
    ASSERT_NE(d->lists[kKindMaster], nullptr);
    EXPECT_EQ(d->lists[kKindMaster]->gains[0], 90);
    EXPECT_NE(d->DriverFindEngineObject(kKindOutput, 1), nullptr);
    // Two outputs were asked for, with ids 0 and 1, so id 2 must not be found.
    EXPECT_EQ(d->DriverFindEngineObject(kKindOutput, 2), nullptr);
    EXPECT_EQ(d->first_instrument, d->instrument_table[0]);
    EXPECT_EQ(d->DriverFindEngineObject(kKindAux, 63)->id, 63);
    // 16 requests for each of the 8 tracks.
    EXPECT_EQ(d->stream_request_count, 8 * 16);
    EXPECT_EQ(DiskIoThread().run_state.load(), 1);
    EXPECT_EQ(DeferredTaskThread().run_state.load(), 1);
    // Track channels made by the start-up took their buffers from the track pool.
    AudioChannelState* t = AudioDriverChannelRecord(kFamilyAsio, 7);
    ASSERT_NE(t, nullptr);
    EXPECT_NE(t->track_channel, nullptr);
    EXPECT_EQ(d->IsPlaying(), 1); // the track set-up starts the driver
    // The MIDI side learns the block it plays in, and that it stopped.
    EXPECT_TRUE(AudioEngineRunsTick());
    EXPECT_EQ(AudioEngineBlockTiming().block_size, d->block_size);
    EXPECT_EQ(AudioEngineBlockTiming().sample_rate, d->SampleRate());
    d->Stop();
    EXPECT_FALSE(AudioEngineRunsTick());
    EXPECT_EQ(mizar::app::AlertTestLog().size(), 0u);
    AudioFamilyEnd(kFamilyAsio);
    EXPECT_EQ(AudioDriverOfFamily(kFamilyAsio), nullptr);
    EXPECT_EQ(mizar::app::HandleLiveCount(), handles_before);
    EXPECT_EQ(EngineMemory().used, 0u);
}

TEST_F(NativeDriver, ZeroOutputsFailsToOpen) {
    TestFamily::want_outputs = 0;
    // The open fails with its own code, and the half-made driver must leave neither a slot entry
    // nor engine memory behind.
    EXPECT_EQ(AudioFamilyStart(kFamilyAsio), kErrZeroOutputs);
    EXPECT_EQ(AudioDriverOfFamily(kFamilyAsio), nullptr);
    EXPECT_EQ(EngineMemory().used, 0u);
}

TEST_F(NativeDriver, LargerDiskBuffer) {
    TestFamily::larger_buffer = true;
    ASSERT_EQ(AudioFamilyStart(kFamilyAsio), 0);
    // One and a half times the usual 32768, chosen by the 0x2 bit that the test family sets before
    // the engine starts.
    EXPECT_EQ(started()->disk_buffer_length, 49152);
}

TEST_F(NativeDriver, MemoryCapShrinksTheTrackCountWithAnAlert) {
    TestFamily::want_tracks = 2;
    ASSERT_EQ(AudioFamilyStart(kFamilyAsio), 0);
    // A first run with two tracks measures what the engine uses, so the limit below need not
    // assume the size of anything but the track pool.
    uint64_t with_two = EngineMemory().used;
    int32_t disk = started()->disk_buffer_length;
    AudioFamilyEnd(kFamilyAsio);
    // The pool memory of one track: two buffers of disk * 8 bytes, each with its slack. For a disk
    // length of 32768 that is 2 * (262144 + slack).
    uint64_t per_track = 2 * (uint64_t(disk) * 2 * 4 + kSampleBufferSlack);
    // Room for 20 tracks' pool, not 22: the start steps down by two.
    EngineMemory().limit = with_two + 18 * per_track + per_track / 2;
    TestFamily::want_tracks = 24;
    mizar::app::AlertTestAnswers({1});
    ASSERT_EQ(AudioFamilyStart(kFamilyAsio), 0);
    EXPECT_EQ(started()->Query(1), 20);
    ASSERT_EQ(mizar::app::AlertTestLog().size(), 1u);
    const auto& lines = mizar::app::AlertTestLog()[0].lines;
    EXPECT_EQ(lines[0], "ASIO:");
    EXPECT_EQ(lines[1], "Mizar Audio is not able to allocate enough");
    EXPECT_EQ(lines[2], "memory for the required 24 audiotracks.");
    EXPECT_EQ(lines[3], "Only 20 audiotracks are available.");
    // The four missing tracks at 16 bytes for each unit of disk length, without the slack: 4 *
    // 32768 * 16 = 2097152 bytes at the usual length.
    EXPECT_EQ(lines[4], FormatMemorySize(int64_t(4) * disk * 16) + " of additional free system memory");
}

TEST_F(NativeDriver, IdlePassDrainsTheRingAndReportsTheError) {
    ASSERT_EQ(AudioFamilyStart(kFamilyAsio), 0);
    TestFamily* d = started();
    // Posted from another thread and joined, so the error is surely in the ring when the poll
    // runs.
    std::thread([d] { d->DriverPostError(-10003); }).join();
    mizar::app::AlertTestAnswers({1});
    // The first poll reports the one error and returns 1; the second finds the ring empty and
    // returns 0.
    EXPECT_EQ(AudioDriversPollErrors(), 1);
    ASSERT_EQ(mizar::app::AlertTestLog().size(), 1u);
    EXPECT_EQ(mizar::app::AlertTestLog()[0].lines[1], "Disk is too slow. (Read)");
    EXPECT_GE(d->pauses, 1);
    EXPECT_EQ(AudioDriversPollErrors(), 0);
}

TEST_F(NativeDriver, TheIdleServiceRunsTheDriversAtMostEvery30ms) {
    ASSERT_EQ(AudioFamilyStart(kFamilyAsio), 0);
    TestFamily* d = started();
    // Forgets the time of the last run, so the first call below is not turned away as too soon.
    AudioDriversServiceReset();
    mizar::app::AlertTestAnswers({1, 1});
    EXPECT_EQ(AudioDriversService(1000), 0);
    d->DriverPostError(-10003);
    // 29 ms after the run at 1000, one short of the interval. The -1 means that nothing ran, which
    // is different from the 0 of a run without errors.
    EXPECT_EQ(AudioDriversService(1029), -1); // too soon: the error waits
    EXPECT_EQ(AudioDriversService(1030), 1);
    d->DriverPostError(-10003);
    // The tick count wraps; the interval still counts from the last run.
    AudioDriversServiceReset();
    EXPECT_EQ(AudioDriversService(0xFFFFFFF0u), 1);
    d->DriverPostError(-10003);
    // From 0xFFFFFFF0 to 5 is 16 + 5 = 21 ms, too soon; to 0x0E it is 16 + 14 = 30 ms, just
    // enough.
    EXPECT_EQ(AudioDriversService(0x00000005u), -1);
    EXPECT_EQ(AudioDriversService(0x0000000Eu), 1);
}

TEST_F(NativeDriver, StreamFilesOfTheEngine) {
    mizar::test::TempDir dir;
    std::string stereo24 = dir.file("s24.wav"), six = dir.file("six.wav");
    ASSERT_EQ(
        run({"sox", "-n", "-r", "48000", "-c", "2", "-b", "24", stereo24, "synth", "0.05", "sine", "440"}),
        0);
    ASSERT_EQ(run({"sox", "-n", "-r", "44100", "-c", "6", "-b", "16", six, "synth", "0.01", "sine", "440"}),
              0);
    ASSERT_EQ(AudioFamilyStart(kFamilyAsio), 0);
    TestFamily* d = started();
    int16_t before = d->StreamFileCount();
    StreamFile* f = nullptr;
    FileSpec s6 = spec_of(six);
    // A file with six channels is refused with -50, and the refusal leaves no pointer and no entry
    // in the list.
    EXPECT_EQ(d->OpenStreamFile(&s6, &f, 0, 0), -50);
    EXPECT_EQ(f, nullptr);
    EXPECT_EQ(d->StreamFileCount(), before);
    FileSpec s24 = spec_of(stereo24);
    ASSERT_EQ(d->OpenStreamFile(&s24, &f, 0, 0), 0);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(d->StreamFileCount(), before + 1);
    EXPECT_EQ(d->StreamFileAt(0), f);
    // The open 24-bit file brings the shared conversion buffer into being; closing it, the last
    // such file, takes the buffer away.
    EXPECT_NE(EngineFiles().shared_conversion, nullptr);
    auto* ef = static_cast<EngineAudioFile*>(f);
    EXPECT_EQ(ef->rate, 48000);
    EXPECT_EQ(ef->bytes_per_sample, 3);
    EXPECT_EQ(ef->channels, 2);
    EXPECT_EQ(d->StreamFileRecord(f)->name, "s24.wav");
    d->SetStreamFileTag(f, 77);
    EXPECT_EQ(d->StreamFileTag(f), 77);
    uint8_t head[12];
    // Offset 0 is the start of the file and not of its samples, so the header comes back.
    EXPECT_EQ(d->ReadStreamFile(f, head, 0, 12), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(head), 4), "RIFF");
    EXPECT_EQ(d->CloseStreamFile(f, 0), 0);
    EXPECT_EQ(EngineFiles().shared_conversion, nullptr);
    // The file is no longer in the list, and the second close answers -43.
    EXPECT_EQ(d->CloseStreamFile(f, 0), -43);
}

TEST_F(NativeDriver, RecordingClosesAtItsTrueLength) {
    mizar::test::TempDir dir;
    std::string path = dir.file("take.wav");
    ASSERT_EQ(run({"sox", "-n", "-r", "44100", "-c", "1", "-b", "16", path, "synth", "0.001", "sine", "440"}),
              0);
    ASSERT_EQ(AudioFamilyStart(kFamilyAsio), 0);
    TestFamily* d = started();
    for (bool direct : {true, false}) {
        EngineFilesAllowDirectIo(direct);
        StreamFile* f = nullptr;
        FileSpec spec = spec_of(path);
        ASSERT_EQ(d->OpenStreamFile(&spec, &f, 0, 0), 0);
        auto* ef = static_cast<EngineAudioFile*>(f);
        // Recording has to start before the first write and end before the close; the size is read
        // only after both.
        ASSERT_EQ(d->StartRecordFile(f), 0);
        EXPECT_EQ(d->IsRecordFile(f), 1);
        EXPECT_EQ(d->Idle(), 0); // a successful start posts nothing
        std::vector<int16_t> samples(3001);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = int16_t(i * 3 - 4000);
        int64_t pos = ef->data_offset;
        const auto* bytes = reinterpret_cast<const uint8_t*>(samples.data());
        // 1000 + 2002 + 3000 = 6002 bytes, exactly the 3001 samples. The total is no multiple of a
        // disk sector, so an unbuffered file must still end at the true length and not at a
        // rounded one.
        for (int32_t chunk : {1000, 2002, 3000}) {
            // pos counts from the start of the file and the sample bytes from 0, so the header's
            // length is taken off to find the source.
            ASSERT_EQ(EngineAudioFileWrite(ef, bytes + (pos - ef->data_offset), pos, chunk), 0);
            pos += chunk;
        }
        ASSERT_EQ(d->EndRecordFile(f), 0);
        EXPECT_EQ(d->CloseStreamFile(f, 0), 0);
        std::ifstream in(path, std::ios::binary | std::ios::ate);
        EXPECT_EQ(int64_t(in.tellg()), pos) << (direct ? "unbuffered" : "buffered");
    }
    // The switch outlives the driver and SetUp does not touch it, so it is turned on again for
    // later tests.
    EngineFilesAllowDirectIo(true);
}

TEST_F(NativeDriver, SlotStreamFilesAreFoundAgainByName) {
    mizar::test::TempDir dir;
    std::string path = dir.file("m.wav");
    ASSERT_EQ(run({"sox", "-n", "-r", "44100", "-c", "1", "-b", "16", path, "synth", "0.01", "sine", "440"}),
              0);
    ASSERT_EQ(AudioFamilyStart(kFamilyAsio), 0);
    AudioDriverSlot* slot = AudioDriverSlotByFamily(kFamilyAsio);
    EXPECT_TRUE(slot->slot_flags & kSlotStereoFiles); // the native engine streams two-channel files
    FileSpec spec = spec_of(path);
    StreamFile* a = AudioSlotOpenStreamFile(slot, spec, 44, 1);
    ASSERT_NE(a, nullptr);
    // The second open finds the file by name and gives the same pointer. Opens are not counted:
    // one close is enough, and the next answers -43.
    EXPECT_EQ(AudioSlotOpenStreamFile(slot, spec, 44, 1), a);
    EXPECT_EQ(AudioSlotCloseStreamFile(slot, spec, 0), 0);
    EXPECT_EQ(AudioSlotCloseStreamFile(slot, spec, 0), -43);
    // With the flag cleared the slot no longer takes two-channel files, so the same file asked for
    // with two channels gives null.
    slot->slot_flags &= ~kSlotStereoFiles;
    EXPECT_EQ(AudioSlotOpenStreamFile(slot, spec, 44, 2), nullptr);
    // A marker that is never followed: it shows that the failed open, on a family with no driver,
    // writes null itself.
    StreamFile* r = reinterpret_cast<StreamFile*>(1);
    EXPECT_EQ(AudioFamilyOpenStreamFile(kFamilyDirectIo, spec, &r, 0, 0), -1);
    EXPECT_EQ(r, nullptr);
    mizar::app::AlertTestAnswers({1});
    FileSpec missing = spec_of(dir.file("missing.wav"));
    EXPECT_EQ(AudioSlotOpenStreamFile(slot, missing, 44, 1), nullptr);
    EXPECT_EQ(mizar::app::AlertTestLog().size(), 1u); // the open's error is reported
}

int g_other_family_made = 0;
AudioDriver* make_other_family() {
    ++g_other_family_made;
    return new TestFamily;
}

TEST_F(NativeDriver, ProgramStartTriesOnlyTheFamiliesTheEnabledMaskSets) {
    // The recorder family (bit 0x8) has its factory whatever the preferences say.
    AudioDriverFactoryInstall(kFamilyVs, make_other_family);
    // Each case gives the enabled mask, how often the other factory must run, and whether the ASIO
    // driver must be up. Together they cover either family alone, both and neither.
    struct Case {
        uint32_t enabled;
        int other_made;
        bool asio;
    } cases[] = {
        {1u << kFamilyAsio, 0, true}, {0x8 | 1u << kFamilyAsio, 1, true}, {0x8, 1, false}, {0, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.enabled);
        g_other_family_made = 0;
        AudioChain().families_enabled = c.enabled;
        StartAudioDrivers();
        EXPECT_EQ(g_other_family_made, c.other_made);
        EXPECT_EQ(AudioDriverOfFamily(kFamilyVs) != nullptr, c.other_made == 1);
        EXPECT_EQ(started() != nullptr, c.asio);
        // Each round must end with a stop, because a start does nothing while the drivers are
        // already started.
        StopAudioDrivers();
    }
    AudioDriverFactoryInstall(kFamilyVs, nullptr);
}

TEST_F(NativeDriver, ProgramStartAndShutdownEntryPoints) {
    StartAudioDrivers();
    TestFamily* d = started();
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(AudioDrivers().wave_player_ready);
    // The result is the state before the call: true because it was playing, although 0 stops it.
    // The next call returns false and starts it again.
    EXPECT_TRUE(StartAudioDriver(0)); // the track set-up left it playing
    EXPECT_FALSE(d->IsPlaying());
    EXPECT_FALSE(StartAudioDriver(1));
    EXPECT_TRUE(d->IsPlaying());
    StartAudioDrivers(); // already started: nothing changes
    EXPECT_EQ(started(), d);
    StopAudioDrivers();
    EXPECT_EQ(AudioDriverOfFamily(kFamilyAsio), nullptr);
    EXPECT_EQ(DiskIoThread().run_state.load(), 0);
    EXPECT_FALSE(StartAudioDriver(1)); // no driver
}

// A file converted in place to another rate streams from its new rate once reopened.
TEST_F(NativeDriver, AReopenedFileTakesItsNewRate) {
    mizar::test::TempDir dir;
    const std::string path = dir.file("t.wav");
    ASSERT_EQ(run({"sox", "-n", "-r", "44100", "-c", "1", "-b", "16", path, "synth", "0.1", "sine", "440"}), 0);
    ASSERT_EQ(AudioFamilyStart(kFamilyAsio), 0);
    TestFamily* d = started();
    StreamFile* a = nullptr;
    FileSpec spec = spec_of(path);
    ASSERT_EQ(d->OpenStreamFile(&spec, &a, 0, 0), 0);
    EXPECT_EQ(static_cast<EngineAudioFile*>(a)->rate, 44100);
    // Overwrites the file while the engine has it open, so the stream's rate is out of date until
    // the reopen reads the file again.
    ASSERT_EQ(run({"sox", "-n", "-r", "48000", "-c", "1", "-b", "16", path, "synth", "0.1", "sine", "440"}), 0);
    EXPECT_EQ(d->ReopenStreamFile(a), 0);
    EXPECT_EQ(static_cast<EngineAudioFile*>(a)->rate, 48000);
    EXPECT_EQ(d->CloseStreamFile(a, 0), 0);
}

TEST_F(NativeDriver, WideRecordingsGetTheirOwnConversionBufferAndPartnersUnlink) {
    mizar::test::TempDir dir;
    std::string left = dir.file("l.wav"), right = dir.file("r.wav");
    for (const std::string& p : {left, right})
        ASSERT_EQ(run({"sox", "-n", "-r", "44100", "-c", "2", "-b", "24", p, "synth", "0.01", "sine", "440"}),
                  0);
    ASSERT_EQ(AudioFamilyStart(kFamilyAsio), 0);
    TestFamily* d = started();
    StreamFile *a = nullptr, *b = nullptr;
    FileSpec sa = spec_of(left), sb = spec_of(right);
    ASSERT_EQ(d->OpenStreamFile(&sa, &a, 0, 0), 0);
    ASSERT_EQ(d->OpenStreamFile(&sb, &b, 0, 0), 0);
    auto* fa = static_cast<EngineAudioFile*>(a);
    auto* fb = static_cast<EngineAudioFile*>(b);
    // Both files are 24-bit, and each counts as wide while it is open.
    EXPECT_EQ(EngineFiles().wide_files, 2);
    EXPECT_EQ(d->SetStreamFilePartner(a, b), 0);
    // The link is kept on both sides, so closing either file can find the other and clear it.
    EXPECT_EQ(fa->partner, fb);
    EXPECT_EQ(fb->partner_back, fa);
    // A recording gets a conversion buffer of its own in place of the shared one, and gives it
    // back when it ends.
    ASSERT_EQ(d->StartRecordFile(a), 0);
    ASSERT_NE(fa->conversion, nullptr);
    EXPECT_EQ(fa->conversion->bytes, 6 * EngineFiles().largest_disk_buffer + kSampleBufferSlack);
    // Reopening in the middle of a recording must not end it.
    EXPECT_EQ(d->ReopenStreamFile(a), 0);
    EXPECT_EQ(d->IsRecordFile(a), 1);
    ASSERT_EQ(d->EndRecordFile(a), 0);
    EXPECT_EQ(fa->conversion, nullptr);
    EXPECT_EQ(d->CloseStreamFile(b, 0), 0); // the partner goes: the link is dropped
    EXPECT_EQ(fa->partner, nullptr);
    // The first file is still open and wide, so the shared buffer stays; it goes with the last
    // wide file.
    EXPECT_NE(EngineFiles().shared_conversion, nullptr);
    EXPECT_EQ(d->CloseStreamFile(a, 0), 0);
    EXPECT_EQ(EngineFiles().shared_conversion, nullptr);
    EXPECT_EQ(EngineFiles().wide_files, 0);
    // The pointer is used only to be looked up here: its file is closed, so the call answers -43
    // and links nothing.
    EXPECT_EQ(d->SetStreamFilePartner(a, nullptr), -43);
}
