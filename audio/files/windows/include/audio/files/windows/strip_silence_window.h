#pragma once
// The Strip Silence window: the region's waveform with the parts found dimmed apart and framed,
// the four parameters and the zero-crossing box, OK adding the parts. GUI thread only.
#include <cstdint>
#include <vector>

#include "audio/files/overview_render.h"
#include "audio/files/strip_silence.h"
#include "platform/gui/window.h"

namespace mizar::audio::files {

constexpr int32_t kStripSilenceMinWidth = 500, kStripSilenceHeight = 250, kStripSilenceRows = 150;

// The region's picture (`width` columns from its start, 150 rows) with the stretches between the
// parts dimmed and each part framed, a part that starts inside the one before framed a row lower.
OverviewPicture StripSilencePicture(const uint8_t* overview, int32_t overview_bytes, int32_t start,
                                    int32_t length, int32_t width, const std::vector<FoundRegion>& found);

// Opens the window on a region of an online file with an overview (`from_arrange`: its events are
// always replaced). False, after the alert, when it cannot be opened.
bool StripSilenceOpen(int32_t id, int32_t region, bool from_arrange);
// The audio window's command (key 412 and the Options menu): the first selected region.
int32_t StripSilenceAudioCommand();
// The arrange's command: the first selected audio region event of the folder, its events always
// replaced. With 0x100 in the argument it answers whether such an event is selected.
int32_t StripSilenceArrangeCommand(int32_t folder, int32_t argument);
// OK and Cancel.
int32_t StripSilenceOk();
void StripSilenceClose();
bool StripSilenceWindowOpen();
gui::HWND StripSilenceWindow();
// The parts found with the current parameters.
const std::vector<FoundRegion>& StripSilenceFound();
// A parameter changed (as a field's edit): found again and drawn.
void StripSilenceSetParams(const StripSilenceParams& params);

} // namespace mizar::audio::files
