// The current instrument: from the arrange window's current track along its cables to a multi
// instrument, keeping the MIDI channel met on the way; other windows clear it.
#include "environment/env_objects.h"
#include "fields_fixture.h"
#include "viewengine/editor_content.h"
#include "viewengine/editor_windows.h"
#include "viewengine/event_fields.h"

namespace fieldstest {
namespace {

namespace env = mizar::environment;

class CurrentInstrumentTest : public FieldsTest {
protected:
    void TearDown() override {
        view::SetCurrentContent(nullptr);
        FieldsTest::TearDown();
    }
    void Window(uint16_t type, int32_t subject) {
        mizar::platform::put_le16(content + view::content::kType, type);
        mizar::platform::put_le32(content + view::content::kSubject, uint32_t(subject));
        view::SetCurrentContent(content);
    }
    uint8_t content[view::kContentSize] = {};
};

TEST_F(CurrentInstrumentTest, FollowsCablesToTheMultiInstrument) {
    ASSERT_NE(env::EnvCreateObject(env::kEnvTypeMultiInstrument, -1, 64, 0), 0u);
    Addr slot = env::EnvCreateObject(env::kEnvTypeInstrument, 64, 68, 0);
    ASSERT_NE(slot, 0u);
    song->ptr(ReadU32(song, slot))[142] = 5; // MIDI channel 6
    const int32_t root = int32_t(HeaderU32(song, hdr::kRootFolder));
    SetHeaderU16(song, hdr::kCurrentFolder, uint16_t(root));
    SetHeaderU16(song, hdr::kCurrentTrack, 1);
    Addr rec = FolderTrackRecordOf(root, 1);
    ASSERT_NE(rec, 0u);
    mizar::platform::put_le16(song->ptr(rec + trk::kObject), 68);
    Window(28745, root);
    view::FindCurrentInstrument();
    EXPECT_EQ(view::CurrentInstrument().number, 64);
    EXPECT_EQ(view::CurrentInstrument().channel, 5);
    Window(1, 0);
    view::FindCurrentInstrument();
    EXPECT_EQ(view::CurrentInstrument().number, -1);
}

} // namespace
} // namespace fieldstest
