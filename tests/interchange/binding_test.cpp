// Binding the host table, the error reporting and the small shared routines.
#include <gtest/gtest.h>

#include <cstring>

#include "fake_host.h"
#include "interchange/interchange.h"

extern "C" int32_t OI_GetOMFDLLVersion();
extern "C" int32_t OI_OMFInit(const char*);

namespace mizar::interchange {
namespace {

using test::Fake;

TEST(InterchangeBinding, BindsOnceThroughTheHostsEntry) {
    // The library state outlives a test in this process, so it is reset here; a table bound by an
    // earlier test would otherwise hide the refusal of the empty path below.
    Library() = LibraryState{};
    EXPECT_EQ(OI_GetOMFDLLVersion(), 1060);
    EXPECT_EQ(OI_OMFInit(""), 0) << "no host path";
    // Clears the mark of the failed attempt so that the next call can try to bind afresh.
    Library().bindFailed = false;
    EXPECT_EQ(OI_OMFInit("mizar-obsidian"), 1);
    EXPECT_EQ(Library().hostTable, test::FakeTable());
    // A second init answers at once without calling the entry again.
    Library().hostEntry = nullptr;
    EXPECT_EQ(OI_OMFInit("mizar-obsidian"), 1);
    EXPECT_EQ(Library().hostEntry, nullptr);
    EXPECT_EQ(Library().debugLog, "");
}

class InterchangeShared : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(OI_OMFInit("mizar-obsidian"), 1);
        test::FakeReset();
        // FakeReset leaves the library's own state alone, so the remembered code is cleared here.
        // A 5 left from before would swallow the first alert of a test.
        Library().lastOmfError = 0;
    }
};

TEST_F(InterchangeShared, AnErrorEqualToTheLastIsShownOnce) {
    EXPECT_EQ(ShowOmfErrorAlert(5), 5);
    EXPECT_EQ(ShowOmfErrorAlert(5), 5);
    ASSERT_EQ(Fake().alerts.size(), 1u);
    EXPECT_EQ(Fake().alerts[0],
              std::string("[1][An OMF error has occurred:| |Error code: 5| |Description: ") +
                  omf::omfsGetErrorString(5) + "][Cancel]");
    // Only the code just before is compared: after 5, 5 the sequence 6, 5 gives two more alerts,
    // three in all.
    ShowOmfErrorAlert(6);
    ShowOmfErrorAlert(5);
    EXPECT_EQ(Fake().alerts.size(), 3u);
    EXPECT_EQ(std::string(FormatOmfErrorLine(7)),
              std::string("An OMF error has occurred: Error code: 7 Description: ") +
                  omf::omfsGetErrorString(7) + "\n");
    // Formatting a line for the log also stores its code, so it shares the memory that
    // ShowOmfErrorAlert compares with.
    EXPECT_EQ(Library().lastOmfError, 7);
}

TEST_F(InterchangeShared, NamesAreSanitisedAndCutAtAThreeLetterExtension) {
    char name[] = "Bass:Take?1.wav";
    // The name is changed in place and keeps its length; the result counts the replaced
    // characters, here the colon and the question mark.
    EXPECT_EQ(SanitizeFileName(name), 2);
    EXPECT_STREQ(name, "Bass_Take_1.wav");
    char all[] = "\\/:*?\"<>|x";
    EXPECT_EQ(SanitizeFileName(all), 9);
    struct Case {
        const char* in;
        const char* out;
    };
    // Only the last dot matters, and four letters after it are kept as part of the name. A bare
    // dot at the end goes too.
    for (const Case& c : {Case{"Loop.aiff", "Loop.aiff"}, Case{"Loop.aif", "Loop"}, Case{"a.b.wav", "a.b"},
                          Case{"NoDot", "NoDot"}, Case{"x.", "x"}, Case{"", ""}})
        EXPECT_STREQ(FileNameWithoutExtension(c.in), c.out) << c.in;
    // A long name is cut to the buffer, never past it.
    const std::string long_name(1000, 'n');
    EXPECT_EQ(std::strlen(FileNameWithoutExtension(long_name.c_str())), 255u);
    EXPECT_EQ(OmfProposedName("Song 3.sng"), "Song 3.OMF");
    EXPECT_EQ(OmfProposedName("Demo"), "Demo.OMF");
}

TEST_F(InterchangeShared, ProductIdentificationAndHostFileOpens) {
    omf::omfProductIdentification_t id;
    FillOmfProductIdentification(&id);
    EXPECT_STREQ(id.productName, "Mizar Audio");
    EXPECT_STREQ(id.productVersionString, "5.5.0 588");
    EXPECT_EQ(id.productID, 1234567890);
    EXPECT_EQ(id.productVersion.type, 2);
    EXPECT_EQ(id.productVersion.patchLevel, 588);
    // The folder carries its own closing slash, and the fake really opens the path, so this case
    // needs a system with /proc.
    EXPECT_TRUE(HostFileOpens(app::FileSpec{0, "/proc/self/", "status"}));
    EXPECT_FALSE(HostFileOpens(app::FileSpec{0, "/nonexistent/", "x.wav"}));
}

} // namespace
} // namespace mizar::interchange
