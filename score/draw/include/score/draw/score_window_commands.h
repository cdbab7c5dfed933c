#pragma once
// The score window's messages turned into update requests and the update routine that carries
// them out (so that many messages in one cycle cost one layout), its view commands (page edit,
// print view, exploding, colour views, the instrument names column, headroom, line layout,
// splitting to channels) and the key commands that attach articulation symbols. GUI thread only.
#include <cstdint>

#include "app/menu_items.h"
#include "song/arena.h"

namespace mizar::score {

// Update requests of a score window (ScoreView::requests).
namespace scorerequest {
constexpr uint16_t kRedrawAll = 0x01, kRedrawContent = 0x02, kRedrawHeader = 0x04, kRetryRebuild = 0x08,
                   kModeA = 0x10, kRebuildList = 0x20, kSuspended = 0x40, kRelayout = 0x80, kHoldLock = 0x100,
                   kScroll = 0x200, kParameterBox = 0x400, kModeB = 0x1000, kChooseSequences = 0x2000;
constexpr uint16_t kLayout = 0x1A2;
} // namespace scorerequest

// Further view flags of a score window (content word xmap::kViewFlags).
namespace scoreviewflag {
constexpr uint16_t kColourMask = 0x07, kGroupsHidden = 0x08, kGroupsLocked = 0x10, kDiatonicInsert = 0x100,
                   kExplodeFolders = 0x200, kExplodePolyphony = 0x400, kPageEdit = 0x800, kPrintView = 0x2000;
}
namespace colourview {
constexpr int kIndividual = 0, kPitch = 1, kVelocity = 2, kVoices = 3, kBlackAndWhite = 5;
}

constexpr int32_t kMaxHeadroom = 255;
constexpr int16_t kDefaultNamesWidth = 80;
constexpr const char* kAlertResetLinebreaks =
    "[1][Reset all linebreaks to their|original position?][Cancel|OK]";
constexpr const char* kUndoResetLinebreaks = "Reset Linebreaks";
constexpr const char* kUndoSplitToChannels = " Split To Channels";
constexpr const char* kUndoAttachSymbol = "Attach Symbol";
constexpr const char* kNothingToDisplay = "(Nothing to display.)";

// The delivery pass: each message of the current song that concerns the window adds requests;
// at the end a pending layout waits for the next paint, anything else is done at once.
void ScoreWindowMessages(uint8_t* content);
// Carries the requests out; `painting` when called from the window's paint (no new paint is
// asked for then). Answers the requests it handled.
uint16_t ScoreUpdate(uint8_t* content, bool painting);
// After the paint laid the staves out: a scroll that had to be estimated is made exact.
void ScoreScrollAfterLayout(uint8_t* content);
// Asks the next update to show the event (selected events only): 1, else 0.
int ScrollToEvent(uint8_t* content, song::Addr event, int32_t sequence, const uint8_t* source);
// For a score window: 0 in page edit, else whether its sequence is no longer valid; 1 for others.
int ScoreSubjectMissing(const uint8_t* content);

// View commands.
uint16_t ScoreViewFlags(const uint8_t* content);
// The window's part box, its order following " Show All Groups" and " Lock Group Positions".
struct PartBoxState;
PartBoxState& ScorePartBox(uint8_t* content);
void TogglePageView(uint8_t* content);
bool TogglePrintView(uint8_t* content); // false outside page edit
void ToggleScoreViewFlag(uint8_t* content, uint16_t flag);
void SetColourView(uint8_t* content, int colour);
int ColourView(const uint8_t* content);
void ToggleInstrumentNames(uint8_t* content);
bool TogglePageRulers(uint8_t* content); // false outside page edit
void ShowAllGroups(uint8_t* content);
// The header strip's headroom tool: a double-click sets 0, a drag adds a quarter of the vertical
// movement, within 0..255. Answers the headroom.
int32_t AdjustHeadroom(uint8_t* content, int clicks, int32_t dy);
// Asks, makes the undo step and deletes the line layout of the shown sequence and set; 1 when done.
int ResetLineLayout(uint8_t* content);
// Splits the window's sequences by the preferences' split note; answers the events moved.
int SplitScoreToChannels(uint8_t* content);
// Attaches the articulation symbol to every selected note the window shows in one undo step;
// answers the notes changed.
int AttachSymbolToSelection(uint8_t* content, int symbol);

// The View menu's items after the zoom, and the key commands; installed with the window.
extern app::MenuItem g_score_view_command_items[];
uint8_t* ActiveScoreContent();
void InstallScoreWindowCommands();

} // namespace mizar::score
