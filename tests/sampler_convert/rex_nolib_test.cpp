// The loop import where no loop library can be found (this executable has none beside it).
#include <gtest/gtest.h>

#include "../sampler/sampler_test_support.h"
#include "rex/rex_loop_format.h"
#include "sampler/convert/convert.h"
#include "sampler/convert/rex_import.h"
#include "sampler/rex_check.h"

using namespace mizar::sampler;

namespace {

// Adds nothing to the base fixture: no hooks, no forced result codes.
class RexNoLibraryTest : public sampler_test::SamplerTest {};

// The type is still reported as REX2, so naming the type does not depend on the library being
// loaded.
TEST_F(RexNoLibraryTest, LoopsReadAsALibraryProblemAndTheImportShowsItsAlert) {
    SamplerConvertInstall();
    const mizar::app::FileSpec loop = Spec("loops", "Beat.rx2");
    Write(loop, mizar::test::rexloop::Write(mizar::test::rexloop::Even(4, 1, 4, 100)));
    uint32_t type = 0;
    int32_t error = 0;
    EXPECT_EQ(RexFileCheck(loop, &type, &error), 0);
    EXPECT_EQ(type, FourCC("REX2"));
    // -2 marks a library problem; a damaged file would give -1.
    EXPECT_EQ(error, -2);
    std::string text;
    EXPECT_EQ(RexFileDescription(loop, &text), 1);
    EXPECT_EQ(text, "REX library couldn't be loaded");
    // Checking and describing stay silent, so the single alert counted further down belongs to the
    // import alone.
    EXPECT_TRUE(mizar::app::AlertTestLog().empty());

    mizar::app::FileSpec spec = loop;
    mizar::rex::Handle h = 0;
    EXPECT_EQ(RexImportLoop(&h, spec, false, nullptr, false, false), mizar::rex::kLibraryNotFound);
    ASSERT_EQ(mizar::app::AlertTestLog().size(), 1u);
    EXPECT_EQ(mizar::app::AlertTestLog()[0].lines[0],
              "The REX Shared Library could not be found. Maybe REX is not installed on this system?");
    // The failed attempt must not leave the library marked as loaded.
    EXPECT_FALSE(mizar::rex::Loaded());
}

} // namespace
