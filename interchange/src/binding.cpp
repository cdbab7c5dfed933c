// Binding the host service table and the routines the interchange operations share.
#include <cstdio>
#include <cstring>

#include "interchange/interchange.h"
#include "platform/modules/modules.h"

namespace mizar::interchange {

namespace {

using HostEntryFn = void* const* (*)();

// The toolkit's product record keeps pointers to these for the session's life.
constexpr char kCompanyName[] = "Mizar Obsidian";
// The product record and other callers get pointers into these buffers, so they live as long as
// the library. A later call that fills the same buffer overwrites the earlier text.
char g_version_text[32];
char g_error_line[512];
char g_name_buffer[256];

// Never ends the host: a missing entry is traced and the binding fails.
void* GetProcAddressOrExit(platform::ModuleHandle module, const char* name) {
    void* f = platform::FindSymbol(module, name);
    if (!f) {
        char text[160];
        std::snprintf(text, sizeof text, "GetProcAddress for '%s' failed ????\n", name);
        DebugTrace(text);
    }
    return f;
}

} // namespace

// The state is built on the first call and then shared by every caller, so binding results and
// alert history last between operations.
LibraryState& Library() {
    static LibraryState s;
    return s;
}

void DebugTrace(const std::string& text) {
    Library().debugLog += text;
    std::fputs(text.c_str(), stderr);
}

int32_t GetOmfDllVersion() {
    return kInterchangeVersion;
}

// Both outcomes stick: after a failure later calls answer 0 without looking again, and after a
// success they answer 1 without calling the host entry again.
int32_t BindHostServiceTable(const char* host_path) {
    LibraryState& l = Library();
    if (l.bindFailed) return 0;
    if (l.bound) return 1;
    // The host executable is the running program: its handle is the program's own.
    platform::ModuleHandle host = host_path && *host_path ? platform::ProgramModule() : nullptr;
    // A null or empty path leaves no host and fails the binding. The path is only tested for being
    // there; its text does not choose the module.
    if (!host) {
        l.bindFailed = true;
        return 0;
    }
    l.hostEntry = GetProcAddressOrExit(host, "RE_MizarFun");
    if (!l.hostEntry) {
        l.bindFailed = true;
        return 0;
    }
    void* const* table = reinterpret_cast<HostEntryFn>(l.hostEntry)();
    if (!table) {
        l.bindFailed = true;
        return 0;
    }
    l.hostTable = reinterpret_cast<const HostServiceTableView*>(table);
    l.bound = true;
    return 1;
}

int32_t OmfInit(const char* host_path) {
    return BindHostServiceTable(host_path);
}

int32_t HostAlert(const std::string& text) {
    return Host().ShowAlert(1, text.c_str());
}

// A code equal to the last one reported shows no second alert, so 5, 5, 7 shows two. The code is
// handed back so that callers can report and return in one statement.
int32_t ShowOmfErrorAlert(int32_t code) {
    LibraryState& l = Library();
    if (code == l.lastOmfError) return code;
    HostAlert("[1][An OMF error has occurred:| |Error code: " + std::to_string(code) +
              "| |Description: " + omf::omfsGetErrorString(code) + "][Cancel]");
    l.lastOmfError = code;
    return code;
}

// Recording the code here also silences a following ShowOmfErrorAlert for the same code.
const char* FormatOmfErrorLine(int32_t code) {
    std::snprintf(g_error_line, sizeof g_error_line,
                  "An OMF error has occurred: Error code: %d Description: %s\n", int(code),
                  omf::omfsGetErrorString(code));
    Library().lastOmfError = code;
    return g_error_line;
}

omf::omfProductIdentification_t* FillOmfProductIdentification(omf::omfProductIdentification_t* record) {
    std::snprintf(g_version_text, sizeof g_version_text, "%d.%d.%d %d", 5, 5, 0, 588);
    record->companyName = kCompanyName;
    record->productName = "Mizar Audio";
    record->productVersionString = g_version_text;
    record->productID = 1234567890;
    record->platform = "Windows";
    record->productVersion = {5, 5, 0, 588, 2};
    return record;
}

// Changes the text in place and answers how many characters were replaced: "a/b:c" becomes "a_b_c"
// and gives 2. Null gives 0.
int32_t SanitizeFileName(char* name) {
    int32_t n = 0;
    for (char* p = name; p && *p; ++p)
        if (std::strchr("\\/:*?\"<>|", *p)) {
            *p = '_';
            ++n;
        }
    return n;
}

const char* FileNameWithoutExtension(const char* name) {
    std::snprintf(g_name_buffer, sizeof g_name_buffer, "%s", name ? name : "");
    const size_t length = std::strlen(g_name_buffer);
    // The dot counts towards the four characters: "Kick.wav" has 8 - 4 = 4 and is cut, while
    // "Take.aiff" has 9 - 4 = 5 and stays whole.
    if (char* dot = std::strrchr(g_name_buffer, '.'); dot && length - size_t(dot - g_name_buffer) <= 4)
        *dot = 0;
    return g_name_buffer;
}

bool HostFileOpens(const app::FileSpec& spec) {
    int16_t ref = 0;
    if (Host().FileOpenRead(&spec, &ref) != 0) return false;
    Host().FileClose(ref);
    return true;
}

OmfOptions OmfOptionsFrom(const int32_t (&w)[6]) {
    return {uint8_t(w[0]), uint8_t(w[1]), uint8_t(w[2]), uint8_t(w[3]), uint8_t(w[4]), uint8_t(w[5])};
}

} // namespace mizar::interchange
