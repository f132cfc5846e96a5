#include "svg/raster.h"

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "svg/fonts.h"
#include "svg/rewrite/isolation.h"
#include "svg/xml/document.h"
#include "svg/xml/library_check.h"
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

// cairo writes premultiplied ARGB as native-endian 32-bit words; the pixmap
// wants the bytes R, G, B, A.
void argb_to_rgba(Pixmap& pixmap) {
    std::uint8_t* bytes = pixmap.bytes.data();
    const std::size_t count = pixmap.bytes.size() / 4;
    for (std::size_t i = 0; i < count; ++i) {
        std::uint32_t argb;
        std::memcpy(&argb, bytes + i * 4, 4);
        if (argb == 0) {
            continue;
        }
        bytes[i * 4 + 0] = static_cast<std::uint8_t>(argb >> 16);
        bytes[i * 4 + 1] = static_cast<std::uint8_t>(argb >> 8);
        bytes[i * 4 + 2] = static_cast<std::uint8_t>(argb);
        bytes[i * 4 + 3] = static_cast<std::uint8_t>(argb >> 24);
    }
}

// Draws the whole drawing, or one node of it, as the drawing would lie in
// `viewport` (pixel coordinates of the pixmap).
Status render_into(RsvgHandle* handle, Pixmap& pixmap, const char* node, const RsvgRectangle& viewport) {
    const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, static_cast<int>(pixmap.width));
    if (stride != static_cast<int>(pixmap.width) * 4) {
        return Err{"cairo cannot draw into a pixmap of this width"};
    }
    std::unique_ptr<cairo_surface_t, SurfaceDeleter> surface(cairo_image_surface_create_for_data(
        pixmap.bytes.data(), CAIRO_FORMAT_ARGB32, static_cast<int>(pixmap.width), static_cast<int>(pixmap.height),
        stride));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
        return Err{fmt::format("cairo cannot draw: {}", cairo_status_to_string(cairo_surface_status(surface.get())))};
    }
    ErrorSlot error;
    bool drawn = false;
    {
        std::unique_ptr<cairo_t, ContextDeleter> context(cairo_create(surface.get()));
        drawn = node == nullptr ? rsvg_handle_render_document(handle, context.get(), &viewport, error.out())
                                : rsvg_handle_render_layer(handle, context.get(), node, &viewport, error.out());
    }
    cairo_surface_finish(surface.get());
    if (!drawn) {
        return Err{error.message("the SVG library could not draw the drawing")};
    }
    argb_to_rgba(pixmap);
    return {};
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

}  // namespace

struct RenderTree::Impl {
    std::string text;
    // The text read by the XML access, on the first group isolation.
    mutable std::optional<Document> document;
    HandlePtr handle;
    std::shared_ptr<const FontDatabase> fonts;  // null when the text has no text elements
    double width = 0;
    double height = 0;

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
    TRY(check_for_library(text));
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

}  // namespace

Result<RenderTree> parse_svg(std::string_view text) { return parse_tree(text, has_text_elements(text)); }

Result<RenderTree> parse_svg_without_fonts(std::string_view text) { return parse_tree(text, false); }

Result<Pixmap> rasterize_fit(std::string_view text, std::uint32_t box_width, std::uint32_t box_height) {
    TRY_ASSIGN(const RenderTree tree, parse_svg(text));
    const RenderTree::Impl& impl = RenderTreeAccess::of(tree);
    const FittedSize fitted = fit_size(tree.width(), tree.height(), box_width, box_height);
    TRY_ASSIGN(Pixmap pixmap, make_pixmap(fitted.width, fitted.height));
    if (fitted.scale > 0) {
        impl.use_fonts();
        const RsvgRectangle viewport{0, 0, impl.width * fitted.scale, impl.height * fitted.scale};
        TRY(render_into(impl.handle.get(), pixmap, nullptr, viewport));
    }
    return pixmap;
}

Result<std::vector<std::optional<Pixmap>>> rasterize_layers(std::span<const std::optional<std::string>> layers,
                                                            std::uint32_t box_width, std::uint32_t box_height) {
    std::vector<std::optional<Pixmap>> pixmaps;
    pixmaps.reserve(layers.size());
    for (const auto& layer : layers) {
        if (!layer) {
            pixmaps.emplace_back();
            continue;
        }
        TRY_ASSIGN(Pixmap pixmap, rasterize_fit(*layer, box_width, box_height));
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

// A library handle in which the group draws alone, with only its ancestors' transforms.
struct IsolatedGroup {
    HandlePtr handle;
    std::string node;  // the group's fragment, "#id"
};

Result<IsolatedGroup> isolate_group(const RenderTree::Impl& tree, std::string_view id) {
    const auto node = fragment(id);
    if (!node || !rsvg_handle_has_sub(tree.handle.get(), node->c_str())) {
        return Err{not_found(id)};
    }
    if (!tree.document) {
        TRY_ASSIGN(tree.document, parse_svg_document(tree.text));
    }
    TRY_ASSIGN(const std::string marked, isolate_group_text(tree.text, *tree.document, id));
    TRY_ASSIGN(HandlePtr handle, open_handle(marked));
    return IsolatedGroup{std::move(handle), *node};
}

// The group's box with stroke, in canvas units; none when it covers no area.
std::optional<Rect> group_bounds(const RenderTree::Impl& tree, const IsolatedGroup& group) {
    const RsvgRectangle viewport{0, 0, tree.width, tree.height};
    RsvgRectangle ink{};
    RsvgRectangle logical{};
    ErrorSlot error;
    if (!rsvg_handle_get_geometry_for_layer(group.handle.get(), group.node.c_str(), &viewport, &ink, &logical,
                                            error.out())) {
        return std::nullopt;
    }
    return to_rect(ink, true);
}

}  // namespace

Result<Pixmap> rasterize_element_in_place(const RenderTree& tree, std::string_view id, std::uint32_t box_width,
                                          std::uint32_t box_height) {
    const RenderTree::Impl& impl = RenderTreeAccess::of(tree);
    TRY_ASSIGN(const IsolatedGroup group, isolate_group(impl, id));
    const FittedSize fitted = fit_size(tree.width(), tree.height(), box_width, box_height);
    auto pixmap = make_pixmap(fitted.width, fitted.height);
    if (!pixmap) {
        return Err{no_visible_area(id)};
    }
    impl.use_fonts();
    if (!group_bounds(impl, group) || !(fitted.scale > 0)) {
        return Err{no_visible_area(id)};
    }
    // The same viewport as the whole drawing's, so every pixel lands where it lies there.
    const RsvgRectangle viewport{0, 0, impl.width * fitted.scale, impl.height * fitted.scale};
    TRY(render_into(group.handle.get(), *pixmap, group.node.c_str(), viewport));
    return pixmap;
}

Result<CroppedElement> rasterize_element_cropped(const RenderTree& tree, std::string_view id, float scale) {
    const RenderTree::Impl& impl = RenderTreeAccess::of(tree);
    TRY_ASSIGN(const IsolatedGroup group, isolate_group(impl, id));
    impl.use_fonts();
    const auto box = group_bounds(impl, group);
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
    const RsvgRectangle viewport{-box->x * s, -box->y * s, impl.width * s, impl.height * s};
    TRY(render_into(group.handle.get(), *pixmap, group.node.c_str(), viewport));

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
