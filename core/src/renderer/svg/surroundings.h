#pragma once
// What the clock renderer and its preparation stand on: the GPU objects they
// share, the surface's configuration, the clear colour and the environment's
// hooks; with the log targets and the pace of frames their parts share.
// Main thread only.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string_view>

#include "renderer/gpu/gpu.h"
#include "renderer/pipelines/pipelines.h"
#include "renderer/svg/element/element.h"
#include "renderer/svg/environment.h"
#include "window/clock_window.h"

namespace morvelant::core::renderer::svg {

using window::PixelSize;

inline constexpr std::string_view RENDERER_LOG_TARGET = "morvelant_core::renderer::svg::renderer";
inline constexpr std::string_view LOADING_LOG_TARGET = "morvelant_core::renderer::svg::loading";

// Frames wanted while something moves: 16 ms apart.
inline constexpr std::chrono::nanoseconds FRAME_INTERVAL{16'000'000};

// The GPU objects the renderer, its preparation and its loading indicator share.
struct GpuShares {
    std::shared_ptr<gpu::Device> device;
    std::shared_ptr<gpu::Queue> queue;
    std::shared_ptr<gpu::Surface> surface;
    std::shared_ptr<const pipelines::Pipelines> pipelines;
};

struct Surroundings {
    GpuShares gpu;
    gpu::SurfaceConfiguration surface_config;
    gpu::Color clear_color;
    RendererEnvironment environment;  // complete

    Instant now() const { return environment.now(); }
    PixelSize surface_size() const { return {surface_config.width, surface_config.height}; }
    std::uint32_t max_texture_side() const { return gpu.device->limits().max_texture_dimension_2d; }
    element::UploadContext upload_context() const { return {*gpu.device, *gpu.queue, *gpu.pipelines}; }
};

}  // namespace morvelant::core::renderer::svg
