#pragma once
// Shared set-up of the control-surface tests: the host pointed at the test modules' folder, the
// alerts answered by the test, a clock the test moves.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/platform/alert.h"
#include "hardware/surface/surface.h"
#include "platform/modules/modules.h"
#include "testsupport/checkout_paths.h"
#include "testsupport/testsupport.h"

namespace surfacetest {

struct TmState {
    int inputs;
    uint8_t last[64];
    int last_len;
    void* last_device;
    int take;
    void* probe_current;
    void* probe_head;
    int probe_service;
    int resets;
    int element_calls;
    int inits;
    int outputs;
    uint8_t log[16384]; // every byte the input entry read
    int log_len;
    int stores;        // calls of the store entry
    int reject_stores; // non-zero: the store entry rejects
    int last_store_element;
    uint16_t last_store_flags;
    int clear_calls;
    int clear_answer; // the clear entry answers k + this when not negative
    int clear_in_device;
    intptr_t data_answer; // what the initial-data entry answers
    int data_calls;
    int query_calls;   // the device query
    int confirm_calls; // of them confirmations
    int scan_answer;   // non-zero: the query answers this
    int listen_ms;     // how long the host listens after a request (0: 40 ms)
    int format_calls;  // the value format entry
    int prepare_mode;  // what the prepare entry does to the descriptor (see the module)
    int hosted_only;   // non-zero: the query answers only through another device
    int hosted_port;   // and then only on this port of that device
};

inline uint32_t& Now() {
    static uint32_t now = 1000;
    return now;
}
inline uint32_t NowClock() {
    return Now();
}

inline int AlertsWith(const std::string& part) {
    int n = 0;
    for (const auto& a : mizar::app::AlertTestLog()) {
        std::string all;
        for (const auto& l : a.lines)
            all += l + "|";
        if (all.find(part) != std::string::npos) ++n;
    }
    return n;
}

class SurfaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        using namespace mizar::hardware::surface;
        home_ = std::make_unique<mizar::test::ScopedHome>();
        mizar::app::AlertTestReset();
        mizar::app::AlertTestAnswers({});
        SetSurfaceClock(&NowClock);
        ResetSurfaceLayerForTest();
        SetSurfaceProgramFolder(Root());
        ASSERT_EQ(InitSurfaceSubsystem(), 1);
        for (int t : {0x21, 0x22})
            if (TmState* s = State(t)) {
                *s = TmState{};
                s->clear_answer = 1;
            }
    }
    void TearDown() override {
        mizar::hardware::surface::ResetSurfaceLayerForTest();
        mizar::hardware::surface::SetSurfaceClock(nullptr);
        mizar::app::AlertTestReset();
        home_.reset();
    }
    virtual std::string Root() { return SURFACE_TEST_ROOT; }
    TmState* State(int type) {
        auto* m = mizar::hardware::surface::SurfaceModuleForType(type);
        return m && m->library ? static_cast<TmState*>(mizar::platform::FindSymbol(m->library, "tm_state"))
                               : nullptr;
    }
    mizar::app::Handle AddDevice(int type, int model) {
        return mizar::hardware::surface::AddSurfaceDeviceOfModel(type, model);
    }
    std::unique_ptr<mizar::test::ScopedHome> home_;
};

} // namespace surfacetest
