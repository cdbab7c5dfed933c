// "Tempo Interpreter": typed values land in the song's settings clamped to their ranges, "Max. Tempo
// Change" reads and shows BPM with one decimal, and the window's picture.
#include "arrange_fixture.h"

#include "editors/tempo_interpreter_window.h"
#include "midifunctions/tempo_interpreter.h"

using namespace arrangetest;
using namespace mizar;
namespace mf = mizar::midifunctions;

// Types texts into the window's fields and reads the results back from the song's data, so a pass
// means that the value was stored and not merely shown. The window is opened first, then filled,
// pictured and closed.
TEST_F(ArrangeTest, TempoInterpreterFieldsTakeTypedValues) {
    mf::ResetTempoInterpreter();
    ASSERT_EQ(editors::OpenTempoInterpreter(0), 1);
    // "Max. Tempo Change" is kept in tenths of a BPM: "0.2" becomes 2, and "99" would be 990 but
    // is held at 250. The negative window is raised to 0.
    struct Case {
        editors::InterpreterField field;
        const char* text;
        int want;
    } cases[] = {
        {editors::InterpreterField::MaxChange, "0.2", 2}, {editors::InterpreterField::MaxChange, "99", 250},
        {editors::InterpreterField::Response, "4", 4},    {editors::InterpreterField::Window, "-5", 0},
        {editors::InterpreterField::CountIn, "4", 4},
    };
    for (const Case& c : cases) {
        editors::TempoInterpreterSetField(c.field, c.text);
        const mf::TempoInterpreterSettings s = mf::LoadInterpreterSettings(song->data());
        const int got = c.field == editors::InterpreterField::MaxChange  ? s.max_change
                        : c.field == editors::InterpreterField::Response ? s.response
                        : c.field == editors::InterpreterField::Window   ? s.window_ticks
                                                                         : s.count_in;
        EXPECT_EQ(got, c.want) << c.text;
    }
    char b[8];
    // The later cases wrote other fields, so the 250 from "99" is still stored and shows as 25.0.
    EXPECT_STREQ(mf::MaxTempoChangeText(mf::LoadInterpreterSettings(song->data()).max_change, b), "25.0");
    song->data()[mf::kInterpreterHeader + 8] = mf::kTapAfterGrid; // the Post light
    const std::string shot =
        std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/tempo_interpreter.png";
    EXPECT_TRUE(editors::SaveTempoInterpreterPicture(shot));
    editors::CloseTempoInterpreter();
}
