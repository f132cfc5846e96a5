// Parsing drawings into render trees and measuring their nodes with the SVG
// library.

#include "svg/render_tree.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "svg/bands.h"
#include "svg/xml/library_check.h"

namespace morvelant::core::svg {

// Turns drawing text into a render tree and answers size and box queries on it. Parsing runs the
// text through text_for_library, opens a library handle on the result and takes the canvas size;
// any of these steps failing ends the parse with its error. Box queries turn an id into a URL
// fragment, ask the tree's Impl for the library's ink and logical boxes, and filter or join them
// into a Rect. The text scans are plain substring searches that lean towards a match.
Result<HandlePtr> open_handle(std::string_view text) {
    ErrorSlot error;
    HandlePtr handle(rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(text.data()), text.size(), error.out()));
    if (!handle) {
        return Err{error.message("the SVG library could not read the text")};
    }
    // Fixes how physical units become pixels before anything is measured: a width of 1in counts as
    // 96.
    rsvg_handle_set_dpi(handle.get(), 96.0);
    return handle;
}

namespace {

// "<textPath" matches too, as does "<text" inside a comment; a needless match only attaches fonts.
bool has_text_elements(std::string_view text) {
    return text.find("<text") != std::string_view::npos || text.find("<tspan") != std::string_view::npos;
}

// A horizontal line's box of 10 by 0 passes without need_area and is dropped with it; 0 by 0 is
// dropped either way.
std::optional<Rect> to_rect(const RsvgRectangle& box, bool need_area) {
    const bool empty = need_area ? !(box.width > 0 && box.height > 0) : !(box.width > 0 || box.height > 0);
    if (empty || !std::isfinite(box.x) || !std::isfinite(box.y) || !std::isfinite(box.width) ||
        !std::isfinite(box.height)) {
        return std::nullopt;
    }
    return Rect{static_cast<float>(box.x), static_cast<float>(box.y), static_cast<float>(box.width),
                static_cast<float>(box.height)};
}

// Whether the text may hold a picture (an <image> element, its name prefixed or not).
bool has_pictures(std::string_view text) {
    return text.find("<image") != std::string_view::npos || text.find(":image") != std::string_view::npos;
}

}  // namespace

std::optional<std::string> fragment(std::string_view id) {
    // The library takes a C string, so an id with a NUL inside would be cut there and could name
    // another node.
    if (id.empty() || id.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    std::string out = "#";
    out.append(id);
    return out;
}

Result<std::pair<double, double>> canvas_size(RsvgHandle* handle) {
    gdouble width = 0;
    gdouble height = 0;
    // Fails when the root's size is not absolute: width="100%" height="100%" with viewBox="0 0 200
    // 100" gives 200 by 100 below.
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
    // Written as a negated range so that NaN fails as well. The upper bound keeps the later casts
    // to float in range.
    if (!(width > 0 && height > 0 && width <= largest && height <= largest)) {
        return Err{fmt::format("the drawing's size {} by {} is not usable", width, height)};
    }
    return std::pair{width, height};
}

// False is the cautious answer: "marker" even in an id or a comment gives it.
bool measure_covers_drawing(std::string_view text) {
    return !has_filters(text) && text.find("marker") == std::string_view::npos && !has_pictures(text);
}

// Joins the boxes only when both have area, else returns the one that does: ink from x 0 to 10 and
// logical from 5 to 30 give 0 to 30.
std::optional<Rect> drawn_box(const RsvgRectangle& ink, const RsvgRectangle& logical, bool pictures) {
    const std::optional<Rect> inked = to_rect(ink, true);
    const std::optional<Rect> placed = pictures ? to_rect(logical, true) : std::nullopt;
    if (!inked || !placed) {
        return inked ? inked : placed;
    }
    return Rect::from_edges(std::min(inked->left(), placed->left()), std::min(inked->top(), placed->top()),
                            std::max(inked->right(), placed->right()), std::max(inked->bottom(), placed->bottom()));
}

bool has_stylesheets(const Document& doc) {
    return std::any_of(doc.nodes.begin(), doc.nodes.end(), [](const Node& node) {
        return node.type == Node::Type::ProcessingInstruction || (node.is_element() && node.local_name == "style");
    });
}

namespace in_process {

RenderTree::RenderTree(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
RenderTree::RenderTree(RenderTree&&) noexcept = default;
RenderTree& RenderTree::operator=(RenderTree&&) noexcept = default;
// Defaulted here, where Impl is complete, because unique_ptr needs the full type to delete it.
RenderTree::~RenderTree() = default;

float RenderTree::width() const { return static_cast<float>(impl_->width); }
float RenderTree::height() const { return static_cast<float>(impl_->height); }
std::uint64_t RenderTree::picture_pixels() const { return impl_->picture_pixels; }

bool RenderTree::has_node(std::string_view id) const {
    const auto node = fragment(id);
    return node && rsvg_handle_has_sub(impl_->handle.get(), node->c_str());
}

std::optional<Rect> RenderTree::logical_bounds(std::string_view id) const {
    const auto boxes = impl_->geometry(id);
    // The second box is the logical one, without stroke; area is not required, so a straight line
    // still has bounds.
    return boxes ? to_rect(boxes->second, false) : std::nullopt;
}

std::optional<Rect> RenderTree::layer_bounds(std::string_view id) const {
    const auto boxes = impl_->geometry(id);
    return boxes ? drawn_box(boxes->first, boxes->second, impl_->pictures) : std::nullopt;
}

namespace {

Result<RenderTree> parse_tree(std::string_view text, bool with_fonts) {
    auto impl = std::make_unique<RenderTree::Impl>();
    TRY_ASSIGN(LibraryText checked, text_for_library(text));
    // The tree keeps the checked text, and the picture scan and handle below both read that copy,
    // so they agree with each other.
    impl->text = std::move(checked.text);
    impl->picture_pixels = checked.picture_pixels;
    if (with_fonts) {
        impl->fonts = system_fonts();
    }
    impl->pictures = has_pictures(impl->text);
    TRY_ASSIGN(impl->handle, open_handle(impl->text));
    TRY_ASSIGN(const auto size, canvas_size(impl->handle.get()));
    impl->width = size.first;
    impl->height = size.second;
    return RenderTree(std::move(impl));
}

}  // namespace

// Fonts are chosen from the caller's text, before it is checked. Without them the tree's font
// pointer stays null and use_fonts does nothing.
Result<RenderTree> parse_svg(std::string_view text) { return parse_tree(text, has_text_elements(text)); }

Result<RenderTree> parse_svg_without_fonts(std::string_view text) { return parse_tree(text, false); }

}  // namespace in_process

}  // namespace morvelant::core::svg
