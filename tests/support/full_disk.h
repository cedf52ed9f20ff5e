#pragma once
// Stand-ins for a disk that fills up, for tests of writes that must fail cleanly:
// - FileSizeLimit caps the size of every file this process (and the programs it starts) writes,
//   so a write past the cap fails midway as on a full disk (EFBIG instead of ENOSPC);
// - /dev/full fails every write with ENOSPC; a link to it under a picture's name reaches it.
#include <sys/resource.h>

#include <csignal>

namespace Kestrow::TestSupport {

class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &before);
        // Past the cap the system sends SIGXFSZ, which would end the process; ignored, the write
        // fails with EFBIG instead. Programs started meanwhile inherit both.
        previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit capped = before;
        capped.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &capped);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &before);
        std::signal(SIGXFSZ, previousHandler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit before{};
    void (*previousHandler)(int) = SIG_DFL;
};

}  // namespace Kestrow::TestSupport
