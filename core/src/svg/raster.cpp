#include "svg/raster.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "svg/bands.h"
#include "svg/fonts.h"
#include "svg/library.h"
#include "svg/rewrite/isolation.h"
#include "svg/workers.h"
#include "svg/xml/document.h"
#include "svg/xml/library_check.h"
#include "util/text.h"

namespace morvelant::core::svg {

Result<HandlePtr> open_handle(std::string_view text) {
    ErrorSlot error;
    HandlePtr handle(rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(text.data()), text.size(), error.out()));
    if (!handle) {
        return Err{error.message("the SVG library could not read the text")};
    }
    rsvg_handle_set_dpi(handle.get(), 96.0);
    return handle;
}

namespace {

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

// Whether the text may hold a picture (an <image> element, its name prefixed or not).
bool has_pictures(std::string_view text) {
    return text.find("<image") != std::string_view::npos || text.find(":image") != std::string_view::npos;
}

// Filter regions, markers on a path of no length, and pictures draw where the
// library measures no ink.
bool measure_covers_drawing(std::string_view text) {
    return !has_filters(text) && text.find("marker") == std::string_view::npos && !has_pictures(text);
}

// What a node draws over, in canvas units, from the library's ink and logical
// boxes. The library gives a picture a logical box but no ink: with pictures
// about, the logical box counts as ink too.
std::optional<Rect> drawn_box(const RsvgRectangle& ink, const RsvgRectangle& logical, bool pictures) {
    const std::optional<Rect> inked = to_rect(ink, true);
    const std::optional<Rect> placed = pictures ? to_rect(logical, true) : std::nullopt;
    if (!inked || !placed) {
        return inked ? inked : placed;
    }
    return Rect::from_edges(std::min(inked->left(), placed->left()), std::min(inked->top(), placed->top()),
                            std::max(inked->right(), placed->right()), std::max(inked->bottom(), placed->bottom()));
}

// Whether any stylesheet may reach the elements: a style element or a
// processing instruction (an xml-stylesheet) anywhere.
bool has_stylesheets(const Document& doc) {
    return std::any_of(doc.nodes.begin(), doc.nodes.end(), [](const Node& node) {
        return node.type == Node::Type::ProcessingInstruction || (node.is_element() && node.local_name == "style");
    });
}

// An XInclude brings in content, shapes included, that the text does not show.
bool has_includes(const Document& doc) {
    return std::any_of(doc.nodes.begin(), doc.nodes.end(),
                       [](const Node& node) { return node.is_element() && node.local_name == "include"; });
}

// A drawing with nothing in it that could draw (no shape outside definitions,
// no filter) is blank at its fitted size, which the root's start tag alone
// tells the library, read without the rest. None when that cannot be told so;
// the whole text's parse decides.
std::optional<Result<Pixmap>> blank_without_shapes(std::string_view text, std::uint32_t box_width,
                                                   std::uint32_t box_height) {
    if (has_filters(text)) {
        return std::nullopt;
    }
    auto doc = parse_svg_document(text);
    if (!doc || !shape_elements(*doc).empty() || has_stylesheets(*doc) || has_includes(*doc) ||
        !doc->root_element().has_range) {
        return std::nullopt;
    }
    const Node& root = doc->root_element();
    // A document type could define what the root's attributes expand to: the
    // library then reads the whole text, with the checks every text gets.
    if (text.substr(0, root.range.start).find("<!DOCTYPE") != std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view name = text.substr(root.range.start + 1, root.name_end - root.range.start - 1);
    const std::string head = fmt::format("{}</{}>", text.substr(0, root.start_tag_end), name);
    auto handle = open_handle(head);
    if (!handle) {
        return std::nullopt;
    }
    auto size = canvas_size(handle->get());
    if (!size) {
        return std::nullopt;
    }
    const FittedSize fitted =
        fit_size(static_cast<float>(size->first), static_cast<float>(size->second), box_width, box_height);
    return make_blank_pixmap(fitted.width, fitted.height);
}

}  // namespace

struct RenderTree::Impl {
    // How one parent's groups draw alone, with only their ancestors' transforms.
    struct Isolation {
        // No ancestor has an effect to drop: the tree's own text and handle serve.
        bool plain = false;
        std::string text;  // else the text with the ancestors' effects reset
        HandlePtr handle;  // of `text`, opened on the tree's thread on first use
    };

    std::string text;
    HandlePtr handle;
    std::shared_ptr<const FontDatabase> fonts;  // null when the text has no text elements
    bool pictures = false;                      // has_pictures of the text
    double width = 0;
    double height = 0;
    std::uint64_t picture_pixels = 0;
    // Read by the XML access on the first group drawn alone.
    mutable std::optional<Document> document;
    mutable std::optional<IdIndex> ids;
    mutable bool stylesheets = false;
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
        if (!rsvg_handle_get_geometry_for_layer(handle.get(), node->c_str(), &viewport, &ink, &logical, error.out())) {
            return std::nullopt;
        }
        return std::pair{ink, logical};
    }

    std::string_view text_of(const Isolation& isolation) const { return isolation.plain ? text : isolation.text; }

    // The isolation's handle for the tree's own thread.
    Result<RsvgHandle*> handle_of(Isolation& isolation) const {
        if (isolation.plain) {
            return handle.get();
        }
        if (!isolation.handle) {
            TRY_ASSIGN(isolation.handle, open_handle(isolation.text));
        }
        return isolation.handle.get();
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
std::uint64_t RenderTree::picture_pixels() const { return impl_->picture_pixels; }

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
    return boxes ? drawn_box(boxes->first, boxes->second, impl_->pictures) : std::nullopt;
}

namespace {

Result<RenderTree> parse_tree(std::string_view text, bool with_fonts) {
    auto impl = std::make_unique<RenderTree::Impl>();
    TRY_ASSIGN(LibraryText checked, text_for_library(text));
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

// The whole drawing of the tree fitted into the box.
Result<Pixmap> fit_tree(const RenderTree::Impl& tree, std::uint32_t box_width, std::uint32_t box_height,
                        Threads threads) {
    const FittedSize fitted =
        fit_size(static_cast<float>(tree.width), static_cast<float>(tree.height), box_width, box_height);
    TRY_ASSIGN(Pixmap blank, make_blank_pixmap(fitted.width, fitted.height));
    if (!(fitted.scale > 0)) {
        return blank;
    }
    tree.use_fonts();
    const RsvgRectangle viewport{0, 0, tree.width * fitted.scale, tree.height * fitted.scale};
    const bool splits = may_split(tree.text);
    // The ink box tells a blank drawing and shares out the bands. A filter's
    // region is past it anyway, and measuring runs every filter once more
    // than the drawing does, for nothing: such a drawing is drawn whole.
    std::optional<Rect> box;
    if (!has_filters(tree.text)) {
        // The whole drawing's boxes, in canvas units whatever the viewport.
        RsvgRectangle ink{};
        RsvgRectangle logical{};
        ErrorSlot error;
        const bool measured =
            rsvg_handle_get_geometry_for_layer(tree.handle.get(), nullptr, &viewport, &ink, &logical, error.out());
        box = drawn_box(ink, logical, tree.pictures);
        const bool no_ink = measured && !box && std::isfinite(ink.width) && std::isfinite(ink.height);
        if (no_ink && measure_covers_drawing(tree.text)) {
            return blank;
        }
    }
    TRY_ASSIGN(Pixmap pixmap, make_pixmap(fitted.width, fitted.height));
    const Drawing drawing{tree.text,
                          tree.handle.get(),
                          nullptr,
                          viewport,
                          tree.fonts.get(),
                          box ? to_pixels(*box, viewport, tree.width, pixmap.width(), pixmap.height())
                              : (splits ? whole(pixmap) : PixelBox{}),
                          splits};
    TRY(draw(drawing, pixmap, threads));
    return pixmap;
}

}  // namespace

Result<RenderTree> parse_svg(std::string_view text) { return parse_tree(text, has_text_elements(text)); }

Result<RenderTree> parse_svg_without_fonts(std::string_view text) { return parse_tree(text, false); }

Result<Pixmap> rasterize_fit(std::string_view text, std::uint32_t box_width, std::uint32_t box_height,
                             Threads threads) {
    if (auto blank = blank_without_shapes(text, box_width, box_height)) {
        return std::move(*blank);
    }
    TRY_ASSIGN(const RenderTree tree, parse_svg(text));
    return fit_tree(RenderTreeAccess::of(tree), box_width, box_height, threads);
}

Result<std::vector<std::optional<Pixmap>>> rasterize_layers(std::span<const std::optional<std::string>> layers,
                                                            std::uint32_t box_width, std::uint32_t box_height,
                                                            Threads threads) {
    // Each present layer is a text of its own, parsed by its own task.
    std::vector<std::size_t> present;
    for (std::size_t i = 0; i < layers.size(); ++i) {
        if (layers[i]) {
            present.push_back(i);
        }
    }
    std::vector<std::optional<Result<Pixmap>>> drawn(layers.size());
    auto draw_layer = [&](std::size_t k) {
        const std::size_t i = present[k];
        drawn[i] = guarded([&] { return rasterize_fit(*layers[i], box_width, box_height, threads); });
    };
    if (threads == Threads::One) {
        for (std::size_t k = 0; k < present.size(); ++k) {
            draw_layer(k);
        }
    } else {
        workers::run_all(present.size(), present.size(), [&](std::size_t k, std::size_t) { draw_layer(k); });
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

// A pixmap for the element, or why there is none: no area, or more than one
// pixmap may take.
Result<Pixmap> pixmap_for(std::string_view id, double width, double height) {
    if (!(width >= 1 && height >= 1)) {
        return Err{no_visible_area(id)};
    }
    if (width > MAX_PIXMAP_SIDE || height > MAX_PIXMAP_SIDE ||
        width * height * 4 > static_cast<double>(MAX_PIXMAP_BYTES)) {
        return Err{
            fmt::format("Element '{}' is too large to draw: {} by {} pixels, past the {} a side or the {} MiB "
                        "that one picture may take",
                        id, width, height, MAX_PIXMAP_SIDE, MAX_PIXMAP_BYTES >> 20)};
    }
    auto pixmap = make_pixmap(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height));
    if (!pixmap) {
        return Err{no_visible_area(id)};
    }
    return pixmap;
}

using Isolation = RenderTree::Impl::Isolation;

// Whether an ancestor of the node sets one of the effects that drawing in place
// drops: opacity, a clip, a mask or a filter (none of them is inherited).
bool ancestors_have_effects(const Document& doc, std::size_t index) {
    for (auto parent = doc.nodes[index].parent; parent; parent = doc.nodes[*parent].parent) {
        for (const Attribute& attribute : doc.nodes[*parent].attributes) {
            const std::string_view name = attribute.local_name;
            if (name == "opacity" || name == "clip-path" || name == "mask" || name == "filter") {
                return true;
            }
            if (name == "style" && (attribute.value.find("opacity") != std::string::npos ||
                                    attribute.value.find("clip") != std::string::npos ||
                                    attribute.value.find("mask") != std::string::npos ||
                                    attribute.value.find("filter") != std::string::npos)) {
                return true;
            }
        }
    }
    return false;
}

// How the group draws alone. Groups with the same parent have the same
// ancestors and share one; where no ancestor has an effect to drop (and no
// stylesheet could give one) the tree's own text serves, else a text with the
// ancestors' effects reset is made.
Result<Isolation*> isolation(const RenderTree::Impl& tree, std::string_view id) {
    const auto node = fragment(id);
    if (!node || !rsvg_handle_has_sub(tree.handle.get(), node->c_str())) {
        return Err{not_found(id)};
    }
    if (!tree.document) {
        TRY_ASSIGN(tree.document, parse_svg_document(tree.text));
        tree.ids.emplace(*tree.document, false);
        tree.stylesheets = has_stylesheets(*tree.document);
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
    Isolation isolated;
    isolated.plain = !tree.stylesheets && !ancestors_have_effects(*tree.document, *found);
    if (!isolated.plain || group.local_name != "g") {
        // Also tells a node that is no group.
        TRY_ASSIGN(isolated.text, isolate_group_text(tree.text, *tree.document, id));
    }
    return &tree.isolations.emplace(parent, std::move(isolated)).first->second;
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
    return drawn_box(ink, logical, tree.pictures);
}

// The viewport of the whole drawing fitted into the box, in pixels.
RsvgRectangle fitted_viewport(const RenderTree::Impl& tree, const FittedSize& fitted) {
    return RsvgRectangle{0, 0, tree.width * fitted.scale, tree.height * fitted.scale};
}

// The group in place, drawn with `handle`, opened of the isolation's text.
Result<Pixmap> draw_in_place(const RenderTree::Impl& tree, const Isolation& isolation, RsvgHandle* handle,
                             std::string_view id, std::uint32_t box_width, std::uint32_t box_height, Threads threads) {
    const std::string node = "#" + std::string(id);
    const FittedSize fitted =
        fit_size(static_cast<float>(tree.width), static_cast<float>(tree.height), box_width, box_height);
    tree.use_fonts();
    const std::optional<Rect> box = group_bounds(tree, handle, node);
    if (!box || !(fitted.scale > 0)) {
        return Err{no_visible_area(id)};
    }
    TRY_ASSIGN(Pixmap pixmap, pixmap_for(id, fitted.width, fitted.height));
    // The same viewport as the whole drawing's, so every pixel lands where it lies there.
    const RsvgRectangle viewport = fitted_viewport(tree, fitted);
    // The isolation's stylesheet names opacity and the rest; the drawing's own text tells.
    const Drawing drawing{tree.text_of(isolation),
                          handle,
                          node.c_str(),
                          viewport,
                          tree.fonts.get(),
                          to_pixels(*box, viewport, tree.width, pixmap.width(), pixmap.height()),
                          may_split(tree.text)};
    TRY(draw(drawing, pixmap, threads));
    return pixmap;
}

// The ink of `source` with one pixel round it, cut to `source`, as a cut of a
// picture in which `source` lies at (left, top).
Result<InkCut> cut_ink(const Pixmap& source, std::uint32_t left, std::uint32_t top, const FittedSize& fitted) {
    InkCut cut;
    cut.picture_width = fitted.width;
    cut.picture_height = fitted.height;
    const std::optional<PixelBox> ink = ink_box(source, 1);
    if (!ink) {
        cut.box = PixelBox{left, top, left, top};
        return cut;
    }
    const PixelBox kept{ink->left == 0 ? 0 : ink->left - 1, ink->top == 0 ? 0 : ink->top - 1,
                        std::min(ink->right + 1, source.width()), std::min(ink->bottom + 1, source.height())};
    TRY_ASSIGN(cut.pixmap, make_pixmap(kept.right - kept.left, kept.bottom - kept.top));
    const auto from = source.words();
    const auto to = cut.pixmap.words();
    for (std::uint32_t y = kept.top; y < kept.bottom; ++y) {
        const std::uint32_t* row = from.data() + std::size_t{y} * source.width() + kept.left;
        std::copy(row, row + cut.pixmap.width(), to.data() + std::size_t{y - kept.top} * cut.pixmap.width());
    }
    cut.box = PixelBox{left + kept.left, top + kept.top, left + kept.right, top + kept.bottom};
    return cut;
}

// Room past the library's measure, for the edge pixels its antialiasing touches.
constexpr std::uint32_t MEASURE_MARGIN = 2;

}  // namespace

Result<Pixmap> rasterize_element_in_place(const RenderTree& tree, std::string_view id, std::uint32_t box_width,
                                          std::uint32_t box_height, Threads threads) {
    const RenderTree::Impl& impl = RenderTreeAccess::of(tree);
    TRY_ASSIGN(Isolation * isolated, isolation(impl, id));
    TRY_ASSIGN(RsvgHandle * handle, impl.handle_of(*isolated));
    return draw_in_place(impl, *isolated, handle, id, box_width, box_height, threads);
}

Result<InkCut> rasterize_element_cut(const RenderTree& tree, std::string_view id, std::uint32_t box_width,
                                     std::uint32_t box_height, Threads threads) {
    const RenderTree::Impl& impl = RenderTreeAccess::of(tree);
    TRY_ASSIGN(Isolation * isolated, isolation(impl, id));
    TRY_ASSIGN(RsvgHandle * handle, impl.handle_of(*isolated));
    const FittedSize fitted =
        fit_size(static_cast<float>(impl.width), static_cast<float>(impl.height), box_width, box_height);
    // Drawn in a box only where a translation by whole pixels draws the same
    // pixels (no pattern, nothing offscreen) and the measure covers the ink (no
    // filter, marker or picture).
    if (may_split(impl.text) && measure_covers_drawing(impl.text) && fitted.scale > 0) {
        const std::string node = "#" + std::string(id);
        impl.use_fonts();
        const std::optional<Rect> bounds = group_bounds(impl, handle, node);
        if (!bounds) {
            return Err{no_visible_area(id)};
        }
        // Too large a picture fails as the whole one would; its pages are never touched.
        TRY(pixmap_for(id, fitted.width, fitted.height));
        const RsvgRectangle viewport = fitted_viewport(impl, fitted);
        const PixelBox measured = to_pixels(*bounds, viewport, impl.width, fitted.width, fitted.height);
        const PixelBox box{measured.left > MEASURE_MARGIN ? measured.left - MEASURE_MARGIN : 0,
                           measured.top > MEASURE_MARGIN ? measured.top - MEASURE_MARGIN : 0,
                           std::min(measured.right + MEASURE_MARGIN, fitted.width),
                           std::min(measured.bottom + MEASURE_MARGIN, fitted.height)};
        if (box.right > box.left && box.bottom > box.top) {
            TRY_ASSIGN(Pixmap pixmap, pixmap_for(id, box.right - box.left, box.bottom - box.top));
            RsvgRectangle shifted = viewport;
            shifted.x -= box.left;
            shifted.y -= box.top;
            const Drawing drawing{impl.text_of(*isolated),
                                  handle,
                                  node.c_str(),
                                  shifted,
                                  impl.fonts.get(),
                                  whole(pixmap),
                                  may_split(impl.text)};
            TRY(draw(drawing, pixmap, threads));
            const std::optional<PixelBox> ink = ink_box(pixmap, 1);
            const bool held = !ink || ((ink->left > 0 || box.left == 0) && (ink->top > 0 || box.top == 0) &&
                                       (ink->right < pixmap.width() || box.right == fitted.width) &&
                                       (ink->bottom < pixmap.height() || box.bottom == fitted.height));
            if (held) {
                return cut_ink(pixmap, box.left, box.top, fitted);
            }
        }
    }
    TRY_ASSIGN(Pixmap whole_picture, draw_in_place(impl, *isolated, handle, id, box_width, box_height, threads));
    TRY_ASSIGN(InkCut cut, cut_ink(whole_picture, 0, 0, fitted));
    cut.whole_picture_drawn = true;
    return cut;
}

std::vector<Result<Pixmap>> rasterize_elements_in_place(const RenderTree& tree, std::span<const std::string> ids,
                                                        std::uint32_t box_width, std::uint32_t box_height) {
    const RenderTree::Impl& impl = RenderTreeAccess::of(tree);
    const FittedSize fitted =
        fit_size(static_cast<float>(impl.width), static_cast<float>(impl.height), box_width, box_height);
    const RsvgRectangle viewport = fitted_viewport(impl, fitted);
    std::vector<std::optional<Result<Pixmap>>> drawn(ids.size());

    // The heaviest first, so that what takes longest starts first; as many
    // threads as the work pays a handle for, each opening one per text it draws
    // from, but this one, which uses the tree's.
    struct Part {
        std::size_t index;
        Isolation* isolation = nullptr;
        std::uint64_t work = 0;
    };
    std::vector<Part> parts;
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const auto box = tree.layer_bounds(ids[i]);
        const PixelBox ink = box ? to_pixels(*box, viewport, impl.width, fitted.width, fitted.height) : PixelBox{};
        parts.push_back(Part{i, nullptr, work(ink, fitted.width)});
        total += parts.back().work;
    }
    const auto seats = static_cast<std::size_t>(
        std::clamp<std::uint64_t>(total / least_work_per_handle(impl.text), 1, workers::capacity()));
    // Threads started now are up by the time the texts are ready.
    workers::start(std::min(seats, parts.size()));
    for (Part& part : parts) {
        auto isolated = guarded([&] { return isolation(impl, ids[part.index]); });
        if (isolated) {
            part.isolation = *isolated;
        } else {
            drawn[part.index] = Err{std::move(isolated).error()};
        }
    }
    std::erase_if(parts, [](const Part& part) { return part.isolation == nullptr; });
    std::stable_sort(parts.begin(), parts.end(), [](const Part& a, const Part& b) { return a.work > b.work; });
    std::vector<std::map<const Isolation*, HandlePtr>> handles(seats);
    workers::run_all(parts.size(), seats, [&](std::size_t k, std::size_t seat) {
        const Part& part = parts[k];
        drawn[part.index] = guarded([&]() -> Result<Pixmap> {
            RsvgHandle* handle = nullptr;
            if (seat == 0) {
                TRY_ASSIGN(handle, impl.handle_of(*part.isolation));
            } else {
                HandlePtr& own = handles[seat][part.isolation];
                if (!own) {
                    TRY_ASSIGN(own, open_handle(impl.text_of(*part.isolation)));
                }
                handle = own.get();
            }
            return draw_in_place(impl, *part.isolation, handle, ids[part.index], box_width, box_height,
                                 Threads::Shared);
        });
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
    TRY_ASSIGN(RsvgHandle * handle, impl.handle_of(*isolated));
    const std::string node = "#" + std::string(id);
    impl.use_fonts();
    const auto box = group_bounds(impl, handle, node);
    if (!box) {
        return Err{no_visible_area(id)};
    }
    const float width = std::ceil(box->width * scale);
    const float height = std::ceil(box->height * scale);
    TRY_ASSIGN(Pixmap pixmap, pixmap_for(id, width, height));
    // The box's top left corner lands on the pixmap's top left pixel corner.
    const double s = scale;
    const Drawing drawing{impl.text_of(*isolated),
                          handle,
                          node.c_str(),
                          RsvgRectangle{-box->x * s, -box->y * s, impl.width * s, impl.height * s},
                          impl.fonts.get(),
                          whole(pixmap),
                          may_split(impl.text)};
    TRY(draw(drawing, pixmap, Threads::One));

    const std::optional<PixelBox> ink = ink_box(pixmap, 16);
    if (!ink) {
        return Err{no_visible_area(id)};
    }
    CroppedElement cropped;
    cropped.origin = Point{box->x, box->y};
    cropped.ink = Rect::from_edges(
        box->x + static_cast<float>(ink->left) / scale, box->y + static_cast<float>(ink->top) / scale,
        box->x + static_cast<float>(ink->right) / scale, box->y + static_cast<float>(ink->bottom) / scale);
    cropped.pixmap = std::move(pixmap);
    return cropped;
}

}  // namespace morvelant::core::svg
