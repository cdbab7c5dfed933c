// The Help menu: the help files found in a folder, Search Help and How to use Help in the help
// window, and the program's own manual as it is staged beside the program.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/help_menu.h"
#include "platform/gui/application.h"
#include "platform/gui/help_window.h"
#include "program_child.h"
#include "testsupport/testsupport.h"
#include "testsupport/virtual_screen.h"

namespace {

using namespace mizar;
namespace fs = std::filesystem;

class HelpMenuTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static char name[] = "help_menu_test";
        static char* argv[] = {name, nullptr};
        ASSERT_TRUE(gui::GuiStartup(1, argv));
    }
    void SetUp() override {
        folder = fs::temp_directory_path() / ("mizar-help-" + std::to_string(::getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
        app::HelpFileList() = {};
    }
    void TearDown() override {
        gui::HelpViewClose();
        app::HelpFileList() = {};
        fs::remove_all(folder);
    }
    void Write(const std::string& name, const std::string& text = "<html><body>x</body></html>") {
        std::ofstream(folder / name) << text;
    }
    std::string Dir() const { return folder.string() + "/"; }
    fs::path folder;
};

TEST_F(HelpMenuTest, TheListTakesEachKeyOnceLanguageFirstWithMizarTheDefault) {
    struct Case {
        const char* what;
        std::vector<std::string> files;
        const char* language;
        std::vector<std::string> titles;
        const char* default_file; // "" for none
    };
    const std::vector<Case> cases = {
        {"the current language before English, html before htm, a key listed once without regard to case",
         {"Other German.html", "Tools English.htm", "mizar English.htm", "Mizar English.html",
          "Mizar German.htm"},
         "German",
         {"Other Help", "Mizar Help", "Tools Help"},
         "Mizar German.htm"},
        {"the key ends at the first blank; other extensions and languages are not help files",
         {"Sample Editor English.html", "Notes English.txt", "Old English.HLP", "Book English.chm",
          "Fremd German.html", " English.html", "MIZAR English.HTML"},
         "English",
         {"MIZAR Help", "Sample Help"},
         "MIZAR English.HTML"},
        {"without a Mizar file there is no default",
         {"Alpha English.html", "Beta French.html"},
         "French",
         {"Beta Help", "Alpha Help"},
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(folder);
        fs::create_directories(folder);
        for (const std::string& f : c.files)
            Write(f);
        app::HelpFileList() = {};
        app::BuildHelpFileList(Dir(), c.language);
        std::vector<std::string> titles;
        for (const app::HelpEntry& e : app::HelpFileList().entries)
            titles.push_back(e.title);
        EXPECT_EQ(titles, c.titles);
        const app::HelpEntry* d = app::FindHelpFile(-1);
        if (*c.default_file) {
            ASSERT_NE(d, nullptr);
            EXPECT_EQ(d->path, Dir() + c.default_file);
        } else {
            EXPECT_EQ(d, nullptr);
        }
        EXPECT_EQ(app::FindHelpFile(int(c.titles.size())), nullptr);
    }
    // Built once: files added later join the list only at the next start.
    Write("Late English.html");
    app::BuildHelpFileList(Dir(), "English");
    EXPECT_EQ(app::HelpFileList().entries.size(), 2u);
}

TEST_F(HelpMenuTest, AtMostAHundredHelpFilesAreListed) {
    for (int i = 0; i < 120; ++i)
        Write("Book" + std::to_string(1000 + i) + " English.html");
    app::BuildHelpFileList(Dir(), "English");
    EXPECT_EQ(app::HelpFileList().entries.size(), 100u);
    EXPECT_EQ(app::HelpFileList().entries.back().title, "Book1099 Help");
}

TEST_F(HelpMenuTest, SearchHelpOpensTheDefaultFilesIndexAndAChosenFilesContents) {
    Write("Mizar English.html",
          R"(<html><head><title>Main</title><meta name="keywords" content="Tempo, Loop"></head>
<body><h2 id="start">Starting</h2><a href="Second%20page.html">next</a></body></html>)");
    Write("Second page.html",
          R"(<html><head><title>Second</title><meta name="keywords" content="mixing, tempo"></head>
<body><h2 id="mix">Mixing</h2><a href="Mizar%20English.html#start">back</a></body></html>)");
    Write("Tools English.html", R"(<html><head><title>Tools</title></head><body>t</body></html>)");
    app::BuildHelpFileList(Dir(), "English");
    EXPECT_EQ(app::MenuSearchHelp(0x100 | 1), 1) << "asking opens nothing";
    EXPECT_FALSE(gui::HelpView().shown);

    EXPECT_EQ(app::MenuSearchHelp(1), 1);
    gui::HelpViewState v = gui::HelpView();
    EXPECT_TRUE(v.shown);
    EXPECT_EQ(v.page, Dir() + "Mizar English.html");
    EXPECT_EQ(v.tab, 1) << "Search Help opens the keyword index";
    // A page's keyword and heading make one entry (the heading's); a keyword of two pages names them.
    EXPECT_EQ(v.index,
              (std::vector<std::string>{"Loop", "mixing", "Starting", "Tempo (Main)", "tempo (Second)"}));
    EXPECT_EQ(v.contents, (std::vector<std::string>{"Main", "Starting", "Second", "Mixing"}));

    // A keyword typed in the index shows its page; back and forward walk the pages seen.
    gui::HelpViewLookUp("mix");
    v = gui::HelpView();
    EXPECT_EQ(v.page, Dir() + "Second page.html");
    EXPECT_EQ(v.anchor, "mix");
    EXPECT_TRUE(v.can_back);
    gui::HelpViewBack();
    EXPECT_EQ(gui::HelpView().page, Dir() + "Mizar English.html");
    gui::HelpViewForward();
    EXPECT_EQ(gui::HelpView().title, "Second");
    gui::HelpViewLookUp("nothing like it");
    EXPECT_EQ(gui::HelpView().title, "Second") << "a keyword that finds nothing shows nothing new";
    // Links: a page's own link, an outside address (not followed), a missing page (not followed).
    gui::HelpViewFollow("Mizar%20English.html#start");
    EXPECT_EQ(gui::HelpView().anchor, "start");
    EXPECT_FALSE(gui::HelpView().can_forward);
    gui::HelpViewFollow("https://example.org/");
    gui::HelpViewFollow("Gone.html");
    EXPECT_EQ(gui::HelpView().page, Dir() + "Mizar English.html");

    // The generated item of the second file shows its contents.
    app::MenuGeneratedItemIndex() = 1;
    EXPECT_EQ(app::MenuSearchHelp(0x100 | 99), 1);
    EXPECT_EQ(app::MenuSearchHelp(99), 1);
    v = gui::HelpView();
    EXPECT_EQ(v.page, Dir() + "Tools English.html");
    EXPECT_EQ(v.tab, 0);
    EXPECT_EQ(v.contents, (std::vector<std::string>{"Tools"}));
    // Search Help again goes back to the default book's first page.
    EXPECT_EQ(app::MenuSearchHelp(1), 1);
    EXPECT_EQ(gui::HelpView().page, Dir() + "Mizar English.html");
    EXPECT_EQ(gui::HelpView().contents.size(), 4u);
    app::MenuGeneratedItemIndex() = 5;
    EXPECT_EQ(app::MenuSearchHelp(99), 0) << "no file behind the item";
    app::MenuGeneratedItemIndex() = -1;
}

TEST_F(HelpMenuTest, HowToUseHelpShowsTheWindowsOwnPageWithOrWithoutHelpFiles) {
    app::BuildHelpFileList(Dir() + "none/", "English");
    EXPECT_EQ(app::MenuHowToUseHelp(), 1);
    const gui::HelpViewState v = gui::HelpView();
    EXPECT_TRUE(v.shown);
    EXPECT_EQ(v.title, "Using Help");
    EXPECT_EQ(v.page, "");
}

TEST_F(HelpMenuTest, WithoutAHelpFolderSearchHelpIsGreyAndShowsNothing) {
    app::BuildHelpFileList(Dir() + "none/", "English");
    EXPECT_EQ(app::MenuSearchHelp(0x100 | 1), 0);
    EXPECT_EQ(app::MenuSearchHelp(1), 0);
    EXPECT_FALSE(gui::HelpView().shown);
    // An empty or unreadable page shows nothing either.
    Write("Mizar English.html", "");
    app::HelpFileList() = {};
    app::BuildHelpFileList(Dir(), "English");
    EXPECT_EQ(app::MenuSearchHelp(1), 0);
    EXPECT_FALSE(gui::HelpView().shown);
}

// The manual staged beside the program: every page it links to is there, every page has a
// title, and the index finds the things a user looks for.
TEST(StagedHelp, TheManualsLinksAllLeadToItsPages) {
    const std::string folder = test::TestBinaryDir() + "/stage/Mizar Help/";
    const std::string main = folder + "Mizar English.html";
    ASSERT_TRUE(fs::is_regular_file(main)) << main;
    const gui::HelpBook book = gui::ReadHelpBook(main);
    EXPECT_EQ(book.title, "Mizar Obsidian Help");
    std::set<std::string> pages;
    for (const gui::HelpTopic& t : book.contents)
        if (t.level == 0) pages.insert(fs::path(t.target).filename().string());
    std::set<std::string> staged;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().extension() == ".html") staged.insert(e.path().filename().string());
    EXPECT_EQ(pages, staged) << "every staged page is reached from the main page";
    for (const char* word : {"Arrange", "Transport", "Recording", "Mixer", "Plug-ins", "Score",
                             "Sample Editor", "Key Commands", "Event List", "Matrix Edit", "Quantize"})
        EXPECT_GE(gui::FindHelpKeyword(book, word), 0) << word;
    // Every anchor a page links to stands in its target page.
    for (const std::string& p : staged) {
        std::ifstream in(folder + p);
        const std::string html((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        for (size_t at = html.find("href=\""); at != std::string::npos; at = html.find("href=\"", at + 6)) {
            const std::string href = html.substr(at + 6, html.find('"', at + 6) - at - 6);
            const size_t hash = href.find('#');
            std::string file = hash == std::string::npos ? href : href.substr(0, hash);
            for (size_t sp; (sp = file.find("%20")) != std::string::npos;)
                file.replace(sp, 3, " ");
            if (file.empty()) file = p;
            SCOPED_TRACE(p + " -> " + href);
            EXPECT_EQ(href.find(':'), std::string::npos) << "the manual links only to its own pages";
            ASSERT_TRUE(staged.count(file));
            if (hash != std::string::npos) {
                std::ifstream t(folder + file);
                const std::string target((std::istreambuf_iterator<char>(t)),
                                         std::istreambuf_iterator<char>());
                EXPECT_NE(target.find("id=\"" + href.substr(hash + 1) + "\""), std::string::npos);
            }
        }
    }
}

// The staged program on a virtual screen: Help > Search Help... shows the manual in the help
// window, and a keyword typed into its index shows that keyword's page.
class HelpScreen : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("MIZAR_HELP_SCREEN")) GTEST_SKIP() << "runs only under the virtual X server";
        fs::permissions(runtime_.path(), fs::perms::owner_all, fs::perm_options::replace);
    }
    void TearDown() override {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    // The visible window titled `title` (a pattern) at least `min_width` wide, waited for up to
    // 20 s; "" when none came. Menus and the start-up display carry the program's name too.
    static std::string WaitWindow(const std::string& title, int min_width) {
        std::string found;
        test::WaitUntil(20000, 200, [&] {
            std::istringstream ids(
                test::RunChild({"xdotool", "search", "--onlyvisible", "--name", title}).out);
            for (std::string id; std::getline(ids, id) && found.empty();) {
                std::istringstream geometry(
                    test::RunChild({"xdotool", "getwindowgeometry", "--shell", id}).out);
                for (std::string line; std::getline(geometry, line);)
                    if (line.rfind("WIDTH=", 0) == 0 && std::stoi(line.substr(6)) >= min_width) found = id;
            }
            return !found.empty();
        });
        return found;
    }
    static std::string NameOf(const std::string& id) {
        std::string n = test::RunChild({"xdotool", "getwindowname", id}).out;
        while (!n.empty() && n.back() == '\n')
            n.pop_back();
        return n;
    }
    // The share of white pixels in the page area (right of the tabs, below the buttons) of a P6
    // dump of the help window.
    static double WhiteShareOfPage(const std::string& ppm) {
        std::ifstream in(ppm, std::ios::binary);
        std::string magic;
        int w = 0, h = 0, max = 0;
        in >> magic >> w >> h >> max;
        in.get();
        if (magic != "P6" || max != 255 || w < 600 || h < 400) return 0;
        std::vector<unsigned char> px(size_t(w) * size_t(h) * 3);
        if (!in.read(reinterpret_cast<char*>(px.data()), std::streamsize(px.size()))) return 0;
        size_t white = 0, all = 0;
        for (int y = 60; y < h - 20; ++y)
            for (int x = w * 3 / 10; x < w - 30; ++x, ++all) {
                const unsigned char* p = &px[(size_t(y) * size_t(w) + size_t(x)) * 3];
                white += p[0] == 255 && p[1] == 255 && p[2] == 255;
            }
        return all ? double(white) / double(all) : 0;
    }
    test::TempDir runtime_, home_;
    pid_t pid_ = -1;
};

TEST_F(HelpScreen, SearchHelpShowsTheManualAndItsIndexFindsAKeyword) {
    const std::string program = test::TestBinaryDir() + "/stage/mizar-obsidian";
    pid_ = fork();
    if (pid_ == 0) {
        setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1);
        setenv("MIZAR_HOME", home_.path().c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        setenv("MIZAR_AUDIO_DEVICE", "Null", 1);
        setenv("MIZAR_QUIT_AFTER_MS", "60000", 1);
        execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_TRUE(test::WaitProgramRunning(runtime_.path()));
    const std::string frame = WaitWindow("^Mizar Obsidian$", 600);
    ASSERT_FALSE(frame.empty());
    platform::SleepMilliseconds(1000);
    test::RunChild({"xdotool", "windowfocus", frame});
    test::RunChild({"xdotool", "key", "alt+h"});
    platform::SleepMilliseconds(500);
    test::RunChild({"xdotool", "key", "s"});
    const std::string help = WaitWindow("^Mizar Obsidian Help$", 600);
    ASSERT_FALSE(help.empty()) << "Search Help opened no window";
    // The page beside the tabs is drawn: mostly the page's white, with the manual's text on it. A
    // window just mapped dumps what lay under it until it has painted, so the dump is taken again.
    const std::string shot = test::TestBinaryDir() + "/test-output/help-window";
    fs::create_directories(fs::path(shot).parent_path());
    double white = 0;
    test::WaitUntil(10000, 300, [&] {
        test::RunChild(
            {"sh", "-c", "xwd -silent -id " + help + " | xwdtopnm 2>/dev/null > '" + shot + ".ppm'"});
        white = WhiteShareOfPage(shot + ".ppm");
        return white > 0.6;
    });
    EXPECT_GT(white, 0.6) << "the page is not drawn";
    test::RunChild({"sh", "-c", "pnmtopng '" + shot + ".ppm' > '" + shot + ".png'"});
    fs::remove(shot + ".ppm");
    // The index tab is in front with its field focused: a typed keyword and Enter show its page.
    test::RunChild({"xdotool", "windowfocus", help});
    test::RunChild({"xdotool", "type", "--delay", "50", "sample edit"});
    test::RunChild({"xdotool", "key", "Return"});
    std::string title;
    for (int i = 0; i < 40 && title != "Audio Files and the Sample Editor"; ++i) {
        platform::SleepMilliseconds(100);
        title = NameOf(help);
    }
    EXPECT_EQ(title, "Audio Files and the Sample Editor");
}

TEST(HelpScreenRun, UnderAVirtualScreen) {
    if (!test::HaveXvfbRun()) GTEST_SKIP() << "Xvfb is not installed";
    for (const char* tool : {"xdotool", "xwd", "xwdtopnm", "pnmtopng", "timeout"})
        if (test::RunChild({"sh", "-c", std::string("command -v ") + tool + " >/dev/null"}).status != 0)
            GTEST_SKIP() << tool << " is not installed";
    const auto run = test::RunSelfOnVirtualScreen("HelpScreen.*", "1600x1000x24", {"MIZAR_HELP_SCREEN=1"});
    EXPECT_EQ(run.status, 0) << run.out;
}

} // namespace
