/*
 * Lets the user choose a font through Qt's dialog or, once test answers have been queued, takes
 * the next answer as text without opening a dialog. Both ways fill the same FontChoice, keep its
 * size within the limits below, and leave it untouched when they return false.
 */
#include "platform/gui/font_dialog.h"

#include "platform/gui/application.h"

#include <QApplication>
#include <QFontDialog>

#include <algorithm>
#include <deque>
#include <sstream>

namespace mizar::gui {

namespace {

constexpr int32_t kMinSize = 4, kMaxSize = 40;

struct FontDialogTests {
    bool answering = false;
    std::deque<std::string> answers;
};
FontDialogTests& tests() {
    static FontDialogTests t;
    return t;
}

// An answer reads face, size, then style letters. "Arial,99,b" gives Arial at 40, bold; "Arial"
// alone keeps the size but still clears the three styles.
bool parse(const std::string& answer, FontChoice& choice) {
    if (answer.empty() || answer == "Cancel") return false;
    std::istringstream in(answer);
    std::string part;
    std::getline(in, choice.face, ',');
    if (std::getline(in, part, ',')) choice.size = std::clamp(std::atoi(part.c_str()), kMinSize, kMaxSize);
    choice.bold = choice.italic = choice.underline = false;
    while (std::getline(in, part, ',')) {
        choice.bold |= part == "b";
        choice.italic |= part == "i";
        choice.underline |= part == "u";
    }
    return true;
}

} // namespace

void FontDialogTestAnswers(std::vector<std::string> answers) {
    // The flag stays set when the queue runs dry, so later calls return false as if cancelled
    // instead of waiting on a dialog.
    tests().answering = true;
    tests().answers.assign(answers.begin(), answers.end());
}

bool ChooseFontDialog(FontChoice& choice) {
    FontDialogTests& t = tests();
    if (t.answering) {
        if (t.answers.empty()) return false;
        const std::string a = t.answers.front();
        t.answers.pop_front();
        return parse(a, choice);
    }
    if (!GuiRunning()) return false;
    QFont preset;
    if (!choice.face.empty()) preset.setFamily(QString::fromStdString(choice.face));
    if (choice.size > 0) preset.setPointSize(choice.size);
    preset.setBold(choice.bold);
    preset.setItalic(choice.italic);
    preset.setUnderline(choice.underline);
    bool ok = false;
    const QFont f = QFontDialog::getFont(&ok, preset, QApplication::activeWindow(), "Font");
    if (!ok) return false;
    choice.face = f.family().toStdString();
    // pointSize() is -1 for a font sized in pixels, hence the fallback.
    choice.size = std::clamp(f.pointSize() > 0 ? f.pointSize() : 12, kMinSize, kMaxSize);
    choice.bold = f.weight() > QFont::Medium; // the dialog's weights above 500 are bold
    choice.italic = f.italic();
    choice.underline = f.underline();
    return true;
}

} // namespace mizar::gui
