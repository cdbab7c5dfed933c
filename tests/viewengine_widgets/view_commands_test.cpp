// The shared view commands on a content record, the drag frame, object marks, procedure entries
// and value lists.
#include "port_fixture.h"
#include "viewengine/editor_content.h"
#include "viewengine/editor_tools.h"
#include "viewengine/editor_windows.h"
#include "viewengine/spec.h"
#include "viewengine/view_commands.h"

#include <array>
#include <vector>

using namespace mizar::view;
namespace app = mizar::app;

namespace {

std::vector<uint16_t> g_redraws;
std::vector<PositionPanelRequest> g_panels;
int g_marker_refreshes = 0;

class ViewCommandsTest : public PortTest {
protected:
    void SetUp() override {
        PortTest::SetUp();
        ResetViewCommands();
        g_redraws.clear();
        g_panels.clear();
        g_marker_refreshes = 0;
        // Notes the redraw codes instead of redrawing, so the tests can check which commands ask
        // for a redraw and how often.
        ViewCommands().redraw = [](uint8_t*, uint16_t mode) { g_redraws.push_back(mode); };
        InitEditorContentDefault(content.data(), nullptr);
        SetCurrentContent(content.data());
    }
    void TearDown() override {
        // The content array goes away with the fixture and must not stay current. The column
        // widths are shared by all tests, so every type goes back to 0.
        SetCurrentContent(nullptr);
        for (int id = 0; id < kTrackColumnTypes; ++id) SetTrackColumnWidth(id, 0);
        PortTest::TearDown();
    }
    void type(uint16_t t) { SetContentU16(content.data(), content::kType, t); }
    int16_t margin() const { return ContentI16(content.data(), content::kLeftMargin); }
    std::array<uint8_t, kContentSize> content{};
};

TEST_F(ViewCommandsTest, TrackColumnTogglesBetweenZeroAndTheTypesWidth) {
    SetTrackColumnWidth(9, 96);
    // The type id is the low six bits: 0x7049 & 0x3F is 9, the id whose width was just set.
    type(0x7049); // type id 9
    // 0x200 only asks whether the column is shown and changes nothing; 0 toggles it.
    EXPECT_EQ(ToggleTrackColumn(0x200), 0);
    EXPECT_EQ(ToggleTrackColumn(0), 1);
    EXPECT_EQ(margin(), 96);
    EXPECT_EQ(ToggleTrackColumn(0x200), 1);
    ToggleTrackColumn(0);
    EXPECT_EQ(margin(), 0);
    // Two toggles give two redraws; the queries between them give none.
    EXPECT_EQ(g_redraws, (std::vector<uint16_t>{15109, 15109}));

    // A type whose width is 0 does nothing.
    type(0x7042);
    EXPECT_EQ(ToggleTrackColumn(0), 0);
    EXPECT_EQ(margin(), 0);
    EXPECT_EQ(g_redraws.size(), 2u);

    // The track mixer takes the parameter's low seven bits; type 156 with its option 42.
    type(kTrackMixerType);
    // 0x85 without its top bit is 5, which becomes the margin.
    ToggleTrackColumn(0x85);
    EXPECT_EQ(margin(), 5);
    // The margin has to be 0 again, as the next toggle would otherwise hide the column instead of
    // showing it.
    SetContentU16(content.data(), content::kLeftMargin, 0);
    type(kWideColumnType);
    EXPECT_EQ(ToggleTrackColumn(0), 0);
    // Without this option bit the wide type acts like one of width 0; with it the margin becomes
    // 42.
    content[content::kOptions] |= 0x20;
    ToggleTrackColumn(0);
    EXPECT_EQ(margin(), 42);

    // The environment also resets its custom top inset.
    SetContentU16(content.data(), content::kLeftMargin, 0);
    SetTrackColumnWidth(kEnvironmentType & 0x3F, 30);
    type(kEnvironmentType);
    // Any value but -1 will do here, so that the reset can be seen.
    SetContentU16(content.data(), 90, 25);
    ToggleTrackColumn(0);
    EXPECT_EQ(ContentI16(content.data(), 90), -1);
}

TEST_F(ViewCommandsTest, ViewFlagIsCheckedWhileItsBitIsClear) {
    EXPECT_EQ(ToggleViewFlag(0x200), 1);
    ToggleViewFlag(0);
    EXPECT_EQ(content[kContentViewFlags], kViewFlagBit);
    EXPECT_EQ(ToggleViewFlag(0x200), 0);
    ToggleViewFlag(0);
    EXPECT_EQ(content[kContentViewFlags], 0);
    EXPECT_EQ(g_redraws, (std::vector<uint16_t>{2053, 2053}));
    SetCurrentContent(nullptr);
    // Without a current content the command answers 0 and touches nothing.
    EXPECT_EQ(ToggleViewFlag(0), 0);
}

TEST_F(ViewCommandsTest, PositionPanels) {
    ViewCommands().open_panel = [](const PositionPanelRequest& r) { g_panels.push_back(r); };
    ViewCommands().refresh_markers = [] { ++g_marker_refreshes; };
    for (int mode : {0, 1, 2}) OpenPositionPanel(mode);
    ASSERT_EQ(g_panels.size(), 3u);
    EXPECT_EQ(g_panels[0].title, "Goto Position...");
    EXPECT_EQ(g_panels[1].title, "Set Locator");
    // Both locator panels differ in the header field they edit: mode 1 uses offset 640 and mode 2
    // offset 644.
    EXPECT_EQ(g_panels[1].header_offset, 640u);
    EXPECT_EQ(g_panels[2].header_offset, 644u);
    EXPECT_EQ(g_panels[0].width, 236);
    EXPECT_EQ(g_panels[0].height, 60);
    EXPECT_EQ(g_marker_refreshes, 1) << "only Goto Position refreshes the markers";
}

TEST_F(ViewCommandsTest, DragFrameFollowsTheTrackedObjectAndLeavesNoTrace) {
    SpecEntry a, b;
    Port().tracked = &a;
    Port().object_x = 40, Port().object_y = 20, Port().cell_width = 30, Port().cell_height = 12;
    // Each call uses up the tracked object by setting it to null. An object has to be tracked anew
    // before the next call, or that call removes the frame.
    SpecUpdateDragFrame();
    EXPECT_EQ(Port().tracked, nullptr);
    EXPECT_TRUE(ViewCommands().frame_shown);
    // Around the cell, two pixels wider on the left and the right.
    EXPECT_EQ(px(37, 19), kBlack);
    EXPECT_EQ(px(40 + 30 + 2, 32), kBlack);
    EXPECT_EQ(px(38, 20), kWhite);
    // The next object: the old frame goes, the new one comes.
    Port().tracked = &b;
    Port().object_x = 100;
    SpecUpdateDragFrame();
    EXPECT_EQ(px(37, 19), kWhite);
    EXPECT_EQ(px(97, 19), kBlack);
    // Nothing tracked: the frame goes and a left-button drag asks for a redraw.
    SpecUpdateDragFrame();
    EXPECT_FALSE(ViewCommands().frame_shown);
    EXPECT_EQ(count(0, 0, kWidth, kHeight, kWhite), kWidth * kHeight);
    EXPECT_TRUE(ViewCommands().redraw_request);
}

TEST_F(ViewCommandsTest, HighlightAndDisableMarks) {
    SpecEntry e;
    SpecSetObjectHilite(&e, true);
    EXPECT_EQ(e.item_param, kItemChecked);
    // The flag says whether the object is enabled: false sets the disabled mark and true clears
    // it. Both marks are separate bits, so changing one keeps the other.
    SpecSetObjectDisabled(&e, false);
    EXPECT_EQ(e.item_param, kItemChecked | kItemDisabled);
    SpecSetObjectHilite(&e, false);
    SpecSetObjectDisabled(&e, true);
    EXPECT_EQ(e.item_param, 0);
    SpecSetObjectHilite(nullptr, true); // no entry: nothing
}

int g_proc_calls = 0;
void count_proc(SpecEntry*, int32_t, int32_t, uint8_t*) {
    ++g_proc_calls;
}

TEST_F(ViewCommandsTest, DefaultContentAndProcedureEntries) {
    SpecEntry list[1];
    InitEditorContentDefault(content.data(), list);
    EXPECT_EQ(content[content::kKind], content::kRootKind);
    EXPECT_EQ(ContentObjectList(content.data()), list);
    SpecEntry proc;
    uint8_t record[4] = {};
    // The routine goes into op2, the record into area_content and the number into minimum, so the
    // entry can be called through op2 alone.
    SpecMakeProcEntry(&proc, record, &count_proc, 7);
    EXPECT_EQ(proc.kind, kSpecContentProc);
    EXPECT_EQ(proc.area_content, record);
    EXPECT_EQ(proc.minimum, 7);
    proc.op2.routine()(&proc, 0, 0, nullptr);
    EXPECT_EQ(g_proc_calls, 1);
}

TEST_F(ViewCommandsTest, ValueListDrawsEveryValueAndPutsTheValueBack) {
    SpecEntry number;
    number.kind = kSpecNumber;
    number.minimum = 0, number.maximum = 3;
    uint8_t data[2] = {2, 0};
    Port().cell_width = 40, Port().cell_height = app::Gdi().line_height;
    // The values 0 to 3 take one line each, which gives the 4. The data byte must hold its own 2
    // again afterwards.
    EXPECT_EQ(SpecDrawValueList(&number, 10, 10, data), 4);
    EXPECT_EQ(data[0], 2);
    const int32_t line = app::Gdi().line_height;
    for (int i = 0; i < 4; ++i) EXPECT_LT(count(10, 10 + i * line, 40, line, kWhite), 40 * line) << i;
    EXPECT_EQ(count(10, 10 + 4 * line, 40, line, kWhite), 40 * line);
    // The clip's bottom ends the list.
    PortClipToRect(0, 0, kWidth, 10 + line + 1);
    EXPECT_EQ(SpecDrawValueList(&number, 100, 10, data), 2);
}

} // namespace

namespace {

TEST_F(ViewCommandsTest, ToolCodeZeroRunsTheOwnersToolMenu) {
    type(0x7042);
    SetToolSet(0x7042, {10, 11, 12});
    content[kContentTool] = 10;
    EXPECT_FALSE(SelectEditorTool(0)) << "no menu: nothing chosen";
    // The menu routine stores the choice in the content itself, here the third tool, 12.
    // SelectEditorTool answers whether the tool differs from before, so choosing 12 a second time
    // gives false.
    SetEditorToolMenu([](uint8_t* c, const std::vector<uint8_t>& tools) { c[kContentTool] = tools[2]; });
    EXPECT_TRUE(SelectEditorTool(0));
    EXPECT_EQ(content[kContentTool], 12);
    EXPECT_FALSE(SelectEditorTool(0)) << "the same tool chosen again";
    // The menu and the tool sets belong to no fixture, so the test takes them back itself.
    SetEditorToolMenu(nullptr);
    ResetToolSets();
}

} // namespace
