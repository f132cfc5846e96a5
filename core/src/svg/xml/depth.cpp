// How deep the SVG library recurses into a drawing, how many elements it draws
// and what the pictures it decodes take: element nesting and every reference
// it follows, from attributes, style attributes and style sheets read by the
// one CSS reader, URLs read as the library reads them, documents embedded in
// data URLs included.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "svg/css/css.h"
#include "svg/xml/data_url.h"
#include "svg/xml/include.h"
#include "svg/xml/library_check.h"
#include "svg/xml/library_guards.h"
#include "svg/xml/picture.h"
#include "svg/xml/render_graph.h"
#include "util/text.h"

namespace morvelant::core::svg {

namespace {

constexpr std::string_view XLINK = "http://www.w3.org/1999/xlink";

// The properties whose url() names an element the library draws or measures.
constexpr std::array<std::string_view, 9> REFERENCING_PROPERTIES = {
    "fill", "stroke", "clip-path", "mask", "filter", "marker", "marker-start", "marker-mid", "marker-end"};

// The properties that make the library draw an element and what it holds
// into a surface of its own first.
constexpr std::array<std::string_view, 6> LAYER_PROPERTIES = {"opacity",        "filter",    "mask",
                                                              "mix-blend-mode", "clip-path", "isolation"};

// A filter keeps a surface per primitive, and its sources (the graphic, its
// alpha, the background, the paints) besides; a mask its own and its content's.
constexpr std::uint32_t FILTER_SOURCE_LAYERS = 4;
constexpr std::uint32_t MASK_LAYERS = 2;
// The picture loader draws a drawing into a surface and copies it into the picture.
constexpr std::uint64_t DRAWING_PICTURE_COPIES = 2;

// Embedded documents and imported sheets are read at most this deep; each
// embedded document is at least two levels of the chain (the element that
// embeds it and its root), so a deeper nesting is over the limit anyway.
constexpr int MAX_EMBEDDING = static_cast<int>(MAX_RENDER_DEPTH);

template <std::size_t N>
bool is_one_of(const std::array<std::string_view, N>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Gradients are resolved without recursion and draw no elements: references to
// and from them add nothing to the chain.
bool is_gradient(const Node& node) {
    return node.local_name == "linearGradient" || node.local_name == "radialGradient";
}

// Where a chain that comes back to the element stops: a <use> is never drawn
// inside itself, the library does not take up a paint server, clip, mask,
// marker or filter that is in use already, and a filter's image or a <tref>
// leads only where its filter or text is in use. Other elements, such as a
// group that <use> draws, may come round again on a chain.
bool breaks_cycles(const Node& node) {
    constexpr std::array<std::string_view, 10> names = {
        "use",     "clipPath", "filter", "marker",         "mask",
        "pattern", "feImage",  "tref",   "linearGradient", "radialGradient"};
    return is_one_of(names, node.local_name);
}

// The element a property's url() leads to when the library follows it; any
// other it passes over. Empty: any element.
std::string_view referenced_kind(std::string_view property) {
    if (property == "fill" || property == "stroke") return "pattern";  // gradients draw nothing
    if (property == "clip-path") return "clipPath";
    if (property == "mask") return "mask";
    if (property == "filter") return "filter";
    return "marker";
}

// The element an element's href leads to when the library follows it; nothing
// where it follows none.
std::optional<std::string_view> linked_kind(const Node& node) {
    if (node.local_name == "use" || node.local_name == "feImage" || node.local_name == "tref") return "";
    if (node.local_name == "pattern") return "pattern";
    if (node.local_name == "textPath") return "path";
    return std::nullopt;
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

// Where an href leads for the element that has it.
enum class HrefReading {
    Element,           // <use>, patterns, gradients and unknown elements
    Picture,           // <image>: the whole URL is a picture's
    ElementOrPicture,  // <feImage>: an element when the URL has an id, else a picture
};

HrefReading href_reading(const Node& node) {
    if (node.local_name == "image") return HrefReading::Picture;
    if (node.local_name == "feImage") return HrefReading::ElementOrPicture;
    return HrefReading::Element;
}

// What every document of the drawing shares.
struct Shared {
    EmbeddingBudget& budget;
    std::uint64_t picture_pixels = 0;
    std::uint64_t walked = 0;  // steps of the walks through cycles, against CYCLE_WALK_BUDGET
};

class DepthCounter {
public:
    explicit DepthCounter(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

    Result<GraphMeasure> measure(const Document& doc, std::size_t cap, int embedding) {
        doc_ = &doc;
        RenderGraph graph(doc.nodes.size());
        for (std::size_t i = 0; i < doc.nodes.size(); ++i) {
            const Node& node = doc.nodes[i];
            if (!node.is_element()) {
                continue;
            }
            graph.weight[i] = 1;
            graph.layers[i] = own_layers(node);
            // What a <defs> holds is drawn only where it is referenced.
            graph.draws_children[i] = node.local_name != "defs";
            graph.breaks_cycles[i] = breaks_cycles(node);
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
            if (node.is_element()) {
                TRY(element_references(i, graph, cap, embedding));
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
                TRY(style_sheet(css, graph, keys, cap, embedding, 0));
            }
            if (node.type == Node::Type::ProcessingInstruction && node.local_name == "xml-stylesheet") {
                for (const std::string& href : stylesheet_hrefs(node.text)) {
                    TRY(imported_sheet(href, graph, keys, cap, embedding, 0));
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
        if (sheets_make_layers_) {
            // A sheet's rule may give any element a surface of its own.
            for (std::size_t i = 0; i < doc.nodes.size(); ++i) {
                if (doc.nodes[i].is_element()) {
                    graph.layers[i] = std::max<std::uint32_t>(graph.layers[i], 1);
                }
            }
        }
        GraphMeasure work = graph.measure_from(doc.root, shared_->walked);
        work.depth = std::min(work.depth, cap + 1);
        return work;
    }

    const std::vector<SheetDeclaration>& sheet_sizes() const { return sheet_sizes_; }

private:
    static std::uint32_t own_layers(const Node& node) {
        if (node.local_name == "filter") {
            return FILTER_SOURCE_LAYERS + static_cast<std::uint32_t>(node.children.size());
        }
        if (node.local_name == "mask") {
            return MASK_LAYERS;
        }
        for (const Attribute& a : node.attributes) {
            if (!a.namespace_uri.empty()) {
                continue;
            }
            if (is_one_of(LAYER_PROPERTIES, a.local_name)) {
                return 1;
            }
            if (a.local_name == "style") {
                for (const css::Declaration& d : css::parse_declarations(a.value)) {
                    if (is_one_of(LAYER_PROPERTIES, text::ascii_lower(d.name))) {
                        return 1;
                    }
                }
            }
        }
        return 0;
    }

    Status urls(std::size_t from, std::string_view property, const std::vector<std::string>& targets,
                RenderGraph& graph, std::size_t cap, int embedding) {
        for (const std::string& target : targets) {
            TRY(reference(from, element_reference(target), referenced_kind(property), graph, cap, embedding));
        }
        return {};
    }

    Status element_references(std::size_t index, RenderGraph& graph, std::size_t cap, int embedding) {
        const Node& node = doc_->nodes[index];
        for (const Attribute& a : node.attributes) {
            const std::string_view name = a.local_name;
            const bool href = name == "href" && (a.namespace_uri.empty() || a.namespace_uri == XLINK);
            // <image> and <feImage> take a path attribute as their href.
            const bool path = name == "path" && a.namespace_uri.empty() &&
                              (node.local_name == "image" || node.local_name == "feImage");
            if (href || path) {
                TRY(linked(index, a.value, graph, cap, embedding));
            } else if (!a.namespace_uri.empty()) {
                continue;
            } else if (name == "style") {
                for (const css::Declaration& declaration : css::parse_declarations(a.value)) {
                    const std::string property = text::ascii_lower(declaration.name);
                    if (is_one_of(REFERENCING_PROPERTIES, property)) {
                        TRY(urls(index, property, css::url_targets(declaration.value), graph, cap, embedding));
                    }
                }
            } else if (is_one_of(REFERENCING_PROPERTIES, name)) {
                TRY(urls(index, name, css::url_targets(a.value), graph, cap, embedding));
            }
        }
        return {};
    }

    // An href as the element that has it reads it. A link's target is not drawn
    // through it.
    Status linked(std::size_t index, std::string_view value, RenderGraph& graph, std::size_t cap, int embedding) {
        const Node& node = doc_->nodes[index];
        if (node.local_name == "a") {
            return {};
        }
        const HrefReading reading = href_reading(node);
        if (reading != HrefReading::Picture) {
            const ElementReference target = element_reference(value);
            if (target.kind != ElementReference::Kind::None || reading == HrefReading::Element) {
                // Gradients follow their chains of hrefs in a loop.
                if (is_gradient(node) && target.kind == ElementReference::Kind::Internal) {
                    return {};
                }
                const std::optional<std::string_view> kind = linked_kind(node);
                if (!kind && target.kind == ElementReference::Kind::Internal) {
                    return {};
                }
                return reference(index, target, kind.value_or(""), graph, cap, embedding);
            }
        }
        TRY_ASSIGN(const GraphMeasure work, picture(value, cap, embedding));
        add_extra(graph, index, work);
        return {};
    }

    static void add_extra(RenderGraph& graph, std::size_t at, const GraphMeasure& work) {
        GraphMeasure& extra = graph.extra[at];
        extra.depth = std::max(extra.depth, work.depth);
        extra.layers = std::max(extra.layers, work.layers);
        extra.instances = saturated_sum(extra.instances, work.instances);
    }

    Status style_sheet(std::string_view sheet, RenderGraph& graph, std::unordered_map<std::string, std::uint32_t>& keys,
                       std::size_t cap, int embedding, int imports) {
        Status status;
        css::SheetReader reader;
        // One node per rule between the keys it selects by and what it references,
        // so many selectors and many references add up instead of multiplying.
        reader.rule = [&](const std::vector<css::Subject>& subjects, std::vector<css::Declaration>&& declarations) {
            std::optional<std::size_t> node;
            for (const css::Declaration& declaration : declarations) {
                // The library reads names in their case; any case only adds references.
                const std::string name = text::ascii_lower(declaration.name);
                note_declaration(name, declaration, sheet);
                if (!status || !is_one_of(REFERENCING_PROPERTIES, name)) {
                    continue;
                }
                const std::vector<std::string> targets = css::url_targets(declaration.value);
                if (targets.empty()) {
                    continue;
                }
                if (!node) {
                    node = graph.add_node();
                }
                status = urls(*node, name, targets, graph, cap, embedding);
            }
            if (!node) {
                return;
            }
            for (const css::Subject& subject : subjects) {
                auto [found, added] = keys.try_emplace(subject_key(subject), 0);
                if (added) {
                    found->second = static_cast<std::uint32_t>(graph.add_node());
                }
                graph.reference(found->second, *node);
            }
        };
        reader.import = [&](const std::string& url) {
            if (status) {
                status = imported_sheet(url, graph, keys, cap, embedding, imports + 1);
            }
        };
        css::read_style_sheet(sheet, reader);
        return status;
    }

    // What a sheet's declaration tells beyond references: whether elements may
    // draw into surfaces of their own, and the root's size.
    void note_declaration(const std::string& name, const css::Declaration& declaration, std::string_view sheet) {
        if (is_one_of(LAYER_PROPERTIES, name)) {
            sheets_make_layers_ = true;
        }
        if (name == "width" || name == "height" || name == "font-size") {
            const ByteRange value = declaration.value_range;
            sheet_sizes_.push_back(
                SheetDeclaration{name, std::string(sheet.substr(value.start, value.end - value.start))});
        }
    }

    // A sheet in a data URL; other files are never loaded (the library reads
    // drawings without a base).
    Status imported_sheet(std::string_view url, RenderGraph& graph,
                          std::unordered_map<std::string, std::uint32_t>& keys, std::size_t cap, int embedding,
                          int imports) {
        if (imports >= MAX_EMBEDDING) {
            return {};
        }
        std::optional<std::string> bytes = data_url_bytes(url, std::numeric_limits<std::size_t>::max());
        if (!bytes) {
            return {};
        }
        TRY_ASSIGN(const std::string decoded, shared_->budget.take(std::move(*bytes)));
        return style_sheet(decoded, graph, keys, cap, embedding, imports);
    }

    // An element's keys lead to the rules that may select it.
    static void select(const Node& node, std::size_t index, RenderGraph& graph,
                       const std::unordered_map<std::string, std::uint32_t>& keys) {
        auto link = [&](const std::string& key) {
            if (const auto found = keys.find(key); found != keys.end()) {
                graph.reference(index, found->second);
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

    // A reference from graph node `from`: an element of this document, or one
    // of a document in a data URL. `kind`: the only element the reference
    // leads to, or empty for any.
    Status reference(std::size_t from, const ElementReference& target, std::string_view kind, RenderGraph& graph,
                     std::size_t cap, int embedding) {
        switch (target.kind) {
        case ElementReference::Kind::None: return {};
        case ElementReference::Kind::Internal:
            if (const auto found = ids_.find(target.id); found != ids_.end()) {
                const Node& element = doc_->nodes[found->second];
                if (!is_gradient(element) && (kind.empty() || element.local_name == kind)) {
                    graph.reference(from, found->second);
                }
            }
            return {};
        case ElementReference::Kind::Document: break;
        }
        TRY_ASSIGN(const GraphMeasure work, document(target.url, cap, embedding));
        add_extra(graph, from, work);
        return {};
    }

    // A document an element is drawn from, loaded once for each URL: its own
    // measures (every element of it may be drawn).
    Result<GraphMeasure> document(const std::string& url, std::size_t cap, int embedding) {
        if (const auto known = documents_.find(url); known != documents_.end()) {
            return known->second;
        }
        GraphMeasure work;
        const std::optional<std::string> head = data_url_bytes(url, 16);
        // A picture is no document: the library cannot read it as one.
        if (head && !is_raster_image(*head)) {
            if (embedding >= MAX_EMBEDDING) {
                return GraphMeasure{cap + 1, 1, 0};
            }
            TRY_ASSIGN(const Document doc, embedded_document(url, embedding));
            TRY_ASSIGN(work, DepthCounter(shared_).measure(doc, cap, embedding + 1));
        }
        documents_.emplace(url, work);
        return work;
    }

    // A picture that <image> or <feImage> loads, once for each URL: its
    // pixels, and for a drawing its own measures and the pixels it is drawn
    // into, each surface of the most it keeps at once counted.
    Result<GraphMeasure> picture(std::string_view href, std::size_t cap, int embedding) {
        if (!is_data_url(href)) {
            return GraphMeasure{};
        }
        const std::string url = library_url(href);
        if (const auto known = pictures_.find(url); known != pictures_.end()) {
            return known->second;  // drawn from the picture decoded before
        }
        std::optional<std::string> head = data_url_bytes(url, PICTURE_HEAD_BYTES);
        GraphMeasure work;
        if (!head) {
            // The library loads nothing from it.
        } else if (is_raster_image(head->substr(0, 16))) {
            TRY(raster_picture(url, std::move(*head)));
            work = GraphMeasure{0, 1, 0};
        } else if (embedding >= MAX_EMBEDDING) {
            work = GraphMeasure{cap + 1, 1, 0};
        } else {
            TRY_ASSIGN(work, drawing_picture(url, cap, embedding));
        }
        pictures_.emplace(url, GraphMeasure{work.depth, 1, 0});
        return work;
    }

    Result<GraphMeasure> drawing_picture(const std::string& url, std::size_t cap, int embedding) {
        TRY_ASSIGN(const Document doc, embedded_document(url, embedding));
        DepthCounter inner(shared_);
        TRY_ASSIGN(const GraphMeasure work, inner.measure(doc, cap, embedding + 1));
        const std::optional<PictureSize> size = drawing_picture_size(doc.root_element(), inner.sheet_sizes());
        if (!size) {
            return Err{std::string(
                "the drawing embeds an SVG picture whose root has no width, height or viewBox: the picture loader "
                "draws it at the size of what it draws, which cannot be known before the SVG library draws it")};
        }
        const std::uint64_t surfaces = saturated_sum(DRAWING_PICTURE_COPIES, work.layers);
        const std::uint64_t pixels = size->width * size->height;
        const std::uint64_t bytes =
            pixels > MAX_PICTURE_BYTES || surfaces > MAX_PICTURE_BYTES ? MAX_PICTURE_BYTES + 1 : pixels * surfaces * 4;
        if (bytes > MAX_PICTURE_BYTES) {
            return Err{fmt::format(
                "the drawing embeds an SVG picture of {} by {} pixels, drawn through {} surfaces of that size; a "
                "drawing's pictures may take {} MiB",
                size->width, size->height, surfaces, MAX_PICTURE_BYTES >> 20)};
        }
        // Counted as pictures whose decoded copies take 8 bytes a pixel.
        shared_->picture_pixels = saturated_sum(
            shared_->picture_pixels, (bytes + DECODED_PICTURE_BYTES_PER_PIXEL - 1) / DECODED_PICTURE_BYTES_PER_PIXEL);
        return GraphMeasure{work.depth, saturated_sum(work.instances, 1), work.layers};
    }

    // The pixels of a decoded picture, read from its header.
    Status raster_picture(const std::string& url, std::string bytes) {
        if (bytes.starts_with(std::string_view("II*\0", 4)) || bytes.starts_with(std::string_view("MM\0*", 4)) ||
            bytes.starts_with(std::string_view("\0\0\1\0", 4))) {
            return Err{
                "the drawing embeds a TIFF or icon picture, whose size cannot be read before the SVG library "
                "decodes it"};
        }
        if (bytes.starts_with("RIFF") && bytes.substr(8, 4) != "WEBP") {
            return Err{
                "the drawing embeds a RIFF picture that is not WebP (an animated cursor, say), whose size cannot be "
                "read before the SVG library decodes it"};
        }
        std::optional<std::uint64_t> pixels;
        // GIF and WebP frames are counted over the whole file; a JPEG's frame
        // header may lie past the head.
        if (!bytes.starts_with("GIF8") && !bytes.starts_with("RIFF")) {
            pixels = picture_pixels(bytes);
        }
        if (!pixels && bytes.size() >= PICTURE_HEAD_BYTES) {
            bytes = data_url_bytes(url, std::numeric_limits<std::size_t>::max()).value_or(std::string());
        }
        if (!pixels) {
            pixels = picture_pixels(bytes);
        }
        // Without a size the library cannot decode it either.
        shared_->picture_pixels = saturated_sum(shared_->picture_pixels, pixels.value_or(0));
        return {};
    }

    // The document in a data URL as the library builds it, checked for what
    // the library aborts on.
    Result<Document> embedded_document(const std::string& url, int embedding) {
        TRY_ASSIGN(std::string decoded,
                   shared_->budget.take(data_url_bytes(url, std::numeric_limits<std::size_t>::max()).value()));
        // The library inflates a compressed drawing: its text counts in full.
        bool over = false;
        if (auto inflated = gunzip(decoded, shared_->budget.left(), over)) {
            TRY_ASSIGN(decoded, shared_->budget.take(std::move(*inflated)));
        } else if (over) {
            return shared_->budget.over();
        }
        const std::string& text = texts_.emplace_back(std::move(decoded));
        auto parsed = parse_svg_document(std::string_view(text));
        if (!parsed) {
            return Err{
                fmt::format("a document embedded in a data URL cannot be read: {}",
                            std::string_view(parsed.error()).substr(std::string_view("Failed to parse SVG: ").size()))};
        }
        TRY_ASSIGN(Document doc, library_document(std::move(parsed).value(), shared_->budget, embedding + 1));
        TRY(check_library_aborts(doc, Canvas::Unknown));
        TRY_ASSIGN(const auto clamps, octave_clamps(doc));
        if (!clamps.empty()) {
            return Err{
                fmt::format("a document embedded in a data URL asks for more than {} octaves of noise", MAX_OCTAVES)};
        }
        return doc;
    }

    std::shared_ptr<Shared> shared_;
    const Document* doc_ = nullptr;
    std::unordered_map<std::string_view, std::uint32_t> ids_;
    // The library keeps, per document, one picture and one document per URL.
    std::unordered_map<std::string, GraphMeasure> pictures_;
    std::unordered_map<std::string, GraphMeasure> documents_;
    std::deque<std::string> texts_;  // of the documents read, which their nodes view
    std::vector<SheetDeclaration> sheet_sizes_;
    bool sheets_make_layers_ = false;
};

}  // namespace

std::size_t embedding_budget(std::size_t text_size) {
    // Embedded documents may take twice the text and a floor, all levels together.
    return static_cast<std::size_t>(2 * static_cast<double>(text_size)) + EXPANSION_FLOOR;
}

Result<RenderWork> render_work(const Document& doc, EmbeddingBudget& budget, std::size_t cap) {
    auto shared = std::make_shared<Shared>(Shared{budget});
    TRY_ASSIGN(const GraphMeasure work, DepthCounter(shared).measure(doc, cap, 0));
    return RenderWork{work.depth, work.instances, shared->picture_pixels, shared->walked};
}

Result<RenderWork> render_work(std::string_view text, const Document& doc, std::size_t cap) {
    EmbeddingBudget budget(embedding_budget(text.size()));
    return render_work(doc, budget, cap);
}

Result<std::size_t> render_depth(std::string_view text, const Document& doc, std::size_t cap) {
    TRY_ASSIGN(const RenderWork work, render_work(text, doc, cap));
    return work.depth;
}

}  // namespace morvelant::core::svg
