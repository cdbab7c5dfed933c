/*
 * Turns stored parameter values into field text and back, and handles edits that need more than a
 * plain store. A 16-bit word holds a bank in bits 8 to 14 and a program in bits 0 to 6; a click
 * records in shared state which of the two is edited, and the later read and store follow it. The
 * same state keeps an object's port from before a change, so a check afterwards can ask about
 * existing cables. The track program menu finds the track's object, writes the picked program into
 * its word and sends it out.
 */
#include "editors/parameter_fields.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "app/platform/alert.h"
#include "app/window_management.h"
#include "app/window_record.h"
#include "editors/arrange_window.h"
#include "editors/send_events.h"
#include "environment/env_cables.h"
#include "environment/env_objects.h"
#include "midiengine/port_layer.h"
#include "midifunctions/sequencer_helpers.h"
#include "midifunctions/sound_sets.h"
#include "platform/core/byteorder.h"
#include "platform/gui/menu.h"
#include "platform/gui/window.h"
#include "song/arena.h"
#include "song/events.h"
#include "song/layout.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "viewengine/editor_windows.h"
#include "viewengine/messages.h"
#include "viewengine/value_formats.h"

namespace mizar::editors {

namespace {

namespace env = environment;
namespace obj = environment::envobj;

// The order of the buttons fixes the answers tested in CheckPortAgainstCables: 1 is Cancel, 2 is
// No, 3 is Delete.
constexpr const char* kAlertCableAndPort =
    "[1][Cable and Channel Port is set!|Do you want to delete|the previous cable|connection?]"
    "[Cancel|No|Delete]";
constexpr int kMessageObjectChanged = 523, kMessageCablesChanged = 66;
constexpr uint16_t kStatusFormat = 642;
constexpr int kSwitchFaderByte = 48, kMetaStatus = 7;

struct FieldState {
    int edited_part = kEditingProgram;
    // 0 means that no port change is waiting to be checked; port_check_old has a meaning only
    // while this is set.
    int32_t port_check_object = 0;
    uint8_t port_check_old = 0;
};
FieldState& F() {
    static FieldState f;
    return f;
}

// Leading blanks and no-break spaces (either as one byte or in UTF-8) are skipped.
size_t skip_blanks(const std::string& t, size_t i) {
    while (i < t.size()) {
        if (t[i] == ' ' || uint8_t(t[i]) == 0xA0)
            ++i;
        else if (uint8_t(t[i]) == 0xC2 && i + 1 < t.size() && uint8_t(t[i + 1]) == 0xA0)
            i += 2;
        else
            break;
    }
    return i;
}

// On success the index moves behind the digits; without a digit both the index and the value stay
// as they were, so callers set a default first.
bool read_number(const std::string& t, size_t* i, int* value) {
    size_t j = *i;
    bool any = false;
    long v = 0;
    while (j < t.size() && std::isdigit(uint8_t(t[j]))) {
        // Capping at each digit keeps a long run of digits from overflowing while still consuming
        // it whole; the callers then clamp to their own range.
        v = std::min<long>(v * 10 + (t[j] - '0'), 100000);
        ++j;
        any = true;
    }
    if (any) {
        *value = int(v);
        *i = j;
    }
    return any;
}

} // namespace

// Handed out by reference, so a caller can also switch the edited part without a click.
int& EditedBankPart() {
    return F().edited_part;
}

// The first two character widths belong to the bank: with a width of 8, x = 16 still picks the
// bank and x = 17 the program.
int BankProgramClick(int32_t x, int32_t character_width) {
    F().edited_part = x > 2 * character_width ? kEditingProgram : kEditingBank;
    return F().edited_part;
}

// Gives the bank as stored, one more than the cells show: for 0x0305 the bank part reads 3, though
// its cell shows 2.
int BankProgramRead(uint16_t word) {
    return (F().edited_part == kEditingBank ? word >> 8 : word) & 0x7F;
}

// The value is in the stored form that BankProgramRead returns. Only the edited seven bits change,
// so bits 7 and 15 survive: storing 10 into 0x0305 gives 0x0A05 for the bank and 0x030A for the
// program.
uint16_t BankProgramStore(uint16_t word, int value) {
    const uint16_t v = uint16_t(std::clamp(value, 0, 127));
    if (F().edited_part == kEditingBank) return uint16_t((word & 0x80FF) | (v << 8));
    return uint16_t((word & 0xFF80) | v);
}

// A stored bank of 0 means no bank, so bank numbers are stored one higher than shown: a stored 1
// appears as 0, right-aligned in four places.
std::string BankPartCellText(uint16_t word) {
    const int bank = (word >> 8) & 0x7F;
    if (bank == 0) return "  - ";
    char t[8];
    std::snprintf(t, sizeof t, "%4d", bank - 1);
    return t;
}

std::string ProgramPartCellText(uint16_t word) {
    if (word & bankword::kProgramOff) return "---";
    return std::to_string(word & bankword::kProgramMask);
}

std::string BankProgramToText(uint16_t word) {
    const int bank = (word >> 8) & 0x7F;
    std::string t = bank == 0 ? " % " : std::to_string(bank - 1);
    // Padding the bank to three places lines up the programs behind it: 0x0305 becomes "2", two
    // blanks and "5".
    t.resize(3, ' ');
    t += std::to_string(word & bankword::kProgramMask);
    while (!t.empty() && t.back() == ' ')
        t.pop_back();
    return t;
}

// Reads two numbers as bank and program, and a single one as a program without a bank. "2 5"
// stores bank 3 and program 5; "% 5" and "5" store just the program. The old word supplies only
// its kept bits, and text without digits gives program 0.
uint16_t BankProgramFromText(const std::string& text, uint16_t old_word) {
    size_t i = skip_blanks(text, 0);
    const bool digit_first = i < text.size() && std::isdigit(uint8_t(text[i]));
    int first = 0, second = 0;
    size_t after = i;
    if (!read_number(text, &after, &first)) {
        // No leading number: the program is the first number further on, without a bank.
        while (after < text.size() && !std::isdigit(uint8_t(text[after])))
            ++after;
        read_number(text, &after, &first);
        return uint16_t((old_word & bankword::kKeptBits) | std::min(first, 127));
    }
    size_t next = skip_blanks(text, after);
    // Whatever stands between the numbers counts as a separator, a minus sign too, so "2-5" reads
    // like "2 5".
    while (next < text.size() && !std::isdigit(uint8_t(text[next])))
        ++next;
    int bank = -1, program = first;
    if (digit_first && read_number(text, &next, &second)) {
        // The limit is 126 because the bank is stored one higher and 127 is the most its seven
        // bits hold.
        bank = std::min(first, 126);
        program = second;
    }
    uint16_t word = uint16_t(old_word & bankword::kKeptBits);
    if (bank >= 0) word |= uint16_t((bank + 1) << bankword::kBankShift);
    return uint16_t(word | std::min(program, 127));
}

std::string OutputPortFieldText(int value, bool all_ports_variant, bool* grey) {
    // The highest port the field offers, counted once per run.
    static const int maximum = std::max(0, midi::MidiOutPortCount() - 1);
    // Cleared first because the "All Ports" return never asks whether a port is open.
    if (grey) *grey = false;
    if (all_ports_variant && value == 0) return "All Ports";
    // A negative value falls back to port 0 and one beyond the last port to the last, so the name
    // and the grey state describe an existing choice even when the song stores a higher number.
    const int port = maximum == 0 || value < 0 ? 0 : std::min(value, maximum);
    char name[40] = {};
    if (!midi::MidiOutPortName(name, 33, port)) name[0] = 0;
    name[32] = 0;
    if (grey) *grey = !midi::MidiOutPortIsOpen(port);
    return name;
}

// Status 7 is shown as Meta unless the first data byte is 48; with that byte it takes its name
// from the value table like the other statuses.
std::string FaderStatusFieldText(int value, int first_data_byte) {
    if (value == kMetaStatus && first_data_byte != kSwitchFaderByte) return " Meta";
    int32_t width = 0;
    const char* t = view::ValueNameItem(kStatusFormat, std::clamp(value, 0, 15), &width);
    // The item's width bounds the copy, since the text may run on past it without a terminator.
    return t ? std::string(t, strnlen(t, size_t(std::max(width, 0)))) : std::string();
}

// Must run before the new port is written, as it reads the old one from the object. While a change
// is pending further calls do nothing, so a drag through several values keeps the port it started
// from.
void NotePortChange(int32_t object) {
    if (F().port_check_object) return;
    const song::Addr o = env::EnvObjectOfSong(song::CurrentSong(), object);
    if (!o) return;
    F().port_check_object = object;
    F().port_check_old = *song::CurrentSong()->ptr(o + obj::kPort);
}

int CheckPortAgainstCables() {
    const int32_t n = F().port_check_object;
    const uint8_t old = F().port_check_old;
    // Cleared before any of the returns, so a noted change is checked once and the next
    // NotePortChange can record again.
    F().port_check_object = 0;
    F().port_check_old = 0;
    song::SongArena* s = song::CurrentSong();
    const song::Addr o = n && s ? env::EnvObjectOfSong(s, n) : 0;
    if (!o) return 0;
    uint8_t* p = s->ptr(o);
    const uint16_t size = platform::le16(p + obj::kSize), cables = platform::le16(p + obj::kCableOffset);
    // Asks only when the low seven bits went from 0 to a port and the object has data behind its
    // cable offset. Going from port 2 to 3 asks nothing; going from 0 to 3 does.
    if ((p[obj::kPort] & 0x7F) == 0 || (old & 0x7F) != 0 || size <= cables) return 0;
    const int answer = app::ShowAlert(1, kAlertCableAndPort);
    if (answer == 1) {
        // Cancel takes the port back to 0 but leaves the top bit, which is not part of the port
        // number. Answer 2 falls through both branches and keeps port and cables.
        p[obj::kPort] &= 0x80;
        view::PostMsg(kMessageObjectChanged);
    } else if (answer == 3) {
        env::EnvValidateCable(n, cables);
        view::PostMsgEx(kMessageCablesChanged, nullptr, view::kNoSubject, 0, 0, 0, 0);
    }
    return answer;
}

// True for exactly one selected region launch in the root folder. Another kind of launch in the
// selection rules it out at once, while selected events that are not launches are ignored.
bool CopyReCycleLoopEnabled() {
    song::SongArena* s = song::CurrentSong();
    if (!s) return false;
    const int32_t root = midifunctions::RootFolderOffset();
    int regions = 0;
    const song::Addr list = song::EventsOfObject(song::kTableSequences, root);
    for (song::Addr e = song::FirstEventAt(list); !song::EventListEndsAt(e); e = song::NextEvent(e))
        if (song::UnitSelected(e) && (song::UnitStatus(e) & 0xF0) == song::ev::kStatusLaunch) {
            if (song::UnitStatus(e) != song::ev::kStatusRegionLaunch) return false;
            ++regions;
        }
    return regions == 1;
}

namespace {

constexpr uint32_t kProgramWord = 154, kObjectChannel = 142;
constexpr uint8_t kAllChannels = 0xFF;
constexpr uintptr_t kMenuOff = 200; // command numbers 1..128 stand for programs 0..127
constexpr int kProgramsPerSubmenu = 16;
constexpr uint16_t kMessageSongChanged = 73;

} // namespace

// Returns the object's number rather than its address, so that a caller can look the object up
// again after it has moved; -1 means the track offers no program.
int32_t TrackProgramObject(int32_t folder, int track) {
    song::SongArena* s = song::CurrentSong();
    const song::Addr rec = s ? song::FolderTrackRecordOf(folder, track) : 0;
    if (!rec) return -1;
    const int32_t n = song::ReadI16(s, rec + song::trk::kObject);
    const song::Addr a = n > 0 ? environment::EnvObjectOfSong(s, n) : 0;
    if (!a) return -1;
    const uint8_t* o = s->ptr(a);
    const int type = o[environment::envobj::kType];
    if (type != environment::kEnvTypeInstrument && type != environment::kEnvTypeMultiInstrument) return -1;
    if (o[kObjectChannel] == kAllChannels) return -1;
    // The program word takes bytes 154 and 155, so the cables must begin at 156 or later;
    // otherwise a write there would land in cable data.
    if (platform::le16(o + environment::envobj::kCableOffset) < kProgramWord + 2) return -1;
    return n;
}

uint16_t ChosenProgramWord(uint16_t word, int program) {
    // Off only sets its flag and leaves the program number in the word; choosing a program clears
    // the flag again.
    if (program < 0) return uint16_t(word | bankword::kProgramOff);
    return uint16_t((word & ~uint16_t(bankword::kProgramMask | bankword::kProgramOff)) |
                    std::clamp(program, 0, 127));
}

// Returns the chosen program, or -1 both when nothing was picked and when Off was chosen, although
// Off does change the song.
int TrackProgramMenu(uint8_t* content, int32_t folder, int track, int32_t screen_x, int32_t screen_y) {
    const int32_t n = TrackProgramObject(folder, track);
    if (n < 0) return -1;
    song::SongArena* s = song::CurrentSong();
    const uint16_t word = platform::le16(s->ptr(environment::EnvObjectOfSong(s, n)) + kProgramWord);
    const int current = (word & bankword::kProgramOff) ? -1 : word & bankword::kProgramMask;
    gui::HMENU menu = gui::CreatePopupMenu();
    gui::AppendMenu(menu, current < 0 ? gui::MF_CHECKED : 0, kMenuOff, "Off");
    // The offset affects only the labels: with 1 the first submenu reads "1 - 16", while its
    // commands still stand for programs 0 to 15.
    const int offset = midifunctions::ProgramNumberOffset();
    for (int first = 0; first < 128; first += kProgramsPerSubmenu) {
        gui::HMENU sub = gui::CreatePopupMenu();
        for (int p = first; p < first + kProgramsPerSubmenu; ++p)
            gui::AppendMenu(sub, p == current ? gui::MF_CHECKED : 0, uintptr_t(p + 1),
                            std::to_string(p + offset) + " " + midifunctions::CurrentSoundName(p));
        gui::AppendMenu(menu,
                        gui::MF_POPUP |
                            (current >= first && current < first + kProgramsPerSubmenu ? gui::MF_CHECKED : 0),
                        reinterpret_cast<uintptr_t>(sub),
                        std::to_string(first + offset) + " - " +
                            std::to_string(first + kProgramsPerSubmenu - 1 + offset));
    }
    view::EditorWindow* w = content ? view::EditorWindowOfContent(content) : nullptr;
    const uint32_t chosen = gui::TrackPopupMenuReturnCommand(menu, screen_x, screen_y,
                                                             w && w->record ? w->record->window : nullptr);
    gui::DestroyMenu(menu);
    // 0 means the menu was closed without a choice, which is why program 0 has command number 1.
    if (chosen == 0) return -1;
    const int program = chosen == kMenuOff ? -1 : int(chosen) - 1;
    if (program > 127) return -1;
    // The object may have moved while the menu was open.
    const song::Addr a = environment::EnvObjectOfSong(s, n);
    if (!a) return -1;
    uint8_t* o = s->ptr(a);
    platform::put_le16(o + kProgramWord, ChosenProgramWord(platform::le16(o + kProgramWord), program));
    app::MarkCurrentSongChanged();
    // Off has no program to send, so it changes just the stored word.
    if (program >= 0) SendEventThroughObject(n, 0, 0, nullptr, 0xC0, 0, program, 0);
    view::PostMsg(kMessageSongChanged);
    return program;
}

// The hook receives a point relative to the window, while the menu wants screen coordinates; if
// the content has no window, the point is passed on unchanged.
void InstallTrackProgramMenu() {
    ArrangeWindowHooks().program_menu = [](uint8_t* content, int32_t folder, int track, int32_t x,
                                           int32_t y) {
        // The cell's point in the window, on the screen.
        gui::Point p{x, y};
        if (view::EditorWindow* w = view::EditorWindowOfContent(content); w && w->record && w->record->window)
            gui::ClientToScreen(w->record->window, &p);
        TrackProgramMenu(content, folder, track, p.x, p.y);
    };
}

} // namespace mizar::editors
