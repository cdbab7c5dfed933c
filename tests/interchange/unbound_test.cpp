// A host without RE_MizarFun: the binding fails with its trace, the host keeps running, and every
// later call answers 0 at once.
#include <gtest/gtest.h>

#include <cstdint>

#include "interchange/interchange.h"

extern "C" int32_t OI_GetOMFDLLVersion();
extern "C" int32_t OI_OMFInit(const char*);
extern "C" int32_t OI_DOOMFExport(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t);

namespace mizar::interchange {
namespace {

TEST(InterchangeUnbound, AMissingHostEntryFailsOnceAndForAll) {
    EXPECT_EQ(OI_GetOMFDLLVersion(), 1060);
    EXPECT_EQ(OI_OMFInit("mizar-obsidian"), 0);
    EXPECT_EQ(Library().debugLog, "GetProcAddress for 'RE_MizarFun' failed ????\n");
    EXPECT_TRUE(Library().bindFailed);
    // Not tried again: no second trace.
    EXPECT_EQ(OI_OMFInit("mizar-obsidian"), 0);
    EXPECT_EQ(Library().debugLog, "GetProcAddress for 'RE_MizarFun' failed ????\n");
    EXPECT_EQ(OI_DOOMFExport(1, 1, 1, 0, 0, 0), 0);
}

} // namespace
} // namespace mizar::interchange
