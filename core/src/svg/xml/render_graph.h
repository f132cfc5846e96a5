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
        : weight(nodes, 0), draws_children(nodes, 1), breaks_cycles(nodes, 0), layers(nodes, 0), extra(nodes) {}

    std::size_t add_node();
    // A child of an element.
    void edge(std::size_t from, std::size_t to);
    // What an element leads to besides its children: a reference, or a style
    // rule that may select it and what the rule leads to.
    void reference(std::size_t from, std::size_t to);

    // The measures of what is drawn from `start`: an element counts once for
    // every path that reaches it. What a node that does not draw its children
    // holds (a <defs>) is walked for its nesting alone, without references.
    // The library follows a cycle around until a node that breaks cycles comes
    // back on the chain (a <use> that is already being drawn, a pattern, mask,
    // marker, clip or filter already in use); the other members may come round
    // again, once for each such node between, so a group of a few <use> of
    // itself draws every order of them. Cycles are walked so while `walked`,
    // the steps that all the drawing's measures have taken, stays within
    // CYCLE_WALK_BUDGET (library_check.h); past it the count of drawn elements
    // is saturated. Every cycle must hold a node that breaks cycles.
    GraphMeasure measure_from(std::size_t start, std::uint64_t& walked) const;

    std::vector<std::uint8_t> weight;          // 1 for an element
    std::vector<std::uint8_t> draws_children;  // 0 where children are only definitions
    std::vector<std::uint8_t> breaks_cycles;   // 1 where a chain that comes back stops
    std::vector<std::uint32_t> layers;         // surfaces an element keeps while what it holds draws
    std::vector<GraphMeasure> extra;           // documents embedded here: the deepest, all drawn

private:
    std::vector<std::uint32_t> from_;
    std::vector<std::uint32_t> to_;
    std::vector<std::uint8_t> is_reference_;
};

std::uint64_t saturated_sum(std::uint64_t a, std::uint64_t b);

}  // namespace morvelant::core::svg
