/*
 * Starts, polls and retries the two background jobs of a running clock. A start hands a closure to
 * the lane and keeps the receiver it gives back; polling reads that receiver and clears it once
 * the answer is anything but pending. Each job can be retried once: a new style from a stored copy
 * of its input, the full-size layers by raising the wanted flag again.
 */
#include "renderer/svg/style_jobs.h"

#include <utility>

namespace morvelant::core::renderer::svg {

namespace {

// A job no longer pending is let go: its value is handed out once.
template <typename T>
jobs::Polled<T> poll_and_let_go(std::optional<jobs::Receiver<T>>& receiver) {
    // Polling with nothing started answers Disconnected, not Pending, so a caller that waits while
    // pending does not wait for nothing.
    if (!receiver) return jobs::Disconnected{};
    auto polled = receiver->try_receive();
    if (!std::holds_alternative<jobs::Pending>(polled)) receiver.reset();
    return polled;
}

}  // namespace

Status NewStyleJob::start(std::shared_ptr<jobs::JobRunner> runner, StyleJob job, std::optional<Duration> fade,
                          Instant now) {
    // Copied before the launch moves the job away, and kept even if that launch fails.
    again_.emplace(job, fade);
    return launch(std::move(runner), std::move(job), fade, now);
}

bool NewStyleJob::retry(std::shared_ptr<jobs::JobRunner> runner, Instant now) {
    if (!again_) return false;
    auto [job, fade] = std::move(*again_);
    // A moved-from optional still counts as filled, so it is emptied by hand; launch does not
    // refill it, which limits retries to one per start.
    again_.reset();
    return launch(std::move(runner), std::move(job), fade, now).ok();
}

Status NewStyleJob::launch(std::shared_ptr<jobs::JobRunner> runner, StyleJob job, std::optional<Duration> fade,
                           Instant now) {
    TRY_ASSIGN(auto receiver,
               lane_.start<NewStyleMessage>(std::move(runner),
                                            [job = std::move(job), fade](const jobs::CancelFlag& cancel) mutable {
                                                return new_style_job(std::move(job), fade, cancel);
                                            }));
    receiver_ = std::move(receiver);
    started_ = now;
    return {};
}

jobs::Polled<NewStyleMessage> NewStyleJob::poll() { return poll_and_let_go(receiver_); }

void FullSizeJob::want() {
    receiver_.reset();
    wanted_ = true;
    // Each new wish gets its own single retry.
    retried_ = false;
}

bool FullSizeJob::retry() {
    if (retried_) return false;
    retried_ = true;
    wanted_ = true;
    return true;
}

void FullSizeJob::drop() {
    receiver_.reset();
    wanted_ = false;
}

Status FullSizeJob::start(std::shared_ptr<jobs::JobRunner> runner, const core::svg::LayerTexts& layer_texts,
                          PixelSize area, std::uint32_t max_texture_side, Instant now) {
    // Cleared before the launch, so a failed start is not wanted again until want() or retry()
    // says so.
    wanted_ = false;
    receiver_.reset();  // an older job is cancelled before this one queues behind it
    // The texts are copied into the closure because the job may outlive the caller's reference.
    TRY_ASSIGN(auto receiver,
               lane_.start<JobMessage>(std::move(runner), [texts = layer_texts, area, max_side = max_texture_side](
                                                              const jobs::CancelFlag& cancel) {
                   return full_size_background_job(texts, area, max_side, cancel);
               }));
    receiver_ = std::move(receiver);
    started_ = now;
    return {};
}

jobs::Polled<JobMessage> FullSizeJob::poll() { return poll_and_let_go(receiver_); }

}  // namespace morvelant::core::renderer::svg
