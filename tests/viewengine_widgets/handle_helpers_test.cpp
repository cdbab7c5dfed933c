// Keyed handles: looked up locked, their data, and a safe dispose.
#include "viewengine/handle_helpers.h"

#include <gtest/gtest.h>

using namespace mizar;
using namespace mizar::view;

TEST(HandleHelpers, KeyedHandlesAreLockedAndNullsAreSafe) {
    app::Handle h = app::HandleAllocClear(16);
    ASSERT_NE(h, nullptr);
    app::Handle slot = h;
    // The lookup takes the address of a variable holding the handle and leaves the handle locked.
    EXPECT_EQ(HandleByKeyLocked(&slot), h);
    EXPECT_TRUE(app::HandleGetState(h) & app::kHandleLocked);
    EXPECT_EQ(HandleLockPtrOf(&slot), h->data);
    EXPECT_EQ(HandleLockPtr(h), h->data);
    app::Handle empty = nullptr;
    EXPECT_EQ(HandleByKeyLocked(&empty), nullptr);
    EXPECT_EQ(HandleByKeyLocked(nullptr), nullptr);
    EXPECT_EQ(HandleLockPtr(nullptr), nullptr);
    // Counted right before the dispose, so that the drop by one is due to this handle. The null
    // result lets a caller clear its variable in the same statement.
    const size_t live = app::HandleLiveCount();
    EXPECT_EQ(HandleDisposeSafe(h), nullptr);
    EXPECT_EQ(app::HandleLiveCount(), live - 1);
    EXPECT_EQ(HandleDisposeSafe(nullptr), nullptr);
}
