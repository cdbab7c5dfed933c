// Aliases, the Internal link, Physical Input, Waveplayer, Audio Object, automation capture,
// Touch Tracks, instrument mixer values, the fader's meta functions and the transformer's
// automation split.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "engine_fixture.h"
#include "midiengine/job_queue.h"
#include "midiengine/multitask.h"
#include "midiengine/object_processors.h"
#include "midiengine/playback.h"
#include "midiengine/sequencer_input.h"
#include "midifunctions/librarian_link.h"
#include "song/events.h"
#include "song/layout.h"
#include "song/signature_grid.h"
#include "testsupport/alloc_counter.h"
#include "testsupport/testsupport.h"

using namespace enginetest;
using namespace mizar::midi;
namespace sg = mizar::song;

namespace {

struct Seen {
    uint8_t* object;
    uint8_t status, key, value;
    bool operator==(const Seen&) const = default;
};
std::vector<Seen> g_seen;

void capture(const uint8_t* event, uint8_t* object) {
    if (g_seen.size() < g_seen.capacity()) g_seen.push_back({object, event[0], event[5], event[4]});
}

class SpecialTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        g_seen.clear();
        g_seen.reserve(256);
        SetObjectProcessor(environment::kEnvTypeNoOutput, capture);
        sink = Make(environment::kEnvTypeNoOutput);
        sink2 = Make(environment::kEnvTypeNoOutput);
    }
    void TearDown() override {
        SetObjectProcessor(environment::kEnvTypeNoOutput, nullptr);
        AudioObjectServices() = {};
        AutomationCapture().learn_target = nullptr;
        AutomationCapture().recorder_mark = false;
        RemoteAssignment().check = nullptr;
        WavePlayerServices() = {};
        midifunctions::SetLibrarianLinkPartner(nullptr);
        ResetPlaybackFeed();
        EngineTest::TearDown();
    }
    void Send(int32_t n, const std::vector<uint8_t>& ev) {
        SetRoutingBudget(kRoutingBudget);
        SetCurrentDestination(n);
        DispatchToObjectProcessor(ev.data(), Obj(n));
    }
    std::vector<uint8_t> Ev(uint8_t status, uint8_t key, uint8_t value) {
        return Units({{status, 0, 0, 0, value, key}});
    }
    std::vector<uint8_t> NoteWithLength(uint8_t key, uint8_t velocity, int32_t length) {
        uint32_t w = uint32_t(-length);
        return Units({{0x90, 0, 0, 0, velocity, key},
                      {uint8_t(w), uint8_t(w >> 8), uint8_t(w >> 16), uint8_t(w >> 24), 0, 0}});
    }
    int32_t sink = 0, sink2 = 0;
};

// An alias stands for its object: the referenced instrument transposes, and what it forwards
// leaves through the alias's own cable, on the alias's channel.
TEST_F(SpecialTest, AnAliasPlaysItsObjectOutOfItsOwnCables) {
    int32_t inst = Make(environment::kEnvTypeInstrument, sink);
    Obj(inst)[145] = 12;
    Obj(inst)[142] = 0xFF; // the instrument keeps the channel it is given
    int32_t alias = Make(environment::kEnvTypeAlias, sink2);
    platform::put_le16(Obj(alias) + 142, uint16_t(inst));
    Obj(alias)[149] = 4;
    auto ev = Ev(0x90, 60, 100);
    auto before = ev;
    Send(alias, ev);
    EXPECT_EQ(ev, before);
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0], (Seen{Obj(sink2), 0x94, 72, 100}));
    // An alias of an alias, or of nothing, does nothing.
    platform::put_le16(Obj(alias) + 142, uint16_t(alias));
    Send(alias, ev);
    platform::put_le16(Obj(alias) + 142, 0x7ff0);
    Send(alias, ev);
    EXPECT_EQ(g_seen.size(), 1u);
}

// An alias of a fader lends the fader its own value for the call and keeps the result.
TEST_F(SpecialTest, AnAliasOfAFaderKeepsItsOwnValue) {
    int32_t fader = Make(environment::kEnvTypeFader, sink);
    uint8_t* f = Obj(fader);
    f[142] = 0xB0, f[147] = 7, f[148] = 0xB0, f[153] = 7, f[158] = 0, f[159] = 127;
    platform::put_le16(f + 166, 10);
    int32_t alias = Make(environment::kEnvTypeAlias, sink2);
    platform::put_le16(Obj(alias) + 142, uint16_t(fader));
    Obj(alias)[149] = 0xFF;
    platform::put_le16(Obj(alias) + 156, 50);
    Send(alias, Ev(0xB0, 7, 99));
    EXPECT_EQ(platform::le16s(Obj(fader) + 166), 10) << "the fader keeps its own value";
    EXPECT_EQ(platform::le16s(Obj(alias) + 156), 99) << "the alias took the new one";
    EXPECT_TRUE(Obj(alias)[153] & 0x04);
    EXPECT_FALSE(Obj(fader)[163] & 0x04);
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0], (Seen{Obj(sink2), 0xB0, 7, 99}));
}

std::vector<uint32_t> g_link;
int link_partner(uint32_t code, uint32_t size, const void* data) {
    if (code == midifunctions::kLinkMidiByteCode && size == 4)
        g_link.push_back(*static_cast<const uint32_t*>(data));
    return 1;
}

// The Internal object's "MateSync" destination hands the event's bytes to the librarian link
// when playback reaches it; a SysEx with a damaged count of 7 reads no further than its unit.
TEST_F(SpecialTest, InternalMateSyncPassesTheEventsBytesToTheLink) {
    int32_t in = Make(environment::kEnvTypeInternal);
    Obj(in)[143] = 0, Obj(in)[144] = 3;
    midifunctions::SetLibrarianLinkPartner(link_partner);
    ScheduledJobsDirectOn();
    struct Case {
        std::vector<uint8_t> ev;
        std::vector<uint32_t> bytes;
    } cases[] = {
        {Ev(0x92, 60, 100), {0x92, 60, 100}},
        {Ev(0xC1, 0, 5), {0xC1, 0}},
        {Ev(0xD1, 0, 5), {0xD1, 0}},
        {Units({{0xF0, 0, 0, 0, 0x10, 0x41}, {1, 2, 3, 0x84, 0x80, 0x83}}),
         {0xF0, 0x41, 0x10, 1, 2, 3, 0xF7}},
        {Units({{0xF0, 0, 0, 0, 0x10, 0x41}, {1, 2, 3, 0x84, 0x85, 0x87}}),
         {0xF0, 0x41, 0x10, 1, 2, 3, 4, 5, 7, 0xF7}},
    };
    for (auto& c : cases) {
        g_link.clear();
        Send(in, c.ev);
        EXPECT_EQ(g_link, c.bytes) << std::hex << int(c.ev[0]);
    }
    Obj(in)[144] = 2; // a reserved destination
    g_link.clear();
    Send(in, Ev(0x90, 1, 1));
    SetRoutingSource(2); // a chase's instant play sends nothing
    Obj(in)[144] = 3;
    Send(in, Ev(0x90, 1, 1));
    SetRoutingSource(0);
    midifunctions::SetLibrarianLinkPartner(nullptr);
    Send(in, Ev(0x90, 1, 1)); // the link off
    ScheduledJobsDirectOff();
    EXPECT_TRUE(g_link.empty());
}

std::vector<std::vector<uint8_t>> g_remote;
void remote_check(const uint8_t* e, int mode) {
    if (mode == 1) g_remote.emplace_back(e, e + 6);
}

// The Physical Input: events from a cable become input for the input's consumers; events from an
// input go to remote assignment while it is on. Nothing is forwarded either way.
TEST_F(SpecialTest, PhysicalInputFeedsTheMonitorOrTheRemoteAssignment) {
    int32_t pi = Make(environment::kEnvTypePhysicalInput, sink);
    uint8_t u[6];
    InputMonitorTake(kTakeEmpty, nullptr);
    Send(pi, Ev(0x90, 61, 90));
    ASSERT_TRUE(InputMonitorTake(1, u));
    EXPECT_EQ(u[0], 0x90);
    EXPECT_EQ(u[5], 61);
    g_remote.clear();
    RemoteAssignment().check = remote_check;
    SetRoutingSource(4);
    Send(pi, Ev(0xB0, 7, 3));
    RemoteAssignment().on = false;
    Send(pi, Ev(0xB0, 7, 4));
    RemoteAssignment().on = true;
    SetRoutingSource(0);
    ASSERT_EQ(g_remote.size(), 1u);
    EXPECT_EQ(g_remote[0][4], 3);
    EXPECT_FALSE(InputMonitorTake(1, u));
    EXPECT_TRUE(g_seen.empty());
}

struct WaveCall {
    uint8_t status, key, velocity;
    int32_t timing;
};
std::vector<WaveCall> g_wave;

// The Waveplayer hands each channel message to the wave player with its block at the tempo; its
// note schedules its own release; from an input or a job the timing is 0.
TEST_F(SpecialTest, WaveplayerGivesEventsTheirTimingAndReleasesItsNotes) {
    int32_t wp = Make(environment::kEnvTypeWaveplayer);
    WavePlayerServices().set_timing = [](uint8_t st, uint8_t k, uint8_t v, int32_t t) {
        g_wave.push_back({st, k, v, t});
    };
    g_wave.clear();
    SetSongWord(s, songhdr::kTempo, 1200000);
    SetWaveplayerDelayTicks(100);
    OutputSettings().current_play_position = kBar1;
    Send(wp, NoteWithLength(60, 100, 15360));
    ASSERT_EQ(g_wave.size(), 1u);
    EXPECT_EQ(g_wave[0].timing, 52) << "((100 x 2 x 625,000 / 1,200,000) + 1) / 2";
    SetSongWord(s, songhdr::kTempo, 300000);
    Send(wp, Ev(0xB0, 7, 90));
    EXPECT_EQ(g_wave.back().timing, 208);
    EXPECT_EQ(Obj(wp)[154] & 3, 1);
    Send(wp, Ev(0xB0, 10, 64));
    EXPECT_EQ(Obj(wp)[154] & 3, 3);
    SetRoutingSource(4);
    Send(wp, Ev(0x90, 62, 80));
    SetRoutingSource(0);
    EXPECT_EQ(g_wave.back().timing, 0);
    PlayEventsUpTo(kBar1 + 15360);
    ASSERT_EQ(g_wave.size(), 5u);
    EXPECT_EQ(g_wave.back().status, 0x90);
    EXPECT_EQ(g_wave.back().key, 60);
    EXPECT_EQ(g_wave.back().velocity, 0) << "the release at the note's end";
}

// A fake audio channel: channel 0 an instrument, the strip's values, the plug-in's records.
std::vector<PluginMidiRecord> g_plugin;
uint8_t g_record[16];
std::vector<std::array<uint8_t, 3>> g_strip;
int32_t g_current_channel = -1;
int32_t g_sample_now = 0;

void install_audio(bool instrument) {
    AudioObjectHooks& h = AudioObjectServices();
    h.channel_record = [](const uint8_t* o) -> uint8_t* { return o[142] == 1 ? g_record : nullptr; };
    h.is_instrument = instrument ? [](const uint8_t*) { return true; } : [](const uint8_t*) { return false; };
    h.channel_index = [](const uint8_t*) { return 0; };
    h.plugin_event = [](const uint8_t*, int32_t, const PluginMidiRecord& r) { g_plugin.push_back(r); };
    h.strip_input = [](uint8_t*, const uint8_t* e, uint8_t*) -> uint32_t {
        g_strip.push_back({e[0], e[5], e[4]});
        return 0x02;
    };
    h.strip_values = [](const uint8_t*, AudioStripValues* v) {
        *v = {100, 30, true, false};
        return true;
    };
    h.sample_time = [](SongPosition p) { return int32_t((p - kBar1) >> 8); };
    h.latency_samples = [] { return 100; };
    h.current_channel = [] { return g_current_channel; };
    h.sample_now = [] { return g_sample_now; };
}

TEST_F(SpecialTest, AudioObjectHandsInstrumentEventsToThePluginWithSampleTimes) {
    int32_t ao = Make(environment::kEnvTypeAudio, sink);
    Obj(ao)[142] = 1;
    Obj(ao)[145] = 3; // "MIDI Cha"
    install_audio(true);
    g_plugin.clear();
    OutputSettings().current_play_position = kBar1 + 1000 * 256;
    Send(ao, NoteWithLength(60, 100, 500 * 256));
    ASSERT_EQ(g_plugin.size(), 1u);
    EXPECT_EQ(g_plugin[0].status, 0x93);
    EXPECT_EQ(g_plugin[0].sample_time, 1000);
    EXPECT_FALSE(g_plugin[0].late);
    ASSERT_EQ(g_seen.size(), 1u) << "forwarded to the cables";
    PlayEventsUpTo(kBar1 + 1600 * 256);
    ASSERT_EQ(g_plugin.size(), 2u) << "the note-off at the note's end";
    EXPECT_EQ(g_plugin[1].status & 0xF0, 0x90);
    EXPECT_EQ(g_plugin[1].data2, 0);
    EXPECT_EQ(g_plugin[1].sample_time, 1500);
    // Already due: taken only while the engine processes this channel, with its end in the record.
    OutputSettings().current_play_position = kBar1 + 50 * 256;
    Send(ao, NoteWithLength(61, 100, 10 * 256));
    EXPECT_EQ(g_plugin.size(), 2u);
    g_current_channel = 0;
    Send(ao, NoteWithLength(61, 100, 10 * 256));
    g_current_channel = -1;
    ASSERT_EQ(g_plugin.size(), 3u);
    EXPECT_TRUE(g_plugin[2].late);
    EXPECT_EQ(g_plugin[2].end_time, 60);
    // Where the engine says which channels its lanes mix, that answer holds.
    AudioObjectServices().processing_channel = [](int32_t channel) { return channel == 1; };
    g_current_channel = 0;
    Send(ao, NoteWithLength(61, 100, 10 * 256));
    EXPECT_EQ(g_plugin.size(), 3u) << "channel 0 is not being mixed";
    AudioObjectServices().processing_channel = [](int32_t channel) { return channel == 0; };
    g_current_channel = -1;
    Send(ao, NoteWithLength(61, 100, 10 * 256));
    AudioObjectServices().processing_channel = nullptr;
    ASSERT_EQ(g_plugin.size(), 4u);
    EXPECT_TRUE(g_plugin[3].late);
    g_plugin.pop_back();
    // Due is counted from where the audio clock stands: 2,050 is due at 2,000 with 100 of latency.
    g_sample_now = 2000;
    OutputSettings().current_play_position = kBar1 + 2050 * 256;
    Send(ao, Ev(0x90, 64, 90));
    EXPECT_EQ(g_plugin.size(), 3u);
    OutputSettings().current_play_position = kBar1 + 2150 * 256;
    Send(ao, Ev(0x90, 64, 90));
    ASSERT_EQ(g_plugin.size(), 4u);
    EXPECT_EQ(g_plugin[3].sample_time, 2150);
    g_sample_now = 0;
    // From an input: as soon as possible.
    SetRoutingSource(4);
    Send(ao, Ev(0x90, 62, 90));
    SetRoutingSource(0);
    EXPECT_EQ(g_plugin.back().sample_time, int32_t(0x80000000));
    // No such channel: dropped, nothing forwarded.
    size_t seen = g_seen.size();
    Obj(ao)[142] = 2;
    Send(ao, Ev(0x90, 63, 90));
    EXPECT_EQ(g_seen.size(), seen);
}

TEST_F(SpecialTest, AudioObjectStripTakesControllersAndDumpsItsState) {
    int32_t ao = Make(environment::kEnvTypeAudio, sink);
    Obj(ao)[142] = 1;
    install_audio(false);
    g_strip.clear();
    Send(ao, Ev(0xB0, 7, 90));
    ASSERT_EQ(g_strip.size(), 1u);
    EXPECT_EQ(Obj(ao)[148] & 0x02, 0x02);
    EXPECT_EQ(g_seen.size(), 1u);
    Send(ao, Ev(0x90, 60, 90)); // a note for a channel that is no instrument ends here
    EXPECT_EQ(g_seen.size(), 1u);
    g_seen.clear();
    Send(ao, Ev(0x72, 99, 0));
    std::vector<Seen> want = {{Obj(sink), 0xB2, 7, 100},
                              {Obj(sink), 0xB2, 9, 1},
                              {Obj(sink), 0xB2, 3, 0},
                              {Obj(sink), 0xB2, 10, 30},
                              {Obj(sink), 0x72, 99, 0}};
    EXPECT_EQ(g_seen, want);
}

// With the automation writer's learn target on an object, a captured event is noted for it and
// the object stores nothing; any other object stores as usual.
TEST_F(SpecialTest, AutomationCaptureTakesTheLearnTargetsValues) {
    int32_t gm = Make(22, sink);
    SetSongByte(s, 208, 1);
    AutomationCaptureState& c = AutomationCapture();
    c.learn_target = Obj(gm);
    c.recorder_mark = true;
    c.noted = 0;
    NotedCapture noted;
    EXPECT_FALSE(ReadNotedCapture(&noted)) << "nothing noted yet";
    uint8_t before = Obj(gm)[172 + 2];
    Send(gm, Ev(0xB2, 7, 33));
    EXPECT_EQ(Obj(gm)[172 + 2], before);
    ASSERT_TRUE(ReadNotedCapture(&noted));
    EXPECT_EQ(noted.count, 1u);
    EXPECT_EQ(noted.object, Obj(gm));
    EXPECT_EQ(noted.status, 0xB2);
    EXPECT_EQ(noted.number, 7);
    EXPECT_EQ(noted.value, 33);
    SetSongByte(s, 208, 0); // automation mode off
    Send(gm, Ev(0xB2, 7, 34));
    EXPECT_EQ(Obj(gm)[172 + 2] & 0x7f, 34);
    ASSERT_TRUE(ReadNotedCapture(&noted));
    EXPECT_EQ(noted.count, 1u);
    EXPECT_EQ(g_seen.size(), 2u) << "both went on";
    // A fader that is the learn target stores and sends nothing of a captured event.
    int32_t fader = Make(environment::kEnvTypeFader, sink);
    uint8_t* f = Obj(fader);
    f[142] = 0xB0, f[147] = 7, f[148] = 0xB0, f[153] = 7, f[158] = 0, f[159] = 127;
    SetSongByte(s, 208, 2);
    c.learn_target = Obj(fader);
    g_seen.clear();
    int16_t value = platform::le16s(Obj(fader) + 166);
    Send(fader, Ev(0xB0, 7, 77));
    EXPECT_EQ(platform::le16s(Obj(fader) + 166), value);
    EXPECT_TRUE(g_seen.empty());
    ASSERT_TRUE(ReadNotedCapture(&noted));
    EXPECT_EQ(noted.count, 2u);
    EXPECT_EQ(noted.value, 77);
    c.noted = 3; // the engine is noting the next one
    EXPECT_FALSE(ReadNotedCapture(&noted));
    c.noted = 0;
}

// The engine notes events for the writer while the GUI reads them: every read gives an object
// with the event noted for it, never one object with another's event, and the count only grows.
TEST_F(SpecialTest, ANotedEventIsReadWholeWhileTheEngineNotesTheNext) {
    const int32_t a = Make(22, sink), b = Make(22, sink);
    const uint8_t* oa = Obj(a);
    const uint8_t* ob = Obj(b);
    SetSongByte(s, 208, 1);
    AutomationCaptureState& c = AutomationCapture();
    c.recorder_mark = true;
    std::atomic<bool> done{false};
    std::thread engine([&] {
        const std::vector<uint8_t> to_a = Ev(0xB2, 7, 11), to_b = Ev(0xB5, 10, 22);
        for (uint32_t i = 0; !done.load(); ++i) {
            const uint8_t* o = (i & 1) ? ob : oa;
            c.learn_target.store(o);
            IsAutomationCapture(o, (i & 1) ? to_b.data() : to_a.data());
        }
    });
    const double seconds = mizar::test::StressSeconds();
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    uint32_t last = 0, reads = 0, mixed = 0;
    while (std::chrono::steady_clock::now() < until) {
        NotedCapture n;
        if (!ReadNotedCapture(&n)) continue;
        ++reads;
        const bool whole = (n.object == oa && n.status == 0xB2 && n.number == 7 && n.value == 11) ||
                           (n.object == ob && n.status == 0xB5 && n.number == 10 && n.value == 22);
        mixed += !whole;
        EXPECT_GE(n.count, last);
        last = n.count;
    }
    done.store(true);
    engine.join();
    EXPECT_EQ(mixed, 0u);
    EXPECT_GT(reads, 0u);
    c.learn_target = nullptr;
}

TEST(TouchTracksQuantize, StartPositions) {
    constexpr int32_t kB = 0x960000;
    EXPECT_EQ(QuantizeTouchStart(kB + 30000, 2), kB);
    EXPECT_EQ(QuantizeTouchStart(kB + 70000, 2), kB + 245760);
    EXPECT_EQ(QuantizeTouchStart(kB + 30720, 1), kB + 61440) << "halfway goes up";
    EXPECT_EQ(QuantizeTouchStart(kB + 30719, 1), kB);
    EXPECT_EQ(QuantizeTouchStart(kB + 70000, 3), kB + 983040);
    EXPECT_EQ(QuantizeTouchStart(kB + 50000, 3), kB);
    EXPECT_EQ(QuantizeTouchStart(kB + 12345, 0), kB + 12345);
}

// Touch Tracks keys play their sequences: Toggle stops on the second press, Gate on the release,
// a group ends its other keys; nothing while the song's engine is down.
TEST_F(SpecialTest, TouchTracksKeysStartAndStopTheirSequences) {
    int32_t inst = Make(environment::kEnvTypeInstrument, sink);
    int32_t tt = Make(environment::kEnvTypeTouchTracks, sink);
    int32_t root = int32_t(sg::HeaderU32(s, sg::hdr::kRootFolder));
    sg::Addr launch = sg::CreateLaunch(root, kBar1, -1, 1, false);
    ASSERT_NE(launch, 0u);
    int32_t seq = int32_t(platform::le16(s->ptr(launch + 12)));
    uint8_t note[12] = {};
    platform::put_le32(note, uint32_t(kBar1) | 0x90);
    note[4] = 100, note[5] = 60;
    platform::put_le32(note + 6, uint32_t(-15360) | 0x80);
    ASSERT_NE(sg::InsertEventSorted(sg::kTableSequences, seq, int32_t(platform::le32(note)), note, 2, 0), 0u);
    platform::put_le32(note, uint32_t(kBar1 + 30720) | 0x90); // a second note keeps the track going
    ASSERT_NE(sg::InsertEventSorted(sg::kTableSequences, seq, int32_t(platform::le32(note)), note, 2, 0), 0u);
    platform::put_le16(s->ptr(sg::SongTableLookupInSong(s, sg::kTableSequences, seq) + sg::seq::kTrackObject),
                       uint16_t(inst));
    auto entry = [&](int key) { return Obj(tt) + 160 + 32 * key; };
    auto setup = [&](int key, uint8_t mode, int8_t group) {
        uint8_t* e = entry(key);
        e[0] = 0, e[1] = 0, e[2] = mode, e[3] = 0, e[4] = 1, e[5] = uint8_t(group);
        platform::put_le16(e + 16, 0);
        platform::put_le16(e + 18, uint16_t(seq));
    };
    setup(36, 4, 0); // Toggle
    setup(37, 2, 0); // Gate
    setup(38, 0, 5); // Multi in group 5
    setup(39, 0, 5);
    uint32_t own = (0x80000000u | uint32_t(tt) << 8);
    SetSongWord(s, songhdr::kSongPosition, kBar1);
    SetSongByte(s, songhdr::kEngineState, 0);
    Send(tt, Ev(0x90, 36, 100));
    EXPECT_FALSE(TouchTrackPlaying(own | 36)) << "the engine is down";
    SetSongByte(s, songhdr::kEngineState, 1);
    Send(tt, Ev(0x90, 36, 100));
    EXPECT_TRUE(TouchTrackPlaying(own | 36));
    Send(tt, Ev(0x80, 36, 0));
    EXPECT_TRUE(TouchTrackPlaying(own | 36)) << "a toggle ignores the release";
    Send(tt, Ev(0x90, 36, 100));
    PlayEventsUpTo(kBar1 + 256);
    EXPECT_FALSE(TouchTrackPlaying(own | 36)) << "the second press only stops it";
    Send(tt, Ev(0x90, 37, 100));
    EXPECT_TRUE(TouchTrackPlaying(own | 37));
    Send(tt, Ev(0x80, 37, 0));
    PlayEventsUpTo(kBar1 + 512);
    EXPECT_FALSE(TouchTrackPlaying(own | 37)) << "a gate ends with its key";
    Send(tt, Ev(0x90, 38, 100));
    Send(tt, Ev(0x90, 39, 100));
    PlayEventsUpTo(kBar1 + 768);
    EXPECT_FALSE(TouchTrackPlaying(own | 38)) << "its group's next key ended it";
    EXPECT_TRUE(TouchTrackPlaying(own | 39));
}

// An instrument's mixer value waits in the object queue for playback to reach its event.
TEST_F(SpecialTest, InstrumentMixerValuesWaitForTheirEvent) {
    int32_t inst = Make(environment::kEnvTypeInstrument, sink);
    SetSongByte(s, 352, 7); // the first mixer controller: volume
    ScheduledJobsInit();
    SetSongByte(s, songhdr::kPlaying, 1);
    Clock().running = 1;
    Clock().reference_time = MicrosecondClock();
    Clock().reference_position = kBar1;
    OutputSettings().current_play_position = kBar1 + 100 * 960 * 256; // far ahead
    int16_t before = platform::le16s(Obj(inst) + 176);
    Send(inst, Ev(0xB0, 7, 90));
    EXPECT_EQ(platform::le16s(Obj(inst) + 176), before) << "not at look-ahead time";
    ScheduledJobsBResetTo(10); // runs what the object queue holds
    EXPECT_EQ(platform::le16s(Obj(inst) + 176), 90 << 8);
    EXPECT_TRUE(platform::le32(Obj(inst) + 206) & 0x01);
    ScheduledJobsFree();
    Clock().running = 0;
    SetSongByte(s, songhdr::kPlaying, 0);
}

// The fader's meta functions: Tempo Control sets 120 BPM at 70 unless the song follows a sync
// source; goto Marker locates to the marker counted from 1; Assign Alias points the group's alias.
TEST_F(SpecialTest, FaderTempoMarkerAndAliasFunctions) {
    auto fader = [&](uint8_t function) {
        int32_t n = Make(environment::kEnvTypeFader, sink);
        uint8_t* f = Obj(n);
        f[142] = 0x70, f[147] = function, f[148] = 0xB0, f[153] = 1, f[158] = 0, f[159] = 127;
        return n;
    };
    int32_t tempo = fader(100);
    SetSongByte(s, songhdr::kSyncSource, 1);
    Send(tempo, Ev(0xB0, 1, 70));
    EXPECT_NE(SongWord(s, songhdr::kTempo), 1200000 + 1);
    SetSongWord(s, songhdr::kTempo, 1000000);
    Send(tempo, Ev(0xB0, 1, 70));
    EXPECT_EQ(SongWord(s, songhdr::kTempo), 1000000) << "external sync keeps the tempo";
    SetSongByte(s, songhdr::kSyncSource, 0);
    Send(tempo, Ev(0xB0, 1, 70));
    EXPECT_EQ(SongWord(s, songhdr::kTempo), 1200000);

    ASSERT_NE(sg::SongObjectGetOrCreate(sg::kTableGlobalTracks, 4, 0), 0u);
    for (int i = 0; i < 2; ++i) {
        uint8_t m[6] = {};
        platform::put_le32(m, uint32_t(kBar1 + (i + 1) * 983040) | 0x12);
        ASSERT_NE(sg::InsertEventSorted(sg::kTableGlobalTracks, 4, int32_t(platform::le32(m)), m, 1, 0), 0u);
    }
    int32_t marker = fader(51);
    Send(marker, Ev(0xB0, 1, 2));
    EXPECT_EQ(SongWord(s, songhdr::kSongPosition), kBar1 + 2 * 983040);
    EXPECT_EQ(SongWord(s, 258), kBar1 + 2 * 983040);
    Send(marker, Ev(0xB0, 1, 3)); // past the list
    EXPECT_EQ(SongWord(s, songhdr::kSongPosition), kBar1 + 2 * 983040);

    // A vector fader's input only sets its second value.
    sg::Addr slot = environment::EnvCreateObject(environment::kEnvTypeFader, -1, -1, 186);
    ASSERT_NE(slot, 0u);
    int32_t vector = int32_t(slot - sg::TableStart(s, sg::kTableEnvironment));
    uint8_t* v = Obj(vector);
    ASSERT_EQ(platform::le16s(v), 186);
    std::memset(v + 170, 0, 16);
    platform::put_le16(v + 98, 182); // the vector's fields, then one cable
    platform::put_le16(v + 182, uint16_t(sink));
    v[142] = 0x70, v[147] = 100, v[148] = 0xB0, v[153] = 1, v[158] = 0, v[159] = 127;
    v[154] = 18;
    g_seen.clear();
    Send(vector, Ev(0xB0, 1, 20));
    EXPECT_EQ(SongWord(s, songhdr::kTempo), 1200000);
    EXPECT_EQ(platform::le32(Obj(vector) + 174), 20u);
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0], (Seen{Obj(sink), 0xB0, 1, 20})) << "passed on unchanged";

    // Range 0-1: groups of three cables, the alias first, then a candidate per value.
    int32_t assign = fader(46);
    Obj(assign)[159] = 1;
    int32_t alias = Make(environment::kEnvTypeAlias);
    SetCable(assign, 0, int16_t(alias));
    AddCable(assign, int16_t(sink));
    AddCable(assign, int16_t(sink2));
    g_seen.clear();
    Send(assign, Ev(0xB0, 1, 1));
    EXPECT_EQ(platform::le16s(Obj(alias) + 142), sink2);
    EXPECT_EQ(platform::le16s(Obj(alias) + 146), sink2);
    EXPECT_TRUE(Obj(alias)[153] & 0x08);
    Send(assign, Ev(0xB0, 1, 0));
    EXPECT_EQ(platform::le16s(Obj(alias) + 144), sink);
    EXPECT_TRUE(g_seen.empty()) << "nothing is sent";
}

std::vector<std::array<uint8_t, 16>> g_automation;
void sequencer_input(const uint8_t* e, uint8_t*) {
    std::array<uint8_t, 16> r;
    std::memcpy(r.data(), e, 16);
    g_automation.push_back(r);
}

// Mode 8: a matching event goes to the Sequencer Input as automation of the object on cable 0,
// behind a Monitor the Monitor's own first cable's object.
TEST_F(SpecialTest, TheTrackAutomationSplitterSendsToTheSequencerInput) {
    SetObjectProcessor(14, sequencer_input);
    if (!Obj(20) || (Obj(20)[81] & 31) != environment::kEnvTypeSequencerInput) {
        ASSERT_EQ(Make(environment::kEnvTypeSequencerInput, -1, 20), 20);
    }
    int32_t monitor = Make(environment::kEnvTypeMonitor, sink2);
    int32_t t = Make(environment::kEnvTypeTransformer, monitor);
    Obj(t)[280] = 8;
    for (uint32_t b : {178u, 196u, 214u, 232u})
        Obj(t)[b] = Obj(t)[b + 1] = 0; // every event matches, unchanged
    g_automation.clear();
    Send(t, Ev(0xB1, 7, 50));
    ASSERT_EQ(g_automation.size(), 1u);
    const auto& r = g_automation[0];
    EXPECT_EQ(r[0], 0xB1);
    EXPECT_EQ(r[4], 50);
    EXPECT_EQ(r[9], 0xB8);
    EXPECT_EQ(platform::le16(r.data() + 10), uint16_t(sink2));
    EXPECT_EQ(platform::le32(r.data() + 12), 0x7f000000u);
    SetObjectProcessor(14, SequencerInputProcess);
}

// Positions transform in ticks from bar 1, or from tick 0 for the absolute operations, within the
// song's range; Quantize leaves the word as it is.
TEST(TransformPositions, OperationsOnTicks) {
    uint8_t set[430] = {};
    auto block = [&](uint8_t op, int32_t a, int32_t b = 0) {
        set[142] = 0, set[143] = op;
        platform::put_le32(set + 152, uint32_t(a));
        platform::put_le32(set + 156, uint32_t(b));
    };
    uint8_t ev[6] = {};
    platform::put_le32(ev, uint32_t(40000 << 8) | 0x90);
    block(2, 100); // Add
    EXPECT_EQ(TransformPosition(ev, set), (40100 << 8));
    block(1, 50000); // Fix, from tick 0
    EXPECT_EQ(TransformPosition(ev, set), (50000 << 8));
    block(7, 20000); // Mul by 2 (10000 = 1): from bar 1, 1600 ticks in become 3200
    EXPECT_EQ(TransformPosition(ev, set), ((38400 + 3200) << 8));
    block(3, 5000); // Sub below bar 1 stops at tick 0
    EXPECT_EQ(TransformPosition(ev, set), (35000 << 8));
    block(3, 50000);
    EXPECT_EQ(TransformPosition(ev, set), 0);
    block(14, 960);
    EXPECT_EQ(TransformPosition(ev, set), int32_t(platform::le32(ev)));
}

} // namespace

namespace {

// After a playback reset the Voice Limiter and the Arpeggio forget their held notes once, at the
// first event that reaches them.
TEST_F(SpecialTest, AResetClearsHeldNotesOnceAtTheNextEvent) {
    int32_t vl = Make(environment::kEnvTypeVoiceLimiter, sink);
    Obj(vl)[144] = 2;
    Send(vl, Ev(0x90, 60, 100));
    Send(vl, Ev(0x90, 62, 100));
    EXPECT_EQ(Obj(vl)[147], 2);
    EXPECT_EQ(Obj(vl)[186 + 60], 100);
    ResetPlayback(0);
    Send(vl, Ev(0x90, 64, 100));
    EXPECT_EQ(Obj(vl)[186 + 60], 0) << "the reset forgot the held notes";
    EXPECT_EQ(Obj(vl)[186 + 64], 100);
    EXPECT_EQ(Obj(vl)[147], 1);
    Send(vl, Ev(0x90, 65, 100));
    EXPECT_EQ(Obj(vl)[147], 2) << "only once";
    int32_t arp = Make(environment::kEnvTypeArpeggio, sink);
    Send(arp, Ev(0xB0, 1, 0)); // it has seen the reset in force
    uint8_t marker = Obj(arp)[153];
    Obj(arp)[168 + 60] = 90;
    Obj(arp)[157] = 1;
    ResetPlayback(0);
    Send(arp, Ev(0xB0, 1, 0));
    EXPECT_EQ(Obj(arp)[168 + 60], 0);
    EXPECT_EQ(Obj(arp)[157], 0);
    EXPECT_NE(Obj(arp)[153], marker);
}

} // namespace

namespace {

TEST_F(SpecialTest, TheseProcessorsDoNotAllocate) {
    int32_t inst = Make(environment::kEnvTypeInstrument, sink);
    int32_t alias = Make(environment::kEnvTypeAlias, sink2);
    platform::put_le16(Obj(alias) + 142, uint16_t(inst));
    int32_t in = Make(environment::kEnvTypeInternal);
    Obj(in)[144] = 3;
    int32_t wp = Make(environment::kEnvTypeWaveplayer);
    int32_t ao = Make(environment::kEnvTypeAudio, sink);
    Obj(ao)[142] = 1;
    int32_t pi = Make(environment::kEnvTypePhysicalInput, sink);
    install_audio(true);
    midifunctions::SetLibrarianLinkPartner(link_partner);
    g_link.reserve(4096);
    g_plugin.reserve(4096);
    g_link.clear();
    g_plugin.clear();
    ScheduledJobsDirectOn();
    OutputSettings().current_play_position = kBar1 + 1000 * 256; // ahead of the audio's latency
    auto on = NoteWithLength(60, 100, 61440);
    auto off = Ev(0x80, 60, 0);
    mizar::test::StartCountingAllocations();
    for (int i = 0; i < 20; ++i)
        for (int32_t n : {alias, in, wp, ao, pi}) {
            Send(n, on);
            Send(n, off);
        }
    PlayEventsUpTo(kBar1 + 1000 * 256 + 2 * 61440);
    EXPECT_EQ(mizar::test::StopCountingAllocations(), 0);
    ScheduledJobsDirectOff();
    EXPECT_FALSE(g_seen.empty());
    EXPECT_FALSE(g_link.empty());
    EXPECT_FALSE(g_plugin.empty());
}

} // namespace

namespace {

constexpr int kCaptureOut = 2;

// Event in, bytes out on the Capture port, for each type that sends: either through its own port
// or through a cable to a plain instrument on the Capture port.
TEST_F(SpecialTest, EachTypeSendsItsBytesToTheCapturePort) {
    OpenMidiPorts();
    StopRealtimeTimer();
    int32_t out = Make(environment::kEnvTypeInstrument);
    Obj(out)[142] = 0xFF;
    Obj(out)[143] = kCaptureOut;
    using Bytes = std::vector<uint8_t>;
    struct Case {
        const char* name;
        int type;
        bool own_port;
        void (*setup)(uint8_t* o);
        Bytes in; // status, data 1, data 2
        std::vector<Bytes> want;
    } cases[] = {
        {"Instrument",
         environment::kEnvTypeInstrument,
         true,
         [](uint8_t* o) { o[142] = 3, o[145] = 2; },
         {0x90, 60, 100},
         {{0x93, 62, 100}}},
        {"Mapped Instr.",
         environment::kEnvTypeMappedInstrument,
         true,
         [](uint8_t* o) {
             o[142] = 0xFF;
             uint8_t* e = o + 160 + 32 * 60;
             e[0] = 36, e[1] = 0, e[2] = 9, e[3] = 0, e[4] = 0;
         },
         {0x90, 60, 100},
         {{0x99, 36, 100}}},
        {"Multi Instr.",
         environment::kEnvTypeMultiInstrument,
         true,
         [](uint8_t* o) { o[142] = 0xFF, o[175] = 6; },
         {0xB1, 32, 5},
         {{0xB1, 0, 85}, {0xB1, 32, 0}}},
        {"GM Mixer", 22, true, [](uint8_t*) {}, {0xB4, 7, 90}, {{0xB4, 7, 90}}},
        {"MIDI Click",
         environment::kEnvTypeMidiClick,
         true,
         [](uint8_t*) {},
         {0x99, 37, 112},
         {{0x99, 37, 112}}},
        {"Ornament", 24, true, [](uint8_t*) {}, {0xE0, 0, 64}, {{0xE0, 0, 64}}},
        {"Channel Splitter",
         environment::kEnvTypeChannelSplitter,
         false,
         [](uint8_t*) {},
         {0x92, 60, 1},
         {{0x92, 60, 1}}},
        {"Keyboard", environment::kEnvTypeKeyboard, false, [](uint8_t*) {}, {0x80, 60, 0}, {{0x80, 60, 0}}},
        {"Monitor", environment::kEnvTypeMonitor, false, [](uint8_t*) {}, {0xC0, 0, 9}, {{0xC0, 9}}},
        {"Transformer Mul 5,000",
         environment::kEnvTypeTransformer,
         false,
         [](uint8_t* o) {
             o[280] = 0;
             for (uint32_t b : {178u, 196u, 214u, 232u})
                 std::memset(o + b, 0, 18);
             o[232 + 1] = 7; // Mul
             platform::put_le32(o + 232 + 10, 5000);
         },
         {0x90, 60, 100},
         {{0x90, 60, 50}}},
        {"Fader",
         environment::kEnvTypeFader,
         false,
         [](uint8_t* o) { o[142] = 0xB0, o[147] = 10, o[148] = 0xB0, o[153] = 7, o[158] = 0, o[159] = 127; },
         {0xB0, 7, 80},
         {{0xB0, 10, 80}}},
        {"Voice Limiter",
         environment::kEnvTypeVoiceLimiter,
         false,
         [](uint8_t*) {},
         {0x90, 60, 100},
         {{0x90, 60, 100}}},
        {"Delay Line thru",
         environment::kEnvTypeDelayLine,
         false,
         [](uint8_t* o) { o[142] = 0, o[145] = 0; },
         {0x90, 61, 100},
         {{0x90, 61, 100}}},
        {"MMC Control",
         environment::kEnvTypeMmcControl,
         false,
         [](uint8_t*) {},
         {0xB0, 1, 2},
         {{0xB0, 1, 2}}},
    };
    for (const Case& c : cases) {
        int32_t n = c.own_port ? Make(c.type) : Make(c.type, out);
        uint8_t* o = Obj(n);
        if (c.own_port) o[143] = kCaptureOut;
        c.setup(o);
        ScheduledJobsDirectOn();
        platform::MidiCaptureTake();
        Send(n, Ev(c.in[0], c.in[1], c.in[2]));
        ScheduledJobsDirectOff();
        std::vector<Bytes> got;
        for (auto& m : platform::MidiCaptureTake())
            got.push_back(m.bytes);
        EXPECT_EQ(got, c.want) << c.name;
    }
}

} // namespace

namespace {

// The grid of the signature list: the signature in force, its bar, and 4/4 without a list or
// before the first signature; a damaged numerator of 0 keeps the grid before it.
TEST_F(SpecialTest, TheSignatureGridAtPositions) {
    constexpr int32_t kQ = 245760;
    auto grid = [&](int32_t p) { return sg::SignatureGridAt(s, p); };
    EXPECT_EQ(grid(kBar1 + 5 * kQ).bar_start, kBar1 + 4 * kQ) << "4/4 without a list";
    EXPECT_EQ(grid(0).bar_start, kBar1) << "before bar 1 counts as bar 1";
    ASSERT_NE(sg::SongObjectGetOrCreate(sg::kTableSignatures, 0, 0), 0u);
    auto add = [&](int32_t at, uint8_t num, uint8_t den) {
        uint8_t u[6] = {};
        platform::put_le32(u, uint32_t(at) | 0x10);
        u[4] = den, u[5] = num;
        ASSERT_NE(sg::InsertEventSorted(sg::kTableSignatures, 0, int32_t(platform::le32(u)), u, 1, 0), 0u);
    };
    add(kBar1 + 8 * kQ, 6, 3);  // 6/8 from bar 3
    add(kBar1 + 14 * kQ, 0, 2); // damaged
    struct Case {
        int32_t at, bar_start, bar, beat, next;
    } cases[] = {
        {kBar1 + 7 * kQ, kBar1 + 4 * kQ, 4 * kQ, kQ, kBar1 + 8 * kQ},
        {kBar1 + 8 * kQ, kBar1 + 8 * kQ, 3 * kQ, kQ / 2, 0x7f000000},
        {kBar1 + 12 * kQ, kBar1 + 11 * kQ, 3 * kQ, kQ / 2, 0x7f000000},
        {kBar1 + 15 * kQ, kBar1 + 14 * kQ, 3 * kQ, kQ / 2, 0x7f000000},
    };
    for (const Case& c : cases) {
        sg::SignatureGrid g = grid(c.at);
        EXPECT_EQ(g.bar_start, c.bar_start) << c.at;
        EXPECT_EQ(g.bar_length, c.bar) << c.at;
        EXPECT_EQ(g.beat_length, c.beat) << c.at;
        EXPECT_EQ(g.next_signature, c.next) << c.at;
    }
}

} // namespace

namespace {

// Note-offs pending from a port and from the Internal link each go back the way their note went.
TEST_F(SpecialTest, PendingNoteOffsGoBackTheWayTheirNotesWent) {
    OpenMidiPorts();
    StopRealtimeTimer();
    int32_t inst = Make(environment::kEnvTypeInstrument);
    Obj(inst)[142] = 0xFF;
    Obj(inst)[143] = 2; // the Capture port
    int32_t in = Make(environment::kEnvTypeInternal);
    Obj(in)[144] = 3;
    midifunctions::SetLibrarianLinkPartner(link_partner);
    ScheduledJobsDirectOn();
    OutputSettings().current_play_position = kBar1;
    platform::MidiCaptureTake();
    Send(inst, NoteWithLength(60, 100, 15360));
    Send(in, NoteWithLength(64, 100, 15360));
    g_link.clear();
    PlayEventsUpTo(kBar1 + 15360);
    ScheduledJobsDirectOff();
    auto got = platform::MidiCaptureTake();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1].bytes, (std::vector<uint8_t>{0x80, 60, 0}));
    EXPECT_EQ(g_link, (std::vector<uint32_t>{0x80, 64, 0}));
}

} // namespace
