/*
 * Opens, draws, drives and closes the editor windows. A window starts as a copy of its type's
 * template record, gets a root entry bound to that copy, and is attached to an application window
 * record whose handlers lead back here. The handlers find their EditorWindow through the current
 * window record and make its root and content current before the Spec routines run. Drawing goes
 * into a back buffer per window, which is then copied to the screen. Templates outlive the
 * windows, and closing a window stores its geometry there for the next one. The port, current
 * content and GDI device are shared, so code that switches them has to put them back.
 */
#include "viewengine/editor_windows.h"
#include "viewengine/about.h"
#include "viewengine/content_zoom.h"
#include "viewengine/transport_panel.h"
#include <array>

#include "app/documents.h"
#include "app/menu_items.h"
#include "app/mouse_input.h"
#include "app/platform/alert.h"
#include "app/platform/deferred_calls.h"
#include "app/platform/gdi.h"
#include "app/platform/handles.h"
#include "app/platform/main_loop_state.h"
#include "app/platform/texts.h"
#include "app/shell_globals.h"
#include "app/shell_hooks.h"
#include "app/window_management.h"
#include "app/window_record.h"
#include "environment/env_objects.h"
#include "platform/gui/application.h"
#include "platform/gui/draw_surface.h"
#include "platform/gui/paint.h"
#include "platform/gui/screens.h"
#include "platform/gui/window.h"
#include "song/arena.h"
#include "song/events.h"
#include "song/model_state.h"
#include "song/repair.h"
#include "song/sequence.h"
#include "viewengine/draw/surface_device.h"
#include "viewengine/hit_test.h"
#include "viewengine/messages.h"
#include "viewengine/spec_window.h"
#include "viewengine/typed_entry.h"
#include "viewengine/value_editing.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace mizar::view {

namespace {

// Our own default place, size, flags and title of each window type. An empty title is built
// from the subject.
struct TemplateData {
    // The id is the index into the template and title arrays. The type word contains the id among
    // other bits: 0x7042 belongs to id 2 and 0x0097 to id 23. Lookups mask the word down to the
    // id, so the two columns must agree.
    int id;
    uint16_t type;
    int16_t x, y, width, height;
    uint32_t flags;
    const char* title;
    uint16_t linked;
};

// Loaded into RedrawParts for the length of a paint in draw_content.
constexpr uint16_t kFullRedrawParts = 0x3B05;

// Both combinations contain kInScreensets, without which SaveWindowGeometryToTemplate leaves the
// template alone when a window closes.
constexpr uint32_t kScroll = content::kHBar | content::kVBar | content::kInScreensets;
constexpr uint32_t kStored = content::kInScreensets;

// The ids have gaps, such as 17 and 24. Those template slots stay zeroed and TemplateOfId answers
// null for them. An id used here must be below kTemplateCount, because it indexes fixed arrays.
constexpr TemplateData kTemplateData[] = {
    {1, 0x2081, 40, 40, 420, 360, kScroll | content::kDecoration, "", 0x2081},
    {2, 0x7042, 60, 60, 640, 380, kScroll | content::kDecoration, "", 0x7042},
    {3, 0x7043, 80, 80, 600, 360, kScroll | content::kDecoration, "", 0x7043},
    {4, 0x0004, 10, 10, 620, 64, kStored, "Transport", 0},
    {5, 0x0005, 60, 40, 560, 420, kScroll, "Key Commands", 0},
    {6, 0x2006, 90, 70, 480, 300, kStored | content::kDecoration, "", 0},
    {7, 0x0007, 100, 80, 440, 320, kStored, " Mapped Instrument", 0},
    {8, 0x7048, 70, 50, 680, 460, kScroll | content::kDecoration, "", 0x7048},
    {9, 0x7049, 20, 20, 720, 420, kScroll | content::kDecoration, "", 0x7049},
    {10, 0x000a, 10, 10, 620, 96, kStored, "Transport", 0},
    {11, 0x208b, 50, 50, 420, 360, kScroll | content::kDecoration, "", 0},
    {12, 0x000c, 120, 60, 96, 420, kStored, "Channel Strip", 0},
    {13, 0x000d, 140, 80, 420, 300, kStored, "Plug-in", 0},
    {14, 0x000e, 120, 100, 360, 240, kStored, "MIDI Function", 0},
    {15, 0x100f, 100, 100, 480, 360, kScroll, "Score Styles", 0},
    {16, 0x1010, 30, 30, 640, 440, kScroll | content::kDecoration, "", 0},
    {18, 0x1012, 110, 110, 420, 280, kScroll, "Text Styles", 0},
    {19, 0x1013, 110, 110, 420, 280, kScroll, "Instrument Sets", 0},
    {20, 0x0014, 130, 90, 360, 240, kStored, "Groove", 0},
    {21, 0x1015, 50, 60, 558, 360, kScroll | content::kDecoration, "Audio Window", 0},
    {22, 0x1056, 70, 70, 640, 360, kScroll, "Sample Editor", 0},
    {23, 0x0097, 50, 50, 420, 360, kScroll, "", 0},
    {25, 0x7059, 80, 80, 600, 360, kScroll, "", 0x7043},
    {27, 0x001b, 50, 60, 824, 600, kStored, "KVQ36 Instrument Editor:", 0},
    {28, 0x009c, 100, 60, 300, 400, kScroll, "Name List", 0},
    {30, 0x001e, 100, 100, 420, 160, kStored, "WAVEPLAYER", 0},
    {31, 0x001f, 100, 100, 300, 160, kStored, "CPU", 0},
    {33, 0x2021, 30, 60, 700, 520, kScroll | content::kDecoration, "", 0},
    {34, 0x0022, 120, 60, 420, 320, kScroll | content::kDecoration, "Signature/Key Change List", 0},
    {35, 0x0023, 140, 60, 360, 280, kStored, "Video", 0},
    {36, 0x0024, 60, 300, 640, 110, kStored, "Keyboard", 0},
    {37, 0x0025, 120, 80, 320, 400, kScroll, "Undo History", 0},
};

// The device draws onto the surface and is declared after it, so destroying the struct releases
// the device first. The window pointer does not own anything; EditorDestroy removes the entry
// before it frees the window.
struct WindowBuffers {
    EditorWindow* window;
    std::unique_ptr<gui::DrawSurface> surface;
    std::unique_ptr<SurfaceDevice> device;
};

// Windows are held through unique_ptr so that their addresses survive growth of the vector; window
// records, messages and the port point into them. The first element of refs is null, which makes
// reference 0 mean "none".
struct RuntimeState {
    std::vector<const void*> refs{nullptr};
    std::vector<std::unique_ptr<EditorWindow>> windows;
    std::vector<WindowBuffers> buffers;
    SpecEntry empty_menus;
    std::string titles[kTemplateCount];
    bool queued_1050 = false;
};

RuntimeState& runtime() {
    static RuntimeState s;
    return s;
}

// A list set here replaces the real monitors for as long as it is not empty.
std::vector<gui::MonitorInfo>& monitors_for_test() {
    static std::vector<gui::MonitorInfo> m;
    return m;
}

std::vector<gui::MonitorInfo> monitors() {
    if (!monitors_for_test().empty()) return monitors_for_test();
    return gui::EnumerateMonitors();
}

// Without a song the answer is 4, so callers get a positive number in either case.
int32_t root_folder() {
    song::SongArena* s = song::CurrentSong();
    return s ? int32_t(song::HeaderU32(s, song::hdr::kRootFolder)) : 4;
}

// Gives an empty text when there is no song, the number is not positive, the slot's state is 2 or
// more, or there is no header. The title builders test for that and choose a substitute.
std::string sequence_name(int32_t n) {
    if (!song::CurrentSong() || n <= 0) return {};
    if (song::SequenceSlotState(n) >= 2) return {};
    song::Addr header = song::SequencePointerOrNull(n);
    if (!header) return {};
    const char* name = song::SequenceNameOf(header);
    // Folder names keep a leading blank that sorts them first; titles show the name without it.
    if (name && *name == ' ') ++name;
    return name ? name : "";
}

// The tests run from left to right, so IsSequenceFolder is reached only with a song, a positive
// number and a slot state below 2.
bool is_folder(int32_t n) {
    return song::CurrentSong() && n > 0 && song::SequenceSlotState(n) < 2 && song::IsSequenceFolder(n);
}

// A new sequence on the folder's first track at the song's start, selected; the folder when
// none could be made.
int32_t hyper_sequence_in(int32_t folder) {
    song::SongArena* s = song::CurrentSong();
    if (!s || song::GetFolderTrackCount(folder) < 1) return folder;
    const song::Addr e =
        song::CreateLaunch(folder, int32_t(song::HeaderU32(s, song::hdr::kSongStart)), -1, 1, true);
    if (!e) return folder;
    // The launch event holds the number of its sequence at byte 12, the field that
    // FirstNonFolderLaunch reads too. A number that is not positive falls back to the folder.
    const int32_t n = song::ReadI16(s, e + 12);
    PostMsgToWindowValue(564, nullptr, folder, 0); // the folder's events changed
    return n > 0 ? n : folder;
}

// The result points into a vector, so it holds only until an entry is added or removed. That is
// why draw_content asks for it after ensure_buffer.
WindowBuffers* buffers_of(EditorWindow* w) {
    for (auto& b : runtime().buffers)
        if (b.window == w) return &b;
    return nullptr;
}

// Clears the flag before posting, so an activation caused by the message can queue a new call.
void queue_1050(intptr_t, intptr_t, intptr_t) {
    runtime().queued_1050 = false;
    PostSongMsg(1050);
}

// Looks the hook up at each call, so a hook installed after the window was opened still takes
// effect. Without one the handler answers 0.
int32_t idle_handler(intptr_t a, intptr_t b, intptr_t c) {
    auto idle = app::InstalledShellHooks().editor_window_idle;
    return idle ? idle(a, b, c) : 0;
}

// Fields not set here are zero from the memset. Pointers go in as ContentRef indices, because the
// record's fields are 32 bits wide. The title's characters belong to the runtime title array,
// which must stay alive as long as the reference is used. Subject -1 means that none has been
// chosen.
void fill_template(uint8_t* t, const TemplateData& d) {
    std::memset(t, 0, kContentSize);
    SetContentU16(t, content::kKind, content::kRootKind);
    SetContentU16(t, content::kX, uint16_t(d.x));
    SetContentU16(t, content::kY, uint16_t(d.y));
    SetContentU16(t, content::kWidth, uint16_t(d.width));
    SetContentU16(t, content::kHeight, uint16_t(d.height));
    SetContentU32(t, content::kFlags, d.flags);
    SetContentU32(t, content::kMenuSpec, ContentRef(&runtime().empty_menus));
    runtime().titles[d.id] = d.title;
    SetContentU32(t, content::kTitle, ContentRef(runtime().titles[d.id].c_str()));
    SetContentU16(t, content::kType, d.type);
    SetContentU16(t, content::kSubject, uint16_t(int16_t(-1)));
    SetContentU16(t, content::kLinkedType, d.linked);
    SetContentU16(t, content::kLayer, uint16_t(d.type == 0x1010 ? content::kLayerNotChosen : 0));
}

const char* title_of_template(const uint8_t* t) {
    return static_cast<const char*>(ContentRefAt(ContentU32(t, content::kTitle)));
}

// Must run after the content has been filled, because it reads the object list and size from
// there. CreateEditorWindow calls it right after copying the template.
void bind_root(EditorWindow* w) {
    uint8_t* c = w->content();
    // The wrapping root record names the content behind it (a run-time reference) and byte 10 is 1.
    std::memset(w->block, 0, kContentWrapSize);
    SetContentU16(w->block, 0, content::kRootKind);
    SetContentU32(w->block, 2, ContentRef(c));
    w->block[10] = 1;
    w->empty_list[0] = SpecEntry{};
    w->empty_list[0].kind = kSpecList;
    w->root = SpecEntry{};
    w->root.kind = kSpecScrollArea;
    SpecEntry* list = ContentObjectList(c);
    // A content without an object list gets the window's own empty one, so the root entry always
    // has a list to walk.
    w->root.op1 = SpecOperand::Of(list ? list : w->empty_list);
    w->root.area_content = c;
    w->root.width = int16_t(ContentU16(c, content::kWidth));
    w->root.height = int16_t(ContentU16(c, content::kHeight));
}

// Keeps the existing buffer while the size is unchanged, so its pixels survive for
// DrawIntoWindowNow. Sizes below 1, as a minimised window can have, are raised to 1.
void ensure_buffer(EditorWindow* w, int32_t width, int32_t height) {
    WindowBuffers* b = buffers_of(w);
    if (!b) {
        runtime().buffers.push_back(WindowBuffers{w, nullptr, nullptr});
        b = &runtime().buffers.back();
    }
    width = std::max(width, 1), height = std::max(height, 1);
    if (b->surface && b->surface->width() == width && b->surface->height() == height) return;
    // The device refers to the old surface, so it is released before that surface is replaced.
    b->device.reset();
    b->surface = std::make_unique<gui::DrawSurface>(width, height, 0xFFFFFF);
    b->device = std::make_unique<SurfaceDevice>(*b->surface);
}

// Draws the whole content into the window's back buffer through the port.
void draw_content(EditorWindow* w) {
    // The record is missing a window while creation is still under way; there is nothing to
    // measure then.
    if (!w->record || !w->record->window) return;
    gui::Rect client = gui::GetClientRect(w->record->window);
    ensure_buffer(w, client.width(), client.height());
    WindowBuffers* b = buffers_of(w);
    b->surface->Fill(gui::Rect{0, 0, client.width(), client.height()}, 0xFFFFFF);
    // The device is saved separately because the drawing context does not include it. The two are
    // restored in reverse order at the end.
    app::GdiDevice* previous = app::Gdi().device;
    app::SetGdiDevice(b->device.get());
    DrawContextSave saved = PortSaveContext();
    PortLayer().window_current = true;
    PortSetPanelRect(RectRecord{0, 0, client.width(), client.height()});
    PortResetClip();
    SpecSetCurrentRoot(&w->root);
    SetCurrentContent(w->content());
    w->root.width = int16_t(client.width());
    w->root.height = int16_t(client.height());
    Port().drawing = 1;
    // A paint redraws every part, which also lays the content's areas out the first time.
    const uint16_t parts = RedrawParts();
    RedrawParts() = kFullRedrawParts;
    SpecRedrawAll();
    RedrawParts() = parts;
    // The content procedure runs after the entries have been drawn, and the entry field comes
    // last, so each can draw over what came before.
    if (ContentProc proc = ContentProcedure(w->content())) proc(w->content(), 0, 0, 0, 0);
    SpecDrawEntryFieldOf(w->content());
    PortRestoreContext(saved);
    app::SetGdiDevice(previous);
    ++EditorWindows().redraws;
}

// Checks the slot state and that the address lies inside the arena before making a raw pointer.
// The pointer goes into song memory and is not a copy.
const uint8_t* env_object(int32_t n) {
    song::SongArena* s = song::CurrentSong();
    if (!s || n < 0 || environment::EnvObjectSlotState(n) >= 2) return nullptr;
    const song::Addr a = song::EnvObjectByNumber(n);
    return a && s->contains(a) ? s->ptr(a) : nullptr;
}

// The mask 0x9f leaves out bits 5 and 6 and the whole upper byte, so records that differ from the
// root kind only there still count as roots.
bool template_is_root(const uint8_t* t) {
    return (ContentU16(t, content::kKind) & 0x9f) == content::kRootKind;
}

} // namespace

// Turns a pointer into an index that fits a 32-bit record field. The same pointer gets the same
// index again, found by a linear search, so repeated template builds do not add entries for it.
// Entries are not removed, so an object must outlive the records that refer to it.
uint32_t ContentRef(const void* pointer) {
    if (!pointer) return 0;
    auto& refs = runtime().refs;
    for (size_t i = 1; i < refs.size(); ++i)
        if (refs[i] == pointer) return uint32_t(i);
    refs.push_back(pointer);
    return uint32_t(refs.size() - 1);
}

// Index 0 reaches the null first element, and an index past the end gives null as well.
const void* ContentRefAt(uint32_t index) {
    auto& refs = runtime().refs;
    return index < refs.size() ? refs[index] : nullptr;
}

EditorWindowState& EditorWindows() {
    static EditorWindowState s;
    return s;
}

// The buffers hold plain pointers to the windows and therefore go first. Replacing the state also
// clears the templates, so they are rebuilt at once. Procedures and object lists set on them
// before have to be set again.
void ResetEditorWindows() {
    RuntimeState& r = runtime();
    r.buffers.clear();
    r.windows.clear();
    r.queued_1050 = false;
    EditorWindows() = EditorWindowState{};
    BuildWindowTemplates();
}

uint8_t* CurrentContent() {
    return EditorWindows().current_content;
}
void SetCurrentContent(uint8_t* content) {
    EditorWindows().current_content = content;
}

EditorWindow* EditorWindowOfContent(const uint8_t* content) {
    for (auto& w : runtime().windows)
        if (w->content() == content) return w.get();
    return nullptr;
}
// Null means that the record is not one of these editor windows. Handlers rely on this to ignore
// foreign records.
EditorWindow* EditorWindowOfRecord(const app::WindowRecord* record) {
    if (!record) return nullptr;
    for (auto& w : runtime().windows)
        if (w->record == record) return w.get();
    return nullptr;
}

// Zeroes all slots before filling the known ones, which also discards geometry remembered from
// closed windows.
void BuildWindowTemplates() {
    EditorWindowState& s = EditorWindows();
    for (auto& t : s.templates)
        std::memset(t, 0, kContentSize);
    for (const TemplateData& d : kTemplateData)
        fill_template(s.templates[d.id], d);
    s.templates_built = true;
}

// Builds the templates on first use. An id outside the table, or one in a gap such as 17, gives
// null.
uint8_t* TemplateOfId(int id) {
    EditorWindowState& s = EditorWindows();
    if (!s.templates_built) BuildWindowTemplates();
    if (id <= 0 || id >= kTemplateCount) return nullptr;
    uint8_t* t = s.templates[id];
    return ContentType(t) || template_is_root(t) ? (ContentU16(t, content::kKind) ? t : nullptr) : nullptr;
}

// Returns the shared template itself, so changes made by the caller last beyond this window unless
// it puts them back. Each request takes a new serial number and notes the current message
// generation.
uint8_t* GetCachedTemplate(uint16_t type_word) {
    const int id = type_word & content::kTypeIdMask;
    if (id > 295) return nullptr;
    // The second table belongs to the external hardware and holds no windows yet.
    if (type_word & content::kTypeSecondTable) return nullptr;
    uint8_t* t = TemplateOfId(id);
    if (!t) return nullptr;
    EditorWindowState& s = EditorWindows();
    SetContentU32(t, content::kSerial, ++s.serial);
    t[content::kGeneration] = MessageQueue().template_generation;
    return t;
}

// The procedure reaches windows opened from now on, because CreateEditorWindow copies the
// template; windows already open keep theirs. A rebuild of the templates discards the setting.
void SetTemplateProcedure(int id, ContentProc procedure) {
    if (uint8_t* t = TemplateOfId(id))
        SetContentU32(t, content::kProcedure, ContentRef(reinterpret_cast<const void*>(procedure)));
}

void SetTemplateObjectList(int id, SpecEntry* list) {
    if (uint8_t* t = TemplateOfId(id)) SetContentU32(t, content::kObjectList, ContentRef(list));
}

// --- Titles ---------------------------------------------------------------------------------

std::string TrimTextToLimit(size_t limit, const std::string& text) {
    std::string t = text.substr(0, std::min(limit, text.size()));
    // Trailing blanks go in pairs: a text ending in four blanks loses them all, while one ending
    // in three keeps a single blank.
    while (t.size() >= 2 && t[t.size() - 1] == ' ' && t[t.size() - 2] == ' ')
        t.resize(t.size() - 2);
    return t;
}

// Only the first star is replaced, so "Track *" with "12" becomes "Track 12". The limit applies
// twice: before the search, which can cut off a late star, and again after the insertion.
std::string ReplaceStarWithText(size_t limit, const std::string& buffer, const std::string& text) {
    std::string b = TrimTextToLimit(limit, buffer);
    size_t star = b.find('*');
    if (star == std::string::npos) return b;
    std::string out = b.substr(0, star) + text + b.substr(star + 1);
    return out.substr(0, std::min(limit, out.size()));
}

std::string InsertTextInFront(size_t size, size_t maximum, const std::string& buffer,
                              const std::string& text) {
    std::string front = text;
    // A text that is too long is cut to one less than the maximum and marked with an underscore:
    // "Chorus" with a maximum of 5 becomes "Chor_". A maximum of 0 leaves nothing of it.
    if (front.size() > maximum) front = front.substr(0, maximum ? maximum - 1 : 0) + (maximum ? "_" : "");
    std::string out = front + buffer;
    return out.substr(0, std::min(size, out.size()));
}

// The comparison respects case. An empty text counts as already present, so the buffer comes back
// unchanged.
std::string AppendSuffixUnlessPresent(const std::string& buffer, const std::string& text) {
    if (buffer.size() >= text.size() && buffer.compare(buffer.size() - text.size(), text.size(), text) == 0)
        return buffer;
    return buffer + text;
}

uint32_t TableOfWindow(const uint8_t* c) {
    if (!c) return song::kTableSequences;
    // The signature list is recognised by its id before the option bytes are looked at. After that
    // the first matching bit decides, so a record with both the global tracks and tempo bits shows
    // global tracks.
    if ((ContentType(c) & content::kTypeIdMask) == 34) return song::kTableSignatures;
    // The option bytes follow the type-specific switch.
    const uint8_t b2 = c[content::kSwitch + 4], b3 = c[content::kSwitch + 5];
    if (b2 & 0x20) return song::kTableGlobalTracks;
    if (b3 & 0x01) return song::kTableTempo;
    if (b2 & 0x10) return song::kTableEnvironment;
    return song::kTableSequences;
}

// Returns the address of the sequence's header, or 0 for windows that show another table. The
// header is given out only when ObjectEndOf finds an end for it.
uint32_t EventsOfWindow(const uint8_t* c) {
    if (!c || !song::CurrentSong()) return 0;
    const int32_t subject = ContentSubject(c);
    if (TableOfWindow(c) != song::kTableSequences || subject <= 0) return 0;
    song::Addr header = song::SequencePointerOrNull(subject);
    return header ? song::ObjectEndOf(header) ? header : 0 : 0;
}

std::string DescribeObjectForWindow(const uint8_t* c) {
    const uint16_t type = ContentType(c);
    const int id = type & content::kTypeIdMask;
    const int32_t subject = ContentSubject(c);
    std::string title;
    // Editors of one sequence put its name in front, while the environment and mixer use the root
    // folder's name. When that name is empty the title is just "Environment" or "Mixer", without
    // the colon.
    switch (id) {
    case 10:
    case 4:
        return "Transport";
    case 16:
        title = sequence_name(root_folder());
        title = title.empty() ? "Environment" : title + ": Environment";
        break;
    case 33:
        title = sequence_name(subject > 0 ? subject : root_folder());
        title += title.empty() ? "Mixer" : ": Mixer";
        break;
    case 2:
        title = sequence_name(subject) + " (Matrix)";
        break;
    case 8:
        title = sequence_name(subject) + ": (Score)";
        break;
    case 6:
        title = "Transform of " + sequence_name(subject);
        break;
    case 3:
        title = sequence_name(subject) + " (Hyper Edit)";
        break;
    default:
        title = sequence_name(subject);
        if (title.empty()) title = "No Name";
        break;
    }
    // The limit counts the suffix too, so a very long sequence name can push it out of the title.
    return TrimTextToLimit(33, title);
}

void NameSongAfterDocument(const std::string& document_name) {
    song::SongArena* s = song::CurrentSong();
    if (!s || document_name.empty()) return;
    const int32_t root = root_folder();
    if (song::SequenceSlotState(root) >= 2) return;
    const song::Addr header = song::SequencePointerOrNull(root);
    // The blank in front is the one folder names carry; sequence_name removes it again, so titles
    // show the plain document name.
    if (header) song::SetSequenceName(header, (" " + document_name).c_str());
}

// A fixed title in the record wins. The description is built only for an empty or missing one.
std::string WindowTitleOfContent(const uint8_t* c) {
    const char* own = title_of_template(c);
    return own && *own ? std::string(own) : DescribeObjectForWindow(c);
}

// Numbers are added until no other window has the title: "Song", then "Song:1", then "Song:2". The
// excepted record is skipped so that a window being retitled does not collide with itself.
// Trailing blanks are removed first, so they cannot make two titles differ.
std::string UniqueWindowTitle(const std::string& text, const app::WindowRecord* except) {
    std::string base = text;
    while (!base.empty() && base.back() == ' ')
        base.pop_back();
    auto taken = [&](const std::string& t) {
        for (app::WindowRecord* r = app::FirstAppWindow(); r; r = app::NextAppWindow(r))
            if (r != except && gui::GetWindowText(r->window) == t) return true;
        return false;
    };
    std::string title = base;
    for (int n = 1; taken(title); ++n)
        title = base + ":" + std::to_string(n);
    return title;
}

void SetWindowTitleText(app::WindowRecord* record, const std::string& text) {
    if (!record || !record->window) return;
    std::string title = UniqueWindowTitle(text, record);
    // The text is set only when it differs, which spares the window a needless title redraw.
    if (gui::GetWindowText(record->window) != title) gui::SetWindowText(record->window, title);
}

// --- Monitors -------------------------------------------------------------------------------

void SetMonitorsForTest(const std::vector<gui::MonitorInfo>& list) {
    monitors_for_test() = list;
}

gui::Rect FitRectOnScreen(const gui::Rect& rect) {
    std::vector<gui::MonitorInfo> all = monitors();
    // In this mode the rectangle is in the MDI client's coordinates, so the bounds start at 0,0
    // and monitors play no part.
    const bool mdi = EditorWindows().mdi_client_mode && app::Shell().mdiClient;
    gui::Rect bounds;
    if (mdi) {
        if (!gui::ClientRectOf(app::Shell().mdiClient, true, &bounds))
            bounds = gui::GetClientRect(app::Shell().mdiClient);
        bounds = gui::Rect{0, 0, bounds.width(), bounds.height()};
    } else {
        if (all.empty()) all.push_back(gui::PrimaryMonitor());
        // The monitor nearest to the rectangle: the one it overlaps most, else the closest centre.
        const gui::MonitorInfo* best = &all[0];
        int64_t best_score = INT64_MIN;
        for (const auto& m : all) {
            const int32_t w = std::min(rect.right, m.work.right) - std::max(rect.left, m.work.left);
            const int32_t h = std::min(rect.bottom, m.work.bottom) - std::max(rect.top, m.work.top);
            // An overlap scores its area, which is positive, and a miss scores its negative centre
            // distance, so the two never mix. An overlap of 100 by 50 gives 5000; centres 800 and
            // 100 pixels apart give -900.
            int64_t score =
                (w > 0 && h > 0)
                    ? int64_t(w) * h
                    : -(int64_t(std::abs((rect.left + rect.right) / 2 - (m.work.left + m.work.right) / 2)) +
                        std::abs((rect.top + rect.bottom) / 2 - (m.work.top + m.work.bottom) / 2));
            if (score > best_score) best_score = score, best = &m;
        }
        auto inside = [&](const gui::Rect& b) {
            return rect.left >= b.left && rect.top >= b.top && rect.right <= b.right &&
                   rect.bottom <= b.bottom;
        };
        if (inside(best->work)) return rect;
        // Across several monitors: kept when every corner lies on some monitor's work area.
        auto on_some = [&](int32_t x, int32_t y) {
            for (const auto& m : all)
                if (x >= m.work.left && x < m.work.right && y >= m.work.top && y < m.work.bottom) return true;
            return false;
        };
        // The right and bottom edges are exclusive, so the last pixel inside is tested. Without
        // the -1, a rectangle ending exactly at a work area's edge would count as outside.
        if (on_some(rect.left, rect.top) && on_some(rect.right - 1, rect.top) &&
            on_some(rect.left, rect.bottom - 1) && on_some(rect.right - 1, rect.bottom - 1))
            return rect;
        bounds = best->work;
    }
    if (mdi) {
        if (rect.left >= bounds.left && rect.top >= bounds.top && rect.right <= bounds.right &&
            rect.bottom <= bounds.bottom)
            return rect;
        // The 25-pixel margins at top and bottom apply only once a rectangle has to be moved; one
        // that already fits was returned above.
        bounds.top += 25;
        bounds.bottom -= 25;
    }
    gui::Rect r = rect;
    // Bottom and right are corrected before top and left, so a rectangle that is too large ends at
    // the upper left corner and is cut. In bounds from 0 to 600, rows 500 to 700 move to 400 to
    // 600, and rows 100 to 800 end as 0 to 600.
    if (r.bottom > bounds.bottom) r.top -= r.bottom - bounds.bottom, r.bottom = bounds.bottom;
    if (r.right > bounds.right) r.left -= r.right - bounds.right, r.right = bounds.right;
    if (r.top < bounds.top)
        r.bottom = std::min(bounds.bottom, r.bottom + bounds.top - r.top), r.top = bounds.top;
    if (r.left < bounds.left)
        r.right = std::min(bounds.right, r.right + bounds.left - r.left), r.left = bounds.left;
    return r;
}

// --- Drawing context ------------------------------------------------------------------------

DrawContextSave PortSaveContext() {
    DrawContextSave s;
    s.topped = app::CurrentWindowRecord();
    s.content = CurrentContent();
    s.root = Port().root;
    s.port = Port();
    s.panel = PortLayer().panel;
    s.window_current = PortLayer().window_current;
    return s;
}

// Writes the fields directly and does not go through SpecSetCurrentRoot, which would clear the
// tracked entry. The GDI device is not part of the saved context, so a caller that changed it
// restores it separately.
void PortRestoreContext(const DrawContextSave& saved) {
    SetCurrentContent(saved.content);
    PortLayer().panel = saved.panel;
    PortLayer().window_current = saved.window_current;
    Port() = saved.port;
    Port().root = saved.root;
}

// Clears the tracked entry even when the root stays the same, after noting it as last_tracked.
// Callers that must keep it compare the roots first, as EditorKey does. The current content
// follows only when the root belongs to an editor window.
void SpecSetCurrentRoot(SpecEntry* root) {
    PortState& p = Port();
    if (p.tracked) ValueEditing().last_tracked = p.tracked;
    p.root = root;
    p.tracked = nullptr;
    for (auto& w : runtime().windows)
        if (&w->root == root) SetCurrentContent(w->content());
}

// Leaves the port on the new window, so callers save the context before and restore it after. It
// does nothing for a record that is not an editor window, and it does not change the GDI device.
void PortSwitchToWindow(app::WindowRecord* record) {
    EditorWindow* w = EditorWindowOfRecord(record);
    if (!w) return;
    gui::Rect client = gui::GetClientRect(record->window);
    PortSetPanelRect(RectRecord{0, 0, client.width(), client.height()});
    SpecSetCurrentRoot(&w->root);
    SetCurrentContent(w->content());
}

// --- Delivery -------------------------------------------------------------------------------

void DeliverToWindow(app::WindowRecord* record) {
    EditorWindow* w = EditorWindowOfRecord(record);
    if (w) {
        SpecSetCurrentRoot(&w->root);
        SetCurrentContent(w->content());
        // The last argument tells the procedure that this is a delivery; draw_content passes 0 in
        // the same place.
        if (ContentProc proc = ContentProcedure(w->content())) proc(w->content(), 0, 0, 0, kProcDelivery);
        return;
    }
    // Other windows are served through their own idle handler. The shared idle_handler is left
    // out, because it only forwards to the shell's hook.
    if (record && record->handlers[app::kIdle] && record->handlers[app::kIdle] != idle_handler)
        app::CallWindowHandler(record, app::kIdle);
}

void DeliverToAllWindows() {
    DrawContextSave saved = PortSaveContext();
    song::SongArena* song = song::CurrentSong();
    for (app::WindowRecord* r = app::FirstAppWindow(); r; r = app::NextAppWindow(r))
        DeliverToWindow(r);
    // A procedure may switch songs while it handles the delivery, so the song noted before the
    // loop is made current again.
    if (song::CurrentSong() != song) song::SetCurrentSong(song);
    PortRestoreContext(saved);
}

void DeliverToCurrentWindow() {
    EditorWindow* w = EditorWindowOfContent(CurrentContent());
    if (w && w->record) DeliverToWindow(w->record);
}

// --- Handlers -------------------------------------------------------------------------------

int32_t EditorWindowPaint(intptr_t, intptr_t, intptr_t) {
    app::WindowRecord* r = app::CurrentWindowRecord();
    EditorWindow* w = EditorWindowOfRecord(r);
    gui::HDC dc = app::CurrentDC();
    // Without an editor window or a device context there is nowhere to copy the drawing, so the
    // paint stops early.
    if (!w || !dc) return 0;
    draw_content(w);
    if (WindowBuffers* b = buffers_of(w)) {
        gui::Rect client = gui::GetClientRect(r->window);
        b->surface->CopyTo(dc, 0, 0, gui::Rect{0, 0, client.width(), client.height()});
    }
    return 0;
}

// Lets a routine such as a scroll alter the existing picture without a full paint. False means
// that nothing was drawn and the caller has to repaint. The routine draws into the back buffer,
// and the whole client area is copied to the window afterwards.
bool DrawIntoWindowNow(app::WindowRecord* record, void (*routine)(void* context), void* context) {
    EditorWindow* w = EditorWindowOfRecord(record);
    if (!w || !record->window || !routine) return false;
    WindowBuffers* b = buffers_of(w);
    const gui::Rect client = gui::GetClientRect(record->window);
    // Only pixels a paint left behind can be moved; otherwise the caller repaints.
    if (!b || !b->surface || b->surface->width() != client.width() || b->surface->height() != client.height())
        return false;
    app::GdiDevice* previous = app::Gdi().device;
    app::SetGdiDevice(b->device.get());
    DrawContextSave saved = PortSaveContext();
    PortLayer().window_current = true;
    PortSetPanelRect(RectRecord{0, 0, client.width(), client.height()});
    PortResetClip();
    SpecSetCurrentRoot(&w->root);
    SetCurrentContent(w->content());
    w->root.width = int16_t(client.width());
    w->root.height = int16_t(client.height());
    routine(context);
    PortRestoreContext(saved);
    app::SetGdiDevice(previous);
    if (gui::HDC dc = gui::GetDC(record->window)) {
        b->surface->CopyTo(dc, 0, 0, gui::Rect{0, 0, client.width(), client.height()});
        gui::ReleaseDCShown(record->window, dc);
    }
    return true;
}

int32_t EditorWindowGeometry(intptr_t cause, intptr_t, intptr_t) {
    app::WindowRecord* r = app::CurrentWindowRecord();
    EditorWindow* w = EditorWindowOfRecord(r);
    if (!w || !r->window) return 0;
    uint8_t* c = w->content();
    gui::Rect client = gui::GetClientRect(r->window);
    // The old size is read before it is overwritten, because the repaint below depends on whether
    // the window grew.
    const int32_t old_width = ContentU16(c, content::kWidth), old_height = ContentU16(c, content::kHeight);
    SetContentU16(c, content::kWidth, uint16_t(client.width()));
    SetContentU16(c, content::kHeight, uint16_t(client.height()));
    // Both thumb fields are cleared because they belonged to the old size.
    SetContentU16(c, content::kHThumb, 0);
    SetContentU16(c, content::kVThumb, 0);
    w->root.width = int16_t(client.width());
    w->root.height = int16_t(client.height());
    if (cause == 2) {
        if ((ContentType(c) & content::kTypeIdMask) == 28 || client.width() < old_width ||
            client.height() < old_height) {
            gui::InvalidateRect(r->window, nullptr, false);
        } else {
            // A window that only grew repaints just the new strips. With a vertical bar the right
            // strip starts 16 pixels earlier to cover the bar's old place: growing from 400 to 500
            // repaints from 384 to 500. Shrinking in either direction, or type 28, repaints
            // everything.
            gui::Rect right{old_width, 0, client.width(), client.height()};
            gui::Rect bottom{0, old_height, client.width(), client.height()};
            if (ContentFlags(c) & content::kVBar) right.left = std::max(0, right.left - 16);
            if (ContentFlags(c) & content::kHBar) bottom.top = std::max(0, bottom.top - 16);
            gui::InvalidateRect(r->window, &right, false);
            gui::InvalidateRect(r->window, &bottom, false);
        }
    }
    return 0;
}

int32_t EditorWindowActivate(intptr_t, intptr_t, intptr_t) {
    app::WindowRecord* r = app::CurrentWindowRecord();
    // Only the window that is really active brings its song forward and records its type and
    // subject. Afterwards activation shares the deactivation path, which queues message 1050.
    if (r && r == app::ActiveWindowRecord()) {
        TopSongOfWindow(r);
        ActiveWindowSubject();
    }
    return EditorWindowDeactivate(0, 0, 0);
}

int32_t EditorWindowDeactivate(intptr_t, intptr_t, intptr_t) {
    RuntimeState& s = runtime();
    // Switching windows calls both this and the activation handler. The flag lets the pair leave a
    // single deferred call behind.
    if (!s.queued_1050) {
        s.queued_1050 = true;
        app::PostDeferredCall(queue_1050, 0);
    }
    return 0;
}

int32_t EditorWindowWheel(intptr_t delta, intptr_t lines, intptr_t mode) {
    EditorWindow* w = EditorWindowOfRecord(app::CurrentWindowRecord());
    if (!w) return 0;
    uint8_t* c = w->content();
    const uint32_t flags = ContentFlags(c);
    if (!(flags & 0x40C)) return 0;
    const int32_t width = ContentU16(c, content::kWidth), height = ContentU16(c, content::kHeight);
    auto ratio = [](int64_t extent, int64_t page) -> int64_t {
        // Measures how many pages the content spans, in thousandths: an extent of 900 on a page of
        // 300 gives 3000. An empty page gives a very large ratio instead of a division by zero.
        return page ? extent * 1000 / page : 0x7FFF0000;
    };
    bool horizontal = mode == 1;
    // In mode 0 the wheel moves along the direction with more hidden content, and a tie scrolls
    // vertically. Mode 1 forces horizontal scrolling and other values vertical.
    if (mode == 0)
        horizontal =
            ratio(ContentU32(c, content::kVRange), height) < ratio(ContentU32(c, content::kHRange), width);
    const int32_t page = horizontal ? width : height;
    int32_t step;
    // A line count of -1 scrolls by whole pages, so a delta of 120 moves exactly one page.
    if (lines == -1) {
        step = int32_t(int64_t(delta) * page / 120);
    } else {
        int32_t k = int32_t(lines);
        // A line is 16 pixels, and a step stays below a page so that some of the old view remains:
        // a page of 160 holds 10 lines and allows 9. At least one line is moved. Three lines with
        // a delta of 120 give 48 pixels.
        if (k >= page / 16) k = page / 16 - 1;
        k = std::max(k, 1);
        step = int32_t(int64_t(k) * 16 * delta / 120);
    }
    const size_t at = horizontal ? content::kHPosition : content::kVPosition;
    const int64_t range = ContentU32(c, horizontal ? content::kHRange : content::kVRange);
    // A positive delta moves towards the start. The subtraction is done in 64 bits, so it can fall
    // below zero before the clamp brings it back into the range.
    const int64_t position =
        std::clamp<int64_t>(int64_t(ContentU32(c, at)) - step, 0, std::max<int64_t>(range, 0));
    SetContentU32(c, at, uint32_t(position));
    if (app::WindowRecord* r = w->record) gui::InvalidateRect(r->window, nullptr, false);
    return 0;
}

int32_t EditorWindowWheelZoom(intptr_t delta, intptr_t, intptr_t) {
    EditorWindow* w = EditorWindowOfRecord(app::CurrentWindowRecord());
    if (!w) return 0;
    ZoomContentByWheel(w->content(), int32_t(delta));
    return 0;
}

int32_t EditorCloseQuery(intptr_t, intptr_t, intptr_t) {
    return 1;
}

void SaveWindowGeometryToTemplate(const uint8_t* c, const app::WindowRecord* r) {
    EditorWindowState& st = EditorWindows();
    // Nothing is stored while a screenset is being restored, since closing windows would then
    // overwrite the templates with places the user did not choose.
    if (!c || !(ContentFlags(c) & content::kInScreensets) || st.restoring) return;
    // Holding Shift while closing keeps the template's former geometry.
    if (gui::GetAsyncKeyState(gui::VK_SHIFT) & 0x8000) return;
    const uint16_t type = ContentType(c);
    // The floating event list is a variant of its template, not the template's own window.
    if (type == 0x2081 && (c[content::kOptions] & content::kOptFloatingVariant)) return;
    uint8_t* t = TemplateOfId(type & content::kTypeIdMask);
    // The full type word must match, not just the id, so a variant with other bits does not
    // overwrite the template.
    if (!t || ContentType(t) != type) return;
    const bool sizable = (ContentFlags(t) & content::kDecoration) && (type & content::kTypeIdMask) != 13;
    if (sizable && r && r->window) {
        // Windows open with the template's size as their frame, so the frame's size goes back.
        const gui::Rect frame = gui::GetWindowRect(r->window);
        SetContentU16(t, content::kWidth, uint16_t(frame.width()));
        SetContentU16(t, content::kHeight, uint16_t(frame.height()));
    }
    // The scroll positions are kept for each type and come back when the next window shows the
    // same subject; see CreateEditorWindow.
    SetContentU32(t, content::kHPosition, ContentU32(c, content::kHPosition));
    SetContentU32(t, content::kVPosition, ContentU32(c, content::kVPosition));
    // The next window of the type opens where this one was, less the cascade of the open children.
    gui::Rect place;
    if (r && r->window && gui::ClientRectOf(r->window, true, &place)) {
        if ((r->flags & app::kFlagFloating) && app::Shell().mdiClient) {
            // A floating window's place is kept in the MDI client's coordinates too.
            gui::Point origin{place.left, place.top};
            gui::ScreenToClient(app::Shell().mdiClient, &origin);
            place = gui::Rect{origin.x, origin.y, origin.x + place.width(), origin.y + place.height()};
        }
        // Each open child beyond the first takes 8 pixels off: with three open, a window at x = 70
        // is stored at 54. Results below 0 become 0.
        const int32_t step = 8 * std::max(0, app::CountMdiChildren() - 1);
        SetContentU16(t, content::kX, uint16_t(std::max(0, place.left - step)));
        SetContentU16(t, content::kY, uint16_t(std::max(0, place.top - step)));
    }
}

// A song saved under another name: the shell titled the window by the file; it takes its own
// title again, as when it was opened.
int32_t EditorDocumentRenamed(intptr_t, intptr_t, intptr_t) {
    app::WindowRecord* r = app::CurrentWindowRecord();
    EditorWindow* w = EditorWindowOfRecord(r);
    if (!w) return 0;
    song::SongArena* const was = song::CurrentSong();
    TopSongOfWindow(r);
    // The root folder is renamed only when the window's document owns the current song; otherwise
    // the name would go to a different song. It has to happen before the title is built, because
    // titles use that name.
    if (r->document && r->document->song == song::CurrentSong()) NameSongAfterDocument(r->document->name);
    SetWindowTitleText(r, WindowTitleOfContent(w->content()));
    if (song::CurrentSong() != was && was) song::SetCurrentSong(was);
    return 0;
}

int32_t EditorDestroy(intptr_t, intptr_t, intptr_t) {
    app::WindowRecord* r = app::CurrentWindowRecord();
    EditorWindow* w = EditorWindowOfRecord(r);
    if (!w) return 0;
    uint8_t* c = w->content();
    SpecWindowDestroyed(r);
    // The geometry is read while the window and its content still exist, so this comes before
    // anything is released.
    SaveWindowGeometryToTemplate(c, r);
    if (ContentProc proc = ContentProcedure(c); proc && (ContentFlags(c) & content::kCloseNotices))
        proc(c, 0, 0, 0, kProcCloseNotice);
    // The current content and the port's root point into the window that is about to be freed, so
    // they are cleared first.
    if (CurrentContent() == c) SetCurrentContent(nullptr);
    if (Port().root == &w->root) Port().root = nullptr;
    // Messages addressed to the window go with it.
    MessageQueueState& q = MessageQueue();
    // The scan of a buffer stops at the first zero code, so cancelled messages get kMsgVoid and
    // not 0. A zero in the middle would hide the messages after it.
    for (MessageBuffer& b : q.buffers)
        for (InternalMessage* m = b.slots; m->code && m < b.slots + kMessageSlots; ++m)
            if (m->target == c) m->code = kMsgVoid;
    if (q.hold.target == c) q.hold.code = 0;
    RuntimeState& s = runtime();
    s.buffers.erase(std::remove_if(s.buffers.begin(), s.buffers.end(),
                                   [&](const WindowBuffers& b) { return b.window == w; }),
                    s.buffers.end());
    // The record can outlast the content, so its pointer is cleared before the window that holds
    // the content is erased.
    r->content = nullptr;
    s.windows.erase(std::remove_if(s.windows.begin(), s.windows.end(),
                                   [&](const std::unique_ptr<EditorWindow>& e) { return e.get() == w; }),
                    s.windows.end());
    MessageQueue().have_window = !s.windows.empty();
    return 0;
}

namespace {
// Virtual keys of plus and minus on the main block and the keypad.
int32_t key_character(intptr_t key) {
    switch (key) {
    case 0xBB:
    case 0x6B:
        return '+';
    case 0xBD:
    case 0x6D:
        return '-';
    default:
        // Keypad digits become ordinary ones: 0x63 gives '3'. Other keys pass through with their
        // virtual key code.
        if (key >= 0x60 && key <= 0x69) return int32_t('0' + (key - 0x60));
        return int32_t(key);
    }
}
} // namespace

// Returns 1 when the key was not used, which is the answer for a foreign window or for -2 from
// SpecHandleKey, and 0 otherwise.
int32_t EditorKey(intptr_t key, intptr_t, intptr_t) {
    app::WindowRecord* r = app::CurrentWindowRecord();
    EditorWindow* w = EditorWindowOfRecord(r);
    if (!w) return 1;
    // The tracked object survives between keys: only a change of window clears it.
    if (Port().root != &w->root) SpecSetCurrentRoot(&w->root);
    SetCurrentContent(w->content());
    app::SaveDocumentChangedFlag();
    const int32_t answer = SpecHandleKey(key_character(key));
    // The key may have closed the window. The pointer is therefore only compared here, and the
    // update cycle runs only while the same window is still current.
    if (EditorWindowOfRecord(app::CurrentWindowRecord()) == w) RunUpdateCycle();
    return answer == -2 ? 1 : 0;
}

int32_t EditorClick(intptr_t, intptr_t, intptr_t) {
    song::SongArena* s = song::CurrentSong();
    // While the engine holds a song, clicks that would act on a different one are ignored.
    if (s && song::SongModel().engine.load() && s != song::SongModel().engine.load()) return 0;
    app::WindowRecord* r = app::CurrentWindowRecord();
    EditorWindow* w = EditorWindowOfRecord(r);
    if (!w) return 0;
    if (Port().root != &w->root) SpecSetCurrentRoot(&w->root);
    SetCurrentContent(w->content());
    PortResetClip();
    // A click can arrive before a paint of the current size, so the buffer is made to fit first.
    ensure_buffer(w, ContentU16(w->content(), content::kWidth), ContentU16(w->content(), content::kHeight));
    // Clicks draw into the window's back buffer, as its paint does.
    WindowBuffers* b = buffers_of(w);
    app::GdiDevice* previous = app::Gdi().device;
    if (b) app::SetGdiDevice(b->device.get());
    PortLayer().window_current = true;
    SpecHandleMouseDown();
    PortLayer().window_current = false;
    app::SetGdiDevice(previous);
    // The click drew only into the back buffer, so the window is invalidated for a paint to bring
    // the result to the screen.
    if (r->window) gui::InvalidateRect(r->window, nullptr, false);
    app::MarkDocumentChanged();
    return 0;
}

// --- Opening --------------------------------------------------------------------------------

app::WindowRecord* CreateEditorWindow(uint8_t* tmpl, const char* title, uint16_t type_id, int32_t x,
                                      int32_t y, uint32_t style, int32_t subject) {
    EditorWindowState& st = EditorWindows();
    if (subject < 0) subject = root_folder();
    std::string text = title ? title : "";
    if (text.empty() && template_is_root(tmpl)) {
        // The title depends on the new subject, but the template still holds the former one. A
        // copy is used so that the comparison of subjects further down still sees the old value.
        uint8_t probe[kContentSize];
        std::memcpy(probe, tmpl, kContentSize);
        SetContentU16(probe, content::kSubject, uint16_t(int16_t(subject)));
        text = WindowTitleOfContent(probe);
    }
    // A cascade step of 3 shifts the window by 24 pixels both ways. The shift applies only while
    // no MDI child is open, and not in restore mode 1.
    if (st.restore_mode != 1 && app::CountMdiChildren() == 0) {
        x += 8 * st.cascade_step;
        y += 8 * st.cascade_step;
    }
    gui::Rect rect{x, y, x + ContentU16(tmpl, content::kWidth), y + ContentU16(tmpl, content::kHeight)};
    if (!st.restoring && (style & 0x2100000)) rect = FitRectOnScreen(rect);
    // Floating windows keep their place in the MDI client's coordinates, as the children do: they
    // open below the frame's menu bar, and where a screenset stored them.
    if ((style & app::kFlagFloating) && app::Shell().mdiClient) {
        gui::Point origin{0, 0};
        gui::ClientToScreen(app::Shell().mdiClient, &origin);
        rect = gui::Rect{rect.left + origin.x, rect.top + origin.y, rect.right + origin.x,
                         rect.bottom + origin.y};
    }

    auto owned = std::make_unique<EditorWindow>();
    EditorWindow* w = owned.get();
    uint8_t* c = w->content();
    // A different subject starts at the beginning, while the same one reopens at the position
    // saved when it was last closed. Type 0x7042 keeps its position in both cases.
    if (ContentSubject(tmpl) != subject && ContentType(tmpl) != 0x7042) {
        SetContentU32(tmpl, content::kHPosition, 0);
        SetContentU32(tmpl, content::kVPosition, 0);
    }
    // The template remembers the subject for the comparison made at the next opening, so it is
    // written before the copy is taken.
    SetContentU16(tmpl, content::kSubject, uint16_t(int16_t(subject)));
    std::memcpy(c, tmpl, kContentSize);
    // The stored place was needed only for the window's rectangle. Inside the window the content
    // starts at 0,0.
    SetContentU16(c, content::kX, 0);
    SetContentU16(c, content::kY, 0);
    c[content::kCleared154] = 0;
    SetContentU32(c, content::kFlags, ContentFlags(c) & ~content::kTitleStrip);
    if (st.restoring) c[content::kOptions] |= content::kOptRestored;
    if (st.restore_mode == 2) c[content::kOptions] |= content::kOptFloatingStyle;
    bind_root(w);
    // Ownership moves to the list, while w and c stay valid because the window object itself does
    // not move.
    runtime().windows.push_back(std::move(owned));

    app::WindowRecord* r = app::NewWindowRecord(style, type_id);
    r->content = c;
    r->maxWidth = 9999;
    r->maxHeight = (style & 0x800000) ? 488 : 9999;
    r->handlers[app::kCloseQuery] = EditorCloseQuery;
    r->handlers[app::kDestroy] = EditorDestroy;
    r->handlers[app::kDocumentRenamed] = EditorDocumentRenamed;
    r->handlers[app::kActivate] = EditorWindowActivate;
    r->handlers[app::kDeactivate] = EditorWindowDeactivate;
    r->handlers[app::kPaint] = EditorWindowPaint;
    r->handlers[app::kKey] = EditorKey;
    r->handlers[app::kClick] = EditorClick;
    r->handlers[app::kIdle] = idle_handler;
    r->handlers[app::kScrollWheel] = EditorWindowWheel;
    r->handlers[app::kZoomWheel] = EditorWindowWheelZoom;
    r->handlers[app::kGeometry] = EditorWindowGeometry;
    // The link is made before the window is created, because handlers may already run during
    // creation and look their window up by this record.
    w->record = r;
    text = UniqueWindowTitle(text, nullptr);
    gui::HWND window = app::CreateWindowRecord(r, rect, text.c_str());
    // When creation fails the entry is taken out of the list again, which frees the content. The
    // caller gets null.
    if (!window) {
        auto& ws = runtime().windows;
        ws.erase(std::remove_if(ws.begin(), ws.end(), [&](const auto& e) { return e.get() == w; }), ws.end());
        return nullptr;
    }
    MessageQueue().have_window = true;
    ++st.opened;
    SpecSetCurrentRoot(&w->root);
    SetCurrentContent(c);
    gui::ShowWindow(window, gui::SW_SHOW);
    // The first full drawing lays the content's areas out; hit tests see them only afterwards.
    draw_content(w);
    // Children of the frame are activated by asking the MDI client, which keeps its own idea of
    // the active child. Floating windows are not its children and are activated through their
    // record.
    if (!(style & app::kFlagFloating))
        gui::SendMessage(app::Shell().mdiClient, gui::WM_MDIACTIVATE, reinterpret_cast<gui::WPARAM>(window),
                         0);
    else
        app::ActivateWindowRecord(r, true);
    return r;
}

// Finds a sequence to show in place of a folder. The first pass accepts only selected launch
// events, and the second, made only with fallback, accepts any. A number that is not a folder
// comes back unchanged, and so does a folder with nothing suitable in it.
int32_t FirstNonFolderLaunch(int32_t folder, bool fallback) {
    song::SongArena* s = song::CurrentSong();
    if (!is_folder(folder)) return folder;
    for (int pass = 0; pass < (fallback ? 2 : 1); ++pass) {
        // The walk ends at the end marker or when an event would reach beyond the arena, so the
        // reads at byte 12 stay inside the song.
        for (song::Addr e = song::FirstEventOfSequence(folder);
             e && s->contains(e + 14) && song::ReadU32(s, e) < song::ev::kEndThreshold;
             e = song::NextEvent(e)) {
            if ((song::ReadU32(s, e) & 0xFF) != song::ev::kStatusLaunch) continue;
            // Byte 5 of the event holds the selection flag.
            if (pass == 0 && !(s->ptr(e)[5] & song::ev::kSelected)) continue;
            const int32_t n = song::ReadI16(s, e + 12);
            if (n > 0 && !is_folder(n)) return n;
        }
    }
    return folder;
}

// Chooses style, title and subject for a type, adjusts its template and hands over to
// CreateEditorWindow. Null means that the type has no template, its song or object is missing, or
// the user cancelled. Changes to the template remain for later windows, except for the floating
// strip of type 1.
app::WindowRecord* OpenWindowOfType(uint16_t type_word, int32_t subject) {
    EditorWindowState& st = EditorWindows();
    const int id = type_word & content::kTypeIdMask;
    MessageQueue().skip_counter = 2;
    uint8_t* t = GetCachedTemplate(type_word);
    if (!t) {
        app::ShowAlert(1, "[1][Sorry|Window not available][OK]");
        return nullptr;
    }
    uint32_t style = 0x20080008;
    const uint16_t ttype = ContentType(t);
    // Types that show a sequence need a song, and a negative subject stands for the root folder.
    // The repair offer comes before the window reads the sequence.
    if (ttype & content::kTypeSequence) {
        if (!song::CurrentSong()) return nullptr;
        if (subject < 0) subject = root_folder();
        song::OfferSequenceRepair(subject);
    }
    std::string title = title_of_template(t) ? title_of_template(t) : "";
    uint8_t saved_template[kContentSize];
    bool restore_template = false;
    switch (id) {
    case 1:
        style = 0x20880008;
        if (st.restore_mode == 2 || (t[content::kOptions] & content::kOptFloatingVariant)) {
            // The floating variant is a one-line strip made from a copy; the template stays as it was.
            std::memcpy(saved_template, t, kContentSize);
            restore_template = true;
            // The strip is 47 characters wide. At 7 pixels each that is 329, giving an extent of
            // 337 and a width of 347. If no character width is known yet, 7 is assumed.
            const int32_t cw = app::Gdi().char_width > 0 ? app::Gdi().char_width : 7;
            SetContentU32(t, content::kExtentWidth, uint32_t(47 * cw + 8));
            SetContentU16(t, content::kWidth, uint16_t(47 * cw + 18));
            SetContentU16(t, content::kHeight, 16);
            SetContentU16(t, content::kLeftMargin, 10);
            SetContentU32(t, content::kHPosition, 0);
            SetContentU32(t, content::kVPosition, 0);
            SetContentU32(t, content::kFlags, ContentFlags(t) & ~0x47fu);
            t[content::kOptions] |= content::kOptFloatingVariant;
            style = 0x1f0800;
        }
        break;
    case 3: {
        // A selected launch inside the folder is preferred to the folder itself. Any other launch
        // is accepted only during a restore, when the user is not asked.
        if (is_folder(subject)) subject = FirstNonFolderLaunch(subject, st.restoring);
        // A screenset being restored shows such a folder in the arrange without asking.
        if (is_folder(subject) && st.restoring) return OpenWindowOfType(0x7049, subject);
        if (is_folder(subject)) {
            int answer = app::ShowAlert(2, "[2][Open Hyper Editor...|Do you want to Open the selected Folder "
                                           "or to Create a new Sequence?]"
                                           "[Cancel|Open|Create]");
            if (answer == 1) return nullptr;
            // Create: the editor gets a new sequence of the folder; Open (or a folder still) shows
            // the folder in the arrange.
            if (answer == 3) subject = hyper_sequence_in(subject);
            if (is_folder(subject)) return OpenWindowOfType(0x7049, subject);
        }
        break;
    }
    case 4:
        style = 0x20070000;
        subject = 4;
        break;
    case 7:
    case 30: {
        // A mapped instrument's or wave player's editor needs an object of its kind; its name titles it.
        if (id == 7 && subject < 0) {
            title = " Mapped Instrument";
            break;
        }
        const uint8_t* object = env_object(subject);
        const int kind = object ? object[environment::envobj::kType] : -1;
        const bool fits =
            id == 7 ? (kind == environment::kEnvTypeMappedInstrument ||
                       kind == environment::kEnvTypeTouchTracks || kind == environment::kEnvTypeWaveplayer)
                    : kind == environment::kEnvTypeWaveplayer;
        // An object number that is unused or of another kind opens nothing, and no alert is shown.
        if (!fits) return nullptr;
        title = environment::EnvObjectDisplayName(object);
        break;
    }
    case 9:
        if (ContentI16(t, content::kLeftMargin) >= 12) SetContentU16(t, content::kLeftMargin, 96);
        // This window shows folders, so a plain sequence is replaced by the folder that contains
        // it. A sequence without a parent keeps its own number.
        if (subject > 0 && !is_folder(subject) && song::CurrentSong()) {
            int32_t parent = song::ParentFolderOf(subject);
            if (parent > 0) subject = parent;
        }
        break;
    case 10:
        style = 0x805f0808;
        subject = 4;
        break;
    case 11:
        style = 0x20880008;
        break;
    case 13:
        style = ContentU16(t, content::kSwitch) ? 0x20070000 : 0xa0170800;
        break;
    case 20: {
        style = 0x5f0800;
        // Fifteen rows of the small font under one line of the field font.
        const int32_t previous = app::SetFontSize(102);
        const int32_t small = app::Gdi().line_height;
        app::SetFontSize(1);
        const int32_t field = app::Gdi().line_height;
        app::SetFontSize(previous);
        SetContentU16(t, content::kHeight, uint16_t(15 * small + field + 7));
        break;
    }
    case 27:
        style = 0x20080008;
        break;
    case 28:
        SetContentU16(t, content::kSwitch, uint16_t(ContentU16(t, content::kSwitch) & ~1u));
        break;
    case 31:
        style = 0x20170800;
        break;
    case 35:
        style = 0x200f0000;
        break;
    case 36:
        style = 0x5f0800;
        // An open window of this type is brought forward, so a second one is not created.
        if (app::WindowRecord* open = FindOpenWindowOfType(type_word, subject, kFindFront)) return open;
        break;
    default:
        break;
    }
    // The floating look is added to whatever style the type chose above. The last three tests add
    // one style bit for each feature that the template lacks.
    if ((t[content::kOptions] & content::kOptFloatingStyle) || st.restore_mode == 2) {
        style |= 0x180800;
        if (id == 14) style |= 0x8000000;
        if (!(ContentFlags(t) & content::kDecoration)) style |= 0x40000;
        if (!(ContentFlags(t) & content::kHBar)) style |= 0x10000;
        if (!(ContentFlags(t) & content::kVBar)) style |= 0x20000;
    }
    app::WindowRecord* r = CreateEditorWindow(t, title.c_str(), uint16_t(id), ContentI16(t, content::kX),
                                              ContentI16(t, content::kY), style, subject);
    // The new window has its own copy by now, so the template can go back to its full size.
    // Message 563 then carries the subject to the new strip.
    if (restore_template) {
        std::memcpy(t, saved_template, kContentSize);
        if (r)
            PostMsgToWindowValue(563, r->content ? static_cast<uint8_t*>(r->content) : nullptr, subject, 0);
    }
    return r;
}

// Opening a window makes its root and content current. This variant puts the caller's context
// back, for code that is still drawing elsewhere.
uint8_t* OpenWindowOfTypeKeepPort(uint16_t type_word, int32_t subject) {
    DrawContextSave saved = PortSaveContext();
    app::WindowRecord* r = OpenWindowOfType(type_word, subject);
    PortRestoreContext(saved);
    return r ? static_cast<uint8_t*>(r->content) : nullptr;
}

app::WindowRecord* FindOpenWindowOfType(uint16_t type_word, int32_t subject, uint32_t mode) {
    DrawContextSave saved = PortSaveContext();
    EditorWindowState& st = EditorWindows();
    uint8_t* t = TemplateOfId(type_word & content::kTypeIdMask);
    app::WindowRecord* found = nullptr;
    if (t) {
        // The comparison uses the template's full type word, so the caller's word only has to lead
        // to the right id.
        const uint16_t want = ContentType(t);
        for (app::WindowRecord* r = app::FirstAppWindow(); r && !found; r = app::NextAppWindow(r)) {
            EditorWindow* w = EditorWindowOfRecord(r);
            if (!w) continue;
            const uint8_t* c = w->content();
            if (ContentType(c) != want) continue;
            // A window of no document (a floating palette) belongs to every one.
            if (!(mode & kFindAnyDocument) && r->document && r->document != app::CurrentDocument()) continue;
            // The subject is a hard condition only when closing. For bringing forward, a window
            // with another subject may be taken, subject to the link rules below.
            if ((mode & kFindClose) && (mode & kFindSubject) && ContentSubject(c) != subject) continue;
            // The mask selects which option bits count, and those must equal option_bits. A mask
            // of 0 turns the test off.
            if (st.option_mask && (c[content::kOptions] & st.option_mask) != st.option_bits) continue;
            if (mode & (kFindLinkA | kFindLinkB)) {
                // The link byte is read as signed, so a set top bit makes it negative and counts
                // as unlinked. An unlinked window is accepted only if it already shows the wanted
                // subject or layer, because it would not follow to another one. Closing ignores
                // this rule.
                const int8_t links = int8_t(c[content::kLinks]);
                bool unlinked = false;
                if ((mode & kFindLinkA) && (links < 0 || !(links & 0x06))) unlinked = true;
                if ((mode & kFindLinkB) && (links < 0 || !(links & 0x01))) unlinked = true;
                if (unlinked && !(mode & kFindClose)) {
                    const bool by_subject = (mode & kFindSubject) && ContentSubject(c) == subject;
                    const bool by_layer = (mode & kFindLayer) && ContentI16(c, content::kLayer) == subject;
                    if (!by_subject && !by_layer) continue;
                }
            }
            if ((c[content::kOptions] & content::kOptFloatingVariant) && !(mode & kFindFloating)) continue;
            found = r;
        }
    }
    // The context goes back before the window is activated, closed or opened, so that changes made
    // by those actions are not undone.
    PortRestoreContext(saved);
    if (found && (mode & kFindFront)) {
        app::BringWindowToFront(found);
    } else if (found && (mode & kFindClose)) {
        gui::SendMessage(found->window, gui::WM_CLOSE, 0, 0);
    } else if (!found && (mode & kFindOpen)) {
        // With kFindLayer the number is a layer and not a sequence, so the window opens with -1 as
        // its subject.
        found = OpenWindowOfType(type_word, (mode & kFindLayer) ? -1 : subject);
        if (found && !(mode & kFindLayer) && (type_word & content::kTypeIdMask) == 16 && found->content)
            SetContentU16(static_cast<uint8_t*>(found->content), content::kLayer,
                          uint16_t(content::kLayerNotChosen));
    }
    return found;
}

// A type word of -1 accepts any editor window. Otherwise the full word must match, and a mismatch
// shows an alert. Refusal returns 0, which the routine may return as well.
int32_t CallWithToppedContent(int32_t (*routine)(uint8_t* content), int32_t type_word) {
    EditorWindow* w = EditorWindowOfRecord(app::ActiveWindowRecord());
    if (!w || !routine) return 0;
    if (type_word != -1 && ContentType(w->content()) != uint16_t(type_word)) {
        app::ShowAlert(1, "[1][Wrong type of topped window!][Cancel]");
        return 0;
    }
    const DrawContextSave saved = PortSaveContext();
    PortSwitchToWindow(w->record);
    const int32_t result = routine(w->content());
    PortRestoreContext(saved);
    return result;
}

namespace {
void resize_topped(intptr_t record, intptr_t width, intptr_t height) {
    auto* r = reinterpret_cast<app::WindowRecord*>(record);
    // The call was deferred, so the window may have closed meanwhile. The record is looked for
    // among the live ones before it is used.
    if (!app::IsAppWindowRecord(r)) return;
    const gui::Rect place = gui::GetWindowRect(r->window);
    const gui::Rect client = gui::GetClientRect(r->window);
    // The window grows by the frame around its client area.
    gui::MoveWindow(r->window, place.left, place.top, int32_t(width) + place.width() - client.width(),
                    int32_t(height) + place.height() - client.height(), true);
    gui::InvalidateRect(r->window, nullptr, false);
    app::CallWindowHandler(r, app::kGeometry, 1);
}
} // namespace

// Goes through all editor windows, not just the topmost one. While engine_wait is positive the
// routine is skipped and the windows are only marked for repainting.
void RedrawToppedWindow(void (*routine)(uint8_t* content)) {
    const bool frames_only = MessageQueue().engine_wait > 0;
    const DrawContextSave saved = PortSaveContext();
    for (auto& w : runtime().windows) {
        if (!w->record || !w->record->window) continue;
        if (!frames_only && routine) {
            PortSwitchToWindow(w->record);
            routine(w->content());
        }
        gui::InvalidateRect(w->record->window, nullptr, false);
    }
    PortRestoreContext(saved);
}

song::SongArena* WindowSong(const app::WindowRecord* record) {
    return record && record->document ? static_cast<song::SongArena*>(record->document->song) : nullptr;
}

song::SongArena* ToppedWindowSong() {
    return WindowSong(app::ActiveWindowRecord());
}

// Makes the window's song current if it is not so already. A window without a document returns
// null and leaves the current song alone.
song::SongArena* TopSongOfWindow(const app::WindowRecord* record) {
    song::SongArena* s = WindowSong(record);
    if (s && s != song::CurrentSong()) song::SetCurrentSong(s);
    return s;
}

void DeferToppedWindowResize(int32_t width, int32_t height) {
    if (app::WindowRecord* r = app::ActiveWindowRecord())
        app::PostDeferredCall(resize_topped, reinterpret_cast<intptr_t>(r), width, height);
}

// The message goes out in any case; it carries 0 when there is no song, no event or nothing
// selected.
void PostFirstSelectedEvent(int32_t sequence) {
    song::SongArena* s = song::CurrentSong();
    const song::Addr list = s && sequence > 0 ? song::FirstEventOfSequence(sequence) : 0;
    const song::Addr event = list ? song::FindSelectedEventByStatus(list, -1) : 0;
    PostMsgForCurrentSubjectValue(563, intptr_t(event));
}

// Returns the number of bytes read, without the zero added after them, or -1 on failure. The file
// is read completely before the handle is resized, so a read error leaves the handle's contents as
// they were.
int32_t ReadFileToHandle(void* handle, const std::string& path) {
    auto h = static_cast<app::Handle>(handle);
    if (!h) return -1;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return -1;
    std::vector<uint8_t> bytes;
    uint8_t chunk[4096];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;)
        bytes.insert(bytes.end(), chunk, chunk + n);
    const bool failed = std::ferror(f);
    std::fclose(f);
    // The limit keeps the size plus its final zero within 31 bits, and the count fits the signed
    // result.
    if (failed || bytes.size() >= 0x7FFFFFFF) return -1;
    app::HandleSetSize(h, uint32_t(bytes.size() + 1));
    // The resize is checked by asking for the size again; if it did not succeed, nothing is
    // copied.
    if (app::HandleGetSize(h) != bytes.size() + 1) return -1;
    std::memcpy(h->data, bytes.data(), bytes.size());
    h->data[bytes.size()] = 0;
    return int32_t(bytes.size());
}

const char* StrFindCharMb(const char* text, char c) {
    if (!text) return nullptr;
    for (const char* p = text; *p;) {
        if (*p == c) return p;
        // A UTF-8 lead byte steps over its whole character.
        const uint8_t b = uint8_t(*p);
        // The lead byte gives the length: 0xC3 starts two bytes, 0xE2 three and 0xF0 four. A byte
        // that is no valid lead counts as one. The loop below also stops at the final zero, so a
        // character cut short cannot carry the search past the end.
        int step = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 1;
        while (step-- > 0 && *p)
            ++p;
    }
    return nullptr;
}

// Compares only the common length, so "Song" and "Song 2" count as equal. Bytes are compared as
// unsigned, which puts those from 0x80 up after the ASCII letters.
int ComparePascalTitles(const std::string& a, const std::string& b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i)
        if (a[i] != b[i]) return uint8_t(a[i]) < uint8_t(b[i]) ? -1 : 1;
    return 0;
}

// The rank is the number of documents that sort before this one, starting at 0. Titles that
// compare equal share a rank.
int DocumentTitleRank(const app::DocumentRecord* document) {
    int rank = 0;
    for (app::DocumentRecord* d = app::FirstDocument(); d; d = d->next)
        if (d != document && ComparePascalTitles(d->name, document->name) < 0) ++rank;
    return rank;
}

void SelectDocumentByOrder(int command) {
    app::DocumentRecord* current = app::CurrentDocument();
    if (!current) return;
    // Command 0 asks for the document before, 1 for the one after, and 21 upwards for a fixed
    // place, so 23 means rank 2. There is no wrapping: before the first or after the last no
    // document matches and nothing happens.
    const int rank = DocumentTitleRank(current);
    int wanted;
    if (command == 0)
        wanted = rank - 1;
    else if (command == 1)
        wanted = rank + 1;
    else if (command >= 21)
        wanted = command - 21;
    else
        return;
    for (app::DocumentRecord* d = app::FirstDocument(); d; d = d->next) {
        if (d == current || DocumentTitleRank(d) != wanted) continue;
        app::SetCurrentDocument(d);
        if (d->openWindow) d->openWindow(d, -1);
        return;
    }
}

// Records type and subject of the active window. 0xFFFF in both marks an active window that is not
// an editor window, or none at all.
void ActiveWindowSubject() {
    EditorWindowState& st = EditorWindows();
    EditorWindow* w = EditorWindowOfRecord(app::ActiveWindowRecord());
    if (!w) {
        st.active_type = 0xFFFF;
        st.active_subject = 0xFFFF;
        return;
    }
    st.active_type = ContentType(w->content());
    st.active_subject = ContentSubject(w->content());
}

int32_t WindowTypeSubject(int type) {
    uint8_t* t = TemplateOfId(type & content::kTypeIdMask);
    if (!t) return -1;
    // The wave player's window shows its object, which has a fixed number.
    if ((type & content::kTypeIdMask) == 30) return environment::kObjWaveplayer;
    int32_t subject = -1;
    const uint16_t ttype = ContentType(t);
    if (ttype & content::kTypeSequence) {
        EditorWindow* w = EditorWindowOfRecord(app::ActiveWindowRecord());
        // A sequence type takes over the subject of the active window, provided that window shows
        // a sequence too. Otherwise it stays at -1, which OpenWindowOfType turns into the root
        // folder.
        if (w && (ContentType(w->content()) & content::kTypeSequence)) subject = ContentSubject(w->content());
        // This type works on a folder, so a plain sequence is replaced by its parent, or by the
        // song's current folder when it has none.
        if (ttype == 0x2021 && subject > 0 && !is_folder(subject) && song::CurrentSong()) {
            int32_t parent = song::ParentFolderOf(subject);
            subject = parent > 0 ? parent
                                 : int32_t(song::HeaderU16(song::CurrentSong(), song::hdr::kCurrentFolder));
        }
    }
    return subject == 0 ? -1 : subject;
}

namespace {
std::array<WindowTypeOpener, 64>& type_openers() {
    static std::array<WindowTypeOpener, 64> openers{};
    return openers;
}
} // namespace

// An id outside the 64 entries is ignored. A null opener returns the type to the template path.
void SetWindowTypeOpener(int id, WindowTypeOpener opener) {
    if (id >= 0 && id < int(type_openers().size())) type_openers()[size_t(id)] = opener;
}

bool OpenWindowByType(int type) {
    // The whole low byte is used here. A word such as 0x7042 gives 66, which lies beyond the
    // table, and so continues with the template path below.
    const int id = type & 0xFF;
    if (id >= 0 && id < int(type_openers().size()) && type_openers()[size_t(id)])
        return type_openers()[size_t(id)](type);
    int32_t subject = WindowTypeSubject(type);
    uint8_t* t = TemplateOfId(type & content::kTypeIdMask);
    if (!t) {
        app::ShowAlert(1, "[1][Sorry|Window not available][OK]");
        return false;
    }
    if (subject < -1) return false;
    // The document is marked before the attempt, so the mark stays even if the window does not
    // open.
    app::MarkDocumentChanged();
    return OpenWindowOfType(uint16_t(type), subject) != nullptr;
}

void InstallEditorWindows() {
    // Building wipes what was set on the templates, so it comes before the other installations.
    BuildWindowTemplates();
    MessageServices& services = MessageQueue().services;
    services.deliver_to_all = DeliverToAllWindows;
    services.deliver_to_current = DeliverToCurrentWindow;
    InstallSongMessageService();
    InstallAboutCommand();
    InstallTransportPanel();
    // Every handler's drawing starts from its window's client rectangle.
    app::MainLoop().hooks.pre_draw = [](int32_t left, int32_t top, int32_t right, int32_t bottom) {
        PortSetPanelRect(RectRecord{left, top, right, bottom});
    };
    // The hook returns nothing, so the result of OpenWindowByType is dropped here.
    app::SetOpenWindowOfTypeHook([](int type) { OpenWindowByType(type); });
}

} // namespace mizar::view
