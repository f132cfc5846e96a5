#pragma once
// Part of the XML reader: the store a document keeps beside the text it views,
// names held once, attributes and copied bytes in chunks that never move.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "svg/xml/document.h"

namespace morvelant::core::svg {

// Hashing for lookups by string_view in maps keyed by std::string.
struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// Bytes copied for the document, in chunks that never move, so views into
// them stay good while more is added and after the document moves.
class CharArena {
public:
    std::string_view store(std::string_view bytes) {
        if (bytes.empty()) {
            return {};
        }
        if (bytes.size() > left_) {
            const std::size_t size = std::max(CHUNK, bytes.size());
            chunks_.push_back(std::make_unique<char[]>(size));
            next_ = chunks_.back().get();
            left_ = size;
        }
        std::memcpy(next_, bytes.data(), bytes.size());
        const std::string_view stored(next_, bytes.size());
        next_ += bytes.size();
        left_ -= bytes.size();
        return stored;
    }

private:
    static constexpr std::size_t CHUNK = 64 * 1024;
    std::vector<std::unique_ptr<char[]>> chunks_;
    char* next_ = nullptr;
    std::size_t left_ = 0;
};

// The attributes of all elements, each element's in one run.
class AttributeArena {
public:
    std::span<Attribute> allocate(std::size_t count) {
        if (count == 0) {
            return {};
        }
        if (count > left_) {
            const std::size_t size = std::max(CHUNK, count);
            chunks_.push_back(std::make_unique<Attribute[]>(size));
            next_ = chunks_.back().get();
            left_ = size;
        }
        const std::span<Attribute> run(next_, count);
        next_ += count;
        left_ -= count;
        return run;
    }

private:
    static constexpr std::size_t CHUNK = 4096;
    std::vector<std::unique_ptr<Attribute[]>> chunks_;
    Attribute* next_ = nullptr;
    std::size_t left_ = 0;
};

struct Document::Store {
    std::unordered_set<std::string, TextHash, std::equal_to<>> names;
    AttributeArena attributes;
    CharArena chars;
    std::vector<std::uint32_t> children;
    // A document spliced from others (svg/xml/include.h) keeps them, and the
    // texts it included, here.
    std::deque<Document> parts;
    std::deque<std::string> texts;
};

// The node without its byte ranges, its range left empty where it started; the
// attributes' values stay (a view into the text reads the same without a range).
void drop_ranges(Node& node);

// Every node's children in one array of the store, in document order, from
// the nodes' parents.
void link_children(std::vector<Node>& nodes, std::vector<std::uint32_t>& children);

}  // namespace morvelant::core::svg
