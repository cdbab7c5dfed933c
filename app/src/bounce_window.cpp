/*
 * Shows the bounce panel and ties the bounce code to the transport, the song and the file dialog
 * through the hooks that InstallBounceWindow fills in. BounceMenuItem opens a bounce for the first
 * outputs found, and the open_panel hook builds the window from the bounce record. The panel keeps
 * no settings of its own: an edit goes into the record that BounceCurrent gives, and Refresh then
 * shows the record's info line and choices. The start, end and choice controls change the record
 * only while its state is 0.
 */
#include "app/bounce_window.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <vector>

#include "app/platform/audio_files.h"
#include "audio/engine/driver_slots.h"
#include "audio/engine/playback/bounce.h"
#include "audio/engine/transport_link.h"
#include "audio/files/pool_entry.h"
#include "audio/mixer/surround.h"
#include "midiengine/transport.h"
#include "platform/gui/plain_window.h"
#include "song/arena.h"
#include "song/layout.h"
#include "song/model_state.h"
#include "viewengine/position_fields.h"

namespace mizar::app {

namespace {

// Bits in the argument of BounceMenuItem that ask about the item's state; without them the call
// carries the command out.
constexpr int kAskEnabled = 0x100, kAskChecked = 0x200;

// A choice button of the panel: its entries and the record field it sets.
struct ChoiceRow {
    int button = -1;
    std::vector<std::string> names;
    // Runs in step with names: values[i] is what choosing names[i] writes into the field.
    std::vector<int> values;
    int audio::BounceRecord::*field = nullptr;
};

struct Panel {
    std::unique_ptr<gui::PlainWindow> window;
    int info = -1, start = -1, end = -1;
    std::vector<ChoiceRow> choices;
    // True while ClosePanel closes the window, so that this closing is not taken for one by the
    // user.
    bool closing = false;
};

Panel& P() {
    static Panel p;
    return p;
}

std::string Trimmed(const std::string& text) {
    size_t a = 0, b = text.size();
    // The cast keeps bytes above 127 from reaching isspace as negative numbers, for which its
    // result is undefined.
    while (a < b && std::isspace(uint8_t(text[a])))
        ++a;
    while (b > a && std::isspace(uint8_t(text[b - 1])))
        --b;
    return text.substr(a, b - a);
}

std::string PositionText(int32_t position) {
    // Fixed blanks have to become plain spaces first, or Trimmed could leave them at the ends.
    return Trimmed(view::FixedBlanksToSpaces(view::FormatPositionText(position)));
}

// The digit groups of the position's text, each separated by one blank.
std::string PositionDigits(int32_t position) {
    const std::string text = view::FixedBlanksToSpaces(view::FormatPositionText(position));
    std::string out;
    bool in_digits = false;
    for (char c : text) {
        if (std::isdigit(uint8_t(c))) {
            // The blank is added in front of each later group, so " 5 . 12 " becomes "5 12" with
            // nothing at either end.
            if (!in_digits && !out.empty()) out += ' ';
            out += c;
            in_digits = true;
        } else {
            in_digits = false;
        }
    }
    return out;
}

uint8_t* SongHeaderByte(uint32_t offset) {
    song::SongArena* s = song::CurrentSong();
    return s ? s->data() + offset : nullptr;
}

// The parser answers ticks; song positions carry 8 more bits.
int32_t ParsedPosition(const std::string& text) {
    // Shifted as unsigned, where bits pushed off the top simply drop out; 3840 ticks become
    // 983040.
    return int32_t(uint32_t(view::ParsePositionText(text)) << 8);
}

// A value missing from the list shows the first name, so names must not be empty.
std::string ChoiceName(const std::vector<std::string>& names, const std::vector<int>& values, int v) {
    for (size_t i = 0; i < values.size(); ++i)
        if (values[i] == v) return names[i];
    return names.front();
}

void Refresh(audio::BounceRecord* r) {
    Panel& p = P();
    if (!p.window || !p.window->IsOpen() || r == nullptr) return;
    const audio::BounceInfo info = audio::BounceInfoDraw(*r);
    // Progress from 0 up means that the bar is drawn in this place, so the text is emptied; below
    // 0 the text shows.
    p.window->SetText(p.info, info.progress >= 0 ? std::string() : info.text);
    // Each choice button shows the record's value, as chosen from its menu.
    for (const ChoiceRow& c : p.choices)
        p.window->SetText(c.button, ChoiceName(c.names, c.values, r->*c.field));
    p.window->Repaint();
}

void ClosePanel(audio::BounceRecord*) {
    Panel& p = P();
    // Close can lead back here, and the flag stops that second entry.
    if (!p.window || p.closing) return;
    p.closing = true;
    if (p.window->IsOpen()) p.window->Close();
    p.closing = false;
}

std::vector<gui::PlainMenuEntry> Choices(const std::vector<std::string>& names,
                                         const std::vector<int>& values, int audio::BounceRecord::*field) {
    std::vector<gui::PlainMenuEntry> entries;
    for (size_t i = 0; i < names.size(); ++i) {
        // The entry captures the field and its value but not the record. It asks for the current
        // record when chosen, so a bounce that has ended meanwhile is not touched.
        const int v = values[i];
        entries.push_back({names[i],
                           [field, v] {
                               if (audio::BounceRecord* r = audio::BounceCurrent(); r && r->state == 0) {
                                   r->*field = v;
                                   Refresh(r);
                               }
                           },
                           {}});
    }
    return entries;
}

void MenuRow(gui::PlainWindow& w, const char* label, const std::vector<std::string>& names,
             const std::vector<int>& values, int audio::BounceRecord::*field, const audio::BounceRecord& r) {
    w.NewRow();
    w.AddLabel(label);
    w.AddStretch();
    const int button = w.AddMenuButton(ChoiceName(names, values, r.*field), Choices(names, values, field));
    // Kept so that Refresh can set the button's text from the record later.
    P().choices.push_back({button, names, values, field});
    w.EndRow();
}

void OpenPanel(audio::BounceRecord* r) {
    Panel& p = P();
    p.window = std::make_unique<gui::PlainWindow>(r->title, audio::kBouncePanelWidth, r->panel_height);
    // The old rows hold button numbers of the window just replaced.
    p.choices.clear();
    gui::PlainWindow& w = *p.window;
    w.NewRow();
    w.AddLabel("Start Position");
    w.AddStretch();
    p.start = w.AddLineEdit([](const std::string& text) {
        if (audio::BounceRecord* b = audio::BounceCurrent(); b && b->state == 0) {
            // The end that was not edited is passed on as it stands, so the range is always handed
            // over as a whole.
            audio::BounceRangeChanged(*b, ParsedPosition(text), b->end_position);
            Refresh(b);
        }
    });
    w.EndRow();
    w.NewRow();
    w.AddLabel("End Position");
    w.AddStretch();
    p.end = w.AddLineEdit([](const std::string& text) {
        if (audio::BounceRecord* b = audio::BounceCurrent(); b && b->state == 0) {
            audio::BounceRangeChanged(*b, b->start_position, ParsedPosition(text));
            Refresh(b);
        }
    });
    w.EndRow();
    w.NewRow();
    p.info = w.AddLabel("");
    w.EndRow();
    // Without a slot no flag is set, which leaves out the rows for file format and surround.
    const uint32_t flags = r->slot ? r->slot->slot_flags : 0;
    // Family 0 may choose the resolution whatever the flags say; others need the flag.
    if (r->family == 0 || (flags & audio::kSlot24BitFiles))
        MenuRow(w, "Resolution:", {"8 Bit", "16 Bit", "24 Bit", "32 Bit"}, {8, 16, 24, 32},
                &audio::BounceRecord::resolution, *r);
    if (flags & audio::kSlotAiffFiles)
        MenuRow(w, "File Format:", {"Wave", "AIFF"}, {0, 1}, &audio::BounceRecord::file_format, *r);
    // Split or interleaved is a choice only with a right channel and with surround off when the
    // panel opens.
    if (r->right != nullptr && r->surround == 0)
        MenuRow(w, "Stereo Filetype:", {"Split (L+R)", "Interleaved"}, {1, 2},
                &audio::BounceRecord::stereo_type, *r);
    if (flags & audio::kSlotFlag57)
        MenuRow(w, "Surround Bounce:", {"Off", "LCR", "Quadro", "5.1", "7.1"}, {0, 1, 3, 6, 8},
                &audio::BounceRecord::surround, *r);
    MenuRow(w, "Dithering:",
            {"None", "POW-r #1 (Dithering)", "POW-r #2 (Noise Shaping)", "POW-r #3 (Noise Shaping)"},
            {0, 1, 2, 3}, &audio::BounceRecord::dithering, *r);
    w.NewRow();
    w.AddButton("Bounce", [] {
        if (audio::BounceRecord* b = audio::BounceCurrent()) audio::BounceStart(*b, false);
    });
    // Tested once while the panel is built; choosing a surround format later does not remove the
    // button.
    if (r->surround == 0)
        w.AddButton("Bounce && Add", [] {
            if (audio::BounceRecord* b = audio::BounceCurrent()) audio::BounceStart(*b, true);
        });
    w.AddStretch();
    w.AddButton("Cancel", [] {
        if (audio::BounceRecord* b = audio::BounceCurrent()) audio::BounceCancel(*b);
    });
    w.EndRow();
    // The progress bar over the info line while the bounce runs.
    w.SetCells(
        [](int width) {
            std::vector<gui::PlainCell> cells;
            audio::BounceRecord* b = audio::BounceCurrent();
            if (b == nullptr) return cells;
            const audio::BounceInfo info = audio::BounceInfoDraw(*b);
            // No cells means no bar, and the info line keeps its text.
            if (info.progress < 0) return cells;
            // The bar grows with the window. At a width of 424 the frame is 400 wide, and a
            // progress of 0.5 fills int(398 * 0.5) = 199 of the space inside its one-pixel edge.
            const int left = 12, top = 70, full = width - 24;
            cells.push_back({-1, left, top, full, 14, 90, 90, 90});
            cells.push_back({-1, left + 1, top + 1, int((full - 2) * info.progress), 12, 40, 120, 220});
            return cells;
        },
        nullptr);
    w.OnActivation([](bool) {
        Panel& q = P();
        // A window found closed without ClosePanel at work was closed from outside, so the bounce
        // is closed too.
        if (q.window && !q.window->IsOpen() && !q.closing) audio::BounceClose();
    });
    w.SetText(p.start, PositionText(r->start_position));
    w.SetText(p.end, PositionText(r->end_position));
    Refresh(r);
    w.Show();
}

bool ChooseFile(app::FileSpec* spec, uint32_t type) {
    std::vector<app::AudioFileType> types;
    // Every type other than AIFF is offered as a wave file.
    if (type == audio::files::kTypeAiff)
        types.push_back({type, "AIFF File", {".aif"}});
    else
        types.push_back({type, "Wave File", {".wav"}});
    // Only one type is offered, so the index starts at its entry.
    int32_t index = 0;
    return app::AskSaveAudioFiles(*spec, index, types, "");
}

// The running family's first output pair (or its first output).
bool MainOutputs(audio::AudioChannelState** left, audio::AudioChannelState** right) {
    // Slots without a driver or without outputs are passed over. On true, left is set and right is
    // null if the slot has a single output; on false neither is written.
    for (audio::AudioDriverSlot* s = audio::AudioDriverChainHead(); s != nullptr; s = s->next) {
        if (s->driver == nullptr || s->lists[audio::kListOutput] == nullptr) continue;
        *left = s->lists[audio::kListOutput];
        *right = (*left)->next;
        return true;
    }
    return false;
}

} // namespace

void InstallBounceWindow() {
    audio::BounceHooks& h = audio::BounceHooksOf();
    h.speaker_mask = [](int format) { return audio::config::SurroundFormatSpeakerMask(format); };
    h.playing = [] { return midi::TransportPlaying(); };
    h.stop = [] { midi::TransportStop(0); };
    h.start = [] { midi::TransportStart(); };
    h.cycle_on = [] {
        // Null without a song, which then reads as cycle off.
        const uint8_t* b = SongHeaderByte(midi::transporthdr::kCycleOn);
        return b && *b != 0;
    };
    h.set_cycle = [](bool on) {
        if (uint8_t* b = SongHeaderByte(midi::transporthdr::kCycleOn)) *b = on ? 1 : 0;
        // Comes after the byte is written, so the settings are applied with the new value.
        midi::ApplyCycleSettings(false);
    };
    h.left_locator = [] { return int32_t(midi::LeftLocator()); };
    h.right_locator = [] { return int32_t(midi::RightLocator()); };
    h.song_end = [] {
        song::SongArena* s = song::CurrentSong();
        const int32_t end = s ? int32_t(song::HeaderU32(s, song::hdr::kSongEnd)) : 0;
        // Without a song or a positive end the answer is 0x7f000000, near the top of the int32_t
        // range and so in effect no end.
        return end > 0 ? end : int32_t(0x7f000000);
    };
    h.song_position = [] { return audio::SongPositionNow(); };
    h.locate = [](int32_t position) { midi::LocateSongPosition(position, 0); };
    h.position_digits = PositionDigits;
    h.snap = [](int32_t position, int mode) { return view::SnapPositionToGrid(position, 0, mode); };
    h.choose_file = ChooseFile;
    h.open_panel = OpenPanel;
    h.redraw_panel = Refresh;
    h.close_panel = ClosePanel;
}

int16_t BounceMenuItem(int16_t a) {
    audio::AudioChannelState *left = nullptr, *right = nullptr;
    const bool outputs = MainOutputs(&left, &right);
    // The item is open only with an output to bounce and no bounce current. Both questions are
    // answered before anything is opened.
    if (a & kAskEnabled) return outputs && audio::BounceCurrent() == nullptr ? 1 : 0;
    if (a & kAskChecked) return 0;
    if (!outputs) return 0;
    // Indexes count from 0 and names from 1: outputs 0 and 1 give "Output 1-2", and output 0 alone
    // gives "Output 1".
    const std::string name =
        right ? "Output " + std::to_string(left->index + 1) + "-" + std::to_string(right->index + 1)
              : "Output " + std::to_string(left->index + 1);
    audio::BounceOpen(left, right, name);
    return 0;
}

// False without an open panel; no picture is attempted then.
bool SaveBouncePanelPicture(const std::string& path) {
    return P().window && P().window->IsOpen() && P().window->SavePicture(path);
}

} // namespace mizar::app
