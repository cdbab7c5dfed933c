// The popup list of a value object: its lines, and the chosen line becoming the value.
#include "viewengine/value_list_window.h"

#include <gtest/gtest.h>

#include "platform/gui/application.h"
#include "platform/gui/controls.h"
#include "platform/gui/window.h"
#include "viewengine/draw/port.h"
#include "viewengine/value_editing.h"

using namespace mizar::gui;
namespace view = mizar::view;
using view::SpecEntry;

namespace {

// Stands in for an object whose range is not stored in the entry but asked of its handler: 10 for
// the minimum event, 12 for the maximum, 0 for other events.
int32_t Range(int32_t event, int32_t, int32_t, SpecEntry*, uint8_t*) {
    return event == view::kValueMinimum ? 10 : event == view::kValueMaximum ? 12 : 0;
}

class ValueList : public ::testing::Test {
protected:
    void SetUp() override {
        static char arg0[] = "viewengine_dialogs_tests";
        static char* argv[] = {arg0, nullptr};
        ASSERT_TRUE(GuiStartup(1, argv));
        // The clock stands still, since these tests choose with keys and never depend on elapsed
        // time.
        view::SetPopupListClock([] { return 5000u; }, 500);
    }
    void TearDown() override {
        view::ClosePopupList();
        view::SetPopupListClock(nullptr, 0);
    }
};

TEST_F(ValueList, LinesComeFromTheRangeTheHandlerOrTheNames) {
    SpecEntry number;
    number.kind = view::kSpecNumber;
    number.minimum = -2;
    number.maximum = 3;
    EXPECT_EQ(view::ValueListValues(&number, nullptr), (std::vector<int32_t>{-2, -1, 0, 1, 2, 3}));
    // The index counts from the minimum: 1 - (-2) = 3. A value outside the range has no line and
    // gives -1.
    EXPECT_EQ(view::ValueIndexInList(&number, nullptr, 1), 3);
    EXPECT_EQ(view::ValueIndexInList(&number, nullptr, 7), -1);

    SpecEntry handled;
    handled.kind = view::kSpecHandlerObject;
    handled.handler = Range;
    EXPECT_EQ(view::ValueListValues(&handled, nullptr), (std::vector<int32_t>{10, 11, 12}));

    SpecEntry popup;
    popup.kind = view::kSpecPopup;
    popup.minimum = 0;
    popup.maximum = 2;
    popup.name_width = 5;
    popup.names = view::SpecOperand::Text("Off  On   Auto ");
    EXPECT_EQ(view::ValueListText(&popup, 1), "On");
    EXPECT_EQ(view::ValueListText(&popup, 2), "Auto");
}

// The drag opens the list at the current value; Enter on another line stores it through the
// tracked-value change, which tells the editors; the tracked object is put back.
TEST_F(ValueList, DragStoresTheChosenLineAsTheValue) {
    uint8_t data[1] = {3};
    SpecEntry number;
    number.kind = view::kSpecNumber;
    number.minimum = 2;
    number.maximum = 9;
    SpecEntry before;
    view::Port().tracked = &before;
    // The call returns the unchanged 3 while the list is still open. The new value is written to
    // data later, when a line is chosen, so data and number must live until then.
    EXPECT_EQ(view::SpecDragValue(&number, 20, 20, data), 3);
    EXPECT_EQ(view::Port().tracked, &before);
    ASSERT_TRUE(view::IsPopupListOpen());
    const HWND list = view::PopupListBox();
    EXPECT_EQ(SendMessage(list, LB_GETCURSEL, 0, 0), 1);
    const int changes = view::ValueEditing().changes;
    SendMessage(list, LB_SETCURSEL, 5, 0);
    SendMessage(list, WM_KEYDOWN, VK_RETURN, 0);
    EXPECT_FALSE(view::IsPopupListOpen());
    EXPECT_EQ(data[0], 7);
    EXPECT_GT(view::ValueEditing().changes, changes);
    EXPECT_EQ(view::Port().tracked, &before);
    // before is a local, so the global port must not keep pointing to it after the test.
    view::Port().tracked = nullptr;

    // Escape changes nothing.
    view::SpecDragValue(&number, 20, 20, data);
    SendMessage(view::PopupListBox(), WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_EQ(data[0], 7);
}

} // namespace
