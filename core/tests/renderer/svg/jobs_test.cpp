// The background jobs on the CPU: what each sends, the sizes it rasterises at,
// and how a job is started, abandoned or lost. No GPU is touched here.

#include <gtest/gtest.h>

#include <thread>

#include "fixtures.h"
#include "log/log.h"
#include "metadata/parser.h"
#include "renderer/svg/background_jobs.h"
#include "renderer/svg/style.h"

namespace morvelant::core::renderer::svg::testing {
namespace {

// The first style of a face, as renderer creation hands it to the jobs.
StyleJob style_job(std::string_view face, PixelSize surface, std::uint32_t max_texture_side = 8192) {
    auto parsed = metadata::parse_metadata(face, {});
    EXPECT_TRUE(parsed.ok()) << parsed.error();
    StyleState state{std::string(face), std::move(parsed).value(), std::nullopt};
    auto refreshed = refresh_state(state, {11, 0, 0, 0});
    EXPECT_TRUE(refreshed.ok());
    auto& update = std::get<StyleUpdate>(*refreshed);
    return {update.svg_text, update.layer_texts, update.elements, surface, update.size_fraction, max_texture_side,
            {}};
}

PixelSize size_of(const std::optional<core::svg::Pixmap>& pixmap) {
    return pixmap ? PixelSize{pixmap->width(), pixmap->height()} : PixelSize{};
}

TEST(PrepareJob, LayersAtAThirdAndPartsAtFullSize) {
    log::Capture capture(log::parse_filter("morvelant_core::renderer::svg::renderer=debug"));
    // 640x480 at 0.9: area 576x432, drawn 576x432, preview box 192x144.
    auto message = prepare_job(style_job(dial_face(), {640, 480}));
    auto* prepared = std::get_if<PreparedStyle>(&message);
    ASSERT_NE(prepared, nullptr) << std::get<JobFailed>(message).message;
    EXPECT_EQ(prepared->drawn_size, (PixelSize{576, 432}));
    ASSERT_EQ(prepared->layer_pixmaps.size(), 2u);  // under the hand, and above it (empty)
    EXPECT_EQ(size_of(prepared->layer_pixmaps[0]), (PixelSize{192, 144}));
    EXPECT_FALSE(prepared->layer_pixmaps[1].has_value());
    EXPECT_EQ(prepared->element_renderers.size(), 2u);  // the hand and the badge
    const auto lines = capture.messages();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.front(), "Rendering preview background...");
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Creating element renderers..."), lines.end());
}

TEST(PrepareJob, AFailingPartSendsOnlyItsText) {
    const std::string face = R"(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100">
      <rect width="100" height="100" fill="red"/><g id="a"><rect width="5" height="5"/></g></svg>)";
    StyleJob job = style_job(face, {100, 100});
    job.elements.push_back({"missing", metadata::Rotate{{"0", nullptr}, std::nullopt, std::nullopt}});
    auto message = prepare_job(std::move(job));
    auto* failed = std::get_if<JobFailed>(&message);
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->message, "Element 'missing' not found in SVG");
}

TEST(PrepareJob, ALayerTheLibraryRejectsIsAParseError) {
    StyleJob job = style_job(dial_face(), {100, 100});
    job.layer_texts = {std::string("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"0\" height=\"0\"/>")};
    auto message = prepare_job(std::move(job));
    auto* failed = std::get_if<JobFailed>(&message);
    ASSERT_NE(failed, nullptr);
    EXPECT_TRUE(failed->message.starts_with("Failed to parse SVG: ")) << failed->message;
}

TEST(NewStyleJob, FullSizeLayersAndTheFadeUnchanged) {
    auto message = new_style_job(style_job(dial_face(), {640, 480}), Duration::from_millis(1234));
    ASSERT_TRUE(message.ok()) << message.error();
    EXPECT_EQ(message->fade, Duration::from_millis(1234));
    EXPECT_EQ(message->drawn_size, (PixelSize{576, 432}));
    EXPECT_EQ(size_of(message->layer_pixmaps[0]), (PixelSize{576, 432}));
    EXPECT_EQ(message->element_renderers.size(), 2u);
    EXPECT_EQ(message->size_fraction, 0.9f);
    EXPECT_NE(message->svg_text.find("id=\"hand\""), std::string::npos);
}

TEST(FullSizeJob, OnePixmapPerLayerInOrderAndNoneLargerThanTheGpuTakes) {
    const core::svg::LayerTexts layers{
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="40" height="20"><rect width="40" height="20"/></svg>)",
        std::nullopt,
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="40" height="20"><circle r="3"/></svg>)"};
    auto message = full_size_background_job(layers, {400, 400}, 8192);
    auto* background = std::get_if<BackgroundLayers>(&message);
    ASSERT_NE(background, nullptr);
    ASSERT_EQ(background->layer_pixmaps.size(), 3u);
    EXPECT_EQ(size_of(background->layer_pixmaps[0]), (PixelSize{400, 200}));
    EXPECT_FALSE(background->layer_pixmaps[1].has_value());
    EXPECT_EQ(size_of(background->layer_pixmaps[2]), (PixelSize{400, 200}));

    // A GPU that takes 64 pixels a side: the same aspect, cut to 64.
    auto capped = full_size_background_job(layers, {400, 400}, 64);
    EXPECT_EQ(size_of(std::get<BackgroundLayers>(capped).layer_pixmaps[0]), (PixelSize{64, 32}));
}

TEST(StartJob, AnAbandonedJobRunsToItsEndUnseenAndSilent) {
    log::Capture capture(log::parse_filter("trace"));
    HeldJobs runner;
    bool ran = false;
    {
        auto receiver = start_job<JobMessage>(runner, [&ran] {
            ran = true;
            return full_size_background_job({std::nullopt}, {10, 10}, 8192);
        });
        ASSERT_TRUE(receiver.ok());
        EXPECT_TRUE(std::holds_alternative<jobs::Pending>(receiver->try_receive()));
    }  // abandoned
    runner.run_all();
    EXPECT_TRUE(ran);
    EXPECT_TRUE(capture.lines().empty()) << capture.lines().front();
}

TEST(StartJob, AJobThatEndsWithoutAResultReadsAsDisconnected) {
    HeldJobs runner;
    auto receiver = start_job<JobMessage>(runner, []() -> JobMessage { throw std::runtime_error("lost"); });
    ASSERT_TRUE(receiver.ok());
    runner.run_all();
    EXPECT_TRUE(std::holds_alternative<jobs::Disconnected>(receiver->try_receive()));
}

TEST(StartJob, ARefusedThreadIsAnErrorAndTheJobNeverRuns) {
    HeldJobs runner;
    runner.refuse = true;
    bool ran = false;
    auto receiver = start_job<JobMessage>(runner, [&ran] {
        ran = true;
        return JobMessage{JobFailed{"x"}};
    });
    ASSERT_FALSE(receiver.ok());
    EXPECT_EQ(receiver.error(), "Cannot start a worker thread: Resource temporarily unavailable");
    EXPECT_EQ(runner.waiting(), 0u);
    EXPECT_FALSE(ran);
}

TEST(StartJob, DetachedThreadsDeliverWithoutBeingWaitedFor) {
    auto runner = detached_threads();
    auto receiver = start_job<int>(*runner, [] { return 42; });
    ASSERT_TRUE(receiver.ok());
    for (int i = 0; i < 2000; ++i) {
        auto polled = receiver->try_receive();
        if (const int* value = std::get_if<int>(&polled)) {
            EXPECT_EQ(*value, 42);
            return;
        }
        ASSERT_TRUE(std::holds_alternative<jobs::Pending>(polled));
        std::this_thread::sleep_for(1ms);
    }
    FAIL() << "the job never delivered";
}

}  // namespace
}  // namespace morvelant::core::renderer::svg::testing
