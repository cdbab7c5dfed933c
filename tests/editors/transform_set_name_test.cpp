// The transform window's set name cell: the name cut to the cell and the popup mark when it fits.
#include "draw_fixture.h"
#include "editors/transform_set_name.h"
#include "midifunctions/transform_sets.h"

namespace {

using namespace mizar;

class TransformSetNameTest : public DrawTest {
protected:
    int ink(int x, int y, int w, int h) const { return w * h - count(x, y, w, h, kWhite); }
};

TEST_F(TransformSetNameTest, MarkOnlyWhereTheCellHasRoomForIt) {
    const int32_t previous = app::SetFontSize(3);
    const int32_t text = app::TextWidth("Half Speed");
    app::SetFontSize(previous);
    ASSERT_GT(text, 0);
    // Room for the mark: the text and the triangle at the right edge.
    EXPECT_TRUE(editors::DrawTransformSetName(10, 10, text + 40, 16, -10));
    EXPECT_GT(ink(10, 10, text, 16), 0) << "the name is drawn";
    EXPECT_GT(ink(10 + text + 25, 10, 15, 16), 0) << "the mark stands at the right edge";
    // Too narrow for the mark: the text alone, cut to the cell.
    EXPECT_FALSE(editors::DrawTransformSetName(10, 40, text + 5, 16, -10));
    EXPECT_FALSE(editors::DrawTransformSetName(10, 70, 20, 16, -10));
    EXPECT_EQ(ink(31, 70, 60, 16), 0) << "nothing drawn past the cell";
    // Without a song a user set is the one to create.
    EXPECT_EQ(midifunctions::TransformSetName(2), "** Create User Set! **");
    EXPECT_TRUE(editors::DrawTransformSetName(10, 100, 380, 16, 2));
}

} // namespace
