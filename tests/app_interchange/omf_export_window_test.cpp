// The "OMF Export" window: its cells follow the option rules, " OK " exports once with the
// options and closes it, "Cancel" closes it without an export.
#include "app/interchange.h"
#include "app/omf_export_window.h"

#include "app/platform/alert.h"
#include "platform/core/paths.h"
#include "platform/gui/application.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>

#include <cstdlib>
#include <string>

namespace mizar::app {
namespace {

// The program's toolkit start, so the windows of the other tests here share it.
void App() {
    // Static storage, because Qt requires the argument strings of a QApplication to stay valid for
    // as long as the application object lives, well past this call.
    static char arg0[] = "app_interchange_tests";
    static char* argv[] = {arg0, nullptr};
    ASSERT_TRUE(gui::GuiStartup(1, argv));
}

// Finds the first visible button whose text matches exactly, spaces included, so " OK " and "OK"
// differ. Buttons of a hidden window are skipped; with no match the result is nullptr.
QAbstractButton* Button(const char* text) {
    for (QWidget* top : QApplication::topLevelWidgets())
        for (QAbstractButton* b : top->findChildren<QAbstractButton*>())
            if (b->isVisible() && b->text() == QString::fromUtf8(text)) return b;
    return nullptr;
}

int32_t ExportCount(int32_t last[6]) {
    void* h = dlopen((platform::ProgramDirectory() + "Xchange.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!h) return -1;
    auto f = reinterpret_cast<int32_t (*)(int32_t*)>(dlsym(h, "XT_Exports"));
    dlclose(h);
    return f ? f(last) : -1;
}

class OmfExportWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        InterchangeTestReset();
        AlertTestReset();
        AlertTestAnswers({});
        InstallOmfExportWindow();
    }
    void TearDown() override {
        // Closes a window that a failed assertion left open; after a normal run no visible Cancel
        // is found and nothing is clicked.
        if (QAbstractButton* cancel = Button("Cancel")) cancel->click();
        QApplication::processEvents();
        InterchangeTestReset();
        AlertTestEnd();
    }
};

TEST_F(OmfExportWindowTest, TheRulesShowInTheCellsAndOkExportsOnce) {
    ASSERT_EQ(LoadInterchangeLibrary(), 1);
    OpenOmfExportWindow();
    QApplication::processEvents();
    ASSERT_TRUE(OmfExportWindowOpen());
    if (const char* dir = std::getenv("MIZAR_SHOTS")) {
        EXPECT_TRUE(SaveOmfExportWindowPicture(std::string(dir) + "/omf_export.png"));
    }
    QAbstractButton* audio = Button("Include Audio");
    QAbstractButton* split = Button("Convert interleaved to split stereo");
    ASSERT_TRUE(audio && split && Button(" OK ") && Button("Version 2") && Button(" None"));
    EXPECT_TRUE(split->isChecked());
    // Switching audio off clears the split option too, and the click on split that follows is
    // refused with an alert.
    audio->click();
    EXPECT_FALSE(split->isChecked());
    split->click();
    EXPECT_FALSE(split->isChecked());
    ASSERT_EQ(AlertTestLog().size(), 1u);
    EXPECT_EQ(AlertTestLog()[0].lines.at(0), "Only if 'include audio' option is switched on");
    // Audio coming back leaves split off, so split needs its own click to give the third 1 in the
    // export below.
    audio->click();
    split->click();
    Button("Pan Tracks (doesn't work with OMFTool)")->click();
    Button(" OK ")->click();
    QApplication::processEvents();
    EXPECT_FALSE(OmfExportWindowOpen());
    int32_t last[6] = {};
    EXPECT_EQ(ExportCount(last), 1);
    // The fourth value is Pan Tracks; the second and third are audio and split.
    EXPECT_EQ(std::vector<int32_t>(last, last + 6), (std::vector<int32_t>{1, 1, 1, 1, 0, 0}));
    // The options stay for the run: the window shows them when it opens again.
    OpenOmfExportWindow();
    QApplication::processEvents();
    ASSERT_NE(Button("Pan Tracks (doesn't work with OMFTool)"), nullptr);
    EXPECT_TRUE(Button("Pan Tracks (doesn't work with OMFTool)")->isChecked());
    Button("Cancel")->click();
    QApplication::processEvents();
    EXPECT_FALSE(OmfExportWindowOpen());
    // Still 1, so Cancel exported nothing.
    EXPECT_EQ(ExportCount(last), 1);
}

} // namespace
} // namespace mizar::app
