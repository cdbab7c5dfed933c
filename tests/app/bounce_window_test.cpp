// The Bounce panel: a file choice taken from its menu goes into the bounce and its button shows it.
#include "app/bounce_window.h"
#include "audio/engine/driver_slots.h"
#include "audio/engine/playback/bounce.h"
#include "shell_fixture.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QToolButton>

#include <string>

namespace {

using namespace mizar;

// Searches by the text a button currently shows, so a button must be looked up again after a
// choice has changed its label. Only visible top-level windows count, and nullptr means that no
// button there shows the text.
QToolButton* ChoiceButton(const std::string& shown) {
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->isVisible())
            for (QToolButton* b : top->findChildren<QToolButton*>())
                if (b->text() == QString::fromStdString(shown)) return b;
    return nullptr;
}

// Triggers the menu entry whose text matches exactly. A missing button, menu or entry gives false,
// so the caller's assertion stops the test instead of a null pointer being followed.
bool Choose(QToolButton* button, const std::string& entry) {
    if (!button || !button->menu()) return false;
    for (QAction* a : button->menu()->actions())
        if (a->text() == QString::fromStdString(entry)) {
            a->trigger();
            // Lets queued updates run before the caller looks at the labels.
            QApplication::processEvents();
            return true;
        }
    return false;
}

class BounceWindowTest : public ShellTest {};

TEST_F(BounceWindowTest, AChosenResolutionAndFormatShowOnTheirButtons) {
    app::InstallBounceWindow();
    audio::AudioDriverSlot slot;
    slot.slot_flags = audio::kSlot24BitFiles | audio::kSlotAiffFiles;
    audio::AudioChannelState left, right;
    // Both channels use one slot and are linked left to right, which gives the bounce its stereo
    // pair.
    left.slot = right.slot = &slot;
    right.index = 1;
    left.next = &right;
    ASSERT_EQ(audio::BounceOpen(&left, &right, "Output 1-2"), 1);
    QApplication::processEvents();
    struct Case {
        std::string shown, chosen;
    };
    for (const Case& c :
         {Case{"16 Bit", "24 Bit"}, Case{"Wave", "AIFF"}, Case{"Interleaved", "Split (L+R)"}}) {
        SCOPED_TRACE(c.chosen);
        ASSERT_TRUE(Choose(ChoiceButton(c.shown), c.chosen));
        EXPECT_NE(ChoiceButton(c.chosen), nullptr) << "the button shows the choice";
        // The old label must be gone too: after "24 Bit" is chosen, no visible button still reads
        // "16 Bit".
        EXPECT_EQ(ChoiceButton(c.shown), nullptr);
    }
    audio::BounceRecord* r = audio::BounceCurrent();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->resolution, 24);
    EXPECT_EQ(r->file_format, 1);
    EXPECT_EQ(r->stereo_type, audio::kBounceSplit);
    audio::BounceCancel(*r);
    QApplication::processEvents();
}

} // namespace
