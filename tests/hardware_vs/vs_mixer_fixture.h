#pragma once
// The mixer and effect tests' fixture: a recognised recorder whose song was read, with channel
// objects for its tracks, and the data sets the program sent.
#include <gtest/gtest.h>

#include <tuple>

#include "hardware/vs/vs_mixer.h"
#include "hardware/vs/vs_song.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "vs_fixture.h"

namespace {

using vstest::SimSong;
using Record = std::tuple<int, int, int, int>; // kind, index, controller, value
using Set = std::pair<uint32_t, Bytes>;        // byte-wise address, data

class VsMixerTest : public VsTest {
protected:
    void SetUp() override {
        VsTest::SetUp();
        ASSERT_NE(song::CreateNewSong(128 * 1024), nullptr);
    }
    void TearDown() override {
        song::ResetSongModel();
        VsTest::TearDown();
    }
    // A recognised recorder with `channels` channel objects whose song was read.
    void Ready(VsSimulator& sim, VsModel m, int channels = -1) {
        Make(m);
        d->mixer_record = [this](int kind, int index, int controller, int value) {
            records.emplace_back(kind, index, controller, value);
        };
        Recognise(sim);
        if (channels < 0) channels = d->track_count;
        for (int t = 0; t < channels; ++t)
            ch.push_back(static_cast<VsChannelObject*>(d->CreateTrackChannel(int16_t(t))));
        SimSong s;
        s.vtracks.assign(d->track_count, 0);
        sim.LoadSong(s);
        ASSERT_EQ(app::VsHooks().read_song(nullptr, 0), 1);
        Passes(sim, 200);
        ASSERT_EQ(d->transfer_state, 1);
        sim.received.clear();
        records.clear();
    }
    // The data sets the program sent, other than command blocks.
    std::vector<Set> Sets(const VsSimulator& sim) const {
        std::vector<Set> out;
        int h = d->header_length();
        for (const Bytes& m : sim.received) {
            if (m.size() < size_t(h) + 2 || m[1] != kRolandId || m[size_t(h - 4)] != kVsDataSet) continue;
            uint32_t a = VsAddressOf(m.data() + h - 3);
            if (a == kVsCommandAddress) continue;
            out.emplace_back(a, Bytes(m.begin() + h, m.end() - 2));
        }
        return out;
    }
    std::vector<VsChannelObject*> ch;
    std::vector<Record> records;
};

} // namespace
