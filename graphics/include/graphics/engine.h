#pragma once
// Starting and stopping the graphics engine: its defaults, the gamma table and name registry, the
// image libraries ("*_Res.dll" of the library folder) and the loose PNG images.
#include <cstddef>
#include <cstdint>

namespace mizar::graphics {

class GImage;
class ResourceItem;

using GfxLogCallback = void (*)(const char* text);
using GfxProgressCallback = GfxLogCallback;
using GfxResourceProvider = bool (*)(const char* name, ResourceItem** item);

constexpr int kSettingsTextCapacity = 256;

// The start record, copied whole into the engine at start. Folders end in '/'.
struct EngineSettings {
    EngineSettings();
    // Copies at most 255 characters and always terminates; null leaves the field empty.
    static void SetText(char (&field)[kSettingsTextCapacity], const char* text);

    char cacheBase[kSettingsTextCapacity];        // empty: the program folder and "Graphic"
    char libraryFolder[kSettingsTextCapacity];    // empty: the program folder and librarySubfolder
    char librarySubfolder[kSettingsTextCapacity]; // "Res"
    char imageFolder[kSettingsTextCapacity];      // empty: the program folder
    char imageSubfolder[kSettingsTextCapacity];   // "Image"
    void* module = nullptr;
    GfxLogCallback logCallback = nullptr;
    GfxResourceProvider resourceProvider = nullptr; // null: the image libraries
};

// The host's entry: a start record from the module, the cache base, the library folder and the
// image subfolder (null texts leave the fields as constructed) and the log callback. The last
// argument is accepted for the host's call and not used.
bool GfxEngineStartup(void* module, const char* cacheBase, const char* libraryFolder,
                      const char* imageSubfolder, GfxLogCallback log, void (*unused)() = nullptr);
bool GfxEngineShutdown();
// A second start returns true at once and keeps the first settings.
bool GfxEngineStart(const EngineSettings& settings);
bool GfxEngineStop();
bool GfxEngineRunning();
// The engine's copy of the start record (folders as filled in by the start).
const EngineSettings& GfxEngineSettings();
// Sends a text to the log callback of the settings, when there is one.
void GfxLog(const char* text);
void GfxRegisterModule(const char* name);
// False for a name never registered.
bool GfxModuleRegistered(const char* name);
const char* GfxVersionText();
// Loose PNG images are registered under this base plus the number in their file name (0 until the
// host sets it; the host sets 0x10000000 before the start).
void GfxSetFileImageIdBase(uint32_t base);
uint32_t GfxFileImageIdBase();
// The program's built-in resource items (fonts and images), handed over before the start: the
// start makes the default text fonts and the default image from them. Without them the default
// fonts are the system fonts alone.
void GfxSetBuiltinItems(ResourceItem* const* items, size_t count);
// Font identifiers the start chose: the built-in bitmap font and the built-in outline font
// (0 when there was none).
int32_t GfxDefaultTextFont();
int32_t GfxSecondDefaultFont();
// Borrowed; null before a start with built-in items.
GImage* GfxDefaultImage();
// The cache base a start with an empty cacheBase uses: the program folder and "Graphic", or the
// per-user cache folder when the program folder cannot be written.
void GfxDefaultCacheBase(char* buffer, size_t capacity);
// Stops the engine and forgets that it ever started, so a test can start it afresh.
void GfxEngineTestReset();

} // namespace mizar::graphics
