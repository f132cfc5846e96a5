// Rasterising on several threads at once gives what one thread gives.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "pixels.h"
#include "svg/drawing/raster.h"

namespace morvelant::core::svg {
namespace {

// The raw string needs its own delimiter because the drawing contains )" after url(#g, which would
// end a plain raw literal early.
constexpr const char* DIAL = R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="550" height="400">
  <defs><radialGradient id="g"><stop offset="0" stop-color="#0f0"/><stop offset="1" stop-color="#030"/></radialGradient></defs>
  <circle cx="275" cy="200" r="180" fill="url(#g)" stroke="#fff" stroke-width="6"/>
  <g id="hand" transform="translate(275 200) rotate(33)"><path d="M-4 30 L0 -170 L4 30 Z" fill="#fff" opacity="0.8"/></g>
  <text x="275" y="380" font-size="20" text-anchor="middle" fill="#fff">12:34</text>
</svg>)svg";

TEST(RasterizeThreads, ManyThreadsDrawWhatOneDraws) {
    // The reference picture and box are made before any other thread starts, and the threads only
    // read them afterwards.
    auto reference = rasterize_fit(DIAL, 400, 300);
    ASSERT_TRUE(reference.ok()) << reference.error();
    auto tree = parse_svg(DIAL);
    ASSERT_TRUE(tree.ok()) << tree.error();
    const auto reference_box = tree->layer_bounds("hand");

    constexpr int THREADS = 6;
    constexpr int ROUNDS = 4;
    // Every thread counts in its own slot and the vector never grows while they run, so no lock is
    // needed. The counts are read after the joins.
    std::vector<int> mismatches(THREADS, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        // The index t is captured by value because the loop goes on changing it while the threads
        // run. Everything else is shared by reference and outlives them.
        threads.emplace_back([&, t] {
            auto own_tree = parse_svg(DIAL);  // one tree per thread
            for (int round = 0; round < ROUNDS; ++round) {
                auto pixmap = rasterize_fit(DIAL, 400, 300);
                // A failed result is counted before it could be dereferenced. The allowed
                // difference is zero, so a single pixel that is off by one counts as a mismatch.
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

// Several jobs drawing the layers and parts of their styles at once share the
// threads; each gets what it would get alone.
TEST(RasterizeThreads, JobsDrawingStylesAtOnceGetWhatEachGetsAlone) {
    // The empty middle layer must come back as an empty slot, so that results keep the positions
    // of their inputs.
    const std::vector<std::optional<std::string>> layers{std::string(DIAL), std::nullopt, std::string(DIAL)};
    // The unknown id must fail on its own, without spoiling the valid entries on either side of
    // it.
    const std::vector<std::string> ids{"hand", "nope", "hand"};
    auto tree = parse_svg(DIAL);
    ASSERT_TRUE(tree.ok()) << tree.error();
    // The references are drawn with Threads::One, so the shared threads are compared against
    // single-threaded drawing.
    auto reference = rasterize_element_in_place(*tree, "hand", 400, 300, Threads::One);
    auto reference_layer = rasterize_fit(DIAL, 400, 300, Threads::One);
    ASSERT_TRUE(reference.ok() && reference_layer.ok());

    constexpr int JOBS = 6;
    std::vector<int> mismatches(JOBS, 0);
    std::vector<std::thread> jobs;
    for (int j = 0; j < JOBS; ++j) {
        jobs.emplace_back([&, j] {
            auto own_tree = parse_svg(DIAL);
            for (int round = 0; round < 3; ++round) {
                auto pixmaps = rasterize_layers(layers, 400, 300);
                // The whole condition adds 0 or 1. Its parts are evaluated left to right, so the
                // result is known to be good before its layers are read.
                mismatches[j] += !pixmaps.ok() || (*pixmaps)[1].has_value() ||
                                 pixels::max_difference(*(*pixmaps)[0], *reference_layer) != 0 ||
                                 pixels::max_difference(*(*pixmaps)[2], *reference_layer) != 0;
                auto parts = rasterize_elements_in_place(*own_tree, ids, 400, 300);
                // The count is checked before indexing and each status before its pixels are read.
                // Success for the unknown id in the middle counts as a mismatch.
                mismatches[j] += parts.size() != 3 || !parts[0].ok() || parts[1].ok() || !parts[2].ok() ||
                                 pixels::max_difference(*parts[0], *reference) != 0 ||
                                 pixels::max_difference(*parts[2], *reference) != 0;
            }
        });
    }
    // The jobs use the layers, ids and references of this function by reference, so all of them
    // must end before the counts are read and those locals go away.
    for (auto& job : jobs) job.join();
    for (int j = 0; j < JOBS; ++j) {
        EXPECT_EQ(mismatches[j], 0) << "job " << j;
    }
}

}  // namespace
}  // namespace morvelant::core::svg
