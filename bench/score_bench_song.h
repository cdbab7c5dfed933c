/*
 * Brings up the application shell, writes a synthetic piano part as CSV text, has the csvmidi tool
 * turn it into a MIDI file, imports that file and opens a score window on it. Control runs
 * straight through one function: shell and score state is reset, services and window classes are
 * installed, then a document is created, filled and shown. That state belongs to the whole
 * process, so a second call starts by resetting what the first one set up.
 */
#pragma once
// The score benchmarks' song: a long piano part in a score window's page view.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/documents.h"
#include "app/platform/alert.h"
#include "app/startup.h"
#include "app/window_record.h"
#include "editors/editor_contents.h"
#include "environment/env_objects.h"
#include "midifunctions/smf_import.h"
#include "platform/gui/application.h"
#include "platform/gui/window.h"
#include "score/draw/score_view.h"
#include "score/fontdata/score_font_blocks.h"
#include "score/layout/score_fonts.h"
#include "score/page/page_view.h"
#include "score/settings/score_settings.h"
#include "score/settings/score_styles.h"
#include "score/window/staff_table.h"
#include "viewengine/editor_content.h"
#include "viewengine/editor_windows.h"
#include "viewengine/messages.h"

namespace benchsupport {

using namespace mizar;
using namespace mizar::score;

// The shell, a song of one staff sequence of `bars` bars of two half notes (a MIDI file csvmidi
// makes), and its score window in the page view at a bar a line; null when any of it failed.
// `name` names the program and the temporary files.
inline uint8_t* OpenLongScore(const char* name, int bars) {
    static int argc = 1;
    static std::string program;
    program = name;
    static char* argv[] = {program.data(), nullptr};
    // The last argument 0 keeps a platform already set in the environment; offscreen is only the
    // default, so no display is needed.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    gui::GuiStartup(argc, argv);
    app::ResetShellState();
    app::AlertTestReset();
    view::ResetMessageQueue();
    view::ResetEditorWindows();
    view::InstallEditorWindows();
    editors::InstallEditorContentProcedures();
    environment::InstallEnvironmentSongServices();
    ResetScoreStyleState();
    ResetScoreWindows();
    ResetScoreViews();
    ResetPageViews();
    ResetScoreGlyphState();
    InitScoreFontTables(ScoreFontBlockTable());
    InstallScoreWindow();
    InstallScorePages();
    app::InstallSongDocuments();
    app::RegisterWindowClasses();
    app::CreateMainWindow();
    app::DocumentRecord* d = nullptr;
    app::NewDocumentFromAutoload(false, &d);
    CreateDefaultScoreStyles();
    StoreScoreSettings();
    const std::string dir = std::filesystem::temp_directory_path().string();
    const std::string csv = dir + "/" + name + ".csv", mid = dir + "/" + name + ".mid";
    {
        // The inner scope closes the stream, which flushes the text to disk before csvmidi reads
        // it.
        std::ofstream o(csv);
        o << "0, 0, Header, 1, 2, 480\n1, 0, Start_track\n1, 0, Tempo, 500000\n"
          << "1, 0, Time_signature, 4, 2, 24, 8\n1, 0, End_track\n2, 0, Start_track\n2, 0, Title_t, "
             "\"Piano\"\n";
        for (int b = 0; b < bars; ++b)
            for (int h = 0; h < 2; ++h) {
                // At 480 ticks a quarter, a 4/4 bar is 1920 ticks and a half note 960. Bar 1, half
                // 1 gives t = 2880 and pitch 66, released at 3780, 60 ticks before the next note.
                const int t = b * 1920 + h * 960, pitch = 64 + (b + h) % 7;
                o << "2, " << t << ", Note_on_c, 0, " << pitch << ", 90\n2, " << t + 900
                  << ", Note_off_c, 0, " << pitch << ", 0\n";
            }
        o << "2, " << bars * 1920 << ", End_track\n0, 0, End_of_file\n";
    }
    if (std::system(("csvmidi " + csv + " " + mid).c_str()) != 0) return nullptr;
    std::ifstream in(mid, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (midifunctions::SmfReadFile(bytes.data(), bytes.size()) < 0) return nullptr;
    // One bar a line makes the page count grow with `bars`. The value goes into both format slots
    // and is stored before the window opens.
    WorkingScoreSettings()[ss::kMaxBarsPerLine] = 1;
    SavePageFormatSlot(WorkingScoreSettings(), 0);
    SavePageFormatSlot(WorkingScoreSettings(), 1);
    StoreScoreSettings();
    app::WindowRecord* r = view::OpenWindowOfType(0x7048, 4);
    if (!r) return nullptr;
    uint8_t* c = view::EditorWindowOfRecord(r)->content();
    SetScoreViewFlags(c, kPageViewFlag, 0);
    return c;
}

} // namespace benchsupport
