// The background jobs on the CPU: what each sends, the sizes it rasterises at,
// and how a job is started, abandoned or lost. No GPU is touched here.

#include <gtest/gtest.h>

#include <limits>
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
    return {update.svg_text, update.layer_texts, update.elements, surface, update.size_fraction, max_texture_side, {}};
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
        std::nullopt, R"(<svg xmlns="http://www.w3.org/2000/svg" width="40" height="20"><circle r="3"/></svg>)"};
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

// A 100 by 100 face with `parts` small turning groups.
std::string many_parts(int parts) {
    std::string groups;
    std::string rules;
    for (int i = 0; i < parts; ++i) {
        groups += fmt::format(R"(<g id="p{}"><rect x="50" y="10" width="1" height="40"/></g>)", i);
        rules += fmt::format(R"(<rotate id="p{}" value="{}"/>)", i, i);
    }
    return fmt::format(R"(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100">
      <rect width="100" height="100" fill="#123"/>{}<metadata><morvelant>{}</morvelant></metadata></svg>)",
                       groups, rules);
}

TEST(PixelBudget, AStyleWhosePicturesPassItIsRefusedBeforeAnythingIsRasterised) {
    // At 3840x2160 the face is drawn 1944 pixels square, 15 MB a picture: 80
    // parts and one layer take more than the 768 MiB a style may, 40 do not.
    log::Capture capture(log::parse_filter("morvelant_core::renderer::svg::renderer=debug"));
    auto refused = prepare_job(style_job(many_parts(80), {3840, 2160}));
    auto* failed = std::get_if<JobFailed>(&refused);
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->message,
              "The pictures of this style cannot be made: 81 at 1944 by 1944 pixels and 0 pixels of glyphs take 1168 "
              "MiB; one style may take 768 MiB");
    EXPECT_TRUE(capture.messages().empty()) << capture.messages().front();

    auto new_style = new_style_job(style_job(many_parts(80), {3840, 2160}), std::nullopt);
    ASSERT_FALSE(new_style.ok());
    EXPECT_EQ(new_style.error(), failed->message);

    // The same style in a smaller window fits.
    EXPECT_TRUE(std::holds_alternative<PreparedStyle>(prepare_job(style_job(many_parts(80), {1280, 720}))));
    EXPECT_TRUE(std::holds_alternative<PreparedStyle>(prepare_job(style_job(many_parts(40), {3840, 2160}))));

    // The full-size job counts its layers: 300 of them with shapes, 1944 square.
    core::svg::LayerTexts layers(300, std::string(R"(<svg xmlns="http://www.w3.org/2000/svg" width="100"
      height="100"><rect width="5" height="5"/></svg>)"));
    auto background = full_size_background_job(layers, {1944, 1944}, 8192);
    ASSERT_TRUE(std::holds_alternative<JobFailed>(background));
    EXPECT_TRUE(std::get<JobFailed>(background).message.starts_with("The pictures of this style cannot be made: 300 "));
}

TEST(PixelBudget, TheStyleOnScreenCountsBesideTheOneThatReplacesIt) {
    // 40 parts and a layer at 3840x2160: 41 pictures of 1944 square, 591 MiB.
    StyleJob first = style_job(many_parts(40), {3840, 2160});
    auto alone = prepare_job(first);
    ASSERT_TRUE(std::holds_alternative<PreparedStyle>(alone));
    const std::uint64_t bytes = std::get<PreparedStyle>(alone).pictures.bytes();
    EXPECT_EQ(bytes, std::uint64_t{41} * 1944 * 1944 * 4);
    // Let go: the styles below say what they replace themselves.
    alone = JobFailed{};

    // A clock restyled as time passes keeps this style while the next is made.
    first.restyled_over_time = true;
    auto doubled = prepare_job(first);
    ASSERT_TRUE(std::holds_alternative<JobFailed>(doubled));
    EXPECT_EQ(std::get<JobFailed>(doubled).message,
              "The pictures of this style cannot be made: 41 at 1944 by 1944 pixels and 0 pixels of glyphs take 592 "
              "MiB, and the style they replace 592 MiB; one style may take 768 MiB with the one it replaces");

    StyleJob next = style_job(many_parts(40), {3840, 2160});
    next.replaced_bytes = bytes;
    auto refused = new_style_job(next, std::nullopt);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), std::get<JobFailed>(doubled).message);

    // A small style on screen leaves room for the large one.
    next.replaced_bytes = bytes / 4;
    auto made = new_style_job(std::move(next), std::nullopt);
    ASSERT_TRUE(made.ok()) << made.error();
    EXPECT_EQ(made->pictures.bytes(), bytes);
}

TEST(PixelBudget, PartsCountOnePicturePerTurnAndFrameAndTheirGlyphsByTheirSize) {
    // Glyphs 10 by 20 units drawn at 2 pixels a unit: 20 by 40 pixels each.
    const std::string face = R"(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100">
      <g id="hand"><rect width="5" height="5"/></g>
      <g id="moon_0"><rect width="5" height="5"/></g><g id="moon_1"/><g id="moon_2"/>
      <g id="d_0"><rect width="10" height="20"/></g><g id="d_1"><rect x="30" width="10" height="20"/></g>
      <rect id="m" x="50" y="50" width="1" height="1"/></svg>)";
    auto tree = core::svg::parse_svg(face);
    ASSERT_TRUE(tree.ok());
    const auto expr = [](std::string_view text) -> metadata::ValueExpression { return {std::string(text), nullptr}; };
    metadata::GlyphPlacement placement{"d", "m", geometry::Point{50, 50}, std::nullopt};
    const std::vector<ClockElement> elements{
        {"hand", metadata::Rotate{expr("0"), std::nullopt, std::nullopt}},
        {"moon", metadata::Sprite{expr("0"), "moon", std::nullopt}},
        {"tens", metadata::Sprite{expr("0"), "d", placement}},
        {"ones", metadata::Sprite{expr("0"), "d", placement}},  // the same set, cut once
    };
    const auto parts = element::part_pictures(*tree, face, elements, {200, 200}, {200, 200}, {200, 200}, 8192,
                                              std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(parts.full_size, 4u);  // the hand and three frames
    EXPECT_EQ(parts.glyph_pixels, 2u * 20 * 40);
}

// A drag-resize on one lane: every new job abandons the one before. The held
// runner shows what has been handed to a worker.
TEST(JobLane, OneJobOfAKindRunsOneWaitsAndTheAbandonedOneIsCancelled) {
    auto runner = std::make_shared<HeldJobs>();
    jobs::JobLane lane;
    std::vector<std::pair<int, bool>> ran;  // each job run, and whether it found itself cancelled
    const auto start = [&](int n) {
        auto receiver = lane.start<int>(runner, [n, &ran](const jobs::CancelFlag& cancel) {
            ran.emplace_back(n, cancel.cancelled());
            return n;
        });
        EXPECT_TRUE(receiver.ok()) << n;
        return std::move(receiver).value();
    };

    auto first = start(1);
    auto replaced = start(2);  // waits behind the first
    auto last = start(3);      // takes its place: the second never runs
    EXPECT_TRUE(std::holds_alternative<jobs::Disconnected>(replaced.try_receive()));
    { auto abandoned = std::move(first); }
    for (int n = 4; n <= 30; ++n) last = start(n);
    EXPECT_EQ(runner->waiting(), 1u);

    // The first finds itself cancelled; as it ends, the last one goes to a worker.
    runner->run_next();
    EXPECT_EQ(ran, (std::vector<std::pair<int, bool>>{{1, true}}));
    EXPECT_EQ(runner->waiting(), 1u);
    runner->run_next();
    EXPECT_EQ(ran, (std::vector<std::pair<int, bool>>{{1, true}, {30, false}}));
    auto polled = last.try_receive();
    ASSERT_TRUE(std::holds_alternative<int>(polled));
    EXPECT_EQ(std::get<int>(polled), 30);
    EXPECT_EQ(runner->waiting(), 0u);

    // Idle again: a job goes to a worker at once; one the system refuses leaves
    // the lane idle, not stuck.
    runner->refuse = true;
    EXPECT_FALSE(lane.start<int>(runner, [] { return 0; }).ok());
    runner->refuse = false;
    auto next = start(31);
    EXPECT_EQ(runner->waiting(), 1u);
    runner->run_all();
    EXPECT_TRUE(std::holds_alternative<int>(next.try_receive()));
}

TEST(CancelledJob, StopsBeforeItsNextLayerOrPartAndSendsNothingOfUse) {
    log::Capture capture(log::parse_filter("morvelant_core::renderer::svg=debug"));
    jobs::CancelFlag cancel;
    cancel.cancel();
    const std::string face = dial_face();
    const JobMessage full = full_size_background_job({face, face}, {400, 300}, 8192, cancel);
    ASSERT_TRUE(std::holds_alternative<JobFailed>(full));
    EXPECT_EQ(std::get<JobFailed>(full).message, JOB_CANCELLED);

    const JobMessage prepared = prepare_job(style_job(face, {640, 480}), cancel);
    ASSERT_TRUE(std::holds_alternative<JobFailed>(prepared));
    EXPECT_EQ(std::get<JobFailed>(prepared).message, JOB_CANCELLED);
    EXPECT_EQ(capture.messages(), std::vector<std::string>{});  // neither the layers nor the parts begun

    const NewStyleMessage restyled = new_style_job(style_job(face, {640, 480}), std::nullopt, cancel);
    ASSERT_FALSE(restyled.ok());
    EXPECT_EQ(restyled.error(), JOB_CANCELLED);

    // Through a channel: the flag is set when the receiver goes.
    HeldJobs runner;
    bool found_cancelled = false;
    {
        auto receiver = jobs::start_job<int>(runner, [&](const jobs::CancelFlag& flag) {
            found_cancelled = flag.cancelled();
            return 0;
        });
        ASSERT_TRUE(receiver.ok());
    }
    runner.run_all();
    EXPECT_TRUE(found_cancelled);
}

TEST(StartJob, AnAbandonedJobRunsToItsEndUnseenAndSilent) {
    log::Capture capture(log::parse_filter("trace"));
    HeldJobs runner;
    bool ran = false;
    {
        auto receiver = jobs::start_job<JobMessage>(runner, [&ran] {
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
    auto receiver = jobs::start_job<JobMessage>(runner, []() -> JobMessage { throw std::runtime_error("lost"); });
    ASSERT_TRUE(receiver.ok());
    runner.run_all();
    EXPECT_TRUE(std::holds_alternative<jobs::Disconnected>(receiver->try_receive()));
}

TEST(StartJob, ARefusedThreadIsAnErrorAndTheJobNeverRuns) {
    HeldJobs runner;
    runner.refuse = true;
    bool ran = false;
    auto receiver = jobs::start_job<JobMessage>(runner, [&ran] {
        ran = true;
        return JobMessage{JobFailed{"x"}};
    });
    ASSERT_FALSE(receiver.ok());
    EXPECT_EQ(receiver.error(), "Cannot start a worker thread: Resource temporarily unavailable");
    EXPECT_EQ(runner.waiting(), 0u);
    EXPECT_FALSE(ran);
}

TEST(StartJob, DetachedThreadsDeliverWithoutBeingWaitedFor) {
    auto runner = jobs::detached_threads();
    auto receiver = jobs::start_job<int>(*runner, [] { return 42; });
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
