// The gdk-pixbuf loader's incremental path on any bytes, driven as a
// GdkPixbufLoader drives it: begin, the bytes in pieces (their size set by
// the input's length), stop; then the animation's iterator through one pass
// and around its loop, and a jump far ahead in time.
#include <cstddef>
#include <cstdint>

#include "FlicAnimation.h"

extern "C" void fill_vtable(GdkPixbufModule* module);

G_GNUC_BEGIN_IGNORE_DEPRECATIONS  // the iterator takes GTimeVal

namespace {

const GdkPixbufModule& Module() {
    static const GdkPixbufModule module = [] {
        GdkPixbufModule filled{};
        fill_vtable(&filled);
        return filled;
    }();
    return module;
}

void Prepared(GdkPixbuf*, GdkPixbufAnimation* animation, gpointer user) {
    *static_cast<GdkPixbufAnimation**>(user) = GDK_PIXBUF_ANIMATION(g_object_ref(animation));
}

void Walk(GdkPixbufAnimation* animation) {
    GTimeVal now{1000, 0};
    GdkPixbufAnimationIter* iter = gdk_pixbuf_animation_get_iter(animation, &now);
    if (!iter) return;
    for (int i = 0; i < 40; ++i) {
        gdk_pixbuf_animation_iter_get_pixbuf(iter);
        const int delay = gdk_pixbuf_animation_iter_get_delay_time(iter);
        if (delay < 0) break;
        g_time_val_add(&now, delay * 1000L);
        gdk_pixbuf_animation_iter_advance(iter, &now);
    }
    now.tv_sec += 86400;
    gdk_pixbuf_animation_iter_advance(iter, &now);
    g_object_unref(iter);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const GdkPixbufModule& module = Module();
    GdkPixbufAnimation* animation = nullptr;
    GError* error = nullptr;
    gpointer context = module.begin_load(nullptr, Prepared, nullptr, &animation, &error);
    if (!context) return 0;
    const std::size_t step = 1 + size % 61;
    bool fed = true;
    for (std::size_t at = 0; fed && at < size; at += step)
        fed = module.load_increment(context, data + at, static_cast<guint>(size - at < step ? size - at : step), &error);
    g_clear_error(&error);
    module.stop_load(context, &error);
    g_clear_error(&error);
    if (animation) {
        Walk(animation);
        g_object_unref(animation);
    }
    return 0;
}

G_GNUC_END_IGNORE_DEPRECATIONS
