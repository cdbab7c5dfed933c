#pragma once
// Controller assignments: the byte image of one assignment (a 46-byte head and tagged items), the
// one list that holds them, the three sorted indexes the input, value and label paths search,
// the matcher that turns surface MIDI into program changes, the surface groups and banks, and
// the value and label feedback. GUI thread, except where a function says otherwise.
#include <cstdint>
#include <string>

#include "hardware/surface/surface.h"

namespace mizar::hardware::surface {

// ---- The record. Little-endian, laid out exactly as modules hand their templates over.
namespace asg {
constexpr int kFlipGroup = 0, kFlags = 1, kClass = 2, kObject = 6, kMemoryOffset = 8, kLsBit = 12,
              kSpare13 = 13, kFeedback = 14, kInput = 15, kFormat = 16, kLo7Min = 17, kLo7Max = 18,
              kModeFlags = 19, kFactor = 20, kDevice = 22, kElement = 26, kModeIndex = 30, kFraction = 36,
              kCleared = 37, kItems = 46;
static_assert(kClass == kFlags + 1 && kObject == kClass + 4 && kMemoryOffset == kObject + 2 &&
                  kLsBit == kMemoryOffset + 4 && kFactor == kModeFlags + 1 && kDevice == kFactor + 2 &&
                  kElement == kDevice + 4 && kModeIndex == kElement + 4 && kFraction == kModeIndex + 2 + 4 &&
                  kItems == kCleared + 9,
              "the assignment head is an interface with the modules");
} // namespace asg
constexpr uint32_t kAssignmentHeadBytes = 46;
constexpr uint32_t kEmptyAssignmentBytes = kAssignmentHeadBytes + 1;

constexpr uint8_t kAsgActive = 0x01, kAsgTouched = 0x02, kAsgSelected = 0x80;
constexpr uint8_t kModeMask = 0x07, kModeFromDefaults = 0x08, kModeLocalFeedback = 0x20,
                  kModeExclusive = 0x40;
enum AssignmentMode {
    kModeDirect = 0,
    kModeToggle = 1,
    kModeScaled = 2,
    kModeRelative = 3,
    kModeRotate = 4,
    kModeXor = 5
};
enum AssignmentClass : uint32_t {
    kClassMode = 1,
    kClassZone = 2,
    kClassModeTitle = 3,
    kClassGlobal = 4,
    kClassTrack = 5,
    kClassEnvObject = 6,
    kClassSequence = 7,
    kClassKey = 8,
    kClassKeyCommand = 9,
    kClassGroupSetting = 10,
};
constexpr uint8_t kItemMessage = 1, kItemName = 2, kItemFlash = 3, kItemLabel = 4, kItemTouch = 5;
// Input message template bytes.
constexpr uint8_t kValueByte = 0xF5, kHighByte = 0xF4;
constexpr int32_t kNoValue = int32_t(0x80000000u);
constexpr int32_t kNoParameter = 268;

inline uint8_t* Rec(Handle h) {
    return h ? h->data : nullptr;
}
uint32_t AsgClass(const uint8_t* r);
int16_t AsgObject(const uint8_t* r);
int32_t AsgMemoryOffset(const uint8_t* r);
int16_t AsgFactor(const uint8_t* r);
uint32_t AsgDevice(const uint8_t* r); // the device's side-table id
uint32_t AsgElement(const uint8_t* r);
inline int AsgMode(const uint8_t* r) {
    return r[asg::kModeFlags] & kModeMask;
}
void SetAsgClass(uint8_t* r, uint32_t v);
void SetAsgObject(uint8_t* r, int16_t v);
void SetAsgMemoryOffset(uint8_t* r, int32_t v);
void SetAsgFactor(uint8_t* r, int16_t v);
void SetAsgDevice(uint8_t* r, uint32_t id);
void SetAsgElement(uint8_t* r, uint32_t v);
// The live device of a record (null when none or gone).
Handle AssignmentDevice(const uint8_t* r);

// A record's items, read with every length checked against the record's size. False when the
// item is absent or the record is damaged.
bool AssignmentItem(Handle record, uint8_t tag, const uint8_t** data, uint32_t* length);
bool AssignmentItemIn(const uint8_t* bytes, uint32_t size, uint8_t tag, const uint8_t** data,
                      uint32_t* length);
// Whether bytes form a record: the head, items that end inside it, the end byte.
bool AssignmentRecordValid(const uint8_t* bytes, uint32_t size);
// 46 plus the item list and its end byte; 0 when the items run past `size`.
uint32_t AssignmentRecordSize(const uint8_t* bytes, uint32_t size);
// Replaces, appends or (length 0) deletes an item. The address of the new data, or null when
// memory ran out or the record is damaged (it is then left as it was).
uint8_t* SetAssignmentItem(Handle record, uint8_t tag, const uint8_t* bytes, uint32_t length);
// A new record: the head copied from `head` (46 bytes, or zeros) and no items.
Handle NewAssignment(const uint8_t* head = nullptr);
// A record from bytes (a module template or a file): refused (null) unless it is valid.
Handle AssignmentFromBytes(const uint8_t* bytes, uint32_t size);
Handle NullAssignment();

// ---- The list.
int32_t AssignmentListCount();
Handle AssignmentAt(int32_t position);
int32_t AssignmentPosition(Handle record); // -1 when absent
int32_t InsertAssignmentSlots(int32_t position, int32_t count);
void InsertAssignment(Handle record, int32_t position, bool send_now);
void MoveAssignment(int32_t to, int32_t from);
// Takes a record out of the list (and rebuilds the indexes); the caller frees it.
void RemoveAssignment(Handle record);
Handle NthModeRecord(int32_t n);
int32_t NextZoneOrModeIndex(int32_t position);
int32_t ModesBeforeDevice(Handle device);
struct ZoneInfo {
    Handle zone = nullptr;
    int32_t display_mode = -1;
    Handle display_header = nullptr;
    int32_t first_mode = -1, last_mode = -1;
    Handle first_header = nullptr, last_header = nullptr;
    int32_t own_mode = -1;
    Handle own_header = nullptr;
};
bool ZoneInfoOfAssignment(Handle record, ZoneInfo* info);
// The position of the first record whose masked fields equal the template's, or -1.
int32_t FindAssignment(uint32_t mask, Handle templ, const uint8_t* zone_title = nullptr,
                       uint32_t zone_len = 0, const uint8_t* mode_title = nullptr, uint32_t mode_len = 0);
int32_t InstallModuleDefaultAssignments(Handle device, int32_t button_count);
// Frees the list, the indexes and the matching state (tests, shutdown).
void ClearAssignments();

// ---- Indexes.
enum AssignmentIndexKind { kInputIndex = 0, kFeedbackIndex = 1, kLabelIndex = 2 };
int32_t RebuildAssignmentIndexes(int full);
int32_t AssignmentIndexCount(int kind);
Handle AssignmentIndexEntry(int kind, int32_t k);
Handle FlipPartner(Handle record);
bool PortCarriesSurfaceFeedback(int port);
// Real-time thread (job 21): the surface ports take the song's events between the two.
void SuspendSurfacePortFilter();
void ResumeSurfacePortFilter();
bool InputPortListened(int port);
int32_t AssignmentIndexBusy();
void RaiseAssignmentIndexBusy(int32_t delta);
int32_t AssignmentIndexBuilds();
bool& AssignmentIndexesRebuilt();
// Index snapshots the real-time thread may still read, waiting to be freed.
int32_t RetiredInputIndexes();

// ---- Matching (real-time thread). `event` is one engine event (6-byte units, terminated).
int32_t MatchSurfaceInput(const uint8_t* event, uint16_t port);
int32_t DecodeSurfaceValue(Handle record);
int32_t ApplySurfaceInput(Handle record);
int32_t& SurfaceMaxInputValue();
// Learning (GUI thread).
int32_t LearnInputMessage(Handle record, const uint8_t* message, int32_t length, int32_t port = -1);
struct LearnEntry {
    uint8_t status = 0, data1 = 0;
    uint32_t count = 0;
};
constexpr int kLearnEntries = 64;
LearnEntry* LearnHistogram();
void CountLearnMessage(uint8_t status, uint8_t data1);
void ResetLearnStatistics();
void ResetValueHistogram();
void CountInputValue(uint8_t byte);
const uint8_t* ValueHistogram(); // 128 counters
uint8_t LastLearnValue();
// The joystick: parameters 130 (X) and 131 (Y) to the angle (25) and diversity (26).
struct SurroundResult {
    int32_t angle = 0, diversity = 0;
};
SurroundResult SurroundFromXY(int32_t object, int32_t track, int32_t parameter, int32_t value);
void ForgetSurroundCache(int32_t object, int32_t track);

// Calls the matcher hands to the GUI thread: a lock-free ring the GUI drains on its idle pass. A
// pending call of the same routine and key may take the new value (merged) while the GUI has not
// taken it; a full ring refuses and counts.
using SurfaceCall = void (*)(intptr_t a, intptr_t b, intptr_t c);
enum SurfaceCallMerge { kCallAppend = 0, kCallReplaceC = 1, kCallAddC = 2 };
bool PostSurfaceCall(SurfaceCall routine, intptr_t a, intptr_t b, intptr_t c, int merge);
int32_t RunSurfaceCalls(); // GUI thread; answers how many ran
int32_t PendingSurfaceCalls();
uint32_t RefusedSurfaceCalls();

// ---- Groups and settings.
constexpr int kSurfaceGroups = 20, kGroupSettings = 37;
int32_t GetSurfaceDeviceSetting(int group, int setting);
void StoreSurfaceDeviceSetting(int group, int setting, int32_t value); // no propagation
int32_t& SettingsGroupOverride();
// The group's row of the settings table (clamped to 0..19), for panels whose fields bind its cells;
// write through StoreSurfaceDeviceSetting, which other threads' reads are safe against.
const int32_t* GroupSettingsRow(int group);
int MapCurrentFaderBank(int group);
int DeviceGroup(Handle device); // 0..19, or 0 when unassigned
int RecordGroup(const uint8_t* record);
int32_t GetSurfaceSettingForRecord(const uint8_t* record, int setting);
int32_t SurfaceDeviceBankOffset(const uint8_t* record, int setting);
void LayoutSurfaceGroups();
Handle LeftNeighbourDevice(Handle device);
int32_t SurfaceGroupCount();
int32_t GroupStripTotal(int group);
int32_t GroupBankTotalCount(int group);
int32_t BankItemCount(int group, int setting);
int32_t GroupBankTotal(int group, int setting);
int32_t BankStep(int group, int setting, int32_t count);
struct BankInfoRecord {
    int32_t min = 0, max = 0, step = 1, page = 1;
};
int32_t BankInfo(BankInfoRecord* info, int group, int setting);
void KeepTrackInBank(int group, int setting, int32_t strip);
bool DeviceOnline(Handle device);
// The value as stored, before any bank limit.
int32_t StoredSurfaceDeviceSetting(int group, int setting);
// Stores and tells everything the setting affects; a value equal to the stored one does nothing.
void SetSurfaceDeviceSetting(int group, int setting, int32_t value, bool apply);
void SurfaceSettingChanged(int group, int setting, int32_t value, int32_t old, bool apply);
int32_t SurfaceGroupTrack(int group);           // setting 34
int32_t SurfaceGroupSplitLowerTrack(int group); // setting 35
int32_t SurfaceTrackForRecord(const uint8_t* record);
// Groups without Track Lock take the selected track as their track and split lower track.
void SurfaceFollowSelectedTrack();
// A surface control changed a group setting: applied later on the GUI thread.
bool PostSurfaceSettingChange(Handle record, int setting, int32_t value);
void ApplySurfaceSettingChange(Handle record, int setting, int32_t value);
// The zone header above the mode title of the given number, or null.
Handle ZoneOfMode(int32_t mode);
// Switches the zone of `previous` to `mode`: one display reset, the old mode's labels blanked,
// the new mode's labels and values sent, all in one batch.
void ActivateSurfaceMode(Handle record, int32_t mode, int32_t previous);

// ---- Program side.
// Preferences of the surfaces that the matcher and the feedback read.
struct SurfacePrefs {
    uint16_t relative_resolution = 128; // "Relative control resolution"; 0 reads as 128
    uint8_t feedback_flags = 0x3F;
    uint8_t long_name_flags = 0;
    uint16_t flash_hold = 20;   // tenths of a second
    uint8_t refresh_load = 50;  // percent; 0 reads as 50
    uint8_t flags = 0;          // bit 2: touching a fader selects its track
    uint8_t controls_power = 0; // "Use multiple controls per parameter": 2 to this power
};
SurfacePrefs& SurfacePreferences();
int32_t SurfaceParameterCode(const uint8_t* record, int32_t* step);
int DefaultRingMode(int32_t code);
int32_t AssignmentTrackRef(const uint8_t* record);

// What a parameter is: value, range, texts and flags (the event text record).
struct SurfaceParamInfo {
    int32_t value = kNoValue, min = 0, max = 0, reference = 0, step = 1;
    std::string name, text;
    bool two_state = false, fader_curve = false;
    uint32_t display_flags = 0;
};
// Where the surfaces reach the song, the mixer and the transport; the program installs them and
// tests replace them. Every entry may be null (nothing there).
struct SurfaceProgram {
    // The track of strip index n in the group's view (Track View Mode), 0 when none.
    int32_t (*track_of_strip)(int group, int32_t strip) = nullptr;
    int32_t (*group_track)(int group, bool split_lower) = nullptr;
    int32_t (*selected_track)() = nullptr;
    int32_t (*track_count)() = nullptr; // tracks the fader bank can scroll through
    bool (*is_audio)(int32_t track) = nullptr;
    bool (*is_instrument)(int32_t track) = nullptr;
    bool (*is_surround)(int32_t track) = nullptr;
    bool (*is_folder)(int32_t track) = nullptr;
    int32_t (*plugin_parameter_count)(int32_t track, int slot) = nullptr;
    // Fills the parameter (`what` the formatter flags); false when the track has no such thing.
    bool (*read_parameter)(int32_t track, int32_t code, uint32_t what, SurfaceParamInfo* info) = nullptr;
    // Real-time thread: a parameter event to the track's object (codes below 128, plug-ins).
    void (*send_parameter_event)(int32_t track, int32_t code, int32_t value, bool touch) = nullptr;
    // GUI thread: every other change.
    void (*set_parameter)(int32_t track, int32_t code, int32_t value) = nullptr;
    // GUI thread: a folder track's strip pressed: the track is selected and its folder entered.
    void (*select_folder_track)(int32_t track) = nullptr;
    int32_t (*global_value)(int code, int32_t argument, int32_t* min, int32_t* max,
                            int32_t* reference) = nullptr;
    void (*set_global)(int code, int32_t value) = nullptr;
    void (*run_key_command)(int32_t command) = nullptr;
    int32_t (*key_command_state)(int32_t command) = nullptr;
    void (*post_key)(int32_t virtual_key) = nullptr;
    // Change bits of a track's parameter for the refresh pass (0: unchanged).
    uint32_t (*change_flags)(int32_t track, int32_t code, bool due) = nullptr;
    std::string (*track_name)(int32_t track) = nullptr;
    int32_t (*track_number)(int32_t track) = nullptr;
    std::string (*plugin_name)(int32_t track, int slot) = nullptr;
    std::string (*marker_name)(int32_t marker) = nullptr;
    int32_t (*signature_lengths)(int32_t* bar, int32_t* denominator, int32_t* division) = nullptr;
    // The track mixer scrolls to show a track of the folder it shows (a fader bank moved).
    void (*reveal_mixer_track)(int32_t track) = nullptr;
    // The windows learn of a changed surface view: the global-view kinds in the high half, or 0.
    void (*post_view_message)(uint32_t kinds) = nullptr;
};
SurfaceProgram& SurfaceProgramServices();
// How a surface's Select and Record buttons reach the track list: selecting as a click on the
// track's name does, arming as its R button does. Without them a track is selected in the engine
// and nothing is armed.
struct SurfaceTrackActions {
    bool (*select)(int track, int32_t folder) = nullptr;
    bool (*toggle_record)(int32_t folder, int track) = nullptr;
    // The arrange that shows the folder shows what a launch on the folder track starts.
    bool (*enter_folder)(int32_t folder, int track) = nullptr;
};
SurfaceTrackActions& SurfaceTrackActionsOf();
// The services over the current song (MIDI tracks and their controllers).
void InstallSongSurfaceProgram();
// How the refresh pass learns that a MIDI object's controllers changed (the editors' test).
void SetSurfaceObjectChangeTest(uint32_t (*test)(uint8_t* object, uint32_t mask));

// ---- Feedback.
int32_t SendAssignmentValue(Handle record, int touch_only);
void QueueAssignmentValue(Handle record);
void SendAssignmentLabel(Handle record, uint32_t flags);
bool AssignmentPassesFilter(const uint8_t* record, uint32_t flags);
int32_t& AssignmentGroupFilter();
Handle& AssignmentDeviceFilter();
int AssignmentLabelClass(Handle record);
int AssignmentLabelMode(const uint8_t* record);
std::string FormatAssignmentLabel(Handle record, const std::string& templ, int width);
int32_t CopyDisplayText(char* out, const char* text, int32_t count, int32_t out_capacity);
std::string CopyDisplayText(const std::string& text, int32_t count = -1);
std::string FitDisplayText(const std::string& text, int width);
void BeginSurfaceUpdate();
void EndSurfaceUpdate();
void ClearSurfaceFlashes();
void ShowTouchedAssignment(Handle record, int32_t value);
void RefreshSurfaceFeedback();
int32_t SurfaceSendLoad();
uint32_t& SurfaceNextRefreshTime();
// The pause after a pass that sent at the given load (milliseconds), or -1 when every call is due.
int32_t SurfaceRefreshPause(int32_t load_ms, int32_t load_percent);
void UpdateAllLabels(uint32_t flags, int32_t mode);
void SurfaceNotifyParameter(uint32_t cls, int32_t selector, int32_t code, uint32_t flags);
void NotifyAssignmentRange(uint32_t cls, int32_t first, int32_t last, int32_t code_first, int32_t code_last,
                           uint32_t flags);
void SurfaceNotifyKeyCommand(int32_t command);
// A key range; negative bounds are the widest.
void SurfaceNotifyParameterRange(uint32_t cls, int32_t object_low, int32_t object_high, int32_t memory_low,
                                 int32_t memory_high, uint32_t flags);
void SurfaceNotifyAll(uint32_t flags, int32_t mode);
// Display reset, then every live record of the device (or of all) sends label and value again;
// with drop the devices' cached element values go first.
void SurfaceRefreshDevice(Handle device, bool drop);
void SurfaceResendAll();
// The plug-in parameter records of the group tracks send again (labels blanked with full).
void SurfaceNotifyPluginParameters(bool full);
// An internal message of the view engine (code, subject, value) turned into notifications.
void SurfaceFeedMessage(int32_t code, int32_t subject, int32_t value);
void NotifyTrackInGroups(int32_t track, int32_t first, int32_t last, uint32_t flags);
// Sends a request to a device's module dispatcher (the device made current for the call).
intptr_t SurfaceDispatch(Handle device, int32_t request, intptr_t element = 0, intptr_t a3 = 0,
                         intptr_t a4 = 0, intptr_t a5 = 0, intptr_t a6 = 0, intptr_t a7 = 0, intptr_t a8 = 0);

} // namespace mizar::hardware::surface
