#pragma once
// Editor windows: MDI children whose whole content is one EditorContent copied from the template
// of their window type. This opens windows by type, binds the content and the standard handlers
// to the window record, finds open windows of a type, keeps new windows on a monitor, and
// switches drawing between windows. GUI thread only.
#include "platform/gui/messages.h"
#include "platform/gui/screens.h"
#include "viewengine/draw/port.h"
#include "viewengine/editor_content.h"
#include "viewengine/spec.h"

#include <cstdint>
#include <string>
#include <vector>

namespace mizar::app {
struct WindowRecord;
struct DocumentRecord;
} // namespace mizar::app
namespace mizar::song {
struct SongArena;
}

namespace mizar::view {

constexpr int kTemplateCount = 38;

// One open editor window: its locked 618-byte content block (the wrapping root record, then the
// content) and the run-time objects beside it.
struct EditorWindow {
    uint8_t block[kContentBlockSize] = {};
    SpecEntry root;          // the walkable root: a scrolling area over the content
    SpecEntry empty_list[1]; // the object list of a template without one
    app::WindowRecord* record = nullptr;
    uint8_t* content() { return block + kContentWrapSize; }
};

struct EditorWindowState {
    uint8_t templates[kTemplateCount][kContentSize] = {};
    bool templates_built = false;
    uint32_t serial = 0;
    uint8_t* current_content = nullptr;
    int restore_mode = 0; // screenset restore: 0 none, 1 template positions, 2 floating windows
    bool restoring = false;
    bool mdi_client_mode = true;
    int cascade_step = 0;
    int32_t active_type = -1, active_subject = -1; // ActiveWindowSubject's two globals
    uint8_t option_mask = 0, option_bits = 0;      // FindOpenWindowOfType's option test
    bool ctrl_new_window = false;
    int opened = 0;
    int redraws = 0;
};

EditorWindowState& EditorWindows();
void ResetEditorWindows();

// The current content (of the drawing port's window), or null.
uint8_t* CurrentContent();
void SetCurrentContent(uint8_t* content);
// The editor window of a content or a record, or null.
EditorWindow* EditorWindowOfContent(const uint8_t* content);
EditorWindow* EditorWindowOfRecord(const app::WindowRecord* record);

// Templates.
uint8_t* TemplateOfId(int id);
// The template of a type word (stamped with the next serial and the template generation), or null.
uint8_t* GetCachedTemplate(uint16_t type_word);
// Subsystems install their content procedures and object lists at start-up.
void SetTemplateProcedure(int id, ContentProc procedure);
void SetTemplateObjectList(int id, SpecEntry* list);
void BuildWindowTemplates();

// The sequence of a folder's first selected launch that is no folder (with the fallback, of any
// launch); the folder itself when none qualifies.
int32_t FirstNonFolderLaunch(int32_t folder, bool fallback);

// Opening.
app::WindowRecord* OpenWindowOfType(uint16_t type_word, int32_t subject);
uint8_t* OpenWindowOfTypeKeepPort(uint16_t type_word, int32_t subject);
app::WindowRecord* CreateEditorWindow(uint8_t* tmpl, const char* title, uint16_t type_id, int32_t x,
                                      int32_t y, uint32_t style, int32_t subject);
// Mode bits of FindOpenWindowOfType.
constexpr uint32_t kFindFront = 1, kFindLinkA = 2, kFindOpen = 4, kFindZoom = 8, kFindClose = 16,
                   kFindFloating = 0x40, kFindSubject = 0x80, kFindAnyDocument = 0x100, kFindLinkB = 0x200,
                   kFindLayer = 0x400;
app::WindowRecord* FindOpenWindowOfType(uint16_t type_word, int32_t subject, uint32_t mode);
// The document's open-window handler: the subject for the type, then OpenWindowOfType.
bool OpenWindowByType(int type);
// A window type whose window is a form of its own opens through its opener instead of a template.
using WindowTypeOpener = bool (*)(int type);
void SetWindowTypeOpener(int id, WindowTypeOpener opener);
int32_t WindowTypeSubject(int type);
void ActiveWindowSubject();

// Runs `routine` on the topped window's content in its port; a type word other than -1 that the
// content does not have shows "Wrong type of topped window!" and answers 0.
int32_t CallWithToppedContent(int32_t (*routine)(uint8_t* content), int32_t type_word);
// Documents in title order: 0 activates the one before the current one, 1 the one after it,
// 21 and up the one at place n - 21. The rank counts the documents whose titles sort before.
void SelectDocumentByOrder(int command);
int DocumentTitleRank(const app::DocumentRecord* document);
// Length-prefixed titles compared byte by byte; a shorter equal prefix counts as equal.
int ComparePascalTitles(const std::string& a, const std::string& b);

// Runs `routine` on every editor window's content in its own port and redraws the window; while
// the GUI waits for the engine only the frames are refreshed.
void RedrawToppedWindow(void (*routine)(uint8_t* content));
// The song of a window's document; the active window's; and making it the current song.
song::SongArena* WindowSong(const app::WindowRecord* record);
song::SongArena* ToppedWindowSong();
song::SongArena* TopSongOfWindow(const app::WindowRecord* record);

// Resizes the topped window later, from the deferred calls, if it still exists then.
void DeferToppedWindowResize(int32_t width, int32_t height);
// Posts 563 for the current subject with the sequence's first selected event as its value.
void PostFirstSelectedEvent(int32_t sequence);
// Reads a whole file into the handle and ends it with a zero byte; the byte count or -1.
int32_t ReadFileToHandle(void* handle, const std::string& path);
// The first place of `c` in a multibyte text, stepping by characters; null when absent.
const char* StrFindCharMb(const char* text, char c);

// Titles.
// The current song takes the document's name as its own: its root folder carries it (with the
// blank in front that folder names keep), so a window showing the root folder is titled by it.
void NameSongAfterDocument(const std::string& document_name);
void SetWindowTitleText(app::WindowRecord* record, const std::string& text);
std::string UniqueWindowTitle(const std::string& text, const app::WindowRecord* except);
// A content's title: its template's own, else the one built from its subject.
std::string WindowTitleOfContent(const uint8_t* content);
// The title of a content built from its subject, at most 33 characters.
std::string DescribeObjectForWindow(const uint8_t* content);
std::string TrimTextToLimit(size_t limit, const std::string& text);
std::string ReplaceStarWithText(size_t limit, const std::string& buffer, const std::string& text);
std::string InsertTextInFront(size_t size, size_t maximum, const std::string& buffer,
                              const std::string& text);
std::string AppendSuffixUnlessPresent(const std::string& buffer, const std::string& text);
uint32_t TableOfWindow(const uint8_t* content);
uint32_t EventsOfWindow(const uint8_t* content);

// Monitors.
gui::Rect FitRectOnScreen(const gui::Rect& rect);
// Monitors that tests lay out instead of the desktop's; empty: the desktop's.
void SetMonitorsForTest(const std::vector<gui::MonitorInfo>& monitors);

// Drawing context.
struct DrawContextSave {
    app::WindowRecord* topped = nullptr;
    uint8_t* content = nullptr;
    SpecEntry* root = nullptr;
    PortState port;
    PanelRect panel;
    bool window_current = false;
};
DrawContextSave PortSaveContext();
void PortRestoreContext(const DrawContextSave& saved);
void PortSwitchToWindow(app::WindowRecord* record);
void SpecSetCurrentRoot(SpecEntry* root);

// The delivery of the message cycle to the windows.
void DeliverToWindow(app::WindowRecord* record);
void DeliverToAllWindows();
void DeliverToCurrentWindow();

// The standard editor-window handlers.
int32_t EditorWindowGeometry(intptr_t cause, intptr_t, intptr_t);
int32_t EditorWindowActivate(intptr_t, intptr_t, intptr_t);
int32_t EditorWindowDeactivate(intptr_t, intptr_t, intptr_t);
int32_t EditorWindowWheel(intptr_t delta, intptr_t lines, intptr_t mode);
int32_t EditorWindowWheelZoom(intptr_t delta, intptr_t flags, intptr_t);
int32_t EditorWindowPaint(intptr_t, intptr_t, intptr_t);
// Runs `routine` drawing into the window's back buffer as its paint left it (port and root on its
// content) and shows the buffer at once; false when there is no painted buffer to draw into.
bool DrawIntoWindowNow(app::WindowRecord* record, void (*routine)(void* context), void* context);
int32_t EditorCloseQuery(intptr_t, intptr_t, intptr_t);
// A window stored in screensets leaves its size (when its type may be sized), scroll state and
// place in its template, so that the next window of the type opens so.
void SaveWindowGeometryToTemplate(const uint8_t* content, const app::WindowRecord* record);
int32_t EditorDestroy(intptr_t, intptr_t, intptr_t);
int32_t EditorKey(intptr_t key, intptr_t, intptr_t);
int32_t EditorClick(intptr_t kind, intptr_t, intptr_t);

// The view engine's part of start-up: templates, the song's message service, the delivery.
void InstallEditorWindows();

} // namespace mizar::view
