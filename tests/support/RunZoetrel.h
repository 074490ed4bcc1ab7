// Runs the zoetrel command from the build tree and reads back its pictures, for the tests of every subcommand.
#pragma once

#include <png.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace zoetrel::testing {

struct CommandResult {
    int exitCode = -1;
    std::string out, err;
};

inline std::string ZoetrelCommand() { return ZOETREL_BINARY_DIR "/bin/zoetrel"; }

inline std::string Quoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

inline std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// `commandLine` goes to the shell; stdout and stderr are captured apart.
inline CommandResult RunShell(const std::string& commandLine) {
    const std::string errPath = ::testing::TempDir() + "zoetrel_stderr_" + std::to_string(::getpid());
    CommandResult result;
    std::FILE* pipe = ::popen((commandLine + " 2>" + Quoted(errPath)).c_str(), "r");
    if (!pipe) return result;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0;) result.out.append(buffer, n);
    int status = ::pclose(pipe);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.err = Slurp(errPath);
    std::remove(errPath.c_str());
    return result;
}

inline CommandResult RunZoetrel(const std::vector<std::string>& args) {
    std::string line = Quoted(ZoetrelCommand());
    for (const std::string& arg : args) line += " " + Quoted(arg);
    return RunShell(line);
}

// RGB bytes of a PNG file, top row first; empty when it cannot be read.
inline std::vector<std::uint8_t> ReadPngRgb(const std::string& path, int& width, int& height) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
    image.format = PNG_FORMAT_RGB;
    std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return {};
    width = static_cast<int>(image.width);
    height = static_cast<int>(image.height);
    return rgb;
}

inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace zoetrel::testing
