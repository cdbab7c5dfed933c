#pragma once
// The sampler's program-wide state in one place: the instruments in memory, the instrument
// menu, the sampler preferences this layer reads, the sample-memory total and the streaming
// binding. GUI thread unless a field says otherwise.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/platform/file_layer.h"
#include "app/platform/file_list.h"
#include "sampler/vsm_manager.h"

namespace mizar::vsm {
class VsmManager;
}

namespace mizar::sampler {

class SamplerInstrument;
struct StreamCache;

// The sampler preferences this layer reads (the preferences block keeps them for the program).
struct SamplerPrefs {
    bool float_storage = false;    // "Sample storage": "32 Bit Float", else "Original"
    int32_t key_name_position = 0; // "Key note at filename pos:", 0 automatic
    int32_t read_key_mode = 0;     // "Read key note from": 0 file, else name; 1 name first; 2 file; 3 name
    int32_t search_volumes = 0;    // "Search samples on:": 0 local, 1 external, 2 all, 3.. one drive
    // Streaming: on (bit 0), the byte kept with them, block-size and buffer-count settings 2..4.
    uint8_t streaming_on = 0, streaming_extra = 0, block_size_setting = 3, buffer_count_setting = 3;
    uint32_t sampler_flags = 0;
    uint32_t editor_view_mask = 0;
    uint8_t byte_a = 0, sr_conversion = 0;
    int16_t value_a = 0, value_b = 0;
    int16_t velocity_curve = 0;
    // The instrument triggers: event type (a status byte, 0x80 none) and value of "Previous
    // instrument:" and "Next instrument:".
    uint8_t previous_type = 0, previous_value = 0, next_type = 0, next_value = 0;
    std::string cdrom_subfolder; // destination sub-folder of the sampler CD-ROM conversion
};

struct SamplerState {
    SamplerInstrument* instruments = nullptr;        // in creation order
    SamplerInstrument* default_instrument = nullptr; // built once, never freed
    SamplerPrefs prefs;
    bool newer_version_silenced = false; // "No Message" to the newer-version alert

    // Instrument menu and folders.
    std::unique_ptr<app::FileListNode> menu;
    std::string sampler_folder; // the "Sampler Instruments" folder in use
    bool rebuild_requested = false;
    int32_t song_folder_refresh = 0;
    std::string relocated_from, relocated_to; // last audio file found elsewhere
    app::FileListNode* next_node = nullptr;   // iterator of SamplerMenuNextInstrument
    SamplerInstrument* next_instrument = nullptr;

    // Sample memory: bytes of float and raw memory of every sample.
    int64_t memory_total = 0;
    std::atomic<StreamCache*> cache{nullptr}; // read by the audio threads
    std::atomic<int32_t> cache_users{0};      // audio-thread calls holding the cache
    vsm::VsmManager* vsm = nullptr;
    void* vsm_library = nullptr;
    VsmSettings vsm_working;    // the settings window's copy
    void* vsm_window = nullptr; // the open settings window
    int32_t vsm_shown_requests = 0, vsm_shown_misses = 0;
    std::string vsm_library_name = "VSM Manager.dll";

    // Called before a sample's memory is freed or an instrument's key map replaced, so that no
    // voice plays from it any more (installed by the sampler plug-in).
    std::function<void(SamplerInstrument*)> stop_voices;
    // Hands an instrument to the sampler plug-in `plugin` (a SamplerPluginLink's owner), which
    // opens and plays it (installed by the sampler plug-in).
    std::function<void(void* plugin, SamplerInstrument* in)> plugin_take_instrument;
    // Where the program's folder and the current document are (installed by the shell).
    std::function<std::string()> program_folder;
    std::function<std::string()> current_document; // full path of the song, or empty
    // The engine's file layer is used for reads only when the disk thread runs.
    std::function<bool()> engine_running;
    // Candidate roots of the search for moved audio files (mounted file systems by default).
    std::function<std::vector<std::string>(int32_t mode)> search_roots;
    // Whether two paths lie on one file system (by default their devices compare equal).
    std::function<bool(const std::string& a, const std::string& b)> same_volume;
    // The standard Save dialog: true when the user chose a file (the spec then names it).
    std::function<bool(app::FileSpec& spec, const std::string& type_name, const std::string& folder,
                       const std::string& prompt)>
        ask_save_file_name;
    // The conversions of foreign files into instruments: > 0 built (into the instrument), 0 not
    // such a file, < 0 an error.
    std::function<int32_t(SamplerInstrument* in, const app::FileSpec& file)> convert_foreign;
    std::function<void(SamplerInstrument*)> close_editor;
    std::function<void(int32_t message)> post_message; // internal messages (523 instrument list changed)

    // The window side (sampler/windows installs them at start; a reset keeps them): the streaming
    // settings window and its close, the standard Save dialog (when ask_save_file_name is not
    // set), and whether a key or mouse button went down since the last look.
    std::function<bool()> open_vsm_window;
    std::function<void(void* window)> close_vsm_window;
    std::function<bool(app::FileSpec& spec, const std::string& type_name, const std::string& folder,
                       const std::string& prompt)>
        save_file_dialog;
    std::function<bool()> user_interrupted;
    // The "AKAI Convert" window, for the sampler plug-in that asks (or none).
    std::function<bool(void* plugin)> open_akai_window;
    // The instrument editor window on an instrument (for the sampler plug-in that asks, or none).
    std::function<bool(SamplerInstrument* in, void* plugin)> open_editor;
    // The sample editor on an audio file with a region (frames), a loop (0, 0 for none) and a key
    // note; `show_loop` for the loop row's button.
    std::function<void(const app::FileSpec& file, int64_t start, int64_t end, int64_t loop_start,
                       int64_t loop_end, int32_t key, bool show_loop)>
        open_sample_editor;
    // "Sampler Preferences", from the plug-in's Options (true) or the instrument editor (false).
    std::function<bool(bool from_plugin)> open_preferences;
    // The instrument find: the text (at most 31 characters) and whether it filters the menu,
    // shared by every sampler; the "Find" dialog that asks for the text (the window side).
    std::string find_text;
    bool find_active = false;
    std::function<void()> find_dialog;
    // The instrument triggers as the event delivery reads them: previous type, previous value,
    // next type and next value, low byte first (published by SamplerTriggersPublish).
    std::atomic<uint32_t> triggers{0};
};

SamplerState& Sampler();
// Destroys every instrument in memory and starts afresh (tests).
void SamplerStateReset();

} // namespace mizar::sampler
