#pragma once
// Part of the XML reader: follows the entity declarations of a document type
// and tells when some chain of references would nest too deeply.

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace morvelant::core::svg {

// expat 2.5 expands nested entity references recursively, so a long chain of
// entities overflows the stack. Real drawings nest entities a few levels at most.
inline constexpr std::size_t MAX_ENTITY_DEPTH = 256;

// Tracks the longest chain of entity references among the declarations seen so
// far; declarations arrive before any expansion that can use them.
class EntityDepthGuard {
public:
    // False when some chain of references is now too deep or recursive.
    bool declare(std::string_view name, bool is_parameter, std::string_view replacement);

private:
    struct Entity {
        std::size_t depth = 1;
        std::vector<std::size_t> users;  // entities whose text references this one
    };

    bool propagate(std::size_t from);

    std::vector<Entity> entities_;
    std::unordered_map<std::string, std::size_t> general_;
    std::unordered_map<std::string, std::size_t> parameter_;
    std::unordered_map<std::string, std::vector<std::size_t>> pending_general_;
    std::unordered_map<std::string, std::vector<std::size_t>> pending_parameter_;
};

}  // namespace morvelant::core::svg
