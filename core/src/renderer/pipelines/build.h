#pragma once
// Inside this module: what the clock's pipelines are made with.

#include <memory>
#include <string>
#include <string_view>

#include "renderer/gpu/gpu.h"
#include "util/result.h"

namespace morvelant::core::renderer::pipelines::detail {

// The shared quad's vertex layout: position, then texture coordinates.
gpu::VertexBufferLayout vertex_input_layout();

// A pipeline from its shader texts, failing with the GL's own words.
Result<std::shared_ptr<const gpu::RenderPipeline>> build_pipeline(const gpu::Device& device, std::string shader_label,
                                                                  std::string_view vertex, std::string_view fragment,
                                                                  gpu::RenderPipelineDescriptor descriptor);

}  // namespace morvelant::core::renderer::pipelines::detail
