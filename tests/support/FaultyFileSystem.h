#pragma once

#include "platform/PrivateFiles.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavlora::test {

// The system's file calls, except that the chosen step of an atomic write
// fails the way a full disk makes it fail.
class FaultyFileSystem final : public FileSystemCalls {
public:
    enum class Step {
        none,
        open,          // the temporary file cannot be made
        write,         // writes take part of their bytes, then the disk is full
        silentWrite,   // writes claim every byte and keep none, as a lost buffer does
        sync,          // the data does not reach the disk
        close,         // the close reports the failure (a network file system does)
        rename,        // the new file cannot take the old one's place
        folderSync,    // the folder's entry for the new file does not reach the disk
    };

    std::atomic<Step> failing = Step::none;
    std::atomic<int> failures = 0;   // failed calls so far

    int open(const char *path, int flags, mode_t mode) override
    {
        if (failing == Step::open && !(flags & O_DIRECTORY))
            return fail();
        return FileSystemCalls::open(path, flags, mode);
    }

    ssize_t write(int fd, const void *data, size_t size) override
    {
        if (failing == Step::silentWrite)
            return ssize_t(size);
        if (failing == Step::write)
            return size > 1 ? FileSystemCalls::write(fd, data, size / 2) : fail();
        return FileSystemCalls::write(fd, data, size);
    }

    int fsync(int fd) override
    {
        struct stat info {};
        ::fstat(fd, &info);
        const Step failingHere = S_ISDIR(info.st_mode) ? Step::folderSync : Step::sync;
        if (failing == failingHere) {
            FileSystemCalls::fsync(fd);
            return fail();
        }
        return FileSystemCalls::fsync(fd);
    }

    int close(int fd) override
    {
        const int closed = FileSystemCalls::close(fd);
        return failing == Step::close ? fail() : closed;
    }

    int rename(const char *from, const char *to) override
    {
        return failing == Step::rename ? fail() : FileSystemCalls::rename(from, to);
    }

private:
    int fail()
    {
        ++failures;
        errno = ENOSPC;
        return -1;
    }
};

} // namespace tavlora::test
