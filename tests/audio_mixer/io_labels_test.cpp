// I/O label tables and their file, and the names shown for channels.
#include "audio/mixer/io_labels.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "app/platform/alert.h"
#include "audio/mixer/config/config_block.h"

using namespace mizar::audio::config;
using Bytes = std::vector<uint8_t>;

namespace {

constexpr int kFamily = 1;

// Gives each test its own temporary folder and a pretend driver with fixed capacities. Tests write
// a label file, load it, edit entries in place and save, then compare the file's bytes or the
// table.
class LabelTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetAudioConfig();
        ResetIOLabels();
        mizar::app::AlertTestReset();
        mizar::app::AlertTestAnswers({});
        // mkdtemp writes the final name over the X characters, so this must be a writable array
        // and not a string literal. The folder member keeps its own copy.
        char pattern[] = "/tmp/labelsXXXXXX";
        folder = mkdtemp(pattern);
        IOLabels().folder = folder;
        // 8 mono and 4 stereo outputs, 2 mono inputs.
        AudioConfig().driver.slot = [](int family, AudioConfigSlotInfo* info) {
            if (family != kFamily) return false;
            info->present = true;
            // Capacities are indexed by channel type minus 64: 68 is a mono output, 76 a stereo
            // output and 65 a mono input.
            info->capacities[68 - 64] = 8;
            info->capacities[76 - 64] = 4;
            info->capacities[65 - 64] = 2;
            return true;
        };
    }
    void TearDown() override {
        ResetIOLabels();
        ResetAudioConfig();
        std::remove(IOLabelFilePath(kFamily).c_str());
        std::filesystem::remove_all(folder);
        mizar::app::AlertTestReset();
    }
    // The kind byte is the channel type as a character: 'D' is 68 and 'L' is 76. A long label that
    // fills its field is stored without a terminating zero, which the full-field test relies on.
    static Bytes Entry(char kind, int index, const char* long_label, uint8_t flags = kLabelShowUser) {
        Bytes e(kLabelEntrySize, 0);
        e[0] = uint8_t(kind);
        e[1] = flags;
        e[2] = uint8_t(index);
        std::memcpy(e.data() + lbl::kLong, long_label, std::min<size_t>(strlen(long_label), lbl::kLongSize));
        return e;
    }
    // The family argument goes only into the header; the path stays that of family 1. That lets a
    // test place a file of another family where family 1's is expected.
    void WriteFile(const std::vector<Bytes>& entries, int family = kFamily) {
        std::ofstream f(IOLabelFilePath(kFamily), std::ios::binary);
        Bytes head = {1, uint8_t(family), 0, 0};
        f.write(reinterpret_cast<const char*>(head.data()), 4);
        for (const Bytes& e : entries)
            f.write(reinterpret_cast<const char*>(e.data()), std::streamsize(e.size()));
    }
    Bytes ReadFile() {
        std::ifstream f(IOLabelFilePath(kFamily), std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(f), {});
    }
    std::string folder;
};

TEST_F(LabelTest, TableFollowsTheCapacitiesAndEntriesLand) {
    // Stereo output 3 is the last of four and fits. Mono output 8 is one past the valid 0 to 7, so
    // it counts as unplaced.
    WriteFile({Entry('L', 3, "Monitors"), Entry('D', 8, "Nowhere")});
    IOLabelTable* t = IOLabelsLoad(kFamily);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->count[68 - 64] + t->count[76 - 64], 12u);
    EXPECT_EQ(t->total, 14u);
    EXPECT_EQ(t->unplaced, 1u);
    const uint8_t* e = IOLabelEntry(kFamily, 76, 3);
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(reinterpret_cast<const char*>(e + lbl::kLong), "Monitors");
    EXPECT_EQ(IOLabelEntry(kFamily, 76, 4), nullptr);
    EXPECT_EQ(IOLabelEntry(kFamily, 69, 0), nullptr);
}

TEST_F(LabelTest, ForeignFilesAndFullFieldsAreReadSafely) {
    WriteFile({Entry('L', 0, "Other family")}, 2);
    IOLabelsLoad(kFamily);
    // The header names family 2, so its entry is ignored and the label stays empty.
    EXPECT_EQ(IOLabelEntry(kFamily, 76, 0)[lbl::kLong], 0);
    Bytes full = Entry('D', 0, "ABCDEFGHIJKLMNOP");
    std::memset(full.data() + lbl::kShort, 'x', lbl::kShortSize);
    WriteFile({full, Bytes(10, 0xff)}); // a torn last entry is not read
    IOLabelsLoad(kFamily);
    const uint8_t* e = IOLabelEntry(kFamily, 68, 0);
    // The 16th character gives way to the terminating zero, as does the 8th of the short label.
    EXPECT_STREQ(reinterpret_cast<const char*>(e + lbl::kLong), "ABCDEFGHIJKLMNO");
    EXPECT_STREQ(reinterpret_cast<const char*>(e + lbl::kShort), "xxxxxxx");
    EXPECT_EQ(IOLabels().tables[kFamily]->unplaced, 0u);
}

TEST_F(LabelTest, OnlyChangedTablesAreWrittenAndUnplacedEntriesKeepOneCopy) {
    WriteFile({Entry('D', 1, "Left"), Entry('D', 20, "Far away")});
    Bytes before = ReadFile();
    IOLabelsLoad(kFamily);
    EXPECT_EQ(IOLabelsSave(kFamily), 0);
    EXPECT_EQ(ReadFile(), before);
    // Saving also releases the table, even when nothing was written, so it has to be loaded again
    // before the next edit.
    EXPECT_EQ(IOLabels().tables[kFamily], nullptr);
    // Two rounds show that rewriting doesn't pile up entries. Round 0 labels stereo output 0;
    // round 1 clears it and labels stereo output 1. Mono output 20 has no place among the 8 and
    // must pass through both saves.
    for (int round = 0; round < 2; ++round) {
        IOLabelsLoad(kFamily);
        IOLabelTableClear(kFamily, 68); // all outputs: the cleared labels must not come back
        uint8_t* e = IOLabelEntry(kFamily, 76, round);
        e[lbl::kFlags] = kLabelShowUser;
        std::strcpy(reinterpret_cast<char*>(e + lbl::kLong), "Main");
        ASSERT_EQ(IOLabelsSave(kFamily), 0);
    }
    Bytes file = ReadFile();
    ASSERT_EQ(file.size(), 4 + 2 * kLabelEntrySize); // 'L' 1 and the far entry once
    int far = 0, left = 0, main0 = 0;
    for (size_t at = 4; at < file.size(); at += kLabelEntrySize) {
        far += file[at] == 'D' && file[at + 2] == 20;
        left += file[at] == 'D' && file[at + 2] == 1;
        main0 += file[at] == 'L' && file[at + 2] == 0;
    }
    EXPECT_EQ(far, 1);
    EXPECT_EQ(left, 0);
    EXPECT_EQ(main0, 0);
}

TEST_F(LabelTest, AFailedWriteKeepsTheOldFileAndIsReported) {
    WriteFile({Entry('D', 1, "Left")});
    Bytes before = ReadFile();
    IOLabelsLoad(kFamily);
    // Without a change the save would skip the write and return 0, and the missing folder would
    // never matter.
    IOLabelEntry(kFamily, 68, 2)[lbl::kFlags] = kLabelShowDriver;
    IOLabels().folder = folder + "/missing";
    std::string old_path = folder;
    EXPECT_NE(IOLabelsSave(kFamily), 0);
    EXPECT_EQ(mizar::app::AlertTestLog().size(), 1u);
    IOLabels().folder = old_path;
    EXPECT_EQ(ReadFile(), before);
    // The table is released after a failed write as well, so the edit is gone from memory too.
    EXPECT_EQ(IOLabels().tables[kFamily], nullptr);
}

TEST_F(LabelTest, DisplayNamesPreferUserLabelsThenTheDriver) {
    IOLabelsLoad(kFamily);
    // Loose zero-filled buffers stand in for a block. Type and index are 16-bit little-endian
    // fields, so setting the low byte is enough for 68 and 2.
    Bytes header(200, 0), channel(200, 0);
    header[hdr::kFamily] = kFamily;
    channel[rec::kType] = 68;
    channel[rec::kIndex] = 2;
    std::strcpy(reinterpret_cast<char*>(channel.data() + chn::kName), " Output 3");
    // With no flag set on the entry, the record's own name is shown, without its leading space.
    EXPECT_EQ(AudioChannelDisplayName(header.data(), channel.data(), false), "Output 3");
    uint8_t* e = IOLabelEntry(kFamily, 68, 2);
    e[lbl::kFlags] = kLabelShowDriver;
    IOLabels().driver_name = [](int, int, int, char* out, int size) {
        std::snprintf(out, size_t(size), "Analog out three");
        return true;
    };
    // The short form cuts the driver's name to 8 characters.
    EXPECT_EQ(AudioChannelDisplayName(header.data(), channel.data(), true), "Analog o");
    EXPECT_EQ(AudioChannelDisplayName(header.data(), channel.data(), false), "Analog out three");
    e[lbl::kFlags] = kLabelShowUser;
    std::strcpy(reinterpret_cast<char*>(e + lbl::kLong), "Speakers");
    // While the short label is empty the long one serves for the short form too; "Speakers" just
    // fits the 8 characters.
    EXPECT_EQ(AudioChannelDisplayName(header.data(), channel.data(), true), "Speakers");
    std::strcpy(reinterpret_cast<char*>(e + lbl::kShort), "Spk");
    EXPECT_EQ(AudioChannelDisplayName(header.data(), channel.data(), true), "Spk");
    EXPECT_STREQ(AudioFamilyShortName(9), "ASIO");
    EXPECT_STREQ(AudioFamilyShortName(12), "----");
}

} // namespace
