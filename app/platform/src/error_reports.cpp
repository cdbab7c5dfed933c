#include "app/platform/error_reports.h"

#include <utility>

#include "app/platform/alert.h"
#include "app/platform/file_layer.h"
#include "app/platform/string_table.h"

namespace mizar::app {
namespace {

struct ReportState {
    std::function<void()> quit_hook;
};

ReportState& reports() {
    static ReportState s;
    return s;
}

// The system's own messages for the system error numbers the program passes on.
struct SystemMessage {
    int32_t code;
    const char* text;
};
constexpr SystemMessage kSystemMessages[] = {
    {2, "The system cannot find the file specified."},
    {3, "The system cannot find the path specified."},
    {5, "Access is denied."},
    {8, "Not enough memory resources are available to process this command."},
    {31, "A device attached to the system is not functioning."},
    {32, "The process cannot access the file because it is being used by another process."},
    {87, "The parameter is incorrect."},
    {112, "There is not enough space on the disk."},
    {183, "Cannot create a file when that file already exists."},
    {223, "The file size exceeds the limit allowed and cannot be saved."},
};

// A code's text as an alert parameter: its '|' breaks the line, as in the program's own texts.
std::string code_text_lines(int32_t code) {
    std::string t = ErrorCodeText(code);
    for (char& c : t)
        if (c == '|') c = '\n';
    return t;
}

} // namespace

const char* ProgramRegistryKey() { return "SOFTWARE\\velmor\\MizarObsidian"; }

std::string ErrorCodeText(int32_t code) {
    for (const SystemMessage& m : kSystemMessages)
        if (m.code == code) return m.text;
    return FileErrorText(code);
}

int32_t ReportSystemError(int32_t code) {
    if (code == 0) return 0;
    const std::string text = code_text_lines(code);
    const std::string number = IntToDecimal(code);
    PrepareStringAlert(kSystemErrorAlert, text.c_str(), number.c_str());
    if (ShowStringAlert(kSystemErrorAlert, 1) == 2 && reports().quit_hook) reports().quit_hook();
    return code;
}

bool ReportError(int32_t code, uint32_t string_id, const char* file_name) {
    if (code == 0 || code == kUserCancelled) return true;
    const std::string text = code_text_lines(code);
    const std::string number = IntToDecimal(code);
    PrepareStringAlert(string_id, text.c_str(), number.c_str(), file_name);
    ShowStringAlert(string_id, 1);
    return false;
}

bool ReportFileError(int32_t code) { return ReportError(code, kFileErrorAlert, nullptr); }

bool ReportFileErrorWithName(int32_t code, const FileSpec& spec) {
    return ReportError(code, kFileErrorNameAlert, spec.name.c_str());
}

void SetSystemErrorQuitHook(std::function<void()> hook) { reports().quit_hook = std::move(hook); }

} // namespace mizar::app
