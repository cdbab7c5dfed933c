/*
 * Connects the port layer to the ALSA sequencer, or stands in with empty results when built
 * without the library. Opening a device creates a client with a port of its own and subscribes it
 * to the device's port. Incoming events are decoded to raw bytes on a reader thread and passed to
 * the deliver function; outgoing bytes are encoded into events and sent on the calling thread.
 * Closing an input stops and joins its reader before anything the reader uses is freed.
 */
#include "alsa_backend.h"

#include <unistd.h>

#include <atomic>
#include <thread>

#ifdef MIZAR_HAVE_ALSA
#include <alsa/asoundlib.h>
#include <poll.h>
#endif

namespace mizar::platform::detail {

#ifdef MIZAR_HAVE_ALSA

namespace {

constexpr const char* kSequencerDevice = "/dev/snd/seq";
constexpr long kCodecBuffer = 4096;

snd_seq_t* open_client(int mode) {
    // Checked first so that a missing or inaccessible device gives a plain null without asking the
    // library to open anything.
    if (::access(kSequencerDevice, R_OK | W_OK) != 0) return nullptr;
    snd_seq_t* seq = nullptr;
    if (snd_seq_open(&seq, "default", mode, 0) < 0) return nullptr;
    snd_seq_set_client_name(seq, "Mizar Obsidian");
    return seq;
}

} // namespace

std::vector<AlsaPortInfo> AlsaListPorts(bool inputs) {
    std::vector<AlsaPortInfo> out;
    snd_seq_t* seq = open_client(SND_SEQ_OPEN_DUPLEX);
    if (!seq) return out;
    int self = snd_seq_client_id(seq);
    // Both the direct and the subscription right are needed, since opening connects by
    // subscription.
    unsigned want = inputs ? (SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ)
                           : (SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE);
    snd_seq_client_info_t* ci;
    snd_seq_port_info_t* pi;
    snd_seq_client_info_alloca(&ci);
    snd_seq_port_info_alloca(&pi);
    snd_seq_client_info_set_client(ci, -1);
    while (snd_seq_query_next_client(seq, ci) >= 0) {
        int client = snd_seq_client_info_get_client(ci);
        if (client == self || client == SND_SEQ_CLIENT_SYSTEM) continue;
        snd_seq_port_info_set_client(pi, client);
        snd_seq_port_info_set_port(pi, -1);
        while (snd_seq_query_next_port(seq, pi) >= 0) {
            if ((snd_seq_port_info_get_capability(pi) & want) != want) continue;
            if (!(snd_seq_port_info_get_type(pi) & SND_SEQ_PORT_TYPE_MIDI_GENERIC)) continue;
            out.push_back({snd_seq_port_info_get_name(pi), client, snd_seq_port_info_get_port(pi)});
        }
    }
    snd_seq_close(seq);
    return out;
}

struct AlsaInput {
    snd_seq_t* seq = nullptr;
    snd_midi_event_t* codec = nullptr;
    int wake[2] = {-1, -1}; // a pipe that ends the reader's poll
    std::atomic<bool> quit{false};
    std::thread reader;
    AlsaDeliver deliver = nullptr;
    void* context = nullptr;
};

struct AlsaOutput {
    snd_seq_t* seq = nullptr;
    snd_midi_event_t* codec = nullptr;
    int port = -1;
};

namespace {

void read_loop(AlsaInput* in) {
    int n = snd_seq_poll_descriptors_count(in->seq, POLLIN);
    // One extra entry, after the sequencer's own descriptors, for the wake pipe.
    std::vector<pollfd> fds(size_t(n) + 1);
    snd_seq_poll_descriptors(in->seq, fds.data(), unsigned(n), POLLIN);
    fds[size_t(n)] = {in->wake[0], POLLIN, 0};
    uint8_t bytes[kCodecBuffer];
    while (!in->quit.load()) {
        // A timeout or an interrupted poll only leads back to the quit check.
        if (::poll(fds.data(), fds.size(), 1000) <= 0) continue;
        snd_seq_event_t* ev = nullptr;
        // The pending check fetches waiting events into the client's buffer, so the blocking input
        // call is made only when there is something to read.
        while (!in->quit.load() && snd_seq_event_input_pending(in->seq, 1) > 0 &&
               snd_seq_event_input(in->seq, &ev) >= 0 && ev) {
            // Negative for events with no MIDI byte form, which are skipped.
            long count = snd_midi_event_decode(in->codec, bytes, kCodecBuffer, ev);
            if (count > 0) in->deliver(in->context, bytes, size_t(count));
        }
    }
}

} // namespace

AlsaInput* AlsaOpenInput(const AlsaPortInfo& port, AlsaDeliver deliver, void* context) {
    snd_seq_t* seq = open_client(SND_SEQ_OPEN_INPUT);
    if (!seq) return nullptr;
    // The rights mirror the device's: its port is read from, so ours must be writable.
    int own = snd_seq_create_simple_port(seq, "in", SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE,
                                         SND_SEQ_PORT_TYPE_APPLICATION);
    auto* in = new AlsaInput;
    in->seq = seq;
    in->deliver = deliver;
    in->context = context;
    // The steps stop at the first failure, so codec is null unless it was made; no reader exists
    // yet, so there is no thread to join.
    if (own < 0 || snd_seq_connect_from(seq, own, port.client, port.port) < 0 ||
        snd_midi_event_new(kCodecBuffer, &in->codec) < 0 || ::pipe(in->wake) != 0) {
        if (in->codec) snd_midi_event_free(in->codec);
        snd_seq_close(seq);
        delete in;
        return nullptr;
    }
    snd_midi_event_no_status(in->codec, 1); // every message with its status byte
    // Started last, because the reader uses the fields set above.
    in->reader = std::thread(read_loop, in);
    return in;
}

void AlsaCloseInput(AlsaInput* in) {
    if (!in) return;
    // Set before the pipe write, so the woken reader finds it and leaves.
    in->quit.store(true);
    char b = 0;
    (void)!::write(in->wake[1], &b, 1);
    if (in->reader.joinable()) in->reader.join();
    ::close(in->wake[0]);
    ::close(in->wake[1]);
    snd_midi_event_free(in->codec);
    snd_seq_close(in->seq);
    delete in;
}

AlsaOutput* AlsaOpenOutput(const AlsaPortInfo& port) {
    snd_seq_t* seq = open_client(SND_SEQ_OPEN_OUTPUT);
    if (!seq) return nullptr;
    int own = snd_seq_create_simple_port(seq, "out", SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ,
                                         SND_SEQ_PORT_TYPE_APPLICATION);
    auto* out = new AlsaOutput;
    out->seq = seq;
    out->port = own;
    if (own < 0 || snd_seq_connect_to(seq, own, port.client, port.port) < 0 ||
        snd_midi_event_new(kCodecBuffer, &out->codec) < 0) {
        snd_seq_close(seq);
        delete out;
        return nullptr;
    }
    return out;
}

void AlsaSend(AlsaOutput* out, const uint8_t* bytes, size_t count) {
    if (!out) return;
    while (count > 0) {
        snd_seq_event_t ev;
        snd_seq_ev_clear(&ev);
        // Takes bytes up to the end of one event: 90 3C 40 90 3E 40 goes out as two events in two
        // rounds.
        long used = snd_midi_event_encode(out->codec, bytes, long(count), &ev);
        if (used <= 0) break;
        bytes += used;
        count -= size_t(used);
        if (ev.type == SND_SEQ_EVENT_NONE) continue; // the encoder needs more bytes
        snd_seq_ev_set_source(&ev, out->port);
        // Addressed to whatever is subscribed to our port, and sent at once, not through a queue.
        snd_seq_ev_set_subs(&ev);
        snd_seq_ev_set_direct(&ev);
        snd_seq_event_output_direct(out->seq, &ev);
    }
}

void AlsaCloseOutput(AlsaOutput* out) {
    if (!out) return;
    snd_midi_event_free(out->codec);
    snd_seq_close(out->seq);
    delete out;
}

#else // no ALSA at build time: no sequencer ports

// With an empty list no ALSA device is ever numbered, so the null opens below are not reached
// through the port layer.
std::vector<AlsaPortInfo> AlsaListPorts(bool) {
    return {};
}
struct AlsaInput {};
struct AlsaOutput {};
AlsaInput* AlsaOpenInput(const AlsaPortInfo&, AlsaDeliver, void*) {
    return nullptr;
}
void AlsaCloseInput(AlsaInput*) {}
AlsaOutput* AlsaOpenOutput(const AlsaPortInfo&) {
    return nullptr;
}
void AlsaSend(AlsaOutput*, const uint8_t*, size_t) {}
void AlsaCloseOutput(AlsaOutput*) {}

#endif

} // namespace mizar::platform::detail
