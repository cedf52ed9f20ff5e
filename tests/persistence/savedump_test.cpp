/*
 * Runs the savedump program as a child process and judges it by its exit code, its error text and
 * the files it leaves behind. The write-bin and write-xml commands turn a text dump on standard
 * input into a slot file, and read prints a slot file back as a dump. Paths are built on Dir(), so
 * the tests share one folder and keep apart by file name. Exit code 1 stands for refused input or
 * a failed write, 2 for an unknown command.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "engine/serial/base64.h"
#include "persistence/save_formats.h"
#include "tests/support/full_disk.h"

namespace {

// One fresh folder per test process, so that parallel runs from several build trees never share
// files.
struct TempFolder {
    std::string path;
    TempFolder() {
        std::string base = testing::TempDir();
        if (!base.empty() && base.back() != '/') base += '/';
        std::string pattern = base + "savedump_test_XXXXXX";
        // mkdtemp replaces the X's in place, hence the writable data() of a local string. When it
        // fails, path stays empty and the destructor removes nothing.
        if (mkdtemp(pattern.data())) path = pattern + "/";
    }
    ~TempFolder() {
        // The error_code overload keeps remove_all from throwing out of a destructor.
        std::error_code ignored;
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
};

std::string Dir() {
    // The folder is made on the first call and removed when the process exits normally, so it
    // outlives each test that uses it.
    static const TempFolder folder;
    return folder.path;
}

void Write(const std::string& path, std::string_view text) {
    std::ofstream f(path, std::ios::binary);
    f.write(text.data(), static_cast<std::streamsize>(text.size()));
}

std::string Read(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

int Savedump(const std::string& args) {
    // The shell parses args, which is what makes the callers' redirections work. Only the program
    // path is quoted here, so callers put quotes around their own paths.
    std::string command = std::string("'") + KESTROW_SAVEDUMP + "' " + args;
    int status = std::system(command.c_str());
    // std::system returns a wait status, not an exit code. A child ended by a signal gives -1,
    // which matches none of the codes expected below.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The round trip compares output with this text byte for byte, so it has to stay in the exact form
// that read prints: this line order, these escapes, and the accented letter as raw UTF-8. The
// corners consume the voxels in order: the first takes 2, the second takes 1, which makes the 3
// declared. The image line gives the byte count before the base64 text.
const char* const dump =
    "saveString \"jgx\\\\Tmi \\\"9\\\" \\n\\r\\t\\u0001 \xC3\xA9\"\n"
    "lastWriteTime 638400000000000000\n"
    "cam 10 20 30\n"
    "sun 40 50\n"
    "corners 2\n"
    "corner 2 -1 2\n"
    "corner 3 1 1\n"
    "voxels 3\n"
    "voxel 15 0\n"
    "voxel 3 1\n"
    "voxel 5 2\n"
    "bigJpg 4 /9j/2Q==\n";

TEST(Savedump, RoundTripsThroughBothWriters) {
    const std::string in = Dir() + "savedump_in.txt";
    Write(in, dump);
    for (const char* kind : {"bin", "xml"}) {
        SCOPED_TRACE(kind);
        const std::string file = Dir() + "savedump_slot" + (std::string(kind) == "bin" ? ".binplenq" : ".plenq");
        const std::string out = Dir() + "savedump_out.txt";
        ASSERT_EQ(Savedump(std::string("write-") + kind + " '" + file + "' < '" + in + "'"), 0);
        ASSERT_EQ(Savedump("read '" + file + "' > '" + out + "'"), 0);
        EXPECT_EQ(Read(out), dump);

        // The tool writes through the program's own writer.
        const std::string bytes = Read(file);
        // Decoding the tool's file in this process and encoding it again must give identical
        // bytes, which fails if the tool and the library ever write differently.
        Kestrow::SaveData d;
        std::string error;
        ASSERT_TRUE(Kestrow::DecodeSave(file, std::vector<uint8_t>(bytes.begin(), bytes.end()), d, error)) << error;
        const std::vector<uint8_t> again = Kestrow::EncodeSave(file, d);
        EXPECT_EQ(std::string(again.begin(), again.end()), bytes);
    }
}

TEST(Savedump, NullTextAndImageAndDefaults) {
    const std::string in = Dir() + "savedump_nulls.txt";
    // CRLF line ends and a blank line are accepted on input, while the output has plain newlines.
    // Lines left out take the values of a new record, such as cam 127 0 127.
    Write(in, "saveString null\r\nbigJpg null\r\n\r\ncorners 0\r\n");
    const std::string file = Dir() + "savedump_nulls.binplenq";
    const std::string out = Dir() + "savedump_nulls_out.txt";
    ASSERT_EQ(Savedump("write-bin '" + file + "' < '" + in + "'"), 0);
    ASSERT_EQ(Savedump("read '" + file + "' > '" + out + "'"), 0);
    EXPECT_EQ(Read(out),
              "saveString null\nlastWriteTime 0\ncam 127 0 127\nsun 127 127\ncorners 0\nvoxels 0\nbigJpg null\n");
}

TEST(Savedump, RefusedInputExitsWithTheReadersError) {
    const std::string bad = Dir() + "savedump_bad.binplenq";
    // The explicit length is needed because the text starts with a zero byte. These five bytes
    // match the record type and root id that open a stream, so the reader runs out of data just
    // after them.
    Write(bad, std::string("\0\1\0\0\0", 5));
    const std::string err = Dir() + "savedump_err.txt";
    EXPECT_EQ(Savedump("read '" + bad + "' 2> '" + err + "'"), 1);
    EXPECT_NE(Read(err).find("stream ends early"), std::string::npos) << Read(err);

    const std::string badXml = Dir() + "savedump_bad.plenq";
    // 300 does not fit the one byte of a voxel's t.
    Write(badXml, "<SaveData><voxels><V><t>300</t></V></voxels></SaveData>");
    EXPECT_EQ(Savedump("read '" + badXml + "' 2> '" + err + "'"), 1);
    EXPECT_NE(Read(err).find("'300' in <t>"), std::string::npos) << Read(err);

    EXPECT_EQ(Savedump("read '" + Dir() + "no_such_file.binplenq' 2> '" + err + "'"), 1);

    const std::string in = Dir() + "savedump_badin.txt";
    const std::string out = Dir() + "savedump_never.binplenq";
    // In order: a corner claiming 2 voxels where 1 exists, cam with two of its three numbers, a
    // voxel with no voxels line before it, an unknown word, an unclosed quote, 5 image bytes
    // declared for base64 that holds 4, and 2 corners declared with 1 given.
    for (const char* text : {"corners 1\ncorner 0 0 2\nvoxels 1\nvoxel 15 0\n", "cam 1 2\n", "voxel 1 1\n",
                             "colour 3\n", "saveString \"open\n", "bigJpg 5 /9j/2Q==\n", "corners 2\ncorner 0 0 0\n"}) {
        SCOPED_TRACE(text);
        Write(in, text);
        EXPECT_EQ(Savedump("write-bin '" + out + "' < '" + in + "' 2> '" + err + "'"), 1);
        // The redirection empties the error file on each run, so text found here comes from this
        // input.
        EXPECT_FALSE(Read(err).empty());
    }
    EXPECT_EQ(Savedump("frobnicate x 2> /dev/null"), 2);
}

// The slot file of a dump with a thumbnail of `size` bytes that do not compress.
std::string DumpWithThumbnail(size_t size) {
    std::vector<uint8_t> image(size);
    uint32_t state = 7;
    // The fixed starting state gives the same bytes on each run. Unsigned overflow wraps by
    // definition, and the top 8 bits of the state become the byte.
    for (uint8_t& b : image) b = static_cast<uint8_t>((state = state * 1664525u + 1013904223u) >> 24);
    return "corners 1\ncorner 0 0 1\nvoxels 1\nvoxel 15 0\nbigJpg " + std::to_string(size) + " " +
           engine::base64::Encode(image) + "\n";
}

// A small file sits in the stream's buffer until it is closed: a full disk shows only there.
TEST(Savedump, AWriteToAFullDiskFailsWithTheReason) {
    const std::string in = Dir() + "savedump_full_in.txt";
    Write(in, dump);
    const std::string err = Dir() + "savedump_full_err.txt";
    for (const char* name : {"full.binplenq", "full.plenq"}) {
        SCOPED_TRACE(name);
        const std::string link = Dir() + name;
        // On Linux each write to /dev/full fails for lack of space, so the link gives a full disk
        // under a name with the right extension.
        std::filesystem::create_symlink("/dev/full", link);
        const char* kind = std::string(name).ends_with(".binplenq") ? "write-bin" : "write-xml";
        EXPECT_EQ(Savedump(std::string(kind) + " '" + link + "' < '" + in + "' 2> '" + err + "'"), 1);
        EXPECT_NE(Read(err).find("No space left on device"), std::string::npos) << Read(err);
    }
}

TEST(Savedump, AFailedWriteKeepsTheOldFile) {
    const std::string small = Dir() + "savedump_small_in.txt";
    const std::string large = Dir() + "savedump_large_in.txt";
    Write(small, dump);
    // The 32 KiB image takes the new file well past the 8192-byte limit set below, while the small
    // dump stays far under it.
    Write(large, DumpWithThumbnail(32 * 1024));
    const std::string err = Dir() + "savedump_large_err.txt";
    // The runs below append to this file, so it starts out empty.
    Write(err, "");
    for (const char* name : {"kept.binplenq", "kept.plenq"}) {
        SCOPED_TRACE(name);
        const std::string file = Dir() + name;
        const std::string kind = std::string(name).ends_with(".binplenq") ? "write-bin" : "write-xml";
        ASSERT_EQ(Savedump(kind + " '" + file + "' < '" + small + "'"), 0);
        // The old content is taken before the failing run, as the reference for the comparison
        // after it.
        const std::string before = Read(file);
        {
            // The disk fills up some way into the new file.
            Kestrow::TestSupport::FileSizeLimit full(8192);
            EXPECT_EQ(Savedump(kind + " '" + file + "' < '" + large + "' 2>> '" + err + "'"), 1);
        }
        EXPECT_NE(Read(err).find("File too large"), std::string::npos) << Read(err);
        EXPECT_TRUE(Read(file) == before) << "the old file was damaged";
        // A failed write must also clean up its temporary file, recognised here by the slot's name
        // followed by .tmp.
        for (const auto& entry : std::filesystem::directory_iterator(Dir())) {
            EXPECT_EQ(entry.path().filename().string().find(std::string(name) + ".tmp"), std::string::npos)
                << entry.path() << " was left behind";
        }
    }
}

}  // namespace
