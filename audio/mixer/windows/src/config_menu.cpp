/*
 * Runs the edit, family and view commands of the audio configuration menus against one shared
 * window state and a set of optional hooks. Menu tables pair a handler with a parameter, and the
 * handler serves three kinds of call: kAskChecked asks whether the item is ticked, kAskEnabled
 * asks whether it is available, and a parameter with neither does the work. Commands that alter
 * the configuration block work on the song's data first, then bring the drivers in step and post a
 * notice to other windows.
 */
#include "audio/mixer/windows/config_menu.h"

#include "audio/engine/driver_slots.h"
#include "audio/mixer/config/config_block.h"
#include "audio/mixer/config_apply.h"
#include "audio/mixer/io_labels.h"
#include "platform/core/byteorder.h"
#include "viewengine/clipboard.h"
#include "viewengine/editor_windows.h"
#include "viewengine/messages.h"
#include "viewengine/undo.h"

namespace mizar::audio::mixer {

namespace cfg = audio::config;

namespace {

constexpr uint16_t kMsgConfigChanged = 558;
constexpr int32_t kNoticeRemoved = 33, kNoticeLabels = 1, kNoticeRestored = 41;

// The hook is optional: a command that runs before AudioConfigMenuInstall still does its work, and
// just the notice is dropped.
void Post(int32_t value) {
    if (AudioConfigMenuHooksOf().post_message) AudioConfigMenuHooksOf().post_message(value);
}
void Redraw() {
    if (AudioConfigMenuHooksOf().redraw) AudioConfigMenuHooksOf().redraw();
}
bool OnLabelsPage() {
    return AudioConfigWindow().page == kAudioConfigLabelsPage;
}
// Stored types are little-endian 16-bit values read as signed, so that a negative type can end the
// walk in FindMatch.
int16_t TypeOf(const uint8_t* r) {
    return int16_t(platform::le16(r + cfg::rec::kType));
}
int16_t IndexOf(const uint8_t* r) {
    return int16_t(platform::le16(r + cfg::rec::kIndex));
}
// The plug-in in insert slot 0 of an Instrument channel is the channel's instrument.
bool IsInstrument(const uint8_t* channel, const uint8_t* item) {
    // Masking out kStereo lets a stereo instrument channel count as well as a mono one.
    return channel && (TypeOf(channel) & ~cfg::kStereo) == cfg::kTypeInstrument &&
           TypeOf(item) == cfg::kTypeInsert && IndexOf(item) == 0;
}
// The low four bits of the parameter select the sub-item type, and bit 0x10 divides the inserts.
// kTypeInsert with 0x10 matches insert 0 of an instrument channel and nothing else; kTypeInsert
// without it matches the remaining inserts, so removing plug-ins leaves instruments in place.
bool Matches(int parameter, const uint8_t* channel, const uint8_t* item) {
    const int kind = parameter & 15, type = TypeOf(item);
    // Clear takes sub-item types 0 to 4 and ignores the instrument bit, so instruments go too.
    if (kind == kRemoveClear) return type >= 0 && type < 5;
    if (type != kind) return false;
    if (kind == cfg::kTypeInsert) return IsInstrument(channel, item) == ((parameter & 0x10) != 0);
    return true;
}
// One sub-item that matches: its channel and itself; false when none is left.
bool FindMatch(uint8_t* header, int parameter, uint8_t** channel_out, uint8_t** item_out) {
    // A sub-item belongs to the nearest channel record before it, so the walk depends on channels
    // preceding their sub-items in the block.
    uint8_t* channel = nullptr;
    for (uint8_t* r = cfg::AudioConfigNextRecord(header, header); r && TypeOf(r) >= 0;
         r = cfg::AudioConfigNextRecord(header, r)) {
        // Bit 0x40 in the type marks a channel record, which is remembered as the owner and never
        // matched itself.
        if (TypeOf(r) & 0x40) {
            channel = r;
            continue;
        }
        // A sub-item met before any channel is passed over, because the deletion needs the owning
        // channel as well.
        if (channel && Matches(parameter, channel, r)) {
            *channel_out = channel;
            *item_out = r;
            return true;
        }
    }
    return false;
}

} // namespace

// Built on first use and shared: the commands here read it, and the configuration window writes
// its family, view and page into it.
AudioConfigWindowState& AudioConfigWindow() {
    static AudioConfigWindowState s;
    return s;
}

AudioConfigMenuHooks& AudioConfigMenuHooksOf() {
    static AudioConfigMenuHooks h;
    return h;
}

// Fills the hooks for posting and opening. The redraw and driver_family hooks are left untouched,
// which is why the code that uses them tests for null.
void AudioConfigMenuInstall() {
    AudioConfigMenuHooks& h = AudioConfigMenuHooksOf();
    h.post_message = [](int32_t value) {
        view::PostMsgEx(kMsgConfigChanged, nullptr, -1, 8192, value, 0, 0);
    };
    h.open_window = [](int type) { return view::OpenWindowOfType(uint16_t(type), -1) != nullptr ? 1 : 0; };
    view::UndoAudio().config_restored = AudioConfigRestored;
}

// Paste calls this directly, and the undo module holds it as a callback. The drivers are updated
// before the notice goes out, so a window that reacts to it finds them already in step.
void AudioConfigRestored() {
    // The running inserts, sends and routes follow the configuration the song holds again.
    cfg::AudioConfigApplyToDrivers(-1, 2, nullptr, 0);
    Post(kNoticeRestored);
}

int AudioConfigUndo(int parameter) {
    if (parameter & kAskChecked) return 0;
    if (parameter & kAskEnabled) return OnLabelsPage() ? 0 : 1;
    const bool undone = view::UndoLastStep();
    // The flag is tested whatever the undo step returned, so a changed configuration is announced
    // even when the result is 0.
    if (AudioDrivers().config_changed) Post(kNoticeRestored);
    return undone ? 1 : 0;
}

int AudioConfigCopy(int parameter) {
    if (parameter & kAskChecked) return 0;
    if (parameter & kAskEnabled) return OnLabelsPage() ? 0 : 1;
    return view::ClipboardCopy(view::kClipAudioConfig, -1) >= 0 ? 1 : 0;
}

int AudioConfigCut(int parameter) {
    // Both questions go to Copy, so the two items are enabled together.
    if (parameter & (kAskChecked | kAskEnabled)) return AudioConfigCopy(parameter);
    // Nothing is removed unless the copy reached the clipboard; otherwise the records would be
    // gone with no copy to paste.
    if (AudioConfigCopy(0) == 0) return 0;
    AudioConfigRemove(kRemoveClear);
    return 1;
}

int AudioConfigPaste(int parameter) {
    if (parameter & kAskChecked) return 0;
    if (parameter & kAskEnabled) return OnLabelsPage() ? 0 : 1;
    const int r = view::ClipboardPaste(view::kClipAudioConfig, -1, -1, 0);
    // A result of 0 counts as success here, and a negative one as failure.
    if (r >= 0)
        AudioConfigRestored();
    else if (AudioDrivers().config_changed)
        Post(kNoticeRestored);
    return r >= 0 ? 1 : 0;
}

// Returns the number of records removed. It is 0 when the shown family is out of range or the undo
// step was refused, and in both cases the block stays untouched.
int AudioConfigRemove(int parameter) {
    if (parameter & kAskChecked) return 0;
    if (parameter & kAskEnabled) return OnLabelsPage() ? 0 : 1;
    const int family = AudioConfigWindow().family_shown;
    if (family < 0 || family >= cfg::kFamilies) return 0;
    // The step is made before the first deletion, so one undo covers the whole run.
    if (view::MakeUndoStep(view::kUndoAudioConfig, 0) == 1) return 0;
    int removed = 0;
    // Every removal moves the records behind it: the walk starts again until a pass finds nothing.
    for (;;) {
        // The header is fetched again on each pass because a deletion can move the block; no
        // pointer from an earlier pass may be used.
        uint8_t* header = cfg::AudioConfigBlockOfFamily(family);
        uint8_t *channel = nullptr, *item = nullptr;
        if (!header || !FindMatch(header, parameter, &channel, &item)) break;
        // Progress is judged by the block's total: 900 bytes before and 860 after counts as a
        // removal, while 900 again ends the loop.
        const uint32_t before = platform::le32(header + cfg::hdr::kTotal);
        cfg::AudioConfigDeleteRecord(header, channel, item);
        header = cfg::AudioConfigBlockOfFamily(family);
        // A record that would not go would be found again for ever.
        if (!header || platform::le32(header + cfg::hdr::kTotal) >= before) break;
        ++removed;
    }
    cfg::AudioConfigApplyToDrivers(family, 2, nullptr, 0);
    Post(kNoticeRemoved);
    return removed;
}

int AudioConfigResetLabels(int parameter) {
    if (parameter & kAskChecked) return 0;
    // The opposite of the other edit commands: available on the labels page and nowhere else.
    if (parameter & kAskEnabled) return OnLabelsPage() ? 1 : 0;
    cfg::IOLabelTableClear(AudioConfigWindow().family_shown, parameter & 127);
    Post(kNoticeLabels);
    return 1;
}

int AudioConfigShowFamily(int parameter) {
    AudioConfigWindowState& w = AudioConfigWindow();
    if (parameter & kAskChecked) return w.family_shown == (parameter & 31) ? 1 : 0;
    if (parameter & kAskEnabled) return 1;
    // Five bits reach up to 31, so a number past the last family is turned away before it is
    // stored.
    if ((parameter & 31) >= cfg::kFamilies) return 0;
    w.family_shown = parameter & 31;
    w.layout = 0;
    Redraw();
    return 1;
}

int AudioConfigSetView(int parameter) {
    AudioConfigWindowState& w = AudioConfigWindow();
    if (parameter & kAskChecked) return w.view == (parameter & 127) ? 1 : 0;
    if (parameter & kAskEnabled) return 1;
    w.view = parameter & 127;
    w.layout = 0;
    Redraw();
    return 1;
}

int AudioConfigWindowOpen(int parameter) {
    if (parameter & kAskChecked) return 0;
    if (parameter & kAskEnabled) return 1;
    AudioConfigWindowState& w = AudioConfigWindow();
    // The driver's family is adopted once. The flag is set before the hook is tried, so a missing
    // hook or an answer out of range is not asked about again, and later openings keep the user's
    // choice.
    if (!w.family_remembered) {
        w.family_remembered = true;
        if (AudioConfigMenuHooksOf().driver_family) {
            const int f = AudioConfigMenuHooksOf().driver_family();
            if (f >= 0 && f < cfg::kFamilies) w.family = w.family_shown = f;
        }
    }
    return AudioConfigMenuHooksOf().open_window ? AudioConfigMenuHooksOf().open_window(kAudioConfigWindowType)
                                                : 0;
}

// The tables are static, so the returned pointer stays valid, and readers stop at the entry with
// null text. Selector 0 gives the edit items, 1 the families, any other value the views. A null
// handler marks a separator or a command not carried out here.
const AudioConfigMenuItem* AudioConfigMenu(int which) {
    static const AudioConfigMenuItem edit[] = {
        {" Undo|^Z|Undoes the last action", AudioConfigUndo, 0},
        {"&Redo|^Y", nullptr, 0},
        {"Undo History...", nullptr, 0},
        {"Delete Undo History", nullptr, 0},
        {"-", nullptr, 0},
        {" Cut|^X|Cuts the selection and moves it on the Clipboard", AudioConfigCut, 0},
        {" Copy|^C|Copies the selection to the Clipboard", AudioConfigCopy, 0},
        {" Paste|^V|Inserts the Clipboard contents at the insertion point", AudioConfigPaste, 0},
        {" Clear|BS|Deletes the selection", AudioConfigRemove, kRemoveClear},
        {"-", nullptr, 0},
        {" Remove EQs", AudioConfigRemove, kRemoveEqs},
        {" Remove Plug-Ins", AudioConfigRemove, kRemovePlugins},
        {" Remove Instruments", AudioConfigRemove, kRemoveInstruments},
        {" Remove Sends", AudioConfigRemove, kRemoveSends},
        {" Remove Record Path", AudioConfigRemove, kRemoveRecordPath},
        {"-", nullptr, 0},
        {" Reset All Labels", AudioConfigResetLabels, 0},
        {" Reset Input Labels", AudioConfigResetLabels, cfg::kTypeInput},
        {" Reset Output Labels", AudioConfigResetLabels, cfg::kTypeOutput},
        {" Reset Bus Labels", AudioConfigResetLabels, cfg::kTypeBus},
        {nullptr, nullptr, 0}};
    // The extra zeroed element at the end is the terminator. Names are filled in on first use,
    // recognised by the null text of the first entry.
    static AudioConfigMenuItem families[cfg::kFamilies + 1] = {};
    if (families[0].text == nullptr)
        for (int f = 0; f < cfg::kFamilies; ++f)
            families[f] = {AudioDriverFamilyName(f), AudioConfigShowFamily, f};
    static const AudioConfigMenuItem views[] = {{" All Components", AudioConfigSetView, 0},
                                                {" Used Components", AudioConfigSetView, 1},
                                                {"-", nullptr, 0},
                                                {" I/O Labels", AudioConfigSetView, 2},
                                                {nullptr, nullptr, 0}};
    switch (which) {
    case 0:
        return edit;
    case 1:
        return families;
    default:
        return views;
    }
}

} // namespace mizar::audio::mixer
