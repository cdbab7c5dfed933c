/*
 * Plays notification sounds, picks the tool and cursor for a mouse button and window, and gives
 * the audio file layer its in-use check, sample conversion and file chooser. One static record
 * holds the installed tool source, the redraw callback, the current tool and the last cursor seen.
 * SelectToolForButton does nothing until a tool source is set; it then renews the cursor and marks
 * the tool in the window's content. InstallAudioFileServices has to run before the audio file
 * layer can reach the routines here.
 */
#include "app/input_services.h"

#include <algorithm>
#include <strings.h>

#include "app/cursors.h"
#include "app/mouse_input.h"
#include "app/platform/audio_files.h"
#include "app/platform/file_layer_hooks.h"
#include "app/platform/file_selector.h"
#include "app/platform/main_loop_state.h"
#include "audio/files/pool_entry.h"
#include "audio/files/pool_locate.h"
#include "audio/files/sample_format.h"
#include "platform/audio/notification_sound.h"
#include "platform/gui/application.h"
#include "platform/gui/cursor.h"
#include "resources/resources.h"
#include "viewengine/editor_tools.h"
#include "viewengine/preferences.h"

namespace mizar::app {
namespace {

// A byte offset into the preferences block; the bit below is set when the sounds are off.
constexpr uint32_t kPrefNotificationSounds = 13148;
constexpr uint8_t kPrefSoundsDisabledBit = 0x02;
constexpr uint32_t kWaveResource = platform::fourcc("WAVE");

struct InputServices {
    ButtonToolSource tools;
    std::function<void(WindowRecord*)> redraw_tool_box;
    uint8_t current_tool = 0;
    // Starts with all bits set, so that the first moving update does not match an ordinary shape
    // and sets the cursor.
    uintptr_t cursor_shape = ~uintptr_t(0);
    gui::HWND cursor_window = nullptr;
};

InputServices& services() {
    static InputServices s;
    return s;
}

// The pool walk of one song: -1 (which stops the walk) when an entry names the file.
int32_t song_uses(intptr_t argument) {
    // The argument is the address of the caller's FileSpec, which stays alive because the walk
    // ends before AudioFileUsedInOpenSong returns.
    const FileSpec& target = *reinterpret_cast<const FileSpec*>(argument);
    for (uint32_t id = 0; id < audio::files::AudioFileTableSize(); id += 4) {
        uint8_t* entry = audio::files::AudioFileById(int32_t(id));
        if (!entry) continue;
        FileSpec spec;
        audio::files::AudioFileGetSpec(spec, entry);
        // The same file: the name exactly, or without case as the pool's own search compares.
        if (spec.folder == target.folder &&
            (spec.name == target.name || strcasecmp(spec.name.c_str(), target.name.c_str()) == 0))
            return -1;
    }
    return 0;
}

} // namespace

bool NotificationSoundsDisabled() {
    return view::Preferences().block[kPrefNotificationSounds] & kPrefSoundsDisabledBit;
}

void PlayResourceSound(int32_t id) {
    if (NotificationSoundsDisabled()) return;
    const resources::ResourceEntry* r = resources::FindResource(kWaveResource, uint32_t(id));
    // A missing resource or a sound that does not start falls back to the plain beep.
    if (!r || !platform::PlayNotificationSound(r->data, r->size)) gui::MessageBeep(0);
}

void BeepAndDelay(uint32_t ticks) {
    gui::MessageBeep(gui::MB_ICONASTERISK);
    WaitTicks(ticks);
}

void SetButtonToolSource(ButtonToolSource source) {
    services().tools = std::move(source);
}
void SetToolBoxRedraw(std::function<void(WindowRecord*)> redraw) {
    services().redraw_tool_box = std::move(redraw);
}
uint8_t CurrentTool() {
    return services().current_tool;
}

void SelectToolForButton(gui::HWND window) {
    InputServices& s = services();
    WindowRecord* r = WindowRecordOfHwnd(window);
    if (!r || !r->content || Mouse().peekNesting > 0 || !s.tools) return;
    ButtonTools tools;
    if (!s.tools(r, tools)) return;
    // The left tool also holds when neither button is down; the right one needs its bit set.
    s.current_tool = (MainLoop().mouseButtons & kMouseRight) ? tools.right : tools.left;
    // Zero makes the cursor be set again even if the same window and shape were seen last.
    UpdateCursorUnderMouse(0);
    auto* content = static_cast<uint8_t*>(r->content);
    // A window that already carries the tool needs no redraw.
    if (content[view::kContentTool] == s.current_tool) return;
    content[view::kContentTool] = s.current_tool;
    if (s.redraw_tool_box) s.redraw_tool_box(r);
}

void UpdateCursorUnderMouseAt(gui::Point screen, int moving) {
    InputServices& s = services();
    const uintptr_t shape = CurrentCursorShape();
    gui::HWND under = gui::WindowFromPoint(screen);
    if (moving && shape == s.cursor_shape && under == s.cursor_window) return;
    // Stored before the early returns, so the next moving call compares with this window even when
    // no shape was set.
    s.cursor_shape = shape;
    s.cursor_window = under;
    if (!under) return; // another program's window, or none
    if (strcasecmp(gui::GetClassName(under).c_str(), "Edit") == 0) {
        // The field's own text beam, without changing the program's chosen shape.
        gui::SetCursor(gui::LoadSystemCursor(gui::IDC_IBEAM));
        return;
    }
    SetCursorShape(shape);
}

void UpdateCursorUnderMouse(int moving) {
    UpdateCursorUnderMouseAt(gui::GetCursorPos(), moving);
}

bool AudioFileUsedInOpenSong(const FileSpec& spec) {
    return audio::files::ForEachOpenDocument(song_uses, reinterpret_cast<intptr_t>(&spec)) < 0;
}

void InstallAudioFileServices() {
    // Starting from the installed hooks keeps those that are not set here.
    AudioFileHooks hooks = GetAudioFileHooks();
    hooks.file_in_use = AudioFileUsedInOpenSong;
    hooks.convert_samples = [](void* dest, const void* source, int32_t count, int32_t to_bits,
                               int32_t from_bits) {
        // A bit depth without a sample size is refused before the converter touches the buffers.
        if (!audio::files::AudioSampleBytes(to_bits) || !audio::files::AudioSampleBytes(from_bits))
            return false;
        audio::files::SampleBufferConvertBits(dest, const_cast<void*>(source), count, to_bits, from_bits, 0);
        return true;
    };
    SetAudioFileHooks(hooks);
    // "Manually" in the missing-file question (and a replacement's choice): one audio file picked
    // in the folder last used for audio; its type, 0 when the user cancelled.
    audio::files::AudioLocate().choose_file = [](FileSpec& spec) -> uint32_t {
        const std::vector<AudioFileType> types = {{kAudioTypeWave, "Wave", {".wav"}},
                                                  {kAudioTypeAiff, "AIFF", {".aif", ".aiff"}}};
        FileSpec chosen{0, std::string(), spec.name};
        int32_t index = 0;
        if (!AskOpenFileWithSelector(chosen, kSelectorAudio, types, index, "Select Audio Files")) return 0;
        // Written only after a choice, so a cancelled dialog leaves the caller's spec as it was.
        spec = chosen;
        return FileTypeOfName(chosen.name, types, size_t(std::max(0, index)));
    };
}

} // namespace mizar::app
