// The text Fader's window: one name per value of its range, an empty name shown as the value,
// clicks and arrow keys giving the fader a value, renaming, and the window's picture.
#include "arrange_fixture.h"

#include "editors/text_fader_window.h"
#include "environment/env_faders.h"
#include "environment/env_objects.h"
#include "platform/gui/paint.h"

#include <cstring>
#include <filesystem>

using namespace arrangetest;
using namespace mizar;
using namespace mizar::editors;
namespace env = mizar::environment;
namespace fd = mizar::environment::fader;

namespace {

// Drives the text Fader's functions on one Fader object that is made anew for each test. SetUp
// writes the style and the range 10 to 12 straight into the object's bytes before the extra block
// is fitted, so a test starts with three names and the value 10. Names and cells count from 0, so
// cell n stands for value 10 + n. Obj and Value look the object up in the song on each call and so
// show what the functions under test have just written.
class TextFaderWindowTest : public ArrangeTest {
protected:
    void SetUp() override {
        ArrangeTest::SetUp();
        const song::Addr slot = env::EnvCreateObject(env::kEnvTypeFader, -1, -1, 0);
        ASSERT_NE(slot, 0u);
        object = int32_t(slot - song::TableStart(song, song::kTableEnvironment));
        uint8_t* p = Obj();
        p[fd::kStyle] = fd::kStyleText;
        p[fd::kMinimum] = 10;
        p[fd::kMaximum] = 12;
        platform::put_le16(p + fd::kValue, 10);
        ASSERT_GE(env::EnvFaderFitExtraBlock(object), 0);
    }
    uint8_t* Obj() { return song->ptr(env::EnvObjectOfSong(song, object)); }
    int Value() { return platform::le16(Obj() + fd::kValue); }
    int32_t object = -1;
};

TEST_F(TextFaderWindowTest, ThreeValuesShowTheirNamesOrTheirNumbers) {
    EXPECT_EQ(TextFaderNameCount(object), 3);
    TextFaderRename(object, 0, "Soft");
    TextFaderRename(object, 2, "A name longer than the twenty-four bytes");
    EXPECT_EQ(TextFaderCellText(object, 0), "Soft");
    EXPECT_EQ(TextFaderCellText(object, 1), "11") << "an empty name shows its value";
    // The shown text keeps the first 24 characters, the last of them the t of "twenty".
    EXPECT_EQ(TextFaderCellText(object, 2), "A name longer than the t");
    EXPECT_EQ(TextFaderCellText(object, 3), "") << "past the range";
    // Another style is not a text Fader.
    Obj()[fd::kStyle] = 1;
    EXPECT_EQ(TextFaderNameCount(object), 0);
    EXPECT_EQ(OpenTextFaderWindow(object), nullptr);
}

TEST_F(TextFaderWindowTest, ClicksAndArrowKeysSetTheValueWithinTheRange) {
    TextFaderCellClicked(object, 2, false);
    EXPECT_EQ(Value(), 12);
    EXPECT_EQ(TextFaderKey(object, 31), 0);
    EXPECT_EQ(Value(), 12) << "13 is past the range";
    EXPECT_EQ(TextFaderKey(object, 30), 0);
    EXPECT_EQ(Value(), 11);
    // A step that would leave 10 to 12 is dropped, not cut to the nearest end: 11 stays instead of
    // becoming 10, and the key still answers 0.
    EXPECT_EQ(TextFaderKey(object, 28), 0);
    EXPECT_EQ(Value(), 11) << "-5 is before it";
    EXPECT_EQ(TextFaderKey(object, 65), 0xFFFE);
}

TEST_F(TextFaderWindowTest, TheWindowShowsTheNamesGrid) {
    TextFaderRename(object, 0, "Soft");
    TextFaderRename(object, 2, "Loud");
    app::WindowRecord* r = OpenTextFaderWindow(object);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(TextFaderWindowObject(), object);
    gui::InvalidateRect(r->window, nullptr, true);
    gui::UpdateWindow(r->window);
    Pump();
    gui::BitmapObject* shot = gui::GrabWindowToBitmap(r->window);
    ASSERT_NE(shot, nullptr);
    // The picture is written out for looking at; its pixels are not compared.
    const std::string out = test::TestBinaryDir() + "/test-output";
    std::filesystem::create_directories(out);
    gui::SaveBitmapToPng(shot, out + "/text-fader-window.png");
    gui::DeleteBitmap(shot);
}

} // namespace
