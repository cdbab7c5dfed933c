#pragma once
// The transport window (window type 10): the transport and mode switches, the position as SMPTE
// time and bars, the locators, tempo and signature and the MIDI activity, in a normal, a
// horizontal or a giant layout chosen by its display options; its size follows from them and
// the font. Its fields are the transport panel's records, so a message redraws only the fields
// bound to the header bytes it concerns. GUI thread only.
#include <cstdint>
#include <string>
#include <vector>

namespace mizar::view {
struct InternalMessage;
}

namespace mizar::midiwin {

// Display options: the low word holds the display flags, the high word the element flags.
constexpr uint32_t kShowLegend = 0x01, kShowSlider = 0x02, kShowViewOffset = 0x04, kShowTempo = 0x08,
                   kShowActivity = 0x10, kGiantBar = 0x20, kGiantSmpte = 0x40, kShowModes = 0x10000,
                   kShowLocators = 0x20000, kShowControls = 0x40000, kShowPosition = 0x80000;
constexpr uint32_t kHorizontalBits =
    kShowTempo | kShowActivity | kShowModes | kShowLocators | kShowControls | kShowPosition;

enum class TransportLayoutMode { Normal, Horizontal, Giant };
TransportLayoutMode LayoutModeOf(uint32_t options);

// The window's size before its border (the content is 8 wider and 6 higher). `line` is the
// font's line height (taken as at least 12), `character` its character width.
struct TransportSize {
    int32_t width = 0, height = 0;
};
TransportSize TransportWindowSize(uint32_t options, int32_t line, int32_t character, int32_t legend_line);

// Where the normal layout's sections begin (each legend stands over its values) for an inner
// left edge x, line height L and character width W.
struct TransportColumns {
    int32_t position, transport, tempo, signature, activity;
};
TransportColumns NormalColumnsOf(int32_t x, int32_t L, int32_t W);

// The options of a transport window's content: display flags, element flags and size step.
struct TransportOptions {
    uint16_t display = 0, elements = 0, size_step = 2;
    uint32_t flags() const { return display | uint32_t(elements) << 16; }
};
TransportOptions TransportOptionsOf(const uint8_t* content);
void SetTransportOptions(uint8_t* content, const TransportOptions& options);

// The options menu: items by the menu's parameters below. A query answers the check mark.
enum TransportMenuItem : int {
    kMenuSize0 = 0, // 0..8: the size items
    kMenuSmaller = 9,
    kMenuLarger = 10,
    kMenuDisplayFlag = 16, // + bit index 0..6 of the display flags
    kMenuElementFlag = 32, // + bit index 0..3 of the element flags
    kMenuViewOffset = 48,
    kMenuAllHorizontal = 49,
    kMenuAllNormal = 50,
};
// Changes the content's options by the item and resizes its window; true when they changed.
bool TransportMenuCommand(uint8_t* content, int item);
// Sizes the content and its window to the content's options.
void ResizeTransportWindow(uint8_t* content);
bool TransportMenuChecked(const uint8_t* content, int item);
// The same on options held elsewhere (a bar in another window): true when the item changed them.
bool ApplyTransportMenuItem(TransportOptions& options, int item);
bool TransportOptionsChecked(const TransportOptions& options, int item);
// The size steps of the size items, and one step smaller or larger.
int TransportSizeStep(int item);
int TransportSizeSmaller(int step);
int TransportSizeLarger(int step);

// The header ranges (offset, length) a message code redraws in a window of `options`; none for
// codes with bit 8 and for codes not listed. Bit 7 is ignored.
struct HeaderRange {
    uint32_t offset, length;
};
std::vector<HeaderRange> TransportRedrawRanges(uint16_t code, uint32_t options);

// Takes a typed tempo ("96.5": beats per minute), signature numerator (1-99), denominator (1, 2,
// 4 ... 64) or display format (3-13) into the song; false, with nothing changed, for a text that
// is no such value or a signature typed while the song plays.
bool ApplyTypedTransportValue(int field, const std::string& text);

// The content procedure and the message routine of the window.
int32_t TransportWindowContent(uint8_t* content, int32_t x, int32_t y, int32_t unused, int32_t mode);
void TransportHandleMessage(const view::InternalMessage* message);
// Draws the window's fields into a frame (the root procedure does this with the content's
// options and the size step's line height).
void DrawTransportWindow(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t options, int32_t line);

// A transport bar inside another window: drawn with that window's own options, the four element
// bits forced on, at its size step, inset by 4 pixels left and 3 top. Its delivery hands the
// current song's messages (not those in final form) to the transport's message handler and, on
// a blink tick, redraws the bar's Record switch (the bar's place and options as drawn).
constexpr uint32_t kTransportBarElements = kShowModes | kShowLocators | kShowControls | kShowPosition;
void DrawTransportBar(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t options, int size_step);
void DeliverTransportBar(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t options,
                         int size_step);
// The bar's height (its inset included) at the size step's font.
int32_t TransportBarHeight(uint32_t options, int size_step);
// A click at (mx, my) on a bar laid out as DrawTransportBar lays it out: the field under it takes
// the click as it does in the transport window. False when no field was hit.
bool ClickTransportBar(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t options, int size_step,
                       int32_t mx, int32_t my);
// Whether the click at (mx, my) lands on the bar's view button.
bool TransportBarViewButtonAt(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t options,
                              int size_step, int32_t mx, int32_t my);
// The arrange's bar along its foot: by default the tempo, signature and activity beside the four
// elements. The window keeps options of its own, chosen from the bar's view button.
constexpr uint32_t kArrangeBarOptions = kShowTempo | kShowActivity;
constexpr int kArrangeBarSizeStep = 2;
// Set in the stored element word once the window chose its bar's options.
constexpr uint16_t kBarOptionsChosen = 0x8000;
TransportOptions ArrangeBarOptions(const uint8_t* content);
void SetArrangeBarOptions(uint8_t* content, const TransportOptions& options);
// The bar's options menu at (x, y) of the window: true when the options changed (the bar's
// height may have with them). " SMPTE View Offset..." opens its window.
bool ArrangeBarMenu(uint8_t* content, int32_t x, int32_t y);

// The small floating display windows of type 31: 0 "CPU", 1 "Keyboard", 2 "SSHDR".
constexpr uint32_t kSmallFront = 0x01, kSmallOpen = 0x04, kSmallAtStoredPlace = 0x08, kSmallClose = 0x10,
                   kSmallIgnorePosition = 0x400;
// Opens, brings forward or closes by the flags; answers the window, or null.
void* OpenSmallDisplayWindow(int index, uint32_t flags, int32_t x, int32_t y);
struct SmallWindowSize {
    const char* title;
    int32_t width, height;
};
const SmallWindowSize* SmallDisplayWindowSize(int index);
// What the keyboard display shows (null: nothing); the "CPU" window shows the load meters.
struct SmallDisplayState {
    bool (*note_on)(int note) = nullptr;
    uint32_t draws[3] = {}; // paints by variant (tests, measurements)
};
SmallDisplayState& SmallDisplays();

// A click on the View menu button of the current content's window: the menu's commands are
// 1000 + the item.
constexpr uint32_t kTransportMenuCommandBase = 1000;
void TransportViewButtonClick(int32_t x, int32_t y);

// Installs the window's template procedure, object list, wheel and switch clicks.
void InstallTransportWindow();

} // namespace mizar::midiwin
