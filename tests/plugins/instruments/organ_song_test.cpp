// The organ and the electric piano as a user puts them on an instrument channel: chosen from the
// driver's plug-in list, a note queued on the channel and played through the "Wave File" device
// (the organ at its wheel's pitch, the piano as the test host renders it), then an edited sound
// stored with the song, saved, opened again and played again.
#include "../../audio_mixer_inserts/insert_fixture.h"

#include "audio/engine/insert_slots.h"
#include "audio/engine/mix_channel.h"
#include "audio/engine/plugin_registry.h"
#include "audio/mixer/config_inserts.h"
#include "plugins/instruments/frontends/electric_piano_plugin.h"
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
    void OpenInstrumentDriver(const std::string& output, int channels = 1) {
        OpenDriver(output);
        slot->counts[kListInstrument] = int16_t(channels);
        AudioChannelStateListAlloc(slot, kListInstrument, channels, kRecordSizeInstrument,
                                   config::kTypeInstrument);
        for (AudioChannelState* c = slot->lists[kListInstrument]; c; c = c->next)
            c->flags |= 0x8000000u;
    }
    static uint8_t* Instrument(int n = 0) {
        return AudioConfigFind(Block(), nullptr, config::kTypeInstrument, n);
    }
    AudioChannelState* InstrumentState(int n = 0) const {
        return AudioDriverChannelState(slot, config::kTypeInstrument, n);
    }
    int InstrumentNumber(const std::string& name) const {
        const PluginListView l = SlotInstrumentList(slot);
        for (int i = 0; i < l.count; ++i)
            if (PluginDescriptorShortName(l.at(i)).rfind(name, 0) == 0)
                return int16_t(le16(l.at(i) + pdesc::kPosition));
        return -1;
    }
    // `lead` blocks after the device's position.
    std::vector<float> PlayNote(const std::string& output, uint8_t key, int blocks, int lead = 3,
                                int16_t channel = 0) {
        AsioDriver& d = *driver;
        EXPECT_EQ(d.Start(), 0);
        d.Prepare();
        EXPECT_EQ(d.Resume(1), 0);
        const int64_t started = d.blocks_run.load();
        EXPECT_TRUE(WaitFor([&] { return d.blocks_run.load() > started; }));
        InstrumentChannelEvent e;
        e.position = (d.Position() / kBlock + lead) * kBlock;
        e.status = 0x90;
        e.data1 = key;
        e.data2 = 100;
        EXPECT_EQ(d.QueueChannelEvent(kKindInstrument, channel, &e), 1);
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
    EXPECT_EQ(reopened->PublishedRegistration(0, 1, 0), 8);
    EXPECT_EQ(reopened->PublishedRegistration(0, 1, 2), 0);
    std::vector<uint8_t> again(pi::kOrganChunkSize);
    ASSERT_EQ(reopened->GetSettingsChunk(again.data()), pi::kOrganChunkSize);
    EXPECT_EQ(again, edited);
    // Played (which closes the driver and its instances): the 16' sounds an octave below.
    const std::vector<float> second = PlayNote("second.wav", 60, 30);
    EXPECT_NEAR(1200.0 * std::log2(LastFrequency(second, 8192) / 130.77), 0.0, 1.0);
}

constexpr int kPianoLead = 16;

// The piano's left channel on the test host for one key, its chunk read and its de-click fade
// passed first.
std::vector<float> HostedPiano(const std::vector<uint8_t>& chunk, uint8_t key, int64_t frames) {
    pi::host::InstrumentHost h(pi::kElectricPianoId, 44100, kBlock, 2, new pi::ElectricPianoPlugin());
    EXPECT_EQ(h.SetChunk(chunk), 0);
    // The engine's EQ and level glide to a new sound over some ten blocks: the key comes after.
    for (int i = 0; i < kPianoLead; ++i)
        h.RunBlock(kBlock);
    return h.Render({{h.Position(), 0x90, key, 100, 0, 0}}, frames)[0];
}

// A sound of its own: another model, its voicing, EQ and drive moved, the cover down.
std::vector<uint8_t> EditedPianoChunk() {
    pi::host::InstrumentHost h(pi::kElectricPianoId, 44100, kBlock, 2, new pi::ElectricPianoPlugin());
    for (auto [id, v] : {std::pair{plugins::kPianoModel, 13.0f},
                         {plugins::kPianoDecay, 300.0f},
                         {plugins::kPianoBellVolume, 3.0f},
                         {plugins::kPianoTreble, 6.0f},
                         {plugins::kPianoDriveGain, 6.0f},
                         {plugins::kPianoVolume, -6.0f},
                         {plugins::kPianoElephant, 1.0f}})
        h.SetValue(id, v, plugins::kSourceNormal);
    h.RunBlock(kBlock);
    return h.GetChunk();
}

// The played output is the hosted one at one constant gain (the channel's pan and fader), aligned
// at the first sound.
void ExpectPianoShape(const std::vector<float>& played, const std::vector<float>& hosted) {
    // The first sample above a thousandth of the signal's peak: the engine's idle effect chain
    // may leave tiny values before the key sounds.
    auto first_of = [](const std::vector<float>& x) {
        float top = 0.0f;
        for (float v : x)
            top = std::max(top, std::fabs(v));
        size_t i = 0;
        while (i < x.size() && std::fabs(x[i]) <= 1e-3f * top)
            ++i;
        return i;
    };
    const size_t h0 = first_of(hosted), p0 = first_of(played);
    ASSERT_LT(h0, hosted.size()) << "the host heard nothing";
    ASSERT_LT(p0, played.size()) << "the channel heard nothing";
    size_t peak = h0;
    for (size_t i = h0; i < hosted.size(); ++i)
        if (std::fabs(hosted[i]) > std::fabs(hosted[peak])) peak = i;
    ASSERT_LT(p0 + (peak - h0), played.size());
    const double gain = double(played[p0 + (peak - h0)]) / hosted[peak];
    EXPECT_GT(gain, 0.1);
    double worst = 0.0;
    size_t compared = 0;
    for (size_t i = h0; i < hosted.size() && p0 + (i - h0) < played.size(); ++i, ++compared)
        worst = std::max(worst, std::fabs(played[p0 + (i - h0)] - gain * hosted[i]));
    EXPECT_GT(compared, (hosted.size() - h0) / 2);
    EXPECT_LT(worst, 1e-5 * std::fabs(hosted[peak])) << "gain " << gain;
}

TEST_F(OrganOnAnInstrumentChannel, TheElectricPianoSoundsAsOnTheHostAndKeepsItsSettingsThroughSaveAndOpen) {
    OpenInstrumentDriver("first.wav");
    NewSong();
    const int piano = InstrumentNumber("MUR61");
    ASSERT_GE(piano, 0) << "the piano is not in the driver's list";
    platform::put_le32(Instrument() + chn::kDriverValue, 2u << 16);
    AudioObjectOn(Instrument());
    AudioConfigApplyToDrivers(kFamily, 1, nullptr, 0);
    ASSERT_NE(InsertSetPlugin(Instrument(), piano, 0, nullptr, true), nullptr);
    InsertRecord* insert = ChannelInsert(InstrumentState(), 0, false);
    ASSERT_NE(insert, nullptr);
    ASSERT_NE(insert->instance, nullptr);
    std::vector<uint8_t> factory;
    {
        pi::host::InstrumentHost h(pi::kElectricPianoId, 44100, kBlock, 2, new pi::ElectricPianoPlugin());
        factory = h.GetChunk();
    }
    const int blocks = kPianoLead + 24;
    const int64_t frames = kBlock * 20;
    const std::vector<float> first = PlayNote("first.wav", 64, blocks, kPianoLead);
    ExpectPianoShape(first, HostedPiano(factory, 64, frames));

    const std::vector<uint8_t> edited = EditedPianoChunk();
    OpenInstrumentDriver("unused.wav");
    song::SetCurrentSong(song);
    AudioConfigApplyToDrivers(kFamily, 1, nullptr, 0);
    insert = ChannelInsert(InstrumentState(), 0, false);
    ASSERT_NE(insert, nullptr);
    ASSERT_EQ(insert->instance->SetChunk(edited.data(), int32_t(edited.size())), 0);
    EXPECT_EQ(AudioConfigStoreInserts(), 1);
    const std::string path = dir.file("piano.mzg");
    ASSERT_EQ(song::file::SongFileWrite(song, path), 0);
    CloseDriver();
    song::ResetSongModel();

    int32_t error = 0;
    song = song::file::OpenSongFile(path, &error);
    ASSERT_NE(song, nullptr) << error;
    song::SetCurrentSong(song);
    OpenInstrumentDriver("second.wav");
    AudioConfigCheckAfterLoad(true, "piano.mzg");
    insert = ChannelInsert(InstrumentState(), 0, false);
    ASSERT_NE(insert, nullptr);
    auto* wrapper = dynamic_cast<hosting::BuiltinPluginWrapper*>(insert->instance);
    ASSERT_NE(wrapper, nullptr);
    auto* reopened = dynamic_cast<pi::ElectricPianoPlugin*>(wrapper->Plugin());
    ASSERT_NE(reopened, nullptr);
    std::vector<uint8_t> again(pi::kElectricPianoChunkSize);
    ASSERT_EQ(reopened->GetSettingsChunk(again.data()), pi::kElectricPianoChunkSize);
    EXPECT_EQ(again, edited);
    EXPECT_EQ(reopened->GetParameter(plugins::kPianoElephant)->GetValue(), 1.0f);
    EXPECT_EQ(reopened->GetParameter(plugins::kPianoModel)->GetStep(), 2); // "Bright Classic"
    const std::vector<float> second = PlayNote("second.wav", 64, blocks, kPianoLead);
    ExpectPianoShape(second, HostedPiano(edited, 64, frames));
    EXPECT_NE(first, second);
}

// One song with the organ on the first instrument channel and the piano on the second: each
// sounds on its own channel (the piano as on the test host, the organ at its wheel's pitch), and
// the reopened song gives both their stored sounds back, the organ's registrations included.
TEST_F(OrganOnAnInstrumentChannel, OrganAndPianoOnTwoChannelsOfOneSongKeepTheirSoundsThroughSaveAndOpen) {
    OpenInstrumentDriver("first.wav", 2);
    NewSong();
    const int organ = InstrumentNumber("TOK9"), piano = InstrumentNumber("MUR61");
    ASSERT_GE(organ, 0);
    ASSERT_GE(piano, 0);
    ASSERT_NE(Instrument(1), nullptr) << "the song has no second instrument channel";
    for (int n = 0; n < 2; ++n) {
        platform::put_le32(Instrument(n) + chn::kDriverValue, 2u << 16);
        AudioObjectOn(Instrument(n));
    }
    AudioConfigApplyToDrivers(kFamily, 1, nullptr, 0);
    ASSERT_NE(InsertSetPlugin(Instrument(0), organ, 0, nullptr, true), nullptr);
    ASSERT_NE(InsertSetPlugin(Instrument(1), piano, 0, nullptr, true), nullptr);
    // The organ plain (only the 16' of C#) and the piano edited, stored with the song, saved.
    const std::vector<uint8_t> organChunk = PlainOrganChunk(true), pianoChunk = EditedPianoChunk();
    for (auto [n, chunk] : {std::pair{0, &organChunk}, {1, &pianoChunk}}) {
        InsertRecord* insert = ChannelInsert(InstrumentState(n), 0, false);
        ASSERT_NE(insert, nullptr) << n;
        ASSERT_NE(insert->instance, nullptr) << n;
        ASSERT_EQ(insert->instance->SetChunk(chunk->data(), int32_t(chunk->size())), 0) << n;
    }
    EXPECT_EQ(AudioConfigStoreInserts(), 2); // one instrument on each channel
    const std::string path = dir.file("both.mzg");
    ASSERT_EQ(song::file::SongFileWrite(song, path), 0);
    CloseDriver();
    song::ResetSongModel();

    int32_t error = 0;
    song = song::file::OpenSongFile(path, &error);
    ASSERT_NE(song, nullptr) << error;
    song::SetCurrentSong(song);
    OpenInstrumentDriver("organ.wav", 2);
    AudioConfigCheckAfterLoad(true, "both.mzg");
    auto reopenedOn = [&](int n) {
        InsertRecord* insert = ChannelInsert(InstrumentState(n), 0, false);
        auto* wrapper = insert ? dynamic_cast<hosting::BuiltinPluginWrapper*>(insert->instance) : nullptr;
        return wrapper ? wrapper->Plugin() : nullptr;
    };
    auto* reopenedOrgan = dynamic_cast<pi::TonewheelOrganPlugin*>(reopenedOn(0));
    auto* reopenedPiano = dynamic_cast<pi::ElectricPianoPlugin*>(reopenedOn(1));
    ASSERT_NE(reopenedOrgan, nullptr);
    ASSERT_NE(reopenedPiano, nullptr);
    std::vector<uint8_t> organAgain(pi::kOrganChunkSize), pianoAgain(pi::kElectricPianoChunkSize);
    ASSERT_EQ(reopenedOrgan->GetSettingsChunk(organAgain.data()), pi::kOrganChunkSize);
    ASSERT_EQ(reopenedPiano->GetSettingsChunk(pianoAgain.data()), pi::kElectricPianoChunkSize);
    EXPECT_EQ(organAgain, organChunk);
    EXPECT_EQ(pianoAgain, pianoChunk);
    for (int32_t d = 0; d < pi::kOrganDrawbars; ++d)
        EXPECT_EQ(reopenedOrgan->PublishedRegistration(0, 1, d), d == 0 ? 8 : 0) << d;

    // The organ's key on its channel: the 16' an octave below; then the piano's on the other.
    const std::vector<float> organOut = PlayNote("organ.wav", 60, 30, 3, 0);
    EXPECT_NEAR(1200.0 * std::log2(LastFrequency(organOut, 8192) / 130.77), 0.0, 1.0);
    OpenInstrumentDriver("piano.wav", 2);
    AudioConfigApplyToDrivers(kFamily, 1, nullptr, 0);
    const int blocks = kPianoLead + 24;
    const std::vector<float> pianoOut = PlayNote("piano.wav", 64, blocks, kPianoLead, 1);
    ExpectPianoShape(pianoOut, HostedPiano(pianoChunk, 64, kBlock * 20));
}

} // namespace
} // namespace mizar::audio::inserttest
