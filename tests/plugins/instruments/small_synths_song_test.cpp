// "VJ E", "VJ M" and "VJ P" as a user puts them on three instrument channels of one song: chosen
// from the driver's plug-in list, edited, saved and opened again with their values, and each
// played through the "Wave File" device as the instrument test host renders the same note.
#include "instrument_song_fixture.h"

#include "plugins/framework/library.h"
#include "plugins/instruments/small_synths.h"

namespace mizar::audio::inserttest {
namespace {

namespace pi = plugins::instruments;

class SmallSynthsOnInstrumentChannels : public InstrumentSongFixture {
protected:
    static void SetUpTestSuite() {
        InstrumentSongFixture::SetUpTestSuite();
        pi::RegisterSmallSynthPlugins();
    }
    void SetUp() override {
        InstrumentSongFixture::SetUp();
        plugins::PluginOptionSet(1); // settings go with the song
    }
    void TearDown() override {
        plugins::PluginOptionClear(1);
        InstrumentSongFixture::TearDown();
    }
};

struct SongSynth {
    const char* name;
    int32_t id;
    int32_t outputs;
    std::vector<std::pair<int32_t, float>> values; // the edit stored with the song
};

// The member's settings with `values` set, taken as a chunk from the test host.
std::vector<uint8_t> SmallSynthChunk(const SongSynth& s) {
    pi::host::InstrumentHost h(s.id, 44100, kBlock, s.outputs);
    for (auto [n, v] : s.values)
        h.SetValue(n, v, plugins::kSourceNormal);
    h.RunBlock(kBlock);
    return h.GetChunk();
}

// The same key on the test host from the member's chunk, its first channel.
std::vector<float> SmallSynthHosted(const SongSynth& s, const std::vector<uint8_t>& chunk, uint8_t key,
                                    int64_t frames) {
    pi::host::InstrumentHost h(s.id, 44100, kBlock, s.outputs);
    EXPECT_EQ(h.SetChunk(chunk), 0);
    h.RunBlock(kBlock);
    return h.Render({{h.Position(), 0x90, key, 100, 0, 0}}, frames)[0];
}

TEST_F(SmallSynthsOnInstrumentChannels, ThreeSynthsKeepTheirSettingsThroughSaveAndOpenAndSoundAsOnTheHost) {
    // Stages dry and no LFO, so the engine and the host render alike.
    const SongSynth synths[] = {
        {"VJ E",
         pi::kSmallSynthPadId,
         2,
         {{pi::kVjeModulation, 0}, {pi::kVjeWave, 30}, {pi::kVjeCutoff, 45}}},
        {"VJ M",
         pi::kSmallSynthMonoId,
         1,
         {{pi::kVjmVolDecay, 10000}, {pi::kVjmResonance, 30}, {pi::kVjmVolume, -4}}},
        {"VJ P", pi::kSmallSynthPolyId, 2, {{pi::kVjpChorus, 0}, {pi::kVjpTri, 60}, {pi::kVjpVcaMode, 0}}},
    };
    OpenInstrumentDriver("unused.wav", 3);
    NewSong();
    ASSERT_NE(Instrument(2), nullptr) << "the song has no third instrument channel";
    std::vector<std::vector<uint8_t>> chunks;
    for (int n = 0; n < 3; ++n) {
        InsertRecord* insert = PutInstrument(synths[n].name, n);
        ASSERT_NE(insert, nullptr) << synths[n].name;
        chunks.push_back(SmallSynthChunk(synths[n]));
        ASSERT_EQ(insert->instance->SetChunk(chunks.back().data(), int32_t(chunks.back().size())), 0) << n;
    }
    ASSERT_TRUE(SaveAndReopenSong("synths.mzg", 3, "unused.wav", 3));
    for (int n = 0; n < 3; ++n) {
        plugins::BuiltinPlugin* reopened = ReopenedInstrument(n);
        ASSERT_NE(reopened, nullptr) << synths[n].name;
        EXPECT_EQ(reopened->id, synths[n].id);
        // Every value as stored: the reopened instance writes the same chunk.
        std::vector<uint8_t> again(chunks[size_t(n)].size());
        ASSERT_EQ(reopened->GetSettingsChunk(again.data()), again.size()) << synths[n].name;
        EXPECT_EQ(again, chunks[size_t(n)]) << synths[n].name;
        EXPECT_NE(again, SmallSynthChunk({synths[n].name, synths[n].id, synths[n].outputs, {}}))
            << synths[n].name << " lost its edit";
    }
    CloseDriver();

    // Each channel's key alone, at its equal-tempered pitch and the host's level. The voices start
    // at a phase of their own, so the two agree in pitch and level, not sample by sample.
    const uint8_t keys[] = {57, 45, 64};
    for (int n = 0; n < 3; ++n) {
        const std::string output = std::string("synth") + char('0' + n) + ".wav";
        OpenInstrumentDriver(output, 3);
        AudioConfigApplyToDrivers(kFamily, 1, nullptr, 0);
        const std::vector<float> played = PlayNote(output, keys[n], 110, 3, int16_t(n));
        const std::vector<float> hosted =
            SmallSynthHosted(synths[n], chunks[size_t(n)], keys[n], kBlock * 104);
        SCOPED_TRACE(synths[n].name);
        const size_t a = Onset(played), b = Onset(hosted);
        ASSERT_LT(a + 12288, played.size());
        ASSERT_LT(b + 12288, hosted.size());
        const double expected = 440.0 * std::pow(2.0, (keys[n] - 69) / 12.0);
        const double engine = PeriodFrequency(played, a + 2048, 8192, expected);
        EXPECT_NEAR(1200.0 * std::log2(engine / PeriodFrequency(hosted, b + 2048, 8192, expected)), 0.0, 2.0);
        // The mono voice wanders a little around its pitch, as the kernel's analog voice does.
        EXPECT_NEAR(1200.0 * std::log2(engine / expected), 0.0, n == 1 ? 30.0 : 3.0) << engine;
        EXPECT_NEAR(20.0 * std::log10(Rms(played, a, 8192) / Rms(hosted, b, 8192)), 0.0, 1.5);
    }
}

} // namespace
} // namespace mizar::audio::inserttest
