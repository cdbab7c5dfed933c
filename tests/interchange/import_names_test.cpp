// The names the OMF import gives the files it makes for media inside an OMF file.
#include <gtest/gtest.h>

#include <set>

#include "interchange/interchange.h"
#include "testsupport/testsupport.h"

namespace mizar::interchange {
namespace {

TEST(OmfImportNames, ExtensionsNumbersAndLength) {
    const auto none = [](const std::string&) { return false; };
    struct Case {
        const char* mob;
        const char* file;
    };
    for (const Case& c : {Case{"Kick.wav", "Kick.wav"}, Case{"Take.2", "Take.2.WAV"}, Case{"Vox", "Vox.WAV"},
                          Case{"Bass:Take?1.aif", "Bass_Take_1.aif"}, Case{"", "No Name.WAV"},
                          Case{"..", "No Name.WAV"}, Case{".wav", "No Name.wav"}, Case{"a.", "a..WAV"}}) {
        EXPECT_EQ(OmfImportFileName(c.mob, none), c.file) << c.mob;
    }
    const std::string name = OmfImportFileName(mizar::test::Cat({std::string(40, 'x'), ".wav"}), none);
    EXPECT_EQ(name, mizar::test::Cat({std::string(27, 'x'), ".wav"}));
}

TEST(OmfImportNames, NamesInUseAreNumberedBeforeTheExtension) {
    std::set<std::string> folder;
    const auto taken = [&](const std::string& n) { return folder.count(n) > 0; };
    for (const char* expected : {"Kick.wav", "Kick#1.wav", "Kick#2.wav"}) {
        const std::string n = OmfImportFileName("Kick.wav", taken);
        EXPECT_EQ(n, expected);
        folder.insert(n);
    }
    // A number the name already carries is replaced; a long name is cut to fit its number.
    folder = {"Snare#4.wav", "Snare#1.wav"};
    EXPECT_EQ(OmfImportFileName("Snare#4.wav", taken), "Snare#2.wav");
    const std::string long_base(40, 'y');
    folder = {mizar::test::Cat({std::string(27, 'y'), ".wav"})};
    EXPECT_EQ(OmfImportFileName(mizar::test::Cat({long_base, ".wav"}), taken),
              mizar::test::Cat({std::string(25, 'y'), "#1.wav"}));
}

} // namespace
} // namespace mizar::interchange
