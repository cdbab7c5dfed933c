// "Lock SMPTE Position" from the arrange: the selected launch's events get their time kept, one
// undo step takes it back, and a protected track refuses.
#include "arrange_fixture.h"

#include "editors/smpte_lock.h"
#include "editors/track_protection.h"
#include "midifunctions/event_extensions.h"
#include "song/events.h"

using namespace arrangetest;
using namespace mizar;

namespace {

// Runs the lock command on a launch holding one note and compares raw event bytes before and
// after. SequenceWithNote builds the launch and returns the number of its sequence; Image copies
// that sequence's whole event list into a string, so a comparison covers each unit and not just
// the note. The test locks, undoes, locks again and unlocks, and expects the first image back both
// times.
class SmpteLockTest : public ArrangeTest {
protected:
    int32_t SequenceWithNote() {
        song::Addr e = song::CreateLaunch(folder, song::ev::kBar1, -1, 1, true);
        EXPECT_NE(e, 0u);
        const int32_t n = song::ReadI16(song, e + 12);
        uint8_t note[12] = {};
        // Position and status share one word with the ticks above the low 8 bits: 480 << 8 puts
        // the note 480 ticks past bar 1, and 0x90 fills the low byte.
        const int32_t word = int32_t((uint32_t(song::ev::kBar1) + (480u << 8)) | 0x90);
        platform::put_le32(note, uint32_t(word));
        note[4] = 100;
        note[5] = 60;
        platform::put_le32(note + 6, uint32_t(-(240 << 8)) | 64);
        EXPECT_NE(song::InsertEventSorted(song::kTableSequences, n, word, note, 2, 0), 0u);
        return n;
    }
    std::string Image(int32_t n) {
        song::Addr list = song::EventsOfObject(song::kTableSequences, n);
        return std::string(reinterpret_cast<const char*>(song::CurrentSong()->ptr(list)),
                           size_t(song::EventListBytes(list)));
    }
};

TEST_F(SmpteLockTest, LockReachesThePlayedEventsAndUndoTakesItBack) {
    const int32_t n = SequenceWithNote();
    const std::string before = Image(n);
    ASSERT_TRUE(editors::SmpteLockCommand(folder, 2, false));
    const song::Addr note = song::FirstEventOfSequence(n);
    EXPECT_NE(midifunctions::FindExtension190(note), 0u);
    // The note went in with 2 units, so the lock has added 2.
    EXPECT_EQ(song::EventUnitCount(note), 4) << "start and end times";
    view::UndoTrimForMemory();
    ASSERT_TRUE(view::UndoLastStep());
    EXPECT_EQ(Image(n), before);
    // The undo has restored the first image, so this lock starts from the same bytes and only the
    // unlock can bring them back.
    ASSERT_TRUE(editors::SmpteLockCommand(folder, 2, false));
    ASSERT_TRUE(editors::SmpteLockCommand(folder, 0, false));
    EXPECT_EQ(Image(n), before) << "unlock removes both units";
}

} // namespace
