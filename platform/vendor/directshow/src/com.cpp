/*
 * Creates objects by class id, converts GUIDs to and from text, counts initialisations and keeps a
 * debug log. CoCreateInstance tries the filter graph, then the built-in table, then a module path
 * from the registry, and asks the loaded module for a creator. The text made by GuidToText keys
 * both the table and the registry, so registration and lookup must both go through it. The class
 * table, the debug texts and the initialisation count have a mutex each.
 */
#include "platform/vendor/directshow/com.h"

#include "platform/core/paths.h"
#include "platform/modules/modules.h"
#include "platform/store/registry.h"

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>

namespace mizar::ds {

// CoCreateInstance calls this directly, so the graph class needs no registration.
HRESULT CreateFilterGraphObject(const IID& iid, void** out);
extern const CLSID CLSID_FilterGraph;

const IID IID_IUnknown = Guid("{00000000-0000-0000-C000-000000000046}");

namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Shifts in four bits a digit: "1F" gives 1, then 1 * 16 + 15 = 31. Up to eight digits fit, and
// *out is written only on success.
bool ReadHex(const char* p, int digits, uint32_t* out) {
    uint32_t v = 0;
    for (int i = 0; i < digits; ++i) {
        int d = HexDigit(p[i]);
        if (d < 0) return false;
        v = v << 4 | static_cast<uint32_t>(d);
    }
    *out = v;
    return true;
}

// The lock guards both maps.
struct ClassTable {
    std::mutex lock;
    std::map<std::string, ClassCreator> builtin; // by CLSID text
    std::map<std::string, platform::ModuleHandle> modules; // loaded servers, by path
};
ClassTable& Classes() {
    static ClassTable* table = new ClassTable; // outlives static destructors of loaded modules
    return *table;
}

struct DebugTexts {
    std::mutex lock;
    std::deque<std::string> texts;
};
// Never freed, so logging still works while static destructors run.
DebugTexts& Debug() {
    static DebugTexts* d = new DebugTexts;
    return *d;
}

} // namespace

std::string GuidToText(const GUID& g) {
    // The text is 38 characters and a terminator, so 40 bytes are enough. Digits are upper case,
    // which gives equal GUIDs equal keys.
    char buf[40];
    std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.data1, g.data2,
                  g.data3, g.data4[0], g.data4[1], g.data4[2], g.data4[3], g.data4[4], g.data4[5], g.data4[6],
                  g.data4[7]);
    return buf;
}

// Takes exactly the braced 38-character form, in either letter case. The result is built in a
// local, so a failure leaves *out unchanged.
bool GuidFromText(const char* t, size_t length, GUID* out) {
    if (!t || length != 38 || t[0] != '{' || t[37] != '}' || t[9] != '-' || t[14] != '-' || t[19] != '-' ||
        t[24] != '-')
        return false;
    GUID g;
    uint32_t v;
    if (!ReadHex(t + 1, 8, &g.data1)) return false;
    if (!ReadHex(t + 10, 4, &v)) return false;
    g.data2 = static_cast<uint16_t>(v);
    if (!ReadHex(t + 15, 4, &v)) return false;
    g.data3 = static_cast<uint16_t>(v);
    // Offsets of the last eight bytes; the step from 22 to 25 passes over the dash at 24.
    static const int kBytePos[8] = {20, 22, 25, 27, 29, 31, 33, 35};
    for (int i = 0; i < 8; ++i) {
        if (!ReadHex(t + kBytePos[i], 2, &v)) return false;
        g.data4[i] = static_cast<uint8_t>(v);
    }
    *out = g;
    return true;
}

bool GuidFromText(const std::string& text, GUID* out) { return GuidFromText(text.c_str(), text.size(), out); }

// Meant for constants in the code: malformed text ends the process.
GUID Guid(const char* text) {
    GUID g;
    if (!GuidFromText(std::string(text), &g)) std::abort();
    return g;
}

uint32_t ComObject::release() {
    // The count is kept in a local because the object may be gone by the return.
    uint32_t left = --refs_;
    if (left == 0) delete this;
    return left;
}

namespace {
int g_com_inits = 0;
std::mutex g_com_lock;
} // namespace

namespace {
bool g_fail_init = false;
}

void SetCoInitializeFailForTest(bool fail) { g_fail_init = fail; }

// S_FALSE is a success too and is counted: two calls answer S_OK then S_FALSE and need two
// CoUninitialize calls. A forced failure is not counted.
HRESULT CoInitialize() {
    std::lock_guard<std::mutex> guard(g_com_lock);
    if (g_fail_init) return E_FAIL;
    return g_com_inits++ == 0 ? S_OK : S_FALSE;
}

void CoUninitialize() {
    std::lock_guard<std::mutex> guard(g_com_lock);
    // A surplus call is ignored, so the count cannot go below zero.
    if (g_com_inits > 0) --g_com_inits;
}

// Only records the path; the module is loaded when CoCreateInstance first needs it.
bool RegisterInprocServer(const CLSID& clsid, const std::string& module_path) {
    std::string key = "SOFTWARE\\Classes\\CLSID\\" + GuidToText(clsid) + "\\InprocServer32";
    return platform::Registry::SetString(platform::Hive::LocalMachine, key, "", module_path);
}

// Registering a class again replaces its creator, and an entry here wins over a registered module.
void RegisterBuiltinClass(const CLSID& clsid, ClassCreator creator) {
    ClassTable& t = Classes();
    std::lock_guard<std::mutex> guard(t.lock);
    t.builtin[GuidToText(clsid)] = creator;
}

// *out is cleared first, so the early failures leave it null. A missing path or failed load
// answers REGDB_E_CLASSNOTREG; a module without the export or the class answers
// CLASS_E_CLASSNOTAVAILABLE.
HRESULT CoCreateInstance(const CLSID& clsid, const IID& iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (clsid == CLSID_FilterGraph) return CreateFilterGraphObject(iid, out);
    std::string text = GuidToText(clsid);
    ClassTable& t = Classes();
    ClassCreator creator = nullptr;
    {
        std::lock_guard<std::mutex> guard(t.lock);
        auto b = t.builtin.find(text);
        if (b != t.builtin.end()) creator = b->second;
    }
    if (!creator) {
        auto path = platform::Registry::GetString(platform::Hive::LocalMachine,
                                                  "SOFTWARE\\Classes\\CLSID\\" + text + "\\InprocServer32", "");
        if (!path || path->empty()) return REGDB_E_CLASSNOTREG;
        platform::ModuleHandle module = nullptr;
        {
            std::lock_guard<std::mutex> guard(t.lock);
            auto m = t.modules.find(*path);
            if (m != t.modules.end()) module = m->second;
        }
        if (!module) {
            // Loaded with the lock released, so code the module runs on loading can call
            // RegisterBuiltinClass, which takes the same lock.
            module = platform::LoadModule(*path);
            if (!module) return REGDB_E_CLASSNOTREG;
            std::lock_guard<std::mutex> guard(t.lock);
            t.modules.emplace(*path, module); // servers stay loaded for the life of the process
        }
        auto get = platform::FindFunction<GetClassObjectFn>(module, kGetClassObjectExport);
        if (!get) return CLASS_E_CLASSNOTAVAILABLE;
        creator = get(clsid);
        if (!creator) return CLASS_E_CLASSNOTAVAILABLE;
    }
    return creator(iid, out);
}

// malloc(0) may answer null; asking for one byte keeps null meaning failure.
void* CoTaskMemAlloc(size_t bytes) { return std::malloc(bytes ? bytes : 1); }
void CoTaskMemFree(void* p) { std::free(p); }

void OutputDebugString(const std::string& text) {
    DebugTexts& d = Debug();
    std::lock_guard<std::mutex> guard(d.lock);
    d.texts.push_back(text);
    // Memory keeps the newest 512 texts; the file is not trimmed.
    if (d.texts.size() > 512) d.texts.pop_front();
    // Opened once, on the first call. If that fails, texts are kept in memory alone.
    static FILE* log = [] {
        std::string path = platform::JoinPath(platform::CacheDirectory(), "dxdebug.log");
        return std::fopen(path.c_str(), "a");
    }();
    if (log) {
        std::fputs(text.c_str(), log);
        if (text.empty() || text.back() != '\n') std::fputc('\n', log);
        // Flushed at once so the last texts survive a crash.
        std::fflush(log);
    }
}

std::string DebugLog() {
    DebugTexts& d = Debug();
    std::lock_guard<std::mutex> guard(d.lock);
    std::string all;
    for (const std::string& t : d.texts) {
        all += t;
        if (t.empty() || t.back() != '\n') all += '\n';
    }
    return all;
}

// Empties the texts in memory; the log file keeps its lines.
void ClearDebugLog() {
    DebugTexts& d = Debug();
    std::lock_guard<std::mutex> guard(d.lock);
    d.texts.clear();
}

} // namespace mizar::ds
