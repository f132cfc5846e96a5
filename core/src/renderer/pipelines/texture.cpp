/*
 * Turns CPU pixels into textures ready to bind, and works out sizes the GPU takes. The filled
 * variant checks the image, builds its texture through the empty variant, then queues the pixels,
 * so both kinds share one format and one set of bindings. The size functions are plain arithmetic
 * and touch no GPU object.
 */
#include "renderer/pipelines/texture.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "renderer/pipelines/pipelines.h"

namespace morvelant::core::renderer::pipelines {

using namespace gpu;

Result<GpuTexture> create_texture_bind_group(const Device& device, const Queue& queue, const Argb32View& image,
                                             std::string label) {
    // Widened before multiplying: 65536 x 65536 pixels would wrap to 0 in 32 bits and let a short
    // image through.
    const std::uint64_t needed = std::uint64_t{image.width} * image.height * 4;
    if (image.bytes.size() < needed) {
        return Err{fmt::format("Image for '{}' holds {} bytes; {}x{} pixels need {}", label, image.bytes.size(),
                               image.width, image.height, needed)};
    }
    TRY_ASSIGN(GpuTexture result, create_empty_texture_bind_group(device, {image.width, image.height}, std::move(label)));
    queue.write_texture(*result.texture, image);
    return result;
}

Result<GpuTexture> create_empty_texture_bind_group(const Device& device, PixelSize size, std::string label) {
    GpuTexture result;
    TRY_ASSIGN(result.texture,
               device.create_texture({std::move(label), size, TextureFormat::Rgba8Unorm,
                                      TextureUsage::TextureBinding | TextureUsage::CopyDst}));
    result.texture_view = result.texture->create_view();
    auto sampler = device.create_sampler({});
    result.bind_group = device.create_bind_group("texture_bind_group", texture_bind_group_layout(),
                                                 {{0, result.texture_view}, {1, std::move(sampler)}});
    return result;
}

PixelSize texture_capped(PixelSize wanted, std::uint32_t max_side) {
    const std::uint32_t side = std::max(max_side, std::uint32_t{1});
    return {std::min(wanted.width, side), std::min(wanted.height, side)};
}

PixelSize scaled_into(PixelSize size, PixelSize box) {
    if (size.width <= box.width && size.height <= box.height) return size;
    // The tighter side sets the factor: 4000x1000 into 2000x2000 gives min(0.5, 2) = 0.5, hence
    // 2000x500.
    const double k =
        std::min(static_cast<double>(box.width) / size.width, static_cast<double>(box.height) / size.height);
    // Truncation can reach 0: 1x5000 into 100x1000 has k = 0.2, and the width is raised to 1. The
    // inner max keeps the clamp's bounds in order for a box side of 0.
    const auto side = [&](std::uint32_t v, std::uint32_t most) {
        return std::clamp(static_cast<std::uint32_t>(v * k), std::uint32_t{1}, std::max(most, std::uint32_t{1}));
    };
    return {side(size.width, box.width), side(size.height, box.height)};
}

}  // namespace morvelant::core::renderer::pipelines
