// "-" as a FILE argument: standard input, copied into a temporary file that
// has no name (removed as soon as it is made), so that it can be read from the
// start again like any file, whatever standard input is (a pipe, a terminal).
#pragma once

#include <string>

namespace zoetrel::cli {

inline bool IsStandardInput(const std::string& file) { return file == "-"; }

class TStandardInput {
public:
    // Raises EFileFailure("-", reason) when it cannot be copied.
    TStandardInput();
    ~TStandardInput();
    TStandardInput(const TStandardInput&) = delete;
    TStandardInput& operator=(const TStandardInput&) = delete;

    // A path that opens the copy, for as long as this object lives.
    const std::string& Path() const { return path_; }

private:
    int fd_ = -1;
    std::string path_;
};

}  // namespace zoetrel::cli
