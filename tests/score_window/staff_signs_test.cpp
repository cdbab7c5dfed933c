// The staff start at a bar: its symbols in order, the courtesy signs left out at line breaks, the
// same widths whether drawn, registered or measured; and clicks on registered signs by tool.
#include "score/window/staff_signs.h"

#include <cstring>
#include <memory>

#include "app/platform/alert.h"
#include "app/platform/gdi.h"
#include "environment/env_objects.h"
#include "platform/core/byteorder.h"
#include "platform/gui/application.h"
#include "platform/gui/draw_surface.h"
#include "score/fontdata/score_font_blocks.h"
#include "score/layout/score_fonts.h"
#include "score/layout/signatures.h"
#include "score/settings/score_settings.h"
#include "score/settings/score_styles.h"
#include "score/window/instrument_sets.h"
#include "song/events.h"
#include "song/layout.h"
#include "song/sequence.h"
#include "song_fixture.h"
#include "viewengine/draw/surface_device.h"

namespace {

using namespace songtest;
using namespace mizar;
using namespace mizar::score;

// 48 pixels apart, which is four staff spaces of the 12 pixels set up in the fixture.
constexpr int32_t kTop = 100, kBottom = 148;

// Holds the pointers handed to the hook and not copies, so the titles must stay valid until they
// are compared.
std::vector<const char*> g_pages;
// The clef passed to the selector, or -1 while no selector has been opened.
int g_selector = -1;

class StaffSignsTest : public SongTest {
protected:
    static void SetUpTestSuite() {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static int argc = 1;
        static char name[] = "staff_signs_tests";
        static char* argv[] = {name, nullptr};
        ASSERT_TRUE(gui::GuiStartup(argc, argv));
    }
    void SetUp() override {
        SongTest::SetUp();
        // The resets come before the font tables, zoom and size are set, so that each test starts
        // from the same glyph sizes whatever ran before it.
        ResetScoreSettingsState();
        ResetScoreStyleState();
        ResetScoreGlyphState();
        InitScoreFontTables(ScoreFontBlockTable());
        SetScoreZoomFactor(150);
        SetScoreFontSize(9); // 12-pixel staff spaces
        surface = std::make_unique<gui::DrawSurface>(640, 420, 0xFFFFFF);
        device = std::make_unique<view::SurfaceDevice>(*surface);
        app::ResetGdi();
        app::SetGdiDevice(device.get());
        // The recorder writes into this fixture's vector, which lets the tests check glyph codes
        // and their order instead of pixels.
        SetSignGlyphRecorder(&glyphs);
        ResetSignDrawingPass();
        // Starts from an empty hook set and fills in two, which note what would have been opened.
        SignClicks() = SignClickHooks{};
        g_pages.clear();
        g_selector = -1;
        SignClicks().open_settings_page = [](const char* t) { g_pages.push_back(t); };
        SignClicks().open_clef_selector = [](int32_t, int32_t, int clef, song::Addr) { g_selector = clef; };
    }
    // The recorder and the device both belong to the fixture, so they are detached while they
    // still exist.
    void TearDown() override {
        SetSignGlyphRecorder(nullptr);
        app::SetGdiDevice(nullptr);
        ResetSignDrawingPass();
        SongTest::TearDown();
    }
    StaffStart Start() {
        StaffStart s;
        s.x = 20, s.staff_top = kTop, s.staff_bottom = kBottom;
        // Key 9 lies two above the old key 7 and is drawn as two sharps with no other key glyphs.
        s.clef = 2, s.old_key = 7, s.key = 9; // D major
        // The denominator is stored as a power of two: code 2 is drawn as the digit 4, so this is
        // 3/4.
        s.time.numerator = 3, s.time.denominator_code = 2;
        return s;
    }
    std::vector<uint16_t> Codes() const {
        std::vector<uint16_t> out;
        for (const SignGlyph& g : glyphs)
            out.push_back(g.code);
        return out;
    }
    std::vector<SignGlyph> glyphs;
    std::unique_ptr<gui::DrawSurface> surface;
    std::unique_ptr<view::SurfaceDevice> device;
};

TEST_F(StaffSignsTest, TheStaffStartDrawsClefKeyAndTimeInOrderAndMeasuresAlike) {
    const StaffStart s = Start();
    const uint8_t all = staffstart::kClef | staffstart::kKey | staffstart::kTime;
    // The return value is the x position behind the last sign. It is the reference for the other
    // two modes.
    const int32_t drawn = DrawStaffStart(s, all);
    const std::vector<uint16_t> codes = Codes();
    const std::vector<uint16_t> want = {kGlyphGClef, kGlyphSharp, kGlyphSharp, glyph::kDigit0 + 3,
                                        glyph::kDigit0 + 4};
    EXPECT_EQ(codes, want);
    EXPECT_GT(drawn, s.x);
    // Measuring draws nothing and ends where the drawing ended; so does registering.
    for (SignMode mode : {SignMode::Measure, SignMode::Register}) {
        // Emptied before each mode, so a glyph recorded afterwards could come from nothing but
        // that pass.
        glyphs.clear();
        SignDrawingPass().mode = mode;
        EXPECT_EQ(DrawStaffStart(s, all), drawn);
        EXPECT_TRUE(glyphs.empty());
    }
    // The registered signs in their order, each where it was drawn.
    const std::vector<SignArea>& areas = SignDrawingPass().areas;
    // Three passes have run, yet there are three areas and not nine, because drawing and measuring
    // add none.
    ASSERT_EQ(areas.size(), 3u);
    EXPECT_EQ(areas[0].kind, SignKind::Clef);
    EXPECT_EQ(areas[1].kind, SignKind::KeySignature);
    EXPECT_EQ(areas[2].kind, SignKind::TimeSignature);
    // Areas may have a gap between them but must not overlap, or a click could belong to two
    // signs.
    EXPECT_LE(areas[0].x + areas[0].width, areas[1].x);
    // The last area ends exactly at the returned position, so registering counts the same widths
    // as drawing.
    EXPECT_EQ(areas[2].x + areas[2].width, drawn);
    const SignArea* hit = SignAreaAt(areas[1].x + 1, kTop + 10);
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(hit->kind, SignKind::KeySignature);
    // A point to the right of the last sign finds nothing, and the lookup returns null.
    EXPECT_EQ(SignAreaAt(drawn + 40, kTop + 10), nullptr);
}

TEST_F(StaffSignsTest, BarLinesGoFirstOrLastAndLineBreaksLeaveOutCourtesySigns) {
    StaffStart s = Start();
    SignDrawingPass().mode = SignMode::Register;
    const uint8_t all = staffstart::kClef | staffstart::kKey | staffstart::kTime | staffstart::kBarLine;
    DrawStaffStart(s, all);
    ASSERT_EQ(SignDrawingPass().areas.size(), 4u);
    EXPECT_EQ(SignDrawingPass().areas.front().kind, SignKind::BarLine);
    // Areas pile up from one pass to the next, so the list is emptied before the signs are
    // registered again.
    SignDrawingPass().areas.clear();
    // With kBarLast the same bar line moves from the front of the list to its end.
    DrawStaffStart(s, all | staffstart::kBarLast);
    EXPECT_EQ(SignDrawingPass().areas.back().kind, SignKind::BarLine);
    struct Case {
        uint8_t flags;
        std::vector<SignKind> kinds;
    };
    // Each bit takes away one sign at a line break: 0x10 the clef, 0x04 the key and 0x20 the time
    // signature. Together they make 0x34, which leaves nothing.
    const Case cases[] = {
        {0x00, {SignKind::Clef, SignKind::KeySignature, SignKind::TimeSignature}},
        {0x10, {SignKind::KeySignature, SignKind::TimeSignature}},
        {0x04, {SignKind::Clef, SignKind::TimeSignature}},
        {0x20, {SignKind::Clef, SignKind::KeySignature}},
        {0x34, {}},
    };
    s.line_break = true;
    for (const Case& k : cases) {
        // Writes straight into the working settings, and DrawStaffStart reads them on its next
        // call.
        WorkingScoreSettings()[ss::kSignatureFlags] = k.flags;
        SignDrawingPass().areas.clear();
        DrawStaffStart(s, staffstart::kClef | staffstart::kKey | staffstart::kTime);
        std::vector<SignKind> got;
        for (const SignArea& a : SignDrawingPass().areas)
            got.push_back(a.kind);
        // The message names the flags, since each case fails at this same line.
        EXPECT_EQ(got, k.kinds) << "flags " << int(k.flags);
    }
}

TEST_F(StaffSignsTest, ClicksOnSignsGoByTool) {
    // A time signature at bar 1 of the song's signature list and a clef of the staff's style.
    ResetSignatureGlobals();
    ResetSignatureList();
    song::Addr first = 0;
    // Takes the first event whose upper status bits mark a time signature. The end of the list is
    // tested before the event is read, and an address of 0 means that none was found.
    for (song::Addr e = song::FirstEventAt(song::EventsOfObject(song::kTableSignatures, 0));
         !song::EventListEndsAt(e) && !first; e = song::NextEvent(e))
        if ((song->ptr(e)[0] & 0xF0) == kTimeSignatureStatus) first = e;
    ASSERT_NE(first, 0u);
    // The area is put together by hand, so clicks can be tested without drawing. Its event address
    // ties it to the signature in the song.
    SignArea time;
    time.kind = SignKind::TimeSignature;
    time.event = first;
    SignClickInput eraser;
    eraser.tool = signtool::kEraser;
    // The result 1 means the click was dealt with, even though the first signature is refused with
    // an alert and stays.
    EXPECT_EQ(SignClick(time, eraser), 1);
    ASSERT_FALSE(app::AlertTestLog().empty());
    EXPECT_EQ(app::AlertTestLog().back().lines.at(0), "Can't delete first");
    // With a modifier the eraser hides the signature instead.
    eraser.modifier = true;
    // Read before the click, because the modifier toggles the hidden bit in place. The comparison
    // by exclusive or holds whichever state the bit had.
    const uint8_t before = song->ptr(first)[16];
    EXPECT_EQ(SignClick(time, eraser), 1);
    EXPECT_EQ(song->ptr(first)[16], before ^ kSigHidden);
    // The staff's own clef is not erased; a double click opens the selector or a settings page.
    SignArea clef;
    clef.kind = SignKind::Clef;
    clef.clef = 2;
    eraser.modifier = false;
    // A result of 0 says that the click was not used. The area has no event set here; the clef
    // comes from the style.
    EXPECT_EQ(SignClick(clef, eraser), 0);
    SignClickInput twice;
    twice.twice = true;
    EXPECT_EQ(SignClick(clef, twice), 1);
    EXPECT_EQ(g_selector, 2);
    // Clef 28 leads to the tablature page instead of the selector. With ctrl held, the same clef
    // opens the clef and signature page.
    clef.clef = 28;
    EXPECT_EQ(SignClick(clef, twice), 1);
    twice.ctrl = true;
    EXPECT_EQ(SignClick(clef, twice), 1);
    ASSERT_EQ(g_pages.size(), 2u);
    EXPECT_STREQ(g_pages[0], "Score Guitar Tablature...");
    EXPECT_STREQ(g_pages[1], "Score Clefs && Signatures...");
    clef.clef = 12; // a drum clef: nothing opens
    twice.ctrl = false;
    // An earlier click left 2 here, so it is set back to show that the drum clef opens no
    // selector, although the click still counts as handled.
    g_selector = -1;
    EXPECT_EQ(SignClick(clef, twice), 1);
    EXPECT_EQ(g_selector, -1);
    EXPECT_EQ(g_pages.size(), 2u);
}

TEST_F(StaffSignsTest, AStaffHandleTogglesTheStyleStaffOrTheSetEntry) {
    CreateDefaultScoreStyles();
    int32_t two = -1;
    // Styles are addressed by byte offsets in steps of 4, and an offset may have no style, hence
    // the test for null. The search ends at the first style with two or more staves, since the
    // test needs a second one.
    for (int32_t n = 0; n < int32_t(song::TableByteSize(song::kTableScoreStyles)) && two < 0; n += 4)
        if (const uint8_t* p = ScoreStylePtr(n); p && StaveRecordsOf(p) >= 2) two = n;
    ASSERT_GE(two, 0);
    SignDrawingPass().mode = SignMode::Register;
    SignArea handle;
    // Staves count from 0, so this is the second staff, whose flag is kept in the style itself.
    handle.style = two, handle.stave = 1;
    // In register mode the call stores an area that takes the style and stave from the handle
    // passed in and adds the kind and the flag bit.
    DrawStaffLineStart(30, kTop, kBottom, false, true, handle);
    ASSERT_EQ(SignDrawingPass().areas.size(), 1u);
    const SignArea a = SignDrawingPass().areas[0];
    EXPECT_EQ(a.kind, SignKind::StaffHandle);
    EXPECT_EQ(a.handle_flag, 0x08);
    // Looks the style up again on each call and skips the header and one stave record to reach the
    // flags of stave 1.
    auto flags = [&] { return ScoreStylePtr(two)[sty::kHeader + stv::kSize + stv::kFlags]; };
    const uint8_t before = flags();
    SignClickInput click;
    EXPECT_EQ(SignClick(a, click), 1);
    EXPECT_EQ(flags(), before ^ 0x08);
    // A held press returns 0 and is left for other code to handle.
    click.held = true;
    EXPECT_EQ(SignClick(a, click), 0) << "a held press goes to the common handling";
    // The first staff of a style: the set's entry, and only in the page view.
    environment::EnvCreateObject(environment::kEnvTypeNoOutput, -1, -1, 0);
    SignArea first = a;
    // For stave 0 the flag lives in an entry of the instrument set, so the area also has to name
    // the set and the entry.
    first.stave = 0;
    first.set_entry = 1;
    // The default set is ensured first, then the test changes a copy of the template and not the
    // template itself.
    EnsureDefaultInstrumentSet();
    first.set = CopyInstrumentSet(InstrumentSetTemplate(), false);
    ASSERT_GT(first.set, 0);
    InsertSetEntry(first.set, 0);
    InsertSetEntry(first.set, 1);
    click.held = false;
    // Tried before page_view is switched on. The same click with the same area is then accepted,
    // so the view alone decides.
    EXPECT_EQ(SignClick(first, click), 0) << "not in the linear view";
    click.page_view = true;
    EXPECT_EQ(SignClick(first, click), 1);
    const std::vector<uint8_t> r = InstrumentSetRecord(first.set);
    // Header plus one entry size leads to entry 1, the one named in the area. The record is read
    // after the click, so it holds the new bit.
    EXPECT_EQ(r[iset::kHeader + isetentry::kSize + isetentry::kGroups] & 0x08, 0x08);
    EXPECT_EQ(r[iset::kHeader + isetentry::kSize + isetentry::kEnds] & 0x08, 0x08) << "group ends recomputed";
}

} // namespace
