#pragma once
// Part of the pre-library check: the graph of what the SVG library walks when
// it draws a document (elements, and a node per CSS subject key and per rule),
// an edge for every child and every reference it may follow, and its measures.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace morvelant::core::svg {

struct GraphMeasure {
    std::size_t depth = 0;        // elements on the longest chain
    std::uint64_t instances = 0;  // elements drawn, saturated
    std::uint64_t layers = 0;     // offscreen surfaces kept at once on one chain, saturated
};

class RenderGraph {
public:
    explicit RenderGraph(std::size_t nodes)
        : weight(nodes, 0), draws_children(nodes, 1), layers(nodes, 0), extra(nodes) {}

    std::size_t add_node();
    void edge(std::size_t from, std::size_t to);

    // The measures of what is drawn from `start`: an element counts once for
    // every path that reaches it. The members of a cycle all count, once: the
    // library stops where a chain comes back to itself, which this need not
    // know to stay an upper bound.
    GraphMeasure measure_from(std::size_t start) const;

    std::vector<std::uint8_t> weight;          // 1 for an element
    std::vector<std::uint8_t> draws_children;  // 0 where children are only definitions
    std::vector<std::uint32_t> layers;         // surfaces an element keeps while what it holds draws
    std::vector<GraphMeasure> extra;           // documents embedded here: the deepest, all drawn

private:
    std::vector<std::uint32_t> from_;
    std::vector<std::uint32_t> to_;
};

std::uint64_t saturated_sum(std::uint64_t a, std::uint64_t b);

}  // namespace morvelant::core::svg
