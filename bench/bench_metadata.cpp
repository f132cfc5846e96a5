// Reading the built-in face's description as the shell does at every start, and
// the same face with a bounds rectangle and pivot markers, the declarations that
// need the drawing measured as well; the guide's faces, read and their formulas
// evaluated; and a face whose one formula holds two tuples of thousands of items.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "builtin_face/builtin_face.h"
#include "metadata/parser.h"
#include "settings/settings.h"

namespace {

using namespace morvelant;

// Filled on the first call and handed back by reference afterwards, so the parsing loops that call
// it on every pass pay for the filling once.
const core::settings::Settings& defaults() {
    static const core::settings::Settings settings =
        core::settings::fill_defaults(core::settings::Settings{}, morvelant::core::builtin_face::BUILTIN_OPTIONS);
    return settings;
}

// Inserts `addition` before the first `anchor` of the text.
std::string insert_before(std::string text, std::string_view anchor, std::string_view addition) {
    const std::size_t at = text.find(anchor);
    // An anchor that is not there ends the whole program, so no benchmark goes on to time a face
    // lacking its addition.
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
    // Both shapes have fill none, so they add ids to refer to without painting anything; the
    // bounds and pivot attributes written below name them.
    face = insert_before(std::move(face), "<metadata>",
                         "<rect id=\"frame\" x=\"25\" y=\"0\" width=\"500\" height=\"400\" fill=\"none\"/>\n"
                         "  <circle id=\"pivot\" cx=\"275\" cy=\"200\" r=\"2\" fill=\"none\"/>\n  ");
    // The whole opening tag has to match to the letter. When it does not, find gives npos and
    // replace throws std::out_of_range.
    const std::string_view plain = "<morvelant size=\"$size\">";
    // The attribute stands in single quotes because its value carries double quotes of its own.
    face.replace(face.find(plain), plain.size(), "<morvelant size=\"$size\" bounds='\"frame\"'>");
    for (std::string_view hand : {"hour_hand\" value", "minute_hand\" value", "second_hand\" value"}) {
        const std::size_t at = face.find(std::string("<rotate id=\"") + std::string(hand));
        // The attribute goes in right after the seven characters of the tag name, giving <rotate
        // pivot="pivot" id="hour_hand" value and leaving the rest of the tag as it was.
        face.insert(at + std::string_view("<rotate").size(), " pivot=\"pivot\"");
    }
    return face;
}

// The timed body shared by the two built-in face benchmarks. The text is made before the loop
// starts, so only parsing is measured.
void parse(benchmark::State& state, const std::string& face) {
    for (auto _ : state) {
        auto metadata = core::metadata::parse_metadata(face, defaults());
        if (!metadata.ok()) {
            state.SkipWithError(metadata.error().c_str());
            // Leaving here ends the loop after the error and keeps the line below from reaching
            // into a result that holds no metadata.
            return;
        }
        benchmark::DoNotOptimize(metadata->elements.data());
    }
}

void builtin_face(benchmark::State& state) { parse(state, std::string(morvelant::core::builtin_face::BUILTIN_FACE)); }
void builtin_face_with_bounds_and_markers(benchmark::State& state) {
    // Static, because the benchmark library may call this function several times while it settles
    // on an iteration count; the face is assembled once.
    static const std::string face = marked_face();
    parse(state, face);
}

BENCHMARK(builtin_face)->Unit(benchmark::kMicrosecond);
BENCHMARK(builtin_face_with_bounds_and_markers)->Unit(benchmark::kMicrosecond);

constexpr std::array<std::string_view, 4> GUIDE_FACES = {"analog.svg", "daylight.svg", "digital.svg", "moon.svg"};

// The first call reads the files and later ones return the same texts. One unreadable file ends
// the program, so the figures always cover the full set.
const std::vector<std::string>& guide_faces() {
    static const std::vector<std::string> faces = [] {
        std::vector<std::string> out;
        for (std::string_view name : GUIDE_FACES) {
            const std::string path = std::string(ZEMBRANT_GUIDE_FACES) + "/" + std::string(name);
            std::ifstream file(path, std::ios::binary);
            if (!file) {
                std::fprintf(stderr, "cannot read %s\n", path.c_str());
                std::exit(1);
            }
            std::ostringstream text;
            text << file.rdbuf();
            out.push_back(text.str());
        }
        return out;
    }();
    return faces;
}

// One iteration parses all four faces, so the time reported is their sum, not the time of one
// face.
void guide_faces_read(benchmark::State& state) {
    for (auto _ : state) {
        for (const std::string& face : guide_faces()) {
            auto metadata = core::metadata::parse_metadata(face, defaults());
            if (!metadata.ok()) {
                state.SkipWithError(metadata.error().c_str());
                return;
            }
            benchmark::DoNotOptimize(metadata->elements.data());
        }
    }
}
BENCHMARK(guide_faces_read)->Unit(benchmark::kMicrosecond);

// Every formula of the guide's faces evaluated once, as a second of the clock does.
void guide_faces_formulas(benchmark::State& state) {
    // Holds copies, since each metadata object is gone at the end of its pass through the loop
    // below.
    std::vector<core::metadata::ValueExpression> formulas;
    for (const std::string& face : guide_faces()) {
        auto metadata = core::metadata::parse_metadata(face, defaults());
        if (!metadata.ok()) {
            state.SkipWithError(metadata.error().c_str());
            return;
        }
        for (const auto& element : metadata->elements) {
            // An element gives at most one formula: get_if returns null unless the transform holds
            // the type asked for, and other kinds add nothing.
            if (const auto* r = std::get_if<core::metadata::Rotate>(&element.transform)) formulas.push_back(r->angle_expr);
            if (const auto* s = std::get_if<core::metadata::Sprite>(&element.transform)) formulas.push_back(s->value_expr);
        }
        for (const auto& rule : metadata->states) formulas.push_back(rule.value);
        if (metadata->size) formulas.push_back(*metadata->size);
    }
    core::timing::ClockTime t{10, 9, 0, 0};
    for (auto _ : state) {
        // Steps before evaluating, so the first pass sees second 1 and the sixtieth sees 0 again.
        // The hour and minute stay at 10:09 throughout.
        t.second = (t.second + 1) % 60;
        for (const auto& f : formulas) benchmark::DoNotOptimize(f.formula->evaluate(t));
    }
    // Counts single formulas, so 1000 passes over 30 formulas report 30000 items, while the time
    // shown is for the whole set.
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(formulas.size()));
}
BENCHMARK(guide_faces_formulas)->Unit(benchmark::kMicrosecond);

// bench/hostile/make_faces.py's main_contains faces: one rotation whose formula
// holds two tuples of range(0) items each.
void contains_face(benchmark::State& state) {
    const auto items = static_cast<std::size_t>(state.range(0));
    std::string ones, twos;
    // Three items would give 1,1,1 and 2,2,2. The tuples share no value, so no match can cut a
    // comparison short.
    for (std::size_t i = 0; i < items; ++i) {
        ones += i ? ",1" : "1";
        twos += i ? ",2" : "2";
    }
    const std::string face =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"200\" height=\"200\">"
        "<g id=\"hand\"><rect x=\"99\" y=\"20\" width=\"2\" height=\"80\"/></g><metadata><morvelant>"
        "<rotate id=\"hand\" value=\"if(contains_any((" + ones + "), (" + twos + ")), 0, $second * 6)\"/>"
        "</morvelant></metadata></svg>\n";
    // Refused or not, the time is what the main thread waits.
    bool refused = false;
    for (auto _ : state) {
        auto metadata = core::metadata::parse_metadata(face, defaults());
        refused = !metadata.ok();
        // Takes the whole result, not its elements as the other benchmarks do, because a refused
        // face has none to point at.
        benchmark::DoNotOptimize(metadata);
    }
    // With 20000 items each tuple is 39999 characters long, digits and commas together, so the
    // label reads 80 KB; 120000 items give 480 KB.
    state.SetLabel(std::to_string(face.size() / 1000) + " KB" + (refused ? ", refused" : ""));
}
BENCHMARK(contains_face)->Arg(20'000)->Arg(120'000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
