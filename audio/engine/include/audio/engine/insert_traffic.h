#pragma once
// Keeping an insert's cached parameter values, its plug-in and the song in step: changes from the
// strip's controls and from the plug-in's own editor, the deferred sends the audio idle flushes,
// the read-back of values the plug-in changed itself, and the touch bookkeeping that decides what
// is recorded as automation. GUI thread.
#include <cstdint>

#include "audio/engine/insert_slots.h"

namespace mizar::audio {

// ParameterFlags bits.
constexpr int32_t kParamFlagNotAutomatable = 0x10, kParamFlagReadAfterSet = 0x20, kParamFlagEditorIdle = 0x40;
// Automation modes of a recorded value.
constexpr int kTouchBegin = 257, kTouchChange = 0, kTouchEnd = 256;
// Modes of a plug-in's own report.
enum InsertReportMode {
    kReportBegin = 0,
    kReportChange = 1,
    kReportEnd = 2,
    kReportSelect = 3,
    kReportRelease = 4
};
constexpr int32_t kReadBackInterval = 60; // ticks between read-backs of an editor's values

// What the traffic asks of the song side; null entries do nothing (no song: nothing recorded).
struct InsertTrafficHooks {
    bool (*song_open)() = nullptr;
    // Records value `value` of parameter `position` (0-based) of the insert with an automation mode.
    void (*record)(InsertRecord* insert, int position, uint32_t value, int mode) = nullptr;
    void (*mark_song_changed)() = nullptr;
    // A parameter's field in the plug-in window shows its value again (index 1-based).
    void (*refresh_field)(InsertRecord* insert, int index) = nullptr;
    uint32_t (*tick_count)() = nullptr; // 16 ms ticks; the platform's when null
};
InsertTrafficHooks& InsertTrafficHooksOf();

// The insert whose parameters the user or its editor is touching; null for none.
InsertRecord*& InsertTouched();
// The parameter (1-based) the plug-in last named as changed (CanDo 531); none when insert is null.
struct InsertNamedParameter {
    InsertRecord* insert = nullptr;
    int index = 0;
};
InsertNamedParameter& InsertLastNamed();
// An insert that goes (removed, or its driver stopped) is neither touched nor named any more.
void InsertTrafficForget(const InsertRecord* insert);

// Parameter 0 with the insert's on/off value.
int32_t InsertSendOnOff(InsertRecord* insert);
void InsertFlushParameters(AudioDriverSlot* slot, InsertRecord* insert);
// The audio idle's flush of everything pending on the slot (its pending bit set).
void AudioSlotFlushParameters(AudioDriverSlot* slot);
// True once per change of parameter `index` (0-based) of the channel's insert `number`.
bool InsertParameterTakeChanged(AudioChannelState* channel, int number, int index);
// A parameter (0-based) from a strip control's 7-bit value; answers 1 when the value changed.
int32_t InsertParameterFromControl(AudioDriverSlot* slot, InsertRecord* insert, int index, int32_t value,
                                   int32_t stamp);
// A parameter (0-based) from played-back automation, `step` in its range (limited to its step
// count), sent now and, with `show`, its window field shown again; a touched parameter keeps the
// user's value. Answers 1 when the value changed. Without `show` (the audio block sets it, where
// no window may be drawn) InsertParameterShow shows it later on the GUI thread.
int32_t InsertParameterFromPlayback(AudioDriverSlot* slot, InsertRecord* insert, int index, uint32_t step,
                                    bool show = true);
void InsertParameterShow(InsertRecord* insert, int index);
// The cached value of parameter `index` (1-based) was set by a window field: mode 0 change,
// 1 begin touch, 2 end touch.
int32_t InsertParameterSetFromView(InsertRecord* insert, int index, int mode);
// The plug-in's own report about parameter `index` (1-based).
int32_t InsertPluginReport(InsertRecord* insert, int index, int mode);
void InsertTouchSet(InsertRecord* insert);
// Releases the touched parameters: all for a negative index, else only parameter `index`; with
// `report` the plug-in report of each end is handled.
void InsertTouchRelease(InsertRecord* insert, int index, bool report);
void InsertReadAllParameters(InsertRecord* insert);
// The plug-in window's periodic service: reads back what the plug-in changed and flushes.
void InsertEditorIdle(InsertRecord* insert, bool force);
// A 7-bit control value in a parameter's range.
int32_t InsertValueFrom7Bit(uint32_t steps, int32_t value);

} // namespace mizar::audio
