/*
 * Empties a song's environment, has CreateDefaultEnvironment fill it again, and checks the result
 * by reading the object bytes directly. The number of output ports comes through a hook that reads
 * g_ports, so a test sets that variable before it calls the set-up. Objects are then found by
 * name, and their position, port, layer and first cable are read at fixed byte offsets. The last
 * two tests run the set-up twice to show that it leaves alone what it finds.
 */
#include "viewengine/default_setup.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "../song/song_fixture.h"
#include "environment/env_objects.h"
#include "song/layout.h"

namespace {

using namespace songtest;
using namespace mizar::view;
namespace env = mizar::environment;

// Keeps its value from one test to the next, so a new test must set it before the set-up runs.
int g_ports = 0;

class DefaultSetupTest : public SongTest {
protected:
    void SetUp() override {
        SongTest::SetUp();
        // An empty environment, as a song before its set-up.
        for (int32_t n = 4; n < int32_t(TableByteSize(kTableEnvironment)); n += 4)
            if (env::EnvObjectOfSong(song, n)) seqdelete(kTableEnvironment, n);
        DefaultSetupHooks().output_ports = [] { return g_ports; };
    }
    void TearDown() override {
        // Puts the default hooks back; otherwise a first_port set by one test would still steer
        // the next one.
        DefaultSetupHooks() = DefaultSetup{};
        SongTest::TearDown();
    }
    // The objects named `name` (without the leading blank), by number.
    std::vector<const uint8_t*> Named(const std::string& name) {
        std::vector<const uint8_t*> out;
        // An object's number is the byte offset of its four-byte slot in the table, hence the
        // steps of 4 and the bound in bytes.
        for (int32_t n = 0; n < int32_t(TableByteSize(kTableEnvironment)); n += 4) {
            Addr a = env::EnvObjectOfSong(song, n);
            if (!a) continue;
            const uint8_t* p = song->ptr(a);
            // The text is compared up to its closing zero, so "MIDI Out 1" does not also match
            // "MIDI Out 12".
            if (std::string(reinterpret_cast<const char*>(p + 101)) == name) out.push_back(p);
        }
        return out;
    }
    // Horizontal position, low byte first: 480 is stored as 0xE0, 0x01.
    static int X(const uint8_t* p) { return p[82] | p[83] << 8; }
};

TEST_F(DefaultSetupTest, WithoutPortsThePortObjectStandsAt480WithNoPort) {
    g_ports = 0;
    CreateDefaultEnvironment();
    auto out = Named("MIDI Out 1");
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(X(out[0]), 480);
    // The port is in the low seven bits of byte 143; the mask leaves the top bit out of the
    // comparison.
    EXPECT_EQ(out[0][143] & 0x7F, 0);
    EXPECT_EQ(Named("GM Device").size(), 1u);
    EXPECT_EQ(Named("MIDI Click").size(), 1u);
    Sound();
}

TEST_F(DefaultSetupTest, TwelvePortsGetObjectsNamedByTheirNumbers) {
    g_ports = 12;
    CreateDefaultEnvironment();
    auto first = Named("MIDI Out 1");
    ASSERT_EQ(first.size(), 1u);
    // With 12 ports this is 320 - 288 + 160 = 192.
    EXPECT_EQ(X(first[0]), 320 - 24 * 12 + 160);
    EXPECT_EQ(first[0][143] & 0x7F, 1);
    for (int port = 3; port <= 12; ++port) {
        auto p = Named("MIDI Out " + std::to_string(port));
        ASSERT_EQ(p.size(), 1u) << port;
        EXPECT_EQ(p[0][143] & 0x7F, port);
        // Port 3 stands one step of 48 to the right of the first object, at 240, and port 12 at
        // 192 + 480 = 672. There is no gap for port 2, which gets no object of its own.
        EXPECT_EQ(X(p[0]), X(first[0]) + 48 * (port - 2));
    }
    EXPECT_TRUE(Named("MIDI Out 2").empty());
    Sound();
}

// Where port 1 is no real output (it comes back as input), the first port's objects play to the
// port the program names; the further port objects keep their numbers.
TEST_F(DefaultSetupTest, TheFirstPortsObjectsPlayToThePortNamedForThem) {
    g_ports = 4;
    DefaultSetupHooks().first_port = [] { return 2; };
    CreateDefaultEnvironment();
    for (const char* name : {"MIDI Out 1", "MIDI Click", "GM Mixer", "GM Device"}) {
        auto p = Named(name);
        ASSERT_EQ(p.size(), 1u) << name;
        EXPECT_EQ(p[0][143] & 0x7F, 2) << name;
    }
    auto third = Named("MIDI Out 3");
    ASSERT_EQ(third.size(), 1u);
    EXPECT_EQ(third[0][143] & 0x7F, 3);
    Sound();
}

// The input chain ends in the sequencer's input; the objects sit on their layers, which are
// named once.
TEST_F(DefaultSetupTest, TheInputChainLeadsToRecordingAndTheLayersAreNamed) {
    g_ports = 1;
    CreateDefaultEnvironment();
    // Gives the number rather than the address, because cables name their target by number; -1
    // means no such object.
    auto number_of = [&](const std::string& name) {
        for (int32_t n = 0; n < int32_t(TableByteSize(kTableEnvironment)); n += 4)
            if (Addr a = env::EnvObjectOfSong(song, n))
                if (std::string(reinterpret_cast<const char*>(song->ptr(a) + 101)) == name) return n;
        return -1;
    };
    // Bytes 98 and 99 hold the distance from the object's start to its cable list. The list's
    // first two bytes are the target's number, read as signed.
    auto first_cable = [&](int32_t n) {
        const uint8_t* p = song->ptr(env::EnvObjectOfSong(song, n));
        int at = p[98] | p[99] << 8;
        return int16_t(p[at] | p[at + 1] << 8);
    };
    int32_t physical = number_of("Physical Input"), view = number_of("Input View"),
            notes = number_of("Input Notes");
    ASSERT_GT(physical, 0);
    EXPECT_EQ(first_cable(physical), view);
    EXPECT_EQ(first_cable(view), notes);
    EXPECT_EQ(first_cable(notes), env::kObjSequencerInput);
    struct Layer {
        const char* name;
        int layer;
    } layers[] = {{"MIDI Click", 2}, {"Physical Input", 2}, {"GM Mixer", 4}, {"GM Device", 3}};
    for (const Layer& l : layers) {
        auto p = Named(l.name);
        ASSERT_EQ(p.size(), 1u) << l.name;
        EXPECT_EQ(p[0][90] | p[0][91] << 8, l.layer) << l.name;
    }
    Addr table = SongTableLookupInSong(song, kTableScoreObjects, 8);
    ASSERT_NE(table, 0u);
    EXPECT_STREQ(reinterpret_cast<const char*>(song->ptr(table + 16)), " All Objects");
    // Layer records are 32 bytes with the name at byte 16, so the seventh name is at 6 * 32 + 16 =
    // 208.
    EXPECT_STREQ(reinterpret_cast<const char*>(song->ptr(table + 6 * 32 + 16)), " Instruments");
    // A renamed layer keeps its name on the next set-up.
    std::strcpy(reinterpret_cast<char*>(song->ptr(table + 16)), " Mine");
    CreateDefaultEnvironment();
    // The address is looked up afresh because the set-up has run since it was last taken.
    table = SongTableLookupInSong(song, kTableScoreObjects, 8);
    EXPECT_STREQ(reinterpret_cast<const char*>(song->ptr(table + 16)), " Mine");
    Sound();
}

TEST_F(DefaultSetupTest, ASongWithObjectsKeepsThem) {
    g_ports = 2;
    CreateDefaultEnvironment();
    // An object of another kind where the wave player goes stays.
    seqdelete(kTableEnvironment, env::kObjWaveplayer);
    // The slot is filled again with a keyboard, so the second set-up finds the wave player's
    // number in use by another type and must not replace it.
    Addr slot = env::EnvCreateObject(env::kEnvTypeKeyboard, -1, env::kObjWaveplayer, 0);
    ASSERT_NE(slot, 0u);
    auto before = Named("MIDI Out 1").size();
    CreateDefaultEnvironment();
    EXPECT_EQ(Named("MIDI Out 1").size(), before) << "nothing added twice";
    Addr kept = env::EnvObjectOfSong(song, env::kObjWaveplayer);
    ASSERT_NE(kept, 0u);
    EXPECT_EQ(song->ptr(kept)[81], env::kEnvTypeKeyboard);
    EXPECT_EQ(Named("(Folder)").size(), 1u);
    Sound();
}

} // namespace
