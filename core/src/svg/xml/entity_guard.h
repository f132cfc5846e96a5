#pragma once
// Part of the XML reader: follows the entity declarations of a document type
// and tells when some chain of references would nest too deeply.

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace morvelant::core::svg {

// How deep entity references may nest: the SVG library's reader refuses deeper
// chains ("entity reference loop"), 17 levels in content and 8 in an attribute
// value. The limit also keeps expat, which expands nested references
// recursively, off the end of its stack. Real drawings nest a few levels at most.
inline constexpr std::size_t MAX_ENTITY_DEPTH = 17;
inline constexpr std::size_t MAX_ATTRIBUTE_ENTITY_DEPTH = 8;

enum class EntityCheck { Ok, Recursive, TooDeep };

// Tracks the longest chain of entity references among the declarations seen so
// far; declarations arrive before any expansion that can use them.
class EntityDepthGuard {
public:
    // Whether some chain of references is now recursive or deeper than MAX_ENTITY_DEPTH.
    EntityCheck declare(std::string_view name, bool is_parameter, std::string_view replacement);
    // The longest chain of references from a general entity, itself counted; 0
    // when it is not declared.
    std::size_t depth_of(std::string_view name) const;
    // The deepest chain that the general entity references in a written text start.
    std::size_t deepest_reference(std::string_view written) const;

private:
    struct Entity {
        std::size_t depth = 1;
        std::vector<std::size_t> users;  // entities whose text references this one
    };

    bool propagate(std::size_t from);
    bool reaches_itself(std::size_t from) const;

    std::vector<Entity> entities_;
    std::unordered_map<std::string, std::size_t> general_;
    std::unordered_map<std::string, std::size_t> parameter_;
    std::unordered_map<std::string, std::vector<std::size_t>> pending_general_;
    std::unordered_map<std::string, std::vector<std::size_t>> pending_parameter_;
};

}  // namespace morvelant::core::svg
