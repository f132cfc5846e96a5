// Rasterising on several threads at once gives what one thread gives.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "pixels.h"
#include "svg/raster.h"

namespace morvelant::core::svg {
namespace {

constexpr const char* DIAL = R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="550" height="400">
  <defs><radialGradient id="g"><stop offset="0" stop-color="#0f0"/><stop offset="1" stop-color="#030"/></radialGradient></defs>
  <circle cx="275" cy="200" r="180" fill="url(#g)" stroke="#fff" stroke-width="6"/>
  <g id="hand" transform="translate(275 200) rotate(33)"><path d="M-4 30 L0 -170 L4 30 Z" fill="#fff" opacity="0.8"/></g>
  <text x="275" y="380" font-size="20" text-anchor="middle" fill="#fff">12:34</text>
</svg>)svg";

TEST(RasterizeThreads, ManyThreadsDrawWhatOneDraws) {
    auto reference = rasterize_fit(DIAL, 400, 300);
    ASSERT_TRUE(reference.ok()) << reference.error();
    auto tree = parse_svg(DIAL);
    ASSERT_TRUE(tree.ok()) << tree.error();
    const auto reference_box = tree->layer_bounds("hand");

    constexpr int THREADS = 6;
    constexpr int ROUNDS = 4;
    std::vector<int> mismatches(THREADS, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([&, t] {
            auto own_tree = parse_svg(DIAL);  // one tree per thread
            for (int round = 0; round < ROUNDS; ++round) {
                auto pixmap = rasterize_fit(DIAL, 400, 300);
                if (!pixmap.ok() || pixels::max_difference(*pixmap, *reference) != 0) {
                    ++mismatches[t];
                }
                if (!own_tree.ok() || own_tree->layer_bounds("hand") != reference_box) {
                    ++mismatches[t];
                }
            }
        });
    }
    for (auto& thread : threads) thread.join();
    for (int t = 0; t < THREADS; ++t) {
        EXPECT_EQ(mismatches[t], 0) << "thread " << t;
    }
}

}  // namespace
}  // namespace morvelant::core::svg
