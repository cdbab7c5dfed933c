// The send slots of a channel strip: the destination menu with its positions, new and deleted
// sends, the level knob and the Ctrl-click mute; and what a send carries, heard through the busses
// of a "Wave File" device.
#include "audio/engine/channel_callbacks.h"
#include "audio/engine/driver_startup.h"
#include "audio/mixer/io_labels.h"
#include "audio/mixer/windows/channel_strip.h"
#include "insert_fixture.h"
#include "platform/gui/application.h"
#include "platform/gui/menu.h"
#include "song/layout.h"
#include "song/sequence.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace mizar::audio::inserttest {
namespace {

constexpr uint32_t kCapDestination = 1u << 6, kCapPositions = 1u << 10, kCapSends = 1u << 24,
                   kCapSendTitle = 1u << 25;
constexpr int32_t kBus0 = 2, kBus1 = 3; // a mono channel's destinations: two Outputs, then the Busses

class StripSends : public InsertFixture {
protected:
    void SetUp() override {
        InsertFixture::SetUp();
        static char arg0[] = "audio_mixer_insert_tests";
        static char* argv[] = {arg0, nullptr};
        ASSERT_TRUE(gui::GuiStartup(1, argv));
        Open("sends.wav");
    }
    // The driver with two busses and scaled sends, and a new song on it.
    void Open(const std::string& output) {
        OpenDriver(output);
        slot->counts[kListBus] = 2;
        AudioChannelStateListAlloc(slot, kListBus, 2, kRecordSizeBus, config::kTypeBus);
        slot->send_count = 4;
        slot->send_route = AudioSendRouteUpdate;
        slot->channel_caps |= kCapSends | kCapSendTitle | kCapPositions;
        // The channels' own capabilities: the Input sends, the Busses can be sent to.
        for (AudioChannelState* c = slot->lists[kListInput]; c; c = c->next)
            c->flags |= kCapSends | kCapSendTitle | kCapPositions;
        for (AudioChannelState* c = slot->lists[kListBus]; c; c = c->next)
            c->flags |= kCapDestination;
        // Only the sends reach the outputs: bus 0 the left one, bus 1 the right one.
        ASSERT_EQ(driver->SetInputRoute(0, -1, -1), 0);
        ASSERT_EQ(driver->SetBusRoute(0, 0, 0), 0);
        ASSERT_EQ(driver->SetBusRoute(1, 1, 1), 0);
        NewSong();
        object = AudioObjectOn(Input());
        put_le16(Object() + environment::envobj::kWidth, 61);
    }
    uint8_t* Object() const { return song->ptr(song::EnvObjectByNumber(object)); }
    StripBox Box(StripPart part, int index) const {
        for (const StripBox& b : StripComputeLayout(Object()).boxes)
            if (b.part == part && b.index == index) return b;
        return {};
    }
    StripClickResult Click(StripPart part, int index, bool ctrl = false) {
        const StripBox b = Box(part, index);
        EXPECT_EQ(b.part, part) << "no such control";
        StripClickInput in;
        in.x = b.x + b.width / 2, in.y = b.y + b.height / 2;
        in.ctrl = ctrl;
        return StripClick(object, in);
    }
    static uint8_t* Send(int s) { return AudioConfigSubItem(Input(), kTypeSend, s); }
    AudioSendItem* Item(int s) const {
        AudioChannelState* c = InputState();
        if (!c || !c->subs.p) return nullptr;
        for (auto& st : c->subs.p->sends)
            if (st->index == s) return st->send_item.get();
        return nullptr;
    }
    static std::vector<std::string> Texts(const std::vector<SendMenuEntry>& menu) {
        std::vector<std::string> v;
        for (const SendMenuEntry& e : menu)
            v.push_back(e.text);
        return v;
    }
    int32_t object = -1;
};

TEST_F(StripSends, TheMenuOffersThePositionsAboveNoSendAndTheDestinations) {
    ASSERT_GE(StripSendMenu(Block(), Input(), 0).size(), 3u);
    std::vector<SendMenuEntry> menu = StripSendMenu(Block(), Input(), 0);
    EXPECT_EQ(Texts(menu).front(), "Pre");
    EXPECT_EQ(menu[1].text, "Post");
    EXPECT_FALSE(menu[0].enabled) << "no send yet: nothing to place";
    EXPECT_EQ(menu[2].text, "No Send");
    EXPECT_TRUE(menu[2].checked);
    // Busses follow the two Outputs; the Busses can be reached.
    ASSERT_GT(menu.size(), size_t(3 + kBus1));
    EXPECT_TRUE(menu[3 + kBus0].enabled);
    // A mono channel of family 0 with stereo sends also offers post-pan.
    uint8_t* header = Block();
    const uint16_t family = le16(header + hdr::kFamily);
    put_le16(header + hdr::kFamily, 0);
    platform::put_le32(Input() + chn::kFlags, le32(Input() + chn::kFlags) | (1u << 30));
    const std::vector<std::string> texts = Texts(StripSendMenu(Block(), Input(), 0));
    EXPECT_EQ(std::vector<std::string>(texts.begin(), texts.begin() + 4),
              (std::vector<std::string>{"Pre", "Post", "Post Pan", "No Send"}));
    put_le16(header + hdr::kFamily, family);
}

TEST_F(StripSends, ChoosingADestinationMakesASendAndNoSendDeletesIt) {
    EXPECT_EQ(Box(StripPart::kSendLevel, 0).part, StripPart::kNone) << "no knob without a send";
    // Menu commands are the value + 5.
    gui::ChoosePopupCommandForTest(uint32_t(kBus0 + 5));
    EXPECT_EQ(Click(StripPart::kSendDestination, 0), StripClickResult::kButtonToggled);
    ASSERT_NE(Send(0), nullptr);
    EXPECT_EQ(int16_t(le16(Send(0) + 20)), kBus0);
    EXPECT_FALSE(StripSendText(Block(), Input(), 0).empty());
    EXPECT_EQ(Box(StripPart::kSendLevel, 0).part, StripPart::kSendLevel);
    ASSERT_NE(Item(0), nullptr) << "the driver keeps a send state";
    EXPECT_EQ(Item(0)->first, 2) << "bus 0 after the two outputs";
    // A destination the channel cannot reach is refused and changes nothing.
    EXPECT_FALSE(SendDestinationChanged(object, 0, 99));
    EXPECT_EQ(int16_t(le16(Send(0) + 20)), kBus0);
    // Pre and Post set the position bytes and keep the destination.
    gui::ChoosePopupCommandForTest(uint32_t(kSendPre + 5));
    Click(StripPart::kSendDestination, 0);
    EXPECT_EQ(Send(0)[18], 1);
    EXPECT_EQ(Item(0)->fader, 1) << "a pre-fader send is not scaled by the volume";
    EXPECT_TRUE(SendDestinationChanged(object, 0, kSendPost));
    EXPECT_EQ(Send(0)[18], 0);
    EXPECT_EQ(int16_t(le16(Send(0) + 20)), kBus0);
    gui::ChoosePopupCommandForTest(uint32_t(kSendNone + 5));
    EXPECT_EQ(Click(StripPart::kSendDestination, 0), StripClickResult::kButtonToggled);
    EXPECT_EQ(Send(0), nullptr);
    EXPECT_EQ(Item(0), nullptr) << "the driver's send state went with it";
}

TEST_F(StripSends, CtrlClickMutesASendAndTheLevelKnobSetsAndUnmutesIt) {
    ASSERT_TRUE(SendDestinationChanged(object, 0, kBus0));
    Send(0)[17] = 40;
    // No menu may open: a chosen command would delete the send.
    gui::ChoosePopupCommandForTest(uint32_t(kSendNone + 5));
    EXPECT_EQ(Click(StripPart::kSendDestination, 0, true), StripClickResult::kButtonToggled);
    ASSERT_NE(Send(0), nullptr);
    EXPECT_EQ(Send(0)[19], 1);
    EXPECT_EQ(Item(0)->level, 0) << "a muted send sends 0";
    gui::ChoosePopupCommandForTest(0);
    Click(StripPart::kSendDestination, 0, true);
    EXPECT_EQ(Send(0)[19], 0);
    // Ctrl on the knob: 0 dB, and the mute ends.
    Send(0)[19] = 1;
    EXPECT_EQ(Click(StripPart::kSendLevel, 0, true), StripClickResult::kValueChanged);
    EXPECT_EQ(Send(0)[17], 90);
    EXPECT_EQ(Send(0)[19], 0);
}

TEST_F(StripSends, PreAndPostSendsAreHeardThroughTheirBusses) {
    // Send 0 pre-fader at 0 dB into bus 0 (left output), send 1 post-fader at 0 dB into bus 1.
    ASSERT_TRUE(SendDestinationChanged(object, 0, kBus0));
    ASSERT_TRUE(SendDestinationChanged(object, 0, kSendPre));
    ASSERT_TRUE(SendDestinationChanged(object, 1, kBus1));
    for (int s : {0, 1}) {
        Send(s)[17] = 90;
        AudioFaderEventApply(slot, Block(), Input(), 28 + s, 90);
    }
    // The Input's level as the family's start installs it, at -6 dB.
    InputState()->update = AudioInputLevelUpdate;
    Input()[chn::kVolume] = 45;
    AudioConfigPushFamily(kFamily, true);
    AsioDriver& d = *driver;
    ASSERT_EQ(d.Start(), 0);
    d.Prepare();
    ASSERT_EQ(d.Resume(1), 0);
    const int64_t until = d.blocks_run.load() + 30;
    ASSERT_TRUE(WaitFor([&] { return d.blocks_run.load() >= until; }));
    CloseDriver();
    platform::WaveData w;
    std::string error;
    ASSERT_TRUE(platform::WaveFileRead(dir.file("sends.wav"), &w, &error)) << error;
    ASSERT_EQ(w.samples.size(), 2u);
    // The pre send ignores the channel's level; the post send follows it.
    EXPECT_GE(MatchedBlocks(w.samples[0], 1.0), 20);
    EXPECT_GE(MatchedBlocks(w.samples[1], GainFromRaw(45)), 20);
}

// Collapsing and expanding, on this fixture's strip: its family has sends, so a strip shows at
// least 61 pixels again.
TEST_F(StripSends, ACornerDoubleClickCollapsesToTheIconAndTheIconExpandsToTheKeptWidth) {
    put_le16(Object() + environment::envobj::kWidth, 67);
    StripClickInput in;
    in.x = 3, in.y = 4;
    gui::ChoosePopupCommandForTest(0); // whatever menu the corner's control opens is let go
    EXPECT_NE(StripClick(object, in), StripClickResult::kButtonToggled)
        << "a single click is the strip's own";
    EXPECT_EQ(le16(Object() + environment::envobj::kWidth), 67);
    in.double_click = true;
    EXPECT_EQ(StripClick(object, in), StripClickResult::kButtonToggled);
    EXPECT_EQ(le16(Object() + environment::envobj::kWidth), 25);
    EXPECT_EQ(le16(Object() + environment::envobj::kHeight), 17);
    EXPECT_NE(le16(Object() + 148) & 32, 0) << "the object is laid out again";
    ASSERT_TRUE(StripCollapseToggle(object));
    EXPECT_EQ(le16(Object() + environment::envobj::kWidth), 67);
    EXPECT_EQ(int(le16(Object() + environment::envobj::kHeight)), StripComputeLayout(Object()).height);
    // A narrow strip comes back at the least width that shows its sections.
    put_le16(Object() + environment::envobj::kWidth, 40);
    ASSERT_TRUE(StripCollapseToggle(object));
    ASSERT_TRUE(StripCollapseToggle(object));
    EXPECT_EQ(le16(Object() + environment::envobj::kWidth), 61);
}

// What the record button asked of the recording side.
int g_armed = 0, g_toggles = 0, g_toggled_channel = -1;

TEST_F(StripSends, TheRecordButtonArmsATrackOfTheArrangeAndAlertsWithoutOneOrWithoutADriver) {
    slot->counts[kListTrack] = 2;
    AudioChannelStateListAlloc(slot, kListTrack, 2, kRecordSizeTrack, config::kTypeTrack);
    NewSong();
    uint8_t* track = AudioConfigFind(Block(), nullptr, config::kTypeTrack, 1);
    ASSERT_NE(track, nullptr);
    object = AudioObjectOn(track);
    put_le16(Object() + environment::envobj::kWidth, 61);
    AudioConfigApplyToDrivers(kFamily, 1, nullptr, 0);
    track = AudioConfigRecordOfObject(Object());
    ASSERT_NE(track, nullptr);
    // The capabilities a track channel of the running driver has: the level part, the button row
    // and its record button.
    platform::put_le32(track + 76, 0xff03f72bu);
    ASSERT_EQ(Box(StripPart::kRecord, 0).part, StripPart::kRecord) << "a track strip has its record button";

    g_armed = g_toggles = 0;
    struct Restore {
        StripRecordHooks kept = StripRecordHooksOf();
        ~Restore() { StripRecordHooksOf() = kept; }
    } restore;
    StripRecordHooks& hooks = StripRecordHooksOf();
    hooks.arm_state = [](int, int) { return g_armed; };
    hooks.arm_toggle = [](int, int channel, int partner) {
        EXPECT_EQ(partner, -1) << "a mono track has no partner";
        ++g_toggles, g_toggled_channel = channel;
        g_armed = g_armed > 0 ? 0 : 1;
        return 1;
    };
    // Without its track in the arrange nothing is armed.
    // (The new song's tracks name objects of a song it does not hold; the new object took one's place.)
    const int32_t root = int32_t(song::HeaderU32(song, song::hdr::kRootFolder));
    for (int t = 1; t <= song::GetFolderTrackCount(root); ++t) {
        uint8_t* r = song->ptr(song::FolderTrackRecordOf(root, t));
        if (le16(r + song::trk::kObject) == object) put_le16(r + song::trk::kObject, 0x7ff0);
    }
    Click(StripPart::kRecord, 0);
    EXPECT_EQ(g_toggles, 0);
    ASSERT_EQ(app::AlertTestLog().size(), 1u);
    ASSERT_FALSE(app::AlertTestLog()[0].lines.empty());
    EXPECT_EQ(app::AlertTestLog()[0].lines[0].rfind("Please insert", 0), 0u)
        << app::AlertTestLog()[0].lines[0];

    ASSERT_GT(song::AddFolderTrack(root, 0, object), 0);
    EXPECT_EQ(Click(StripPart::kRecord, 0), StripClickResult::kButtonToggled);
    EXPECT_EQ(g_toggles, 1);
    EXPECT_EQ(g_toggled_channel, AudioObjectChannelIndex(Object()));
    EXPECT_EQ(g_armed, 1);
    Click(StripPart::kRecord, 0);
    EXPECT_EQ(g_armed, 0) << "a click on an armed track disarms it";

    // A family without a running driver names itself and arms nothing.
    CloseDriver();
    app::AlertTestReset();
    app::AlertTestAnswers({});
    Click(StripPart::kRecord, 0);
    EXPECT_EQ(g_toggles, 2);
    ASSERT_EQ(app::AlertTestLog().size(), 1u);
    ASSERT_FALSE(app::AlertTestLog()[0].lines.empty());
    EXPECT_NE(app::AlertTestLog()[0].lines[0].find("is not available."), std::string::npos);
}

// What the record button of another channel bounced.
AudioChannelState *g_bounced_left = nullptr, *g_bounced_right = nullptr;
std::string g_bounced_name;
bool g_punch = false;

TEST_F(StripSends, TheRecordButtonOfAnotherChannelBouncesItAndATracksReadsPunchWhenPunchingIsPossible) {
    uint8_t* input = AudioConfigRecordOfObject(Object());
    ASSERT_NE(input, nullptr);
    platform::put_le32(input + 76, le32(input + 76) | (1u << 8) | (1u << 9) | (1u << 12) | (1u << 13));
    ASSERT_EQ(Box(StripPart::kRecord, 0).part, StripPart::kRecord);
    EXPECT_EQ(StripRecordLabel(input), "Bnce");
    struct Restore {
        StripRecordHooks kept = StripRecordHooksOf();
        ~Restore() { StripRecordHooksOf() = kept; }
    } restore;
    StripRecordHooks& hooks = StripRecordHooksOf();
    hooks.arm_toggle = [](int, int, int) {
        ADD_FAILURE() << "a bounce arms nothing";
        return 0;
    };
    hooks.arm_state = [](int, int) { return 0; };
    hooks.bounce = [](AudioChannelState* left, AudioChannelState* right, const std::string& name) {
        g_bounced_left = left, g_bounced_right = right, g_bounced_name = name;
        return 1;
    };
    hooks.punch_possible = [] { return g_punch; };
    EXPECT_EQ(Click(StripPart::kRecord, 0), StripClickResult::kButtonToggled);
    EXPECT_EQ(g_bounced_left, InputState());
    EXPECT_EQ(g_bounced_right, nullptr) << "a mono channel bounces alone";
    EXPECT_EQ(g_bounced_name, AudioChannelDisplayName(Block(), AudioConfigRecordOfObject(Object()), false));

    uint8_t track[132] = {};
    AudioConfigRecordInit(Block(), track, config::kTypeTrack, 0);
    g_punch = false;
    EXPECT_EQ(StripRecordLabel(track), "REC");
    g_punch = true;
    EXPECT_EQ(StripRecordLabel(track), "Punch");
    g_punch = false;
}

TEST_F(StripSends, TheFormatButtonMovesTheObjectsOfAPairToTheChannelOfTheOtherWidth) {
    slot->halves[kListInput] = 1; // the family has a stereo Input too
    NewSong();
    object = AudioObjectOn(Input());
    put_le16(Object() + environment::envobj::kWidth, 61);
    uint8_t* mono = AudioConfigRecordOfObject(Object());
    ASSERT_NE(mono, nullptr);
    platform::put_le32(mono + 76, le32(mono + 76) | (1u << 8) | (1u << 12) | (1u << 13));
    ASSERT_EQ(Box(StripPart::kFormat, 0).part, StripPart::kFormat)
        << "the button row holds the format button";
    const int32_t twin = AudioObjectOn(Input());
    const int32_t right = AudioObjectOn(AudioConfigFind(Block(), nullptr, config::kTypeInput, 1));
    auto type_of = [&](int32_t n) {
        const uint8_t* c = AudioConfigRecordOfObject(song->ptr(song::EnvObjectByNumber(n)));
        return c ? int(le16(c + 4)) : -1;
    };
    const int mono_type = type_of(object);
    EXPECT_EQ(Click(StripPart::kFormat, 0), StripClickResult::kButtonToggled);
    EXPECT_EQ(type_of(object), mono_type | config::kStereo);
    EXPECT_EQ(type_of(twin), mono_type | config::kStereo)
        << "the other object of the pair's left side follows";
    EXPECT_EQ(type_of(right), mono_type) << "the right side's object stays";
    EXPECT_NE(le16(Object() + 148) & 32, 0);
    ASSERT_TRUE(StripFormatToggle(object));
    EXPECT_EQ(type_of(object), mono_type);
    EXPECT_EQ(type_of(twin), mono_type);
    const uint8_t* back = AudioConfigRecordOfObject(Object());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(le16(back + 6), 0) << "stereo 0 goes back to mono 0";
}

// Which track channels were armed, and what the format button took off recording.
int g_track_armed[4] = {};
std::vector<std::pair<int, int>> g_disarmed;

TEST_F(StripSends, TheFormatButtonOfATrackTakesItsPairOffRecordingBeforeTheWidthChanges) {
    slot->counts[kListTrack] = 4;
    slot->halves[kListTrack] = 2; // stereo tracks 0 and 1 over the mono pairs 0-1 and 2-3
    AudioChannelStateListAlloc(slot, kListTrack, 4, kRecordSizeTrack, config::kTypeTrack);
    struct Restore {
        StripRecordHooks kept = StripRecordHooksOf();
        ~Restore() { StripRecordHooksOf() = kept; }
    } restore;
    StripRecordHooks& hooks = StripRecordHooksOf();
    hooks.arm_state = [](int, int channel) {
        return channel >= 0 && channel < 4 ? g_track_armed[channel] : 0;
    };
    hooks.disarm = [](int, int channel, int partner) {
        g_disarmed.push_back({channel, partner});
        return 1;
    };
    struct Case {
        int type, index;        // the object's channel before the click
        std::vector<int> armed; // mono track channels armed before it
        std::vector<std::pair<int, int>> disarmed;
    };
    const int mono = config::kTypeTrack, stereo = config::kTypeTrack | config::kStereo;
    const Case cases[] = {
        {mono, 0, {}, {}},
        {mono, 0, {0}, {{0, 1}}},
        {mono, 2, {3}, {{2, 3}}},      // the right half's take stops too
        {stereo, 1, {2, 3}, {{2, 3}}}, // back to mono: both halves stop
        {stereo, 0, {2}, {}},          // another pair's take goes on
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " " + std::to_string(c.index));
        NewSong();
        uint8_t* channel = AudioConfigFind(Block(), nullptr, c.type, c.index);
        ASSERT_NE(channel, nullptr);
        object = AudioObjectOn(channel);
        put_le16(Object() + environment::envobj::kWidth, 61);
        AudioConfigApplyToDrivers(kFamily, 1, nullptr, 0); // counts the channel's use
        // A track channel of the running driver: level part, button row and record button.
        platform::put_le32(AudioConfigRecordOfObject(Object()) + 76, 0xff03f72bu);
        std::fill(std::begin(g_track_armed), std::end(g_track_armed), 0);
        for (int a : c.armed)
            g_track_armed[a] = 1;
        g_disarmed.clear();
        EXPECT_EQ(Click(StripPart::kFormat, 0), StripClickResult::kButtonToggled);
        EXPECT_EQ(g_disarmed, c.disarmed);
        const uint8_t* now = AudioConfigRecordOfObject(Object());
        ASSERT_NE(now, nullptr);
        EXPECT_EQ(int(le16(now + 4)), c.type ^ config::kStereo) << "the object has the other width";
    }
}

// With split-stereo channels a track's strip has a mode byte: the format button shows on every
// such channel, a click toggles mono and stereo (the input moving between the mono and stereo
// numbering, the track and the next taken off recording), a click in the left or right mode
// offers the four modes, and the running driver's track plays in the chosen mode.
TEST_F(StripSends, TheFormatButtonOfAChannelWithAModeByteSetsItsMode) {
    slot->counts[kListTrack] = 4;
    slot->halves[kListTrack] = 0;
    AudioChannelStateListAlloc(slot, kListTrack, 4, kRecordSizeTrack, config::kTypeTrack);
    slot->channel_caps |= 0xc00800; // split-stereo channels
    driver->Query(49);
    for (int n = 0; n < 4; ++n)
        ASSERT_TRUE(AudioTrackChannelSetUp(kFamily, n));
    struct Restore {
        StripRecordHooks kept = StripRecordHooksOf();
        ~Restore() { StripRecordHooksOf() = kept; }
    } restore;
    StripRecordHooks& hooks = StripRecordHooksOf();
    hooks.arm_state = [](int, int channel) { return channel == 4 ? 1 : 0; };
    hooks.disarm = [](int, int channel, int partner) {
        g_disarmed.push_back({channel, partner});
        return 1;
    };
    g_disarmed.clear();
    NewSong();
    uint8_t* channel = AudioConfigFind(Block(), nullptr, config::kTypeTrack, 3);
    ASSERT_NE(channel, nullptr);
    object = AudioObjectOn(channel);
    put_le16(Object() + environment::envobj::kWidth, 61);
    AudioConfigApplyToDrivers(kFamily, 1, nullptr, 0);
    auto record = [&] { return AudioConfigRecordOfObject(Object()); };
    platform::put_le32(record() + 76, 0xff03f72bu | (1u << 7) | (1u << 22));
    record()[chn::kMode] = 0;
    put_le16(record() + chn::kInput, 6);
    ASSERT_EQ(Box(StripPart::kFormat, 0).part, StripPart::kFormat) << "an odd channel with a mode byte too";
    auto engine_mode = [&] {
        const MixChannel* c = driver->mix.Track(3);
        return c != nullptr ? int(c->mode) : -1;
    };
    struct Step {
        int set;  // StripFormatModeSet first (-1: no)
        int menu; // the popup's command (0: no menu expected)
        int mode, input;
    };
    const Step steps[] = {
        {-1, 0, 1, 3}, // a click: stereo, stereo input 3
        {-1, 0, 0, 6}, // and back
        {3, 2, 1, 3},  // in the right mode the click offers the list: Stereo chosen
        {2, 1, 0, 6},  // from left to mono
    };
    for (const Step& st : steps) {
        SCOPED_TRACE(std::to_string(st.set) + " " + std::to_string(st.menu));
        if (st.set >= 0) {
            ASSERT_TRUE(StripFormatModeSet(object, st.set));
            EXPECT_EQ(record()[chn::kMode] & 3, st.set);
            EXPECT_EQ(engine_mode(), st.set);
        }
        g_disarmed.clear();
        if (st.menu) gui::ChoosePopupCommandForTest(uint32_t(st.menu));
        EXPECT_EQ(Click(StripPart::kFormat, 0), StripClickResult::kButtonToggled);
        EXPECT_EQ(record()[chn::kMode] & 3, st.mode);
        EXPECT_EQ(int16_t(le16(record() + chn::kInput)), st.input);
        EXPECT_EQ((le32(record() + 76) & (1u << 18)) != 0, st.mode == 1) << "the stereo flag follows";
        EXPECT_EQ(engine_mode(), st.mode);
        EXPECT_EQ(g_disarmed, (std::vector<std::pair<int, int>>{{3, 4}})) << "the track and the next";
    }
    EXPECT_FALSE(StripFormatModeSet(object, 0)) << "the mode stays";
}

} // namespace
} // namespace mizar::audio::inserttest
