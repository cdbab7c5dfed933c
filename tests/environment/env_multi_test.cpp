/*
 * Exercises the jobs that ginstMulti runs over the environment objects, and the clear command with
 * its question beforehand. The job code picks the action, the front layer reported by a window
 * hook limits which objects many of the jobs touch, and EnvMulti() carries the input value in and
 * the counts out. Tests therefore fix each object's layer and selection byte first, then run the
 * jobs in order, since a later job can depend on marks or selections left by an earlier one.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/platform/alert.h"
#include "environment/env_cables.h"
#include "environment/env_multi.h"
#include "environment/env_objects.h"
#include "platform/core/byteorder.h"
#include "song/model_state.h"
#include "song/sequence.h"

using namespace mizar;
using namespace mizar::environment;

namespace {

// Read by the front_layer hook at the time of the call, so a test can change the layer after SetUp
// has installed the hook.
int g_front_layer = -1;

class MultiTest : public ::testing::Test {
protected:
    void SetUp() override {
        song::ResetSongModel();
        InstallEnvironmentSongServices();
        app::AlertTestReset();
        EnvCables() = {};
        EnvMultiWindow() = {};
        g_front_layer = -1;
        EnvMultiWindow().front_layer = [] { return g_front_layer; };
        s = song::CreateNewSong(512 * 1024);
        ASSERT_NE(s, nullptr);
    }
    void TearDown() override {
        EnvMultiWindow() = {};
        EnvCables() = {};
        song::ResetSongModel();
        app::AlertTestReset();
    }
    int32_t Make(int layer, bool selected) {
        song::Addr slot = EnvCreateObject(kEnvTypeInstrument, -1, -1, 0);
        EXPECT_NE(slot, 0u);
        const int32_t n = int32_t(slot - song::TableStart(s, song::kTableEnvironment));
        platform::put_le16(Obj(n) + envobj::kLayer, uint16_t(layer));
        // Written in both cases, so the result does not depend on the selection a new object
        // starts with.
        Obj(n)[envobj::kState] = selected ? 1 : 0;
        return n;
    }
    uint8_t* Obj(int32_t n) {
        song::Addr a = EnvObjectOfSong(s, n);
        return a ? s->ptr(a) : nullptr;
    }
    // Slot state 0 means a live object; a slot that holds the placeholder or lies past the table
    // gives another value.
    bool Exists(int32_t n) { return EnvObjectSlotState(n) == 0; }
    // Also reaches objects the test did not make, whose selection would upset the counts. It
    // starts at 4 to pass over the placeholder in slot 0.
    void DeselectAll() {
        for (int32_t n = 4; n < int32_t(song::TableByteSize(song::kTableEnvironment)); n += 4)
            if (Exists(n)) Obj(n)[envobj::kState] = 0;
    }
    song::SongArena* s = nullptr;
};

} // namespace

TEST_F(MultiTest, MarkThenDeleteTakesTheSelectedObjectsOfTheLayerAndOfLayerOne) {
    DeselectAll();
    const int32_t shown = Make(5, true), global = Make(1, true), other = Make(7, true), kept = Make(5, false);
    g_front_layer = 5;
    ginstMulti(job::kMarkSelected);
    // With layer 5 in front, shown and global are marked. The object other is selected but on
    // layer 7, and kept is on layer 5 but not selected.
    EXPECT_EQ(EnvMulti().visited, 2);
    // Works from the marks left by the job before, so the two must run in this order.
    ginstMulti(job::kDeleteMarked);
    EXPECT_EQ(EnvMulti().deleted, 2);
    EXPECT_FALSE(Exists(shown));
    EXPECT_FALSE(Exists(global));
    ASSERT_TRUE(Exists(other));
    EXPECT_EQ(Obj(other)[envobj::kState], 1); // another layer's selection is left as it was
    EXPECT_TRUE(Exists(kept));
    // The placeholder in slot 0 is never visited, so never deleted.
    EXPECT_NE(song::SongTableLookup(song::kTableEnvironment, 0), 0u);
}

TEST_F(MultiTest, ACodeThatIsNoJobAlertsAndVisitsNothing) {
    const int32_t n = Make(0, false);
    EXPECT_EQ(ginstMulti(0x0113), -1);
    ASSERT_FALSE(app::AlertTestLog().empty());
    EXPECT_EQ(app::AlertTestLog().back().lines, (std::vector<std::string>{"ginstMulti", "Unknown job"}));
    EXPECT_EQ(EnvMulti().visited, 0);
    EXPECT_EQ(Obj(n)[envobj::kState], 0);
}

TEST_F(MultiTest, SelectionJobsAndTheFirstSelectedObject) {
    DeselectAll();
    const int32_t a = Make(3, false), b = Make(3, true);
    g_front_layer = 3;
    EXPECT_EQ(ginstMulti(job::kFirstSelected), b);
    // The toggle swaps the two, leaving a selected and b not, which is why the layer change below
    // moves a and leaves b on 3.
    ginstMulti(job::kToggleSelection);
    EXPECT_EQ(Obj(a)[envobj::kState], 1);
    EXPECT_EQ(Obj(b)[envobj::kState], 0);
    EnvMulti().value = 9;
    ginstMulti(job::kSetLayer);
    EXPECT_EQ(platform::le16(Obj(a) + envobj::kLayer), 9);
    EXPECT_EQ(platform::le16(Obj(b) + envobj::kLayer), 3);
    // Object a is on layer 9 by now while 3 is in front, so a job bound to the front layer would
    // miss it.
    ginstMulti(job::kDeselectEveryLayer);
    EXPECT_EQ(Obj(a)[envobj::kState], 0);
    ginstMulti(job::kSelectEveryLayer);
    EXPECT_EQ(Obj(a)[envobj::kState], 1);
    EXPECT_EQ(Obj(b)[envobj::kState], 1);
}

TEST_F(MultiTest, ClearAsksAboutStereoPairsFirstAndACancelKeepsEverything) {
    DeselectAll();
    const int32_t n = Make(0, true);
    // A negative result stops the clear before any object is deleted; 0 lets it go ahead.
    EnvMultiWindow().before_delete = [](int) { return -1; };
    EXPECT_EQ(EnvClearCables(false), 0);
    EXPECT_TRUE(Exists(n));
    EnvMultiWindow().before_delete = [](int) { return 0; };
    EXPECT_EQ(EnvClearCables(false), 1);
    EXPECT_FALSE(Exists(n));
}
