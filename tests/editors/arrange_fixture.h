/*
 * Builds a running shell around one new song for each test and takes it down again afterwards.
 * SetUp resets shared state, installs the editors, creates the frame and opens a document, then
 * stores the song, the arrange's window record, its content and its folder number in the fixture.
 * The helpers work on those stored values, so they are usable only once SetUp has succeeded.
 * TearDown clears the same global state, so that one test does not leak into the next.
 */
#pragma once
// A fresh shell with its frame and one song document whose first window is its arrange; the
// MIDI ports are open with the MMC output on the Capture port.
#include "app/documents.h"
#include "app/platform/alert.h"
#include "app/platform/main_loop_state.h"
#include "app/startup.h"
#include "app/window_management.h"
#include "app/window_record.h"
#include "editors/arrange_window.h"
#include "editors/editor_contents.h"
#include "editors/track_list.h"
#include "environment/env_objects.h"
#include "midiengine/engine_lifecycle.h"
#include "midiengine/mmc.h"
#include "midiengine/multitask.h"
#include "midiengine/port_layer.h"
#include "midiengine/realtime_thread.h"
#include "midiengine/vs_link.h"
#include "platform/core/byteorder.h"
#include "platform/gui/application.h"
#include "platform/gui/window.h"
#include "platform/midi/midi_ports.h"
#include "song/arena.h"
#include "song/layout.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "testsupport/testsupport.h"
#include "viewengine/editor_windows.h"
#include "viewengine/messages.h"
#include "viewengine/undo.h"

#include <gtest/gtest.h>

#include <vector>

namespace arrangetest {

using namespace mizar;

// Stops after 50 messages even if more are waiting, so a window that keeps posting to itself
// cannot hang a test.
inline void Pump() {
    gui::Msg m;
    for (int i = 0; i < 50 && gui::PeekMessage(&m); ++i)
        gui::DispatchMessage(&m);
    gui::ProcessPendingEvents();
}

class ArrangeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Static storage keeps these pointers valid after SetUp returns, and the array gives argv
        // the writable characters its type asks for.
        static char arg0[] = "editors_tests";
        static char* argv[] = {arg0, nullptr};
        ASSERT_TRUE(gui::GuiStartup(1, argv));
        app::ResetShellState();
        app::AlertTestReset();
        view::ResetMessageQueue();
        view::ResetEditorWindows();
        view::InstallEditorWindows();
        editors::InstallEditorContentProcedures();
        editors::InstallArrangeWindow();
        editors::ResetTrackListState();
        editors::ArrangeWindowStats() = {};
        view::SetMonitorsForTest({});
        app::InstallSongDocuments();
        app::RegisterWindowClasses();
        app::CreateMainWindow();
        gui::MoveWindow(app::Shell().frameWindow, 0, 0, 1200, 800, true);
        gui::ShowWindow(app::Shell().frameWindow, gui::SW_SHOW);
        ASSERT_EQ(app::NewDocumentFromAutoload(false, &document), 0);
        Pump();
        song = song::CurrentSong();
        ASSERT_NE(song, nullptr);
        record = FindArrange();
        ASSERT_NE(record, nullptr) << "a new song opens in an arrange";
        content = static_cast<uint8_t*>(record->content);
        folder = editors::ArrangeFolder(content);
    }
    // GoogleTest calls this even when an assertion in SetUp failed, so it may meet a shell that is
    // only partly built.
    void TearDown() override {
        // A pending undo snapshot lives in handle memory that the shell's reset frees.
        view::ResetUndo();
        // Jobs a test queued and never ran would reach the next test's hooks.
        midi::StopRealtimeTimer();
        midi::ResetMultitaskQueue();
        midi::CloseMidiPorts();
        app::ResetShellState();
        view::ResetEditorWindows();
        view::ResetMessageQueue();
        app::AlertTestReset();
    }
    static app::WindowRecord* FindArrange() {
        for (app::WindowRecord* r = app::FirstAppWindow(); r; r = app::NextAppWindow(r))
            if (r->content && editors::IsArrangeContent(static_cast<uint8_t*>(r->content))) return r;
        return nullptr;
    }
    // Draws the window now, as its paint does.
    void Draw() {
        gui::InvalidateRect(record->window, nullptr, false);
        gui::UpdateWindow(record->window);
        Pump();
    }
    uint8_t* Track(int t) { return song->ptr(song::FolderTrackRecordOf(folder, t)); }
    // Only adds tracks: with 2 present and n = 5 it appends 3 and expects a result of at least 5;
    // with 5 or more it does nothing. A failed assertion leaves this helper only, and the calling
    // test runs on.
    void EnsureTracks(int n) {
        const int have = song::GetFolderTrackCount(folder);
        if (have < n) {
            ASSERT_GE(song::AppendFolderTracks(folder, n - have, -1), n);
        }
    }
    // Both header fields are 16 bits wide, so larger numbers would be cut off.
    void MakeCurrent(int t) {
        song::SetHeaderU16(song, song::hdr::kCurrentFolder, uint16_t(folder));
        song::SetHeaderU16(song, song::hdr::kCurrentTrack, uint16_t(t));
    }
    // As a member it is constructed before SetUp and destroyed after TearDown, so it spans both.
    test::ScopedHome home_;
    app::DocumentRecord* document = nullptr;
    song::SongArena* song = nullptr;
    app::WindowRecord* record = nullptr;
    uint8_t* content = nullptr;
    int32_t folder = 0;
};

} // namespace arrangetest
