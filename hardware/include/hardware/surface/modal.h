#pragma once
// The surfaces while an alert box or a file selector is open: the normal assignments are put
// aside, each module supplies a temporary set that shows the alert's text (scrolling over its
// display), its kind and its buttons, and a key bound to a button answers the alert. Leaving puts
// the normal set back and refreshes every surface. GUI thread, except where a function says
// otherwise.
#include <cstdint>
#include <string>

#include "app/platform/texts.h"

namespace mizar::hardware::surface {

constexpr int kModalButtons = 20;
constexpr int32_t kModalMinimumWidth = 20; // narrower displays show no alert text
constexpr uint32_t kModalScrollStepMs = 200, kModalScrollPauseMs = 3000;
constexpr int32_t kModalScrollStep = 2;

// Starts (or restarts) a takeover for an alert of type 0-3 ("Message", "Alert", "Attention",
// "Caution"). Refused (nothing taken over) while the song is locked for the engine or the
// indexes are being built.
void EnterSurfaceModal(int alert_type);
// A line of the alert's text (joined to the others by a blank).
void AppendModalText(const char* text, int32_t length);
// The next button's text; a 21st is ignored.
void AddModalButton(const char* text, int32_t length);
// Builds the temporary set from the modules and shows it; answers the records created.
int32_t InstallModalAssignments();
// Called periodically while the dialog is open: runs the surfaces' pending calls and moves the
// text on by 2 characters every 200 ms, pausing 3 s at either end.
void ScrollModalText();
void LeaveSurfaceModal();
// The program's alert, or a text of the program's texts, as one line (alert type 1).
void ShowAlertOnSurfaces(const std::string& text);
void ShowAlertOnSurfaces(app::TextId text);
// "There is a file select dialog on the screen".
void ShowFileSelectorOnSurfaces();
bool ModalSurfacesBlocked();

bool SurfaceModalActive();
bool SurfaceModalSwapped();
int SurfaceModalAlertType();
const std::string& ModalText();
int32_t ModalButtonCount();
const std::string& ModalButtonText(int32_t n); // empty beyond the buttons
// Any thread: the scroll offset of the alert text and its maximum (length - display width, at
// least 0); feedback of function 17 remembers the width it showed the text in.
int32_t ModalTextOffset();
int32_t ModalTextMaximum();
void RememberModalDisplayWidth(int32_t width);
// Function 17 set by the user or the scrolling: stored (at least 0) and shown.
void SetAlertTextOffset(int32_t offset);
// Any thread: a surface moved the text itself; the automatic scrolling stops.
void StopModalScrolling();
// While the takeover is being set up or ended, absolute controls are held still: feedback to
// elements of modes below Relative is not sent.
bool ModalHoldsAbsoluteElements();
// Real-time thread: a key of function 18 chose button `memory_offset` (-1 the default, other
// negatives cancel); the alert sees it on its next tick.
void PostModalButton(int32_t memory_offset);
// Real-time thread: a surface moved the text to `offset` (set on the GUI thread).
void PostModalTextOffset(int32_t offset);
// The alert box and the file selector of the program take over the surfaces through these.
void InstallSurfaceModalHooks();
// Back to idle without touching the assignments (tests, shutdown).
void ResetSurfaceModal();

} // namespace mizar::hardware::surface
