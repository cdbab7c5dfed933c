// The SoundFont device link over the stand-in library: devices by name, bank loads from SF2 files
// (Debian's General MIDI SoundFont where installed) with the old bank put back on failure, the
// parent bank rule, the memory limit, saved states, and the link without devices.
#include "app/platform/soundfont_link.h"
#include "platform/core/byteorder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/platform/alert.h"
#include "testsupport/testsupport.h"

#ifdef MIZAR_HAVE_FLUIDSYNTH
#include <fluidsynth.h>
#endif

namespace {

using namespace mizar::app;

// Tests that need real presets skip themselves where this file is not installed.
const char* const kGm = "/usr/share/sounds/sf2/FluidR3_GM.sf2";

std::string g_answer;
int g_asked = 0;
// Stands in for the file selector: counts its calls and returns the prepared answer, where an
// empty string means cancelled.
std::string Asker(const std::string&, const std::string&, const std::string&) {
    ++g_asked;
    return g_answer;
}

// Gives each test its own home, in which sfman32.ini describes the devices. The link reads that
// file when it is reopened, so a change to it takes effect after SoundFontLinkReopen.
class SoundFontLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        AlertTestReset();
        AlertTestAnswers({});
        SetSoundFontFileAsker(Asker);
        g_asked = 0;
        g_answer.clear();
    }
    void TearDown() override {
        // The next test starts without devices.
        std::filesystem::remove(home.path() + "sfman32.ini");
        SoundFontLinkReopen();
        AlertTestEnd();
    }
    // Takes one "name=memory" line per device; the order of the lines gives the device indexes.
    void Devices(const std::string& lines) {
        std::ofstream(home.path() + "sfman32.ini") << lines;
        SoundFontLinkReopen();
    }
    std::string BankFile(const char* device, uint16_t bank) {
        char path[260];
        SoundFontBankFilePath(SoundFontDeviceIndex(device), bank, path, sizeof path);
        return path;
    }
    // Prepares the selector's answer before the call that asks for it. The last argument 0 loads a
    // bank, while 1 clears it.
    int32_t Load(const char* device, uint16_t bank, const std::string& file) {
        g_answer = file;
        return SoundFontLoadOrClearBank(device, bank, 0);
    }
    mizar::test::ScopedHome home;
};

TEST_F(SoundFontLinkTest, WithoutDevicesNothingIsADeviceAndNoSelectorOpens) {
    SoundFontLinkReopen();
    EXPECT_NE(SoundFontLinkStatus(), 0);
    EXPECT_EQ(IsSoundFontDevice(""), 0);
    EXPECT_EQ(IsSoundFontDevice("A"), 0);
    EXPECT_EQ(SoundFontLoadOrClearBank("A", 1, 0), kSoundFontInvalidDevice);
    // The device is checked before the selector opens, so a user is not asked for a file that
    // could not be used.
    EXPECT_EQ(g_asked, 0);
    ShowSoundFontError(kSoundFontInvalidDevice);
    ASSERT_EQ(AlertTestLog().size(), 1u);
    EXPECT_EQ(AlertTestLog()[0].icon, AlertIcon::Exclamation);
    EXPECT_EQ(AlertTestLog()[0].lines, std::vector<std::string>{"Invalid SoundFont Device"});
    EXPECT_EQ(AlertTestLog()[0].buttons, std::vector<std::string>{"OK"});
}

TEST_F(SoundFontLinkTest, DevicesAreFoundByTheirExactNames) {
    Devices("A=100000000\nB=100000000\n");
    EXPECT_EQ(SoundFontLinkStatus(), 0);
    EXPECT_EQ(SoundFontDeviceIndex("A"), 0);
    EXPECT_EQ(SoundFontDeviceIndex("B"), 1);
    // Names are compared with case: "b" is not "B".
    EXPECT_EQ(SoundFontDeviceIndex("b"), kNoSoundFontDevice);
    EXPECT_EQ(SoundFontDeviceIndex(""), kNoSoundFontDevice);
    char name[8];
    // Just the indexes 0 and 1 exist here, so index 5 is answered with an error code.
    EXPECT_EQ(SoundFontManagerDeviceName(5, name, sizeof name), 3);
    // Bank 0 is refused: a clear at once, a load after the selector.
    EXPECT_EQ(SoundFontLoadOrClearBank("A", 0, 1), 7);
    EXPECT_EQ(g_asked, 0);
}

TEST_F(SoundFontLinkTest, GeneralMidiBankLoadsWithFluidSynthsPresetNames) {
    if (!std::filesystem::exists(kGm)) GTEST_SKIP() << "fluid-soundfont-gm is not installed";
    Devices("A=400000000\nB=400000000\n");
    ASSERT_EQ(Load("A", 1, kGm), 0);
    EXPECT_EQ(SoundFontFolder(), "/usr/share/sounds/sf2/") << "the next selector opens there";
    EXPECT_EQ(BankFile("A", 1), kGm);
    std::vector<std::string> ours;
    // A bank has 128 programs, and each must answer with 0, even where its name is empty.
    for (uint16_t p = 0; p < 128; ++p) {
        char name[64];
        EXPECT_EQ(SoundFontPresetNameOf("A", 1, p, name, sizeof name), 0);
        ours.push_back(name);
    }
    EXPECT_EQ(ours[0], "Yamaha Grand Piano");
#ifdef MIZAR_HAVE_FLUIDSYNTH
    fluid_settings_t* settings = new_fluid_settings();
    // Leaves the samples on disk until a preset is used, since the comparison needs only the
    // names.
    fluid_settings_setint(settings, "synth.dynamic-sample-loading", 1);
    fluid_synth_t* synth = new_fluid_synth(settings);
    const int font = fluid_synth_sfload(synth, kGm, 0);
    ASSERT_GE(font, 0);
    fluid_sfont_t* sfont = fluid_synth_get_sfont_by_id(synth, font);
    std::vector<std::string> theirs;
    for (int p = 0; p < 128; ++p) {
        // The file's own bank 0 is what the device holds at bank 1, so the programs are compared
        // one to one. A missing preset counts as an empty name.
        fluid_preset_t* preset = fluid_sfont_get_preset(sfont, 0, p);
        theirs.push_back(preset ? fluid_preset_get_name(preset) : "");
    }
    // The names were copied into strings above, as the presets go with the synth. The settings
    // must outlive the synth that was made from them.
    delete_fluid_synth(synth);
    delete_fluid_settings(settings);
    EXPECT_EQ(ours, theirs);
#endif
    // The file's further banks take the positions above, held by bank 1.
    char text[64];
    // Nothing was loaded at bank 9 itself, so its name tells which bank has to be cleared to free
    // it.
    EXPECT_EQ(SoundFontBankNameOf("A", 9, text, sizeof text), 0);
    EXPECT_STREQ(text, "Used by bank 001");
    EXPECT_EQ(SoundFontLoadOrClearBank("A", 9, 1), 12);
    ShowSoundFontError(12);
    EXPECT_EQ(AlertTestLog().back().lines,
              std::vector<std::string>{"Can't access bank. Please clear parent bank first."});
}

TEST_F(SoundFontLinkTest, AFailedLoadPutsTheOldBankBack) {
    if (!std::filesystem::exists(kGm)) GTEST_SKIP() << "fluid-soundfont-gm is not installed";
    // "Small" has too little memory for the General MIDI file, for the last case below.
    Devices("A=400000000\nSmall=1000\n");
    ASSERT_EQ(Load("A", 2, kGm), 0);
    // A copy cut short: its RIFF chunk runs past the file.
    const std::string cut = home.path() + "cut.sf2";
    {
        // The block closes the source and the copy before the link opens the cut file. The first
        // 65536 bytes keep the header, whose stated length is now too large.
        std::ifstream in(kGm, std::ios::binary);
        std::vector<char> head(65536);
        in.read(head.data(), std::streamsize(head.size()));
        std::ofstream(cut, std::ios::binary).write(head.data(), std::streamsize(head.size()));
    }
    EXPECT_EQ(Load("A", 2, cut), 6);
    EXPECT_EQ(BankFile("A", 2), kGm) << "the old bank is there again";
    // A cancelled selector leaves the bank as it was.
    EXPECT_EQ(Load("A", 2, ""), 0);
    EXPECT_EQ(BankFile("A", 2), kGm);
    // A device whose memory is full.
    EXPECT_EQ(Load("Small", 1, kGm), 10);
    EXPECT_EQ(BankFile("Small", 1), "");
}

TEST_F(SoundFontLinkTest, ASavedStateRestoresTheSameBanks) {
    if (!std::filesystem::exists(kGm)) GTEST_SKIP() << "fluid-soundfont-gm is not installed";
    Devices("A=400000000\n");
    ASSERT_EQ(Load("A", 3, kGm), 0);
    // With no buffer the call only answers the size needed: a header of 212 bytes and one record
    // of 272, 484 in all.
    const int32_t size = SoundFontSaveDeviceState("A", nullptr, 0);
    EXPECT_EQ(size, 212 + 272);
    std::vector<uint8_t> state(static_cast<size_t>(size));
    EXPECT_EQ(SoundFontSaveDeviceState("A", state.data(), size), size);
    // The bank is cleared first, so that finding it again can only be the work of the restore.
    EXPECT_EQ(SoundFontLoadOrClearBank("A", 3, 1), 0);
    EXPECT_EQ(BankFile("A", 3), "");
    EXPECT_EQ(SoundFontRestoreDeviceState("A", state.data(), size), 0);
    EXPECT_EQ(BankFile("A", 3), kGm);
    // Damaged states are refused before anything is cleared: bank 3 stays loaded.
    struct Damage {
        const char* what;
        uint32_t offset, value;
    };
    // Each entry overwrites one 32-bit field by its byte offset. In the header, 0 holds its size,
    // 4 the magic, 12 the number of records and 16 the place of the first; 212 is where that
    // record begins, with its own size. Two records would need 212 + 2 * 272 = 756 bytes, but the
    // state has 484.
    const Damage damages[] = {{"magic", 4, 991998},
                              {"header below 212", 0, 200},
                              {"header past the data", 0, 100000},
                              {"first record outside", 16, 5000},
                              {"record size 0", 212, 0},
                              {"record size below 272", 212, 100},
                              {"more records than data", 12, 2}};
    for (const Damage& d : damages) {
        // A fresh copy each time, so that a refusal is due to this one field.
        std::vector<uint8_t> bad = state;
        mizar::platform::put_le32(bad.data() + d.offset, d.value);
        EXPECT_EQ(SoundFontRestoreDeviceState("A", bad.data(), size), 4) << d.what;
        EXPECT_EQ(BankFile("A", 3), kGm) << d.what;
    }
    // The data is intact, but the stated size of 483 ends one byte before the record does.
    EXPECT_EQ(SoundFontRestoreDeviceState("A", state.data(), size - 1), 4) << "a record past the data";
    EXPECT_EQ(BankFile("A", 3), kGm);
    // A file name that fills its field is cut to it, not read past the record.
    std::vector<uint8_t> unended = state;
    // The name starts 12 bytes into the record and its 260 bytes reach the record's end at 272, so
    // no terminating zero is left.
    std::memset(unended.data() + 212 + 12, 'x', 260);
    EXPECT_NE(SoundFontRestoreDeviceState("A", unended.data(), size), 0);
    // This state passes the checks, so the old bank is cleared before the load of the unknown file
    // fails. Unlike a failed load through the selector, a restore does not bring the old bank
    // back.
    EXPECT_EQ(BankFile("A", 3), "");
}

} // namespace
