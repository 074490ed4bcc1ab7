// The gdk-pixbuf loader module for FLIC files (libpixbufloader-flic.so):
// a whole file, or bytes fed a few at a time, become an animation whose
// static image is the first picture.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "FlicAnimation.h"

namespace {

// What an incremental load has been given so far, and whom to tell.
struct TIncrementalLoad {
    GdkPixbufModuleSizeFunc size;
    GdkPixbufModulePreparedFunc prepared;
    GdkPixbufModuleUpdatedFunc updated;
    gpointer user;
    std::vector<std::uint8_t> bytes;
    bool headerJudged = false;
};

bool ReadWholeFile(FILE* file, std::vector<std::uint8_t>& bytes, GError** error) {
    std::uint8_t block[65536];
    std::size_t got;
    while ((got = std::fread(block, 1, sizeof block, file)) > 0) bytes.insert(bytes.end(), block, block + got);
    if (!std::ferror(file)) return true;
    g_set_error(error, G_FILE_ERROR, g_file_error_from_errno(errno), "cannot read the FLIC file: %s",
                std::strerror(errno));
    return false;
}

GdkPixbufAnimation* LoadAnimation(FILE* file, GError** error) {
    std::vector<std::uint8_t> bytes;
    try {
        if (!ReadWholeFile(file, bytes, error)) return nullptr;
    } catch (const std::bad_alloc&) {
        g_set_error_literal(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY,
                            "not enough memory to load the FLIC file");
        return nullptr;
    }
    return zoetrel::pixbuf::NewFlicAnimation(std::move(bytes), error);
}

gpointer BeginLoad(GdkPixbufModuleSizeFunc size, GdkPixbufModulePreparedFunc prepared,
                   GdkPixbufModuleUpdatedFunc updated, gpointer user, GError** error) {
    try {
        return new TIncrementalLoad{size, prepared, updated, user, {}, false};
    } catch (const std::bad_alloc&) {
        g_set_error_literal(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY,
                            "not enough memory to load the FLIC file");
        return nullptr;
    }
}

// The header is judged as soon as it is there, so a file that is no FLIC
// stops the load at once; the size goes to the host, which may stop it too.
bool JudgeHeaderOnce(TIncrementalLoad& load, GError** error) {
    if (load.headerJudged) return true;
    int width = 0, height = 0;
    if (!zoetrel::pixbuf::JudgeHeader(load.bytes, width, height, error)) return false;
    if (width == 0) return true;  // not all of the header yet
    load.headerJudged = true;
    if (load.size) {
        load.size(&width, &height, load.user);
        if (width == 0 || height == 0) {
            g_set_error_literal(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_FAILED, "the load of the FLIC file was stopped");
            return false;
        }
    }
    return true;
}

gboolean LoadIncrement(gpointer context, const guchar* data, guint size, GError** error) {
    TIncrementalLoad& load = *static_cast<TIncrementalLoad*>(context);
    try {
        load.bytes.insert(load.bytes.end(), data, data + size);
    } catch (const std::bad_alloc&) {
        g_set_error_literal(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY,
                            "not enough memory to load the FLIC file");
        return FALSE;
    }
    return JudgeHeaderOnce(load, error);
}

// The pictures are decoded once every byte is there.
gboolean StopLoad(gpointer context, GError** error) {
    TIncrementalLoad* load = static_cast<TIncrementalLoad*>(context);
    gboolean good = JudgeHeaderOnce(*load, error);
    if (good) {
        GError* refusal = nullptr;
        GdkPixbufAnimation* animation = zoetrel::pixbuf::NewFlicAnimation(std::move(load->bytes), &refusal);
        if (animation) {
            GdkPixbuf* first = gdk_pixbuf_animation_get_static_image(animation);
            if (load->prepared) load->prepared(first, animation, load->user);
            if (load->updated)
                load->updated(first, 0, 0, gdk_pixbuf_get_width(first), gdk_pixbuf_get_height(first), load->user);
            g_object_unref(animation);
        }
        if (refusal) {
            g_propagate_error(error, refusal);
            good = FALSE;
        }
    }
    delete load;
    return good;
}

}  // namespace

extern "C" {

G_MODULE_EXPORT void fill_vtable(GdkPixbufModule* module);
G_MODULE_EXPORT void fill_info(GdkPixbufFormat* info);

void fill_vtable(GdkPixbufModule* module) {
    module->load_animation = LoadAnimation;
    module->begin_load = BeginLoad;
    module->stop_load = StopLoad;
    module->load_increment = LoadIncrement;
}

// The magic is the 16-bit type at offset 4, little-endian: 0xAF11 FLI,
// 0xAF12 FLC, 0xAF44 FLX (an FLC of colour pixels).
void fill_info(GdkPixbufFormat* info) {
    static GdkPixbufModulePattern signature[] = {
        {const_cast<char*>("    \x11\xAF"), const_cast<char*>("****  "), 80},
        {const_cast<char*>("    \x12\xAF"), const_cast<char*>("****  "), 80},
        {const_cast<char*>("    \x44\xAF"), const_cast<char*>("****  "), 80},
        {nullptr, nullptr, 0},
    };
    static const char* mimeTypes[] = {"video/x-flic", "video/fli", "video/x-fli", nullptr};
    static const char* extensions[] = {"fli", "flc", "cel", nullptr};
    info->name = const_cast<char*>("flic");
    info->signature = signature;
    info->description = const_cast<char*>("FLIC animation (FLI, FLC, FLX)");
    info->mime_types = const_cast<char**>(mimeTypes);
    info->extensions = const_cast<char**>(extensions);
    info->flags = GDK_PIXBUF_FORMAT_THREADSAFE;
    info->license = const_cast<char*>("MIT");
}

}  // extern "C"
