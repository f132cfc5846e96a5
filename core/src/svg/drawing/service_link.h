#pragma once
// Inside svg/drawing only: the program's link to its drawing service. It starts
// the service (again, after it has died), asks it for drawing processes and
// to end them, tells it what the program's pictures of the face hold, reads
// its reports on how each drawing process ended, and keeps the drawing
// processes let go healthy for the next caller.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "svg/drawing/messages.h"
#include "svg/drawing/protocol.h"
#include "util/result.h"

namespace morvelant::core::svg::drawing {

using Clock = std::chrono::steady_clock;

// A drawing process as the service knows it: its number, and the service that
// started it.
struct WorkerId {
    std::uint64_t worker = 0;
    std::uint64_t service = 0;  // the generation of the service
};

// A drawing process let go healthy, waiting for its next caller.
struct IdleWorker {
    File socket;
    WorkerId id;
    bool fonts = false;
    std::uint64_t memory_bytes = 0;
    Clock::time_point since;
};

struct ServiceGone {};
struct NoWordBy {};  // no report came by the deadline
using EndReport = std::variant<Ended, ServiceGone, NoWordBy>;

class ServiceLink {
public:
    // The one link of the process; never destroyed: threads may ask for
    // drawings until the process ends.
    static ServiceLink& get();

    // Starts the service now if none runs.
    void start();

    // Asks for a drawing process serving `socket`. Error: no service.
    Result<WorkerId> start_worker(File socket, std::uint64_t memory_bytes, bool fonts);
    // Ends the drawing process, if its service still runs.
    void kill(const WorkerId& id);
    // How the drawing process ended, as its service saw it. Waits for the
    // report until `deadline`, or until `stop` says to give up (then none).
    std::optional<EndReport> await_end(const WorkerId& id, Clock::time_point deadline,
                                       const std::function<bool()>& stop);
    // Nobody will ask how the drawing process ended.
    void forget(const WorkerId& id);

    // One that suits, the one let go last first; none when none does.
    std::optional<IdleWorker> take_idle(bool fonts, std::uint64_t memory_bytes);
    // Keeps a healthy drawing process for the next caller.
    void put_idle(IdleWorker idle);

    // What the program's pictures of the face hold changed by `delta` bytes.
    void add_pictures(std::int64_t delta);

    // For tests: the drawing processes kept idle, the service's process (-1
    // when none runs), and the drawing program the next service runs (the
    // current service is ended).
    std::size_t idle_count();
    pid_t service_pid();
    void use_program(std::string path);

private:
    ServiceLink() = default;

    Status start_locked();
    void lost_locked();
    void take_reports(std::optional<Clock::time_point> deadline);
    void tell_pictures_locked();
    bool running(std::uint64_t generation);

    std::mutex control_mutex_;
    File control_;
    pid_t pid_ = -1;
    std::uint64_t generation_ = 0;  // services started
    std::uint64_t next_worker_ = 1;
    std::string program_;
    std::uint64_t pictures_ = 0;

    std::mutex idle_mutex_;
    std::vector<IdleWorker> idle_;

    std::mutex reading_mutex_;
    std::mutex reports_mutex_;
    std::set<std::uint64_t> watched_;  // drawing processes whose end someone may ask for
    std::map<std::uint64_t, Ended> ended_;
};

}  // namespace morvelant::core::svg::drawing
