// The track list: row layout and icons, zoom, names, instrument change, clicks with the MMC
// record-ready masks, and moving tracks.
#include "arrange_fixture.h"

#include "app/platform/gdi.h"
#include "environment/automation.h"
#include "midifunctions/program_names.h"
#include "platform/core/byteorder.h"
#include "song/events.h"
#include "viewengine/typed_entry.h"
#include "viewengine/undo.h"

#include <cstring>

using namespace arrangetest;
using namespace mizar;
using namespace mizar::editors;

namespace {

// Runs the track list's layout, zoom, naming, clicking and moving functions on one folder and
// checks the song's bytes, the window's content and the shared MIDI state afterwards. Tracks count
// from 1; a test sets fields of a track's record through Track and puts launches on it with
// LaunchOn, which answers the number of the launched sequence. That number identifies the launch
// later, when a move or a sort has given it another track. Settings kept outside the song, such as
// masks, ports and hooks, carry over between tests, so the code here resets or restores those it
// touches.
constexpr int kCapturePort = 2; // the third output: after the MIDI ports, Loopback, then Capture
// Modifier bits as the click and drag functions take them; they can be joined, as in kAlt | kShift
// = 20.
constexpr int kAlt = 16, kCtrl = 8, kShift = 4;

using Bytes = std::vector<uint8_t>;

// Gives each test a folder with tracks to work on and helpers that make instruments and launches
// or find a launch again by its sequence.
class TrackListTest : public ArrangeTest {
protected:
    void SetUp() override {
        ArrangeTest::SetUp();
        EnsureTracks(40);
        // The masks live with the MIDI code and not in the song, so tracks armed by an earlier
        // test could still be set here and spoil the exact mask values compared below.
        midi::Mmc().armed_low = 0;
        midi::Mmc().armed_high = 0;
    }
    // Makes an instrument object and answers its offset from the start of the environment table,
    // which is the number a track's record stores. The 32-byte name field is zeroed first so that
    // the text ends where the name does. Byte 0 gets a space and the text starts at byte 1, so a
    // name may have at most 31 characters.
    int32_t NewInstrument(const char* name) {
        song::Addr slot = environment::EnvCreateObject(environment::kEnvTypeInstrument, -1, -1, 0);
        EXPECT_NE(slot, 0u);
        const int32_t n = int32_t(slot - song::TableStart(song, song::kTableEnvironment));
        uint8_t* o = song->ptr(song::EnvObjectByNumber(n));
        std::memset(o + environment::envobj::kName, 0, 32);
        o[environment::envobj::kName] = ' ';
        std::memcpy(o + environment::envobj::kName + 1, name, std::strlen(name));
        return n;
    }
    // Puts a launch on the track and answers the number held at byte 12 of its event, that of the
    // sequence it starts. The bar is a distance from kBar1 in steps of 983040, so 0 is the first
    // bar and 3 is three bars later. Tests that make several launches tell them apart by this
    // number.
    int32_t LaunchOn(int track, int32_t bar) {
        song::Addr e = song::CreateLaunch(folder, song::ev::kBar1 + bar * 983040, -1, track, false);
        EXPECT_NE(e, 0u);
        return song::ReadI16(song, e + 12);
    }
    // The track each sequence's launch sits on.
    int TrackOfSequence(int32_t sequence) {
        // The walk ends at address 0 or at the first event whose position reaches kEndThreshold.
        // An event's first word holds the position and, in its low byte, the status, so the same
        // word serves both the end test and the launch test. The track is stored negated at byte
        // 14: a launch on track 4 holds -4, and the sign is turned back for the answer.
        for (song::Addr e = song::FirstEventOfSequence(folder);
             e && song::ReadU32(song, e) < song::ev::kEndThreshold; e = song::NextEvent(e))
            if ((song::ReadU32(song, e) & 0xFF) == song::ev::kStatusLaunch &&
                song::ReadI16(song, e + 12) == sequence)
                return -song::ReadI16(song, e + 14);
        // Tracks count from 1, so 0 can stand for a sequence that has no launch in the folder.
        return 0;
    }
    uint16_t ObjectOf(int t) { return platform::le16(Track(t) + kTrackObject); }
    // Walks the folder as TrackOfSequence does but answers the event's address, or 0 when no
    // launch starts the sequence. Tests call it again for each check instead of keeping an address
    // across calls that change the song.
    song::Addr DemoLaunchOfSequence(int32_t n) {
        for (song::Addr e = song::FirstEventOfSequence(folder);
             e && song::ReadU32(song, e) < song::ev::kEndThreshold; e = song::NextEvent(e))
            if ((song::ReadU32(song, e) & 0xFF) == song::ev::kStatusLaunch &&
                song::ReadI16(song, e + 12) == n)
                return e;
        return 0;
    }
};

// The two pictures give way at different heights. At 15 pixels the button still shows whole while
// the instrument icon is already clipped; at 14 both are. At 8 the icon is still drawn in part,
// and at 7 it is gone while the button keeps 7 pixels.
TEST_F(TrackListTest, LowRowsClipTheButtonsAndTheLowestShowNoIcon) {
    struct Case {
        int32_t row;
        bool buttons_clipped;
        int32_t button_visible;
        bool icon_shown, icon_clipped;
    } cases[] = {
        {18, false, 15, true, false}, {15, false, 15, true, true}, {14, true, 14, true, true},
        {8, true, 8, true, true},     {7, true, 7, false, false},
    };
    for (const Case& c : cases) {
        const IconPlacement b = ButtonIconPlacement(c.row);
        EXPECT_EQ(b.clipped, c.buttons_clipped) << c.row;
        EXPECT_EQ(b.visible_h, c.button_visible) << c.row;
        EXPECT_LE(b.y + b.visible_h, c.row) << "inside the row";
        const IconPlacement i = InstrumentIconPlacement(c.row);
        EXPECT_EQ(i.h > 0, c.icon_shown) << c.row;
        // A height of 0 means that there is no icon, so the clipped flag is compared only for an
        // icon that is shown.
        if (c.icon_shown) {
            EXPECT_EQ(i.clipped, c.icon_clipped) << c.row;
        }
    }
}

// A track's zoom is a signed byte added to the window's zoom index, which is 14 here: 14 - 4 gives
// index 10 and 14 - 11 gives index 3.
TEST_F(TrackListTest, ADrawnLowRowStaysInsideItself) {
    // Row 1 at 14 pixels (zoom index 10), row 2 below it; nothing of row 1 reaches row 2.
    Track(1)[kTrackZoom] = uint8_t(int8_t(-4));
    Track(1)[kTrackState] |= kTrackMuted;
    Track(2)[kTrackZoom] = uint8_t(int8_t(-11)); // index 3: 7 pixels
    Draw();
    gui::BitmapObject* img = gui::GrabWindowToBitmap(record->window);
    const int32_t top2 = TrackRowTop(content, 2), top3 = TrackRowTop(content, 3);
    EXPECT_EQ(top2 - TrackRowTop(content, 1), 14);
    EXPECT_EQ(top3 - top2, 7);
    const TrackRowLayout L = LayoutTrackRow(content, folder, 2, 0, 202, 7, 13);
    // The window's image holds its menu bar above the client area.
    const gui::Rect client = gui::GetClientRect(record->window);
    // The borders are worked out from the difference in size: half the spare width is the side
    // border, and the spare height less one such border at the bottom is what lies above. An image
    // 8 pixels wider and 50 higher than the client area gives side 4 and above 46. Without this
    // shift the row positions, which are client coordinates, would point into the frame.
    const int32_t side = std::max(0, (gui::BitmapWidth(img) - client.width()) / 2),
                  above = std::max(0, gui::BitmapHeight(img) - client.height() - side);
    auto pixel = [&](int32_t x, int32_t y) { return gui::BitmapPixel(img, x + side, y + above); };
    // The 7-pixel row has no icon: its icon column is background only.
    const uint32_t back = pixel(L.icon.x + 1, top2 + 1);
    // The row's last pixel line is left out, so 6 of its 7 lines are compared with the background
    // colour taken near the column's corner.
    for (int32_t x = L.icon.x; x < L.icon.x + L.icon.w; ++x)
        for (int32_t y = top2; y < top3 - 1; ++y)
            ASSERT_EQ(pixel(x, y), back) << x << "," << y;
    gui::DeleteBitmap(img);
}

TEST_F(TrackListTest, ZoomCommandsStayInsideTheirRangeAndToggleRemembers) {
    view::SetCurrentContent(content);
    // The single-track commands below act on the current track, so track 3 is made current first.
    // Command 3 is different: it also resets track 5.
    MakeCurrent(3);
    SetTrackZoom(folder, 3, 50);
    TrackZoomCommand(content, 0);
    EXPECT_EQ(TrackZoom(folder, 3), 50) << "In at +50 stays";
    SetTrackZoom(folder, 3, -50);
    TrackZoomCommand(content, 1);
    EXPECT_EQ(TrackZoom(folder, 3), -50) << "Out at -50 stays";
    SetTrackZoom(folder, 3, 0);
    TrackZoomCommand(content, 4);
    // Toggle goes to 0 from any other zoom used here and remembers what it left. From 0 it brings
    // the remembered zoom back, or 18 when there is none yet. So 0 becomes 18 here, and further
    // down 7 becomes 0 and then 7 again.
    EXPECT_EQ(TrackZoom(folder, 3), 18) << "Toggle before any toggle";
    SetTrackZoom(folder, 3, 7);
    TrackZoomCommand(content, 4);
    EXPECT_EQ(TrackZoom(folder, 3), 0);
    TrackZoomCommand(content, 4);
    EXPECT_EQ(TrackZoom(folder, 3), 7) << "the zoom it had when switched off";
    SetTrackZoom(folder, 5, 9);
    TrackZoomCommand(content, 3);
    EXPECT_EQ(TrackZoom(folder, 3), 0);
    EXPECT_EQ(TrackZoom(folder, 5), 0);
    // The 0x200 bit only asks for the command's check mark and does not run it, so the answer
    // stays 0 until the plain call below switches auto-zoom on.
    EXPECT_EQ(TrackZoomCommand(content, 0x200 | 5), 0);
    TrackZoomCommand(content, 5);
    EXPECT_EQ(TrackZoomCommand(content, 0x200 | 5), 1) << "the auto-zoom check mark";
}

TEST_F(TrackListTest, TheZoomHandleStepsEveryFourPixelsAndModifiersActOnTheFolder) {
    SetTrackZoom(folder, 4, 3);
    // Only whole steps of four pixels count: 19 / 4 gives 4. A drag of -1000 would give -250 and
    // stops at -50.
    TrackZoomDrag(content, folder, 2, 0, 19, 0);
    EXPECT_EQ(TrackZoom(folder, 2), 4);
    TrackZoomDrag(content, folder, 2, 0, -1000, 0);
    EXPECT_EQ(TrackZoom(folder, 2), -50);
    // With Shift the distance has no effect: the dragged track goes to 0 instead of 8 / 4 = 2, and
    // so does track 4, which was at 3.
    TrackZoomDrag(content, folder, 2, 0, 8, kShift);
    EXPECT_EQ(TrackZoom(folder, 2), 0);
    EXPECT_EQ(TrackZoom(folder, 4), 0) << "Shift resets every track";
    TrackZoomDrag(content, folder, 2, 0, 8, 32);
    // Track 9 was not dragged itself but gets the same 8 / 4 = 2.
    EXPECT_EQ(TrackZoom(folder, 9), 2) << "the right button sets every track of the kind";
}

TEST_F(TrackListTest, BothNameColumnsGiveTheInstrumentItsWidthAndTheResizeKeepsMinimums) {
    view::SetContentU16(content, arr::kColumns, kColInstrument | kColName);
    // A width of 0 counts as not set. The layout then takes 80 and also stores it in the window's
    // content, so laying out a row can change the content. The name starts 4 pixels after the
    // instrument column and takes what is left up to 202.
    view::SetContentU16(content, arr::kInstrumentWidth, 0);
    const TrackRowLayout L = LayoutTrackRow(content, folder, 1, 0, 202, 18, 13);
    EXPECT_EQ(L.instrument.w, 80);
    EXPECT_EQ(view::ContentU16(content, arr::kInstrumentWidth), 80);
    EXPECT_EQ(L.name.x, L.instrument.x + 80 + 4);
    EXPECT_EQ(L.name.x + L.name.w, 202);
    // The resize takes changes, not new sizes: 80 - 500 stops at 16 for the instrument column, and
    // the row height stops at 8.
    TrackColumnResize(content, -500, -500);
    EXPECT_EQ(view::ContentU16(content, arr::kInstrumentWidth), 16);
    EXPECT_EQ(view::ContentU16(content, arr::kRowHeight), 8);
    // Without a name column the instrument takes the rest of the row.
    view::SetContentU16(content, arr::kColumns, kColInstrument | kColMute);
    const TrackRowLayout M = LayoutTrackRow(content, folder, 1, 0, 202, 18, 13);
    EXPECT_EQ(M.mute.w, kButtonWidth);
    EXPECT_EQ(M.instrument.x + M.instrument.w, 202);
    EXPECT_EQ(M.name.w, 0);
}

TEST_F(TrackListTest, OnlyAnAudioInstrumentsRowLeavesOutTheMuteButton) {
    // The kind is the configuration record's; byte 142 is the channel's index (here 3).
    song::Addr slot = environment::EnvCreateObject(environment::kEnvTypeAudio, -1, -1, 0);
    ASSERT_NE(slot, 0u);
    const int32_t n = int32_t(slot - song::TableStart(song, song::kTableEnvironment));
    song->ptr(song::EnvObjectByNumber(n))[environment::envobj::kChannel] = 3;
    platform::put_le16(Track(1) + kTrackObject, uint16_t(n));
    view::SetContentU16(content, arr::kColumns, kColInstrument | kColMute);
    auto& hooks = environment::AutomationKeys();
    const auto kept = hooks.audio_channel;
    // The hook below is a lambda without captures, so it reaches the kind through a static
    // variable that the loop sets before each layout.
    static int kind_of_record;
    hooks.audio_channel = [](song::SongArena*, int32_t, const uint8_t*, int* kind, int* index) {
        *kind = kind_of_record;
        *index = 0;
        return true;
    };
    // The object is of the audio type in all four cases, yet the button stays for kinds 0 and 4
    // and goes for 3 and 11. The type alone therefore does not decide it; the kind the hook
    // reports does.
    for (const auto& [kind, mute] : {std::pair{0, true}, {3, false}, {11, false}, {4, true}}) {
        kind_of_record = kind;
        EXPECT_EQ(LayoutTrackRow(content, folder, 1, 0, 202, 18, 13).mute.w > 0, mute) << "kind " << kind;
    }
    // Other code shares this hook, so the one found at the start is put back.
    hooks.audio_channel = kept;
}

TEST_F(TrackListTest, AltClicksArmTracksThroughMmcAndAPlainClickDisarmsThemOnce) {
    midi::OpenMidiPorts();
    const int saved = midi::InternalOutputPort();
    midi::InternalOutputPort() = kCapturePort;
    song::SetEngineSongPointers(song);
    song->ptr(song->base)[308] = 0x04; // an MMC target
    // Empties the capture so that messages sent before the first click are not counted.
    platform::MidiCaptureTake();
    // The multitask jobs run first so that messages waiting for them reach the capture. Taking the
    // capture also empties it, so each call counts only what was sent since the call before. The
    // length is tested ahead of the bytes so that a short message is not read past its end.
    auto ready_messages = [] {
        midi::RunMultitaskJobs();
        int n = 0;
        for (const auto& m : platform::MidiCaptureTake())
            n += m.bytes.size() > 7 && m.bytes[4] == 0x40 && m.bytes[5] == 0x0C && m.bytes[6] == 0x4F;
        return n;
    };
    // The low mask holds tracks 1 to 32, so track 33 is the first one of the high mask.
    TrackListClick(content, folder, 33, false, kAlt, 1);
    EXPECT_EQ(midi::Mmc().armed_high.load(), 1u) << "bit 0 of the second mask";
    EXPECT_EQ(midi::Mmc().armed_low.load(), 0u);
    EXPECT_EQ(ready_messages(), 1);
    // Track 2 is bit 1 of the low mask, 1 << 1 = 2. Without Shift this click would have to drop
    // track 33, so the high mask is checked as well.
    TrackListClick(content, folder, 2, false, kAlt | kShift, 1);
    EXPECT_EQ(midi::Mmc().armed_low.load(), 2u);
    EXPECT_EQ(midi::Mmc().armed_high.load(), 1u) << "Shift keeps the others";
    EXPECT_EQ(ready_messages(), 1);
    TrackListClick(content, folder, 33, false, 0, 2);
    EXPECT_EQ(midi::Mmc().armed_high.load(), 1u) << "a double click leaves the masks";
    TrackListClick(content, folder, 5, false, 0, 1);
    EXPECT_EQ(midi::Mmc().armed_low.load(), 0u);
    EXPECT_EQ(midi::Mmc().armed_high.load(), 0u);
    EXPECT_EQ(ready_messages(), 1) << "sent once when the masks were cleared";
    // The click before has already cleared both masks, so this one changes nothing, which is why
    // no message may follow.
    TrackListClick(content, folder, 6, false, 0, 1);
    EXPECT_EQ(ready_messages(), 0) << "nothing to clear, nothing sent";
    midi::InternalOutputPort() = saved;
}

TEST_F(TrackListTest, AClickSelectsTheTrackAndItsLaunchesUnlessCtrlIsHeld) {
    const int32_t a = LaunchOn(4, 1), b = LaunchOn(5, 1);
    (void)a;
    (void)b;
    TrackListClick(content, folder, 4, false, 0, 1);
    EXPECT_EQ(int16_t(song::HeaderU16(song, song::hdr::kCurrentTrack)), 4);
    // The launch on track 5 is counted too, since a click that selected every launch would pass a
    // check of track 4 alone.
    int selected4 = 0, selected5 = 0;
    for (song::Addr e = song::FirstEventOfSequence(folder);
         e && song::ReadU32(song, e) < song::ev::kEndThreshold; e = song::NextEvent(e)) {
        if ((song::ReadU32(song, e) & 0xFF) != song::ev::kStatusLaunch) continue;
        // The selection is one bit in the event's byte 5, so it is masked out from the other flags
        // there.
        const bool sel = song->ptr(e)[5] & song::ev::kSelected;
        if (song::ReadI16(song, e + 14) == -4) selected4 += sel;
        if (song::ReadI16(song, e + 14) == -5) selected5 += sel;
    }
    EXPECT_EQ(selected4, 1);
    EXPECT_EQ(selected5, 0);
    // The folder has no track 99, so the click answers with selected unset rather than choosing
    // the nearest track.
    EXPECT_FALSE(TrackListClick(content, folder, 99, false, 0, 1).selected) << "no such track";
}

// A track selected from outside the window (a surface's Select button) is selected as a click on
// its name selects it: current, its launches selected, the window scrolled to it; a track of a
// folder no arrange shows is only made current.
TEST_F(TrackListTest, SelectingInTheWindowActsAsANameClick) {
    // Track 30 lies far down the list, so selecting it has to scroll the window; the launch on
    // track 5 shows that other tracks' launches stay unselected.
    LaunchOn(30, 1);
    LaunchOn(5, 1);
    ASSERT_TRUE(SelectTrackInWindow(30, folder));
    EXPECT_EQ(int16_t(song::HeaderU16(song, song::hdr::kCurrentTrack)), 30);
    auto selected_on = [&](int track) {
        int n = 0;
        for (song::Addr e = song::FirstEventOfSequence(folder);
             e && song::ReadU32(song, e) < song::ev::kEndThreshold; e = song::NextEvent(e))
            if ((song::ReadU32(song, e) & 0xFF) == song::ev::kStatusLaunch &&
                song::ReadI16(song, e + 14) == -track)
                n += (song->ptr(e)[5] & song::ev::kSelected) != 0;
        return n;
    };
    EXPECT_EQ(selected_on(30), 1);
    EXPECT_EQ(selected_on(5), 0);
    EXPECT_GT(view::ContentU32(content, view::content::kVPosition), 0u) << "scrolled to the row";
    // A refused selection has no side effect: track 30 must still be current afterwards.
    EXPECT_FALSE(SelectTrackInWindow(99, folder)) << "no such track";
    EXPECT_EQ(int16_t(song::HeaderU16(song, song::hdr::kCurrentTrack)), 30);
}

TEST_F(TrackListTest, DoubleClicksEditTheTrackNameOrWithCtrlTheObjectName) {
    const int32_t piano = NewInstrument("Piano");
    platform::put_le16(Track(3) + kTrackObject, uint16_t(piano));
    TrackClickResult r = TrackListClick(content, folder, 3, true, kCtrl, 2);
    EXPECT_TRUE(r.edit_object_name);
    EXPECT_FALSE(r.edit_track_name);
    EXPECT_EQ(TrackNameEdit().text, "Piano");
    ASSERT_TRUE(view::EntryField().open) << "edited in place";
    // These two calls take the place of typing and of closing the field. The text reaches the song
    // when the entry ends, here as the instrument object's name and below as the track's own.
    view::SpecEntrySetText("Grand");
    view::SpecEndTextEntry();
    EXPECT_EQ(TrackInstrumentText(folder, 3), "Grand");
    EXPECT_EQ(TrackNameText(folder, 3), "") << "the track keeps no name of its own";

    r = TrackListClick(content, folder, 3, true, 0, 2);
    EXPECT_TRUE(r.edit_track_name);
    // A track without a name of its own opens the field with this placeholder, not with the
    // instrument's name.
    EXPECT_EQ(TrackNameEdit().text, "*Track Name");
    ASSERT_TRUE(view::EntryField().open);
    view::SpecEntrySetText("Melody");
    view::SpecEndTextEntry();
    EXPECT_EQ(TrackNameText(folder, 3), "Melody");
    // A longer name is accepted and cut: 60 characters go in and 40 are kept.
    EXPECT_TRUE(SetTrackName(folder, 3, std::string(60, 'x')));
    EXPECT_EQ(TrackNameText(folder, 3).size(), 40u);
    EXPECT_TRUE(SetTrackName(folder, 3, ""));
    EXPECT_EQ(platform::le16(Track(3) + kTrackNameIndex), 0) << "an empty name removes it";

    Track(6)[kTrackFlags] |= kTrackProtected;
    // The alert's answer has to be set before the call that may ask. On a protected track both
    // ways fail, opening the edit field and setting the name directly.
    app::AlertTestAnswers({1});
    EXPECT_FALSE(BeginTrackNameEdit(content, folder, 6));
    EXPECT_FALSE(SetTrackName(folder, 6, "No"));
}

TEST_F(TrackListTest, ANameWithoutTerminatorIsReadInsideItsField) {
    const int32_t n = NewInstrument("x");
    uint8_t* o = song->ptr(song::EnvObjectByNumber(n));
    std::memset(o + environment::envobj::kName, 'A', 32); // no zero byte anywhere in the field
    platform::put_le16(Track(2) + kTrackObject, uint16_t(n));
    // Byte 0 is a letter here and not the space NewInstrument writes, so all 32 bytes are text and
    // reading must stop at the field's end.
    EXPECT_EQ(TrackInstrumentText(folder, 2), std::string(32, 'A'));
}

TEST_F(TrackListTest, AMultiInstrumentWithAProgramShowsItsName) {
    midifunctions::InstallProgramNames();
    song::Addr slot = environment::EnvCreateObject(environment::kEnvTypeMultiInstrument, -1, -1, 0);
    ASSERT_NE(slot, 0u);
    const int32_t n = int32_t(slot - song::TableStart(song, song::kTableEnvironment));
    uint8_t* o = song->ptr(song::EnvObjectByNumber(n));
    // Three bytes are copied so that the zero after GM goes along and ends the name.
    std::memcpy(o + 186, "GM", 3);
    o[environment::envobj::kChannel] = 2;
    platform::put_le16(o + 154, 0x0104); // bank 0, program 4
    platform::put_le16(Track(2) + kTrackObject, uint16_t(n));
    // The text joins the object's name, its channel and the program's name. The channel is stored
    // from 0, so 2 shows as 3. The program names start with a space of their own, which makes two
    // spaces after the 3.
    EXPECT_EQ(TrackInstrumentText(folder, 2), "GM 3  E. Piano1    ");
    o[180] = 8; // the names' width cuts the shown name
    // The names are made again after the width has changed. Eight characters of the program's name
    // remain, its leading space included: " E. Pian".
    midifunctions::InitBankNames(n, 0, 1);
    // The pointer is fetched again because the call above works on the song, whose memory may have
    // moved.
    o = song->ptr(song::EnvObjectByNumber(n));
    EXPECT_EQ(TrackInstrumentText(folder, 2), "GM 3  E. Pian");
    o[environment::envobj::kChannel] = 9;
    EXPECT_EQ(TrackInstrumentText(folder, 2), "GM 10 " + std::string(8, ' '))
        << "drum kits on channel 10, cut to the width";
    // The hook is shared by all object creation, so it is cleared for the tests that follow.
    environment::EnvObjects().init_multi_instrument = nullptr;
}

TEST_F(TrackListTest, AnInstrumentChangeTakesAnUndoStepAndCtrlChangesEveryFolder) {
    const int32_t a = NewInstrument("Bass"), b = NewInstrument("Strings");
    platform::put_le16(Track(1) + kTrackObject, uint16_t(a));
    platform::put_le16(Track(2) + kTrackObject, uint16_t(a));
    const int steps = view::UndoStepCount();
    // Tracks 1 and 2 have the same instrument, but without a modifier only the track named in the
    // call changes.
    ASSERT_TRUE(ChangeTrackInstrument(content, folder, 1, b, 0));
    EXPECT_EQ(ObjectOf(1), b);
    EXPECT_EQ(ObjectOf(2), a);
    // The step count rises only once the pending step is stored, so this has to come before the
    // comparison.
    view::UndoTrimForMemory(); // the pending step is stored
    EXPECT_EQ(view::UndoStepCount(), steps + 1);
    EXPECT_EQ(view::Undo().last_text, "Change Track Instrument");
    app::AlertTestAnswers({1});
    EXPECT_FALSE(ChangeTrackInstrument(content, folder, 2, b, kCtrl)) << "Cancel";
    EXPECT_EQ(ObjectOf(2), a);
    // With Ctrl the change asks first. Answer 1 above left track 2 as it was; answer 2 goes ahead
    // and also changes track 5, which held the same old instrument.
    app::AlertTestAnswers({2});
    platform::put_le16(Track(5) + kTrackObject, uint16_t(a));
    ASSERT_TRUE(ChangeTrackInstrument(content, folder, 2, b, kCtrl));
    EXPECT_EQ(ObjectOf(2), b);
    EXPECT_EQ(ObjectOf(5), b) << "set globally";
}

TEST_F(TrackListTest, MovingATrackTakesItsLaunchesAlongAndShiftsTheOthers) {
    const int32_t s2 = LaunchOn(2, 1), s3 = LaunchOn(3, 2), s5 = LaunchOn(5, 3), s6 = LaunchOn(6, 1);
    Track(2)[kTrackZoom] = 7;
    Track(3)[kTrackZoom] = 3;
    EXPECT_FALSE(DropTrack(folder, 3, 3, false)) << "onto its own row";
    EXPECT_EQ(TrackOfSequence(s3), 3);
    EXPECT_EQ(Track(3)[kTrackZoom], 3);
    // Track 2 goes to row 5 and the tracks in between move up one: 3 becomes 2 and 5 becomes 4,
    // while 6 stays. The record and the track number in the launches have to change together, or a
    // launch would end up on another track's row.
    ASSERT_TRUE(MoveFolderTrack(folder, 2, 5));
    EXPECT_EQ(TrackOfSequence(s2), 5);
    EXPECT_EQ(Track(5)[kTrackZoom], 7) << "the record goes with it";
    EXPECT_EQ(TrackOfSequence(s3), 2);
    EXPECT_EQ(Track(2)[kTrackZoom], 3);
    EXPECT_EQ(TrackOfSequence(s5), 4);
    EXPECT_EQ(TrackOfSequence(s6), 6) << "outside the range nothing moves";
    // Moving the other way shifts the tracks between down again, so the opposite move must restore
    // the order exactly.
    ASSERT_TRUE(MoveFolderTrack(folder, 5, 2));
    EXPECT_EQ(TrackOfSequence(s2), 2);
    EXPECT_EQ(TrackOfSequence(s3), 3);
    EXPECT_EQ(TrackOfSequence(s5), 5);
    EXPECT_FALSE(MoveFolderTrack(folder, 2, 999));
}

TEST_F(TrackListTest, SortingByNameKeepsEqualNamesInOrder) {
    const char* names[] = {"b", "a", "b", "", "a"};
    // Entry i belongs to track i + 1. The sequence numbers show where each track went, which the
    // names cannot do because "a" and "b" both occur twice.
    const int32_t seqs[] = {LaunchOn(1, 1), LaunchOn(2, 1), LaunchOn(3, 1), LaunchOn(4, 1), LaunchOn(5, 1)};
    for (int t = 1; t <= 5; ++t)
        if (*names[t - 1]) {
            ASSERT_TRUE(SetTrackName(folder, t, names[t - 1]));
        }
    // The tracks behind the five have no names and sort to the front with the unnamed one.
    SortTracksByName(folder);
    // The four names fill the last four rows as a, a, b, b, from count - 3 to count. The "a"
    // tracks were 2 and 5 and the "b" tracks 1 and 3, and each pair keeps that order. Rows are
    // counted from the end because the number of unnamed tracks in front depends on the folder.
    const int count = TrackCount(folder);
    EXPECT_EQ(TrackNameText(folder, count - 3), "a");
    EXPECT_EQ(TrackOfSequence(seqs[1]), count - 3) << "the first 'a' stays before the second";
    EXPECT_EQ(TrackOfSequence(seqs[4]), count - 2);
    EXPECT_EQ(TrackOfSequence(seqs[0]), count - 1);
    EXPECT_EQ(TrackOfSequence(seqs[2]), count);
    EXPECT_LT(TrackOfSequence(seqs[3]), count - 3);
}

} // namespace

namespace {

bool Selected(song::SongArena* s, song::Addr e) {
    return s->ptr(e)[5] & song::ev::kSelected;
}

TEST_F(TrackListTest, PreviousAndNextObjectWalkTheCurrentTrack) {
    // The launch on track 4 lies in time between the two on track 3, so a walk that ignored the
    // track would stop at it.
    const int32_t a = LaunchOn(3, 1), b = LaunchOn(3, 4), other = LaunchOn(4, 2);
    MakeCurrent(3);
    // The argument 1 goes forward and 0 goes back. The first step forward lands on the earliest
    // launch of the current track.
    SelectNeighbourObject(content, 1);
    EXPECT_TRUE(Selected(song, DemoLaunchOfSequence(a)));
    SelectNeighbourObject(content, 1);
    EXPECT_FALSE(Selected(song, DemoLaunchOfSequence(a)));
    EXPECT_TRUE(Selected(song, DemoLaunchOfSequence(b)));
    SelectNeighbourObject(content, 1);
    EXPECT_TRUE(Selected(song, DemoLaunchOfSequence(b))) << "the last stays";
    EXPECT_FALSE(Selected(song, DemoLaunchOfSequence(other)));
    SelectNeighbourObject(content, 0);
    EXPECT_TRUE(Selected(song, DemoLaunchOfSequence(a)));
}

TEST_F(TrackListTest, TheAutomationViewRaisesLowRowsAndGivesTheZoomBack) {
    // The 0x200 bit asks whether automation is viewed without switching it.
    EXPECT_EQ(ToggleAutomationView(content, 0x200), 0);
    ToggleAutomationView(content, 0);
    EXPECT_EQ(ToggleAutomationView(content, 0x200), 1);
    // Switching the view on raises the window's zoom index from 14 to 35; switching it off below
    // must bring 14 back.
    EXPECT_EQ(content[arr::kVZoom], 35);
    // Lane rows show only while automation is viewed; turning the view off deletes an empty one
    // and makes one holding launches a normal track.
    Track(2)[kTrackFlags] |= kTrackLane;
    Track(3)[kTrackFlags] |= kTrackLane;
    LaunchOn(3, 1);
    EXPECT_GT(TrackRowHeight(content, folder, 2), 0);
    const int tracks = song::GetFolderTrackCount(folder);
    ToggleAutomationView(content, 0);
    EXPECT_EQ(content[arr::kVZoom], 14);
    EXPECT_EQ(song::GetFolderTrackCount(folder), tracks - 1);
    // The empty lane row 2 was deleted, so the old track 3 has moved up and is now track 2. Its
    // launch kept it from being deleted, and only its lane flag is gone.
    EXPECT_FALSE(Track(2)[kTrackFlags] & kTrackLane) << "the lane row with a launch stays as a track";
    EXPECT_GT(TrackRowHeight(content, folder, 2), 0);
    // A tall track needs no raise.
    SetTrackZoom(folder, 1, 20);
    ToggleAutomationView(content, 0);
    EXPECT_EQ(content[arr::kVZoom], 14);
}

} // namespace

namespace {

TEST_F(TrackListTest, TheSelectedLaunchGivesItsTrackAndParametersToTheThruSet) {
    const int32_t a = LaunchOn(6, 2), b = LaunchOn(2, 1);
    song::Addr ea = DemoLaunchOfSequence(a);
    song->ptr(ea)[18] = 0x55; // the launch's own parameter unit
    song->ptr(ea)[5] |= song::ev::kSelected;
    // Only one launch may be selected, so that it is clear which one the parameters come from.
    song->ptr(DemoLaunchOfSequence(b))[5] &= uint8_t(~song::ev::kSelected);
    song->ptr(song::SequenceByNumber(a))[90] = 0x21;
    ASSERT_EQ(TakeParametersOfSelection(content), 1);
    EXPECT_EQ(int16_t(song::HeaderU16(song, song::hdr::kCurrentTrack)), 6);
    // The set is put together from two sources: its byte 0 comes from byte 90 of the sequence and
    // its byte 18 from byte 18 of the launch event.
    EXPECT_EQ(TrackListGlobals().thru_parameters[0], 0x21);
    EXPECT_EQ(TrackListGlobals().thru_parameters[18], 0x55);
    EXPECT_TRUE(Selected(song, DemoLaunchOfSequence(a)));
    song->ptr(DemoLaunchOfSequence(a))[5] &= uint8_t(~song::ev::kSelected);
    EXPECT_EQ(TakeParametersOfSelection(content), 0) << "nothing selected";
}

} // namespace

namespace {

TEST_F(TrackListTest, ACtrlDragCopiesTheTrackWithItsLaunches) {
    const int32_t a = LaunchOn(2, 1);
    LaunchOn(4, 1);
    Track(2)[kTrackZoom] = 6;
    const int count = TrackCount(folder);
    // The last argument asks for a copy instead of a move. The folder then grows by one track, and
    // the copy takes row 4.
    ASSERT_TRUE(DropTrack(folder, 2, 4, true));
    EXPECT_EQ(TrackCount(folder), count + 1);
    EXPECT_EQ(TrackOfSequence(a), 2) << "the original stays";
    EXPECT_EQ(Track(4)[kTrackZoom], 6) << "the copy's record";
    int on_copy = 0;
    for (song::Addr e = song::FirstEventOfSequence(folder);
         e && song::ReadU32(song, e) < song::ev::kEndThreshold; e = song::NextEvent(e))
        if ((song::ReadU32(song, e) & 0xFF) == song::ev::kStatusLaunch) {
            on_copy += song::ReadI16(song, e + 14) == -4;
            EXPECT_NE(song::ReadI16(song, e + 14), 0);
        }
    // Track 4 had a launch of its own before. The count can be 1 only if that launch moved on with
    // its track when the copy took the row.
    EXPECT_EQ(on_copy, 1) << "a launch of the same sequence on the copy";
    EXPECT_EQ(int16_t(song::HeaderU16(song, song::hdr::kCurrentTrack)), 4);
}

} // namespace
