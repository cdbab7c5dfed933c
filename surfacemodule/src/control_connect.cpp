// The unit's handshake: it announces its serial number and a challenge, the module answers with
// the serial number and a response, the unit confirms. Then the main unit gets its settings and
// both get a full image of the displays.
#include "control.h"
#include "control_response.h"

namespace mizar::control {

namespace {

ResponseFunction g_response = &MixChallenge;

// One read of `n` bytes within the time-out; a short read takes nothing.
bool read(uint8_t* into, int n, int timeout_ms) {
    return ReadUnitBytes(into, n, timeout_ms) >= 0;
}

void send_reply() {
    uint8_t* d = Device();
    uint8_t data[11];
    std::memcpy(data, d + hdr::kSerial, 7);
    g_response(d + hdr::kChallenge, data + 7);
    for (int i = 7; i < 11; ++i)
        data[i] &= 0x7F;
    SendSysEx(0x02, data, 11);
}

void send_settings() {
    SendSetting(hdr::kSettings, 1);
    SendSetting(hdr::kSettings, 8);
    SendSetting(hdr::kSensitivity, 0);
    SendSetting(hdr::kBacklight, 0);
}

// Reads one message from the unit: 0 nothing recognised, 1 a connection query, 2 a confirmation,
// 3 a version reply.
int read_message() {
    uint8_t* d = Device();
    uint8_t h[6];
    if (!d || !read(h, 6, 10)) return 0;
    if (h[0] != 0xF0 || h[1] != 0 || h[2] != 0 || h[3] != 0x66) return 0;
    const uint8_t dd = h[4], cc = h[5];
    if (dd == 0x7F && cc == 0x12) return TakeBootLoaderReply() ? 3 : 0;
    if (dd != 0x10 && dd != 0x11) return 0;
    const uint8_t model = uint8_t(dd - 0x10);
    if (cc == 0x01) {
        uint8_t serial[7], challenge[4], end = 0;
        if (!read(serial, 7, 100) || !read(challenge, 4, 100) || !read(&end, 1, 100) || end != 0xF7) return 0;
        std::memcpy(d + hdr::kSerial, serial, 7);
        std::memcpy(d + hdr::kChallenge, challenge, 4);
        d[hdr::kModel] = model; // a main unit's device answered by an extender becomes one
        return 1;
    }
    if (model != d[hdr::kModel]) return 0;
    if (cc == 0x03) {
        uint8_t serial[7], end = 0;
        if (!read(serial, 7, 10) || !read(&end, 1, 10) || end != 0xF7) return 0;
        if (std::memcmp(serial, d + hdr::kSerial, 7) != 0) return 0;
        d[hdr::kConnected] = 1;
        UnitConfirmed();
        return 2;
    }
    if (cc == 0x14) {
        uint8_t version[4], tail[2];
        if (!read(version, 4, 100) || !read(tail, 2, 100)) return 0;
        std::memcpy(d + hdr::kVersion, version, 4);
        d[hdr::kVersion] |= 0x80;
        if (auto queue = reinterpret_cast<intptr_t (*)(void*, intptr_t, int32_t)>(HostService(236)))
            queue(DeviceHandle(), hdr::kVersion, 4);
        if (!d[hdr::kConnected]) {
            d[hdr::kConnected] = 1;
            Image();
            MarkImageDirty();
        }
        VersionReplied(VersionNumber(version));
        return 3;
    }
    return 0;
}

int take_confirmation() {
    if (MainUnit()) send_settings();
    Image(); // the full image needs one to send
    MarkImageDirty();
    return 1;
}

} // namespace

int32_t InputEntry() {
    switch (read_message()) {
    case 1:
        send_reply();
        return 1;
    case 2:
        return take_confirmation();
    case 3:
        return 1;
    default:
        return 0;
    }
}

int32_t QueryEntry(intptr_t a, intptr_t b) {
    if ((a & 0xFF) != 0) return -1;
    if (b == 0) {
        SendSysEx(0x00, nullptr, 0);
        return 100;
    }
    const int r = read_message();
    if (r == 1 && b == 1) {
        send_reply();
        if (read_message() != 2) return 0;
        take_confirmation();
        return 1;
    }
    return r;
}

void DeviceRemoved() {
    ForgetFirmwareUnit();
    SendPendingLcd(true);
    const uint8_t offline = 0x7F;
    SendSysEx(0x0F, &offline, 1);
}

void ResetEntry() {
    uint8_t* d = Device();
    if (!d || HasImage()) return;
    ResetDisplayFields();
    d[hdr::kModelHigh] = d[hdr::kModelHigh + 1] = 0;
    d[hdr::kConnected] = 0;
    d[hdr::kFirmware] = 0;
    if (!(d[hdr::kSettings] & 2)) {
        d[hdr::kSensitivity] = 3;
        d[hdr::kSettings] |= 2;
    }
    if (!(d[hdr::kSettings] & 4)) {
        d[hdr::kBacklight] = 15;
        d[hdr::kSettings] |= 4;
    }
}

void SendSetting(int offset, int flag) {
    uint8_t* d = Device();
    if (!d) return;
    if (offset == hdr::kSettings) {
        const uint8_t bit = flag == 8 ? 8 : 1;
        const uint8_t v = (d[hdr::kSettings] & bit) ? 0 : 1;
        SendSysEx(bit == 8 ? 0x0C : 0x0A, &v, 1);
    } else if (offset == hdr::kSensitivity) {
        for (uint8_t c = 0; c <= 8; ++c) {
            const uint8_t m[2] = {c, uint8_t(d[hdr::kSensitivity] & 0x7F)};
            SendSysEx(0x0E, m, 2);
        }
    } else if (offset == hdr::kBacklight) {
        const uint8_t t = d[hdr::kBacklight] & 0x7F;
        SendSysEx(0x0B, &t, 1);
    }
}

void SetResponseFunction(ResponseFunction f) {
    g_response = f ? f : &MixChallenge;
}

} // namespace mizar::control
