#include "app/program_name_links.h"

#include "app/window_management.h"

#include "midiengine/object_processors.h"
#include "midiengine/port_layer.h"
#include "midifunctions/program_names.h"
#include "platform/gui/plain_window.h"
#include "viewengine/messages.h"

namespace mizar::app {

void InstallProgramNameLinks() {
    midifunctions::InstallProgramNames();
    midifunctions::ProgramNameServices& sv = midifunctions::ProgramNames();
    sv.out_port_name = midi::MidiOutPortName;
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
    sv.clipboard_get_text = [](std::string* text) {
        *text = gui::ClipboardText();
        return !text->empty();
    };
    sv.environment_changed = MarkCurrentSongChanged;
    sv.post_to_windows = [](int message, int32_t subject) {
        view::PostMsgToWindow(uint16_t(message), nullptr, subject);
    };
}

} // namespace mizar::app
