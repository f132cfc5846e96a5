// Groups drawn alone: in place in the fitted drawing, cut to their ink, or
// cropped to their box; a style's moving parts at once.

#include "svg/in_process.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "svg/bands.h"
#include "svg/pixmap_sharing.h"
#include "svg/render_tree.h"
#include "svg/rewrite/isolation.h"
#include "svg/workers.h"

namespace morvelant::core::svg::in_process {

namespace {

std::string not_found(std::string_view id) { return fmt::format("Element '{}' not found in SVG", id); }
std::string no_visible_area(std::string_view id) { return fmt::format("Element '{}' has no visible area", id); }

// A pixmap for the element, or why there is none: no area, or more than one
// pixmap may take. One not `kept` is only drawn to be cut from.
Result<Pixmap> pixmap_for(std::string_view id, double width, double height, bool kept = true) {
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
    const auto w = static_cast<std::uint64_t>(width);
    const auto h = static_cast<std::uint64_t>(height);
    auto pixmap = kept ? make_pixmap(w, h) : PixmapSharing::make_private(w, h);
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
                             std::string_view id, std::uint32_t box_width, std::uint32_t box_height, Threads threads,
                             bool kept = true) {
    const std::string node = "#" + std::string(id);
    const FittedSize fitted =
        fit_size(static_cast<float>(tree.width), static_cast<float>(tree.height), box_width, box_height);
    tree.use_fonts();
    const std::optional<Rect> box = group_bounds(tree, handle, node);
    if (!box || !(fitted.scale > 0)) {
        return Err{no_visible_area(id)};
    }
    TRY_ASSIGN(Pixmap pixmap, pixmap_for(id, fitted.width, fitted.height, kept));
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
        TRY(pixmap_for(id, fitted.width, fitted.height, false));
        const RsvgRectangle viewport = fitted_viewport(impl, fitted);
        const PixelBox measured = to_pixels(*bounds, viewport, impl.width, fitted.width, fitted.height);
        const PixelBox box{measured.left > MEASURE_MARGIN ? measured.left - MEASURE_MARGIN : 0,
                           measured.top > MEASURE_MARGIN ? measured.top - MEASURE_MARGIN : 0,
                           std::min(measured.right + MEASURE_MARGIN, fitted.width),
                           std::min(measured.bottom + MEASURE_MARGIN, fitted.height)};
        if (box.right > box.left && box.bottom > box.top) {
            TRY_ASSIGN(Pixmap pixmap, pixmap_for(id, box.right - box.left, box.bottom - box.top, false));
            RsvgRectangle shifted = viewport;
            shifted.x -= box.left;
            shifted.y -= box.top;
            const Drawing drawing{impl.text_of(*isolated), handle,        node.c_str(),        shifted,
                                  impl.fonts.get(),        whole(pixmap), may_split(impl.text)};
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
    TRY_ASSIGN(Pixmap whole_picture,
               draw_in_place(impl, *isolated, handle, id, box_width, box_height, threads, false));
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

}  // namespace morvelant::core::svg::in_process
