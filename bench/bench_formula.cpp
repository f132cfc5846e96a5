// Compiling and evaluating the built-in face's formulas.
#include <benchmark/benchmark.h>

#include <array>
#include <string_view>

#include "metadata/formula/formula.h"

namespace {

using namespace morvelant::core;
using namespace morvelant::core::metadata::formula;

constexpr std::array<std::string_view, 8> FACE_FORMULAS = {
    "$hour * 30 + $minute * 0.5",
    "$minute * 6 + $second * 0.1",
    "$second * 6",
    "0",
    "$glass",
    "$seconds",
    "$color",
    "$size",
};

const settings::Settings& face_options() {
    static const settings::Settings options{
        {"backgroundcolor", settings::OptionValue::color({0, 0, 0})},
        {"color", settings::OptionValue::color({0, 255, 0})},
        {"glass", settings::OptionValue::boolean(false)},
        {"seconds", settings::OptionValue::boolean(true)},
        {"size", settings::OptionValue::number(90)},
    };
    return options;
}

void BM_CompileFaceFormulas(benchmark::State& state) {
    for (auto _ : state) {
        for (std::string_view text : FACE_FORMULAS) {
            auto e = compile_checked(text, face_options());
            benchmark::DoNotOptimize(e);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(FACE_FORMULAS.size()));
}
BENCHMARK(BM_CompileFaceFormulas);

// One evaluation per iteration of the formula at index range(0), as the moving
// parts do every frame.
void BM_EvaluateNumber(benchmark::State& state) {
    const std::string_view text = FACE_FORMULAS[static_cast<std::size_t>(state.range(0))];
    const ValueExpression e = *compile_checked(text, face_options());
    state.SetLabel(std::string(text));
    ClockTime t{10, 9, 0, 0};
    for (auto _ : state) {
        t.second = (t.second + 1) % 60;
        benchmark::DoNotOptimize(evaluate_number(e, t));
    }
}
BENCHMARK(BM_EvaluateNumber)->DenseRange(0, 3);

// The state rules (show, show, tint), evaluated with a time as the style refresh does.
void BM_EvaluateStateRules(benchmark::State& state) {
    const ValueExpression rules[] = {*compile_checked("$glass", face_options()),
                                     *compile_checked("$seconds", face_options()),
                                     *compile_checked("$color", face_options())};
    const ClockTime t{10, 9, 30, 0};
    for (auto _ : state) {
        for (const auto& r : rules) benchmark::DoNotOptimize(r.formula->evaluate(t));
    }
    state.SetItemsProcessed(state.iterations() * 3);
}
BENCHMARK(BM_EvaluateStateRules);

}  // namespace

BENCHMARK_MAIN();
