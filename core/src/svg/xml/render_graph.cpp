// The measures of what the SVG library walks: Tarjan's components, each
// finished after every component it reaches.
#include "svg/xml/render_graph.h"

#include <algorithm>
#include <limits>

namespace morvelant::core::svg {

std::uint64_t saturated_sum(std::uint64_t a, std::uint64_t b) {
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

std::size_t RenderGraph::add_node() {
    weight.push_back(0);
    draws_children.push_back(1);
    layers.push_back(0);
    extra.emplace_back();
    return weight.size() - 1;
}

void RenderGraph::edge(std::size_t from, std::size_t to) {
    from_.push_back(static_cast<std::uint32_t>(from));
    to_.push_back(static_cast<std::uint32_t>(to));
}

GraphMeasure RenderGraph::measure_from(std::size_t start) const {
    const std::size_t n = weight.size();
    // Edges by source.
    std::vector<std::uint32_t> first(n + 1, 0);
    for (const std::uint32_t f : from_) {
        ++first[f + 1];
    }
    for (std::size_t i = 1; i <= n; ++i) {
        first[i] += first[i - 1];
    }
    std::vector<std::uint32_t> targets(to_.size());
    {
        std::vector<std::uint32_t> next(first.begin(), first.end() - 1);
        for (std::size_t e = 0; e < from_.size(); ++e) {
            targets[next[from_[e]]++] = to_[e];
        }
    }

    // Tarjan's components without recursion; a component is finished after
    // every component it reaches, so its longest path is known right then.
    constexpr std::uint32_t UNSEEN = std::numeric_limits<std::uint32_t>::max();
    std::vector<std::uint32_t> order(n, UNSEEN);
    std::vector<std::uint32_t> low(n, 0);
    std::vector<std::uint32_t> component(n, UNSEEN);
    std::vector<std::size_t> longest;           // per component
    std::vector<std::uint64_t> drawn;           // per component
    std::vector<std::uint64_t> deepest_layers;  // per component
    std::vector<std::uint32_t> stack;
    struct Frame {
        std::uint32_t node;
        std::uint32_t next_edge;
    };
    std::vector<Frame> calls;
    std::uint32_t counter = 0;

    auto open = [&](std::uint32_t v) {
        order[v] = low[v] = counter++;
        stack.push_back(v);
        calls.push_back(Frame{v, first[v]});
    };
    open(static_cast<std::uint32_t>(start));
    while (!calls.empty()) {
        Frame& frame = calls.back();
        const std::uint32_t v = frame.node;
        if (frame.next_edge < first[v + 1]) {
            const std::uint32_t w = targets[frame.next_edge++];
            if (order[w] == UNSEEN) {
                open(w);
            } else if (component[w] == UNSEEN) {
                low[v] = std::min(low[v], order[w]);
            }
            continue;
        }
        calls.pop_back();
        if (!calls.empty()) {
            const std::uint32_t parent = calls.back().node;
            low[parent] = std::min(low[parent], low[v]);
        }
        if (low[v] != order[v]) {
            continue;
        }
        // v roots a component: its members are on the stack down to v.
        const auto id = static_cast<std::uint32_t>(longest.size());
        const auto members_begin = std::find(stack.rbegin(), stack.rend(), v).base() - 1;
        std::size_t own = 0;
        std::size_t beyond = 0;
        std::uint64_t instances = 0;
        std::uint64_t own_layers = 0;
        std::uint64_t layers_beyond = 0;
        for (auto it = members_begin; it != stack.end(); ++it) {
            component[*it] = id;
        }
        for (auto it = members_begin; it != stack.end(); ++it) {
            own += weight[*it];
            own_layers = saturated_sum(own_layers, layers[*it]);
            beyond = std::max(beyond, extra[*it].depth);
            layers_beyond = std::max(layers_beyond, extra[*it].layers);
            instances = saturated_sum(instances, extra[*it].instances);
            for (std::uint32_t e = first[*it]; e < first[*it + 1]; ++e) {
                const std::uint32_t c = component[targets[e]];
                if (c != id) {
                    beyond = std::max(beyond, longest[c]);
                    layers_beyond = std::max(layers_beyond, deepest_layers[c]);
                    if (draws_children[*it]) {
                        instances = saturated_sum(instances, drawn[c]);
                    }
                }
            }
        }
        longest.push_back(own + beyond);
        drawn.push_back(saturated_sum(instances, own));
        deepest_layers.push_back(saturated_sum(own_layers, layers_beyond));
        stack.erase(members_begin, stack.end());
    }
    const std::uint32_t root = component[start];
    return GraphMeasure{longest[root], drawn[root], deepest_layers[root]};
}

}  // namespace morvelant::core::svg
