// Track automation's data: keys and their order, the folder with one track per automated object
// and its " *Automation" sequences, the tidy, the modes and their commands, the settings record.
#include "arrange_fixture.h"

#include "app/platform/preferences_block.h"
#include "editors/automation_folder.h"
#include "editors/folder_tracks.h"
#include "environment/automation.h"
#include "environment/env_cables.h"
#include "song/events.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

#include "platform/gui/application.h"
#include "platform/gui/menu.h"

using namespace arrangetest;
using namespace mizar;
using namespace mizar::editors;
namespace env = mizar::environment;

namespace {

// The audio side's channel of each Audio Object, as the tests set it.
std::map<int32_t, std::pair<int, int>> g_channels;

// Stands in for the audio side. An Audio Object without an entry is answered with false and the
// two outputs are left alone, which is how an object without a configuration gets no key.
bool test_channel(song::SongArena*, int32_t n, const uint8_t*, int* kind, int* index) {
    auto it = g_channels.find(n);
    if (it == g_channels.end()) return false;
    *kind = it->second.first;
    *index = it->second.second;
    return true;
}

class AutomationFolderTest : public ArrangeTest {
protected:
    // The settings record is zeroed so that preferences kept from elsewhere cannot decide a mode,
    // and the channel lookup is directed to the map above.
    void SetUp() override {
        ArrangeTest::SetUp();
        ResetAutomationFolders();
        g_channels.clear();
        env::AutomationKeys().audio_channel = test_channel;
        std::memset(env::AutomationSettingsRecord(), 0, env::autoprefs::kSize);
    }
    void TearDown() override {
        env::AutomationKeys().audio_channel = nullptr;
        ArrangeTest::TearDown();
    }
    // Returns the object's number, which is its slot's distance from the start of the table. Port
    // and channel are written for the three instrument types and ignored for the others, whose
    // records may use those bytes differently.
    int32_t Object(int type, int port = 0, int channel = 0) {
        // Object 0 stands for none: the placeholder takes that number first.
        if (song::TableByteSize(song::kTableEnvironment) < 8)
            env::EnvCreateObject(env::kEnvTypeNoOutput, -1, -1, 0);
        const song::Addr slot = env::EnvCreateObject(type, -1, -1, 0);
        EXPECT_NE(slot, 0u);
        const int32_t n = int32_t(slot - song::TableStart(song, song::kTableEnvironment));
        uint8_t* o = Obj(n);
        if (type == env::kEnvTypeInstrument || type == env::kEnvTypeMappedInstrument ||
            type == env::kEnvTypeMultiInstrument) {
            o[env::envobj::kPort] = uint8_t(port);
            o[env::envobj::kChannel] = uint8_t(channel);
        }
        return n;
    }
    // The entry in the map is made after the object, because its number is the key.
    int32_t Audio(int kind, int index) {
        const int32_t n = Object(env::kEnvTypeAudio);
        g_channels[n] = {kind, index};
        return n;
    }
    // Looked up anew at each call. Keep the number and not this pointer, since new objects change
    // the song's memory.
    uint8_t* Obj(int32_t n) { return song->ptr(song::EnvObjectByNumber(n)); }
    // Tracks count from 1, so the loop includes the last number. The list is in track order, which
    // the sorting test relies on.
    std::vector<int32_t> FolderObjects(int32_t f) {
        std::vector<int32_t> out;
        for (int t = 1; t <= GetFolderTrackCount(f); ++t)
            out.push_back(platform::le16(song->ptr(song::FolderTrackRecordOf(f, t)) + song::trk::kObject));
        return out;
    }
};

// A key is the identity by which an object finds its track. Instruments carry 0x47 above a byte
// each for port and channel: port 5 and channel 3 give 0x470503. Audio keys hold their group above
// bit 16; kind 2 with index 7 gives 0x20007.
TEST_F(AutomationFolderTest, KeysOfInstrumentsAudioObjectsAndTheRest) {
    const int32_t own = Object(env::kEnvTypeInstrument, 5, 3);
    const int32_t multi = Object(env::kEnvTypeMultiInstrument, 3, 0);
    const int32_t cabled = Object(env::kEnvTypeInstrument, 0, 5);
    // The cable leads to the multi instrument on port 3, so the instrument's own port 0 must not
    // appear in its key.
    ASSERT_NE(env::EnvInsertCables(cabled, 1, int16_t(multi)), 0u);
    const int32_t fader = Object(env::kEnvTypeFader), splitter = Object(env::kEnvTypeChannelSplitter);
    struct Case {
        int32_t object, key;
    } cases[] = {
        {own, 0x470503},
        {cabled, 0x470305}, // the destination's port, the instrument's own channel
        {fader, -1},
        {splitter, -1},
        {Audio(2, 7), ((2 * 16 + 0) << 12) + 7},
        {Audio(8 | 1, 3), ((0 + (1 << 4)) << 12) + 6},
        {Object(env::kEnvTypeAudio), -1}, // no configuration record in use
    };
    for (const Case& c : cases)
        EXPECT_EQ(env::AutomationKeyOfObject(c.object), c.key) << c.object;
    // Objects with the key -1 cannot be automated: creating answers -1, and a search for their
    // track answers 0.
    EXPECT_EQ(AutomationCreateTrack(fader), -1);
    EXPECT_EQ(AutomationCreateTrack(splitter), -1);
    EXPECT_EQ(AutomationTrackOfObject(AutomationFolder(), fader), 0);
}

TEST_F(AutomationFolderTest, TheFolderListsInstrumentsFirstThenTheAudioGroupsInTheirOrder) {
    std::vector<std::pair<uint32_t, int>> groups;
    // Each group number is put at bit 16 with nothing below it, so the sort value of the bare
    // group decides the order.
    for (int g = 0; g < 8; ++g)
        groups.emplace_back(env::AutomationKeySortValue(g << 16), g);
    std::sort(groups.begin(), groups.end());
    std::vector<int> order;
    for (auto [value, g] : groups)
        order.push_back(g);
    EXPECT_EQ(order, (std::vector<int>{7, 1, 0, 3, 2, 5, 4, 6}));

    // Audio channels of kind 0 (group 0) and kind 1 (group 1), made in that order.
    const int32_t late = Audio(0, 0), early = Audio(1, 1);
    // The objects are made in the reverse of the order expected, with the instrument last, so an
    // order of creation cannot pass for a sorted one.
    const int32_t first = Object(env::kEnvTypeInstrument, 2, 0);
    const int32_t folder_made = AutomationEnsureFolder();
    ASSERT_GT(folder_made, 0);
    const std::vector<int32_t> objects = FolderObjects(folder_made);
    // An object that is not listed gives the size of the list. The three assertions rule that out
    // first, because a missing object would otherwise still compare as later than the others.
    const auto at = [&](int32_t o) { return std::find(objects.begin(), objects.end(), o) - objects.begin(); };
    ASSERT_LT(at(first), ptrdiff_t(objects.size()));
    ASSERT_LT(at(late), ptrdiff_t(objects.size()));
    ASSERT_LT(at(early), ptrdiff_t(objects.size()));
    EXPECT_LT(at(first), at(early)) << "instruments first";
    EXPECT_LT(at(early), at(late)) << "group 1 before group 0";
    uint32_t last = 0;
    for (int32_t o : objects) {
        const uint32_t v = env::AutomationKeySortValue(env::AutomationKeyOfObject(o));
        // Equal values are allowed side by side; a falling one means that a track was put in the
        // wrong place.
        EXPECT_GE(v, last) << "tracks in key order";
        last = v;
    }
}

// Creating a track for an object brings the folder, the track, the sequence and its launch into
// being in one call, and the number returned is the sequence's.
TEST_F(AutomationFolderTest, ATrackLaunchesOneNamedSequenceAtTheSongStart) {
    const int32_t inst = Object(env::kEnvTypeInstrument, 4, 1);
    const int32_t n = AutomationCreateTrack(inst);
    ASSERT_GT(n, 0);
    EXPECT_STREQ(song::SequenceNameOf(song::SequenceByNumber(n)), kAutomationSequenceName);
    // The second call must find what the first one made. The count of launches below depends on
    // this.
    EXPECT_EQ(AutomationCreateTrack(inst), n) << "the same sequence again";
    EXPECT_EQ(AutomationSequenceOfTrack(inst), n);
    const int32_t f = AutomationFolder();
    ASSERT_GT(f, 0);
    EXPECT_EQ(int32_t(song::HeaderU32(song, song::hdr::kHiddenFolder)), f);
    EXPECT_STREQ(song::SequenceNameOf(song::SequenceByNumber(f)), kAutomationFolderName);
    const int t = AutomationTrackOfObject(f, inst);
    ASSERT_GT(t, 0);
    EXPECT_EQ(AutomationFindTrackForKey(f, env::AutomationKeyOfObject(inst)), t);
    int launches = 0;
    // Walks the folder's events up to the end mark. A launch holds its track number negated at
    // byte 14, so it is negated back before comparing.
    for (song::Addr e = song::FirstEventOfSequence(f); e && song::ReadU32(song, e) < song::ev::kEndThreshold;
         e = song::NextEvent(e))
        if ((song::ReadU32(song, e) & 0xFF) == song::ev::kStatusLaunch && -song::ReadI16(song, e + 14) == t) {
            ++launches;
            // The mask removes the status in the low byte and the top bit, leaving the position
            // alone.
            EXPECT_EQ(int32_t(song::ReadU32(song, e) & 0x7fffff00u),
                      int32_t(song::HeaderU32(song, song::hdr::kSongStart)));
        }
    EXPECT_EQ(launches, 1);
}

// The folder's number is read from the song header and may be anything, so it must be checked
// before use; a number that fails counts as no folder.
TEST_F(AutomationFolderTest, AFolderNumberThatNamesNoFolderIsNone) {
    for (uint32_t bad : {7u, 0u, 0x7ffcu}) {
        song::SetHeaderU32(song, song::hdr::kHiddenFolder, bad);
        EXPECT_EQ(AutomationFolder(), 0) << bad;
    }
    // A plain sequence is no folder either; the folder is made again.
    song::Addr e =
        song::CreateLaunch(folder, int32_t(song::HeaderU32(song, song::hdr::kSongStart)), -1, 1, false);
    ASSERT_NE(e, 0u);
    // The launch made a new plain sequence, whose number stands at byte 12 of the event. It is a
    // valid sequence, so only its kind can rule it out.
    const int32_t plain = song::ReadI16(song, e + 12);
    song::SetHeaderU32(song, song::hdr::kHiddenFolder, uint32_t(plain));
    EXPECT_EQ(AutomationFolder(), 0);
    // A new folder is made and entered in the header; the plain sequence is left as it was and is
    // not turned into one.
    const int32_t made = AutomationEnsureFolder();
    EXPECT_GT(made, 0);
    EXPECT_NE(made, plain);
    EXPECT_EQ(AutomationFolder(), made);
}

// The commands act on the current track's object, so the track is given an instrument and made
// current before the first of them.
TEST_F(AutomationFolderTest, ModeCommandsToggleAndTheWriteQuestionChoosesTheMode) {
    EnsureTracks(2);
    const int32_t inst = Object(env::kEnvTypeInstrument, 1, 0);
    platform::put_le16(Track(1) + song::trk::kObject, uint16_t(inst));
    MakeCurrent(1);
    Obj(inst)[env::kAutomationModeByte] = env::kAutomationTouch;
    // Adding 0x200 asks for the menu's check mark and changes nothing; the next line still finds
    // the object in Touch.
    EXPECT_EQ(AutomationSelectParameter(33 | 0x200), 1) << "checked in Touch";
    AutomationSelectParameter(33);
    EXPECT_EQ(env::AutomationModeOf(Obj(inst)), env::kAutomationRead);
    AutomationSelectParameter(33);
    EXPECT_EQ(env::AutomationModeOf(Obj(inst)), env::kAutomationTouch);
    // This toggle goes to Off and comes back to Read, not to the Touch that was there before.
    AutomationSelectParameter(31);
    EXPECT_EQ(env::AutomationModeOf(Obj(inst)), env::kAutomationOff);
    AutomationSelectParameter(31);
    EXPECT_EQ(env::AutomationModeOf(Obj(inst)), env::kAutomationRead);

    // "Set All Tracks to Automation Write": Latch, then Cancel, then Write (asked no more).
    app::AlertTestAnswers({3});
    // The queued answer is the button's number: 3 for Latch, 4 for Write and 1 for Cancel, which
    // must leave Latch as it is.
    AutomationSelectParameter(25);
    EXPECT_EQ(env::AutomationModeOf(Obj(inst)), env::kAutomationLatch);
    EXPECT_EQ(AutomationSelectParameter(24 | 0x200), 1) << "every object in Latch";
    app::AlertTestAnswers({1});
    AutomationSelectParameter(25);
    EXPECT_EQ(env::AutomationModeOf(Obj(inst)), env::kAutomationLatch);
    app::AlertTestAnswers({4});
    AutomationSelectParameter(25);
    EXPECT_EQ(env::AutomationModeOf(Obj(inst)), env::kAutomationWrite);
    app::AlertTestReset();
    // No answer is queued now. The earlier choice of Write must be remembered for command 25 to
    // set it without asking.
    AutomationSelectParameter(22);
    AutomationSelectParameter(25);
    EXPECT_TRUE(app::AlertTestLog().empty()) << "asked once a run";
    EXPECT_EQ(env::AutomationModeOf(Obj(inst)), env::kAutomationWrite);
    // At stop Write turns into the setting's mode (Touch by default).
    EXPECT_GE(AutomationWriteModesAtStop(), 1);
    EXPECT_EQ(env::AutomationModeOf(Obj(inst)), env::kAutomationTouch);
}

TEST_F(AutomationFolderTest, TheModeFieldsChoiceSetsTheObjectOrTheFolderTracksInItsOldMode) {
    using M = env::AutomationMode;
    // Three instruments on tracks of the folder and one without a track; the first is chosen on.
    struct Case {
        const char* what;
        M chosen;
        bool modifier;
        // Button numbers, whose meaning depends on the question: 1 accepts the warning for a
        // single object, but cancels the question for all tracks.
        std::vector<int> answers;
        // One mode for each object: 0 is Off, 1 Read, 2 Touch, 3 Latch and 4 Write. The last
        // object has no track, so it must stay at 1 in each row.
        M expected[4];
        bool changed;
        size_t alerts;
    } cases[] = {
        {"a plain choice sets that object alone",
         env::kAutomationTouch,
         false,
         {},
         {M(2), M(1), M(2), M(1)},
         true,
         0},
        {"the current mode changes nothing",
         env::kAutomationRead,
         false,
         {},
         {M(1), M(1), M(2), M(1)},
         false,
         0},
        {"Write warns", env::kAutomationWrite, false, {1}, {M(4), M(1), M(2), M(1)}, true, 1},
        {"with a modifier the folder's tracks in Read follow",
         env::kAutomationLatch,
         true,
         {},
         {M(3), M(3), M(2), M(1)},
         true,
         0},
        {"Cancel of the all-tracks question keeps the old mode",
         env::kAutomationWrite,
         true,
         {1},
         {M(1), M(1), M(2), M(1)},
         false,
         1},
        {"Touch answered to it takes Write's place",
         env::kAutomationWrite,
         true,
         {2},
         {M(2), M(2), M(2), M(1)},
         true,
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts a new run as far as the questions go, so that a row expecting an alert gets it
        // even if a row before it had one.
        ResetAutomationFolders();
        song::ClearFolderTracks(folder);
        std::vector<int32_t> objects;
        for (int i = 0; i < 4; ++i) {
            objects.push_back(Object(env::kEnvTypeInstrument, 1, i));
            Obj(objects.back())[env::kAutomationModeByte] = env::kAutomationRead;
            // The fourth object is in Read like the first but gets no track, which shows that the
            // modifier reaches the folder's tracks and not all objects.
            if (i < 3) {
                ASSERT_GE(song::AppendFolderTracks(folder, 1, objects.back()), i + 1);
            }
        }
        Obj(objects[2])[env::kAutomationModeByte] = env::kAutomationTouch; // not in the old mode
        app::AlertTestAnswers(c.answers);
        // Set beforehand so that both results can be told apart: a choice that changes something
        // clears the flag, and one that changes nothing leaves it set.
        AutomationFolders().changed = true;
        EXPECT_EQ(AutomationModeFieldChoose(objects[0], c.chosen, c.modifier, folder), c.changed);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(env::AutomationModeOf(Obj(objects[size_t(i)])), c.expected[i]) << "object " << i;
        EXPECT_EQ(AutomationFolders().changed, !c.changed) << "message 524 posted on a change";
        EXPECT_EQ(app::AlertTestLog().size(), c.alerts);
        app::AlertTestReset();
    }
    // The warning comes once a run; objects without a mode take no choice.
    const int32_t inst = Object(env::kEnvTypeInstrument, 1, 0);
    ASSERT_TRUE(AutomationModeFieldChoose(inst, env::kAutomationWrite, false));
    // Latch comes in between because choosing Write again in Write would change nothing; this way
    // the second choice is a real one and still brings no second alert.
    ASSERT_TRUE(AutomationModeFieldChoose(inst, env::kAutomationLatch, false));
    EXPECT_TRUE(AutomationModeFieldChoose(inst, env::kAutomationWrite, false));
    EXPECT_EQ(app::AlertTestLog().size(), 1u);
    EXPECT_FALSE(
        AutomationModeFieldChoose(Object(env::kEnvTypeMultiInstrument, 1, 0), env::kAutomationTouch, false));
    EXPECT_FALSE(AutomationModeFieldChoose(inst, 6, false)) << "the unknown value is no choice";
    app::AlertTestReset();
}

// A choice from the menu is queued before the menu is opened, so that no hand is needed. Its
// command number is the mode plus one, which keeps Off, mode 0, from being command 0.
TEST_F(AutomationFolderTest, TheModeMenuOffersTheSixModesAndAClickChoosesFromIt) {
    // The arguments are static because a Qt application may go on using them after this test has
    // returned.
    static char arg0[] = "editors_tests";
    static char* argv[] = {arg0, nullptr};
    ASSERT_TRUE(gui::GuiStartup(1, argv));
    const int32_t inst = Object(env::kEnvTypeInstrument, 1, 0);
    Obj(inst)[env::kAutomationModeByte] = env::kAutomationRead;
    for (int m = env::kAutomationOff; m <= env::kAutomationMidi; ++m) {
        gui::ChoosePopupCommandForTest(uint32_t(m + 1));
        EXPECT_EQ(AutomationModeMenu(env::kAutomationRead, 0, 0, nullptr), m);
    }
    gui::ChoosePopupCommandForTest(uint32_t(env::kAutomationTouch + 1));
    EXPECT_TRUE(AutomationModeFieldClick(inst, 0, 0, nullptr, false));
    EXPECT_EQ(env::AutomationModeOf(Obj(inst)), env::kAutomationTouch);
    // The environment's handler, which the audio strips call, is this click.
    InstallAutomationCommands();
    // Asserted before the call below, which would otherwise go through a null pointer and bring
    // down the whole run.
    ASSERT_NE(env::AutomationModeField().click, nullptr);
    gui::ChoosePopupCommandForTest(uint32_t(env::kAutomationMidi + 1));
    EXPECT_TRUE(env::AutomationModeField().click(inst, 0, 0, nullptr, false));
    EXPECT_EQ(env::AutomationModeOf(Obj(inst)), env::kAutomationMidi);
}

// Names, letters and colours share one rule: the value 6, and whatever lies outside the range, is
// shown as unknown instead of being used as an index.
TEST(AutomationModes, NamesAndLettersWithOutOfRangeValuesAsSix) {
    const char* names[] = {"off", "Read", "Touch", "Latch", "Write", "MIDI", "????"};
    const char letters[] = "-RTLWM?";
    for (int m = 0; m < 7; ++m) {
        EXPECT_STREQ(env::AutomationModeName(m), names[m]);
        EXPECT_EQ(env::AutomationModeLetter(m), letters[m]);
    }
    EXPECT_STREQ(env::AutomationModeName(9), "????");
    EXPECT_EQ(env::AutomationModeLetter(-1), '?');
    // The field: the letter below 25 pixels; five colours (Read, MIDI and the unknown share one).
    struct Field {
        int mode, width;
        const char* text;
    } fields[] = {{2, 25, "Touch"}, {2, 24, "T"}, {0, 18, "-"}, {4, 61, "Write"}, {42, 10, "?"}};
    for (const Field& f : fields)
        EXPECT_EQ(env::AutomationModeFieldText(f.mode, f.width), f.text) << f.mode << " at " << f.width;
    // A set keeps equal colours once: seven modes, three of which share a colour, leave five.
    std::set<uint32_t> colours;
    for (int m = 0; m < 7; ++m)
        colours.insert(env::AutomationModeColour(m));
    EXPECT_EQ(colours.size(), 5u);
    EXPECT_EQ(env::AutomationModeColour(env::kAutomationRead),
              env::AutomationModeColour(env::kAutomationMidi));
}

TEST(AutomationSettingsRecord, OlderVersionsGetWhatTheyLack) {
    using namespace env::autoprefs;
    // Each row gives the bytes expected after the upgrade. The steps add up: a record of version 1
    // also receives what versions 2 and 3 lack, while its ramp time of 150 is kept.
    struct Case {
        uint8_t version;
        uint8_t tint, byte25, byte7, mask;
        uint32_t ramp;
    } cases[] = {
        {0, 33, 25, 7, 31, 200}, // everything
        {1, 33, 25, 7, 31, 150}, // from the three bytes on
        {2, 9, 9, 7, 31, 150},   // from the third byte on
        {3, 9, 9, 9, 31, 150},   // the mask
        {4, 9, 9, 9, 9, 150},    // current: kept
    };
    for (const Case& c : cases) {
        uint8_t r[kSize];
        // Each byte is filled with 9, a value that none of the defaults has. A 9 afterwards was
        // kept, and anything else was written by the upgrade.
        std::memset(r, 9, sizeof r);
        r[kVersion] = c.version;
        platform::put_le32(r + kRampTime, 150);
        env::UpgradeAutomationSettings(r);
        // Whatever version it began with, the record ends as current, so a second upgrade would
        // not overwrite the user's values with defaults.
        EXPECT_EQ(r[kVersion], kCurrentVersion);
        EXPECT_EQ(r[kTint], c.tint) << int(c.version);
        EXPECT_EQ(r[kByte25], c.byte25) << int(c.version);
        EXPECT_EQ(r[kByte7], c.byte7) << int(c.version);
        EXPECT_EQ(r[kCategoryMask], c.mask) << int(c.version);
        EXPECT_EQ(platform::le32(r + kRampTime), c.ramp) << int(c.version);
    }
}

} // namespace
