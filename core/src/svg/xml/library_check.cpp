#include "svg/xml/library_check.h"

#include <fmt/format.h>

#include "svg/xml/library_guards.h"

namespace morvelant::core::svg {

namespace {

Result<Document> checked(std::string_view text) {
    auto doc = parse_svg_document(text);
    if (!doc) {
        // The reader's description alone: callers put their own head on it.
        return Err{std::string(std::string_view(doc.error()).substr(std::string_view("Failed to parse SVG: ").size()))};
    }
    TRY(check_library_aborts(*doc));
    TRY_ASSIGN(const RenderWork work, render_work(text, *doc, MAX_RENDER_DEPTH));
    if (work.depth > MAX_RENDER_DEPTH) {
        return Err{fmt::format("the drawing nests elements and references more than {} levels deep",
                               MAX_RENDER_DEPTH)};
    }
    if (work.instances > MAX_DRAWN_ELEMENTS) {
        return Err{fmt::format("the drawing draws more than {} elements once its references are followed",
                               MAX_DRAWN_ELEMENTS)};
    }
    TRY(check_root_size(doc->root_element()));
    return doc;
}

}  // namespace

Result<std::string> text_for_library(std::string_view text) {
    TRY_ASSIGN(const Document doc, checked(text));
    TRY_ASSIGN(const auto clamps, octave_clamps(doc));
    if (clamps.empty()) {
        return std::string(text);
    }
    TextEdits edits;
    for (const auto& [range, value] : clamps) {
        edits.replace(range, value);
    }
    return edits.apply(text);
}

Status check_for_library(std::string_view text) {
    TRY(checked(text));
    return {};
}

}  // namespace morvelant::core::svg
