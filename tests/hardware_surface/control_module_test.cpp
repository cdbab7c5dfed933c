// The staged "Mizar Control" module as the host loads it.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "../../surfacemodule/src/output_buffer.h"
#include "hardware/surface/surface.h"
#include "surface_fixture.h"
#include "testsupport/checkout_paths.h"

namespace {

using namespace mizar;
using namespace mizar::hardware::surface;

constexpr int kControlType = 0x48;

// Takes its module tree from the staged build; NewerControlModuleTest differs only in the root it
// returns.
class ControlModuleTest : public surfacetest::SurfaceTest {
protected:
    std::string Root() override { return SURFACE_STAGE_ROOT; }
};

TEST_F(ControlModuleTest, LoadsAndBothModelsHaveOneElement) {
    SurfaceModule* m = SurfaceModuleForType(kControlType);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->Name(), "Mizar Control");
    // The name block opens with the type in hex and an ampersand, so 0x48 gives "48&".
    EXPECT_EQ(m->name_block.substr(0, 3), "48&");
    for (int model : {0, 1}) {
        Handle d = AddDevice(kControlType, model);
        ASSERT_NE(d, nullptr) << model;
        EXPECT_EQ(app::HandleGetSize(d), kDeviceHeaderBytes + kElementBytes);
        EXPECT_EQ(SurfaceDeviceName(d), model ? "Mizar Control XT" : "Mizar Control");
        EXPECT_EQ(d->data[devhdr::kHighestId], 0);
        // The mask 0xD0 keeps bits 7, 6 and 4; the other mode bits may hold anything.
        EXPECT_EQ(d->data[devhdr::kMode] & 0xD0, 0xD0); // the module's bits and "has a dispatcher"
        DeleteSurfaceDevice(d);
    }
}

TEST_F(ControlModuleTest, ElementDataEntryMakesABlankDisplayState) {
    Handle d = AddDevice(kControlType, 0);
    ASSERT_NE(d, nullptr);
    // The element calls below take an element number but no device, so the device has to be
    // selected first.
    SelectSurfaceDevice(d);
    SurfaceModInfo* mi = DeviceModInfo(d);
    ASSERT_NE(mi, nullptr);
    EXPECT_EQ(mi->element_data_entry(0), 1);
    // Must hold before the reads below, which run to byte 1046: 112 LCD characters (two lines of
    // 56) as spaces, then 934 zero bytes.
    ASSERT_EQ(GetSurfaceElementDataSize(0), 1046);
    const uint8_t* p = ElementDataHandle(d, 0)->data;
    EXPECT_EQ(std::vector<uint8_t>(p, p + 112), std::vector<uint8_t>(112, ' '));
    EXPECT_EQ(std::vector<uint8_t>(p + 112, p + 1046), std::vector<uint8_t>(1046 - 112, 0));
}

class NewerControlModuleTest : public surfacetest::SurfaceTest {
protected:
    std::string Root() override { return std::string(SURFACE_TEST_ROOT) + "/newer"; }
};

TEST_F(NewerControlModuleTest, VersionWord0321IsRejected) {
    EXPECT_EQ(SurfaceModuleForType(kControlType), nullptr);
    EXPECT_EQ(surfacetest::AlertsWith("is too new"), 1);
    EXPECT_EQ(SurfaceModuleList(), nullptr);
}

// Global so that the lambda set as send can reach it without a capture; the test clears it before
// use.
std::vector<std::vector<uint8_t>> g_flushes;
TEST(ControlOutputBuffer, FlushesBeforeAByteWouldNotFit) {
    g_flushes.clear();
    control::OutputBuffer out;
    out.send = [](const uint8_t* b, int32_t n) { g_flushes.emplace_back(b, b + n); };
    // Fills the buffer to its last byte, which alone must not send anything.
    for (int i = 0; i < control::kOutputBufferBytes; ++i)
        out.Append(uint8_t(i & 0x7F));
    EXPECT_TRUE(g_flushes.empty());
    // One byte too many: the full block leaves first and 0x55 starts the next one.
    out.Append(0x55);
    ASSERT_EQ(g_flushes.size(), 1u);
    EXPECT_EQ(g_flushes[0].size(), size_t(control::kOutputBufferBytes));
    EXPECT_EQ(g_flushes[0].back(), uint8_t((control::kOutputBufferBytes - 1) & 0x7F));
    // With batching set, Flush sends nothing and keeps the pending byte, so the count stays at 1
    // until batching is 0 again.
    out.batching = 1;
    out.Flush();
    EXPECT_EQ(g_flushes.size(), 1u);
    out.batching = 0;
    out.Flush();
    ASSERT_EQ(g_flushes.size(), 2u);
    EXPECT_EQ(g_flushes[1], std::vector<uint8_t>{0x55});
}

} // namespace
