// The codec of the drawing protocol: what one side writes the other reads back
// the same, and a reply is refused, before anything is made for it, where it is
// not one its request can have.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "raw_bytes.h"
#include "svg/drawing/messages.h"
#include "svg/pixmap_sharing.h"

namespace morvelant::core::svg::drawing {
namespace {

using Bytes = testing::RawBytes;

// The size is set before the seals are added, since F_SEAL_GROW and F_SEAL_SHRINK make any later
// ftruncate to another size fail. MFD_ALLOW_SEALING has to be given at creation, or F_ADD_SEALS is
// refused. The file's bytes read as zero.
File memory_file(std::size_t bytes, bool sealed) {
    File file(memfd_create("test", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    EXPECT_EQ(ftruncate(file.get(), static_cast<off_t>(bytes)), 0);
    if (sealed) fcntl(file.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW);
    return file;
}

// A reply to a fit: a pixmap of that size, drawn (its pixels in a file) or
// blank.
std::string fit_reply(std::uint32_t width, std::uint32_t height, bool drawn) {
    // After the five bytes of done() comes a byte of 1 for a result that is no error, then width,
    // height and the byte that says whether a file follows. A reply for 10 by 10 is therefore 15
    // bytes, in the machine's own byte order.
    return Bytes::done().put<std::uint8_t>(1).put(width).put(height).put<std::uint8_t>(drawn ? 1 : 0).out;
}

// A reply's files: one memory file of that size.
std::vector<File> one_file(std::size_t bytes, bool sealed) {
    std::vector<File> files;
    files.push_back(memory_file(bytes, sealed));
    return files;
}

TEST(Messages, RequestsAndControlMessagesReadBackAsWritten) {
    // The layer texts need not be drawings: the codec carries "x" as it stands. The absent layer
    // in the middle has to come back absent, not as an empty text, and the comparison of the whole
    // list below checks that.
    const Request layers{Op::Layers, 1234, LayersRequest{{std::string("<svg/>"), std::nullopt, std::string("x")}, 300, 200, Threads::One}};
    auto read = decode_request(static_cast<std::uint32_t>(Op::Layers), encode(layers));
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(read->cpu_ms, 1234u);
    const auto& body = std::get<LayersRequest>(read->body);
    EXPECT_EQ(body.layers, std::get<LayersRequest>(layers.body).layers);
    EXPECT_EQ(body.width, 300u);
    EXPECT_EQ(body.threads, Threads::One);

    const ControlMessage ended = Ended{7, true, 9, 1000, true, "assertion failed"};
    const auto back = decode_control(encode(ended));
    ASSERT_TRUE(back);
    EXPECT_EQ(std::get<Ended>(*back).words, "assertion failed");
    EXPECT_TRUE(std::get<Ended>(*back).killed);

    // Cut short, or with bytes past its end, a message does not read.
    const std::string bytes = encode(layers);
    // The op travels beside the payload, so the same bytes can be offered under a number that
    // names no request. One byte too few and one too many are both refused, which means a reader
    // must use up the payload exactly.
    EXPECT_FALSE(decode_request(static_cast<std::uint32_t>(Op::Layers), bytes.substr(0, bytes.size() - 1)).ok());
    EXPECT_FALSE(decode_request(static_cast<std::uint32_t>(Op::Layers), bytes + "x").ok());
    EXPECT_FALSE(decode_request(99, bytes).ok());
    EXPECT_FALSE(decode_control(encode(ended) + "x"));
}

TEST(Messages, AReplyWithPixmapsReadsBackOverItsFiles) {
    const Request fit{Op::Fit, 0, FitRequest{"<svg/>", 64, 48, Threads::Shared}};
    // This comes before make_pixmap because the encoded reply is expected to hold one file with
    // the pixels.
    PixmapSharing::share_from_now(nullptr);
    auto drawn = make_pixmap(64, 48);
    ASSERT_TRUE(drawn.ok());
    // One word is given a value of its own, so that the last check can tell the sent pixels from a
    // blank pixmap of the right size.
    drawn->words()[5] = 0xff102030;
    ReplyMessage reply;
    reply.cpu_ms = 12;
    reply.body = Result<Pixmap>(std::move(drawn).value());
    const EncodedReply encoded = encode(reply);
    ASSERT_EQ(encoded.files.size(), 1u);
    std::vector<File> files;
    // The reader takes ownership of the files it is handed, so it gets a duplicate. Its descriptor
    // can then be closed without closing the one the encoded reply refers to.
    files.emplace_back(fcntl(encoded.files[0], F_DUPFD_CLOEXEC, 0));
    auto read = decode_reply(fit, encoded.payload, std::move(files));
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(read->cpu_ms, 12u);
    const auto& pixmap = std::get<Result<Pixmap>>(read->body);
    ASSERT_TRUE(pixmap.ok());
    EXPECT_EQ(pixmap->width(), 64u);
    EXPECT_EQ(pixmap->words()[5], 0xff102030u);
}

TEST(Messages, AReplyItsRequestCannotHaveIsRefused) {
    const Request fit{Op::Fit, 0, FitRequest{"<svg/>", 10, 10, Threads::Shared}};
    const Request one_layer{Op::Layers, 0, LayersRequest{{std::string("<svg/>")}, 10, 10, Threads::Shared}};
    const Request absent_layer{Op::Layers, 0, LayersRequest{{std::nullopt}, 10, 10, Threads::Shared}};
    const Request cut{Op::Cut, 0, ElementRequest{"g", 10, 10, Threads::Shared}};
    const Request node{Op::LayerBounds, 0, NodeRequest{"g"}};
    const Request parse{Op::Parse, 0, ParseRequest{false, "<svg/>"}};
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The request is held by reference and must outlive the list, which the locals above do. The
    // files are moved out when a case runs, so a case can run only once.
    struct Case {
        const char* what;
        const Request& request;
        std::string payload;
        std::vector<File> files;
        std::string error;
    };
    const std::string cannot = "the drawing process sent a reply its request cannot have";
    std::vector<Case> cases;
    // The count is followed by no entry at all. It has to be held against the one layer asked for
    // before a list is sized by it, or four billion entries would be reserved.
    cases.push_back({"a count of 2^32-1 layers for one", one_layer,
                     Bytes::done().put<std::uint8_t>(1).put<std::uint32_t>(0xFFFFFFFF).out, {}, cannot});
    // Only the width is over, by one pixel, and the pixmap is blank, so no file is missing and the
    // size alone is at fault.
    cases.push_back({"a pixmap larger than the box", fit, fit_reply(11, 10, false), {}, cannot});
    cases.push_back({"a drawn pixmap without its file", fit, fit_reply(10, 10, true), {}, cannot});
    // The file is sealed and has the 10 * 10 * 4 = 400 bytes of the pixmap, but the reply says
    // blank, so nothing would take it.
    cases.push_back({"a file nobody asked for", fit, fit_reply(10, 10, false), one_file(400, true), cannot});
    // The size is right, so only the seals are missing. Without them the file could shrink after
    // its size was checked, and reading a mapped page past the new end raises SIGBUS.
    cases.push_back({"an unsealed file", fit, fit_reply(10, 10, true), one_file(400, false),
                     "the drawing process sent a pixmap of 10 by 10 pixels whose memory file is not sealed against a "
                     "change of size"});
    cases.push_back({"a file larger than the pixmap", fit, fit_reply(10, 10, true), one_file(1 << 20, true),
                     "the drawing process sent a pixmap of 10 by 10 pixels whose memory file is not the pixmap's size"});
    // The count of 1 matches the request; the next byte claims a picture where the request's only
    // layer is absent.
    cases.push_back({"a picture for an absent layer", absent_layer,
                     Bytes::done().put<std::uint8_t>(1).put<std::uint32_t>(1).put<std::uint8_t>(1).put<std::uint32_t>(10)
                         .put<std::uint32_t>(10).put<std::uint8_t>(0).out,
                     {}, cannot});
    // The 4 by 4 pixmap agrees with a cut from 8 to 12 on both axes, but the picture is 10 by 10,
    // so the cut passes its edge by two pixels.
    cases.push_back({"a cut outside its picture", cut,
                     Bytes::done().put<std::uint8_t>(1).put<std::uint32_t>(4).put<std::uint32_t>(4).put<std::uint8_t>(0)
                         .put<std::uint32_t>(8).put<std::uint32_t>(8).put<std::uint32_t>(12).put<std::uint32_t>(12)
                         .put<std::uint32_t>(10).put<std::uint32_t>(10).put<std::uint8_t>(0).out,
                     {}, cannot});
    // NaN makes every ordered comparison false, so a range check written as "refuse if below or
    // above" would let it through.
    cases.push_back({"a box that is no number", node,
                     Bytes::done().put<std::uint8_t>(1).put(nan).put(0.0f).put(1.0f).put(1.0f).out, {}, cannot});
    cases.push_back({"a canvas that is no number", parse,
                     Bytes::done().put<std::uint8_t>(1).put(std::numeric_limits<float>::infinity()).put(1.0f)
                         .put<std::uint64_t>(0).out,
                     {}, cannot});
    // The length claims 2^40 bytes and none follow. It has to be compared with what is left before
    // any memory is set aside for the words.
    cases.push_back({"words longer than what follows", parse,
                     Bytes::done().put<std::uint8_t>(0).put<std::uint64_t>(std::uint64_t{1} << 40).out, {}, cannot});
    cases.push_back({"a bool that is neither", node, Bytes::done().put<std::uint8_t>(2).out, {}, cannot});
    // The first zero is a whole answer, a node without a box; the second is what is left over.
    cases.push_back({"bytes past the reply", node, Bytes::done().put<std::uint8_t>(0).put<std::uint8_t>(0).out, {}, cannot});
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto read = decode_reply(c.request, c.payload, std::move(c.files));
        ASSERT_FALSE(read.ok());
        EXPECT_EQ(read.error(), c.error);
    }
}

TEST(Messages, AnErrorLongerThanAReplyTakesGoesCutAtACharacter) {
    // The library's words on a face may quote much of it.
    const Request fit{Op::Fit, 0, FitRequest{"<svg/>", 10, 10, Threads::Shared}};
    ReplyMessage reply;
    // The cut falls inside the "é": it goes whole, or not at all.
    reply.body = Result<Pixmap>(Err{std::string(MAX_ERROR_BYTES - 1, 'x') + "é" + std::string(100, 'y')});
    const EncodedReply encoded = encode(reply);
    EXPECT_LE(encoded.payload.size(), reply_bounds(fit).payload_bytes);
    auto read = decode_reply(fit, encoded.payload, {});
    ASSERT_TRUE(read.ok()) << read.error();
    const std::string& error = std::get<Result<Pixmap>>(read->body).error();
    // The "é" takes two bytes in UTF-8 and its first would be byte number MAX_ERROR_BYTES. Keeping
    // it would leave half a character, so the text ends one byte short of the limit.
    EXPECT_EQ(error, std::string(MAX_ERROR_BYTES - 1, 'x'));
}

TEST(Messages, AReplyIsBoundedByWhatItsRequestCanBringBack) {
    // Pixels travel in files: a reply's bytes are a few per entry, and its
    // files one per picture asked for.
    const Request many{Op::InPlaceMany, 0, ManyRequest{{"a", "b", "c"}, 100, 100}};
    const FrameBounds bounds = reply_bounds(many);
    EXPECT_EQ(bounds.files, 3u);
    // One 100 by 100 picture is 40000 bytes and three are 120000, so pixels carried in the payload
    // would not fit under this bound.
    EXPECT_LT(bounds.payload_bytes, 64u * 1024);
    const Request node{Op::HasNode, 0, NodeRequest{"a"}};
    EXPECT_EQ(reply_bounds(node).files, 0u);
    const Request layers{Op::Layers, 0, LayersRequest{{std::string("a"), std::nullopt, std::string("b")}, 1, 1, Threads::One}};
    // Three layers are listed, but the absent one can bring no picture, so it adds no file.
    EXPECT_EQ(reply_bounds(layers).files, 2u);
}

}  // namespace
}  // namespace morvelant::core::svg::drawing
