/*
 * Builds the score's layout tables, glyph tables and text font menu at start-up, and remembers
 * that this has been done.
 */
#include "score/score_fonts.h"

#include "app/platform/gdi.h"
#include "app/platform/startup_status.h"
#include "platform/gui/screens.h"
#include "score/fontdata/score_font_blocks.h"
#include "score/layout/score_fonts.h"
#include "score/layout/spelling.h"
#include "score/text/text_styles.h"

namespace mizar::score {
namespace {
bool& ready() {
    static bool r = false;
    return r;
}
} // namespace

void InitScoreFonts() {
    app::ShowStartupStatus("Initializing Score Fonts");
    BuildScoreLayoutTables();
    // Glyphs are ORed over what is drawn beneath them.
    ScoreGlyphs().mode = app::kRopPaint;
    InitScoreFontTables(ScoreFontBlockTable());
    BuildScoreTextFontMenu(gui::FontFamilies());
    // Set last, so ScoreFontsReady does not report true before the tables and the menu are built.
    ready() = true;
}
bool ScoreFontsReady() {
    return ready();
}

} // namespace mizar::score
