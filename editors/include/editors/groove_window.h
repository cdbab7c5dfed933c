#pragma once
// "Import DNA Template": the groove files of the "GROOVES" folder, each with its 16 grooves; a
// double click on a groove imports it at the song position, on a file's row the whole file.
// GUI thread only.
#include <string>
#include <vector>

#include "midifunctions/grooves.h"
#include "platform/gui/plain_window.h"

namespace mizar::editors {

// The list's rows for these files: a row per file (its caption), then a row per groove of a
// groove file with its number, name, length ("4/4") and a strip of its steps. A row's data is
// file x 100 + groove (0 for the file's own row).
std::vector<gui::PlainRow> GrooveWindowRows(const std::vector<midifunctions::GrooveFileEntry>& files);
// The strip of a groove: a mark every 1/8 of a quarter note, "|" where a step lies.
std::string GrooveStepStrip(const midifunctions::Groove& groove);

// With bit 0x100 answers whether a song is there; otherwise opens the window (the alert when the
// folder is missing). Answers whether the window is open.
int OpenGrooveWindow(int parameter);
// A double click on a row of the list (data as above).
bool GrooveListActivate(int data);
// Holding a groove auditions it: pressed, the groove is imported at the song position (the song
// pauses and is located there); released, the import is undone and the song goes back to its
// position, playing again if it played.
bool GrooveAuditionBegin(int data);
void GrooveAuditionEnd();
// The files the open window lists.
const std::vector<midifunctions::GrooveFileEntry>& GrooveWindowFiles();
bool SaveGrooveWindowPicture(const std::string& path);
void CloseGrooveWindow();

} // namespace mizar::editors
