#include "editors/editor_contents.h"

#include "app/window_record.h"
#include "platform/gui/window.h"
#include "song/model_state.h"
#include "viewengine/editor_content.h"
#include "viewengine/editor_windows.h"
#include "viewengine/messages.h"

#include <array>

namespace mizar::editors {
namespace {

constexpr uint16_t kTempoListWindowType = 8331, kTempoChangedMessage = 1047;

// The codes a sequence editor redraws for: event structure and values, selection, sequence
// parameters, and the countdown redraw, in their held and final forms too.
bool concerns_sequence_editor(uint16_t code) {
    const uint16_t plain = uint16_t(code & ~(view::kMsgHeld | view::kMsgFinal));
    switch (plain) {
    case 72:
    case 73:
    case 513:
    case 519:
    case 563:
    case 564:
    case 566:
    case 568:
        return true;
    default:
        return false;
    }
}

struct RedrawCount {
    const uint8_t* content = nullptr;
    int count = 0;
};

// A fixed table: counting must not allocate inside the delivery pass.
std::array<RedrawCount, 64>& counts() {
    static std::array<RedrawCount, 64> table{};
    return table;
}

void count_redraw(const uint8_t* content) {
    for (RedrawCount& c : counts()) {
        if (c.content == content || !c.content) {
            c.content = content;
            ++c.count;
            return;
        }
    }
}

} // namespace

int32_t SequenceEditorContent(uint8_t* content, int32_t, int32_t, int32_t, int32_t mode) {
    if (mode != view::kProcDelivery || !content) return 0;
    const int16_t subject = view::ContentSubject(content);
    bool redraw = false;
    // The tempo list shows the song's tempo events: a change of the tempo list redraws it.
    const bool tempo_list = view::ContentType(content) == kTempoListWindowType;
    for (const view::InternalMessage* m = view::DeliveredMessages(); m->code; ++m) {
        if (m->song != song::CurrentSong()) continue;
        if (m->subject > 0 && m->subject != subject) continue;
        const uint16_t plain = uint16_t(m->code & ~(view::kMsgHeld | view::kMsgFinal));
        if (concerns_sequence_editor(m->code) || (tempo_list && plain == kTempoChangedMessage)) redraw = true;
    }
    if (!redraw) return 0;
    count_redraw(content);
    if (view::EditorWindow* w = view::EditorWindowOfContent(content); w && w->record && w->record->window)
        gui::InvalidateRect(w->record->window, nullptr, false);
    return 0;
}

void InstallEditorContentProcedures() {
    for (int id : {1, 2, 3, 9, 11, 23, 25, 34, 36})
        view::SetTemplateProcedure(id, SequenceEditorContent);
}

int ContentRedrawCount(const uint8_t* content) {
    for (const RedrawCount& c : counts())
        if (c.content == content) return c.count;
    return 0;
}

void ResetContentRedrawCounts() {
    counts() = {};
}

} // namespace mizar::editors
