// A resized editor window lays its content out at the new size, however it was resized.
#include "viewengine/editor_content.h"
#include "windows_fixture.h"

using namespace mizar;
using namespace mizar::view;

namespace {

class WindowResizeTest : public WindowsTest {};

TEST_F(WindowResizeTest, ContentTakesTheNewClientSize) {
    OpenFrameAndSong();
    app::WindowRecord* r = OpenWindowOfType(0x2081, -1);
    ASSERT_NE(r, nullptr);
    uint8_t* c = EditorWindowOfRecord(r)->content();
    for (const auto& [w, h] : {std::pair{420, 300}, std::pair{300, 200}, std::pair{520, 410}}) {
        gui::MoveWindow(r->window, 10, 10, w, h, true);
        gui::ProcessPendingEvents();
        const gui::Rect client = gui::GetClientRect(r->window);
        EXPECT_EQ(ContentU16(c, content::kWidth), client.width()) << w << "x" << h;
        EXPECT_EQ(ContentU16(c, content::kHeight), client.height()) << w << "x" << h;
    }
}

} // namespace
