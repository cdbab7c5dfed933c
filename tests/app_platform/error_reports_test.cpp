/*
 * Checks how result codes become alerts. A report looks up the text for a code, adds the code and
 * perhaps a file name as further lines, and shows the result through the alert module, where the
 * test log picks it up. Success and user cancel pass without an alert. String-table alerts take
 * the same route but must be prepared first under their own id.
 */
#include "app/platform/error_reports.h"

#include <gtest/gtest.h>

#include "app/platform/alert.h"
#include "app/platform/file_layer.h"
#include "app/platform/string_table.h"
#include "app/platform/texts.h"

using namespace mizar::app;

namespace {

class ErrorReports : public ::testing::Test {
protected:
    void SetUp() override {
        TextsTestReset();
        AlertTestReset();
        SetAlertParams({});
    }
    void TearDown() override {
        // The quit hook captures a local variable of its test, so it must not outlive that test.
        SetSystemErrorQuitHook(nullptr);
        AlertTestReset();
    }
};

TEST_F(ErrorReports, CancelAndSuccessShowNothing) {
    // True means that there was nothing to show; a reported error gives false. ReportSystemError
    // returns the code it was given instead.
    EXPECT_TRUE(ReportError(0, kFileErrorAlert, nullptr));
    EXPECT_TRUE(ReportError(kUserCancelled, kFileErrorAlert, nullptr));
    EXPECT_TRUE(ReportFileError(kUserCancelled));
    EXPECT_EQ(ReportSystemError(0), 0);
    EXPECT_TRUE(AlertTestLog().empty());
}

TEST_F(ErrorReports, FileErrorShowsTextAndCode) {
    EXPECT_FALSE(ReportFileError(kFileNotFoundErr));
    const ParsedAlert& a = AlertTestLog().back();
    EXPECT_EQ(a.icon, AlertIcon::Exclamation);
    EXPECT_EQ(a.lines, (std::vector<std::string>{"File not found", "Result Code = -43"}));
    EXPECT_EQ(a.buttons, (std::vector<std::string>{"Ok"}));
    // The end-of-file text keeps its own line break.
    ReportFileError(kEofErr);
    EXPECT_EQ(AlertTestLog().back().lines,
              (std::vector<std::string>{"End-of-file reached", "during read operation", "Result Code = -39"}));
    // A system error number shows the system's message.
    ReportFileError(kAccessDeniedErr);
    // For such codes the text is the system's own, not the "File access denied" that FileErrorText
    // has for 5.
    EXPECT_EQ(AlertTestLog().back().lines[0], "Access is denied.");
}

TEST_F(ErrorReports, CodeTexts) {
    // Positive codes are Windows error numbers and negative ones the program's own. A code found
    // in neither set gives "Unknown".
    const std::pair<int32_t, const char*> cases[] = {
        {5, "Access is denied."},
        {32, "The process cannot access the file because it is being used by another process."},
        {112, "There is not enough space on the disk."},
        {kFileNotFoundErr, "File not found"},
        {kMemFullErr, "Memory full"},
        {-1, "Unknown"},
        {99999, "Unknown"},
    };
    for (const auto& [code, text] : cases) EXPECT_EQ(ErrorCodeText(code), text) << code;
}

TEST_F(ErrorReports, FileNameCannotBreakTheAlert) {
    FileSpec spec;
    spec.folder = "/x/";
    // The name holds both marks of the alert syntax, the group break and the line bar. It has to
    // go in as a literal parameter, or it would add buttons and lines of its own.
    spec.name = "evil][9][a|b";
    EXPECT_FALSE(ReportFileErrorWithName(kDiskFullErr, spec));
    const ParsedAlert& a = AlertTestLog().back();
    EXPECT_EQ(a.lines, (std::vector<std::string>{"Disk full", "Result Code = -34", "File = evil][9][a|b"}));
    EXPECT_EQ(a.buttons, (std::vector<std::string>{"Ok"}));
}

TEST_F(ErrorReports, SystemErrorQuitRunsTheQuitHook) {
    int quits = 0;
    SetSystemErrorQuitHook([&] { ++quits; });
    // Button 1 is Proceed and button 2 is Quit, so just the second report runs the hook. The code
    // is returned in both cases.
    AlertTestAnswers({1, 2});
    EXPECT_EQ(ReportSystemError(-1), -1);
    EXPECT_EQ(quits, 0);
    EXPECT_EQ(ReportSystemError(-108), -108);
    EXPECT_EQ(quits, 1);
    const ParsedAlert& a = AlertTestLog().back();
    EXPECT_EQ(a.icon, AlertIcon::Stop);
    EXPECT_EQ(a.lines, (std::vector<std::string>{"Memory full", "Result Code = -108"}));
    EXPECT_EQ(a.buttons, (std::vector<std::string>{"Proceed", "Quit"}));
}

TEST_F(ErrorReports, StringTable) {
    EXPECT_EQ(LoadResString(30008).value_or(""), "Mizar 5.prf");
    // An unknown id gives no value, which a caller can tell from an empty string.
    EXPECT_FALSE(LoadResString(4).has_value());
    PrepareStringAlert(10005, "a", "b");
    // An alert that was not prepared under this id is not shown and answers the default passed in,
    // 3.
    EXPECT_EQ(ShowStringAlert(10007, 3), 3); // not the prepared one
    EXPECT_TRUE(AlertTestLog().empty());
    // The caller's alert parameters survive a string-table alert.
    SetAlertParams("mine");
    // This alert has its own parameters, "a" and "b", so the caller's "mine" must be put back
    // afterwards.
    ShowStringAlert(10005, 1);
    ShowAlert(1, "[1][^0][OK]");
    EXPECT_EQ(AlertTestLog().back().lines[0], "mine");
    EXPECT_STREQ(ProgramRegistryKey(), "SOFTWARE\\velmor\\MizarObsidian");
}

} // namespace
