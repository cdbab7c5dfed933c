// Requests to the Portix interface and its replies. Each request empties the monitor first so
// that only an answer to it can match; a reply that never comes leaves the settings as they are.
#include "midiengine/portix.h"

#include <cstring>
#include <vector>

#include "app/platform/alert.h"
#include "midiengine/engine_clock.h"
#include "midiengine/midi_input.h"
#include "midiengine/vs_link.h"
#include "platform/core/clock.h"

namespace mizar::midi {

namespace {

// Exchanges SysEx with one device and keeps what it learns in g_settings, which callers reach
// through Portix(). PortixOpen asks for the version and then reads three parameters back;
// PortixSettingChanged goes the other way and sends the settings out. Questions pass through Ask,
// which polls the monitor until g_reply starts with the expected bytes or the time is up, while
// writes wait for nothing. The port must be set first, because Send takes it from g_settings.
constexpr const char* kAlertJamSync =
    "[1][Please note that Jam Sync|is enabled. In this case|Timecode jumps will be|completely ignored.][OK]";

PortixSettings g_settings;
PortixHooks g_hooks;
std::vector<uint8_t> g_reply; // the SysEx being read from the monitor, F0 first

void Collect(const uint8_t* bytes, int count) {
    // A reply may arrive in several pieces, so they are appended. A piece beginning with F0 opens
    // a new message and discards the old bytes, which keeps F0 at the front, where Ask compares.
    if (count > 0 && bytes[0] == 0xF0) g_reply.clear();
    if (g_reply.size() + size_t(count) > 512) return;
    g_reply.insert(g_reply.end(), bytes, bytes + count);
}

void DrainMonitor() {
    while (SysExMonitorTakeFor(Collect, -1)) {
    }
}

void Idle() {
    if (g_hooks.idle)
        g_hooks.idle();
    else
        platform::SleepMicroseconds(1000);
}

void Send(const std::vector<uint8_t>& bytes) {
    MidiSendBytes(0, uint32_t(g_settings.port), 0, bytes.data(), bytes.size());
}

std::vector<uint8_t> Head(const uint8_t (&maker)[3]) {
    return {0xF0, maker[0], maker[1], maker[2]};
}

// Sends the request and waits for a reply that starts with `pattern` and carries `extra` bytes
// after it; those bytes go to `out`.
bool Ask(const std::vector<uint8_t>& request, const std::vector<uint8_t>& pattern, size_t extra, uint32_t ms,
         uint8_t* out) {
    DrainMonitor();
    g_reply.clear();
    Send(request);
    uint64_t deadline = MicrosecondClock() + uint64_t(ms) * 1000;
    for (;;) {
        // Read before the deadline is tested, so an answer that came during the last idle still
        // counts, and even a wait of 0 ms gets one look.
        DrainMonitor();
        if (g_reply.size() >= pattern.size() + extra &&
            std::memcmp(g_reply.data(), pattern.data(), pattern.size()) == 0) {
            // Copied before the idles below, because the drain after them can start a new message
            // in g_reply. On a time-out `out` is not written.
            std::memcpy(out, g_reply.data() + pattern.size(), extra);
            Idle(); // the rest of the reply is let through
            Idle();
            DrainMonitor();
            return true;
        }
        if (MicrosecondClock() >= deadline) return false;
        Idle();
    }
}

int VitcNumber(int line) {
    if (line < 5) return 0;
    return line == 5 ? 127 : line;
}

} // namespace

PortixSettings& Portix() {
    return g_settings;
}
PortixHooks& PortixHookSet() {
    return g_hooks;
}

int PortixVersionQuery() {
    g_settings.version.clear();
    std::vector<uint8_t> request = Head(kPortixMaker);
    request.insert(request.end(), {kPortixDevice, 0x0B, 0x00, 0x00, 0xF7});
    std::vector<uint8_t> pattern = Head(kPortixMaker);
    pattern.insert(pattern.end(), {kPortixDevice, 0x7B, 0x00});
    uint8_t data[4] = {};
    if (!Ask(request, pattern, 4, 60, data)) return 0;
    std::string text = "0.0.0";
    int number = 0;
    for (int i = 0; i < 3; ++i) {
        // data[0] is passed over. The characters '1', '2', '3' and the plain values 1, 2, 3 both
        // give "1.2.3" and 123; a byte that is neither counts as 0.
        uint8_t c = data[1 + i];
        int digit = c >= '0' && c <= '9' ? c - '0' : c <= 9 ? c : 0; // characters or plain values
        text[size_t(2 * i)] = char('0' + digit);
        number = number * 10 + digit;
    }
    g_settings.version = text;
    return number;
}

std::string PortixVersionText() {
    return g_settings.version.empty() ? "(not recognized)" : g_settings.version;
}

int PortixReadParameter(int parameter) {
    uint8_t p = uint8_t(parameter & 0x7F);
    std::vector<uint8_t> request = Head(kPortixMaker);
    request.insert(request.end(), {kPortixDevice, 0x14, 0x00, 0x00, 0x01, 0x23, p, 0xF7});
    std::vector<uint8_t> pattern = Head(kPortixMaker);
    // The parameter number is part of the pattern, so a reply about another parameter is not taken
    // for this one.
    pattern.insert(pattern.end(), {kPortixDevice, 0x13, 0x00, 0x00, 0x01, 0x23, p});
    uint8_t v[2] = {};
    if (!Ask(request, pattern, 2, 40, v)) return -1;
    // Two halves of four bits: 0x02 and 0x05 make 0x25, that is 37. The result lies in 0..255,
    // which leaves -1 free for no answer.
    return (v[0] & 15) << 4 | (v[1] & 15);
}

void PortixWriteParameter(int parameter, int value) {
    std::vector<uint8_t> m = Head(kPortixMaker);
    m.insert(m.end(), {kPortixDevice, 0x13, 0x00, 0x7F, 0x01, 0x23, uint8_t(parameter & 0x7F), 0x00,
                       uint8_t((value >> 4) & 15), uint8_t(value & 15), 0xF7});
    Send(m);
}

void PortixSendAllSettings(int rate) {
    PortixSettings& p = g_settings;
    std::vector<uint8_t> video = Head(kPortixFamily);
    video.insert(video.end(), {0x02, 0x0D, 0x00, 0x40, uint8_t(p.horizontal & 0x7F), uint8_t(p.vertical & 0x7F),
                               uint8_t(p.size & 0x7F), uint8_t(p.style & 0x7F), 0x00, 0xF7});
    Send(video);
    PortixWriteParameter(kPortixLtcFreewheel, p.ltc_freewheel);
    PortixWriteParameter(kPortixVitcFreewheel, p.vitc_freewheel);
    // Format 1 goes out as 2 and format 0 as 0; PortixOpen undoes this with its shift.
    if (p.tv_format < 2) PortixWriteParameter(kPortixTvFormat, p.tv_format == 1 ? 2 : 0);
    uint8_t flags = 0;
    if (p.smpte_type == 1) flags |= 0x10;
    if (rate == 1) flags |= 0x04;
    if ((p.refresh & 0xFF) == 0) flags |= 0x20;
    // With refresh at 0x100 the low byte is 0 and the part above it is not, so 0x20 and 0x02 are
    // set; 0x001 gives just 0x01.
    flags |= (p.refresh >> 8) ? 0x02 : 0x01;
    std::vector<uint8_t> code = Head(kPortixFamily);
    code.insert(code.end(), {0x02, 0x0D, 0x00, 0x01, 0x01, 0x01, flags, uint8_t(rate > 3 ? rate - 2 : rate)});
    bool vitc = flags & 0x10, second = flags & 0x02;
    if (vitc && second) {
        int l = p.vitc_line1;
        // Numbers under 6 become 12. From 6 to 37 bit 0x40 is added, so 10 goes out as 74; higher
        // ones are cut to 7 bits.
        code.push_back(uint8_t(l < 6 ? 12 : l <= 37 ? (l | 0x40) & 0x7F : l & 0x7F));
        code.push_back(uint8_t(p.vitc_line2 < 6 ? 14 : p.vitc_line2 & 0x7F));
    } else if (vitc) {
        code.push_back(uint8_t(VitcNumber(p.vitc_line1)));
        code.push_back(uint8_t(VitcNumber(p.vitc_line2)));
    } else if (second) {
        code.insert(code.end(), {1, 23, 59, 59, 23});
    }
    code.push_back(0xF7);
    Send(code);
}

void PortixOpen(int port) {
    g_settings.port = port;
    // 0 stands for no answer. Leaving here spares an absent device the three further waits of 40
    // ms.
    if (PortixVersionQuery() == 0) return;
    if (int v = PortixReadParameter(kPortixTvFormat); v >= 0) g_settings.tv_format = (v >> 1) & 1;
    if (int v = PortixReadParameter(kPortixLtcFreewheel); v >= 0) g_settings.ltc_freewheel = v;
    if (int v = PortixReadParameter(kPortixVitcFreewheel); v >= 0) g_settings.vitc_freewheel = v;
}

void PortixSettingChanged(bool smpte_type_changed, int rate, int validate_mtc) {
    PortixSendAllSettings(rate);
    if (smpte_type_changed && g_settings.smpte_type == 1 && validate_mtc >= 9) app::ShowAlert(1, kAlertJamSync);
}

} // namespace mizar::midi
