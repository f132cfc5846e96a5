/*
 * Keeps the length of the longest reference chain from each declared entity and reports when a
 * declaration makes one recursive or too deep. declare takes the new entity's depth from the
 * entities its text names, and leaves it waiting under names not declared yet. When such a name
 * arrives, the waiting users are attached to it and propagate raises their depths. After a result
 * other than Ok, the raising may have stopped halfway.
 */
#include "svg/xml/entity_guard.h"

#include <algorithm>
#include <cstring>

#include "svg/xml/start_tag.h"

namespace morvelant::core::svg {

namespace {

// Calls found with each name between the opener and a ";". Character references such as "&#38;"
// are passed over, as is an opener whose name is empty or broken off by a space or delimiter.
template <typename F>
void scan_references(std::string_view text, char opener, F&& found) {
    std::size_t pos = 0;
    while ((pos = text.find(opener, pos)) != std::string_view::npos) {
        const std::size_t start = pos + 1;
        std::size_t end = start;
        while (end < text.size() && text[end] != ';' && !is_xml_space(text[end]) &&
               std::strchr("&%<>'\"", text[end]) == nullptr) {
            ++end;
        }
        if (end < text.size() && text[end] == ';' && end > start && text[start] != '#') {
            found(text.substr(start, end - start));
        }
        // Searching resumes at the character that ended the name, not behind it: in "&a&b;" the
        // second "&" ends the first name and still opens "b".
        pos = end;
    }
}

}  // namespace

EntityCheck EntityDepthGuard::declare(std::string_view name, bool is_parameter, std::string_view replacement) {
    auto& names = is_parameter ? parameter_ : general_;
    if (names.count(std::string(name)) != 0) {
        return EntityCheck::Ok;  // the first declaration binds
    }
    const std::size_t index = entities_.size();
    // Entered before its text is scanned, so that a reference to itself is found. An entity a with
    // the text "&a;" gets depth 2, propagate then raises it up to 17 and fails at 18, and the
    // result is Recursive.
    entities_.push_back(Entity{});
    names.emplace(std::string(name), index);

    std::size_t depth = 1;
    auto add_reference = [&](std::string_view ref, bool ref_is_parameter) {
        auto& ref_names = ref_is_parameter ? parameter_ : general_;
        auto found = ref_names.find(std::string(ref));
        if (found == ref_names.end()) {
            auto& pending = ref_is_parameter ? pending_parameter_ : pending_general_;
            // An undeclared name adds nothing to the depth yet. If b is "&a;" and a comes later, b
            // stays at 1 until a's declaration raises it to 2.
            pending[std::string(ref)].push_back(index);
            return;
        }
        entities_[found->second].users.push_back(index);
        depth = std::max(depth, entities_[found->second].depth + 1);
    };
    scan_references(replacement, '&', [&](std::string_view ref) { add_reference(ref, false); });
    if (is_parameter) {
        scan_references(replacement, '%', [&](std::string_view ref) { add_reference(ref, true); });
    }
    entities_[index].depth = depth;

    auto& pending = is_parameter ? pending_parameter_ : pending_general_;
    if (auto waiting = pending.find(std::string(name)); waiting != pending.end()) {
        std::vector<std::size_t>& users = entities_[index].users;
        users.insert(users.end(), waiting->second.begin(), waiting->second.end());
        pending.erase(waiting);
    }
    // The new entity's own depth is tested here because propagate checks only the users it raises.
    if (depth <= MAX_ENTITY_DEPTH && propagate(index)) {
        return EntityCheck::Ok;
    }
    // Each reference added by this call starts or ends at the new entity, so a cycle it closes
    // must pass through that entity, and searching from there is enough.
    return reaches_itself(index) ? EntityCheck::Recursive : EntityCheck::TooDeep;
}

std::size_t EntityDepthGuard::depth_of(std::string_view name) const {
    const auto found = general_.find(std::string(name));
    return found == general_.end() ? 0 : entities_[found->second].depth;
}

std::size_t EntityDepthGuard::deepest_reference(std::string_view written) const {
    std::size_t deepest = 0;
    if (!general_.empty()) {
        scan_references(written, '&', [&](std::string_view ref) { deepest = std::max(deepest, depth_of(ref)); });
    }
    return deepest;
}

// Whether the entity is among those that reference it, however indirectly.
bool EntityDepthGuard::reaches_itself(std::size_t from) const {
    std::vector<char> seen(entities_.size(), 0);
    std::vector<std::size_t> work{from};
    while (!work.empty()) {
        const std::size_t current = work.back();
        work.pop_back();
        for (std::size_t user : entities_[current].users) {
            if (user == from) {
                return true;
            }
            if (!seen[user]) {
                seen[user] = 1;
                work.push_back(user);
            }
        }
    }
    return false;
}

// Raises the depth of every entity that reaches `from`; a cycle keeps raising
// until it passes the limit, so each entity is raised at most that often.
bool EntityDepthGuard::propagate(std::size_t from) {
    std::vector<std::size_t> work{from};
    while (!work.empty()) {
        const std::size_t current = work.back();
        work.pop_back();
        const std::size_t raised = entities_[current].depth + 1;
        for (std::size_t user : entities_[current].users) {
            if (entities_[user].depth < raised) {
                if (raised > MAX_ENTITY_DEPTH) {
                    return false;
                }
                entities_[user].depth = raised;
                work.push_back(user);
            }
        }
    }
    return true;
}

}  // namespace morvelant::core::svg
