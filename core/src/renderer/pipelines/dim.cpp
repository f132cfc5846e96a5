/*
 * Darkens what a view already holds by having the blend stage multiply its colours by a constant,
 * which draw_dim derives from the brightness and the sRGB flag kept with the pipeline.
 */
#include "renderer/pipelines/dim.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "renderer/pipelines/build.h"
#include "renderer/pipelines/shaders.h"

namespace morvelant::core::renderer::pipelines {

using namespace gpu;

Result<DimPipeline> create_dim_pipeline(const Device& device, TextureFormat format) {
    RenderPipelineDescriptor d;
    d.label = "Dim Pipeline";
    d.layout_label = "Dim Pipeline Layout";
    d.color_format = format;
    // The source counts for nothing: colour becomes destination * constant, and alpha stays
    // destination * 1.
    d.blend = BlendState{{BlendFactor::Zero, BlendFactor::Constant}, {BlendFactor::Zero, BlendFactor::One}};
    d.write_mask = ColorWrites::Color;
    d.cull_mode = CullMode::None;
    DimPipeline dim;
    TRY_ASSIGN(dim.pipeline, detail::build_pipeline(device, "Dim Shader", shaders::FULL_WINDOW_VERTEX,
                                                    shaders::DIM_FRAGMENT, std::move(d)));
    dim.srgb = is_srgb(format);
    return dim;
}

float dim_factor(float brightness, bool srgb) {
    const float b = std::max(brightness, 0.0f);
    // The clamp has to come first, as pow of a negative base with the power 2.2 is NaN. A
    // brightness of 0.5 gives about 0.218 on sRGB and 0.5 otherwise.
    return srgb ? std::pow(b, 2.2f) : b;
}

void draw_dim(const DimPipeline& dim, CommandEncoder& encoder, const TextureView& view, float brightness,
              std::optional<window::PixelRect> region) {
    if (brightness >= 1.0f) {
        return;
    }
    const double c = dim_factor(brightness, dim.srgb);
    auto pass = encoder.begin_render_pass("Dim Pass", {view, LoadOp::Load, {}}, region);
    pass.set_pipeline(dim.pipeline);
    pass.set_blend_constant({c, c, c, 1.0});
    pass.draw(3);
}

}  // namespace morvelant::core::renderer::pipelines
