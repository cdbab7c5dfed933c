// The OMF import's error log: made at the first error only, numbered entries, old logs replaced.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "interchange/interchange.h"
#include "testsupport/testsupport.h"

namespace mizar::interchange {
namespace {

// A file that cannot be opened gives an empty string.
std::string Read(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(OmfErrorLog, MadeAtTheFirstErrorWithNumberedEntries) {
    test::TempDir dir;
    const std::string log_path = dir.file(OmfErrorLog::kName);
    // The temporary stream closes at the end of the statement, so the old text is on disk before a
    // log object exists.
    std::ofstream(log_path) << "old log\n";
    { OmfErrorLog quiet(dir.path()); }
    EXPECT_EQ(Read(log_path), "old log\n"); // an import without errors leaves the old log
    {
        OmfErrorLog log(dir.path());
        const std::string line = std::string(FormatOmfErrorLine(3));
        // The formatted line already ends with a newline; the log adds the number in front and
        // nothing behind.
        log.Log("Can't import file 'Take' because of : " + line);
        log.Log("Can't import file because of : " + line);
        EXPECT_EQ(log.logged(), 2);
        EXPECT_EQ(log.dropped(), 0);
        // Read while the log is still open, so each entry must reach the file as it is logged.
        EXPECT_EQ(Read(log_path), "1 : Can't import file 'Take' because of : " + line +
                                      "2 : Can't import file because of : " + line);
    }
    EXPECT_EQ(Read(log_path).rfind("1 : Can't import file 'Take'", 0), 0u);
}

// The parent folder does not exist, so no file can be made. Each message then counts as dropped,
// none as logged, and the caller sees no failure.
TEST(OmfErrorLog, AFolderThatTakesNoLogDropsTheMessages) {
    test::TempDir dir;
    OmfErrorLog log(dir.file("missing/folder"));
    log.Log("one\n");
    log.Log("two\n");
    EXPECT_EQ(log.logged(), 0);
    EXPECT_EQ(log.dropped(), 2);
}

} // namespace
} // namespace mizar::interchange
