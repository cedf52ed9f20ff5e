// Whole-file writes through a temporary: the names temporaries get, links followed to the file
// they name, and the old file's rights kept.
#include "engine/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>

namespace {

namespace fs = std::filesystem;

// A scratch folder for one test, removed with its contents at the end of the scope. The name
// depends on the process id alone, so two must not be alive at once in a process: the first to go
// would delete the other's files.
struct Folder {
    fs::path path = fs::temp_directory_path() / ("kestrow_files_" + std::to_string(::getpid()));
    Folder() { fs::create_directories(path); }
    ~Folder() { fs::remove_all(path); }
};

std::string Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Returns the result as well as expecting it, so that a caller can ASSERT and stop.
bool Write(const fs::path& p, std::string_view text) {
    std::string error;
    const bool ok =
        engine::files::WriteFile(p.string(), {reinterpret_cast<const uint8_t*>(text.data()), text.size()}, &error);
    EXPECT_TRUE(ok) << error;
    return ok;
}

TEST(Files, TemporaryNames) {
    struct Case {
        const char* name;
        bool temporary;
    };
    // A temporary's name has something before .tmp, and after it either nothing or exactly six
    // letters or digits. So tmpAb12Cd counts, while five characters, seven, or a dash among the
    // six do not.
    const Case cases[] = {
        {"Sett.ings.tmpAb12Cd", true}, {"Hamlo.binplenq.tmp", true},  {"x.tmp000000", true},   {".tmp", false},
        {"Sett.ings", false},          {"Sett.ings.tmpAb12C", false}, {"a.tmpAb12Cd7", false}, {"a.tmp-b12Cd", false},
        {"notes.tmpl", false},
    };
    for (const Case& c : cases) EXPECT_EQ(engine::files::IsTemporaryName(c.name), c.temporary) << c.name;
}

TEST(Files, ATemporaryIsNewAndBesideItsTarget) {
    Folder folder;
    const std::string target = (folder.path / "slot").string();
    engine::files::Temporary a, b;
    std::string error;
    ASSERT_TRUE(engine::files::CreateTemporaryBeside(target, a, &error)) << error;
    ASSERT_TRUE(engine::files::CreateTemporaryBeside(target, b, &error)) << error;
    // Two temporaries for one target get different names, so writers do not share a file.
    EXPECT_NE(a.path, b.path);
    // In the target's own folder a temporary is on the same filesystem, which a rename over the
    // target requires.
    EXPECT_EQ(fs::path(a.path).parent_path(), folder.path);
    EXPECT_TRUE(engine::files::IsTemporaryName(fs::path(a.path).filename().string()));
    // Live temporaries are not stale; once discarded nothing is left.
    EXPECT_EQ(engine::files::RemoveStaleTemporaries(folder.path.string(), [](std::string_view) { return true; }), 0);
    ::close(a.fd), ::close(b.fd);
    // Discard is given the path alone, so the descriptors are closed separately.
    engine::files::Discard(a.path), engine::files::Discard(b.path);
    EXPECT_TRUE(fs::is_empty(folder.path));
}

TEST(Files, AWriteThroughALinkReplacesTheFileItNamesAndKeepsItsRights) {
    Folder folder;
    const fs::path real = folder.path / "real.png", link = folder.path / "link.png";
    ASSERT_TRUE(Write(real, "old"));
    ::chmod(real.c_str(), 0600);
    fs::create_symlink(real, link);
    ASSERT_TRUE(Write(link, "new"));
    // Putting the new file at the link's own path would have turned the link into a regular file.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(Read(real), "new");
    struct stat info {};
    ASSERT_EQ(::stat(real.c_str(), &info), 0);
    // The mask drops the file type and leaves the rights set on the old file.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    std::string error;
    EXPECT_FALSE(engine::files::WriteFile(folder.path.string(), {}, &error));
    EXPECT_NE(error.find("Is a directory"), std::string::npos) << error;
}

// A file written a part at a time is their concatenation, and replaces the old one only when
// committed; a failing part or a writer given up leaves the old file whole and no temporary.
TEST(Files, AFileWrittenInPartsReplacesTheOldOneOnlyWhenCommitted) {
    Folder folder;
    const fs::path target = folder.path / "town.obj";
    ASSERT_TRUE(Write(target, "old"));
    const std::string a = "v 1 2 3\n", b(100000, 'f'), c = "\n";
    // The spans borrow the string's memory, so the strings must outlive the calls.
    const auto bytes = [](const std::string& s) {
        return std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(s.data()), s.size());
    };
    std::string error;
    {
        engine::files::PartWriter writer;
        ASSERT_TRUE(writer.Open(target.string(), &error)) << error;
        ASSERT_TRUE(writer.Write(bytes(a), &error)) << error;
        ASSERT_TRUE(writer.Write(bytes(b), &error)) << error;
        EXPECT_EQ(Read(target), "old");
        // An empty part is accepted and adds nothing.
        ASSERT_TRUE(writer.Write({}, &error)) << error;
        ASSERT_TRUE(writer.Write(bytes(c), &error)) << error;
        ASSERT_TRUE(writer.Commit(&error)) << error;
    }
    EXPECT_EQ(Read(target), a + b + c);
    {
        // This writer leaves the scope uncommitted, and the target must keep its contents.
        engine::files::PartWriter writer;
        ASSERT_TRUE(writer.Open(target.string(), &error));
        ASSERT_TRUE(writer.Write(bytes(a), &error));
    }
    EXPECT_EQ(Read(target), a + b + c);

    // The hook returns an errno to fail a step or 0 to let it go on: Open passes here and the
    // first Write fails with a full disk.
    engine::files::SetFaultForTests(
        [](engine::files::Step step, const std::string&) { return step == engine::files::Step::Write ? ENOSPC : 0; });
    engine::files::PartWriter writer;
    ASSERT_TRUE(writer.Open(target.string(), &error));
    EXPECT_FALSE(writer.Write(bytes(a), &error));
    engine::files::SetFaultForTests(nullptr);
    EXPECT_NE(error.find("No space left on device"), std::string::npos) << error;
    // The fault is already lifted, yet Commit fails: a writer that missed a part may not replace
    // the target.
    EXPECT_FALSE(writer.Commit(&error));
    EXPECT_EQ(Read(target), a + b + c);
    // The one entry is the target itself, although the writer is still alive.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path), fs::directory_iterator()), 1)
        << "no temporary is left";
}

// A write that need not wait for the disk takes no flush step, and still replaces the file only
// when committed; one that waits fails on a failing flush and keeps the old file.
TEST(Files, AWriteForLaterTakesNoFlushStep) {
    Folder folder;
    const fs::path target = folder.path / "town.obj";
    ASSERT_TRUE(Write(target, "old"));
    const std::string text = "v 1 2 3\n";
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    // Both flush steps fail from here on, which shows whether a commit takes them.
    engine::files::SetFaultForTests([](engine::files::Step step, const std::string&) {
        return step == engine::files::Step::SyncFile || step == engine::files::Step::SyncFolder ? EIO : 0;
    });
    std::string error;
    {
        engine::files::PartWriter writer;
        ASSERT_TRUE(writer.Open(target.string(), &error));
        ASSERT_TRUE(writer.Write(bytes, &error));
        EXPECT_FALSE(writer.Commit(&error));
    }
    EXPECT_EQ(Read(target), "old");
    engine::files::PartWriter writer;
    ASSERT_TRUE(writer.Open(target.string(), &error, engine::files::PartWriter::Flush::Later));
    ASSERT_TRUE(writer.Write(bytes, &error));
    EXPECT_EQ(Read(target), "old");
    // The flush faults are still set, so success means that neither step was taken.
    EXPECT_TRUE(writer.Commit(&error)) << error;
    // The hook stays set until cleared, and would fail later commits that flush.
    engine::files::SetFaultForTests(nullptr);
    EXPECT_EQ(Read(target), text);
}

}  // namespace
