#include "score/score_fonts.h"

namespace mizar::score {
namespace {
bool& ready() {
    static bool r = false;
    return r;
}
} // namespace

void InitScoreFonts() {
    ready() = true;
}
bool ScoreFontsReady() {
    return ready();
}

} // namespace mizar::score
