#pragma once
// Part of the pre-library check: a drawing as the SVG library builds it. The
// library splices what an xi:include brings in (a document or text from a data
// URL, or the fallback's content) into the tree while it reads the text, so
// ids, references and elements count over the spliced tree; and it makes no
// element of what a <style> holds.

#include <cstddef>
#include <string>

#include "svg/xml/document.h"
#include "util/result.h"

namespace morvelant::core::svg {

// The bytes the documents embedded in data URLs may take, all levels together.
class EmbeddingBudget {
public:
    explicit EmbeddingBudget(std::size_t limit) : limit_(limit), left_(limit) {}
    std::size_t left() const { return left_; }
    // The bytes, taken from the budget. Error: "the documents embedded in data
    // URLs take more than {limit} bytes".
    Result<std::string> take(std::string bytes);
    Err<> over() const;

private:
    std::size_t limit_;
    std::size_t left_;
};

// "the drawing nests elements and references more than {MAX_RENDER_DEPTH} levels deep".
std::string too_deep();

// The document as the library builds it; the document itself when it holds no
// xi:include and no element inside a <style>. Included nodes have no ranges.
// `embedding` counts the documents this one is embedded in.
// Errors: an included document that cannot be read; includes nested past
// MAX_RENDER_DEPTH; more elements than the library loads; what makes the
// library refuse the drawing or end the program (a `parse` other than "xml" or
// "text", a data URL it cannot read, more than one root element, text
// outside the root), named.
Result<Document> library_document(Document doc, EmbeddingBudget& budget, int embedding);

}  // namespace morvelant::core::svg
