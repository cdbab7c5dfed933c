/*
 * Lets assignment tests run without a song. The surface code reaches its program through a table
 * of functions, and here these read and write one shared FakeProgram, where a test sets parameters
 * and later finds what was sent. A test builds a record from a RecordSpec, inserts it with Add,
 * calls Rebuild after the inserts, and then feeds MIDI bytes through Match. What reached the
 * device module is read from that module's own log. The fixture installs fresh state for each test
 * and takes the functions out again afterwards.
 */
#pragma once
// Assignments against the dispatching test module and a small program of tracks the test owns.
#include <map>
#include <utility>
#include <vector>

#include "hardware/surface/assignments.h"
#include "modules/dispatch_state.h"
#include "platform/core/byteorder.h"
#include "surface_fixture.h"
#include "testsupport/checkout_paths.h"

namespace surfacetest {

using mizar::app::Handle;
namespace hs = mizar::hardware::surface;
using Bytes = std::vector<uint8_t>;

constexpr int kDispatchType = 0x23;
inline int32_t TrackRef(int n) {
    // Bit 16 is set above the number, so track 3 is 0x10003 and no track ever equals 0, the value
    // for none. The number must fit in the low 16 bits.
    return 1 << 16 | n;
}

// The program the surfaces see: tracks 1..count, parameters the test sets, and what was changed.
struct FakeProgram {
    int tracks = 8;
    int32_t selected = 0;
    std::map<std::pair<int32_t, int32_t>, hs::SurfaceParamInfo> params;
    std::vector<std::pair<int32_t, int32_t>> events; // (code, value) sent at once
    std::vector<std::pair<int32_t, int32_t>> sets;   // (code, value) posted
    std::map<int32_t, uint32_t> changed;             // track -> change bits for the refresh pass
    std::map<int32_t, std::string> names;
};
inline FakeProgram& Program() {
    static FakeProgram p;
    return p;
}

inline void InstallFakeProgram() {
    Program() = FakeProgram{};
    hs::SurfaceProgram& p = hs::SurfaceProgramServices();
    p = hs::SurfaceProgram{};
    p.track_of_strip = [](int, int32_t strip) {
        // Strips count from 0 and tracks from 1: with 8 tracks, strip 7 gives track 8 and strip 8
        // gives 0.
        return strip >= 0 && strip < Program().tracks ? TrackRef(strip + 1) : 0;
    };
    p.track_count = [] { return int32_t(Program().tracks); };
    p.selected_track = [] { return Program().selected; };
    p.track_number = [](int32_t t) { return t & 0xFFFF; };
    p.track_name = [](int32_t t) { return Program().names[t]; };
    p.read_parameter = [](int32_t t, int32_t code, uint32_t, hs::SurfaceParamInfo* info) {
        auto it = Program().params.find({t, code});
        // An unknown parameter leaves the caller's info untouched.
        if (it == Program().params.end()) return false;
        *info = it->second;
        return true;
    };
    p.send_parameter_event = [](int32_t t, int32_t code, int32_t v, bool touch) {
        // A touch event leaves no trace; a value event is logged and also stored, so a later read
        // returns the new value.
        if (!touch) {
            Program().events.push_back({code, v});
            Program().params[{t, code}].value = v;
        }
    };
    p.set_parameter = [](int32_t t, int32_t code, int32_t v) {
        Program().sets.push_back({code, v});
        Program().params[{t, code}].value = v;
    };
    p.change_flags = [](int32_t t, int32_t, bool) {
        const uint32_t f = Program().changed[t];
        // Reading takes the bits away, so each change is reported to one refresh pass only.
        Program().changed[t] = 0;
        return f;
    };
}

inline int32_t ParamValue(int track, int32_t code) {
    // The lookup creates a missing entry with default values, and after that read_parameter finds
    // the parameter.
    return Program().params[{TrackRef(track), code}].value;
}

inline hs::SurfaceParamInfo Param(int32_t value, int32_t min, int32_t max, int32_t ref = 0, int32_t step = 1,
                                  const std::string& text = "") {
    hs::SurfaceParamInfo i;
    i.value = value, i.min = min, i.max = max, i.reference = ref, i.step = step, i.text = text;
    return i;
}

struct RecordSpec {
    uint32_t cls = hs::kClassTrack;
    int16_t object = 0;
    int32_t memory = 7;
    Bytes message;
    int mode = hs::kModeDirect;
    uint8_t feedback = 0, format = 0, lo = 0, hi = 127, flip = 0, input = 255, mode_bits = 0;
    int16_t factor = 100;
    Handle device = nullptr;
    uint32_t element = 0;
    std::string name, label, flash;
    Bytes touch;
};

// The record is not yet in the list; the caller inserts it.
inline Handle MakeRecord(const RecordSpec& s) {
    Handle h = hs::NewAssignment();
    uint8_t* r = h->data;
    hs::SetAsgClass(r, s.cls);
    hs::SetAsgObject(r, s.object);
    hs::SetAsgMemoryOffset(r, s.memory);
    // The mode and the extra mode bits share one byte, so mode_bits must stay clear of the bits
    // that hold the mode.
    r[hs::asg::kModeFlags] = uint8_t(s.mode | s.mode_bits);
    r[hs::asg::kFeedback] = s.feedback;
    r[hs::asg::kFormat] = s.format;
    r[hs::asg::kLo7Min] = s.lo;
    r[hs::asg::kLo7Max] = s.hi;
    r[hs::asg::kFlipGroup] = s.flip;
    r[hs::asg::kInput] = s.input;
    hs::SetAsgFactor(r, s.factor);
    // The record stores the surface's id, not its handle, and 0 when no device is given.
    hs::SetAsgDevice(r, s.device ? hs::SurfaceIdOf(s.device) : 0);
    hs::SetAsgElement(r, s.element);
    auto item = [&](uint8_t tag, const Bytes& b) {
        // Empty data adds no item at all, which differs from an item of length 0. The items go in
        // through the handle, after the last write through r.
        if (!b.empty()) hs::SetAssignmentItem(h, tag, b.data(), uint32_t(b.size()));
    };
    item(hs::kItemMessage, s.message);
    item(hs::kItemName, Bytes(s.name.begin(), s.name.end()));
    item(hs::kItemFlash, Bytes(s.flash.begin(), s.flash.end()));
    item(hs::kItemLabel, Bytes(s.label.begin(), s.label.end()));
    item(hs::kItemTouch, s.touch);
    return h;
}

// One engine event: a unit per channel message, then the end mark.
inline int32_t Match(const Bytes& midi, uint16_t port = 0) {
    // Room for four units of 6 bytes and the 4-byte end mark; messages after the fourth are
    // dropped.
    uint8_t event[4 * 6 + 4] = {};
    int units = 0;
    for (size_t i = 0; i < midi.size() && units < 4;) {
        uint8_t* u = event + units * 6;
        const uint8_t status = midi[i];
        // Status bytes 0xC0 to 0xDF have one data byte, the others are taken as having two. Each
        // message must bring its own status byte.
        const int data = (status & 0xE0) == 0xC0 ? 1 : 2;
        u[0] = status;
        if (data == 1) {
            u[4] = i + 1 < midi.size() ? midi[i + 1] : 0;
        } else {
            // The first data byte goes to 5 and the second to 4: B0 07 64 gives u[5] = 07 and u[4]
            // = 64. Bytes missing at the end count as 0.
            u[5] = i + 1 < midi.size() ? midi[i + 1] : 0;
            u[4] = i + 2 < midi.size() ? midi[i + 2] : 0;
        }
        i += size_t(1 + data);
        ++units;
    }
    mizar::platform::put_le32(event + units * 6, 0x7fffffffu);
    const int32_t r = hs::MatchSurfaceInput(event, port);
    // Calls queued by the match are run before returning, so a test can check their effect at
    // once.
    hs::RunSurfaceCalls();
    return r;
}

class AssignmentTest : public SurfaceTest {
protected:
    void SetUp() override {
        SurfaceTest::SetUp();
        InstallFakeProgram();
        hs::SurfacePreferences() = hs::SurfacePrefs{};
        device = AddDevice(DeviceType(), 0);
        ASSERT_NE(device, nullptr);
        // A derived test with another device type stops here with dm still null, so it must not
        // use Requests.
        if (DeviceType() != kDispatchType) return;
        // The state lives inside the loaded module, so it is found by name only after AddDevice
        // has brought the module in.
        dm = static_cast<DmState*>(
            mizar::platform::FindSymbol(hs::SurfaceModuleForType(kDispatchType)->library, "dm_state"));
        ASSERT_NE(dm, nullptr);
        *dm = DmState{};
        dm->value_width = 7;
        dm->label_width = 7;
    }
    void TearDown() override {
        hs::SurfaceProgramServices() = hs::SurfaceProgram{};
        SurfaceTest::TearDown();
    }
    std::string Root() override { return std::string(SURFACE_TEST_ROOT) + "/dispatch"; }
    virtual int DeviceType() { return kDispatchType; }
    // The spec is taken by value, so filling in the default device does not change the caller's
    // copy.
    Handle Add(RecordSpec s) {
        if (!s.device) s.device = device;
        Handle h = MakeRecord(s);
        hs::InsertAssignment(h, -1, false);
        return h;
    }
    void Rebuild() { hs::RebuildAssignmentIndexes(1); }
    std::vector<DmRequest> Requests(int request) const {
        std::vector<DmRequest> out;
        for (int i = 0; i < dm->count; ++i)
            if (dm->log[i].request == request) out.push_back(dm->log[i]);
        return out;
    }
    DmState* dm = nullptr;
    Handle device = nullptr;
};

} // namespace surfacetest
