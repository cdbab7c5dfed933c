// The firmware update of the units: each unit walks its states from the version query over the
// boot loader's start, the erase and the packets to the reboot, on timers checked by the periodic
// entry and on the boot loader's replies. A failure asks Retry (back to the boot loader's start)
// or Cancel; after Cancel the unit is told to restart and counts as connected again, so that no
// unit is left waiting for a handshake that nothing asks for.
#include <vector>

#include "control.h"

namespace mizar::control {

namespace {

struct Shared {
    int16_t in_state[fw::kStates] = {};
    uint8_t asked = 0; // 0 not asked, 1 the user agreed, 2 declined while others still waited
    bool stagger_known = false;
    uint32_t last_stagger = 0;
    std::vector<void*> units; // the host handles of the units that have a state
};
Shared& S() {
    static Shared s;
    return s;
}

constexpr const char kNewerFirmware[] =
    "[1][A newer firmware is available for one or more Mizar Control / XT units.|Do you want to upload it?]"
    "[Cancel|OK]";
constexpr const char kManualStart[] =
    "[1][A newer firmware is available for one or more Mizar Control / XT units.|Some of them don't yet "
    "allow "
    "to start the boot loader automatically. You can see a message on their LCD.|To start their boot loader "
    "manually, please switch them off, then on while holding down REC/RDY 1, REC/RDY 2 and SELECT 1.]"
    "[Cancel|OK]";
constexpr const char kFailed[] =
    "[3][While updating the firmware of ^0, ^1 failed. Retry the firmware update?][Cancel|Retry]";
constexpr const char kBootLine0[] = "### Starting Boot Loader to upload New firmware ###";
constexpr const char kManualLine0[] = "### Switch this unit off, then hold down REC/RDY 1, ###";
constexpr const char kManualLine1[] = "### REC/RDY 2 and SELECT 1, and switch it on.       ###";

constexpr uint8_t kBootErase = 0x00, kBootComplete = 0x02, kBootQuery = 0x03, kBootPacket = 0x01;
constexpr int kPacketData = 64;

bool before(uint32_t now, uint32_t when) {
    return int32_t(now - when) < 0;
}

template <typename F> F service(int k) {
    return reinterpret_cast<F>(HostService(k));
}
int alert(const char* text) {
    auto show = service<intptr_t (*)(int32_t, const char*)>(96);
    return show ? int(show(2, text)) : 2;
}
void refresh_header(int offset, int count) {
    auto queue = service<intptr_t (*)(void*, intptr_t, int32_t)>(236);
    if (queue && DeviceHandle()) queue(DeviceHandle(), offset, count);
}

void remember_unit(void* h) {
    if (!h) return;
    for (void* u : S().units)
        if (u == h) return;
    S().units.push_back(h);
}

int count_in(int from, int to) {
    int n = 0;
    for (int s = from; s <= to; ++s)
        n += S().in_state[s];
    return n;
}

// F0 00 00 66 7F 12 what F7: the boot loader's own framing.
void send_boot(uint8_t what) {
    for (uint8_t b : {uint8_t(0xF0), uint8_t(0x00), uint8_t(0x00), uint8_t(0x66), uint8_t(0x7F),
                      uint8_t(0x12), what, uint8_t(0xF7)})
        Out().Append(b);
    Out().Flush(true);
}

void open_progress() {
    if (auto begin = service<intptr_t (*)(int32_t, const char*)>(158)) begin(0, "Transmitting firmware");
}
void close_progress() {
    if (auto end = service<intptr_t (*)()>(8)) end();
}
// The bytes sent by every unit in the transfer, of all of theirs.
void update_progress() {
    int32_t sent = 0, units = 0;
    for (void* h : S().units) {
        const uint8_t* d = HeaderOf(h);
        if (!d || d[hdr::kFirmware] < 9) continue;
        sent += int32_t(Get32(d, hdr::kFirmwareSent));
        ++units;
    }
    if (auto update = service<intptr_t (*)(int32_t, int32_t)>(6)) update(sent, fw::kImageBytes * units);
}

// Ends the update of the current unit: connected again, idle, its LCD as the program left it.
void end_update() {
    uint8_t* d = Device();
    if (!d) return;
    const int left = d[hdr::kFirmware];
    d[hdr::kConnected] = 1;
    SetFirmwareState(0, 0);
    RestoreLcdLines();
    S().asked = S().in_state[left] > 0 ? 2 : 0;
}

// States 3 and 2: asked once per run for all units.
void ask_user() {
    Shared& s = S();
    if (s.asked == 0) {
        if (alert(kNewerFirmware) != 2) {
            end_update();
            return;
        }
        s.asked = 1;
    } else if (s.asked == 2) {
        end_update();
        return;
    }
    SetFirmwareState(4, 0);
}

void failure(const char* step) {
    uint8_t* d = Device();
    if (!d) return;
    char name[33];
    std::memcpy(name, d + 14, 32); // the device's name
    name[32] = 0;
    if (auto params = service<intptr_t (*)(const char*, const char*, const char*, const char*)>(210))
        params(name, step, nullptr, nullptr);
    if (alert(kFailed) == 2) {
        SetFirmwareState(4, 0);
        return;
    }
    // The boot loader is told to restart the unit, which then shakes hands again; the restarted
    // unit is not updated again in this run.
    send_boot(kBootComplete);
    d[hdr::kConnected] = 1;
    SetFirmwareState(0, 0);
    RestoreLcdLines();
    S().asked = 2;
}

void send_next_packet() {
    uint8_t* d = Device();
    const uint8_t* image = FirmwareImage();
    uint32_t sent = Get32(d, hdr::kFirmwareSent);
    if (sent >= uint32_t(fw::kImageBytes)) {
        send_boot(kBootComplete);
        SetFirmwareState(13, 20000);
        S().asked = 0;
        return;
    }
    uint32_t end = sent;
    while (end < uint32_t(fw::kImageBytes) && image[end] != 0xF7)
        ++end;
    end = end < uint32_t(fw::kImageBytes) ? end + 1 : end;
    for (uint32_t i = sent; i < end; ++i)
        Out().Append(image[i]);
    Out().Flush(true);
    Put32(d, hdr::kFirmwareSent, end);
    update_progress();
    SetFirmwareState(12, 5000);
}

void run_state(int state) {
    uint8_t* d = Device();
    switch (state) {
    case 1: {
        const uint8_t zero = 0;
        SendSysEx(0x13, &zero, 1);
        SetFirmwareState(2, 10000);
        break;
    }
    case 2: {
        const uint16_t version = VersionNumber(d + hdr::kVersion);
        if (!d[hdr::kConnected] || version >= fw::kAutomaticBootVersion)
            SetFirmwareState(0, 0);
        else
            ask_user();
        break;
    }
    case 3:
        ask_user();
        break;
    case 4: {
        SendLcdLines(kBootLine0, "");
        d[hdr::kConnected] = 0;
        const uint8_t start = 0x77;
        SendSysEx(0x0D, &start, 1);
        SetFirmwareState(5, 1000);
        break;
    }
    case 5:
    case 8:
        send_boot(kBootQuery);
        SetFirmwareState(6, 5000);
        break;
    case 6:
        SendLcdLines(kManualLine0, kManualLine1);
        d[hdr::kConnected] = 0;
        SetFirmwareState(7, 0);
        break;
    case 7:
        if (count_in(1, 2) + count_in(4, 6) > 0) {
            SetFirmwareState(7, 1000);
        } else if (S().in_state[8] > 0 || (S().asked != 2 && alert(kManualStart) == 2)) {
            SetFirmwareState(8, 0);
        } else {
            end_update();
        }
        break;
    case 9:
        if (S().in_state[9] == 1 && S().in_state[10] == 0) open_progress();
        RestoreLcdLines();
        send_boot(kBootErase);
        Put32(d, hdr::kFirmwareSent, 0);
        refresh_header(hdr::kFirmwareSent, 4);
        SetFirmwareState(11, 10000);
        break;
    case 10:
        send_next_packet();
        break;
    case 11:
        failure("erasing the FLASH memory");
        break;
    case 12:
        failure("writing a data packet");
        break;
    case 13:
        failure("something");
        break;
    default:
        SetFirmwareState(0, 0);
        break;
    }
}

// The test image: packets of 64 data bytes under the boot loader's framing (command 1 and a
// 14-bit packet number), the last one shorter so that the image holds exactly its 18,750 bytes.
struct TestImage {
    uint8_t bytes[fw::kImageBytes];
    TestImage() {
        int32_t at = 0;
        for (uint16_t packet = 0; at < fw::kImageBytes; ++packet) {
            const int32_t room = fw::kImageBytes - at;
            const int32_t data = room >= 10 + kPacketData + 10 ? kPacketData : room - 10;
            const uint8_t head[9] = {0xF0,
                                     0x00,
                                     0x00,
                                     0x66,
                                     0x7F,
                                     0x12,
                                     kBootPacket,
                                     uint8_t(packet >> 7 & 0x7F),
                                     uint8_t(packet & 0x7F)};
            for (uint8_t b : head)
                bytes[at++] = b;
            for (int32_t i = 0; i < data; ++i)
                bytes[at++] = uint8_t((packet * 31 + i * 7) & 0x7F);
            bytes[at++] = 0xF7;
        }
    }
};

} // namespace

uint16_t VersionNumber(const uint8_t* chars) {
    uint16_t v = 0;
    for (int i = 0; i < 4; ++i) {
        const uint8_t c = uint8_t(chars[i] & 0x7F);
        const int digit = c >= '0' && c <= '9'   ? c - '0'
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                                 : 0;
        v = uint16_t(v << 4 | digit);
    }
    return v;
}

void SendLcdLines(const char* line0, const char* line1) {
    SysExHeader(0x12);
    Out().Append(0);
    for (const char* line : {line0, line1}) {
        int i = 0;
        for (; line && line[i] && i < kLineChars; ++i)
            Out().Append(uint8_t(line[i] & 0x7F));
        for (; i < kLineChars; ++i)
            Out().Append(' ');
    }
    Out().Append(0xF7);
    Out().Flush(true);
}

void RestoreLcdLines() {
    if (!HasImage()) return;
    const uint8_t* s = Image();
    SysExHeader(0x12);
    Out().Append(0);
    for (int p = 0; p < img::kLcdEnd; ++p)
        Out().Append(uint8_t(s[p] & 0x7F));
    Out().Append(0xF7);
    Out().Flush(true);
}

const uint8_t* FirmwareImage() {
    static const TestImage image;
    return image.bytes;
}

const char* FirmwareStatusText(int state) {
    switch (state) {
    case 1:
        return "Querying version";
    case 2:
    case 4:
    case 5:
    case 6:
    case 7:
    case 8:
        return "Starting boot loader";
    case 9:
    case 11:
        return "Erasing FLASH EPROM";
    case 10:
    case 12:
        return "Transmitting firmware";
    case 13:
        return "Rebooting";
    default:
        return "";
    }
}

uint32_t ScheduleModuleService(int32_t delay_ms) {
    Shared& s = S();
    const uint32_t now = Ticks();
    uint32_t when = 0;
    if (delay_ms >= 0) {
        when = now + uint32_t(delay_ms);
    } else {
        const uint32_t step = uint32_t(-int64_t(delay_ms));
        if (!s.stagger_known) {
            s.last_stagger = now;
            s.stagger_known = true;
        }
        when = now + step;
        if (before(when, s.last_stagger + step)) when = s.last_stagger + step;
        s.last_stagger = when;
    }
    WakeAt(when);
    return when;
}

void SetFirmwareState(int state, int32_t delay_ms) {
    uint8_t* d = Device();
    if (!d || state < 0 || state >= fw::kStates) return;
    remember_unit(DeviceHandle());
    Shared& s = S();
    const int old = d[hdr::kFirmware] < fw::kStates ? d[hdr::kFirmware] : 0;
    if (s.in_state[old] > 0) --s.in_state[old];
    ++s.in_state[state];
    d[hdr::kFirmware] = uint8_t(state);
    refresh_header(hdr::kFirmwareSent, 4);
    Put32(d, hdr::kFirmwareTimer, ScheduleModuleService(delay_ms));
    if (state == 0 && count_in(4, 10) == 0) close_progress();
}

int FirmwareUnitCount(int state) {
    return state >= 0 && state < fw::kStates ? S().in_state[state] : 0;
}

void ResetFirmwareShared() {
    S() = Shared{};
}

void ForgetFirmwareUnit() {
    Shared& s = S();
    void* h = DeviceHandle();
    for (auto it = s.units.begin(); it != s.units.end(); ++it)
        if (*it == h) {
            s.units.erase(it);
            break;
        }
    if (uint8_t* d = Device(); d && d[hdr::kFirmware] < fw::kStates && s.in_state[d[hdr::kFirmware]] > 0)
        --s.in_state[d[hdr::kFirmware]];
}

void FirmwarePeriodic() {
    uint8_t* d = Device();
    if (!d || d[hdr::kFirmware] == 0) return;
    const uint32_t when = Get32(d, hdr::kFirmwareTimer);
    if (before(Ticks(), when)) {
        WakeAt(when);
        return;
    }
    run_state(d[hdr::kFirmware]);
    Out().Flush();
}

void StartVersionQuery() {
    uint8_t* d = Device();
    if (!d || d[hdr::kFirmware] == 1) return;
    SetFirmwareState(1, -500); // staggered across the units
}

void VersionReplied(uint16_t version) {
    uint8_t* d = Device();
    if (!d) return;
    if (version < fw::kCurrentVersion)
        SetFirmwareState(3, 10000);
    else
        SetFirmwareState(0, 0);
}

void UnitConfirmed() {
    uint8_t* d = Device();
    if (!d) return;
    const uint8_t state = d[hdr::kFirmware];
    if (state != 0 && state != 2 && state != 13) return;
    StartVersionQuery();
    void* self = DeviceHandle();
    for (void* h : S().units) {
        uint8_t* o = HeaderOf(h);
        if (h == self || !o || o[hdr::kFirmware] < 4) continue;
        Put32(o, hdr::kFirmwareTimer, Get32(o, hdr::kFirmwareTimer) + 2000);
    }
}

bool TakeBootLoaderReply() {
    uint8_t* d = Device();
    if (!d || d[hdr::kFirmware] == 0) return false;
    uint8_t reply[2];
    if (ReadUnitBytes(reply, 2, 100) < 0) return false;
    for (int i = 0; i < 64; ++i) {
        uint8_t b = 0;
        if (ReadUnitBytes(&b, 1, 100) < 0 || b == 0xF7) break;
    }
    const int state = d[hdr::kFirmware];
    const uint8_t code = reply[0], status = reply[1];
    int next = -1;
    if (code == 0x10 && state == 11) {
        if (status == 0) Put32(d, hdr::kFirmwareSent, 0);
        next = status ? 11 : 10;
    } else if (code == 0x11 && state == 12) {
        next = status ? 12 : 10;
    } else if (code == 0x12 && state == 13) {
        if (status != 1) return true; // the reboot comes; the handshake follows
        next = 13;
    } else if (code == 0x13 && state >= 5 && state <= 8) {
        next = 9;
    }
    if (next < 0) return false; // not this unit's reply
    SetFirmwareState(next, 0);
    return true;
}

void WriteFirmwareButton() {
    auto* modifiers = static_cast<const uint16_t*>(HostService(201));
    const bool running = modifiers && (*modifiers & 0x03);
    SetFirmwareState(running ? 9 : 4, 0);
}

} // namespace mizar::control
