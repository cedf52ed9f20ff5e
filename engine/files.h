#pragma once
// Whole files written so that a failure is never taken for success and never leaves a damaged
// file behind: the bytes go to a new temporary file beside the target, which is flushed to the
// disk and closed (both checked), then renamed over the target, and the folder is synced so that
// the rename survives a power cut. Every failure names the file and the system's reason
// ("No space left on device").
//
// Temporaries are named "<target>.tmp" and six letters or digits, created exclusively and never
// through a link, so a file planted under a guessable name cannot redirect a write; the ones a
// killed program left behind can be found by name and removed.
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace engine::files {

// Whether a file name (without folders) is that of a temporary: "<name>.tmp" followed by six
// letters or digits, or "<name>.tmp" alone, the fixed name earlier versions used.
bool IsTemporaryName(std::string_view fileName);

struct Temporary {
    int fd = -1;       // open for writing
    std::string path;  // beside the target
};
// A new empty file beside target. The program knows it as live until Commit or Discard.
bool CreateTemporaryBeside(const std::string& target, Temporary& out, std::string* error);
// Every byte, however many calls the system takes.
bool WriteAll(int fd, std::span<const uint8_t> bytes, const std::string& path, std::string* error);
// Flushes the file to the disk and closes it; the descriptor is closed whatever happens.
bool SyncAndClose(int fd, const std::string& path, std::string* error);
// Renames a written and closed temporary over target and syncs the folder. A failure of the sync
// is reported although the new file is in place: it may not survive a power cut.
bool Commit(const std::string& temporary, const std::string& target, std::string* error);
// Removes a temporary that is not to be committed.
void Discard(const std::string& temporary);

bool SyncFolder(const std::string& folder, std::string* error);
// The folder and any missing parents; each folder made is synced into its parent.
bool CreateFolders(const std::string& folder, std::string* error);
// Deletes the file and syncs its folder. A file that is not there is not an error.
bool RemoveFile(const std::string& path, std::string* error);

// Removes the temporaries under folder (and its subfolders) that no write of this program holds
// and whose names relative to folder `belongs` accepts. Returns how many went.
int RemoveStaleTemporaries(const std::string& folder,
                           const std::function<bool(std::string_view relativeName)>& belongs);

// The whole write of a file. A target that is a link is followed and the file it names replaced;
// one that exists but is no regular file (a device, a pipe) is written in place.
bool WriteFile(const std::string& path, std::span<const uint8_t> bytes, std::string* error);

// The same write made a part at a time, for a file whose parts come as they are made: they go to
// the temporary, each handed to the disk as it comes (so the flush at the end waits only for the
// last), and nothing replaces the target before Commit succeeds. A failed step ends the write and
// discards the temporary; so does destroying the writer before Commit.
class PartWriter {
public:
    PartWriter() = default;
    ~PartWriter();
    PartWriter(const PartWriter&) = delete;
    PartWriter& operator=(const PartWriter&) = delete;

    // ToDisk waits at Commit until the file and its name are on the disk, as WriteFile does.
    // Later, for a file that can be made again (an export), is done once the system holds the
    // bytes: the target is still replaced whole or not at all, but a power cut soon after may
    // lose the new file.
    enum class Flush { ToDisk, Later };
    bool Open(const std::string& path, std::string* error, Flush flush = Flush::ToDisk);
    bool Write(std::span<const uint8_t> bytes, std::string* error);
    bool Commit(std::string* error);

private:
    std::string target;     // the link followed
    std::string temporary;  // beside it
    int fd = -1;            // open between Open and Commit
    long long written = 0;
    bool inPlace = false;  // a device or a pipe, written where it is
    bool toDisk = true;
};

// Tests make single steps fail as a full or broken disk would: asked before each step with the
// path it works on, a nonzero answer fails the step with that errno. Readers of whole files
// (platform/file_io.h) ask FaultFor before opening and reading.
enum class Step { Open, Read, Write, SyncFile, Close, Rename, OpenFolder, SyncFolder, CreateFolder, Remove };
void SetFaultForTests(std::function<int(Step, const std::string& path)> fault);
int FaultFor(Step step, const std::string& path);

}  // namespace engine::files
