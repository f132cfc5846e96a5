/*
 * Decides whether a drawing's text may go to the SVG library, and lowers noise settings that would
 * cost too much time. The text is parsed, its includes are spliced in, and the resulting tree is
 * measured and then searched for elements the library aborts on; the first failure ends the run
 * with its error. Both entry points take this path, and only the rewriting one goes on to edit the
 * text.
 */
#include "svg/xml/library_check.h"

#include <fmt/format.h>

#include "svg/xml/library_guards.h"

namespace morvelant::core::svg {

namespace {

struct Checked {
    Document doc;
    std::uint64_t picture_pixels = 0;
};

Result<Checked> checked(std::string_view text) {
    auto parsed = parse_svg_document(text);
    if (!parsed) {
        // The reader's description alone: callers put their own head on it.
        return Err{
            std::string(std::string_view(parsed.error()).substr(std::string_view("Failed to parse SVG: ").size()))};
    }
    // One budget serves the splicing and the measuring, so bytes an included document takes are no
    // longer there for embedded ones.
    EmbeddingBudget budget(embedding_budget(text.size()));
    TRY_ASSIGN(Document doc, library_document(std::move(parsed).value(), budget, 0));
    TRY_ASSIGN(const RenderWork work, render_work(doc, budget, MAX_RENDER_DEPTH));
    if (work.depth > MAX_RENDER_DEPTH) {
        return Err{too_deep()};
    }
    if (work.instances > MAX_DRAWN_ELEMENTS) {
        return Err{fmt::format("the drawing draws more than {} elements once its references are followed",
                               MAX_DRAWN_ELEMENTS)};
    }
    constexpr std::uint64_t MIB = std::uint64_t{1} << 20;
    // Dividing the limit instead of multiplying the count keeps a huge count from overflowing: 512
    // MiB at 8 bytes a pixel is 67,108,864 pixels.
    if (work.picture_pixels > MAX_PICTURE_BYTES / DECODED_PICTURE_BYTES_PER_PIXEL) {
        return Err{
            fmt::format("the pictures the drawing embeds take {} MiB once decoded; a drawing's pictures may "
                        "take {} MiB",
                        work.picture_pixels / (MIB / DECODED_PICTURE_BYTES_PER_PIXEL), MAX_PICTURE_BYTES / MIB)};
    }
    // After the depth: the guards walk up from elements.
    TRY(check_library_aborts(doc, Canvas::Root));
    TRY(check_root_size(doc.root_element()));
    return Checked{std::move(doc), work.picture_pixels};
}

}  // namespace

Result<LibraryText> text_for_library(std::string_view text) {
    TRY_ASSIGN(const Checked check, checked(text));
    TRY_ASSIGN(const auto clamps, octave_clamps(check.doc));
    if (clamps.empty()) {
        return LibraryText{std::string(text), check.picture_pixels};
    }
    TextEdits edits;
    // The ranges count bytes of the text that was parsed, so the edits are applied to `text`
    // itself.
    for (const auto& [range, value] : clamps) {
        edits.replace(range, value);
    }
    TRY_ASSIGN(std::string clamped, edits.apply(text));
    return LibraryText{std::move(clamped), check.picture_pixels};
}

Status check_for_library(std::string_view text) {
    TRY(checked(text));
    return {};
}

}  // namespace morvelant::core::svg
