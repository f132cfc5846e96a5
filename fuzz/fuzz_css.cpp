// Feeds arbitrary bytes to the CSS reader as a style sheet and as a declaration
// list, and checks that every token's range lies in the text, in order, and
// that every declaration's value range lies within it.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "svg/css/css.h"

using namespace morvelant::core::svg::css;

namespace {
void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::vector<Token> tokens = tokenize(text);
    std::size_t at = 0;
    for (const Token& token : tokens) {
        check(token.range.start >= at && token.range.start <= token.range.end && token.range.end <= size);
        check(token.type == TokenType::End || token.range.end > token.range.start);
        at = token.range.end;
    }
    check(tokens.back().type == TokenType::End && at == size);
    for (const Declaration& declaration : parse_declarations(text)) {
        check(declaration.value_range.start <= declaration.value_range.end && declaration.value_range.end <= size);
        (void)url_targets(declaration.value);
    }
    SheetReader reader;
    reader.rule = [&](const std::vector<Subject>& subjects, std::vector<Declaration>&& declarations) {
        check(!subjects.empty());
        for (const Declaration& declaration : declarations) {
            check(declaration.value_range.end <= size);
        }
    };
    reader.import = [](const std::string&) {};
    read_style_sheet(text, reader);
    return 0;
}
