// The scaffolding the instrument songs share: an instrument put on an instrument channel of a new
// song from the driver's plug-in list, notes queued on the channel as the Audio Object queues them
// and played through the "Wave File" device (its input silent), and the song saved with its
// instruments and opened again.
#pragma once

#include "../../audio_mixer_inserts/insert_fixture.h"
#include "pitch_measure.h"

#include "audio/engine/insert_slots.h"
#include "audio/engine/mix_channel.h"
#include "audio/engine/plugin_registry.h"
#include "audio/mixer/config_inserts.h"
#include "plugins/instruments/frontends/register.h"
#include "plugins/instruments/host/instrument_host.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <string>
#include <vector>

namespace mizar::audio::inserttest {

// A channel event `position` samples after the block the fixture starts queueing at.
struct SongNote {
    int32_t position;
    uint8_t status, key, velocity;
};

class InstrumentSongFixture : public InsertFixture {
protected:
    static void SetUpTestSuite() { plugins::instruments::RegisterInstrumentFrontEnds(); }

    void SetUp() override {
        InsertFixture::SetUp();
        // The device's input is silent: only the instruments sound.
        std::fill(input.begin(), input.end(), 0.0f);
        platform::WaveData w;
        w.rate = 44100;
        w.channels = 1;
        w.samples = {input};
        ASSERT_TRUE(platform::WaveFileWrite(dir.file("in.wav"), w, 32));
    }

    // Opens the driver on `output` with `channels` instrument channels in use.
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
    // An instrument's number in the driver's instrument list by the start of its short name, -1
    // when it is not listed.
    int InstrumentNumber(const std::string& name) const {
        const PluginListView l = SlotInstrumentList(slot);
        for (int i = 0; i < l.count; ++i)
            if (PluginDescriptorShortName(l.at(i)).rfind(name, 0) == 0)
                return int16_t(le16(l.at(i) + pdesc::kPosition));
        return -1;
    }
    // Makes instrument channel `n` a software one in use, as the driver reports it and an Audio
    // Object puts it in use.
    void UseInstrumentChannel(int n = 0) {
        platform::put_le32(Instrument(n) + chn::kDriverValue, 2u << 16);
        AudioObjectOn(Instrument(n));
    }
    // Puts the listed instrument `number` into the first slot of channel `n` (already in use);
    // answers its insert, null when there is none.
    InsertRecord* PutInstrumentNumber(int number, int n = 0) {
        EXPECT_NE(InsertSetPlugin(Instrument(n), number, 0, nullptr, true), nullptr);
        InsertRecord* insert = ChannelInsert(InstrumentState(n), 0, false);
        EXPECT_NE(insert, nullptr);
        EXPECT_TRUE(insert && insert->instance);
        return insert && insert->instance ? insert : nullptr;
    }
    // Puts the instrument of short name `name` on channel `n` of the song and answers its insert.
    InsertRecord* PutInstrument(const std::string& name, int n = 0) {
        const int number = InstrumentNumber(name);
        EXPECT_GE(number, 0) << name << " is not in the driver's list";
        if (number < 0 || !Instrument(n)) return nullptr;
        UseInstrumentChannel(n);
        AudioConfigApplyToDrivers(kFamily, 1, nullptr, 0);
        return PutInstrumentNumber(number, n);
    }

    // Starts the device, queues `notes` on channel `channel` from the block boundary `lead` blocks
    // ahead of where it plays (as the Audio Object stamps them, in samples since the audio start),
    // records `blocks` and answers the file's first channel.
    std::vector<float> PlayNotes(const std::string& output, const std::vector<SongNote>& notes, int blocks,
                                 int lead = 3, int16_t channel = 0) {
        AsioDriver& d = *driver;
        EXPECT_EQ(d.Start(), 0);
        d.Prepare();
        EXPECT_EQ(d.Resume(1), 0);
        const int64_t started = d.blocks_run.load();
        EXPECT_TRUE(WaitFor([&] { return d.blocks_run.load() > started; }));
        const int32_t base = (d.Position() / kBlock + lead) * kBlock;
        for (const SongNote& n : notes) {
            InstrumentChannelEvent e;
            e.position = base + n.position;
            e.status = n.status;
            e.data1 = n.key;
            e.data2 = n.velocity;
            EXPECT_EQ(d.QueueChannelEvent(kKindInstrument, channel, &e), 1);
        }
        return RecordBlocks(output, blocks);
    }
    // One key at velocity 100.
    std::vector<float> PlayNote(const std::string& output, uint8_t key, int blocks, int lead = 3,
                                int16_t channel = 0) {
        return PlayNotes(output, {{0, 0x90, key, 100}}, blocks, lead, channel);
    }
    // The chord of `keys` queued at the third block of the audio start before the device runs.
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
        return RecordBlocks(output, blocks);
    }

    // Opens the driver again on the song made so far (for editing its instruments before saving)
    // and answers the insert on the first channel.
    InsertRecord* ReopenDriverOnSong(int channels = 1) {
        OpenInstrumentDriver("unused.wav", channels);
        song::SetCurrentSong(song);
        AudioConfigApplyToDrivers(kFamily, 1, nullptr, 0);
        InsertRecord* insert = ChannelInsert(InstrumentState(), 0, false);
        EXPECT_TRUE(insert && insert->instance);
        return insert && insert->instance ? insert : nullptr;
    }
    // Stores the channels' instruments (`stored` of them) with the song, saves it as `file`,
    // closes everything, opens the file again and the driver on `output`. False when the song
    // could not be saved or opened.
    bool SaveAndReopenSong(const std::string& file, int stored = 1, const std::string& output = "second.wav",
                           int channels = 1) {
        EXPECT_EQ(AudioConfigStoreInserts(), stored);
        const std::string path = dir.file(file);
        const int written = song::file::SongFileWrite(song, path);
        EXPECT_EQ(written, 0);
        CloseDriver();
        song::ResetSongModel();
        if (written != 0) return false;
        int32_t error = 0;
        song = song::file::OpenSongFile(path, &error);
        EXPECT_NE(song, nullptr) << error;
        if (!song) return false;
        song::SetCurrentSong(song);
        OpenInstrumentDriver(output, channels);
        AudioConfigCheckAfterLoad(true, file.c_str());
        return true;
    }
    // The built-in instrument the reopened song made on channel `n`, null when there is none.
    plugins::BuiltinPlugin* ReopenedInstrument(int n = 0) const {
        InsertRecord* insert = ChannelInsert(InstrumentState(n), 0, false);
        auto* wrapper = insert ? dynamic_cast<hosting::BuiltinPluginWrapper*>(insert->instance) : nullptr;
        return wrapper ? wrapper->Plugin() : nullptr;
    }

    // The played output is the hosted one at one constant gain (the channel's pan and fader), from
    // where the device's file starts hearing the song's time.
    static void ExpectSameShape(const std::vector<float>& played, const std::vector<float>& hosted) {
        auto first_of = [](const std::vector<float>& x) {
            size_t i = 0;
            while (i < x.size() && x[i] == 0.0f)
                ++i;
            return i;
        };
        const size_t h0 = first_of(hosted), p0 = first_of(played);

        ASSERT_LT(h0, hosted.size()) << "the host heard nothing";
        ASSERT_LT(p0, played.size()) << "the channel heard nothing";
        // Aligned at the first sound; both render from the same control-block grid.
        const ptrdiff_t shift = ptrdiff_t(p0) - ptrdiff_t(h0);
        auto at = [&](size_t i) {
            const ptrdiff_t j = ptrdiff_t(i) + shift;
            return j >= 0 && size_t(j) < played.size() ? played[size_t(j)] : 0.0f;
        };
        size_t peak = h0;
        for (size_t i = h0; i < hosted.size(); ++i)
            if (std::fabs(hosted[i]) > std::fabs(hosted[peak])) peak = i;
        const double gain = double(at(peak)) / hosted[peak];
        EXPECT_GT(gain, 0.1);
        double worst = 0.0;
        size_t compared = 0;
        for (size_t i = h0; i < hosted.size() && ptrdiff_t(i) + shift < ptrdiff_t(played.size());
             ++i, ++compared)
            worst = std::max(worst, std::fabs(at(i) - gain * hosted[i]));
        EXPECT_GT(compared, (hosted.size() - h0) / 2);
        EXPECT_LT(worst, 1e-5 * std::fabs(hosted[peak])) << "gain " << gain << " shift " << shift;
    }

    static double PeriodFrequency(const std::vector<float>& x, size_t from, size_t n, double expected) {
        return test::InstrumentPeriodFrequency(x, from, n, expected);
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

private:
    // Records until `blocks` more blocks ran, closes the driver and answers its file's first channel.
    std::vector<float> RecordBlocks(const std::string& output, int blocks) {
        AsioDriver& d = *driver;
        const int64_t until = d.blocks_run.load() + blocks;
        EXPECT_TRUE(WaitFor([&] { return d.blocks_run.load() >= until; }));
        CloseDriver();
        platform::WaveData w;
        std::string error;
        EXPECT_TRUE(platform::WaveFileRead(dir.file(output), &w, &error)) << error;
        return w.samples.empty() ? std::vector<float>() : w.samples[0];
    }
};

} // namespace mizar::audio::inserttest
