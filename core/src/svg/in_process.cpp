// Whole drawings fitted into a box: one, or a style's layers at once.

#include "svg/in_process.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "svg/bands.h"
#include "svg/render_tree.h"
#include "svg/workers.h"
#include "svg/xml/library_check.h"

namespace morvelant::core::svg::in_process {

namespace {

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
        drawn[i] = guarded([&] { return in_process::rasterize_fit(*layers[i], box_width, box_height, threads); });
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

}  // namespace morvelant::core::svg::in_process
