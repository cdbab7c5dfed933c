// Paths given to the MIDI file import that are no MIDI file to read: FIFOs and folders are refused
// at once, and files that are no MIDI file or too large for a song are answered from their header
// without reading the rest (sparse files: their size is never written).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "midifunctions/smf_import.h"
#include "smf_fixture.h"
#include "testsupport/testsupport.h"

namespace mf = mizar::midifunctions;
using namespace smftest;

namespace {

class ImportPathTest : public SmfSongTest {
protected:
    std::string Sparse(const std::string& name, const std::string& head, off_t size) {
        std::string path = dir.file(name);
        int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(::write(fd, head.data(), head.size()), ssize_t(head.size()));
        EXPECT_EQ(::ftruncate(fd, size), 0);
        ::close(fd);
        return path;
    }
    mizar::test::TempDir dir;
};

TEST_F(ImportPathTest, FifoAndFolderAreRefusedAtOnce) {
    std::string fifo = dir.file("pipe.mid");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {fifo, dir.path()}) {
        SCOPED_TRACE(path);
        mizar::app::AlertTestReset();
        EXPECT_EQ(mf::ImportMidiFileToSong(path), nullptr);
        EXPECT_EQ(AlertLines().size(), 1u);
    }
}

TEST_F(ImportPathTest, LargeFilesAreAnsweredFromTheirHeader) {
    struct Case {
        const char* head;
        off_t size;
        const char* alert;
    };
    const Case cases[] = {
        {"", off_t(2) << 30, "This is not a MIDI File"},
        {"MThd\0\0\0\6\0\0\0\1\0\x60", off_t(2) << 30, "Not enough memory|to create Song!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.alert);
        std::string path = Sparse("Big.mid", std::string(c.head, c.head[0] ? 14 : 0), c.size);
        mizar::app::AlertTestReset();
        EXPECT_EQ(mf::ImportMidiFileToSong(path), nullptr);
        EXPECT_EQ(AlertLines(), std::vector<std::string>{c.alert});
    }
}

} // namespace
