// The measures of what the SVG library walks: Tarjan's components, each
// finished after every component it reaches. A component without a cycle is
// measured at once; one with cycles is walked as the library walks it, from
// each node that leads into it.
#include "svg/xml/render_graph.h"

#include <algorithm>
#include <limits>

#include "svg/xml/library_check.h"

namespace morvelant::core::svg {

std::uint64_t saturated_sum(std::uint64_t a, std::uint64_t b) {
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

std::size_t RenderGraph::add_node() {
    weight.push_back(0);
    draws_children.push_back(1);
    breaks_cycles.push_back(0);
    layers.push_back(0);
    extra.emplace_back();
    return weight.size() - 1;
}

void RenderGraph::edge(std::size_t from, std::size_t to) {
    from_.push_back(static_cast<std::uint32_t>(from));
    to_.push_back(static_cast<std::uint32_t>(to));
    is_reference_.push_back(0);
}

void RenderGraph::reference(std::size_t from, std::size_t to) {
    edge(from, to);
    is_reference_.back() = 1;
}

namespace {

// Edges grouped by one end: the other ends of node v's edges are
// ends[first[v]] to ends[first[v + 1]], each with whether it is a reference.
struct Adjacency {
    std::vector<std::uint32_t> first;
    std::vector<std::uint32_t> ends;
    std::vector<std::uint8_t> is_reference;
};

Adjacency group(std::size_t n, const std::vector<std::uint32_t>& by, const std::vector<std::uint32_t>& other,
                const std::vector<std::uint8_t>& is_reference) {
    Adjacency a;
    a.first.assign(n + 1, 0);
    for (const std::uint32_t f : by) {
        ++a.first[f + 1];
    }
    for (std::size_t i = 1; i <= n; ++i) {
        a.first[i] += a.first[i - 1];
    }
    a.ends.resize(by.size());
    a.is_reference.resize(by.size());
    std::vector<std::uint32_t> next(a.first.begin(), a.first.end() - 1);
    for (std::size_t e = 0; e < by.size(); ++e) {
        a.is_reference[next[by[e]]] = is_reference[e];
        a.ends[next[by[e]]++] = other[e];
    }
    return a;
}

// The most weight on a chain of children down from each node.
std::vector<std::size_t> nesting(const Adjacency& out, const std::vector<std::uint8_t>& weight) {
    const std::size_t n = weight.size();
    constexpr std::size_t UNKNOWN = std::numeric_limits<std::size_t>::max();
    std::vector<std::size_t> below(n, UNKNOWN);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> calls;  // node, next edge
    for (std::uint32_t root = 0; root < n; ++root) {
        if (below[root] != UNKNOWN) {
            continue;
        }
        below[root] = 0;
        calls.emplace_back(root, out.first[root]);
        while (!calls.empty()) {
            auto& [v, e] = calls.back();
            if (e < out.first[v + 1]) {
                const std::uint32_t w = out.ends[e];
                const bool child = !out.is_reference[e++];
                if (child && below[w] == UNKNOWN) {
                    below[w] = 0;
                    calls.emplace_back(w, out.first[w]);
                }
                continue;
            }
            std::size_t deepest = 0;
            for (std::uint32_t c = out.first[v]; c < out.first[v + 1]; ++c) {
                if (!out.is_reference[c]) {
                    deepest = std::max(deepest, below[out.ends[c]]);
                }
            }
            below[v] = weight[v] + deepest;
            calls.pop_back();
        }
    }
    return below;
}

}  // namespace

GraphMeasure RenderGraph::measure_from(std::size_t start, std::uint64_t& walked) const {
    const std::size_t n = weight.size();
    const Adjacency out = group(n, from_, to_, is_reference_);
    const Adjacency in = group(n, to_, from_, is_reference_);
    const std::vector<std::size_t> tree = nesting(out, weight);

    constexpr std::uint32_t UNSEEN = std::numeric_limits<std::uint32_t>::max();
    std::vector<std::uint32_t> order(n, UNSEEN);
    std::vector<std::uint32_t> low(n, 0);
    std::vector<std::uint32_t> component(n, UNSEEN);
    std::uint32_t components = 0;
    // What is drawn from each node of a finished component, where it is known:
    // every node of a component without cycles, the entries of one with them.
    std::vector<GraphMeasure> from(n);

    // The library's walk from `entry` through its component; what lies beyond
    // the component is measured already.
    std::vector<std::uint8_t> on_chain(n, 0);
    auto walk = [&](std::uint32_t entry) -> GraphMeasure {
        struct Step {
            std::uint32_t node;
            std::uint32_t next_edge;
            std::size_t depth;     // weights on the chain, this node's included
            std::uint64_t layers;  // likewise
        };
        std::vector<Step> chain;
        GraphMeasure m;
        const std::uint32_t id = component[entry];
        auto enter = [&](std::uint32_t v, std::size_t depth, std::uint64_t layers_above) {
            if (walked >= CYCLE_WALK_BUDGET) {
                return false;
            }
            ++walked;
            depth += weight[v];
            const std::uint64_t layers_here = saturated_sum(layers_above, layers[v]);
            m.instances = saturated_sum(m.instances, saturated_sum(weight[v], extra[v].instances));
            m.depth = std::max(m.depth, depth + extra[v].depth);
            m.layers = std::max(m.layers, saturated_sum(layers_here, extra[v].layers));
            if (breaks_cycles[v] && on_chain[v]) {
                return true;  // drawn no further: it is being drawn already
            }
            on_chain[v] = breaks_cycles[v];
            chain.push_back(Step{v, out.first[v], depth, layers_here});
            return true;
        };
        bool within_budget = enter(entry, 0, 0);
        while (within_budget && !chain.empty()) {
            Step& step = chain.back();
            if (step.next_edge == out.first[step.node + 1]) {
                on_chain[step.node] = 0;
                chain.pop_back();
                continue;
            }
            const std::uint32_t e = step.next_edge++;
            const std::uint32_t w = out.ends[e];
            if (!draws_children[step.node]) {
                if (!out.is_reference[e]) {
                    m.depth = std::max(m.depth, step.depth + tree[w]);
                }
                continue;
            }
            if (component[w] == id) {
                within_budget = enter(w, step.depth, step.layers);
                continue;
            }
            const GraphMeasure& beyond = from[w];
            m.depth = std::max(m.depth, step.depth + beyond.depth);
            m.layers = std::max(m.layers, saturated_sum(step.layers, beyond.layers));
            m.instances = saturated_sum(m.instances, beyond.instances);
        }
        for (const Step& step : chain) {
            on_chain[step.node] = 0;
        }
        if (!within_budget) {
            // More than the budget of drawn elements; the deepest chain and
            // surfaces are those seen so far.
            m.instances = std::numeric_limits<std::uint64_t>::max();
        }
        return m;
    };

    std::vector<std::uint32_t> stack;
    std::vector<std::uint32_t> finished;            // the members of each component in turn
    std::vector<std::uint32_t> ends_of_components;  // where each one's members end there
    struct Frame {
        std::uint32_t node;
        std::uint32_t next_edge;
    };
    std::vector<Frame> calls;
    std::uint32_t counter = 0;
    auto open = [&](std::uint32_t v) {
        order[v] = low[v] = counter++;
        stack.push_back(v);
        calls.push_back(Frame{v, out.first[v]});
    };
    open(static_cast<std::uint32_t>(start));
    while (!calls.empty()) {
        Frame& frame = calls.back();
        const std::uint32_t v = frame.node;
        if (frame.next_edge < out.first[v + 1]) {
            const std::uint32_t w = out.ends[frame.next_edge++];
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
        const auto members_begin = std::find(stack.rbegin(), stack.rend(), v).base() - 1;
        for (auto it = members_begin; it != stack.end(); ++it) {
            component[*it] = components;
        }
        ++components;
        finished.insert(finished.end(), members_begin, stack.end());
        ends_of_components.push_back(static_cast<std::uint32_t>(finished.size()));
        stack.erase(members_begin, stack.end());
    }

    // What the library draws from the start (not what a <defs> holds, unless
    // something drawn leads there).
    std::vector<std::uint8_t> drawn(n, 0);
    std::vector<std::uint32_t> pending{static_cast<std::uint32_t>(start)};
    drawn[start] = 1;
    while (!pending.empty()) {
        const std::uint32_t v = pending.back();
        pending.pop_back();
        for (std::uint32_t e = out.first[v]; e < out.first[v + 1] && draws_children[v]; ++e) {
            if (!drawn[out.ends[e]]) {
                drawn[out.ends[e]] = 1;
                pending.push_back(out.ends[e]);
            }
        }
    }

    // Components in the order they were finished: each after all it reaches.
    std::uint32_t begin = 0;
    for (std::uint32_t id = 0; id < components; ++id) {
        const std::uint32_t end = ends_of_components[id];
        const std::uint32_t v = finished[begin];
        const bool cyclic =
            end - begin > 1 || std::find(out.ends.begin() + out.first[v], out.ends.begin() + out.first[v + 1], v) !=
                                   out.ends.begin() + out.first[v + 1];
        if (!cyclic) {
            GraphMeasure m{weight[v], saturated_sum(weight[v], extra[v].instances), layers[v]};
            std::size_t beyond = extra[v].depth;
            std::uint64_t layers_beyond = extra[v].layers;
            for (std::uint32_t e = out.first[v]; e < out.first[v + 1]; ++e) {
                const std::uint32_t w = out.ends[e];
                if (!draws_children[v]) {
                    beyond = std::max(beyond, out.is_reference[e] ? 0 : tree[w]);
                    continue;
                }
                const GraphMeasure& next = from[w];
                beyond = std::max(beyond, next.depth);
                layers_beyond = std::max(layers_beyond, next.layers);
                m.instances = saturated_sum(m.instances, next.instances);
            }
            m.depth += beyond;
            m.layers = saturated_sum(m.layers, layers_beyond);
            from[v] = m;
        } else {
            // Walked from each member that something drawn outside it leads to.
            for (std::uint32_t k = begin; k < end; ++k) {
                const std::uint32_t member = finished[k];
                bool entry = member == start;
                for (std::uint32_t e = in.first[member]; e < in.first[member + 1] && !entry; ++e) {
                    const std::uint32_t source = in.ends[e];
                    entry = drawn[source] && draws_children[source] && component[source] != id;
                }
                if (entry) {
                    from[member] = walk(member);
                }
            }
        }
        begin = end;
    }
    return from[start];
}

}  // namespace morvelant::core::svg
