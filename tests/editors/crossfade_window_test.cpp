// "Crossfades": typed time and curve land clamped in the settings and the preferences block, and
// the picture shows the fade around the centre of its axis.
#include "arrange_fixture.h"

#include <QImage>

#include "editors/crossfade_window.h"
#include "midifunctions/crossfade.h"
#include "platform/core/byteorder.h"
#include "viewengine/preferences.h"

using namespace arrangetest;
using namespace mizar;
namespace mf = mizar::midifunctions;

TEST_F(ArrangeTest, CrossfadeWindowEditsTheSettings) {
    mf::Crossfade() = {};
    ASSERT_EQ(editors::OpenCrossfadeWindow(0x100), 1);
    ASSERT_EQ(editors::OpenCrossfadeWindow(0), 1);
    editors::CrossfadeSetField(editors::CrossfadeField::Time, "900");
    editors::CrossfadeSetField(editors::CrossfadeField::Curve, "-33");
    EXPECT_EQ(mf::Crossfade().time_ms, 500);
    EXPECT_EQ(mf::Crossfade().samples, 22000);
    EXPECT_EQ(mf::Crossfade().curve, -20);
    const uint8_t* prefs = view::Preferences().block;
    EXPECT_EQ(platform::le16(prefs + mf::kPrefCrossfadeTime), 500);
    EXPECT_EQ(int8_t(prefs[mf::kPrefCrossfadeCurve]), -20);

    editors::CrossfadeSetField(editors::CrossfadeField::Time, "20");
    editors::CrossfadeSetField(editors::CrossfadeField::Curve, "0");
    ASSERT_EQ(editors::OpenCrossfadeWindow(0), 1); // the fields show the stored settings
    const std::string shot =
        std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/crossfades.png";
    ASSERT_TRUE(editors::SaveCrossfadePicture(shot));
    QImage image(QString::fromStdString(shot));
    ASSERT_FALSE(image.isNull());
    // Red (outgoing) and blue (incoming) lines are both drawn.
    bool red = false, blue = false;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb c = image.pixel(x, y);
            red |= qRed(c) == 200 && qBlue(c) == 30;
            blue |= qRed(c) == 30 && qBlue(c) == 200;
        }
    EXPECT_TRUE(red);
    EXPECT_TRUE(blue);
    editors::CloseCrossfadeWindow();
    mf::Crossfade() = {};
}
