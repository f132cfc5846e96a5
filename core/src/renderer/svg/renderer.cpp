// The renderer's records: their lifetimes, the real environment, and the
// upload of still layers that the preparation, the frames and the resize share.

#include <algorithm>
#include <atomic>
#include <ctime>

#include "log/log.h"
#include "renderer/svg/state.h"

namespace morvelant::core::renderer::svg {

namespace {

// The time of day as the view takes it: the local time in the system's zone,
// the millisecond at most 999.
ClockTime local_time_now() {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const auto seconds = std::chrono::floor<std::chrono::seconds>(since_epoch);
    // Flooring to whole seconds keeps this remainder from going negative, even on a clock set
    // before 1970: at -0.25 s the floor is -1 s, which leaves 750 ms.
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch - seconds).count();
    const auto millisecond = static_cast<std::uint32_t>(std::min<std::int64_t>(nanos / 1'000'000, 999));
    // POSIX does not require localtime_r to read the time zone settings itself, so without this
    // call a zone changed while the program runs could go unnoticed.
    tzset();
    const std::time_t t = static_cast<std::time_t>(seconds.count());
    std::tm tm{};
    if (localtime_r(&t, &tm) == nullptr) {
        // With no local time to be had, the time of day is taken in UTC. The second modulo lifts a
        // negative remainder into the day: -1 s gives 86399, which is 23:59:59.
        const std::int64_t day = ((seconds.count() % 86'400) + 86'400) % 86'400;
        return {static_cast<std::uint32_t>(day / 3600), static_cast<std::uint32_t>(day % 3600 / 60),
                static_cast<std::uint32_t>(day % 60), millisecond};
    }
    return {static_cast<std::uint32_t>(tm.tm_hour), static_cast<std::uint32_t>(tm.tm_min),
            static_cast<std::uint32_t>(tm.tm_sec), millisecond};
}

}  // namespace

RendererEnvironment complete(RendererEnvironment environment) {
    // A steady clock, because frame spacing and fades are measured with it and must not jump when
    // the system time is set.
    if (!environment.now) environment.now = [] { return std::chrono::steady_clock::now(); };
    if (!environment.local_time) environment.local_time = local_time_now;
    if (!environment.jobs) environment.jobs = detached_threads();
    return environment;
}

// The result has one slot per pixmap, in the same order. Drawing pairs layer i with element
// renderer i, so a blank, absent or refused pixmap leaves an empty slot; skipping it would shift
// all later layers.
LayerTextures upload_layers(const GpuShares& gpu, const LayerPixmaps& pixmaps) {
    LayerTextures textures;
    textures.reserve(pixmaps.size());
    for (const auto& pixmap : pixmaps) {
        if (!pixmap || pixmap->is_blank()) {
            textures.emplace_back();
            continue;
        }
        const gpu::Argb32View image{pixmap->width(), pixmap->height(), pixmap->bytes()};
        auto texture = pipelines::create_texture_bind_group(*gpu.device, *gpu.queue, image, "Layer");
        if (!texture.ok()) {
            log::warn(RENDERER_LOG_TARGET, "A still layer cannot be drawn: {}", texture.error());
            textures.emplace_back();
            continue;
        }
        textures.emplace_back(std::move(texture).value());
    }
    return textures;
}

void warn_if_layers_capped(PixelSize drawn, std::uint32_t max_side) {
    if (drawn.width <= max_side && drawn.height <= max_side) return;
    static std::atomic<bool> warned{false};
    // The exchange tests and sets the flag in one step. It comes after the size check, so sizes
    // that fit do not use up the single warning.
    if (!warned.exchange(true)) {
        log::warn(RENDERER_LOG_TARGET,
                  "The GPU takes textures of at most {} pixels a side: still layers of {}x{} are drawn from smaller "
                  "textures, scaled up",
                  max_side, drawn.width, drawn.height);
    }
}

SvgClockRenderer::SvgClockRenderer(std::unique_ptr<State> state) : state_(std::move(state)) {}

// Defined here because the header only declares State, and unique_ptr needs the complete type to
// delete it.
SvgClockRenderer::~SvgClockRenderer() = default;

RendererPreparation::RendererPreparation(std::unique_ptr<State> state) : state_(std::move(state)) {}

RendererPreparation::~RendererPreparation() = default;

std::optional<Instant> RendererPreparation::last_loading_frame() const { return state_->loading.last_frame; }

}  // namespace morvelant::core::renderer::svg
