// The drum voice and the synthesizer as a user puts them on an instrument channel: chosen from the
// driver's plug-in list into the channel's first slot, their notes queued on the channel as the
// Audio Object queues them, played through the "Wave File" device, and heard again with their
// settings after the song was saved and opened. The samples are those of the instrument test host
// for the same events.
#include "instrument_song_fixture.h"

#include "plugins/instruments/frontends/drum_voice_plugin.h"
#include "plugins/instruments/frontends/poly_synth_plugin.h"

namespace mizar::audio::inserttest {
namespace {

namespace pi = plugins::instruments;

using Note = SongNote;

class DrumOnAnInstrumentChannel : public InstrumentSongFixture {
protected:
    // The test host's rendering of the same notes, with parameter values set first.
    static std::vector<float> Hosted(const std::vector<Note>& notes,
                                     const std::vector<std::pair<int, float>>& values, int64_t frames) {
        pi::host::InstrumentHost h(pi::kDrumVoiceId, 44100, kBlock, 1);
        for (const auto& [index, value] : values)
            h.SetValue(index, value, plugins::kSourceNormal);
        std::vector<pi::host::HostEvent> events;
        for (const Note& n : notes)
            events.push_back({n.position, n.status, n.key, n.velocity, 0, 0});
        return h.Render(events, frames)[0];
    }
};

TEST_F(DrumOnAnInstrumentChannel, SoundsAsOnTheHostAndKeepsItsSettingsThroughSaveAndOpen) {
    OpenInstrumentDriver("first.wav");
    NewSong();
    ASSERT_NE(Instrument(), nullptr);
    InsertRecord* insert = PutInstrument("Poch");
    ASSERT_NE(insert, nullptr) << "the drum voice is not on the channel";

    const std::vector<Note> notes = {{3008, 0x90, 40, 110}, {9008, 0x90, 47, 80}, {12000, 0x80, 40, 64}};
    const int blocks = 30;
    const int64_t frames = kBlock * (blocks - 4);
    const std::vector<float> first = PlayNotes("first.wav", notes, blocks);
    ExpectSameShape(first, Hosted(notes, {}, frames));

    // Every drum value changed as the mixer changes it, stored with the song, saved.
    const std::vector<std::pair<int, float>> values = {
        {pi::kDrumLevel, -6.0f},  {pi::kDrumLevelViaVel, 0.5f}, {pi::kDrumSemitone, 7.0f},
        {pi::kDrumDetune, 20.0f}, {pi::kDrumTonality, 0.8f},    {pi::kDrumNoteOffDamp, 0.4f},
        {pi::kDrumMode, 0.0f}};
    insert = ReopenDriverOnSong();
    ASSERT_NE(insert, nullptr);
    pi::host::InstrumentHost steps(pi::kDrumVoiceId, 44100, kBlock, 1);
    for (const auto& [index, value] : values) {
        int32_t step = 0;
        ASSERT_TRUE(steps.Plugin().GetParameter(index)->ValueToStep(value, step));
        InsertSendParameter(slot, insert, index, step, false, -1);
    }

    // Opened again: the slot makes the drum voice with every value, and its first block sounds them.
    ASSERT_TRUE(SaveAndReopenSong("drums.mzg"));
    auto* reopened = dynamic_cast<pi::DrumVoicePlugin*>(ReopenedInstrument());
    ASSERT_NE(reopened, nullptr);
    for (const auto& [index, value] : values)
        EXPECT_NEAR(reopened->GetParameter(index)->GetValue(), value, 1e-6) << index;
    const std::vector<float> second = PlayNotes("second.wav", notes, blocks);
    ExpectSameShape(second, Hosted(notes, values, frames));
    // The device may run a block more before it closes: the renders compare over the frames asked.
    ASSERT_GE(int64_t(first.size()), frames);
    ASSERT_GE(int64_t(second.size()), frames);
    EXPECT_FALSE(std::equal(first.begin(), first.begin() + frames, second.begin()));
}

// The synthesizer's left channel on the test host, its settings chunk read first when given.
std::vector<float> HostedSynth(const std::vector<Note>& notes, const std::vector<uint8_t>& chunk,
                               int64_t frames) {
    pi::host::InstrumentHost h(pi::kPolySynthId, 44100, kBlock, 2);
    if (!chunk.empty()) {
        EXPECT_EQ(h.SetChunk(chunk), 0);
    }
    std::vector<pi::host::HostEvent> events;
    for (const Note& n : notes)
        events.push_back({n.position, n.status, n.key, n.velocity, 0, 0});
    return h.Render(events, frames)[0];
}

// A sound of the synthesizer's own: its points edited through the parameters as the panel does,
// a few values changed, taken as a chunk from the test host.
std::vector<uint8_t> EditedSynthChunk() {
    pi::host::InstrumentHost h(pi::kPolySynthId, 44100, kBlock, 2);
    h.SetValue(5, 2.0f, plugins::kSourceNormal);   // "Osc Start" hard
    h.SetValue(36, 0.7f, plugins::kSourceNormal);  // "LPF Cutoff"
    h.SetValue(2, -30.0f, plugins::kSourceNormal); // "Tune"
    h.RunBlock(kBlock);
    for (int32_t j = 1; j <= 2; ++j) {
        h.SetValue(133, float(j), plugins::kSourcePanel);
        h.RunBlock(kBlock);
        h.SetValue(26, 0.3f + 0.2f * float(j), plugins::kSourcePanel);
        h.SetValue(122, 0.3f * float(j), plugins::kSourcePanel);
        h.SetValue(129, 150.0f * float(j), plugins::kSourcePanel);
        h.RunBlock(kBlock);
    }
    return h.GetChunk();
}

TEST_F(DrumOnAnInstrumentChannel, TheSynthesizerSoundsAsOnTheHostAndKeepsItsPointsThroughSaveAndOpen) {
    OpenInstrumentDriver("first.wav");
    NewSong();
    InsertRecord* insert = PutInstrument("VJ2");
    ASSERT_NE(insert, nullptr) << "the synthesizer is not on the channel";
    // Oscillators that start hard at each note, so both renders begin their waves alike.
    int32_t hard = 0;
    {
        pi::host::InstrumentHost steps(pi::kPolySynthId, 44100, kBlock, 2);
        ASSERT_TRUE(steps.Plugin().GetParameter(5)->ValueToStep(2.0f, hard));
    }
    InsertSendParameter(slot, insert, 5, hard, false, -1);

    const std::vector<Note> notes = {
        {3008, 0x90, 57, 100}, {3008, 0x90, 61, 90}, {3008, 0x90, 64, 80}, {9000, 0x80, 61, 64}};
    const int blocks = 40;
    const int64_t frames = kBlock * (blocks - 4);
    std::vector<uint8_t> hard_start;
    {
        pi::host::InstrumentHost h(pi::kPolySynthId, 44100, kBlock, 2);
        h.SetValue(5, 2.0f, plugins::kSourceNormal);
        hard_start = h.GetChunk();
    }
    const std::vector<float> first = PlayNotes("first.wav", notes, blocks);
    ExpectSameShape(first, HostedSynth(notes, hard_start, frames));

    // The edited sound given to the channel's instance, stored with the song, saved.
    const std::vector<uint8_t> chunk = EditedSynthChunk();
    insert = ReopenDriverOnSong();
    ASSERT_NE(insert, nullptr);
    ASSERT_EQ(insert->instance->SetChunk(chunk.data(), int32_t(chunk.size())), 0);

    ASSERT_TRUE(SaveAndReopenSong("synth.mzg"));
    auto* reopened = dynamic_cast<pi::PolySynthPlugin*>(ReopenedInstrument());
    ASSERT_NE(reopened, nullptr);
    // Every value and every point as saved: the reopened instance writes the same chunk.
    std::vector<uint8_t> again(pi::kPolySynthChunkSize);
    ASSERT_EQ(reopened->GetSettingsChunk(again.data()), pi::kPolySynthChunkSize);
    EXPECT_EQ(again, chunk);
    plugins::PolySynthVectorPoint points[plugins::kPolySynthPoints];
    reopened->CurrentPoints(points);
    EXPECT_NEAR(points[2].time, 300.0f, 10.0f);
    EXPECT_NEAR(points[2].padX, 0.6f, 0.01f);
    const std::vector<float> second = PlayNotes("second.wav", notes, blocks);
    ExpectSameShape(second, HostedSynth(notes, chunk, frames));
    EXPECT_NE(first, second);
}

} // namespace
} // namespace mizar::audio::inserttest
