// The control-surface preferences file: what a quit writes comes back with the next start, in
// either byte order; old, damaged and foreign files load what they can; save levels and alerts.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include "hardware/surface/assignments.h"
#include "hardware/surface/files.h"
#include "hardware/surface/setup.h"
#include "platform/core/byteorder.h"
#include "platform/core/paths.h"
#include "surface_fixture.h"
#include "testsupport/checkout_paths.h"

namespace hs = mizar::hardware::surface;
using mizar::app::Handle;
using surfacetest::AlertsWith;

namespace {

// A file that can't be opened gives an empty string, so callers check for content before they rely
// on it.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}
// The stream is a temporary, so the file is flushed and closed when the statement ends and can be
// read on the next line.
void WriteAll(const std::string& path, const std::string& bytes) {
    mizar::platform::MakeDirectories(mizar::platform::DirectoryOf(path));
    std::ofstream(path, std::ios::binary) << bytes;
}
uint32_t Le32(const std::string& s, size_t at) {
    return mizar::platform::le32(reinterpret_cast<const uint8_t*>(s.data() + at));
}
// Appends the low byte first. A code made by FourCC therefore stands reversed in the file: "SSCF"
// is stored as "FCSS".
void Put32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        s += char(v >> (8 * i));
}

// One chunk without its eight bytes of code and length; the code is the number FourCC gives.
struct Chunk {
    uint32_t code;
    std::string data;
};
// The chunks of a file this layer wrote.
std::vector<Chunk> ChunksOf(const std::string& f) {
    std::vector<Chunk> v;
    // The first 12 bytes are the FORM tag, its length and the type. Chunks follow without padding:
    // one with 11 data bytes moves the position by 19, odd or not.
    for (size_t at = 12; at + 8 <= f.size();) {
        const uint32_t n = Le32(f, at + 4);
        v.push_back({Le32(f, at), f.substr(at + 8, n)});
        at += 8 + n;
    }
    return v;
}
// The reverse of ChunksOf, so a test can take a written file apart, change its chunks and put it
// together again. The FORM length counts the four type bytes and the body, which is the file size
// less 8.
std::string FileOf(const std::vector<Chunk>& chunks) {
    std::string body;
    for (const Chunk& c : chunks) {
        Put32(body, c.code);
        Put32(body, uint32_t(c.data.size()));
        body += c.data;
    }
    std::string f = "MROF";
    Put32(f, uint32_t(4 + body.size()));
    Put32(f, hs::FourCC("SSCF"));
    return f + body;
}

// What a start restores, with devices named by their place in the list.
struct Snapshot {
    std::vector<std::string> devices; // name, ports, element values
    std::vector<std::string> records;
    std::vector<int32_t> rows;
    bool operator==(const Snapshot&) const = default;
};
// Flattens the live layer into plain values that can be compared across two runs. Ids and handles
// differ from run to run, so none may enter the snapshot.
Snapshot Take() {
    Snapshot s;
    for (Handle d = hs::SurfaceDeviceListHead(); d; d = hs::NextSurfaceDevice(d)) {
        std::string e = hs::SurfaceDeviceName(d) + "|" + std::to_string(d->data[hs::devhdr::kOutPort]) + "|" +
                        std::to_string(d->data[hs::devhdr::kInPort]);
        for (int k = 0; k < mizar::platform::le16(d->data + hs::devhdr::kElementCount); ++k) {
            Handle data = hs::ElementDataHandle(d, k);
            // An element without data gives "-", which keeps it apart from one whose data is
            // empty.
            e += "|" +
                 (data ? std::string(reinterpret_cast<char*>(data->data), mizar::app::HandleGetSize(data))
                       : std::string("-"));
        }
        s.devices.push_back(e);
    }
    for (int32_t i = 0; i < hs::AssignmentListCount(); ++i) {
        Handle h = hs::AssignmentAt(i);
        std::string r(reinterpret_cast<char*>(h->data), mizar::app::HandleGetSize(h));
        Handle d = hs::AssignmentDevice(h->data);
        const uint32_t index = d ? hs::SurfaceDeviceIndex(d) : 0xFFFFFFFFu;
        // The device field holds an id of this run only. In the copy it is replaced by the
        // device's place in the list, or 0xFFFFFFFF for none; the live record is not touched.
        std::memcpy(r.data() + hs::asg::kDevice, &index, 4);
        s.records.push_back(r);
    }
    for (int g = 0; g < hs::kSurfaceGroups; ++g)
        for (int k = 0; k < hs::kGroupSettings; ++k)
            s.rows.push_back(hs::GroupSettingsRow(g)[k]);
    return s;
}

// Each Start plays a new run of the program. The home folder made by the base SetUp stays for the
// whole test, so the file written by one ShutdownSurfaceLayer is what the next Start reads.
class SurfacePrefsTest : public surfacetest::SurfaceTest {
protected:
    // The base SetUp calls this through the virtual, so the first initialisation already uses the
    // "files" folder, where module type 0x23 is found.
    std::string Root() override { return std::string(SURFACE_TEST_ROOT) + "/files"; }
    std::string PrefsPath() { return hs::SurfacePrefsFolder() + "Mizar Control Surfaces Preferences.PRF"; }
    // The program's start as far as the surfaces go: the idle driver's first pass reads the file.
    void Start() {
        // The reset comes first, and the group rows are zeroed by hand, so that non-zero settings
        // found after the idle pass come from the file and not from the run before.
        hs::ResetSurfaceLayerForTest();
        for (int g = 0; g < hs::kSurfaceGroups; ++g)
            for (int k = 0; k < hs::kGroupSettings; ++k)
                hs::StoreSurfaceDeviceSetting(g, k, 0);
        hs::SetSurfaceProgramFolder(Root());
        ASSERT_EQ(hs::InitSurfaceSubsystem(), 1);
        hs::SurfacePeriodicDriver();
        ASSERT_TRUE(hs::SurfacePreferencesLoaded());
    }
    // Two devices with names, ports and values, 120 assignments, settings in group rows 0 and 1.
    void Populate(int assignments = 120, bool extras = true) {
        Handle a = AddDevice(0x23, 0), b = AddDevice(0x23, 0);
        ASSERT_TRUE(a && b);
        for (int v = 0; v < 2; ++v) {
            Handle d = v ? b : a;
            // The ports differ between the devices and between output and input (2 and 3, then 3
            // and 4), so an exchange of either would show in the snapshot.
            d->data[hs::devhdr::kOutPort] = uint8_t(2 + v);
            d->data[hs::devhdr::kInPort] = uint8_t(3 + v);
            // SetSurfaceElementDataSize takes no device and works on the selected one, so the
            // selection must come before the element loop.
            hs::SelectSurfaceDevice(d);
            for (int k = 0; k < 4; ++k) {
                uint8_t* p = hs::SetSurfaceElementDataSize(k, 16);
                ASSERT_NE(p, nullptr);
                std::snprintf(reinterpret_cast<char*>(p), 16, "Patch %d-%d", v, k);
            }
        }
        std::strcpy(reinterpret_cast<char*>(b->data + hs::devhdr::kName), "Second Desk");
        if (extras) AddExtras(a);
        for (int i = 0; i < assignments; ++i) {
            uint8_t head[hs::kAssignmentHeadBytes] = {};
            head[hs::asg::kFlags] = 0x80;
            hs::SetAsgClass(head, hs::kClassTrack);
            hs::SetAsgObject(head, int16_t(i));
            // The remainder of i by 3 picks the device: 0 the first, 1 the second, 2 none.
            // Assignment 4 thus belongs to the second device, and 5 is stored with device id 0.
            hs::SetAsgDevice(head, i % 3 == 2 ? 0 : hs::SurfaceIdOf(i % 3 ? b : a));
            hs::SetAsgElement(head, uint32_t(i % 4));
            Handle r = hs::NewAssignment(head);
            const uint8_t message[] = {0xB0, uint8_t(i & 0x7F), 0xF5};
            hs::SetAssignmentItem(r, hs::kItemMessage, message, 3);
            const std::string name = "Fader " + std::to_string(i);
            hs::SetAssignmentItem(r, hs::kItemName, reinterpret_cast<const uint8_t*>(name.data()),
                                  uint32_t(name.size()));
            hs::InsertAssignment(r, -1, false);
        }
        // The records were put into the list one by one; the indexes over them are rebuilt once,
        // after the last.
        hs::RebuildAssignmentIndexes(1);
        // Row 0 gets 100 to 136, row 1 gets 0 down to -36, so the sign of a setting has to survive
        // the file too.
        for (int k = 0; k < hs::kGroupSettings; ++k) {
            hs::StoreSurfaceDeviceSetting(0, k, 100 + k);
            hs::StoreSurfaceDeviceSetting(1, k, -k);
        }
        // At level 4 the data of all elements is written whatever their flags; a lower level would
        // drop some and the snapshots would differ.
        hs::SurfaceGlobalPrefs()[hs::gprefs::kSaveLevel] = 4;
        mizar::platform::put_le16(hs::SurfaceGlobalPrefs() + hs::gprefs::kWaitExtra, 40);
        mizar::app::AlertTestReset(); // the question about a second device of the model
        mizar::app::AlertTestAnswers({});
    }
    // The first device owns a memory block (a 16-byte head and data) and a saved element name.
    void AddExtras(Handle a) {
        // 40 bytes are the 16 of the head and 24 of data; the text is longer and is cut after
        // "first ".
        auto* block = static_cast<uint8_t*>(hs::SurfaceNewPtrClear(40));
        std::memcpy(block + 16, "block data of the first device!", 24);
        mizar::platform::put_le32(block + 4, 0x01020304);
        // Two head fields with different fates: the number at 4 must come back unchanged, the one
        // at 12 must read 0 after the load.
        mizar::platform::put_le16(block + 12, 7);
        // Headers and extra records keep a 32-bit id for an object, not its pointer;
        // SurfaceObjectOf turns it back.
        mizar::platform::put_le32(a->data + hs::devhdr::kBlock, hs::SurfaceIdOf(block));
        // The extra record, like the element data, is looked up in the selected device.
        hs::SelectSurfaceDevice(a);
        uint8_t* extra = hs::GetSurfaceElementExtra(2);
        Handle saved = mizar::app::HandleAlloc(6);
        std::memcpy(saved->data, "Marked", 6);
        mizar::platform::put_le32(extra + 20, hs::SurfaceIdOf(saved));
        // The module's model and type records.
        hs::SurfaceModule* m = hs::SurfaceModuleForType(0x23);
        // In place of the ones its load built.
        hs::HandleArrayTrim(&m->offered, 0);
        // Both arrays are emptied so that the file gets just the one model and one type record set
        // below.
        hs::HandleArrayTrim(&m->model_names, 0);
        // The load check compares from the third byte on, so the leading two bytes are not part of
        // what must come back.
        const uint8_t entry[] = {0x01, 0, 0xB3, 0x10, 0, 0x23, 'T', 'e', 's', 't', 0};
        Handle model = mizar::app::HandleAlloc(sizeof entry);
        std::memcpy(model->data, entry, sizeof entry);
        hs::HandleArraySet(&m->offered, 0, model);
        Handle type = mizar::app::HandleAlloc(6);
        // Six bytes take the terminating zero along, which the string comparison after the load
        // relies on.
        std::memcpy(type->data, "Patch", 6);
        hs::HandleArraySet(&m->model_names, 0, type);
    }
};

// Three runs over the same data: one fills and saves the layer, one loads that file, and one loads
// the same chunks rewritten with the high byte first. All three must give the same snapshot.
TEST_F(SurfacePrefsTest, WhatTheQuitWroteComesBackWithTheNextStart) {
    Start();
    Populate();
    const Snapshot before = Take();
    ASSERT_EQ(before.devices.size(), 2u);
    ASSERT_EQ(before.records.size(), 120u);
    EXPECT_EQ(hs::ShutdownSurfaceLayer(1), 1);
    EXPECT_TRUE(mizar::app::AlertTestLog().empty()); // byte 317 bit 1 clear: no question
    EXPECT_EQ(hs::SurfaceDeviceListHead(), nullptr);

    const std::string file = ReadAll(PrefsPath());
    ASSERT_GT(file.size(), 12u);
    EXPECT_EQ(file.substr(0, 4), "MROF");
    EXPECT_EQ(file.substr(8, 4), "FCSS");
    // The FORM length leaves out the tag and the length field itself, 8 bytes.
    EXPECT_EQ(Le32(file, 4), file.size() - 8);

    Start();
    EXPECT_TRUE(mizar::app::AlertTestLog().empty());
    EXPECT_TRUE(hs::SurfacePrefsComplete());
    const Snapshot after = Take();
    EXPECT_EQ(after.devices, before.devices);
    EXPECT_EQ(after.records, before.records);
    EXPECT_EQ(after.rows, before.rows);
    // The devices are bound again and their records name them as handles.
    Handle first = hs::SurfaceDeviceAt(0);
    EXPECT_NE(hs::DeviceModInfo(first), nullptr);
    // In the file a record names its device by place in the list; after the load it must lead to
    // the new run's handle again.
    EXPECT_EQ(hs::AssignmentDevice(hs::AssignmentAt(0)->data), first);
    EXPECT_EQ(hs::SurfacePreferences().flash_hold, 20);
    EXPECT_EQ(mizar::platform::le16(hs::SurfaceGlobalPrefs() + hs::gprefs::kWaitExtra), 40);
    EXPECT_EQ(hs::SurfaceGlobalPrefs()[hs::gprefs::kSaveLevel], 4);
    auto* block =
        static_cast<uint8_t*>(hs::SurfaceObjectOf(mizar::platform::le32(first->data + hs::devhdr::kBlock)));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(block + 16), 24),
              std::string("block data of the first device!", 24));
    // The first field of the block's head is the id of the data behind it. An id is worthless in a
    // later run, so the load has to fill it in anew.
    EXPECT_EQ(hs::SurfaceObjectOf(mizar::platform::le32(block)), block + 16); // names its data again
    EXPECT_EQ(mizar::platform::le32(block + 4), 0x01020304u);
    EXPECT_EQ(mizar::platform::le16(block + 12), 0);
    hs::SelectSurfaceDevice(first);
    const uint8_t* extra = hs::FindSurfaceElementExtra(2);
    ASSERT_NE(extra, nullptr);
    Handle name = static_cast<Handle>(hs::SurfaceObjectOf(mizar::platform::le32(extra + 20)));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(name->data), mizar::app::HandleGetSize(name)), "Marked");
    hs::SurfaceModule* m = hs::SurfaceModuleForType(0x23);
    // The file's model record takes the place of the entry the module's load built.
    ASSERT_EQ(hs::HandleArrayCount(m->offered), 5);
    Handle model = hs::HandleArrayEntry(m->offered, 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(model->data + 2), mizar::app::HandleGetSize(model) - 2),
              std::string("\xB3\x10\0\x23Test\0", 9));
    ASSERT_GE(hs::HandleArrayCount(m->model_names), 1);
    EXPECT_STREQ(reinterpret_cast<char*>(hs::HandleArrayEntry(m->model_names, 0)->data), "Patch");

    // The same tables written by a big-endian writer.
    std::string big = "FORM";
    auto put_be = [](std::string& s, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            s += char(v >> (24 - 8 * i));
    };
    auto swap16 = [](std::string& d, size_t at) {
        // Chunks of one code can be shorter than the table's furthest offset; a field that doesn't
        // fit whole is passed over.
        if (at + 2 <= d.size()) std::swap(d[at], d[at + 1]);
    };
    auto swap32 = [](std::string& d, size_t at) {
        if (at + 4 > d.size()) return;
        // Swapping the outer and then the inner pair turns 01 02 03 04 into 04 03 02 01.
        std::swap(d[at], d[at + 3]);
        std::swap(d[at + 1], d[at + 2]);
    };
    std::string body;
    // The chunk is taken by value because its data is turned in place.
    for (Chunk c : ChunksOf(file)) {
        std::string& d = c.data;
        // For each code, the first list has the offsets of the 16-bit fields and the second those
        // of the 32-bit ones. Text and single bytes are left out since they have no byte order,
        // and a code that isn't listed keeps its data as it is. A new multi-byte field in one of
        // these chunks needs its offset here.
        const std::map<uint32_t, std::pair<std::vector<int>, std::vector<int>>> lists = {
            {hs::FourCC("GS  "),
             {{0, 2, 4, 6, 8, 10, 12, 160, 162, 164, 166, 168, 170, 314, 318, 320, 322, 328, 6330, 6332},
              {142, 152, 156}}},
            {hs::FourCC("DEV "), {{0, 2, 4, 46, 48, 50, 52, 58, 64, 66, 82, 88, 96, 98}, {}}},
            {hs::FourCC("CICN"), {{12, 14}, {0, 4, 8}}},
            {hs::FourCC("ITNM"), {{0, 2}, {}}},
            {hs::FourCC("ITEM"), {{0, 2}, {}}},
            {hs::FourCC("MODL"), {{0}, {}}},
            {hs::FourCC("FADR"), {{6, 20}, {2, 8, 22, 26}}},
        };
        if (auto it = lists.find(c.code); it != lists.end()) {
            for (int at : it->second.first)
                swap16(d, size_t(at));
            for (int at : it->second.second)
                swap32(d, size_t(at));
        }
        put_be(body, c.code);
        put_be(body, uint32_t(d.size()));
        body += d;
    }
    // With the high byte first the tag and type read forwards, "FORM" and "SSCF"; this is how the
    // file differs at its start from the one checked above.
    put_be(big, uint32_t(4 + body.size()));
    big += "SSCF" + body;
    // The layer is shut down before the file is replaced, so that nothing the quit writes can
    // overwrite the big-endian one.
    EXPECT_EQ(hs::ShutdownSurfaceLayer(0), 1);
    WriteAll(PrefsPath(), big);
    Start();
    EXPECT_TRUE(hs::SurfacePrefsComplete());
    const Snapshot swapped = Take();
    EXPECT_EQ(swapped.devices, before.devices);
    EXPECT_EQ(swapped.records, before.records);
    EXPECT_EQ(swapped.rows, before.rows);
}

// The Setup window's icon places are kept with the preferences, the computer's in the global
// block and each device's in its header, and its view (list or icons) in a chunk of window
// options; a start begins with nothing selected.
TEST_F(SurfacePrefsTest, SetupPlacesAndViewComeBackWithTheNextStart) {
    Start();
    Populate(0, false);
    Handle a = hs::SurfaceDeviceAt(0), b = hs::SurfaceDeviceAt(1);
    // A null item stands for the computer, whose place goes to the global block; a device's goes
    // to its own header.
    hs::PutSetupItemState(nullptr, {266, 16, 1});
    hs::PutSetupItemState(a, {133, 48, 1});
    hs::PutSetupItemState(b, {399, -8, 0});
    hs::SetSetupViewMode(1);
    EXPECT_EQ(hs::ShutdownSurfaceLayer(1), 1);
    // A new run starts with the icons until its file says otherwise.
    hs::SetSetupViewMode(0);
    ASSERT_FALSE(hs::SetupListView());
    // The file holds them as they were, the selection with them.
    std::vector<std::string> states;
    for (const Chunk& c : ChunksOf(ReadAll(PrefsPath())))
        if (c.code == hs::FourCC("GS  ") || c.code == hs::FourCC("DEV "))
            states.push_back(c.data.substr(0, 6));
    // Each state is x, y and flags as 16-bit numbers, low byte first: 266 is 0x010A and gives 0A
    // 01, -8 is 0xFFF8 and gives F8 FF. The global block comes before the devices.
    EXPECT_EQ(states, (std::vector<std::string>{std::string("\x0A\x01\x10\0\x01\0", 6),
                                                std::string("\x85\0\x30\0\x01\0", 6),
                                                std::string("\x8F\x01\xF8\xFF\0\0", 6)}));
    Start();
    const struct {
        Handle item;
        int16_t x, y;
        uint16_t flags;
    } want[] = {
        {nullptr, 266, 16, 0}, {hs::SurfaceDeviceAt(0), 133, 48, 0}, {hs::SurfaceDeviceAt(1), 399, -8, 0}};
    // The flags were saved as 1 for the first two items but must read 0 now: the load clears the
    // selection and keeps the place.
    for (const auto& w : want) {
        const hs::SetupItemState s = hs::GetSetupItemState(w.item);
        EXPECT_EQ(s.x, w.x);
        EXPECT_EQ(s.y, w.y);
        EXPECT_EQ(s.flags, w.flags);
    }
    EXPECT_EQ(mizar::platform::le16(hs::SurfaceGlobalPrefs()), 266);
    EXPECT_TRUE(hs::SetupListView()) << "the list view of the last run";
    // Back to the icons: the next start shows them; a file without the chunk leaves the view alone.
    hs::SetSetupViewMode(0);
    EXPECT_EQ(hs::ShutdownSurfaceLayer(1), 1);
    // The view is set to the opposite of what was saved, so only the file can bring the icons
    // back.
    hs::SetSetupViewMode(1);
    Start();
    EXPECT_FALSE(hs::SetupListView());
    std::vector<Chunk> chunks = ChunksOf(ReadAll(PrefsPath()));
    ASSERT_EQ(chunks.back().code, hs::FourCC("WOPT"));
    EXPECT_EQ(chunks.back().data, std::string("\x0A\0", 2));
    // Without its last chunk the file says nothing about the view. It is written after the
    // shutdown, which would otherwise save the chunk again.
    chunks.pop_back();
    EXPECT_EQ(hs::ShutdownSurfaceLayer(1), 1);
    WriteAll(PrefsPath(), FileOf(chunks));
    hs::SetSetupViewMode(1);
    Start();
    EXPECT_TRUE(hs::SetupListView());
    // The view mode survives the reset in Start, as the check above shows, so it is put back for
    // the tests that follow.
    hs::SetSetupViewMode(0);
}

TEST_F(SurfacePrefsTest, GlobalBlockDefaultsRowsAndOldFiles) {
    Start();
    // Without a file the start's defaults stand: element values of level 3, no question at quit.
    EXPECT_EQ(hs::SurfaceGlobalPrefs()[hs::gprefs::kSaveLevel], 3);
    EXPECT_EQ(hs::SurfaceGlobalPrefs()[hs::gprefs::kQuitFlags] & 0x02, 0);
    // Having no file is a normal first start: the preferences count as known, not as failed.
    EXPECT_TRUE(hs::SurfacePrefsKnown());
    // A zeroed block takes its defaults; 21 rows fill 20.
    std::string gs(hs::kGlobalPrefsBytes, '\0');
    // 769 is 0x0301, stored as 01 03.
    gs[hs::gprefs::kVersion] = char(769 & 0xFF);
    gs[hs::gprefs::kVersion + 1] = char(769 >> 8);
    std::vector<Chunk> chunks = {{hs::FourCC("GS  "), gs}};
    // Row r holds r * 1000 + k, so each value names its place. Row 19 must end with 19036, and the
    // row starting at 20000 has nowhere to go.
    for (int r = 0; r < 21; ++r) {
        std::string row;
        for (int k = 0; k < hs::kGroupSettings; ++k)
            Put32(row, uint32_t(r * 1000 + k));
        chunks.push_back({hs::FourCC("CSGR"), row});
    }
    WriteAll(PrefsPath(), FileOf(chunks));
    Start();
    const uint8_t* g = hs::SurfaceGlobalPrefs();
    EXPECT_EQ(mizar::platform::le16(g + 6332), 200);
    EXPECT_EQ(g[6426], 100);
    EXPECT_EQ(g[6427], 0x3F);
    EXPECT_EQ(mizar::platform::le16(g + 6428), 20);
    EXPECT_EQ(g[6430], 1);
    EXPECT_EQ(mizar::platform::le16(g + 8992), 128);
    EXPECT_EQ(g[8994], 50);
    EXPECT_EQ(g[hs::gprefs::kLayout], 1);
    EXPECT_EQ(hs::GroupSettingsRow(19)[36], 19036);
    EXPECT_EQ(hs::GroupSettingsRow(0)[5], 5);

    // Version 768 without rows: settings 0 to 31 from the block, 32 to 36 cleared.
    gs[hs::gprefs::kVersion] = char(768 & 0xFF);
    gs[hs::gprefs::kVersion + 1] = char(768 >> 8);
    for (int r = 0; r < 20; ++r)
        for (int k = 0; k < 32; ++k) {
            // The added 1 keeps each value above zero, so a setting that was not carried over
            // can't pass for one that was. A row takes 32 * 4 = 128 bytes; row 3, setting 31 holds
            // 332.
            const uint32_t v = uint32_t(r * 100 + k + 1);
            std::memcpy(gs.data() + hs::gprefs::kOldGroupRows + r * 128 + 4 * k, &v, 4);
        }
    WriteAll(PrefsPath(), FileOf({{hs::FourCC("GS  "), gs}}));
    Start();
    for (int r = 0; r < 20; ++r) {
        EXPECT_EQ(hs::GroupSettingsRow(r)[0], r * 100 + 1);
        EXPECT_EQ(hs::GroupSettingsRow(r)[31], r * 100 + 32);
        for (int k = 32; k < 37; ++k)
            EXPECT_EQ(hs::GroupSettingsRow(r)[k], 0);
    }
    EXPECT_TRUE(mizar::app::AlertTestLog().empty());
}

// Builds a file from good chunks and three assignment records, one without a device and two
// damaged, and then adds a chunk that breaks off. Damage inside a record costs only the items it
// hits; a broken chunk marks the whole load as incomplete.
TEST_F(SurfacePrefsTest, DamagedRecordsLoadWhatIsWhole) {
    Start();
    Populate(3);
    EXPECT_EQ(hs::ShutdownSurfaceLayer(0), 1);
    hs::ResetSurfaceLayerForTest();
    // The chunks without their assignments, then records of our own.
    std::vector<Chunk> chunks;
    std::string fadr;
    for (const Chunk& c : ChunksOf(ReadAll(PrefsPath()))) {
        if (c.code == hs::FourCC("FADR")) {
            if (fadr.empty()) fadr = c.data; // the first names device 0
        } else {
            chunks.push_back(c);
        }
    }
    ASSERT_FALSE(fadr.empty());
    std::string none = fadr;
    const uint32_t no_device = 0xFFFFFFFFu;
    // In the file this value means no device; once loaded, the record's device field is 0 and its
    // lookup gives null.
    std::memcpy(none.data() + hs::asg::kDevice, &no_device, 4);
    chunks.push_back({hs::FourCC("FADR"), none});
    // Cut inside its name item: the message item stays, the name goes.
    chunks.push_back({hs::FourCC("FADR"), fadr.substr(0, fadr.size() - 4)});
    // An item length of five continuation bytes stops after four.
    std::string bad_length = fadr.substr(0, hs::kAssignmentHeadBytes) + "\x01\x81\x81\x81\x81\x01xyz";
    chunks.push_back({hs::FourCC("FADR"), bad_length});
    WriteAll(PrefsPath(), FileOf(chunks));
    Start();
    ASSERT_EQ(hs::AssignmentListCount(), 3);
    EXPECT_EQ(hs::AssignmentDevice(hs::AssignmentAt(0)->data), nullptr);
    EXPECT_EQ(hs::AsgDevice(hs::AssignmentAt(0)->data), 0u);
    const uint8_t* data = nullptr;
    uint32_t length = 0;
    EXPECT_TRUE(hs::AssignmentItem(hs::AssignmentAt(1), hs::kItemMessage, &data, &length));
    // The cut name is dropped altogether rather than kept in a shortened form.
    EXPECT_FALSE(hs::AssignmentItem(hs::AssignmentAt(1), hs::kItemName, &data, &length));
    EXPECT_EQ(hs::AssignmentDevice(hs::AssignmentAt(1)->data), hs::SurfaceDeviceAt(0));
    // None of the items survive the bad length: one byte is left behind the head.
    EXPECT_EQ(mizar::app::HandleGetSize(hs::AssignmentAt(2)), hs::kAssignmentHeadBytes + 1);
    EXPECT_TRUE(hs::SurfacePrefsComplete());

    // A chunk past the FORM's end: what came before stays, and the quit asks with "P4".
    std::string f = FileOf(chunks);
    // The chunk claims 5000 bytes and has 60. The FORM length is then set to the real size, so the
    // chunk's own length is the only thing wrong.
    Put32(f, hs::FourCC("FADR"));
    Put32(f, 5000);
    f += std::string(60, '\0');
    const uint32_t form = uint32_t(f.size() - 8);
    std::memcpy(f.data() + 4, &form, 4);
    WriteAll(PrefsPath(), f);
    Start();
    EXPECT_EQ(AlertsWith("Error reading file"), 1);
    EXPECT_EQ(AlertsWith("The Preferences are not loaded completely. Do not save them"), 1);
    EXPECT_FALSE(hs::SurfacePrefsComplete());
    EXPECT_EQ(hs::AssignmentListCount(), 3);
    EXPECT_NE(hs::SurfaceDeviceAt(1), nullptr);
    mizar::app::AlertTestAnswers({1}); // Don't save
    EXPECT_EQ(hs::ShutdownSurfaceLayer(1), 1);
    EXPECT_EQ(AlertsWith("Save them to \"Mizar Control Surfaces Preferences.PRF\" anyway?"), 1);
    // After Don't save the file must be the same byte for byte, so a partial load can't replace
    // the fuller file.
    EXPECT_EQ(ReadAll(PrefsPath()), f);
}

TEST_F(SurfacePrefsTest, EntriesOfAnotherModuleVersionCanBeSkipped) {
    Start();
    Populate(5);
    EXPECT_EQ(hs::ShutdownSurfaceLayer(0), 1);
    // Start can't be used here: the module's version has to be changed after the initialisation
    // has found the module and before the first idle pass reads the file.
    hs::ResetSurfaceLayerForTest();
    hs::SetSurfaceProgramFolder(Root());
    ASSERT_EQ(hs::InitSurfaceSubsystem(), 1);
    hs::SurfaceModule* m = hs::SurfaceModuleForType(0x23);
    ASSERT_TRUE(m && m->modinfo);
    m->modinfo->module_version = 0x0200;
    mizar::app::AlertTestAnswers({2, 2}); // Skip, for each device
    hs::SurfacePeriodicDriver();
    EXPECT_EQ(AlertsWith("have been saved using a different version of Mizar Control Surfaces Module \"Files "
                         "Surface\""),
              2);
    ASSERT_NE(hs::SurfaceDeviceAt(1), nullptr);
    for (int d = 0; d < 2; ++d)
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(hs::ElementDataHandle(hs::SurfaceDeviceAt(d), k), nullptr);
    // Skip concerns the element entries alone. Devices and assignments still load, and the result
    // counts as complete because the user chose it.
    EXPECT_EQ(hs::AssignmentListCount(), 5);
    EXPECT_TRUE(hs::SurfacePrefsComplete());
    m->modinfo->module_version = 0x0100;
}

// Element flags are chosen so that each level adds the next element: level 0 writes no data, level
// 1 element 0, and so on up to all four at level 4.
TEST_F(SurfacePrefsTest, SaveLevelsChooseTheElementsWritten) {
    Start();
    Populate(0, false);
    Handle d = hs::SurfaceDeviceAt(0);
    const uint16_t flags[4] = {0x80, 0x82, 0x200, 0};
    // The element entries follow the device header, 8 bytes each, with the flags in the first two.
    for (int k = 0; k < 4; ++k)
        mizar::platform::put_le16(d->data + hs::kDeviceHeaderBytes + 8 * k, flags[k]);
    // With one device left an element number occurs once per level, so the lists below need no
    // device.
    hs::DeleteSurfaceDevice(hs::SurfaceDeviceAt(1));
    for (int level = 0; level <= 4; ++level) {
        SCOPED_TRACE(level);
        hs::SurfaceGlobalPrefs()[hs::gprefs::kSaveLevel] = uint8_t(level);
        hs::WriteSurfacePreferences();
        std::vector<int> items, names;
        for (const Chunk& c : ChunksOf(ReadAll(PrefsPath()))) {
            // The chunk begins with the element number, low byte first; four elements fit its
            // first byte.
            if (c.code == hs::FourCC("ITEM")) items.push_back(c.data[0]);
            if (c.code == hs::FourCC("ITNM")) names.push_back(c.data[0]);
        }
        std::vector<int> want;
        for (int k = 0; k < level; ++k)
            want.push_back(k);
        EXPECT_EQ(items, want);
        // The others keep their names; the read-only one never gets one.
        for (int n : names)
            EXPECT_NE(n, 2);
        // Level 0 writes no entries at all for a device without extra records.
        EXPECT_EQ(items.size() + names.size(), level == 0 ? 0u : level >= 3 ? 4u : 3u);
    }
}

TEST_F(SurfacePrefsTest, AQuitOntoAFolderThatTakesNothingKeepsThePreviousFile) {
    Start();
    Populate(10);
    EXPECT_EQ(hs::ShutdownSurfaceLayer(1), 1);
    const std::string before = ReadAll(PrefsPath());
    ASSERT_FALSE(before.empty());
    Start();
    hs::AssignmentAt(0)->data[hs::asg::kFlags] ^= 0x40; // something to save
    const std::string folder = hs::SurfacePrefsFolder();
    // The immutable attribute stops even root from creating files in the folder, which plain
    // permissions would not. Where it can't be set the test is skipped.
    if (mizar::test::RunChild({"chattr", "+i", folder}).status != 0) GTEST_SKIP() << "no chattr here";
    mizar::app::AlertTestAnswers({1}); // Cancel, not Retry
    const int32_t r = hs::ShutdownSurfaceLayer(1);
    // The attribute is taken off before the checks, since the folder could not be changed or
    // removed with the temporary home while it is set.
    mizar::test::RunChild({"chattr", "-i", folder});
    // Cancel in the error alert gives up the save, not the quit, so the shutdown still reports 1.
    EXPECT_EQ(r, 1);
    EXPECT_EQ(AlertsWith("Error reading/writing file"), 1);
    EXPECT_EQ(ReadAll(PrefsPath()), before);
}

TEST_F(SurfacePrefsTest, TheLibrarianFileIsTakenWhenOursIsMissing) {
    Start();
    Populate(7);
    EXPECT_EQ(hs::ShutdownSurfaceLayer(1), 1);
    const std::string librarian = hs::SurfacePrefsFolder() + "PatchHaven Voreinstellungen.PRF";
    ASSERT_EQ(std::rename(PrefsPath().c_str(), librarian.c_str()), 0);
    Start();
    EXPECT_EQ(hs::AssignmentListCount(), 7);
    // The other file is only a source to read from: the layer's own path stays the target, and the
    // quit creates the file there.
    EXPECT_EQ(hs::SurfacePrefsSpec().path(), PrefsPath());
    EXPECT_EQ(hs::ShutdownSurfaceLayer(1), 1);
    EXPECT_EQ(access(PrefsPath().c_str(), F_OK), 0);
}

// With byte 317 bit 1 set the quit asks "P3": Cancel keeps the layer running, Don't save writes
// nothing, OK writes; the modules are unloaded whatever the answer (the program is ending).
TEST_F(SurfacePrefsTest, TheQuitQuestionDecidesAndEveryModuleIsUnloaded) {
    // Answer 2 is Cancel, 1 is Don't save and 3 is OK; the result is 0 only when the quit is
    // called off.
    struct Case {
        int answer;
        int32_t result;
        bool written;
    } cases[] = {{2, 0, false}, {1, 1, false}, {3, 1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        Start();
        Populate(5, false);
        // With the file gone before the question, its presence afterwards shows that this quit
        // wrote it. It also keeps the next case's Start from loading devices that Populate would
        // then add to.
        std::remove(PrefsPath().c_str());
        hs::SurfaceGlobalPrefs()[hs::gprefs::kQuitFlags] |= 0x02;
        // Populate leaves its own alert state, so log and answers are set afresh to count just the
        // quit's question.
        mizar::app::AlertTestReset();
        mizar::app::AlertTestAnswers({c.answer});
        EXPECT_EQ(hs::ShutdownSurfaceLayer(1), c.result);
        EXPECT_EQ(AlertsWith("Save Preferences to"), 1);
        EXPECT_EQ(access(PrefsPath().c_str(), F_OK) == 0, c.written);
        EXPECT_EQ(hs::SurfaceDeviceListHead() == nullptr, c.result == 1) << "a cancel keeps the devices";
        // This is checked after a cancel too, when the device list is still there but the
        // libraries are already gone; the next case's Start resets the layer and loads them again.
        for (hs::SurfaceModule* m = hs::SurfaceModuleList(); m; m = m->next)
            EXPECT_EQ(m->library, nullptr) << m->Name();
    }
}

} // namespace
