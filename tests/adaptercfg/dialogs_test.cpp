#include "adaptercfg/adapter_dialogs.h"

#include "platform/gui/application.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/help.h"
#include "platform/gui/paint.h"
#include "platform/store/registry.h"
#include "platform/vendor/wavedev/wave_devices.h"
#include "testsupport/gui_screen.h"
#include "testsupport/testsupport.h"

#include <QImage>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <thread>

using namespace mizar::adaptercfg;
using namespace mizar::gui;
namespace wave = mizar::platform::wave;
using mizar::platform::Hive;
using mizar::platform::Registry;

namespace {

// What the test does inside each dialog once it shows; a step ends its dialog itself, a missing
// step closes it with Cancel.
struct Script {
    std::function<void(HWND)> main, advanced;
};

void RunScript(HWND dialog, void* context) {
    auto* s = static_cast<Script*>(context);
    const bool advanced = GetWindowText(dialog) == kAdvancedDialogTitle;
    const std::function<void(HWND)>& step = advanced ? s->advanced : s->main;
    if (step)
        step(dialog);
    else
        SendDlgItemMessage(dialog, kIdCancel, BM_CLICK, 0, 0);
}

void Click(HWND dialog, int id) {
    SendDlgItemMessage(dialog, id, BM_CLICK, 0, 0);
}

HWND List(HWND dialog) {
    return GetDlgItem(dialog, kIdDeviceList);
}

class Dialogs : public ::testing::Test {
protected:
    mizar::test::ScopedHome home;
    AdapterScanner scanner;
    Script script;
    const std::string selected = std::string(kConfigurationsRoot) + "\\Selected";

    void SetUp() override {
        static char arg0[] = "adaptercfg_tests";
        static char* argv[] = {arg0, nullptr};
        ASSERT_TRUE(GuiStartup(1, argv));
        auto dev = [](wave::Direction dir, const char* name, uint16_t pid, uint16_t ch,
                      std::vector<wave::FakeFormat> f) {
            wave::FakeWaveDevice d;
            d.dir = dir;
            d.caps = {name, 1, pid, ch};
            d.accepts = std::move(f);
            return d;
        };
        wave::SetFakeDevices(
            {dev(wave::Direction::Output, "Out A", 1, 2, {{44100, 16, true}, {48000, 24, true}}),
             dev(wave::Direction::Output, "Out B", 2, 4, {{44100, 16, true}}),
             dev(wave::Direction::Input, "In A", 3, 2, {{44100, 16, true}})});
        scanner.ScanMmeDevices();
        SetDialogOpenHookForTest(RunScript, &script);
    }
    void TearDown() override {
        SetDialogOpenHookForTest(nullptr, nullptr);
        SetHelpOpenerForTest(nullptr);
        wave::ClearFakeDevices();
    }
    int Run() { return RunAdapterTool(scanner); }
    AdapterConfiguration& Config() { return scanner.configurations.front(); }
};

} // namespace

TEST_F(Dialogs, CheckingDevicesUpdatesTotalsAndCells) {
    int steps = 0;
    script.main = [&](HWND d) {
        EXPECT_EQ(GetWindowText(d), kMainDialogTitle);
        EXPECT_EQ(GetDlgItemText(d, kIdVersion), "Version 1.0.1.2");
        EXPECT_EQ(GetDlgItemText(d, kIdOutputTotal), "2");
        EXPECT_EQ(GetDlgItemText(d, kIdInputTotal), "2");
        EXPECT_EQ(GetDlgItemText(d, kIdWidth), "16 bit");
        ASSERT_EQ(SendMessage(List(d), LVM_GETITEMCOUNT, 0, 0), 3);
        EXPECT_EQ(ListViewGetItemText(List(d), 1), "Out B");
        EXPECT_TRUE(ListViewGetCheckState(List(d), 0));
        EXPECT_FALSE(ListViewGetCheckState(List(d), 1));
        EXPECT_TRUE(ListViewGetCheckState(List(d), 2));
        const int images[] = {1, 2, 9}; // stereo out, four-channel out, stereo in
        for (int i = 0; i < 3; ++i) {
            LVITEM item;
            item.mask = LVIF_IMAGE;
            item.iItem = i;
            SendMessage(List(d), LVM_GETITEM, 0, LPARAM(&item));
            EXPECT_EQ(item.iImage, images[i]) << i;
        }
        // "default" is Out A with In A: only 44.1 kHz, 16 bits is common.
        for (int r = 1; r <= kRows; ++r)
            for (int c = 1; c <= kColumns; ++c)
                EXPECT_EQ(GetDlgItemText(d, MatrixStaticId(r, c)), r == 6 && c == 2 ? "yes" : "-")
                    << r << "," << c;

        ListViewClickCheckBoxForTest(List(d), 1);
        EXPECT_EQ(GetDlgItemText(d, kIdOutputTotal), "6");
        ListViewClickCheckBoxForTest(List(d), 2);
        EXPECT_EQ(GetDlgItemText(d, kIdInputTotal), "0");
        ListViewClickCheckBoxForTest(List(d), 1);
        // Unchecking the only output left.
        ListViewClickCheckBoxForTest(List(d), 0);
        EXPECT_EQ(GetDlgItemText(d, kIdOutputTotal), "0");
        for (int id = MatrixStaticId(1, 1); id <= MatrixStaticId(kRows, kColumns); ++id)
            EXPECT_EQ(GetDlgItemText(d, id), "-") << id;
        ListViewClickCheckBoxForTest(List(d), 0);
        EXPECT_EQ(GetDlgItemText(d, MatrixStaticId(7, 3)), "yes");
        Click(d, kIdResolution8 + 3); // 32 bits: refused
        EXPECT_EQ(GetDlgItemText(d, kIdWidth), "16 bit");
        Click(d, kIdResolution8 + 2);
        EXPECT_EQ(GetDlgItemText(d, kIdWidth), "24 bit");
        ++steps;
        Click(d, kIdCancel);
    };
    EXPECT_EQ(Run(), kIdCancel);
    EXPECT_EQ(steps, 1);
    EXPECT_FALSE(Registry::KeyExists(Hive::CurrentUser, selected));
}

TEST_F(Dialogs, EditsStoreSamplesAndShowMilliseconds) {
    struct Case {
        int id;
        const char* typed;
        int AdapterConfiguration::*field;
        int stored;
        const char* shown;
    } cases[] = {
        {kIdLatency, "100", &AdapterConfiguration::latency, 4400, "100"},
        {kIdLatency, "200", &AdapterConfiguration::latency, 8800, "200"},
        {kIdLatency, "0", &AdapterConfiguration::latency, 1, "0"},
        {kIdLatency, "-3", &AdapterConfiguration::latency, 1, "0"},
        {kIdLatency, "99999999999", &AdapterConfiguration::latency, 22050, "501"},
        {kIdInputDelay, "-10", &AdapterConfiguration::input_delay, -440, "-10"},
        {kIdOutputDelay, "600", &AdapterConfiguration::output_delay, 22050, "501"},
        {kIdOutputDelay, "-99999999999", &AdapterConfiguration::output_delay, -22050, "-501"},
        {kIdOutputDelay, "12abc", &AdapterConfiguration::output_delay, 528, "12"},
    };
    bool ran = false;
    script.main = [](HWND d) {
        Click(d, kIdAdvanced);
        Click(d, kIdCancel);
    };
    script.advanced = [&](HWND a) {
        ran = true;
        EXPECT_EQ(GetDlgItemText(a, kIdLatency), "200"); // 8,820 samples
        EXPECT_EQ(Config().latency, 8820);               // showing it stored nothing
        EXPECT_EQ(IsDlgButtonChecked(a, kIdPlaybackMaster), BST_CHECKED);
        for (const Case& k : cases) {
            SetFocus(GetDlgItem(a, k.id));
            ProcessPendingEvents();
            SetDlgItemText(a, k.id, k.typed); // as typing tells the dialog
            EXPECT_EQ(Config().*k.field, k.stored) << k.typed;
            EXPECT_EQ(GetDlgItemText(a, k.id), k.typed);
            SetFocus(GetDlgItem(a, k.id == kIdLatency ? kIdInputDelay : kIdLatency));
            ProcessPendingEvents();
            EXPECT_EQ(GetDlgItemText(a, k.id), k.shown) << k.typed;
            EXPECT_EQ(Config().*k.field, k.stored) << k.typed; // showing it changed nothing
        }
        Click(a, kIdOk);
    };
    Run();
    EXPECT_TRUE(ran);
    EXPECT_EQ(Config().output_delay, 528);
    EXPECT_EQ(EditMillisecondsToSamples("123456789012345"), 12345678901LL * 44);
}

TEST_F(Dialogs, CancelInAdvancedRestoresAllSevenSettings) {
    const AdapterConfiguration before = Config();
    auto change_all = [](HWND a) {
        for (int id : {kIdFullDuplex, kIdSmoothing, kIdRecordFirst, kIdPlaybackMaster})
            Click(a, id);
        SetDlgItemText(a, kIdLatency, "5");
        SetDlgItemText(a, kIdOutputDelay, "7");
        SetDlgItemText(a, kIdInputDelay, "-7");
    };
    script.main = [&](HWND d) {
        script.advanced = [&](HWND a) {
            change_all(a);
            EXPECT_FALSE(Config().full_duplex);
            EXPECT_EQ(IsDlgButtonChecked(a, kIdSmoothing), BST_UNCHECKED);
            Click(a, kIdCancel);
        };
        Click(d, kIdAdvanced);
        const AdapterConfiguration& after = Config();
        EXPECT_EQ(after.full_duplex, before.full_duplex);
        EXPECT_EQ(after.position_smoothing, before.position_smoothing);
        EXPECT_EQ(after.open_recording_first, before.open_recording_first);
        EXPECT_EQ(after.playback_master, before.playback_master);
        EXPECT_EQ(after.latency, before.latency);
        EXPECT_EQ(after.output_delay, before.output_delay);
        EXPECT_EQ(after.input_delay, before.input_delay);

        // Closing the window is Cancel too; OK keeps the changes.
        script.advanced = [&](HWND a) {
            change_all(a);
            SendMessage(a, WM_CLOSE, 0, 0);
        };
        Click(d, kIdAdvanced);
        EXPECT_TRUE(Config().full_duplex);
        script.advanced = [&](HWND a) {
            change_all(a);
            Click(a, kIdOk);
        };
        Click(d, kIdAdvanced);
        EXPECT_FALSE(Config().full_duplex);
        EXPECT_EQ(Config().latency, 220);
        EXPECT_EQ(Config().input_delay, -308);
        Click(d, kIdCancel);
    };
    Run();
}

TEST_F(Dialogs, OkWritesSelectedCancelWritesNothingRescanKeepsIt) {
    EXPECT_EQ(Run(), kIdCancel); // the empty script closes with "&Cancel"
    EXPECT_FALSE(Registry::KeyExists(Hive::CurrentUser, selected));

    script.main = [](HWND d) {
        ListViewClickCheckBoxForTest(List(d), 1);
        Click(d, kIdOk);
    };
    EXPECT_EQ(Run(), kIdOk);
    EXPECT_EQ(Registry::GetDword(Hive::CurrentUser, selected, "Out"), 2u);
    EXPECT_EQ(Registry::GetString(Hive::CurrentUser, selected, "Out0"), "Out A");
    EXPECT_EQ(Registry::GetString(Hive::CurrentUser, selected, "Out1"), "Out B");
    EXPECT_EQ(Registry::GetDword(Hive::CurrentUser, selected, "In"), 1u);
    EXPECT_EQ(Registry::GetString(Hive::CurrentUser, selected, "In0"), "In A");
    EXPECT_EQ(Registry::GetDword(Hive::CurrentUser, selected, "Fmt"), 16u);
    EXPECT_EQ(Registry::GetDword(Hive::CurrentUser, selected, "Latency"), 8820u);
    for (const char* v : {"Duplex", "Open", "PosMode", "DTO"})
        EXPECT_EQ(Registry::GetDword(Hive::CurrentUser, selected, v), 1u) << v;
    EXPECT_EQ(Registry::GetDword(Hive::CurrentUser, selected, "OutDelay"), 0u);
    EXPECT_EQ(Registry::GetDword(Hive::CurrentUser, selected, "InDelay"), 0u);

    script.main = [&](HWND d) {
        Click(d, kIdRescan);
        EXPECT_TRUE(Registry::KeyExists(Hive::CurrentUser, selected));
        EXPECT_EQ(Config().name, "Selected");
        EXPECT_EQ(SendMessage(List(d), LVM_GETITEMCOUNT, 0, 0), 3);
        EXPECT_EQ(GetDlgItemText(d, kIdOutputTotal), "6");
        EXPECT_TRUE(ListViewGetCheckState(List(d), 1));
        // The list matches the new records: unchecking takes the device out once.
        ListViewClickCheckBoxForTest(List(d), 1);
        EXPECT_EQ(GetDlgItemText(d, kIdOutputTotal), "2");
        Click(d, kIdCancel);
    };
    EXPECT_EQ(Run(), kIdCancel);
    EXPECT_EQ(Registry::GetDword(Hive::CurrentUser, selected, "Out"), 2u);
}

TEST_F(Dialogs, HelpOpensTheLocalPageWithAnArgumentVector) {
    static std::vector<std::string> opened;
    opened.clear();
    SetHelpOpenerForTest([](const std::vector<std::string>& argv) {
        opened = argv;
        return true;
    });
    script.main = [](HWND d) {
        Click(d, kIdHelp);
        Click(d, kIdCancel);
    };
    Run();
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0], "xdg-open");
    const std::string tail = "/Help/KAPIMME.html";
    ASSERT_GE(opened[1].size(), tail.size());
    EXPECT_EQ(opened[1].substr(opened[1].size() - tail.size()), tail);
}

TEST(DeviceImages, FollowDirectionChannelsAndOwnInterface) {
    struct Case {
        int direction, channels;
        bool own;
        int image;
    } cases[] = {{kOutput, 2, false, 1}, {kOutput, 1, false, 0}, {kOutput, 16, false, 5},
                 {kInput, 4, false, 10}, {kInput, 8, false, 12}, {kInput, 6, false, 8},
                 {kOutput, 6, true, 3},  {kInput, 2, true, 11}};
    for (const Case& c : cases) {
        AdapterDevice d;
        d.direction = c.direction;
        d.channels = c.channels;
        d.own_interface = c.own;
        EXPECT_EQ(DeviceImageIndex(d), c.image) << c.direction << " " << c.channels;
    }
}

TEST(DeviceImages, IconsTellEveryUsedImageApart) {
    EXPECT_TRUE(AdapterIconPixels(kFirstIconId - 1).empty());
    EXPECT_TRUE(AdapterIconPixels(kFirstIconId + 16).empty());
    std::set<std::vector<uint32_t>> seen;
    for (int image : {0, 1, 2, 3, 4, 5, 8, 9, 10, 11, 12, 13}) {
        const std::vector<uint32_t> px = AdapterIconPixels(kFirstIconId + image);
        ASSERT_EQ(px.size(), 256u);
        EXPECT_TRUE(seen.insert(px).second) << image;
    }
}

// Pictures of both dialogs: window images always, the screen as well under a virtual X server.
TEST_F(Dialogs, BothDialogsShowOnTheScreen) {
    const std::string out = mizar::test::TestBinaryDir() + "/test-output/";
    std::filesystem::create_directories(out);
    const bool on_screen = std::getenv("MIZAR_SCREEN_CHECK") != nullptr;
    auto picture = [&](HWND d, const std::string& name) {
        ASSERT_TRUE(GrabWindowToPng(d, out + name + "_window.png"));
        if (!on_screen) return;
        // The server maps and exposes the window in its own time: look again until it shows.
        const std::string shot = out + name + "_screen.png";
        double differ = 1;
        for (int i = 0; i < 40 && differ >= 0.02; ++i) {
            mizar::test::SettleScreen();
            ASSERT_TRUE(GrabScreenToPng(shot));
            differ = mizar::test::ScreenDifference(d, shot);
        }
        EXPECT_LT(differ, 0.02) << name;
    };
    script.main = [&](HWND d) {
        ListViewClickCheckBoxForTest(List(d), 1);
        picture(d, "adapter_main_dialog");
        script.advanced = [&](HWND a) {
            SetDlgItemText(a, kIdOutputDelay, "12");
            picture(a, "adapter_advanced_dialog");
            Click(a, kIdCancel);
        };
        Click(d, kIdAdvanced);
        Click(d, kIdCancel);
    };
    Run();
}

TEST(DialogScreens, VirtualXServerShowsBothDialogs) {
    if (std::getenv("MIZAR_SCREEN_CHECK")) GTEST_SKIP() << "inside the child";
    if (!mizar::test::HaveXvfbRun()) GTEST_SKIP() << "no xvfb-run";
    EXPECT_EQ(mizar::test::RunSelfUnderXvfb("Dialogs.BothDialogsShowOnTheScreen"), 0)
        << "the screen differs; run it by hand";
}
