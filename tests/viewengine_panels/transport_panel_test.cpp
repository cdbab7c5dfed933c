// The transport field panel: a new song's transport defaults, the records each message redraws,
// the large position displays, and its picture under a virtual X server.
#include "viewengine/transport_panel.h"

#include "app/platform/gdi.h"
#include "environment/env_objects.h"
#include "platform/core/byteorder.h"
#include "platform/gui/window.h"
#include "viewengine/editor_windows.h"
#include "windows_fixture.h"

#include <cstring>
#include <filesystem>
#include <unistd.h>

using namespace mizar;
using namespace mizar::view;

namespace {

void Pump() {
    gui::Msg m;
    for (int i = 0; i < 50 && gui::PeekMessage(&m); ++i)
        gui::DispatchMessage(&m);
    gui::ProcessPendingEvents();
}

uint8_t* Header() {
    return song::CurrentSong()->data();
}

class TransportPanelTest : public WindowsTest {
protected:
    void SetUp() override {
        WindowsTest::SetUp();
        environment::InstallEnvironmentSongServices();
    }
    // A new song's panel window, painted once.
    app::WindowRecord* OpenPanel() {
        OpenFrameAndSong();
        ShowSongPosition();
        app::WindowRecord* r = OpenWindowOfType(0x0004, 4);
        EXPECT_NE(r, nullptr);
        if (!r) return nullptr;
        gui::InvalidateRect(r->window, nullptr, false);
        for (int i = 0; i < 5; ++i)
            Pump();
        // The first paint lays the panel out in the window's font; the next cycle fits the window.
        SwapAndDispatchMessages();
        for (int i = 0; i < 5; ++i)
            Pump();
        return r;
    }
    // The display position the engine-notice pass keeps, which no pass has set in a new song.
    static void ShowSongPosition() { platform::put_le32(Header() + 420, platform::le32(Header() + 38)); }
    static uint32_t Drawn() {
        uint32_t bits = 0;
        for (int i = 0; i < kTransportFieldCount; ++i)
            if (TransportPanel().fields[i].draws) bits |= 1u << i;
        return bits;
    }
    static void Deliver(uint16_t code, song::SongArena* song) {
        MsgQueuePostShort(code, nullptr, song, kNoSubject);
        SwapAndDispatchMessages();
    }
};

TEST_F(TransportPanelTest, NewSongCarriesTheTransportDefaultsAndTheirCopy) {
    OpenFrameAndSong();
    const uint8_t* h = Header();
    EXPECT_EQ(platform::le32(h + 38), 0x960000u); // bar 1
    EXPECT_EQ(platform::le32(h + 282), 1200000u); // 120 beats per minute
    EXPECT_EQ(platform::le16(h + 294), 1);        // screenset 1
    const uint8_t mixer[7] = {7, 10, 91, 93, 74, 5, 71};
    EXPECT_EQ(std::memcmp(h + 352, mixer, 7), 0);
    EXPECT_EQ(h[364], 1);
    EXPECT_EQ(std::memcmp(h + 612, h + 230, 38 * 4), 0);
    // The copy is what the transport shows: the signature and tempo land on their fields.
    EXPECT_EQ(h[620], 4);
    EXPECT_EQ(platform::le32(h + 664), 1200000u);
}

TEST_F(TransportPanelTest, MessagesChooseTheirRecords) {
    OpenFrameAndSong();
    song::SongArena* s = song::CurrentSong();
    const uint32_t positions = 1u << kFieldBarPosition | 1u << kFieldSmpte | 1u << kFieldPositionBar;
    const uint32_t format = 1u << kFieldNumerator | 1u << kFieldDenominator | 1u << kFieldFormat |
                            1u << kFieldLeftLocator | 1u << kFieldRightLocator | 1u << kFieldSongEnd;
    struct Case {
        uint16_t code;
        uint32_t records;
    } cases[] = {
        {1046, positions},         {1046 | kMsgHeld, positions}, {1026, format | positions},
        {526, format | positions}, {1039, format | positions},   {1030, 1u << kFieldMemory},
        {1025, kTransportHandOn},  {1153, kTransportHandOn},     {1049, kTransportHandOn},
        {1046 | kMsgFinal, 0},     {1025 | kMsgFinal, 0},        {563, 0},
    };
    for (const Case& c : cases) {
        InternalMessage m;
        m.code = c.code;
        m.song = s;
        EXPECT_EQ(TransportPanelRecords(m), c.records) << c.code;
    }
    InternalMessage other;
    other.code = 1046;
    other.song = reinterpret_cast<song::SongArena*>(&other); // never read, only compared
    EXPECT_EQ(TransportPanelRecords(other), 0u);
}

TEST_F(TransportPanelTest, PositionMessageRedrawsOnlyItsThreeRecords) {
    app::WindowRecord* r = OpenPanel();
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(Drawn(), (1u << kTransportFieldCount) - 1) << "the paint draws every record";
    ResetTransportPanelDraws();
    Deliver(1046, song::CurrentSong());
    EXPECT_EQ(Drawn(), 1u << kFieldBarPosition | 1u << kFieldSmpte | 1u << kFieldPositionBar);
    ResetTransportPanelDraws();
    Deliver(1030, song::CurrentSong());
    EXPECT_EQ(Drawn(), 1u << kFieldMemory);
}

TEST_F(TransportPanelTest, SwitchMessagesRefreshTheBoundSwitches) {
    app::WindowRecord* r = OpenPanel();
    ASSERT_NE(r, nullptr);
    ResetTransportPanelDraws();
    Header()[613] = 1; // playing
    Deliver(1025, song::CurrentSong());
    const uint32_t drawn = Drawn();
    EXPECT_TRUE(drawn & 1u << kFieldPlay);
    EXPECT_TRUE(drawn & 1u << kFieldStop);
    EXPECT_TRUE(drawn & 1u << kFieldClick);
    EXPECT_FALSE(drawn & 1u << kFieldBarPosition);
    EXPECT_FALSE(drawn & 1u << kFieldTempo);
}

TEST_F(TransportPanelTest, DisplayWord257ShowsTheEightSubFields) {
    app::WindowRecord* r = OpenPanel();
    ASSERT_NE(r, nullptr);
    platform::put_le16(Header() + 242, 257);
    ResetTransportPanelDraws();
    gui::InvalidateRect(r->window, nullptr, false);
    for (int i = 0; i < 5; ++i)
        Pump();
    for (int i = 0; i < kTransportSubFieldCount; ++i)
        EXPECT_GT(TransportPanel().sub_fields[i].draws, 0u) << i;
    EXPECT_EQ(Drawn() & 0xF, 0u) << "the position and locator records make way";
    EXPECT_TRUE(Drawn() & 1u << kFieldTempo);
    // Bar 1 shows as 1 1 1 1 in the bar display's four parts.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(TransportFieldText(TransportPanel().sub_fields[i]), "1") << i;
    // A position message redraws the bar and SMPTE displays in place of their records.
    ResetTransportPanelDraws();
    Deliver(1046, song::CurrentSong());
    for (int i = 0; i < kTransportSubFieldCount; ++i)
        EXPECT_GT(TransportPanel().sub_fields[i].draws, 0u) << i;
}

// Laid out before the window's font existed, the panel is laid out again at its first paint: every
// value then fits its record, measured in the font the panel draws with.
TEST_F(TransportPanelTest, ValuesFitTheirRecordsInThePaintedFont) {
    app::WindowRecord* r = OpenPanel();
    ASSERT_NE(r, nullptr);
    static int overflows;
    overflows = 0;
    ASSERT_TRUE(DrawIntoWindowNow(
        r,
        [](void*) {
            const int32_t previous = app::SetFontSize(102);
            for (int i : {kFieldBarPosition, kFieldSmpte, kFieldLeftLocator, kFieldRightLocator, kFieldTempo,
                          kFieldSongEnd, kFieldDropIn, kFieldDropOut, kFieldActivityIn, kFieldActivityOut}) {
                const TransportField& f = TransportPanel().fields[i];
                if (app::TextWidth(TransportFieldText(f)) > f.entry.width - 2) ++overflows;
            }
            app::SetFontSize(previous);
        },
        nullptr));
    EXPECT_EQ(overflows, 0);
    const gui::Rect client = gui::GetClientRect(r->window);
    EXPECT_GE(client.width(), TransportPanel().width) << "the window follows the new layout";
}

TEST_F(TransportPanelTest, NewSongFieldTexts) {
    OpenFrameAndSong();
    ShowSongPosition();
    TransportPanelState& p = TransportPanel();
    EXPECT_NE(TransportFieldText(p.fields[kFieldBarPosition]).find("   1  1  1   1"), std::string::npos)
        << TransportFieldText(p.fields[kFieldBarPosition]);
    EXPECT_EQ(TransportFieldText(p.fields[kFieldNumerator]), "4");
    EXPECT_EQ(TransportFieldText(p.fields[kFieldDenominator]), "4");
    EXPECT_NE(TransportFieldText(p.fields[kFieldTempo]).find("120"), std::string::npos);
    EXPECT_EQ(TransportFieldText(p.fields[kFieldActivityIn]), "No In");
    // A chord held at the inputs takes the MIDI In field's place while it has a name.
    static const char* chord = "A m ";
    p.chord_text = [] { return chord; };
    EXPECT_EQ(TransportFieldText(p.fields[kFieldActivityIn]), "A m ");
    EXPECT_EQ(TransportFieldText(p.fields[kFieldActivityOut]), "No Out");
    chord = "";
    EXPECT_EQ(TransportFieldText(p.fields[kFieldActivityIn]), "No In");
    p.chord_text = nullptr;
}

TEST(MidiActivityText, ShowsNoneLongEventsAndChannelMessages) {
    struct Case {
        bool output;
        uint32_t word;
        uint8_t d1, d2;
        const char* text;
    } cases[] = {
        {false, 0, 0, 0, "No In"},
        {true, 0x0000000F, 0, 0, "No Out"},
        {false, 0x00960090, 60, 100, "Note  1 100"},
        {false, 0x009600C3, 12, 0, "Prog  4  12"},
        {true, 0x009600B1, 7, 127, "Ctrl  2 127"},
        {false, 0x80000002, 0xF0, 0x43, "240 067"},
    };
    for (const Case& c : cases) {
        const std::string t = MidiActivityText(c.output, c.word, c.d1, c.d2);
        EXPECT_EQ(t.substr(0, std::strlen(c.text)), c.text) << t;
    }
    // Notes and controllers carry the name of their key; program changes do not.
    EXPECT_GT(MidiActivityText(false, 0x00960090, 60, 100).size(), std::strlen("Note  1 100"));
    EXPECT_EQ(MidiActivityText(false, 0x009600C3, 12, 0), "Prog  4  12");
}

std::string ShotPath() {
    return test::TestBinaryDir() + "/test-output/transport-panel.png";
}

TEST(TransportPanelScreenshot, TakenUnderXvfb) {
    if (!test::HaveXvfbRun()) GTEST_SKIP() << "xvfb-run is not installed";
    std::filesystem::create_directories(test::TestBinaryDir() + "/test-output");
    std::filesystem::remove(ShotPath());
    EXPECT_EQ(test::RunSelfUnderXvfb("TransportPanelTest.PanelUnderXvfb"), 0);
    EXPECT_TRUE(std::filesystem::exists(ShotPath()));
}

TEST_F(TransportPanelTest, PanelUnderXvfb) {
    if (!std::getenv("MIZAR_SCREEN_CHECK")) GTEST_SKIP() << "runs only under the virtual X server";
    OpenFrameAndSong();
    ShowSongPosition();
    gui::MoveWindow(app::Shell().frameWindow, 0, 0, 640, 480, true);
    TransportFieldsInit();
    app::WindowRecord* r = OpenWindowOfType(0x0004, 4);
    ASSERT_NE(r, nullptr);
    gui::InvalidateRect(r->window, nullptr, false);
    for (int i = 0; i < 20; ++i) {
        Pump();
        // The update cycle fits the window once its first paint knows the font.
        SwapAndDispatchMessages();
        usleep(20000);
    }
    EXPECT_TRUE(gui::GrabWindowToPng(r->window, ShotPath()));
}

} // namespace
