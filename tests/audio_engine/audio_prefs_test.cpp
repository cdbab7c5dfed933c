// The audio preference pages over the block, their reactions and the sync-mode fields.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "app/platform/alert.h"
#include "app/platform/preferences_block.h"
#include "audio/engine/audio_prefs.h"
#include "audio/engine/chain_services.h"
#include "audio/engine/driver_startup.h"
#include "audio/engine/prefs_check.h"
#include "platform/core/byteorder.h"

namespace mizar::audio {
namespace {

using namespace prefs;

// Stands in for a real driver in the slots. The static count rises in the constructor and falls in
// the destructor, so a driver that a test starts and the slots do not delete leaves a nonzero
// count for TearDown to catch.
struct PrefsDriver : AudioDriver {
    static inline int live = 0;
    PrefsDriver() { ++live; }
    ~PrefsDriver() override { --live; }
    // Selectors in the table get a fixed answer and the others get 0, so a start sees the same
    // capabilities whichever family it is for.
    int32_t Query(int16_t s) override {
        static const std::map<int16_t, int32_t> answers = {{1, 4}, {2, 2},  {3, 2}, {4, 2},
                                                           {5, 1}, {10, 1}, {16, 1}};
        auto it = answers.find(s);
        return it == answers.end() ? 0 : it->second;
    }
    TrackChannel* CreateTrackChannel(int16_t) override { return new TrackChannel; }
    // Channels come from plain new in CreateTrackChannel, so whoever holds one has to hand it back
    // here to have it freed.
    int32_t DeleteTrackChannel(TrackChannel* t) override {
        delete t;
        return 0;
    }
};
AudioDriver* MakeDriver() {
    return new PrefsDriver;
}

// The preference block, slots, chain, hooks and counters are process-wide, so the fixture resets
// them around each test. A test writes raw bytes through p as a page would, calls the reaction
// under test, then compares the bytes, counters and alert log.
class AudioPrefs : public ::testing::Test {
protected:
    void SetUp() override {
        std::memset(p, 0, app::PreferencesBlock::kSize);
        // Each family gets the same factory, so a test can start whichever one it needs without
        // further setup.
        for (int f = 0; f < kFamilyCount; ++f)
            AudioDriverFactoryInstall(f, MakeDriver);
        AudioDriverSlotsReset();
        AudioChain() = {};
        // Empty hooks put the code on its paths for a missing callback until a test installs its
        // own, and nothing installed by an earlier test carries over.
        AudioChainHooksOf() = {};
        AudioPrefsHooksOf() = {};
        AudioPrefsCountersOf() = {};
        WavePlayerDevicesReset();
        app::AlertTestReset();
    }
    // Families are ended before the live count is compared, because a running family still owns
    // its driver. The loop covers families that were not started too, so ending one of those has
    // to be harmless.
    void TearDown() override {
        for (int f = 0; f < kFamilyCount; ++f) {
            AudioFamilyEnd(f);
            AudioDriverFactoryInstall(f, nullptr);
        }
        EXPECT_EQ(PrefsDriver::live, 0);
        std::memset(p, 0, app::PreferencesBlock::kSize);
        app::AlertTestReset();
    }
    // The mask is big-endian and addressed by its last byte, hence the + 3. Bit n belongs to
    // family n: family 9 is 0x00000200, which puts 0x02 in the third byte.
    uint32_t Mask() const { return ReadBE32At(p + kFamiliesEnabled + 3); }
    // The bit has to be set before the call, since AudioFamilyToggled reads the mask to learn
    // whether the family was switched on or off. It may also change the mask itself, so tests read
    // Mask() again afterwards.
    void Enable(int family) {
        OrBE32At(p + kFamiliesEnabled + 3, 1u << family);
        AudioFamilyToggled(family);
    }
    // Joins the lines of the newest alert, each followed by a bar, so a search matches only text
    // that stands within one line. With no alert logged it returns an empty string, and a search
    // for some text then fails cleanly.
    std::string LastAlert() const {
        const auto& log = app::AlertTestLog();
        if (log.empty()) return "";
        std::string text;
        for (const std::string& l : log.back().lines)
            text += l + "|";
        return text;
    }
    uint8_t* p = app::Preferences().bytes;
};

// The first check runs on a zeroed block with two extensions already set. Empty fields get their
// defaults, filled fields stay, and the groups are marked as done, which is what the second half
// relies on.
TEST_F(AudioPrefs, TheLoadCheckFillsTheSurroundTableAndKeepsSetExtensions) {
    // Extensions are eight-byte fields, so + 8 is entry 1, + 16 is entry 2 and + 64 is entry 8.
    // Only five bytes are copied here; the terminator is the zero already in the block.
    std::memcpy(p + kBounceExtensions + 8, "Front", 5);
    std::memcpy(p + kBounceExtensions + 16, "ABCDEFGH", 8); // a full unterminated field stays
    p[kAsioRecord] = 0x80;
    AudioPrefsCheck();
    EXPECT_EQ(std::vector<int8_t>(p + kSurroundOutputTable, p + kSurroundOutputTable + 9),
              (std::vector<int8_t>{0, 1, 6, 7, 2, 3, 2, 4, 5}));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(p + kBounceExtensions), 2), "-L");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(p + kBounceExtensions + 8), 5), "Front");
    // The explicit length is needed because this field has no terminator; a plain C string read
    // would run on into entry 3.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(p + kBounceExtensions + 16), 8), "ABCDEFGH");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(p + kBounceExtensions + 64)), "-LFE");
    EXPECT_EQ(p[kAsioRecord] & 0x80, 0) << "without its group's defaults 64 Busses is cleared";
    // Once the groups are marked, a changed table and 64 Busses stay.
    p[kSurroundOutputTable] = 9;
    p[kAsioRecord] |= 0x80;
    AudioPrefsCheck();
    EXPECT_EQ(p[kSurroundOutputTable], 9);
    EXPECT_EQ(p[kAsioRecord] & 0x80, 0x80);
    EXPECT_EQ(AudioPrefsPopupsOf().asio.index, -1);
}

// Writing 0x01020304 through b + 3 fills b[0] to b[3] with 1, 2, 3, 4. The OR with 0x80000000 then
// reaches back to b[0] and turns 1 into 0x81, which shows that the top byte is the one furthest
// before the address.
TEST_F(AudioPrefs, BigEndianMasksAddressedByTheirLastByte) {
    uint8_t b[4] = {};
    WriteBE32At(b + 3, 0x01020304);
    EXPECT_EQ(std::vector<uint8_t>(b, b + 4), (std::vector<uint8_t>{1, 2, 3, 4}));
    OrBE32At(b + 3, 0x80000000);
    EXPECT_EQ(ReadBE32At(b + 3), 0x81020304u);
    p[kAsioRecord] = 0x40;
    // Bit 0x40 of the ASIO record counts for that family alone; the two other families asked here
    // still answer false.
    EXPECT_TRUE(AudioFamilyUniversalTrackmode(kFamilyAsio));
    EXPECT_FALSE(AudioFamilyUniversalTrackmode(kFamilyDirectIo));
    EXPECT_FALSE(AudioFamilyUniversalTrackmode(kFamilyDs2416));
}

TEST_F(AudioPrefs, AsioAndTheCardExcludeEachOther) {
    // Reports nothing installed and allows the change, so enabling ASIO goes through without a
    // veto. The refused case has its own test below.
    AudioChainHooksOf().rewire_quit_check = [](bool* installed) {
        *installed = false;
        return true;
    };
    // Three of these answers are used up by the three Enable calls, each of which asks its
    // relaunch question.
    app::AlertTestAnswers({1, 1, 1, 1});
    Enable(kFamilyDs2416);
    ASSERT_EQ(AudioFamilyStart(kFamilyDs2416), 0);
    ASSERT_NE(AudioDriverOfFamily(kFamilyDs2416), nullptr);
    Enable(kFamilyAsio);
    // Enabling ASIO has cleared the other family's bit, ended its running driver and updated the
    // chain's copy of the mask. Bit 9 alone gives the bytes 0, 0, 2, 0; after the switch back, bit
    // 7 alone gives 0x80 in the last byte.
    EXPECT_EQ(Mask(), 1u << kFamilyAsio);
    EXPECT_EQ(std::vector<uint8_t>(p + kFamiliesEnabled, p + kFamiliesEnabled + 4),
              (std::vector<uint8_t>{0, 0, 0x02, 0}));
    EXPECT_EQ(AudioDriverOfFamily(kFamilyDs2416), nullptr) << "its driver ended";
    EXPECT_EQ(AudioChain().families_enabled, 1u << kFamilyAsio);
    ASSERT_EQ(AudioFamilyStart(kFamilyAsio), 0);
    Enable(kFamilyDs2416);
    EXPECT_EQ(Mask(), 1u << kFamilyDs2416);
    EXPECT_EQ(p[kFamiliesEnabled + 3], 0x80);
    EXPECT_EQ(AudioDriverOfFamily(kFamilyAsio), nullptr);
    EXPECT_EQ(AudioPrefsCountersOf().relaunch_questions, 3u) << "each enable offers a start";
    // Switching a family off ends it.
    ASSERT_EQ(AudioFamilyStart(kFamilyDs2416), 0);
    // Here the bit is cleared first and the same reaction called, so it takes the switched-off
    // path: the driver ends and the call returns 0.
    WriteBE32At(p + kFamiliesEnabled + 3, 0);
    EXPECT_EQ(AudioFamilyToggled(kFamilyDs2416), 0);
    EXPECT_EQ(AudioDriverOfFamily(kFamilyDs2416), nullptr);
}

// With an application connected and the quit declined, the reaction takes back the bit the page
// had just set. It still returns 0, so a caller learns of the refusal from the mask, and no
// relaunch question follows.
TEST_F(AudioPrefs, ARefusedReWireQuitPutsTheSwitchBack) {
    AudioChainHooksOf().rewire_quit_check = [](bool* installed) {
        *installed = true;
        return false; // an application is connected
    };
    app::AlertTestAnswers({1}); // not "Quit"
    OrBE32At(p + kFamiliesEnabled + 3, 1u << kFamilyAsio);
    EXPECT_EQ(AudioFamilyToggled(kFamilyAsio), 0);
    EXPECT_EQ(Mask(), 0u);
    EXPECT_EQ(AudioPrefsCountersOf().relaunch_questions, 0u);
}

// The switch is already set in the block when the reaction runs, so a driver without the
// capability means clearing bit 0x08 again and showing an alert. With the slot flag present the
// bit stays and the log keeps its single entry.
TEST_F(AudioPrefs, TwentyFourBitRecordingNeedsTheDriversCapability) {
    ASSERT_EQ(AudioFamilyStart(kFamilyAsio), 0);
    AudioDriverSlot* s = AudioDriverSlotByFamily(kFamilyAsio);
    s->slot_flags &= ~kSlot24BitFiles;
    p[kAsioRecord] |= 0x08;
    AudioPrefsChanged(AudioPrefObject::Bits24, kFamilyAsio);
    EXPECT_EQ(p[kAsioRecord] & 0x08, 0);
    ASSERT_EQ(app::AlertTestLog().size(), 1u);
    EXPECT_NE(LastAlert().find("ASIO driver or hardware"), std::string::npos) << LastAlert();
    s->slot_flags |= kSlot24BitFiles;
    p[kAsioRecord] |= 0x08;
    AudioPrefsChanged(AudioPrefObject::Bits24, kFamilyAsio);
    EXPECT_EQ(p[kAsioRecord] & 0x08, 0x08);
    EXPECT_EQ(app::AlertTestLog().size(), 1u);
}

// The first call finds no running driver and leaves the engine alone. Once ASIO runs, the output
// delay costs one pause and the input delay none, so the counter stands at 1 after both.
TEST_F(AudioPrefs, TheAsioOutDelayPausesAndResumesOnceWhileAsioRuns) {
    AudioPrefsChanged(AudioPrefObject::AsioDelayOut, kFamilyAsio);
    EXPECT_EQ(AudioPrefsCountersOf().engine_pauses, 0u);
    ASSERT_EQ(AudioFamilyStart(kFamilyAsio), 0);
    AudioPrefsChanged(AudioPrefObject::AsioDelayOut, kFamilyAsio);
    AudioPrefsChanged(AudioPrefObject::AsioDelayIn, kFamilyAsio);
    EXPECT_EQ(AudioPrefsCountersOf().engine_pauses, 1u);
    p[kAsioDelayIn] = 0xFF;
    p[kAsioDelayOut] = 1;
    app::AlertTestAnswers({1});
    // Choosing another driver discards both delays, since the values 0xFF and 1 set above come
    // back as 0, and it asks once for a relaunch.
    AudioPrefsChanged(AudioPrefObject::AsioDriver, kFamilyAsio, 0);
    EXPECT_EQ(p[kAsioDelayIn], 0);
    EXPECT_EQ(p[kAsioDelayOut], 0);
    EXPECT_EQ(AudioPrefsCountersOf().relaunch_questions, 1u);
}

// The slot flags set the lowest mode on offer: 1 with rate offsets, 2 with any rate, 3 with
// neither, and 4 for the first family in the table whatever its flags. The highest is 5 for ASIO
// and 4 for the other two families. A width of 240 goes with a minimum below 3.
TEST_F(AudioPrefs, SyncModeRangesFollowTheSlotsCapabilities) {
    struct Case {
        int family;
        uint32_t flags;
        int minimum, maximum;
    } cases[] = {
        {kFamilyVs, 0, 4, 4},        {kFamilyAsio, kSlotRateOffsets, 1, 5},
        {2, kSlotRateOffsets, 1, 4}, {kFamilyAsio, kSlotAnyRate, 2, 5},
        {kFamilyAsio, 0, 3, 5},
    };
    for (const Case& c : cases) {
        AudioDriverSlotByFamily(c.family)->slot_flags = c.flags;
        const SyncModeRange r = AudioSyncModeClick(c.family);
        EXPECT_EQ(r.minimum, c.minimum) << c.family << " " << c.flags;
        EXPECT_EQ(r.maximum, c.maximum) << c.family << " " << c.flags;
        EXPECT_EQ(r.width, c.minimum < 3 ? 240 : 0);
    }
    p[kAudioFlags385] = 0x04;
    // With this bit set, the same mode argument 0 comes out as 4 on family 0 and as 3 on family 1,
    // so the result depends on the slot and not just on the mode.
    EXPECT_EQ(AudioSyncModeEffective(AudioDriverSlotByFamily(0), 0), 4);
    EXPECT_EQ(AudioSyncModeEffective(AudioDriverSlotByFamily(1), 0), 3);
    EXPECT_STREQ(AudioSyncModeName(5, kFamilyKlangdeck, false), "Digital (S/P DIF)");
    EXPECT_STREQ(AudioSyncModeName(2, kFamilyAsio, false), "MTC Trigger + ASD");
    // A mode outside the known names gets a fixed text, so a damaged byte can still be displayed.
    EXPECT_STREQ(AudioSyncModeName(9, kFamilyAsio, false), "Unknown");
}

// The arguments are the family, the newly chosen mode and the previous one; the return value is
// the mode that finally holds. Callers must use that value, as it can be the new mode, the old one
// or a third one.
TEST_F(AudioPrefs, ChangedSyncModesAreCheckedAgainstTheSlot) {
    // Without a driver object the previous value stays.
    EXPECT_EQ(AudioSyncModeChanged(kFamilyAsio, 1, 4), 4);
    EXPECT_EQ(p[kSyncModes + kFamilyAsio], 4);
    ASSERT_EQ(AudioFamilyStart(kFamilyAsio), 0);
    AudioDriverSlotByFamily(kFamilyAsio)->slot_flags = 0;
    // With no flags the range for ASIO starts at 3, so the requested 1 is raised to 3 rather than
    // put back to 4. The chain's table follows, and an alert names the family.
    EXPECT_EQ(AudioSyncModeChanged(kFamilyAsio, 1, 4), 3);
    EXPECT_NE(LastAlert().find("used with ASIO."), std::string::npos) << LastAlert();
    EXPECT_EQ(AudioChain().sync_modes[kFamilyAsio], 3);
    // "Digital" on the Klangdeck with its input at "Analog" asks first.
    ASSERT_EQ(AudioFamilyStart(kFamilyKlangdeck), 0);
    int inputs = 0;
    // The hook lambda captures nothing, so it reaches the local counter through a static pointer,
    // which a lambda may use without a capture.
    static int* applied;
    applied = &inputs;
    AudioPrefsHooksOf().apply_klangdeck_input = [] { ++*applied; };
    app::AlertTestAnswers({1}); // "Cancel"
    // Cancelling gives back the previous mode 4 and leaves the input byte at 0. Accepting moves
    // the input to 1, applies it exactly once and stores mode 5.
    EXPECT_EQ(AudioSyncModeChanged(kFamilyKlangdeck, 5, 4), 4);
    EXPECT_EQ(p[kKlangdeckInput], 0);
    EXPECT_NE(LastAlert().find("of Klangdeck from \"Analog\""), std::string::npos) << LastAlert();
    app::AlertTestAnswers({2}); // "Digital"
    EXPECT_EQ(AudioSyncModeChanged(kFamilyKlangdeck, 5, 4), 5);
    EXPECT_EQ(p[kKlangdeckInput], 1);
    EXPECT_EQ(inputs, 1);
    EXPECT_EQ(p[kSyncModes + kFamilyKlangdeck], 5);
}

// With no hook there are no names, so the list holds one placeholder cell and the stored device 3,
// which would lie outside it, falls back to 0.
TEST_F(AudioPrefs, WithoutWaveDevicesThePopupReadsNoDriver) {
    p[kWavePlayerDevice] = 3;
    WavePlayerPrefsInit();
    EXPECT_EQ(WavePlayerDeviceList().cells, std::vector<std::string>{"No Driver"});
    EXPECT_EQ(p[kWavePlayerDevice], 0);
    WavePlayerDevicesReset();
    // Index 0 and 1 deliver a name and index 2 ends the enumeration, so the list has two cells and
    // its maximum, the last valid index, is 1.
    AudioPrefsHooksOf().wave_device_name = [](int i, std::string* name) {
        if (i > 1) return false;
        *name = i == 0 ? "Default" : std::string(60, 'x');
        return true;
    };
    const WavePlayerDevices& w = WavePlayerDeviceList();
    ASSERT_EQ(w.cells.size(), 2u);
    EXPECT_EQ(w.maximum, 1);
    // Cells are 48 characters wide: " Default" is brought up to that width, and the name of 60
    // characters is cut down to it.
    EXPECT_EQ(w.cells[0].size(), 48u);
    EXPECT_EQ(w.cells[0].substr(0, 8), " Default");
    EXPECT_EQ(w.cells[1].size(), 48u) << "a long name stays inside its cell";
}

// In a zeroed block the five switches for bits 0x01 to 0x10 read as checked, so they are inverted.
// Setting all six low bits unchecks those five and checks only 0x20, which is a plain switch. The
// lines are built once, as PrefsLineChecked reads the block at the time of the call.
TEST_F(AudioPrefs, TheAudioPageShowsInvertedSwitchesCheckedWhileTheirBitIsClear) {
    std::vector<PrefsLine> lines = AudioPrefsPage(0, 0);
    int sample_edit = 0;
    for (const PrefsLine& l : lines)
        if (l.kind == PrefsLineKind::Switch && l.offset == kAudioFlags384 && l.bit <= 0x10) {
            EXPECT_TRUE(PrefsLineChecked(l, p)) << l.text;
            ++sample_edit;
        }
    EXPECT_EQ(sample_edit, 5);
    p[kAudioFlags384] = 0x3F;
    for (const PrefsLine& l : lines)
        if (l.kind == PrefsLineKind::Switch && l.offset == kAudioFlags384) {
            EXPECT_EQ(PrefsLineChecked(l, p), l.bit == 0x20) << l.text;
        }
}

TEST_F(AudioPrefs, DriverPagesShowEverySectionWithItsEnableSwitch) {
    // Picks out the switches whose offset falls in the four mask bytes, which tells the enable
    // switches from the other switches on a page.
    auto enables = [](const std::vector<PrefsLine>& lines) {
        std::vector<std::string> names;
        for (const PrefsLine& l : lines)
            if (l.kind == PrefsLineKind::Switch && l.offset >= kFamiliesEnabled &&
                l.offset < kFamiliesEnabled + 4)
                names.push_back(l.text);
        return names;
    };
    const std::vector<PrefsLine> page2 = AudioDriverPrefsPage(0, 0, 1);
    EXPECT_EQ(enables(page2), (std::vector<std::string>{"DS2416", "Direct I/O", "ASIO"}));
    EXPECT_EQ(enables(AudioDriverPrefsPage(0, 0, 0)).size(), 3u);
    // The ASIO switch is bit 0x02 of byte 8814.
    WriteBE32At(p + kFamiliesEnabled + 3, 1u << kFamilyAsio);
    // These lines were built before the mask was written, so the check also shows that a page
    // holds offsets and bits rather than copied states.
    for (const PrefsLine& l : page2)
        if (l.kind == PrefsLineKind::Switch && l.offset >= kFamiliesEnabled &&
            l.offset < kFamiliesEnabled + 4) {
            EXPECT_EQ(PrefsLineChecked(l, p), l.family == kFamilyAsio) << l.text;
        }
}

TEST_F(AudioPrefs, TheSurroundPageOfAQuadroSongAndTheItuPreset) {
    // Bits 0, 1, 4 and 5 are the four speakers in use, each with a popup. The other five of the
    // nine get a grey frame in the output grid and another in the extension grid, ten in all.
    const uint32_t quadro = 1u << 0 | 1u << 1 | 1u << 4 | 1u << 5;
    const std::vector<PrefsLine> lines = SurroundPrefsPage(0, 0, quadro);
    int popups = 0, frames = 0;
    for (const PrefsLine& l : lines) {
        popups += l.kind == PrefsLineKind::Popup;
        frames += l.kind == PrefsLineKind::Frame;
    }
    EXPECT_EQ(popups, 4);
    EXPECT_EQ(frames, 2 * 5) << "grey frames in both grids";
    // A row's three speakers (and the three presets) stand on one line, 80 pixels apart, so both
    // grids and the presets fit the page.
    std::map<int, std::vector<int>> rows; // y: the x of each cell
    // Grouping the cells by y turns the layout into rows. With the origin at x 8 and a step of 80,
    // each row has to read 8, 88, 168.
    for (const PrefsLine& l : SurroundPrefsPage(8, 40, 0))
        if (l.family >= 0 || l.kind == PrefsLineKind::Frame || l.kind == PrefsLineKind::Button)
            rows[l.y].push_back(l.x);
    ASSERT_EQ(rows.size(), 7u) << "three rows of outputs, the presets, three rows of extensions";
    for (const auto& [y, xs] : rows)
        EXPECT_EQ(xs, (std::vector<int>{8, 88, 168})) << y;
    EXPECT_LE(SurroundPrefsPage(8, 40, 0).back().y + 16, 440) << "the last extension line shows";
    ASSERT_EQ(AudioFamilyStart(kFamilyAsio), 0);
    ASSERT_EQ(AudioFamilyStart(kFamilyDirectIo), 0);
    SurroundPresetApply(kSurroundItu);
    // Entry 6 is -1, so this preset leaves one speaker without an output, and readers of the table
    // must expect negative entries.
    EXPECT_EQ(std::vector<int8_t>(p + kSurroundOutputTable, p + kSurroundOutputTable + 9),
              (std::vector<int8_t>{0, 1, 6, 7, 4, 5, -1, 2, 3}));
    // Both running families must have the entry 0xFFFD at the head of their track list, with no
    // second one straight after it. The preset also sets bit 0 of the change mark.
    for (int f : {kFamilyAsio, kFamilyDirectIo}) {
        AudioDriverSlot* s = AudioDriverSlotByFamily(f);
        ASSERT_NE(s->lists[kListTrack], nullptr);
        EXPECT_EQ(s->lists[kListTrack]->word, 0xFFFD);
        if (s->lists[kListTrack]->next) {
            EXPECT_NE(s->lists[kListTrack]->next->word, 0xFFFD);
        }
    }
    EXPECT_EQ(AudioDrivers().config_changed & 1, 1u);
}

} // namespace
} // namespace mizar::audio
