#pragma once
// The link to librarian programs beside this one. Linked programs find each other as endpoints in
// the user's private runtime folder, greet with a record of the services they offer, and exchange
// small records with synchronous answers: the librarian names programs, takes the MIDI routed to
// the link and drives the sequencer by remote commands. Partners and their services are kept in
// a ring headed by this program's own record. GUI thread only.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/window_link.h"

namespace mizar::midifunctions {

// The 40-byte record of a linked program: ten little-endian words.
constexpr uint32_t kLinkMagic = 0x45524F53, kLinkVersion = 0x101, kLinkRecordBytes = 40;
constexpr uint32_t kLinkRegisteredAnswer = 0x51267, kLinkSequencerVersion = 516;
constexpr size_t kLinkMaxPartners = 32; // a partner repeating its hello cannot grow the ring forever
namespace linkcode {
constexpr uint32_t kScreenset = 0x35D9A, kRefresh = 0x35D9E, kSongLoaded = 0x35D9F, kOpenLibrarian = 0x35DA1,
                   kShowInstrument = 0x35DA2, kHello = 0x35DA3, kHelloBack = 0x35DA4, kGoodbye = 0x35DA5,
                   kNextInstrument = 0x35DA6, kNameQuery = 0x35DA7, kSendMidi = 0x35DA8, kMidiByte = 0x35DA9,
                   kInputByte = 0x35DAA, kAnswer = 0x35DAB, kRemoteFirst = 0xC843, kRemoteLast = 0xC860;
} // namespace linkcode

struct LinkRecord {
    uint32_t words[10] = {};
    uint32_t window() const { return words[3]; }
    uint32_t service(int k) const { return words[4 + k]; }
};

// What the link asks of the rest of the program (set at start-up; null: that part does nothing).
struct LinkHooks {
    void (*locate)(int32_t position, int32_t second) = nullptr;
    void (*stop)() = nullptr;
    void (*record)() = nullptr;
    void (*reset_controllers)() = nullptr;
    // MIDI bytes to a port (destination, second argument as the link names them).
    void (*send_bytes)(uint32_t destination, uint32_t second, const uint8_t* bytes, uint32_t count) = nullptr;
    bool (*output_open)(int port) = nullptr;
    std::string (*output_name)(int port) = nullptr;
    std::string (*input_name)(int port) = nullptr;
    void (*recall_screenset)(int number) = nullptr;
    void (*post_refresh)() = nullptr;
    void (*select_thru_instrument)(int32_t object) = nullptr;
    void (*play_sound)(int id) = nullptr;
    int (*input_byte)(int mode) = nullptr;
    std::string (*position_text)(int32_t position) = nullptr;
    // The active window's document folder and file name; false without one.
    bool (*active_document)(std::string* folder, std::string* name) = nullptr;
};
LinkHooks& LibrarianLinkHooks();

struct LinkState {
    bool enabled = false, started = false;
    LinkRecord own;
    std::vector<LinkRecord> ring; // the partners, front first
    uint32_t slots[6] = {};       // the partner window offering each service
    uint32_t midi_service = 0;
    int joins = 0, leaves = 0;
};
const LinkState& LibrarianLink();

// Starts the link (the preference may switch it off: then every message answers 0): opens this
// program's endpoint, greets every program that answers the probe. Answers the flag.
bool LinkStart(bool enabled);
void LinkStop();
// 0 when the link is off or the partner does not answer.
int32_t LinkSend(uint32_t window, uint32_t code, const void* data, uint32_t size);
int32_t LinkSendValue(uint32_t window, uint32_t code, uint32_t value);
int32_t LinkSendTriple(uint32_t window, uint32_t code, uint32_t a, uint32_t b, uint32_t c);
int32_t LinkSendOwnRecord(uint32_t window, uint32_t code);
// A record from a partner (or from any program: only ring partners may run remote commands).
int32_t LinkReceive(uint32_t sender, uint32_t code, const void* data, uint32_t size);
inline int32_t LinkAnswerRegistered() {
    return int32_t(kLinkRegisteredAnswer);
}
// The first non-zero answer of the partners in ring order; else the window of the last that
// answered 0; 0 when none is linked.
// Codes other than kShowInstrument send {a, b, c}: the text goes only in kShowInstrument's record.
int32_t QueryLinkedApplication(uint32_t code, uint32_t a, uint32_t b, const std::string& text,
                               uint32_t c = 0);

// What the sequencer tells its partners. A song was loaded. "Save used Sound Programs using
// PatchRoamer/Haven": the partners are asked for the active window's data, or with none linked the
// user hears that the link is not active (answers 0 then). " Open PatchHaven for Instrument":
// the librarian comes forward for the object's port and channel, which it must have.
constexpr uint32_t kLinkWindowCode = 0x564D3346; // 'VM3F'
int32_t LinkSongLoaded();
int32_t LinkOpenLibrarian();
int32_t LinkShowInstrument(int32_t object);
bool LinkHasPartner();
// Serves what partners have sent meanwhile (the idle loop); answers how many requests ran.
int LinkPoll();

// The start-up's names for LinkStart and LinkStop.
bool InitLibrarianLink(bool search);
void ReleaseLibrarianLink();
// The partner list is empty.
bool LibrarianLinkIsIdle();

// The data code under which the Internal object's "MateSync" destination sends MIDI bytes.
constexpr uint32_t kLinkMidiByteCode = 220585;
// Sends data to the linked partner; 0 while the link is off (no partner), else the partner's answer.
int LinkSendCopyData(void* window, uint32_t code, uint32_t size, const void* data);
// The partner's receiver while one is linked (null: none); the link is active with one.
using LinkPartner = int (*)(uint32_t code, uint32_t size, const void* data);
void SetLibrarianLinkPartner(LinkPartner partner);

// The partners' services by slot; slot 1 is the name provider. Null: no partner offers it.
constexpr int kLinkServiceSlots = 6, kLinkNameProviderSlot = 1;
void SetLinkServicePartner(int slot, LinkPartner partner);
LinkPartner LinkServicePartner(int slot);
// A partner in this program or a linked program offers the service.
bool LinkServiceOffered(int slot);
// Sends a record to the partner of a service slot (0 when none offers it). While the send is in
// progress the partner's answer record is copied over `data` (LinkAnswerInProgress), as the link
// answers a query.
int LinkSendToService(int slot, uint32_t code, uint32_t size, void* data);
// The partner's answer during a send in progress: copied over the sent record, cut to its size.
// False when no send is in progress.
bool LinkAnswerInProgress(const void* data, uint32_t size);

} // namespace mizar::midifunctions
