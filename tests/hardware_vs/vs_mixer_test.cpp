// The recorder's mixer both ways: values the program changes go out in the next service pass,
// values changed on the recorder come back into the channel objects and the channel records.
#include "vs_mixer_fixture.h"

namespace {

TEST_F(VsMixerTest, AChangedLevelGoesOutOnceWithItsLastValue) {
    VsSimulator sim(VsModel::Vs880, 0x10);
    Ready(sim, VsModel::Vs880);
    ch[2]->SetLevel(64, 0);
    Pass(sim);
    ASSERT_EQ(sim.received.size(), 1u);
    EXPECT_EQ(sim.received[0], (Bytes{0xF0, 0x41, 0x10, 0x7C, 0x12, 0x02, 0x00, 0x02, 0x40, 0x3C, 0xF7}));
    EXPECT_EQ(sim.Peek(0x020002), 0x40);

    sim.received.clear();
    for (int v = 91; v <= 100; ++v)
        ch[5]->SetLevel(int16_t(v), 0);
    Passes(sim, 3);
    EXPECT_EQ(Sets(sim), (std::vector<Set>{{0x020005, {100}}}));

    sim.received.clear();
    ch[6]->SetLevel(0x1C8, 0); // the low byte, held to 7 bits
    Pass(sim);
    EXPECT_EQ(Sets(sim), (std::vector<Set>{{0x020006, {127}}}));

    sim.received.clear();
    ch[5]->SetLevel(100, 0); // as sent
    ch[2]->SetPan(0);        // pans run from 1
    Passes(sim, 3);
    EXPECT_EQ(Sets(sim), (std::vector<Set>{{0x020062, {1}}}));
}

TEST_F(VsMixerTest, ChangesWaitForRecognitionAndACompletePlaylist) {
    VsSimulator sim(VsModel::Vs880, 0x10);
    Ready(sim, VsModel::Vs880);
    d->transfer_state = -1; // a read under way
    ch[0]->SetLevel(30, 0);
    d->SetOutputLevel(0, 90);
    Passes(sim, 5);
    EXPECT_TRUE(Sets(sim).empty());
    d->transfer_state = 1;
    Passes(sim, 3);
    EXPECT_EQ(Sets(sim), (std::vector<Set>{{0x020000, {30}}, {0x020018, {90}}, {0x02040A, {1}}}));

    // A recorder that never answered its identity gets no mixer values at all.
    VsSimulator quiet(VsModel::Vs880Ex);
    quiet.silent = true;
    ReleaseVsDevice(VsModel::Vs880);
    Make(VsModel::Vs880Ex);
    auto* c = static_cast<VsChannelObject*>(d->CreateTrackChannel(0));
    c->SetLevel(50, 0);
    Passes(quiet, 5);
    EXPECT_TRUE(Sets(quiet).empty());
    EXPECT_NE(d->pending_changes & kVsChangeLevel, 0u);
}

TEST_F(VsMixerTest, AFaderMovedOnTheRecorderReachesTheChannelRecordWithoutAnEcho) {
    VsSimulator sim(VsModel::Vs880, 0x10);
    Ready(sim, VsModel::Vs880);
    sim.Move(0x020003, 100);
    sim.Move(0x020061, 20);
    sim.Move(0x020358 + 4, 77); // track 5's send to bus 1
    sim.Move(0x020008, 99);     // no track 9 on this model
    Passes(sim, 5);
    EXPECT_EQ(ch[3]->level, 100);
    EXPECT_EQ(ch[3]->level_received, 100);
    EXPECT_EQ(ch[1]->pan_received, 20);
    EXPECT_EQ(ch[4]->send_level[1], 77);
    EXPECT_EQ(records, (std::vector<Record>{{0, 3, 7, 100}, {0, 1, 10, 20}, {0, 4, 29, 77}}));
    ch[3]->SetLevel(ch[3]->level, 0); // any mixer flag makes the pass look at every value
    Passes(sim, 3);
    EXPECT_TRUE(Sets(sim).empty());
}

TEST_F(VsMixerTest, OneBlockAnswerSetsEveryTrackAndNothingBeyondTheChannels) {
    VsSimulator sim(VsModel::Vs1680);
    SimSong s;
    for (int t = 0; t < 16; ++t) {
        sim.Poke(0x020620 + uint32_t(t), {uint8_t(10 + t)});
        sim.Poke(0x020240 + uint32_t(t), {uint8_t(40 + t)}); // Q of EQ index 1
    }
    sim.Poke(0x021055, {88});  // output pair 1
    sim.Poke(0x021122, {111}); // master
    Ready(sim, VsModel::Vs1680, 12);
    ASSERT_EQ(ch.size(), 12u);
    for (int t = 0; t < 12; ++t) {
        EXPECT_EQ(ch[size_t(t)]->level, 10 + t);
        EXPECT_EQ(ch[size_t(t)]->level_sent, 10 + t);
        EXPECT_EQ(ch[size_t(t)]->q[1], 40 + t);
    }
    EXPECT_EQ(d->pair_level[1], 88);
    EXPECT_EQ(d->master_left, 111);
    EXPECT_EQ(d->master_right_sent, 111);
}

TEST_F(VsMixerTest, TheReadAsksForEveryMixerValueAndHandsThemToTheRecords) {
    VsSimulator sim(VsModel::Vs880);
    for (int t = 0; t < 8; ++t)
        sim.Poke(0x020000 + uint32_t(t), {uint8_t(100 + t)});
    Make(VsModel::Vs880);
    std::vector<Record> got;
    d->mixer_record = [&](int kind, int index, int controller, int value) {
        got.emplace_back(kind, index, controller, value);
    };
    Recognise(sim);
    for (int t = 0; t < 8; ++t)
        d->CreateTrackChannel(int16_t(t));
    SimSong song;
    song.vtracks.assign(8, 0);
    sim.LoadSong(song);
    RequestVsSong(*d);
    Passes(sim, 200);
    // The level block comes twice on this model (its own 8-byte request and the mixer's).
    int levels = 0, masters = 0;
    for (const Record& r : got) {
        if (std::get<0>(r) == 0 && std::get<2>(r) == 7) {
            EXPECT_EQ(std::get<3>(r), 100 + std::get<1>(r));
            ++levels;
        }
        if (std::get<0>(r) == 4) ++masters;
    }
    EXPECT_EQ(levels, 16);
    EXPECT_EQ(masters, 2); // index 0 and 1, once
    // Every track's EQ index 1 Q was asked for as one block of the track count.
    int h = d->header_length();
    bool asked = false;
    for (const Bytes& m : sim.received)
        if (m[size_t(h - 4)] == kVsDataRequest && VsAddressOf(m.data() + h - 3) == 0x020150)
            asked = VsUnpack7(m.data() + h, 3) == 8;
    EXPECT_TRUE(asked);
}

TEST_F(VsMixerTest, MasterAndOutputPairsSendLevelAndBalance) {
    struct Case {
        int left, right, balance;
    };
    for (Case c : {Case{80, 120, 85}, Case{100, 50, 33}, Case{70, 70, 64}, Case{0, 0, 64}, Case{0, 127, 127}})
        EXPECT_EQ(VsBalanceOf(c.left, c.right), c.balance) << c.left << " " << c.right;

    VsSimulator sim(VsModel::Vs880, 0x10);
    Ready(sim, VsModel::Vs880);
    d->SetOutputLevel(0, 80);
    d->SetOutputLevel(1, int32_t(120u << 24)); // levels in the top byte
    d->SetBusLevel(1, 100, 50);
    d->SetBusLevel(7, 100, 50); // no such pair
    Pass(sim);
    EXPECT_EQ(Sets(sim),
              (std::vector<Set>{{0x020416, {100}}, {0x020418, {33}}, {0x020018, {120}}, {0x02040A, {85}}}));
    sim.received.clear();
    d->SetOutputLevel(0, 120);
    Pass(sim);
    EXPECT_EQ(Sets(sim), (std::vector<Set>{{0x020018, {120}}, {0x02040A, {64}}}));
}

TEST_F(VsMixerTest, StripBandsSendTheirEqValuesAndOffSendsUnityGain) {
    VsSimulator sim(VsModel::Vs880, 0x10);
    Ready(sim, VsModel::Vs880);
    VsChannelObject& c = *ch[1];
    ASSERT_EQ(c.Op10(0, 2, 70), 0); // gain of strip band 0, EQ index 0
    Pass(sim);
    EXPECT_EQ(Sets(sim), (std::vector<Set>{{0x020079, {1}}, {0x020171, {70}}}));
    sim.received.clear();
    c.Op10(0, 3, 1);
    Pass(sim);
    c.Op10(0, 2, 80); // stored while off
    Pass(sim);
    c.Op10(0, 3, 0);
    Pass(sim);
    EXPECT_EQ(Sets(sim), (std::vector<Set>{{0x020171, {64}}, {0x020171, {80}}}));

    // Band 2 moved to EQ index 1: frequency, Q and gain go to index 1's addresses.
    sim.received.clear();
    c.Op10(2, 4, 1);
    c.Op10(2, 0, 33);
    c.Op10(2, 1, 5);
    c.Op10(2, 2, 60);
    Pass(sim);
    EXPECT_EQ(Sets(sim), (std::vector<Set>{{0x020141, {33}}, {0x020151, {5}}, {0x020149, {60}}}));
    EXPECT_EQ(c.Op10(3, 0, 1), -1);
    EXPECT_EQ(c.Op10(0, 4, 3), -1);

    // The strip binding passes only what changed, and a new selection first zeroes the old gain.
    sim.received.clear();
    const int32_t values[4] = {33, 5, 60, 0};
    EXPECT_EQ(VsStripEqBind(c, 2, 1, values), 0);
    Pass(sim);
    EXPECT_TRUE(Sets(sim).empty()) << "the same values as set above";
    EXPECT_EQ(VsStripEqBind(c, 2, 2, values), 0);
    Pass(sim);
    EXPECT_EQ(Sets(sim), (std::vector<Set>{{0x020149, {64}}, {0x020111, {33}}, {0x020129, {60}}}));
}

TEST_F(VsMixerTest, TheFamilysEqStatesBindTheStripBandsAndPassTheirChanges) {
    VsSimulator sim(VsModel::Vs880, 0x10);
    Ready(sim, VsModel::Vs880);
    ASSERT_EQ(d->OpenDevice(), 0);
    audio::AudioDriverSlot* slot = audio::AudioDriverSlotByFamily(audio::kFamilyVs);
    ASSERT_EQ(slot->eq_state, &VsStripEqState);
    EXPECT_TRUE(slot->forbids_orphans);
    audio::AudioChannelState track;
    track.track_channel = ch[1];
    audio::AudioSubState st;
    st.owner = &track;
    st.index = 0;
    st.kind = 2;
    // Strip band 0 as "Parametric": EQ index 1, with its frequency, Q and gain; index 0, which
    // the band drove before, goes to unity gain.
    uint8_t band[32] = {};
    band[17] = 1, band[19] = 40, band[21] = 10, band[23] = 70, band[25] = 0;
    EXPECT_EQ(VsStripEqState(slot, &st, band), 1);
    ASSERT_NE(st.param, nullptr);
    Pass(sim);
    EXPECT_EQ(Sets(sim),
              (std::vector<Set>{
                  {0x020079, {1}}, {0x020171, {64}}, {0x020141, {40}}, {0x020151, {10}}, {0x020149, {70}}}));
    // Changes come through the state's parameter callback; an unchanged value sends nothing.
    sim.received.clear();
    st.param(reinterpret_cast<intptr_t>(&st), 2, 80, 80 << 24);
    st.param(reinterpret_cast<intptr_t>(&st), 0, 40, 40 << 24);
    Pass(sim);
    EXPECT_EQ(Sets(sim), (std::vector<Set>{{0x020149, {80}}}));
    sim.received.clear();
    st.param(reinterpret_cast<intptr_t>(&st), 3, 1, 1 << 24); // bypassed: unity gain
    Pass(sim);
    EXPECT_EQ(Sets(sim), (std::vector<Set>{{0x020149, {64}}}));
    st.param(reinterpret_cast<intptr_t>(&st), 3, 0, 0);
    Pass(sim);
    // A band that goes leaves its EQ index at unity gain; a state of no recorder track is refused.
    sim.received.clear();
    EXPECT_EQ(VsStripEqState(slot, &st, nullptr), 0);
    EXPECT_EQ(st.param, nullptr);
    Pass(sim);
    EXPECT_EQ(Sets(sim), (std::vector<Set>{{0x020149, {64}}}));
    audio::AudioChannelState other;
    st.owner = &other;
    EXPECT_EQ(VsStripEqState(slot, &st, band), 0);
    slot->eq_state = nullptr;
    slot->forbids_orphans = false;
}

TEST_F(VsMixerTest, SendSlotsRouteToBusesAndSendTheirLevels) {
    VsSimulator sim(VsModel::Vs880, 0x10);
    Ready(sim, VsModel::Vs880);
    VsChannelObject& c = *ch[2];
    EXPECT_EQ(c.SetSendLevel(0, 50), 0); // no bus yet: ignored
    EXPECT_EQ(c.SetSendRoute(0, 1, 0), 0);
    EXPECT_EQ(c.SetSendLevel(0, 90), 0);
    EXPECT_EQ(c.SetSendRoute(5, 1, 0), -1);
    Pass(sim);
    // The send switch goes out at once, then both buses' levels (sent values were forgotten).
    EXPECT_EQ(Sets(sim), (std::vector<Set>{{0x020342, {1}}, {0x020312, {0}}, {0x02035A, {90}}}));
}

TEST_F(VsMixerTest, ValuesLandAtEachModelsAddresses) {
    VsSimulator sim(VsModel::Vs1680);
    Ready(sim, VsModel::Vs1680);
    ch[15]->SetLevel(3, 0);
    ch[15]->SetSendRoute(1, 3, 0);
    ch[15]->SetSendLevel(1, 9);
    d->SetBusLevel(3, 40, 40);
    Pass(sim);
    std::vector<Set> sets = Sets(sim);
    ASSERT_GE(sets.size(), 4u);
    EXPECT_EQ(sets.front(), (Set{0x020D4F, {1}}));
    EXPECT_EQ(sim.Peek(0x02062F), 3);
    EXPECT_EQ(sim.Peek(0x020D6F), 9);
    EXPECT_EQ(sim.Peek(0x021101), 40);
    EXPECT_EQ(sim.Peek(0x021102), 64);
}

} // namespace
