/*
 * Feeds key presses to the audio window's letter key handler and checks both whether the key was
 * taken and which files end up selected.
 */
#include "audio/files/pool_keys.h"

#include "pool_fixture.h"

namespace pooltest {
namespace {

class PoolKeysTest : public PoolTest {
protected:
    std::vector<std::string> Selected() {
        std::vector<std::string> out;
        // File ids advance in steps of 4, and an id without an entry gives null and is skipped.
        for (int32_t id = 0; id < int32_t(AudioFileTableSize()); id += 4)
            if (const uint8_t* e = AudioFileById(id))
                if (int8_t(e[afe::kSelection]) > 0) out.push_back(AudioEntryName(e));
        return out;
    }
};

TEST_F(PoolKeysTest, ALetterSelectsTheFirstFileWithThatInitialAndTabTheNext) {
    AddEntry("Bass.wav");
    AddEntry("Drums.wav");
    AddEntry("bell.wav");
    // The steps build on each other's selection. Tab follows the order of adding: after Drums.wav
    // comes bell.wav, where an alphabetical order would already wrap to Bass.wav.
    struct Step {
        int character, modifiers, taken;
        std::vector<std::string> selected;
    } steps[] = {
        {'b', 0, 1, {"Bass.wav"}},  {'d', 0, 1, {"Drums.wav"}},
        {'x', 0, 1, {"Drums.wav"}},                             // taken, but nothing begins with it
        {'\t', 0, 1, {"bell.wav"}}, {'\t', 0, 1, {"Bass.wav"}}, // past the last, back to the first
        {'b', 8, 0, {"Bass.wav"}},                              // with Ctrl it is not the window's key
        {'5', 0, 0, {"Bass.wav"}},
    };
    for (const Step& s : steps) {
        EXPECT_EQ(AudioWindowLetterKey(s.character, s.modifiers), s.taken) << char(s.character);
        EXPECT_EQ(Selected(), s.selected) << char(s.character);
    }
}

} // namespace
} // namespace pooltest
