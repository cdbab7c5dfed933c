#pragma once
// The song's score version: a song of an older version has its score data brought up to the
// current one as it opens, step by step; a newer song is left as it is. GUI thread only.
#include <cstdint>

namespace mizar::score {

constexpr uint16_t kScoreVersion = 21;

// The steps other parts of the score carry out (null ones are left out).
struct ScoreUpgradeHooks {
    void (*create_default_text_styles)() = nullptr; // before version 3, again before 17
    void (*create_auto_style)() = nullptr;          // before 7
    void (*update_style_defaults)() = nullptr;      // before 8
    void (*verify_styles)() = nullptr;              // always
    void (*convert_global_texts)() = nullptr;       // before 9
    void (*convert_song_model)() = nullptr;         // before 11
    void (*convert_instrument_sets)() = nullptr;    // before 16
};
ScoreUpgradeHooks& ScoreUpgradeHookTable();

uint16_t SongScoreVersion();
// Answers 1 when it changed the song, 0 for a current or newer one (the latter with an alert).
int UpgradeScoreData();
// Runs the upgrade whenever a song has been loaded.
void InstallScoreUpgrade();

} // namespace mizar::score
