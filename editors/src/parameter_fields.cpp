#include "editors/parameter_fields.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "app/platform/alert.h"
#include "environment/env_cables.h"
#include "environment/env_objects.h"
#include "midiengine/port_layer.h"
#include "midifunctions/sequencer_helpers.h"
#include "platform/core/byteorder.h"
#include "song/arena.h"
#include "song/events.h"
#include "song/layout.h"
#include "song/model_state.h"
#include "viewengine/messages.h"
#include "viewengine/value_formats.h"

namespace mizar::editors {

namespace {

namespace env = environment;
namespace obj = environment::envobj;

constexpr const char* kAlertCableAndPort =
    "[1][Cable and Channel Port is set!|Do you want to delete|the previous cable|connection?]"
    "[Cancel|No|Delete]";
constexpr int kMessageObjectChanged = 523, kMessageCablesChanged = 66;
constexpr uint16_t kStatusFormat = 642;
constexpr int kSwitchFaderByte = 48, kMetaStatus = 7;

struct FieldState {
    int edited_part = kEditingProgram;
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

bool read_number(const std::string& t, size_t* i, int* value) {
    size_t j = *i;
    bool any = false;
    long v = 0;
    while (j < t.size() && std::isdigit(uint8_t(t[j]))) {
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

int& EditedBankPart() {
    return F().edited_part;
}

int BankProgramClick(int32_t x, int32_t character_width) {
    F().edited_part = x > 2 * character_width ? kEditingProgram : kEditingBank;
    return F().edited_part;
}

int BankProgramRead(uint16_t word) {
    return (F().edited_part == kEditingBank ? word >> 8 : word) & 0x7F;
}

uint16_t BankProgramStore(uint16_t word, int value) {
    const uint16_t v = uint16_t(std::clamp(value, 0, 127));
    if (F().edited_part == kEditingBank) return uint16_t((word & 0x80FF) | (v << 8));
    return uint16_t((word & 0xFF80) | v);
}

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
    t.resize(3, ' ');
    t += std::to_string(word & bankword::kProgramMask);
    while (!t.empty() && t.back() == ' ')
        t.pop_back();
    return t;
}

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
    while (next < text.size() && !std::isdigit(uint8_t(text[next])))
        ++next;
    int bank = -1, program = first;
    if (digit_first && read_number(text, &next, &second)) {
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
    if (grey) *grey = false;
    if (all_ports_variant && value == 0) return "All Ports";
    const int port = maximum == 0 || value < 0 ? 0 : std::min(value, maximum);
    char name[40] = {};
    if (!midi::MidiOutPortName(name, 33, port)) name[0] = 0;
    name[32] = 0;
    if (grey) *grey = !midi::MidiOutPortIsOpen(port);
    return name;
}

std::string FaderStatusFieldText(int value, int first_data_byte) {
    if (value == kMetaStatus && first_data_byte != kSwitchFaderByte) return " Meta";
    int32_t width = 0;
    const char* t = view::ValueNameItem(kStatusFormat, std::clamp(value, 0, 15), &width);
    return t ? std::string(t, strnlen(t, size_t(std::max(width, 0)))) : std::string();
}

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
    F().port_check_object = 0;
    F().port_check_old = 0;
    song::SongArena* s = song::CurrentSong();
    const song::Addr o = n && s ? env::EnvObjectOfSong(s, n) : 0;
    if (!o) return 0;
    uint8_t* p = s->ptr(o);
    const uint16_t size = platform::le16(p + obj::kSize), cables = platform::le16(p + obj::kCableOffset);
    if ((p[obj::kPort] & 0x7F) == 0 || (old & 0x7F) != 0 || size <= cables) return 0;
    const int answer = app::ShowAlert(1, kAlertCableAndPort);
    if (answer == 1) {
        p[obj::kPort] &= 0x80;
        view::PostMsg(kMessageObjectChanged);
    } else if (answer == 3) {
        env::EnvValidateCable(n, cables);
        view::PostMsgEx(kMessageCablesChanged, nullptr, view::kNoSubject, 0, 0, 0, 0);
    }
    return answer;
}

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

} // namespace mizar::editors
