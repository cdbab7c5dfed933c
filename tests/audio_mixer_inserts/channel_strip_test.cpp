// The channel strip of an audio object: which controls its width and channel give it, and what
// clicks on its insert fields, fader and buttons do to the channel's record and its driver.
#include "audio/mixer/automation_channels.h"
#include "audio/mixer/solo.h"
#include "audio/mixer/strip_choices.h"
#include "audio/mixer/windows/channel_strip.h"
#include "environment/automation.h"
#include "environment/mixer_parameter.h"
#include "insert_fixture.h"
#include "platform/gui/application.h"
#include "platform/gui/menu.h"
#include "song/event_texts.h"

#include <tuple>
#include <utility>

namespace mizar::audio::inserttest {
namespace {

class ChannelStrip : public InsertFixture {
protected:
    void SetUp() override {
        InsertFixture::SetUp();
        OpenDriver("unused.wav");
        NewSong();
        object = AudioObjectOn(Input());
        // The level part's capabilities: level area, fader, pan row and knob, meter.
        uint8_t* ch = Input();
        platform::put_le32(ch + chn::kFlags, le32(ch + chn::kFlags) | 0x2f000u);
    }
    uint8_t* Object() const { return song->ptr(song::EnvObjectByNumber(object)); }
    void SetWidth(int w) { put_le16(Object() + environment::envobj::kWidth, uint16_t(w)); }
    std::vector<StripPart> Parts() const {
        std::vector<StripPart> v;
        for (const StripBox& b : StripComputeLayout(Object()).boxes)
            v.push_back(b.part);
        return v;
    }
    StripBox Box(StripPart part, int index = 0) const {
        for (const StripBox& b : StripComputeLayout(Object()).boxes)
            if (b.part == part && b.index == index) return b;
        ADD_FAILURE() << "no such control";
        return {};
    }
    StripClickResult Click(const StripBox& b, bool double_click = false, bool ctrl = false,
                           bool alt = false) {
        StripClickInput in;
        in.x = b.x + b.width / 2, in.y = b.y + b.height / 2;
        in.double_click = double_click, in.ctrl = ctrl, in.alt = alt;
        return StripClick(object, in);
    }
    int32_t object = -1;
};

struct OpenCalls {
    static std::vector<std::vector<int>>& Calls() {
        static std::vector<std::vector<int>> calls;
        return calls;
    }
    static void Open(int family, int channel, int slot, int mode) {
        Calls().push_back({family, channel, slot, mode});
    }
};

TEST_F(ChannelStrip, AStripShowsOneFieldPerInsertSlotAboveItsLevelPartAndANarrowOneNone) {
    using P = StripPart;
    // The family allows four inserts: the channel keeps a spare slot beside its used ones, two at least.
    SetWidth(61);
    const StripLayout l = StripComputeLayout(Object());
    EXPECT_TRUE(l.compact);
    EXPECT_EQ(l.row, 16);
    EXPECT_EQ(Parts(),
              (std::vector<P>{P::kInsert, P::kInsert, P::kName, P::kAutomationMode, P::kPan, P::kMeterPeak,
                              P::kMeter, P::kFader, P::kVolumeText, P::kSolo, P::kMute}));
    // The fader area is (unit x 5 + 5) x 5 high for the meter unit of the width.
    EXPECT_EQ(Box(P::kFader).height, (5 * 5 + 5) * 5);
    SetWidth(60);
    EXPECT_EQ(Parts().front(), P::kName) << "a 60-pixel strip has no insert section";
    SetWidth(100);
    const StripLayout wide = StripComputeLayout(Object());
    EXPECT_FALSE(wide.compact);
    EXPECT_EQ(wide.row, (100 - 9) / 4);
    EXPECT_EQ(Box(P::kFader).height, ((96 / 16 + 1) * 5 + 5) * 5);
    // Hit tests find the controls; the gaps between them find nothing.
    const StripBox mute = Box(P::kMute);
    EXPECT_EQ(StripHitTest(wide, mute.x + 1, mute.y + 1).part, P::kMute);
    EXPECT_EQ(StripHitTest(wide, 0, 0).part, P::kNone);
    // What a surface element can be dropped on: the fader (its value text stands for it), the pan
    // and the insert fields; the buttons take nothing.
    const StripBox fader = Box(P::kFader), text = Box(P::kVolumeText), pan = Box(P::kPan);
    EXPECT_EQ(StripDropTargetAt(Object(), fader.x + 1, fader.y + 1).part, P::kFader);
    const StripBox by_text = StripDropTargetAt(Object(), text.x + 1, text.y + 1);
    EXPECT_EQ(by_text.part, P::kFader);
    EXPECT_EQ(by_text.y, fader.y) << "framed round the fader";
    EXPECT_EQ(StripDropTargetAt(Object(), pan.x + 1, pan.y + 1).part, P::kPan);
    const StripBox insert = Box(P::kInsert);
    EXPECT_EQ(StripDropTargetAt(Object(), insert.x + 1, insert.y + 1).part, P::kInsert);
    EXPECT_EQ(StripDropTargetAt(Object(), mute.x + 1, mute.y + 1).part, P::kNone);
    EXPECT_EQ(StripDropTargetAt(nullptr, fader.x + 1, fader.y + 1).part, P::kNone);
}

TEST_F(ChannelStrip, TheTrackMixersWidthLaysOutACollapsedStripWholeAndItsCornerDoesNotCollapse) {
    SetWidth(61);
    const StripLayout own = StripComputeLayout(Object());
    ASSERT_TRUE(StripCollapseToggle(object));
    ASSERT_EQ(StripComputeLayout(Object()).width, 25) << "folded to its icon in the environment";
    // The track mixer shows the same strip whatever width the environment gives the object.
    const StripLayout mixer = StripComputeLayout(Object(), kTrackMixerStripWidth);
    EXPECT_EQ(mixer.width, kTrackMixerStripWidth);
    EXPECT_EQ(mixer.height, own.height);
    ASSERT_EQ(mixer.boxes.size(), own.boxes.size());
    EXPECT_EQ(mixer.boxes.front().part, StripPart::kInsert);
    ASSERT_TRUE(StripCollapseToggle(object));
    // A double click in the corner of the mixer's strip is no collapse; in the environment it is.
    StripClickInput in;
    in.x = in.y = 2;
    in.double_click = true;
    in.width = kTrackMixerStripWidth;
    StripClick(object, in);
    EXPECT_EQ(StripComputeLayout(Object()).width, 61);
    in.width = 0;
    StripClick(object, in);
    EXPECT_EQ(StripComputeLayout(Object()).width, 25);
}

TEST_F(ChannelStrip, AMonoChannelAStereoObjectDrivesShowsOnlyItsNameLines) {
    SetWidth(61);
    Input()[chn::kUse] = uint8_t(-1);
    const StripLayout l = StripComputeLayout(Object());
    ASSERT_EQ(Parts(), (std::vector<StripPart>{StripPart::kName}));
    EXPECT_EQ(l.boxes[0].height, 4 * l.row) << "controlled, by stereo, object and the stereo channel's name";
    EXPECT_FALSE(l.used);
}

TEST_F(ChannelStrip, InsertFieldsChooseShowAndOpenTheirPlugins) {
    static char arg0[] = "audio_mixer_insert_tests";
    static char* argv[] = {arg0, nullptr};
    ASSERT_TRUE(gui::GuiStartup(1, argv));
    SetWidth(61);
    const int gainer = MonoNumber("Gainer");
    ASSERT_GE(gainer, 0);
    OpenCalls::Calls().clear();
    InsertMenus().open_plugin_window = &OpenCalls::Open;
    InsertMenus().no_window_for_new_plugins = true;
    EXPECT_EQ(StripInsertText(Input(), 1), "");
    gui::ChoosePopupCommandForTest(uint32_t(gainer + 2));
    EXPECT_EQ(Click(Box(StripPart::kInsert, 1)), StripClickResult::kInsert);
    EXPECT_EQ(StripInsertText(Input(), 1), "Gainer");
    EXPECT_NE(ChannelInsert(InputState(), 1, false), nullptr) << "the driver runs the new insert";
    // The slot filled, the channel offers one more spare slot.
    EXPECT_EQ(StripComputeLayout(Object()).boxes[2].part, StripPart::kInsert);
    EXPECT_TRUE(OpenCalls::Calls().empty());
    EXPECT_EQ(Click(Box(StripPart::kInsert, 1), true), StripClickResult::kInsert);
    const int channel = AudioConfigSlotOf(Block(), Input()) + 1;
    EXPECT_EQ(OpenCalls::Calls(), (std::vector<std::vector<int>>{{kFamily, channel, 1, 2}}));
    InsertMenus() = InsertMenuState{};
}

TEST_F(ChannelStrip, MuteSoloAndFaderChangeTheChannelRecord) {
    SetWidth(61);
    uint8_t* ch = Input();
    ch[chn::kMute] = kMuteBySolo | 0x40;
    // Mute toggles the user's bit, keeps the one solo set and clears the rest.
    EXPECT_EQ(Click(Box(StripPart::kMute)), StripClickResult::kButtonToggled);
    EXPECT_EQ(Input()[chn::kMute], kMuteUser | kMuteBySolo);
    Input()[chn::kMute] = kMuteUser;
    // Moving a muted channel's fader ends the mute; the top of the fader is 127.
    const StripBox fader = Box(StripPart::kFader);
    StripClickInput in;
    in.x = fader.x + 2, in.y = fader.y;
    EXPECT_EQ(StripClick(object, in), StripClickResult::kValueChanged);
    EXPECT_EQ(Input()[chn::kVolume], 127);
    EXPECT_EQ(Input()[chn::kMute] & kMuteUser, 0);
    EXPECT_EQ(StripFaderValueAt(fader, fader.y + fader.height), 0);
    // Solo: a click solos and unmutes; Alt on an unsoloed channel toggles solo-safe only.
    Input()[chn::kMute] = kMuteUser;
    EXPECT_EQ(Click(Box(StripPart::kSolo)), StripClickResult::kButtonToggled);
    EXPECT_EQ(Input()[chn::kSolo] & (kSoloUser | kSoloSafe), kSoloUser);
    EXPECT_EQ(Input()[chn::kMute] & kMuteUser, 0);
    Click(Box(StripPart::kSolo));
    EXPECT_EQ(Input()[chn::kSolo] & kSoloUser, 0);
    Click(Box(StripPart::kSolo), false, false, true);
    EXPECT_EQ(Input()[chn::kSolo] & (kSoloUser | kSoloSafe), kSoloSafe);
    // A click outside every control changes nothing.
    StripClickInput none;
    EXPECT_EQ(StripClick(object, none), StripClickResult::kNothing);
    EXPECT_EQ(StripClick(-4, none), StripClickResult::kNothing) << "no object";
}

struct ModeClicks {
    static std::vector<std::pair<int32_t, bool>>& Calls() {
        static std::vector<std::pair<int32_t, bool>> calls;
        return calls;
    }
    static bool Click(int32_t object, int32_t, int32_t, void*, bool modifier) {
        Calls().push_back({object, modifier});
        return object >= 0;
    }
};

TEST_F(ChannelStrip, TheAutomationModeFieldLeadsTheLevelPartOfAUsedChannelAndHandsItsClicksOn) {
    using P = StripPart;
    SetWidth(49);
    const StripBox name = Box(P::kName), mode = Box(P::kAutomationMode), pan = Box(P::kPan);
    EXPECT_GT(mode.y, name.y);
    EXPECT_LT(mode.y + mode.height, pan.y) << "above the pan and everything below it";
    EXPECT_GE(mode.width, environment::kAutomationModeLetterBelow) << "wide enough for the name";
    // Without the editors' handler the field takes nothing; with it, Ctrl or Alt is the modifier.
    environment::AutomationModeField() = {};
    EXPECT_EQ(Click(mode), StripClickResult::kNothing);
    ModeClicks::Calls().clear();
    environment::AutomationModeField().click = ModeClicks::Click;
    EXPECT_EQ(Click(mode), StripClickResult::kValueChanged);
    EXPECT_EQ(Click(mode, false, true), StripClickResult::kValueChanged);
    EXPECT_EQ(Click(mode, false, false, true), StripClickResult::kValueChanged);
    EXPECT_EQ(ModeClicks::Calls(),
              (std::vector<std::pair<int32_t, bool>>{{object, false}, {object, true}, {object, true}}));
    // A channel not in use has no level part, and so no mode field.
    Input()[chn::kUse] = 0;
    for (P part : Parts())
        EXPECT_NE(part, P::kAutomationMode);
    environment::AutomationModeField() = {};
}

struct SentValues {
    static std::vector<std::vector<int>>& Events() {
        static std::vector<std::vector<int>> events;
        return events;
    }
    static int32_t& Object() {
        static int32_t object = -1;
        return object;
    }
    static void Send(int32_t object, int status, int parameter, int value, int flags) {
        Object() = object;
        Events().push_back({status, parameter, value, flags});
    }
};

TEST_F(ChannelStrip, StripClicksSendTheirValuesOutOnTheObjectsMidiChannel) {
    SetWidth(61);
    environment::MixerParameterHooks saved = environment::MixerParameters();
    environment::MixerParameters().send_now = &SentValues::Send;
    environment::MixerParameters().mark_song_changed = nullptr;
    SentValues::Events().clear();
    Object()[145] = 3;
    // Mute goes out as the fader status 80 with parameter 9.
    Input()[chn::kMute] = 0;
    EXPECT_EQ(Click(Box(StripPart::kMute)), StripClickResult::kButtonToggled);
    EXPECT_EQ(SentValues::Events(), (std::vector<std::vector<int>>{{80 | 3, 9, 127, 0}}));
    EXPECT_EQ(SentValues::Object(), object);
    SentValues::Events().clear();
    // The fader of a muted channel: the unmute first, then the volume as control change 7.
    Input()[chn::kMute] = kMuteUser;
    const StripBox fader = Box(StripPart::kFader);
    StripClickInput in;
    in.x = fader.x + 2, in.y = fader.y;
    EXPECT_EQ(StripClick(object, in), StripClickResult::kValueChanged);
    EXPECT_EQ(SentValues::Events(), (std::vector<std::vector<int>>{{80 | 3, 9, 0, 0}, {176 | 3, 7, 127, 0}}));
    // An object without a MIDI channel sends on channel 1 (status low nibble 0).
    SentValues::Events().clear();
    Object()[145] = 0;
    in.y = fader.y + fader.height - 1;
    EXPECT_EQ(StripClick(object, in), StripClickResult::kValueChanged);
    EXPECT_EQ(SentValues::Events(),
              (std::vector<std::vector<int>>{{176, 7, StripFaderValueAt(fader, in.y), 0}}));
    environment::MixerParameters() = saved;
}

// A control dragged with the mouse is touched while held: the touch goes out first, with the
// value the control had when taken, and its release last, around the values, for the fader and
// the pan alike.
TEST_F(ChannelStrip, AHeldDragTouchesItsParameterAroundTheValues) {
    SetWidth(61);
    environment::MixerParameterHooks saved = environment::MixerParameters();
    environment::MixerParameters().send_now = &SentValues::Send;
    environment::MixerParameters().mark_song_changed = nullptr;
    Object()[145] = 2;
    Input()[chn::kMute] = 0;
    struct Step {
        static bool Down(void* context, int32_t* y) {
            int& steps = *static_cast<int*>(context);
            *y -= 3;
            return ++steps < 3;
        }
    };
    const int touch = environment::kMixerTouchFlag;
    for (const auto& [part, status, number] :
         {std::tuple{StripPart::kFader, 176 | 2, 7}, std::tuple{StripPart::kPan, 176 | 2, 10}}) {
        SCOPED_TRACE(number);
        SentValues::Events().clear();
        const StripBox b = Box(part);
        const int taken = Input()[number == 7 ? chn::kVolume : chn::kPan];
        StripClickInput in;
        in.x = b.x + 2, in.y = b.y + b.height / 2;
        int steps = 0;
        in.track = &Step::Down, in.track_context = &steps;
        EXPECT_EQ(StripClick(object, in), StripClickResult::kValueChanged);
        const std::vector<std::vector<int>>& sent = SentValues::Events();
        ASSERT_GE(sent.size(), 3u);
        EXPECT_EQ(sent.front(),
                  (std::vector<int>{status, number, taken, touch | 1 | environment::kMixerTouchValueFlag}));
        EXPECT_EQ(sent.back(), (std::vector<int>{status, number, 0, touch}));
        for (size_t i = 1; i + 1 < sent.size(); ++i)
            EXPECT_EQ(sent[i][3], 0) << "values between";
    }
    // A click alone (no drag to follow) touches nothing.
    SentValues::Events().clear();
    Click(Box(StripPart::kFader));
    for (const auto& e : SentValues::Events())
        EXPECT_EQ(e[3], 0);
    // Ctrl alone puts the fader at 0 dB (ending a mute, as a move does) and the pan at the
    // centre, without a touch; Ctrl with Alt drags as before.
    Input()[chn::kVolume] = 20;
    Input()[chn::kPan] = 5;
    Input()[chn::kMute] = kMuteUser;
    SentValues::Events().clear();
    EXPECT_EQ(Click(Box(StripPart::kFader), false, true), StripClickResult::kValueChanged);
    EXPECT_EQ(Click(Box(StripPart::kPan), false, true), StripClickResult::kValueChanged);
    EXPECT_EQ(Input()[chn::kVolume], 90);
    EXPECT_EQ(Input()[chn::kPan], 64);
    EXPECT_EQ(Input()[chn::kMute] & kMuteUser, 0);
    EXPECT_EQ(SentValues::Events(),
              (std::vector<std::vector<int>>{{80 | 2, 9, 0, 0}, {176 | 2, 7, 90, 0}, {176 | 2, 10, 64, 0}}));
    Click(Box(StripPart::kPan), false, true, true);
    EXPECT_EQ(Input()[chn::kPan], 64) << "a click without a drag leaves the pan";
    environment::MixerParameters() = saved;
}

// Automation of a running plug-in's parameter reads as the plug-in names it and shows its value
// as the plug-in's own text: mixer event 0x51 is insert 1, its data byte the parameter's place in
// the insert (0 the plug-in's first parameter after its on/off).
TEST_F(ChannelStrip, APluginParametersAutomationTakesThePluginsNameAndValueText) {
    const int gainer = MonoNumber("Gainer");
    ASSERT_GE(gainer, 0);
    ASSERT_NE(InsertSetPlugin(Input(), gainer, 0, nullptr, true), nullptr);
    InsertRecord* insert = ChannelInsert(InputState(), 0, false);
    ASSERT_NE(insert, nullptr);
    ASSERT_NE(insert->instance, nullptr);
    config::AutomationAudioTextsInstall();
    const auto texts = [&](int number, int value) {
        const uint8_t e[6] = {0x51, 0, 0, 0, uint8_t(value), uint8_t(number)};
        song::EventTextRecord r;
        song::EventTextRecordInit(&r);
        song::FormatEventFields(song::kEventFieldName | song::kEventFieldValue | song::kEventFieldText,
                                song::EnvObjectByNumber(object), e, &r, song);
        return std::pair<std::string, std::string>(r.name, r.text);
    };
    char phase_off[40] = {}, phase_on[40] = {};
    insert->instance->ParameterText(2, 0, 33, phase_off);
    insert->instance->ParameterText(2, 1, 33, phase_on);
    EXPECT_EQ(texts(1, 0), (std::pair<std::string, std::string>(" Phase        ", phase_off)));
    EXPECT_EQ(texts(1, 127), (std::pair<std::string, std::string>(" Phase        ", phase_on)));
    EXPECT_EQ(texts(0, 64).first, " Gain         ");
    EXPECT_NE(texts(0, 64).second.find("dB"), std::string::npos) << "with the plug-in's unit";
    song::EventTexts().audio_parameter = nullptr;
}

TEST_F(ChannelStrip, TheOutputFieldOffersTheChannelsOutputsAndTheDriverFollowsAChoice) {
    static char arg0[] = "audio_mixer_insert_tests";
    static char* argv[] = {arg0, nullptr};
    ASSERT_TRUE(gui::GuiStartup(1, argv));
    SetWidth(61);
    uint8_t* ch = Input();
    platform::put_le32(ch + chn::kFlags, le32(ch + chn::kFlags) | 0x21u); // I/O with an output field
    // The fixture's family has mono Outputs only: a channel offers "Surround" and "No Output".
    int32_t minimum = 0, maximum = 0;
    EXPECT_TRUE(AudioStripChoiceRange(kChoiceOutput, Block(), Input(), 0, &minimum, &maximum));
    EXPECT_EQ(minimum, -2);
    EXPECT_EQ(maximum, -1);
    put_le16(Input() + chn::kOutput, 0); // a stale number
    // The menu's commands are the value + 3: "No Output" is 2.
    gui::ChoosePopupCommandForTest(2);
    EXPECT_EQ(Click(Box(StripPart::kOutput)), StripClickResult::kButtonToggled);
    EXPECT_EQ(int16_t(le16(Input() + chn::kOutput)), -1);
    EXPECT_EQ(StripIoText(Block(), Input(), StripPart::kOutput), "No Output");
    // A value the channel does not offer is refused and changes nothing.
    EXPECT_FALSE(StripIoChanged(object, StripPart::kOutput, 0));
    EXPECT_FALSE(StripIoChanged(object, StripPart::kOutput, 40));
    EXPECT_EQ(int16_t(le16(Input() + chn::kOutput)), -1);
    // Dismissing the menu, or choosing the current value, changes nothing.
    gui::ChoosePopupCommandForTest(0);
    EXPECT_EQ(Click(Box(StripPart::kOutput)), StripClickResult::kNothing);
    gui::ChoosePopupCommandForTest(2);
    EXPECT_EQ(Click(Box(StripPart::kOutput)), StripClickResult::kNothing);
}

// A click on the channel field offers the object's channel menu; a choice moves the object there.
TEST_F(ChannelStrip, TheChannelFieldMovesTheObjectToTheChosenChannel) {
    static char arg0[] = "audio_mixer_insert_tests";
    static char* argv[] = {arg0, nullptr};
    ASSERT_TRUE(gui::GuiStartup(1, argv));
    uint8_t* aux = AudioConfigFind(Block(), nullptr, config::kTypeAux, 0);
    ASSERT_NE(aux, nullptr);
    const int number = AudioConfigSlotOf(Block(), aux) + 1;
    // The menu's commands are the channel number + 1.
    gui::ChoosePopupCommandForTest(uint32_t(number + 1));
    EXPECT_EQ(Click(Box(StripPart::kName)), StripClickResult::kButtonToggled);
    EXPECT_EQ(AudioConfigRecordOfObject(Object()), AudioConfigFind(Block(), nullptr, config::kTypeAux, 0));
    gui::ChoosePopupCommandForTest(0);
    EXPECT_EQ(Click(Box(StripPart::kName)), StripClickResult::kNothing);
    EXPECT_EQ(AudioConfigRecordOfObject(Object()), AudioConfigFind(Block(), nullptr, config::kTypeAux, 0));
}

} // namespace
} // namespace mizar::audio::inserttest
