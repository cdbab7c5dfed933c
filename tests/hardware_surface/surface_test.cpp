// The control-surface host against test modules built for it: module registration and loading,
// device and element records, the memory services and the host table.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/platform/alert.h"
#include "app/platform/handles.h"
#include "hardware/surface/surface.h"
#include "platform/core/byteorder.h"
#include "platform/modules/modules.h"
#include "surface_fixture.h"

namespace {

using namespace mizar;
using namespace mizar::hardware::surface;
using surfacetest::AlertsWith;
using surfacetest::SurfaceTest;
using surfacetest::TmState;

// Runs the surface host against small test modules found by the fixture's scan. Most tests add
// devices by type and model, select one, and then call element functions that act on the current
// device. A module's own counters are read through its TmState, and messages are counted by their
// text, including those the scan has already raised. The last tests look at the host table and let
// a module call back through it.
TEST_F(SurfaceTest, ModulesRegisterInByteOrderOnce) {
    std::vector<std::string> names;
    for (SurfaceModule* m = SurfaceModuleList(); m; m = m->next)
        names.push_back(m->Name());
    // Byte order puts 'B' (0x42) before 'a' (0x61), unlike an alphabetical sort that ignores case.
    EXPECT_EQ(names, (std::vector<std::string>{"B Surface", "a Surface"}));
    // Adding a file that is already listed gives back its existing record.
    EXPECT_EQ(AddSurfaceModuleFile("B Surface.so"), SurfaceModuleList());
    ScanSurfaceModuleFolder(); // a second scan does nothing
    int n = 0;
    for (SurfaceModule* m = SurfaceModuleList(); m; m = m->next)
        ++n;
    EXPECT_EQ(n, 2);
    // The block starts with the type as two hex digits and one flag character; the name follows
    // from the fourth character.
    EXPECT_EQ(SurfaceModuleList()->name_block.substr(0, 3), "21&");
}

TEST_F(SurfaceTest, VersionsOutsideTheRangeAreRefusedAndLeaveTheTypeTable) {
    SurfaceModule* b = SurfaceModuleForType(0x21);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->Name(), "B Surface");              // 0x310 loads
    ASSERT_NE(SurfaceModuleForType(0x22), nullptr); // 0x320 loads
    // The scan met the old and the new file, both of type 0x21.
    EXPECT_EQ(AlertsWith("is outdated"), 1);
    EXPECT_EQ(AlertsWith("is too new"), 1);
    EXPECT_EQ(AlertsWith("Could not load Module"), 1); // only the missing export reports a number
    EXPECT_EQ(AlertsWith("is not a PatchHaven"), 1);
    SurfaceModule fresh;
    // Three blanks stand where type and flags would be, so this record claims no type before it is
    // loaded.
    fresh.name_block = "   Plain Surface";
    EXPECT_EQ(LoadSurfaceModule(&fresh), -2);
    EXPECT_EQ(fresh.status, -1);
    fresh.name_block = "   New Surface";
    EXPECT_EQ(LoadSurfaceModule(&fresh), -1);
    // The refused loads above must not replace the module that already serves this type.
    EXPECT_EQ(SurfaceModuleForType(0x21), b);
    EXPECT_EQ(LoadSurfaceModule(nullptr), -2);
}

TEST_F(SurfaceTest, MissingModuleFileAsksAndAbortGives128) {
    SurfaceModule m;
    m.name_block = "   Nowhere";
    // The answers are used up in order, one for the missing file and one for the failed load.
    app::AlertTestAnswers({1, 1});
    EXPECT_EQ(LoadSurfaceModule(&m), -128);
    EXPECT_EQ(AlertsWith("is not yet installed"), 1);
    // One of these two comes from the fixture's scan, the other from the load above.
    EXPECT_EQ(AlertsWith("Could not load Module"), 2);
    app::AlertTestAnswers({2});
    EXPECT_EQ(LoadSurfaceModule(&m), -1);
}

TEST_F(SurfaceTest, RecordedModuleNamesMustBePlainFileNames) {
    // A name that would lead out of the module folder gives 0, and a type that is not two hex
    // digits gives a negative number. A caller that wants a registered type has to check for a
    // result above 0.
    EXPECT_EQ(RegisterSurfaceModuleName("30 ../B Surface"), 0);
    EXPECT_EQ(RegisterSurfaceModuleName("30 sub/B Surface"), 0);
    EXPECT_EQ(RegisterSurfaceModuleName("30 .."), 0);
    EXPECT_LT(RegisterSurfaceModuleName("3x B Surface"), 0);
    EXPECT_LT(RegisterSurfaceModuleName("g0 B Surface"), 0);
    EXPECT_EQ(RegisterSurfaceModuleName("21 B Surface"), 0); // type taken
    // The third character is a flag and not part of the name. On success the result is the type
    // itself.
    EXPECT_EQ(RegisterSurfaceModuleName("30PB Surface"), 0x30);
    EXPECT_EQ(SurfaceModuleForType(0x30)->flags, 0x02);
}

TEST_F(SurfaceTest, DevicesOfOneModelGetNumberedNames) {
    Handle a = AddDevice(0x21, 0), b = AddDevice(0x21, 0), c = AddDevice(0x21, 0);
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(SurfaceDeviceName(a), "Test Surface");
    EXPECT_EQ(SurfaceDeviceName(b), "Test Surface #2");
    EXPECT_EQ(SurfaceDeviceName(c), "Test Surface #3");
    Handle l1 = AddDevice(0x21, 2), l2 = AddDevice(0x21, 2);
    EXPECT_EQ(SurfaceDeviceName(l1), "A model whose name is long!!!");
    // A long model name gets no number, so two devices can carry the same name. Code that must
    // tell them apart cannot go by the name.
    EXPECT_EQ(SurfaceDeviceName(l2), "A model whose name is long!!!");
    // Positions count from 0 in the order in which the devices were added.
    EXPECT_EQ(SurfaceDeviceIndex(c), 2);
    EXPECT_EQ(SurfaceDeviceAt(1), b);
    EXPECT_EQ(FindSurfaceDeviceByName("Test Surface #2"), b);
    // Records are byte images: the module field is a side-table id, not an address.
    EXPECT_EQ(SurfaceObjectOf(platform::le32(a->data + devhdr::kModule)),
              SurfaceModuleForType(0x21)->modinfo);
    // Model 0 has three elements, and their records follow the header in the same block.
    EXPECT_EQ(app::HandleGetSize(a), kDeviceHeaderBytes + 3 * kElementBytes);
}

TEST_F(SurfaceTest, DeletingTheCurrentDeviceSelectsTheDefault) {
    Handle a = AddDevice(0x21, 0), b = AddDevice(0x22, 0);
    SelectSurfaceDevice(a);
    DeleteSurfaceDevice(b);
    EXPECT_EQ(CurrentSurfaceDevice(), a);
    DeleteSurfaceDevice(a);
    EXPECT_EQ(CurrentSurfaceDevice(), DefaultSurfaceDevice());
    // The default device is current now, yet it is not part of the list, so a walk over the
    // devices does not meet it.
    EXPECT_EQ(SurfaceDeviceListHead(), nullptr);
    // A handle of -1 selects the default device too, without being used as an address.
    EXPECT_EQ(SelectSurfaceDevice(reinterpret_cast<Handle>(intptr_t(-1))), DefaultSurfaceDevice());
}

TEST_F(SurfaceTest, BindingBuildsElementsFromRunsAndResetsOnce) {
    TmState* st = State(0x21);
    Handle d = AddDevice(0x21, 0);
    ASSERT_NE(d, nullptr);
    SelectSurfaceDevice(d);
    EXPECT_EQ(GetSurfaceElement(0)[3], 0);
    EXPECT_EQ(platform::le16(GetSurfaceElement(1)), 0x0008); // run flags masked to 14 bits
    EXPECT_EQ(platform::le16(GetSurfaceElement(2)), 0);
    // Adding and selecting may already have reset the unit, so the count is taken here and
    // compared after the two binds.
    int resets = st->resets;
    BindSurfaceDevice(false);
    BindSurfaceDevice(false);
    EXPECT_EQ(st->resets, resets);
    // The module was asked for its elements once, by the first bind; later binds keep the records,
    // and with them what the user stored.
    EXPECT_EQ(st->element_calls, 1);
}

TEST_F(SurfaceTest, UnloadKeepsTheRecordAndTheNextBindReloads) {
    Handle d = AddDevice(0x21, 0);
    SurfaceModule* m = SurfaceModuleForType(0x21);
    UnloadSurfaceModule(m);
    EXPECT_EQ(m->modinfo, nullptr);
    // Unloading also clears the device's link to the module, which would otherwise point into a
    // library that is gone.
    EXPECT_EQ(DeviceModInfo(d), nullptr);
    EXPECT_EQ(SurfaceModuleForType(0x21), m);
    SelectSurfaceDevice(d);
    // The bind finds the module by the device's type and loads it again.
    EXPECT_NE(BindSurfaceDevice(false), nullptr);
    EXPECT_EQ(DeviceModInfo(d), m->modinfo);
}

TEST_F(SurfaceTest, LoadingAModuleBindsTheDevicesOfItsType) {
    Handle d = AddDevice(0x21, 0);
    SurfaceModule* m = SurfaceModuleForType(0x21);
    UnloadSurfaceModule(m);
    ASSERT_EQ(DeviceModInfo(d), nullptr);
    EXPECT_EQ(LoadSurfaceModule(m), 0);
    // No bind was called here: the load itself went through the devices of its type and linked
    // them.
    EXPECT_EQ(DeviceModInfo(d), m->modinfo);
    EXPECT_EQ(m->modinfo->host_table, SurfaceHostTable);
    // The module gets its own host record as context, so that host calls can tell which module is
    // calling.
    EXPECT_EQ(m->modinfo->host_context, m);
    EXPECT_TRUE(SurfaceSetupPending() & 1);
}

TEST_F(SurfaceTest, ReloadUnloadsFirstOnlyWithTheFullModifierWord) {
    SurfaceModule* m = SurfaceModuleForType(0x21);
    // A mark in the module's own memory. It survives as long as the library stays loaded; a fresh
    // load starts from zero and counts one init.
    State(0x21)->inits = 42;
    SurfaceModifierWord() = 0x0C; // Shift and Ctrl alone: the loaded module stays
    EXPECT_EQ(ReloadSurfaceModuleForType(0x21), m->modinfo);
    EXPECT_EQ(State(0x21)->inits, 42);
    SurfaceModifierWord() = 0x0D; // with bit 0 the word becomes 15: unload and load again
    EXPECT_NE(ReloadSurfaceModuleForType(0x21), nullptr);
    // The state is fetched again because the module was unloaded in between and an earlier pointer
    // may be stale.
    EXPECT_EQ(State(0x21)->inits, 1);
    // The modifier word is shared by the whole layer, so it is put back.
    SurfaceModifierWord() = 0;
    EXPECT_EQ(ReloadSurfaceModuleForType(0x55), nullptr);
}

TEST_F(SurfaceTest, IllegalElementIndexGivesTheNearestRecordOrAZeroedSpare) {
    Handle d = AddDevice(0x21, 0);
    SelectSurfaceDevice(d);
    // The first bad index takes the 2 and the second takes the 1.
    app::AlertTestAnswers({2, 1});
    EXPECT_EQ(GetSurfaceElement(-1), GetSurfaceElement(0));
    // The device has elements 0 to 2, so 3 is brought back to 2 and -1 to 0.
    EXPECT_EQ(GetSurfaceElement(3), GetSurfaceElement(2));
    EXPECT_EQ(AlertsWith("Illegal IINDEX"), 2); // "OK" lets it show again, "No more messages" not
    GetSurfaceElement(9);
    EXPECT_EQ(AlertsWith("Illegal IINDEX"), 2);
    // The default device has no element records: never a pointer into its header.
    SelectSurfaceDevice(nullptr);
    uint8_t* e = GetSurfaceElement(0);
    Handle def = DefaultSurfaceDevice();
    EXPECT_TRUE(e < def->data || e >= def->data + app::HandleGetSize(def));
    EXPECT_EQ(std::memcmp(e, "\0\0\0\0\0\0\0\0", 8), 0);
}

TEST_F(SurfaceTest, ElementDataAndPendingMarks) {
    Handle d = AddDevice(0x21, 0);
    SelectSurfaceDevice(d);
    EXPECT_EQ(MarkSurfaceElementDirty(0), 0); // no data yet
    uint8_t* p = SetSurfaceElementDataSize(0, 10);
    ASSERT_NE(p, nullptr);
    std::memset(p, 7, 10);
    // Asking for the present size leaves the block where it is.
    EXPECT_EQ(SetSurfaceElementDataSize(0, 10), p);
    // Growing may move the block, so the pointer is taken anew. The ten old bytes are kept and the
    // four added ones are zero.
    p = SetSurfaceElementDataSize(0, 14);
    EXPECT_EQ(p[9], 7);
    EXPECT_EQ(p[13], 0);
    EXPECT_EQ(GetSurfaceElementDataSize(0), 14);
    EXPECT_EQ(MarkSurfaceElementDirty(0), 1);
    EXPECT_EQ(MarkSurfaceElementDirty(0), 1);
    // The element was marked twice but is counted once: the counter holds waiting elements, not
    // requests.
    EXPECT_EQ(platform::le16(d->data + devhdr::kSendCount), 1);
    EXPECT_TRUE(DeviceState(d) & kDevElementsPending);
    EXPECT_EQ(AreSurfaceElementsLocal(0, 0), 1);
    MarkSurfaceElementRange(1, 2); // not pending: nothing changes
    EXPECT_EQ(platform::le16(d->data + devhdr::kSendCount), 1);
    // A count that says less than the marks sets the recount flag.
    platform::put_le16(d->data + devhdr::kSendCount, 0);
    MarkSurfaceElementRange(0, 0);
    EXPECT_TRUE(DeviceState(d) & kDevRecount);
    // The range call has already taken the mark off element 0, so the recount finds nothing
    // waiting and clears both flags.
    RecountPendingSurfaceElements();
    EXPECT_EQ(platform::le16(d->data + devhdr::kSendCount), 0);
    EXPECT_FALSE(DeviceState(d) & (kDevRecount | kDevElementsPending));
    DeleteSurfaceElementData(0);
    // No data answers -1, which keeps it apart from a block of size 0.
    EXPECT_EQ(GetSurfaceElementDataSize(0), -1);
}

TEST_F(SurfaceTest, SelectAllSelectsDeselectsAndInvertsEveryElement) {
    Handle d = AddDevice(0x21, 0);
    SelectSurfaceDevice(d);
    auto selected = [&] {
        std::string s;
        for (int k = 0; k < 3; ++k)
            s += (platform::le16(GetSurfaceElement(k)) & kElemSelected) ? '1' : '0';
        return s;
    };
    SetSurfaceElementSelection(1, 1, 1);
    // -1 inverts: with element 1 selected, "010" becomes "101".
    SelectAllSurfaceElements(-1);
    EXPECT_EQ(selected(), "101");
    EXPECT_EQ(FirstSelectedSurfaceElement(), 0);
    EXPECT_EQ(LastSelectedSurfaceElement(), 2);
    SelectAllSurfaceElements(1);
    EXPECT_EQ(selected(), "111");
    EXPECT_EQ(platform::le16(GetSurfaceElement(1)) & ~kElemSelected, 0x0008); // other flags kept
    SelectAllSurfaceElements(0);
    EXPECT_EQ(selected(), "000");
    EXPECT_EQ(FirstSelectedSurfaceElement(), -1);
    // The default device has no element records to walk.
    SelectSurfaceDevice(nullptr);
    Handle def = DefaultSurfaceDevice();
    // A byte copy of the default device, because a write past its missing elements would show up
    // as a change in the block.
    std::string before(reinterpret_cast<char*>(def->data), app::HandleGetSize(def));
    SelectAllSurfaceElements(1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(def->data), app::HandleGetSize(def)), before);
}

TEST_F(SurfaceTest, ServicePassLetsTheModuleSendPendingElements) {
    Handle d = AddDevice(0x21, 0);
    SelectSurfaceDevice(d);
    ASSERT_NE(SetSurfaceElementDataSize(2, 4), nullptr);
    ASSERT_EQ(MarkSurfaceElementDirty(2), 1);
    // With another device current, the service pass has to find and select the waiting device by
    // itself.
    SelectSurfaceDevice(nullptr);
    TmState* st = State(0x21);
    // Cleared so that output from the binding above does not count as output of the pass.
    st->outputs = 0;
    EXPECT_EQ(ServiceSurfaceDevice(), 1);
    EXPECT_GE(st->outputs, 1);
    EXPECT_EQ(platform::le16(d->data + devhdr::kSendCount), 0);
    EXPECT_FALSE(DeviceState(d) & kDevOutputPending);
    EXPECT_EQ(CurrentSurfaceDevice(), DefaultSurfaceDevice()); // the previous device is current again
}

TEST_F(SurfaceTest, VariableLengthNumbersAndTaggedLists) {
    struct Case {
        uint32_t value;
        std::vector<uint8_t> bytes;
    };
    // Seven bits go into a byte, highest group first, and the top bit says that more follow. 200 =
    // 1 * 128 + 72 is written as 0x81 0x48. The values sit on both sides of the points where a
    // byte is added.
    for (const Case& c : std::vector<Case>{{0, {0x00}},
                                           {127, {0x7F}},
                                           {128, {0x81, 0x00}},
                                           {200, {0x81, 0x48}},
                                           {16383, {0xFF, 0x7F}},
                                           {16384, {0x81, 0x80, 0x00}},
                                           {2097151, {0xFF, 0xFF, 0x7F}},
                                           {2097152, {0x81, 0x80, 0x80, 0x00}}}) {
        uint8_t buf[8] = {};
        uint8_t* end = WriteVarLength(buf, c.value);
        EXPECT_EQ(std::vector<uint8_t>(buf, end), c.bytes) << c.value;
        EXPECT_EQ(VarLengthSize(c.value), int(c.bytes.size()));
        EXPECT_EQ(ReadVarLength(buf), c.value);
    }
    const uint8_t list[] = {1, 2, 0xAA, 0xBB, 5, 0x81, 0x00, 0};
    // The result points at the length behind the tag, not at the data. Tag 1 has two data bytes,
    // so the search steps over 1 + 1 + 2 bytes and meets tag 5 at index 4.
    EXPECT_EQ(FindTaggedField(list, 1), list + 1);
    EXPECT_EQ(FindTaggedField(list, 5), list + 5);
    EXPECT_EQ(FindTaggedField(list, 9), nullptr);
}

TEST_F(SurfaceTest, InsertBytesGrowsShrinksAndRefusesBadOffsets) {
    Handle h = SurfaceNewHandle(10);
    // Filled with ones so that inserted zeros can be told from old bytes.
    std::memset(h->data, 1, 10);
    // An offset equal to the size is allowed and appends.
    EXPECT_EQ(SurfaceInsertBytes(h, 10, 5), 1);
    ASSERT_EQ(app::HandleGetSize(h), 15u);
    EXPECT_EQ(std::memcmp(h->data + 10, "\0\0\0\0\0", 5), 0);
    // A negative count removes bytes 5 to 9. The zeros from 10 to 14 move down, which is why byte
    // 9 reads 0 below.
    EXPECT_EQ(SurfaceInsertBytes(h, 5, -5), 1);
    EXPECT_EQ(app::HandleGetSize(h), 10u);
    EXPECT_EQ(h->data[9], 0);
    // The block has 10 bytes again, so 11 lies past the end: the call reports and changes nothing.
    EXPECT_EQ(SurfaceInsertBytes(h, 11, 1), 0);
    EXPECT_EQ(SurfaceInsertBytes(h, 8, -3), 0); // the removal would reach past the end
    EXPECT_EQ(app::HandleGetSize(h), 10u);
    EXPECT_EQ(AlertsWith("Illegal Block Offset"), 2);
    app::HandleFree(h);
}

TEST_F(SurfaceTest, FailedAllocationReportsOnceHalfASecondLater) {
    app::HandleFailNextAllocations(4);
    EXPECT_EQ(SurfaceNewHandle(100), nullptr);
    EXPECT_EQ(SurfaceNewHandle(100), nullptr);
    SurfacePeriodicDriver();
    EXPECT_EQ(AlertsWith("Not enough Memory"), 0);
    // The message waits for 500 ticks, so 499 must still be silent and one more brings it.
    surfacetest::Now() += 499;
    SurfacePeriodicDriver();
    EXPECT_EQ(AlertsWith("Not enough Memory"), 0);
    surfacetest::Now() += 1;
    SurfacePeriodicDriver();
    EXPECT_EQ(AlertsWith("Not enough Memory"), 1);
    SurfacePeriodicDriver();
    // Two failed requests share one message, and a further pass does not repeat it.
    EXPECT_EQ(AlertsWith("Not enough Memory"), 1);
    SurfaceRealtimeBusy() = 1;
    EXPECT_EQ(SurfaceNewHandleClear(4), nullptr); // refused while the matcher runs
    SurfaceRealtimeBusy() = 0;
}

TEST_F(SurfaceTest, ReserveGivenUpComesBackOnTheIdlePass) {
    EXPECT_EQ(SurfaceReserveSize(), 30000u);
    // Modules no device uses go first, the reserve last.
    int32_t last = 0;
    // A call gives up one thing at a time, so several are needed to get to the reserve; the limit
    // of four ends the loop if that does not happen.
    for (int i = 0; i < 4 && !SurfaceReserveGivenUp(); ++i)
        last = SurfaceReclaimMemory(1000);
    EXPECT_EQ(SurfaceModuleList()->modinfo, nullptr);
    // The reserve gives 100 bytes more than the 1000 asked for, which leaves 30000 - 1100 = 28900.
    EXPECT_EQ(last, 1100);
    EXPECT_TRUE(SurfaceReserveGivenUp());
    EXPECT_EQ(SurfaceReserveSize(), 28900u);
    SurfacePeriodicDriver();
    EXPECT_EQ(SurfaceReserveSize(), 30000u);
    EXPECT_FALSE(SurfaceReserveGivenUp());
}

TEST_F(SurfaceTest, HostTableSlotsAreWhereModulesLookForThem) {
    void** t = SurfaceHostTable;
    // These slots are expected to be empty, so a module has to test them before a call.
    for (int k : {25,  54,  56,  103, 104, 105, 133, 138, 139, 150, 151, 152, 157, 162, 171, 180, 182, 187,
                  190, 195, 207, 208, 215, 219, 233, 249, 254, 275, 276, 277, 279, 280, 283, 288, 342})
        EXPECT_EQ(t[HostSlot(k)], nullptr) << k;
    for (int k = 0; k < kHostTableSlots; ++k)
        if (k != 25 && k != 342 && k != 54) (void)t[HostSlot(k)];
    EXPECT_EQ(t[HostSlot(274)], reinterpret_cast<void*>(&GetSurfaceElement));
    // This slot and the next hold the address of the host's variable, not its value. A module
    // reads through it and sees later changes, so the variable must stay in place.
    EXPECT_EQ(t[HostSlot(196)], &CurrentSurfaceDevice());
    EXPECT_EQ(t[HostSlot(217)], &SurfaceDeviceListHead());
    // This constant is an index into the table already and does not go through HostSlot.
    EXPECT_EQ(t[kHostMidiSend], reinterpret_cast<void*>(&SurfaceMidiSend));
    // A later service answers failure rather than being null.
    ASSERT_NE(t[HostSlot(5)], nullptr);
    EXPECT_EQ(reinterpret_cast<intptr_t (*)()>(t[HostSlot(5)])(), 0);
    auto ticks = reinterpret_cast<uint32_t (*)()>(t[HostSlot(20)]);
    uint32_t a = ticks(), b = ticks();
    // The unsigned difference stays correct when the counter wraps between the two calls.
    EXPECT_LT(b - a, 1000u);
}

TEST_F(SurfaceTest, ModuleThroughTheTableSeesTheHostsDevices) {
    Handle a = AddDevice(0x21, 0), b = AddDevice(0x21, 0);
    // The second device is selected so that the current device and the head of the list differ; a
    // module that mixed up the two slots would fail below.
    SelectSurfaceDevice(b);
    auto probe = platform::FindFunction<void (*)()>(SurfaceModuleForType(0x21)->library, "tm_probe");
    ASSERT_NE(probe, nullptr);
    // Runs inside the module, which uses the host table and stores what it finds in its TmState.
    probe();
    TmState* st = State(0x21);
    EXPECT_EQ(st->probe_service, 1);
    EXPECT_EQ(st->probe_current, b);
    EXPECT_EQ(st->probe_head, a);
}

} // namespace
