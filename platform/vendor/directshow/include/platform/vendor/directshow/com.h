#pragma once
// A small COM-shaped object layer: GUIDs, reference-counted interfaces found by IID, and class
// creation by CLSID through the machine hive's Classes\CLSID\{clsid}\InprocServer32, whose
// default value names a module that exports DsGetClassObject.
#include <cstddef>
#include <cstdint>
#include <string>

namespace mizar::ds {

using HRESULT = int32_t;
constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT E_ABORT = static_cast<HRESULT>(0x80004004u);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = static_cast<HRESULT>(0x80040111u);
constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154u);
constexpr HRESULT VFW_E_TYPE_NOT_ACCEPTED = static_cast<HRESULT>(0x8004022Au);
constexpr HRESULT VFW_E_NOT_CONNECTED = static_cast<HRESULT>(0x80040209u);
constexpr HRESULT VFW_E_ALREADY_CONNECTED = static_cast<HRESULT>(0x80040204u);
inline bool Succeeded(HRESULT hr) { return hr >= 0; }
inline bool Failed(HRESULT hr) { return hr < 0; }

struct GUID {
    uint32_t data1 = 0;
    uint16_t data2 = 0;
    uint16_t data3 = 0;
    uint8_t data4[8] = {};
    bool operator==(const GUID&) const = default;
};
using IID = GUID;
using CLSID = GUID;

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper-case digits, 38 characters.
std::string GuidToText(const GUID& guid);
// Reads the fixed positions of that text, digits without regard to case. False unless the text is
// 38 characters with braces, hyphens and hex digits where they belong.
bool GuidFromText(const char* text, size_t length, GUID* out);
bool GuidFromText(const std::string& text, GUID* out);
// A literal form for constants; aborts on malformed text.
GUID Guid(const char* text);

class IUnknown {
public:
    virtual HRESULT QueryInterface(const IID& iid, void** out) = 0;
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;
protected:
    virtual ~IUnknown() = default;
};
extern const IID IID_IUnknown;

// The base of objects of this layer: one reference count, deleted at zero.
class ComObject {
public:
    uint32_t add_ref() { return ++refs_; }
    uint32_t release();
protected:
    virtual ~ComObject() = default;
private:
    uint32_t refs_ = 1;
};

// What a module hands out for one class: a creator of a new object answering `iid`.
using ClassCreator = HRESULT (*)(const IID& iid, void** out);
// The export a server module offers: the creator for `clsid`, or null.
using GetClassObjectFn = ClassCreator (*)(const CLSID& clsid);
constexpr const char* kGetClassObjectExport = "DsGetClassObject";

HRESULT CoInitialize();
void CoUninitialize();
// Makes every later CoInitialize fail, as on a machine without the layer.
void SetCoInitializeFailForTest(bool fail);
// In-process creation only. Classes of this layer itself (the filter graph) need no registration.
HRESULT CoCreateInstance(const CLSID& clsid, const IID& iid, void** out);
// Registers a class in the machine hive as served by the module at `module_path`.
bool RegisterInprocServer(const CLSID& clsid, const std::string& module_path);
// A class served by code already in the process (test fixtures, built-in classes).
void RegisterBuiltinClass(const CLSID& clsid, ClassCreator creator);

void* CoTaskMemAlloc(size_t bytes);
void CoTaskMemFree(void* p);

// Debugger output: appended to dxdebug.log in the per-user cache folder and kept in memory for
// whoever inspects it (the last texts, newest last).
void OutputDebugString(const std::string& text);
std::string DebugLog();
void ClearDebugLog();

} // namespace mizar::ds
