#pragma once
// Edits of one text by byte range: insertions, replacements and removals are
// collected against the original text and made in one pass, so no edit shifts
// the positions of another. Every pass that rewrites a face's text speaks this.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace morvelant {

// Half-open byte range [start, end) into one text.
struct ByteRange {
    std::size_t start = 0;
    std::size_t end = 0;
    friend bool operator==(const ByteRange&, const ByteRange&) = default;
};

class TextEdits {
public:
    // Insertions at one place come out in the order they were added, before a
    // removal or replacement that starts there.
    void insert(std::size_t at, std::string text);
    void replace(ByteRange range, std::string text);
    // A removal that lies inside another removal changes nothing more.
    void remove(ByteRange range);

    bool empty() const { return edits_.empty(); }

    // The text with every edit made. Error: an edit reaches past the end of the
    // text, or two edits overlap (other than a removal inside a removal).
    Result<std::string> apply(std::string_view text) const;

private:
    struct Edit {
        ByteRange range;
        std::string text;
        bool removal = false;
    };
    std::vector<Edit> edits_;
};

}  // namespace morvelant
