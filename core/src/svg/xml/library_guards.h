#pragma once
// The parts of the pre-library check, one concern each: the depth of what the
// library recurses into (depth.cpp, declared in library_check.h), the root's
// size, the elements the library aborts on, and the work a filter may ask for.

#include <string>
#include <utility>
#include <vector>

#include "svg/xml/document.h"
#include "svg/xml/include.h"
#include "util/result.h"
#include "util/text_edit.h"

namespace morvelant::core::svg {

// Error: "the drawing has no size: its root's {side} {value} {fault}" or "...its
// root's viewBox {value} is invalid (...)".
Status check_root_size(const Node& root);

// An element as messages name it: `<name id="...">`.
std::string tag_of(const Node& node);

// Where a document is drawn: a drawing's own on the canvas its root spans; an
// embedded one where another document places it.
enum class Canvas { Root, Unknown };

// Error: the first element the library would abort on, named with why.
Status check_library_aborts(const Document& doc, Canvas canvas);

// check_library_aborts' part for feTile (tile_guard.cpp): a tile of another
// primitive's result where that result's region can be empty.
Status check_tiles(const Document& doc, Canvas canvas);

// The numOctaves values past MAX_OCTAVES, each with the text that clamps it.
// Error: such a value that has no bytes of its own in the text (it comes from
// an entity or a document type default) and so cannot be rewritten.
Result<std::vector<std::pair<ByteRange, std::string>>> octave_clamps(const Document& doc);

// The bytes the documents embedded in a text of this size may take.
std::size_t embedding_budget(std::size_t text_size);

// render_work of a document as the library builds it, its embedded documents
// taking from `budget`.
struct RenderWork;
Result<RenderWork> render_work(const Document& doc, EmbeddingBudget& budget, std::size_t cap);

}  // namespace morvelant::core::svg
