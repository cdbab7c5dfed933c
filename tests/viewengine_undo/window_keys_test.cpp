/*
 * Tests how typed letters and Tab with or without Shift pick the current track of an arrange
 * folder. The fixture empties the view's message queue before and after each test, so no message
 * passes from one test to the next.
 */
#include "viewengine/window_keys.h"

#include <gtest/gtest.h>

#include <cstring>

#include "../song/song_fixture.h"
#include "environment/env_objects.h"
#include "viewengine/messages.h"

namespace {

using namespace songtest;
namespace env = mizar::environment;

class WindowKeysTest : public SongTest {
protected:
    void SetUp() override {
        SongTest::SetUp();
        mizar::view::ResetMessageQueue();
    }
    void TearDown() override {
        mizar::view::ResetMessageQueue();
        SongTest::TearDown();
    }
    // Subtracts the environment table's start from the new slot's address, because AddFolderTrack
    // is given that relative number. The name is copied into the song's object from byte 101 on.
    int32_t Instrument(const char* name) {
        Addr slot = env::EnvCreateObject(env::kEnvTypeInstrument, -1, -1, 0);
        EXPECT_NE(slot, 0u);
        int32_t n = int32_t(slot - TableStart(song, kTableEnvironment));
        std::strcpy(reinterpret_cast<char*>(song->ptr(env::EnvObjectOfSong(song, n)) + 101), name);
        return n;
    }
    int Current() { return int16_t(HeaderU16(song, hdr::kCurrentTrack)); }
};

TEST_F(WindowKeysTest, TabAndTypedNamesChooseTheArrangesTrack) {
    int32_t f = CreateNamedSequence(" Arrange");
    ASSERT_GT(f, 0);
    int t = 1;
    for (const char* name : {"Piano", "Drums", "Bass"}) {
        const int32_t object = Instrument(name);
        ASSERT_EQ(AddFolderTrack(f, t, object), t);
        ++t;
    }
    using mizar::view::ArrangeTypeAhead;
    // "dr" finds "Drums" although the case differs, and the call also makes f the current folder.
    EXPECT_EQ(ArrangeTypeAhead(f, "dr", false, false), 2);
    EXPECT_EQ(int16_t(HeaderU16(song, hdr::kCurrentFolder)), f);
    EXPECT_EQ(ArrangeTypeAhead(f, nullptr, true, false), 3);
    EXPECT_EQ(ArrangeTypeAhead(f, nullptr, true, false), 1) << "past the last track, the first";
    EXPECT_EQ(ArrangeTypeAhead(f, nullptr, true, true), 3) << "Shift goes back";
    // 0 stands for no match; the track reached by the Shift step, 3, stays current.
    EXPECT_EQ(ArrangeTypeAhead(f, "zz", false, false), 0);
    EXPECT_EQ(Current(), 3) << "an unknown name leaves the track";
    Sound();
}

} // namespace
