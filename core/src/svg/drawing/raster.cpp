// The drawing calls a face's text goes through, each a request to a drawing
// process: a tree's own, or one for the call alone.

#include "svg/drawing/raster.h"

#include "svg/drawing/connection.h"
#include "svg/drawing/refusal.h"

namespace morvelant::core::svg {

using namespace drawing;

namespace {

// Whether the library lays out text for the text: it loads the fonts then.
bool has_text_elements(std::string_view text) {
    // A bare substring search, so "<textPath" or a "<text" inside an XML comment counts too; such
    // a match costs only the loading of fonts.
    return text.find("<text") != std::string_view::npos || text.find("<tspan") != std::string_view::npos;
}

// A drawing process that was let go healthy may have ended by itself in the
// meantime (it waits for its next caller only a while), or been ended to free
// the face's memory: its first request then goes once more to a new one.
bool worth_a_new_process(const Connection& connection, const std::string& error) {
    // Both conditions matter: the same words from a process that was not reused are a real
    // failure. The match is by prefix because describe_end appends the signal, as in " (signal
    // 9)", to ENDED_FROM_OUTSIDE.
    return connection.reused() && (error.starts_with(ENDED_BY_ITSELF) || error.starts_with(ENDED_FROM_OUTSIDE));
}

// The connection travels with the reply so that parse can keep the process that holds the tree;
// call_alone lets it go on return.
struct Answered {
    Connection connection;
    ReplyMessage reply;
};

// A connection and its first request's reply, all within the call's deadline.
Result<Answered> open_and_call(bool fonts, const Request& request, const Deadline& deadline) {
    // At most two rounds: the first may take a process that was let go earlier, the second asks
    // for a new one, and any failure there returns. Both spend the same deadline, so a retry gains
    // no extra time.
    for (bool reuse = true;; reuse = false) {
        TRY_ASSIGN(Connection connection, Connection::open(fonts, deadline, reuse));
        // The request is passed as const and not moved, since a second round has to send it again
        // whole.
        auto reply = connection.call(request, deadline);
        if (reply.ok()) return Answered{std::move(connection), std::move(reply).value()};
        if (!reuse || !worth_a_new_process(connection, reply.error())) return Err{std::move(reply).error()};
    }
}

// A call that needs no tree: a drawing process of its own for the call.
template <typename T>
Result<T> call_alone(Request request, bool fonts) {
    // Taken before the connection is opened, so that getting a process counts against the limit as
    // well.
    const Deadline deadline = Deadline::from_now(current_drawing_limits());
    TRY_ASSIGN(Answered answered, open_and_call(fonts, request, deadline));
    // T must be the body type that answers the request's op: std::get throws
    // std::bad_variant_access on any other.
    return std::get<T>(std::move(answered.reply.body));
}

}  // namespace

// The facts come with the parse reply and stay here, so the sizes are read without a request, even
// after the process has gone.
struct RenderTree::Impl {
    Connection connection;
    TreeFacts facts;
};

// The friend through which the free functions below reach the private impl_. It gives a mutable
// connection from a const tree, so even const calls on a tree use shared state and need the
// one-thread rule.
struct RenderTreeAccess {
    static Connection& connection(const RenderTree& tree) { return tree.impl_->connection; }
};

namespace {

// A request on the tree's drawing process; its reply's body.
template <typename T>
Result<T> call_on(const RenderTree& tree, Request request) {
    const Deadline deadline = Deadline::from_now(current_drawing_limits());
    // No retry here, unlike open_and_call: the parsed tree lives in this one process, and a new
    // one would not have it.
    TRY_ASSIGN(ReplyMessage reply, RenderTreeAccess::connection(tree).call(std::move(request), deadline));
    return std::get<T>(std::move(reply.body));
}

Result<RenderTree> parse(std::string_view text, bool fonts) {
    const Deadline deadline = Deadline::from_now(current_drawing_limits());
    const Request request{Op::Parse, 0, ParseRequest{fonts, std::string(text)}};
    // Fonts are asked of the process only when the caller allows them and the text has text
    // elements; the request itself carries the caller's flag unchanged.
    TRY_ASSIGN(Answered answered, open_and_call(fonts && has_text_elements(text), request, deadline));
    // Two layers of failure: a process that failed has returned above, while this inner result is
    // the library's own verdict on the text.
    auto& parsed = std::get<Result<TreeFacts>>(answered.reply.body);
    if (!parsed.ok()) return Err{std::move(parsed).error()};
    // Moving the connection into the tree is what ties the drawing process to the tree's lifetime.
    return RenderTree(std::make_unique<RenderTree::Impl>(RenderTree::Impl{std::move(answered.connection), *parsed}));
}

std::optional<Rect> bounds(const RenderTree& tree, Op op, std::string_view id) {
    auto box = call_on<std::optional<Rect>>(tree, Request{op, 0, NodeRequest{std::string(id)}});
    // A failed call and a node without a box both come out as nullopt; failure() tells them apart
    // when the process is gone.
    return box.ok() ? *box : std::nullopt;
}

}  // namespace

RenderTree::RenderTree(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
RenderTree::RenderTree(RenderTree&&) noexcept = default;
RenderTree& RenderTree::operator=(RenderTree&&) noexcept = default;
// Defined here, as the moves are, because destroying the unique_ptr needs Impl complete, and the
// header only declares it.
RenderTree::~RenderTree() = default;

// A moved-from tree has a null impl_, so neither this nor the other members may be called on it.
float RenderTree::width() const { return impl_->facts.width; }
float RenderTree::height() const { return impl_->facts.height; }
std::uint64_t RenderTree::picture_pixels() const { return impl_->facts.picture_pixels; }
std::optional<std::string> RenderTree::failure() const { return impl_->connection.failure(); }

bool RenderTree::has_node(std::string_view id) const {
    auto has = call_on<bool>(*this, Request{Op::HasNode, 0, NodeRequest{std::string(id)}});
    return has.ok() && *has;
}

std::optional<Rect> RenderTree::logical_bounds(std::string_view id) const { return bounds(*this, Op::LogicalBounds, id); }
std::optional<Rect> RenderTree::layer_bounds(std::string_view id) const { return bounds(*this, Op::LayerBounds, id); }

Result<RenderTree> parse_svg(std::string_view text) { return parse(text, true); }
Result<RenderTree> parse_svg_without_fonts(std::string_view text) { return parse(text, false); }

void start_drawing_service() { ServiceLink::get().start(); }

// The qualifier is needed: with the using directive above, an unqualified call would be ambiguous
// between this function and the one in drawing.
void keep_standard_descriptors() { drawing::keep_standard_descriptors(); }

Result<Pixmap> rasterize_fit(std::string_view text, std::uint32_t box_width, std::uint32_t box_height,
                             Threads threads) {
    TRY_ASSIGN(Result<Pixmap> drawn,
               call_alone<Result<Pixmap>>(Request{Op::Fit, 0, FitRequest{std::string(text), box_width, box_height, threads}},
                                          has_text_elements(text)));
    return drawn;
}

Result<std::vector<std::optional<Pixmap>>> rasterize_layers(std::span<const std::optional<std::string>> layers,
                                                            std::uint32_t box_width, std::uint32_t box_height,
                                                            Threads threads) {
    bool fonts = false;
    // One present layer with text is enough to ask for fonts, as all layers go to the same process
    // in one request.
    for (const auto& layer : layers) fonts = fonts || (layer && has_text_elements(*layer));
    using Layers = Result<std::vector<std::optional<Pixmap>>>;
    TRY_ASSIGN(Layers drawn,
               call_alone<Layers>(Request{Op::Layers, 0,
                                          LayersRequest{{layers.begin(), layers.end()}, box_width, box_height, threads}},
                                  fonts));
    return drawn;
}

Result<DrawnSize> drawn_size(const std::vector<std::optional<std::string>>& layers, std::uint32_t box_width,
                             std::uint32_t box_height) {
    // The empty check must come first, since front() on an empty vector is undefined.
    if (layers.empty() || !layers.front()) {
        return Err{std::string("Cannot measure the drawing: there is no first layer")};
    }
    TRY_ASSIGN(Result<DrawnSize> size,
               call_alone<Result<DrawnSize>>(
                   Request{Op::DrawnSize, 0, DrawnSizeRequest{*layers.front(), box_width, box_height}},
                   has_text_elements(*layers.front())));
    return size;
}

Result<Pixmap> rasterize_element_in_place(const RenderTree& tree, std::string_view id, std::uint32_t box_width,
                                          std::uint32_t box_height, Threads threads) {
    // There is no font choice here, as there is in the calls without a tree: it was made when the
    // tree was parsed.
    TRY_ASSIGN(Result<Pixmap> drawn,
               call_on<Result<Pixmap>>(
                   tree, Request{Op::InPlace, 0, ElementRequest{std::string(id), box_width, box_height, threads}}));
    return drawn;
}

Result<InkCut> rasterize_element_cut(const RenderTree& tree, std::string_view id, std::uint32_t box_width,
                                     std::uint32_t box_height, Threads threads) {
    TRY_ASSIGN(Result<InkCut> cut,
               call_on<Result<InkCut>>(
                   tree, Request{Op::Cut, 0, ElementRequest{std::string(id), box_width, box_height, threads}}));
    return cut;
}

std::vector<Result<Pixmap>> rasterize_elements_in_place(const RenderTree& tree, std::span<const std::string> ids,
                                                        std::uint32_t box_width, std::uint32_t box_height) {
    auto drawn = call_on<std::vector<Result<Pixmap>>>(
        tree, Request{Op::InPlaceMany, 0, ManyRequest{{ids.begin(), ids.end()}, box_width, box_height}});
    // Failures of single groups are inside this list; only a failure of the whole request goes
    // past this line.
    if (drawn.ok()) return std::move(drawn).value();
    std::vector<Result<Pixmap>> failed;
    // Keeps one result per id: with three ids and a dead process, the caller gets the same error
    // three times.
    for (std::size_t i = 0; i < ids.size(); ++i) failed.emplace_back(Err{drawn.error()});
    return failed;
}

Result<CroppedElement> rasterize_element_cropped(const RenderTree& tree, std::string_view id, float scale) {
    TRY_ASSIGN(Result<CroppedElement> cropped,
               call_on<Result<CroppedElement>>(tree, Request{Op::Cropped, 0, CroppedRequest{std::string(id), scale}}));
    return cropped;
}

PictureHold::PictureHold(std::uint64_t bytes) : bytes_(bytes) {
    // Zero bytes send nothing, so an empty hold never touches the service link.
    if (bytes_ > 0) ServiceLink::get().add_pictures(static_cast<std::int64_t>(bytes_));
}

// The total does not change, so nothing is reported; zeroing the source keeps its destructor from
// giving the bytes back a second time.
PictureHold::PictureHold(PictureHold&& other) noexcept : bytes_(other.bytes_) { other.bytes_ = 0; }

PictureHold& PictureHold::operator=(PictureHold&& other) noexcept {
    // Without this check a self-move would give the bytes back and leave the hold at zero.
    if (this != &other) {
        // Only the bytes held so far are given back, as the other's are already counted: a hold of
        // 300 assigned one of 500 takes the total from 800 to 500.
        if (bytes_ > 0) ServiceLink::get().add_pictures(-static_cast<std::int64_t>(bytes_));
        bytes_ = other.bytes_;
        other.bytes_ = 0;
    }
    return *this;
}

PictureHold::~PictureHold() {
    if (bytes_ > 0) ServiceLink::get().add_pictures(-static_cast<std::int64_t>(bytes_));
}

}  // namespace morvelant::core::svg
