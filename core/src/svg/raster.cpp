#include "svg/raster.h"

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>

#include "svg/fonts.h"
#include "svg/rewrite/isolation.h"
#include "svg/workers.h"
#include "svg/xml/document.h"
#include "util/text.h"

namespace morvelant::core::svg {
namespace {

struct GObjectDeleter {
    void operator()(void* object) const { g_object_unref(object); }
};
using HandlePtr = std::unique_ptr<RsvgHandle, GObjectDeleter>;

struct SurfaceDeleter {
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct ContextDeleter {
    void operator()(cairo_t* context) const { cairo_destroy(context); }
};

// Owns the GError a library call may set.
class ErrorSlot {
public:
    ErrorSlot() = default;
    ErrorSlot(const ErrorSlot&) = delete;
    ErrorSlot& operator=(const ErrorSlot&) = delete;
    ~ErrorSlot() { g_clear_error(&error_); }
    GError** out() {
        g_clear_error(&error_);
        return &error_;
    }
    // The library's message ends in a line feed that would end up inside log records.
    std::string message(std::string_view fallback) const {
        return error_ != nullptr && error_->message != nullptr ? std::string(text::trim_end(error_->message))
                                                               : std::string(fallback);
    }

private:
    GError* error_ = nullptr;
};

bool has_text_elements(std::string_view text) {
    return text.find("<text") != std::string_view::npos || text.find("<tspan") != std::string_view::npos;
}

// librsvg names nodes by URL fragment; an id it cannot carry names no node.
std::optional<std::string> fragment(std::string_view id) {
    if (id.empty() || id.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    std::string out = "#";
    out.append(id);
    return out;
}

Result<HandlePtr> open_handle(std::string_view text) {
    ErrorSlot error;
    HandlePtr handle(rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(text.data()), text.size(), error.out()));
    if (!handle) {
        return Err{error.message("the SVG library could not read the text")};
    }
    rsvg_handle_set_dpi(handle.get(), 96.0);
    return handle;
}

// The root's width and height in pixels, or its viewBox size when it states no
// absolute size: the space the library's geometry is given in.
Result<std::pair<double, double>> canvas_size(RsvgHandle* handle) {
    gdouble width = 0;
    gdouble height = 0;
    if (!rsvg_handle_get_intrinsic_size_in_pixels(handle, &width, &height)) {
        gboolean has_width = FALSE;
        gboolean has_height = FALSE;
        gboolean has_viewbox = FALSE;
        RsvgLength length_w{};
        RsvgLength length_h{};
        RsvgRectangle viewbox{};
        rsvg_handle_get_intrinsic_dimensions(handle, &has_width, &length_w, &has_height, &length_h, &has_viewbox,
                                             &viewbox);
        if (!has_viewbox) {
            return Err{"the drawing has no size: its root states neither width and height nor a viewBox"};
        }
        width = viewbox.width;
        height = viewbox.height;
    }
    constexpr double largest = std::numeric_limits<float>::max();
    if (!(width > 0 && height > 0 && width <= largest && height <= largest)) {
        return Err{fmt::format("the drawing's size {} by {} is not usable", width, height)};
    }
    return std::pair{width, height};
}

std::optional<Rect> to_rect(const RsvgRectangle& box, bool need_area) {
    const bool empty = need_area ? !(box.width > 0 && box.height > 0) : !(box.width > 0 || box.height > 0);
    if (empty || !std::isfinite(box.x) || !std::isfinite(box.y) || !std::isfinite(box.width) ||
        !std::isfinite(box.height)) {
        return std::nullopt;
    }
    return Rect{static_cast<float>(box.x), static_cast<float>(box.y), static_cast<float>(box.width),
                static_cast<float>(box.height)};
}


// A band needs a library handle of its own (a parse of the text) and a thread's
// hand-over; below this many pixels of measured ink per band that costs more
// than the band saves (bench_raster --bands measures it).
constexpr std::uint64_t BAND_PIXELS = std::uint64_t{1} << 18;

// Every band that shows part of a filter's region works out the whole filter,
// so bands would multiply its work.
bool bands_pay(std::string_view text) { return text.find("filter") == std::string_view::npos; }

// Filter regions, and markers on a path of no length, draw where the library
// measures no ink.
bool measure_covers_drawing(std::string_view text) {
    return text.find("filter") == std::string_view::npos && text.find("marker") == std::string_view::npos;
}

// Turns what a task throws (the library's adapters throw nothing, but strings
// may fail to allocate) into an error, so that no exception leaves a thread.
template <typename F>
auto guarded(F&& task) -> decltype(task()) {
    try {
        return task();
    } catch (const std::exception& e) {
        return Err{std::string(e.what())};
    }
}

// One drawing into a pixmap, as every band needs it.
struct Drawing {
    std::string_view text;         // each band but the first opens a handle from it
    RsvgHandle* handle = nullptr;  // the first band's, opened from the text
    const char* node = nullptr;    // "#id", or null for the whole drawing
    RsvgRectangle viewport{};      // where the whole drawing lies, in pixmap pixels
    const FontDatabase* fonts = nullptr;
    PixelBox ink;  // the pixmap's pixels where the library measures ink
};

// Draws the pixmap's rows [top, bottom) through a surface over those rows only.
Status draw_rows(RsvgHandle* handle, const Drawing& drawing, Pixmap& pixmap, std::uint32_t top, std::uint32_t bottom) {
    const int width = static_cast<int>(pixmap.width());
    const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, width);
    if (stride != width * 4) {
        return Err{"cairo cannot draw into a pixmap of this width"};
    }
    auto* rows = reinterpret_cast<unsigned char*>(pixmap.words().data() + std::size_t{top} * pixmap.width());
    std::unique_ptr<cairo_surface_t, SurfaceDeleter> surface(cairo_image_surface_create_for_data(
        rows, CAIRO_FORMAT_ARGB32, width, static_cast<int>(bottom - top), stride));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
        return Err{fmt::format("cairo cannot draw: {}", cairo_status_to_string(cairo_surface_status(surface.get())))};
    }
    RsvgRectangle viewport = drawing.viewport;
    viewport.y -= top;
    if (drawing.fonts != nullptr) {
        drawing.fonts->use_on_this_thread();
    }
    ErrorSlot error;
    bool drawn = false;
    {
        std::unique_ptr<cairo_t, ContextDeleter> context(cairo_create(surface.get()));
        drawn = drawing.node == nullptr
                    ? rsvg_handle_render_document(handle, context.get(), &viewport, error.out())
                    : rsvg_handle_render_layer(handle, context.get(), drawing.node, &viewport, error.out());
    }
    cairo_surface_finish(surface.get());
    if (!drawn) {
        return Err{error.message("the SVG library could not draw the drawing")};
    }
    return {};
}

std::size_t band_count(const Drawing& drawing, Threads threads) {
    const std::uint64_t rows = drawing.ink.bottom - drawing.ink.top;
    const std::uint64_t area = rows * (drawing.ink.right - drawing.ink.left);
    if (threads == Threads::One || !bands_pay(drawing.text) || area < 2 * BAND_PIXELS) {
        return 1;
    }
    return static_cast<std::size_t>(std::min<std::uint64_t>({area / BAND_PIXELS, workers::capacity(), rows}));
}

Status draw(const Drawing& drawing, Pixmap& pixmap, Threads threads) {
    const std::size_t bands = band_count(drawing, threads);
    if (bands == 1) {
        return draw_rows(drawing.handle, drawing, pixmap, 0, pixmap.height());
    }
    // The ink's rows shared out evenly; the outer bands reach the pixmap's edges,
    // in case something draws past the measure.
    const std::uint64_t rows = drawing.ink.bottom - drawing.ink.top;
    auto edge = [&](std::size_t band) {
        if (band == 0) return std::uint32_t{0};
        if (band == bands) return pixmap.height();
        return static_cast<std::uint32_t>(drawing.ink.top + rows * band / bands);
    };
    std::vector<Status> drawn(bands);
    workers::run_all(bands, [&](std::size_t band) {
        drawn[band] = guarded([&]() -> Status {
            HandlePtr own;
            if (band != 0) {
                TRY_ASSIGN(own, open_handle(drawing.text));
            }
            return draw_rows(band == 0 ? drawing.handle : own.get(), drawing, pixmap, edge(band), edge(band + 1));
        });
    });
    for (const Status& status : drawn) {
        TRY(status);
    }
    return {};
}

// A box in canvas units as pixmap pixels, when the canvas lies at `viewport`.
PixelBox to_pixels(const Rect& box, const RsvgRectangle& viewport, double canvas_width, const Pixmap& pixmap) {
    const double s = viewport.width / canvas_width;
    auto clamp = [](double value, std::uint32_t limit) {
        return static_cast<std::uint32_t>(std::clamp(value, 0.0, static_cast<double>(limit)));
    };
    return PixelBox{clamp(std::floor(viewport.x + box.left() * s), pixmap.width()),
                    clamp(std::floor(viewport.y + box.top() * s), pixmap.height()),
                    clamp(std::ceil(viewport.x + box.right() * s), pixmap.width()),
                    clamp(std::ceil(viewport.y + box.bottom() * s), pixmap.height())};
}

PixelBox whole(const Pixmap& pixmap) { return PixelBox{0, 0, pixmap.width(), pixmap.height()}; }

}  // namespace

struct RenderTree::Impl {
    // The text in which a parent's groups draw alone, and its handle, opened on
    // the first use.
    struct Isolation {
        std::string text;
        HandlePtr handle;
    };

    std::string text;
    HandlePtr handle;
    std::shared_ptr<const FontDatabase> fonts;  // null when the text has no text elements
    double width = 0;
    double height = 0;
    // Read by the XML access on the first group isolation.
    mutable std::optional<Document> document;
    mutable std::optional<IdIndex> ids;
    // By the index of the groups' parent node.
    mutable std::map<std::size_t, Isolation> isolations;

    void use_fonts() const {
        if (fonts) {
            fonts->use_on_this_thread();
        }
    }

    // The library's ink (with stroke) and logical (without) boxes.
    std::optional<std::pair<RsvgRectangle, RsvgRectangle>> geometry(std::string_view id) const {
        const auto node = fragment(id);
        if (!node || !rsvg_handle_has_sub(handle.get(), node->c_str())) {
            return std::nullopt;
        }
        use_fonts();
        // Ignored when the root has an absolute size; else the canvas.
        const RsvgRectangle viewport{0, 0, width, height};
        RsvgRectangle ink{};
        RsvgRectangle logical{};
        ErrorSlot error;
        if (!rsvg_handle_get_geometry_for_layer(handle.get(), node->c_str(), &viewport, &ink, &logical,
                                                error.out())) {
            return std::nullopt;
        }
        return std::pair{ink, logical};
    }
};

struct RenderTreeAccess {
    static const RenderTree::Impl& of(const RenderTree& tree) { return *tree.impl_; }
};

RenderTree::RenderTree(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
RenderTree::RenderTree(RenderTree&&) noexcept = default;
RenderTree& RenderTree::operator=(RenderTree&&) noexcept = default;
RenderTree::~RenderTree() = default;

float RenderTree::width() const { return static_cast<float>(impl_->width); }
float RenderTree::height() const { return static_cast<float>(impl_->height); }

bool RenderTree::has_node(std::string_view id) const {
    const auto node = fragment(id);
    return node && rsvg_handle_has_sub(impl_->handle.get(), node->c_str());
}

std::optional<Rect> RenderTree::logical_bounds(std::string_view id) const {
    const auto boxes = impl_->geometry(id);
    return boxes ? to_rect(boxes->second, false) : std::nullopt;
}

std::optional<Rect> RenderTree::layer_bounds(std::string_view id) const {
    const auto boxes = impl_->geometry(id);
    return boxes ? to_rect(boxes->first, true) : std::nullopt;
}

namespace {

Result<RenderTree> parse_tree(std::string_view text, bool with_fonts) {
    auto impl = std::make_unique<RenderTree::Impl>();
    if (with_fonts) {
        impl->fonts = system_fonts();
    }
    impl->text.assign(text);
    TRY_ASSIGN(impl->handle, open_handle(impl->text));
    TRY_ASSIGN(const auto size, canvas_size(impl->handle.get()));
    impl->width = size.first;
    impl->height = size.second;
    return RenderTree(std::move(impl));
}

// The whole drawing of the tree fitted into the box.
Result<Pixmap> fit_tree(const RenderTree::Impl& tree, std::uint32_t box_width, std::uint32_t box_height,
                        Threads threads) {
    const FittedSize fitted = fit_size(static_cast<float>(tree.width), static_cast<float>(tree.height), box_width,
                                       box_height);
    TRY_ASSIGN(Pixmap blank, make_blank_pixmap(fitted.width, fitted.height));
    if (!(fitted.scale > 0)) {
        return blank;
    }
    tree.use_fonts();
    const RsvgRectangle viewport{0, 0, tree.width * fitted.scale, tree.height * fitted.scale};
    // The whole drawing's ink box, in canvas units whatever the viewport.
    RsvgRectangle ink{};
    RsvgRectangle logical{};
    ErrorSlot error;
    const bool measured =
        rsvg_handle_get_geometry_for_layer(tree.handle.get(), nullptr, &viewport, &ink, &logical, error.out());
    const std::optional<Rect> box = to_rect(ink, true);
    const bool no_ink = measured && !box && std::isfinite(ink.width) && std::isfinite(ink.height);
    if (no_ink && measure_covers_drawing(tree.text)) {
        return blank;
    }
    TRY_ASSIGN(Pixmap pixmap, make_pixmap(fitted.width, fitted.height));
    const Drawing drawing{tree.text, tree.handle.get(), nullptr, viewport, tree.fonts.get(),
                          box ? to_pixels(*box, viewport, tree.width, pixmap) : whole(pixmap)};
    TRY(draw(drawing, pixmap, threads));
    return pixmap;
}

}  // namespace

Result<RenderTree> parse_svg(std::string_view text) { return parse_tree(text, has_text_elements(text)); }

Result<RenderTree> parse_svg_without_fonts(std::string_view text) { return parse_tree(text, false); }

Result<Pixmap> rasterize_fit(std::string_view text, std::uint32_t box_width, std::uint32_t box_height,
                             Threads threads) {
    TRY_ASSIGN(const RenderTree tree, parse_svg(text));
    return fit_tree(RenderTreeAccess::of(tree), box_width, box_height, threads);
}

Result<std::vector<std::optional<Pixmap>>> rasterize_layers(std::span<const std::optional<std::string>> layers,
                                                            std::uint32_t box_width, std::uint32_t box_height,
                                                            Threads threads) {
    std::vector<std::optional<Result<Pixmap>>> drawn(layers.size());
    auto draw_layer = [&](std::size_t i) {
        if (layers[i]) {
            drawn[i] = guarded([&] { return rasterize_fit(*layers[i], box_width, box_height, threads); });
        }
    };
    if (threads == Threads::One) {
        for (std::size_t i = 0; i < layers.size(); ++i) {
            draw_layer(i);
        }
    } else {
        workers::run_all(layers.size(), draw_layer);
    }
    std::vector<std::optional<Pixmap>> pixmaps;
    pixmaps.reserve(layers.size());
    for (auto& layer : drawn) {
        if (!layer) {
            pixmaps.emplace_back();
            continue;
        }
        TRY_ASSIGN(Pixmap pixmap, std::move(*layer));
        pixmaps.emplace_back(std::move(pixmap));
    }
    return pixmaps;
}

Result<DrawnSize> drawn_size(const std::vector<std::optional<std::string>>& layers, std::uint32_t box_width,
                             std::uint32_t box_height) {
    if (layers.empty() || !layers.front()) {
        return Err{std::string("Cannot measure the drawing: there is no first layer")};
    }
    TRY_ASSIGN(const RenderTree tree, parse_svg(*layers.front()));
    const FittedSize fitted = fit_size(tree.width(), tree.height(), box_width, box_height);
    return DrawnSize{fitted.width, fitted.height};
}

namespace {

std::string not_found(std::string_view id) { return fmt::format("Element '{}' not found in SVG", id); }
std::string no_visible_area(std::string_view id) { return fmt::format("Element '{}' has no visible area", id); }

using Isolation = RenderTree::Impl::Isolation;

// The text in which the group draws alone, with only its ancestors' transforms:
// one per parent, since groups with the same ancestors get the same text.
Result<Isolation*> isolation(const RenderTree::Impl& tree, std::string_view id) {
    const auto node = fragment(id);
    if (!node || !rsvg_handle_has_sub(tree.handle.get(), node->c_str())) {
        return Err{not_found(id)};
    }
    if (!tree.document) {
        TRY_ASSIGN(tree.document, parse_svg_document(tree.text));
        tree.ids.emplace(*tree.document, false);
    }
    const std::optional<std::size_t> found = tree.ids->find(id);
    if (!found) {
        return Err{not_found(id)};
    }
    const Node& group = tree.document->nodes[*found];
    const std::size_t parent = group.parent.value_or(tree.document->nodes.size());
    if (group.local_name == "g") {
        if (const auto known = tree.isolations.find(parent); known != tree.isolations.end()) {
            return &known->second;
        }
    }
    // Also tells a node that is no group.
    TRY_ASSIGN(std::string text, isolate_group_text(tree.text, *tree.document, id));
    return &tree.isolations.emplace(parent, Isolation{std::move(text), nullptr}).first->second;
}

// The group's box with stroke, in canvas units; none when it covers no area.
std::optional<Rect> group_bounds(const RenderTree::Impl& tree, RsvgHandle* handle, const std::string& node) {
    const RsvgRectangle viewport{0, 0, tree.width, tree.height};
    RsvgRectangle ink{};
    RsvgRectangle logical{};
    ErrorSlot error;
    if (!rsvg_handle_get_geometry_for_layer(handle, node.c_str(), &viewport, &ink, &logical, error.out())) {
        return std::nullopt;
    }
    return to_rect(ink, true);
}

// The group in place, with `handle` opened from the isolation's text.
Result<Pixmap> draw_in_place(const RenderTree::Impl& tree, const Isolation& isolation, RsvgHandle* handle,
                             std::string_view id, std::uint32_t box_width, std::uint32_t box_height,
                             Threads threads) {
    const std::string node = "#" + std::string(id);
    const FittedSize fitted = fit_size(static_cast<float>(tree.width), static_cast<float>(tree.height), box_width,
                                       box_height);
    tree.use_fonts();
    const std::optional<Rect> box = group_bounds(tree, handle, node);
    if (!box || !(fitted.scale > 0)) {
        return Err{no_visible_area(id)};
    }
    auto pixmap = make_pixmap(fitted.width, fitted.height);
    if (!pixmap) {
        return Err{no_visible_area(id)};
    }
    // The same viewport as the whole drawing's, so every pixel lands where it lies there.
    const RsvgRectangle viewport{0, 0, tree.width * fitted.scale, tree.height * fitted.scale};
    const Drawing drawing{isolation.text, handle, node.c_str(), viewport, tree.fonts.get(),
                          to_pixels(*box, viewport, tree.width, *pixmap)};
    TRY(draw(drawing, *pixmap, threads));
    return pixmap;
}

}  // namespace

Result<Pixmap> rasterize_element_in_place(const RenderTree& tree, std::string_view id, std::uint32_t box_width,
                                          std::uint32_t box_height, Threads threads) {
    const RenderTree::Impl& impl = RenderTreeAccess::of(tree);
    TRY_ASSIGN(Isolation * isolated, isolation(impl, id));
    if (!isolated->handle) {
        TRY_ASSIGN(isolated->handle, open_handle(isolated->text));
    }
    return draw_in_place(impl, *isolated, isolated->handle.get(), id, box_width, box_height, threads);
}

std::vector<Result<Pixmap>> rasterize_elements_in_place(const RenderTree& tree, std::span<const std::string> ids,
                                                        std::uint32_t box_width, std::uint32_t box_height) {
    const RenderTree::Impl& impl = RenderTreeAccess::of(tree);
    std::vector<std::optional<Result<Pixmap>>> drawn(ids.size());
    // The texts are made here, on the tree's thread; the tasks only read them.
    struct Part {
        std::size_t index;
        const Isolation* isolation;
    };
    std::vector<Part> parts;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        auto isolated = guarded([&] { return isolation(impl, ids[i]); });
        if (isolated) {
            parts.push_back(Part{i, *isolated});
        } else {
            drawn[i] = Err{std::move(isolated).error()};
        }
    }
    // As many tasks as threads may draw, each opening one handle per text it draws from.
    const std::size_t tasks = std::min(parts.size(), workers::capacity());
    workers::run_all(tasks, [&](std::size_t task) {
        std::map<const Isolation*, HandlePtr> handles;
        for (std::size_t k = task; k < parts.size(); k += tasks) {
            const Part& part = parts[k];
            drawn[part.index] = guarded([&]() -> Result<Pixmap> {
                HandlePtr& handle = handles[part.isolation];
                if (!handle) {
                    TRY_ASSIGN(handle, open_handle(part.isolation->text));
                }
                return draw_in_place(impl, *part.isolation, handle.get(), ids[part.index], box_width, box_height,
                                     Threads::Shared);
            });
        }
    });
    std::vector<Result<Pixmap>> pixmaps;
    pixmaps.reserve(ids.size());
    for (auto& part : drawn) {
        pixmaps.push_back(std::move(*part));
    }
    return pixmaps;
}

Result<CroppedElement> rasterize_element_cropped(const RenderTree& tree, std::string_view id, float scale) {
    const RenderTree::Impl& impl = RenderTreeAccess::of(tree);
    TRY_ASSIGN(Isolation * isolated, isolation(impl, id));
    if (!isolated->handle) {
        TRY_ASSIGN(isolated->handle, open_handle(isolated->text));
    }
    const std::string node = "#" + std::string(id);
    impl.use_fonts();
    const auto box = group_bounds(impl, isolated->handle.get(), node);
    if (!box) {
        return Err{no_visible_area(id)};
    }
    const float width = std::ceil(box->width * scale);
    const float height = std::ceil(box->height * scale);
    if (!(width >= 1 && height >= 1 && width <= MAX_PIXMAP_SIDE && height <= MAX_PIXMAP_SIDE)) {
        return Err{no_visible_area(id)};
    }
    auto pixmap = make_pixmap(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height));
    if (!pixmap) {
        return Err{no_visible_area(id)};
    }
    // The box's top left corner lands on the pixmap's top left pixel corner.
    const double s = scale;
    const Drawing drawing{isolated->text, isolated->handle.get(), node.c_str(),
                          RsvgRectangle{-box->x * s, -box->y * s, impl.width * s, impl.height * s},
                          impl.fonts.get(), whole(*pixmap)};
    TRY(draw(drawing, *pixmap, Threads::One));

    const std::optional<PixelBox> ink = ink_box(*pixmap, 16);
    if (!ink) {
        return Err{no_visible_area(id)};
    }
    CroppedElement cropped;
    cropped.origin = Point{box->x, box->y};
    cropped.ink = Rect::from_edges(box->x + static_cast<float>(ink->left) / scale,
                                   box->y + static_cast<float>(ink->top) / scale,
                                   box->x + static_cast<float>(ink->right) / scale,
                                   box->y + static_cast<float>(ink->bottom) / scale);
    cropped.pixmap = std::move(*pixmap);
    return cropped;
}

}  // namespace morvelant::core::svg
