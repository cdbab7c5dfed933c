// A small librarian: links with the sequencer, offers the name provider and the MIDI service as
// asked, names every program it is asked about, logs the MIDI bytes it receives, and sends the
// records its standard input asks for. Each line it is given is answered by one line.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <poll.h>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/core/byteorder.h"
#include "platform/core/window_link.h"

namespace pl = mizar::platform;

namespace {

// One thread polls two inputs: requests from the link go to serve, and command lines from standard
// input go to run. The two share the globals without locks, and a record that arrives while run is
// sending can change them before the send returns. Partners are gathered from hellos and hello
// backs, and the first of them is the target of "send". The options must be read before the
// endpoint opens, since every hello carries them. The process ends on "quit" or when its input
// closes.
constexpr uint32_t kMagic = 0x45524F53, kRegistered = 0x51267;
constexpr uint32_t kHello = 0x35DA3, kHelloBack = 0x35DA4, kGoodbye = 0x35DA5, kNameQuery = 0x35DA7,
                   kMidiByte = 0x35DA9, kAnswer = 0x35DAB;

bool g_names = false, g_midi = false;
std::string g_name = "Librarian Piano";
std::vector<uint32_t> g_partners;
// Grows for the whole run: "bytes" prints the list without emptying it, unlike "heard".
std::vector<int> g_bytes;
// Filled by serve when an answer record arrives, and read by run once its send has returned.
std::vector<uint8_t> g_last_answer;
std::vector<std::string> g_heard; // the other records the sequencer sent: code, words, a text

// The record is a 16-byte head and six 4-byte slots, 40 bytes in all. A service is offered by
// putting our token in its slot: names in slot 1 at byte 20, MIDI in slot 5 at byte 36. A zero
// slot offers nothing.
std::vector<uint8_t> own_record() {
    std::vector<uint8_t> r(40, 0);
    const uint32_t self = pl::LinkEndpointToken();
    pl::put_le32(r.data(), kMagic);
    pl::put_le32(r.data() + 4, 0x101);
    pl::put_le32(r.data() + 12, self);
    if (g_names) pl::put_le32(r.data() + 16 + 4, self);
    if (g_midi) pl::put_le32(r.data() + 16 + 20, self);
    return r;
}

// What is returned here becomes the result of the sender's LinkEndpointSend.
int32_t serve(const pl::LinkRequest& q) {
    if (q.kind == pl::LinkKind::Probe) return int32_t(kRegistered);
    switch (q.code) {
    case kHello: {
        g_partners.push_back(q.sender);
        const std::vector<uint8_t> r = own_record();
        pl::LinkEndpointSend(q.sender, pl::LinkKind::CopyData, kHelloBack, r.data(), uint32_t(r.size()));
        return 0;
    }
    case kHelloBack:
        g_partners.push_back(q.sender);
        return 0;
    case kGoodbye:
        g_partners.clear();
        return 0;
    case kNameQuery: {
        if (!q.data || q.size < 162) return 0;
        // The answer is the query itself with the name filled in: its length in byte 2 and its
        // text from byte 3. "Librarian Piano" puts 15 there and fills bytes 3 to 17, and the rest
        // goes back as it came.
        std::vector<uint8_t> a(q.data, q.data + q.size);
        a[2] = uint8_t(g_name.size());
        std::memcpy(a.data() + 3, g_name.data(), g_name.size());
        pl::LinkEndpointSend(q.sender, pl::LinkKind::CopyData, kAnswer, a.data(), uint32_t(a.size()));
        return 1;
    }
    case kMidiByte:
        if (q.data && q.size >= 4) g_bytes.push_back(int(pl::le32(q.data)));
        return 0;
    case kAnswer:
        g_last_answer.assign(q.data, q.data + q.size);
        return 0;
    default: {
        // Heard as sent: hexadecimal code, then the first three words, then the text behind
        // them; a request to come forward (0x35DA2) is answered by our token, as a raised window.
        char line[64];
        std::snprintf(line, sizeof line, "0x%X", q.code);
        std::string heard = line;
        // 0x35DA2 has its text at byte 8, so a third word would print letters as a number. Shorter
        // records print just the words they hold: 8 bytes give two.
        const uint32_t words = q.code == 0x35DA2 ? 2 : 3;
        for (uint32_t k = 0; k < words && q.data && q.size >= 4 * (k + 1); ++k)
            heard += " " + std::to_string(pl::le32(q.data + 4 * k));
        if (q.data && q.size > 8 && q.code == 0x35DA2)
            heard += " " + std::string(reinterpret_cast<const char*>(q.data + 8),
                                       strnlen(reinterpret_cast<const char*>(q.data + 8), q.size - 8));
        g_heard.push_back(heard);
        return q.code == 0x35DA2 ? int32_t(pl::LinkEndpointToken()) : 0;
    }
    }
}

uint32_t number(const std::string& s) {
    // Base 0 takes the notation from the text: "0xC852" is hexadecimal, "983040" decimal. A word
    // that is no number gives 0.
    return uint32_t(std::strtoul(s.c_str(), nullptr, 0));
}

// One command line; answers one line.
std::string run(const std::string& line) {
    std::istringstream in(line);
    std::string cmd;
    in >> cmd;
    if (cmd == "hello") {
        int greeted = 0;
        // Each peer is probed first, and only one that answers as registered gets the hello. It
        // isn't added to the partners here, as its hello back does that in serve.
        for (pl::LinkToken t : pl::LinkEndpointPeers())
            if (pl::LinkEndpointSend(t, pl::LinkKind::Probe, 0, nullptr, 0) == int32_t(kRegistered)) {
                const std::vector<uint8_t> r = own_record();
                pl::LinkEndpointSend(t, pl::LinkKind::CopyData, kHello, r.data(), uint32_t(r.size()));
                ++greeted;
            }
        return "greeted " + std::to_string(greeted);
    }
    if (cmd == "goodbye") {
        const std::vector<uint8_t> r = own_record();
        for (uint32_t p : g_partners)
            pl::LinkEndpointSend(p, pl::LinkKind::CopyData, kGoodbye, r.data(), uint32_t(r.size()));
        // With the list empty, a second goodbye reaches nobody.
        g_partners.clear();
        return "left";
    }
    if (cmd == "partners") return "partners " + std::to_string(g_partners.size());
    if (cmd == "heard") {
        std::string out = "heard";
        for (const std::string& h : g_heard)
            out += " | " + h;
        // Each "heard" shows only what came since the last one, so a test can check one step at a
        // time.
        g_heard.clear();
        return out;
    }
    if (cmd == "bytes") {
        std::string out = "bytes";
        for (int b : g_bytes)
            out += " " + std::to_string(b);
        return out;
    }
    if (cmd == "send") {
        // send <code> [words...] [text]: to the first partner; the answer and any answer record.
        std::string code_text;
        in >> code_text;
        // Numbers are packed as 4-byte words and texts with a closing zero, in the order given: 2
        // 4 "Strings makes 4 + 4 + 8 = 16 bytes.
        std::vector<uint8_t> rec;
        std::string w;
        while (in >> w) {
            // Only an opening quote marks a text. Words are split at spaces, so a text can't
            // contain one.
            if (w[0] == '"') {
                const std::string text = w.substr(1);
                rec.insert(rec.end(), text.begin(), text.end());
                rec.push_back(0);
                continue;
            }
            uint8_t b[4];
            pl::put_le32(b, number(w));
            rec.insert(rec.end(), b, b + 4);
        }
        // Emptied before sending, so that the text of an earlier command can't appear in this
        // answer.
        g_last_answer.clear();
        // Without a partner the first peer is addressed, which lets a librarian that isn't linked
        // send as a stranger.
        const uint32_t to = g_partners.empty()
                                ? (pl::LinkEndpointPeers().empty() ? 0 : pl::LinkEndpointPeers()[0])
                                : g_partners[0];
        const int32_t r = pl::LinkEndpointSend(to, pl::LinkKind::CopyData, number(code_text),
                                               rec.empty() ? nullptr : rec.data(), uint32_t(rec.size()));
        std::string text;
        // The text begins behind the first four bytes and ends at a zero or at the record's end. A
        // record of four bytes or fewer has none.
        if (g_last_answer.size() > 4)
            text.assign(
                reinterpret_cast<const char*>(g_last_answer.data() + 4),
                strnlen(reinterpret_cast<const char*>(g_last_answer.data() + 4), g_last_answer.size() - 4));
        return "answer " + std::to_string(r) + " " + text;
    }
    return "unknown";
}

} // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--names") g_names = true;
        if (a == "--midi") g_midi = true;
        if (a == "--name" && i + 1 < argc) g_name = argv[++i];
    }
    // The server is set before the endpoint opens, so the first request already finds serve in
    // place.
    pl::LinkEndpointSetServer(serve);
    if (!pl::LinkEndpointOpen()) return 2;
    // Printed only once the endpoint is open, so whoever reads the token can reach us. endl
    // flushes, as output to a pipe would otherwise stay in the buffer.
    std::cout << "ready " << pl::LinkEndpointToken() << std::endl;
    std::string pending;
    for (;;) {
        pollfd pf[2] = {{0, POLLIN, 0}, {pl::LinkEndpointFd(), POLLIN, 0}};
        if (::poll(pf, 2, 1000) < 0) break;
        if (pf[1].revents & POLLIN) pl::LinkEndpointPoll(0);
        // A hang-up counts as input too: the read then returns 0 and the loop ends instead of
        // spinning.
        if (pf[0].revents & (POLLIN | POLLHUP)) {
            char buf[512];
            const ssize_t n = ::read(0, buf, sizeof buf);
            if (n <= 0) break;
            pending.append(buf, size_t(n));
            size_t nl;
            // One read can bring several lines or part of one. Whole lines are run in order and
            // the unfinished rest waits in pending.
            while ((nl = pending.find('\n')) != std::string::npos) {
                const std::string line = pending.substr(0, nl);
                pending.erase(0, nl + 1);
                if (line == "quit") {
                    pl::LinkEndpointClose();
                    return 0;
                }
                std::cout << run(line) << std::endl;
            }
        }
    }
    pl::LinkEndpointClose();
    return 0;
}
