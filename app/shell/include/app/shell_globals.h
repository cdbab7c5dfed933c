#pragma once
// The shell's globals: the frame and its children, the program folder, the display metrics, the
// documents the program opens by type, and the engines' start flags. GUI thread only.
#include "platform/gui/paint.h"
#include "platform/gui/window.h"

#include <cstdint>
#include <string>
#include <vector>

namespace mizar::app {

struct DocumentRecord;

// Opens a document from a file: (path, 1, 0) as the document layer passes them; answers an error
// code (0 success).
using DocumentOpener = int32_t (*)(const std::string& path, int flags, int reserved);

struct DocumentOpenerEntry {
    uint32_t type;
    DocumentOpener opener;
};

// Four-character type codes as the file layer builds them from extensions.
constexpr uint32_t FourCC(char a, char b, char c, char d) {
    return uint32_t(uint8_t(a)) << 24 | uint32_t(uint8_t(b)) << 16 | uint32_t(uint8_t(c)) << 8 | uint8_t(d);
}
constexpr uint32_t kTypeSong = FourCC('.', 'M', 'Z', 'G');
constexpr uint32_t kTypeMidiFile = FourCC('.', 'M', 'I', 'D');

// The application globals of the entry and start-up.
struct ShellGlobals {
    std::vector<std::string> arguments;
    int showCommand = 1;
    std::string commandLineFile;
    gui::HWND frameWindow = nullptr;
    gui::HWND mdiClient = nullptr;
    gui::HWND statusBar = nullptr;
    uint64_t guiThreadId = 0;
    std::string programFolder; // ends in '/'
    std::string programFileName;
    // Display metrics.
    bool displayReady = false;
    gui::Rect workArea;
    gui::Rect virtualScreen;
    int32_t verticalScrollWidth = 0;
    int32_t horizontalScrollHeight = 0;
    // Ctrl + wheel: the delta not yet a whole notch of zoom.
    int32_t wheelZoomAccumulator = 0;
    int16_t colourDepth = 0;
    int16_t colourDepthMinusOne = 0;
    bool colourDisplay = false;
    gui::HBITMAP memoryBitmaps[2] = {};
    // Documents the program opens, by type.
    std::vector<uint32_t> documentTypes;
    std::vector<DocumentOpenerEntry> documentOpeners;
    // Engines.
    bool engineStarted = false;
    bool librarianLinkStarted = false;
    uint8_t backgroundClose = 0;
    bool appActive = true;
    int32_t exitCode = 0;
};

ShellGlobals& Shell();

} // namespace mizar::app
