#pragma once
// What the sample editor's commands share: the shown file, whether a sample editor window is the
// current window, the function settings and the Edit menu's undo texts. One record for the
// program, reached through SampleEditorSessionOf(); the selection lives in SampleEditor().
// GUI thread only.
#include <cstdint>
#include <functional>
#include <string>

#include "app/platform/file_layer.h"
#include "audio/files/sample_functions.h"

namespace mizar::audio::files {

struct SampleEditorSession {
    int32_t file_id = -1; // the shown file (the left half of a split pair)
    bool active = false;  // a sample editor window is the current window
    SampleFunctionSettings settings;
    std::string undo_text = "&Undo\tCtrl+Z", redo_text = "&Redo\tCtrl+Z";
    bool quantize_running = false; // an audio quantize holds the shown file
    bool backup_question = false;  // ask for a backup before processing
    bool backup_asked = false;     // asked once this program run
    bool close_question = true;    // "permanent?" when an edit can still be undone
    int32_t remembered_song = -1;  // SampleUndoFollowFile's pair while the file is closed
    int32_t remembered_file_id = -1;
    std::function<void()> open_settings;    // Function Settings
    std::function<void()> open_preferences; // the Preferences window's audio page, at idle time
    // Change Gain...: the window asking for the change; without it the stored change is applied.
    std::function<void()> open_change_gain;
    std::function<void()> redraw; // the editor window
    // The save dialog of Save A Copy As and Save Selection As: the spec, the format (0 'WAVE',
    // 1 'AIFF') and the byte depth (0 keeps the file's); false on Cancel. Without it the audio
    // save dialog asks.
    std::function<bool(app::FileSpec& spec, int32_t& format, int32_t& bytes, const std::string& title)>
        ask_save;
    // The pre-listen: plays frames [start, end) of a file; stop ends it.
    std::function<void(int32_t file_id, int32_t start, int32_t end)> play;
    std::function<void()> stop;
    bool playing = false;
    // Closes the editor window (the window layer installs it); false when none is open.
    std::function<bool()> close_window;
    // Whether an open song other than the current one uses a file of that folder and name.
    std::function<int32_t(const std::string& folder, const std::string& name)> songs_using;
    std::string help_text;       // the help-tag line
    bool zero_crossings = false; // Search Zero Crossings
    bool update_arrange = false; // Update Arrange Position
    bool scroll_in_play = false;
    bool read_only = false; // the shown file opened only for reading
    // Region markers: the least length a drag leaves (below 1 counts as 1), and whether the
    // anchor bounds the start and end drags.
    int32_t min_region_length = 1;
    bool anchor_follows = false;
    // A click in the ruler (or with the audition tool): the engine plays from the clicked frame
    // while `held` answers true (told where the audio is, -1 unknown; answering the frame under
    // the mouse) and answers the frame reached (negative: none). Without it the clicked frame is
    // taken.
    using HeldFn = bool (*)(void* context, int32_t reached, int32_t* frame);
    std::function<int32_t(int32_t frame, int32_t file_id, int32_t region, int32_t modifiers, HeldFn held,
                          void* context)>
        audition_while_held;
    bool ruler_moves_nearer_edge = false; // else only an empty selection moves to the ruler click
};
SampleEditorSession& SampleEditorSessionOf();
void SampleEditorSessionReset();

// The shown file's entry (null when none), and the other half of a stereo file: itself for an
// interleaved file, the partner entry of a split pair, null for a mono file.
uint8_t* SampleEditorEntry();
uint8_t* SampleEditorPartner(uint8_t* entry);
int32_t SampleEditorFrames(const uint8_t* entry);

} // namespace mizar::audio::files
