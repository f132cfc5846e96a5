// How deep the SVG library recurses into a drawing: element nesting and every
// reference it follows, from attributes, style attributes and style sheets
// read by the one CSS reader, documents embedded in data URLs included.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <functional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "svg/css/css.h"
#include "svg/xml/data_url.h"
#include "svg/xml/library_check.h"
#include "svg/xml/library_guards.h"
#include "svg/xml/picture.h"
#include "util/text.h"

namespace morvelant::core::svg {

namespace {

constexpr std::string_view XLINK = "http://www.w3.org/1999/xlink";
constexpr std::string_view XINCLUDE = "http://www.w3.org/2001/XInclude";

// The properties whose url() names an element the library draws or measures.
constexpr std::array<std::string_view, 9> REFERENCING_PROPERTIES = {
    "fill", "stroke", "clip-path", "mask", "filter", "marker", "marker-start", "marker-mid", "marker-end"};

// Embedded documents and imported sheets are read at most this deep; each
// embedded document is at least two levels of the chain (the element that
// embeds it and its root), so a deeper nesting is over the limit anyway.
constexpr int MAX_EMBEDDING = static_cast<int>(MAX_RENDER_DEPTH);

std::uint64_t saturated_sum(std::uint64_t a, std::uint64_t b) {
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

bool is_referencing_property(std::string_view name) {
    return std::find(REFERENCING_PROPERTIES.begin(), REFERENCING_PROPERTIES.end(), name) !=
           REFERENCING_PROPERTIES.end();
}

// Gradients are resolved without recursion and draw no elements: references to
// and from them add nothing to the chain.
bool is_gradient(const Node& node) {
    return node.local_name == "linearGradient" || node.local_name == "radialGradient";
}

// The keys an element may be selected by; a rule's subject names one of them.
// Case is ignored, which only adds matches.
std::string type_key(std::string_view name) { return "t:" + text::ascii_lower(name); }
std::string class_key(std::string_view name) { return "." + text::ascii_lower(name); }
std::string id_key(std::string_view name) { return "#" + text::ascii_lower(name); }

std::string subject_key(const css::Subject& subject) {
    switch (subject.kind) {
    case css::Subject::Kind::Type: return "t:" + subject.name;
    case css::Subject::Kind::Class: return "." + subject.name;
    case css::Subject::Kind::Id: return "#" + subject.name;
    case css::Subject::Kind::Any: break;
    }
    return "*";
}

// The value of a pseudo-attribute of a processing instruction's data, as in
// `type="text/css" href="..."`.
std::optional<std::string_view> pseudo_attribute(std::string_view data, std::string_view name) {
    std::size_t at = 0;
    while (at < data.size()) {
        const std::size_t eq = data.find('=', at);
        if (eq == std::string_view::npos) {
            break;
        }
        const std::string_view key = text::trim(data.substr(at, eq - at));
        std::size_t open = eq + 1;
        while (open < data.size() && text::is_white_space(static_cast<unsigned char>(data[open]))) ++open;
        if (open >= data.size() || (data[open] != '"' && data[open] != '\'')) {
            break;
        }
        const std::size_t close = data.find(data[open], open + 1);
        const std::string_view value =
            data.substr(open + 1, (close == std::string_view::npos ? data.size() : close) - open - 1);
        if (key == name) {
            return value;
        }
        if (close == std::string_view::npos) {
            break;
        }
        at = close + 1;
    }
    return std::nullopt;
}

class DepthCounter {
public:
    // Embedded documents may take twice the text and a floor, all levels together.
    explicit DepthCounter(std::size_t text_size)
        : limit_(static_cast<std::size_t>(2 * static_cast<double>(text_size)) + EXPANSION_FLOOR), budget_(limit_) {}

    Result<RenderWork> measure(const Document& doc, std::size_t cap, int embedding) {
        Graph graph(doc.nodes.size());
        ids_.clear();
        for (std::size_t i = 0; i < doc.nodes.size(); ++i) {
            const Node& node = doc.nodes[i];
            if (!node.is_element()) {
                continue;
            }
            graph.weight[i] = 1;
            // What a <defs> holds is drawn only where it is referenced.
            graph.draws_children[i] = node.local_name != "defs";
            if (const auto id = node.id()) {
                ids_.try_emplace(*id, static_cast<std::uint32_t>(i));
            }
            for (const std::size_t child : node.children) {
                if (doc.nodes[child].is_element()) {
                    graph.edge(i, child);
                }
            }
        }
        std::unordered_map<std::string, std::uint32_t> keys;  // CSS subject key -> its node
        for (std::size_t i = 0; i < doc.nodes.size(); ++i) {
            const Node& node = doc.nodes[i];
            if (node.is_element() && !is_gradient(node)) {
                TRY(element_references(doc, i, graph, cap, embedding));
            }
            if (node.is_element() && node.local_name == "style") {
                // The character data only: the library reads no comment or
                // processing instruction into a sheet.
                std::string css;
                for (const std::size_t child : node.children) {
                    if (doc.nodes[child].type == Node::Type::Text) {
                        css.append(doc.nodes[child].text);
                    }
                }
                TRY(style_sheet(doc, css, graph, keys, cap, embedding, 0));
            }
            if (node.type == Node::Type::ProcessingInstruction && node.local_name == "xml-stylesheet") {
                const auto href = pseudo_attribute(node.text, "href");
                if (href && is_data_url(*href)) {
                    TRY(imported_sheet(doc, *href, graph, keys, cap, embedding, 0));
                }
            }
        }
        if (!keys.empty()) {
            for (std::size_t i = 0; i < doc.nodes.size(); ++i) {
                if (doc.nodes[i].is_element()) {
                    select(doc.nodes[i], i, graph, keys);
                }
            }
        }
        RenderWork work = graph.measure_from(doc.root);
        work.depth = std::min(work.depth, cap + 1);
        work.picture_pixels = pictures_->pixels;
        return work;
    }

private:
    // Elements of one document plus a node per CSS subject key and per rule; an
    // edge for every child and every reference the library may follow.
    struct Graph {
        explicit Graph(std::size_t nodes) : weight(nodes, 0), draws_children(nodes, 1), extra(nodes) {}

        std::size_t add_node() {
            weight.push_back(0);
            draws_children.push_back(1);
            extra.emplace_back();
            return weight.size() - 1;
        }
        void edge(std::size_t from, std::size_t to) {
            from_.push_back(static_cast<std::uint32_t>(from));
            to_.push_back(static_cast<std::uint32_t>(to));
        }

        // The most elements on one path from `start`, and the elements drawn
        // from it, an element once for every path that reaches it. The
        // members of a cycle all count, once: the library stops where a chain
        // comes back to itself, which this need not know to stay an upper bound.
        RenderWork measure_from(std::size_t start);

        std::vector<std::uint8_t> weight;          // 1 for an element
        std::vector<std::uint8_t> draws_children;  // 0 where children are only definitions
        std::vector<RenderWork> extra;             // the documents embedded here: the deepest, all drawn

    private:
        std::vector<std::uint32_t> from_;
        std::vector<std::uint32_t> to_;
    };

    Status urls(const Document& doc, std::size_t from, const std::vector<std::string>& targets, Graph& graph,
                std::size_t cap, int embedding) {
        for (const std::string& target : targets) {
            TRY(reference(doc, from, target, graph, cap, embedding));
        }
        return {};
    }

    Status element_references(const Document& doc, std::size_t index, Graph& graph, std::size_t cap, int embedding) {
        const Node& node = doc.nodes[index];
        for (const Attribute& a : node.attributes) {
            const std::string_view name = a.local_name;
            if (name == "href" && (a.namespace_uri.empty() || a.namespace_uri == XLINK)) {
                // A link's target is not drawn through it; text included as text is no document.
                if (node.local_name == "a") {
                    continue;
                }
                if (node.local_name == "include" && node.namespace_uri == XINCLUDE) {
                    const Attribute* parse = node.attribute("parse");
                    if (parse != nullptr && text::trim(parse->value) == "text") {
                        continue;
                    }
                }
                TRY(reference(doc, index, text::trim(a.value), graph, cap, embedding));
            } else if (!a.namespace_uri.empty()) {
                continue;
            } else if (name == "style") {
                for (const css::Declaration& declaration : css::parse_declarations(a.value)) {
                    if (is_referencing_property(text::ascii_lower(declaration.name))) {
                        TRY(urls(doc, index, css::url_targets(declaration.value), graph, cap, embedding));
                    }
                }
            } else if (is_referencing_property(name)) {
                TRY(urls(doc, index, css::url_targets(a.value), graph, cap, embedding));
            }
        }
        return {};
    }

    Status style_sheet(const Document& doc, std::string_view sheet, Graph& graph,
                       std::unordered_map<std::string, std::uint32_t>& keys, std::size_t cap, int embedding,
                       int imports) {
        Status status;
        css::SheetReader reader;
        // One node per rule between the keys it selects by and what it references,
        // so many selectors and many references add up instead of multiplying.
        reader.rule = [&](const std::vector<css::Subject>& subjects, std::vector<css::Declaration>&& declarations) {
            std::optional<std::size_t> node;
            for (const css::Declaration& declaration : declarations) {
                // The library reads names in their case; any case only adds references.
                if (!status || !is_referencing_property(text::ascii_lower(declaration.name))) {
                    continue;
                }
                const std::vector<std::string> targets = css::url_targets(declaration.value);
                if (targets.empty()) {
                    continue;
                }
                if (!node) {
                    node = graph.add_node();
                }
                status = urls(doc, *node, targets, graph, cap, embedding);
            }
            if (!node) {
                return;
            }
            for (const css::Subject& subject : subjects) {
                auto [found, added] = keys.try_emplace(subject_key(subject), 0);
                if (added) {
                    found->second = static_cast<std::uint32_t>(graph.add_node());
                }
                graph.edge(found->second, *node);
            }
        };
        reader.import = [&](const std::string& url) {
            if (status && is_data_url(url)) {
                status = imported_sheet(doc, url, graph, keys, cap, embedding, imports + 1);
            }
        };
        css::read_style_sheet(sheet, reader);
        return status;
    }

    // A sheet in a data URL; other files are never loaded (the library reads
    // drawings without a base).
    Status imported_sheet(const Document& doc, std::string_view url, Graph& graph,
                          std::unordered_map<std::string, std::uint32_t>& keys, std::size_t cap, int embedding,
                          int imports) {
        if (imports >= MAX_EMBEDDING) {
            return {};
        }
        TRY_ASSIGN(const std::string decoded,
                   take_budget(decode_data_url(url, std::numeric_limits<std::size_t>::max())));
        return style_sheet(doc, decoded, graph, keys, cap, embedding, imports);
    }

    // An element's keys lead to the rules that may select it.
    static void select(const Node& node, std::size_t index, Graph& graph,
                       const std::unordered_map<std::string, std::uint32_t>& keys) {
        auto link = [&](const std::string& key) {
            if (const auto found = keys.find(key); found != keys.end()) {
                graph.edge(index, found->second);
            }
        };
        link("*");
        link(type_key(node.local_name));
        if (const auto id = node.id()) {
            link(id_key(*id));
        }
        if (const Attribute* classes = node.attribute("class")) {
            std::string_view rest = classes->value;
            while (!rest.empty()) {
                const std::size_t start = rest.find_first_not_of(" \t\n\r\f");
                if (start == std::string_view::npos) {
                    break;
                }
                const std::size_t end = std::min(rest.find_first_of(" \t\n\r\f", start), rest.size());
                link(class_key(rest.substr(start, end - start)));
                rest.remove_prefix(end);
            }
        }
    }

    // A reference from graph node `from`: an element of this document, or a
    // document embedded in a data URL.
    Status reference(const Document& doc, std::size_t from, std::string_view target, Graph& graph, std::size_t cap,
                     int embedding) {
        if (target.starts_with("#")) {
            if (const auto found = ids_.find(target.substr(1)); found != ids_.end()) {
                if (!is_gradient(doc.nodes[found->second])) {
                    graph.edge(from, found->second);
                }
            }
            return {};
        }
        if (!is_data_url(target)) {
            return {};  // other documents are never loaded: drawings are read without a base
        }
        TRY_ASSIGN(const RenderWork work, embedded(target, cap, embedding));
        graph.extra[from].depth = std::max(graph.extra[from].depth, work.depth);
        graph.extra[from].instances = saturated_sum(graph.extra[from].instances, work.instances);
        return {};
    }

    // How deep the document in a data URL goes: 0 for a picture, its own depth
    // for a drawing. A text that is neither cannot be vouched for.
    Result<RenderWork> embedded(std::string_view url, std::size_t cap, int embedding) {
        if (is_raster_image(decode_data_url(url, 16))) {
            TRY(picture(url));
            return RenderWork{0, 1, 0};
        }
        if (embedding >= MAX_EMBEDDING) {
            return RenderWork{cap + 1, 1, 0};
        }
        TRY_ASSIGN(std::string decoded, take_budget(decode_data_url(url, std::numeric_limits<std::size_t>::max())));
        // The library inflates a compressed drawing: its text counts in full.
        bool over = false;
        if (auto inflated = gunzip(decoded, budget_, over)) {
            TRY_ASSIGN(decoded, take_budget(std::move(*inflated)));
        } else if (over) {
            return over_budget();
        }
        auto doc = parse_svg_document(decoded);
        if (!doc) {
            return Err{
                fmt::format("a document embedded in a data URL cannot be read: {}",
                            std::string_view(doc.error()).substr(std::string_view("Failed to parse SVG: ").size()))};
        }
        TRY(check_library_aborts(*doc));
        TRY_ASSIGN(const auto clamps, octave_clamps(*doc));
        if (!clamps.empty()) {
            return Err{
                fmt::format("a document embedded in a data URL asks for more than {} octaves of noise", MAX_OCTAVES)};
        }
        DepthCounter inner(0);
        inner.limit_ = limit_;
        inner.budget_ = budget_;
        inner.pictures_ = pictures_;
        auto work = inner.measure(*doc, cap, embedding + 1);
        budget_ = inner.budget_;
        return work;
    }

    // The library decodes each picture once per URL; its pixels are read from
    // its header.
    Status picture(std::string_view url) {
        url = text::trim(url);
        if (!pictures_->seen.insert(std::hash<std::string_view>{}(url)).second) {
            return {};
        }
        std::string bytes = decode_data_url(url, PICTURE_HEAD_BYTES);
        if (bytes.starts_with(std::string_view("II*\0", 4)) || bytes.starts_with(std::string_view("MM\0*", 4)) ||
            bytes.starts_with(std::string_view("\0\0\1\0", 4))) {
            return Err{
                "the drawing embeds a TIFF or icon picture, whose size cannot be read before the SVG library "
                "decodes it"};
        }
        std::optional<std::uint64_t> pixels;
        // GIF and WebP frames are counted over the whole file; a JPEG's frame
        // header may lie past the head.
        if (!bytes.starts_with("GIF8") && !bytes.starts_with("RIFF")) {
            pixels = picture_pixels(bytes);
        }
        if (!pixels && bytes.size() >= PICTURE_HEAD_BYTES) {
            bytes = decode_data_url(url, std::numeric_limits<std::size_t>::max());
        }
        if (!pixels) {
            pixels = picture_pixels(bytes);
        }
        // Without a size the library cannot decode it either.
        pictures_->pixels = saturated_sum(pictures_->pixels, pixels.value_or(0));
        return {};
    }

    Err<> over_budget() const {
        return Err{fmt::format("the documents embedded in data URLs take more than {} bytes", limit_)};
    }

    Result<std::string> take_budget(std::string decoded) {
        if (decoded.size() > budget_) {
            return over_budget();
        }
        budget_ -= decoded.size();
        return decoded;
    }

    struct Pictures {
        std::unordered_set<std::size_t> seen;  // hashes of their URLs
        std::uint64_t pixels = 0;
    };

    std::size_t limit_;
    std::size_t budget_;
    std::shared_ptr<Pictures> pictures_ = std::make_shared<Pictures>();
    std::unordered_map<std::string_view, std::uint32_t> ids_;
};

RenderWork DepthCounter::Graph::measure_from(std::size_t start) {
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
    std::vector<std::size_t> longest;  // per component
    std::vector<std::uint64_t> drawn;  // per component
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
        for (auto it = members_begin; it != stack.end(); ++it) {
            component[*it] = id;
        }
        for (auto it = members_begin; it != stack.end(); ++it) {
            own += weight[*it];
            beyond = std::max(beyond, extra[*it].depth);
            instances = saturated_sum(instances, extra[*it].instances);
            for (std::uint32_t e = first[*it]; e < first[*it + 1]; ++e) {
                const std::uint32_t c = component[targets[e]];
                if (c != id) {
                    beyond = std::max(beyond, longest[c]);
                    if (draws_children[*it]) {
                        instances = saturated_sum(instances, drawn[c]);
                    }
                }
            }
        }
        longest.push_back(own + beyond);
        drawn.push_back(saturated_sum(instances, own));
        stack.erase(members_begin, stack.end());
    }
    return RenderWork{longest[component[start]], drawn[component[start]]};
}

}  // namespace

Result<RenderWork> render_work(std::string_view text, const Document& doc, std::size_t cap) {
    return DepthCounter(text.size()).measure(doc, cap, 0);
}

Result<std::size_t> render_depth(std::string_view text, const Document& doc, std::size_t cap) {
    TRY_ASSIGN(const RenderWork work, render_work(text, doc, cap));
    return work.depth;
}

}  // namespace morvelant::core::svg
