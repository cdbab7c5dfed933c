// Element values in transit: messages with their names moved behind them and back, serialized
// records and their checked reading, data templates, the surface clipboard and the device
// window's Cut, Copy, Clear and Initialize.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "hardware/device_formats.h"
#include "hardware/surface/assignment_list.h"
#include "hardware/surface/device_undo.h"
#include "hardware/surface/files.h"
#include "hardware/surface/install.h"
#include "hardware/surface/panel_services.h"
#include "hardware/surface/refresh.h"
#include "hardware/surface/surface_windows.h"
#include "hardware/surface/transfer.h"
#include "platform/core/byteorder.h"
#include "platform/gui/application.h"
#include "platform/gui/plain_window.h"
#include "surface_fixture.h"
#include "testsupport/checkout_paths.h"

namespace hs = mizar::hardware::surface;
using mizar::app::Handle;
using surfacetest::AlertsWith;

namespace {

// The module type that the tests look up and build devices for: State() finds this module's record
// by it and AddDevice() makes a device of it.
constexpr int kType = 0x24;

// Each test starts with a fresh device of this type selected and the module's record reset, so an
// answer or counter set by one test can't leak into the next. Tests steer the module through the
// fields of st and read its call counters there.
class TransferTest : public surfacetest::SurfaceTest {
protected:
    std::string Root() override { return std::string(SURFACE_TEST_ROOT) + "/transfer"; }
    void SetUp() override {
        mizar::gui::GuiStartup(0, nullptr); // the system clipboard needs the toolkit
        SurfaceTest::SetUp();
        device = AddDevice(kType, 3); // 64 patches, then 12 faders
        ASSERT_NE(device, nullptr);
        hs::SelectSurfaceDevice(device);
        st = State(kType);
        ASSERT_NE(st, nullptr);
        *st = surfacetest::TmState{};
        // The answer to a clear request is a distance from the element asked about. With 1 the
        // range ends right behind that element, so nothing moves down; the gap test sets larger
        // and negative answers.
        st->clear_answer = 1;
    }
    void TearDown() override {
        // The clipboard and its stored handles outlive a test, so the slots are emptied before the
        // base class takes the surface down.
        hs::ClearSurfaceClipboard();
        SurfaceTest::TearDown();
    }
    // Copies exactly 16 bytes, so the literal must hold at least that many characters. In these
    // tests bytes 0 to 3 are data, 4 to 9 the blank-padded name field and 10 to 15 data again. It
    // writes to the selected device.
    void Fill(int32_t k, const char* bytes16) {
        uint8_t* p = hs::SetSurfaceElementDataSize(k, 16);
        ASSERT_NE(p, nullptr);
        std::memcpy(p, bytes16, 16);
    }
    // Reads from the fixture's own device whichever one is selected. "-" marks an element without
    // data, which an empty string could not tell from data of size 0.
    std::string Data(int32_t k) {
        Handle h = hs::ElementDataHandle(device, k);
        return h ? std::string(reinterpret_cast<char*>(h->data), mizar::app::HandleGetSize(h))
                 : std::string("-");
    }
    // The flag word is the first two bytes of the element's record, stored little-endian.
    uint16_t Flags(int32_t k) { return mizar::platform::le16(hs::GetSurfaceElement(k)); }
    Handle device = nullptr;
    surfacetest::TmState* st = nullptr;
};

TEST_F(TransferTest, TheNameInsideAMessageMovesBehindItAndBackIntoItsField) {
    Fill(4, "ABCDName  abcdef");
    hs::SurfaceMessageDescriptor d{};
    ASSERT_EQ(hs::PrepareSurfaceMessage(&d, 4), 1);
    Handle h = static_cast<Handle>(d.handle);
    // The 16 bytes lose their six-byte name field, which leaves 10. The name follows at offset 10
    // with its 4 characters, so the handle holds 14 bytes.
    EXPECT_EQ(d.size, 10);
    EXPECT_EQ(d.name_offset, 10);
    EXPECT_EQ(d.name_length, 4); // the trailing blanks are trimmed
    EXPECT_EQ(std::string(reinterpret_cast<char*>(h->data), 14), "ABCDabcdefName");
    EXPECT_EQ(Data(4), "ABCDName  abcdef") << "the element's own data is untouched";

    struct Case {
        const char* name;
        const char* stored;
    } cases[] = {
        {"LongerName", "ABCDLongerabcdef"}, {"Ab", "ABCDAb    abcdef"}, {"Name", "ABCDName  abcdef"}};
    // The field is six bytes wide whatever the length of the new name: "LongerName" is cut to
    // "Longer", "Ab" gets four blanks and "Name" two. The data on both sides must come back
    // unchanged.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int16_t n = int16_t(std::strlen(c.name));
        // The name sits at the end, so a new length only changes the tail of the handle. Resizing
        // may move the bytes, which is why h->data is read again afterwards.
        ASSERT_NE(mizar::hardware::surface::SurfaceSetHandleSize(h, uint32_t(10 + n)), nullptr);
        std::memcpy(h->data + 10, c.name, size_t(n));
        // The length in the descriptor has to follow the new name, because the name has no
        // terminator in the handle.
        d.name_length = n;
        ASSERT_EQ(hs::SetSurfaceElementText(&d, 4), 0);
        EXPECT_EQ(Data(4), c.stored);
    }
    hs::ReleaseSurfaceMessage(&d);

    // A module's descriptor that points outside the bytes is refused.
    for (int mode : {1, 2, 3}) {
        SCOPED_TRACE(mode);
        st->prepare_mode = mode;
        hs::SurfaceMessageDescriptor bad{};
        // A refused prepare leaves the handle null, so the caller has nothing to release. The
        // serializer builds on the same preparation and must give up as well.
        EXPECT_EQ(hs::PrepareSurfaceMessage(&bad, 4), 0);
        EXPECT_EQ(bad.handle, nullptr);
        EXPECT_EQ(hs::SerializeSurfaceElement(4), nullptr);
    }
    st->prepare_mode = 0;
}

TEST_F(TransferTest, RecordsHoldTheirFieldsAndAreCheckedWhenReadBack) {
    // Only a four-character name: the 13-byte header, its length, the name and the closing 0.
    Handle name = mizar::app::HandleAlloc(4);
    std::memcpy(name->data, "Abcd", 4);
    hs::SurfaceMessageDescriptor d{};
    d.handle = name;
    // With no element, no message bytes and an empty comment, the record has no label, data or
    // comment block; the size of 19 bytes checked below proves it.
    d.element = -1;
    d.size = 0;
    d.name_offset = 0;
    d.name_length = 4;
    d.module_type = kType;
    d.comment = "";
    Handle bare = hs::BuildSurfaceRecord(&d);
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(mizar::app::HandleGetSize(bare), 13u + 1 + 4 + 1);
    EXPECT_EQ(bare->data[hs::srec::kVersion], 1);
    EXPECT_EQ(bare->data[hs::srec::kName], 4);
    // A descriptor whose name lies outside its handle is not copied from.
    d.name_offset = 2;
    // Offset 2 plus length 4 reaches byte 6 of a 4-byte handle. The record is still built, with a
    // name length of 0 and no name bytes, which makes 15 bytes.
    Handle refused = hs::BuildSurfaceRecord(&d);
    ASSERT_NE(refused, nullptr);
    EXPECT_EQ(mizar::app::HandleGetSize(refused), 13u + 1 + 1);
    // A wrong name costs the name alone, but a wrong message size refuses the whole record, so
    // this call leaves nothing to free.
    d.size = 10;
    EXPECT_EQ(hs::BuildSurfaceRecord(&d), nullptr) << "a message larger than its handle";
    mizar::app::HandleFree(refused);
    mizar::app::HandleFree(name);

    // A whole element: name, data with its checksum and the element's label.
    Fill(4, "ABCDStrg  \x01\x02\x03\x04\x05\x06");
    Handle r = hs::SerializeSurfaceElement(4);
    ASSERT_NE(r, nullptr);
    const uint32_t size = mizar::app::HandleGetSize(r);
    hs::SurfaceRecordView v;
    ASSERT_EQ(hs::ReadSurfaceRecord(r->data, size, &v), hs::kRecordOk);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(v.name), v.name_length), "Strg");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(v.data), v.data_length),
              "ABCD\x01\x02\x03\x04\x05\x06");
    // The sum covers the ten data bytes without the name: 65 + 66 + 67 + 68 = 266, plus 1 to 6 =
    // 21, gives 287. That is more than one byte can hold, so a checksum cut to 8 bits would fail
    // here.
    EXPECT_EQ(v.checksum, 'A' + 'B' + 'C' + 'D' + 21);
    EXPECT_EQ(v.module_type, kType);
    EXPECT_EQ(v.comment, nullptr);
    // Element 4 is the fifth of its row, and its label counts from one.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(v.label), v.label_length), "A5");
    EXPECT_EQ(bare->data[0], 0);

    std::vector<uint8_t> good(r->data, r->data + size);
    // The view points into the record instead of copying, so the difference of the pointers is the
    // offset of the data. For the same reason r must stay allocated as long as v is used.
    const size_t data_at = size_t(v.data - r->data);
    // Each case damages one place of a good record and names the result the reader must give. In
    // the first, the 'C' at data offset 2 becomes 'x', so the sum grows from 287 to 340 and no
    // longer matches.
    struct Bad {
        const char* what;
        size_t at;
        int value; // -1: cut the record at `at`
        int32_t result;
    } bad[] = {
        {"a data byte changed", data_at + 2, 'x', hs::kRecordBadChecksum},
        {"cut inside its data", data_at + 3, -1, hs::kRecordTooShort},
        {"without its closing 0", size - 1, -1, hs::kRecordTooShort},
        {"another version", hs::srec::kVersion, 2, hs::kRecordBadVersion},
        {"a name longer than the block", hs::srec::kName, 0x7F, hs::kRecordTooShort},
        {"a length of five groups", hs::srec::kName, 0xFF, hs::kRecordBadLength},
        {"an unknown tag", data_at - 2, 9, hs::kRecordBadTag},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.what);
        // Every case starts from an undamaged copy, so the errors don't add up.
        std::vector<uint8_t> bytes = good;
        if (b.value < 0) {
            bytes.resize(b.at);
        } else {
            bytes[b.at] = uint8_t(b.value);
            // The overlong length needs five bytes of 0xFF in a row. The 0x7F of the case before
            // is a complete length of 127 in one byte and fails because the record is shorter than
            // that.
            if (b.value == 0xFF)
                for (size_t i = 1; i < 5; ++i)
                    bytes[b.at + i] = 0xFF;
        }
        // The reader accepts a null view, so a record can be checked without taking its fields.
        EXPECT_EQ(hs::ReadSurfaceRecord(bytes.data(), uint32_t(bytes.size()), nullptr), b.result);
    }
    mizar::app::HandleFree(r);
    mizar::app::HandleFree(bare);
}

// A template item packs its kind into the top two bits of its second field and a count into the
// lower six. The test sizes and fills a numbered block, a plain copy, zeros, an item that yields
// nothing and a group, and then uses templates as the module's answer for initial data.
TEST_F(TransferTest, TemplatesFillNumberedBlocksGroupsAndZeros) {
    static const uint8_t source[4] = {1, 2, 3, 4};
    // Four source bytes are copied per round. Bytes 1 and 3 grow by one each time, running 2, 3, 4
    // and 4, 5, 6, while bytes 0 and 2 stay as they are.
    static const hs::SurfaceNumberedBlock numbered = {4, 2, source, 1};
    static const hs::SurfaceTemplateItem kind2 = {&numbered, uint8_t(2 << 6 | 1), 3};
    // Three rounds of four bytes.
    ASSERT_EQ(hs::SurfaceTemplateSize(&kind2), 12);
    uint8_t out[12] = {};
    EXPECT_EQ(hs::FillSurfaceTemplate(&kind2, out, sizeof out), out + 12);
    const uint8_t want[12] = {1, 2, 3, 4, 1, 3, 3, 5, 1, 4, 3, 6};
    EXPECT_EQ(std::memcmp(out, want, 12), 0);
    EXPECT_EQ(hs::FillSurfaceTemplate(&kind2, out, 11), nullptr) << "no room for it";

    static const uint8_t head[2] = {0xAA, 0xBB};
    static const hs::SurfaceTemplateItem parts[3] = {
        {head, 2, 2},                      // AA BB AA BB
        {nullptr, 1, 3},                   // 00 00 00
        {nullptr, uint8_t(3 << 6 | 5), 9}, // nothing
    };
    // The group runs twice over its three parts: 2 x (4 + 3 + 0) = 14 bytes.
    static const hs::SurfaceTemplateItem group = {parts, uint8_t(1 << 6 | 2), 3};
    ASSERT_EQ(hs::SurfaceTemplateSize(&group), 14);
    uint8_t g[14];
    // The buffer is filled with a value that appears nowhere in the result, so the zeros found
    // later must have been written by the fill.
    std::memset(g, 0x55, sizeof g);
    ASSERT_EQ(hs::FillSurfaceTemplate(&group, g, sizeof g), g + 14);
    const uint8_t gwant[14] = {0xAA, 0xBB, 0xAA, 0xBB, 0, 0, 0, 0xAA, 0xBB, 0xAA, 0xBB, 0, 0, 0};
    EXPECT_EQ(std::memcmp(g, gwant, 14), 0);

    // A group that contains itself, and a numbered block whose counter is wider than its copy.
    static hs::SurfaceTemplateItem loop = {nullptr, uint8_t(1 << 6 | 1), 1};
    // Following this pointer would go round without end, so the size must come back as -1 and the
    // fill as null instead of recursing until the stack is used up.
    loop.pointer = &loop;
    EXPECT_EQ(hs::SurfaceTemplateSize(&loop), -1);
    EXPECT_EQ(hs::FillSurfaceTemplate(&loop, g, sizeof g), nullptr);
    // A counter of 4 on a copy of 2 bytes would count outside the copied block, so the item has no
    // valid size.
    static const hs::SurfaceNumberedBlock wide = {2, 4, source, 1};
    static const hs::SurfaceTemplateItem bad = {&wide, uint8_t(2 << 6 | 1), 1};
    EXPECT_EQ(hs::SurfaceTemplateSize(&bad), -1);

    static const hs::SurfaceTemplateItem twenty = {nullptr, 20, 1};
    // Initial element data from the module's answer.
    struct Case {
        const char* what;
        // One word carries three meanings: 0 asks for nothing, a negative number -n asks for n
        // zero bytes, and other values are the address of a template.
        intptr_t answer;
        int32_t result;
        int32_t size; // -1: no data
    } cases[] = {
        {"nothing to do", 0, 0, -1},
        {"zeros", -12, 1, 12},
        {"a template", reinterpret_cast<intptr_t>(&kind2), 1, 12},
        {"a group of 14 bytes", reinterpret_cast<intptr_t>(&group), 1, 14},
        {"a template larger than a patch", reinterpret_cast<intptr_t>(&twenty), 0, -1},
        {"a template that contains itself", reinterpret_cast<intptr_t>(&loop), 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Data left by the case before would hide a refusal, so the element starts empty and -1
        // means that this case made nothing.
        hs::DeleteSurfaceElementData(5);
        st->data_answer = c.answer;
        EXPECT_EQ(hs::InitSurfaceElementData(5), c.result);
        EXPECT_EQ(hs::GetSurfaceElementDataSize(5), c.size);
    }
    st->data_answer = reinterpret_cast<intptr_t>(&kind2);
    ASSERT_EQ(hs::InitSurfaceElementData(6), 1);
    EXPECT_EQ(Data(6), std::string(reinterpret_cast<const char*>(want), 12));
    EXPECT_TRUE(Flags(6) & hs::kElemPending) << "initialised data is sent";
}

TEST_F(TransferTest, TheSurfaceClipboardPutsGetsStashesAndGoesStale) {
    // Index -1 asks for the number of slots; indexes from 0 up ask for the handle in a slot, with
    // 0 for an empty slot or one past the end.
    EXPECT_EQ(hs::GetSurfaceClipboard(-1), 0);
    EXPECT_EQ(hs::IsSurfaceClipboardStale(), 1) << "no slots";
    // The arguments are the kind, the source and the number of empty slots. The source 7 serves
    // below to tell this clipboard from the one that replaces it.
    ASSERT_EQ(hs::ResetSurfaceClipboard(hs::kClipKindElements, 7, 3), 1);
    EXPECT_EQ(hs::GetSurfaceClipboard(-1), 3);
    EXPECT_EQ(hs::GetSurfaceClipboard(1), 0);
    Handle src = mizar::app::HandleAlloc(6);
    std::memcpy(src->data, "abcdef", 6);
    // The clock is moved by hand, so the reset, the puts and the later copy elsewhere lie at three
    // different times.
    surfacetest::Now() += 10;
    // Offset 2 and length 3 store a copy of "cde" in slot 1; src itself stays with the caller.
    Handle part = hs::PutSurfaceClipboard(1, src, 2, 3);
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(part->data), 3), "cde");
    Handle rest = hs::PutSurfaceClipboard(-1, src, 4, -1); // the next slot behind the last
    ASSERT_NE(rest, nullptr);
    EXPECT_EQ(hs::GetSurfaceClipboard(-1), 4);
    EXPECT_EQ(hs::GetSurfaceClipboard(3), reinterpret_cast<intptr_t>(rest));
    // Offset -1 hands over the handle itself instead of copying from it. From here on the
    // clipboard owns src, so the test must not free it.
    EXPECT_EQ(hs::PutSurfaceClipboard(0, src, -1, 0), src) << "taken over";
    EXPECT_EQ(hs::GetSurfaceClipboard(9), 0);
    EXPECT_EQ(hs::IsSurfaceClipboardStale(), 0);
    // Another copy to the system clipboard makes ours stale.
    surfacetest::Now() += 10;
    mizar::gui::SetClipboardText("elsewhere");
    EXPECT_EQ(hs::IsSurfaceClipboardStale(), 1);

    hs::StashSurfaceClipboard();
    EXPECT_EQ(hs::GetSurfaceClipboard(-1), 0);
    // A different clipboard is set up in between, so the restore has to replace it, not merely
    // fill an empty one. Source 7 and the same handle in slot 1 show that the stashed contents
    // came back, not a copy of them.
    hs::ResetSurfaceClipboard(hs::kClipKindElements, 8, 1);
    hs::RestoreSurfaceClipboard();
    EXPECT_EQ(hs::SurfaceClipboard().kind, hs::kClipKindElements);
    EXPECT_EQ(hs::SurfaceClipboard().source, 7);
    EXPECT_EQ(hs::GetSurfaceClipboard(1), reinterpret_cast<intptr_t>(part));
    hs::ClearSurfaceClipboard();
    EXPECT_EQ(hs::GetSurfaceClipboard(-1), 0);
    EXPECT_EQ(hs::SurfaceClipboard().kind, hs::kClipKindNone);
    // Modules reach the same record and services through the host table.
    EXPECT_EQ(hs::SurfaceHostTable[hs::HostSlot(298)], &hs::SurfaceClipboard());
    // The slot is an untyped pointer; the cast must repeat the function's exact signature, since
    // the compiler can't check it.
    auto get = reinterpret_cast<intptr_t (*)(int32_t)>(hs::SurfaceHostTable[hs::HostSlot(302)]);
    EXPECT_EQ(get(-1), 0);
}

TEST_F(TransferTest, CutCopyClearAndInitializeOnThreeSelectedElements) {
    Fill(1, "....One   ......");
    Fill(2, "....Two   ......");
    Fill(3, "....Three ......");
    Fill(4, "....Four  ......");
    hs::SelectAllSurfaceElements(0);
    // The argument 0x100 asks whether the command is available and carries nothing out: 0 with no
    // selection, 1 with one. With 0 the command runs and returns the number of elements it
    // handled.
    EXPECT_EQ(hs::CopySurfaceElements(0x100), 0);
    EXPECT_EQ(hs::CutSurfaceElements(0x100), 0);
    EXPECT_EQ(hs::ClearSurfaceElementsCommand(0x100), 0);
    EXPECT_EQ(hs::InitializeSurfaceElements(0x100), 0);
    // The arguments are the first element, how many, and on or off: elements 1, 2 and 3.
    hs::SetSurfaceElementSelection(1, 3, 1);
    EXPECT_EQ(hs::CopySurfaceElements(0x100), 1);

    EXPECT_EQ(hs::CopySurfaceElements(0), 3);
    // The text copy keeps the full six-byte name fields, blanks included, with a line end after
    // each.
    EXPECT_EQ(mizar::gui::ClipboardText(), "One   \r\nTwo   \r\nThree \r\n");
    // There is one slot for each element of the device, 64 + 12 = 76, and the slot index is the
    // element index. Elements that were not selected leave their slots empty.
    EXPECT_EQ(hs::GetSurfaceClipboard(-1), 76);
    for (int k : {1, 2, 3}) {
        Handle r = reinterpret_cast<Handle>(hs::GetSurfaceClipboard(k));
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->data[hs::srec::kFlags], hs::srec::kCopied);
    }
    EXPECT_EQ(hs::GetSurfaceClipboard(4), 0);

    // Cut: copied, then cleared; the module's clear entry is asked once per element.
    EXPECT_EQ(hs::CutSurfaceElements(0), 3);
    EXPECT_EQ(st->clear_calls, 3);
    for (int k : {1, 2, 3})
        EXPECT_EQ(hs::GetSurfaceElementDataSize(k), -1);
    EXPECT_EQ(Data(4), "....Four  ......");
    EXPECT_EQ(hs::GetSurfaceClipboard(-1), 76);
    EXPECT_EQ(AlertsWith("Clear Entries in Device"), 0) << "these runs do not ask";

    // Initialize the three from the module's template (here: zeros), in one undo step.
    EXPECT_FALSE(Flags(2) & hs::kElemSelected) << "a cleared entry is no longer selected";
    // The cut took the selection away with the data, so the three elements have to be selected
    // again before Initialize.
    hs::SetSurfaceElementSelection(1, 3, 1);
    // The hooks capture nothing and can reach these counters because they are static. They are
    // zeroed by hand because a static keeps its value when the test is repeated in one process.
    static int begun = 0, recorded = 0;
    begun = recorded = 0;
    hs::SurfaceUndoHookSet().begin = [](const char* name) { begun += std::strcmp(name, "Initialize") == 0; };
    hs::SurfaceUndoHookSet().record_element = [](int32_t) { ++recorded; };
    st->data_answer = -16;
    EXPECT_EQ(hs::InitializeSurfaceElements(0x100), 1);
    EXPECT_EQ(hs::InitializeSurfaceElements(0), 3);
    // The availability query above opened no undo step; the one step comes from the run that did
    // the work.
    EXPECT_EQ(begun, 1);
    EXPECT_EQ(recorded, 3);
    EXPECT_EQ(Data(2), std::string(16, '\0'));
    // A read-only element is left out.
    uint8_t* e = hs::GetSurfaceElement(2);
    mizar::platform::put_le16(e, uint16_t(mizar::platform::le16(e) | hs::kElemReadOnly));
    // The data is removed first, so the -1 below proves that Initialize passed over this element.
    hs::DeleteSurfaceElementData(2);
    EXPECT_EQ(hs::InitializeSurfaceElements(0), 2);
    EXPECT_EQ(hs::GetSurfaceElementDataSize(2), -1);

    // Clear of the selection; an element with all four exclusion bits is never taken.
    mizar::platform::put_le16(e, uint16_t(mizar::platform::le16(e) | 0x0360));
    // Four bytes differ from the 16 of its neighbours, so the check shows that this very data is
    // still there after the clear.
    ASSERT_NE(hs::SetSurfaceElementDataSize(2, 4), nullptr);
    hs::ClearSurfaceElementsCommand(0);
    EXPECT_EQ(hs::GetSurfaceElementDataSize(1), -1);
    EXPECT_EQ(hs::GetSurfaceElementDataSize(2), 4);
    EXPECT_EQ(hs::GetSurfaceElementDataSize(3), -1);
    // The hooks are shared by the whole process, so the counting ones must not stay behind.
    hs::SurfaceUndoHookSet() = hs::SurfaceUndoHooks{};
}

TEST_F(TransferTest, ClearClosesTheGapTheModuleAsksForAndClampsItsAnswer) {
    const char* names[6] = {"....A     ......", "....B     ......", "....C     ......",
                            "....D     ......", "....E     ......", "....F     ......"};
    // Writes the six names to elements 10 to 15. It is a lambda because the last part of the test
    // needs the same start again after the data has been moved and deleted.
    auto fill_all = [&] {
        for (int k = 0; k < 6; ++k)
            Fill(10 + k, names[k]);
    };
    fill_all();
    hs::SelectAllSurfaceElements(0);
    hs::SetSurfaceElementSelection(11, 1, 1);
    st->clear_answer = 3; // r = 14: elements 12 and 13 move down, 13 ends empty
    hs::ClearSurfaceElements(hs::kFilterSelected);
    EXPECT_EQ(Data(10), names[0]);
    // Element 11 now holds what was in 12, and 12 what was in 13. Element 14 lies at the end of
    // the range and stays where it was.
    EXPECT_EQ(Data(11), names[2]);
    EXPECT_EQ(Data(12), names[3]);
    EXPECT_EQ(Data(13), "-");
    EXPECT_EQ(Data(14), names[4]);
    EXPECT_FALSE(Flags(13) & hs::kElemSelected);
    // The moved record at 11 took its neighbour's flags: no longer selected, so the walk ends.
    EXPECT_EQ(st->clear_calls, 1);

    // An answer beyond the element count moves no record from outside the device.
    for (int k = 0; k < 76; ++k)
        hs::DeleteSurfaceElementData(k);
    // Elements 74 and 75 are the last two of the 76, so a move that ran past the end would bring
    // foreign bytes into them.
    Fill(74, names[0]);
    Fill(75, names[1]);
    hs::SelectAllSurfaceElements(0);
    hs::SetSurfaceElementSelection(74, 1, 1);
    // 74 + 1000 must be limited to 76. Then one record, 75, moves down to 74 and 75 ends empty.
    st->clear_answer = 1000;
    st->clear_calls = 0;
    hs::ClearSurfaceElements(hs::kFilterSelected);
    EXPECT_EQ(Data(74), names[1]);
    EXPECT_EQ(Data(75), "-");

    // -2 stops the walk at once; other negative answers go on.
    fill_all();
    hs::SelectAllSurfaceElements(0);
    hs::SetSurfaceElementSelection(10, 3, 1);
    st->clear_answer = -2;
    st->clear_calls = 0;
    hs::ClearSurfaceElements(hs::kFilterSelected);
    EXPECT_EQ(st->clear_calls, 1);
    // The walk ended at element 10, so 11 was not reached and keeps its data.
    EXPECT_EQ(Data(11), names[1]);
    // The selection from above still stands, so the same elements are walked again, this time to
    // the end.
    st->clear_answer = -1;
    hs::ClearSurfaceElements(hs::kFilterSelected);
    EXPECT_EQ(Data(11), "-");
    EXPECT_EQ(Data(12), "-");
}

TEST_F(TransferTest, ClearingEntriesOfAnAskingRunAsksOnceAndPassesTheAnswer) {
    Handle d = AddDevice(kType, 0); // elements 0 and 1 belong to a run that asks
    hs::SelectSurfaceDevice(d);
    for (int k = 0; k < 3; ++k)
        ASSERT_NE(hs::SetSurfaceElementDataSize(k, 16), nullptr);
    hs::SelectAllSurfaceElements(1);
    // The answer is queued before the command runs. Answer 2 must reach the module as
    // clear_in_device = 1 for the run, although the question is put just once for three elements.
    mizar::app::AlertTestAnswers({2});
    st->clear_calls = 0;
    hs::ClearSurfaceElementsCommand(0);
    EXPECT_EQ(AlertsWith("Clear Entries in Device as well?"), 1);
    EXPECT_EQ(st->clear_calls, 3);
    EXPECT_EQ(st->clear_in_device, 1);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(hs::GetSurfaceElementDataSize(k), -1);
}

} // namespace

namespace {

// The surfaces' value formats as the panel engine asks for them (codes 1024 and up), and the
// small panel services beside them.
TEST_F(TransferTest, ValueFormatsAndPanelServices) {
    struct Case {
        // The codes decide how a value reads: 1031 and 1032 both show 60 as a C of octave 3 but
        // space it differently, and 1042 shows -1 as "All" and 12 as a number.
        int32_t value, code;
        const char* text;
    } cases[] = {
        {60, 1031, " C3"}, {60, 1032, " C 3"},    {7, 1040, "  7"},
        {-1, 1042, "All"}, {12, 1042, "  12"},    {5, 1050, "exprint"},
        {0, 1088, "v0"},   {1234, 1100, "v1234"}, {0, 1041, "All"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        std::string text;
        hs::FormatSurfaceValue(c.value, c.code, &text);
        EXPECT_EQ(text, c.text);
    }
    // The two calls are those for codes 1088 and 1100; the other codes are formatted without the
    // module.
    EXPECT_EQ(st->format_calls, 2) << "the module is asked for its codes, the value 0 included";
    char buffer[64] = {};
    // The panel engine's own entry reaches the same module and writes into the caller's buffer,
    // whose size goes with it.
    EXPECT_EQ(mizar::hardware::DeviceFormatValue(3, 1089, buffer, sizeof buffer), 1u << 26);
    EXPECT_STREQ(buffer, "v3");

    // The call returns the end of the digits, and the text is taken up to there without relying on
    // a terminator. The argument 3 gives four digits, so 42 becomes "0042".
    char* end = hs::NumberZeroFilled(buffer, 42, 3);
    EXPECT_EQ(std::string(buffer, end), "0042");

    // The eight directions are numbered in turn from (0, -10) through (10, 0) = 2 and (0, 10) = 4.
    // A small sideways part doesn't make a diagonal: (2, -10) is still 0 and (10, 2) still 2.
    struct Direction {
        int32_t dx, dy;
        int direction;
    } directions[] = {{0, -10, 0},  {10, -10, 1}, {10, 0, 2},    {10, 10, 3}, {0, 10, 4},
                      {-10, 10, 5}, {-10, 0, 6},  {-10, -10, 7}, {2, -10, 0}, {10, 2, 2}};
    for (const Direction& d : directions)
        EXPECT_EQ(hs::ConnectionDragDirection(d.dx, d.dy), d.direction) << d.dx << "," << d.dy;

    uint8_t* p = hs::SurfaceWindowParameters();
    // A byte is changed first, so that the 0 afterwards comes from the reset and not from a block
    // that was zero anyway.
    p[100] = 7;
    hs::ResetWindowParameters();
    EXPECT_EQ(p[100], 0);
    EXPECT_EQ(mizar::platform::le16(p), 0x8001);
    EXPECT_EQ(hs::SurfaceHostTable[hs::HostSlot(264)], p);
    EXPECT_EQ(hs::SurfaceHostTable[hs::HostSlot(226)], &hs::SurfaceStatusOutputWord());
}

} // namespace

namespace {

// The file asker is a function without arguments, so the path it returns has to come from a
// variable outside it. An empty path stands for a cancelled choice.
std::string g_asked_path;
std::string asked_path() {
    return g_asked_path;
}

// "Load and transmit File...": only ".MID" and ".SYX" files are played into the devices, and the
// surface clipboard survives the import.
TEST_F(TransferTest, LoadAndTransmitTakesMidiAndSysExFilesAndKeepsTheClipboard) {
    hs::SetSurfaceFileAsker(&asked_path);
    g_asked_path.clear();
    EXPECT_EQ(hs::LoadAndTransmitFile(0), 0) << "nothing chosen";
    const std::string dir = testing::TempDir();
    g_asked_path = dir + "notes.txt";
    // The file is not created here: its ending alone is enough for the refusal, and nothing
    // reaches the device.
    EXPECT_EQ(hs::LoadAndTransmitFile(0), -1);
    EXPECT_EQ(st->inputs, 0);

    Fill(1, "....One   ......");
    hs::SelectAllSurfaceElements(0);
    hs::SetSurfaceElementSelection(1, 1, 1);
    ASSERT_EQ(hs::CopySurfaceElementsToClipboard(hs::kFilterSelected), 1);
    // The handle's address is kept, so that the check after the import can tell the same record
    // from an equal copy.
    const intptr_t record = hs::GetSurfaceClipboard(1);

    // The capital ending matches the form the command accepts. The content is one complete system
    // exclusive message, from the start byte 0xF0 to the end byte 0xF7.
    g_asked_path = dir + "dump.SYX";
    const uint8_t sysex[] = {0xF0, 0x00, 0x20, 0x33, 0x01, 0x02, 0xF7};
    FILE* f = std::fopen(g_asked_path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(sysex, 1, sizeof sysex, f);
    std::fclose(f);
    // The argument 1 below turns on an option for this import; the flags are noted first to show
    // that the stored preference doesn't change with it.
    const uint8_t flags = hs::SurfaceGlobalPrefs()[hs::gprefs::kFlags];
    mizar::app::AlertTestAnswers({1, 1, 1});
    hs::LoadAndTransmitFile(1);
    EXPECT_GE(st->inputs, 1) << "the device was offered the message";
    EXPECT_EQ(hs::SurfaceGlobalPrefs()[hs::gprefs::kFlags], flags) << "the option is the import's alone";
    EXPECT_EQ(hs::SurfaceImportFlag(), 0);
    EXPECT_EQ(hs::GetSurfaceClipboard(1), record) << "the import stashed and restored the clipboard";
    std::remove(g_asked_path.c_str());
    // The asker is process-wide, so it is taken out again.
    hs::SetSurfaceFileAsker(nullptr);
}

} // namespace

namespace {

// A module's own texts by key, and the named lists it keeps under "zz".
TEST_F(TransferTest, ModuleTextsAndTheirNamedLists) {
    using mizar::app::MakeTextId;
    EXPECT_STREQ(hs::SurfaceModuleText(MakeTextId(0, 'm', 'a')), "Transfer text");
    EXPECT_STREQ(mizar::app::LookupText(MakeTextId(0, 'm', 'a')), "Transfer text") << "the program's lookup";
    // A type without a module gives a readable placeholder, not null, so callers can display the
    // result as it is.
    EXPECT_STREQ(hs::SurfaceModuleTextForType(0x7E, MakeTextId(0, 'm', 'a')), "Text not found (no Module)");
    auto for_type =
        reinterpret_cast<const char* (*)(int32_t, uint32_t)>(hs::SurfaceHostTable[hs::HostSlot(107)]);
    EXPECT_STREQ(for_type(kType, MakeTextId(0, 'z', 'y')), "after");

    const char* first = hs::FirstSurfaceTextList();
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first, "Colours");
    // The walk takes the pointer returned for the list before and ends with null.
    const char* second = hs::NextSurfaceTextList(first);
    ASSERT_NE(second, nullptr);
    EXPECT_STREQ(second, "Shapes");
    EXPECT_EQ(hs::NextSurfaceTextList(second), nullptr) << "the next key line ends the lists";
    // Lines count from 0, so a list of two lines ends at index 1 and index 2 gives null. An
    // unknown list name gives -1, which differs from a count of 0.
    EXPECT_EQ(hs::SurfaceTextListLineCount("Colours"), 2);
    EXPECT_STREQ(hs::SurfaceTextListLine("Colours", 1), "Green");
    EXPECT_EQ(hs::SurfaceTextListLine("Colours", 2), nullptr);
    EXPECT_STREQ(hs::SurfaceTextListLine("Shapes", 0), "Square");
    EXPECT_EQ(hs::SurfaceTextListLineCount("Sizes"), -1);
    hs::SelectSurfaceDevice(nullptr);
    EXPECT_EQ(hs::FirstSurfaceTextList(), nullptr) << "the default device has no module";
}

// ---- Undo records of the device editor.

// One element changed twice in a step keeps its first data; removing data inside a step keeps
// it there, removing it without undo frees it; undoing a step puts the first data back.
TEST_F(TransferTest, ElementUndoRecordsTheFirstDataOncePerStep) {
    hs::ClearSurfaceUndo();
    Fill(4, "....First ......");
    ASSERT_TRUE(hs::BeginSurfaceUndo("Edit"));
    // The record takes the data as it stands, so it has to come before the change.
    hs::RecordSurfaceElementUndo(4);
    Fill(4, "....Second......");
    // The step already holds the first data of element 4, so this adds nothing. Were "Second"
    // recorded too, the step would hold two actions for one element.
    hs::RecordSurfaceElementUndo(4);
    Fill(4, "....Third ......");
    ASSERT_EQ(hs::NewestSurfaceUndoStep()->actions.size(), 1u);
    hs::RecordSurfaceElementUndo(5); // no data yet: an action that removes what comes
    Fill(5, "....New   ......");
    ASSERT_TRUE(hs::UndoSurfaceStep());
    EXPECT_EQ(Data(4), "....First ......");
    EXPECT_EQ(Data(5), "-");

    ASSERT_TRUE(hs::BeginSurfaceUndo("Clear"));
    // No record call is needed: while a step is open, the removal moves the data into it as the
    // saved copy.
    hs::RemoveSurfaceElementData(4);
    EXPECT_EQ(Data(4), "-");
    ASSERT_EQ(hs::NewestSurfaceUndoStep()->actions.size(), 1u) << "the removed data stays in the step";
    EXPECT_EQ(hs::NewestSurfaceUndoStep()->actions[0].saved->data[4], 'F');
    ASSERT_TRUE(hs::UndoSurfaceStep());
    EXPECT_EQ(Data(4), "....First ......");

    // A restore inside a step records its reverse; with restore-without-undo it frees instead.
    ASSERT_TRUE(hs::BeginSurfaceUndo("Direct"));
    // An action without a saved handle means that the element had no data, so restoring it removes
    // what is there.
    hs::SurfaceUndoAction empty{&hs::RestoreSurfaceElementData, device, nullptr, 4, 0, {}};
    hs::RestoreSurfaceElementData(empty);
    EXPECT_EQ(Data(4), "-");
    EXPECT_EQ(hs::NewestSurfaceUndoStep()->actions.size(), 1u);
    Fill(6, "....Six   ......");
    hs::SurfaceUndoAction gone{&hs::RestoreSurfaceElementData, device, nullptr, 6, 0, {}};
    // The switch is global and has to be turned off right after the call, or later restores would
    // free their data without recording it.
    hs::SurfaceRestoreWithoutUndo() = true;
    hs::RestoreSurfaceElementData(gone);
    hs::SurfaceRestoreWithoutUndo() = false;
    EXPECT_EQ(Data(6), "-");
    EXPECT_EQ(hs::NewestSurfaceUndoStep()->actions.size(), 1u);
    // Initialize records each element into its step (the hooks are the undo records').
    hs::SetSurfaceElementSelection(4, 1, 1);
    Fill(4, "....Init  ......");
    st->data_answer = -16;
    EXPECT_EQ(hs::InitializeSurfaceElements(0), 1);
    EXPECT_EQ(hs::NewestSurfaceUndoStep()->name, "Initialize");
    ASSERT_TRUE(hs::UndoSurfaceStep());
    EXPECT_EQ(Data(4), "....Init  ......");
    // Data a file plays into the device lands in the import's step.
    ASSERT_TRUE(hs::BeginSurfaceUndo("Import"));
    // While this flag is set, changing the size of an element's data records the old data by
    // itself, so there is no record call before the write.
    hs::SurfaceImportFlag() = 1;
    uint8_t* p = hs::SetSurfaceElementDataSize(4, 16);
    ASSERT_NE(p, nullptr);
    std::memcpy(p, "....Played......", 16);
    hs::SurfaceImportFlag() = 0;
    ASSERT_EQ(hs::NewestSurfaceUndoStep()->actions.size(), 1u);
    ASSERT_TRUE(hs::UndoSurfaceStep());
    EXPECT_EQ(Data(4), "....Init  ......");
    // "Direct" is the one step still held: 12 bytes for the step and 16 for the saved data of
    // element 4 make 28, more than the 24 asked for here.
    EXPECT_GT(hs::ClearSurfaceUndo(), 2 * 12) << "the released bytes count the steps and their data";
    EXPECT_EQ(hs::SurfaceUndoDepth(), 0);
}

// A rename records the header; undoing it puts the old name back with the live module link and
// list link; a header field edit records its first change once.
TEST_F(TransferTest, DeviceHeaderUndoKeepsTheLiveModuleLink) {
    hs::ClearSurfaceUndo();
    // The lambda below captures nothing, so it passes the buffer and the finishing routine out
    // through statics.
    static char* buffer = nullptr;
    static void (*finish)() = nullptr;
    // The service keeps what it is given and reports that an entry has begun. The test then does
    // the typing and calls the finishing routine itself. The index -1 asks for the device's name
    // instead of an element's.
    hs::SurfaceWindowServicesSet().begin_text_entry = [](hs::SurfaceWindow&, int32_t k, char* b, int32_t max,
                                                         void (*done)()) {
        EXPECT_EQ(k, -1);
        EXPECT_EQ(max, 31);
        buffer = b;
        finish = done;
        return true;
    };
    ASSERT_EQ(hs::OpenSurfaceDeviceWindow(device), 1);
    const std::string old_name = hs::SurfaceDeviceName(device);
    ASSERT_EQ(hs::RenameSurfaceDevice(), 1);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(std::string(buffer), old_name);
    // The entry keeps to its buffer: 31 characters and the terminator.
    std::memcpy(buffer, "A name much longer than thirty-one characters", 31);
    buffer[31] = 0;
    // The new name takes effect and is recorded here, not when the entry begins.
    finish();
    EXPECT_EQ(hs::SurfaceDeviceName(device), std::string("A name much longer than thirty-"));
    EXPECT_EQ(hs::NewestSurfaceUndoStep()->name, "Rename");

    // The module is bound again meanwhile: the live link survives the undo.
    uint8_t live_module[4];
    std::memcpy(live_module, device->data + hs::devhdr::kModule, 4);
    const uint32_t moved = 0x7654321;
    // An invented value replaces the module link after the rename was recorded. The undo must
    // restore the name from its header copy but keep this newer link, as the copied one may be out
    // of date.
    mizar::platform::put_le32(device->data + hs::devhdr::kModule, moved);
    ASSERT_TRUE(hs::UndoSurfaceStep());
    EXPECT_EQ(hs::SurfaceDeviceName(device), old_name);
    EXPECT_EQ(mizar::platform::le32(device->data + hs::devhdr::kModule), moved);
    // The invented link leads to no module, so the real one has to be back before the device is
    // used again.
    std::memcpy(device->data + hs::devhdr::kModule, live_module, 4);

    // Two changes of one field edit: one "Parameter Change" step with one header copy.
    uint8_t* h = device->data;
    const uint16_t timeout = mizar::platform::le16(h + hs::devhdr::kTimeout);
    for (int step = 1; step <= 2; ++step) {
        const uint16_t before = mizar::platform::le16(h + hs::devhdr::kTimeout);
        mizar::platform::put_le16(h + hs::devhdr::kTimeout, uint16_t(timeout + 100 * step));
        // The field is written first and its old value passed along, so the header copy can be
        // made as it was before the change. The second call finds the step already there, and
        // undoing goes back over both, from +200 to the start.
        hs::ChangeDeviceParameter(device, hs::devhdr::kTimeout, before);
    }
    EXPECT_EQ(mizar::platform::le16(h + hs::devhdr::kTimeout), timeout + 200);
    EXPECT_EQ(hs::NewestSurfaceUndoStep()->name, "Parameter Change");
    EXPECT_EQ(hs::NewestSurfaceUndoStep()->actions.size(), 1u);
    ASSERT_TRUE(hs::UndoSurfaceStep());
    EXPECT_EQ(mizar::platform::le16(h + hs::devhdr::kTimeout), timeout);
    hs::SurfaceWindowServicesSet().begin_text_entry = nullptr;
    hs::ClearSurfaceUndo();
}

// Memory pressure gives up the oldest step but never the only (open) one; the reclaim reaches it.
TEST_F(TransferTest, FreeOldestSurfaceUndoKeepsTheOpenStep) {
    hs::ClearSurfaceUndo();
    Fill(4, "....First ......");
    ASSERT_TRUE(hs::BeginSurfaceUndo("One"));
    hs::RecordSurfaceElementUndo(4);
    EXPECT_EQ(hs::FreeOldestSurfaceUndo(), 0);
    EXPECT_EQ(hs::SurfaceUndoDepth(), 1);
    ASSERT_TRUE(hs::BeginSurfaceUndo("Two"));
    // The older step gives back 12 bytes for itself and 16 for the data of element 4.
    EXPECT_EQ(hs::FreeOldestSurfaceUndo(), 16 + 12);
    EXPECT_EQ(hs::SurfaceUndoDepth(), 1);
    EXPECT_EQ(hs::NewestSurfaceUndoStep()->name, "Two");
    ASSERT_TRUE(hs::BeginSurfaceUndo("Three"));
    // 100 bytes were asked for, but "Three" is now the open step and stays, so the reclaim returns
    // less than was wanted.
    EXPECT_EQ(hs::SurfaceReclaimMemory(100), 12) << "the empty step \"Two\" is what the reclaim gave up";
    EXPECT_EQ(hs::SurfaceUndoDepth(), 1);
    hs::ClearSurfaceUndo();
}

// Modules keep their own records through slots 306 to 309: eight words copied in, found again
// by routine and key (the oldest), restored with the record, their saved handle freed with it.
TEST_F(TransferTest, ModuleUndoRecordsThroughTheHostTable) {
    hs::ClearSurfaceUndo();
    using Add = hs::SurfaceModuleUndoRecord* (*)(const intptr_t*);
    using Find = hs::SurfaceModuleUndoRecord* (*)(intptr_t(*)(hs::SurfaceModuleUndoRecord*), intptr_t);
    using Begin = intptr_t (*)(const char*);
    auto add = reinterpret_cast<Add>(hs::SurfaceHostTable[mizar::hardware::surface::HostSlot(308)]);
    auto find = reinterpret_cast<Find>(hs::SurfaceHostTable[mizar::hardware::surface::HostSlot(309)]);
    auto begin = reinterpret_cast<Begin>(hs::SurfaceHostTable[mizar::hardware::surface::HostSlot(306)]);
    static int restored = 0;
    restored = 0;
    auto routine = [](hs::SurfaceModuleUndoRecord* r) -> intptr_t {
        restored += int(r->word[0]);
        return 1;
    };
    EXPECT_EQ(add(nullptr), nullptr) << "no step is open";
    ASSERT_EQ(begin("Module Edit"), 0);
    Handle saved = mizar::app::HandleAlloc(40);
    // Word 1 is the restoring routine, word 3 the saved handle, word 5 the key and word 6 the
    // first of the module's own values, which the routine adds up.
    const intptr_t words[8] = {
        0, reinterpret_cast<intptr_t>(+routine), 0, reinterpret_cast<intptr_t>(saved), 0, 7, 5, 0};
    hs::SurfaceModuleUndoRecord* first = add(words);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->key, 7);
    hs::SurfaceModuleUndoRecord* second = add(words);
    ASSERT_NE(second, nullptr);
    // Both records were copied from the same words and so name the same handle. One of them must
    // let go of it, or the handle would be freed twice with the step.
    second->saved = 0;
    // New records go in front, so the chain runs from the newest to the oldest and the search has
    // to go on to its last match.
    EXPECT_EQ(second->next, reinterpret_cast<intptr_t>(first));
    EXPECT_EQ(find(+routine, 7), first) << "the oldest";
    EXPECT_EQ(find(+routine, 8), nullptr);
    ASSERT_TRUE(hs::UndoSurfaceStep());
    // Both records ran, each adding its value of 5.
    EXPECT_EQ(restored, 10);
    EXPECT_EQ(hs::SurfaceUndoDepth(), 0);
}

} // namespace
