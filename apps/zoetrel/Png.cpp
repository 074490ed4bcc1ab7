/*
 * Packs surface or window pixels into RGB bytes and writes them as PNG files. SurfaceRgb and
 * PixelsRgb build the buffer, and both writers refuse one whose length does not match the given
 * width and height. WriteRgbPng leaves the file to the png library, while WriteRgbPngWhole encodes
 * in memory, writes a temporary file and renames it over the target.
 */
#include "Png.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "png/RgbPng.h"

namespace zoetrel::cli {
namespace {

// The top byte is dropped: 0x00FF8000 becomes 255, 128, 0.
void AppendPixel(RgbPicture& rgb, std::uint32_t pixel) {
    rgb.push_back(static_cast<std::uint8_t>(pixel >> 16));
    rgb.push_back(static_cast<std::uint8_t>(pixel >> 8));
    rgb.push_back(static_cast<std::uint8_t>(pixel));
}

// "out/a.png" becomes "out/.a.png.part". Staying in the same directory keeps both names on one
// file system, which rename needs.
std::string TemporaryNameBeside(const std::string& path) {
    const std::filesystem::path target(path);
    return (target.parent_path() / ("." + target.filename().string() + ".part")).string();
}

// Empty, or the system's reason; the descriptor is closed either way.
std::string WriteAndClose(int fd, const std::vector<std::uint8_t>& bytes) {
    std::string reason;
    for (std::size_t done = 0; done < bytes.size() && reason.empty();) {
        // write may take only part of the bytes, so each round goes on from `done`; an interrupted
        // call is simply repeated.
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // A return of 0 sets no errno, so it is reported as a full disk.
        if (n <= 0) reason = std::strerror(n < 0 ? errno : ENOSPC);
        else done += static_cast<std::size_t>(n);
    }
    // Some file systems report a full disk only when the file is closed.
    if (::close(fd) != 0 && reason.empty()) reason = std::strerror(errno);
    return reason;
}

}  // namespace

RgbPicture SurfaceRgb(const zp::TSurface& surface, const zp::TRect& rect) {
    RgbPicture rgb;
    rgb.reserve(static_cast<std::size_t>(rect.Width()) * rect.Height() * 3);
    for (int y = rect.Top; y < rect.Bottom; ++y)
        for (int x = rect.Left; x < rect.Right; ++x) {
            // The rectangle may reach beyond the surface; such pixels come out black, which keeps
            // the buffer at the full size of the rectangle.
            bool inside = x >= 0 && y >= 0 && x < surface.Width() && y < surface.Height();
            AppendPixel(rgb, inside ? surface.Pixel(x, y) : 0);
        }
    return rgb;
}

RgbPicture PixelsRgb(const std::vector<std::uint32_t>& pixels) {
    RgbPicture rgb;
    rgb.reserve(pixels.size() * 3);
    for (std::uint32_t pixel : pixels) AppendPixel(rgb, pixel);
    return rgb;
}

bool WriteRgbPng(const std::string& path, const RgbPicture& rgb, int width, int height) {
    if (rgb.size() != static_cast<std::size_t>(width) * height * 3) return false;
    return png::WriteRgbPng(path, rgb.data(), width, height);
}

std::string WriteRgbPngWhole(const std::string& path, const RgbPicture& rgb, int width, int height) {
    if (rgb.size() != static_cast<std::size_t>(width) * height * 3) return "the picture has the wrong size";
    const std::vector<std::uint8_t> bytes = png::EncodeRgbPng(rgb.data(), width, height);
    if (bytes.empty()) return "the PNG encoder failed";
    const std::string temporary = TemporaryNameBeside(path);
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return std::strerror(errno);
    std::string reason = WriteAndClose(fd, bytes);
    // Renamed only after the write and the close have succeeded, so a failure leaves an earlier
    // file at `path` as it was.
    if (reason.empty() && std::rename(temporary.c_str(), path.c_str()) != 0) reason = std::strerror(errno);
    if (!reason.empty()) std::remove(temporary.c_str());
    return reason;
}

}  // namespace zoetrel::cli
