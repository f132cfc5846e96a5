// The built-in face's element renderers at 1920x1080 and 3840x2160: the creation
// pass (every moving part and the badge prepared on the CPU, as a worker does it),
// and the GPU time of one frame of its five still layers and four moving parts
// on the machine's GL (llvmpipe under Xvfb), bounded by glFinish. The GPU runs
// need an X display; without one they are skipped.
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "builtin_face/builtin_face.h"
#include "metadata/moving_parts.h"
#include "metadata/parser.h"
#include "platform/sdl_window.h"
#include "renderer/gpu/gpu.h"
#include "renderer/pipelines/pipelines.h"
#include "renderer/svg/element/element.h"
#include "renderer/svg/layer_set.h"
#include "svg/drawing/raster.h"

namespace {

using namespace morvelant::core;
using renderer::svg::element::ElementRenderers;
using window::PixelSize;

// Prints what went wrong and ends the program with status 1. Being noreturn, it lets callers read
// a result right after their check without an else branch.
[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "%s\n", what.c_str());
    std::exit(1);
}

// The face at its declared size of 90 % in a window of width by height.
struct Face {
    // Elements come from the metadata and layers are built from them; surface is the window's
    // size, area 90 % of it, and drawn the size the layers take inside area.
    std::vector<metadata::ClockElement> elements;
    svg::LayerTexts layers;
    PixelSize surface;
    PixelSize area;
    PixelSize drawn;
};

// The order of the steps matters: build_layers needs the parsed elements, and drawn_size needs the
// layers and the area. A failed parse or size ends the program.
Face face(std::uint32_t width, std::uint32_t height) {
    auto parsed = metadata::parse_metadata(morvelant::core::builtin_face::BUILTIN_FACE, {});
    if (!parsed) fail(parsed.error());
    Face f;
    f.elements = parsed->elements;
    f.layers = metadata::build_layers(morvelant::core::builtin_face::BUILTIN_FACE, f.elements, {});
    f.surface = {width, height};
    // Rounded to the nearest pixel: 1920 by 1080 gives 1728 by 972, and 3840 by 2160 gives 3456 by
    // 1944.
    f.area = {static_cast<std::uint32_t>(std::lround(width * 0.9f)),
              static_cast<std::uint32_t>(std::lround(height * 0.9f))};
    auto drawn = svg::drawn_size(f.layers, f.area.width, f.area.height);
    if (!drawn) fail(drawn.error());
    f.drawn = {drawn->width, drawn->height};
    return f;
}

// The default side of 8192 serves creation_pass, which has no device to ask; gpu_frame passes its
// device's own limit.
ElementRenderers create(const Face& f, std::uint32_t max_texture_side = 8192) {
    auto list = renderer::svg::element::create_element_renderers(
        morvelant::core::builtin_face::BUILTIN_FACE, f.elements, f.surface, f.area, f.drawn, max_texture_side);
    if (!list) fail(list.error());
    return std::move(list).value();
}

// The face is parsed and split before the loop, so an iteration covers creating the renderers and
// destroying the list at the end of the body.
void creation_pass(benchmark::State& state) {
    const Face f = face(static_cast<std::uint32_t>(state.range(0)), static_cast<std::uint32_t>(state.range(1)));
    for (auto _ : state) {
        auto list = create(f);
        benchmark::DoNotOptimize(list.data());
    }
}

// A hidden window holding the GL context; frames are drawn into a target of the
// window size, as the clock draws into its frame.
struct Gpu {
    // Members are destroyed in reverse order, so the pipelines go first, then the context, the
    // window and last the video. Keep this order when adding a member.
    std::unique_ptr<platform::SdlVideo> video;
    std::shared_ptr<platform::SdlWindow> window;
    renderer::gpu::GpuContext context;
    std::shared_ptr<const renderer::pipelines::Pipelines> pipelines;
};

// Built on the first call and kept until the program exits, because the library may call gpu_frame
// several times for one size to settle the iteration count. The caller gets a borrowed pointer,
// null without a display.
Gpu* gpu() {
    static std::unique_ptr<Gpu> made = []() -> std::unique_ptr<Gpu> {
        if (!std::getenv("DISPLAY")) return nullptr;
        auto g = std::make_unique<Gpu>();
        auto video = platform::SdlVideo::start();
        if (!video) fail(video.error());
        g->video = std::move(video).value();
        auto window = platform::SdlWindow::create(*g->video, {.size = {64, 64}});
        if (!window) fail(window.error());
        g->window = std::move(window).value();
        auto context = renderer::gpu::create_gpu_context(g->window);
        if (!context) fail(context.error().message);
        g->context = std::move(context).value();
        auto pipelines = renderer::pipelines::create_pipelines(*g->context.device, g->context.surface_config.format);
        if (!pipelines) fail(pipelines.error());
        g->pipelines = std::move(pipelines).value();
        std::printf("GL: %s\n", g->context.device->adapter_name().c_str());
        return g;
    }();
    return made.get();
}

void gpu_frame(benchmark::State& state) {
    Gpu* g = gpu();
    if (!g) {
        state.SkipWithError("no X display");
        return;
    }
    const auto& device = *g->context.device;
    const auto& queue = *g->context.queue;
    const auto& pipelines = *g->pipelines;
    const Face f = face(static_cast<std::uint32_t>(state.range(0)), static_cast<std::uint32_t>(state.range(1)));

    auto pixmaps = svg::rasterize_layers(f.layers, f.area.width, f.area.height);
    if (!pixmaps) fail(pixmaps.error());
    const renderer::svg::GpuShares shares{g->context.device, g->context.queue, g->context.surface, g->pipelines};
    const renderer::svg::LayerTextures layers = renderer::svg::upload_layers(shares, *pixmaps);
    const ElementRenderers elements = create(f, device.limits().max_texture_dimension_2d);
    const auto uploaded = upload_element_renderers(elements, {device, queue, pipelines});
    if (!uploaded) fail(uploaded.error());

    // Drawing goes to a texture of the full surface size, so the 64 by 64 window does not limit
    // it, and nothing is presented inside the loop.
    auto target = device.create_texture(
        {"Frame", f.surface, renderer::gpu::TextureFormat::Rgba8Unorm, renderer::gpu::TextureUsage::RenderAttachment});
    if (!target) fail(target.error());
    const auto view = (*target)->create_view();
    renderer::pipelines::write_quad(queue, pipelines, f.drawn.width, f.drawn.height, f.surface.width, f.surface.height);
    const renderer::svg::element::ClockTime time{10, 10, 30, 0};

    for (auto _ : state) {
        for (const auto& element : elements) element->update(queue, time);
        auto encoder = device.create_command_encoder("SvgClock Render Encoder");
        renderer::svg::draw_layers_and_elements(encoder, view, pipelines, {0, 0, 0, 1}, layers, elements, time);
        // GL may return before its commands have run; waiting here makes the iteration include
        // their execution, not just the issuing.
        glFinish();
    }
    state.counters["layers"] = static_cast<double>(layers.size());
    // One is taken off for the badge, which sits in the list beside the moving parts: five
    // renderers give 4.
    state.counters["parts"] = static_cast<double>(elements.size() - 1);
}

// Args become range(0) and range(1), the width and height. Wall-clock time is used so that time
// spent waiting, as in glFinish, counts too.
BENCHMARK(creation_pass)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(gpu_frame)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
