// The files an export makes, made so that nobody else's file is ever
// followed, overwritten or mixed in: each is written under a unique hidden
// name, created exclusively in the target's folder, and then renamed; a folder
// of frames is locked while one export writes into it.
#pragma once

#include <filesystem>
#include <span>
#include <string>

#include "anim/AnimFrame.h"

namespace zoetrel::cli {

// Why an export could not prepare or write its output (exit code 1).
struct ExportError {
    std::string message;
};

// A new file in the folder of `target`, under a short name of its own (so a
// target name of any length works); removed when destroyed unless it was
// placed. Its errors name the target.
class TTemporaryFile final : public anim::TByteSink {
public:
    explicit TTemporaryFile(const std::filesystem::path& target);
    ~TTemporaryFile() override;
    TTemporaryFile(const TTemporaryFile&) = delete;
    TTemporaryFile& operator=(const TTemporaryFile&) = delete;

    bool Write(std::span<const std::uint8_t> bytes) override;
    // Closes the file and renames it to `target`. Without `replace` an
    // existing target is refused, at the rename itself, so none can slip in
    // between a check and the rename.
    void Place(const std::filesystem::path& target, bool replace);

private:
    void Remove();

    std::string path_;
    int fd_ = -1;
};

// One export at a time writes into `folder`: the lock is the folder's own
// (flock), so it ends with the process, however it ends.
class TFolderLock {
public:
    explicit TFolderLock(const std::filesystem::path& folder);
    ~TFolderLock();
    TFolderLock(const TFolderLock&) = delete;
    TFolderLock& operator=(const TFolderLock&) = delete;

private:
    int fd_ = -1;
};

}  // namespace zoetrel::cli
