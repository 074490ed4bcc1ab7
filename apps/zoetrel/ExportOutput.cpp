/*
 * Turns adapted frames into what appears at OUT: a folder of numbered PNG pictures, or one
 * animated file. FormatFor settles the format, OpenOutput builds the matching TFrameOutput, and
 * the caller then calls Add for each frame in order and Finish at the end. An output destroyed
 * before Finish takes its work back: the folder deletes the pictures it placed, and the animated
 * file's temporary deletes itself.
 */
#include "ExportOutput.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "Options.h"
#include "anim/GifWriter.h"
#include "anim/WebpWriter.h"

namespace zoetrel::cli {
namespace {

namespace fs = std::filesystem;

// Five digits is a minimum width: 7 gives frame-00007.png, 100000 gives frame-100000.png.
std::string FrameName(int index) {
    char name[32];
    std::snprintf(name, sizeof(name), "frame-%05d.png", index);
    return name;
}

bool IsFramePicture(const fs::path& path) {
    const std::string name = path.filename().string();
    // The prefix and extension take 10 characters, so at least one more must stand between them.
    // It need not be a digit: frame-cover.png counts too.
    return name.size() > 10 && name.rfind("frame-", 0) == 0 && name.compare(name.size() - 4, 4, ".png") == 0;
}

std::vector<fs::path> FramePicturesIn(const fs::path& dir) {
    std::vector<fs::path> pictures;
    std::error_code error;
    for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error))
        if (IsFramePicture(it->path())) pictures.push_back(it->path());
    // A failed step also ends the loop, so only this check tells a partial list from a complete
    // one.
    if (error) throw ExportError{"cannot read " + dir.string() + ": " + error.message()};
    return pictures;
}

// OUTDIR/frame-00000.png, frame-00001.png, ...
class TPngFolder final : public TFrameOutput {
public:
    explicit TPngFolder(const TOutputSettings& settings)
        : dir_(settings.out), effort_(settings.smallest ? anim::TPngEffort::Smallest : anim::TPngEffort::Fast) {
        // The order matters: the folder must exist to be locked, and must be locked before old
        // pictures are counted or removed, or two exports could delete each other's frames.
        CreateFolder();
        lock_.emplace(dir_);
        RemoveStale(settings.force);
    }
    ~TPngFolder() override {
        if (finished_) return;
        std::error_code error;
        // After three frames this removes 00000 to 00002, the names this export placed. The error
        // code overload keeps a failed removal from throwing out of the destructor.
        for (int i = 0; i < written_; ++i) fs::remove(dir_ / FrameName(i), error);
        lock_.reset();
        if (created_) fs::remove(dir_, error);  // only when nothing else is in it
    }

    void Add(const anim::TAnimFrame& frame) override {
        const std::vector<std::uint8_t> bytes = anim::EncodePngFrame(frame, effort_);
        const fs::path path = dir_ / FrameName(written_);
        TTemporaryFile file(path);
        if (!file.Write(bytes)) throw ExportError{"cannot write " + path.string() + ": " + std::strerror(errno)};
        // Never replaces, even with --force: RemoveStale has already cleared the old pictures, so
        // a name taken now was made by someone else since.
        file.Place(path, false);
        // Counted only once placed, so the destructor never deletes a picture that Place refused
        // to overwrite.
        ++written_;
    }
    std::string Finish() override {
        finished_ = true;
        return std::to_string(written_) + (written_ == 1 ? " frame" : " frames") + " to " + dir_.string();
    }

private:
    void CreateFolder() {
        std::error_code error;
        // Looks at the name itself, so a dangling link counts as existing and is then refused as
        // not a folder, while a link to a folder is accepted.
        const fs::file_status status = fs::symlink_status(dir_, error);
        if (fs::exists(status)) {
            if (!fs::is_directory(fs::status(dir_, error)))
                throw ExportError{dir_.string() + " is not a folder; PNG frames need one (--format gif or webp writes one file)"};
            return;
        }
        // True only when a folder was made here, which lets the destructor leave a folder that was
        // there before.
        created_ = fs::create_directories(dir_, error);
        if (error) throw ExportError{"cannot create " + dir_.string() + ": " + error.message()};
    }
    void RemoveStale(bool force) {
        const std::vector<fs::path> stale = FramePicturesIn(dir_);
        if (!stale.empty() && !force)
            throw ExportError{dir_.string() + " already holds " + std::to_string(stale.size()) +
                              " frame-*.png files; --force removes them first"};
        std::error_code error;
        for (const fs::path& picture : stale)
            if (!fs::remove(picture, error) && error) throw ExportError{"cannot remove " + picture.string() + ": " + error.message()};
    }

    const fs::path dir_;
    const anim::TPngEffort effort_;
    std::optional<TFolderLock> lock_;
    bool created_ = false, finished_ = false;
    int written_ = 0;
};

// One animated GIF or WebP file, written beside OUT and renamed to it at the end.
class TAnimFile final : public TFrameOutput {
public:
    explicit TAnimFile(const TOutputSettings& settings) : out_(settings.out), force_(settings.force) {
        std::error_code error;
        // Checked even with --force, since a rename cannot put a file in a folder's place.
        if (fs::is_directory(out_, error)) throw ExportError{out_.string() + " is a folder; name the file to write"};
        // An early refusal, before any frame is encoded; Place checks again at the rename, for a
        // file that appears meanwhile.
        if (!force_ && fs::exists(fs::symlink_status(out_, error)))
            throw ExportError{out_.string() + " already exists; --force replaces it"};
        file_.emplace(out_);
        const int width = settings.width, height = settings.height;
        writer_ = settings.format == TExportFormat::Gif
                      ? anim::NewGifWriter(*file_, width, height, settings.loopForever, settings.gifColours)
                      : anim::NewWebpWriter(*file_, width, height, settings.loopForever);
    }

    void Add(const anim::TAnimFrame& frame) override {
        writer_->Add(frame);
        ++frames_;
    }
    std::string Finish() override {
        // The writer must finish before Place, which closes the file it writes to.
        writer_->Finish();
        file_->Place(out_, force_);
        return std::to_string(frames_) + (frames_ == 1 ? " frame" : " frames") + " to " + out_.string();
    }

private:
    const fs::path out_;
    const bool force_;
    // Declared before writer_, which refers to it, so that the writer is destroyed first.
    std::optional<TTemporaryFile> file_;
    std::unique_ptr<anim::TAnimWriter> writer_;
    int frames_ = 0;
};

bool EndsWith(std::string text, const std::string& end) {
    // Lowers only `text`, a copy, so `end` must be given in lower case; clip.GIF then matches
    // ".gif".
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

std::unique_ptr<TFrameOutput> OpenOutput(const TOutputSettings& settings) {
    try {
        if (settings.format == TExportFormat::Png) return std::make_unique<TPngFolder>(settings);
        return std::make_unique<TAnimFile>(settings);
    } catch (const anim::EAnimError& e) {
        // Covers a writer's refusal while it is being built; later ones come out of Add and Finish
        // unchanged.
        throw ExportError{"cannot write " + settings.out.string() + ": " + e.what()};
    }
}

// The option wins over the extension: png with OUT clip.gif makes a folder named clip.gif. Its
// spelling is exact, so GIF is refused, and an empty option leaves the choice to the extension.
TExportFormat FormatFor(const std::string& option, const fs::path& out) {
    if (option == "png") return TExportFormat::Png;
    if (option == "gif") return TExportFormat::Gif;
    if (option == "webp") return TExportFormat::Webp;
    if (!option.empty()) throw UsageError{"--format expects gif, webp or png, not '" + option + "'"};
    if (EndsWith(out.filename().string(), ".gif")) return TExportFormat::Gif;
    if (EndsWith(out.filename().string(), ".webp")) return TExportFormat::Webp;
    return TExportFormat::Png;
}

}  // namespace zoetrel::cli
