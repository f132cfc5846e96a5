#include "svg/xml/library_check.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "util/numbers.h"
#include "util/text.h"

namespace morvelant::core::svg {

namespace {

constexpr std::string_view XLINK = "http://www.w3.org/1999/xlink";
constexpr std::string_view XINCLUDE = "http://www.w3.org/2001/XInclude";

// The properties whose url() names an element the library draws or measures.
constexpr std::array<std::string_view, 9> REFERENCING_PROPERTIES = {
    "fill", "stroke", "clip-path", "mask", "filter", "marker", "marker-start", "marker-mid", "marker-end"};

// Embedded documents are read at most this deep; each one is at least two
// levels of the chain (the element that embeds it and its root), so a deeper
// nesting is over the limit anyway.
constexpr int MAX_EMBEDDING = static_cast<int>(MAX_RENDER_DEPTH);

bool is_referencing_property(std::string_view name) {
    return std::find(REFERENCING_PROPERTIES.begin(), REFERENCING_PROPERTIES.end(), name) !=
           REFERENCING_PROPERTIES.end();
}

bool starts_with_ascii_ci(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && text::ascii_lower(s.substr(0, prefix.size())) == prefix;
}

// Gradients are resolved without recursion and draw no elements: references to
// and from them add nothing to the chain.
bool is_gradient(const Node& node) {
    return node.local_name == "linearGradient" || node.local_name == "radialGradient";
}

// The targets of every url() in a CSS value: what stands between the
// parentheses, without the quotes.
template <typename F>
void for_each_url(std::string_view value, F&& found) {
    std::size_t pos = 0;
    while ((pos = value.find("url(", pos)) != std::string_view::npos) {
        std::size_t i = pos + 4;
        while (i < value.size() && text::is_white_space(static_cast<unsigned char>(value[i]))) {
            ++i;
        }
        std::size_t end = 0;
        std::string_view target;
        if (i < value.size() && (value[i] == '"' || value[i] == '\'')) {
            end = value.find(value[i], i + 1);
            if (end == std::string_view::npos) {
                end = value.size();
            }
            target = value.substr(i + 1, end - i - 1);
        } else {
            end = value.find(')', i);
            if (end == std::string_view::npos) {
                end = value.size();
            }
            target = text::trim(value.substr(i, end - i));
        }
        found(target);
        pos = end;
    }
}

// Calls found(property, value) for each "property: value" of a declaration
// list, as in a style attribute or a CSS block.
template <typename F>
void for_each_declaration(std::string_view block, F&& found) {
    std::size_t start = 0;
    while (start <= block.size()) {
        std::size_t end = block.find(';', start);
        if (end == std::string_view::npos) {
            end = block.size();
        }
        const std::string_view declaration = block.substr(start, end - start);
        if (const std::size_t colon = declaration.find(':'); colon != std::string_view::npos) {
            found(text::ascii_lower(text::trim(declaration.substr(0, colon))), declaration.substr(colon + 1));
        }
        start = end + 1;
    }
}

// ---- data URLs

void percent_decode(std::string_view in, std::string& out, std::size_t limit) {
    for (std::size_t i = 0; i < in.size() && out.size() < limit; ++i) {
        if (in[i] == '%' && i + 2 < in.size() && numbers::hex_digit_value(in[i + 1]) >= 0 &&
            numbers::hex_digit_value(in[i + 2]) >= 0) {
            out.push_back(static_cast<char>(numbers::hex_digit_value(in[i + 1]) * 16 +
                                            numbers::hex_digit_value(in[i + 2])));
            i += 2;
        } else {
            out.push_back(in[i]);
        }
    }
}

int base64_value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+' || c == '-') return 62;
    if (c == '/' || c == '_') return 63;
    return -1;
}

// Lenient on purpose: whatever a stricter decoder would accept reads the same.
void base64_decode(std::string_view in, std::string& out, std::size_t limit) {
    std::uint32_t bits = 0;
    int count = 0;
    for (const char c : in) {
        if (c == '=' || out.size() >= limit) {
            break;
        }
        const int v = base64_value(c);
        if (v < 0) {
            continue;
        }
        bits = (bits << 6) | static_cast<std::uint32_t>(v);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out.push_back(static_cast<char>((bits >> count) & 0xff));
        }
    }
}

// The first `limit` bytes a data URL holds ("data:" already checked); the
// fragment after "#" is no part of them.
std::string decode_data_url(std::string_view url, std::size_t limit) {
    url = url.substr(0, url.find('#'));
    const std::size_t comma = url.find(',');
    std::string out;
    if (comma == std::string_view::npos) {
        return out;
    }
    const std::string header = text::ascii_lower(url.substr(5, comma - 5));
    const std::string_view payload = url.substr(comma + 1);
    if (text::trim(header).ends_with(";base64")) {
        std::string unescaped;
        percent_decode(payload, unescaped, std::numeric_limits<std::size_t>::max());
        base64_decode(unescaped, out, limit);
    } else {
        percent_decode(payload, out, limit);
    }
    return out;
}

// Pictures the library decodes without reading any further document.
bool is_raster_image(std::string_view head) {
    constexpr std::array<std::string_view, 8> MAGIC = {
        std::string_view("\x89PNG", 4), "\xff\xd8\xff", "GIF8", "BM", std::string_view("II*\0", 4),
        std::string_view("MM\0*", 4),   std::string_view("\0\0\1\0", 4), "RIFF"};
    return std::any_of(MAGIC.begin(), MAGIC.end(), [&](std::string_view m) { return head.starts_with(m); });
}

// ---- CSS: which elements a rule may apply to

// The keys an element may be selected by; the subject of a selector names one
// of them, or "*" for any element. Case is ignored, which only adds matches.
std::string type_key(std::string_view name) { return "t:" + text::ascii_lower(name); }
std::string class_key(std::string_view name) { return "." + text::ascii_lower(name); }
std::string id_key(std::string_view name) { return "#" + text::ascii_lower(name); }

bool is_ident_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           static_cast<unsigned char>(c) >= 0x80;
}

// The key of the last compound of one selector: its id, else its first class,
// else its type, else "*". Anything unusual gives "*", which matches all.
std::string subject_key(std::string_view selector) {
    selector = text::trim(selector);
    if (selector.find('\\') != std::string_view::npos) {
        return "*";
    }
    // Back from the end to the last combinator outside brackets and parentheses.
    int depth = 0;
    std::size_t start = 0;
    for (std::size_t i = selector.size(); i > 0; --i) {
        const char c = selector[i - 1];
        if (c == ')' || c == ']') {
            ++depth;
        } else if (c == '(' || c == '[') {
            --depth;
        } else if (depth == 0 && (c == '>' || c == '+' || c == '~' || c == ' ' || c == '\t' || c == '\n' ||
                                  c == '\r' || c == '\f')) {
            start = i;
            break;
        }
    }
    const std::string_view compound = selector.substr(start);
    std::optional<std::string> id;
    std::optional<std::string> first_class;
    std::string type;
    depth = 0;
    for (std::size_t i = 0; i < compound.size(); ++i) {
        const char c = compound[i];
        if (c == '(' || c == '[') {
            ++depth;
            continue;
        }
        if (c == ')' || c == ']') {
            --depth;
            continue;
        }
        if (depth != 0) {
            continue;
        }
        if (c == '#' || c == '.') {
            std::size_t end = i + 1;
            while (end < compound.size() && is_ident_char(compound[end])) {
                ++end;
            }
            const std::string_view name = compound.substr(i + 1, end - i - 1);
            if (c == '#' && !id) {
                id = std::string(name);
            } else if (c == '.' && !first_class) {
                first_class = std::string(name);
            }
            i = end - 1;
        } else if (i == 0 || (type.empty() && compound[i - 1] == '|')) {
            std::size_t end = i;
            while (end < compound.size() && is_ident_char(compound[end])) {
                ++end;
            }
            if (end > i && (end >= compound.size() || compound[end] != '|')) {
                type = std::string(compound.substr(i, end - i));
            }
        }
    }
    if (id) {
        return id_key(*id);
    }
    if (first_class) {
        return class_key(*first_class);
    }
    return type.empty() ? "*" : type_key(type);
}

// Rules of a style sheet: rule(subject keys, declaration block) for each
// qualified rule, inside @media and @supports too (entered, not recursed into,
// so no nesting runs the stack out); imported(url) for each @import.
template <typename Rule, typename Import>
void for_each_rule(std::string_view css, Rule&& rule, Import&& imported) {
    std::size_t i = 0;
    std::size_t prelude_start = 0;
    auto skip_comment_or_string = [&](std::size_t& at) {
        if (css.substr(at, 2) == "/*") {
            const std::size_t end = css.find("*/", at + 2);
            at = end == std::string_view::npos ? css.size() : end + 2;
            return true;
        }
        if (css[at] == '"' || css[at] == '\'') {
            const std::size_t end = css.find(css[at], at + 1);
            at = end == std::string_view::npos ? css.size() : end + 1;
            return true;
        }
        return false;
    };
    // The end of the block whose "{" is at `open`.
    auto block_end = [&](std::size_t open) {
        int depth = 0;
        std::size_t at = open;
        while (at < css.size()) {
            if (skip_comment_or_string(at)) {
                continue;
            }
            if (css[at] == '{') {
                ++depth;
            } else if (css[at] == '}' && --depth == 0) {
                return at;
            }
            ++at;
        }
        return css.size();
    };
    while (i < css.size()) {
        if (skip_comment_or_string(i)) {
            continue;
        }
        const char c = css[i];
        if (c == ';' || c == '}') {
            const std::string_view prelude = text::trim(css.substr(prelude_start, i - prelude_start));
            if (starts_with_ascii_ci(prelude, "@import")) {
                std::string_view target = text::trim(prelude.substr(7));
                if (target.starts_with("url(")) {
                    for_each_url(target, imported);
                } else if (!target.empty() && (target[0] == '"' || target[0] == '\'')) {
                    const std::size_t close = target.find(target[0], 1);
                    imported(target.substr(1, close == std::string_view::npos ? target.size() - 1 : close - 1));
                }
            }
            prelude_start = ++i;
            continue;
        }
        if (c == '{') {
            const std::string_view prelude = text::trim(css.substr(prelude_start, i - prelude_start));
            if (starts_with_ascii_ci(prelude, "@media") || starts_with_ascii_ci(prelude, "@supports")) {
                prelude_start = ++i;  // its rules follow; its "}" ends nothing we keep
                continue;
            }
            const std::size_t end = block_end(i);
            if (!prelude.starts_with("@")) {
                std::vector<std::string> keys;
                int depth = 0;
                std::size_t from = 0;
                for (std::size_t k = 0; k <= prelude.size(); ++k) {
                    const char p = k < prelude.size() ? prelude[k] : ',';
                    if (p == '(' || p == '[') ++depth;
                    if (p == ')' || p == ']') --depth;
                    if (p == ',' && depth <= 0) {
                        keys.push_back(subject_key(prelude.substr(from, k - from)));
                        from = k + 1;
                    }
                }
                rule(keys, css.substr(i + 1, end > i ? end - i - 1 : 0));
            }
            i = end + 1;
            prelude_start = i;
            continue;
        }
        ++i;
    }
}

// ---- the graph of what the library walks

class DepthCounter {
public:
    // Embedded documents may take twice the text and a floor, all levels together.
    explicit DepthCounter(std::size_t text_size)
        : limit_(static_cast<std::size_t>(2 * static_cast<double>(text_size)) + EXPANSION_FLOOR), budget_(limit_) {}

    Result<std::size_t> depth(const Document& doc, std::size_t cap, int embedding) {
        Graph graph(doc.nodes.size());
        ids_.clear();
        for (std::size_t i = 0; i < doc.nodes.size(); ++i) {
            const Node& node = doc.nodes[i];
            if (!node.is_element()) {
                continue;
            }
            graph.weight[i] = 1;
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
                std::string css;
                for (const std::size_t child : node.children) {
                    css.append(doc.nodes[child].text);
                }
                TRY(style_sheet(doc, css, graph, keys, cap, embedding, 0));
            }
        }
        if (!keys.empty()) {
            for (std::size_t i = 0; i < doc.nodes.size(); ++i) {
                if (doc.nodes[i].is_element()) {
                    select(doc.nodes[i], i, graph, keys);
                }
            }
        }
        return std::min(graph.longest_from(doc.root), cap + 1);
    }

private:
    // Elements of one document plus a node per CSS subject key; an edge for
    // every child and every reference the library may follow.
    struct Graph {
        explicit Graph(std::size_t nodes) : weight(nodes, 0), extra(nodes, 0) {}

        std::size_t add_node() {
            weight.push_back(0);
            extra.push_back(0);
            return weight.size() - 1;
        }
        void edge(std::size_t from, std::size_t to) {
            from_.push_back(static_cast<std::uint32_t>(from));
            to_.push_back(static_cast<std::uint32_t>(to));
        }

        // The most elements on one path from `start`. The members of a cycle
        // all count: the library stops where a chain comes back to itself,
        // which this need not know to stay an upper bound.
        std::size_t longest_from(std::size_t start);

        std::vector<std::uint8_t> weight;  // 1 for an element
        std::vector<std::size_t> extra;    // the deepest document embedded here

    private:
        std::vector<std::uint32_t> from_;
        std::vector<std::uint32_t> to_;
    };

    Status element_references(const Document& doc, std::size_t index, Graph& graph, std::size_t cap,
                              int embedding) {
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
                Status status;
                for_each_declaration(a.value, [&](const std::string& property, std::string_view value) {
                    if (status && is_referencing_property(property)) {
                        for_each_url(value, [&](std::string_view url) {
                            if (status) {
                                status = reference(doc, index, url, graph, cap, embedding);
                            }
                        });
                    }
                });
                TRY(status);
            } else if (is_referencing_property(name)) {
                Status status;
                for_each_url(a.value, [&](std::string_view url) {
                    if (status) {
                        status = reference(doc, index, url, graph, cap, embedding);
                    }
                });
                TRY(status);
            }
        }
        return {};
    }

    Status style_sheet(const Document& doc, std::string_view css, Graph& graph,
                       std::unordered_map<std::string, std::uint32_t>& keys, std::size_t cap, int embedding,
                       int imports) {
        Status status;
        // One node per rule between the keys it selects by and what it references,
        // so many selectors and many references add up instead of multiplying.
        auto rule = [&](const std::vector<std::string>& subjects, std::string_view block) {
            std::optional<std::size_t> node;
            for_each_declaration(block, [&](const std::string& property, std::string_view value) {
                if (!status || !is_referencing_property(property)) {
                    return;
                }
                for_each_url(value, [&](std::string_view url) {
                    if (!node) {
                        node = graph.add_node();
                    }
                    if (status) {
                        status = reference(doc, *node, url, graph, cap, embedding);
                    }
                });
            });
            if (!node) {
                return;
            }
            for (const std::string& key : subjects) {
                auto [found, added] = keys.try_emplace(key, 0);
                if (added) {
                    found->second = static_cast<std::uint32_t>(graph.add_node());
                }
                graph.edge(found->second, *node);
            }
        };
        auto imported = [&](std::string_view url) {
            if (!status || !starts_with_ascii_ci(text::trim(url), "data:") || imports >= MAX_EMBEDDING) {
                return;
            }
            auto decoded = take_budget(decode_data_url(text::trim(url), std::numeric_limits<std::size_t>::max()));
            if (!decoded) {
                status = Err{decoded.error()};
                return;
            }
            status = style_sheet(doc, *decoded, graph, keys, cap, embedding, imports + 1);
        };
        for_each_rule(css, rule, imported);
        return status;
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
    Status reference(const Document& doc, std::size_t from, std::string_view target, Graph& graph,
                     std::size_t cap, int embedding) {
        if (target.starts_with("#")) {
            if (const auto found = ids_.find(target.substr(1)); found != ids_.end()) {
                if (!is_gradient(doc.nodes[found->second])) {
                    graph.edge(from, found->second);
                }
            }
            return {};
        }
        if (!starts_with_ascii_ci(target, "data:")) {
            return {};  // other documents are never loaded: drawings are read without a base
        }
        TRY_ASSIGN(const std::size_t depth, embedded(target, cap, embedding));
        graph.extra[from] = std::max(graph.extra[from], depth);
        return {};
    }

    // How deep the document in a data URL goes: 0 for a picture, its own depth
    // for a drawing. A text that is neither cannot be vouched for.
    Result<std::size_t> embedded(std::string_view url, std::size_t cap, int embedding) {
        if (is_raster_image(decode_data_url(url, 16))) {
            return std::size_t{0};
        }
        if (embedding >= MAX_EMBEDDING) {
            return cap + 1;
        }
        TRY_ASSIGN(const std::string decoded, take_budget(decode_data_url(url, std::numeric_limits<std::size_t>::max())));
        auto doc = parse_svg_document(decoded);
        if (!doc) {
            return Err{fmt::format("a document embedded in a data URL cannot be read: {}",
                                   std::string_view(doc.error()).substr(std::string_view("Failed to parse SVG: ").size()))};
        }
        DepthCounter inner(0);
        inner.limit_ = limit_;
        inner.budget_ = budget_;
        auto depth = inner.depth(*doc, cap, embedding + 1);
        budget_ = inner.budget_;
        return depth;
    }

    Result<std::string> take_budget(std::string decoded) {
        if (decoded.size() > budget_) {
            return Err{fmt::format("the documents embedded in data URLs take more than {} bytes", limit_)};
        }
        budget_ -= decoded.size();
        return decoded;
    }

    std::size_t limit_;
    std::size_t budget_;
    std::unordered_map<std::string_view, std::uint32_t> ids_;
};

std::size_t DepthCounter::Graph::longest_from(std::size_t start) {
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
        for (auto it = members_begin; it != stack.end(); ++it) {
            component[*it] = id;
        }
        for (auto it = members_begin; it != stack.end(); ++it) {
            own += weight[*it];
            beyond = std::max(beyond, extra[*it]);
            for (std::uint32_t e = first[*it]; e < first[*it + 1]; ++e) {
                const std::uint32_t c = component[targets[e]];
                if (c != id) {
                    beyond = std::max(beyond, longest[c]);
                }
            }
        }
        longest.push_back(own + beyond);
        stack.erase(members_begin, stack.end());
    }
    return longest[component[start]];
}

// ---- the root's size

// What is wrong with a width or height the library will not take as a size;
// nothing when it is fine or when the library is better placed to say.
std::optional<std::string_view> size_fault(std::string_view written) {
    std::string_view number = text::trim(written);
    for (std::string_view unit : {"px", "pt", "pc", "mm", "cm", "in", "em", "ex", "%"}) {
        if (number.size() > unit.size() && text::ascii_lower(number.substr(number.size() - unit.size())) == unit) {
            number.remove_suffix(unit.size());
            break;
        }
    }
    const std::optional<double> value = numbers::parse_f64(number);
    if (!value) {
        return std::nullopt;
    }
    if (std::isnan(*value)) {
        return "is not a number";
    }
    if (std::isinf(*value)) {
        return "is infinite";
    }
    if (*value < 0) {
        return "is negative";
    }
    return std::nullopt;
}

bool has_usable_view_box(const Node& root) {
    const Attribute* view_box = root.attribute("viewBox");
    if (view_box == nullptr) {
        return false;
    }
    std::vector<double> values;
    std::string_view rest = view_box->value;
    while (!rest.empty()) {
        const std::size_t start = rest.find_first_not_of(" \t\n\r,");
        if (start == std::string_view::npos) {
            break;
        }
        const std::size_t end = std::min(rest.find_first_of(" \t\n\r,", start), rest.size());
        const auto value = numbers::parse_f64(rest.substr(start, end - start), {.sign = true, .words = false});
        if (!value || !std::isfinite(*value)) {
            return false;
        }
        values.push_back(*value);
        rest.remove_prefix(end);
    }
    return values.size() == 4 && values[2] > 0 && values[3] > 0;
}

Status check_root_size(const Node& root) {
    if (has_usable_view_box(root)) {
        return {};
    }
    for (std::string_view side : {"width", "height"}) {
        if (const Attribute* a = root.attribute(side)) {
            if (const auto fault = size_fault(a->value)) {
                return Err{fmt::format("the drawing has no size: its root's {} {} {}", side,
                                       text::debug_quoted(a->value), *fault)};
            }
        }
    }
    return {};
}

}  // namespace

Result<std::size_t> render_depth(std::string_view text, const Document& doc, std::size_t cap) {
    return DepthCounter(text.size()).depth(doc, cap, 0);
}

Status check_for_library(std::string_view text) {
    auto doc = parse_svg_document(text);
    if (!doc) {
        // The reader's description alone: callers put their own head on it.
        return Err{std::string(std::string_view(doc.error()).substr(std::string_view("Failed to parse SVG: ").size()))};
    }
    TRY_ASSIGN(const std::size_t depth, render_depth(text, *doc, MAX_RENDER_DEPTH));
    if (depth > MAX_RENDER_DEPTH) {
        return Err{fmt::format("the drawing nests elements and references more than {} levels deep",
                               MAX_RENDER_DEPTH)};
    }
    return check_root_size(doc->root_element());
}

}  // namespace morvelant::core::svg
