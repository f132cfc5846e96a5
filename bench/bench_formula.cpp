// Compiling and evaluating the built-in face's formulas; then every built-in and
// operator over large tuples and texts, at three sizes, so that the time per item
// shows whatever grows faster than its input.
#include <benchmark/benchmark.h>

#include <array>
#include <limits>
#include <string>
#include <utility>
#include <string_view>

#include "metadata/formula/context.h"
#include "metadata/formula/evaluator.h"
#include "metadata/formula/formula.h"
#include "metadata/formula/parser.h"
#include "metadata/formula/rewrite.h"

namespace {

using namespace morvelant::core;
using namespace morvelant::core::metadata::formula;

// BM_EvaluateNumber picks entries 0 to 3 by index, so those places must keep formulas that give a
// number.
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

// $seconds is an option from this list, while $second comes from the time, so the two are not
// interchangeable. Built once, on first use.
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
    // Compiled before the loop and dereferenced without a check, so the chosen formula must
    // compile with face_options().
    const ValueExpression e = *compile_checked(text, face_options());
    state.SetLabel(std::string(text));
    ClockTime t{10, 9, 0, 0};
    for (auto _ : state) {
        // The second runs through 1 to 59 and then 0, so successive evaluations do not get the
        // same time; hour and minute stay at 10:09.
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
        // Evaluates through the formula itself, as these rules give two booleans and a colour
        // rather than numbers.
        for (const auto& r : rules) benchmark::DoNotOptimize(r.formula->evaluate(t));
    }
    state.SetItemsProcessed(state.iterations() * 3);
}
BENCHMARK(BM_EvaluateStateRules);

// `count` copies of `item` joined by `separator`.
std::string repeated(std::string_view item, std::size_t count, std::string_view separator = ", ") {
    std::string out;
    // Reserves room for one separator more than is written, so appending does not reallocate and
    // stays linear. Three copies of 1 give "1, 1, 1"; a count of 0 gives an empty text.
    out.reserve(count * (item.size() + separator.size()));
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) out += separator;
        out += item;
    }
    return out;
}

// Doubles as an argument list: "min" + tuple_of("1.5", 3) makes min(1.5, 1.5, 1.5). An item may
// itself hold several elements, so n counts copies, not elements.
std::string tuple_of(std::string_view item, std::size_t n) { return "(" + repeated(item, n) + ")"; }
std::string text_of(std::string_view piece, std::size_t n) { return "\"" + repeated(piece, n, "") + "\""; }

// A formula of about n items (tuple elements, text pieces or nodes) for each
// built-in and operator; those that refuse a large tuple are measured on the
// error, whose message shows the whole value.
struct LargeFormula {
    const char* name;
    std::string (*make)(std::size_t n);
};

// Where an item holds several elements, the row divides n by their number, so that n still counts
// elements: "-1, not true" is repeated n / 2 times. sum_texts splits n over 128 texts instead, so
// at n = 64,000 it adds 128 texts of 500 pieces, 2,000 characters apiece.
const LargeFormula LARGE_FORMULAS[] = {
    {"contains_any_ints", [](std::size_t n) { return "contains_any(" + tuple_of("1", n) + ", " + tuple_of("2", n) + ")"; }},
    {"contains_any_mixed",
     [](std::size_t n) {
         // Five elements to an item: n = 1,000 makes 200 copies, 1,000 elements a side. No element
         // of the left tuple equals one of the right, so no match can cut the search short.
         return "contains_any(" + tuple_of("1, 1.0, \"1\", true, (1, 2)", n / 5) + ", " +
                tuple_of("2, 0.0 / 0, -0.0, \"x\", false", n / 5) + ")";
     }},
    {"contains", [](std::size_t n) { return "contains(" + tuple_of("1", n) + ", 2)"; }},
    {"if", [](std::size_t n) { return "len(if(true, " + tuple_of("1", n) + ", 0))"; }},
    {"min_floats", [](std::size_t n) { return "min" + tuple_of("1.5", n); }},
    {"max_ints", [](std::size_t n) { return "max" + tuple_of("7", n); }},
    {"len_tuple", [](std::size_t n) { return "len" + tuple_of("1", n); }},
    {"typeof_tuple", [](std::size_t n) { return "typeof" + tuple_of("1", n); }},
    {"str::from_ints", [](std::size_t n) { return "str::from" + tuple_of("-123", n); }},
    {"str::from_floats", [](std::size_t n) { return "str::from" + tuple_of("1.25", n); }},
    {"str::from_huge_floats", [](std::size_t n) { return "str::from" + tuple_of("1e300", n); }},
    {"str::from_tiny_floats", [](std::size_t n) { return "str::from" + tuple_of("5e-324", n); }},
    {"str::from_texts", [](std::size_t n) { return "str::from" + tuple_of("\"ab\"", n); }},
    {"str::trim", [](std::size_t n) { return "str::trim(" + text_of(" a ", n) + ")"; }},
    {"str::to_uppercase", [](std::size_t n) { return "str::to_uppercase(" + text_of("aßé", n) + ")"; }},
    {"str::to_lowercase", [](std::size_t n) { return "str::to_lowercase(" + text_of("AİÉ", n) + ")"; }},
    {"str::substring", [](std::size_t n) { return "str::substring(" + text_of("abc", n) + ", 1, 2)"; }},
    {"len_text", [](std::size_t n) { return "len(" + text_of("abc", n) + ")"; }},
    {"one_number_error", [](std::size_t n) { return "math::sqrt" + tuple_of("1.5", n); }},
    {"number_pair_error", [](std::size_t n) { return "math::pow" + tuple_of("1.5", n); }},
    {"integer_pair_error", [](std::size_t n) { return "bitand" + tuple_of("1", n); }},
    {"number_test_error", [](std::size_t n) { return "math::is_nan" + tuple_of("1.5", n); }},
    {"abs_error", [](std::size_t n) { return "math::abs" + tuple_of("1", n); }},
    {"bitnot_error", [](std::size_t n) { return "bitnot" + tuple_of("1", n); }},
    {"mix_error", [](std::size_t n) { return "mix" + tuple_of("#102030", n); }},
    {"unknown_function", [](std::size_t n) { return "frob" + tuple_of("1", n); }},
    // The operators, each many times over small values, then over large ones.
    {"sum_ints", [](std::size_t n) { return "len" + tuple_of("1 + 2", n); }},
    {"product_floats", [](std::size_t n) { return "len" + tuple_of("1.5 * 2", n); }},
    {"quotient_remainder", [](std::size_t n) { return "len" + tuple_of("7 / 2 % 3", n); }},
    {"power", [](std::size_t n) { return "len" + tuple_of("2 ^ 0.5", n); }},
    {"negation_not", [](std::size_t n) { return "len" + tuple_of("-1, not true", n / 2); }},
    {"comparisons", [](std::size_t n) { return "len" + tuple_of("1 lt 2.5 and 2 ge 1 or 3 != 4", n); }},
    {"variables", [](std::size_t n) { return "len" + tuple_of("$second + $size", n); }},
    {"chain", [](std::size_t n) { return repeated("1", n, "; "); }},
    {"sum_texts",
     [](std::size_t n) { return "len(" + repeated(text_of("abcd", n / 128), 128, " + ") + ")"; }},
    {"compare_texts", [](std::size_t n) { return text_of("a", n) + " lt " + text_of("a", n); }},
    {"equal_texts", [](std::size_t n) { return text_of("a", n) + " == " + text_of("a", n); }},
    {"equal_tuples", [](std::size_t n) { return tuple_of("1", n) + " == " + tuple_of("1", n); }},
    {"kind_error", [](std::size_t n) { return tuple_of("1.5", n) + " + 1"; }},
    {"kind_error_huge_floats", [](std::size_t n) { return tuple_of("1.7976931348623157e308", n) + " + 1"; }},
    {"kind_error_tiny_floats", [](std::size_t n) { return tuple_of("2.2250738585072014e-308", n) + " + 1"; }},
    {"kind_error_texts", [](std::size_t n) { return tuple_of("\"\\\"\"", n) + " + 1"; }},
    {"kind_error_ints", [](std::size_t n) { return tuple_of("-9223372036854775807", n) + " + 1"; }},
    {"kind_error_control_text", [](std::size_t n) { return "-" + text_of("\u0085", n); }},
    {"math_functions",
     [](std::size_t n) {
         return "len" + tuple_of("math::sin 1e300, math::pow(1.0000001, 1e15), math::atanh 0.5, math::log(1e300, 3)", n / 4);
     }},
};

// Eight times the size, eight times again, then four: linear work grows by the same factors,
// quadratic work by 64, 64 and 16. Used for evaluation and compiling alike.
constexpr std::size_t LARGE_SIZES[] = {1'000, 8'000, 64'000, 256'000};

// The steps that an evaluation without a budget takes, and whether it ends on the
// budget with one: ns_per_step shows the slowest kind of step, which sets the budget.
std::pair<std::uint64_t, bool> steps_of(const std::string& text) {
    // Rewrites, parses and walks the tree by hand, because evaluate_tree takes the caller's step
    // counter. A text that does not parse gives 0 steps, which size_at_the_budget turns into no
    // size.
    auto tree = parse_formula(rewrite_formula(text));
    if (!tree.ok()) return {0, false};
    const OptionList options = option_context_values(face_options());
    const FormulaContext context(FormulaContext::time_variables(0, 0, 0, 0), options);
    // With the largest limit the type holds, the budget does not cut the run off, so taken() is
    // the full count even for a formula past it.
    Steps unlimited(std::numeric_limits<std::uint64_t>::max());
    (void)evaluate_tree(*tree, context, unlimited);
    return {unlimited.taken(), unlimited.taken() > EVALUATION_STEP_BUDGET};
}

void evaluate_large(benchmark::State& state, const LargeFormula& f) {
    const auto n = static_cast<std::size_t>(state.range(0));
    const std::string text = f.make(n);
    // Compiled once, outside the timing. A formula that does not compile is skipped, but an
    // evaluation that fails is timed like the rest, since the error rows are there for that.
    auto formula = compile_formula(text, face_options());
    if (!formula.ok()) {
        state.SkipWithError(formula.error().c_str());
        return;
    }
    const auto [steps, over_budget] = steps_of(text);
    for (auto _ : state) {
        auto v = (*formula)->evaluate(MIDNIGHT);
        benchmark::DoNotOptimize(v);
    }
    state.SetComplexityN(state.range(0));
    state.SetItemsProcessed(state.iterations() * state.range(0));
    // Past the budget the evaluation stops: the time is that of the failure.
    if (over_budget) {
        // No ns_per_step here: steps counts a whole evaluation, which the budget does not let the
        // timed one finish.
        state.SetLabel("past the budget");
    } else {
        // The rate flag divides steps * 1e-9 by the time of one iteration, and kInvert turns the
        // quotient over, which leaves nanoseconds per step. With 1,000 steps in 2 microseconds:
        // 1e-6 / 2e-6 = 0.5, inverted 2 ns.
        state.counters["ns_per_step"] = benchmark::Counter(static_cast<double>(steps) * 1e-9,
                                                           benchmark::Counter::kIsIterationInvariantRate |
                                                               benchmark::Counter::kInvert);
    }
}

// Reading the same formulas: the tokenizer, parser and compile of a 480 KB
// formula must be linear as well.
void compile_large(benchmark::State& state, const LargeFormula& f) {
    const auto n = static_cast<std::size_t>(state.range(0));
    const std::string text = f.make(n);
    for (auto _ : state) {
        auto formula = compile_formula(text, face_options());
        benchmark::DoNotOptimize(formula);
    }
    state.SetComplexityN(state.range(0));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

// The largest size of a formula whose evaluation still fits in the budget: steps
// grow linearly with the size, so two small sizes give the line.
std::size_t size_at_the_budget(const LargeFormula& f) {
    const auto steps = [&](std::size_t n) { return static_cast<double>(steps_of(f.make(n)).first); };
    const double a = steps(1000);
    const double per_item = (steps(2000) - a) / 1000;
    // No growth means that the text did not parse or that its steps do not depend on n; returning
    // 0 tells the caller so and avoids a division by zero.
    if (per_item <= 0) return 0;
    // The line through sizes 1,000 and 2,000 is followed to the budget. With a supposed budget of
    // 1,000,000, a = 3,000 and 2 steps an item, n = 997,000 / 2 + 1,000 = 499,500. As rows that
    // divide n need not lie exactly on the line, the loop then takes off about 1 % at a time until
    // the count fits or n is down to 1,000.
    auto n = static_cast<std::size_t>((static_cast<double>(EVALUATION_STEP_BUDGET) - a) / per_item + 1000);
    while (n > 1000 && steps(n) > static_cast<double>(EVALUATION_STEP_BUDGET)) n -= n / 100 + 1;
    return n;
}

// Each formula as large as the budget lets it be: the longest that an evaluation
// can take, which must stay under 50 ms.
void evaluate_at_the_budget(benchmark::State& state, const LargeFormula& f) {
    const std::size_t n = size_at_the_budget(f);
    const std::string text = f.make(n);
    auto formula = compile_formula(text, face_options());
    // Checked together before the loop: n is 0 when no size was found, and the text made from it
    // then means nothing.
    if (n == 0 || !formula.ok()) {
        state.SkipWithError("no size fits");
        return;
    }
    for (auto _ : state) {
        auto v = (*formula)->evaluate(MIDNIGHT);
        benchmark::DoNotOptimize(v);
    }
    state.SetLabel(std::to_string(n) + " items");
}

// Registered at run time, as the names and functions come from the table; main must call this
// before the benchmarks run.
void register_large() {
    for (const LargeFormula& f : LARGE_FORMULAS) {
        auto* b = benchmark::RegisterBenchmark((std::string("BM_Large/") + f.name).c_str(), evaluate_large, f);
        for (std::size_t n : LARGE_SIZES) b->Arg(static_cast<std::int64_t>(n));
        b->Unit(benchmark::kMicrosecond)->Complexity();
    }
    for (const LargeFormula& f : LARGE_FORMULAS) {
        // The size is found inside the function, so no Arg is given. A fixed 10 iterations keeps
        // the library from calling the function again, with its search, to settle the count.
        benchmark::RegisterBenchmark((std::string("BM_AtTheBudget/") + f.name).c_str(), evaluate_at_the_budget, f)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(10);
    }
    for (const char* name : {"contains_any_ints", "str::from_floats", "chain", "sum_texts"}) {
        for (const LargeFormula& f : LARGE_FORMULAS) {
            // Compared as a string_view, because == on two char pointers would compare addresses.
            // A name without a row registers nothing.
            if (std::string_view(f.name) != name) continue;
            auto* b = benchmark::RegisterBenchmark((std::string("BM_CompileLarge/") + f.name).c_str(), compile_large, f);
            for (std::size_t n : LARGE_SIZES) b->Arg(static_cast<std::int64_t>(n));
            b->Unit(benchmark::kMicrosecond)->Complexity();
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    register_large();
    benchmark::Initialize(&argc, argv);
    // Initialize takes its own flags out of argv; what is left over is reported, and the program
    // ends with 1 before measuring.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
