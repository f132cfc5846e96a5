// The dim pass's pipeline on a driver that refuses it: tried once per style or
// size, said once, and the frames stay bright meanwhile.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "gl_harness.h"
#include "log/log.h"
#include "renderer/svg/dimmer.h"

namespace morvelant::core::renderer::svg {
namespace {

using gpu::TextureFormat;

class Dimming : public gpu::testing::GpuTest {};

long count(const std::vector<std::string>& lines, const std::string& line) {
    return std::count(lines.begin(), lines.end(), line);
}

TEST_F(Dimming, ARefusedPipelineIsTriedOncePerStyleOrSizeAndSaidOnce) {
    log::Capture warnings(log::parse_filter("morvelant_core::renderer::svg=warn"));
    int tries = 0;
    bool refuse = true;
    Dimmer dimmer([&](const gpu::Device& device, TextureFormat format) -> Result<pipelines::DimPipeline> {
        ++tries;
        if (refuse) return Err{std::string("the driver refuses the shader")};
        return pipelines::create_dim_pipeline(device, format);
    });
    const auto frames = [&](float level, int n) {
        for (int i = 0; i < n; ++i) dimmer.set_brightness(level, gl().device(), TextureFormat::Rgba8Unorm);
    };
    const std::string said = "The clock cannot be dimmed: the driver refuses the shader";

    frames(1.0f, 3);  // full brightness asks for nothing
    EXPECT_EQ(tries, 0);
    frames(0.5f, 20);
    EXPECT_EQ(tries, 1);
    EXPECT_FALSE(dimmer.ready());
    EXPECT_EQ(count(warnings.messages(), said), 1);

    // A new style or size: one more try, refused again without a second warning.
    dimmer.retry();
    frames(0.4f, 20);
    EXPECT_EQ(tries, 2);
    EXPECT_EQ(count(warnings.messages(), said), 1);

    // The driver takes it at the next chance, and the pipeline is kept.
    refuse = false;
    frames(0.4f, 5);
    EXPECT_EQ(tries, 2);
    dimmer.retry();
    frames(0.4f, 5);
    EXPECT_EQ(tries, 3);
    EXPECT_TRUE(dimmer.ready());
    dimmer.retry();
    frames(0.3f, 5);
    EXPECT_EQ(tries, 3);
    EXPECT_EQ(warnings.messages().size(), 1u);
}

}  // namespace
}  // namespace morvelant::core::renderer::svg
