#pragma once
// The song's objects behind surface track references, and the audio channel strips the surfaces
// drive through them (audio tracks, instruments, aux, busses, outputs).
#include <cstdint>
#include <string>

#include "hardware/surface/assignments.h"

namespace mizar::hardware::surface::detail {

// The environment object number of a track (folder << 16 | track), 0 when none.
int32_t SurfaceTrackObjectNumber(int32_t track);
// The object's bytes, null when the track has none.
uint8_t* SurfaceTrackObject(int32_t track);
bool SurfaceTrackIsAudio(int32_t track);
// The song's selected track, or a track of another folder on its object.
bool SurfaceTrackSelected(int32_t track);
bool SurfaceTrackIsInstrumentChannel(int32_t track);
bool SurfaceTrackIsSurround(int32_t track);

// A parameter of an audio track's strip: controllers below 128 from its channel record, the
// strip numbers of the mixer, plug-in parameters ((slot + 1) << 16 | index) of its inserts.
bool ReadAudioTrackParameter(int32_t track, int32_t code, uint32_t what, SurfaceParamInfo* info);
// Real-time thread: the change is posted and carried out on the GUI thread.
void SendAudioTrackEvent(int32_t track, int32_t code, int32_t value, bool touch);
// GUI thread: sets the parameter as the mixer window's strip would; whether it changed.
bool SetAudioTrackParameter(int32_t track, int32_t code, int32_t value);
// The refresh pass's change test: nonzero once per change of the value (32 for a new name).
uint32_t AudioTrackChanges(int32_t track, int32_t code, bool due);
int32_t AudioTrackPluginParameterCount(int32_t track, int slot);
std::string AudioTrackPluginName(int32_t track, int slot);
// The remembered values of the change test are dropped (a new song, tests).
void ForgetAudioTrackValues();

// Opens the plug-in window of the selected track's insert `slot` (when it holds a plug-in), or
// closes the window of `previous`; nothing when both are the same.
void ShowInsertSlotWindow(int32_t slot, int32_t previous);
// The insert slot the plug-in parameter records of a mode (by number) refer to, -1 when mixed or
// none.
int32_t ModeInsertSlot(int32_t mode);
// For every group: the slot all its plug-in parameter records name, its window shown.
void SyncGroupInsertWindows();

} // namespace mizar::hardware::surface::detail
