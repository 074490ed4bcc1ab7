// Text files and shell steps for the tests that build and run things outside
// the test process (installs, packages, examples).
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace zoetrel::testing {

inline std::string ReadText(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs a shell command with its output in dir/logName.log; the log is shown when it fails.
inline bool RunLogged(const std::string& command, const std::filesystem::path& dir, const std::string& logName) {
    const std::filesystem::path log = dir / (logName + ".log");
    const int status = std::system(("(" + command + ") >" + log.string() + " 2>&1").c_str());
    if (status == 0) return true;
    ADD_FAILURE() << command << "\nexited with " << status << ":\n" << ReadText(log);
    return false;
}

}  // namespace zoetrel::testing
