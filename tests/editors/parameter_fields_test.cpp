// The bank-and-program field's texts and parts, the output port field, the fader status field,
// the question after a port was given to an object with cables, and the ReCycle copy's rule.
#include "arrange_fixture.h"

#include "editors/environment_window.h"
#include "editors/parameter_fields.h"
#include "environment/env_cables.h"
#include "midiengine/port_layer.h"
#include "song/events.h"

using namespace arrangetest;
using namespace mizar;
using namespace mizar::editors;

namespace {

// The word holds the bank plus one in its high byte, so that 0 means no bank, and the program in
// its low byte. "3 10" gives (3 + 1) << 8 | 10 = 0x040A; one number alone is a program and drops
// the bank. The top two bits of the old word stay (0xC000 gives 0xC40A), bit 7 of its low byte
// does not, numbers are cut to 0x7F, and an empty text leaves the word as it was.
TEST(BankProgramField, TypedTextsAndTheirWords) {
    struct Case {
        const char* text;
        uint16_t old_word, expected;
    } cases[] = {
        {"3 10", 0x0000, 0x040A},    {"10", 0x0000, 0x000A},
        {"  10", 0x0400, 0x000A},    {"\xC2\xA0 3 10", 0x0000, 0x040A},
        {"0 0", 0x0000, 0x0100},     {"x 10", 0x0000, 0x000A},
        {"10", 0x0085, 0x000A},      {"3 10", 0xC000, 0xC40A},
        {"200 300", 0x0000, 0x7F7F}, {"", 0x4000, 0x4000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BankProgramFromText(c.text, c.old_word), c.expected) << c.text;
    EXPECT_EQ(BankPartCellText(0x000A), "  - ");
    EXPECT_EQ(BankProgramToText(0x000A), " % 10");
    EXPECT_EQ(BankPartCellText(0x040A), "   3");
    EXPECT_EQ(BankProgramToText(0x040A), "3  10");
    EXPECT_EQ(BankProgramFromText(BankProgramToText(0x2B7F), 0), 0x2B7F) << "the text form reads back";
    EXPECT_EQ(ProgramPartCellText(0x008A), "---");
}

TEST(BankProgramField, AClickChoosesThePartThatReadAndStoreUse) {
    EXPECT_EQ(BankProgramClick(30, 7), kEditingProgram);
    // Read and store work on the part the last click chose, which is kept outside the test; hence
    // the reset at the end. They take the bare byte without bit 7, so the bank part 0x84 reads as
    // 4, not as bank 3, and a stored 300 is cut to 0x7F.
    EXPECT_EQ(BankProgramRead(0x8485), 5);
    EXPECT_EQ(BankProgramStore(0x8485, 9), 0x8489) << "bit 7 of the byte is kept";
    EXPECT_EQ(BankProgramClick(10, 7), kEditingBank);
    EXPECT_EQ(BankProgramRead(0x8485), 4);
    EXPECT_EQ(BankProgramStore(0x8485, 7), 0x8785);
    EXPECT_EQ(BankProgramStore(0x0085, 300), 0x7F85);
    EditedBankPart() = kEditingProgram;
}

class PortFieldsTest : public ArrangeTest {};

TEST_F(PortFieldsTest, FieldTextsFollowThePortsAndTheStatusNames) {
    ASSERT_GE(midi::MidiOutPortCount(), 1);
    char first[40] = {};
    ASSERT_TRUE(midi::MidiOutPortName(first, 33, 0));
    EXPECT_EQ(OutputPortFieldText(0, true), "All Ports");
    EXPECT_EQ(OutputPortFieldText(0, false), first);
    EXPECT_EQ(OutputPortFieldText(-5, false), first) << "no value shows port 0";
    EXPECT_EQ(FaderStatusFieldText(7, 0), " Meta");
    EXPECT_NE(FaderStatusFieldText(7, 48), " Meta") << "a switch fader's 7 is a status name";
    EXPECT_EQ(FaderStatusFieldText(11, 0).substr(0, 7), "Control");
}

TEST_F(PortFieldsTest, APortForAnObjectWithCablesAsksAboutItsFirstCable) {
    const song::Addr a = environment::EnvCreateObject(environment::kEnvTypeInterface, -1, -1, 0);
    const song::Addr b = environment::EnvCreateObject(environment::kEnvTypeInterface, -1, -1, 0);
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    const int32_t with = int32_t(a - song::TableStart(song, song::kTableEnvironment));
    const int32_t without = int32_t(b - song::TableStart(song, song::kTableEnvironment));
    ASSERT_NE(environment::EnvInsertCables(with, 1, int16_t(without)), 0u);
    auto object = [&](int32_t n) { return song->ptr(environment::EnvObjectOfSong(song, n)); };
    auto give_port = [&](int32_t n, uint8_t port) {
        // The change is noted before the port is written, while the object still has its old one,
        // so that CheckPortAgainstCables can tell a first port from the change of an existing one.
        // It returns the number of the alert's button, or 0 if nothing was asked.
        NotePortChange(n);
        object(n)[environment::envobj::kPort] = port;
        return CheckPortAgainstCables();
    };
    object(with)[environment::envobj::kPort] = 0;
    object(without)[environment::envobj::kPort] = 0;
    EXPECT_EQ(give_port(without, 2), 0) << "no cables: nothing asked";
    EXPECT_EQ(give_port(without, 3), 0) << "had a port already";
    app::AlertTestAnswers({1});
    EXPECT_EQ(give_port(with, 2), 1);
    EXPECT_EQ(object(with)[environment::envobj::kPort] & 0x7F, 0) << "Cancel clears the port";
    // The object's first word is its size, and its cables are stored inside it, so the size shows
    // whether the cable is still there.
    const uint16_t size = platform::le16(object(with));
    app::AlertTestAnswers({2});
    EXPECT_EQ(give_port(with, 2), 2);
    EXPECT_EQ(platform::le16(object(with)), size) << "No keeps the cable";
    // With the port left at 2, the next give_port would count as a change of an existing port,
    // which asks nothing.
    object(with)[environment::envobj::kPort] = 0;
    app::AlertTestAnswers({3});
    EXPECT_EQ(give_port(with, 2), 3);
    EXPECT_EQ(object(with)[environment::envobj::kPort], 2);
    EXPECT_LT(platform::le16(object(with)), size) << "Delete removes the cable";
    // The check before this one used up the noted change, so the question comes once for a
    // NotePortChange.
    EXPECT_EQ(CheckPortAgainstCables(), 0) << "nothing pending";
}

TEST_F(PortFieldsTest, CopyReCycleLoopWantsOneSelectedRegionAtTheTop) {
    EnsureTracks(2);
    song::DeleteAllEvents(song::kTableSequences, folder, 0);
    const int32_t start = int32_t(song::HeaderU32(song, song::hdr::kSongStart));
    auto region = [&](int track) {
        uint8_t image[36] = {};
        platform::put_le32(image, uint32_t(start) | song::ev::kStatusRegionLaunch);
        image[5] = 0x80;
        // The region launch is six units of six bytes. Each unit after the first starts with the
        // word 0x80000000; the track stands negated at byte 14, and 0x80 in byte 5 makes the
        // region a selected one.
        for (int u = 1; u < 6; ++u)
            platform::put_le32(image + 6 * u, 0x80000000u);
        platform::put_le16(image + 14, uint16_t(-track));
        return song::InsertEventSorted(song::kTableSequences, folder, start, image, 6, 2);
    };
    EXPECT_FALSE(CopyReCycleLoopEnabled());
    ASSERT_NE(region(1), 0u);
    EXPECT_TRUE(CopyReCycleLoopEnabled());
    ASSERT_NE(region(2), 0u);
    EXPECT_FALSE(CopyReCycleLoopEnabled()) << "two selected regions";
}

} // namespace

#include "platform/gui/menu.h"
#include "song/sequence.h"

namespace {

TEST(TrackProgramMenuWord, TheProgramPartChangesAndTheBankStays) {
    EXPECT_EQ(ChosenProgramWord(0x0485, 10), 0x040A);
    EXPECT_EQ(ChosenProgramWord(0xC405, 127), 0xC47F);
    // -1 sets bit 7 and leaves the 10 below it, so 0x0A becomes 0x8A.
    EXPECT_EQ(ChosenProgramWord(0x040A, -1), 0x048A) << "off keeps the number";
}

TEST_F(PortFieldsTest, TheProgramMenuAtATrackStoresTheChosenProgram) {
    // Object 0 stands for none: the instrument must not take that number.
    if (environment::EnvObjectSlotState(0) != 0)
        environment::EnvCreateObject(environment::kEnvTypeNoOutput, -1, 0, 0);
    const song::Addr slot = environment::EnvCreateObject(environment::kEnvTypeInstrument, -1, -1, 0);
    ASSERT_NE(slot, 0u);
    const int32_t made = int32_t(slot - song::TableStart(song, song::kTableEnvironment));
    const int track = 1;
    const song::Addr rec = song::FolderTrackRecordOf(folder, track);
    ASSERT_NE(rec, 0u);
    platform::put_le16(song->ptr(rec + song::trk::kObject), uint16_t(made));
    song->ptr(environment::EnvObjectOfSong(song, made))[142] = 0;
    EXPECT_EQ(TrackProgramObject(folder, track), made);
    const int32_t n = TrackProgramObject(folder, track);
    uint8_t* o = song->ptr(environment::EnvObjectOfSong(song, n));
    platform::put_le16(o + 154, 0x0385);
    // The command counts from 1 and the result from 0: 43 gives program 42, which is 0x2A. The
    // bank part 0x03 stays, and choosing a program clears bit 7 of 0x85, so the word becomes
    // 0x032A.
    gui::ChoosePopupCommandForTest(43); // the 43rd program
    EXPECT_EQ(TrackProgramMenu(content, folder, track, 100, 100), 42);
    // The object is looked up again after the menu, so the check holds even if its address has
    // changed.
    o = song->ptr(environment::EnvObjectOfSong(song, n));
    EXPECT_EQ(platform::le16(o + 154), 0x032A);
    o[142] = 0xFF; // all channels: no menu
    EXPECT_EQ(TrackProgramObject(folder, track), -1);
    EXPECT_NE(ArrangeWindowHooks().program_menu, nullptr);
}

} // namespace
