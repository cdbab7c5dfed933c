/*
 * Gives window tests a common start and end. SetUp readies the toolkit and empties the log and the
 * queue, tests make windows through MakePopup and read what RecordingProc logged, and TearDown
 * destroys the windows left over. The log and the create answer are static because a window
 * procedure is a plain function without access to the test object, so SetUp must reset them
 * between tests.
 */
#pragma once
#include "platform/gui/application.h"
#include "platform/gui/window.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Starts the toolkit once per process and gives each test a registered class whose procedure
// records what it got.
struct Recorded {
    mizar::gui::HWND window;
    uint32_t message;
    mizar::gui::WPARAM wparam;
    mizar::gui::LPARAM lparam;
};

class GuiTest : public ::testing::Test {
protected:
    static std::vector<Recorded>& log() {
        static std::vector<Recorded> l;
        return l;
    }
    // What the procedure returns for WM_CREATE; a test sets it before making a window.
    static mizar::gui::LPARAM& create_answer() {
        static mizar::gui::LPARAM a = 0;
        return a;
    }
    static mizar::gui::LRESULT RecordingProc(mizar::gui::HWND w, uint32_t m, mizar::gui::WPARAM wp,
                                             mizar::gui::LPARAM lp) {
        log().push_back({w, m, wp, lp});
        if (m == mizar::gui::WM_CREATE) return create_answer();
        return mizar::gui::DefWindowProc(w, m, wp, lp);
    }
    void SetUp() override {
        // Static, so the arguments outlive this call along with the toolkit started from them.
        static char arg0[] = "platform_gui_tests";
        static char* argv[] = {arg0, nullptr};
        ASSERT_TRUE(mizar::gui::GuiStartup(1, argv));
        mizar::gui::RegisterWindowClass({"Recording", 0, RecordingProc, 8, nullptr});
        log().clear();
        create_answer() = 0;
        DrainQueue();
    }
    void TearDown() override {
        // A test may have destroyed its window already.
        for (mizar::gui::HWND w : made_)
            if (mizar::gui::IsWindow(w)) mizar::gui::DestroyWindow(w);
        DrainQueue();
    }
    mizar::gui::HWND MakePopup(int w = 120, int h = 80) {
        mizar::gui::HWND window = mizar::gui::CreateWindowEx(0, "Recording", "popup", mizar::gui::WS_POPUP,
                                                             10, 10, w, h, nullptr, 0, nullptr);
        made_.push_back(window);
        return window;
    }
    static void DrainQueue() {
        mizar::gui::Msg m;
        while (mizar::gui::PeekMessage(&m)) {
        }
    }
    std::vector<uint32_t> Messages() const {
        std::vector<uint32_t> out;
        for (const Recorded& r : log())
            out.push_back(r.message);
        return out;
    }

private:
    std::vector<mizar::gui::HWND> made_;
};
