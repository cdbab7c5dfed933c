/*
 * Exchanges messages with partner programs, so that they can query and control this one and take
 * requests from it. LinkStart opens the endpoint and greets the peers that answer a probe; their
 * replies enter the ring of partners. Incoming messages pass through serve to LinkReceive, which
 * handles greetings and answers itself, turns away unknown senders, and passes remote commands to
 * remote. Outgoing requests go through LinkSend, and LinkSendToService lends a buffer that the
 * partner's answer fills while the request is still running. Everything shares the single Link
 * object.
 */
#include "midifunctions/librarian_link.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>

#include "app/platform/alert.h"
#include "environment/env_objects.h"
#include "midifunctions/program_names.h"
#include "platform/core/byteorder.h"
#include "song/layout.h"
#include "song/model_state.h"

namespace mizar::midifunctions {
namespace {

namespace lc = linkcode;
namespace eo = environment::envobj;

constexpr uint32_t kHeaderBytes = 2032; // the song header a partner may read
constexpr uint32_t kAnswerPositionBytes = 24, kAnswerDocumentBytes = 520, kAnswerPortBytes = 36;
constexpr uint32_t kTextOffset = 8, kNextInstrumentBytes = 164;
constexpr int kSoundLinked = 128;
constexpr uint32_t kProbeMs = 200;

// in_progress points to the caller's buffer for the request now running and is null otherwise.
// Hooks, services and the in-process partner sit outside LinkState, so the reset in LinkStart
// leaves them alone.
struct Link {
    LinkState s;
    LinkHooks hooks;
    std::atomic<LinkPartner> partner{nullptr}; // an in-process partner (tests, benchmarks)
    LinkPartner services[kLinkServiceSlots] = {};
    void* in_progress = nullptr;
    uint32_t in_progress_size = 0;
    std::vector<int32_t> used; // objects still to offer as the next used instrument
};
Link& link() {
    static Link l;
    return l;
}

song::SongArena* S() {
    return song::CurrentSong();
}

// A word of a received record; a record too short for it reads as 0.
uint32_t word_of(const void* data, uint32_t size, uint32_t index) {
    if (!data || size < 4 * (index + 1)) return 0;
    return platform::le32(static_cast<const uint8_t*>(data) + 4 * index);
}

bool in_ring(uint32_t window) {
    if (window == 0) return false;
    for (const LinkRecord& r : link().s.ring)
        if (r.window() == window) return true;
    return false;
}

// Runs after every change to the ring. The ring has its newest record first, so MIDI goes to the
// most recent partner that has the required version and offers service 5.
void services_changed() {
    LinkState& s = link().s;
    s.midi_service = 0;
    for (const LinkRecord& r : s.ring)
        if (r.words[1] >= kLinkVersion && r.service(5) != 0) {
            s.midi_service = r.service(5);
            break;
        }
    if (link().hooks.play_sound) link().hooks.play_sound(kSoundLinked);
    // The used-instrument enumeration starts over: every object a track launches.
    link().used.clear();
    // Object numbers advance by 4. The list holds numbers rather than addresses, and
    // next_used_instrument looks each one up again when it is offered.
    if (song::SongArena* a = S())
        for (int32_t n = 0; n < 4096; n += 4)
            if (const song::Addr o = environment::EnvObjectOfSong(a, n)) {
                const uint8_t* p = a->ptr(o);
                const int type = p[eo::kType];
                if (type == 0 || type == 5 || type == 18 || type == 21) link().used.push_back(n);
            }
    if (link().hooks.post_refresh) link().hooks.post_refresh();
}

// A record needs the magic word and a nonzero window. Missing words of a short record read as 0,
// so an incomplete record without a window is refused as well.
void add_record(const void* data, uint32_t size) {
    LinkState& s = link().s;
    LinkRecord r;
    for (uint32_t i = 0; i < 10; ++i)
        r.words[i] = word_of(data, size, i);
    if (r.words[0] != kLinkMagic || r.window() == 0) return;
    r.words[2] = 0; // a local pointer of the sender
    // The ring keeps its newest partners: a program greeting again and again cannot fill memory.
    if (s.ring.size() >= kLinkMaxPartners) s.ring.pop_back();
    s.ring.insert(s.ring.begin(), r);
    // A service slot belongs to the first partner that offers it; later partners fill only empty
    // slots.
    for (int k = 0; k < kLinkServiceSlots; ++k)
        if (r.service(k) != 0 && s.slots[k] == 0) s.slots[k] = r.service(k);
    ++s.joins;
    services_changed();
}

void remove_record(uint32_t window) {
    LinkState& s = link().s;
    auto it =
        std::find_if(s.ring.begin(), s.ring.end(), [&](const LinkRecord& r) { return r.window() == window; });
    if (it == s.ring.end()) return;
    // Copied before the erase, because the service windows are still needed to release the slots.
    // A released slot stays empty until another greeting fills it.
    const LinkRecord gone = *it;
    s.ring.erase(it);
    for (int k = 0; k < kLinkServiceSlots; ++k)
        if (s.slots[k] != 0 && s.slots[k] == gone.service(k)) s.slots[k] = 0;
    ++s.leaves;
    services_changed();
}

// The answer of a command goes back to its sender before the command's result.
void answer(uint32_t sender, const void* data, uint32_t size) {
    LinkSend(sender, lc::kAnswer, data, size);
}

// Returns the object number, or 0 if no instrument has this port and channel. Number 0 is
// therefore left out of the search.
int32_t find_instrument(int port, int channel) {
    song::SongArena* a = S();
    if (!a) return 0;
    for (int32_t n = 4; n < 4096; n += 4) {
        const song::Addr o = environment::EnvObjectOfSong(a, n);
        if (!o) continue;
        const uint8_t* p = a->ptr(o);
        if (p[eo::kType] != environment::kEnvTypeInstrument) continue;
        if (p[eo::kPort] == uint8_t(port) && int8_t(p[eo::kChannel]) == int8_t(channel)) return n;
    }
    return 0;
}

// Takes objects from the front of the list until one has a program address. Each is removed before
// it is examined, so objects that are gone or unsuitable are not offered again. Returns 1 with the
// record filled, or 0 when the list is used up.
int32_t next_used_instrument(void* data, uint32_t size) {
    if (!S() || !data || size < kNextInstrumentBytes) return 0;
    while (!link().used.empty()) {
        const int32_t n = link().used.front();
        link().used.erase(link().used.begin());
        ProgramAddress address;
        const song::Addr o = environment::EnvObjectOfSong(S(), n);
        if (!o) continue;
        const uint16_t word = platform::le16(S()->ptr(o) + names::kProgramWord);
        if (!InstrumentProgramAddress(&address, n, word)) continue;
        auto* r = static_cast<uint8_t*>(data);
        std::memset(r, 0, kNextInstrumentBytes);
        platform::put_le16(r, uint16_t(word & 0x7F));
        BuildProgramSelectDescription(r + 82, n, word);
        // Ports count from 1 in this program but from 0 in the record, so port 3 is sent as 2.
        r[162] = uint8_t(address.port - 1);
        r[163] = uint8_t(address.channel);
        return 1;
    }
    return 0;
}

// The first switch holds commands that also work without a song, and the second those that need
// one. Text and names go back through `answer`, while the return value carries numbers. Unknown
// commands and missing hooks give 0.
int32_t remote(uint32_t sender, uint32_t code, const void* data, uint32_t size) {
    LinkHooks& h = link().hooks;
    const uint32_t a = word_of(data, size, 0), b = word_of(data, size, 1);
    song::SongArena* s = S();
    switch (code) {
    case 0xC852:
        return int32_t(kLinkSequencerVersion);
    case 0xC849: {
        char out[kAnswerPositionBytes] = {};
        std::string text = "No Song";
        // A position of 0x7F000000 or more stands for the current song position.
        if (s && h.position_text)
            text = h.position_text(a >= 0x7F000000u ? int32_t(song::HeaderU32(s, song::hdr::kSongPosition))
                                                    : int32_t(a));
        // At most 19 characters are copied behind the first four bytes, which leaves the last of
        // the 24 bytes zero as terminator.
        std::memcpy(out + 4, text.data(), std::min(text.size(), sizeof out - 5));
        answer(sender, out, sizeof out);
        return 0;
    }
    case 0xC853: {
        std::string folder, name;
        if (!h.active_document || !h.active_document(&folder, &name)) return 0;
        std::vector<uint8_t> out(kAnswerDocumentBytes, 0);
        // Folder and name have 260 bytes each, and 259 characters at most leave room for the zero.
        std::memcpy(out.data(), folder.data(), std::min<size_t>(folder.size(), 259));
        std::memcpy(out.data() + 260, name.data(), std::min<size_t>(name.size(), 259));
        answer(sender, out.data(), uint32_t(out.size()));
        return 0;
    }
    case 0xC85E:
    case 0xC85F: {
        char out[kAnswerPortBytes] = {};
        const auto f = code == 0xC85E ? h.output_name : h.input_name;
        const std::string name = f ? f(code == 0xC85E ? int(a) + 1 : int(a) - 1) : std::string();
        std::memcpy(out + 4, name.data(), std::min<size_t>(name.size(), 31));
        answer(sender, out, sizeof out);
        return 0;
    }
    default:
        break;
    }
    if (!s) return 0;
    switch (code) {
    case 0xC844:
        s->data()[230] = 1;
        return 0;
    case 0xC846:
        if (h.stop) h.stop();
        return 0;
    case 0xC847:
        if (h.record) h.record();
        return 0;
    case 0xC84B:
    case 0xC84F: {
        int32_t n = find_instrument(int(a) + 1, int(b));
        // If the exact port has no instrument, the low six bits are cleared and the search
        // repeated: a = 66 looks for port 67 and then for port 64. 0xC84F does neither this nor
        // the selecting below; it only reports.
        if (!n && code == 0xC84B) n = find_instrument(int((a + 1) & 0xC0), int(b));
        if (n && code == 0xC84B && h.select_thru_instrument) {
            h.select_thru_instrument(n);
            if (h.post_refresh) h.post_refresh();
        }
        return n;
    }
    case 0xC84C:
        if (h.reset_controllers) h.reset_controllers();
        return 0;
    case 0xC84D:
        if (h.locate) h.locate(int32_t(a), int32_t(b));
        return 0;
    case 0xC84E:
        return h.output_open && h.output_open(int(a)) ? 1 : 0;
    case 0xC850:
        if (h.select_thru_instrument) h.select_thru_instrument(int32_t(a));
        if (h.post_refresh) h.post_refresh();
        return 0;
    case 0xC851: {
        // The name is the record's text from offset 8, ended within the record.
        std::string name;
        if (data && size > kTextOffset) {
            const char* t = static_cast<const char*>(data) + kTextOffset;
            name.assign(t, strnlen(t, size - kTextOffset));
        }
        if (h.play_sound) h.play_sound(kSoundLinked);
        const int32_t n = CreateInstrumentObject(int(a) + 1, int(b), name.c_str());
        if (n > 0 && h.select_thru_instrument) h.select_thru_instrument(n);
        return n;
    }
    case 0xC85A:
        return 1; // a song is open (never an address)
    case 0xC85B:
    case 0xC85C:
    case 0xC85D: {
        // Reads stay inside the header a partner may see.
        const uint32_t width = code == 0xC85B ? 1 : code == 0xC85C ? 2 : 4;
        // For four bytes the last permitted offset is 2028. Comparing against the limit minus the
        // width, instead of adding to `a`, avoids overflow with very large offsets.
        if (a > kHeaderBytes - width) return 0;
        const uint8_t* p = s->data() + a;
        // One-byte and two-byte values are sign-extended, so a byte of 0xFF comes back as -1.
        return code == 0xC85B   ? int32_t(int8_t(*p))
               : code == 0xC85C ? int32_t(platform::le16s(p))
                                : int32_t(platform::le32(p));
    }
    default:
        return 0;
    }
}

int32_t serve(const platform::LinkRequest& r) {
    // A probe is answered before any greeting, so the prober need not be in the ring.
    if (r.kind == platform::LinkKind::Probe) return link().s.enabled ? LinkAnswerRegistered() : 0;
    return LinkReceive(r.sender, r.code, r.data, r.size);
}

} // namespace

LinkHooks& LibrarianLinkHooks() {
    return link().hooks;
}

const LinkState& LibrarianLink() {
    return link().s;
}

// Returns true when the endpoint is open, even if no partner was found. A failed open also clears
// `enabled`, which makes the later send and receive calls return 0.
bool LinkStart(bool enabled) {
    LinkState& s = link().s;
    s = LinkState{};
    s.enabled = enabled;
    if (!enabled) return false;
    // Set before the endpoint opens, so that a request arriving at once already finds its handler.
    platform::LinkEndpointSetServer(serve);
    if (!platform::LinkEndpointIsOpen() && !platform::LinkEndpointOpen()) {
        s.enabled = false;
        return false;
    }
    s.started = true;
    const uint32_t self = platform::LinkEndpointToken();
    s.own.words[0] = kLinkMagic;
    s.own.words[1] = kLinkVersion;
    // The endpoint's token stands in for window and services alike, so partners reach this program
    // under one address.
    for (uint32_t w : {3u, 4u, 6u, 7u, 8u})
        s.own.words[w] = self;
    for (platform::LinkToken peer : platform::LinkEndpointPeers())
        // A short probe: a busy program must not hold up the start.
        if (platform::LinkEndpointSend(peer, platform::LinkKind::Probe, 0, nullptr, 0, kProbeMs) ==
            int32_t(kLinkRegisteredAnswer))
            LinkSendOwnRecord(peer, lc::kHello);
    return true;
}

void LinkStop() {
    LinkState& s = link().s;
    if (s.started) {
        // The goodbyes loop over a copy, so a change to the ring while they are being sent cannot
        // invalidate the iteration. They must go out before `enabled` is cleared, since LinkSend
        // refuses to send afterwards.
        const std::vector<LinkRecord> ring = s.ring;
        for (const LinkRecord& r : ring) {
            if (r.words[0] != kLinkMagic) break;
            LinkSendOwnRecord(r.window(), lc::kGoodbye);
        }
    }
    s.ring.clear();
    std::fill(std::begin(s.slots), std::end(s.slots), 0u);
    s.midi_service = 0;
    s.started = false;
    s.enabled = false;
    platform::LinkEndpointClose();
}

// Returns 0 when the link is disabled or the window is 0, which cannot be told apart from a
// partner that answered 0.
int32_t LinkSend(uint32_t window, uint32_t code, const void* data, uint32_t size) {
    Link& l = link();
    if (!l.s.enabled || window == 0) return 0;
    return platform::LinkEndpointSend(window, platform::LinkKind::CopyData, code, data, size);
}

int32_t LinkSendValue(uint32_t window, uint32_t code, uint32_t value) {
    uint8_t v[4];
    platform::put_le32(v, value);
    return LinkSend(window, code, v, sizeof v);
}

// The three values travel as twelve bytes in little-endian order, whatever the byte order of the
// machine.
int32_t LinkSendTriple(uint32_t window, uint32_t code, uint32_t a, uint32_t b, uint32_t c) {
    uint8_t r[12];
    platform::put_le32(r, a);
    platform::put_le32(r + 4, b);
    platform::put_le32(r + 8, c);
    return LinkSend(window, code, r, sizeof r);
}

int32_t LinkSendOwnRecord(uint32_t window, uint32_t code) {
    uint8_t r[kLinkRecordBytes];
    for (uint32_t i = 0; i < 10; ++i)
        platform::put_le32(r + 4 * i, link().s.own.words[i]);
    return LinkSend(window, code, r, sizeof r);
}

// Greetings, goodbyes and answers are accepted from any sender, because a new partner is not in
// the ring yet. The sender of a hello with the right magic word gets this program's record back; a
// kHelloBack gets no reply, which ends the exchange.
int32_t LinkReceive(uint32_t sender, uint32_t code, const void* data, uint32_t size) {
    Link& l = link();
    if (!l.s.enabled) return 0;
    switch (code) {
    case lc::kHello:
        add_record(data, size);
        if (word_of(data, size, 0) == kLinkMagic) LinkSendOwnRecord(sender, lc::kHelloBack);
        return 0;
    case lc::kHelloBack:
        add_record(data, size);
        return 0;
    case lc::kGoodbye:
        remove_record(word_of(data, size, 3));
        return 0;
    case lc::kAnswer:
        // Copies no more than the waiting buffer holds. Without a request in progress the answer
        // is dropped.
        if (l.in_progress && data) std::memcpy(l.in_progress, data, std::min(size, l.in_progress_size));
        return 0;
    default:
        break;
    }
    // Everything else acts on this program: only linked partners may ask for it.
    if (!in_ring(sender)) return 0;
    switch (code) {
    case lc::kNextInstrument: {
        // The record is filled here and goes back as the answer.
        std::vector<uint8_t> r(kNextInstrumentBytes, 0);
        const int32_t found = next_used_instrument(r.data(), uint32_t(r.size()));
        if (found) answer(sender, r.data(), uint32_t(r.size()));
        return found;
    }
    case lc::kSendMidi: {
        // The first eight bytes are two header words and the MIDI bytes follow, so anything
        // shorter is refused.
        if (!data || size < 8) return 0;
        uint32_t destination = word_of(data, size, 0);
        if ((destination >> 16) == 0x7FEF) ++destination;
        if (l.hooks.send_bytes)
            l.hooks.send_bytes(destination, word_of(data, size, 1), static_cast<const uint8_t*>(data) + 8,
                               size - 8);
        return 0;
    }
    case lc::kScreenset:
        if (S() && l.hooks.recall_screenset) l.hooks.recall_screenset(int(word_of(data, size, 0)));
        return 0;
    case lc::kRefresh:
        if (S() && l.hooks.post_refresh) l.hooks.post_refresh();
        return 0;
    case lc::kInputByte: {
        const uint32_t a = word_of(data, size, 0);
        if (!l.hooks.input_byte) return -1;
        // For 4711 the hook is called but its result is discarded and -1 returned. Any other value
        // calls the hook with 1 and returns its result.
        return a == 4711 ? (l.hooks.input_byte(4711), -1) : l.hooks.input_byte(1);
    }
    default:
        break;
    }
    if (code >= lc::kRemoteFirst && code <= lc::kRemoteLast) return remote(sender, code, data, size);
    return 0;
}

// Every partner gets the message, even after one has answered. The result is the first nonzero
// answer, otherwise the window of the last partner that returned 0, and 0 when the ring is empty.
int32_t QueryLinkedApplication(uint32_t code, uint32_t a, uint32_t b, const std::string& text, uint32_t c) {
    Link& l = link();
    int32_t kept = 0;
    uint32_t silent = 0;
    const std::vector<LinkRecord> ring = l.s.ring;
    for (const LinkRecord& r : ring) {
        int32_t result = 0;
        if (code == lc::kShowInstrument) {
            uint8_t rec[108] = {};
            platform::put_le32(rec, a);
            platform::put_le32(rec + 4, b);
            // The text starts at byte 8 and takes at most 99 bytes, so byte 107 stays zero and
            // ends it.
            std::memcpy(rec + 8, text.data(), std::min<size_t>(text.size(), 99));
            result = LinkSend(r.window(), code, rec, sizeof rec);
        } else {
            // The text goes by value: an address means nothing to another program.
            result = LinkSendTriple(r.window(), code, a, b, c);
        }
        if (result == 0)
            silent = r.window();
        else if (kept == 0)
            kept = result;
    }
    return kept ? kept : int32_t(silent);
}

bool LinkHasPartner() {
    const Link& l = link();
    return l.s.enabled && l.s.started && !l.s.ring.empty();
}

namespace {

constexpr const char* kAlertNotActive = "[3][Matesync not active.|Please start PatchHaven/Roamer.][OK]";
constexpr const char* kAlertNoPortChannel =
    "[1][Please select MIDI|Instrument with Port and|Channel setting][Cancel]";

// Our window and record are the endpoint's token: an address means nothing to another program.
int32_t tell_partners(uint32_t code) {
    const uint32_t own = link().s.own.window();
    return QueryLinkedApplication(code, own, kLinkWindowCode, std::string(), own);
}

} // namespace

int32_t LinkSongLoaded() {
    return LinkHasPartner() ? tell_partners(lc::kSongLoaded) : 0;
}

// A missing partner brings up an alert here, while LinkSongLoaded just returns 0.
int32_t LinkOpenLibrarian() {
    if (!LinkHasPartner()) {
        app::ShowAlert(3, kAlertNotActive);
        return 0;
    }
    return tell_partners(lc::kOpenLibrarian);
}

// The instrument is checked before the partner, so a missing port or channel is reported even when
// nobody is linked.
int32_t LinkShowInstrument(int32_t object) {
    ProgramAddress at;
    if (!InstrumentProgramAddress(&at, object, 0) || at.port == 0 || at.channel < 0) {
        app::ShowAlert(1, kAlertNoPortChannel);
        return 0;
    }
    if (!LinkHasPartner()) return 0;
    std::string name = InstrumentDisplayName(object);
    // One leading space and all trailing spaces are removed: " Piano  " is sent as "Piano".
    if (!name.empty() && name[0] == ' ') name.erase(0, 1);
    while (!name.empty() && name.back() == ' ')
        name.pop_back();
    return QueryLinkedApplication(lc::kShowInstrument, uint32_t(at.port - 1), uint32_t(at.channel), name);
}

int LinkPoll() {
    return link().s.enabled ? platform::LinkEndpointPoll(0) : 0;
}

bool InitLibrarianLink(bool search) {
    return LinkStart(search);
}

void ReleaseLibrarianLink() {
    LinkStop();
}

// An in-process partner counts as well, so an empty ring alone does not mean idle.
bool LibrarianLinkIsIdle() {
    return link().s.ring.empty() && !link().partner.load();
}

// An in-process partner takes every code and shuts out the ring. Without one, only the MIDI code
// is forwarded, to the window chosen in services_changed, and other codes return 0.
int LinkSendCopyData(void*, uint32_t code, uint32_t size, const void* data) {
    if (LinkPartner p = link().partner.load()) return p(code, size, data);
    // MIDI routed to the link goes to the partner that takes it.
    if (code == kLinkMidiByteCode)
        return link().s.midi_service ? LinkSend(link().s.midi_service, code, data, size) : 0;
    return 0;
}

void SetLibrarianLinkPartner(LinkPartner partner) {
    link().partner.store(partner);
}

void SetLinkServicePartner(int slot, LinkPartner partner) {
    if (slot >= 0 && slot < kLinkServiceSlots) link().services[slot] = partner;
}

LinkPartner LinkServicePartner(int slot) {
    return slot >= 0 && slot < kLinkServiceSlots ? link().services[slot] : nullptr;
}

// A slot counts as offered through an in-process partner or a linked program. A slot number out of
// range gives false.
bool LinkServiceOffered(int slot) {
    return LinkServicePartner(slot) || (slot >= 0 && slot < kLinkServiceSlots && link().s.slots[slot] != 0);
}

// An in-process partner goes before a linked program for the same slot. Returns 0 when nobody
// offers the service.
int LinkSendToService(int slot, uint32_t code, uint32_t size, void* data) {
    if (!LinkServiceOffered(slot)) return 0;
    Link& l = link();
    // The outer buffer is saved and put back, so a request made while another is running does not
    // take over its answer. The new buffer must be set before the send, because the answer arrives
    // before the send returns.
    void* outer = l.in_progress;
    const uint32_t outer_size = l.in_progress_size;
    l.in_progress = data;
    l.in_progress_size = size;
    LinkPartner p = LinkServicePartner(slot);
    const int result = p ? p(code, size, data) : LinkSend(l.s.slots[slot], code, data, size);
    l.in_progress = outer;
    l.in_progress_size = outer_size;
    return result;
}

// Lets an in-process partner answer without a message. An answer longer than the buffer is cut,
// and false means that no request was waiting or no data was given.
bool LinkAnswerInProgress(const void* data, uint32_t size) {
    Link& l = link();
    if (!l.in_progress || !data) return false;
    std::memcpy(l.in_progress, data, size < l.in_progress_size ? size : l.in_progress_size);
    return true;
}

} // namespace mizar::midifunctions
