/*
 * Turns requests, replies and control messages into bytes and back. Each message's fields are
 * listed once, in a template that runs with Out to write or In to read, so both directions keep
 * the same order. A request's op picks the body to read, for the request and for its reply alike,
 * and a reply is held to the sizes and counts its request gave. Drawn pixels travel as file
 * descriptors beside the bytes, matched to the pixmaps by order alone. Reading ends with a check
 * that no byte or file is left over.
 */
#include "svg/drawing/messages.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "svg/pixmap_sharing.h"
#include "util/text.h"

namespace morvelant::core::svg::drawing {

namespace {

// What a pixmap of a reply may be: at most the box the request gave (a side of
// 0 counts as 1, as the fitted size does), at least 1 by 1 unless it is an
// empty cut. Cropped groups have the library's own size limits only.
struct PixmapBounds {
    std::uint32_t width = MAX_PIXMAP_SIDE;
    std::uint32_t height = MAX_PIXMAP_SIDE;
    bool may_be_empty = false;
};

// A request for 0 by 40 gives a bound of 1 by 40, so the 1 by 40 picture drawn for it is accepted.
PixmapBounds box_bounds(std::uint32_t width, std::uint32_t height, bool may_be_empty = false) {
    return {std::max<std::uint32_t>(width, 1), std::max<std::uint32_t>(height, 1), may_be_empty};
}

// Writes a message's fields.
class Out {
public:
    template <typename T>
        requires std::is_arithmetic_v<T>
    void value(const T& v) {
        // The value goes out as it lies in memory, with no tag or padding. Both ends must
        // therefore agree on the type and place of every field; a changed type changes the format.
        bytes.append(reinterpret_cast<const char*>(&v), sizeof v);
    }
    void value(const Threads& threads) { value(static_cast<std::uint8_t>(threads == Threads::Shared ? 0 : 1)); }
    void value(const Outcome& outcome) { value(static_cast<std::uint8_t>(outcome)); }
    // A text past `longest` goes cut there, at a character's start: the library's
    // words on a face can quote much of it, and the reader takes no more.
    void text(const std::string& words, std::size_t longest) {
        const std::string_view cut = text::cut_at_character(words, longest);
        // The length written is that of the cut text, not of the whole, so the reader finds the
        // next field where it expects it.
        value(static_cast<std::uint64_t>(cut.size()));
        bytes.append(cut);
    }
    template <typename T, typename Each>
    void list(const std::vector<T>& items, std::optional<std::size_t> /*count*/, Each&& each) {
        // The count is ignored on writing. The parameter is there because the shared field
        // templates call list the same way on Out and In.
        value(static_cast<std::uint32_t>(items.size()));
        for (const T& item : items) each(item);
    }
    template <typename T, typename Each>
    void optional(const std::optional<T>& item, Each&& each) {
        value(static_cast<std::uint8_t>(item.has_value()));
        if (item) each(*item);
    }
    template <typename T, typename Each>
    void result(const Result<T>& item, Each&& each) {
        value(static_cast<std::uint8_t>(item.ok()));
        if (item.ok()) {
            each(item.value());
        } else {
            text(item.error(), MAX_ERROR_BYTES);
        }
    }
    void pixmap(const Pixmap& pixmap, const PixmapBounds& /*bounds*/) {
        // A blank pixmap is sent as its size and a 0 byte, with no file; In::pixmap makes it anew.
        // A drawn one adds its descriptor to the list, and the order of that list is all that ties
        // a file to its pixmap.
        value(pixmap.width());
        value(pixmap.height());
        value(static_cast<std::uint8_t>(!pixmap.is_blank()));
        if (!pixmap.is_blank()) {
            const int file = PixmapSharing::file_of(pixmap);
            // A pixmap drawn outside a memory file cannot be handed over.
            sound = sound && file >= 0;
            // A negative descriptor is listed too, but sound is then false and encode drops the
            // whole list.
            files.push_back(file);
        }
    }
    // Writes nothing, and the field templates discard the answer. It mirrors In::real, which fails
    // the message on a NaN or an infinity.
    bool real(float v) { return std::isfinite(v); }

    std::string bytes;
    std::vector<int> files;
    // Once false it stays false, whatever pixmaps follow.
    bool sound = true;
};

template <typename T>
struct IsResult : std::false_type {};
template <typename T>
struct IsResult<Result<T>> : std::true_type {};

// A value to read into; a result reads as failed until read.
template <typename T>
T blank() {
    // In::list appends one of these for each item and then reads into it, so an item must have a
    // value before its bytes are seen.
    if constexpr (IsResult<T>::value) {
        return T(Err{std::string()});
    } else {
        return T{};
    }
}

// Reads a message's fields, with every count and size checked before anything
// is made for it. Past the first fault every read does nothing.
class In {
public:
    // The bytes are viewed, not copied, so they must outlive the reader. The files are taken over,
    // and each is given up only when a drawn pixmap claims it.
    In(std::string_view bytes, std::vector<File> files) : bytes_(bytes), files_(std::move(files)) {}

    template <typename T>
        requires std::is_arithmetic_v<T>
    void value(T& v) {
        // A failed read leaves zero rather than an old value, so code that goes on before checking
        // ok() sees nothing stray.
        if (!take(&v, sizeof v)) v = T{};
    }
    // Read through a byte because a bool object holding anything but 0 or 1 is undefined
    // behaviour. Being no template, this overload is chosen over the arithmetic one for bool.
    void value(bool& v) {
        std::uint8_t byte = 0;
        value(byte);
        if (byte > 1) fail();
        v = byte != 0;
    }
    void value(Threads& threads) {
        std::uint8_t byte = 0;
        value(byte);
        if (byte > 1) fail();
        threads = byte == 0 ? Threads::Shared : Threads::One;
    }
    void value(Outcome& outcome) {
        std::uint8_t byte = 0;
        value(byte);
        // The range check keeps an unknown outcome from reaching callers; an outcome added after
        // Retiring needs this bound moved.
        if (byte > static_cast<std::uint8_t>(Outcome::Retiring)) fail();
        outcome = static_cast<Outcome>(byte);
    }
    void text(std::string& text, std::size_t longest) {
        std::uint64_t size = 0;
        value(size);
        // Compared by subtraction, as at_ + size could wrap: with 10 bytes left, a claimed size of
        // 2^64 - 1 is refused here. The subtraction cannot wrap, since at_ does not pass the end.
        if (!ok_ || size > longest || size > bytes_.size() - at_) {
            fail();
            return;
        }
        text.assign(bytes_.substr(at_, size));
        at_ += size;
    }
    // `count`: the number the request asked for; without one, at most what the
    // bytes left can hold (each item takes at least one byte).
    template <typename T, typename Each>
    void list(std::vector<T>& items, std::optional<std::size_t> count, Each&& each) {
        std::uint32_t size = 0;
        value(size);
        // This must come before reserve: with 20 bytes left and no count given, a claimed
        // 4,000,000,000 items fails instead of asking for the memory.
        if (!ok_ || (count ? size != *count : size > bytes_.size() - at_)) {
            fail();
            return;
        }
        items.clear();
        items.reserve(size);
        for (std::uint32_t i = 0; i < size; ++i) {
            items.push_back(blank<T>());
            each(items.back());
            // Stops at the first bad item, as every later read would fail as well.
            if (!ok_) return;
        }
    }
    template <typename T, typename Each>
    void optional(std::optional<T>& item, Each&& each) {
        // An absent item is left as it is, not cleared, so the optional must start empty. It does:
        // the bodies and list items read into are freshly made.
        bool has = false;
        value(has);
        if (ok_ && has) each(item.emplace());
    }
    template <typename T, typename Each>
    void result(Result<T>& item, Each&& each) {
        bool ok = false;
        value(ok);
        if (!ok_) return;
        if (ok) {
            // Read into a fresh value and then moved in, since the result passed in holds an
            // error. If a field fails on the way the half-read value is still moved in, and
            // whole() is what refuses the message.
            T made{};
            each(made);
            item = std::move(made);
        } else {
            std::string error;
            text(error, MAX_ERROR_BYTES);
            item = Err{std::move(error)};
        }
    }
    // Reads the size and the drawn flag, then checks them before any pixels are made or mapped. In
    // a box of 100 by 50, a width of 101 fails, while 100 by 50 or anything smaller passes.
    void pixmap(Pixmap& pixmap, const PixmapBounds& bounds) {
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        bool drawn = false;
        value(width);
        value(height);
        value(drawn);
        if (!ok_) return;
        // Only 0 by 0 counts as empty; 0 by 5 falls through to the next check and fails.
        if (width == 0 && height == 0 && bounds.may_be_empty && !drawn) {
            pixmap = Pixmap();
            return;
        }
        if (width == 0 || height == 0 || width > bounds.width || height > bounds.height) {
            fail();
            return;
        }
        if (!drawn) {
            auto blank = make_blank_pixmap(width, height);
            if (!blank) return fail();
            pixmap = std::move(blank).value();
            return;
        }
        // Each drawn pixmap uses up one file. More drawn pixmaps than files fails here, more files
        // than drawn pixmaps in whole().
        if (next_file_ >= files_.size()) return fail();
        // release() hands the descriptor over to adopt, so the entry left in files_ no longer owns
        // it.
        auto adopted = PixmapSharing::adopt(files_[next_file_++].release(), width, height);
        if (!adopted) {
            // Kept so that decode_reply can name the cause in place of its general message.
            why_ = adopted.error();
            return fail();
        }
        pixmap = std::move(adopted).value();
    }
    bool real(float v) {
        if (!std::isfinite(v)) fail();
        return ok_;
    }

    void fail() { ok_ = false; }
    bool ok() const { return ok_; }
    // Every byte and every file was read.
    bool whole() const { return ok_ && at_ == bytes_.size() && next_file_ == files_.size(); }
    const std::string& why() const { return why_; }

private:
    bool take(void* into, std::size_t size) {
        // Because at_ does not exceed the size, the subtraction gives the bytes left. A short read
        // fails the whole message and copies no part of the value.
        if (!ok_ || bytes_.size() - at_ < size) {
            ok_ = false;
            return false;
        }
        std::memcpy(into, bytes_.data() + at_, size);
        at_ += size;
        return true;
    }

    std::string_view bytes_;
    std::size_t at_ = 0;
    std::vector<File> files_;
    std::size_t next_file_ = 0;
    bool ok_ = true;
    std::string why_;
};

// ---- Fields: each message once, for both directions ----

template <typename A, typename R>
void rect_fields(A& a, R& rect) {
    // All four numbers are read before any is tested, so the position stays in step with what Out
    // wrote.
    a.value(rect.x);
    a.value(rect.y);
    a.value(rect.width);
    a.value(rect.height);
    (void)(a.real(rect.x) && a.real(rect.y) && a.real(rect.width) && a.real(rect.height));
}

// The order of calls in each branch is the wire format. The body is const when writing and not
// when reading; T drops the const so that both take the same branch. A ReleaseRequest has no
// branch because it has no fields.
template <typename A, typename B>
void request_fields(A& a, B& body) {
    using T = std::remove_const_t<B>;
    if constexpr (std::is_same_v<T, ParseRequest>) {
        a.value(body.fonts);
        a.text(body.text, MAX_REQUEST_BYTES);
    } else if constexpr (std::is_same_v<T, NodeRequest>) {
        a.text(body.id, MAX_REQUEST_BYTES);
    } else if constexpr (std::is_same_v<T, ElementRequest>) {
        a.text(body.id, MAX_REQUEST_BYTES);
        a.value(body.width);
        a.value(body.height);
        a.value(body.threads);
    } else if constexpr (std::is_same_v<T, ManyRequest>) {
        a.list(body.ids, std::nullopt, [&](auto& id) { a.text(id, MAX_REQUEST_BYTES); });
        a.value(body.width);
        a.value(body.height);
    } else if constexpr (std::is_same_v<T, CroppedRequest>) {
        a.text(body.id, MAX_REQUEST_BYTES);
        a.value(body.scale);
    } else if constexpr (std::is_same_v<T, FitRequest>) {
        a.text(body.text, MAX_REQUEST_BYTES);
        a.value(body.width);
        a.value(body.height);
        a.value(body.threads);
    } else if constexpr (std::is_same_v<T, LayersRequest>) {
        a.list(body.layers, std::nullopt,
               [&](auto& layer) { a.optional(layer, [&](auto& text) { a.text(text, MAX_REQUEST_BYTES); }); });
        a.value(body.width);
        a.value(body.height);
        a.value(body.threads);
    } else if constexpr (std::is_same_v<T, DrawnSizeRequest>) {
        a.text(body.text, MAX_REQUEST_BYTES);
        a.value(body.width);
        a.value(body.height);
    }
}

// The body a request's op takes.
std::optional<RequestBody> body_of(Op op) {
    // An op outside these cases ends in nullopt, which decode_request turns into an error.
    switch (op) {
    case Op::Parse: return ParseRequest{};
    case Op::HasNode:
    case Op::LogicalBounds:
    case Op::LayerBounds: return NodeRequest{};
    case Op::InPlace:
    case Op::Cut: return ElementRequest{};
    case Op::InPlaceMany: return ManyRequest{};
    case Op::Cropped: return CroppedRequest{};
    case Op::Fit: return FitRequest{};
    case Op::Layers: return LayersRequest{};
    case Op::DrawnSize: return DrawnSizeRequest{};
    case Op::Release: return ReleaseRequest{};
    }
    return std::nullopt;
}

// The body a reply to the request takes.
ReplyBody reply_body_of(Op op) {
    // The errors are placeholders to read over. The alternative chosen here decides which branch
    // of reply_fields runs, so the kind of a reply follows from the request and not from anything
    // the reply says.
    const auto failed = [] { return Err{std::string()}; };
    switch (op) {
    case Op::Parse: return Result<TreeFacts>(failed());
    case Op::HasNode: return false;
    case Op::LogicalBounds:
    case Op::LayerBounds: return std::optional<Rect>();
    case Op::InPlace:
    case Op::Fit: return Result<Pixmap>(failed());
    case Op::Cut: return Result<InkCut>(failed());
    case Op::InPlaceMany: return std::vector<Result<Pixmap>>();
    case Op::Cropped: return Result<CroppedElement>(failed());
    case Op::Layers: return Result<std::vector<std::optional<Pixmap>>>(failed());
    case Op::DrawnSize: return Result<DrawnSize>(failed());
    case Op::Release: break;
    }
    return std::monostate{};
}

// The request serves for bounds and counts, which only In applies. That is why encode can pass an
// empty Request, while decode_reply must pass the one that was asked.
template <typename A, typename B>
void reply_fields(A& a, B& body, const Request& request) {
    using T = std::remove_const_t<B>;
    const auto* element = std::get_if<ElementRequest>(&request.body);
    const auto* many = std::get_if<ManyRequest>(&request.body);
    const auto* fit = std::get_if<FitRequest>(&request.body);
    const auto* layers = std::get_if<LayersRequest>(&request.body);
    const auto* drawn = std::get_if<DrawnSizeRequest>(&request.body);
    if constexpr (std::is_same_v<T, Result<TreeFacts>>) {
        a.result(body, [&](auto& facts) {
            a.value(facts.width);
            a.value(facts.height);
            a.value(facts.picture_pixels);
            (void)(a.real(facts.width) && a.real(facts.height));
        });
    } else if constexpr (std::is_same_v<T, bool>) {
        a.value(body);
    } else if constexpr (std::is_same_v<T, std::optional<Rect>>) {
        a.optional(body, [&](auto& rect) { rect_fields(a, rect); });
    } else if constexpr (std::is_same_v<T, Result<Pixmap>>) {
        // Both InPlace and Fit reply with this type, so the box comes from whichever body the
        // request holds.
        const PixmapBounds bounds = element ? box_bounds(element->width, element->height)
                                    : fit   ? box_bounds(fit->width, fit->height)
                                            : PixmapBounds{};
        a.result(body, [&](auto& pixmap) { a.pixmap(pixmap, bounds); });
    } else if constexpr (std::is_same_v<T, Result<InkCut>>) {
        const PixmapBounds picture = element ? box_bounds(element->width, element->height) : PixmapBounds{};
        a.result(body, [&](auto& cut) {
            // The cut may be up to the size of the picture's box and may be empty. That it fits
            // the cut box, which is read only after it, is left to believable.
            a.pixmap(cut.pixmap, {picture.width, picture.height, true});
            a.value(cut.box.left);
            a.value(cut.box.top);
            a.value(cut.box.right);
            a.value(cut.box.bottom);
            a.value(cut.picture_width);
            a.value(cut.picture_height);
            a.value(cut.whole_picture_drawn);
        });
    } else if constexpr (std::is_same_v<T, std::vector<Result<Pixmap>>>) {
        const PixmapBounds bounds = many ? box_bounds(many->width, many->height) : PixmapBounds{};
        // One entry for each id asked, in the order of the list. Each has its own result, so one
        // id can fail while the others carry pictures.
        a.list(body, many ? std::optional<std::size_t>(many->ids.size()) : std::nullopt, [&](auto& entry) {
            a.result(entry, [&](auto& pixmap) { a.pixmap(pixmap, bounds); });
        });
    } else if constexpr (std::is_same_v<T, Result<CroppedElement>>) {
        a.result(body, [&](auto& cropped) {
            // The request gives a scale and no box, so MAX_PIXMAP_SIDE is the bound on each side.
            a.pixmap(cropped.pixmap, PixmapBounds{});
            a.value(cropped.origin.x);
            a.value(cropped.origin.y);
            (void)(a.real(cropped.origin.x) && a.real(cropped.origin.y));
            rect_fields(a, cropped.ink);
        });
    } else if constexpr (std::is_same_v<T, Result<std::vector<std::optional<Pixmap>>>>) {
        const PixmapBounds bounds = layers ? box_bounds(layers->width, layers->height) : PixmapBounds{};
        const std::optional<std::size_t> count =
            layers ? std::optional<std::size_t>(layers->layers.size()) : std::nullopt;
        a.result(body, [&](auto& pixmaps) {
            // An entry is sent for an absent layer too, as an empty optional, so the positions
            // match those of the request.
            a.list(pixmaps, count, [&](auto& entry) { a.optional(entry, [&](auto& pixmap) { a.pixmap(pixmap, bounds); }); });
        });
    } else if constexpr (std::is_same_v<T, Result<DrawnSize>>) {
        a.result(body, [&](auto& size) {
            a.value(size.width);
            a.value(size.height);
        });
    }
    (void)drawn;
}

// What no honest drawing process sends, past what the fields read checks:
// a cut outside its picture, a layer for a layer that is absent, a size past the box.
bool believable(const ReplyBody& body, const Request& request) {
    // Runs on a body that has been read in full. It also needs a request whose body is the kind
    // its op takes: the pointer below is used without a test, and std::get would throw on another
    // kind.
    if (const auto* cut = std::get_if<Result<InkCut>>(&body); cut && cut->ok()) {
        const InkCut& c = cut->value();
        const auto* element = std::get_if<ElementRequest>(&request.body);
        const PixmapBounds box = box_bounds(element->width, element->height);
        // For a box of 100 by 50, a picture of 100 by 50 with a cut from 10 to 30 across and 5 to
        // 25 down passes, and its pixmap must then be 20 by 20.
        if (c.picture_width == 0 || c.picture_height == 0 || c.picture_width > box.width ||
            c.picture_height > box.height || c.box.left > c.box.right || c.box.top > c.box.bottom ||
            c.box.right > c.picture_width || c.box.bottom > c.picture_height) {
            return false;
        }
        // Testing the width is enough, since In::pixmap lets a zero side through only as 0 by 0.
        // An empty cut is not measured against its box.
        const bool empty = c.pixmap.width() == 0;
        if (!empty && (c.pixmap.width() != c.box.right - c.box.left || c.pixmap.height() != c.box.bottom - c.box.top)) {
            return false;
        }
    }
    if (const auto* pixmaps = std::get_if<Result<std::vector<std::optional<Pixmap>>>>(&body); pixmaps && pixmaps->ok()) {
        const auto& asked = std::get<LayersRequest>(request.body).layers;
        for (std::size_t i = 0; i < asked.size(); ++i) {
            // The list was read with the request's count, so index i exists in both. The reverse
            // case, no picture for a layer that was asked for, is accepted.
            if ((*pixmaps)->at(i).has_value() && !asked[i].has_value()) return false;
        }
    }
    if (const auto* size = std::get_if<Result<DrawnSize>>(&body); size && size->ok()) {
        const auto& asked = std::get<DrawnSizeRequest>(request.body);
        const PixmapBounds box = box_bounds(asked.width, asked.height);
        if ((*size)->width == 0 || (*size)->height == 0 || (*size)->width > box.width || (*size)->height > box.height) {
            return false;
        }
    }
    return true;
}

template <typename A, typename M>
void control_fields(A& a, M& message) {
    using T = std::remove_const_t<M>;
    if constexpr (std::is_same_v<T, StartMessage>) {
        a.value(message.worker);
        a.value(message.memory_bytes);
        a.value(message.fonts);
    } else if constexpr (std::is_same_v<T, KillMessage>) {
        a.value(message.worker);
    } else if constexpr (std::is_same_v<T, PicturesMessage>) {
        a.value(message.bytes);
    } else if constexpr (std::is_same_v<T, Ended>) {
        a.value(message.worker);
        a.value(message.started);
        a.value(message.status);
        a.value(message.cpu_us);
        a.value(message.killed);
        a.text(message.words, MAX_WORDS);
    }
}

Control control_kind(const ControlMessage& message) {
    // Relies on the variant's alternatives standing in the same order as the Control values,
    // without gaps, from Start on. Reordering either one alone would send messages under the wrong
    // kind.
    return static_cast<Control>(message.index() + static_cast<std::size_t>(Control::Start));
}

}  // namespace

// The op is not among the bytes: whoever sends the request must carry it alongside, and
// decode_request takes it as an argument of its own.
std::string encode(const Request& request) {
    Out out;
    out.value(request.cpu_ms);
    std::visit([&](const auto& body) { request_fields(out, body); }, request.body);
    return std::move(out.bytes);
}

Result<Request> decode_request(std::uint32_t op, std::string_view payload) {
    auto body = body_of(static_cast<Op>(op));
    if (!body) return Err{std::string("a request of no known kind")};
    Request request{static_cast<Op>(op), 0, std::move(*body)};
    // Requests come with no files, so the list is empty.
    In in(payload, {});
    in.value(request.cpu_ms);
    std::visit([&](auto& fields) { request_fields(in, fields); }, request.body);
    if (!in.whole()) return Err{std::string("a request that does not read")};
    return request;
}

// The outcome and the CPU time come first in every reply. After them a Failed reply holds words,
// and any other the body.
EncodedReply encode(const ReplyMessage& reply) {
    Out out;
    out.value(reply.outcome);
    out.value(reply.cpu_ms);
    if (reply.outcome == Outcome::Failed) {
        out.text(reply.failure, MAX_ERROR_BYTES);
    } else {
        std::visit([&](const auto& body) { reply_fields(out, body, Request{}); }, reply.body);
    }
    // One pixmap without a file turns the whole reply into a failure. It is written anew, without
    // files, so no partly written body goes out; the CPU time is kept.
    if (!out.sound) {
        Out failed;
        failed.value(Outcome::Failed);
        failed.value(reply.cpu_ms);
        failed.text("a pixmap was drawn outside shared memory", MAX_ERROR_BYTES);
        return {std::move(failed.bytes), {}};
    }
    return {std::move(out.bytes), std::move(out.files)};
}

// Works out, from the request alone, how large a reply may be and how many files it may bring.
// Three ids of 5 bytes each allow 3 files and 3 * (MAX_ERROR_BYTES + 64) + 15 + 64 bytes.
FrameBounds reply_bounds(const Request& request) {
    std::size_t files = 0;
    std::visit(
        [&](const auto& body) {
            using T = std::decay_t<decltype(body)>;
            if constexpr (std::is_same_v<T, ManyRequest>) {
                files = body.ids.size();
            } else if constexpr (std::is_same_v<T, LayersRequest>) {
                // An absent layer gets no picture, so it counts for no file.
                files = static_cast<std::size_t>(
                    std::count_if(body.layers.begin(), body.layers.end(), [](const auto& l) { return l.has_value(); }));
            } else if constexpr (std::is_same_v<T, ElementRequest> || std::is_same_v<T, CroppedRequest> ||
                                 std::is_same_v<T, FitRequest>) {
                files = 1;
            }
        },
        request.body);
    // Pixels travel in files: a reply holds sizes, boxes and words, the words
    // of an error naming what the request named at most.
    const std::size_t entries = std::max<std::size_t>(files, 1);
    std::uint64_t ids = 0;
    if (const auto* many = std::get_if<ManyRequest>(&request.body)) {
        for (const auto& id : many->ids) ids += id.size();
    }
    // Assigning loses nothing from the sum above: the body holds one kind at a time.
    if (const auto* element = std::get_if<ElementRequest>(&request.body)) ids = element->id.size();
    if (const auto* cropped = std::get_if<CroppedRequest>(&request.body)) ids = cropped->id.size();
    return {std::uint64_t{entries} * (MAX_ERROR_BYTES + 64) + ids + 64, files};
}

Result<ReplyMessage> decode_reply(const Request& request, std::string_view payload, std::vector<File> files) {
    ReplyMessage reply;
    reply.body = reply_body_of(request.op);
    In in(payload, std::move(files));
    in.value(reply.outcome);
    in.value(reply.cpu_ms);
    // The ok() test matters because a failed read still leaves some outcome in place, which must
    // not pick the branch.
    if (in.ok() && reply.outcome == Outcome::Failed) {
        in.text(reply.failure, MAX_ERROR_BYTES);
    } else {
        std::visit([&](auto& body) { reply_fields(in, body, request); }, reply.body);
    }
    // whole() has to come first, as believable indexes lists whose lengths the reading has
    // checked. A Failed reply passes believable, because its body still holds the placeholder.
    if (!in.whole() || !believable(reply.body, request)) {
        return Err{in.why().empty() ? std::string("the drawing process sent a reply its request cannot have")
                                    : fmt::format("the drawing process sent {}", in.why())};
    }
    return reply;
}

std::string encode(const ControlMessage& message) {
    Out out;
    // The kind goes first, as 32 bits, and decode_control needs it to choose the fields that
    // follow.
    out.value(static_cast<std::uint32_t>(control_kind(message)));
    std::visit([&](const auto& fields) { control_fields(out, fields); }, message);
    return std::move(out.bytes);
}

std::optional<ControlMessage> decode_control(std::string_view bytes) {
    In in(bytes, {});
    std::uint32_t kind = 0;
    in.value(kind);
    ControlMessage message;
    // Each case sets an empty message of its kind, which the visit below fills. A kind cut short
    // reads as 0 and is caught at the latest by whole().
    switch (static_cast<Control>(kind)) {
    case Control::Start: message = StartMessage{}; break;
    case Control::Kill: message = KillMessage{}; break;
    case Control::Pictures: message = PicturesMessage{}; break;
    case Control::Ended: message = Ended{}; break;
    default: return std::nullopt;
    }
    std::visit([&](auto& fields) { control_fields(in, fields); }, message);
    if (!in.whole()) return std::nullopt;
    return message;
}

}  // namespace morvelant::core::svg::drawing
