// fuzz_library_diff's own mutations, one in four; libFuzzer's do the rest.
// They respell a face the ways the SVG library reads alike and the check may
// not: a URL's scheme with a tab, LF or CR inside or before it (written as
// character references, which survive attribute normalisation), after a space
// or in another case, and a percent escape split by such a break. And they
// make a drawing the check allows heavier: a box written in it (an embedded
// root's too) ten or a hundred times larger, a <use> repeated. Each is a single
// edit that random byte mutations almost never make at the one place it counts.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t max_size);

namespace {

using Rng = std::minstd_rand;

constexpr std::string_view BREAKS[] = {"&#9;", "&#10;", "&#13;", "&#x9;", "&#xA;", "&#xd;"};

std::size_t pick(Rng& rng, std::size_t count) { return std::uniform_int_distribution<std::size_t>(0, count - 1)(rng); }

std::string_view any_break(Rng& rng) { return BREAKS[pick(rng, std::size(BREAKS))]; }

bool is_digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// Where the lower-case `word` starts in the text, in any case.
std::vector<std::size_t> find_all(std::string_view text, std::string_view word) {
    std::vector<std::size_t> found;
    for (std::size_t i = 0; i + word.size() <= text.size(); ++i) {
        std::size_t k = 0;
        while (k < word.size() && std::tolower(static_cast<unsigned char>(text[i + k])) == word[k]) ++k;
        if (k == word.size()) found.push_back(i);
    }
    return found;
}

bool respell_scheme(std::string& text, Rng& rng) {
    const std::vector<std::size_t> found = find_all(text, "data:");
    if (found.empty()) return false;
    const std::size_t start = found[pick(rng, found.size())];
    switch (pick(rng, 3)) {
    case 0:
        // Before the scheme, inside it or right after its colon.
        text.insert(start + pick(rng, 6), any_break(rng));
        break;
    case 1: text.insert(start, pick(rng, 2) == 0 ? "&#32;" : " "); break;
    default: {
        char& letter = text[start + pick(rng, 4)];
        const auto c = static_cast<unsigned char>(letter);
        letter = static_cast<char>(std::islower(c) ? std::toupper(c) : std::tolower(c));
    }
    }
    return true;
}

bool split_escape(std::string& text, Rng& rng) {
    std::vector<std::size_t> found;
    for (std::size_t i = 0; i + 2 < text.size(); ++i) {
        if (text[i] == '%' && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            found.push_back(i);
        }
    }
    if (found.empty()) return false;
    text.insert(found[pick(rng, found.size())] + 1 + pick(rng, 2), any_break(rng));
    return true;
}

// Past the value's opening quote, however it is written (an embedded
// document's quotes may be escapes of the outer text): where its first number
// ends, or npos.
std::size_t first_number_end(std::string_view text, std::size_t at) {
    constexpr std::string_view OPENERS[] = {"\"", "'", "%22", "%27", "&quot;", "&apos;", "\\\""};
    for (const std::string_view opener : OPENERS) {
        if (text.substr(at).starts_with(opener)) {
            at += opener.size();
            break;
        }
    }
    if (at >= text.size() || !is_digit(text[at])) return std::string_view::npos;
    while (at < text.size() && is_digit(text[at])) ++at;
    return at;
}

// A box ten or a hundred times larger: a width with the height that follows it
// in the same tag, a height alone, or a viewBox's width and height.
bool grow_size(std::string& text, Rng& rng) {
    constexpr std::size_t SAME_TAG = 64;
    std::vector<std::vector<std::size_t>> boxes;  // where the numbers to grow together end
    for (const std::size_t at : find_all(text, "width=")) {
        const std::size_t width = first_number_end(text, at + 6);
        if (width == std::string_view::npos) continue;
        boxes.push_back({width});
        const std::size_t height = text.find("height=", width);
        if (height != std::string::npos && height - width < SAME_TAG) {
            const std::size_t end = first_number_end(text, height + 7);
            if (end != std::string_view::npos) boxes.back().push_back(end);
        }
    }
    for (const std::size_t at : find_all(text, "height=")) {
        const std::size_t height = first_number_end(text, at + 7);
        if (height != std::string_view::npos) boxes.push_back({height});
    }
    for (const std::size_t at : find_all(text, "viewbox=")) {
        std::size_t end = first_number_end(text, at + 8);
        std::vector<std::size_t> box;
        for (int n = 1; n <= 4 && end != std::string_view::npos; ++n) {
            if (n > 2) box.push_back(end);
            std::size_t next = end;
            while (next < text.size() && (text[next] == ' ' || text[next] == ',')) ++next;
            end = next < text.size() && is_digit(text[next]) ? first_number_end(text, next) : std::string_view::npos;
        }
        if (!box.empty()) boxes.push_back(box);
    }
    if (boxes.empty()) return false;
    const std::vector<std::size_t>& box = boxes[pick(rng, boxes.size())];
    const std::string_view zeros = pick(rng, 2) == 0 ? "0" : "00";
    // From the last, so that the earlier places stay where they are.
    for (auto end = box.rbegin(); end != box.rend(); ++end) text.insert(*end, zeros);
    return true;
}

bool repeat_use(std::string& text, Rng& rng) {
    const std::vector<std::size_t> found = find_all(text, "<use");
    if (found.empty()) return false;
    const std::size_t start = found[pick(rng, found.size())];
    const std::size_t end = text.find('>', start);
    if (end == std::string::npos) return false;
    text.insert(end + 1, text.substr(start, end + 1 - start));
    return true;
}

}  // namespace

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size, std::size_t max_size,
                                               unsigned int seed) {
    Rng rng(seed);
    if (pick(rng, 4) == 0) {
        using Mutation = bool (*)(std::string&, Rng&);
        constexpr Mutation MUTATIONS[] = {respell_scheme, split_escape, grow_size, repeat_use};
        std::string text(reinterpret_cast<const char*>(data), size);
        if (MUTATIONS[pick(rng, std::size(MUTATIONS))](text, rng) && text.size() <= max_size) {
            std::memcpy(data, text.data(), text.size());
            return text.size();
        }
    }
    return LLVMFuzzerMutate(data, size, max_size);
}
