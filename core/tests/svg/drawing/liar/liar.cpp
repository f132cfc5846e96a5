// A drawing program that lies: the real drawing service, whose drawing
// processes break the protocol in the way their first request's text names
// (the text of a Fit, of a Layers request's first layer, of a Parse). With
// ZEMBRANT_LIAR_HELLO set, each says that hello first; with ZEMBRANT_LIAR_DEAF
// set, each reads nothing past its hello.
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "../raw_bytes.h"
#include "svg/drawing/drawing_process.h"
#include "svg/drawing/messages.h"
#include "svg/drawing/protocol.h"

namespace {

using namespace morvelant::core::svg;
using morvelant::Result;
using namespace morvelant::core::svg::drawing;

using Bytes = morvelant::core::svg::testing::RawBytes;

// A memory file of `bytes`, not sealed.
int loose_file(std::size_t bytes) {
    const int file = memfd_create("liar", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (file >= 0 && ftruncate(file, static_cast<off_t>(bytes)) != 0) return -1;
    return file;
}

// The text that says how to lie, and the box asked for.
struct Script {
    std::string text;
    std::uint32_t width = 1;
    std::uint32_t height = 1;
};

Script script_of(const Request& request) {
    if (const auto* fit = std::get_if<FitRequest>(&request.body)) return {fit->text, fit->width, fit->height};
    if (const auto* layers = std::get_if<LayersRequest>(&request.body); layers && !layers->layers.empty()) {
        return {layers->layers.front().value_or(""), layers->width, layers->height};
    }
    if (const auto* parse = std::get_if<ParseRequest>(&request.body)) return {parse->text};
    return {};
}

bool send_done(int socket, std::string_view payload) {
    return send_frame(socket, Reply::Done, payload, {}, wait_ready) == Io::Done;
}

// An honest reply: blank pixmaps of the box, what a tree needs.
bool answer(int socket, const Request& request, const Script& script) {
    ReplyMessage reply;
    switch (request.op) {
    case Op::Fit: reply.body = Result<Pixmap>(std::move(make_blank_pixmap(script.width, script.height)).value()); break;
    case Op::Parse: reply.body = Result<TreeFacts>(TreeFacts{100, 80, 0}); break;
    case Op::HasNode: reply.body = true; break;
    case Op::Release: reply.body = std::monostate{}; break;
    default: return false;
    }
    const EncodedReply encoded = encode(reply);
    return send_done(socket, encoded.payload);
}

std::optional<Request> next_request(int socket) {
    Frame frame;
    if (read_frame(socket, frame, {MAX_REQUEST_BYTES + 64, 0}, wait_ready) != Io::Done) return std::nullopt;
    auto request = decode_request(frame.kind, frame.payload);
    if (!request) return std::nullopt;
    return std::move(request).value();
}

void lie(int socket, const DrawingLimits&) {
    const char* hello = std::getenv("ZEMBRANT_LIAR_HELLO");
    if (send_frame(socket, Reply::Hello, hello ? std::string_view(hello) : HELLO, {}, wait_ready) != Io::Done) return;
    if (std::getenv("ZEMBRANT_LIAR_DEAF") != nullptr) {
        for (;;) pause();
    }
    Script script;
    for (int served = 0;; ++served) {
        auto request = next_request(socket);
        if (!request) return;
        // A tree's later requests name no text: they go on with its script.
        if (Script named = script_of(*request); !named.text.empty()) script = named;
        const std::string_view how = script.text;
        const std::size_t bytes = std::size_t{script.width} * script.height * 4;

        if (how == "unsealed" || how == "short") {
            // A pixmap whose file it shrinks once it is sent, or that is too small from the start.
            const int file = loose_file(how == "short" ? bytes / 2 : bytes);
            if (how == "short") fcntl(file, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW);
            const int files[] = {file};
            send_frame(socket, Reply::Files, {}, files, wait_ready);
            send_done(socket, Bytes{}.put<std::uint8_t>(1).put<std::uint32_t>(0).put<std::uint8_t>(1).put(script.width)
                                  .put(script.height).put<std::uint8_t>(1).out);
            (void)!ftruncate(file, 0);
        } else if (how == "huge-count" || how == "many-count") {
            // One layer asked for; this many announced.
            const std::uint32_t count = how == "huge-count" ? 0xFFFFFFFFu : 200'000'000u;
            send_done(socket, Bytes{}.put<std::uint8_t>(1).put<std::uint32_t>(0).put<std::uint8_t>(1).put(count).out);
        } else if (how == "endless-files") {
            for (;;) {
                std::vector<int> files;
                for (std::size_t i = 0; i < FILES_PER_FRAME; ++i) files.push_back(loose_file(4096));
                const Io sent = send_frame(socket, Reply::Files, {}, files, wait_ready);
                for (const int file : files) close(file);
                if (sent != Io::Done) return;
            }
        } else if (how == "announce-huge" || how == "announce-silent") {
            // A header that announces a payload, then nothing.
            const std::uint64_t size = how == "announce-huge" ? std::uint64_t{1} << 28 : 1024;
            const std::uint32_t header[] = {static_cast<std::uint32_t>(Reply::Done), 0};
            (void)!write(socket, header, sizeof header);
            (void)!write(socket, &size, sizeof size);
        } else if (how == "second-hello") {
            send_frame(socket, Reply::Hello, HELLO, {}, wait_ready);
        } else if (how == "exit-on-reuse" && served > 0) {
            // A caller after the first finds it ending by itself.
            _exit(0);
        } else {
            // A tree's process with something unasked to say before its answers.
            if (how == "files-after-done" && request->op == Op::HasNode) {
                const int files[] = {loose_file(4096)};
                send_frame(socket, Reply::Files, {}, files, wait_ready);
            }
            if (!answer(socket, *request, script)) return;
            continue;
        }
        // Past its lie it answers nothing more; it ends once its socket closes.
        while (next_request(socket)) {
        }
        return;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string_view(argv[1]) == "--serve") return serve_drawing_service(SERVICE_CONTROL, &lie);
    return 2;
}
