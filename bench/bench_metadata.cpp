// Reading the built-in face's description as the shell does at every start, and
// the same face with a bounds rectangle and pivot markers, the declarations that
// need the drawing measured as well.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "builtin_face/builtin_face.h"
#include "metadata/parser.h"
#include "settings/settings.h"

namespace {

using namespace morvelant;

const core::settings::Settings& defaults() {
    static const core::settings::Settings settings =
        core::settings::fill_defaults(core::settings::Settings{}, morvelant::core::builtin_face::BUILTIN_OPTIONS);
    return settings;
}

// Inserts `addition` before the first `anchor` of the text.
std::string insert_before(std::string text, std::string_view anchor, std::string_view addition) {
    const std::size_t at = text.find(anchor);
    if (at == std::string::npos) {
        std::fprintf(stderr, "the built-in face has no %.*s\n", static_cast<int>(anchor.size()), anchor.data());
        std::exit(1);
    }
    text.insert(at, addition);
    return text;
}

// The hands turn about marker circles, and the face is cropped to a frame.
std::string marked_face() {
    std::string face(morvelant::core::builtin_face::BUILTIN_FACE);
    face = insert_before(std::move(face), "<metadata>",
                         "<rect id=\"frame\" x=\"25\" y=\"0\" width=\"500\" height=\"400\" fill=\"none\"/>\n"
                         "  <circle id=\"pivot\" cx=\"275\" cy=\"200\" r=\"2\" fill=\"none\"/>\n  ");
    const std::string_view plain = "<morvelant size=\"$size\">";
    face.replace(face.find(plain), plain.size(), "<morvelant size=\"$size\" bounds='\"frame\"'>");
    for (std::string_view hand : {"hour_hand\" value", "minute_hand\" value", "second_hand\" value"}) {
        const std::size_t at = face.find(std::string("<rotate id=\"") + std::string(hand));
        face.insert(at + std::string_view("<rotate").size(), " pivot=\"pivot\"");
    }
    return face;
}

void parse(benchmark::State& state, const std::string& face) {
    for (auto _ : state) {
        auto metadata = core::metadata::parse_metadata(face, defaults());
        if (!metadata.ok()) {
            state.SkipWithError(metadata.error().c_str());
            return;
        }
        benchmark::DoNotOptimize(metadata->elements.data());
    }
}

void builtin_face(benchmark::State& state) { parse(state, std::string(morvelant::core::builtin_face::BUILTIN_FACE)); }
void builtin_face_with_bounds_and_markers(benchmark::State& state) {
    static const std::string face = marked_face();
    parse(state, face);
}

BENCHMARK(builtin_face)->Unit(benchmark::kMicrosecond);
BENCHMARK(builtin_face_with_bounds_and_markers)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
