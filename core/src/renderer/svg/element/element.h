#pragma once
// The element renderers of an SVG face: one per shown moving part (turning parts,
// frame sequences, digit glyphs) and the badge, drawn each frame into the clock's
// render pass. Making one ready takes two steps: `prepare` rasterises and measures
// on any thread and holds CPU data only; `upload`, on the main thread, turns that
// into GPU objects. A renderer that has not been uploaded owns no GPU object, so
// it may be moved to, and dropped on, any thread.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "metadata/records.h"
#include "renderer/assets/assets.h"
#include "renderer/gpu/gpu.h"
#include "renderer/pipelines/pipelines.h"
#include "renderer/pipelines/texture.h"
#include "svg/drawing/raster.h"
#include "util/result.h"
#include "window/pixel_rect.h"

namespace morvelant::core::renderer::svg::element {

using metadata::ClockElement;
using metadata::formula::ClockTime;
using window::PixelSize;

using Clock = std::chrono::steady_clock;
// The monotonic clock that times digit fades; the steady clock when empty.
using Now = std::function<Clock::time_point()>;

// The digits of one glyph prefix, shared by every glyph renderer of one
// preparation pass that places that prefix.
struct GlyphSet;

// The glyph sets of one preparation pass by prefix, behind one lock. A holder
// that leaves by an exception makes the cache unusable: later lookups fail.
class GlyphSetCache {
public:
    using Sets = std::map<std::string, std::shared_ptr<GlyphSet>, std::less<>>;

    class Lock {
    public:
        Lock(Lock&& other) noexcept;
        Lock& operator=(Lock&&) = delete;
        ~Lock();
        Sets& sets() { return cache_->sets_; }

    private:
        friend class GlyphSetCache;
        explicit Lock(GlyphSetCache& cache);
        GlyphSetCache* cache_;
        std::unique_lock<std::mutex> lock_;
        int exceptions_;
    };

    // Error: "Glyph set cache is poisoned".
    Result<Lock> lock();

private:
    std::mutex mutex_;
    Sets sets_;
    bool poisoned_ = false;
};

// What prepare reads, borrowed for the call. No GPU object: it runs on workers.
struct PrepareContext {
    std::string_view svg_text;          // the style's text, recoloured and cropped
    const core::svg::RenderTree& tree;  // that text parsed by the SVG library
    GlyphSetCache& glyph_sets;          // of this preparation pass
    PixelSize surface_size;             // the window
    PixelSize area_size;                // the part of it the face may fill
    PixelSize drawn_size;               // the drawing fitted into the area
    // The GPU's largest texture side, read on the main thread before the pass
    // (Device::limits().max_texture_dimension_2d); larger pictures are rasterised
    // smaller and drawn scaled up. 8192 is the least the engine runs with.
    std::uint32_t max_texture_side = 8192;
    // Each part's pictures cut to its ink and drawn on a quad of that size, turned
    // or placed where it lies; false keeps pictures of the whole area on the
    // shared quad, the reference the cut ones are compared with.
    bool crop_to_ink = true;
};

// What upload uses: the main thread's GPU objects.
struct UploadContext {
    const gpu::Device& device;
    const gpu::Queue& queue;
    const pipelines::Pipelines& pipelines;
};

// Where the last update put a renderer's pixels, in window pixels, and what it
// shows there: two frames whose footprints are equal draw the same pixels, so a
// frame need redraw only the rectangles of the footprints that changed.
struct Footprint {
    std::optional<window::PixelRect> rect;  // none: nothing is drawn
    std::uint32_t index = 0;                // the frame or digit shown
    float value = 0.0f;                     // the angle, or a fade's progress
    bool known = true;                      // false: anything may change, the whole window is redrawn
    friend bool operator==(const Footprint&, const Footprint&) = default;
};

class ElementRenderer {
public:
    virtual ~ElementRenderer() = default;
    // Rasterises what the renderer draws for the context's sizes. Any thread; no
    // GPU. Error: the renderer's text; what it draws is then kept as the failed
    // step leaves it, once uploaded.
    virtual Status prepare(const PrepareContext& context) = 0;
    // Main thread, after every prepare, successful or not: replaces the GPU
    // objects with what the last prepare made, so the renderer ends as a one-step
    // prepare would. Error: the GPU could not take them; the old ones stay.
    virtual Status upload(const UploadContext& context) = 0;
    // Once per frame, before any draw: evaluates the formula and writes buffers.
    virtual void update(const gpu::Queue& queue, const ClockTime& time) = 0;
    // The pass has the shared quad at slot 0, the shared index buffer and the
    // pipeline `uses_dynamic_pipeline` chose. A renderer may set a vertex buffer
    // of its own at slot 0; it leaves the index buffer as it found it.
    virtual void draw(gpu::RenderPass& pass, const ClockTime& time) = 0;
    // Whether frames are wanted every 16 ms right now.
    virtual bool is_animating() const = 0;
    virtual bool uses_dynamic_pipeline() const = 0;
    // After update: what the next draw covers, for a surface of the size the
    // renderer was prepared for.
    virtual Footprint footprint() const = 0;
};

using ElementRenderers = std::vector<std::unique_ptr<ElementRenderer>>;

// The number of frames prefix_0, prefix_1, ... anywhere in the text, at least 1.
// Errors: "Failed to parse SVG: {}", "no frames {}_0, {}_1 and on in the drawing",
// "frame {}_{} is missing: frames are numbered from 0 without gaps".
Result<std::uint32_t> count_frames(std::string_view svg_text, std::string_view prefix);
// The number an id carries for a prefix (prefix, "_", decimal digits), if it fits
// in 32 bits.
std::optional<std::uint32_t> frame_number(std::string_view id, std::string_view prefix);

// An unprepared renderer for the element. Error: "Marker '{}' of element '{}' was
// not resolved" for glyphs without a marker position.
Result<std::unique_ptr<ElementRenderer>> create_element_renderer(ClockElement element, Now now = {});
// The badge with the given wordmark PNG.
std::unique_ptr<ElementRenderer> create_badge_renderer(std::string_view png = assets::WORDMARK_PNG);

// Makes and prepares the renderers of one style on the calling thread (a worker),
// the badge last; one failure fails the list. The caller uploads the list on the
// main thread (upload_element_renderers) before it draws it.
Result<ElementRenderers> create_element_renderers(std::string_view svg_text, std::vector<ClockElement> elements,
                                                  PixelSize surface_size, PixelSize area_size, PixelSize drawn_size,
                                                  std::uint32_t max_texture_side, bool crop_to_ink = true,
                                                  Now now = {});
// The same with the text already parsed into `tree`.
Result<ElementRenderers> create_element_renderers(const core::svg::RenderTree& tree, std::string_view svg_text,
                                                  std::vector<ClockElement> elements, PixelSize surface_size,
                                                  PixelSize area_size, PixelSize drawn_size,
                                                  std::uint32_t max_texture_side, bool crop_to_ink = true,
                                                  Now now = {});

// What the renderers of these elements will keep, worked out before anything is
// rasterised, for the style's pixel budget: one picture of the drawn size per
// turning part and per frame of a sequence, and the pixels of each glyph set's
// pictures at the size they are cut to. A sequence whose frames cannot be
// counted counts none (its renderer fails the pass). Stops counting glyphs once
// they pass `enough` pixels.
struct PartPictures {
    std::uint64_t full_size = 0;
    std::uint64_t glyph_pixels = 0;
};
PartPictures part_pictures(const core::svg::RenderTree& tree, std::string_view svg_text,
                           const std::vector<ClockElement>& elements, PixelSize surface_size, PixelSize area_size,
                           PixelSize drawn_size, std::uint32_t max_texture_side, std::uint64_t enough);
// Uploads each in order; the first error stops it.
Status upload_element_renderers(const ElementRenderers& renderers, const UploadContext& context);

}  // namespace morvelant::core::renderer::svg::element
