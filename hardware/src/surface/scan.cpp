// The device scan, one step per idle pass: models are asked for on all ports, then port by port,
// then the device IDs of an answering port are narrowed by halves; every answer is confirmed
// before its device is made. The identity request and its replies, and the automatic detection
// of surfaces that announce themselves.
#include "hardware/surface/scan.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "app/platform/alert.h"
#include "hardware/surface/assignments.h"
#include "hardware/surface/install.h"
#include "hardware/surface/panel_services.h"
#include "hardware/surface/refresh.h"
#include "hardware/surface/surface_windows.h"
#include "midiengine/engine_lifecycle.h"
#include "midiengine/port_layer.h"
#include "state.h"

namespace mizar::hardware::surface {
using namespace detail;

namespace {
const char* const kAlertMissingModules =
    "[1][The models shown in grey in the Install window cannot be scanned because the Module or "
    "Adaptation files supporting these models cannot be found.|To scan these models, quit ^0 and install "
    "these files with the Installer or copy them manually in the \"^1\" folder.][OK]"; // S8
const char* const kAlertCannotScanOne =
    "[1][Model \"^0\" cannot be scanned - either because this is technically impossible, or because "
    "the Adaptation does not yet support scanning.| |\xC2\xB7 Click \"Help\" to get help on "
    "installation.|\xC2\xB7 "
    "Click \"Add\" to add a \"^0\" manually. Note that you have to adjust all "
    "settings.][Cancel|Help|Add]"; // S.
const char* const kAlertCannotScanSeveral =
    "[1][The models shown italicized in the Install window cannot be scanned - either because this is "
    "technically impossible, or because the Adaptation does not yet support scanning.|Please install these "
    "devices manually (select them and click the \"Add\" button).][OK]"; // S7
const char* const kAlertNoNewDevices =
    "[2][No new Devices found!|Please check MIDI cables and Devices.| |\xC2\xB7 Click \"Help\" to get help "
    "on "
    "scanning this model.|\xC2\xB7 Click \"Manually\" to add the device manually. In this case, you have to "
    "adjust all settings yourself.|\xC2\xB7 Click \"Retry\" if you have switched on the device or fixed its "
    "cabling or setup.][Cancel|Help|Manually|Retry]"; // D1
const char* const kLayerName = "Mizar Control Surfaces";
const char* const kModuleFolderName = "Control Surface Plug-ins 5.5.1";
// Both lie outside the 7-bit device IDs. An unset upper bound is read as 127, while kNoId says
// that no ID is being tried.
constexpr uint8_t kUnset = 0x80, kNoId = 0xFF;
// A flag in a port word whose low byte holds the port. 0x100 asks from port 0 upwards, 0x103 from
// port 3 upwards, and plain 3 asks port 3 alone.
constexpr uint16_t kAllPorts = 0x100;
// The ports a device offers the devices behind it: the port words' low nibble.
constexpr int kHostPorts = 16;
// A module returns this in place of a waiting time when it has already seen its answer itself. It
// must reach SkipOwnIdentityReplies unchanged, which then reports success without reading.
constexpr int32_t kReportedAnswer = 32767;

// A reply seen while confirming, with where it was seen.
struct IdentitySeen {
    uint8_t id = 0;
    int16_t connection = -1;
    uint16_t in_word = 0, out_word = 0;
    SurfaceIdentity identity;
};

int accept_everything(SurfaceModule*, int) {
    return 1;
}

// The whole scan lives here between idle passes. phase tells whether the scan is starting,
// running, done or aborted; step is the position within the current module and model, and has
// meaning only while the phase is running.
struct ScanState {
    int phase = kScanDone;
    bool active = false;
    int step = 1;
    SurfaceModule* module = nullptr;
    int model = 0;
    Handle header = nullptr;
    uint16_t in_word = 0, out_word = 0;
    bool usable = false;
    uint8_t id = kNoId, lower = kUnset, upper = kUnset;
    // ID ranges still to be searched on the current port, both bounds inclusive. The last one
    // pushed is taken first, and that is the lowest, because the upper half is pushed while the
    // lower half is searched.
    std::vector<std::pair<uint8_t, uint8_t>> stack;
    int missing = 0, unscannable = 0;
    SurfaceModule* unscannable_module = nullptr;
    int unscannable_model = 0;
    int start_count = 0, models_scanned = 0;
    bool all = false, confirming = false, reported = false;
    std::vector<IdentitySeen> identities;
    size_t identity_at = 0;
    int identity_state = 0; // 0 unused, 1 requests sent, 2 switched off
    const IdentitySeen* replaying = nullptr;
    int (*filter)(SurfaceModule*, int) = accept_everything;
    // The device that was current when the scan began; it is selected again when the scan ends.
    Handle previous = nullptr;
    int port = 0;
    uint32_t queries = 0;
    // Where the current model is looked for: -1 the computer's ports, else through the device at
    // that index of the list; the devices on the computer that the model is tried behind next.
    int16_t connection = -1;
    std::vector<Handle> hosts;
    size_t host_at = 0;
    // What answered through the host was a device the computer's ports reach on the same way:
    // the host's ports separate nothing, and its other ports are not searched.
    bool way_answers_itself = false;
};
ScanState g_scan;

int device_count() {
    int n = 0;
    for (Handle d = SurfaceDeviceListHead(); d; d = NextSurfaceDevice(d))
        ++n;
    return n;
}

uint8_t* H() {
    return g_scan.header->data;
}

// Sets a mark on the model's entry in the module's offered list and redraws the Install window if
// it is open. The scan uses 0x40 for models whose module would not load and 0x20 for models that
// refuse scanning.
void flag_offered(SurfaceModule* m, int model, uint8_t flag) {
    if (!m) return;
    if (Handle e = HandleArrayEntry(m->offered, model)) e->data[0] |= flag;
    if (SurfaceWindow* w = FindSurfaceWindow(nullptr, uint32_t(kInstallWindow) << 16 | kAnyData | kAnyDevice,
                                             nullptr, nullptr))
        RedrawSurfaceWindow(w);
}

bool module_wanted(SurfaceModule* m) {
    // Model -1 asks the filter about the module as a whole, so a filter must accept that value
    // besides real model numbers.
    return m && g_scan.filter(m, -1);
}
SurfaceModule* next_wanted(SurfaceModule* m) {
    while (m && !module_wanted(m))
        m = m->next;
    return m;
}

bool behind_a_host();
// The ports the current way offers: the computer's, or the host device's.
int scan_port_count() {
    return behind_a_host() ? kHostPorts : SurfaceOutPortCount();
}

bool port_usable(int n) {
    // A host device's ports carry no flags of the computer's.
    if (behind_a_host()) return n < kHostPorts;
    const uint32_t f = SurfaceOutPortFlags(n);
    const int type = g_scan.header ? H()[devhdr::kType] : 0;
    // For other types a port is usable unless bit 0x02 is set. For this type it is the reverse: a
    // port with 0x02 is taken, and one with 0x04 only if the port before it lacks 0x02.
    if (type != 0x27) return !(f & 0x02);
    if (f & 0x02) return true;
    return (f & 0x04) && (n == 0 || !(SurfaceOutPortFlags(n - 1) & 0x02));
}

// The scan header is the current device while the module is asked.
// The ports the scan routes to are its own for the query: the devices' route comes back after.
struct AsScanDevice {
    Handle saved;
    uint16_t route;
    // This must be constructed before prepare_header runs, since that call overwrites the route;
    // otherwise the scan's own route would be saved and put back. The destructor restores both
    // values on early returns too.
    AsScanDevice() : saved(L().current), route(SurfaceRoutePort()) { L().current = g_scan.header; }
    ~AsScanDevice() {
        L().current = saved;
        SurfaceRoutePort() = route;
    }
};

// A missing module or query entry gives 0, the same as silence. The ID is passed sign-extended, so
// 0xFF reaches the module as -1.
int32_t call_query(int32_t id, int32_t mode) {
    SurfaceModInfo* mi = DeviceModInfo(g_scan.header);
    if (!mi || !mi->query_entry) return 0;
    ++g_scan.queries;
    return mi->query_entry(intptr_t(int8_t(id)), mode);
}

// The device the scan goes through, or null on the computer's own ports.
Handle scan_host() {
    return g_scan.connection >= 0 ? SurfaceDeviceAt(g_scan.connection) : nullptr;
}
bool behind_a_host() {
    return g_scan.connection >= 0;
}

void prepare_header(uint8_t id, uint8_t lower, uint8_t upper) {
    uint8_t* h = H();
    // The module sees through which device it is asked (a device behind another one may need its
    // messages addressed through that device).
    platform::put_le16(h + devhdr::kConnection, uint16_t(g_scan.connection));
    h[devhdr::kInPort] = uint8_t(g_scan.in_word);
    h[devhdr::kOutPort] = uint8_t(g_scan.out_word);
    uint16_t state = platform::le16(h + devhdr::kState);
    state = (g_scan.out_word & kAllPorts) ? uint16_t(state | 0x04) : uint16_t(state & ~0x04);
    platform::put_le16(h + devhdr::kState, state);
    // Channels count from 1 and exist for the first sixteen IDs only: ID 3 gives channel 4, ID 20
    // gives 0.
    h[devhdr::kChannel] = id < 16 ? uint8_t(id + 1) : 0;
    h[devhdr::kDeviceId] = id;
    h[devhdr::kLowestId] = lower;
    h[devhdr::kHighestId] = upper;
    // Through a device, every message takes that device's way out of the computer.
    Handle host = scan_host();
    // Behind a host the header keeps the port on that host, while the route takes the host's own
    // output port. The two differ whenever the device hangs on another port of the host than the
    // host does on the computer.
    SurfaceRoutePort() = host ? uint16_t(host->data[devhdr::kOutPort]) : g_scan.out_word;
}

// Header and clock as they were before a found device is made.
void create_or_update_device();
} // namespace

// ---- Identity replies.

int32_t ReadIdentityReply(int (*next)(void*), void* context, uint8_t device_id, SurfaceIdentity* out) {
    int b = next(context);
    for (;;) {
        if (b < 0) return -1;
        if (b != 0xF0) {
            b = next(context);
            continue;
        }
        // Each byte of the head must match; a wrong one may itself start the next message.
        const auto expect = [&](auto ok) {
            b = next(context);
            return b >= 0 && ok(b);
        };
        // On a mismatch the loop goes on with the byte just read still in b. A 0xF0 that cuts a
        // message short is therefore taken as the start of the next one instead of being lost.
        if (!expect([](int v) { return v == 0x7E || v == 0x7F; })) continue;
        if (!expect([&](int v) { return v == device_id || v == 0x7F; })) continue;
        if (!expect([](int v) { return v == 0x06; })) continue;
        if (!expect([](int v) { return v == 0x02; })) continue;
        uint8_t data[13];
        // Nine bytes are one for the manufacturer, two each for family and member, and four for
        // the version. A leading zero announces a three-byte manufacturer ID and makes it eleven,
        // the size data has room for.
        int need = 9, got = 0;
        bool whole = true;
        while (got < need) {
            b = next(context);
            // A byte with the top bit set cannot be data, so the reply is incomplete; the byte is
            // kept for the outer loop.
            if (b < 0 || b >= 0x80) {
                whole = false;
                break;
            }
            data[got] = uint8_t(b);
            if (got == 0 && b == 0) need = 11; // a three-byte manufacturer ID
            ++got;
        }
        if (!whole) continue;
        SurfaceIdentity id;
        int at = 1;
        id.manufacturer = data[0];
        if (need == 11) {
            // The offset of 128 keeps long IDs apart from one-byte IDs, which end at 127. The
            // bytes 00 20 33 give 128 + 32 * 128 + 51 = 4275.
            id.manufacturer = uint16_t(128 + (data[1] << 7 | data[2]));
            at = 3;
        }
        // The low seven bits come first: 05 01 gives 5 + 128 = 133.
        id.family = uint16_t(data[at] | data[at + 1] << 7);
        id.member = uint16_t(data[at + 2] | data[at + 3] << 7);
        std::memcpy(id.version, data + at + 4, 4);
        if (out) *out = id;
        return id.manufacturer;
    }
}

namespace {
struct ReadContext {
    int32_t timeout;
};
int read_live(void* c) {
    uint8_t b = 0;
    return SurfaceMidiReadBytes(&b, 1, static_cast<ReadContext*>(c)->timeout) < 0 ? -1 : b;
}
} // namespace

// Waits for something other than identity traffic of our own. Returns 1 when such a message
// begins, with its bytes put back for the module to read, and 0 when nothing arrives within the
// timeout. The timeout applies to each byte, so skipped messages lengthen the total wait.
int32_t SkipOwnIdentityReplies(int32_t timeout_ms) {
    if (timeout_ms < 1) return 0;
    if (timeout_ms == kReportedAnswer) return 1;
    ReadContext c{timeout_ms};
    for (;;) {
        int b = read_live(&c);
        if (b < 0) return 0;
        if (b != 0xF0) continue;
        // Our own identity replies (00 00 33) and echoes of our requests are not an answer.
        static const int kReply[7] = {0x7E, -1, 0x06, 0x02, 0x00, 0x00, 0x33};
        // read counts the bytes taken since and including 0xF0, so that exactly those can be put
        // back. For F0 43 the first comparison fails with read at 2, and both bytes return to the
        // input.
        int read = 1, matched = 0;
        bool request = false;
        for (; matched < 7; ++matched) {
            b = read_live(&c);
            if (b < 0) break;
            ++read;
            // The fourth byte after 0xF0 tells reply from request: 02 continues the comparison,
            // while 01 marks a request whose rest is skipped.
            if (matched == 3 && b == 0x01) {
                request = true;
                break;
            }
            if (kReply[matched] >= 0 && b != kReply[matched]) break;
        }
        if (matched == 7 || request) {
            // Skips to the end of the message. If the line falls silent first, b turns negative
            // and the outer loop reads on, returning 0 if it stays silent.
            while (b >= 0 && b != 0xF7)
                b = read_live(&c);
            continue;
        }
        SurfaceMidiUngetBytes(read);
        return 1;
    }
}

// Empties the input so that old bytes are not taken for the answer to the next query. With wait_ms
// above zero it goes on until the line has been quiet for that long; with zero it takes only what
// has already arrived.
void DrainSurfaceInput(int32_t wait_ms) {
    if (wait_ms == 0 && !SurfaceInputWaiting()) return;
    uint8_t b = 0;
    while (SurfaceInputWaiting())
        SurfaceMidiReadBytes(&b, 1, 20);
    if (wait_ms > 0)
        while (SurfaceMidiReadBytes(&b, 1, wait_ms) >= 0) {
        }
    // The input stays started (the scan started it once): restarting it for every query would
    // rewrite the ports' guard records each time.
    SurfaceMidiDropInput();
}

// Has two roles, chosen by the confirming flag. While searching it sends the request and returns
// 200 as the time to wait, which QueryModelAtIds then spends listening. While confirming it sends
// nothing: it reads the reply, or takes the recorded one, and returns the manufacturer number.
int32_t SurfaceIdentityRequest(SurfaceIdentity* out) {
    Handle d = L().current;
    if (!d) return -1;
    if (!g_scan.confirming) {
        // Once replies have been collected no further request goes out; 0 counts as no answer.
        if (g_scan.identity_state == 2) return 0;
        if (g_scan.identity_state == 0) g_scan.identity_state = 1;
        const uint8_t id = d->data[devhdr::kDeviceId];
        // An ID of 0x80 or more is no valid data byte and is replaced by 0x7F, which addresses all
        // devices.
        const uint8_t request[6] = {0xF0, 0x7E, uint8_t(id >= 0x80 ? 0x7F : id), 0x06, 0x01, 0xF7};
        SurfaceWaitMs(5);
        SurfaceMidiSend(request, 6);
        if (platform::le16(d->data + devhdr::kTimeout) == 0 || g_scan.active)
            platform::put_le16(d->data + devhdr::kTimeout, 200);
        return 200;
    }
    // During a replay the answer comes from the record, so the device need not send again. Input
    // that arrived meanwhile is discarded.
    if (g_scan.identity_state == 2 && g_scan.replaying) {
        DrainSurfaceInput(0);
        if (out) *out = g_scan.replaying->identity;
        return g_scan.replaying->identity.manufacturer;
    }
    ReadContext c{std::max<int32_t>(platform::le16(d->data + devhdr::kTimeout), 20)};
    SurfaceIdentity id;
    const int32_t r = ReadIdentityReply(&read_live, &c, d->data[devhdr::kDeviceId], &id);
    if (r < 0) return -1;
    // Replies are recorded only during a scan. Step 11 of model_step later replays them for the
    // models that follow, together with the way they came in.
    if (g_scan.active) {
        IdentitySeen seen;
        seen.id = d->data[devhdr::kDeviceId];
        seen.connection = g_scan.connection;
        // Where the reply came in; behind a device the port the scan gave it there.
        seen.in_word = g_scan.connection >= 0 ? g_scan.in_word : SurfaceInputPortWord();
        seen.out_word = g_scan.out_word;
        seen.identity = id;
        g_scan.identities.push_back(seen);
    }
    if (out) *out = id;
    return r;
}

// ---- Queries.

int32_t QueryModelAtIds(int32_t mode) {
    if (!g_scan.header) return 0;
    uint8_t lower = g_scan.id, upper = g_scan.id;
    if (mode == 0) {
        lower = g_scan.id == kNoId ? 0 : g_scan.id;
        upper = 127;
    } else if (mode == 1) {
        lower = g_scan.lower;
        upper = g_scan.upper == kUnset ? 127 : g_scan.upper;
    }
    AsScanDevice as;
    prepare_header(lower, lower, upper);
    // Bytes left over from an earlier query would otherwise count as an answer to this one.
    DrainSurfaceInput(0);
    g_scan.reported = false;
    int32_t r = call_query(lower, 0);
    if (r == -3 || r <= -2) return r;
    if (r > 0) {
        // A device behind another device answers later.
        const int16_t conn = platform::le16s(H() + devhdr::kConnection);
        // A module that asks for 200 gets 300 behind a host. The reported marker is passed on as
        // it is, since adding to it would turn it into an ordinary, very long timeout.
        r = SkipOwnIdentityReplies(r == kReportedAnswer ? r : r + (conn >= 0 ? 100 : 0));
    }
    if (r > 0 && H()[devhdr::kDeviceId] < lower) g_scan.reported = true;
    // The module signals this by writing the ID into the header. Asked for 1 to 127 and finding 16
    // there, the scan sets id to 16, and step 9 can go straight to confirmation without halving.
    if (r > 0 && H()[devhdr::kDeviceId] != lower && H()[devhdr::kDeviceId] <= upper) {
        // The module found the device's own ID.
        g_scan.id = H()[devhdr::kDeviceId];
        g_scan.reported = true;
    }
    return r > 0 ? 1 : 0;
}

// ---- Steps.

namespace {
void select_again() {
    SelectSurfaceDevice(nullptr);
    if (g_scan.previous) SelectSurfaceDevice(g_scan.previous);
}

// Starts again from the template so that nothing of the previous module remains. The link to the
// next device is cleared because the header belongs to no device list.
void reset_header_for_module() {
    std::memcpy(H(), SurfaceDeviceTemplate(), kDeviceHeaderBytes);
    H()[devhdr::kModelLow] = 0;
    H()[devhdr::kModelHigh] = 0;
    H()[devhdr::kType] = uint8_t(SurfaceModuleTypeOf(g_scan.module));
    platform::put_le32(H() + devhdr::kModule, SurfaceIdOf(g_scan.module->modinfo));
    platform::put_le32(H() + devhdr::kNext, 0);
}

// Finishes one way of searching. If a host is left, the same model starts again at step 3 through
// that host; otherwise the scan moves to the next model or module. try_hosts is false for a model
// that refuses scanning, since another way would not change that.
void end_model(bool try_hosts = true) {
    g_scan.stack.clear();
    // The model is looked for behind each device on the computer before the scan moves on. Once
    // identity replies are collected they hold the devices behind others too (with their way).
    while (try_hosts && g_scan.identity_state != 2 && g_scan.host_at < g_scan.hosts.size()) {
        Handle host = g_scan.hosts[g_scan.host_at++];
        const uint16_t index = SurfaceDeviceIndex(host);
        if (index == 0xFFFF) continue; // deleted meanwhile
        g_scan.connection = int16_t(index);
        g_scan.id = kNoId;
        g_scan.step = 3;
        return;
    }
    g_scan.connection = -1;
    // The first model that sent identity requests has gathered the replies by now. Later models
    // use the record, so requests are sent for one model only.
    if (g_scan.identity_state == 1) g_scan.identity_state = 2;
    SurfaceModInfo* mi = g_scan.module ? g_scan.module->modinfo : nullptr;
    // Without this bit the module is finished after a single model; with it, step 2 looks for the
    // next wanted model of the same module.
    if (mi && (mi->transfer_flags & 0x01)) {
        ++g_scan.model;
        g_scan.step = 2;
    } else {
        g_scan.module = next_wanted(g_scan.module ? g_scan.module->next : nullptr);
        g_scan.step = 1;
        if (!g_scan.module) g_scan.phase = kScanDone;
    }
}

void next_port() {
    ++g_scan.port;
    // Step 7 first asks whether anything answers from this port upwards, which ends the search
    // early when nothing is left.
    g_scan.step = 7;
}

// The next pending ID range, or the end of this port.
void pop_range() {
    if (g_scan.stack.empty()) {
        next_port();
        return;
    }
    g_scan.lower = g_scan.stack.back().first;
    g_scan.upper = g_scan.stack.back().second;
    g_scan.stack.pop_back();
    g_scan.step = 9;
}

// A device of the scanned model and ID on the computer whose way out is the host's, or the host
// itself: the device that answered through the host.
Handle same_device_on_the_way() {
    Handle host = scan_host();
    if (!host) return nullptr;
    const SurfaceModelRecord* mine =
        SurfaceDeviceDescriptionAt(g_scan.module ? g_scan.module->modinfo : nullptr, H()[devhdr::kModelLow]);
    for (Handle d = SurfaceDeviceListHead(); d; d = NextSurfaceDevice(d)) {
        if (d->data[devhdr::kType] != H()[devhdr::kType] ||
            d->data[devhdr::kDeviceId] != H()[devhdr::kDeviceId])
            continue;
        // A device other than the host counts only if it is connected directly to the computer and
        // uses the host's output port. Otherwise two separate devices of the same model and ID
        // would be taken for one.
        if (d != host && (platform::le16s(d->data + devhdr::kConnection) >= 0 ||
                          d->data[devhdr::kOutPort] != host->data[devhdr::kOutPort]))
            continue;
        const SurfaceModelRecord* other = SurfaceDeviceDescriptionOf(d);
        if (mine && other && mine->compat_class == other->compat_class) return d;
    }
    return nullptr;
}

// Confirms the answer at the current ID and ports, then creates the device or updates the one
// already known. The module may write into the scan header while it is asked, so the header is
// saved first and restored on each way out; the search then continues unchanged.
void create_or_update_device() {
    std::array<uint8_t, kDeviceHeaderBytes> saved;
    std::memcpy(saved.data(), H(), kDeviceHeaderBytes);
    Handle found = nullptr;
    {
        AsScanDevice as;
        prepare_header(g_scan.id, g_scan.id, g_scan.id);
        bool answered = false;
        // Confirmation: asked again until it answers or the line stays quiet.
        for (int attempt = 0; attempt < 2 && !answered; ++attempt) {
            // The flag makes SurfaceIdentityRequest read a reply instead of sending a new request.
            // It is cleared right after the call so that later searches send again.
            g_scan.confirming = true;
            const int32_t r = call_query(g_scan.id, 1);
            g_scan.confirming = false;
            if (r > 0) answered = true;
            if (r <= 0) break;
        }
        if (!answered) {
            std::memcpy(H(), saved.data(), kDeviceHeaderBytes);
            return;
        }
        uint8_t* h = H();
        h[devhdr::kOutPort] = uint8_t(g_scan.out_word);
        // A device on the computer itself listens where its answer came in; one behind another
        // device on the port the scan gave it there.
        h[devhdr::kInPort] =
            behind_a_host() ? uint8_t(g_scan.in_word)
                            : uint8_t(g_scan.replaying ? g_scan.replaying->in_word : SurfaceInputPortWord());
        platform::put_le16(h + devhdr::kConnection, uint16_t(g_scan.connection));
        platform::put_le16(h + devhdr::kConnection + 2, uint16_t(g_scan.connection));
        found = FindSameSurfaceModel(1);
        if (!found && behind_a_host()) {
            // What answers through a device may be that device, or one the computer's ports
            // reached already on the same way: it is not made twice.
            if (same_device_on_the_way()) {
                // Tells step 10 to leave this host, as its remaining ports and IDs would lead back
                // to the same device.
                g_scan.way_answers_itself = true;
                std::memcpy(H(), saved.data(), kDeviceHeaderBytes);
                return;
            }
        }
    }
    // AsScanDevice has gone out of scope here, so the current device and the route are back to
    // their former values before a device is made.
    if (!found) {
        found = CreateSurfaceDevice(H());
        if (!found) {
            g_scan.phase = kScanAborted;
            std::memcpy(H(), saved.data(), kDeviceHeaderBytes);
            return;
        }
    }
    // This runs for a device that was already known as well, so one that moved to another port or
    // host takes over its new place instead of being duplicated.
    platform::put_le16(found->data + devhdr::kConnection, uint16_t(g_scan.connection));
    platform::put_le16(found->data + devhdr::kConnection + 2, uint16_t(g_scan.connection));
    found->data[devhdr::kInPort] = H()[devhdr::kInPort];
    found->data[devhdr::kOutPort] = H()[devhdr::kOutPort];
    {
        Handle before = L().current;
        // The found device is made current only while its default assignments are installed, then
        // the earlier one returns.
        L().current = found;
        InstallModuleDefaultAssignments(found, -1);
        L().current = before;
    }
    OpenSurfaceWindowKind(kDeviceListWindow);
    SurfaceSetupChanged(1);
    std::memcpy(H(), saved.data(), kDeviceHeaderBytes);
}

void end_scan() {
    ScanState& s = g_scan;
    s.identities.clear();
    s.identity_state = 0;
    s.replaying = nullptr;
    select_again();
    RunSurfaceRefresh();
    const bool completed = s.phase == kScanDone;
    const int added = device_count() - s.start_count;
    // Cleared before the alerts appear, so that a ScanStep arriving while one is open does
    // nothing.
    s.active = false;
    // The Install window comes up with its model list built (ShowInstallWindow), so the grey and
    // italic models the alerts speak of are there to see.
    if (s.missing) {
        ShowInstallWindow();
        app::SetAlertParams(kLayerName, kModuleFolderName);
        app::ShowAlert(1, kAlertMissingModules);
    }
    if (s.unscannable == 1) {
        ShowInstallWindow();
        const SurfaceModelRecord* r =
            s.unscannable_module
                ? SurfaceDeviceDescriptionAt(s.unscannable_module->modinfo, s.unscannable_model)
                : nullptr;
        app::SetAlertParams(r && r->name ? r->name : "");
        if (app::ShowAlert(3, kAlertCannotScanOne) == 3 && s.unscannable_module)
            if (Handle d =
                    AddSurfaceDeviceOfModel(SurfaceModuleTypeOf(s.unscannable_module), s.unscannable_model))
                InstallModuleDefaultAssignments(d, -1);
        // The user has just been told about this one model; clearing the flag keeps the alert
        // about no new devices from following.
        s.all = false;
    } else if (s.unscannable > 1) {
        ShowInstallWindow();
        app::ShowAlert(1, kAlertCannotScanSeveral);
    }
    // A cancelled or failed scan does not claim that nothing was found, nor does one in which no
    // model was tried.
    if (completed && s.all && added <= 0 && s.models_scanned > 0) {
        const int answer = app::ShowAlert(4, kAlertNoNewDevices);
        if (answer == 3) {
            ShowInstallWindow();
        } else if (answer == 4) {
            // Retry: the same scan from its start.
            s.phase = kScanStart;
            s.active = true;
            // Leaves the scan window, filter and header in place for the next round. Since active
            // is true again, ScanStep returns true and the deferred calls continue.
            return;
        }
    }
    if (SurfaceWindow* w =
            FindSurfaceWindow(nullptr, uint32_t(kScanWindow) << 16 | kAnyData | kAnyDevice, nullptr, nullptr))
        CloseSurfaceWindow(w);
    if (added <= 0 && s.all && s.models_scanned > 0) ShowInstallWindow();
    // A filter lasts for one scan; the next one covers all models unless a new filter is set
    // first.
    s.filter = accept_everything;
    if (s.header) {
        SurfaceForgetObject(s.header);
        app::HandleFree(s.header);
        s.header = nullptr;
    }
}

// One step of the current model.
void model_step() {
    ScanState& s = g_scan;
    switch (s.step) {
    case 1: {
        if (!s.module) {
            s.phase = kScanDone;
            return;
        }
        const int r = LoadSurfaceModule(s.module);
        if (r == -1 || !s.module->modinfo) {
            // A module that cannot be loaded: its models are shown grey and counted.
            if (Handle a = s.module->offered)
                for (int k = 0; k < HandleArrayCount(a); ++k)
                    if (s.filter(s.module, k)) {
                        flag_offered(s.module, k, 0x40);
                        ++s.missing;
                    }
            s.module = next_wanted(s.module->next);
            if (!s.module) s.phase = kScanDone;
            return;
        }
        // Result -1 costs only this module; other errors end the whole scan.
        if (r != 0) {
            s.phase = kScanAborted;
            return;
        }
        reset_header_for_module();
        s.model = 0;
        s.step = 2;
        return;
    }
    case 2: {
        SurfaceModInfo* mi = s.module->modinfo;
        while (mi && s.model < mi->model_count && !s.filter(s.module, s.model))
            ++s.model;
        if (!mi || s.model >= mi->model_count) {
            s.module = next_wanted(s.module->next);
            s.step = 1;
            if (!s.module) s.phase = kScanDone;
            return;
        }
        const SurfaceModelRecord* r = SurfaceDeviceDescriptionAt(mi, s.model);
        char* name = reinterpret_cast<char*>(H() + devhdr::kName);
        std::memset(name, 0, 32);
        if (r && r->name) std::strncpy(name, r->name, 31);
        // Clears everything from the high model byte to the end of the header, so no port, ID or
        // module data of the previous model carries over. The model number must therefore be
        // written afterwards.
        std::memset(H() + devhdr::kModelHigh, 0, kDeviceHeaderBytes - devhdr::kModelHigh);
        H()[devhdr::kModelLow] = uint8_t(s.model);
        H()[devhdr::kModelHigh] = uint8_t(s.model >> 8);
        platform::put_le16(H() + devhdr::kConnection, 0xFFFF);
        s.connection = -1;
        s.hosts.clear();
        s.host_at = 0;
        // Built anew for each model, so devices found earlier in this scan serve as hosts too.
        // Only devices directly on the computer are taken, which limits the search to one device
        // in between.
        for (Handle d = SurfaceDeviceListHead(); d; d = NextSurfaceDevice(d))
            if (platform::le16s(d->data + devhdr::kConnection) < 0) s.hosts.push_back(d);
        s.id = kNoId;
        ++s.models_scanned;
        s.step = 3;
        return;
    }
    case 3: {
        Handle host = scan_host();
        if (behind_a_host() && !host) {
            end_model();
            return;
        }
        // A way through a device is usable when that device's port exists.
        s.usable = midi::MidiPortsOpen() &&
                   (host ? host->data[devhdr::kOutPort] < SurfaceOutPortCount() : SurfaceOutPortCount() > 0);
        s.in_word = kAllPorts;
        s.out_word = kAllPorts;
        s.lower = s.upper = kUnset;
        if (!s.usable) {
            if (host) {
                end_model();
                return;
            }
            s.step = 5;
            return;
        }
        // With replies on record, no query is sent to find the model; step 11 confirms it against
        // each of them.
        if (s.identity_state == 2 && !s.identities.empty()) {
            s.identity_at = 0;
            s.step = 11;
            return;
        }
        s.id = 0;
        const int32_t r = QueryModelAtIds(0);
        if (r == -3) {
            s.phase = kScanAborted;
        } else if (r <= -2) {
            ++s.unscannable;
            s.unscannable_module = s.module;
            s.unscannable_model = s.model;
            flag_offered(s.module, s.model, 0x20);
            end_model(false);
        } else if (r <= 0) {
            end_model();
        } else {
            s.step = 4;
        }
        return;
    }
    case 4: {
        // The model has to answer a second time before its ports are searched one by one. A silent
        // model has cost a single query in step 3.
        s.id = 0;
        const int32_t r = QueryModelAtIds(0);
        if (r == -3) {
            s.phase = kScanAborted;
            return;
        }
        if (r <= 0) {
            end_model();
            return;
        }
        s.step = 5;
        return;
    }
    case 5:
        s.in_word = 0;
        s.out_word = kAllPorts;
        s.port = 0;
        s.step = 6;
        return;
    case 6:
    case 7:
    case 8: {
        if (s.port >= scan_port_count()) {
            end_model();
            return;
        }
        if (!port_usable(s.port)) {
            ++s.port;
            return;
        }
        s.id = 0;
        int32_t r = 0;
        // Take a device on port 2. Step 6 asks from port 0 up and gets an answer, then step 8 asks
        // port 0 alone and gets none. Step 7 asks from port 1 up, which answers, but port 1 alone
        // does not. From port 2 up and port 2 alone both answer, so the ID search starts there.
        if (s.step == 6 || (s.step == 7 && s.port > 0)) {
            s.out_word = uint16_t(kAllPorts + s.port);
            r = QueryModelAtIds(0);
            if (r == -3) {
                s.phase = kScanAborted;
            } else if (s.step == 6) {
                if (r > 0)
                    s.step = 7;
                else
                    ++s.port;
            } else if (r > 0) {
                s.step = 8;
            } else {
                // Nothing answers from this port upwards, so the remaining ports need no query.
                end_model();
            }
            return;
        }
        // Step 6 has just had an answer for everything from port 0 up, so asking that again would
        // tell nothing new.
        if (s.step == 7) {
            s.step = 8;
            return;
        }
        s.out_word = uint16_t(s.port);
        r = QueryModelAtIds(0);
        if (r == -3) {
            s.phase = kScanAborted;
        } else if (r > 0) {
            // The query may have replaced id with one the module reported. Step 10 is to begin
            // with ID 0 and without ranges from an earlier port.
            s.id = 0;
            s.lower = s.upper = kUnset;
            s.stack.clear();
            s.step = 10;
        } else {
            next_port();
        }
        return;
    }
    case 9: {
        if (s.lower == kUnset) s.lower = s.id;
        const uint8_t upper = s.upper == kUnset ? 127 : s.upper;
        if (s.lower > upper) {
            pop_range();
            return;
        }
        if (s.lower == upper) {
            // One ID is left, and step 10 has to confirm it before a device is made.
            s.id = s.lower;
            s.step = 10;
            return;
        }
        const int32_t r = QueryModelAtIds(1);
        if (r == -3) {
            s.phase = kScanAborted;
        } else if (r > 0 && s.reported) {
            s.step = 10; // the module named the ID itself
        } else if (r > 0) {
            // For a device at ID 5, the range 1 to 127 shrinks to 1 to 64, 1 to 32, 1 to 16, 1 to
            // 8 and 1 to 4. The last is silent, so 5 to 8 is popped, then narrowed to 5 to 6 and
            // to 5 alone. The upper halves stay on the stack until a device is confirmed.
            const uint8_t mid = uint8_t((s.lower + upper) / 2);
            s.stack.emplace_back(uint8_t(mid + 1), upper);
            s.upper = mid;
        } else {
            pop_range();
        }
        return;
    }
    case 10: {
        const int32_t r = QueryModelAtIds(2);
        if (r == -3) {
            s.phase = kScanAborted;
            return;
        }
        if (r <= 0) {
            if (s.id == 0) {
                // Nothing at ID 0: the IDs above it are searched by halves.
                s.lower = 1;
                s.upper = kUnset;
                s.step = 9;
            } else {
                pop_range();
            }
            return;
        }
        create_or_update_device();
        // Creating a device can fail and abort the scan; going on would overwrite nothing but
        // would search in vain.
        if (s.phase != kScanRunning) return;
        if (s.way_answers_itself) {
            s.way_answers_itself = false;
            end_model();
            return;
        }
        if (s.id >= 127) {
            next_port();
            return;
        }
        // After a device at ID 5 the search continues with 6 to 127. That range covers the pending
        // upper halves, which would otherwise be searched twice.
        s.stack.clear();
        s.lower = uint8_t(s.id + 1);
        s.upper = kUnset;
        s.step = 9;
        return;
    }
    case 11: {
        if (s.identity_at >= s.identities.size()) {
            end_model();
            return;
        }
        const IdentitySeen seen = s.identities[s.identity_at++];
        // Points at a local copy, so it has to be reset before this case ends. While it is set,
        // SurfaceIdentityRequest answers from the record.
        s.replaying = &seen;
        s.id = seen.id;
        s.in_word = seen.in_word;
        s.out_word = seen.out_word;
        s.connection = seen.connection;
        // A reply that came through a host is skipped if that host is no longer in the device
        // list.
        if (!behind_a_host() || scan_host()) create_or_update_device();
        s.connection = -1;
        s.replaying = nullptr;
        return;
    }
    default:
        end_model();
        return;
    }
}

// Queues itself again while the scan has work left, so one deferred call is outstanding at a time
// and other program work can run in between.
void step_later(intptr_t, intptr_t, intptr_t) {
    if (ScanStep()) QueueSurfaceDeferredCall(&step_later, 0, 0, 0);
}
} // namespace

// Does one piece of work and returns whether to call again. The start phase sets up and returns,
// the running phase makes one model step, and a finished or aborted scan is closed by end_scan.
// That can return true as well, when the user chose Retry.
bool ScanStep() {
    ScanState& s = g_scan;
    if (!s.active) return false;
    if (s.phase == kScanStart) {
        // If the scan header itself is current, the device remembered earlier is kept; the header
        // is freed at the end and could not be selected again.
        s.previous = L().current == s.header ? s.previous : L().current;
        select_again();
        s.start_count = device_count();
        s.missing = s.unscannable = s.models_scanned = 0;
        s.unscannable_module = nullptr;
        midi::MidiInStartAll(10, 32);
        s.identities.clear();
        s.identity_state = 0;
        // After Retry the header still exists and is used again.
        if (!s.header) {
            s.header = app::HandleAlloc(kDeviceHeaderBytes);
            if (!s.header) {
                s.phase = kScanAborted;
                end_scan();
                return s.active;
            }
            std::memcpy(s.header->data, SurfaceDeviceTemplate(), kDeviceHeaderBytes);
        }
        s.module = next_wanted(SurfaceModuleList());
        s.connection = -1;
        s.hosts.clear();
        s.step = 1;
        s.phase = s.module ? kScanRunning : kScanDone;
        if (s.phase == kScanRunning) return true;
    }
    if (s.phase == kScanRunning) {
        model_step();
        if (s.phase == kScanRunning) return true;
    }
    end_scan();
    return s.active;
}

void StartSurfaceScan(bool all_models) {
    const bool was_active = g_scan.active;
    g_scan.phase = kScanStart;
    g_scan.all = all_models;
    g_scan.active = true;
    g_scan.queries = 0;
    OpenSurfaceWindowKind(kScanWindow);
    // A running scan already has its next call queued and will restart at that call. Queuing a
    // second would drive the scan twice at once.
    if (!was_active) QueueSurfaceDeferredCall(&step_later, 0, 0, 0);
}

int32_t ScanAllModels(int32_t command) {
    // With this bit the command is only asked whether it is available: 1 when no scan is running,
    // 0 otherwise. Nothing is started.
    if (command & 0x100) return g_scan.active ? 0 : 1;
    OpenSurfaceWindowKind(kDeviceListWindow);
    StartSurfaceScan(true);
    return 1;
}

namespace {
int selected_models_only(SurfaceModule* m, int model) {
    return FindModelEntry(m, model, true) >= 0;
}
} // namespace

void ScanSelectedModels() {
    g_scan.filter = &selected_models_only;
    StartSurfaceScan(false);
}

void SetSurfaceScanFilter(int (*filter)(SurfaceModule*, int)) {
    g_scan.filter = filter ? filter : accept_everything;
}

bool SurfaceScanRunning() {
    return g_scan.active;
}
int SurfaceScanPhase() {
    return g_scan.phase;
}
// Drops the search state of the current module and lets the next step load the following wanted
// one. After the last module the phase becomes done, and the next ScanStep closes the scan.
void SkipSurfaceScanModule() {
    if (g_scan.phase != kScanRunning || !g_scan.module) return;
    g_scan.stack.clear();
    g_scan.connection = -1;
    g_scan.hosts.clear();
    g_scan.module = next_wanted(g_scan.module->next);
    g_scan.step = 1;
    if (!g_scan.module) g_scan.phase = kScanDone;
}
// Only changes the phase. The header, the windows and the previous selection are dealt with by
// end_scan at the next ScanStep.
void CancelSurfaceScan() {
    if (g_scan.active && g_scan.phase <= kScanRunning) g_scan.phase = kScanAborted;
}
void RunSurfaceScanToEnd() {
    while (ScanStep()) {
    }
}
uint32_t& SurfaceScanQueries() {
    return g_scan.queries;
}

// Describes the current query for the scan window. Outside a running scan the fields keep their
// defaults.
SurfaceScanFields SurfaceScanWindowFields() {
    SurfaceScanFields f;
    if (!g_scan.active || !g_scan.header || g_scan.phase != kScanRunning) return f;
    f.model = SurfaceDeviceName(g_scan.header);
    f.through = "Computer";
    if (g_scan.connection >= 0) {
        Handle host = SurfaceDeviceAt(g_scan.connection);
        f.through = host ? SurfaceDeviceName(host) : "???";
    }
    auto port_text = [](uint16_t word, bool input) {
        const int low = word & 0xFF;
        // Inputs count from 1, 0 standing for every input.
        if (input && ((word & kAllPorts) || low == 0)) return std::string("All");
        std::string name = input ? InputPortNameAt(low) : OutputPortNameAt(low);
        // Without a name the number is shown. Outputs are stored from 0 and get one added, so
        // output 2 reads 3, while input 2 stays 2.
        if (name.empty()) name = std::to_string(low + (input ? 0 : 1));
        return (word & kAllPorts) ? "All from " + name : name;
    };
    f.input = port_text(g_scan.in_word, true);
    f.output = port_text(g_scan.out_word, false);
    if (g_scan.id != kNoId) {
        f.id = std::to_string(g_scan.id + 1);
        // IDs are shown counting from 1. While a range is being narrowed both ends appear, so 1 to
        // 127 reads "2 ... 128".
        if (g_scan.step == 9 && g_scan.lower != kUnset)
            f.id = std::to_string(g_scan.lower + 1) + " ... " +
                   std::to_string((g_scan.upper == kUnset ? 127 : g_scan.upper) + 1);
    }
    return f;
}

// ---- Automatic detection.

namespace {
// Offsets into the header block of a pending announcement, which keeps its detection state there
// until it becomes a device or is dropped.
constexpr int kDetectNextQuery = 78, kDetectPort = 47, kDetectType = 65, kDetectInPort = 99;
// Stored in place of the next query time to say that the device answered and can be created by
// PollSurfaceAnnouncements.
constexpr uint32_t kConfirmed = 0x7FFFFFFF;
// Announcements waiting for confirmation. The list owns the handles, and drop_pending frees them.
std::vector<Handle> g_pending;
bool g_polling = false;

// Asks the module with the pending block as current device, so the module can fill in its fields.
// Loads the module if needed and returns 0 when it cannot be asked.
int32_t query_pending(Handle p, int32_t mode) {
    SurfaceModule* m = SurfaceModuleForType(p->data[kDetectType]);
    if (!m || LoadSurfaceModule(m) != 0 || !m->modinfo || !m->modinfo->query_entry) return 0;
    platform::put_le32(p->data + devhdr::kModule, SurfaceIdOf(m->modinfo));
    Handle before = L().current;
    L().current = p;
    const int32_t r = m->modinfo->query_entry(intptr_t(int8_t(p->data[devhdr::kDeviceId])), mode);
    L().current = before;
    return r;
}
void drop_pending(size_t i) {
    SurfaceForgetObject(g_pending[i]);
    app::HandleFree(g_pending[i]);
    g_pending.erase(g_pending.begin() + long(i));
}
} // namespace

namespace {
bool device_with_header(const uint8_t* header) {
    for (Handle d = SurfaceDeviceListHead(); d; d = NextSurfaceDevice(d))
        if (d->data[devhdr::kInPort] == header[devhdr::kInPort] &&
            d->data[devhdr::kType] == header[devhdr::kType] &&
            d->data[devhdr::kModelLow] == header[devhdr::kModelLow] &&
            d->data[devhdr::kModelHigh] == header[devhdr::kModelHigh] &&
            d->data[devhdr::kDeviceId] == header[devhdr::kDeviceId])
            return true;
    return false;
}
} // namespace

// Looks through the finished devices and then the pending announcements, so a surface that
// announces itself repeatedly is taken up once. Pending entries are matched by input port, type
// and ID without the model.
int32_t IsKnownDeviceHeader(const uint8_t* header) {
    if (device_with_header(header)) return 1;
    for (Handle p : g_pending)
        if (p->data[devhdr::kInPort] == header[devhdr::kInPort] &&
            p->data[devhdr::kType] == header[devhdr::kType] &&
            p->data[devhdr::kDeviceId] == header[devhdr::kDeviceId])
            return 1;
    return 0;
}

int32_t PendingSurfaceAnnouncements() {
    return int32_t(g_pending.size());
}

// Frees the pending announcements and the scan header, then returns the state to its defaults. A
// deferred step still queued finds active false and does not queue another.
void ResetSurfaceScan() {
    while (!g_pending.empty())
        drop_pending(g_pending.size() - 1);
    if (g_scan.header) {
        SurfaceForgetObject(g_scan.header);
        app::HandleFree(g_scan.header);
    }
    g_scan = ScanState{};
}

// Called for input from a surface that announces itself. With port_given, pending entries of that
// input are first asked whether this is the answer they wait for. Then the modules that support
// detection may claim the message as a new surface. Does nothing during a scan, whose queries use
// the same input.
void DetectAnnouncedSurface(bool port_given) {
    if (g_scan.active) return;
    const uint8_t in_port = uint8_t(SurfaceInputPortWord());
    if (port_given)
        for (Handle p : g_pending)
            if (p->data[kDetectInPort] == in_port) {
                SurfaceMidiResetInput();
                if (query_pending(p, 2) == 2) platform::put_le32(p->data + kDetectNextQuery, kConfirmed);
            }
    for (SurfaceModule* m = SurfaceModuleList(); m; m = m->next) {
        if (!(m->flags & 0x10) || LoadSurfaceModule(m) != 0 || !m->modinfo || !m->modinfo->query_entry)
            continue;
        Handle h = app::HandleAlloc(kDeviceHeaderBytes);
        if (!h) return;
        std::memcpy(h->data, SurfaceDeviceTemplate(), kDeviceHeaderBytes);
        h->data[devhdr::kType] = uint8_t(SurfaceModuleTypeOf(m));
        h->data[kDetectInPort] = in_port;
        platform::put_le32(h->data + devhdr::kNext, 0);
        SurfaceMidiResetInput();
        const int32_t r = query_pending(h, port_given ? 2 : 0);
        // A new surface passes its block to g_pending; otherwise the block is freed here.
        if (r == 1 && !IsKnownDeviceHeader(h->data)) {
            h->data[kDetectPort] = 0;
            // Zero means that no query has been sent yet, so polling starts at once with output
            // port 0.
            platform::put_le32(h->data + kDetectNextQuery, 0);
            g_pending.push_back(h);
        } else {
            app::HandleFree(h);
        }
    }
}

// First turns confirmed announcements into devices, then sends at most one query for the others.
// g_polling keeps a nested call from changing the list while it is walked by index.
void PollSurfaceAnnouncements() {
    if (g_polling || g_pending.empty()) return;
    g_polling = true;
    for (size_t i = 0; i < g_pending.size();) {
        Handle p = g_pending[i];
        if (platform::le32(p->data + kDetectNextQuery) != kConfirmed) {
            ++i;
            continue;
        }
        // Removes the mark before the block is handed over as the header of the new device.
        platform::put_le32(p->data + kDetectNextQuery, 0);
        if (Handle d = CreateSurfaceDevice(p->data)) {
            Handle before = L().current;
            L().current = d;
            InstallModuleDefaultAssignments(d, -1);
            L().current = before;
        }
        // The next entry moves into position i, so the index is not advanced.
        drop_pending(i);
        for (Handle q : g_pending)
            platform::put_le32(q->data + kDetectNextQuery, SurfaceTicks() + 200);
    }
    for (size_t i = 0; i < g_pending.size(); ++i) {
        Handle p = g_pending[i];
        const uint32_t when = platform::le32(p->data + kDetectNextQuery);
        if (when != 0 && int32_t(SurfaceTicks() - when) < 0) continue;
        // The first query goes to port 0. Each later one comes after 200 ticks without
        // confirmation and tries the next output port; past the last port the announcement is
        // dropped.
        if (when != 0) ++p->data[kDetectPort];
        if (p->data[kDetectPort] >= SurfaceOutPortCount()) {
            drop_pending(i);
            break;
        }
        p->data[devhdr::kOutPort] = p->data[kDetectPort];
        if (!device_with_header(p->data)) query_pending(p, 3);
        platform::put_le32(p->data + kDetectNextQuery, SurfaceTicks() + 200);
        // One entry is served per call. Its next time now lies ahead, so the following call passes
        // over it and reaches the entries behind it.
        break;
    }
    g_polling = false;
}

} // namespace mizar::hardware::surface
