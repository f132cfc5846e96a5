#include "renderer/jobs/jobs.h"

#include <fmt/format.h>

#include <exception>
#include <thread>

namespace morvelant::core::renderer::jobs::detail {

Status start_task(std::unique_ptr<Task> task) {
    try {
        std::thread([t = std::move(task)] { t->run(); }).detach();
    } catch (const std::exception& e) {
        // std::system_error when the system refuses a thread (EAGAIN), bad_alloc
        // for the thread's state: the job goes unrun, the caller keeps going.
        return Err{fmt::format("Cannot start a worker thread: {}", e.what())};
    }
    return {};
}

}  // namespace morvelant::core::renderer::jobs::detail

namespace morvelant::core::renderer::jobs {

namespace {

class DetachedThreads final : public JobRunner {
public:
    Status start(std::function<void()> job) override { return start_detached(std::move(job)); }
};

}  // namespace

std::shared_ptr<JobRunner> detached_threads() { return std::make_shared<DetachedThreads>(); }

}  // namespace morvelant::core::renderer::jobs
