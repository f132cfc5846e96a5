#pragma once
// Inside svg/ only: a render tree's insides, which the drawing of whole pictures
// and of groups alone share, and the measures both take of the library's boxes.

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "svg/fonts.h"
#include "svg/library.h"
#include "svg/in_process.h"
#include "svg/xml/document.h"
#include "util/result.h"

namespace morvelant::core::svg {

// librsvg names nodes by URL fragment; an id it cannot carry names no node.
std::optional<std::string> fragment(std::string_view id);

// The root's width and height in pixels, or its viewBox size when it states no
// absolute size: the space the library's geometry is given in.
Result<std::pair<double, double>> canvas_size(RsvgHandle* handle);

// Filter regions, markers on a path of no length, and pictures draw where the
// library measures no ink.
bool measure_covers_drawing(std::string_view text);

// What a node draws over, in canvas units, from the library's ink and logical
// boxes. The library gives a picture a logical box but no ink: with pictures
// about, the logical box counts as ink too.
std::optional<Rect> drawn_box(const RsvgRectangle& ink, const RsvgRectangle& logical, bool pictures);

// Whether any stylesheet may reach the elements: a style element or a
// processing instruction (an xml-stylesheet) anywhere.
bool has_stylesheets(const Document& doc);

struct in_process::RenderTree::Impl {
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

namespace in_process {
struct RenderTreeAccess {
    static const RenderTree::Impl& of(const RenderTree& tree) { return *tree.impl_; }
};
}  // namespace in_process

}  // namespace morvelant::core::svg
