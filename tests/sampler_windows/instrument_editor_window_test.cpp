// The instrument editor window on an instrument of sox-made WAVE files: its frame, key map and
// rows, the view rules as the drawing shows them, the splitter, and edits made with the mouse
// through the window's own messages (typed values, Ctrl clicks, list popups, switches, menus).
#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "app/documents.h"
#include "app/platform/alert.h"
#include "app/startup.h"
#include "app/window_management.h"
#include "app/window_record.h"
#include "audio/files/pool_add.h"
#include "audio/files/pool_entry.h"
#include "editors/editor_contents.h"
#include "environment/env_objects.h"
#include "midiengine/engine_lifecycle.h"
#include "midiengine/midi_input.h"
#include "midiengine/multitask.h"
#include "midiengine/playback.h"
#include "midiengine/port_layer.h"
#include "midiengine/routing.h"
#include "platform/core/byteorder.h"
#include "platform/gui/application.h"
#include "platform/gui/file_selector.h"
#include "platform/gui/menu.h"
#include "platform/gui/window.h"
#include "platform/midi/midi_ports.h"
#include "sampler/instrument.h"
#include "sampler/instrument_editor_commands.h"
#include "sampler/instrument_folder.h"
#include "sampler/keymap.h"
#include "sampler/sampler_prefs.h"
#include "sampler/windows/instrument_editor_window.h"
#include "sampler/windows/sampler_windows.h"
#include "sampler_test_support.h"
#include "song/layout.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "testsupport/checkout_paths.h"
#include "viewengine/editor_windows.h"
#include "viewengine/messages.h"
#include "viewengine/screensets.h"
#include "viewengine/text_fields.h"

using namespace mizar::sampler;
namespace gui = mizar::gui;
namespace app = mizar::app;
namespace view = mizar::view;

namespace {

void Pump() {
    gui::Msg m;
    // Stops after 50 messages, so a window that keeps posting to itself cannot hang a test.
    for (int i = 0; i < 50 && gui::PeekMessage(&m); ++i)
        gui::DispatchMessage(&m);
    gui::ProcessPendingEvents();
}

std::vector<std::string> Sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

// Brings up the application shell with an empty song and one instrument named "Piano", then lets a
// test add zones and groups, open the editor and work on it. Tests locate controls through the
// editor's hit list and not by fixed coordinates, so objects have to be added and opened before
// Open, or Draw has to be called after a change.
class InstrumentEditorWindowTest : public sampler_test::SamplerTest {
protected:
    void SetUp() override {
        SamplerTest::SetUp();
        static char arg0[] = "sampler_windows_tests";
        static char* argv[] = {arg0, nullptr};
        ASSERT_TRUE(gui::GuiStartup(1, argv));
        // Shell, message queue and editor windows are global state, so they are cleared first. The
        // window classes must be registered before the main window is created, and the document
        // comes last because it needs the shell.
        app::ResetShellState();
        view::ResetMessageQueue();
        view::ResetEditorWindows();
        view::InstallEditorWindows();
        mizar::editors::InstallEditorContentProcedures();
        InstallSamplerWindows();
        view::SetMonitorsForTest({});
        app::InstallSongDocuments();
        app::RegisterWindowClasses();
        app::CreateMainWindow();
        gui::MoveWindow(app::Shell().frameWindow, 0, 0, 1000, 760, true);
        gui::ShowWindow(app::Shell().frameWindow, gui::SW_SHOW);
        ASSERT_EQ(app::NewDocumentFromAutoload(false, &document_), 0);
        Pump();
        // The view mask and the option flags are global and several tests overwrite them; setting
        // the defaults here keeps the expected rows independent of test order.
        Sampler().prefs.editor_view_mask = kSamplerViewMaskDefault;
        Sampler().prefs.sampler_flags = kSamplerOptionsDefault;
        in_ = SamplerInstrumentConstruct(true);
        in_->SetName("Piano");
    }
    void TearDown() override {
        app::ResetShellState();
        view::ResetEditorWindows();
        view::ResetMessageQueue();
        SamplerTest::TearDown();
    }
    // A zone on a sox-made WAVE, its key data read from the file.
    SamplerZone* AddFileZone(const std::string& name, int frames = 48000, int low = 0, int high = 127) {
        const mizar::app::FileSpec spec = Spec("audio", name);
        EXPECT_TRUE(Sox(spec, frames, 48000, 16, 1, "wav"));
        SamplerSample* s = SamplerSampleConstruct(&spec, nullptr);
        SamplerInstrumentAddObject(in_, s, true);
        SamplerZone* z = AddZone(low, high);
        z->sample = s;
        EXPECT_TRUE(SamplerAutoMapInfoFromFile(s, z->data, false));
        // The range is written again after the file's information has been read into the zone
        // data, so the caller's low and high hold whatever the file says.
        z->set_u8(zone::kKeyLow, uint8_t(low));
        z->set_u8(zone::kKeyHigh, uint8_t(high));
        return z;
    }
    // A zone without a sample. Its key note is set to the low key, and the index is the
    // instrument's next free one for zones.
    SamplerZone* AddZone(int low, int high) {
        SamplerZone* z = SamplerZoneConstruct(SamplerInstrumentNextIndex(in_, kKindZone), nullptr);
        z->set_u8(zone::kKeyLow, uint8_t(low));
        z->set_u8(zone::kKeyHigh, uint8_t(high));
        z->set_u8(zone::kKeyNote, uint8_t(low));
        SamplerInstrumentAddObject(in_, z, false);
        return z;
    }
    SamplerGroup* AddGroup() {
        SamplerGroup* g = SamplerGroupConstruct(SamplerInstrumentNextIndex(in_, kKindGroup), nullptr);
        SamplerInstrumentAddObject(in_, g, false);
        return g;
    }
    void Open() {
        // The key map is built from the zones as they are now, so zones have to be added before
        // this call.
        SamplerBuildKeyMap(in_);
        record_ = InstrumentEditorOpen(in_);
        ASSERT_NE(record_, nullptr);
        Draw();
    }
    void Draw() {
        gui::InvalidateRect(record_->window, nullptr, false);
        gui::UpdateWindow(record_->window);
        Pump();
    }
    // Returns the first hit that matches. A null object or a negative offset matches anything.
    // When nothing fits, the failure is recorded without ending the test and a zeroed hit comes
    // back. The result is a copy, so its position is out of date once the layout changes.
    InstrumentEditorHit Find(int kind, const SamplerObject* o = nullptr, int32_t offset = -1) {
        for (const InstrumentEditorHit& h : InstrumentEditorHits(record_))
            if (h.kind == kind && (!o || h.object == o) && (offset < 0 || h.offset == offset)) return h;
        ADD_FAILURE() << "no hit of kind " << kind << " at offset " << offset;
        return {};
    }
    // A click through the window's own mouse messages, with Ctrl or Shift held.
    void Click(const InstrumentEditorHit& h, bool ctrl = false, bool double_click = false) {
        // Aims at the middle of the hit: x 100 with width 20 gives 110.
        const gui::LPARAM at = gui::MakeLParam(h.x + h.w / 2, h.y + h.h / 2);
        if (ctrl) gui::SetKeyStateForTest(gui::VK_CONTROL, true);
        gui::SendMessage(record_->window, gui::WM_LBUTTONDOWN, gui::MK_LBUTTON, at);
        gui::SendMessage(record_->window, gui::WM_LBUTTONUP, 0, at);
        // Follows the platform's order for a double click: down, up, double-click, up. The first
        // press therefore acts as a single click before the double click arrives.
        if (double_click) {
            gui::SendMessage(record_->window, gui::WM_LBUTTONDBLCLK, gui::MK_LBUTTON, at);
            gui::SendMessage(record_->window, gui::WM_LBUTTONUP, 0, at);
        }
        // The simulated Ctrl state is global, so it is released before any further message is
        // handled.
        if (ctrl) gui::SetKeyStateForTest(gui::VK_CONTROL, false);
        Pump();
        Draw();
    }
    SamplerInstrument* in_ = nullptr;
    app::DocumentRecord* document_ = nullptr;
    app::WindowRecord* record_ = nullptr;
};

TEST_F(InstrumentEditorWindowTest, OpensWithTheKeyMapTheDefaultRowsAndTheInformationLine) {
    // 24,000 frames at 48,000 Hz last half a second, which is the 0:00.500 in the information line
    // below.
    SamplerZone* z = AddFileZone("tone.wav", 24000);
    SamplerGroup* g = AddGroup();
    // The row lists below are those of an opened zone and group, so both are marked open before
    // the window is drawn.
    z->add_flags(kFlagOpen);
    g->add_flags(kFlagOpen);
    Open();
    EXPECT_EQ("KVQ36 Instrument Editor:Piano", gui::GetWindowText(record_->window));
    const uint8_t* tmpl = view::TemplateOfId(kInstrumentEditorTemplate);
    EXPECT_EQ(50, view::ContentU16(tmpl, view::content::kX));
    EXPECT_EQ(60, view::ContentU16(tmpl, view::content::kY));
    EXPECT_EQ(824, view::ContentU16(tmpl, view::content::kWidth));
    EXPECT_EQ(600, view::ContentU16(tmpl, view::content::kHeight));
    EXPECT_EQ(kKeyMapDefaultHeight, InstrumentEditorContentOf(record_)->key_map_height);
    // The bottom edge of the splitter lies exactly one menu height plus the key map height below
    // the top of the window.
    EXPECT_EQ(kInstrumentEditorMenuHeight + kKeyMapDefaultHeight,
              Find(kHitSplitter).y + Find(kHitSplitter).h);

    EXPECT_EQ((std::vector<std::string>{"Audio File", "Group", "Key Note", "Zone Range", "One Shot", "Volume",
                                        "KVQ Output", "Start Frame", "Loop"}),
              InstrumentEditorRowLabels(record_, z));
    // The group's rows are compared without regard to order, while the zone's rows above must come
    // in exactly this order.
    EXPECT_EQ(Sorted({"Volume", "Voices", "KVQ Output", "Select by", "Key Range"}),
              Sorted(InstrumentEditorRowLabels(record_, g)));
    EXPECT_EQ("WAVE   48000   16 Bit   Mono   0:00.500", SamplerSampleInfoLine(z->sample));
    ASSERT_TRUE(
        gui::GrabWindowToPng(record_->window, std::string(MIZAR_SCREENSHOT_DIR) + "/instrument_editor.png"));

    // A second open of the same instrument brings this window forward.
    EXPECT_EQ(record_, InstrumentEditorOpen(in_));
}

TEST_F(InstrumentEditorWindowTest, ViewRulesAsTheDrawingShowsThem) {
    SamplerZone* z = AddZone(60, 60);
    SamplerGroup* g = AddGroup();
    z->add_flags(kFlagOpen);
    g->add_flags(kFlagOpen);
    Open();
    SamplerEditorContent& ed = *InstrumentEditorContentOf(record_);
    // Each case sets the whole mask, prepares the objects, may toggle one View item and then looks
    // at the rows of one object. The members are plain function pointers, so the lambdas given for
    // them cannot capture anything.
    struct Case {
        const char* what;
        uint32_t mask;
        int toggle; // a View item's bit, -1 none
        void (*prepare)(SamplerZone*, SamplerGroup*);
        const SamplerObject* (*of)(SamplerZone*, SamplerGroup*);
        std::vector<std::string> shown, hidden;
    };
    auto zone_of = [](SamplerZone* zz, SamplerGroup*) -> const SamplerObject* { return zz; };
    auto group_of = [](SamplerZone*, SamplerGroup* gg) -> const SamplerObject* { return gg; };
    auto none = [](SamplerZone*, SamplerGroup*) {};
    const Case cases[] = {
        {"Toggle Mode over three zone rows",
         0x000400D0u,
         1,
         none,
         zone_of,
         {"Audio File"},
         {"Key Note", "Zone Range"}},
        {"hiding the last zone row", 0x00040040u, 6, none, zone_of, {"Audio File"}, {"Key Note"}},
        {"hiding the last group row", 0x00100010u, 20, none, group_of, {"Volume"}, {"KVQ Output"}},
        {"output 11 hides Pan",
         0x00040400u,
         -1,
         [](SamplerZone* zz, SamplerGroup*) {
             zz->set_u8(zone::kFlags, zone::kOwnOutput);
             zz->set_u8(zone::kOutput, 5);
         },
         zone_of,
         {"Volume"},
         {}},
        {"Key Release shows Decay, hides ADSR",
         0x00A00010u,
         -1,
         [](SamplerZone*, SamplerGroup* gg) { gg->set_u8(group::kTrigger, 1); },
         group_of,
         {"Trigger on"},
         {"ADSR Offset"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Sampler().prefs.editor_view_mask = c.mask;
        // What prepare writes stays in the zone and group after its case. The checks after the
        // loop rely on that: the zone still has its own output, and the group is still triggered
        // by key release.
        c.prepare(z, g);
        if (c.toggle >= 0) InstrumentEditorToggleView(ed, c.toggle);
        Draw();
        const std::vector<std::string> rows = InstrumentEditorRowLabels(record_, c.of(z, g));
        for (const std::string& r : c.shown)
            EXPECT_NE(std::find(rows.begin(), rows.end(), r), rows.end()) << r;
        for (const std::string& r : c.hidden)
            EXPECT_EQ(std::find(rows.begin(), rows.end(), r), rows.end()) << r;
    }
    // Pan on "11" is gone from the fields, on "9-10" it is back.
    Sampler().prefs.editor_view_mask = 0x00040400u;
    // Output value 5 is the single output 11, where a pan has no meaning; value 4 is the pair
    // 9-10, so the pan field returns.
    z->set_u8(zone::kOutput, 5);
    Draw();
    for (const InstrumentEditorHit& h : InstrumentEditorHits(record_))
        EXPECT_FALSE(h.kind == kHitField && h.object == z && h.offset == zone::kPan);
    z->set_u8(zone::kOutput, 4);
    Draw();
    EXPECT_EQ(zone::kPan, Find(kHitField, z, zone::kPan).offset);
    // Decay shows with "Key Release".
    Sampler().prefs.editor_view_mask = 0x00800010u;
    Draw();
    EXPECT_EQ(group::kReleaseDecay, Find(kHitField, g, group::kReleaseDecay).offset);
}

TEST_F(InstrumentEditorWindowTest, ZoneBarsAndTheSplitter) {
    SamplerZone* one = AddZone(60, 60);
    SamplerZone* wide = AddZone(48, 59);
    Open();
    const int32_t* kx = InstrumentEditorKeyX(record_);
    const InstrumentEditorHit bar = Find(kHitZoneBar, one);
    // The bar reaches one pixel beyond its keys on either side, which gives the start of kx[60] -
    // 1 and the 2 added to the width. The high key is included, so the range 48..59 ends at the
    // left edge of key 60.
    EXPECT_EQ(kx[60] - 1, bar.x);
    EXPECT_EQ(kx[61] - kx[60] + 2, bar.w) << "a one-key zone is one key wide";
    EXPECT_EQ(kx[60] - kx[48] + 2, Find(kHitZoneBar, wide).w);

    // A click on the bar selects and opens the zone.
    Click(bar);
    EXPECT_TRUE(one->flags() & kFlagSelected);
    EXPECT_TRUE(one->flags() & kFlagOpen);

    // The splitter stops at 100; a double click gives 140 again.
    struct Steps {
        std::vector<int32_t> ys;
        size_t at = 0;
    } steps{{100, 40, -200}};
    const InstrumentEditorHit sp = Find(kHitSplitter);
    // The whole drag runs inside this call, which is why the track can live on the stack and the
    // new height can be checked at once.
    InstrumentEditorClick(
        record_, sp.x + 5, sp.y + 1, 1, 0,
        [](void* c, int32_t* x, int32_t* y) {
            auto* s = static_cast<Steps*>(c);
            if (s->at >= s->ys.size()) return false;
            *x = 5;
            *y = s->ys[s->at++];
            return true;
        },
        &steps);
    EXPECT_EQ(kKeyMapMinHeight, InstrumentEditorContentOf(record_)->key_map_height);
    Draw();
    // The splitter has moved, so its y is looked up again; only its x is still taken from the old
    // hit. A click count of 2 marks the double click, and no mouse track is needed.
    InstrumentEditorClick(record_, sp.x + 5, Find(kHitSplitter).y + 1, 2, 0, nullptr, nullptr);
    EXPECT_EQ(kKeyMapDefaultHeight, InstrumentEditorContentOf(record_)->key_map_height);
}

TEST_F(InstrumentEditorWindowTest, EditsWithTheMouse) {
    SamplerZone* z = AddFileZone("edit.wav", 48000);
    SamplerGroup* g = AddGroup();
    z->add_flags(kFlagOpen | kFlagSelected);
    g->add_flags(kFlagOpen);
    Sampler().prefs.editor_view_mask = 0xFF1FDFF1u; // with the velocity row
    z->set_u8(zone::kFlags, zone::kVelocityRange);
    // The high limit starts at 90, below the 100 typed next, so it has to be raised for low not to
    // exceed high.
    z->set_u8(zone::kVelHigh, 90);
    Open();

    // A typed velocity low above the high raises the high.
    Click(Find(kHitField, z, zone::kVelLow), false, true);
    gui::HWND entry = gui::GetFocus();
    ASSERT_NE(entry, nullptr);
    app::TextFieldSetText(entry, "100");
    // A press elsewhere in the window ends the typing, and only then is the value written to the
    // zone.
    gui::SendMessage(record_->window, gui::WM_LBUTTONDOWN, gui::MK_LBUTTON, gui::MakeLParam(600, 590));
    Pump();
    EXPECT_EQ(100, z->u8(zone::kVelLow));
    EXPECT_EQ(100, z->u8(zone::kVelHigh));
    EXPECT_TRUE(in_->flags() & SamplerFlagModified);

    // "Show End as Length": a start moved by 1000 frames keeps the length; a Ctrl click on the end
    // field gives the sample's frames.
    Sampler().prefs.sampler_flags |= kSamplerOptionEndAsLength;
    z->set_u32(zone::kSampleStart, 0);
    z->set_u32(zone::kSampleEnd, 30000);
    Draw();
    // The start goes from 0 to 1,000, so the end moves from 30,000 to 31,000 and the length stays
    // 30,000.
    InstrumentEditorSetField(record_, z, zone::kSampleStart, 1000);
    EXPECT_EQ(31000u, z->u32(zone::kSampleEnd));
    Draw();
    Click(Find(kHitField, z, zone::kSampleEnd), true);
    EXPECT_EQ(48000u, z->u32(zone::kSampleEnd));
    Sampler().prefs.sampler_flags &= ~kSamplerOptionEndAsLength;

    // Select by "Note", "Note": the second kind stays "-----".
    Click(Find(kHitSwitch, z, zone::kFlags)); // "One Shot" is drawn first in the row
    g->set_u8(group::kSelectBy1, group::kSelectNote_);
    Draw();
    // The choice is queued before the click because the popup opens and is answered while the
    // click is being handled.
    gui::ChoosePopupCommandForTest(2); // "Note:" in the kind list
    Click(Find(kHitList, g, group::kSelectBy2));
    EXPECT_EQ(0, g->u8(group::kSelectBy2));
    // The group list of the zone: the first group.
    gui::ChoosePopupCommandForTest(2);
    Click(Find(kHitList, z, zone::kGroupIndex));
    EXPECT_EQ(g, z->group);
    EXPECT_EQ(0, z->s32(zone::kGroupIndex));
}

TEST_F(InstrumentEditorWindowTest, MenusClearUndoPasteAndTheirStates) {
    SamplerZone* a = AddZone(0, 10);
    SamplerZone* b = AddZone(20, 30);
    SamplerGroup* g = AddGroup();
    Open();
    // Fetches the menu anew on each call, so the enabled and checked states are those after the
    // latest command. The item texts begin with a space, and a text that is not found records a
    // failure.
    auto item = [&](int menu, const std::string& text) {
        for (const InstrumentEditorMenuItem& m : InstrumentEditorMenu(record_, menu))
            if (m.text == text) return m;
        ADD_FAILURE() << text;
        return InstrumentEditorMenuItem{};
    };
    EXPECT_FALSE(item(1, " Undo").enabled);
    EXPECT_FALSE(item(1, " Clear").enabled);
    EXPECT_TRUE(item(4, " Zone: Audiofile").checked);
    EXPECT_FALSE(item(4, " Zone: Velocity Range").checked);

    // Clear twice, then Undo: only the second set comes back.
    a->add_flags(kFlagSelected);
    // Clear works on the selected objects, and the command was disabled above while nothing was
    // selected.
    InstrumentEditorCommand(record_, item(1, " Clear").command);
    b->add_flags(kFlagSelected);
    InstrumentEditorCommand(record_, item(1, " Clear").command);
    EXPECT_TRUE(item(1, " Undo").enabled);
    InstrumentEditorCommand(record_, item(1, " Undo").command);
    int zones = 0;
    // A cleared zone can stay in the list with a deleted mark, so the count skips marked ones. The
    // second Clear leaves only its own zone to be restored, which is why one zone remains and the
    // first is gone.
    for (SamplerObject* o = in_->heads[kKindZone]; o; o = o->next)
        zones += !o->deleted();
    EXPECT_EQ(1, zones);
    EXPECT_EQ(b, in_->heads[kKindZone]);

    // Copy and Paste into the same instrument duplicate the marked zone and group.
    b->add_flags(kFlagSelected);
    g->add_flags(kFlagSelected);
    InstrumentEditorCommand(record_, item(1, " Copy").command);
    EXPECT_TRUE(item(1, " Paste").enabled);
    InstrumentEditorCommand(record_, item(1, " Paste").command);
    // One zone and one group were left after the undo, so a paste of both gives two of each.
    EXPECT_EQ(2, SamplerInstrumentCountFlagged(in_, kKindZone, 0, false));
    EXPECT_EQ(2, SamplerInstrumentCountFlagged(in_, kKindGroup, 0, false));

    // A View item through the menu.
    InstrumentEditorCommand(record_, item(4, " Zone: Velocity Range").command);
    // The velocity range row is bit 8 of the view mask. It was unchecked at the start, so the
    // command has to set it.
    EXPECT_TRUE(Sampler().prefs.editor_view_mask & 0x100u);
    // A popup chosen from the bar runs its command.
    gui::ChoosePopupCommandForTest(3 * 100 + 1); // " Group ": "New Group"
    for (const InstrumentEditorHit& h : InstrumentEditorHits(record_))
        if (h.kind == kHitMenu && h.key == 3) {
            Click(h);
            // The click redraws the window, so the loop ends here and does not go on through hits
            // taken before it.
            break;
        }
    EXPECT_EQ(3, SamplerInstrumentCountFlagged(in_, kKindGroup, 0, false));
}

TEST_F(InstrumentEditorWindowTest, ClosingAsksToSaveAModifiedInstrument) {
    AddZone(0, 127);
    Open();
    in_->add_flags(SamplerFlagModified);
    // Queues the answer in advance: index 1 is the second button, and the close request then goes
    // through without saving.
    app::AlertTestAnswers({1}); // "Don't save"
    EXPECT_TRUE(app::RequestCloseWindowRecord(record_));
    Pump();
    ASSERT_EQ(1u, app::AlertTestLog().size());
    EXPECT_EQ("Save changes to KVQ instrument", app::AlertTestLog()[0].lines.at(0));
    // The record no longer has editor content once its window is closed, so it has to be opened
    // again before it can be used.
    EXPECT_EQ(nullptr, InstrumentEditorContentOf(record_));

    // The program's own close asks nothing.
    record_ = InstrumentEditorOpen(in_);
    ASSERT_NE(record_, nullptr);
    SamplerCloseEditorWindow(in_);
    Pump();
    // The log still holds just the entry from the first close, so the second one raised no alert.
    EXPECT_EQ(1u, app::AlertTestLog().size());
}

// The audio file selector with "Filter used" leaves out the files of the other zones; turned off
// in the selector, they are listed again.
TEST_F(InstrumentEditorWindowTest, FilterUsedHidesTheOtherZonesFiles) {
    SamplerZone* z = AddFileZone("a.wav", 4800);
    AddFileZone("b.wav", 4800);
    // This file exists on disk but belongs to no zone. Together with a.wav of the clicked zone and
    // b.wav of another zone it covers the three kinds of file that the filter has to tell apart.
    ASSERT_TRUE(Sox(Spec("audio", "c.wav"), 4800, 48000, 16, 1, "wav"));
    z->add_flags(kFlagOpen);
    Sampler().prefs.sampler_flags |= kSamplerOptionFilterUsed;
    Sampler().prefs.sampler_flags &= ~kSamplerOptionAutoExchange;
    Open();
    std::vector<std::string> filtered, all;
    // Must be set before the click: the function runs while the selector is open, inside the
    // handling of that click. Its results are kept in locals and compared once the selector has
    // gone.
    gui::WhenFileSelectorShows([&] {
        filtered = gui::SelectorFolderFiles();
        gui::SelectorClick(gui::selector::kFilterUsed);
        all = gui::SelectorFolderFiles();
        gui::SelectorClick(gui::selector::kCancel);
    });
    Click(Find(kHitAudioFile, z));
    Pump();
    EXPECT_EQ(filtered, (std::vector<std::string>{"a.wav", "c.wav"}));
    EXPECT_EQ(all, (std::vector<std::string>{"a.wav", "b.wav", "c.wav"}));
    // Switching the filter off in the selector also clears the stored option, even though the
    // selector was left with Cancel.
    EXPECT_EQ(0u, Sampler().prefs.sampler_flags & kSamplerOptionFilterUsed);
}

// A loop or region set in the sample editor reaches the selected zones that play the file.
TEST_F(InstrumentEditorWindowTest, SelectedZonesFollowTheSampleEditorsRegionAndLoop) {
    namespace af = mizar::audio::files;
    SamplerZone* chosen = AddFileZone("a.wav", 4800);
    SamplerZone* other = AddFileZone("a.wav", 4800);
    // Both zones play the same file, so only the selected flag separates them.
    chosen->add_flags(kFlagSelected);
    const uint32_t other_loop_end = other->u32(zone::kLoopEnd);
    Open();
    const int32_t id = af::AudioPoolAddFile(Spec("audio", "a.wav"), af::kTypeWave, -1, false);
    ASSERT_GE(id, 0);
    ASSERT_NE(af::AudioPool().zones_refresh, nullptr);
    uint8_t* region = af::RegionAt(af::AudioFileById(id), 0);
    // The region stores a start and a length as little-endian values, while a zone stores a start
    // and an end: 1,000 plus 500 gives the loop end of 1,500.
    mizar::platform::put_le32(region + af::arg::kLoopStart, 1000);
    mizar::platform::put_le32(region + af::arg::kLoopLength, 500);
    af::AudioPool().zones_refresh(af::AudioFileById(id), region, true);
    EXPECT_EQ(1000u, chosen->u32(zone::kLoopStart));
    EXPECT_EQ(1500u, chosen->u32(zone::kLoopEnd));
    EXPECT_EQ(other_loop_end, other->u32(zone::kLoopEnd)) << "not selected";
    mizar::platform::put_le32(region + af::arg::kStart, 100);
    mizar::platform::put_le32(region + af::arg::kLength, 2000);
    // With false as the last argument the region's start and length are passed on and the loop is
    // left alone: 100 plus 2,000 gives the end of 2,100.
    af::AudioPool().zones_refresh(af::AudioFileById(id), region, false);
    EXPECT_EQ(100u, chosen->u32(zone::kSampleStart));
    EXPECT_EQ(2100u, chosen->u32(zone::kSampleEnd));
    EXPECT_EQ(1000u, chosen->u32(zone::kLoopStart)) << "the loop stays";
    EXPECT_TRUE(in_->flags() & SamplerFlagModified);
}

// A key of the keyboard plays the selected track's instrument: a note-on of velocity 127 while the
// button is down, then one of velocity 0, as the Capture port receives them.
TEST_F(InstrumentEditorWindowTest, AKeyClickPlaysTheSelectedTracksInstrument) {
    namespace sg = mizar::song;
    namespace mp = mizar::platform;
    constexpr uint8_t kKey = 86; // a key no other test of the Capture port plays
    sg::SongArena* s = sg::CurrentSong();
    ASSERT_NE(s, nullptr);
    // Object number 0 means none to the engine, and this song has no objects yet.
    mizar::environment::EnvCreateObject(mizar::environment::kEnvTypeInstrument, -1, -1, 0);
    // The first object takes number 0, so a second one is created and used. Its number is its
    // slot's distance from the start of the environment table.
    const sg::Addr slot =
        mizar::environment::EnvCreateObject(mizar::environment::kEnvTypeInstrument, -1, -1, 0);
    ASSERT_NE(slot, 0u);
    const int32_t object = int32_t(slot - sg::TableStart(s, sg::kTableEnvironment));
    ASSERT_GT(object, 0);
    uint8_t* instrument = s->ptr(mizar::environment::EnvObjectOfSong(s, object));
    instrument[142] = 0xFF; // the channel as played
    instrument[143] = 2;    // the Capture port
    const int32_t root = int32_t(sg::HeaderU32(s, sg::hdr::kRootFolder));
    // Links the object to track 1 of the root folder. Making that folder and track current below
    // is what the editor follows from a key click to this instrument.
    mp::put_le16(s->ptr(sg::FolderTrackRecordOf(root, 1) + sg::trk::kObject), uint16_t(object));
    sg::SetHeaderU16(s, sg::hdr::kCurrentFolder, uint16_t(root));
    sg::SetHeaderU16(s, sg::hdr::kCurrentTrack, 1);

    mp::SetFakeMidiDevices({}, {});
    // The song pointers, routing, rings, job queue and playback feed are set up before the ports
    // are opened, so that nothing arrives at a half-prepared engine.
    sg::SetEngineSongPointers(s);
    mizar::midi::Routing() = {};
    mizar::midi::InitMidiRings();
    mizar::midi::ResetMultitaskQueue();
    mizar::midi::ResetPlaybackFeed();
    mizar::midi::InstallPlaybackFeed();
    mizar::midi::OpenMidiPorts();
    // Takes and drops whatever the Capture port already holds, so that later reads start empty.
    mp::MidiCaptureTake();
    // Closes the ports from a destructor, so it also happens when an ASSERT leaves the test early.
    // The ports go first, before the feed and the queue they use are reset.
    struct Ports {
        ~Ports() {
            mizar::midi::CloseMidiPorts();
            mizar::midi::ResetPlaybackFeed();
            mizar::midi::ResetMultitaskQueue();
        }
    } ports;

    AddZone(0, 127);
    Open();
    // Starts zeroed, so if the key is not drawn the check of its kind below fails and no click is
    // made at a wrong place.
    InstrumentEditorHit key{};
    for (const InstrumentEditorHit& h : InstrumentEditorHits(record_))
        if (h.kind == kHitKey && h.key == kKey) key = h;
    ASSERT_EQ(kHitKey, key.kind);
    const uint32_t before = mizar::midi::Multitask().posted.load();
    Click(key);
    EXPECT_EQ(kKey, in_->played_key);
    EXPECT_EQ(127, in_->played_velocity);
    EXPECT_EQ(before + 2, mizar::midi::Multitask().posted.load()) << "the note-on and its end";
    // The engine's thread runs the jobs too; other programs' notes on the port are left out.
    std::vector<mp::CapturedMessage> got;
    // Waits for both messages with up to 500 tries, pausing 2 ms after each that is still short,
    // so a missing message fails the test after about a second and does not block it.
    for (int i = 0; i < 500 && got.size() < 2; ++i) {
        mizar::midi::RunMultitaskJobs();
        for (auto& m : mp::MidiCaptureTake())
            if (m.bytes.size() == 3 && (m.bytes[0] & 0xE0) == 0x80 && m.bytes[1] == kKey) got.push_back(m);
        if (got.size() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ(2u, got.size());
    EXPECT_EQ(got[0].bytes, (std::vector<uint8_t>{0x90, kKey, 127}));
    EXPECT_EQ(got[1].bytes, (std::vector<uint8_t>{0x90, kKey, 0}));

    // Without a selected track nothing is posted.
    sg::SetHeaderU16(s, sg::hdr::kCurrentTrack, 0);
    Click(key);
    EXPECT_EQ(before + 2, mizar::midi::Multitask().posted.load());
}

} // namespace

namespace {

// A screenset keeps the editor on its instrument: stored, closed and opened again, the window
// shows the same instrument (found through the instrument menu, as the title is not kept).
TEST_F(InstrumentEditorWindowTest, AScreensetReopensTheEditorOnItsInstrument) {
    AddZone(0, 127);
    // The instrument menu has to exist before the window is stored and reopened, since the
    // instrument is looked up through it.
    SamplerMenuBuild(false);
    Open();
    view::SaveScreensetWindows();
    SamplerCloseEditorWindow(in_);
    Pump();
    ASSERT_GE(view::OpenScreensetWindows(view::CurrentScreenset()), 1);
    Pump();
    app::WindowRecord* reopened = nullptr;
    // The reopened window has a new record, so all records are searched for one with editor
    // content; the old pointer is not used again.
    for (int i = 0; i < app::WindowRecordCount(); ++i)
        if (InstrumentEditorContentOf(app::WindowRecordAt(i))) reopened = app::WindowRecordAt(i);
    ASSERT_NE(reopened, nullptr);
    record_ = reopened;
    Draw();
    EXPECT_EQ(InstrumentEditorContentOf(reopened)->instrument, in_);
    EXPECT_EQ(gui::GetWindowText(reopened->window), SamplerEditorTitle(in_));
}

} // namespace
