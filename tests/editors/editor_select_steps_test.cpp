// The editors' selection steps on a sequence of five controllers: first, last, previous and
// next, the toggles that grow the selection and shrink it again from its end, Select All
// Following, and the key commands that run them.
#include "arrange_fixture.h"

#include "editors/editor_key_commands.h"
#include "editors/editor_select_steps.h"
#include "editors/hyper_editor_window.h"
#include "song/events.h"
#include "viewengine/command_catalogue.h"
#include "viewengine/key_commands.h"

using namespace arrangetest;
using namespace mizar;
using namespace mizar::editors;

namespace {

class SelectStepTest : public ArrangeTest {
protected:
    void SetUp() override {
        ArrangeTest::SetUp();
        InstallHyperEditorWindow();
        ResetSelectSteps();
        seq = song::CreateNamedSequence(" Steps");
        ASSERT_GT(seq, 0);
        song->ptr(song::SequenceByNumber(seq))[song::seq::kFolderByte] &= uint8_t(~song::seq::kFolderBit);
        for (int i = 0; i < 5; ++i) {
            uint8_t u[6] = {0xB0, 0, 0, 0, uint8_t(10 * i), 7};
            const int32_t p = song::ev::kBar1 + i * 480 * 256;
            platform::put_le32(u, uint32_t(p) | 0xB0);
            ASSERT_NE(song::InsertEventSorted(song::kTableSequences, seq, p, u, 1, 0), 0u);
        }
        song::DeselectAllEvents(song::FirstEventOfSequence(seq));
        app::WindowRecord* r = view::OpenWindowOfType(kHyperEditorWindowType, seq);
        ASSERT_NE(r, nullptr);
        editor = static_cast<uint8_t*>(r->content);
    }
    std::string Selection() {
        std::string s;
        for (song::Addr e = song::FirstEventOfSequence(seq); e && !song::EventListEndsAt(e);
             e = song::NextEvent(e))
            s += song::UnitSelected(e) ? 'x' : '.';
        return s;
    }
    int32_t seq = 0;
    uint8_t* editor = nullptr;
};

TEST_F(SelectStepTest, StepsMoveASingleSelectionAndTogglesShrinkFromTheEnd) {
    struct Case {
        SelectStep step;
        const char* selection;
    };
    const Case cases[] = {
        {SelectStep::Next, "x...."},           // nothing selected: from the start
        {SelectStep::Next, ".x..."},           // one on
        {SelectStep::ToggleNext, ".xx.."},     // grows at the end
        {SelectStep::ToggleNext, ".xxx."},     //
        {SelectStep::TogglePrevious, ".xx.."}, // shrinks from the end
        {SelectStep::TogglePrevious, ".x..."}, //
        {SelectStep::TogglePrevious, "xx..."}, // back at its start it grows the other way
        {SelectStep::ToggleNext, ".x..."},     // and shrinks from that end
        {SelectStep::Last, "....x"},           //
        {SelectStep::Next, "....x"},           // no further than the last
        {SelectStep::Previous, "...x."},       //
        {SelectStep::First, "x...."},          //
    };
    for (const Case& c : cases) {
        EXPECT_NE(SelectStepCommand(editor, c.step), 0u);
        EXPECT_EQ(Selection(), c.selection) << int(c.step);
    }
    song::DeselectAllEvents(song::FirstEventOfSequence(seq));
    EXPECT_NE(SelectStepCommand(editor, SelectStep::Previous), 0u);
    EXPECT_EQ(Selection(), "....x") << "nothing selected: from the end";
}

TEST_F(SelectStepTest, SelectAllFollowingStartsAtTheSelectionOrTheSongPosition) {
    SelectStepCommand(editor, SelectStep::Last);
    SelectStepCommand(editor, SelectStep::Previous);
    SelectStepCommand(editor, SelectStep::Previous);
    EXPECT_EQ(SelectAllFollowing(editor), 3);
    EXPECT_EQ(Selection(), "..xxx");
    song::DeselectAllEvents(song::FirstEventOfSequence(seq));
    song::SetHeaderU32(song, song::hdr::kSongPosition, uint32_t(song::ev::kBar1 + 900 * 256));
    EXPECT_EQ(SelectAllFollowing(editor), 3);
    EXPECT_EQ(Selection(), "..xxx");
}

TEST_F(SelectStepTest, TheKeyCommandsRunTheSteps) {
    view::InstallCommandCatalogue();
    InitKeyCommandTable();
    InstallSelectStepCommands();
    const view::CommandRecord* next = view::FindCatalogueCommand(357, nullptr);
    ASSERT_NE(next, nullptr);
    ASSERT_NE(next->handler, nullptr);
    view::SetCurrentContent(editor);
    SelectStepCommand(editor, SelectStep::First);
    next->handler(next->parameter);
    EXPECT_EQ(Selection(), "xx...");
}

} // namespace

#include "editors/event_list_window.h"

namespace {

// In the event list, Next and Previous pass over the kinds its filter hides.
TEST_F(SelectStepTest, TheEventListsStepsSkipFilteredKinds) {
    editors::InstallEventListWindow();
    // A note between the controllers: positions 0, 480 (the note at 600), 960...
    uint8_t image[12] = {0x90, 0, 0, 0, 100, 60, 0, 0, 0, 0x80, 0, 0};
    const int32_t p = song::ev::kBar1 + 600 * 256;
    platform::put_le32(image, uint32_t(p) | 0x90);
    platform::put_le32(image + 6, uint32_t(-(240 * 256)) | 0x80);
    ASSERT_NE(song::InsertEventSorted(song::kTableSequences, seq, p, image, 2, 2), 0u);
    song::DeselectAllEvents(song::FirstEventOfSequence(seq));
    app::WindowRecord* r = view::OpenWindowOfType(8321, seq);
    ASSERT_NE(r, nullptr);
    uint8_t* list = static_cast<uint8_t*>(r->content);
    view::SetContentU16(list, evl::kFilter, uint16_t(1u << (0xB - 8))); // controllers hidden
    EXPECT_EQ(Selection(), "......");
    SelectStepCommand(list, SelectStep::Next);
    EXPECT_EQ(Selection(), "..x...") << "the note, the first event shown";
    SelectStepCommand(list, SelectStep::Next);
    EXPECT_EQ(Selection(), "..x...") << "nothing shown after it";
    view::SetContentU16(list, evl::kFilter, 0);
    SelectStepCommand(list, SelectStep::Next);
    EXPECT_EQ(Selection(), "...x..");
}

} // namespace
