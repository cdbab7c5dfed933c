// The staged program on a virtual X server, driven as a user drives it: Windows > "Open Track
// Mixer", a click on the instrument channel's slot, "Stereo" > "VJ2" (or "TOK9", "VJ1", "VJ P", "VJ E";
// "Mono" > "VJ M") from its menu, and
// the plug-in window that opens. With the program's image libraries the window holds the instrument's
// own panel; with its library missing it falls back to the Controls view and the program runs on. The
// parent test runs this executable again under xvfb-run with only the screen tests selected.
#include "platform/core/clock.h"
#include "program_child.h"
#include "program_screen.h"
#include "testsupport/testsupport.h"
#include "testsupport/virtual_screen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

struct PanelScreenRect {
    std::string id;
    int x = 0, y = 0, w = 0, h = 0;
};

std::string PanelScreenOutput() {
    return mizar::test::TestBinaryDir() + "/test-output";
}

std::string PanelScreenRead(const std::string& path) {
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

PanelScreenRect GeometryOf(const std::string& id) {
    PanelScreenRect r;
    r.id = id;
    std::istringstream fields(mizar::test::RunChild({"xdotool", "getwindowgeometry", "--shell", id}).out);
    std::string field;
    while (std::getline(fields, field)) {
        const auto eq = field.find('=');
        if (eq == std::string::npos) continue;
        const int value = std::atoi(field.c_str() + eq + 1);
        const std::string key = field.substr(0, eq);
        if (key == "X") r.x = value;
        if (key == "Y") r.y = value;
        if (key == "WIDTH") r.w = value;
        if (key == "HEIGHT") r.h = value;
    }
    return r;
}

std::vector<std::string> VisibleWindows(const std::string& name) {
    // An empty name asks for every visible window, the unnamed menus among them.
    return mizar::test::SearchWindows({"--onlyvisible", name.empty() ? "--class" : "--name", name});
}

// Waits for a visible window named by `name` that is not among `known` and at least `min_w` wide.
bool WaitNewWindow(const std::string& name, const std::set<std::string>& known, int min_w,
                   PanelScreenRect* r) {
    for (int waited = 0; waited < 10000; waited += 100) {
        for (const std::string& id : VisibleWindows(name)) {
            if (known.count(id)) continue;
            *r = GeometryOf(id);
            if (r->w >= min_w && r->h > 20) return true;
        }
        mizar::platform::SleepMilliseconds(100);
    }
    return false;
}

// The titles of the given windows, by id.
std::map<std::string, std::string> PlugInTitlesOf(const std::vector<std::string>& ids) {
    std::map<std::string, std::string> titles;
    for (const std::string& id : ids)
        titles[id] = mizar::test::RunChild({"xdotool", "getwindowname", id}).out;
    return titles;
}

std::set<std::string> KnownWindows() {
    const std::vector<std::string> ids = VisibleWindows("");
    return {ids.begin(), ids.end()};
}

void PanelScreenClick(int x, int y, bool press = true) {
    std::vector<std::string> argv = {"xdotool", "mousemove", std::to_string(x), std::to_string(y)};
    if (press) argv.insert(argv.end(), {"click", "1"});
    mizar::test::RunChild(argv);
}

// One window as xwd dumps it (by id: a root dump shows new windows black) and xwdtopnm converts it.
struct WindowPicture {
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;
    uint32_t At(int x, int y) const {
        const size_t i = (size_t(y) * size_t(w) + size_t(x)) * 3;
        return uint32_t(rgb[i]) << 16 | uint32_t(rgb[i + 1]) << 8 | rgb[i + 2];
    }
};

bool ShootWindow(const std::string& id, const std::string& png, WindowPicture* p) {
    const auto dump =
        mizar::test::RunChild({"sh", "-c", "xwd -silent -id " + id + " | xwdtopnm 2>/dev/null"});
    std::istringstream in(dump.out);
    std::string magic;
    int maxval = 0;
    in >> magic >> p->w >> p->h >> maxval;
    in.get();
    if (dump.status != 0 || magic != "P6" || maxval != 255 || p->w <= 0 || p->h <= 0) return false;
    p->rgb.resize(size_t(p->w) * size_t(p->h) * 3);
    in.read(reinterpret_cast<char*>(p->rgb.data()), std::streamsize(p->rgb.size()));
    if (!in) return false;
    mizar::test::RunChild(
        {"sh", "-c", "xwd -silent -id " + id + " | xwdtopnm 2>/dev/null | pnmtopng > '" + png + "'"});
    return true;
}

// Shoots the window once it has taken its size (a window that held another plug-in first may
// still be taking it); false when a shot fails.
bool ShootAtItsSize(const PanelScreenRect& window, const std::string& png, WindowPicture* p) {
    for (int waited = 0; waited < 5000; waited += 200) {
        if (!ShootWindow(window.id, png, p)) return false;
        if (p->w == window.w && p->h == window.h) return true;
        mizar::platform::SleepMilliseconds(200);
    }
    return true;
}

// The distinct colours of a rectangle of the picture.
size_t ColoursIn(const WindowPicture& p, int x0, int y0, int x1, int y1) {
    std::set<uint32_t> colours;
    for (int y = y0; y < y1 && y < p.h; ++y)
        for (int x = x0; x < x1 && x < p.w; ++x)
            colours.insert(p.At(x, y));
    return colours.size();
}

class InstrumentPanelScreen : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("MIZAR_INSTRUMENT_PANEL_SCREEN"))
            GTEST_SKIP() << "runs only under the virtual X server";
        std::filesystem::permissions(runtime_.path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace);
    }
    void TearDown() override {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    void Start(const std::string& program) {
        err_ = dir_.file("err.txt");
        pid_ = fork();
        if (pid_ == 0) {
            setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1);
            setenv("MIZAR_HOME", home_.path().c_str(), 1);
            setenv("QT_QPA_PLATFORM", "xcb", 1);
            setenv("MIZAR_AUDIO_DEVICE", "Null", 1);
            setenv("MIZAR_ALERT_ANSWERS", "1,1,1,1", 1);
            setenv("MIZAR_QUIT_AFTER_MS", "120000", 1);
            if (FILE* err = std::fopen(err_.c_str(), "w")) dup2(fileno(err), 2);
            execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    // Opens the track mixer and chooses `name` ("VJ2", "TOK9") for the instrument channel's slot;
    // the plug-in window. With `from_first` the rows are tried from the first even when the wanted
    // one's row is known. `mono` looks in the slot menu's "Mono" submenu instead of "Stereo".
    void OpenInstrument(const std::string& name, PanelScreenRect* window, bool from_first = false,
                        bool mono = false) {
        ASSERT_TRUE(mizar::test::WaitProgramRunning(runtime_.path())) << PanelScreenRead(err_);
        PanelScreenRect frame;
        ASSERT_TRUE(WaitNewWindow("^Mizar Obsidian$", {}, 600, &frame)) << PanelScreenRead(err_);
        mizar::platform::SleepMilliseconds(1500);
        // Windows > "Open Track Mixer", the third item: the mixer opens inside the frame, with the
        // new song's instrument channel as its ninth strip.
        std::set<std::string> known = KnownWindows();
        PanelScreenClick(frame.x + 353, frame.y + 8);
        PanelScreenRect menu;
        ASSERT_TRUE(WaitNewWindow("", known, 100, &menu));
        PanelScreenClick(menu.x + 60, menu.y + 57);
        mizar::platform::SleepMilliseconds(1500);
        // The slot's "Stereo" submenu lists the built-in instruments, a row of 22 pixels each; the
        // rows are tried in turn, each plug-in window that is not the wanted one moved off the
        // mixer, and the slot's window takes each newly chosen plug-in. A row found once is taken
        // directly.
        bool found = false;
        static std::map<std::string, int> rows;
        const std::string submenu = mono ? "@mono" : "";
        const int known_row = rows.count(name + submenu) ? rows[name + submenu] : -1;
        const int first = from_first || known_row < 0 ? 0 : known_row;
        for (int row = first; row < 12 && !found; ++row) {
            if (row > first) wrong_picks = true;
            known = KnownWindows();
            const std::map<std::string, std::string> titles = PlugInTitlesOf(VisibleWindows(" : "));
            PanelScreenClick(frame.x + 611, frame.y + 241);
            PanelScreenRect slots;
            ASSERT_TRUE(WaitNewWindow("", known, 100, &slots)) << "no menu from the instrument slot";
            known.insert(slots.id);
            PanelScreenClick(slots.x + 46, slots.y + (mono ? 35 : 57), false);
            PanelScreenRect stereo;
            ASSERT_TRUE(WaitNewWindow("", known, 100, &stereo));
            known.insert(stereo.id);
            ASSERT_LT(row * 22, stereo.h) << "no " << name << " among the instruments";
            PanelScreenClick(stereo.x + 30, stereo.y + 11 + 22 * row);
            // The slot's plug-in window opens, or the one it has takes the new plug-in: either
            // it is the wanted one, or another plug-in's title shows up and the next row is tried
            // at once.
            for (int waited = 0, last = 0; waited < 3000 && !found && last < 2; waited += 100) {
                // A changed title is looked at once more: it may have become the wanted one.
                const std::map<std::string, std::string> now = PlugInTitlesOf(VisibleWindows(" : "));
                // A window still opening shows its bare title ("Untitled.MZG : Plug-In") before the plug-in's
                // name: only a title that names a plug-in counts as the change (a cold image cache
                // makes the first panel slow enough to see it).
                const bool named = std::all_of(now.begin(), now.end(), [](const auto& entry) {
                    return entry.second.find(": ") != std::string::npos &&
                           entry.second.find(" : Plug-In") == std::string::npos;
                });
                if (now != titles && named) {
                    ++last;
                    // The title ends in the plug-in's name: that instrument's row is known too.
                    for (const auto& [id, title] : now) {
                        const auto colon = title.rfind(": ");
                        if (colon == std::string::npos || (titles.count(id) && titles.at(id) == title))
                            continue;
                        std::string picked = title.substr(colon + 2);
                        while (!picked.empty() && (picked.back() == '\n' || picked.back() == ' '))
                            picked.pop_back();
                        if (!rows.count(picked + submenu)) rows[picked + submenu] = row;
                    }
                }
                for (const std::string& id : VisibleWindows(name + "$")) {
                    *window = GeometryOf(id);
                    found = true;
                    rows[name + submenu] = row;
                }
                if (!found && !last) mizar::platform::SleepMilliseconds(100);
            }
            if (!found)
                for (const std::string& id : VisibleWindows(" : "))
                    mizar::test::RunChild({"xdotool", "windowmove", id, "1100", "600"});
        }
        ASSERT_TRUE(found) << PanelScreenRead(err_);
        mizar::platform::SleepMilliseconds(1000);
        *window = GeometryOf(window->id);
    }
    // Starts the staged program and opens `name`'s plug-in window; when other plug-ins were chosen
    // on the way, once more in a fresh program, so that `name` is the slot's first plug-in.
    void OpenInAFreshSlot(const std::string& name, PanelScreenRect* window, bool mono = false) {
        Start(mizar::test::TestBinaryDir() + "/stage/mizar-obsidian");
        OpenInstrument(name, window, false, mono);
        if (HasFatalFailure() || !wrong_picks) return;
        ExpectCleanEnd();
        mizar::test::RunChild({"sh", "-c", "rm -rf '" + home_.path() + "'/* '" + runtime_.path() + "'/*"});
        wrong_picks = false;
        Start(mizar::test::TestBinaryDir() + "/stage/mizar-obsidian");
        OpenInstrument(name, window, false, mono);
    }
    // The program quits on a termination request with code 0: nothing broke on the way.
    void ExpectCleanEnd() {
        ASSERT_GT(pid_, 0);
        EXPECT_EQ(kill(pid_, 0), 0) << "the program ended: " << PanelScreenRead(err_);
        kill(pid_, SIGTERM);
        EXPECT_EQ(mizar::test::WaitProgramExit(pid_, 20000), 0) << PanelScreenRead(err_);
    }
    mizar::test::TempDir dir_, home_, runtime_;
    std::string err_;
    pid_t pid_ = -1;
    bool wrong_picks = false; // other plug-ins were chosen before the wanted one was found
};

// The screen tests run in groups, each under a virtual X server of its own, so that CTest runs
// them side by side: together they start the program a dozen times.
struct PanelScreenGroup {
    const char* name;
    const char* filter;
};

void PrintTo(const PanelScreenGroup& g, std::ostream* os) {
    *os << g.filter;
}

class InstrumentPanelScreenRun : public ::testing::TestWithParam<PanelScreenGroup> {};

} // namespace

TEST_P(InstrumentPanelScreenRun, UnderAVirtualScreen) {
    if (!mizar::test::HaveXvfbRun()) GTEST_SKIP() << "Xvfb is not installed";
    for (const char* tool : {"xdotool", "xwd", "xwdtopnm", "pnmtopng"})
        if (mizar::test::RunChild({"sh", "-c", std::string("command -v ") + tool + " >/dev/null"}).status !=
            0)
            GTEST_SKIP() << tool << " is not installed";
    std::filesystem::create_directories(PanelScreenOutput());
    const auto run = mizar::test::RunSelfOnVirtualScreen(GetParam().filter, "1600x1000x24",
                                                         {"MIZAR_INSTRUMENT_PANEL_SCREEN=1"});
    std::ofstream(PanelScreenOutput() + "/instrument-panel-screen-run-" + GetParam().name + ".txt")
        << run.out;
    EXPECT_EQ(run.status, 0) << run.out;
}

INSTANTIATE_TEST_SUITE_P(
    Groups, InstrumentPanelScreenRun,
    ::testing::Values(
        PanelScreenGroup{"vj2", "InstrumentPanelScreen.Vj2*"},
        PanelScreenGroup{"tok9_vj1", "InstrumentPanelScreen.Tok9*:InstrumentPanelScreen.Vj1*"},
        PanelScreenGroup{"sampler_mur61", "InstrumentPanelScreen.TheSampler*:InstrumentPanelScreen.Mur61*"},
        PanelScreenGroup{"vjp", "Panels/SmallSynthPanelScreen.*/vjp"},
        PanelScreenGroup{"vje_vjm", "Panels/SmallSynthPanelScreen.*/vje:Panels/SmallSynthPanelScreen.*/vjm"},
        PanelScreenGroup{"without_images", "InstrumentPanelScreen.WithoutItsImages*"}),
    [](const ::testing::TestParamInfo<PanelScreenGroup>& info) { return std::string(info.param.name); });

TEST_F(InstrumentPanelScreen, Vj2OpensItsOwnPanelBelowTheHeader) {
    PanelScreenRect window;
    OpenInAFreshSlot("VJ2", &window);
    if (HasFatalFailure()) return;
    // The panel's 718 x 449 background below the 42-pixel header.
    EXPECT_EQ(window.w, 718);
    EXPECT_EQ(window.h, 449 + 42);
    WindowPicture p;
    // A window that held another plug-in first may still be taking its new size.
    ASSERT_TRUE(ShootAtItsSize(window, PanelScreenOutput() + "/instrument-panel-vj2.png", &p));
    ASSERT_EQ(p.w, window.w);
    // The panel is drawn: its images and controls, not an empty or black area.
    EXPECT_GT(ColoursIn(p, 0, 42, p.w, p.h), 50u);
    EXPECT_GT(ColoursIn(p, 0, 42 + 240, p.w, 42 + 330), 10u); // the router page
    ExpectCleanEnd();
}

TEST_F(InstrumentPanelScreen, Tok9OpensItsOwnPanelWithItsDrawbarsAndControls) {
    PanelScreenRect window;
    OpenInAFreshSlot("TOK9", &window);
    if (HasFatalFailure()) return;
    // The organ's 712 x 448 background below the 42-pixel header.
    EXPECT_EQ(window.w, 712);
    EXPECT_EQ(window.h, 448 + 42);
    WindowPicture p;
    ASSERT_TRUE(ShootAtItsSize(window, PanelScreenOutput() + "/instrument-panel-tok9.png", &p));
    ASSERT_EQ(p.w, window.w);
    EXPECT_GT(ColoursIn(p, 0, 42, p.w, p.h), 50u);
    // The drawbar banks across the top and the controls below them (the lid is slid down) are drawn.
    EXPECT_GT(ColoursIn(p, 171, 42 + 24, 171 + 164, 42 + 114), 4u);
    EXPECT_GT(ColoursIn(p, 40, 42 + 200, 680, 42 + 440), 4u);
    ExpectCleanEnd();
}

TEST_F(InstrumentPanelScreen, Vj1OpensItsOwnPanelWithItsFaces) {
    PanelScreenRect window;
    OpenInAFreshSlot("VJ1", &window);
    if (HasFatalFailure()) return;
    // The mono-synth's 630 x 380 background below the 42-pixel header.
    EXPECT_EQ(window.w, 630);
    EXPECT_EQ(window.h, 380 + 42);
    WindowPicture p;
    ASSERT_TRUE(ShootAtItsSize(window, PanelScreenOutput() + "/instrument-panel-vj1.png", &p));
    ASSERT_EQ(p.w, window.w);
    EXPECT_GT(ColoursIn(p, 0, 42, p.w, p.h), 50u);
    // The rendered face of the "Waveform" knob is shaded, not one flat colour.
    EXPECT_GT(ColoursIn(p, 90, 42 + 40, 140, 42 + 90), 10u);
    ExpectCleanEnd();
}

TEST_F(InstrumentPanelScreen, TheSamplerOpensItsModulesPanel) {
    Start(mizar::test::TestBinaryDir() + "/stage/mizar-obsidian");
    PanelScreenRect window;
    OpenInstrument("KVQ36", &window);
    if (HasFatalFailure()) return;
    // The module's 710 x 389 panel below the 42-pixel header.
    EXPECT_EQ(window.w, 710);
    EXPECT_EQ(window.h, 389 + 42);
    WindowPicture p;
    ASSERT_TRUE(ShootAtItsSize(window, PanelScreenOutput() + "/instrument-panel-kvq36.png", &p));
    ASSERT_EQ(p.w, window.w);
    EXPECT_GT(ColoursIn(p, 0, 42, p.w, p.h), 50u);
    // The modulation matrix's menus are drawn.
    EXPECT_GT(ColoursIn(p, 17, 42 + 196, 17 + 68 * 10, 42 + 264), 4u);
    ExpectCleanEnd();
}

// The three small synthesizers' panels below the header, a row or octave button pressed as a user
// presses it: the button's picture changes to its lit image.
struct SmallSynthScreenCase {
    const char* name;
    bool mono;
    int w, h;
    const char* png;
    int press_x, press_y, press_w, press_h; // a button in panel coordinates
};

class SmallSynthPanelScreen : public InstrumentPanelScreen,
                              public ::testing::WithParamInterface<SmallSynthScreenCase> {};

TEST_P(SmallSynthPanelScreen, OpensItsOwnPanelAndLightsAPressedButton) {
    const SmallSynthScreenCase& c = GetParam();
    PanelScreenRect window;
    OpenInAFreshSlot(c.name, &window, c.mono);
    if (HasFatalFailure()) return;
    EXPECT_EQ(window.w, c.w);
    EXPECT_EQ(window.h, c.h + 42);
    WindowPicture p;
    ASSERT_TRUE(ShootAtItsSize(window, PanelScreenOutput() + "/instrument-panel-" + c.png + ".png", &p));
    ASSERT_EQ(p.w, window.w);
    // The background, the buttons and the indicators are drawn.
    EXPECT_GT(ColoursIn(p, 0, 42, p.w, p.h), 5u);
    const int x0 = c.press_x, y0 = 42 + c.press_y;
    std::vector<uint32_t> before;
    for (int y = y0; y < y0 + c.press_h; ++y)
        for (int x = x0; x < x0 + c.press_w; ++x)
            before.push_back(p.At(x, y));
    PanelScreenClick(window.x + x0 + c.press_w / 2, window.y + y0 + c.press_h / 2);
    mizar::platform::SleepMilliseconds(500);
    WindowPicture q;
    ASSERT_TRUE(
        ShootWindow(window.id, PanelScreenOutput() + "/instrument-panel-" + c.png + "-pressed.png", &q));
    ASSERT_EQ(q.w, p.w);
    size_t changed = 0, i = 0;
    for (int y = y0; y < y0 + c.press_h; ++y)
        for (int x = x0; x < x0 + c.press_w; ++x)
            changed += q.At(x, y) != before[i++];
    EXPECT_GT(changed, size_t(c.press_w * c.press_h / 4));
    ExpectCleanEnd();
}

// VJ P's first "Keytrack" button, VJ E's "Ens" button, VJ M's top octave button.
INSTANTIATE_TEST_SUITE_P(
    Panels, SmallSynthPanelScreen,
    ::testing::Values(SmallSynthScreenCase{"VJ P", false, 504, 244, "vjp", 236, 99, 30, 16},
                      SmallSynthScreenCase{"VJ E", false, 475, 220, "vje", 429, 118, 46, 16},
                      SmallSynthScreenCase{"VJ M", true, 440, 268, "vjm", 15, 74, 31, 29}),
    [](const ::testing::TestParamInfo<SmallSynthScreenCase>& info) { return std::string(info.param.png); });

// Without the small synthesizers' image library the panel's background key is missing: "VJ P" falls
// back to the Controls view and the program runs on.
TEST_F(InstrumentPanelScreen, WithoutItsImagesVjPShowsTheControlsView) {
    const std::filesystem::path stage = mizar::test::TestBinaryDir() + "/stage", copy = dir_.file("stage");
    std::filesystem::copy(stage, copy, std::filesystem::copy_options::recursive);
    ASSERT_TRUE(std::filesystem::remove(copy / "Res" / "VPZ_Res.so"));
    Start((copy / "mizar-obsidian").string());
    PanelScreenRect window;
    OpenInstrument("VJ P", &window);
    if (HasFatalFailure()) return;
    // The Controls view: a row per parameter, not the 504 x 244 panel.
    EXPECT_FALSE(window.w == 504 && window.h == 244 + 42);
    WindowPicture p;
    ASSERT_TRUE(ShootWindow(window.id, PanelScreenOutput() + "/instrument-panel-vjp-no-images.png", &p));
    EXPECT_GT(ColoursIn(p, 0, 42, p.w, p.h), 5u);
    ExpectCleanEnd();
}

// "MUR61" opens its 600 x 369 panel with the cover open; a click on the cover button closes it.
TEST_F(InstrumentPanelScreen, Mur61OpensItsOwnPanelAndItsCoverCloses) {
    PanelScreenRect window;
    OpenInAFreshSlot("MUR61", &window);
    if (HasFatalFailure()) return;
    EXPECT_EQ(window.w, 600);
    EXPECT_EQ(window.h, 369 + 42);
    WindowPicture open, closed;
    ASSERT_TRUE(ShootAtItsSize(window, PanelScreenOutput() + "/instrument-panel-mur61.png", &open));
    ASSERT_EQ(open.w, window.w);
    EXPECT_GT(ColoursIn(open, 0, 42, open.w, open.h), 10u);
    // The cover button at (19, 7) of the panel; the cover slides down over the upper part.
    PanelScreenClick(window.x + 19 + 12, window.y + 42 + 7 + 12);
    mizar::platform::SleepMilliseconds(2000);
    ASSERT_TRUE(ShootWindow(window.id, PanelScreenOutput() + "/instrument-panel-mur61-closed.png", &closed));
    ASSERT_EQ(closed.w, open.w);
    ASSERT_EQ(closed.h, open.h);
    // The upper part changed (the cover lies over it); the lower part stays as it was.
    int upper = 0, lower = 0;
    for (int y = 42; y < 42 + 190; ++y)
        for (int x = 0; x < open.w; ++x)
            upper += open.At(x, y) != closed.At(x, y);
    for (int y = 42 + 250; y < open.h; ++y)
        for (int x = 0; x < open.w; ++x)
            lower += open.At(x, y) != closed.At(x, y);
    EXPECT_GT(upper, 600 * 100);
    EXPECT_EQ(lower, 0);
    ExpectCleanEnd();
}

// The slot's window held other plug-ins (their panels or Controls views, smaller and larger) before
// VJ2 replaced them: it takes the panel's size all the same, the panel not cut off.
TEST_F(InstrumentPanelScreen, Vj2ReplacingAnotherPlugInInTheSlotResizesItsWindow) {
    Start(mizar::test::TestBinaryDir() + "/stage/mizar-obsidian");
    PanelScreenRect window;
    OpenInstrument("VJ2", &window, true);
    if (HasFatalFailure()) return;
    if (!wrong_picks) GTEST_SKIP() << "VJ2 is the first instrument: nothing it replaced";
    EXPECT_EQ(window.w, 718);
    EXPECT_EQ(window.h, 449 + 42);
    mizar::test::RunChild({"xdotool", "windowmove", window.id, "0", "0"});
    WindowPicture p;
    for (int waited = 0; waited < 5000; waited += 200) {
        ASSERT_TRUE(ShootWindow(window.id, PanelScreenOutput() + "/instrument-panel-vj2-replaced.png", &p));
        if (p.w == 718 && p.h == 449 + 42) break;
        mizar::platform::SleepMilliseconds(200);
    }
    EXPECT_EQ(p.w, 718);
    EXPECT_GT(ColoursIn(p, 0, 42 + 240, p.w, 42 + 330), 10u); // the router page, not cut off
    ExpectCleanEnd();
}

TEST_F(InstrumentPanelScreen, WithoutItsImagesVj2ShowsTheControlsViewAndTheProgramRunsOn) {
    // A copy of the staged program whose image folder lacks the synthesizer's library.
    const std::filesystem::path stage = mizar::test::TestBinaryDir() + "/stage", copy = dir_.file("stage");
    std::filesystem::copy(stage, copy, std::filesystem::copy_options::recursive);
    ASSERT_TRUE(std::filesystem::remove(copy / "Res" / "VJ2_Res.so"));
    Start((copy / "mizar-obsidian").string());
    PanelScreenRect window;
    OpenInstrument("VJ2", &window);
    if (HasFatalFailure()) return;
    // The Controls view: a row per parameter in columns, wider and taller than the panel.
    EXPECT_GT(window.w, 718);
    WindowPicture p;
    ASSERT_TRUE(ShootWindow(window.id, PanelScreenOutput() + "/instrument-panel-vj2-no-images.png", &p));
    EXPECT_GT(ColoursIn(p, 0, 42, p.w, p.h), 10u);
    ExpectCleanEnd();
}
