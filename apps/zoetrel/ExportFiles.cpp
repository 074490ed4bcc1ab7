/*
 * Writes output through a temporary file that takes the target's name only once it is whole, and
 * locks a folder for one export. A TTemporaryFile is constructed, takes its Write calls, then one
 * Place; path_ stays set while there is a temporary to delete, so the destructor undoes what was
 * not placed. System failures become ExportError, except in Write, which returns false and leaves
 * the reason in errno.
 */
#include "ExportFiles.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

#include "Temporaries.h"

namespace zoetrel::cli {
namespace {

namespace fs = std::filesystem;

std::string Reason(int error) { return std::strerror(error); }

// rename that never replaces: the system's own where the file system has it,
// else a hard link, which fails on an existing name as well.
int RenameNoReplace(const fs::path& from, const fs::path& to) {
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    // These two errors mean the call or its flag is unsupported; any other, such as EEXIST, is the
    // final answer.
    if (errno != EINVAL && errno != ENOSYS) return -1;
    if (::link(from.c_str(), to.c_str()) != 0) return -1;
    return ::unlink(from.c_str());
}

// `path`'s folder; "." for a bare name.
fs::path FolderOf(const fs::path& path) {
    const fs::path folder = path.parent_path();
    return folder.empty() ? fs::path(".") : folder;
}

}  // namespace

TTemporaryFile::TTemporaryFile(const fs::path& target) {
    try {
        // Created exclusively, nothing planted at its name followed; registered, so a signal removes it too.
        path_ = CreateTemporary(FolderOf(target).string());
    } catch (const std::system_error& e) {
        throw ExportError{"cannot write " + target.string() + ": " + e.code().message()};
    }
    fd_ = ::open(path_.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd_ < 0) {
        // Saved first, as the unlink in Remove may change errno. A constructor that throws gets no
        // destructor call, so Remove is called here.
        const int error = errno;
        Remove();
        throw ExportError{"cannot write " + target.string() + ": " + Reason(error)};
    }
}

TTemporaryFile::~TTemporaryFile() {
    if (fd_ >= 0) ::close(fd_);
    Remove();
}

void TTemporaryFile::Remove() {
    if (path_.empty()) return;
    ::unlink(path_.c_str());
    ForgetTemporary(path_);
    path_.clear();
}

bool TTemporaryFile::Write(std::span<const std::uint8_t> bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
        // A write may take only part: of 1000 bytes, 600 may go first, and the next round offers
        // the other 400.
        const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A zero return sets no errno, and callers build their message from it.
            if (n == 0) errno = ENOSPC;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

void TTemporaryFile::Place(const fs::path& target, bool replace) {
    // Some file systems report a full disk only when the file is closed.
    const int closed = ::close(std::exchange(fd_, -1));
    // fd_ is already -1 here, so the destructor deletes the file without closing the descriptor
    // again.
    if (closed != 0) throw ExportError{"cannot write " + target.string() + ": " + Reason(errno)};
    const int renamed = replace ? std::rename(path_.c_str(), target.c_str()) : RenameNoReplace(path_, target);
    if (renamed != 0 && errno == EEXIST)
        throw ExportError{target.string() + " already exists; --force replaces it"};
    if (renamed != 0) throw ExportError{"cannot write " + target.string() + ": " + Reason(errno)};
    // Only after the rename, so that a failed Place still leaves the temporary registered and
    // removable.
    ForgetTemporary(path_);
    path_.clear();
}

TFolderLock::TFolderLock(const fs::path& folder) {
    fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) throw ExportError{"cannot open " + folder.string() + ": " + Reason(errno)};
    // LOCK_NB fails at once with EWOULDBLOCK instead of waiting for the other export.
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd_);
        throw ExportError{error == EWOULDBLOCK ? folder.string() + " is being written by another export"
                                               : "cannot lock " + folder.string() + ": " + Reason(error)};
    }
}

TFolderLock::~TFolderLock() { ::close(fd_); }

}  // namespace zoetrel::cli
