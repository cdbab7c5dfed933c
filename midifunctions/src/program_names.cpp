/*
 * Finds, stores and edits the program names shown for instruments and Multi Instruments. A lookup
 * takes an object number and a program word, whose high byte holds the bank plus one and whose low
 * byte holds the program. Multi Instruments answer from name banks inside their own record,
 * refilled from a SoundFont device where one is on the port, while plain instruments ask a name
 * provider through the librarian link. The menu commands work on the same slots. Names come back
 * in shared buffers, and objects are fetched again after calls that may move or change them.
 */
#include "midifunctions/program_names.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/platform/alert.h"
#include "environment/env_cables.h"
#include "environment/env_objects.h"
#include "midifunctions/librarian_link.h"
#include "midifunctions/sound_sets.h"
#include "platform/core/byteorder.h"
#include "song/event_texts.h"
#include "song/lock.h"
#include "song/model_state.h"
#include "song/sequence.h"

namespace mizar::midifunctions {

using platform::le16;
using platform::le16s;
using platform::put_le16;
namespace eo = environment::envobj;
using namespace names;

namespace {

constexpr const char* kAlertTooManyBanks =
    "[1][Not more than 15 banks|may be initialized with|names. Sorry.][Cancel]";
constexpr const char* kAlertIllegalInit = "[1][Illegal Initialisation][OK]";
constexpr const char* kAlertNoProvider = "[1][There is no Name Provider|in the Matesync system!][Cancel]";
constexpr const char* kAlertNoNames = "[1][Sorry, no Program Names for|current Channel and Port|found.][OK]";
constexpr const char* kAlertReplaceSoundFont = "[1][Replace Soundfont data of Song?][Cancel|Replace]";
constexpr const char* kAlertSaveSoundFont = "[1][Error!|Couldn't save SoundFont data to song][Cancel]";
constexpr const char* kAlertNewBank = "[1][Initialize New Bank?][Cancel|Initialize]";
// Bounds the walk along the cables, which could otherwise go round for ever when objects are
// cabled in a ring.
constexpr int kMaxCableHops = 50;
constexpr int kObjectSizeLimit = 32767;
// Does two jobs in a program select description: as the first byte it marks the short form, and
// after raw messages it marks the end.
constexpr uint8_t kNoByte = 0xFF;
constexpr size_t kDescriptionLimit = 54;

// One set of buffers serves all lookups. A returned name pointer may lead into name or query, so
// the next lookup can overwrite it and callers that need it longer must copy it.
struct NamesState {
    char name[kShownNameChars + 1] = {};
    uint8_t query[kQueryRecordSize] = {};
    // The start value matches no bank, since banks are compared as 0 to 127; the first lookup
    // therefore loads the names.
    uint16_t last_soundfont_bank = 0xFFFF;
};
NamesState& state() {
    static NamesState s;
    return s;
}

// An environment object of the current song with the extent its size word claims, checked
// against the arena.
struct Object {
    song::SongArena* song = nullptr;
    int32_t number = 0;
    // A raw pointer into the arena. Fetch the object again after anything that may insert, delete
    // or move data.
    uint8_t* p = nullptr;
    uint32_t size = 0;
    int type = -1;

    // Names end where the cables begin; a damaged offset ends them at the record's end.
    uint32_t cables() const { return std::min<uint32_t>(le16(p + eo::kCableOffset), size); }
    bool holds(uint32_t offset, uint32_t bytes) const { return offset + bytes <= cables(); }
};

// Writes *o only on success, so a failed fetch leaves the caller's old values standing. The arena
// is checked to reach the smallest cable offset before the size word is read, then the claimed
// size is checked against the arena's end.
bool fetch(int32_t n, Object* o) {
    song::SongArena* s = song::CurrentSong();
    if (!s || n < 0) return false;
    const song::Addr a = environment::EnvObjectOfSong(s, n);
    if (!a || !s->contains(a + eo::kMinCableOffset)) return false;
    uint8_t* p = s->ptr(a);
    const uint32_t size = le16(p);
    if (size <= eo::kMinCableOffset || a + size > s->end()) return false;
    *o = {s, n, p, size, p[eo::kType]};
    return true;
}

// The size test makes sure the fixed fields in front of the name area are there, so callers read
// them without further checks.
bool is_multi(const Object& o) {
    return o.type == environment::kEnvTypeMultiInstrument && o.size >= kNameArea;
}

bool is_instrument(const Object& o) {
    return o.type == environment::kEnvTypeInstrument || o.type == environment::kEnvTypeMappedInstrument;
}

bool is_text_fader(const Object& o) {
    return o.type == environment::kEnvTypeFader && o.size > kFaderValueMax &&
           o.p[kFaderStyle] == kTextFaderStyle;
}

// The high byte holds the bank plus one, with 0 for no bank. 0x0305 gives bank 2; 0x0005 gives
// bank 0, because a missing bank uses the names of bank 0.
int bank_of_word(uint16_t word) {
    return std::max(((word >> 8) & 0x7F) - 1, 0);
}

// Reading also repairs: a count of zero or less is written back as 1. That keeps reduce_bank()
// from looping without end.
int stored_banks(Object& o) {
    int16_t count = le16s(o.p + kNameBankCount);
    if (count <= 0) {
        count = 1;
        put_le16(o.p + kNameBankCount, 1);
    }
    return count;
}

// Banks without names of their own share the stored ones in turn: with 3 banks stored, bank 7 uses
// bank 1.
int reduce_bank(Object& o, int bank) {
    const int count = stored_banks(o);
    while (bank >= count)
        bank -= count;
    return bank;
}

// The slot of name p in bank b; 0 when it does not lie wholly before the cables.
uint32_t slot_offset(const Object& o, int bank, int p) {
    const uint32_t width = o.p[kNameWidth], per_bank = o.p[kNamesPerBank];
    // With slots of 16 bytes and 128 names per bank, program 5 of bank 1 lies (128 + 5) * 16 =
    // 2128 bytes into the name area.
    const uint64_t at = kNameArea + (uint64_t(bank) * per_bank + uint32_t(p)) * width;
    if (width == 0 || at + width > o.cables()) return 0;
    return uint32_t(at);
}

// A name that fills its slot has no closing zero, so the width ends the reading as well.
std::string slot_text(const uint8_t* slot, size_t width) {
    size_t n = 0;
    while (n < width && slot[n])
        ++n;
    return std::string(reinterpret_cast<const char*>(slot), n);
}

// Copies text into a slot of `width` bytes, the rest zero.
void put_slot(uint8_t* slot, size_t width, const std::string& text) {
    const size_t n = std::min(width, text.size());
    std::memcpy(slot, text.data(), n);
    std::memset(slot + n, 0, width - n);
}

// Within the first min(length, n) characters, trailing blanks are cut down to one.
void trim_trailing_blanks(uint8_t* text, size_t n) {
    // Keeps one blank, so "Bass" followed by three blanks becomes "Bass" and one blank. The bytes
    // cut off are set to zero, which leaves the rest of the slot empty.
    size_t len = 0;
    while (len < n && text[len])
        ++len;
    while (len >= 2 && text[len - 1] == ' ' && text[len - 2] == ' ')
        text[--len] = 0;
}

// Copies into the shared name buffer, because a slot filled to its width is not a terminated
// string.
const char* shown_name(const char* text, size_t n) {
    NamesState& st = state();
    n = std::min<size_t>(n, kShownNameChars);
    size_t k = 0;
    while (k < n && text[k])
        ++k;
    std::memcpy(st.name, text, k);
    st.name[k] = 0;
    return st.name;
}

std::string number_text(int value, int width) {
    char text[16];
    std::snprintf(text, sizeof text, "%*d", width, value);
    return text;
}

// Mode 1 takes the General MIDI name. Any other mode builds a number, and below 64 adds a group
// and a place counted from 1 in eights: program 63 becomes "Prg 63=88", program 64 just "Prg 64".
std::string init_name(int p, int mode) {
    if (mode == 1) return TableName(GMNames(), p);
    std::string text = "Prg " + number_text(p, p > 99 ? 3 : 2);
    if (p < 64) text += "=" + std::to_string(1 + p / 8) + std::to_string(1 + p % 8);
    return text;
}

// Fills bank b of the object in a mode; false when a slot would reach the cable list.
bool fill_bank(const Object& o, int bank, int mode) {
    const uint32_t width = o.p[kNameWidth], per_bank = o.p[kNamesPerBank];
    for (uint32_t p = 0; p < per_bank; ++p) {
        const uint32_t at = slot_offset(o, bank, int(p));
        // Slots filled before this one keep their new names.
        if (!at) {
            app::ShowAlert(1, kAlertIllegalInit);
            return false;
        }
        const std::string name = init_name(int(p), mode);
        if (mode == 1) {
            // Only the name's characters: slot bytes beyond the 14th keep what they hold.
            std::memcpy(o.p + at, name.data(), std::min<size_t>(width, kShownNameChars));
        } else {
            put_slot(o.p + at, width, name);
        }
    }
    return true;
}

void redraw() {
    if (auto f = ProgramNames().redraw) f();
}

// --- The program select description ----------------------------------------------------------

struct Collector {
    // Receives a bank's MIDI messages one by one and writes them in one of two forms. The short
    // form is kNoByte, the two bank select values and the program. The long form is the raw
    // messages, each followed by a mark: 1 after a channel message, 2 after a SysEx message.
    uint8_t* out;
    uint8_t channel;
    size_t index = 0;
    int controllers = 0;

    // The index goes on counting when the buffer is full, and the surplus bytes are dropped.
    void put(uint8_t b) {
        if (index < kDescriptionBytes) out[index] = b;
        ++index;
    }
    void take(const uint8_t* bytes, size_t count) {
        if (count == 0) return;
        const uint8_t status = bytes[0];
        const uint8_t d1 = count > 1 ? bytes[1] & 0x7F : 0, d2 = count > 2 ? bytes[2] & 0x7F : 0;
        const bool standard = out[0] == kNoByte;
        // Controllers 0 and 32 are the high and low half of MIDI's bank select. As long as nothing
        // else has come they just fill the two value bytes. The first of them clears both, so that
        // the plain bank number set beforehand does not remain in the half that gets no message.
        if (standard && (status & 0xF0) == 0xB0 && (d1 == 0 || d1 == 32)) {
            if (controllers++ == 0) out[1] = out[2] = 0;
            out[d1 == 0 ? 1 : 2] = d2;
            return;
        }
        // Another message after bank selects no longer fits the short form. The two stored values
        // are written out as full controller messages, eight bytes with their marks, and
        // collecting goes on behind them. From then on out[0] is a status byte, so later bank
        // selects are appended as raw messages.
        if (standard && controllers > 0) {
            const uint8_t msb = out[1], lsb = out[2];
            const uint8_t head[8] = {uint8_t(0xB0 | channel), 0, msb, 1, uint8_t(0xB0 | channel), 32, lsb, 1};
            std::memcpy(out, head, sizeof head);
            index = 8;
        }
        if (status < 0xF0 && status >= 0x80) {
            // Tested once before the message, whose bytes may then run past this limit; put()
            // still guards the end of the buffer.
            if (index >= kDescriptionLimit) return;
            put(status);
            if ((status & 0xE0) == 0xC0) {
                put(d2);
            } else {
                put(d1);
                put(d2);
            }
            put(1);
        } else if (status == 0xF0) {
            // A long SysEx message is cut at the limit but still gets its closing mark.
            for (size_t k = 0; k < count && index < kDescriptionLimit; ++k)
                put(bytes[k]);
            put(2);
        }
    }
    // Plain function with the collector passed as self, so it can be handed to services as a
    // callback.
    static void sink(void* self, const uint8_t* bytes, size_t count) {
        static_cast<Collector*>(self)->take(bytes, count);
    }
};

std::string port_name(const Object& o) {
    auto f = ProgramNames().out_port_name;
    if (!f) return {};
    char text[33] = {};
    // An empty result stands for both a missing service and a port without a name.
    if (!f(text, sizeof text, o.p[eo::kPort] & 0x7F)) return {};
    text[32] = 0;
    return text;
}

bool has_channel_type(const Object& o) {
    switch (o.type) {
    case environment::kEnvTypeInstrument:
    case environment::kEnvTypeMappedInstrument:
    case environment::kEnvTypeMidiClick:
    case environment::kEnvTypeMultiInstrument:
    case 22:
        return true;
    default:
        return false;
    }
}

// Names of the current bank: the slots, their width and the first slot's offset.
struct BankSlots {
    uint32_t first = 0, width = 0, count = 0;
    bool fader = false;
};

bool current_bank_slots(int32_t object, BankSlots* b) {
    Object o;
    if (!fetch(object, &o)) return false;
    if (is_text_fader(o)) {
        // A text fader has one name per value from its minimum to its maximum: 0 to 9 makes 10
        // names. A maximum below the minimum gives none.
        const int lo = int8_t(o.p[kFaderValueMin]), hi = o.p[kFaderValueMax];
        const int32_t wanted = std::clamp(hi - lo + 1, 0, int32_t(kMaxValueNames));
        // The comparison comes first because the subtraction is unsigned and would wrap round when
        // the cables begin before the names.
        const int32_t room =
            o.cables() > kValueNames ? int32_t((o.cables() - kValueNames) / kValueNameWidth) : 0;
        *b = {kValueNames, kValueNameWidth, uint32_t(std::min(wanted, room)), true};
        return true;
    }
    if (!is_multi(o)) return false;
    // Just the bank half of the object's program word matters here; the program is left at 0. For
    // a SoundFont device this call may also load the bank's names.
    const int32_t base = BankNamesBase(object, uint16_t(o.p[kProgramWord + 1] << 8));
    if (base < 0) return false;
    const uint32_t width = o.p[kNameWidth];
    // Names that would reach into the cables are left out, so callers can walk all count slots
    // without checking again.
    uint32_t count = o.p[kNamesPerBank];
    while (count > 0 && uint32_t(base) + count * width > o.cables())
        --count;
    *b = {uint32_t(base), width, count, false};
    return width > 0;
}

void report_soundfont(int code) {
    if (code != 0)
        if (auto f = ProgramNames().soundfont_report_error) f(code);
}

// Hook for the event texts. It gets the object as an address, turns it into a number, and joins
// the bank currently set in the Multi Instrument with the program asked for.
std::string instrument_program_name(song::Addr multi, int program) {
    const int32_t n = song::EnvObjectIndexOf(multi);
    Object o;
    if (n < 0 || !fetch(n, &o) || !is_multi(o)) return {};
    const uint16_t word = uint16_t((o.p[kProgramWord + 1] << 8) | (program & 0x7F));
    return GetProgramName(n, word, int8_t(o.p[eo::kChannel]));
}

} // namespace

// Hooks into the rest of the program. An empty one means that the service is absent, so test it
// before the call.
ProgramNameServices& ProgramNames() {
    static ProgramNameServices services;
    return services;
}

void ResetProgramNames() {
    state() = NamesState{};
}

uint16_t& LastSoundFontBank() {
    return state().last_soundfont_bank;
}

// --- Names -----------------------------------------------------------------------------------

const char* ProgramNameOrNull(int32_t object, uint16_t word, int channel) {
    Object o;
    if (!fetch(object, &o)) return kUnknownProgram;
    if (is_multi(o)) {
        const int p = word & 0x7F;
        // Channels count from 0, so 9 is MIDI channel 10, the drum channel. It shows drum kit
        // names unless the object's flag asks for its own.
        if (channel == 9 && !(o.p[kMultiFlags] & kOwnNamesOnChannel10))
            return shown_name(GSDrumKitNames().data() + p * kSoundNameChars, kSoundNameChars);
        const int32_t base = BankNamesBase(object, word);
        // Fetched again because BankNamesBase() may have loaded SoundFont names in between.
        if (base < 0 || !fetch(object, &o)) return kUnknownProgram;
        int q = p;
        const int per_bank = o.p[kNamesPerBank];
        // Programs past the end of a short bank start again at its front: with 32 names per bank,
        // program 70 shows name 6.
        if (per_bank > 0)
            while (q >= per_bank)
                q -= per_bank;
        const uint32_t width = o.p[kNameWidth];
        const uint64_t at = uint64_t(base) + uint64_t(q) * width;
        if (width == 0 || at + width > o.cables()) return kUnknownProgram;
        return shown_name(reinterpret_cast<const char*>(o.p + at), width);
    }
    if (is_instrument(o)) {
        const char* name = QueryProviderProgramName(object, word);
        return name ? name : kUnknownProgram;
    }
    return kUnknownProgram;
}

// The text is good until the next lookup, which may reuse the same buffer.
const char* GetProgramName(int32_t object, uint16_t word, int channel) {
    const char* name = ProgramNameOrNull(object, word, channel);
    return name ? name : kUnknownProgram;
}

std::string InstrumentDisplayName(int32_t object) {
    Object o;
    if (!fetch(object, &o) || o.size < eo::kName + 32) return {};
    // Bit 7 of the program byte switches the provider's name off, and the object's own name is
    // shown. The same happens when the provider gives no answer.
    if (is_instrument(o) && o.size > kProgramWord + 1 && !(o.p[kProgramWord] & 0x80)) {
        if (const char* name = QueryProviderProgramName(object, le16(o.p + kProgramWord))) return name;
        if (!fetch(object, &o)) return {};
    }
    return slot_text(o.p + eo::kName, 32);
}

bool InstrumentProgramAddress(ProgramAddress* out, int32_t object, uint16_t word) {
    Object o;
    if (!fetch(object, &o)) return false;
    if (!is_multi(o) && !is_instrument(o)) return false;
    int8_t channel = int8_t(o.p[eo::kChannel]);
    // A negative channel means that the Multi Instrument has none of its own, so the service is
    // asked for its subchannel's. Without an answer channel 0 is used.
    if (is_multi(o) && channel < 0) {
        auto f = ProgramNames().subchannel_channel;
        const int c = f ? f(object) : -1;
        channel = int8_t(c < 0 ? 0 : c & 15);
    }
    const uint8_t port = o.p[eo::kPort];
    *out = {channel,
            channel,
            uint8_t(port & 0x3F),
            uint8_t(port & 0x7F),
            uint8_t(word & 0x7F),
            0,
            int8_t(((word >> 8) & 0x7F) - 1)};
    // A port code of 0 leaves the port open, so the object's first cable is followed from object
    // to object until one names a port.
    Object at = o;
    for (int hop = 0; out->port_code == 0 && hop < kMaxCableHops; ++hop) {
        const uint32_t cables = at.cables();
        if (cables + eo::kCableRecord > at.size) break; // no cable
        Object next;
        if (!fetch(le16s(at.p + cables), &next)) break;
        // An interface object ends the walk: its port byte is taken whole, and the code 64 marks
        // this case.
        if (next.type == environment::kEnvTypeInterface) {
            out->port_code = 64;
            out->port = next.p[eo::kPort];
            return true;
        }
        if (next.type == environment::kEnvTypeInstrument ||
            next.type == environment::kEnvTypeMappedInstrument ||
            next.type == environment::kEnvTypeMultiInstrument) {
            out->port_code = next.p[eo::kPort] & 0x7F;
            out->port = next.p[eo::kPort] & 0x3F;
            const int8_t c = int8_t(next.p[eo::kChannel]);
            // An instrument on the way replaces the channel found so far if it has one; a negative
            // channel lets the earlier one pass through.
            if (c >= 0) out->channel = out->channel_again = c;
        }
        at = next;
    }
    return out->port_code != 0 && out->channel >= 0;
}

// Starts with the short form: word 0x0305 gives 0xFF, 0, 2, 5. Without a bank both value bytes are
// 0xFF and no messages are asked for. The services may then refine the bank values or turn the
// description into raw messages through the collector.
void BuildProgramSelectDescription(uint8_t out[kDescriptionBytes], int32_t object, uint16_t word) {
    const int bank = ((word >> 8) & 0x7F) - 1;
    out[0] = kNoByte;
    out[1] = 0;
    out[2] = uint8_t(bank);
    out[3] = uint8_t(word & 0x7F);
    if (bank < 0) {
        out[1] = out[2] = kNoByte;
        return;
    }
    Object o;
    if (!fetch(object, &o)) return;
    const int8_t c = int8_t(o.p[eo::kChannel]);
    Collector collect{out, uint8_t(c < 0 ? 0 : c & 15)};
    const ProgramNameServices& sv = ProgramNames();
    // Instruments, and Multi Instruments whose message type is 255, use their own bank messages;
    // other types go through the numbered method.
    const bool own = is_instrument(o) || (is_multi(o) && o.p[kBankMessageType] == 255);
    if (own) {
        if (sv.instrument_bank_messages)
            sv.instrument_bank_messages(o.p, collect.channel, bank, Collector::sink, &collect);
    } else if (is_multi(o)) {
        if (sv.bank_message_method)
            sv.bank_message_method(o.p[kBankMessageType], o.p, collect.channel, bank, Collector::sink,
                                   &collect);
    }
    // A changed first byte shows that raw messages were written. The program is then no longer in
    // out[3] and must follow as a program change, with the end mark behind it. The short form
    // already holds it.
    if (out[0] != kNoByte) {
        collect.put(uint8_t(0xC0 | collect.channel));
        collect.put(uint8_t(word & 0x7F));
        collect.put(kNoByte);
    }
}

const uint8_t* ProviderQueryRecord() {
    return state().query;
}

// Returns null when there is no provider, no usable port and channel, or no answer. The request
// and the answer share one record, and the result points into it, so the next query overwrites the
// name.
const char* QueryProviderProgramName(int32_t object, uint16_t word) {
    if (!LinkServiceOffered(kLinkNameProviderSlot)) return nullptr;
    ProgramAddress address;
    if (!InstrumentProgramAddress(&address, object, word)) return nullptr;
    uint8_t* q = state().query;
    std::memset(q, 0, kQueryRecordSize);
    BuildProgramSelectDescription(q + kQueryDescription, object, word);
    // The record counts ports from 0 while the address counts from 1: port 3 is sent as 2, and
    // port 0 as -1.
    platform::put_le32(q + kQueryPort, uint32_t(int32_t(address.port) - 1));
    put_le16(q + kQueryChannel, uint16_t(int16_t(address.channel)));
    put_le16(q + kQueryChannelAgain, uint16_t(int16_t(address.channel_again)));
    const int result = LinkSendToService(kLinkNameProviderSlot, kProgramNameQuery, kQueryRecordSize, q);
    if ((result & 0xFF) != 1) return nullptr;
    // The answer's length byte may claim more than its 80-byte field holds.
    const size_t length = std::min<size_t>(q[kQueryAnswer], kQueryAnswerField - 2);
    // The length byte in front of the text is turned into a blank, so an answer of length 5 such
    // as "Piano" is returned as " Piano".
    q[kQueryAnswer] = ' ';
    q[kQueryAnswer + 1 + length] = 0;
    return reinterpret_cast<const char*>(q + kQueryAnswer);
}

// --- Banks -----------------------------------------------------------------------------------

int32_t BankNamesBase(int32_t object, uint16_t word) {
    // Offset of the first name of the bank that the word selects, or -1. Faders have one fixed
    // place. For a SoundFont device the first bank's slots serve as a window that is refilled
    // whenever another bank is asked for.
    Object o;
    if (!fetch(object, &o)) return -1;
    if (o.type == environment::kEnvTypeFader) return kValueNames;
    if (!is_multi(o)) return -1;
    if (!SoundFontDeviceOf(object).empty()) {
        const uint16_t bank = (word >> 8) & 0x7F;
        if (bank != state().last_soundfont_bank) {
            // Noted before loading, so a load that fails is not repeated for each further name of
            // the same bank.
            state().last_soundfont_bank = bank;
            LoadSoundFontBankNames(object, word);
        }
        return int32_t(kNameArea);
    }
    const int b = reduce_bank(o, bank_of_word(word));
    const uint64_t at = kNameArea + uint64_t(b) * o.p[kNamesPerBank] * o.p[kNameWidth];
    return at <= o.cables() ? int32_t(at) : -1;
}

int CurrentNameBank(int32_t object) {
    Object o;
    if (!fetch(object, &o) || !is_multi(o)) return 0;
    return reduce_bank(o, bank_of_word(uint16_t(o.p[kProgramWord + 1] << 8)));
}

std::string NameSlotText(int32_t object, int bank, int program) {
    Object o;
    if (!fetch(object, &o) || !is_multi(o)) return {};
    const uint32_t at = slot_offset(o, bank, program);
    return at ? slot_text(o.p + at, o.p[kNameWidth]) : std::string();
}

void InitBankNames(int32_t object, int bank, int mode) {
    if (bank >= kMaxNameBanks) {
        app::ShowAlert(1, kAlertTooManyBanks);
        return;
    }
    bank = std::max(bank, 0);
    // Adds banks one at a time until the wanted one exists, because they lie one behind the other
    // without gaps. With 1 bank stored and bank 3 asked for, the passes add and fill banks 1, 2
    // and 3. An existing bank is simply filled anew in a single pass.
    for (;;) {
        Object o;
        if (!fetch(object, &o) || !is_multi(o)) return;
        const int count = stored_banks(o);
        int target = bank;
        if (bank >= count) {
            // With 128 names of 16 bytes a bank takes 2048 bytes.
            const uint32_t bytes = uint32_t(o.p[kNameWidth]) * o.p[kNamesPerBank];
            const uint64_t end = kNameArea + uint64_t(count) * bytes;
            // The record's size and cable offset are 16-bit; the new bank goes where the last ends.
            if (end > o.cables() || o.size + bytes > uint32_t(kObjectSizeLimit)) return;
            if (bytes > 0) {
                song::SongChange lock;
                const song::Addr a = o.song->addr(o.p);
                // Space is made before any field is changed, so a failed insertion leaves the
                // record as it was. The object is fetched again afterwards because inserting can
                // move it.
                if (song::Failed(song::SongInsertSpace(a + uint32_t(end), int32_t(bytes)))) return;
                if (!fetch(object, &o)) return;
                std::memset(o.p + end, 0, bytes);
                put_le16(o.p, uint16_t(o.size + bytes));
                // The cables now begin one bank later. Record size and cable offset must grow by
                // the same amount, or the cables would be read from the wrong place.
                put_le16(o.p + eo::kCableOffset, uint16_t(le16(o.p + eo::kCableOffset) + bytes));
                o.size += bytes;
            }
            put_le16(o.p + kNameBankCount, uint16_t(count + 1));
            target = count;
        }
        if (!fill_bank(o, target, mode)) return;
        if (target == bank) return;
    }
}

// Works on a record that its creator hands over directly, without fetch(). The size word and the
// cable offset must already be set, since fill_bank() relies on both.
void MultiInstrumentDefaults(uint8_t* p) {
    const uint32_t size = le16(p);
    if (size < kNameArea) return;
    static constexpr uint8_t kDefaults[4] = {0, 0, 6, 134};
    std::memcpy(p + 144, kDefaults, sizeof kDefaults);
    p[148] = p[149] = 0;
    p[151] = 127;
    p[152] = 228;
    p[153] = 192;
    p[157] = 127;
    put_le16(p + kProgramWord, 128);
    // Reads as -1 when taken as a signed byte: no channel of its own.
    p[eo::kChannel] = 255;
    p[kNameWidth] = 16;
    p[kNamesPerBank] = 128;
    put_le16(p + kNamesPerColumn, 16);
    put_le16(p + kNameBankCount, 1);
    // Song and number stay empty, as fill_bank() needs just the bytes and the size.
    Object o{nullptr, 0, p, size, p[eo::kType]};
    fill_bank(o, 0, 1);
}

// --- SoundFont devices -----------------------------------------------------------------------

std::string SoundFontDeviceOf(int32_t object) {
    Object o;
    if (!fetch(object, &o) || !has_channel_type(o)) return {};
    auto is_device = ProgramNames().soundfont_is_device;
    if (!is_device) return {};
    const std::string name = port_name(o);
    // The port's name doubles as the device name; an empty result means that the object does not
    // lead to a SoundFont device.
    return !name.empty() && is_device(name.c_str()) ? name : std::string();
}

void LoadSoundFontBankNames(int32_t object, uint16_t word) {
    Object o;
    if (!fetch(object, &o) || !is_multi(o)) return;
    const std::string device = SoundFontDeviceOf(object);
    auto preset_name = ProgramNames().soundfont_preset_name;
    if (device.empty()) return;
    const int bank = bank_of_word(word);
    const uint32_t width = o.p[kNameWidth];
    // Whatever the bank, the names go into the slots of bank 0 and replace what was there. The
    // first error is reported and ends the loading, with the names read so far kept.
    for (int p = 0; p < o.p[kNamesPerBank]; ++p) {
        char text[256] = {};
        const int code = preset_name ? preset_name(device.c_str(), bank, p, text, int(sizeof text) - 1) : 10;
        if (code != 0) {
            report_soundfont(code);
            return;
        }
        // Fetched again after the service call, before the slot is written.
        if (!fetch(object, &o)) return;
        if (const uint32_t at = slot_offset(o, 0, p))
            put_slot(o.p + at, width, slot_text(reinterpret_cast<uint8_t*>(text), width));
    }
}

namespace {
// The record, or 0 where the table holds its empty slot.
song::Addr soundfont_record(song::SongArena* s) {
    const song::Addr r = song::SongTableLookupInSong(s, song::kTableScoreObjects, kSoundFontRecord);
    return r == song::NullObject(s) ? 0 : r;
}
} // namespace

// A positive size asks for a record with room for that much data and creates it if none exists;
// any other size just looks it up. The result is an arena address, or 0 when there is no usable
// record.
uint32_t SongSoundFontRecord(int32_t size) {
    song::SongArena* s = song::CurrentSong();
    if (!s) return 0;
    if (size > 0) {
        // Rounded up to an even length: 101 becomes 102.
        size = (size + 1) & ~1;
        if (size >= kMaxSoundFontData) return 0;
        if (!soundfont_record(s)) {
            const song::Addr r = song::SongObjectGetOrCreate(song::kTableScoreObjects, kSoundFontRecord,
                                                             size + int32_t(kSoundFontDataOffset));
            if (!r) return 0;
            std::memset(s->ptr(r), 0, size_t(size) + kSoundFontDataOffset);
            put_le16(s->ptr(r), uint16_t(size + int32_t(kSoundFontDataOffset)));
        }
    }
    const song::Addr r = soundfont_record(s);
    if (!r || !s->contains(r + kSoundFontDataOffset)) return 0;
    // Read as signed, so a size word above 32767 turns negative and is refused by the next test.
    const int32_t stored = le16s(s->ptr(r));
    if (stored < int32_t(kSoundFontDataOffset) || r + uint32_t(stored) > s->end()) return 0;
    // An existing record is not resized. A larger one is refused here, while a smaller one is
    // returned, so the writer has to take the room from the record's own size word.
    if (size > 0 && stored > size + int32_t(kSoundFontDataOffset)) return 0;
    return r;
}

// --- Commands --------------------------------------------------------------------------------

std::string NamesAsText(int32_t object) {
    BankSlots b;
    Object o;
    // The slots come first because finding them may load names; the fetch after it gives the
    // pointer that is read below.
    if (!current_bank_slots(object, &b) || !fetch(object, &o)) return {};
    std::string text;
    for (uint32_t k = 0; k < b.count; ++k) {
        std::string line = slot_text(o.p + b.first + k * b.width, b.width);
        // Padding puts the numbers in one column. With slots of 16 bytes a line is 16 + 4 + 2 = 22
        // characters long, and a line that no longer fits in the copy buffer is left out whole.
        line.resize(b.width, ' ');
        line += number_text(int(k), 4) + "\r\n";
        if (text.size() + line.size() > kCopyBufferBytes) break;
        text += line;
    }
    return text;
}

void CopyAllNames(int32_t object) {
    const std::string text = NamesAsText(object);
    const ProgramNameServices& sv = ProgramNames();
    if (sv.clipboard_clear) sv.clipboard_clear();
    if (sv.clipboard_put_text) sv.clipboard_put_text(text);
}

void PasteAllNames(int32_t object) {
    auto get = ProgramNames().clipboard_get_text;
    std::string text;
    if (!get || !get(&text)) return;
    BankSlots b;
    Object o;
    if (!current_bank_slots(object, &b) || !fetch(object, &o)) return;
    size_t at = 0;
    for (uint32_t k = 0; k < b.count; ++k) {
        // The next line: control characters before it are skipped, a TAB inside reads as a blank,
        // any other control character ends it.
        while (at < text.size() && uint8_t(text[at]) < 32)
            ++at;
        if (at >= text.size()) break;
        std::string line;
        for (; at < text.size(); ++at) {
            const uint8_t c = uint8_t(text[at]);
            if (c == '\t')
                line += ' ';
            else if (c < 32)
                break;
            else
                line += char(c);
        }
        uint8_t* slot = o.p + b.first + k * b.width;
        // Cutting at the slot width also drops the number column that NamesAsText() adds, so
        // copied names can be pasted back.
        put_slot(slot, b.width, line.substr(0, b.width));
        // Within the whole slot, so a line padded to the slot width keeps one blank at most.
        trim_trailing_blanks(slot, b.width);
    }
    redraw();
}

void CutAllNames(int32_t object) {
    // Copied before anything is cleared. A Multi Instrument then gets numbered default names in
    // its current bank, while a text fader's names are emptied by zeroing their first byte.
    CopyAllNames(object);
    Object o;
    if (!fetch(object, &o)) return;
    if (is_multi(o)) {
        InitBankNames(object, CurrentNameBank(object), 0);
    } else if (BankSlots b; is_text_fader(o) && current_bank_slots(object, &b)) {
        for (uint32_t k = 0; k < b.count; ++k)
            o.p[b.first + k * b.width] = 0;
    }
    redraw();
}

void InitNamesCommand(int32_t object, int mode) {
    InitBankNames(object, CurrentNameBank(object), mode);
    redraw();
}

void UpdateNamesFromProvider(int32_t object) {
    Object o;
    if (!fetch(object, &o) || !is_multi(o)) return;
    if (!LinkServiceOffered(kLinkNameProviderSlot)) {
        app::ShowAlert(1, kAlertNoProvider);
        return;
    }
    // Two bank numbers are at work. The provider is asked for the bank in the program word, but
    // the answers go into the stored bank that stands in for it: with 2 banks stored, the names of
    // bank 5 land in bank 1.
    const int bank = CurrentNameBank(object);
    const uint16_t high = uint16_t(o.p[kProgramWord + 1] << 8);
    int answers = 0;
    for (int p = 0; fetch(object, &o) && p < o.p[kNamesPerBank]; ++p) {
        const char* name = QueryProviderProgramName(object, uint16_t(high | p));
        // A program without an answer keeps its old name.
        if (!name || !fetch(object, &o)) continue;
        const uint32_t at = slot_offset(o, bank, p), width = o.p[kNameWidth];
        if (!at) continue;
        put_slot(o.p + at, width, name);
        trim_trailing_blanks(o.p + at, width);
        ++answers;
    }
    if (!answers) app::ShowAlert(1, kAlertNoNames);
    redraw();
}

bool SoundFontCommand(int32_t object, int code) {
    const std::string device = SoundFontDeviceOf(object);
    const ProgramNameServices& sv = ProgramNames();
    // With this bit set nothing is carried out; the result tells whether the entry in the low byte
    // is available. Entries 4 and 5 also need SoundFont data in the song.
    if (code & 0x100) {
        if (device.empty()) return false;
        const int entry = code & 0xFF;
        return (entry != 4 && entry != 5) || SongSoundFontRecord(-1) != 0;
    }
    if (device.empty()) return false;
    Object o;
    if (!fetch(object, &o)) return false;
    const int bank = std::max((o.p[kProgramWord + 1] & 0x7F) - 1, 0);
    switch (code) {
    case 1:
    case 2:
        report_soundfont(
            sv.soundfont_load_bank_file ? sv.soundfont_load_bank_file(device.c_str(), bank, code == 2) : 10);
        [[fallthrough]];
    case 0:
        // Forgetting the last bank forces BankNamesBase() to load the names again, even if the
        // bank number is the same.
        state().last_soundfont_bank = 0xFFFF;
        if (fetch(object, &o)) BankNamesBase(object, le16(o.p + kProgramWord));
        redraw();
        return true;
    case 3: {
        if (SongSoundFontRecord(-1) && app::ShowAlert(1, kAlertReplaceSoundFont) != 2) return false;
        if (SongSoundFontRecord(-1)) song::seqdelete(song::kTableScoreObjects, kSoundFontRecord);
        // Called without a buffer, the service tells how much room the data needs. The old record
        // is deleted beforehand, so the new one is made to that size.
        const int32_t size =
            sv.soundfont_save_device_data ? sv.soundfont_save_device_data(device.c_str(), nullptr, 0) : 0;
        const uint32_t r = size > 0 ? SongSoundFontRecord(size) : 0;
        song::SongArena* s = song::CurrentSong();
        if (!r || !s) {
            app::ShowAlert(1, kAlertSaveSoundFont);
            return false;
        }
        uint8_t* p = s->ptr(r);
        // Taken from the record itself, whose data part may be one byte longer than asked because
        // of the rounding.
        const int32_t room = le16s(p) - int32_t(kSoundFontDataOffset);
        const int32_t written = sv.soundfont_save_device_data(device.c_str(), p + kSoundFontDataOffset, room);
        if (written < 0) report_soundfont(-written);
        std::memset(p + kSoundFontDeviceName, 0, kSoundFontDeviceNameChars);
        std::memcpy(p + kSoundFontDeviceName, device.data(),
                    std::min<size_t>(device.size(), kSoundFontDeviceNameChars));
        return true;
    }
    case 4: {
        const uint32_t r = SongSoundFontRecord(-1);
        song::SongArena* s = song::CurrentSong();
        if (!r || !s) return false;
        const uint8_t* p = s->ptr(r);
        report_soundfont(sv.soundfont_restore_device_data
                             ? sv.soundfont_restore_device_data(device.c_str(), p + kSoundFontDataOffset,
                                                                le16s(p) - int32_t(kSoundFontDataOffset))
                             : 10);
        return true;
    }
    case 5:
        if (SongSoundFontRecord(-1)) song::seqdelete(song::kTableScoreObjects, kSoundFontRecord);
        return true;
    default:
        return false;
    }
}

// --- The bank fields -------------------------------------------------------------------------

std::string BankFieldText(int32_t object) {
    Object o;
    if (!fetch(object, &o) || !is_multi(o)) return {};
    const int v = o.p[kProgramWord + 1] & 0x7F;
    if (v == 0) return " (No Bank specified. Names of Bank 0 used)";
    std::string text = " Bank    " + number_text(v - 1, v <= 100 ? 2 : 3);
    // v is the bank plus one, so v = 3 shows "Bank 2". The first name of a bank serves as its
    // title.
    if (v <= stored_banks(o)) {
        const uint32_t at = slot_offset(o, v - 1, 0);
        return text + ":" + (at ? slot_text(o.p + at, o.p[kNameWidth]) : std::string());
    }
    text += " (Names of Bank " + number_text(CurrentNameBank(object), 2) + " used";
    // From v = 16 on the hint is left out, as such a bank cannot be initialized.
    return text + (v >= 16 ? ")" : ", not initialized)");
}

std::string SoundFontBankFieldText(int32_t object) {
    const std::string device = SoundFontDeviceOf(object);
    Object o;
    if (device.empty() || !fetch(object, &o)) return " (no SoundFont Device)";
    const int bank = std::max((o.p[kProgramWord + 1] & 0x7F) - 1, 0);
    char name[27] = {};
    if (auto f = ProgramNames().soundfont_bank_name) f(device.c_str(), bank, name, 26);
    // Closes the text even if the service fills all 26 characters.
    name[26] = 0;
    return " Bank     " + std::to_string(bank) + ":" + name;
}

void DrawBankField(int32_t object, int32_t x, int32_t y) {
    if (auto f = ProgramNames().draw_text) f(BankFieldText(object), x, y);
}

void DrawSoundFontBankField(int32_t object, int32_t x, int32_t y) {
    if (auto f = ProgramNames().draw_text) f(SoundFontBankFieldText(object), x, y);
}

void BankFieldClicked(int32_t object, int v) {
    Object o;
    if (!fetch(object, &o)) return;
    // v is the bank plus one, like the high byte of the program word, so 0 never leads to the
    // question. Whatever the answer, the program word is passed on to the subchannel.
    if (is_multi(o) && v - 1 >= stored_banks(o) && app::ShowAlert(1, kAlertNewBank) == 2)
        InitBankNames(object, v - 1, 0);
    if (auto f = ProgramNames().program_word_to_subchannel) f(object);
    redraw();
}

// --- Instruments for the librarian -----------------------------------------------------------

int32_t CreateInstrumentObject(int port, int channel, const char* name) {
    song::SongArena* s = song::CurrentSong();
    if (!s) return 0;
    environment::EnvObjectState& env = environment::EnvObjects();
    const uint16_t layer = env.default_layer;
    // The default layer is changed just for this creation and put back before the result is
    // tested, so a failure does not leave it altered.
    env.default_layer = 6;
    const song::Addr slot = environment::EnvCreateObject(environment::kEnvTypeInstrument, -1, -1, 0);
    env.default_layer = layer;
    if (!slot) return 0;
    const int32_t n = int32_t(slot - song::TableStart(s, song::kTableEnvironment));
    const ProgramNameServices& sv = ProgramNames();
    // Every other object and cable is deselected; the new object alone is selected.
    environment::EnvFindCableAt(-1, environment::kCableDeselectQuiet);
    // Object numbers go up in steps of 4, the size of a table slot. Objects with a negative state
    // are not touched.
    for (int32_t k = 0; k < int32_t(song::TableByteSize(song::kTableEnvironment)); k += 4) {
        Object other;
        if (fetch(k, &other) && int8_t(other.p[eo::kState]) > 0) other.p[eo::kState] = 0;
    }
    Object o;
    if (!fetch(n, &o)) return 0;
    o.p[eo::kState] = 1;
    o.p[eo::kPort] = uint8_t(port);
    o.p[eo::kChannel] = uint8_t(channel);
    if (name) {
        // The name starts at the second character of the field; the first keeps what the new
        // object was given. Longer names are cut to 31 characters.
        std::memset(o.p + eo::kName + 1, 0, 31);
        std::memcpy(o.p + eo::kName + 1, name, std::min<size_t>(std::strlen(name), 31));
    }
    environment::EnvMoveToFreePlace(n); // not on the type's one default spot
    if (sv.environment_changed) sv.environment_changed();
    if (sv.post_to_windows) sv.post_to_windows(65, -4);
    return n;
}

// Hooks this code into object creation and the event texts. It must run before Multi Instruments
// are created, or they will not get these defaults.
void InstallProgramNames() {
    environment::EnvObjects().init_multi_instrument = MultiInstrumentDefaults;
    song::EventTexts().instrument_program_name = instrument_program_name;
}

} // namespace mizar::midifunctions
