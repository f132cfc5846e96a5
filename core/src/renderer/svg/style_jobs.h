#pragma once
// The running clock's two jobs, each with its receiver and the time it was
// started: a changed style made whole, and the current style's layers at full
// size after a preview. Each kind goes through a lane of its own: at most one
// job of it runs and one waits, and an abandoned one is cancelled.

#include <cstdint>
#include <memory>
#include <optional>

#include "renderer/jobs/jobs.h"
#include "renderer/svg/background_jobs.h"
#include "renderer/renderer.h"

namespace morvelant::core::renderer::svg {

class NewStyleJob {
public:
    // Error: the runner could not start it.
    Status start(std::shared_ptr<jobs::JobRunner> runner, StyleJob job, std::optional<Duration> fade, Instant now);
    // Starts the last job once more, once: for a style that failed for a
    // reason not its own. False when it has been tried again already.
    bool retry(std::shared_ptr<jobs::JobRunner> runner, Instant now);
    // Whether a job is started and its result not yet taken.
    bool pending() const { return receiver_.has_value(); }
    // ... and it has ended: what it sent waits to be taken.
    bool finished() const { return receiver_ && !receiver_->is_pending(); }
    // What it sent; once it is no longer pending, the job is let go.
    jobs::Polled<NewStyleMessage> poll();
    // Abandons the job: what it makes is dropped unseen.
    void cancel() { receiver_.reset(); }
    Instant started() const { return started_; }

private:
    Status launch(std::shared_ptr<jobs::JobRunner> runner, StyleJob job, std::optional<Duration> fade, Instant now);

    jobs::JobLane lane_;
    std::optional<jobs::Receiver<NewStyleMessage>> receiver_;
    Instant started_;
    // The last job asked for, while it may be tried again.
    std::optional<std::pair<StyleJob, std::optional<Duration>>> again_;
};

class FullSizeJob {
public:
    // The next frame is to start the job; a job under way is abandoned.
    void want();
    // The next frame is to start the job once more, once: for layers that
    // failed for a reason not the face's. False when tried again already.
    bool retry();
    // Neither wanted nor under way (a new style came with its layers at full size).
    void drop();
    bool wanted() const { return wanted_; }
    // Starts the job for the layers fitted into `area`; no longer wanted either
    // way. Error: the runner could not start it.
    Status start(std::shared_ptr<jobs::JobRunner> runner, const core::svg::LayerTexts& layer_texts, PixelSize area,
                 std::uint32_t max_texture_side, Instant now);
    // Whether a job is started and its result not yet taken.
    bool held() const { return receiver_.has_value(); }
    // ... and it has not sent yet.
    bool running() const { return receiver_ && receiver_->is_pending(); }
    // ... and it has ended: what it sent waits to be taken.
    bool finished() const { return receiver_ && !receiver_->is_pending(); }
    // What it sent; once it is no longer pending, the job is let go.
    jobs::Polled<JobMessage> poll();
    Instant started() const { return started_; }

private:
    jobs::JobLane lane_;
    std::optional<jobs::Receiver<JobMessage>> receiver_;
    Instant started_;
    bool wanted_ = true;
    bool retried_ = false;
};

}  // namespace morvelant::core::renderer::svg
