// "VJ2"'s settings chunk on the instrument test host: written and read back with its vector points,
// in the other byte order, older layouts converted, damaged chunks refused or clamped, and the
// reset by settings position. Fixtures are rewritten from the writer's chunk by a python script
// that knows the layout on its own.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <latch>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "plugins/instruments/frontends/poly_synth_plugin.h"
#include "plugins/instruments/host/instrument_host.h"
#include "testsupport/checkout_paths.h"
#include "testsupport/testsupport.h"

namespace mizar::plugins::instruments {
namespace {

using host::InstrumentHost;

constexpr int32_t kChunkTestRate = 44100;
constexpr int32_t kChunkTestBlock = 128;
const std::string kScript = std::string(POLY_SYNTH_FIXTURES) + "/poly_synth_chunk.py";

// Parameter ids.
constexpr int32_t kAnalog = 3, kFilterReset = 4, kOscStart = 5, kMixX = 26, kMixY = 27, kPadX = 122,
                  kPadY = 123, kPointTime = 129, kRelTime = 130, kSelectPoint = 133, kEndSegment = 135,
                  kSustainSeg = 136, kStopMode = 137, kLoopMode = 138, kVectorMode = 142,
                  kRandomIntensity = 144, kDisplay = 146;

// A front-end whose open panel is a log of the messages posted to it.
class LoggedPolySynth : public PolySynthPlugin {
public:
    std::vector<uint32_t> panelLog;

protected:
    void PostPanelMessage(uint32_t code) override { panelLog.push_back(code); }
};

std::vector<uint8_t> ReadFixtureFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

float ChunkFloatAt(const std::vector<uint8_t>& c, size_t offset) {
    float f;
    std::memcpy(&f, c.data() + offset, 4);
    return f;
}

class PolySynthChunk : public ::testing::Test {
protected:
    PolySynthChunk() : h(kPolySynthId, kChunkTestRate, kChunkTestBlock, 2, synth = new LoggedPolySynth()) {}
    void SetUp() override {
        ASSERT_TRUE(h.Ready());
        h.RunBlock(kChunkTestBlock);
    }
    PolySynthEngine& Engine() { return *synth->Engine(); }
    // Values by settings position 1..154 (empty positions as 0).
    std::vector<float> Positions() const {
        std::vector<float> v;
        for (int32_t k = 1; k < kPolySynthPositions; ++k)
            v.push_back(synth->settingsOrder[k] ? synth->settingsOrder[k]->GetValue() : 0.0f);
        return v;
    }
    std::vector<PolySynthVectorPoint> Points() {
        return std::vector<PolySynthVectorPoint>(std::begin(Engine().points), std::end(Engine().points));
    }
    // Point j's mix, pad and time through the parameters, as the panel edits them.
    void EditPoint(int32_t j, float x, float y, float pad, float ms) {
        h.SetValue(kSelectPoint, float(j), kSourcePanel);
        h.RunBlock(kChunkTestBlock);
        h.SetValue(kMixX, x, kSourcePanel);
        h.SetValue(kMixY, y, kSourcePanel);
        h.SetValue(kPadX, pad, kSourcePanel);
        h.SetValue(kPadY, -pad, kSourcePanel);
        h.SetValue(kPointTime, ms, kSourcePanel);
        h.RunBlock(kChunkTestBlock);
    }
    // The writer's chunk rewritten by the fixture script.
    std::vector<uint8_t> Fixture(const std::vector<std::string>& options) {
        const std::string in = dir.file("in.bin"), out = dir.file("out.bin");
        const std::vector<uint8_t> written = h.GetChunk();
        std::ofstream(in, std::ios::binary)
            .write(reinterpret_cast<const char*>(written.data()), std::streamsize(written.size()));
        std::vector<std::string> argv = {"python3", kScript, in, out};
        argv.insert(argv.end(), options.begin(), options.end());
        const auto run = test::RunChild(argv);
        EXPECT_EQ(run.status, 0) << run.out;
        return ReadFixtureFile(out);
    }
    LoggedPolySynth* synth = nullptr;
    InstrumentHost h;
    test::TempDir dir;
};

TEST_F(PolySynthChunk, AWrittenChunkReadsBackWithItsPointsAlsoInTheOtherByteOrder) {
    EXPECT_EQ(synth->GetSettingsChunk(nullptr), kPolySynthChunkSize);
    h.SetValue(2, -20.0f, kSourceNormal); // Tune
    h.SetValue(31, 3.0f, kSourceNormal);  // MMF Mode "NOTCH"
    h.SetValue(42, 7.0f, kSourceNormal);  // R0 Source
    h.SetValue(138, 2.0f, kSourceNormal); // VecEnv LoopMode "Backward"
    h.SetValue(kEndSegment, 5.0f, kSourceNormal);
    h.SetValue(kDisplay, 1.0f, kSourceNormal);
    h.RunBlock(kChunkTestBlock);
    for (int32_t j = 1; j <= 4; ++j)
        EditPoint(j, 0.5f, 0.3f + 0.1f * float(j), 0.2f * float(j), 100.0f * float(j));
    const std::vector<uint8_t> written = h.GetChunk();
    ASSERT_EQ(written.size(), kPolySynthChunkSize);
    const uint8_t head[] = {0xB0, 0x03, 0,   0,   4,   0,   0,   0,   155, 0, 0, 0,
                            'R',  'M',  'L', 'V', 'T', 'S', 'P', 'P', 214, 0, 0, 0};
    EXPECT_EQ(std::memcmp(written.data(), head, sizeof head), 0);
    EXPECT_EQ(ChunkFloatAt(written, 24 + 4 * 6), -20.0f);        // position 6 holds "Tune"
    EXPECT_EQ(ChunkFloatAt(written, 644 + 20 * 3 + 16), 300.0f); // point 3's time
    EXPECT_EQ(ChunkFloatAt(written, 24 + 4 * 10), 0.0f);         // an empty position
    const std::vector<float> values = Positions();
    const std::vector<PolySynthVectorPoint> points = Points();

    const std::vector<uint8_t> swapped = Fixture({"--swap"});
    ASSERT_EQ(swapped.size(), kPolySynthChunkSize);
    for (const std::vector<uint8_t>* chunk : {&written, &swapped}) {
        LoggedPolySynth* other = new LoggedPolySynth();
        InstrumentHost o(kPolySynthId, kChunkTestRate, kChunkTestBlock, 2, other);
        o.RunBlock(kChunkTestBlock);
        other->panelLog.clear();
        const std::vector<uint8_t> before = *chunk;
        ASSERT_EQ(o.SetChunk(*chunk), 0);
        EXPECT_EQ(*chunk, before);
        EXPECT_EQ(other->panelLog, std::vector<uint32_t>{kPanelMessageSettingsLoaded});
        o.RunBlock(kChunkTestBlock);
        for (int32_t k = 1; k < kPolySynthPositions; ++k)
            if (other->settingsOrder[k]) {
                EXPECT_FLOAT_EQ(other->settingsOrder[k]->GetValue(), values[size_t(k - 1)]) << k;
            }
        for (int32_t j = 0; j < kPolySynthPoints; ++j) {
            const PolySynthVectorPoint& p = other->Engine()->points[j];
            EXPECT_FLOAT_EQ(p.mixY, points[size_t(j)].mixY) << j;
            EXPECT_FLOAT_EQ(p.padX, points[size_t(j)].padX) << j;
            EXPECT_FLOAT_EQ(p.time, points[size_t(j)].time) << j;
        }
        EXPECT_EQ(o.GetChunk(), written);
    }
}

// Each case: fixture options, then parameter id -> value after the read and one block.
struct OlderCase {
    const char* what;
    std::vector<std::string> options;
    std::map<int32_t, float> expect;
};

TEST_F(PolySynthChunk, OlderLayoutsAreConverted) {
    const OlderCase cases[] = {
        {"v3 loop 2 finishing past the loop",
         {"--version", "3", "--set", "VecEnv LoopMode=2", "--set", "VecEnv StopMode=1", "--set",
          "VecEnv SustainSeg=5", "--set", "VecEnv LoopSeg=3", "--set", "VecEnv EndSegment=8"},
         {{kLoopMode, 1}, {kStopMode, 1}, {kSustainSeg, 5}}},
        {"v3 loop 2 with the sustain before the loop",
         {"--version", "3", "--set", "VecEnv LoopMode=2", "--set", "VecEnv StopMode=1", "--set",
          "VecEnv SustainSeg=2", "--set", "VecEnv LoopSeg=3", "--set", "VecEnv EndSegment=8"},
         {{kLoopMode, 1}, {kStopMode, 0}}},
        {"v3 loop 3 and 1",
         {"--version", "3", "--set", "VecEnv LoopMode=3", "--set", "Vector Mode=2"},
         {{kLoopMode, 2}, {kVectorMode, 2}}},
        {"v3 loop 1",
         {"--version", "3", "--set", "VecEnv LoopMode=1", "--set", "Vector Mode=0"},
         {{kLoopMode, 0}, {kStopMode, 1}, {kVectorMode, 1}}},
        {"v3 mode 1, random intensity 0",
         {"--version", "3", "--set", "Vector Mode=1", "--set", "RND Intensity=0"},
         {{kVectorMode, 3}, {kRandomIntensity, 1}}},
        {"v2 analog 0, stored 153 at 1",
         {"--version", "2", "--set", "Analog=0", "--set", "Filter Reset=1"},
         {{kFilterReset, 1}, {kOscStart, 2}}},
        {"v2 analog on, 153 values",
         {"--version", "2", "--count", "153", "--set", "Analog=0.5"},
         {{kAnalog, 0.5f}, {kFilterReset, 0}, {kOscStart, 0}}},
        {"v4 keeps the stored 153 and 154",
         {"--set", "Analog=0", "--set", "Filter Reset=0", "--set", "Osc Start=1"},
         {{kFilterReset, 0}, {kOscStart, 1}}},
        {"v4 with 151 values",
         {"--count", "151", "--set", "Display=1", "--set", "VecEnv RelTime=50", "--set",
          "VecEnv EndSegment=9", "--set", "Filter Reset=1", "--set", "Osc Start=1"},
         {{kDisplay, 1}, {kEndSegment, 2}, {kFilterReset, 0}, {kOscStart, 0}}},
        {"an intensity via below its fixed",
         {"--set", "R0 Intensity Fixed=0.5", "--set", "R0 Intensity Via=-0.25", "--set", "Env1 Attack0=1",
          "--set", "Env1 Attack127=40"},
         {{44, 0.5f}, {45, 0.5f}, {98, 40}}},
        {"tag SAMP", {"--tag", "SAMP", "--set", "Tune=12"}, {{2, 12}}},
    };
    for (const OlderCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<uint8_t> chunk = Fixture(c.options);
        // Every case starts from a state the chunk changes: Display and Analog away from theirs.
        h.SetValue(kDisplay, 0.0f, kSourceNormal);
        h.SetValue(kAnalog, 1.0f, kSourceNormal);
        h.SetValue(kEndSegment, 4.0f, kSourceNormal);
        h.RunBlock(kChunkTestBlock);
        ASSERT_EQ(h.SetChunk(chunk), 0);
        h.RunBlock(kChunkTestBlock);
        for (const auto& [id, value] : c.expect)
            EXPECT_NEAR(h.Value(id), value, 1e-4 + 0.03 * std::fabs(value)) << id; // steps of curves
        h.Reset();
        synth->ResetParameters(0);
        h.RunBlock(kChunkTestBlock);
    }
}

TEST_F(PolySynthChunk, VersionOneSetsEveryPointFromTheLoadedMixPadAndTime) {
    EditPoint(2, 0.8f, 0.9f, 0.5f, 700.0f);
    h.SetValue(kSelectPoint, 1.0f, kSourcePanel);
    h.RunBlock(kChunkTestBlock);
    const std::vector<uint8_t> chunk =
        Fixture({"--version", "1", "--set", "OscLevelX=0.25", "--set", "OscLevelY=0.5", "--set",
                 "ModPad X=-0.5", "--set", "ModPad Y=0.75", "--set", "VecEnv Time=250"});
    ASSERT_EQ(chunk.size(), 644u);
    ASSERT_EQ(h.SetChunk(chunk), 0);
    h.RunBlock(kChunkTestBlock);
    for (const PolySynthVectorPoint& p : Engine().points) {
        EXPECT_FLOAT_EQ(p.mixX, h.Value(kMixX));
        EXPECT_FLOAT_EQ(p.mixY, h.Value(kMixY));
        EXPECT_FLOAT_EQ(p.padY, h.Value(kPadY));
        EXPECT_FLOAT_EQ(p.time, h.Value(kPointTime));
    }
    EXPECT_NEAR(h.Value(kMixX), 0.25f, 0.01f);
    EXPECT_NEAR(h.Value(kPadX), -0.5f, 0.01f);
    EXPECT_NEAR(h.Value(kPointTime), 250.0f, 12.0f); // the nearest step
}

TEST_F(PolySynthChunk, DamagedChunksAreRefusedOrTheirPointsClamped) {
    EditPoint(3, 0.5f, 0.5f, 0.4f, 300.0f);
    const std::vector<float> values = Positions();
    const std::vector<PolySynthVectorPoint> points = Points();
    const std::vector<uint8_t> written = h.GetChunk();
    std::vector<uint8_t> tiny(written.begin(), written.begin() + 23);
    const std::vector<std::vector<uint8_t>> refused = {
        Fixture({"--count", "400", "--cut", "944", "--set", "Tune=30"}),
        Fixture({"--version", "2", "--cut", "643", "--set", "Tune=30"}),
        Fixture({"--revision", "1", "--set", "Tune=30"}),
        Fixture({"--maker", "ABCD", "--set", "Tune=30"}),
        Fixture({"--id", "216", "--set", "Tune=30"}),
        Fixture({"--swap", "--cut", "900", "--set", "Tune=30"}),
        tiny,
    };
    synth->panelLog.clear();
    for (size_t i = 0; i < refused.size(); ++i) {
        EXPECT_EQ(h.SetChunk(refused[i]), -1) << i;
        h.RunBlock(kChunkTestBlock);
        EXPECT_EQ(Positions(), values) << i;
        for (int32_t j = 0; j < kPolySynthPoints; ++j)
            EXPECT_EQ(std::memcmp(&Engine().points[j], &points[size_t(j)], sizeof points[0]), 0) << i;
    }
    EXPECT_TRUE(synth->panelLog.empty());

    // Stored points outside their ranges: mix Y onto the band of its X, the rest clamped; a field
    // that is no number keeps the point's own.
    const std::vector<uint8_t> wild = Fixture(
        {"--point",    "1:mixX=0",  "--point",    "1:mixY=0.6",   "--point",   "2:mixX=0.5", "--point",
         "2:mixY=0.3", "--point",   "3:mixY=nan", "--point",      "3:time=-5", "--point",    "4:mixX=7",
         "--point",    "4:padX=-3", "--point",    "5:time=99999", "--point",   "6:padY=inf"});
    ASSERT_EQ(h.SetChunk(wild), 0);
    h.RunBlock(kChunkTestBlock);
    // More values than the layout holds: the first 155 are read, the points follow all of them.
    ASSERT_EQ(h.SetChunk(Fixture({"--count", "160"})), 0);
    h.RunBlock(kChunkTestBlock);
    const PolySynthVectorPoint* p = Engine().points;
    EXPECT_NEAR(p[1].mixY, 0.57735f, 1e-5f);
    EXPECT_FLOAT_EQ(p[2].mixY, 0.3f);
    EXPECT_FLOAT_EQ(p[3].mixY, points[3].mixY);
    EXPECT_FLOAT_EQ(p[3].time, 0.0f);
    EXPECT_FLOAT_EQ(p[4].mixX, 1.0f);
    EXPECT_FLOAT_EQ(p[4].padX, -1.0f);
    EXPECT_FLOAT_EQ(p[5].time, 10000.0f);
    EXPECT_FLOAT_EQ(p[6].padY, 1.0f);
    EXPECT_EQ(h.Value(kSelectPoint), 3.0f);
    EXPECT_FLOAT_EQ(h.Value(kMixY), p[3].mixY); // the selected point shown again
}

TEST_F(PolySynthChunk, ResetByPositionTouchesThePointsOnlyForAll) {
    EditPoint(2, 0.8f, 0.9f, 0.5f, 700.0f);
    h.SetValue(kDisplay, 1.0f, kSourceNormal);
    h.SetValue(2, 10.0f, kSourceNormal);
    h.RunBlock(kChunkTestBlock);
    const std::vector<PolySynthVectorPoint> points = Points();
    synth->panelLog.clear();
    for (int32_t none : {10, 155, -1})
        synth->ResetParameters(none);
    h.RunBlock(kChunkTestBlock);
    EXPECT_EQ(h.Value(kDisplay), 1.0f);
    synth->ResetParameters(150);
    h.RunBlock(kChunkTestBlock);
    EXPECT_EQ(h.Value(kDisplay), 0.0f);
    EXPECT_EQ(h.Value(2), 10.0f);
    EXPECT_TRUE(synth->panelLog.empty());
    for (int32_t j = 0; j < kPolySynthPoints; ++j)
        EXPECT_EQ(Engine().points[j].time, points[size_t(j)].time);

    synth->ResetParameters(0);
    EXPECT_EQ(synth->panelLog, std::vector<uint32_t>{kPanelMessageSettingsLoaded});
    h.RunBlock(kChunkTestBlock);
    EXPECT_EQ(h.Value(2), 0.0f);
    for (const PolySynthVectorPoint& p : Engine().points) {
        EXPECT_FLOAT_EQ(p.mixX, h.Value(kMixX));
        EXPECT_FLOAT_EQ(p.padX, h.Value(kPadX));
        EXPECT_FLOAT_EQ(p.time, h.Value(kPointTime));
    }
    EXPECT_FLOAT_EQ(h.Value(kRelTime), 500.0f);

    // A factory list is indexed by settings position: position 6 holds "Tune", 23 "OscLevelX".
    std::vector<double> list(kPolySynthPositions, 0.0);
    for (int32_t k = 1; k < kPolySynthPositions; ++k)
        if (synth->settingsOrder[k]) list[size_t(k)] = synth->settingsOrder[k]->GetDefaultValue();
    list[6] = 12.0;
    list[23] = 0.5;
    synth->SetFactoryDefaults(new ValueList("factory", "", int32_t(list.size()), list.data()));
    h.SetValue(2, -7.0f, kSourceNormal);
    synth->ResetParameters(6);
    EXPECT_EQ(h.Value(2), 12.0f);
    synth->ResetParameters(0);
    h.RunBlock(kChunkTestBlock);
    EXPECT_NEAR(h.Value(kMixX), 0.5f, 0.005f);
    EXPECT_FLOAT_EQ(Engine().points[9].mixX, h.Value(kMixX));
}

// A host whose notice of one parameter renders a block on another thread, as the audio thread may
// at any point of a chunk read on the GUI thread; it keeps the times that block rendered.
class BlockInTheMiddle : public PluginHostCallback {
public:
    BlockInTheMiddle(InstrumentHost& h, PolySynthEngine& engine, int32_t when)
        : h_(h), e_(engine), when_(when) {}
    void ParameterNotice(int32_t index, int32_t kind) override {
        if (index != when_ || kind != kNoticeValueChanged || rendered) return;
        std::thread([&] { h_.RunBlock(kChunkTestBlock); }).join();
        for (int32_t j = 0; j < kPolySynthPoints; ++j)
            times[size_t(j)] = e_.points[j].time;
        rendered = true;
    }
    HostTimeInfo HostGetTimeInfo(int32_t, int32_t) override { return {}; }
    bool rendered = false;
    std::array<float, kPolySynthPoints> times{};

private:
    InstrumentHost& h_;
    PolySynthEngine& e_;
    int32_t when_;
};

// A block that falls inside a chunk read renders the points from before it, all of them: the read's
// point times pushed before its points arrive would move the old selected point (and its neighbour).
TEST_F(PolySynthChunk, ABlockDuringAReadRendersTheStateBeforeIt) {
    std::vector<uint8_t> chunks[2] = {h.GetChunk(), h.GetChunk()};
    for (int c = 0; c < 2; ++c)
        for (int32_t j = 0; j < kPolySynthPoints; ++j) {
            const float t = 1000.0f + 2000.0f * float(c) + float(j);
            std::memcpy(chunks[c].data() + 644 + 20 * j + 16, &t, 4);
        }
    ASSERT_TRUE(synth->ApplySettingsChunk(chunks[0].data(), kPolySynthChunkSize, 0, 0));
    h.RunBlock(kChunkTestBlock);
    std::array<float, kPolySynthPoints> before{};
    for (int32_t j = 0; j < kPolySynthPoints; ++j)
        before[size_t(j)] = Engine().points[j].time;
    EXPECT_EQ(before[2], 1002.0f);

    BlockInTheMiddle middle(h, Engine(), kRelTime);
    PluginHostCallback* const wrapper = synth->host;
    synth->host = &middle;
    const bool taken = synth->ApplySettingsChunk(chunks[1].data(), kPolySynthChunkSize, 0, 0);
    synth->host = wrapper;
    ASSERT_TRUE(taken);
    ASSERT_TRUE(middle.rendered);
    EXPECT_EQ(middle.times, before);
    h.RunBlock(kChunkTestBlock);
    for (int32_t j = 0; j < kPolySynthPoints; ++j) {
        if (j == Engine().selectedPoint) continue;
        EXPECT_EQ(Engine().points[j].time, 3000.0f + float(j)) << j;
    }
}

// Chunks read on another thread while blocks render: every block's engine sees the 15 points of one
// read whole, or those from before the first (the selected point aside, which the parameters it
// shows may round); a chunk written after a read holds that read's points, and none is lost.
TEST_F(PolySynthChunk, PointsReadWhileRenderingArriveWhole) {
    std::vector<uint8_t> chunks[2] = {h.GetChunk(), h.GetChunk()};
    constexpr float kBase[2] = {1000.0f, 3000.0f};
    for (int c = 0; c < 2; ++c)
        for (int32_t j = 0; j < kPolySynthPoints; ++j) {
            const float t = kBase[c] + float(j);
            std::memcpy(chunks[c].data() + 644 + 20 * j + 16, &t, 4);
        }
    float before[kPolySynthPoints];
    for (int32_t j = 0; j < kPolySynthPoints; ++j)
        before[j] = Engine().points[j].time;
    // Which read the points come from (2: those from before any read, while a read holds the
    // blocks off), -1 for a mixture.
    auto origin = [&](const PolySynthVectorPoint* p, int32_t skip) {
        int found = -2;
        for (int32_t j = 0; j < kPolySynthPoints; ++j) {
            if (j == skip) continue;
            const int c = p[j].time == kBase[0] + float(j)   ? 0
                          : p[j].time == kBase[1] + float(j) ? 1
                          : p[j].time == before[j]           ? 2
                                                             : -1;
            if (c < 0 || (found >= 0 && c != found)) return -1;
            found = c;
        }
        return found;
    };
    constexpr int kReads = 1000;
    std::atomic<int> reads{0}, blocks{0};
    std::latch start(2);
    std::thread gui([&] {
        start.arrive_and_wait();
        // Both run until each has done its share, so reads and blocks overlap throughout.
        for (int i = 0; i < kReads || blocks.load(std::memory_order_acquire) < kReads; ++i) {
            EXPECT_TRUE(synth->ApplySettingsChunk(chunks[i % 2].data(), kPolySynthChunkSize, 0, 0));
            std::vector<uint8_t> out(kPolySynthChunkSize);
            synth->GetSettingsChunk(out.data());
            PolySynthVectorPoint written[kPolySynthPoints];
            std::memcpy(written, out.data() + 644, sizeof written);
            EXPECT_EQ(origin(written, int32_t(h.Value(kSelectPoint))), i % 2) << i;
            reads.store(i + 1, std::memory_order_release);
        }
    });
    start.arrive_and_wait();
    int mixed = 0;
    while (reads.load(std::memory_order_acquire) < kReads || blocks.load() < kReads) {
        h.RunBlock(kChunkTestBlock);
        blocks.fetch_add(1, std::memory_order_acq_rel);
        if (reads.load(std::memory_order_acquire) == 0) continue;
        if (origin(Engine().points, Engine().selectedPoint) < 0) ++mixed;
    }
    gui.join();
    EXPECT_EQ(mixed, 0) << "of " << blocks.load() << " blocks";
    // No read is lost: the next block renders the last one.
    h.RunBlock(kChunkTestBlock);
    EXPECT_EQ(origin(Engine().points, Engine().selectedPoint), (reads.load() - 1) % 2);
}

} // namespace
} // namespace mizar::plugins::instruments
