// The instrument find: which menu nodes the filter keeps, and the find item's title and state.
#include "sampler/instrument_find.h"
#include "sampler/instrument_folder.h"
#include "sampler_test_support.h"

using namespace mizar::sampler;
using mizar::app::FileListNode;

namespace {

// The find text and its switch live in the global sampler state, so they are cleared after each
// test, before the base class takes down the rest.
class InstrumentFindTest : public sampler_test::SamplerTest {
protected:
    void TearDown() override {
        Sampler().find_text.clear();
        Sampler().find_active = false;
        SamplerTest::TearDown();
    }
};

TEST_F(InstrumentFindTest, FilterKeepsInstrumentsHoldingTheTextInAnyCase) {
    // Only nodes tagged as instruments are filtered. "Refresh menu" and the untagged "Strings" do
    // not contain the text and still stay, while an instrument with an empty title goes.
    const struct {
        const char* title;
        uint32_t tag;
        bool kept;
    } cases[] = {
        {"Warm PAD.kvq", kTagInstrument, true}, {"pad", kTagInstrument, true},
        {"Bass.kvq", kTagInstrument, false},    {"", kTagInstrument, false},
        {"Refresh menu", kTagRefresh, true},    {"Strings", 0, true},
    };
    for (const auto& c : cases) {
        FileListNode n;
        n.title = c.title;
        n.tag = c.tag;
        EXPECT_EQ(SamplerFindMatch(&n, "pAd"), c.kept) << c.title;
    }
}

TEST_F(InstrumentFindTest, FindItemShowsTheTextCutToTheTitlesLength) {
    SamplerMenuBuild(false);
    FileListNode* item = nullptr;
    // The node is looked up once and kept. The cases below expect its title and flags to change in
    // place.
    for (auto& c : SamplerMenu()->children)
        if (c->tag == kTagClearFind) item = c.get();
    ASSERT_NE(item, nullptr);
    const struct {
        const char* text;
        bool active;
        const char* title;
        bool enabled, checked;
        const char* filter;
    } cases[] = {
        {"", false, "Clear Find:", false, false, ""},
        {"", true, "Clear Find:", false, false, ""},
        {"pad", true, "Clear Find: \"pad\"", true, true, "pad"},
        {"pad", false, "Enable Find: \"pad\"", true, false, ""},
        {"abcdefghijklmnopqrstuvwxy", true, "Clear Find: \"abcdefghijklmnopq\"", true, true,
         "abcdefghijklmnopq"},
        {"abcdefghijklmnopqrstuvwxy", false, "Enable Find: \"abcdefghijklmnop\"", true, false, ""},
    };
    // The title may hold 31 characters. "Clear Find: " with two quotes takes 14 and leaves 17
    // letters, "Enable Find: " takes 15 and leaves 16. The returned filter is empty unless the
    // find is active and has a text.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        SamplerFindSetText(c.text);
        Sampler().find_active = c.active;
        EXPECT_EQ(SamplerMenuPrepareFind(SamplerMenu()), c.filter);
        EXPECT_EQ(item->title, c.title);
        EXPECT_LE(item->title.size(), 31u);
        // Without a text the item is disabled, whatever the switch says.
        EXPECT_EQ((item->flags & mizar::app::kFileListDisabled) == 0, c.enabled);
        EXPECT_EQ((item->flags & mizar::app::kFileListChecked) != 0, c.checked);
    }
    // Preparing the menu shortens the stored text too, so the 25 letters of the last case are down
    // to 16 here.
    EXPECT_EQ(Sampler().find_text, "abcdefghijklmnop") << "the cut stays";
    SamplerFindSetText(std::string(40, 'x'));
    // Setting the text alone already limits it, here from 40 to 31 characters.
    EXPECT_EQ(Sampler().find_text.size(), 31u);
}

} // namespace
