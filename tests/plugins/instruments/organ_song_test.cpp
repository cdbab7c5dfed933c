// The organ as a user puts it on an instrument channel: chosen from the driver's plug-in list,
// a note queued on the channel and played through the "Wave File" device at its wheel's pitch,
// then an edited drawbar preset stored with the song, saved, opened again and played again.
#include "../../audio_mixer_inserts/insert_fixture.h"

#include "audio/engine/insert_slots.h"
#include "audio/engine/mix_channel.h"
#include "audio/engine/plugin_registry.h"
#include "audio/mixer/config_inserts.h"
#include "plugins/instruments/frontends/register.h"
#include "plugins/instruments/frontends/tonewheel_organ_plugin.h"
#include "plugins/instruments/host/instrument_host.h"

namespace mizar::audio::inserttest {
namespace {

namespace pi = plugins::instruments;

class OrganOnAnInstrumentChannel : public InsertFixture {
protected:
    static void SetUpTestSuite() { pi::RegisterInstrumentFrontEnds(); }
    void SetUp() override {
        InsertFixture::SetUp();
        std::fill(input.begin(), input.end(), 0.0f);
        platform::WaveData w;
        w.rate = 44100;
        w.channels = 1;
        w.samples = {input};
        ASSERT_TRUE(platform::WaveFileWrite(dir.file("in.wav"), w, 32));
    }
    void OpenInstrumentDriver(const std::string& output) {
        OpenDriver(output);
        slot->counts[kListInstrument] = 1;
        AudioChannelStateListAlloc(slot, kListInstrument, 1, kRecordSizeInstrument, config::kTypeInstrument);
        for (AudioChannelState* c = slot->lists[kListInstrument]; c; c = c->next)
            c->flags |= 0x8000000u;
    }
    static uint8_t* Instrument() { return AudioConfigFind(Block(), nullptr, config::kTypeInstrument, 0); }
    AudioChannelState* InstrumentState() const {
        return AudioDriverChannelState(slot, config::kTypeInstrument, 0);
    }
    int InstrumentNumber(const std::string& name) const {
        const PluginListView l = SlotInstrumentList(slot);
        for (int i = 0; i < l.count; ++i)
            if (PluginDescriptorShortName(l.at(i)).rfind(name, 0) == 0)
                return int16_t(le16(l.at(i) + pdesc::kPosition));
        return -1;
    }
    std::vector<float> PlayNote(const std::string& output, uint8_t key, int blocks) {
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
    // Frequency from the mean-free upward zero crossings of the last `n` samples before the silence
    // the device ends its file with.
    static double LastFrequency(const std::vector<float>& x, size_t n) {
        size_t end = x.size();
        while (end > 0 && x[end - 1] == 0.0f)
            --end;
        if (end < n + 1) return 0.0;
        const size_t from = end - n;
        double mean = 0;
        for (size_t i = from; i < end; ++i)
            mean += x[i];
        mean /= double(n);
        double first = -1, last = -1;
        int crossings = 0;
        for (size_t i = from + 1; i < end; ++i) {
            const double a = x[i - 1] - mean, b = x[i] - mean;
            if (a < 0 && b >= 0) {
                const double t = double(i - 1) + (-a) / (b - a);
                if (first < 0) first = t;
                last = t, ++crossings;
            }
        }
        return crossings > 1 ? 44100.0 * (crossings - 1) / (last - first) : 0.0;
    }
};

// Only the upper 8' (or only the 16') of preset C#, on plain wheels: key 60 sounds wheel 36 (or
// wheel 24) alone.
std::vector<uint8_t> PlainOrganChunk(bool sixteen) {
    pi::host::InstrumentHost h(pi::kTonewheelOrganId, 44100, 128, 2);
    for (auto [id, v] : {std::pair{90, 0.0f},
                         {91, 0.0f},
                         {92, 0.0f},
                         {94, 0.0f},
                         {86, 0.0f},
                         {87, 0.0f},
                         {36, 0.0f},
                         {95, 0.0f},
                         {96, 0.0f},
                         {75, 0.0f},
                         {72, 0.0f},
                         {3, 1.0f}})
        h.SetValue(id, v, plugins::kSourceNormal);
    h.RunBlock(128);
    for (int32_t d = 0; d < pi::kOrganDrawbars; ++d)
        h.SetValue(pi::kOrganUpperDrawbar + d, d == (sixteen ? 0 : 2) ? 8.0f : 0.0f, plugins::kSourceNormal);
    h.RunBlock(128);
    return h.GetChunk();
}

TEST_F(OrganOnAnInstrumentChannel, SoundsItsWheelAndKeepsAnEditedPresetThroughSaveAndOpen) {
    OpenInstrumentDriver("first.wav");
    NewSong();
    const int organ = InstrumentNumber("TOK9");
    ASSERT_GE(organ, 0) << "the organ is not in the driver's list";
    platform::put_le32(Instrument() + chn::kDriverValue, 2u << 16);
    AudioObjectOn(Instrument());
    AudioConfigApplyToDrivers(kFamily, 1, nullptr, 0);
    ASSERT_NE(InsertSetPlugin(Instrument(), organ, 0, nullptr, true), nullptr);
    InsertRecord* insert = ChannelInsert(InstrumentState(), 0, false);
    ASSERT_NE(insert, nullptr);
    ASSERT_NE(insert->instance, nullptr);
    const std::vector<uint8_t> plain = PlainOrganChunk(false);
    ASSERT_EQ(insert->instance->SetChunk(plain.data(), int32_t(plain.size())), 0);
    const std::vector<float> first = PlayNote("first.wav", 60, 30);
    EXPECT_NEAR(1200.0 * std::log2(LastFrequency(first, 8192) / 261.54), 0.0, 1.0);

    // Preset C# edited (the 16' alone), stored with the song, saved.
    const std::vector<uint8_t> edited = PlainOrganChunk(true);
    OpenInstrumentDriver("unused.wav");
    song::SetCurrentSong(song);
    AudioConfigApplyToDrivers(kFamily, 1, nullptr, 0);
    insert = ChannelInsert(InstrumentState(), 0, false);
    ASSERT_NE(insert, nullptr);
    ASSERT_NE(insert->instance, nullptr);
    ASSERT_EQ(insert->instance->SetChunk(edited.data(), int32_t(edited.size())), 0);
    EXPECT_EQ(AudioConfigStoreInserts(), 1);
    const std::string path = dir.file("organ.mzg");
    ASSERT_EQ(song::file::SongFileWrite(song, path), 0);
    CloseDriver();
    song::ResetSongModel();

    int32_t error = 0;
    song = song::file::OpenSongFile(path, &error);
    ASSERT_NE(song, nullptr) << error;
    song::SetCurrentSong(song);
    OpenInstrumentDriver("second.wav");
    AudioConfigCheckAfterLoad(true, "organ.mzg");
    insert = ChannelInsert(InstrumentState(), 0, false);
    ASSERT_NE(insert, nullptr);
    auto* wrapper = dynamic_cast<hosting::BuiltinPluginWrapper*>(insert->instance);
    ASSERT_NE(wrapper, nullptr);
    auto* reopened = dynamic_cast<pi::TonewheelOrganPlugin*>(wrapper->Plugin());
    ASSERT_NE(reopened, nullptr);
    EXPECT_EQ(reopened->PublishedPresetDrawbar(0, 1, 0), 8);
    EXPECT_EQ(reopened->PublishedPresetDrawbar(0, 1, 2), 0);
    std::vector<uint8_t> again(pi::kOrganChunkSize);
    ASSERT_EQ(reopened->GetSettingsChunk(again.data()), pi::kOrganChunkSize);
    EXPECT_EQ(again, edited);
    // Played (which closes the driver and its instances): the 16' sounds an octave below.
    const std::vector<float> second = PlayNote("second.wav", 60, 30);
    EXPECT_NEAR(1200.0 * std::log2(LastFrequency(second, 8192) / 130.77), 0.0, 1.0);
}

} // namespace
} // namespace mizar::audio::inserttest
