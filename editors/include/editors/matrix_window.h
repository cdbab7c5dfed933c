#pragma once
// The matrix editor (type 28738): the notes of one sequence, or of every sequence of a folder,
// as bars on pitch rows against time, with the keyboard column at the left, the parameter panel
// beside it and the bar ruler above. Its template, its content procedure (drawing and the
// delivered messages), the row geometry, scrolling to notes, the keyboard's audition and the
// menus. The mouse tools and note colours are in matrix_tools.h. GUI thread only.
#include <cstddef>
#include <cstdint>
#include <string>

#include "song/arena.h"
#include "viewengine/editor_content.h"

namespace mizar::editors {

constexpr uint16_t kMatrixWindowType = 0x7042; // 28738
constexpr int kMatrixTemplateId = 2;

// The matrix's own fields of its EditorContent (the screensets keep bytes 92 to 151).
namespace mtx {
constexpr size_t kHZoom = 128;       // u8: the horizontal zoom index of the position map
constexpr size_t kVZoom = 129;       // u8: index into the row height table
constexpr size_t kViewFlags = 130;   // u8: kView… bits
constexpr size_t kWindowFlags = 131; // u8: kWindow… bits
constexpr size_t kTool = 132, kAltTool = 133;
constexpr size_t kHyperDraw = 134;    // 4 bytes: the window's HyperDraw record (byte 3 the kind)
constexpr size_t kHyperHeight = 138;  // i16 pixels; 0 or less: half of the note area when shown
constexpr size_t kQuantize = 140;     // i16 quantize value code (0: the default)
constexpr size_t kLastSequence = 142; // i16: the last edited sequence (a folder's window)
constexpr size_t kScrolledOnce = 144; // u8: the first paint scrolled the notes into view
constexpr size_t kTrackedNote = 240;  // 12 bytes: a copy of the last clicked note's units (0: none)
constexpr size_t kPanelWidth = view::content::kLeftMargin;         // i16
constexpr size_t kKeyboardWidth = view::content::kListColumnWidth; // i16
constexpr size_t kHeaderHeight = view::content::kRulerHeight;      // u16, the bar ruler
} // namespace mtx

// View flags.
constexpr uint8_t kMatrixNoSequenceColors = 0x01, kMatrixSelectedSequencesOnly = 0x02,
                  kMatrixIncludeNonNotes = 0x04, kMatrixScrollInPlay = 0x08, kMatrixSmpteRuler = 0x10,
                  kMatrixHideParameters = 0x20;
// Window flags.
constexpr uint8_t kMatrixVelocityColors = 0x04, kMatrixWhiteBackground = 0x10;

constexpr int32_t kMatrixRulerHeight = 30;
constexpr int32_t kMatrixKeyboardWidth = 44;
constexpr int32_t kMatrixPanelWidth = 92;

// The panel's step-input division: the note value the keyboard window steps by (song byte 622
// while no keyboard window is open), shown as a fraction ("1/16"; triplets as "1/12", "1/24"...);
// a click steps to the next value (`back`: the one before).
int MatrixStepDivision();
std::string MatrixStepDivisionText();
void MatrixStepDivisionClick(int clicks, bool back);

// Builds the template and installs the content procedure and the Scroll To Selection command.
void BuildMatrixWindowDesc();
void InstallMatrixWindow();
int32_t MatrixWindowHandler(uint8_t* content, int32_t x, int32_t y, int32_t unused, int32_t mode);

bool IsMatrixContent(const uint8_t* content);
// The content the matrix commands act on: the current content when it is a matrix, else the
// active window's.
uint8_t* CommandMatrixContent();
// Quantizes the window's selected notes (mode 0 the window's value, 1 and 2 the next or previous
// value, which the window keeps, 3 De-Quantize); the key commands and the Functions menu run it.
bool MatrixQuantize(uint8_t* content, int mode);

// Geometry in window coordinates. The note area starts below the ruler right of the keyboard;
// key k's row lies (127 - k) row heights below its top, moved up by the vertical scroll.
int32_t MatrixRowHeight(const uint8_t* content);
int32_t MatrixNotesTop(const uint8_t* content);
int32_t MatrixNotesLeft(const uint8_t* content);
// The height of the note area that shows (the hyper-draw area below it taken away).
int32_t MatrixVisibleNotesHeight(const uint8_t* content);
int32_t MatrixKeyY(const uint8_t* content, int key);
// Whether the hyper-draw area shows, and its height (half the note area when first shown).
bool MatrixHyperDrawShown(const uint8_t* content);
int32_t MatrixHyperDrawHeight(uint8_t* content);

// The sequence whose notes a tool edits: the subject, or in a folder the last edited sequence.
int32_t MatrixEditSequence(const uint8_t* content);
// Calls fn(sequence, note) for each note-on of the window's notes (a folder's children one
// after another); fn returns false to stop.
using MatrixNoteVisitor = bool (*)(void* context, int32_t sequence, song::Addr note);
void ForEachMatrixNote(const uint8_t* content, MatrixNoteVisitor visit, void* context);
// Whether a note is drawn: a note-on with a velocity, not the open note of a recording.
bool MatrixNoteDrawn(song::Addr note);

// Scrolls vertically so that the note (or, with note 0, the key) is fully in view: the row
// comes to the middle. Answers whether the position changed.
bool MatrixScrollToKey(uint8_t* content, int key);
// The first selected note of the window's sequence, or with none selected the first note;
// scrolls horizontally when it lies outside and vertically to its key. Whether anything moved.
bool MatrixScrollToSelection(uint8_t* content);

// The keyboard column's audition while the button is held: each key entered sounds once.
void MatrixKeyboardClick(uint8_t* content, int32_t y, bool select);

// Remembers a note as the tracked note the panel shows.
void MatrixTrackNote(uint8_t* content, song::Addr note);

// Toggles a view flag (the " &View " entries) and redraws.
void MatrixToggleViewFlag(uint8_t* content, uint8_t flag);

void* MatrixMenuBar();

// Selects every note the window shows (on a folder, those of the sequences it plays) and redraws.
void MatrixSelectAllNotes(uint8_t* content);

} // namespace mizar::editors
