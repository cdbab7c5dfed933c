// The environment helpers of the event texts: cable chains to audio and multi instruments, object
// indexes, record sizes, table growth under the song lock, and the marking of used objects.
#include "environment/env_objects.h"
#include "song/event_texts.h"
#include "song_fixture.h"

namespace songtest {
namespace {

namespace env = mizar::environment;

// The tests build small networks of environment objects by number, each cabled to the number given
// as `cable_dest` (-1 for no cable), and then ask the helpers about the records.
class EnvironmentHelpersTest : public SongTest {
protected:
    // Creation answers the address of the table slot, not of the object. The slot holds the
    // record's address, hence the second read.
    Addr Make(int type, int cable_dest, int number) {
        Addr slot = env::EnvCreateObject(type, cable_dest, number, 0);
        EXPECT_NE(slot, 0u);
        return ReadU32(song, slot);
    }
    // Goes through the table on each call, so a test can refer to objects by number and needs no
    // address kept across a call that grows the song.
    Addr Object(int number) { return ReadU32(song, SlotAddressInSong(song, kTableEnvironment, number)); }
};

// The chain is 76 to 72 to 68 to 64. A multi instrument counts as its own answer, and the search
// follows at most two cables from the start.
TEST_F(EnvironmentHelpersTest, CableChains) {
    Make(env::kEnvTypeMultiInstrument, -1, 64);
    Make(env::kEnvTypeInstrument, 64, 68);
    Make(env::kEnvTypeInstrument, 68, 72); // two hops to the multi instrument
    Make(env::kEnvTypeInstrument, 72, 76); // three hops: too far
    EXPECT_EQ(FindMultiInstrumentOf(Object(64)), Object(64));
    EXPECT_EQ(FindMultiInstrumentOf(Object(68)), Object(64));
    EXPECT_EQ(FindMultiInstrumentOf(Object(72)), Object(64));
    // 0 means nothing was found.
    EXPECT_EQ(FindMultiInstrumentOf(Object(76)), 0u);

    Make(env::kEnvTypeAudio, -1, 80);
    Make(env::kEnvTypeInstrument, 80, 84);
    Make(env::kEnvTypeInstrument, 84, 88);
    // 88 reaches the audio object in two hops, by way of 84.
    EXPECT_EQ(FindAudioObjectDownstream(Object(88), 0), Object(80));
    EXPECT_EQ(FindAudioObjectDownstream(Object(64), 0), 0u); // the chain ends
    EXPECT_EQ(EnvObjectIndexOf(Object(84)), 84);
    EXPECT_EQ(EnvObjectIndexOf(0), -1);
    // The cable accounts for the 6 bytes by which this record exceeds the uncabled audio object
    // below.
    EXPECT_EQ(EnvObjectRecordSize(Object(84)), 16); // one cable
    EXPECT_EQ(EnvObjectRecordSize(Object(80)), 10);
}

// The argument is in bytes: 8 adds two slots of 4 bytes.
TEST_F(EnvironmentHelpersTest, ReservedSlotsTakeTheFirstObject) {
    const uint32_t before = TableByteSize(kTableEnvironment);
    const Addr first = ReadU32(song, TableStart(song, kTableEnvironment));
    ASSERT_EQ(ReserveEnvTableSlots(8), 0);
    ASSERT_EQ(TableByteSize(kTableEnvironment), before + 8);
    const Addr end = TableEnd(song, kTableEnvironment);
    // Both new slots must point at the same object as the first slot. That slot is read again
    // after the growth, since inserting bytes into the table can change the addresses it holds.
    EXPECT_EQ(ReadU32(song, end - 4), ReadU32(song, TableStart(song, kTableEnvironment)));
    EXPECT_EQ(ReadU32(song, end - 8), ReadU32(song, TableStart(song, kTableEnvironment)));
    (void)first;
    EXPECT_EQ(EventTextsState().overflow, 0);
    Sound();
}

// An object counts as used when a launch plays for it, so the test writes such a launch by hand
// and looks for the mark in the object's record.
TEST_F(EnvironmentHelpersTest, LaunchedObjectsAreMarkedUsed) {
    Make(env::kEnvTypeInstrument, -1, 64);
    const int32_t root = int32_t(HeaderU32(song, hdr::kRootFolder));
    int32_t seq = AllocSequenceNumber();
    ASSERT_GE(seq, 0);
    // Three units of 6 bytes: the start unit and two continuations, whose words have the top bit
    // set. The fields filled in below are bytes 12 to 17, the third unit.
    auto launch = Model({{Word(0x960000, 0x20), 0, 0}, {0x81000000u, 0, 0}, {0x80000000u, 0, 0}});
    Addr e = InsertEventSorted(kTableSequences, root, 0x960000, launch.data(), 3, 2);
    ASSERT_NE(e, 0u);
    song->ptr(e)[12] = uint8_t(seq);
    song->ptr(e)[13] = uint8_t(seq >> 8);
    // Track 1, stored negated in 16 bits as 0xFFFF.
    song->ptr(e)[14] = uint8_t(-1), song->ptr(e)[15] = 0xFF;
    song->ptr(e)[16] = 64, song->ptr(e)[17] = 0;
    // Static, so that the lambdas below can reach the counters without a capture; they are zeroed
    // by hand because statics keep their values when the test is repeated.
    static int commands, updates;
    commands = updates = 0;
    EventTexts().env_command = [](int code) { commands += code == 1041; };
    // Answers true twice and false the third time. The expected 3 updates show that the caller
    // repeats the update until it is refused.
    EventTexts().env_update = [](int code) { return code == 9 && ++updates < 3; };
    MarkUsedEnvironmentObjects(1);
    EXPECT_TRUE(song->ptr(Object(64))[138] & 0x02);
    EXPECT_EQ(commands, 1);
    EXPECT_EQ(updates, 3);
    // The services are global; leaving the lambdas installed would let them run in later tests.
    EventTexts() = EventTextServices{};
}

} // namespace
} // namespace songtest
