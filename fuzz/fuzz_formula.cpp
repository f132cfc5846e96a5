// Compiles and evaluates arbitrary formula texts, with and without a time.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "metadata/formula/formula.h"

using namespace morvelant::core;
using namespace morvelant::core::metadata::formula;

// The input bytes are the formula text as they stand, zero bytes included. The results are
// dropped, so a run fails only by crashing, hanging or tripping a sanitizer.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // Built on the first call and shared by all later inputs; being const, it cannot carry state
    // between them.
    static const settings::Settings options{
        {"color", settings::OptionValue::color({0, 255, 0})},
        {"seconds", settings::OptionValue::boolean(true)},
        {"size", settings::OptionValue::number(90)},
        {"hour", settings::OptionValue::number(-7)},
        {"format", settings::OptionValue::time_format(settings::TimeFormat::Hours12)},
        {"mode", settings::OptionValue::choice("on")},
    };
    auto formula = compile_formula(text, options);
    (void)read_number_text(text);
    // Text that does not compile has still been through read_number_text; the calls below
    // dereference the formula, so they need this exit.
    if (!formula.ok()) return 0;
    const ClockTime time{13, 5, 30, 250};
    (void)(*formula)->evaluate(std::nullopt);
    (void)(*formula)->evaluate(time);
    (void)(*formula)->uses_variable("millisecond");
    const ValueExpression e{std::string(text), *formula};
    (void)evaluate_number(e, time);
    (void)evaluate_number(e, std::nullopt);
    (void)evaluate_checked(e, MIDNIGHT);
    return 0;
}
