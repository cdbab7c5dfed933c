#pragma once
// The standard error reports: string-table alerts that show a code's text and number. Codes are
// the file layer's negative classic codes or positive system error numbers. GUI thread only.
#include <cstdint>
#include <functional>
#include <string>

namespace mizar::app {

struct FileSpec;

constexpr int32_t kUserCancelled = -128; // the user cancelled: no error, nothing to report
constexpr uint32_t kSystemErrorAlert = 10003; // "[3][^0|Result Code = ^1][Proceed|Quit]"
constexpr uint32_t kFileErrorAlert = 10005;   // "[1][^0|Result Code = ^1][Ok]"
constexpr uint32_t kFileErrorNameAlert = 10007; // "[1][^0|Result Code = ^1|File = ^2][Ok]"

// The key under HKEY_CURRENT_USER that holds the language, the recent files and folders.
const char* ProgramRegistryKey();

// The system's message for a positive system error number; for the program's own (negative)
// codes and numbers the system does not know, the file layer's text.
std::string ErrorCodeText(int32_t code);

// Shows alert 10003 for a non-zero code and answers the code; "Quit" runs the quit hook first.
int32_t ReportSystemError(int32_t code);
// True without an alert for 0 and -128; otherwise shows string-table alert `string_id` with ^0 the
// code's text, ^1 the code, ^2 the file name, and answers false.
bool ReportError(int32_t code, uint32_t string_id, const char* file_name);
bool ReportFileError(int32_t code);
bool ReportFileErrorWithName(int32_t code, const FileSpec& spec);

// What "Quit" of the system-error alert runs (the program's exit hook).
void SetSystemErrorQuitHook(std::function<void()> hook);

} // namespace mizar::app
