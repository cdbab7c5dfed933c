/*
 * Alert texts are parsed, formatted and laid out here with no window, and the results are compared
 * as plain data. Show sends a text through ShowAlert and reads the parsed alert back from the test
 * log, while the surface and layout tests call ParseAlertText themselves. Texts, language,
 * resolver and log are shared by the whole process, so the fixture resets them around the tests.
 */
#include <gtest/gtest.h>

#include "app/platform/alert.h"
#include "app/platform/texts.h"
#include "resources/resources.h"

using namespace mizar::app;

namespace {

class AlertRules : public ::testing::Test {
protected:
    void SetUp() override {
        TextsTestReset();
        AlertTestReset();
        SetAlertParams({});
        SetAlertTextResolver(nullptr);
    }
    void TearDown() override {
        SetLanguagePreferenceSource(nullptr);
        TextsTestReset();
        AlertTestReset();
    }
    // The reference points into the log, so read it before the next Show, which adds an entry and
    // may move the others.
    const ParsedAlert& Show(const char* text, int default_button = 1) {
        ShowAlert(default_button, text);
        return AlertTestLog().back();
    }
};

TEST_F(AlertRules, SpecialButtons) {
    EXPECT_EQ(Show("[1][Not enough memory][Cancel]").cancel_button, 1);
    // Buttons are numbered from 1 across the double bar, which makes Cancel the fourth, and the &
    // marks are ignored when the words are compared.
    const ParsedAlert& a = Show("[2][x][&Help|Abort|Retry||&Cancel]");
    EXPECT_EQ(a.help_button, 1);
    EXPECT_EQ(a.abort_button, 2);
    EXPECT_EQ(a.cancel_button, 4);
    const ParsedAlert& ok = Show("[1][x][OK]");
    EXPECT_EQ(AlertEscapeButton(ok), 0); // Escape leaves an OK-only alert open
    EXPECT_EQ(Show("[1][x][cancel]").cancel_button, 0); // compared exactly
    EXPECT_EQ(AlertButtonWord("Save && &Quit"), "Save & Quit");
}

TEST_F(AlertRules, LocalizedCancelLabel) {
    // Each resource line is a two-character key, a colon and the text. The language source is set
    // before InitLanguage so that the German words are the ones matched.
    TextsTestSetResource(mizar::resources::kTypeText, 371, "H5:Abbrechen\r\nto:Hilfe\r\n");
    SetLanguagePreferenceSource([] { return kLanguageGerman; });
    InitLanguage();
    const ParsedAlert& a = Show("[1][Datei fehlt][OK|Abbrechen|Hilfe]");
    EXPECT_EQ(a.cancel_button, 2);
    EXPECT_EQ(a.help_button, 3);
    EXPECT_EQ(Show("[1][x][Cancel]").cancel_button, 1); // the English word still counts
}

TEST_F(AlertRules, SurfaceAnswers) {
    const ParsedAlert a = ParseAlertText("[1][x][OK|Retry||Cancel]", 2);
    // Each pair is a surface answer and the button expected: 0 means no answer yet, 2 is that
    // button, 9 is beyond the three buttons and gives none, -1 takes the default 2, and -5 cancels
    // with button 3.
    const std::pair<int16_t, int> cases[] = {{0, 0}, {2, 2}, {9, 0}, {-1, 2}, {-5, 3}};
    for (const auto& [answer, button] : cases) {
        AlertSurfaceAnswer() = answer;
        EXPECT_EQ(AlertPollSurface(a), button) << answer;
    }
    // Without a cancel button a cancelling answer takes the abort button.
    AlertSurfaceAnswer() = -2;
    EXPECT_EQ(AlertPollSurface(ParseAlertText("[1][x][Abort|OK]", 2)), 1);
    // The answer is a shared variable, so it goes back to 0, no answer.
    AlertSurfaceAnswer() = 0;
}

TEST_F(AlertRules, MirrorSeesLinesAndButtons) {
    std::vector<std::string> seen;
    SetAlertSurfaceMirror({[&](int icon) { seen.push_back("icon " + std::to_string(icon)); },
                           [&](const std::string& l) { seen.push_back(l); },
                           [&](const std::string& b) { seen.push_back("[" + b + "]"); },
                           [&] { seen.push_back("show"); }, nullptr, [&] { seen.push_back("end"); }});
    Show("[2][a|b][Yes|No]");
    // The callbacks refer to the local vector, so the mirror is removed before the vector goes.
    SetAlertSurfaceMirror({});
    EXPECT_EQ(seen, (std::vector<std::string>{"icon 2", "a", "b", "[Yes]", "[No]", "show", "end"}));
}

TEST_F(AlertRules, FormattedTextIsNotCutAndNineHexDigits) {
    const std::string name(3000, 'n');
    ShowAlertFormatted(1, "[1][Name &: end][OK]", {name.c_str()});
    EXPECT_EQ(AlertTestLog().back().lines[0], "Name " + name + ": end");
    // $9 pads to nine hex digits: 1A2B has four, so five zeros go in front. With no arguments
    // left, % gives 0 and & gives nothing.
    EXPECT_EQ(FormatAlertText("$9", {int32_t(0x1A2B)}), "$000001A2B");
    EXPECT_EQ(FormatAlertText("% and &", {}), "0 and ");
}

TEST_F(AlertRules, TextIdFormatAndMissingTextInside) {
    TextsTestSetResource(mizar::resources::kTypeText, 275, "f1:[1][Track %][OK]\r\n");
    // The last two characters of the id pick the line "f1:" in the resource, and only then is %
    // filled with 3.
    ShowAlertFormatted(1, AlertString::Id(MakeTextId('K', 'f', '1')), {int32_t(3)});
    EXPECT_EQ(AlertTestLog().back().lines[0], "Track 3");
}

AlertMetrics FixedMetrics() {
    AlertMetrics m;
    m.average_char_width = 6;
    m.line_height = 13;
    m.monitor_width = 1280;
    m.text_width = [](const std::string& s) { return int(s.size()) * 6; };
    return m;
}

TEST_F(AlertRules, LayoutOfTitleLinesAndSplitRow) {
    const ParsedAlert a = ParseAlertText("[0|Title][a|b][OK||Cancel]", 1);
    const AlertLayout L = LayoutAlert(a, FixedMetrics());
    ASSERT_EQ(L.lines.size(), 2u);
    EXPECT_EQ(L.lines[0].text, "a");
    EXPECT_EQ(L.lines[1].y, L.lines[0].y + 13);
    ASSERT_EQ(L.buttons.size(), 2u);
    EXPECT_EQ(L.buttons[0].label, "&OK");
    EXPECT_TRUE(L.buttons[0].is_default);
    EXPECT_GE(L.buttons[0].width, 58);
    // Integer arithmetic from left to right: 42 / 4 gives 10.
    const int margin = 6 * 7 / 4;
    EXPECT_EQ(L.buttons[0].x, margin);
    EXPECT_EQ(L.buttons[1].x + L.buttons[1].width, L.width - margin); // Cancel at the right edge
    EXPECT_GE(L.buttons[0].y, 60);
}

TEST_F(AlertRules, LongSingleLineIsLaidOutNarrower) {
    std::string text = "[1][";
    // The 60 words make 410 characters, or 2460 pixels, far wider than the 1280 pixel monitor.
    for (int i = 0; i < 60; ++i) text += "word" + std::to_string(i) + " ";
    text += "][OK]";
    const ParsedAlert a = ParseAlertText(text, 1);
    const AlertLayout L = LayoutAlert(a, FixedMetrics());
    EXPECT_GT(L.lines.size(), 1u);
    EXPECT_LT(L.max_line_width, 580); // narrower than the first pass
    EXPECT_TRUE(L.width < 3 * L.height || L.lines.size() > 10);
    for (const auto& line : L.lines) EXPECT_LE(int(line.text.size()) * 6, L.max_line_width) << line.text;
    // Hanging indent: the wrapped lines of "- item" start under the item's text.
    std::string list = "[0][- ";
    for (int i = 0; i < 40; ++i) list += "item" + std::to_string(i) + " ";
    list += "][OK]";
    const AlertLayout H = LayoutAlert(ParseAlertText(list, 1), FixedMetrics());
    ASSERT_GT(H.lines.size(), 1u);
    // The indent is the width of "- ", two characters of 6 pixels.
    EXPECT_EQ(H.lines[1].x - H.lines[0].x, 12);
}

} // namespace
