// Printing the score window to PDF files and copying an area as a bitmap, through the menus.
#include "app/documents.h"
#include "app/frame_window.h"
#include "app/menus.h"
#include "app/mouse_input.h"
#include "app/platform/alert.h"
#include "app/platform/text_fonts.h"
#include "app/printing.h"
#include "app/text_font_dialog.h"
#include "app/window_record.h"
#include "platform/gui/controls.h"
#include "platform/gui/font_dialog.h"
#include "platform/gui/menu.h"
#include "platform/gui/print.h"
#include "platform/gui/window.h"
#include "score/score_print.h"
#include "shell_fixture.h"
#include "song/model_state.h"
#include "testsupport/testsupport.h"
#include "viewengine/editor_content.h"
#include "viewengine/editor_windows.h"

#include <filesystem>
#include <fstream>
#include <sstream>

using namespace mizar;
using namespace mizar::app;
namespace fs = std::filesystem;

namespace {

// One shared string that outlives each call: a test sets it before a save or bitmap command, and
// whatever asks for a file name then reads it. It keeps its value until the next assignment, so
// each command that needs a new file has to be preceded by one.
std::string& next_file_name() {
    static std::string name;
    return name;
}
std::string AnswerWithNextName(bool, const std::string&, const std::string&) {
    return next_file_name();
}

// Pixels lie row by row, one byte each. The fractions given to dark run from 0 up to but not
// including 1, since fy = 1 would index the row after the last.
struct Gray {
    int width = 0, height = 0;
    std::string pixels;
    bool dark(double fx, double fy) const {
        const int x = int(fx * width), y = int(fy * height);
        // The cast matters where char is signed: a white 255 would otherwise read as -1 and count
        // as dark.
        return uint8_t(pixels[size_t(y * width + x)]) < 128;
    }
};

// One page of a PDF as pdftoppm renders it in grey.
bool RenderPage(const std::string& pdf, int page, const std::string& folder, Gray& out) {
    const std::string stem = folder + "page";
    // At 40 dots per inch an A4 page is about 331 pixels wide, coarse but enough to probe a large
    // digit.
    const test::ChildResult r = test::RunChild(
        {"pdftoppm", "-r", "40", "-gray", "-f", std::to_string(page), "-l", std::to_string(page), pdf, stem});
    if (r.status != 0) return false;
    // pdftoppm pads the page number to the width of the page count, so this name fits documents of
    // up to nine pages.
    std::ifstream in(stem + "-" + std::to_string(page) + ".pgm", std::ios::binary);
    std::string magic;
    int maxval = 0;
    if (!(in >> magic >> out.width >> out.height >> maxval) || magic != "P5") return false;
    // Reading maxval stops before the single whitespace byte that ends the header; left in place,
    // it would shift every pixel by one.
    in.get();
    out.pixels.assign(size_t(out.width) * size_t(out.height), '\0');
    in.read(out.pixels.data(), std::streamsize(out.pixels.size()));
    // A file shorter than its header promises sets the fail bit, and the page is refused.
    return bool(in);
}

int PdfPages(const std::string& pdf) {
    const test::ChildResult r = test::RunChild({"pdfinfo", pdf});
    const size_t at = r.out.find("Pages:");
    // The 6 steps over "Pages:", and atoi skips the blanks that follow. The answer -1 can't be
    // mistaken for a page count.
    return at == std::string::npos ? -1 : std::atoi(r.out.c_str() + at + 6);
}

// Reads the seven-segment digit the stand-in score draws in the middle of a portrait A4 page
// with 10 mm margins.
int DigitOnPage(const Gray& g) {
    // All positions are fractions of the page, so the render resolution doesn't matter. The digit
    // is a fifth of the printable height, 277 / 5 = 55.4 mm, and half as wide, 27.7 mm, centred in
    // the printable area.
    const double left = 10.0 / 210, top = 10.0 / 297, pw = 190.0 / 210, ph = 277.0 / 297;
    const double h = ph / 5, w = (277.0 / 5 / 2) / 210, t = w / 8 * 0.5;
    const double x = left + (pw - w) / 2, y = top + (ph - h) / 2;
    // One probe inside each segment, clockwise from the top, then the middle bar. The order must
    // match the bits of SegmentsOfDigit: if only the two right-hand probes are dark, bits 1 and 2
    // are set and lit is 6.
    const double probes[7][2] = {
        {x + w / 2, y + t},     {x + w - t, y + h / 4}, {x + w - t, y + 3 * h / 4},    {x + w / 2, y + h - t},
        {x + t, y + 3 * h / 4}, {x + t, y + h / 4},     {x + w / 2, y + h / 2 - t / 2}};
    uint8_t lit = 0;
    for (int s = 0; s < 7; ++s)
        if (g.dark(probes[s][0], probes[s][1])) lit |= uint8_t(1 << s);
    for (int d = 0; d <= 9; ++d)
        if (score::SegmentsOfDigit(d) == lit) return d;
    // A pattern that is no digit gives -1, which equals no page number.
    return -1;
}

class PrintMenu : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        SetFileNameAsker(AnswerWithNextName);
        InstallSongDocuments();
        RegisterWindowClasses();
        CreateMainWindow();
        // A failed ASSERT here leaves SetUp, and gtest then skips the test body but still runs
        // TearDown.
        ASSERT_NE(Shell().frameWindow, nullptr);
        gui::ShowWindow(Shell().frameWindow, gui::SW_SHOW);
        gui::ProcessPendingEvents();
        ResetPrinting();
        // The stand-in pages, whatever printer an earlier test's start-up gave the score.
        score::SetScorePagePrinter(nullptr);
        score::SetScoreAreaDrawer(nullptr);
        ASSERT_EQ(NewDocumentFromAutoload(false, &doc_), 0);
        gui::ProcessPendingEvents();
    }
    void TearDown() override {
        gui::PrintTestAnswers({});
        AlertTestReset();
        ShellTest::TearDown();
        SetFileNameAsker(nullptr);
    }
    // Looks the command up by its full menu title, shortcut part included. EXPECT is used because
    // ASSERT can't stand in a function that returns a value.
    uint32_t Command(const char* title) {
        const uint32_t c = MenuCommandOfTitle(title);
        EXPECT_NE(c, 0u) << title;
        return c;
    }
    // SendMessage returns only after the command was handled, so dialog answers and file names
    // must be set before this call.
    void Send(const char* title) {
        gui::SendMessage(Shell().frameWindow, gui::WM_COMMAND, Command(title), 0);
        gui::ProcessPendingEvents();
    }
    // The popup message lets the program update the File menu before its grey state is read. Only
    // that menu is refreshed, so this suits File items alone.
    bool Enabled(const char* title) {
        gui::SendMessage(Shell().frameWindow, gui::WM_INITMENUPOPUP,
                         reinterpret_cast<gui::WPARAM>(GlobalSubmenu(kMenuFile)), kMenuFile);
        return !(gui::GetMenuState(MenuBar(), Command(title), gui::MF_BYCOMMAND) & gui::MF_GRAYED);
    }
    // The record may be null or of another type after a failed EXPECT; tests that use it assert on
    // it first.
    WindowRecord* OpenScore() {
        Send("Open &Score|^3");
        WindowRecord* r = ActiveWindowRecord();
        view::EditorWindow* w = r ? view::EditorWindowOfRecord(r) : nullptr;
        EXPECT_TRUE(w && view::ContentType(w->content()) == kScoreWindowType);
        return r;
    }
    bool FrameEnabled() { return gui::IsWindowEnabled(Shell().frameWindow); }

    DocumentRecord* doc_ = nullptr;
    test::TempDir dir_;
};

TEST_F(PrintMenu, PrintIsOfferedOnlyForTheScoreWindow) {
    EXPECT_FALSE(Enabled("&Print|^P")) << "the song's first window is no score";
    EXPECT_TRUE(Enabled("Pa&ge Setup..."));
    OpenScore();
    EXPECT_TRUE(Enabled("&Print|^P"));
    // The score window was not closed, so it is the newly active window that turns Print grey
    // again.
    Send("Open &Arrange|^1");
    EXPECT_FALSE(Enabled("&Print|^P"));
}

TEST_F(PrintMenu, ThreeStandInPagesReachThePdfWithTheirNumbers) {
    OpenScore();
    const std::string pdf = dir_.file("score.pdf");
    const FontDescriptor screen{1, 0, 12, 0};
    // Asks for a screen font before the cache is counted, so that the comparison after the job has
    // an entry to lose.
    FontForDescriptor(screen);
    const size_t fonts = TextFonts().cache.size();
    gui::PrintTestAnswers({pdf});
    Send("&Print|^P");
    EXPECT_EQ(Printing().pages_printed, 3);
    ASSERT_TRUE(fs::exists(pdf));
    EXPECT_FALSE(fs::exists(pdf + ".part"));
    // An ASSERT, because the loop below renders pages 1 to 3 and would only repeat the failure.
    ASSERT_EQ(PdfPages(pdf), 3);
    for (int page = 1; page <= 3; ++page) {
        Gray g;
        ASSERT_TRUE(RenderPage(pdf, page, dir_.path(), g)) << "pdftoppm (poppler-utils) is needed";
        EXPECT_LT(g.width, g.height) << "portrait";
        EXPECT_EQ(DigitOnPage(g), page);
    }
    EXPECT_TRUE(FrameEnabled());
    EXPECT_FALSE(Printing().printing);
    EXPECT_EQ(TextFonts().cache.size(), fonts) << "the screen's fonts come back after the job";
    EXPECT_TRUE(doc_->changed) << "the print settings are part of the song";
}

TEST_F(PrintMenu, CancelBeforePageTwoLeavesNoPdf) {
    OpenScore();
    const std::string pdf = dir_.file("cancelled.pdf");
    // The suffix "@2" makes the job cancel before its second page, so one page is counted although
    // no file remains.
    gui::PrintTestAnswers({pdf + "@2"});
    Send("&Print|^P");
    EXPECT_EQ(Printing().pages_printed, 1);
    EXPECT_FALSE(fs::exists(pdf));
    EXPECT_FALSE(fs::exists(pdf + ".part"));
    EXPECT_TRUE(FrameEnabled());
    EXPECT_FALSE(TextFonts().printing);
    // Cancel in the print dialog prints nothing at all.
    gui::PrintTestAnswers({"Cancel"});
    EXPECT_EQ(PrintDialogRun(doc_), kPrintCancelled);
    // Still the 1 of the job before: cancelling the dialog leaves the counter alone.
    EXPECT_EQ(Printing().pages_printed, 1);
}

TEST_F(PrintMenu, AnOutputThatCannotOpenIsReportedAndLeavesNothing) {
    OpenScore();
    const std::string pdf = dir_.file("no/such/folder/score.pdf");
    gui::PrintTestAnswers({pdf});
    Send("&Print|^P");
    // Must stop the test on failure, as the next line indexes the first entry.
    ASSERT_EQ(AlertTestLog().size(), 1u);
    EXPECT_EQ(AlertTestLog()[0].lines.at(0), "Unable to start print job- Error 2, hdc = 0");
    // The missing parent folders are not created on the way to the error.
    EXPECT_FALSE(fs::exists(dir_.file("no")));
    EXPECT_EQ(Printing().pages_printed, 0);
    EXPECT_TRUE(FrameEnabled());
}

TEST_F(PrintMenu, OrientationAndPrinterChoiceSurviveSaveAndReopen) {
    gui::PrintTestAnswers({"Landscape"});
    Send("Pa&ge Setup...");
    EXPECT_TRUE(SongPageSetup().landscape);
    ASSERT_TRUE(PrintPageMetrics());
    EXPECT_GT(Printing().page_width, Printing().page_height);
    // A printer name the song carries that the system does not list is only stored, never used.
    gui::PrintRequest r = SongPrintRequest();
    r.printer = "../../etc/passwd; rm -rf";
    StoreSongPrintSettings(SongPageSetup(), r);
    // Set before SaveDocument, which gets the name for "save as" through AnswerWithNextName.
    next_file_name() = dir_.file("Landscape.MZG");
    ASSERT_EQ(SaveDocument(doc_, kSaveAs), 0);
    // Closing everything first makes the reopened settings come from the file and not from the
    // document in memory.
    ASSERT_EQ(CloseAllDocuments(kSaveBeforeQuit), 0);
    DocumentRecord* again = nullptr;
    ASSERT_EQ(OpenDocumentPath(dir_.file("Landscape.MZG"), &again), 0);
    EXPECT_TRUE(SongPageSetup().landscape);
    gui::PrintRequest back = SongPrintRequest();
    EXPECT_EQ(back.printer, "../../etc/passwd; rm -rf");
    gui::PageSetup setup = SongPageSetup();
    gui::PrintTestAnswers({"Cancel"});
    // Even a cancelled dialog clears the unlisted printer in the request it is given. That request
    // is a local copy.
    EXPECT_EQ(gui::RunPrintDialog(back, setup), 0);
    EXPECT_EQ(back.printer, "") << "not among the system's printers";

    // The landscape page prints wider than tall.
    gui::PrintTestAnswers({dir_.file("wide.pdf")});
    OpenScore();
    Send("&Print|^P");
    Gray g;
    ASSERT_TRUE(RenderPage(dir_.file("wide.pdf"), 1, dir_.path(), g));
    EXPECT_GT(g.width, g.height);
}

TEST_F(PrintMenu, AnAreaSavedAsABitmapHoldsTheDrawnPixels) {
    WindowRecord* score = OpenScore();
    ASSERT_NE(score, nullptr);
    const std::string bmp = dir_.file("area.bmp");
    Printing().ask_bitmap_file = [] { return next_file_name(); };
    next_file_name() = bmp;
    // The last argument picks the target: true writes the file that ask_bitmap_file names, false
    // fills the clipboard.
    EXPECT_EQ(CopyAreaAsBitmap(score, 0, 0, 100, 40, true), 0);
    const test::ChildResult r = test::RunChild({"bmptopnm", bmp});
    ASSERT_EQ(r.status, 0);
    // The stand-in view: staff lines at y 8, 16, 24, 32 and a bar line at x 64.
    std::istringstream in(r.out);
    std::string magic;
    int w = 0, h = 0;
    in >> magic >> w >> h;
    // P4 is the one-bit format, so this also shows that the bitmap is monochrome.
    ASSERT_EQ(magic, "P4");
    ASSERT_EQ(w, 100);
    ASSERT_EQ(h, 40);
    in.get();
    std::string bits((std::istreambuf_iterator<char>(in)), {});
    // A row of 100 pixels takes 13 bytes, padded to a full byte, with the leftmost pixel in the
    // highest bit. Pixel (10, 8) is byte 8 * 13 + 1 = 105, mask 0x80 >> 2 = 0x20.
    auto ink = [&](int x, int y) { return uint8_t(bits[size_t(y * 13 + x / 8)]) & (0x80 >> (x % 8)); };
    EXPECT_TRUE(ink(10, 8));
    EXPECT_TRUE(ink(90, 32));
    EXPECT_FALSE(ink(10, 12));
    EXPECT_TRUE(ink(64, 20));
    // Pixel 63 is the last bit of byte 7 in its row and 64 the first of byte 8, so the pair
    // catches a shift by one pixel.
    EXPECT_FALSE(ink(63, 20));

    // Too narrow: nothing is written.
    next_file_name() = dir_.file("narrow.bmp");
    // A width of 7 also returns 0, so only the absent file shows that nothing was saved.
    EXPECT_EQ(CopyAreaAsBitmap(score, 0, 0, 7, 40, true), 0);
    EXPECT_FALSE(fs::exists(dir_.file("narrow.bmp")));

    // The clipboard takes the same pixels.
    ASSERT_EQ(CopyAreaAsBitmap(score, 0, 0, 100, 40, false), 0);
    int32_t cw = 0, ch = 0;
    std::vector<uint8_t> clip;
    ASSERT_TRUE(gui::ClipboardMonoBitmap(cw, ch, clip));
    EXPECT_EQ(cw, 100);
    EXPECT_EQ(ch, 40);
    // The same pixel (10, 8) as in the file, with the same row length and bit order.
    EXPECT_TRUE(clip[size_t(8 * 13 + 1)] & (0x80 >> 2));
    Printing().ask_bitmap_file = nullptr;
}

} // namespace

namespace {

TEST(TextFontDialog, TheChosenFontBecomesADescriptorOfTheSelection) {
    // Static, so the captureless lambda can write to it. The -1 values differ from any descriptor
    // expected here.
    static FontDescriptor applied{-1, -1, -1, -1};
    TextFonts().selected_text_font = [](FontDescriptor* out) {
        *out = FontDescriptor{1, 2, 10, kDescFrame};
        return true;
    };
    TextFonts().apply_text_font = [](const FontDescriptor& d) { applied = d; };
    // Two answers for two calls: the first ChooseTextFont takes the font, the second the cancel.
    gui::FontDialogTestAnswers({"Courier New,18,b,i", "Cancel"});
    FontDescriptor chosen;
    EXPECT_EQ(ChooseTextFont(&chosen), 1);
    EXPECT_EQ(applied, chosen);
    EXPECT_EQ(chosen.font, FontNumberOfName("Courier New"));
    EXPECT_EQ(FontNameOfNumber(chosen.font), "Courier New");
    EXPECT_EQ(chosen.size, 18);
    EXPECT_EQ(chosen.alignment, 2) << "the selection's alignment stays";
    // Bold and italic come from the dialog, while the frame bit is carried over from the
    // selection.
    EXPECT_EQ(chosen.style, kDescBold | kDescItalic | kDescFrame);
    // Cleared so that a call of apply_text_font after the cancel would show.
    applied = {};
    EXPECT_EQ(ChooseTextFont(), 0);
    EXPECT_EQ(applied, FontDescriptor{}) << "a cancelled dialog changes nothing";
    // The hooks are global and would otherwise stay in force for later tests.
    TextFonts().selected_text_font = nullptr;
    TextFonts().apply_text_font = nullptr;
}

} // namespace

namespace {

TEST_F(PrintMenu, WindowUnderMouseIsTheInnermostWindowsRecord) {
    WindowRecord* score = OpenScore();
    ASSERT_NE(score, nullptr);
    ASSERT_NE(score->window, nullptr);
    gui::ProcessPendingEvents();
    const gui::Rect client = gui::GetClientRect(score->window);
    // The mouse state is written directly, without mouse events; the point is the middle of the
    // window's client area.
    Mouse().lastMouseWindow = score->window;
    Mouse().lastMousePoint = gui::Point{client.right / 2, client.bottom / 2};
    EXPECT_EQ(WindowUnderMouse(), score) << "the child window over the frame answers for itself";
    // The point stays as it was, so the missing window alone yields null.
    Mouse().lastMouseWindow = nullptr;
    EXPECT_EQ(WindowUnderMouse(), nullptr);
}

} // namespace
