/*
 * Assembles the about text from the build numbers and the shared version record, and shows it
 * through the application's alert once its hook runs. The text is put together anew at each
 * showing, so a version noted later still appears.
 */
#include "viewengine/about.h"

#include "app/menu_items.h"
#include "app/platform/alert.h"

namespace mizar::view {

AboutVersions& AboutInfo() {
    static AboutVersions versions;
    return versions;
}

// The result is one alert string in three bracketed parts: a digit, the lines parted by '|', and
// the button.
std::string AboutAlertText() {
    const AboutVersions& v = AboutInfo();
    return std::string("[1][") + app::kProductName + "|MIDI and audio sequencer|by the Mizar Obsidian developers|" +
           "Sequencer build " + std::to_string(kSequencerBuild) + "|Score build " + std::to_string(kScoreBuild) +
           "|Audio build " + std::to_string(kAudioBuild) + "|Graphics engine " + v.graphics_engine +
           "|Effects library " + std::to_string(v.effects_library) + "][OK]";
}

void ShowAboutAlert() {
    const std::string text = AboutAlertText();
    app::ShowAlert(1, text.c_str());
}

void InstallAboutCommand() {
    app::SetAboutHook(ShowAboutAlert);
}

} // namespace mizar::view
