#pragma once
// The About box of Help > About. GUI thread only.
#include <string>

namespace mizar::view {

constexpr int kSequencerBuild = 1002, kScoreBuild = 683, kAudioBuild = 772;

// The versions of the libraries the box names; the graphics engine and the effects library fill
// them in when they start.
struct AboutVersions {
    std::string graphics_engine = "1.0";
    int effects_library = 1;
};
AboutVersions& AboutInfo();

std::string AboutAlertText();
// A one-button information alert with the name, credits and build numbers.
void ShowAboutAlert();
// Puts ShowAboutAlert behind Help > About.
void InstallAboutCommand();

} // namespace mizar::view
