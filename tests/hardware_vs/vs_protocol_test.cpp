// The VS recorder protocol against a simulated recorder on the virtual MIDI ports.
#include <gtest/gtest.h>

#include "vs_fixture.h"

namespace {

TEST(VsNumbers, ChecksumGroupsAndAddresses) {
    const uint8_t set[] = {0x01, 0x02, 0x03, 0x7F};
    // The sum 01 + 02 + 03 + 7F is 133, which leaves 5 modulo 128, and 128 - 5 = 0x7B.
    EXPECT_EQ(RolandChecksum(set, 4), 0x7B);
    uint8_t pos[4];
    // 1000000 / 16 = 62500 = 3 x 16384 + 104 x 128 + 36, hence 00 03 68 24. The round trip is
    // exact only because the position is a multiple of 16.
    VsPackPosition(pos, 1000000);
    EXPECT_EQ(Bytes(pos, pos + 4), (Bytes{0x00, 0x03, 0x68, 0x24}));
    EXPECT_EQ(VsUnpackPosition(pos), 1000000u);
    struct {
        Bytes in;
        int32_t value;
    } signed14[] = {{{0x7F, 0x7F}, -1}, {{0x40, 0x00}, -8192}, {{0x3F, 0x7F}, 8191}, {{0x00, 0x05}, 5}};
    for (auto& c : signed14)
        EXPECT_EQ(VsUnpackSigned14(c.in.data()), c.value);
    struct {
        Bytes from;
        uint32_t add;
        // Address bytes hold 7 bits, so a carry happens at 0x80: 00 7F 70 plus 0x10 ripples
        // through two bytes to 01 00 00. The last case, 0x10 + 40 = 0x38, stays within its byte.
        Bytes to;
    } carries[] = {{{0x00, 0x00, 0x7F}, 1, {0x00, 0x01, 0x00}},
                   {{0x00, 0x7F, 0x70}, 0x10, {0x01, 0x00, 0x00}},
                   {{0x02, 0x04, 0x10}, 40, {0x02, 0x04, 0x38}}};
    for (auto& c : carries) {
        Bytes a = c.from;
        VsAdvanceAddress(a.data(), c.add);
        EXPECT_EQ(a, c.to);
    }
}

TEST_F(VsTest, NewDeviceAsksForIdentityAndLearnsTheDeviceIdOfEachModel) {
    struct Case {
        // The VS-880 has a one-byte model id and the other two have two bytes, which moves
        // everything after it by one. The checksum covers only address and data, so it is the same
        // for the three models.
        VsModel model;
        Bytes data_set;
        Bytes command0;
    } cases[] = {
        {VsModel::Vs880, {0xF0, 0x41, 0x10, 0x7C, 0x12, 0x01, 0x02, 0x03, 0x7F, 0x7B, 0xF7},
         {0xF0, 0x41, 0x10, 0x7C, 0x12, 0x05, 0x00, 0x00, 0x00, 0x7B, 0xF7}},
        {VsModel::Vs880Ex, {0xF0, 0x41, 0x10, 0x00, 0x14, 0x12, 0x01, 0x02, 0x03, 0x7F, 0x7B, 0xF7},
         {0xF0, 0x41, 0x10, 0x00, 0x14, 0x12, 0x05, 0x00, 0x00, 0x00, 0x7B, 0xF7}},
        {VsModel::Vs1680, {0xF0, 0x41, 0x10, 0x00, 0x0E, 0x12, 0x01, 0x02, 0x03, 0x7F, 0x7B, 0xF7},
         {0xF0, 0x41, 0x10, 0x00, 0x0E, 0x12, 0x05, 0x00, 0x00, 0x00, 0x7B, 0xF7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(VsModelInfoOf(c.model).name);
        VsSimulator sim(c.model, 0x10);
        Make(c.model);
        // Cleared so that the 1 expected below can only come from the recognition in this round.
        audio::AudioConfigUpdateLevel() = 0;
        // Queued before the recorder is known: it waits, and goes out with the learnt id.
        ASSERT_EQ(VsSendDataSetByte(*d, 0x010203, 0x7F), 0);
        Passes(sim, 6);
        ASSERT_TRUE(d->recognised);
        EXPECT_EQ(d->device_id, 0x10);
        EXPECT_EQ(audio::AudioConfigUpdateLevel(), 1);
        ASSERT_GE(sim.received.size(), 4u);
        // The first two messages go to device 7F, which addresses any device, because the
        // recorder's own id isn't known yet. The queued data set follows with the learnt id 0x10.
        EXPECT_EQ(sim.received[0], (Bytes{0xF0, 0x7F, 0x7F, 0x06, 0x01, 0xF7}));
        EXPECT_EQ(sim.received[1], (Bytes{0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}));
        EXPECT_EQ(sim.received[2], c.data_set);
        EXPECT_EQ(sim.received[3], c.command0);
        // The simulator's memory is indexed by the 7-bit address made linear: 01 02 03 is 1 x
        // 16384 + 2 x 128 + 3 = 0x4103.
        EXPECT_EQ(sim.memory[0x4103], 0x7F);
        ReleaseVsDevice(c.model);
    }
}

TEST_F(VsTest, AnIdentityReplyWithTheWrongByte7IsRefused) {
    for (VsModel m : {VsModel::Vs880, VsModel::Vs880Ex, VsModel::Vs1680}) {
        VsSimulator sim(m);
        // Recognition has to depend on what the reply contains, not just on one having arrived.
        sim.wrong_identity_byte7 = true;
        Make(m);
        Passes(sim, 6);
        EXPECT_FALSE(d->recognised) << VsModelInfoOf(m).name;
        ReleaseVsDevice(m);
    }
}

TEST_F(VsTest, WithoutAnAnswerTheIdentityRequestIsSentAgainAfter5sOr30sAfterPreferences) {
    VsSimulator sim(VsModel::Vs880);
    sim.silent = true;
    Make(VsModel::Vs880);
    // Answer 2 to the first alert opens the preferences page and stretches the next wait to 30 s;
    // answer 1 serves the second alert.
    app::AlertTestAnswers({2, 1});
    Pass(sim); // MMC stop and identity request
    ASSERT_EQ(sim.received.size(), 2u);
    Pass(sim, 4960);
    EXPECT_EQ(app::AlertTestLog().size(), 0u);
    Pass(sim, 40); // 5 s since it went out
    ASSERT_EQ(app::AlertTestLog().size(), 1u);
    EXPECT_EQ(AlertLines(app::AlertTestLog()[0]).substr(0, 30), "No Roland VS-880 recognized!|I");
    EXPECT_EQ(app::LastPreferencesPageRequested(), 6);
    Pass(sim);
    ASSERT_EQ(sim.received.size(), 3u);
    EXPECT_EQ(sim.received[2], (Bytes{0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}));
    // 29900 ms and then 100 ms check both sides of the 30 s limit, as 4960 and 40 do for the 5 s
    // one.
    Pass(sim, 29900);
    EXPECT_EQ(app::AlertTestLog().size(), 1u);
    Pass(sim, 100);
    EXPECT_EQ(app::AlertTestLog().size(), 2u);
    // An answer now brings the recognised alert, since the user answered the other one.
    sim.silent = false;
    Passes(sim, 4);
    EXPECT_TRUE(d->recognised);
    ASSERT_EQ(app::AlertTestLog().size(), 3u);
    EXPECT_EQ(AlertLines(app::AlertTestLog()[2]), "Roland VS-880 recognized!");
}

TEST_F(VsTest, ChecksumErrorsRetryAndTheThirdPushesError123) {
    VsSimulator sim(VsModel::Vs880);
    Make(VsModel::Vs880);
    Recognise(sim);
    int replies = 0;
    d->handlers.reply = [&](VsRecorderDevice&, VsRequest&) { ++replies; };
    sim.memory[0x4103] = 9;
    // Three damaged answers and then a good one: the request goes out four times but the handler
    // must run once, with the good data only.
    sim.bad_checksums = 3;
    VsSendDataRequest(*d, 0x010203, 1);
    app::AlertTestAnswers({2}); // No Message
    Passes(sim, 10);
    EXPECT_EQ(replies, 1);
    EXPECT_EQ(sim.received.size(), 4u); // three answers were damaged
    EXPECT_EQ(AlertsWith("A lot of data checksum errors"), 1);
    // "No Message" holds for later runs of errors.
    sim.bad_checksums = 4;
    VsSendDataRequest(*d, 0x010203, 1);
    Passes(sim, 12);
    EXPECT_EQ(replies, 2);
    EXPECT_EQ(AlertsWith("A lot of data checksum errors"), 1);
}

TEST_F(VsTest, AnAnswerOverSeveralDataSetsFillsOneReplyAndTheAddressIsRestored) {
    VsSimulator sim(VsModel::Vs1680);
    Make(VsModel::Vs1680);
    Recognise(sim);
    // The 40 bytes come as data sets of 16, 16 and 8.
    sim.data_set_bytes = 16;
    // The values 0, 3, 6 up to 117 are all different, so a part stored at the wrong place shows
    // up.
    for (uint32_t i = 0; i < 40; ++i)
        sim.memory[0x8000 + i] = uint8_t(i * 3 & 0x7F); // 02 00 00 on
    Bytes got;
    Bytes address;
    d->handlers.reply = [&](VsRecorderDevice& dev, VsRequest& r) {
        got.assign(r.reply.begin() + dev.header_length(), r.reply.begin() + r.received);
        // On the VS-1680 the address sits at bytes 6 to 8, after the two-byte model id. The
        // handler must see the address that was asked for, not the one the collection had moved on
        // to.
        address.assign(r.message.begin() + 6, r.message.begin() + 9);
    };
    VsSendDataRequest(*d, 0x020000, 40);
    Passes(sim, 5);
    ASSERT_EQ(got.size(), 40u);
    for (uint32_t i = 0; i < 40; ++i)
        EXPECT_EQ(got[i], uint8_t(i * 3 & 0x7F));
    EXPECT_EQ(address, (Bytes{0x02, 0x00, 0x00}));
    EXPECT_TRUE(d->queue.empty());
}

TEST_F(VsTest, QueueReplacesRepeatedValuesAndOverviewFetchesYield) {
    VsSimulator sim(VsModel::Vs880);
    Make(VsModel::Vs880);
    Recognise(sim);
    VsSendDataSetByte(*d, 0x020001, 10);
    VsSendDataSetByte(*d, 0x020001, 90); // before the first went out: replaces it
    VsSendDataSetByte(*d, 0x020002, 20);
    Passes(sim, 2);
    ASSERT_EQ(sim.received.size(), 2u);
    EXPECT_EQ(sim.received[0][8], 90);
    EXPECT_EQ(sim.received[1][8], 20);

    // An overview fetch queued first lets a later data request go ahead.
    const uint8_t params[] = {0, 0, 0};
    // The tag 'B' marks an overview fetch, and only its tag makes it give way. Nothing has been
    // sent yet, so the later request can still be put in front.
    VsSendCommandBlock(*d, 0x33, params, 3, 20, 'B');
    VsSendDataRequest(*d, 0x000648, 4);
    ASSERT_EQ(d->queue.size(), 2u);
    EXPECT_EQ(d->queue.front().tag, 0);
    EXPECT_EQ(d->queue.back().tag, 'B');
    // A second overview fetch goes behind the first.
    VsSendCommandBlock(*d, 0x34, params, 3, 20, 'B');
    // Byte 8 is the command number on the VS-880. Fetches keep their own order, so 0x34 ends up
    // last.
    EXPECT_EQ(d->queue.back().message[8], 0x34);
}

TEST_F(VsTest, WhileTheSongPlaysRequestsWaitAndDataSetsGoOut) {
    VsSimulator sim(VsModel::Vs880);
    Make(VsModel::Vs880);
    Recognise(sim);
    g_playing = true;
    // This request is queued first, yet both data sets must overtake it: it needs an answer and
    // waits for the song to stop.
    VsSendDataRequest(*d, 0x000648, 4);
    VsSendDataSetByte(*d, 0x020001, 33); // a fader move
    VsSendDataSetByte(*d, 0x020002, 44);
    Passes(sim, 4);
    ASSERT_EQ(sim.received.size(), 2u);
    EXPECT_EQ(sim.received[0][4], kVsDataSet);
    EXPECT_EQ(sim.received[1][4], kVsDataSet);
    g_playing = false;
    Passes(sim, 60); // 1.8 s after the stop
    EXPECT_EQ(sim.received.size(), 2u);
    // Ten more passes of 30 ms make 2.1 s, just past the two-second hold.
    Passes(sim, 10);
    ASSERT_EQ(sim.received.size(), 3u);
    EXPECT_EQ(sim.received[2][4], kVsDataRequest);
    // A start request marked by the transport holds again for two seconds.
    midi::TransportStartMark() = 1;
    VsSendDataRequest(*d, 0x000648, 4);
    Passes(sim, 60);
    EXPECT_EQ(sim.received.size(), 3u);
    Passes(sim, 10);
    EXPECT_EQ(sim.received.size(), 4u);
}

TEST_F(VsTest, ErrorRepliesShowTheirTextAndContinueOrAbort) {
    VsSimulator sim(VsModel::Vs880);
    Make(VsModel::Vs880);
    Recognise(sim);
    // The reply is given as its type, its code and its packets; 0x41 with code 5 is an error
    // reply. The alert's $05000022 is the command address 05 00 00 followed by the command number
    // 0x22.
    sim.command_replies.push_back({0x41, 5, {}});
    const uint8_t p = 1;
    VsSendCommandBlock(*d, 0x22, &p, 1, 0, kVsCommandTag);
    app::AlertTestAnswers({1}); // Continue
    Passes(sim, 3);
    ASSERT_EQ(AlertsWith("VS Response Error 5."), 1);
    EXPECT_EQ(AlertsWith("(Command Rejected (song protected))|($05000022)"), 1);
    // Continue drops the rejected command without sending it again; a Busy reply is handled
    // differently, by a retry.
    EXPECT_TRUE(d->queue.empty());

    sim.command_replies.push_back({0x41, 3, {}});
    VsSendCommandBlock(*d, 0x23, &p, 1, 0, kVsCommandTag);
    VsSendDataRequest(*d, 0x000648, 4);
    VsSendDataRequest(*d, 0x000649, 4);
    app::AlertTestAnswers({2}); // Abort
    Passes(sim, 3);
    EXPECT_EQ(AlertsWith("(Illegal Command)"), 1);
    // Abort empties the whole queue, including the two data requests that were never sent.
    EXPECT_TRUE(d->queue.empty());
}

TEST_F(VsTest, BusyWhileStoppedShowsOnlyAfterOneSecond) {
    VsSimulator sim(VsModel::Vs880);
    Make(VsModel::Vs880);
    Recognise(sim);
    sim.busy = true;
    VsSendCommandBlock(*d, 0x22, nullptr, 0, 0, kVsCommandTag);
    Passes(sim, 2); // sent, answered Busy
    app::AlertTestAnswers({1});
    Passes(sim, 25); // 750 ms
    EXPECT_EQ(AlertsWith("(Busy)"), 0);
    // Cleared before the alert appears, so that the retry after Continue is accepted. The two
    // messages counted at the end are the first try and that retry.
    sim.busy = false;
    Passes(sim, 10);
    EXPECT_EQ(AlertsWith("(Busy)"), 1);
    // Continue retries a Busy request.
    Passes(sim, 4);
    EXPECT_TRUE(d->queue.empty());
    EXPECT_EQ(sim.received.size(), 2u);
}

TEST_F(VsTest, BusyWhilePlayingRetriesSilentlyAndSilenceAsksWhetherToGoOn) {
    VsSimulator sim(VsModel::Vs880Ex);
    Make(VsModel::Vs880Ex);
    Recognise(sim);
    sim.busy = true;
    VsSendCommandBlock(*d, 0x22, nullptr, 0, 0, kVsCommandTag);
    Passes(sim, 2);
    // Playback starts after the Busy reply but before its second has passed, which turns the alert
    // into a silent retry.
    g_playing = true;
    sim.busy = false;
    Passes(sim, 3);
    EXPECT_EQ(app::AlertTestLog().size(), 0u);
    ASSERT_EQ(d->queue.size(), 1u); // re-armed, and held while the song plays
    EXPECT_EQ(d->queue.front().state, 0);
    g_playing = false;
    // 72 passes of 30 ms are 2.16 s, enough to outlast the two-second hold.
    Passes(sim, 72); // the hold after the stop, then sent again
    EXPECT_TRUE(d->queue.empty());

    sim.silent = true;
    VsSendDataRequest(*d, 0x000648, 4);
    VsSendDataRequest(*d, 0x000649, 4);
    app::AlertTestAnswers({1, 2}); // Continue, then Abort
    Passes(sim, 40, 30);           // 1.2 s: one time-out
    EXPECT_EQ(AlertsWith("MIDI communication problems"), 1);
    // Continue keeps both requests, so the same silence runs into a second time-out, and Abort
    // then clears them.
    EXPECT_EQ(d->queue.size(), 2u);
    Passes(sim, 40, 30);
    EXPECT_EQ(AlertsWith("MIDI communication problems"), 2);
    EXPECT_TRUE(d->queue.empty());
}

TEST_F(VsTest, AnOverlongMessageIsDroppedAndTheNextOneIsRead) {
    VsSimulator sim(VsModel::Vs880);
    Make(VsModel::Vs880);
    Recognise(sim);
    std::vector<Bytes> changes;
    // This handler gets data sets that answer no request, such as a control moved on the recorder.
    d->handlers.parameter_change = [&](VsRecorderDevice&, const uint8_t* m, int n) { changes.emplace_back(m, m + n); };
    // 690 data bytes plus the 8-byte header, checksum and F7 make the 700. The short message right
    // behind shows that the reader finds the next start after a drop.
    Bytes data(690, 0x11);
    sim.SendDataSet(0x8001, data); // 700 bytes on the wire
    sim.SendDataSet(0x8002, {0x55});
    Passes(sim, 2);
    EXPECT_EQ(AlertsWith("VS Message is too long!"), 1);
    EXPECT_EQ(d->oversize_drops, 1u);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0][8], 0x55);
    // A damaged parameter change is not applied.
    sim.Send(sim.DataSet(0x8003, {0x66}, true));
    Passes(sim, 2);
    EXPECT_EQ(changes.size(), 1u);
}

TEST_F(VsTest, PacketsOfACommandCollectOneAtATime) {
    VsSimulator sim(VsModel::Vs880);
    Make(VsModel::Vs880);
    Recognise(sim);
    // One command is answered by three packets. The handler runs once for each, and the request
    // must stay queued until the last. In the expected bytes the tag and the track come first,
    // then a two-byte packet number counting from 0.
    sim.command_replies.push_back({'D', 0, {{1, 2, 3}, {4, 5, 6}, {7}}});
    std::vector<Bytes> packets;
    d->handlers.reply = [&](VsRecorderDevice& dev, VsRequest& r) {
        int h = dev.header_length();
        packets.emplace_back(r.reply.begin() + h, r.reply.begin() + r.received);
    };
    const uint8_t track = 3;
    VsSendCommandBlock(*d, 0x40, &track, 1, 12, 'D');
    Passes(sim, 3);
    ASSERT_EQ(packets.size(), 3u);
    EXPECT_EQ(packets[0], (Bytes{'D', 3, 0, 0, 1, 2, 3}));
    EXPECT_EQ(packets[1], (Bytes{'D', 3, 0, 1, 4, 5, 6}));
    EXPECT_EQ(packets[2], (Bytes{'D', 3, 0, 2, 7}));
    EXPECT_TRUE(d->queue.empty());
}

TEST_F(VsTest, LimitsRefuseWhatDoesNotFit) {
    Make(VsModel::Vs880);
    uint8_t data[120] = {};
    EXPECT_EQ(VsSendDataSet(*d, 0x020000, 100, data), 0);
    EXPECT_EQ(VsSendDataSet(*d, 0x020000, 101, data), kVsParamError);
    // The command number takes one of the VS-880's 100 data bytes, which leaves 99 for parameters.
    // The VS-1680 allows 101 data bytes.
    EXPECT_EQ(VsSendCommandBlock(*d, 1, data, 99, 0, kVsCommandTag), 0);
    EXPECT_EQ(VsSendCommandBlock(*d, 1, data, 100, 0, kVsCommandTag), kVsParamError);
    ReleaseVsDevice(VsModel::Vs880);
    Make(VsModel::Vs1680);
    EXPECT_EQ(VsSendDataSet(*d, 0x020000, 101, data), 0);
    EXPECT_EQ(VsSendDataSet(*d, 0x020000, 102, data), kVsParamError);
    // The error ring keeps 15 and counts what it refuses.
    const uint8_t addr[4] = {0x05, 0x00, 0x00, 0x22};
    int stored = 0;
    // Of 20 pushes the first 15 are kept and 5 refused: a full ring turns new errors away and
    // doesn't overwrite old ones.
    for (int i = 0; i < 20; ++i)
        stored += VsPushError(*d, uint8_t(2 + i % 3), addr) ? 1 : 0;
    EXPECT_EQ(stored, 15);
    EXPECT_EQ(d->errors.refused, 5u);
    // The four address bytes are joined as plain 8-bit bytes here, not as 7-bit groups.
    EXPECT_EQ(d->errors.entries[0].address, 0x05000022u);
}

} // namespace
