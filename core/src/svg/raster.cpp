#include "svg/raster.h"

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include <fmt/format.h>

#include "svg/document.h"
#include "svg/fonts.h"
#include "util/text.h"

namespace morvelant::core::svg {
namespace {

// cairo's image surfaces hold at most this many pixels per side.
constexpr std::uint32_t MAX_SIDE = 32767;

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

Result<Pixmap> make_pixmap(std::uint64_t width, std::uint64_t height) {
    if (width == 0 || height == 0 || width > MAX_SIDE || height > MAX_SIDE) {
        return Err{fmt::format("a pixmap of {} by {} pixels cannot be made", width, height)};
    }
    Pixmap pixmap;
    pixmap.width = static_cast<std::uint32_t>(width);
    pixmap.height = static_cast<std::uint32_t>(height);
    try {
        pixmap.bytes.assign(width * height * 4, 0);
    } catch (const std::bad_alloc&) {
        return Err{fmt::format("a pixmap of {} by {} pixels cannot be allocated", width, height)};
    } catch (const std::length_error&) {
        return Err{fmt::format("a pixmap of {} by {} pixels cannot be allocated", width, height)};
    }
    return pixmap;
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
    return Rect{static_cast<float>(box.x), static_cast<float>(box.y), static_cast<float>(box.x + box.width),
                static_cast<float>(box.y + box.height)};
}

}  // namespace

struct RenderTree::Impl {
    std::string text;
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
    auto impl = std::make_unique<RenderTree::Impl>();
    if (with_fonts) {
        impl->fonts = system_fonts();
    }
    impl->text.assign(text);
    auto handle = open_handle(impl->text);
    if (!handle) {
        return Err{std::move(handle).error()};
    }
    impl->handle = std::move(*handle);
    auto size = canvas_size(impl->handle.get());
    if (!size) {
        return Err{std::move(size).error()};
    }
    impl->width = size->first;
    impl->height = size->second;
    return RenderTree(std::move(impl));
}

}  // namespace

Result<RenderTree> parse_svg(std::string_view text) { return parse_tree(text, has_text_elements(text)); }

Result<RenderTree> parse_svg_without_fonts(std::string_view text) { return parse_tree(text, false); }

FittedSize fit_size(float width, float height, std::uint32_t box_width, std::uint32_t box_height) {
    FittedSize fitted;
    const float scale = std::min(static_cast<float>(box_width) / width, static_cast<float>(box_height) / height);
    if (!(scale > 0) || !std::isfinite(scale)) {
        return fitted;
    }
    fitted.scale = scale;
    // Truncated like the drawn size; never 0 and never past the box.
    auto side = [](float length, std::uint32_t box) {
        const float truncated = std::trunc(length);
        if (!(truncated >= 1)) {
            return std::uint32_t{1};
        }
        if (truncated >= static_cast<float>(box)) {
            return std::max<std::uint32_t>(box, 1);
        }
        return static_cast<std::uint32_t>(truncated);
    };
    fitted.width = side(width * scale, box_width);
    fitted.height = side(height * scale, box_height);
    return fitted;
}

Result<Pixmap> rasterize_fit(std::string_view text, std::uint32_t box_width, std::uint32_t box_height) {
    auto tree = parse_svg(text);
    if (!tree) {
        return Err{std::move(tree).error()};
    }
    const RenderTree::Impl& impl = RenderTreeAccess::of(*tree);
    const FittedSize fitted = fit_size(tree->width(), tree->height(), box_width, box_height);
    auto pixmap = make_pixmap(fitted.width, fitted.height);
    if (!pixmap) {
        return pixmap;
    }
    if (fitted.scale > 0) {
        impl.use_fonts();
        const RsvgRectangle viewport{0, 0, impl.width * fitted.scale, impl.height * fitted.scale};
        if (auto drawn = render_into(impl.handle.get(), *pixmap, nullptr, viewport); !drawn) {
            return Err{std::move(drawn).error()};
        }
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
        auto pixmap = rasterize_fit(*layer, box_width, box_height);
        if (!pixmap) {
            return Err{std::move(pixmap).error()};
        }
        pixmaps.emplace_back(std::move(*pixmap));
    }
    return pixmaps;
}

namespace {

// librsvg draws a node with its ancestors' opacity, clip, mask and filter. The
// ancestors are marked in a copy of the text, and a stylesheet added to it resets
// those four on the marked elements. It goes into the drawing itself: librsvg
// lets the drawing's own important rules outrank a user stylesheet, and among
// the drawing's rules the :not() ids make this one the most specific.
constexpr std::string_view ANCESTOR_MARK = " data-zembrant-ancestor=\"\"";
constexpr std::string_view ANCESTOR_RESET =
    "[data-zembrant-ancestor]:not(#zembrant-none-1):not(#zembrant-none-2):not(#zembrant-none-3)"
    ":not(#zembrant-none-4) { opacity: 1 !important; clip-path: none !important; mask: none !important; "
    "filter: none !important; }";

std::string not_found(std::string_view id) { return fmt::format("Element '{}' not found in SVG", id); }
std::string not_a_group(std::string_view id) { return fmt::format("Element '{}' must be a group <g>", id); }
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
    auto document = parse_svg_document(tree.text);
    if (!document) {
        return Err{std::move(document).error()};
    }
    // librsvg takes the first element with the id, wherever it stands.
    const auto& nodes = document->nodes;
    const auto found = std::find_if(nodes.begin(), nodes.end(),
                                    [&](const Node& n) { return n.is_element() && n.id() == id; });
    if (found == nodes.end()) {
        return Err{not_found(id)};
    }
    if (found->local_name != "g") {
        return Err{not_a_group(id)};
    }
    struct Insertion {
        std::size_t at;
        std::string text;
        bool operator<(const Insertion& other) const { return at < other.at; }
    };
    std::vector<Insertion> insertions;
    const std::string_view text = tree.text;
    for (auto parent = found->parent; parent; parent = nodes[*parent].parent) {
        const Node& ancestor = nodes[*parent];
        if (!ancestor.is_element() || !ancestor.has_range || ancestor.range.start >= text.size() ||
            text[ancestor.range.start] != '<') {
            continue;
        }
        const std::size_t name_start = ancestor.range.start + 1;
        const std::size_t name_end = std::min(text.find_first_of(" \t\r\n/>", name_start), text.size());
        insertions.push_back({name_end, std::string(ANCESTOR_MARK)});
        if (*parent == document->root) {
            // The stylesheet opens the root's content, with the root's prefix.
            std::size_t tag_end = name_end;
            for (char quote = 0; tag_end < text.size(); ++tag_end) {
                const char c = text[tag_end];
                if (quote != 0) {
                    quote = c == quote ? 0 : quote;
                } else if (c == '"' || c == '\'') {
                    quote = c;
                } else if (c == '>') {
                    break;
                }
            }
            if (tag_end == text.size()) {
                return Err{not_found(id)};
            }
            const std::string_view name = text.substr(name_start, name_end - name_start);
            const std::size_t colon = name.find(':');
            const std::string prefix(colon == std::string_view::npos ? "" : name.substr(0, colon + 1));
            insertions.push_back({tag_end + 1, fmt::format("<{0}style>{1}</{0}style>", prefix, ANCESTOR_RESET)});
        }
    }
    std::sort(insertions.begin(), insertions.end());
    std::string marked;
    marked.reserve(text.size() + 512 + insertions.size() * ANCESTOR_MARK.size());
    std::size_t copied = 0;
    for (const Insertion& insertion : insertions) {
        marked.append(text, copied, insertion.at - copied);
        marked.append(insertion.text);
        copied = insertion.at;
    }
    marked.append(text, copied);

    auto handle = open_handle(marked);
    if (!handle) {
        return Err{std::move(handle).error()};
    }
    return IsolatedGroup{std::move(*handle), *node};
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
    auto group = isolate_group(impl, id);
    if (!group) {
        return Err{std::move(group).error()};
    }
    const FittedSize fitted = fit_size(tree.width(), tree.height(), box_width, box_height);
    auto pixmap = make_pixmap(fitted.width, fitted.height);
    if (!pixmap) {
        return Err{no_visible_area(id)};
    }
    impl.use_fonts();
    if (!group_bounds(impl, *group) || !(fitted.scale > 0)) {
        return Err{no_visible_area(id)};
    }
    // The same viewport as the whole drawing's, so every pixel lands where it lies there.
    const RsvgRectangle viewport{0, 0, impl.width * fitted.scale, impl.height * fitted.scale};
    if (auto drawn = render_into(group->handle.get(), *pixmap, group->node.c_str(), viewport); !drawn) {
        return Err{std::move(drawn).error()};
    }
    return pixmap;
}

Result<CroppedElement> rasterize_element_cropped(const RenderTree& tree, std::string_view id, float scale) {
    const RenderTree::Impl& impl = RenderTreeAccess::of(tree);
    auto group = isolate_group(impl, id);
    if (!group) {
        return Err{std::move(group).error()};
    }
    impl.use_fonts();
    const auto box = group_bounds(impl, *group);
    if (!box) {
        return Err{no_visible_area(id)};
    }
    const float width = std::ceil(box->width() * scale);
    const float height = std::ceil(box->height() * scale);
    if (!(width >= 1 && height >= 1 && width <= MAX_SIDE && height <= MAX_SIDE)) {
        return Err{no_visible_area(id)};
    }
    auto pixmap = make_pixmap(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height));
    if (!pixmap) {
        return Err{no_visible_area(id)};
    }
    // The box's top left corner lands on the pixmap's top left pixel corner.
    const double s = scale;
    const RsvgRectangle viewport{-box->left * s, -box->top * s, impl.width * s, impl.height * s};
    if (auto drawn = render_into(group->handle.get(), *pixmap, group->node.c_str(), viewport); !drawn) {
        return Err{std::move(drawn).error()};
    }

    // The ink: pixels with alpha of 16 or more, in one pass over the alpha channel.
    std::uint32_t min_x = pixmap->width;
    std::uint32_t min_y = pixmap->height;
    std::uint32_t max_x = 0;  // one past the last inked column
    std::uint32_t max_y = 0;
    const std::uint8_t* bytes = pixmap->bytes.data();
    for (std::uint32_t y = 0; y < pixmap->height; ++y) {
        const std::uint8_t* row = bytes + static_cast<std::size_t>(y) * pixmap->width * 4;
        for (std::uint32_t x = 0; x < pixmap->width; ++x) {
            if (row[x * 4 + 3] >= 16) {
                min_x = std::min(min_x, x);
                max_x = std::max(max_x, x + 1);
                min_y = std::min(min_y, y);
                max_y = y + 1;
            }
        }
    }
    if (max_x == 0) {
        return Err{no_visible_area(id)};
    }
    CroppedElement cropped;
    cropped.origin = Point{box->left, box->top};
    cropped.ink = Rect{box->left + static_cast<float>(min_x) / scale, box->top + static_cast<float>(min_y) / scale,
                       box->left + static_cast<float>(max_x) / scale, box->top + static_cast<float>(max_y) / scale};
    cropped.pixmap = std::move(*pixmap);
    return cropped;
}

}  // namespace morvelant::core::svg
