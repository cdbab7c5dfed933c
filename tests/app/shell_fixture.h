#pragma once
#include "app/platform/alert.h"
#include "app/platform/deferred_calls.h"
#include "app/platform/main_loop_state.h"
#include "app/startup.h"
#include "platform/gui/application.h"
#include "testsupport/testsupport.h"

#include <gtest/gtest.h>

// A fresh shell state, a fresh MIZAR_HOME and the toolkit, with alerts answered by the test.
class ShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        static char arg0[] = "app_tests";
        static char* argv[] = {arg0, nullptr};
        ASSERT_TRUE(mizar::gui::GuiStartup(1, argv));
        mizar::app::ResetShellState();
        mizar::app::AlertTestReset();
    }
    void TearDown() override { mizar::app::ResetShellState(); }
    mizar::test::ScopedHome home_;
};
