// The clock's GPU objects: their labels, and the textures GL would refuse.

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include "gl_harness.h"
#include "renderer/pipelines/crossfade.h"
#include "renderer/pipelines/pipelines.h"
#include "renderer/pipelines/texture.h"

namespace morvelant::core::renderer::pipelines {
namespace {

using namespace gpu;
using namespace gpu::testing;

// The tests here share one harness, so GL state left by one test is still there for the next in
// the same process.
class Objects : public GpuTest {
protected:
    // Runs after each test: a size the layer refuses has to be turned down before GL sees it,
    // because a GL call that failed would leave an error for this check to find.
    void TearDown() override { EXPECT_EQ(gl().gl_error(), static_cast<unsigned>(GL_NO_ERROR)); }

    // GL reports the length without the terminating zero. The array holds 1023 characters plus
    // that zero, so the comparison with max_length - 1 below needs a limit of at most 1024.
    static std::string gl_label(GLenum identifier, std::uint32_t name) {
        char text[1024] = {};
        GLsizei length = 0;
        glGetObjectLabel(identifier, name, sizeof text, &length, text);
        return std::string(text, static_cast<std::size_t>(length));
    }
};

TEST_F(Objects, GlObjectsCarryTheirLabelsCutToTheLimit) {
    const Pipelines& p = gl().pipelines();
    EXPECT_EQ(gl_label(GL_PROGRAM, p.static_pipeline->gl_name()), "Static Pipeline");
    EXPECT_EQ(gl_label(GL_PROGRAM, p.dynamic_pipeline->gl_name()), "Dynamic Pipeline");
    EXPECT_EQ(gl_label(GL_PROGRAM, p.fade_pipeline->gl_name()), "Fade Pipeline");
    EXPECT_EQ(gl_label(GL_BUFFER, p.vertex_buffer->gl_name()), "Vertex Buffer");
    EXPECT_EQ(gl_label(GL_BUFFER, p.index_buffer->gl_name()), "Index Buffer");
    EXPECT_EQ(gl_label(GL_SAMPLER, p.fade_sampler->gl_name()), "Fade Sampler");
    EXPECT_EQ(p.transform_layout.label, "transform_bind_group_layout");
    EXPECT_EQ(p.fade_digits_layout.label, "Fade Digits Layout");
    EXPECT_EQ(p.fade_uniform_layout.label, "Fade Uniform Layout");
    EXPECT_EQ(p.static_pipeline->descriptor().layout_label, "Static Pipeline Layout");

    const GpuTexture layer = gl().upload(Argb32Image(2, 2), "Layer");
    EXPECT_EQ(gl_label(GL_TEXTURE, layer.texture->gl_name()), "Layer");
    EXPECT_EQ(layer.bind_group->label, "texture_bind_group");
    EXPECT_EQ(layer.bind_group->layout.label, "texture_bind_group_layout");

    // Face ids are unbounded; GL takes labels below GL_MAX_LABEL_LENGTH only.
    GLint max_length = 0;
    glGetIntegerv(GL_MAX_LABEL_LENGTH, &max_length);
    // Long enough that the cut falls inside the id: the suffix is lost and what GL keeps is all
    // 'h'.
    const std::string id(3000, 'h');
    const auto buffer = gl().device().create_buffer({id + " Transform Buffer", 80, BufferUsage::Uniform});
    // The buffer object keeps the whole label; the copy handed to GL is the one that is cut.
    EXPECT_EQ(buffer->label(), id + " Transform Buffer");
    // GL counts the terminating zero in its limit, so a limit of 256 leaves 255 characters.
    EXPECT_EQ(gl_label(GL_BUFFER, buffer->gl_name()), std::string(static_cast<std::size_t>(max_length - 1), 'h'));
}

TEST_F(Objects, NoTextureGlWouldRefuse) {
    auto& device = gl().device();
    auto& queue = gl().queue();
    const std::uint32_t largest = device.limits().max_texture_dimension_2d;
    // One row, one pixel wider than the limit, at 4 bytes a pixel. The byte count fits the
    // oversized picture, so its width is the reason left to refuse it.
    const std::vector<std::uint8_t> row(std::size_t{largest + 1} * 4);

    auto wide = create_texture_bind_group(device, queue, {largest + 1, 1, row}, "Layer");
    ASSERT_FALSE(wide.ok());
    EXPECT_EQ(wide.error(), fmt::format("Texture 'Layer' of {}x1 pixels is larger than the GPU's largest texture "
                                        "side of {} pixels",
                                        largest + 1, largest));
    // The limit itself is allowed. The row is 4 bytes longer than this picture needs, and surplus
    // bytes are accepted.
    EXPECT_TRUE(create_texture_bind_group(device, queue, {largest, 1, row}, "Layer").ok());

    // No bytes are needed for 0x0 pixels, so the byte count cannot catch this case; the area check
    // must.
    auto empty = create_texture_bind_group(device, queue, {0, 0, {}}, "Layer");
    ASSERT_FALSE(empty.ok());
    EXPECT_EQ(empty.error(), "Texture 'Layer' of 0x0 pixels has no area");

    // 4 * 4 pixels * 4 bytes make 64; 60 is one pixel short.
    auto short_bytes = create_texture_bind_group(device, queue, {4, 4, std::span(row).first(60)}, "Layer");
    ASSERT_FALSE(short_bytes.ok());
    EXPECT_EQ(short_bytes.error(), "Image for 'Layer' holds 60 bytes; 4x4 pixels need 64");

    auto pipeline = create_crossfade_pipeline(device, TextureFormat::Rgba8Unorm);
    ASSERT_TRUE(pipeline.ok());
    // One side of 0 is enough to be refused, even with 600 for the other.
    EXPECT_FALSE(create_crossfade_frame(device, pipeline->layout, 0, 600, TextureFormat::Rgba8Unorm).ok());
}

}  // namespace
}  // namespace morvelant::core::renderer::pipelines
