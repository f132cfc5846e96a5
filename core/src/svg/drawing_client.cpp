// The program's side of the drawing processes: starts the drawing service,
// asks it for a drawing process per tree or per drawing, sends the requests,
// takes the replies' pixmaps from their memory files, and tells a drawing
// process's death, limit or deadline as the error of the call it ends.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <mutex>
#include <thread>

#include "svg/drawing_limits.h"
#include "svg/drawing_process.h"
#include "svg/drawing_protocol.h"
#include "svg/pixmap_sharing.h"
#include "svg/raster.h"
#include "util/waiting.h"

extern char** environ;

namespace morvelant::core::svg {

namespace {

using namespace drawing;
using Clock = std::chrono::steady_clock;

constexpr std::string_view PROGRAM = "zembrant-draw";
constexpr std::string_view GIVEN_UP = "the drawing was given up";
// How long a wait for input slices its sleep: a key must end the run at once.
constexpr auto WAIT_SLICE = std::chrono::milliseconds(20);
// How long the service may take to report a drawing process it has seen end.
constexpr auto END_REPORT = std::chrono::seconds(5);
// A drawing process let go healthy serves the next caller: it is up already,
// and its heap and the library's caches are warm. A job's calls, and the jobs of
// a clock that changes its style every second, thus share a few processes.
constexpr std::size_t MAX_IDLE = 3;
// Well within the time a process waits for its next caller before it ends.
constexpr auto REUSE_WITHIN = std::chrono::seconds(drawing::IDLE_SECONDS / 2);

std::chrono::seconds wall_limit(const DrawingLimits& limits) { return std::chrono::seconds(limits.wall_seconds); }

// The drawing program beside this program's executable, or else where the
// build made it.
std::string drawing_program() {
    std::error_code error;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
        const auto beside = self.parent_path() / PROGRAM;
        if (access(beside.c_str(), X_OK) == 0) {
            return beside.string();
        }
    }
    return ZEMBRANT_DRAW_PROGRAM;
}

// Runs `start` on a thread that lasts as long as the process. The service dies
// with the thread that started it (it asks the system to): started on a
// worker that ends, it would go with that worker; started here, it goes with
// the process however it ends, and takes its drawing processes with it.
pid_t start_on_lasting_thread(const std::function<pid_t()>& start) {
    struct Lasting {
        std::mutex mutex;
        std::condition_variable changed;
        const std::function<pid_t()>* task = nullptr;
        pid_t started = -1;
    };
    // Never destroyed: its thread waits on it until the process ends.
    static Lasting* lasting = [] {
        auto* made = new Lasting;
        std::thread([made] {
            std::unique_lock lock(made->mutex);
            for (;;) {
                made->changed.wait(lock, [&] { return made->task != nullptr; });
                made->started = (*made->task)();
                made->task = nullptr;
                made->changed.notify_all();
            }
        }).detach();
        return made;
    }();
    std::unique_lock lock(lasting->mutex);
    lasting->changed.wait(lock, [&] { return lasting->task == nullptr; });
    lasting->task = &start;
    lasting->changed.notify_all();
    lasting->changed.wait(lock, [&] { return lasting->task == nullptr; });
    return lasting->started;
}

// The one drawing service of the process, started on first need and again
// after it has died.
class Service {
public:
    static Service& get() {
        // Never destroyed: threads may ask for drawings until the process ends.
        static Service* service = new Service;
        return *service;
    }

    void start() {
        const std::lock_guard lock(control_mutex_);
        (void)start_locked();
    }

    // Asks for a drawing process serving `socket`. Error: no service.
    Result<std::uint64_t> start_worker(File socket, const DrawingLimits& limits, bool fonts) {
        take_reports(std::nullopt);
        const std::lock_guard lock(control_mutex_);
        for (int attempt = 0; attempt < 2; ++attempt) {
            TRY(start_locked());
            const std::uint64_t worker = next_worker_++;
            Writer out;
            out.put(static_cast<std::uint32_t>(Control::Start))
                .put(worker)
                .put(limits.cpu_seconds)
                .put(limits.memory_bytes)
                .put(static_cast<std::uint8_t>(fonts));
            {
                const std::lock_guard reports(reports_mutex_);
                watched_.insert(worker);
            }
            if (send_control(control_.get(), out.bytes(), socket.get())) {
                return worker;
            }
            forget(worker);
            lost_locked();
        }
        return Err{std::string("the drawing service cannot be reached")};
    }

    void kill(std::uint64_t worker) {
        const std::lock_guard lock(control_mutex_);
        if (!control_) return;
        Writer out;
        out.put(static_cast<std::uint32_t>(Control::Kill)).put(worker);
        send_control(control_.get(), out.bytes());
    }

    // A drawing process let go healthy, waiting for its next caller.
    struct Idle {
        File socket;
        std::uint64_t worker = 0;
        bool fonts = false;
        std::uint64_t memory_bytes = 0;
        Clock::time_point since;
    };

    // One that suits, the one let go last first; none when none does.
    std::optional<Idle> take_idle(bool fonts, const DrawingLimits& limits) {
        std::vector<Idle> gone;
        std::optional<Idle> taken;
        {
            const std::lock_guard lock(idle_mutex_);
            const auto now = Clock::now();
            for (auto it = idle_.rbegin(); it != idle_.rend() && !taken;) {
                // Nothing may come from a process between requests: what can be
                // read is its end.
                pollfd ended{it->socket.get(), POLLIN, 0};
                const bool fresh = now - it->since < REUSE_WITHIN && poll(&ended, 1, 0) == 0;
                const bool suits = (it->fonts || !fonts) && it->memory_bytes == limits.memory_bytes;
                if (fresh && !suits) {
                    ++it;
                    continue;
                }
                if (fresh) {
                    taken = std::move(*it);
                } else {
                    gone.push_back(std::move(*it));
                }
                it = std::make_reverse_iterator(idle_.erase(std::next(it).base()));
            }
        }
        for (const Idle& idle : gone) forget(idle.worker);
        return taken;
    }

    void put_idle(Idle idle) {
        std::optional<Idle> dropped;
        {
            const std::lock_guard lock(idle_mutex_);
            idle_.push_back(std::move(idle));
            if (idle_.size() > MAX_IDLE) {
                dropped = std::move(idle_.front());
                idle_.erase(idle_.begin());
            }
        }
        // Its socket closes here: the process ends.
        if (dropped) forget(dropped->worker);
    }

    // How the drawing process ended has no more reader.
    void forget(std::uint64_t worker) {
        const std::lock_guard lock(reports_mutex_);
        watched_.erase(worker);
        ended_.erase(worker);
    }

    // How the drawing process ended, as the service saw it; none when it does
    // not say so by the deadline.
    std::optional<Ended> await_end(std::uint64_t worker, Clock::time_point deadline) {
        for (;;) {
            {
                const std::lock_guard lock(reports_mutex_);
                if (const auto found = ended_.find(worker); found != ended_.end()) {
                    Ended ended = std::move(found->second);
                    ended_.erase(found);
                    watched_.erase(worker);
                    return ended;
                }
            }
            if (Clock::now() >= deadline) return std::nullopt;
            take_reports(std::min(deadline, Clock::now() + WAIT_SLICE));
        }
    }

private:
    Service() = default;

    Status start_locked() {
        if (control_) return {};
        int pair[2];
        if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
            return Err{fmt::format("the drawing service cannot be started: {}", std::strerror(errno))};
        }
        File ours(pair[0]);
        File theirs(pair[1]);
        const std::string program = drawing_program();
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_addopen(&files, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&files, theirs.get(), 3);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t none;
        sigemptyset(&none);
        sigset_t all;
        sigfillset(&all);
        sigdelset(&all, SIGKILL);
        sigdelset(&all, SIGSTOP);
        // The signals this process blocks or takes are not the service's; a
        // group of its own keeps the terminal's Ctrl-C for the program to handle.
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setsigdefault(&attributes, &all);
        posix_spawnattr_setpgroup(&attributes, 0);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
        const std::string parent = std::to_string(getpid());
        char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("--serve"),
                        const_cast<char*>(parent.c_str()), nullptr};
        int failed = 0;
        const pid_t pid = start_on_lasting_thread([&] {
            pid_t made = -1;
            failed = posix_spawn(&made, program.c_str(), &files, &attributes, argv, environ);
            return made;
        });
        posix_spawn_file_actions_destroy(&files);
        posix_spawnattr_destroy(&attributes);
        if (failed != 0) {
            return Err{fmt::format("the drawing service {} cannot be started: {}", program, std::strerror(failed))};
        }
        control_ = std::move(ours);
        pid_ = pid;
        ++generation_;
        return {};
    }

    // The service is gone: reaped, and started afresh on the next request.
    void lost_locked() {
        control_ = File();
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

    // Reads the service's reports: all that wait, or, with a deadline, at
    // least one that comes by then. A report nobody watches for (a drawing
    // process that ended as asked) is dropped; the service never waits on
    // this process to read. One thread reads at a time; others come back later.
    void take_reports(std::optional<Clock::time_point> deadline) {
        std::unique_lock reading(reading_mutex_, std::try_to_lock);
        if (!reading) {
            if (deadline) std::this_thread::sleep_until(*deadline);
            return;
        }
        int control = -1;
        std::uint64_t generation = 0;
        {
            const std::lock_guard lock(control_mutex_);
            control = control_ ? dup(control_.get()) : -1;
            generation = generation_;
        }
        if (control < 0) {
            if (deadline) std::this_thread::sleep_until(*deadline);
            return;
        }
        const File held(control);
        for (bool took = false;;) {
            pollfd ready{control, POLLIN, 0};
            int timeout = 0;
            if (deadline && !took) {
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
                timeout = static_cast<int>(std::clamp<long long>(left, 0, 1000));
            }
            if (poll(&ready, 1, timeout) <= 0) return;
            const auto message = receive_control(control);
            if (!message) {
                // That service is gone; one started since is not.
                const std::lock_guard lock(control_mutex_);
                if (generation == generation_) lost_locked();
                return;
            }
            took = true;
            Reader in(*message);
            if (static_cast<Control>(in.get<std::uint32_t>()) != Control::Ended) continue;
            if (auto ended = decode_ended(in)) {
                const std::lock_guard lock(reports_mutex_);
                if (watched_.contains(ended->worker)) ended_[ended->worker] = std::move(*ended);
            }
        }
    }

    std::mutex control_mutex_;
    File control_;
    pid_t pid_ = -1;
    std::uint64_t generation_ = 0;  // services started
    std::uint64_t next_worker_ = 1;

    std::mutex idle_mutex_;
    std::vector<Idle> idle_;

    std::mutex reading_mutex_;
    std::mutex reports_mutex_;
    std::set<std::uint64_t> watched_;  // drawing processes whose end someone may ask for
    std::map<std::uint64_t, Ended> ended_;
};

std::string cpu_limit_message(const DrawingLimits& limits) {
    return fmt::format("the SVG library took more than {} s of CPU on this drawing", limits.cpu_seconds);
}

// What a drawing process's end says about the drawing.
std::string describe(const std::optional<Ended>& ended, const DrawingLimits& limits) {
    if (!ended) {
        return "the SVG library's drawing process ended, and how is not known";
    }
    if (!ended->started) {
        return fmt::format("the drawing service cannot start a drawing process: {}", std::strerror(ended->status));
    }
    const std::string_view words = ended->words;
    const bool out_of_memory = words.find(ALLOCATION_FAILED) != std::string_view::npos;
    if (WIFSIGNALED(ended->status)) {
        const int signal = WTERMSIG(ended->status);
        if (signal == SIGXCPU || (signal == SIGKILL && ended->cpu_us >= std::uint64_t{limits.cpu_seconds} * 1'000'000)) {
            return cpu_limit_message(limits);
        }
        if (out_of_memory) {
            return fmt::format("the SVG library needed more than {} MiB for this drawing", limits.memory_bytes >> 20);
        }
        const std::string line = last_words(words);
        return line.empty() ? fmt::format("the SVG library ended on this drawing (signal {})", signal)
                            : fmt::format("the SVG library ended on this drawing: {} (signal {})", line, signal);
    }
    if (out_of_memory) {
        return fmt::format("the SVG library needed more than {} MiB for this drawing", limits.memory_bytes >> 20);
    }
    const std::string line = last_words(words);
    const int code = WIFEXITED(ended->status) ? WEXITSTATUS(ended->status) : -1;
    return line.empty() ? fmt::format("the SVG library ended on this drawing (exit status {})", code)
                        : fmt::format("the SVG library ended on this drawing: {} (exit status {})", line, code);
}

// A reply: its bytes after the status, and the files of its pixmaps.
struct Received {
    std::string bytes;
    std::vector<File> files;
    std::size_t next_file = 0;
};

// Whether the library lays out text for the text: it loads the fonts then.
bool has_text_elements(std::string_view text) {
    return text.find("<text") != std::string_view::npos || text.find("<tspan") != std::string_view::npos;
}

// One drawing process, held by a tree or by one call; `fonts` when it draws text.
class Connection {
public:
    static Result<Connection> open(bool fonts) {
        // A run that is ending starts no more drawing.
        if (waiting::should_stop()) return Err{std::string(GIVEN_UP)};
        const DrawingLimits limits = current_drawing_limits();
        if (auto idle = Service::get().take_idle(fonts, limits)) {
            Connection connection{std::move(idle->socket), limits, idle->fonts};
            connection.worker_ = idle->worker;
            return connection;
        }
        int pair[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
            return Err{fmt::format("no socket for a drawing process: {}", std::strerror(errno))};
        }
        Connection connection{File(pair[0]), limits, fonts};
        TRY_ASSIGN(connection.worker_, Service::get().start_worker(File(pair[1]), limits, fonts));
        // The hello says the drawing process is up.
        Frame hello;
        TRY(connection.read(hello, Clock::now() + wall_limit(limits)));
        if (hello.kind != static_cast<std::uint32_t>(Reply::Hello)) {
            return Err{std::string("the drawing process did not say hello")};
        }
        return connection;
    }

    Connection(Connection&&) noexcept = default;
    Connection& operator=(Connection&&) noexcept = default;
    ~Connection() {
        if (!socket_) return;
        // A process at work when its owner lets go would work on for nobody.
        if (busy_) Service::get().kill(worker_);
        if (holds_tree_ && !failure_ && !retiring_) (void)call(Op::Release, {});
        if (busy_ || failure_ || retiring_) {
            Service::get().forget(worker_);
            return;
        }
        Service::get().put_idle({std::move(socket_), worker_, fonts_, limits_.memory_bytes, Clock::now()});
    }

    const std::optional<std::string>& failure() const { return failure_; }
    // The process holds a tree from now on: it serves nobody else until let go.
    void hold_tree() { holds_tree_ = true; }

    // One request and its reply. Error: why the drawing process could not
    // answer, and from then on, for every request.
    Result<Received> call(Op op, std::string_view payload) {
        if (failure_) return Err{*failure_};
        busy_ = true;
        if (!send_frame(socket_.get(), static_cast<std::uint32_t>(op), payload, {}, limits_.cpu_seconds)) {
            return Err{ended()};
        }
        Received received;
        const auto deadline = Clock::now() + wall_limit(limits_);
        for (;;) {
            Frame frame;
            TRY(read(frame, deadline));
            for (File& file : frame.files) received.files.push_back(std::move(file));
            if (frame.kind == static_cast<std::uint32_t>(Reply::Done)) {
                busy_ = false;
                Reader status(frame.payload);
                const auto outcome = static_cast<Outcome>(status.get<std::uint8_t>());
                if (outcome == Outcome::Failed) {
                    // The request failed as a whole (memory ran out): so does the process.
                    failure_ = status.text();
                    return Err{*failure_};
                }
                retiring_ = retiring_ || outcome == Outcome::Retiring;
                received.bytes = frame.payload.substr(1);
                return received;
            }
        }
    }

private:
    Connection(File socket, const DrawingLimits& limits, bool fonts)
        : socket_(std::move(socket)), limits_(limits), fonts_(fonts) {}

    Status read(Frame& frame, Clock::time_point deadline) {
        enum class Why { None, Deadline, Stopped } why = Why::None;
        const auto wait = [&] {
            for (;;) {
                const auto now = Clock::now();
                if (now >= deadline) {
                    why = Why::Deadline;
                    return false;
                }
                if (waiting::should_stop()) {
                    why = Why::Stopped;
                    return false;
                }
                pollfd ready{socket_.get(), POLLIN, 0};
                const auto slice = std::chrono::ceil<std::chrono::milliseconds>(std::min<Clock::duration>(
                    deadline - now, WAIT_SLICE));
                if (poll(&ready, 1, static_cast<int>(slice.count())) > 0) return true;
            }
        };
        switch (read_frame(socket_.get(), frame, wait)) {
        case ReadEnd::Frame: return {};
        case ReadEnd::Closed: return Err{ended()};
        case ReadEnd::GaveUp: break;
        }
        Service::get().kill(worker_);
        failure_ = why == Why::Deadline
                       ? fmt::format("the SVG library did not finish this drawing within {} s",
                                     wall_limit(limits_).count())
                       : std::string(GIVEN_UP);
        return Err{*failure_};
    }

    // The failure of a drawing process that has ended.
    std::string ended() {
        if (!failure_) failure_ = describe(Service::get().await_end(worker_, Clock::now() + END_REPORT), limits_);
        return *failure_;
    }

    File socket_;
    DrawingLimits limits_;
    bool fonts_ = false;
    std::uint64_t worker_ = 0;
    bool busy_ = false;
    bool holds_tree_ = false;
    bool retiring_ = false;
    std::optional<std::string> failure_;
};

Result<Pixmap> take_pixmap(Reader& in, Received& received) {
    const auto width = in.get<std::uint32_t>();
    const auto height = in.get<std::uint32_t>();
    if (in.get<std::uint8_t>() == 0) {
        // 0 by 0: an empty cut.
        return width == 0 && height == 0 ? Result<Pixmap>(Pixmap()) : make_blank_pixmap(width, height);
    }
    if (received.next_file >= received.files.size()) {
        return Err{std::string("the drawing process sent a pixmap without its memory")};
    }
    return PixmapSharing::adopt(received.files[received.next_file++].release(), width, height);
}

// A reply that holds a result: its value as `take_value` reads it, or its error.
template <typename T, typename Take>
Result<T> take_result(Reader& in, Take&& take_value) {
    if (in.get<std::uint8_t>() == 0) {
        return Err{in.text()};
    }
    return take_value();
}

Result<Pixmap> take_pixmap_result(Reader& in, Received& received) {
    return take_result<Pixmap>(in, [&] { return take_pixmap(in, received); });
}

// The reply read whole, or why it cannot be.
template <typename T>
Result<T> finished(Reader& in, Result<T> value) {
    if (!in.whole()) return Err{std::string("the drawing process sent a reply that does not read")};
    return value;
}

std::uint8_t threads_code(Threads threads) { return threads == Threads::Shared ? 0 : 1; }

Result<RenderTree> parse(std::string_view text, bool fonts);

// A call that needs no tree: a drawing process of its own, gone with the call.
Result<Received> call_alone(Op op, std::string_view payload, bool fonts) {
    TRY_ASSIGN(Connection connection, Connection::open(fonts));
    return connection.call(op, payload);
}

}  // namespace

struct RenderTree::Impl {
    Connection connection;
    float width = 0;
    float height = 0;
    std::uint64_t picture_pixels = 0;
};

struct RenderTreeAccess {
    static RenderTree::Impl& of(const RenderTree& tree) { return *tree.impl_; }
};

RenderTree::RenderTree(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
RenderTree::RenderTree(RenderTree&&) noexcept = default;
RenderTree& RenderTree::operator=(RenderTree&&) noexcept = default;
RenderTree::~RenderTree() = default;

float RenderTree::width() const { return impl_->width; }
float RenderTree::height() const { return impl_->height; }
std::uint64_t RenderTree::picture_pixels() const { return impl_->picture_pixels; }
std::optional<std::string> RenderTree::failure() const { return impl_->connection.failure(); }

bool RenderTree::has_node(std::string_view id) const {
    auto reply = impl_->connection.call(Op::HasNode, Writer().put(id).bytes());
    if (!reply) return false;
    Reader in(reply->bytes);
    const bool has = in.get<std::uint8_t>() != 0;
    return in.whole() && has;
}

namespace {

std::optional<Rect> bounds(const RenderTree& tree, Op op, std::string_view id) {
    auto reply = RenderTreeAccess::of(tree).connection.call(op, Writer().put(id).bytes());
    if (!reply) return std::nullopt;
    Reader in(reply->bytes);
    if (in.get<std::uint8_t>() == 0) return std::nullopt;
    Rect box;
    box.x = in.get<float>();
    box.y = in.get<float>();
    box.width = in.get<float>();
    box.height = in.get<float>();
    if (!in.whole()) return std::nullopt;
    return box;
}

Result<RenderTree> parse(std::string_view text, bool fonts) {
    TRY_ASSIGN(Connection connection, Connection::open(fonts && has_text_elements(text)));
    Writer out;
    out.put(static_cast<std::uint8_t>(fonts)).put(text);
    TRY_ASSIGN(Received reply, connection.call(Op::Parse, out.bytes()));
    Reader in(reply.bytes);
    connection.hold_tree();
    auto impl = std::make_unique<RenderTree::Impl>(RenderTree::Impl{std::move(connection)});
    Status parsed = take_result<void>(in, [&]() -> Status {
        impl->width = in.get<float>();
        impl->height = in.get<float>();
        impl->picture_pixels = in.get<std::uint64_t>();
        return {};
    });
    TRY(finished(in, std::move(parsed)));
    return RenderTree(std::move(impl));
}

}  // namespace

std::optional<Rect> RenderTree::logical_bounds(std::string_view id) const { return bounds(*this, Op::LogicalBounds, id); }
std::optional<Rect> RenderTree::layer_bounds(std::string_view id) const { return bounds(*this, Op::LayerBounds, id); }

Result<RenderTree> parse_svg(std::string_view text) { return parse(text, true); }
Result<RenderTree> parse_svg_without_fonts(std::string_view text) { return parse(text, false); }

void start_drawing_service() { Service::get().start(); }

Result<Pixmap> rasterize_fit(std::string_view text, std::uint32_t box_width, std::uint32_t box_height,
                             Threads threads) {
    Writer out;
    out.put(text).put(box_width).put(box_height).put(threads_code(threads));
    TRY_ASSIGN(Received reply, call_alone(Op::Fit, out.bytes(), has_text_elements(text)));
    Reader in(reply.bytes);
    return finished(in, take_pixmap_result(in, reply));
}

Result<std::vector<std::optional<Pixmap>>> rasterize_layers(std::span<const std::optional<std::string>> layers,
                                                            std::uint32_t box_width, std::uint32_t box_height,
                                                            Threads threads) {
    Writer out;
    out.put(static_cast<std::uint32_t>(layers.size()));
    bool fonts = false;
    for (const auto& layer : layers) {
        out.put(static_cast<std::uint8_t>(layer.has_value()));
        if (layer) out.put(std::string_view(*layer));
        fonts = fonts || (layer && has_text_elements(*layer));
    }
    out.put(box_width).put(box_height).put(threads_code(threads));
    TRY_ASSIGN(Received reply, call_alone(Op::Layers, out.bytes(), fonts));
    Reader in(reply.bytes);
    auto pixmaps = take_result<std::vector<std::optional<Pixmap>>>(
        in, [&]() -> Result<std::vector<std::optional<Pixmap>>> {
            std::vector<std::optional<Pixmap>> out_pixmaps(in.get<std::uint32_t>());
            for (auto& pixmap : out_pixmaps) {
                if (in.get<std::uint8_t>() != 0) {
                    TRY_ASSIGN(pixmap, take_pixmap(in, reply));
                }
            }
            return out_pixmaps;
        });
    return finished(in, std::move(pixmaps));
}

Result<DrawnSize> drawn_size(const std::vector<std::optional<std::string>>& layers, std::uint32_t box_width,
                             std::uint32_t box_height) {
    if (layers.empty() || !layers.front()) {
        return Err{std::string("Cannot measure the drawing: there is no first layer")};
    }
    Writer out;
    out.put(std::string_view(*layers.front())).put(box_width).put(box_height);
    TRY_ASSIGN(Received reply, call_alone(Op::DrawnSize, out.bytes(), has_text_elements(*layers.front())));
    Reader in(reply.bytes);
    auto size = take_result<DrawnSize>(in, [&]() -> Result<DrawnSize> {
        DrawnSize drawn;
        drawn.width = in.get<std::uint32_t>();
        drawn.height = in.get<std::uint32_t>();
        return drawn;
    });
    return finished(in, std::move(size));
}

Result<Pixmap> rasterize_element_in_place(const RenderTree& tree, std::string_view id, std::uint32_t box_width,
                                          std::uint32_t box_height, Threads threads) {
    Writer out;
    out.put(id).put(box_width).put(box_height).put(threads_code(threads));
    TRY_ASSIGN(Received reply, RenderTreeAccess::of(tree).connection.call(Op::InPlace, out.bytes()));
    Reader in(reply.bytes);
    return finished(in, take_pixmap_result(in, reply));
}

Result<InkCut> rasterize_element_cut(const RenderTree& tree, std::string_view id, std::uint32_t box_width,
                                     std::uint32_t box_height, Threads threads) {
    Writer out;
    out.put(id).put(box_width).put(box_height).put(threads_code(threads));
    TRY_ASSIGN(Received reply, RenderTreeAccess::of(tree).connection.call(Op::Cut, out.bytes()));
    Reader in(reply.bytes);
    auto cut = take_result<InkCut>(in, [&]() -> Result<InkCut> {
        InkCut made;
        TRY_ASSIGN(made.pixmap, take_pixmap(in, reply));
        made.box.left = in.get<std::uint32_t>();
        made.box.top = in.get<std::uint32_t>();
        made.box.right = in.get<std::uint32_t>();
        made.box.bottom = in.get<std::uint32_t>();
        made.picture_width = in.get<std::uint32_t>();
        made.picture_height = in.get<std::uint32_t>();
        made.whole_picture_drawn = in.get<std::uint8_t>() != 0;
        return made;
    });
    return finished(in, std::move(cut));
}

std::vector<Result<Pixmap>> rasterize_elements_in_place(const RenderTree& tree, std::span<const std::string> ids,
                                                        std::uint32_t box_width, std::uint32_t box_height) {
    Writer out;
    out.put(static_cast<std::uint32_t>(ids.size()));
    for (const std::string& id : ids) out.put(std::string_view(id));
    out.put(box_width).put(box_height);
    auto reply = RenderTreeAccess::of(tree).connection.call(Op::InPlaceMany, out.bytes());
    std::vector<Result<Pixmap>> pixmaps;
    if (reply) {
        Reader in(reply->bytes);
        const auto count = in.get<std::uint32_t>();
        for (std::uint32_t i = 0; i < count && in.ok(); ++i) pixmaps.push_back(take_pixmap_result(in, *reply));
        if (in.whole() && count == ids.size()) return pixmaps;
        reply = Err{std::string("the drawing process sent a reply that does not read")};
    }
    pixmaps.clear();
    for (std::size_t i = 0; i < ids.size(); ++i) pixmaps.emplace_back(Err{reply.error()});
    return pixmaps;
}

Result<CroppedElement> rasterize_element_cropped(const RenderTree& tree, std::string_view id, float scale) {
    Writer out;
    out.put(id).put(scale);
    TRY_ASSIGN(Received reply, RenderTreeAccess::of(tree).connection.call(Op::Cropped, out.bytes()));
    Reader in(reply.bytes);
    auto cropped = take_result<CroppedElement>(in, [&]() -> Result<CroppedElement> {
        CroppedElement element;
        TRY_ASSIGN(element.pixmap, take_pixmap(in, reply));
        element.origin.x = in.get<float>();
        element.origin.y = in.get<float>();
        element.ink.x = in.get<float>();
        element.ink.y = in.get<float>();
        element.ink.width = in.get<float>();
        element.ink.height = in.get<float>();
        return element;
    });
    return finished(in, std::move(cropped));
}

namespace {
thread_local const DrawingLimits* scoped_limits = nullptr;
}  // namespace

ScopedDrawingLimits::ScopedDrawingLimits(DrawingLimits limits) : outer_(scoped_limits), limits_(limits) {
    scoped_limits = &limits_;
}

ScopedDrawingLimits::~ScopedDrawingLimits() { scoped_limits = outer_; }

DrawingLimits current_drawing_limits() { return scoped_limits != nullptr ? *scoped_limits : DrawingLimits{}; }

}  // namespace morvelant::core::svg
