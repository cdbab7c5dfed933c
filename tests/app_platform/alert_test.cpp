/*
 * Drives alerts without a user: AlertTestAnswers queues button numbers and AlertTestLog returns
 * the parsed form of what was shown. A text has the groups [icon|title][lines][buttons], and
 * ShowAlert returns the chosen button, counted from 1. Parameters, resolver, presenter and hooks
 * outlive a single call, so the tests set them before ShowAlert and put them back afterwards.
 */
#include "app/platform/alert.h"

#include <gtest/gtest.h>

using namespace mizar::app;

class Alerts : public ::testing::Test {
protected:
    void SetUp() override {
        AlertTestReset();
        SetAlertParams({});
    }
};

TEST_F(Alerts, ParsesIconLinesAndButtons) {
    AlertTestAnswers({1});
    EXPECT_EQ(ShowAlert(1, "[1][Not enough memory][Cancel]"), 1);
    ASSERT_EQ(AlertTestLog().size(), 1u);
    const ParsedAlert& a = AlertTestLog()[0];
    EXPECT_EQ(a.icon, AlertIcon::Exclamation);
    EXPECT_EQ(a.title, "Mizar Obsidian");
    EXPECT_EQ(a.lines, (std::vector<std::string>{"Not enough memory"}));
    EXPECT_EQ(a.buttons, (std::vector<std::string>{"Cancel"}));
}

TEST_F(Alerts, TitleAndSplitButtonRow) {
    AlertTestAnswers({2});
    EXPECT_EQ(ShowAlert(1, "[0|Title][a|b][OK||Cancel]"), 2);
    const ParsedAlert& a = AlertTestLog().back();
    EXPECT_EQ(a.icon, AlertIcon::None);
    EXPECT_EQ(a.title, "Title");
    EXPECT_EQ(a.lines, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(a.buttons, (std::vector<std::string>{"OK", "Cancel"}));
    // The empty entry between the two bars makes no button. It marks the split, so Cancel, at
    // index 1, starts the right-hand group.
    EXPECT_EQ(a.right_aligned_from, 1);
}

TEST_F(Alerts, PlaceholdersAndParameters) {
    SetAlertParams("lit|eral", {}, AlertString::Id(0xFF474835));
    SetAlertTextResolver([](uint32_t) { return std::string("x|y"); });
    // ^1 is an empty parameter and ^5 was not given, so both vanish and leave the two spaces
    // before x.
    ShowAlert(1, "[2][^P ^0 ^1^5 ^2][OK]");
    const ParsedAlert& a = AlertTestLog().back();
    // A literal parameter keeps its '|'; a TextId parameter's '|' starts a new line.
    EXPECT_EQ(a.lines, (std::vector<std::string>{"Mizar Obsidian lit|eral  x", "y"}));
    SetAlertTextResolver(nullptr);
}

TEST_F(Alerts, BracketNotFollowedByGroupStaysInTheText) {
    ShowAlert(1, "[1][take [2] done][OK]");
    EXPECT_EQ(AlertTestLog().back().lines, (std::vector<std::string>{"take [2] done"}));
}

TEST_F(Alerts, NonAlertTextShowsTheParameterError) {
    ShowAlert(1, "no brackets");
    const ParsedAlert& a = AlertTestLog().back();
    EXPECT_EQ(a.icon, AlertIcon::Stop);
    EXPECT_EQ(a.lines, (std::vector<std::string>{"Error in alert message parameter."}));
    EXPECT_EQ(a.buttons, (std::vector<std::string>{"OK"}));
}

TEST_F(Alerts, SecondAlertWhileOneShowsAnswersItsDefault) {
    SetAlertPresenter(nullptr);
    int inner = 0;
    // The hook runs while the outer alert is up. The inner call returns its default, 3, and is not
    // logged.
    SetAlertModalHooks({[&] { inner = ShowAlert(3, "[1][inner][A|B|C]"); }, nullptr});
    AlertTestAnswers({1});
    EXPECT_EQ(ShowAlert(1, "[1][outer][OK]"), 1);
    EXPECT_EQ(inner, 3);
    EXPECT_EQ(AlertTestLog().size(), 1u);
    SetAlertModalHooks({});
}

TEST_F(Alerts, FormattedPlaceholders) {
    struct Case {
        const char* format;
        AlertArg arg;
        const char* expected;
    };
    static char inverted[] = {char(~'a'), char(~'b'), 0};
    // The digit after $ is the number of hex digits, so $0 leaves just the sign. After % the
    // padded width is one less than the digit: %4 turns 5 into two spaces and a 5.
    const Case cases[] = {
        {"$", int32_t(0x1A2B), "$00001A2B"}, {"$4", int32_t(0x1A2B), "$1A2B"}, {"$0", int32_t(5), "$"},
        {"%", int32_t(-7), "-7"},            {"%4", int32_t(5), "  5"},        {"%1", int32_t(5), "5"},
        {"@", "take [2]", "take (2)"},       {"&", "[x]", "[x]"},              {"~", inverted, "ab"},
    };
    for (const Case& c : cases) EXPECT_EQ(FormatAlertText(c.format, {c.arg}), c.expected) << c.format;
    AlertTestAnswers({2});
    // Through @ the square brackets of a[b] become round ones, so the argument cannot be taken for
    // alert syntax.
    EXPECT_EQ(ShowAlertFormatted(1, "[1][Track %3 of @][OK|Stop]", {int32_t(4), "a[b]"}), 2);
    EXPECT_EQ(AlertTestLog().back().lines, (std::vector<std::string>{"Track  4 of a(b)"}));
}
