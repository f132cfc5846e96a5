/*
 * Collects edits to one text by byte position and makes them in a single pass. The adding methods
 * only append to a list, and nothing is checked against a text until apply runs. Apply sorts
 * indexes rather than the edits, so it stays const and can run on several texts. It then moves a
 * cursor through the original, copying the untouched bytes between edits.
 */
#include "util/text_edit.h"

#include <fmt/format.h>

#include <algorithm>
#include <numeric>

namespace morvelant {

void TextEdits::insert(std::size_t at, std::string text) { edits_.push_back({{at, at}, std::move(text), false}); }

void TextEdits::replace(ByteRange range, std::string text) { edits_.push_back({range, std::move(text), false}); }

void TextEdits::remove(ByteRange range) {
    // An empty or reversed range is dropped here, while replace stores whatever it is given and
    // leaves the range check to apply.
    if (range.end > range.start) {
        edits_.push_back({range, {}, true});
    }
}

Result<std::string> TextEdits::apply(std::string_view text) const {
    std::vector<std::size_t> order(edits_.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // By start; at one start insertions first, then the longest range, so that a
    // removal nested in another comes after it.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const ByteRange& l = edits_[a].range;
        const ByteRange& r = edits_[b].range;
        if (l.start != r.start) return l.start < r.start;
        // A replacement of an empty range counts as an insertion too.
        const bool l_inserts = l.end == l.start;
        const bool r_inserts = r.end == r.start;
        if (l_inserts != r_inserts) return l_inserts;
        return l.end > r.end;
    });

    // The sum is an upper bound for the result, so the appends below need no reallocation.
    std::size_t added = 0;
    for (const Edit& e : edits_) added += e.text.size();
    std::string out;
    out.reserve(text.size() + added);
    std::size_t cursor = 0;     // bytes of `text` dealt with
    bool removed_last = false;  // whether the bytes before the cursor were removed
    for (const std::size_t i : order) {
        const Edit& e = edits_[i];
        // Keeps the cursor within the text, which the substr calls rely on.
        if (e.range.start > e.range.end || e.range.end > text.size()) {
            return Err{fmt::format("an edit of bytes {} to {} lies outside a text of {} bytes", e.range.start,
                                   e.range.end, text.size())};
        }
        if (e.range.start < cursor) {
            // With removals 2 to 8 and 3 to 5, the cursor stands at 8 when the second arrives, so
            // it is skipped. Removals 2 to 5 and 4 to 8 overlap only in part and are an error, as
            // is an insertion at 4 inside the removal 2 to 8.
            if (e.removal && removed_last && e.range.end <= cursor) {
                continue;
            }
            return Err{fmt::format("the edit of bytes {} to {} overlaps another edit", e.range.start, e.range.end)};
        }
        if (e.range.start > cursor) {
            out.append(text.substr(cursor, e.range.start - cursor));
            removed_last = false;
        }
        out.append(e.text);
        if (e.range.end > e.range.start) {
            removed_last = e.removal;
        }
        cursor = e.range.end;
    }
    out.append(text.substr(cursor));
    return out;
}

}  // namespace morvelant
