#pragma once
// A simulated unit of the program's own surface with its boot loader, for the firmware tests: in
// its firmware it answers the version request, keeps its LCD and starts its boot loader on
// F0 00 00 66 dd 0D 77 F7 (unless it cannot, then only by hand); the boot loader stays silent
// until asked (03 -> 13), erases (00 -> 10), takes each packet (-> 11) and on "transfer complete"
// (02 -> 12) restarts with the new version and shakes hands again. Faults: no automatic start,
// a failed erase, a dropped packet reply.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "../../surfacemodule/src/control_response.h"

namespace surfacetest {

class BootLoaderUnit {
public:
    using Bytes = std::vector<uint8_t>;
    enum class Mode { kFirmware, kBootLoader };

    uint8_t device = 0x10;
    std::string version = "2010";
    std::string new_version = "2100";
    bool automatic_start = true;
    bool fail_erase = false;
    int drop_packet_reply = -1; // the packet whose reply is lost, once
    Mode mode = Mode::kFirmware;
    uint8_t serial[7] = {'M', 'Z', '0', '0', '4', '2', '7'};
    uint8_t challenge[4] = {0x12, 0x34, 0x56, 0x78};
    char lcd[112];
    size_t image_bytes = 0; // packet bytes taken since the erase
    size_t full_image = 18750;
    int packets = 0;
    int bad_packets = 0; // packets that were not one whole message
    int erases = 0, restarts = 0, boot_starts = 0, version_requests = 0;
    std::vector<std::string> events; // what the boot loader did, in order

    BootLoaderUnit() { std::memset(lcd, ' ', sizeof lcd); }
    std::string Line(int line) const { return std::string(lcd + 56 * line, 56); }

    // The unit's announcement when it powers up: serial number and challenge.
    Bytes Announce() const {
        Bytes m = {0xF0, 0x00, 0x00, 0x66, device, 0x01};
        m.insert(m.end(), serial, serial + 7);
        m.insert(m.end(), challenge, challenge + 4);
        m.push_back(0xF7);
        return m;
    }
    // The user held the buttons while switching it on.
    void StartByHand() {
        mode = Mode::kBootLoader;
        events.push_back("started by hand");
    }

    // What the module sent to it; answers the unit's replies in order.
    std::vector<Bytes> Receive(const Bytes& wire) {
        std::vector<Bytes> out;
        for (size_t i = 0; i < wire.size();) {
            size_t n = 1;
            if (wire[i] == 0xF0) {
                while (i + n < wire.size() && wire[i + n - 1] != 0xF7)
                    ++n;
            } else if (wire[i] >= 0x80) {
                n = (wire[i] & 0xF0) == 0xC0 || (wire[i] & 0xF0) == 0xD0 ? 2 : 3;
            }
            n = std::min(n, wire.size() - i);
            Message(Bytes(wire.begin() + long(i), wire.begin() + long(i + n)), out);
            i += n;
        }
        return out;
    }

private:
    static Bytes Boot(uint8_t code, uint8_t status) {
        return {0xF0, 0x00, 0x00, 0x66, 0x7F, 0x12, code, status, 0xF7};
    }

    void Message(const Bytes& m, std::vector<Bytes>& out) {
        const bool ours = m.size() >= 7 && m[0] == 0xF0 && m[1] == 0 && m[2] == 0 && m[3] == 0x66;
        if (!ours) return;
        if (mode == Mode::kBootLoader) {
            if (m[4] != 0x7F || m[5] != 0x12 || m.size() < 8) return; // the boot loader hears only its own
            switch (m[6]) {
            case 0x03:
                out.push_back(Boot(0x13, 0));
                break;
            case 0x00:
                ++erases;
                events.push_back(fail_erase ? "erase failed" : "erased");
                image_bytes = 0;
                packets = 0;
                out.push_back(Boot(0x10, fail_erase ? 1 : 0));
                break;
            case 0x01:
                if (m.back() != 0xF7 || m.size() < 10) ++bad_packets;
                image_bytes += m.size();
                if (packets++ == drop_packet_reply) {
                    drop_packet_reply = -1;
                    events.push_back("packet reply dropped");
                    break;
                }
                out.push_back(Boot(0x11, 0));
                break;
            case 0x02:
                out.push_back(Boot(0x12, 0));
                events.push_back("rebooted");
                Restart(out);
                break;
            }
            return;
        }
        if (m[4] != device) return;
        switch (m[5]) {
        case 0x02: { // the host's reply to the announcement
            uint8_t want[4];
            mizar::control::MixChallenge(challenge, want);
            if (m.size() == 18 && std::memcmp(m.data() + 6, serial, 7) == 0 &&
                std::memcmp(m.data() + 13, want, 4) == 0) {
                Bytes c = {0xF0, 0x00, 0x00, 0x66, device, 0x03};
                for (int i = 0; i < 7; ++i) // a loop: GCC 12 misreads the range insert here
                    c.push_back(serial[i]);
                c.push_back(0xF7);
                out.push_back(c);
            }
            break;
        }
        case 0x13: {
            ++version_requests;
            Bytes v = {0xF0, 0x00, 0x00, 0x66, device, 0x14};
            for (int i = 0; i < 4; ++i) // a loop, as above
                v.push_back(version[size_t(i)]);
            v.push_back(0);
            v.push_back(0xF7);
            out.push_back(v);
            break;
        }
        case 0x0D:
            if (m.size() >= 8 && m[6] == 0x77 && automatic_start) {
                ++boot_starts;
                mode = Mode::kBootLoader; // silent until asked
                events.push_back("boot loader started");
            }
            break;
        case 0x12:
            for (size_t i = 7; i + 1 < m.size() && m[6] + i - 7 < sizeof lcd; ++i)
                lcd[m[6] + i - 7] = char(m[i]);
            break;
        }
    }

    void Restart(std::vector<Bytes>& out) {
        ++restarts;
        mode = Mode::kFirmware;
        if (image_bytes == full_image) version = new_version; // a whole image only
        std::memset(lcd, ' ', sizeof lcd);
        out.push_back(Announce());
    }
};

} // namespace surfacetest
