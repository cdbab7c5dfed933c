// "RAK5" and "ZORV 14 PolySynth" as a user puts them on an instrument channel: chosen from the
// driver's plug-in list, a note queued on the channel and played through the "Wave File" device,
// compared with the same note on the instrument test host; then edited settings stored with the
// song, saved, opened again and found on the reopened instrument.
#include "../../audio_mixer_inserts/insert_fixture.h"

#include "audio/engine/insert_slots.h"
#include "audio/engine/mix_channel.h"
#include "audio/engine/plugin_registry.h"
#include "audio/mixer/config_inserts.h"
#include "audio/mixer/plugin_header.h"
#include "plugins/instruments/frontends/plucked_keyboard_plugin.h"
#include "plugins/instruments/frontends/register.h"
#include "plugins/instruments/host/instrument_host.h"
#include "plugins/instruments/vocoder_synth_plugin.h"

namespace mizar::audio::inserttest {
namespace {

namespace pi = plugins::instruments;

class FrontEndsOnAnInstrumentChannel : public InsertFixture {
protected:
    static void SetUpTestSuite() {
        pi::RegisterInstrumentFrontEnds();
        pi::RegisterVocoderSynthPlugin();
    }
    void SetUp() override {
        InsertFixture::SetUp();
        std::fill(input.begin(), input.end(), 0.0f);
        platform::WaveData w;
        w.rate = 44100;
        w.channels = 1;
        w.samples = {input};
        ASSERT_TRUE(platform::WaveFileWrite(dir.file("in.wav"), w, 32));
    }
    void OpenChannelDriver(const std::string& output) {
        OpenDriver(output);
        slot->counts[kListInstrument] = 1;
        AudioChannelStateListAlloc(slot, kListInstrument, 1, kRecordSizeInstrument, config::kTypeInstrument);
        for (AudioChannelState* c = slot->lists[kListInstrument]; c; c = c->next)
            c->flags |= 0x8000000u;
    }
    static uint8_t* Channel() { return AudioConfigFind(Block(), nullptr, config::kTypeInstrument, 0); }
    AudioChannelState* ChannelState() const {
        return AudioDriverChannelState(slot, config::kTypeInstrument, 0);
    }
    int ListNumber(const std::string& name) const {
        const PluginListView l = SlotInstrumentList(slot);
        for (int i = 0; i < l.count; ++i)
            if (PluginDescriptorShortName(l.at(i)).rfind(name, 0) == 0)
                return int16_t(le16(l.at(i) + pdesc::kPosition));
        return -1;
    }
    // Channel 0 of the device's file while a note of `key` sounds for `blocks` blocks.
    std::vector<float> Play(const std::string& output, uint8_t key, int blocks) {
        AsioDriver& d = *driver;
        EXPECT_EQ(d.Start(), 0);
        d.Prepare();
        EXPECT_EQ(d.Resume(1), 0);
        const int64_t started = d.blocks_run.load();
        EXPECT_TRUE(WaitFor([&] { return d.blocks_run.load() > started; }));
        InstrumentChannelEvent e;
        e.position = (d.Position() / kBlock + 3) * kBlock;
        e.status = 0x90;
        e.data1 = key;
        e.data2 = 100;
        EXPECT_EQ(d.QueueChannelEvent(kKindInstrument, 0, &e), 1);
        const int64_t until = d.blocks_run.load() + blocks;
        EXPECT_TRUE(WaitFor([&] { return d.blocks_run.load() >= until; }));
        CloseDriver();
        platform::WaveData w;
        std::string error;
        EXPECT_TRUE(platform::WaveFileRead(dir.file(output), &w, &error)) << error;
        return w.samples.empty() ? std::vector<float>() : w.samples[0];
    }
    // The device's file while the chord of `keys` sounds for `blocks` blocks from the third block on.
    std::vector<float> PlayChord(const std::string& output, std::initializer_list<uint8_t> keys, int blocks) {
        AsioDriver& d = *driver;
        EXPECT_EQ(d.Start(), 0);
        d.Prepare();
        EXPECT_EQ(d.Resume(1), 0);
        for (uint8_t key : keys) {
            InstrumentChannelEvent e;
            e.position = 3 * kBlock;
            e.status = 0x90;
            e.data1 = key;
            e.data2 = 110;
            EXPECT_EQ(d.QueueChannelEvent(kKindInstrument, 0, &e), 1);
        }
        const int64_t until = d.blocks_run.load() + blocks;
        EXPECT_TRUE(WaitFor([&] { return d.blocks_run.load() >= until; }));
        CloseDriver();
        platform::WaveData w;
        std::string error;
        EXPECT_TRUE(platform::WaveFileRead(dir.file(output), &w, &error)) << error;
        return w.samples.empty() ? std::vector<float>() : w.samples[0];
    }
    // A new song whose device input is no mixer object: it reaches the output only through a
    // plug-in that reads it.
    void NewSongWithoutInputObject() {
        song = song::CreateNewSong(512 * 1024);
        ASSERT_NE(song, nullptr);
        ASSERT_NE(AudioConfigBlockGetOrCreate(kFamily), nullptr);
        AudioConfigApplyToDrivers(kFamily, 1, nullptr, 0);
    }
    // Puts the instrument of `short_name` on the channel with `chunk` as its settings.
    PluginInterface* Put(const std::string& short_name, const std::vector<uint8_t>& chunk) {
        const int number = ListNumber(short_name);
        EXPECT_GE(number, 0) << short_name << " is not in the driver's list";
        if (number < 0) return nullptr;
        platform::put_le32(Channel() + chn::kDriverValue, 2u << 16);
        AudioObjectOn(Channel());
        AudioConfigApplyToDrivers(kFamily, 1, nullptr, 0);
        EXPECT_NE(InsertSetPlugin(Channel(), number, 0, nullptr, true), nullptr);
        InsertRecord* insert = ChannelInsert(ChannelState(), 0, false);
        if (!insert || !insert->instance) return nullptr;
        EXPECT_EQ(insert->instance->SetChunk(chunk.data(), int32_t(chunk.size())), 0);
        return insert->instance;
    }
    // Stores `chunk` on the song's instrument, saves, opens the file again and answers the
    // reopened member.
    plugins::BuiltinPlugin* SaveAndReopen(const std::vector<uint8_t>& chunk, const char* file) {
        OpenChannelDriver("unused.wav");
        song::SetCurrentSong(song);
        AudioConfigApplyToDrivers(kFamily, 1, nullptr, 0);
        InsertRecord* insert = ChannelInsert(ChannelState(), 0, false);
        EXPECT_TRUE(insert && insert->instance);
        if (!insert || !insert->instance) return nullptr;
        EXPECT_EQ(insert->instance->SetChunk(chunk.data(), int32_t(chunk.size())), 0);
        EXPECT_EQ(AudioConfigStoreInserts(), 1);
        const std::string path = dir.file(file);
        EXPECT_EQ(song::file::SongFileWrite(song, path), 0);
        CloseDriver();
        song::ResetSongModel();
        int32_t error = 0;
        song = song::file::OpenSongFile(path, &error);
        EXPECT_NE(song, nullptr) << error;
        if (!song) return nullptr;
        song::SetCurrentSong(song);
        OpenChannelDriver("second.wav");
        AudioConfigCheckAfterLoad(true, file);
        insert = ChannelInsert(ChannelState(), 0, false);
        auto* wrapper = insert ? dynamic_cast<hosting::BuiltinPluginWrapper*>(insert->instance) : nullptr;
        EXPECT_NE(wrapper, nullptr);
        return wrapper ? wrapper->Plugin() : nullptr;
    }
    // The first sounding sample of x, or x.size().
    static size_t Onset(const std::vector<float>& x) {
        for (size_t i = 0; i < x.size(); ++i)
            if (std::fabs(x[i]) > 1e-6f) return i;
        return x.size();
    }
    static double Rms(const std::vector<float>& x, size_t from, size_t n) {
        double s = 0;
        for (size_t i = from; i < from + n && i < x.size(); ++i)
            s += double(x[i]) * x[i];
        return std::sqrt(s / double(n));
    }
};

// The same note on the test host, first channel, from its onset.
std::vector<float> HostNote(int32_t id, plugins::BuiltinPlugin* made, const std::vector<uint8_t>& chunk,
                            uint8_t key, int64_t frames) {
    pi::host::InstrumentHost h(id, 44100, kBlock, 2, made);
    EXPECT_EQ(h.SetChunk(chunk), 0);
    h.RunBlock(kBlock);
    return h.Render({{h.Position(), 0x90, key, 100, 0, 0}}, frames)[0];
}

// The frequency near `expected` of x[from, from + n) by normalised autocorrelation, refined by a
// parabola.
double FrontEndPeriodFrequency(const std::vector<float>& x, size_t from, size_t n, double expected) {
    const int lo = int(44100 / expected * 0.9), hi = int(44100 / expected * 1.1) + 2;
    std::vector<double> r(size_t(hi + 2), 0.0);
    if (from + n + size_t(hi) + 2 > x.size()) return 0.0;
    for (int lag = lo - 1; lag <= hi + 1; ++lag) {
        double s = 0, e0 = 0, e1 = 0;
        for (size_t j = from; j < from + n; ++j) {
            s += double(x[j]) * x[j + size_t(lag)];
            e0 += double(x[j]) * x[j];
            e1 += double(x[j + size_t(lag)]) * x[j + size_t(lag)];
        }
        r[size_t(lag)] = s / std::sqrt(e0 * e1 + 1e-30);
    }
    int best = lo;
    for (int lag = lo; lag <= hi; ++lag)
        if (r[size_t(lag)] > r[size_t(best)]) best = lag;
    const double p = r[size_t(best - 1)], q = r[size_t(best)], u = r[size_t(best + 1)];
    return 44100.0 / (best + 0.5 * (p - u) / (p - 2 * q + u));
}

// Whether the engine's note and the host's agree sample by sample over `n` samples from their onsets.
void ExpectSameNote(const std::vector<float>& engine, const std::vector<float>& host, size_t n) {
    size_t from = 0;
    while (from < engine.size() && std::fabs(engine[from]) <= 1e-6f)
        ++from;
    size_t h0 = 0;
    while (h0 < host.size() && std::fabs(host[h0]) <= 1e-6f)
        ++h0;
    ASSERT_LT(from + n, engine.size());
    ASSERT_LT(h0 + n, host.size());
    double peak = 0, difference = 0;
    for (size_t i = 0; i < n; ++i) {
        peak = std::max(peak, double(std::fabs(host[h0 + i])));
        difference = std::max(difference, double(std::fabs(engine[from + i] - host[h0 + i])));
    }
    EXPECT_GT(peak, 1e-3);
    EXPECT_LT(difference, 1e-4 * std::max(peak, 1.0)) << "peak " << peak;
}

TEST_F(FrontEndsOnAnInstrumentChannel, Rak5SoundsLikeTheTestHostAndKeepsItsSettingsThroughSaveAndOpen) {
    std::vector<uint8_t> plain;
    {
        pi::host::InstrumentHost h(pi::kPluckedKeyboardId, 44100, kBlock, 2);
        h.SetValue(4, 0.0f, plugins::kSourceNormal); // no random detune: both renders alike
        h.SetValue(6, 0.0f, plugins::kSourceNormal);
        h.RunBlock(kBlock);
        plain = h.GetChunk();
    }
    OpenChannelDriver("first.wav");
    NewSong();
    ASSERT_NE(Put("RAK5", plain), nullptr);
    const std::vector<float> first = Play("first.wav", 72, 20);
    ASSERT_LT(Onset(first), first.size());
    EXPECT_GT(Rms(first, Onset(first), 4096), 1e-3);
    // Each instance draws its own exciter noise: the two notes agree in pitch and level, not sample
    // by sample.
    const std::vector<float> hosted = HostNote(pi::kPluckedKeyboardId, nullptr, plain, 72, 44100);
    const size_t a = Onset(first), b = Onset(hosted);
    ASSERT_LT(b, hosted.size());
    EXPECT_NEAR(1200.0 * std::log2(FrontEndPeriodFrequency(first, a + 2205, 8192, 261.63) / 261.63), 0.0,
                5.0);
    EXPECT_NEAR(1200.0 * std::log2(FrontEndPeriodFrequency(hosted, b + 2205, 8192, 261.63) / 261.63), 0.0,
                5.0);
    EXPECT_NEAR(20.0 * std::log10(Rms(first, a, 8192) / Rms(hosted, b, 8192)), 0.0, 1.5);

    // Edited: model "Pluck", level and wah; stored with the song, saved, opened again.
    std::vector<uint8_t> edited;
    {
        pi::host::InstrumentHost h(pi::kPluckedKeyboardId, 44100, kBlock, 2);
        ASSERT_EQ(h.SetChunk(plain), 0);
        h.SetValue(11, 8.0f, plugins::kSourceNormal);
        h.SetValue(10, -6.0f, plugins::kSourceNormal);
        h.SetValue(45, 3.0f, plugins::kSourceNormal);
        h.RunBlock(kBlock);
        edited = h.GetChunk();
    }
    plugins::BuiltinPlugin* reopened = SaveAndReopen(edited, "rak5.mzg");
    auto* rak = dynamic_cast<pi::PluckedKeyboardPlugin*>(reopened);
    ASSERT_NE(rak, nullptr);
    std::vector<uint8_t> again(pi::kPluckedChunkSize);
    ASSERT_EQ(rak->GetSettingsChunk(again.data()), pi::kPluckedChunkSize);
    EXPECT_EQ(again, edited);
    EXPECT_EQ(rak->GetParameter(11)->GetValue(), 8.0f);
    const std::vector<float> second = Play("second.wav", 72, 20);
    EXPECT_GT(Rms(second, Onset(second), 4096), 1e-4);
}

TEST_F(FrontEndsOnAnInstrumentChannel, ZorvSoundsLikeTheTestHostAndKeepsItsSettingsThroughSaveAndOpen) {
    // The voices alone (" Syn  "), no analog drift, so the engine and the host render alike.
    std::vector<uint8_t> synth;
    {
        pi::host::InstrumentHost h(pi::kVocoderSynthId, 44100, kBlock, 2);
        ASSERT_TRUE(h.Ready());
        h.SetValue(46, 1.0f, plugins::kSourceNormal);
        h.SetValue(22, 0.0f, plugins::kSourceNormal);
        h.RunBlock(kBlock);
        synth = h.GetChunk();
    }
    OpenChannelDriver("first.wav");
    NewSong();
    ASSERT_NE(Put("ZORV PS", synth), nullptr);
    const std::vector<float> first = Play("first.wav", 60, 20);
    ASSERT_LT(Onset(first), first.size());
    ExpectSameNote(first, HostNote(pi::kVocoderSynthId, nullptr, synth, 60, 44100), 8192);

    std::vector<uint8_t> edited;
    {
        pi::host::InstrumentHost h(pi::kVocoderSynthId, 44100, kBlock, 2);
        ASSERT_EQ(h.SetChunk(synth), 0);
        h.SetValue(25, 1.0f, plugins::kSourceNormal);
        h.SetValue(28, 25.0f, plugins::kSourceNormal);
        h.SetValue(1, 16.0f, plugins::kSourceNormal);
        h.SetValue(48, 2.0f, plugins::kSourceNormal);
        h.RunBlock(kBlock);
        edited = h.GetChunk();
    }
    auto* zorv = dynamic_cast<pi::VocoderSynthPlugin*>(SaveAndReopen(edited, "zorv.mzg"));
    ASSERT_NE(zorv, nullptr);
    std::vector<uint8_t> again(600);
    ASSERT_EQ(zorv->GetSettingsChunk(again.data()), 600u);
    EXPECT_EQ(again, edited);
    EXPECT_EQ(zorv->GetParameter(28), zorv->ratioFine);
    EXPECT_EQ(zorv->GetParameter(28)->GetValue(), 25.0f);
    const std::vector<float> second = Play("second.wav", 60, 20);
    EXPECT_GT(Rms(second, Onset(second), 4096), 1e-4);
}

// Energy near `f` of x[from, from + n) by a Hann-windowed Goertzel filter.
double FrontEndBand(const std::vector<float>& x, size_t from, size_t n, double f) {
    const double w = 2.0 * M_PI * f / 44100.0, c = 2.0 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (size_t i = from; i < from + n && i < x.size(); ++i) {
        const double h = 0.5 - 0.5 * std::cos(2.0 * M_PI * double(i - from) / double(n));
        const double s0 = h * x[i] + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return s1 * s1 + s2 * s2 - c * s1 * s2;
}

// The same over five bins across the burst's band (its noise leaves single bins uneven).
double FrontEndBandSum(const std::vector<float>& x, size_t from, size_t n, double f) {
    double sum = 0;
    for (double k : {-0.1, -0.05, 0.0, 0.05, 0.1})
        sum += FrontEndBand(x, from, n, f * (1.0 + k * 0.5));
    return sum;
}

TEST_F(FrontEndsOnAnInstrumentChannel, ZorvTakesTheDeviceInputAsItsSideChain) {
    // The side chain: silence, then bursts of band-limited noise made by sox: 300 Hz over 0.5 ..
    // 0.9 s, 1200 Hz over 0.9 .. 1.3 s, 4000 Hz over 0.7 .. 1.1 s.
    auto burst = [&](const char* name, const char* band, const char* before) {
        return test::RunChild({"sox",
                               "-n",
                               "-r",
                               "44100",
                               "-c",
                               "1",
                               "-b",
                               "32",
                               "-e",
                               "floating-point",
                               dir.file(name),
                               "synth",
                               "0.4",
                               "whitenoise",
                               "sinc",
                               band,
                               "gain",
                               "-3",
                               "pad",
                               before,
                               "0"})
            .status;
    };
    ASSERT_EQ(burst("a.wav", "250-350", "0.5"), 0);
    ASSERT_EQ(burst("b.wav", "1100-1300", "0.9"), 0);
    ASSERT_EQ(burst("c.wav", "3700-4300", "0.7"), 0);
    ASSERT_EQ(test::RunChild({"sox", "-m", dir.file("a.wav"), dir.file("b.wav"), dir.file("c.wav"),
                              dir.file("in.wav"), "pad", "0", "1.5"})
                  .status,
              0);
    std::vector<uint8_t> voc;
    {
        pi::host::InstrumentHost h(pi::kVocoderSynthId, 44100, kBlock, 2);
        ASSERT_TRUE(h.Ready());
        for (auto [id, v] : {std::pair{47, 12.0f}, {1, 20.0f}, {2, 100.0f}, {22, 0.0f}})
            h.SetValue(id, v, plugins::kSourceNormal);
        h.RunBlock(kBlock);
        voc = h.GetChunk();
    }
    OpenChannelDriver("voc.wav");
    NewSongWithoutInputObject();
    ASSERT_NE(Put("ZORV PS", voc), nullptr);
    // Kind 1 is the device inputs; index 0 the first.
    ASSERT_TRUE(config::SideChainChosen(Channel(), 0, 1, 0));
    InsertRecord* insert = ChannelInsert(ChannelState(), 0, false);
    ASSERT_NE(insert, nullptr);
    EXPECT_NE(insert->side_chain_cap, 0);
    const std::vector<float> out = PlayChord("voc.wav", {36, 43, 48, 55, 60, 64, 67, 72}, 90);
    ASSERT_GT(out.size(), size_t(44100 * 1.5));
    auto at = [](double seconds) { return size_t(seconds * 44100); };
    struct Band {
        double f, on, off;
    };
    for (const Band& b : {Band{300, 0.65, 1.05}, Band{1200, 1.05, 0.65}, Band{4000, 0.85, 1.25}}) {
        const double inside = FrontEndBandSum(out, at(b.on), 4096, b.f);
        const double outside = FrontEndBandSum(out, at(b.off), 4096, b.f);
        EXPECT_GT(inside, 10.0 * outside) << b.f << " Hz: " << inside << " against " << outside;
        EXPECT_GT(inside, 1e-5) << b.f;
    }
    // Before the bursts the voices are held but the vocoder lets nothing through.
    EXPECT_LT(Rms(out, at(0.2), 8192), 1e-3);
}

} // namespace
} // namespace mizar::audio::inserttest
