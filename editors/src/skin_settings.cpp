#include "editors/skin_settings.h"

namespace mizar::editors {
namespace {
struct SkinState {
    int look = 0; // standard system colours until the preferences choose another look
};
SkinState& skin() {
    static SkinState s;
    return s;
}
} // namespace

void InitSkinSettings() {
    skin().look = 0;
}
int PanelLookSelector() {
    return skin().look;
}

} // namespace mizar::editors
