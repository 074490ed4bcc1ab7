#include "FlicAnimation.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <new>
#include <string>

#include "zoetrel/FlicReader.h"

// The animation and iterator classes take GTimeVal, which GLib deprecates.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

namespace zoetrel::pixbuf {
namespace {

using TBytes = std::shared_ptr<const std::vector<std::uint8_t>>;

// Colour files too: every picture becomes RGBA whatever its pixels are.
constexpr TFlicReader::TReadMode kStream = TFlicReader::TReadMode::Stream;
constexpr TFlicReader::TAccept kColours = TFlicReader::TAccept::Colours;

// What the whole walk through the file found.
struct TFileFacts {
    TBytes Bytes;
    int Width = 0;
    int Height = 0;
    int GoodPictures = 0;  // before the end or a refusal
    bool Loops = false;    // a whole file with a ring frame plays round and round
    GdkPixbuf* First = nullptr;
};

void SetError(GError** error, GdkPixbufError code, const std::string& text) {
    g_set_error_literal(error, GDK_PIXBUF_ERROR, code, text.c_str());
}

void SetRefusal(GError** error, const std::string& reason) {
    SetError(error, GDK_PIXBUF_ERROR_CORRUPT_IMAGE, "FLIC file refused: " + reason);
}

// Every error the reader or an allocation can raise, as a GError.
void SetErrorOf(const std::exception_ptr& failure, GError** error) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::bad_alloc&) {
        SetError(error, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY, "not enough memory to load the FLIC file");
    } catch (const EFlicRefused& e) {
        SetRefusal(error, e.Refusal.Text());
    } catch (const std::exception& e) {
        SetRefusal(error, e.what());
    }
}

// The picture as a new pixbuf, opaque RGBA as viewers expect an animation's
// pictures to be (Eye of GNOME draws them as such); nullptr when it cannot be allocated.
GdkPixbuf* PixbufOf(const TFlicFrame& frame, int width, int height) {
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, width, height);
    if (!pixbuf) return nullptr;
    // Four bytes a pixel are always 4-aligned: the rows hold no padding.
    ToRGBA(frame, {gdk_pixbuf_get_pixels(pixbuf), static_cast<std::size_t>(width) * height * 4});
    return pixbuf;
}

int DelayOf(const TFlicFrame& frame) { return std::max<int>(frame.Delay, MinDelayMs); }

std::int64_t Milliseconds(const GTimeVal& time) {
    return static_cast<std::int64_t>(time.tv_sec) * 1000 + time.tv_usec / 1000;
}

// One run through the pictures: a reader of its own over the shared bytes.
struct TRun {
    explicit TRun(const TFileFacts& facts) : Bytes(facts.Bytes), Source(*Bytes), Reader(Source, kStream, kColours) {
        Reader.Loop(facts.Loops);
    }
    TBytes Bytes;
    TMemorySource Source;
    TFlicReader Reader;
    GdkPixbuf* Shown = nullptr;  // the iterator's reference
    int ShownCount = 0;
    int Delay = 0;
    std::int64_t ShownUntil = 0;  // milliseconds
    bool Ended = false;
};

}  // namespace
}  // namespace zoetrel::pixbuf

using zoetrel::pixbuf::TFileFacts;
using zoetrel::pixbuf::TRun;

struct ZoetrelFlicAnimation {
    GdkPixbufAnimation parent;
    TFileFacts* facts;
};
struct ZoetrelFlicAnimationClass {
    GdkPixbufAnimationClass parent;
};
struct ZoetrelFlicIter {
    GdkPixbufAnimationIter parent;
    ZoetrelFlicAnimation* animation;  // a reference
    TRun* run;
};
struct ZoetrelFlicIterClass {
    GdkPixbufAnimationIterClass parent;
};

G_DEFINE_TYPE(ZoetrelFlicAnimation, zoetrel_flic_animation, GDK_TYPE_PIXBUF_ANIMATION)
G_DEFINE_TYPE(ZoetrelFlicIter, zoetrel_flic_iter, GDK_TYPE_PIXBUF_ANIMATION_ITER)

namespace {

ZoetrelFlicAnimation* AnimationOf(gpointer object) { return reinterpret_cast<ZoetrelFlicAnimation*>(object); }
ZoetrelFlicIter* IterOf(gpointer object) { return reinterpret_cast<ZoetrelFlicIter*>(object); }

// The run's next picture, shown from `at`; false (and ended) after the last one or on a failure.
bool ShowNext(TRun& run, std::int64_t at, const TFileFacts& facts) {
    if (!facts.Loops && run.ShownCount >= facts.GoodPictures) return run.Ended = true, false;
    try {
        const zoetrel::TFlicFrame* frame = run.Reader.Next();
        GdkPixbuf* pixbuf = frame ? zoetrel::pixbuf::PixbufOf(*frame, facts.Width, facts.Height) : nullptr;
        if (!pixbuf) return run.Ended = true, false;
        if (run.Shown) g_object_unref(run.Shown);
        run.Shown = pixbuf;
        ++run.ShownCount;
        run.Delay = zoetrel::pixbuf::DelayOf(*frame);
        run.ShownUntil = at + run.Delay;
        return true;
    } catch (...) {
        return run.Ended = true, false;
    }
}

void AnimationFinalize(GObject* object) {
    TFileFacts* facts = AnimationOf(object)->facts;
    if (facts && facts->First) g_object_unref(facts->First);
    delete facts;
    G_OBJECT_CLASS(zoetrel_flic_animation_parent_class)->finalize(object);
}

gboolean AnimationIsStatic(GdkPixbufAnimation* animation) {
    return AnimationOf(animation)->facts->GoodPictures == 1;
}

GdkPixbuf* AnimationStaticImage(GdkPixbufAnimation* animation) { return AnimationOf(animation)->facts->First; }

void AnimationSize(GdkPixbufAnimation* animation, int* width, int* height) {
    const TFileFacts& facts = *AnimationOf(animation)->facts;
    if (width) *width = facts.Width;
    if (height) *height = facts.Height;
}

GdkPixbufAnimationIter* AnimationIter(GdkPixbufAnimation* animation, const GTimeVal* start) {
    ZoetrelFlicIter* iter = IterOf(g_object_new(zoetrel_flic_iter_get_type(), nullptr));
    iter->animation = AnimationOf(g_object_ref(animation));
    GTimeVal now;
    if (!start) g_get_current_time(&now);
    try {
        iter->run = new TRun(*iter->animation->facts);
    } catch (...) {
        g_object_unref(iter);
        return nullptr;
    }
    ShowNext(*iter->run, zoetrel::pixbuf::Milliseconds(start ? *start : now), *iter->animation->facts);
    return &iter->parent;
}

void IterFinalize(GObject* object) {
    ZoetrelFlicIter* iter = IterOf(object);
    if (iter->run && iter->run->Shown) g_object_unref(iter->run->Shown);
    delete iter->run;
    if (iter->animation) g_object_unref(iter->animation);
    G_OBJECT_CLASS(zoetrel_flic_iter_parent_class)->finalize(object);
}

int IterDelay(GdkPixbufAnimationIter* object) {
    ZoetrelFlicIter* iter = IterOf(object);
    const TFileFacts& facts = *iter->animation->facts;
    const TRun& run = *iter->run;
    if (run.Ended || (!facts.Loops && run.ShownCount >= facts.GoodPictures)) return -1;
    return run.Delay;
}

GdkPixbuf* IterPixbuf(GdkPixbufAnimationIter* object) {
    ZoetrelFlicIter* iter = IterOf(object);
    return iter->run->Shown ? iter->run->Shown : iter->animation->facts->First;
}

gboolean IterLoadingFrame(GdkPixbufAnimationIter*) { return FALSE; }

gboolean IterAdvance(GdkPixbufAnimationIter* object, const GTimeVal* time) {
    ZoetrelFlicIter* iter = IterOf(object);
    TRun& run = *iter->run;
    const TFileFacts& facts = *iter->animation->facts;
    GTimeVal now;
    if (!time) g_get_current_time(&now);
    const std::int64_t at = zoetrel::pixbuf::Milliseconds(time ? *time : now);
    // A viewer that comes back after a long while skips ahead by at most one
    // pass through the file, then goes on from now.
    bool changed = false;
    for (int steps = 0; !run.Ended && at >= run.ShownUntil; ++steps) {
        if (steps > facts.GoodPictures) {
            run.ShownUntil = at + run.Delay;
            break;
        }
        changed = ShowNext(run, run.ShownUntil, facts) || changed;
    }
    return changed;
}

}  // namespace

void zoetrel_flic_animation_class_init(ZoetrelFlicAnimationClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = AnimationFinalize;
    klass->parent.is_static_image = AnimationIsStatic;
    klass->parent.get_static_image = AnimationStaticImage;
    klass->parent.get_size = AnimationSize;
    klass->parent.get_iter = AnimationIter;
}

void zoetrel_flic_animation_init(ZoetrelFlicAnimation*) {}

void zoetrel_flic_iter_class_init(ZoetrelFlicIterClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = IterFinalize;
    klass->parent.get_delay_time = IterDelay;
    klass->parent.get_pixbuf = IterPixbuf;
    klass->parent.on_currently_loading_frame = IterLoadingFrame;
    klass->parent.advance = IterAdvance;
}

void zoetrel_flic_iter_init(ZoetrelFlicIter*) {}

namespace zoetrel::pixbuf {
namespace {

// Walks every picture once: how many are good, the first as a pixbuf, and
// the refusal that ended the walk, if any.
std::unique_ptr<TFileFacts> WalkFile(TBytes bytes, std::string& refusal) {
    auto facts = std::make_unique<TFileFacts>();
    facts->Bytes = std::move(bytes);
    TMemorySource source(*facts->Bytes);
    TFlicReader reader(source, kStream, kColours);
    facts->Width = reader.Width();
    facts->Height = reader.Height();
    while (const TFlicFrame* frame = reader.Next()) {
        if (facts->GoodPictures++ == 0) {
            facts->First = PixbufOf(*frame, facts->Width, facts->Height);
            if (!facts->First) throw std::bad_alloc();
        }
    }
    if (reader.State() == TFlicReader::TState::Refused) refusal = reader.Refusal().Text();
    facts->Loops = refusal.empty() && reader.HasRingFrame() && facts->GoodPictures > 1;
    return facts;
}

}  // namespace

GdkPixbufAnimation* NewFlicAnimation(std::vector<std::uint8_t> bytes, GError** error) {
    std::unique_ptr<TFileFacts> facts;
    std::string refusal;
    try {
        facts = WalkFile(std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes)), refusal);
    } catch (...) {
        SetErrorOf(std::current_exception(), error);
        return nullptr;
    }
    if (!refusal.empty()) SetRefusal(error, refusal);
    if (facts->GoodPictures == 0) {
        if (refusal.empty()) SetRefusal(error, "the file holds no picture");
        return nullptr;
    }
    ZoetrelFlicAnimation* animation = AnimationOf(g_object_new(zoetrel_flic_animation_get_type(), nullptr));
    animation->facts = facts.release();
    return &animation->parent;
}

bool JudgeHeader(std::span<const std::uint8_t> bytes, int& width, int& height, GError** error) {
    if (bytes.size() < FlicHeaderSize) return true;
    try {
        TMemorySource source(bytes.first(FlicHeaderSize));
        TFlicReader reader(source, kStream, kColours);
        width = reader.Width();
        height = reader.Height();
        return true;
    } catch (...) {
        SetErrorOf(std::current_exception(), error);
        return false;
    }
}

}  // namespace zoetrel::pixbuf

G_GNUC_END_IGNORE_DEPRECATIONS
