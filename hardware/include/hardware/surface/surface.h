#pragma once
// The control-surface host: module records and their loading, device records, element records,
// the memory wrappers modules allocate through, and surface MIDI in and out. Everything acts on
// the current device. GUI thread only, except where a function says otherwise.
#include <cstdint>
#include <string>

#include "app/platform/handles.h"
#include "hardware/surface/modinfo.h"

namespace mizar::hardware::surface {

using app::Handle;

// ---- Side table of run-time objects named by the 32-bit fields of device and element records.
uint32_t SurfaceIdOf(void* object); // 0 for null; registers the object on first use
void* SurfaceObjectOf(uint32_t id);
void SurfaceForgetObject(void* object);
Handle ElementDataHandle(Handle device, int k);

// ---- Clock (wrap-safe 32-bit milliseconds); tests may replace it.
uint32_t SurfaceTicks();
void SetSurfaceClock(uint32_t (*clock)());

// ---- Modules.
struct SurfaceModule {
    SurfaceModule* next = nullptr;
    std::string name_block; // three prefix bytes (type digits, flag character), then the name
    Handle offered = nullptr;
    Handle model_names = nullptr;
    SurfaceModInfo* modinfo = nullptr;
    Handle texts = nullptr;
    uint8_t flags = 0; // 0x02 'P', 0x10 '&'
    void* library = nullptr;
    int32_t status = 0;
    std::string Name() const { return name_block.size() > 3 ? name_block.substr(3) : std::string(); }
};
SurfaceModule* SurfaceModuleList();
SurfaceModule* SurfaceModuleForType(int type);
int SurfaceModuleTypeOf(const SurfaceModule* module);
// The folder the module folder sits in (the program's folder unless a test sets another).
void SetSurfaceProgramFolder(const std::string& folder);
std::string SurfaceModuleFolder(); // ends in '/'
int EnsureSurfaceModuleFolder();
void ScanSurfaceModuleFolder();
SurfaceModule* AddSurfaceModuleFile(const std::string& file_name);
int RegisterSurfaceModuleName(const char* prefixed_name);
int LoadSurfaceModule(SurfaceModule* module);
int CallSurfaceModuleInit(SurfaceModule* module);
int32_t UnloadSurfaceModule(SurfaceModule* module);
void UnloadAllSurfaceModules();
SurfaceModInfo* BindSurfaceDevice(bool refresh);
SurfaceModInfo* BindSurfaceDeviceFor(Handle device);
SurfaceModInfo* ReloadSurfaceModuleForType(int type);
int NotifySurfaceModuleRelease(SurfaceModule* module, int32_t argument);
int ScheduleSurfaceModuleJob(Handle device, int n);
SurfaceModInfo* DeviceModInfo(Handle device);
int16_t& SurfaceModifierWord();

// ---- Devices.
const uint8_t* SurfaceDeviceTemplate();
Handle& CurrentSurfaceDevice();  // the variable modules read through slot 196
Handle& SurfaceDeviceListHead(); // the variable modules read through slot 217
Handle DefaultSurfaceDevice();
Handle NextSurfaceDevice(Handle device);
Handle SelectSurfaceDevice(Handle device); // null or (Handle)-1: the default device
Handle CreateSurfaceDevice(const uint8_t* header);
Handle AddSurfaceDeviceOfModel(int type, int model);
void DeleteSurfaceDevice(Handle device);
Handle SurfaceDeviceAt(int index);
uint16_t SurfaceDeviceIndex(Handle device);
Handle FindSurfaceDeviceByName(const char* name);
void SurfaceSetupChanged(uint16_t bits);
uint16_t SurfaceSetupPending();
std::string SurfaceDeviceName(Handle device);
uint16_t DeviceState(Handle device);
void SetDeviceState(Handle device, uint16_t state);

// ---- Elements.
uint8_t* GetSurfaceElement(int32_t k);
const SurfaceModelRecord* SurfaceDeviceDescriptionAt(const SurfaceModInfo* modinfo, int index);
const SurfaceModelRecord* SurfaceDeviceDescriptionOf(Handle device);
const SurfaceElementType* SurfaceElementTypeAt(const SurfaceModInfo* modinfo, int type);
const SurfaceElementRun* SurfaceElementRunOf(int32_t k);
Handle FindSameSurfaceModel(int flag);
int32_t GetSurfaceElementDataSize(int32_t k);
uint8_t* SetSurfaceElementDataSize(int32_t k, int32_t size);
int32_t SetSurfaceElementRangeSize(int32_t first, int32_t size, int32_t count);
int32_t SurfaceElementTypeSize(int32_t k);
void SetSurfaceElementData(int32_t k, Handle data);
void DeleteSurfaceElementData(int32_t k);
void DeleteSurfaceElementDataRange(int32_t first, int32_t count);
int32_t HaveSurfaceElementsData(int32_t first, int32_t last);
int32_t MarkSurfaceElementDirty(int32_t k);
int32_t MarkSurfaceElementsDirty(int32_t first, int32_t last);
void MarkSurfaceElementRange(int32_t first, int32_t last);
int32_t AreSurfaceElementsLocal(int32_t first, int32_t last);
int32_t AreSurfaceElementsFlagged(int32_t first, int32_t last);
void RecountPendingSurfaceElements();
void SendSurfaceElementValue(int32_t k, int32_t offset, int32_t count);
void SendSurfaceElementWhole(int32_t k);
void ClearSurfaceElementChange(int32_t k);
int32_t SelectSurfaceElement(int32_t k);
void ClearSelectedSurfaceElement();
void SetSurfaceElementSelection(int32_t first, int32_t count, int mode);
// Every element of the current device: mode 1 selects all, 0 deselects all, -1 inverts.
void SelectAllSurfaceElements(int mode);
int32_t FirstSelectedSurfaceElement();
int32_t LastSelectedSurfaceElement();
uint8_t* FindSurfaceElementExtra(int32_t k);
uint8_t* GetSurfaceElementExtra(int32_t k);
int32_t SurfaceElementSource(int32_t k, int32_t value = 0);
uint32_t& SurfaceEngineState();
int32_t SurfaceElementOffset(const uint8_t* pointer);
// Tagged field lists and MIDI variable-length numbers.
const uint8_t* FindTaggedField(const uint8_t* list, uint8_t tag);
uint32_t ReadVarLength(const uint8_t* p);
int VarLengthSize(uint32_t value);
uint8_t* WriteVarLength(uint8_t* p, uint32_t value);

// ---- Memory services.
Handle SurfaceNewHandleQuiet(uint32_t size);
Handle SurfaceNewHandleClearQuiet(uint32_t size);
Handle SurfaceNewHandle(uint32_t size);
Handle SurfaceNewHandleClear(uint32_t size);
// A copy of a handle's bytes (nullptr for an empty one or when memory is short), and the free of
// a handle the layer may still know: its pending refreshes and object entry go with it.
Handle SurfaceCopyHandleQuiet(Handle h);
void SurfaceFreeKnownHandle(Handle h);
int32_t SurfaceResizeHandleQuiet(Handle h, uint32_t size);
uint8_t* SurfaceSetHandleSize(Handle h, uint32_t size);
void* SurfaceNewPtrQuiet(uint32_t size);
void* SurfaceNewPtrClearQuiet(uint32_t size);
void* SurfaceNewPtr(uint32_t size);
void* SurfaceNewPtrClear(uint32_t size);
void* SurfaceResizePtr(void* block, uint32_t size);
int32_t SurfaceMemoryFull();
int32_t SurfaceInsertBytes(Handle h, int32_t offset, int32_t n);
int32_t SurfaceAppendToHandle(Handle* variable, int32_t n, const void* bytes);
void SurfaceInitLists();
void SurfaceKeepReserve();
int32_t SurfaceReclaimMemory(int32_t needed);
uint32_t SurfaceReserveSize();
bool SurfaceReserveGivenUp();
// Handle arrays of 32-bit side-table ids.
int32_t HandleArrayCount(Handle array);
Handle HandleArrayEntry(Handle array, int32_t k);
int32_t HandleArraySet(Handle* array, int32_t k, Handle entry);
void HandleArrayTrim(Handle* array, int32_t n);

// ---- Surface MIDI.
uint8_t& SurfaceRealtimeBusy(); // set by the real-time matcher while it runs
uint16_t& SurfaceInputState();
uint16_t& SurfaceRoutePort();
uint16_t SurfaceInputPortWord();
void SurfaceMidiSend(const uint8_t* bytes, int32_t count);
void SurfaceMidiSendRaw(Handle device, const uint8_t* bytes, int32_t count);
uint16_t SurfaceMidiReadByte();
int16_t SurfaceMidiReadBytes(uint8_t* buffer, int32_t n, int32_t timeout_ms);
void SurfaceMidiUngetByte();
void SurfaceMidiUngetBytes(int32_t n);
void SurfaceMidiResetInput();
// Whether surface input waits to be handled, and whether the layer is inside a blocking wait for
// input (the refresh queue gives way to the one and draws during the other).
bool SurfaceInputWaiting();
uint16_t SurfaceWaitState();
int32_t ServiceSurfaceDevice();
int32_t ProcessSurfaceInput();
int32_t OfferSurfaceMessage(Handle device, bool port_owner, int32_t message_class);
void TakeOverSurfacePorts();
void SurfaceWaitMs(int32_t ms);
int32_t QueueSurfaceDeferredCall(void (*routine)(intptr_t, intptr_t, intptr_t), intptr_t a, intptr_t b,
                                 intptr_t c);
void RunSurfaceDeferredCalls();
int32_t SurfaceDeferredCallCount();
void ShowSurfaceAlertLater(const std::string& text);
void SurfacePeriodicDriver();
void SurfacePortsReopened();
// After the start read the preferences file: every device it restored is bound (its module's
// reset runs), then the surfaces are refreshed as after reopened ports.
void StartRestoredSurfaces();
void ClearSurfacePendingOutput();
uint32_t SurfaceBytesSent();
// Bytes sent to the busiest output port since the last reset (the refresh pass's pacing).
uint32_t MaxSurfacePortBytes();
void ResetSurfacePortBytes();
// Where sends go and what a port's flags are; tests may replace both (null: the MIDI ports).
using SurfaceBlockSender = void (*)(int port, const uint8_t* bytes, int32_t count);
void SetSurfaceBlockSender(SurfaceBlockSender sender);
void SetSurfacePortFlags(uint32_t (*flags)(int port), int (*count)());
// A byte source in place of the live input (a file being imported): next answers a byte or -1.
void SetSurfaceInputSource(int (*next)(), bool (*waiting)());
void SendMidiBlock(int port, const uint8_t* bytes, int32_t count);
// The output ports as the surfaces see them (a test's substitutes when set).
uint32_t SurfaceOutPortFlags(int port);
int SurfaceOutPortCount();
// The input history ring back to empty.
void SurfaceMidiDropInput();
int CountSurfacePorts();

// ---- The host table.
extern void* SurfaceHostTable[kHostTableWords];

// ---- Start-up and shutdown.
int InitSurfaceSubsystem();
// The MIDI engine's hooks into the surfaces: the input matcher, the port filter, job 21's bracket
// and the idle pass.
void InstallSurfaceEngineHooks();
void ResetSurfaceLayerForTest();

} // namespace mizar::hardware::surface
