/*
 * Checks how a text ID finds its string and how the language is decided. An ID packs a group byte
 * and two key characters; the language's base plus the group gives the resource number, and the
 * key is then sought in that block. Overriding resources, the clock, the alert log and the
 * language source are process-wide, so the fixture resets them before each test. A missing key
 * yields a fixed text and, at limited intervals, an alert.
 */
#include "app/platform/texts.h"
#include "testsupport/checkout_paths.h"

#include <cstring>
#include <gtest/gtest.h>

#include "app/platform/alert.h"
#include "app/platform/error_reports.h"
#include "platform/modules/modules.h"
#include "platform/store/registry.h"
#include "resources/resources.h"
#include "testsupport/testsupport.h"

using namespace mizar::app;
using mizar::platform::Hive;
using mizar::platform::Registry;
using mizar::resources::kTypeText;

namespace {

class Texts : public ::testing::Test {
protected:
    void SetUp() override {
        TextsTestReset();
        AlertTestReset();
        SetLanguagePreferenceSource(nullptr);
        clock_ = 100000;
        // The clock is read through the fixture at each call, so a test moves time on by adding to
        // clock_.
        TextsTestSetClock([this] { return clock_; });
    }
    void TearDown() override { TextsTestReset(); }
    void UseLanguage(int language) {
        // The source must be set first, because InitLanguage is what makes the new preference take
        // effect.
        SetLanguagePreferenceSource([language] { return language; });
        InitLanguage();
    }
    uint32_t clock_ = 0;
    mizar::test::ScopedHome home_;
};

TEST_F(Texts, EnglishLookupAndKeptBlanks) {
    EXPECT_STREQ(LookupText(MakeTextId('K', 'i', 'a')), "Info");
    EXPECT_STREQ(LookupText(MakeTextId('C', 'c', '0')), " &View ");
    // The low three bytes are 'K' (4B), 'i' (69) and 'a' (61). The top byte has no influence on
    // the lookup.
    EXPECT_STREQ(LookupText(0xFF4B6961), "Info");
    EXPECT_TRUE(AlertTestLog().empty());
}

TEST_F(Texts, GermanLookupUsesGermanTextAndFallsBackToEnglish) {
    // 375 is the German base 300 plus 'K', which is 75. The English block of the same group is
    // 275.
    TextsTestSetResource(kTypeText, 375, "ia:Auskunft\r\n");
    UseLanguage(kLanguageGerman);
    EXPECT_EQ(LanguageBase(), 300);
    EXPECT_STREQ(LookupText(MakeTextId('K', 'i', 'a')), "Auskunft");
    // No German 'G' resource: the English block serves the whole group.
    EXPECT_STREQ(LookupText(MakeTextId('G', 'H', '5')), "Cancel");
    // Japanese has no group 129 of its own.
    TextsTestReset();
    UseLanguage(kLanguageJapanese);
    EXPECT_STREQ(LookupText(MakeTextId(129, 'A', 'a')), "Install");
}

// The first key character decides for groups 0 and 255: upper case is looked up in group 129,
// lower case goes to the module lookup, which without a hook answers with a text of its own.
TEST_F(Texts, GroupZeroAndUpperKeysReadGroup129) {
    EXPECT_STREQ(LookupText(MakeTextId(0, 'A', 'a')), "Install");
    EXPECT_STREQ(LookupText(MakeTextId(255, 'A', 'a')), "Install");
    // Lower-case keys of groups 0 and 255 belong to the control-surface modules.
    EXPECT_STREQ(LookupText(MakeTextId(0, 'a', 'b')), kModuleTextNotFound);
    SetModuleTextLookup([](TextId) { return "from module"; });
    EXPECT_STREQ(LookupText(MakeTextId(255, 'x', 'y')), "from module");
    SetModuleTextLookup(nullptr);
}

TEST_F(Texts, MissingKeyAlertsAtMostOnceIn10Seconds) {
    EXPECT_STREQ(LookupText(MakeTextId('K', 'z', 'z')), kTextNotFound);
    clock_ += 5000;
    EXPECT_STREQ(LookupText(MakeTextId('K', 'z', 'y')), kTextNotFound);
    ASSERT_EQ(AlertTestLog().size(), 1u);
    const ParsedAlert& a = AlertTestLog()[0];
    EXPECT_EQ(a.icon, AlertIcon::Stop);
    EXPECT_EQ(a.lines, (std::vector<std::string>{"Text not found.", "Check Text Resource for", "ID 'zz'"}));
    EXPECT_EQ(a.buttons, (std::vector<std::string>{"OK"}));
    // The clock now stands 10001 ms after the alert but 5001 ms after the silent miss, so the
    // interval runs from the last alert shown and a suppressed miss does not extend it.
    clock_ += 5001;
    LookupText(MakeTextId('Q', 'a', '\0')); // a group without resource, a zero key character
    ASSERT_EQ(AlertTestLog().size(), 2u);
    EXPECT_EQ(AlertTestLog()[1].lines[2], "ID 'a '");
}

TEST_F(Texts, FirstMissingKeyAlertsWhateverTheClockReads) {
    // The first alert must not depend on a signed difference from an initial time of zero, which
    // would be negative here.
    clock_ = 0x90000000u; // a tick count that is negative as a signed number
    LookupText(MakeTextId('K', 'z', 'z'));
    EXPECT_EQ(AlertTestLog().size(), 1u);
}

TEST_F(Texts, NormalisationOfLineEndsAndLists) {
    // CR, CR LF and CR LF CR line ends; 0x0B separates list items; the last line has no end.
    TextsTestSetResource(kTypeText, 275, std::string("a1:one\rb2:two\r\nc3:\x0Bnone\x0BI\x0BI+C\r\n\rd4:last"));
    // Each 0x0B becomes a string end, so a list is a run of zero-terminated strings. This one
    // starts with 0x0B, so its first item is empty and list + 1 is where "none" begins.
    const char* list = LookupText(MakeTextId('K', 'c', '3'));
    EXPECT_STREQ(list, "");
    const char* p = list + 1;
    for (const char* item : {"none", "I", "I+C"}) {
        EXPECT_STREQ(p, item);
        p += std::strlen(p) + 1;
    }
    EXPECT_STREQ(LookupText(MakeTextId('K', 'a', '1')), "one");
    EXPECT_STREQ(LookupText(MakeTextId('K', 'b', '2')), "two");
    EXPECT_STREQ(LookupText(MakeTextId('K', 'd', '4')), "last");
    // A key must be followed by its colon.
    TextsTestSetResource(kTypeText, 271, "ab\r\nabc:x\r\n");
    EXPECT_STREQ(LookupText(MakeTextId('G', 'a', 'b')), kTextNotFound);
}

TEST_F(Texts, ModuleTextsComeFromTheModulesOwnResources) {
    void* module = mizar::platform::LoadModule(MIZAR_TEXT_MODULE_PATH);
    ASSERT_NE(module, nullptr) << mizar::platform::LastModuleError();
    Handle block = nullptr;
    // On success the block belongs to the caller, which frees it at the end of the test.
    ASSERT_TRUE(LoadTextResource(&block, module, kTextGroupModule));
    EXPECT_STREQ(FindTextKey(block, MakeTextId(0, 'm', '1')), "Module text");
    const char* list = FindTextKey(block, MakeTextId(0, 'm', '2'));
    EXPECT_STREQ(list + 1, "one");
    EXPECT_STREQ(FindTextKey(block, MakeTextId(0, 'm', '9')), kTextNotFound);
    // The program's own resources are searched again afterwards.
    EXPECT_STREQ(LookupText(MakeTextId('K', 'i', 'a')), "Info");
    Handle none = nullptr;
    // The module carries no resource for group 'K'. The load fails and leaves the handle null even
    // though the program itself has such a group, so there is no fallback from a module to the
    // program.
    EXPECT_FALSE(LoadTextResource(&none, module, 'K'));
    EXPECT_EQ(none, nullptr);
    HandleFree(block);
}

TEST_F(Texts, LanguageDecision) {
    // These three variables take precedence over LANG, so a value inherited from the shell would
    // mask the one set below.
    unsetenv("LANGUAGE");
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    setenv("LANG", "fr_FR.UTF-8", 1);
    // No preference, no registry value: the desktop's language.
    EXPECT_EQ(GetLanguageIndex(), kLanguageFrench);
    // 12 is outside the accepted languages, so it reads as 0, which means no registry choice, and
    // the desktop's language still applies.
    Registry::SetDword(Hive::CurrentUser, ProgramRegistryKey(), "Language", 12);
    EXPECT_EQ(ReadRegistryLanguage(), 0);
    EXPECT_EQ(GetLanguageIndex(), kLanguageFrench);
    Registry::SetDword(Hive::CurrentUser, ProgramRegistryKey(), "Language", 8);
    EXPECT_EQ(GetLanguageIndex(), kLanguageItalian);
    // A preference of 1 defers to the registry; 2 or more wins; 11 or more reads English.
    SetLanguagePreferenceSource([] { return 1; });
    EXPECT_EQ(GetLanguageIndex(), kLanguageItalian);
    SetLanguagePreferenceSource([] { return 3; });
    EXPECT_EQ(GetLanguageIndex(), kLanguageGerman);
    SetLanguagePreferenceSource([] { return 14; });
    EXPECT_EQ(GetLanguageIndex(), kLanguageEnglish);
    unsetenv("LANG");
}

TEST_F(Texts, LocaleNames) {
    // The language code in front of any country, encoding or modifier decides. Names without a
    // language of their own here, such as Swedish, "C" and the empty name, give English.
    const std::pair<const char*, int> cases[] = {
        {"de_DE.UTF-8", kLanguageGerman}, {"ja_JP", kLanguageJapanese}, {"nl", kLanguageDutch},
        {"es_ES@euro", kLanguageSpanish}, {"nb_NO.UTF-8", kLanguageNorwegian}, {"zh_CN", kLanguageChinese},
        {"sv_SE.UTF-8", kLanguageEnglish}, {"C", kLanguageEnglish}, {"", kLanguageEnglish},
    };
    for (const auto& [name, language] : cases) EXPECT_EQ(LanguageOfLocaleName(name), language) << name;
}

} // namespace
