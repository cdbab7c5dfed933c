/*
 * Turns error codes into readable text and shows them in alerts. The text comes from the system's
 * table first, then from a small table here, and last from the file layer's own messages. The
 * reporting functions prepare an alert with text and number, then show it; only ReportSystemError
 * can lead on to the installed quit hook.
 */
#include "app/platform/error_reports.h"

#include <utility>

#include "app/platform/alert.h"
#include "app/platform/file_layer.h"
#include "app/platform/string_table.h"
#include "platform/core/last_error.h"

namespace mizar::app {
namespace {

struct ReportState {
    std::function<void()> quit_hook;
};

ReportState& reports() {
    static ReportState s;
    return s;
}

// Messages of the system error numbers the file layer passes on that the system table lacks.
struct SystemMessage {
    int32_t code;
    const char* text;
};
constexpr SystemMessage kFileLayerSystemMessages[] = {
    {31, "A device attached to the system is not functioning."},
    {32, "The process cannot access the file because it is being used by another process."},
    {223, "The file size exceeds the limit allowed and cannot be saved."},
};

// The system's message without the line end that system texts carry.
std::string system_message(int32_t code) {
    // Zero and negative codes are not looked up here, so ErrorCodeText passes them to
    // FileErrorText.
    if (code <= 0) return {};
    std::string t = platform::SystemErrorText(uint32_t(code));
    while (!t.empty() && (t.back() == '\n' || t.back() == '\r')) t.pop_back();
    if (!t.empty()) return t;
    for (const SystemMessage& m : kFileLayerSystemMessages)
        if (m.code == code) return m.text;
    return {};
}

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
    std::string t = system_message(code);
    return t.empty() ? std::string(FileErrorText(code)) : t;
}

// Returns the code unchanged, so a call can wrap an expression; 0 shows nothing. Answer 2 runs the
// quit hook if one is set, and control comes back here if the hook returns.
int32_t ReportSystemError(int32_t code) {
    if (code == 0) return 0;
    const std::string text = code_text_lines(code);
    const std::string number = IntToDecimal(code);
    PrepareStringAlert(kSystemErrorAlert, text.c_str(), number.c_str());
    if (ShowStringAlert(kSystemErrorAlert, 1) == 2 && reports().quit_hook) reports().quit_hook();
    return code;
}

// True means that there was nothing to report, which includes a cancel by the user, so it does not
// prove that the operation was completed. file_name may be null, as ReportFileError passes it.
bool ReportError(int32_t code, uint32_t string_id, const char* file_name) {
    if (code == 0 || code == kUserCancelled) return true;
    // Both strings are named locals so that the pointers given to PrepareStringAlert remain valid
    // until the alert has been shown.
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
