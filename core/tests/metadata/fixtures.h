/*
 * Builds a small SVG around a test's declarations, parses it and evaluates the resulting formulas
 * at a chosen time. A test usually passes face_text's result to parsed or error_of, picks an
 * element's transform with sprite_of or rotate_of, and reads its formula through number_at or
 * value_at. An unexpected failure is recorded and a fallback value returned, so the test runs on.
 */
#pragma once
// Small faces for the metadata tests: a drawing with a body and one description.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include <fmt/format.h>

#include "metadata/formula/formula.h"
#include "metadata/parser.h"
#include "metadata/records.h"
#include "settings/settings.h"

namespace morvelant::core::metadata::testing {

inline constexpr std::string_view SQUARE = R"(viewBox="0 0 100 100" width="100" height="100")";

// The views own nothing, so the texts must live until face_text has returned.
struct Face {
    std::string_view declarations;
    std::string_view body = "";
    std::string_view description_attributes = "";
    std::string_view root_attributes = SQUARE;
};

inline std::string face_text(const Face& f) {
    return fmt::format(
        "<svg xmlns=\"http://www.w3.org/2000/svg\" {}>{}<metadata><morvelant {}>{}</morvelant></metadata></svg>",
        f.root_attributes, f.body, f.description_attributes, f.declarations);
}

inline std::string face_text(std::string_view declarations, std::string_view body = "") {
    return face_text(Face{declarations, body});
}

// The parse's error, or a note that it passed.
inline std::string error_of(std::string_view text, const settings::Settings& s = {}) {
    auto r = parse_metadata(text, s);
    return r ? std::string("(no error)") : r.error();
}

inline ClockMetadata parsed(std::string_view text, const settings::Settings& s = {}) {
    auto r = parse_metadata(text, s);
    // ASSERT macros cannot be used in a function that returns a value. After a failure the caller
    // gets empty metadata, so it should check sizes before indexing.
    EXPECT_TRUE(r.ok()) << (r ? "" : r.error());
    return r ? std::move(*r) : ClockMetadata{};
}

inline formula::FormulaValue value_at(const ValueExpression& e, formula::ClockTime t) {
    auto v = formula::evaluate_checked(e, t);
    EXPECT_TRUE(v.ok()) << (v ? "" : v.error());
    return v ? *v : formula::FormulaValue::text("(error)");
}

inline double number_at(const ValueExpression& e, formula::ClockTime t) {
    const auto v = value_at(e, t);
    // A result that is not a number becomes -1e300, which matches no expected digit.
    return v.as_number() ? *v.as_number() : -1e300;
}

// std::get throws if the element holds another transform. The reference points into the element,
// so the metadata must outlive it.
inline const Rotate& rotate_of(const ClockElement& e) { return std::get<Rotate>(e.transform); }
inline const Sprite& sprite_of(const ClockElement& e) { return std::get<Sprite>(e.transform); }

}  // namespace morvelant::core::metadata::testing
