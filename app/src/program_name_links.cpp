/*
 * Fills the service table through which the program name code reaches the MIDI ports, the
 * clipboard, the SoundFont layer and the windows. InstallProgramNames runs first, then each entry
 * is set to a function or a small lambda that adapts argument and result types. The lambdas
 * capture nothing, so the table holds no state of its own.
 */
#include "app/program_name_links.h"

#include "app/platform/soundfont_link.h"
#include "app/window_management.h"

#include "midiengine/object_processors.h"
#include "midiengine/port_layer.h"
#include "midifunctions/program_names.h"
#include "platform/gui/file_dialog.h"
#include "platform/gui/plain_window.h"
#include "viewengine/messages.h"

namespace mizar::app {

void InstallProgramNameLinks() {
    midifunctions::InstallProgramNames();
    midifunctions::ProgramNameServices& sv = midifunctions::ProgramNames();
    sv.out_port_name = midi::MidiOutPortName;
    // Passes -1 where a method is expected and returns the collector's result; the entry after it
    // passes the caller's method and drops the result.
    sv.instrument_bank_messages = [](const uint8_t* object, int channel, int bank,
                                     midifunctions::ProgramNameServices::MessageSink sink, void* context) {
        return midi::CollectBankMessages(-1, object, channel, bank, sink, context);
    };
    sv.bank_message_method = [](int method, const uint8_t* object, int channel, int bank,
                                midifunctions::ProgramNameServices::MessageSink sink, void* context) {
        midi::CollectBankMessages(method, object, channel, bank, sink, context);
    };
    // Names travel as plain text, one a line.
    sv.clipboard_clear = [] { gui::SetClipboardText(std::string()); };
    sv.clipboard_put_text = [](const std::string& text) { return gui::SetClipboardText(text); };
    // An empty clipboard gives false, but the caller's string is overwritten in that case too.
    sv.clipboard_get_text = [](std::string* text) {
        *text = gui::ClipboardText();
        return !text->empty();
    };
    // SoundFont devices are ports named as the SoundFont manager names its devices.
    sv.soundfont_is_device = [](const char* name) { return IsSoundFontDevice(name) != 0; };
    // Bank and preset are narrowed to 16 bits and the buffer size to a signed 16-bit value, so a
    // caller must keep the size at 32767 or below.
    sv.soundfont_preset_name = [](const char* device, int bank, int preset, char* buffer, int size) {
        return int(SoundFontPresetNameOf(device, uint16_t(bank), uint16_t(preset), buffer, int16_t(size)));
    };
    sv.soundfont_bank_name = [](const char* device, int bank, char* buffer, int size) {
        return int(SoundFontBankNameOf(device, uint16_t(bank), buffer, int16_t(size)));
    };
    sv.soundfont_load_bank_file = [](const char* device, int bank, int clear) {
        return int(SoundFontLoadOrClearBank(device, uint16_t(bank), clear));
    };
    sv.soundfont_save_device_data = [](const char* device, uint8_t* buffer, int32_t size) {
        return SoundFontSaveDeviceState(device, buffer, size);
    };
    sv.soundfont_restore_device_data = [](const char* device, const uint8_t* data, int32_t size) {
        return int(SoundFontRestoreDeviceState(device, data, size));
    };
    sv.soundfont_report_error = [](int code) { ShowSoundFontError(code); };
    // The file dialog is handed to the SoundFont layer by its own setter, not through the table.
    SetSoundFontFileAsker([](const std::string& title, const std::string& folder, const std::string& filter) {
        gui::FileDialogSpec spec;
        spec.title = title;
        spec.folder = folder;
        spec.filter = filter;
        return gui::ShowFileDialog(spec);
    });
    sv.environment_changed = MarkCurrentSongChanged;
    // The message number is narrowed to 16 bits, and null is passed in place of a window.
    sv.post_to_windows = [](int message, int32_t subject) {
        view::PostMsgToWindow(uint16_t(message), nullptr, subject);
    };
}

} // namespace mizar::app
