// The environment window: the grid, the New menu's places, fader value names, objects and cables
// drawn on the shown layer, and creation as one undo step.
#include "arrange_fixture.h"

#include "editors/environment_window.h"
#include "environment/env_cables.h"
#include "environment/env_objects.h"
#include "testsupport/gui_screen.h"
#include "viewengine/editor_content.h"
#include "viewengine/editor_windows.h"
#include "viewengine/undo.h"

#include <cstring>
#include <filesystem>
#include <vector>

using namespace arrangetest;
using namespace mizar;
using namespace mizar::editors;
namespace env = mizar::environment;
namespace obj = mizar::environment::envobj;

namespace {

constexpr uint16_t kEnvironmentWindow = 0x1010;

class EnvironmentWindowTest : public ArrangeTest {
protected:
    void SetUp() override {
        ArrangeTest::SetUp();
        // Object 0 is the placeholder every song has.
        if (env::EnvObjectSlotState(0) != 0) env::EnvCreateObject(env::kEnvTypeNoOutput, -1, 0, 0);
        EnvironmentWindow() = EnvironmentWindowHooks{};
        InstallEnvironmentWindow();
        env_record = view::OpenWindowOfType(kEnvironmentWindow, -1);
        ASSERT_NE(env_record, nullptr);
        env_content = static_cast<uint8_t*>(env_record->content);
        gui::MoveWindow(env_record->window, 0, 0, 600, 400, true);
        Pump();
    }
    void TearDown() override {
        EnvironmentWindow() = EnvironmentWindowHooks{};
        ArrangeTest::TearDown();
    }
    uint8_t* Obj(int32_t n) { return song->ptr(song::EnvObjectByNumber(n)); }
    void Place(int32_t n, int x, int y) {
        platform::put_le16(Obj(n) + obj::kX, uint16_t(x));
        platform::put_le16(Obj(n) + obj::kY, uint16_t(y));
        platform::put_le16(Obj(n) + obj::kLayer, 0);
    }
    std::vector<uint8_t> EnvironmentBytes() {
        const song::Addr t = song::TableStart(song, song::kTableEnvironment);
        std::vector<uint8_t> out;
        for (int32_t n = 0; env::EnvObjectSlotState(n) != 3; n += 4) {
            if (env::EnvObjectSlotState(n) != 0) continue;
            const uint8_t* o = Obj(n);
            out.insert(out.end(), o, o + platform::le16(o));
        }
        (void)t;
        return out;
    }
    app::WindowRecord* env_record = nullptr;
    uint8_t* env_content = nullptr;
};

TEST(EnvironmentGrid, CoordinatesSnapToTheGrid) {
    struct Case {
        int grid;
        int32_t v, snapped;
    };
    const Case cases[] = {{6, 2, 1}, {6, 3, 7}, {6, 0, 1}, {6, 9, 13}, {12, 5, 1}, {12, 6, 13}, {12, 18, 25}};
    for (const Case& c : cases)
        EXPECT_EQ(EnvSnapToGrid(c.v, c.grid), c.snapped) << c.v << " on " << c.grid;
    EXPECT_TRUE(IsEnvironmentMessage(65));
    EXPECT_TRUE(IsEnvironmentMessage(523 | 0x100));
    EXPECT_FALSE(IsEnvironmentMessage(524));
}

TEST_F(EnvironmentWindowTest, NewObjectsStepBy56AndWrapAfter896) {
    // Every object out of the way first, so the places are the menu's own.
    for (int32_t n = 0; env::EnvObjectSlotState(n) != 3; n += 4)
        if (env::EnvObjectSlotState(n) == 0) platform::put_le16(Obj(n) + obj::kLayer, 50);
    platform::put_le16(env_content + view::content::kLayer, 0);
    std::vector<std::pair<int, int>> places;
    for (int i = 0; i < 18; ++i) {
        const int32_t n = EnvCreateObjectOfType(env_content, env::kEnvTypeInstrument);
        ASSERT_GE(n, 0);
        places.emplace_back(int16_t(platform::le16(Obj(n) + obj::kX)),
                            int16_t(platform::le16(Obj(n) + obj::kY)));
    }
    EXPECT_EQ(places[0], std::make_pair(10, 81));
    EXPECT_EQ(places[1], std::make_pair(66, 81));
    EXPECT_EQ(places[16], std::make_pair(10 + 16 * 56, 81));
    EXPECT_EQ(places[17], std::make_pair(10, 81 + 36)) << "the next row after 896 pixels";
    // The last one made is the only one selected.
    int selected = 0;
    for (int32_t n = 0; env::EnvObjectSlotState(n) != 3; n += 4)
        selected += env::EnvObjectSlotState(n) == 0 && Obj(n)[obj::kState] == 1;
    EXPECT_EQ(selected, 1);
}

TEST_F(EnvironmentWindowTest, ACreationIsOneUndoStepThatRestoresTheEnvironment) {
    view::UndoTrimForMemory();
    const std::vector<uint8_t> before = EnvironmentBytes();
    const int steps = view::UndoStepCount();
    const int32_t n = EnvCreateObjectOfType(env_content, env::kEnvTypeFader, 3);
    ASSERT_GE(n, 0);
    EXPECT_EQ(Obj(n)[154], 3) << "the style chosen";
    EXPECT_EQ(Obj(n)[142], 0xB0);
    EXPECT_EQ(Obj(n)[147], 7);
    EXPECT_EQ(int16_t(platform::le16(Obj(n) + 166)), 127);
    view::UndoTrimForMemory();
    EXPECT_EQ(view::UndoStepCount(), steps + 1);
    ASSERT_TRUE(view::UndoLastStep());
    EXPECT_EQ(EnvironmentBytes(), before);
}

TEST_F(EnvironmentWindowTest, TextFadersNameTheirValues) {
    const int32_t n = EnvCreateObjectOfType(env_content, env::kEnvTypeFader, 9);
    ASSERT_GE(n, 0);
    uint8_t* o = Obj(n);
    o[158] = 0, o[159] = 127;
    EXPECT_EQ(EnvFormatObjectValue(o, 200), "+++");
    EXPECT_EQ(EnvFormatObjectValue(o, -1), "---");
    EXPECT_EQ(EnvFormatObjectValue(o, 5), "5") << "no stored names: the number";
    o[159] = 1;
    EXPECT_EQ(EnvFormatObjectValue(o, 1), "1");
    EXPECT_EQ(EnvFormatObjectValue(o, 2), "+++");
    o[158] = 5, o[159] = 3;
    EXPECT_EQ(EnvFormatObjectValue(o, 4), "---") << "an empty range holds no names";
}

TEST_F(EnvironmentWindowTest, ObjectsCablesAndOutletsOfTheLayerAreDrawnAndHit) {
    const int32_t a = EnvCreateObjectOfType(env_content, env::kEnvTypeInstrument);
    const int32_t b = EnvCreateObjectOfType(env_content, env::kEnvTypeInstrument);
    const int32_t f = EnvCreateObjectOfType(env_content, env::kEnvTypeFader, 1);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    ASSERT_GE(f, 0);
    Place(a, 40, 40);
    Place(b, 200, 120);
    Place(f, 300, 40);
    ASSERT_NE(env::EnvInsertCables(a, 1, int16_t(b)), 0u);
    platform::put_le16(env_content + view::content::kLayer, 0);
    gui::InvalidateRect(env_record->window, nullptr, false);
    Pump();
    const std::string out = test::TestBinaryDir() + "/test-output/";
    std::filesystem::create_directories(out);
    ASSERT_TRUE(gui::GrabWindowToPng(env_record->window, out + "environment_window.png"));
    gui::BitmapObject* grab = gui::GrabWindowToBitmap(env_record->window);
    gui::Point origin{0, 0};
    gui::ClientToScreen(env_record->window, &origin);
    const gui::Rect frame = gui::GetWindowRect(env_record->window);
    const auto pixel = [&](int32_t x, int32_t y) {
        return gui::BitmapPixel(grab, x + origin.x - frame.left, y + origin.y - frame.top);
    };
    const uint32_t back = pixel(5, 380);
    EXPECT_NE(pixel(45, 45), back) << "the first instrument";
    EXPECT_NE(pixel(302, 100), back) << "the fader";
    // The cable leaves the outlet at (65, 43) and runs to the left of the second instrument.
    int cable = 0;
    for (int32_t x = 70; x < 180; ++x)
        cable += pixel(x, 43) != back;
    EXPECT_GT(cable, 20);
    gui::DeleteBitmap(grab);
    EXPECT_EQ(EnvObjectAtPoint(env_content, 45, 45), a);
    EXPECT_EQ(EnvObjectAtPoint(env_content, 210, 140), b) << "the name under it counts";
    EXPECT_EQ(EnvObjectAtPoint(env_content, 150, 300), -1);
    EXPECT_EQ(EnvOutletAtPoint(env_content, a, 62, 43), 0);
    EXPECT_EQ(EnvOutletAtPoint(env_content, a, 62, 49), 1) << "the next free outlet";
    EXPECT_EQ(EnvOutletAtPoint(env_content, a, 45, 43), -1) << "left of the strip";
    // Another layer hides them.
    platform::put_le16(Obj(b) + obj::kLayer, 7);
    platform::put_le16(env_content + view::content::kLayer, 3);
    EXPECT_EQ(EnvObjectAtPoint(env_content, 210, 140), -1);
}

} // namespace
