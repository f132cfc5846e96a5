// Hostile faces: each gives a clear error or a result, never a crash or a hang,
// and the worst ones within a bound of time and memory.

#include <gtest/gtest.h>
#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>

#include "fixtures.h"
#include "metadata/moving_parts.h"
#include "svg/drawing/raster.h"
#include "svg/rewrite/recolor.h"
#include "svg/xml/document.h"

namespace morvelant::core::metadata {
namespace {

using namespace testing;

// Each entity is ten references to the one before, so a12 stands for 10^12 copies of a0. The
// reader has to refuse it while expanding, since the id could never be held in memory.
TEST(HostileFaces, EntityExpansionIsRefusedByTheReader) {
    std::string dtd = "<!DOCTYPE svg [<!ENTITY a0 \"lollollollollollollollollollol\">";
    for (int i = 1; i <= 12; ++i) {
        dtd += fmt::format("<!ENTITY a{} \"", i);
        for (int j = 0; j < 10; ++j) dtd += fmt::format("&a{};", i - 1);
        dtd += "\">";
    }
    dtd += "]>";
    const std::string text =
        dtd +
        "<svg xmlns='http://www.w3.org/2000/svg'><metadata><morvelant><rotate id='&a12;' value='0'/>"
        "</morvelant></metadata></svg>";
    EXPECT_TRUE(error_of(text).starts_with("Failed to parse SVG: ")) << error_of(text).substr(0, 200);
}

// Two outcomes are accepted throughout: a proper result, or the reader's own error about the
// nesting. What the test rules out is a stack overflow in code that walks the tree by recursion.
TEST(HostileFaces, DeepNestingIsNoCrash) {
    constexpr int depth = 100'000;
    std::string text = "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'>";
    for (int i = 0; i < depth; ++i) text += "<g>";
    text += "<circle id='p' r='1'/><g id='a'/><g id='b'/>";
    for (int i = 0; i < depth; ++i) text += "</g>";
    const std::string plain = text +
                              "<metadata><morvelant><rotate id='b' value='0'/><rotate id='a' value='0'/>"
                              "</morvelant></metadata></svg>";
    // This face has a pivot, so the marker must also be measured, which takes the drawing through
    // a second step that the plain face does not need.
    const std::string with_marker = text +
                                    "<metadata><morvelant><rotate id='a' value='0' pivot='p'/>"
                                    "</morvelant></metadata></svg>";
    auto r = parse_metadata(plain, {});
    if (r) {
        ASSERT_EQ(r->elements.size(), 2u);
        // The metadata declares b before a, but the group a stands first in the drawing: the
        // result follows the order of the drawing.
        EXPECT_EQ(r->elements[0].id, "a");
    } else {
        EXPECT_TRUE(r.error().starts_with("Failed to parse SVG: ")) << r.error();
    }
    auto m = parse_metadata(with_marker, {});
    if (!m) {
        // The prefix stops before the colon, because a failure while measuring reads "Failed to
        // parse SVG for markers: ", as the <use> chain further down expects.
        EXPECT_TRUE(m.error().starts_with("Failed to parse SVG")) << m.error();
    }
    // A description nested that deep is still found.
    std::string deep_description = "<svg xmlns='http://www.w3.org/2000/svg'>";
    for (int i = 0; i < depth; ++i) deep_description += "<g>";
    deep_description += "<morvelant><show id='x' value='1'/></morvelant>";
    for (int i = 0; i < depth; ++i) deep_description += "</g>";
    deep_description += "</svg>";
    const std::string error = error_of(deep_description);
    // The complaint about value='1' can only be made once the <show> at the bottom has been read,
    // so it proves that the description was found.
    EXPECT_TRUE(error ==
                    "Errors in the clock metadata:\n<show id=\"x\">: value must be true or false, it is a number" ||
                error.starts_with("Failed to parse SVG: "))
        << error.substr(0, 200);
}

// No time is measured here. A cost that grew with the square of the size would show as a test that
// does not end: 4,000,000 characters squared is 1.6 * 10^13 steps.
TEST(HostileFaces, HugeAttributesAndManyPartsStayLinear) {
    const std::string huge(4'000'000, 'x');
    const std::string text = face_text(fmt::format("<rotate id='{}' value='0'/><show id='s' value='{}'/>", huge, huge));
    const std::string error = error_of(text);
    // On failure the length is printed instead of the text, which quotes the formula and may run
    // to megabytes.
    EXPECT_TRUE(error.starts_with("Errors in the clock metadata:\n<show id=\"s\">: formula 'xxx")) << error.size();

    // Many parts whose groups do not exist: each key is found without a pass per part.
    std::string declarations;
    std::string body;
    // The p ids never match the q ids, so each lookup is a miss, the worst case for a scan: 20,000
    // parts times 20,000 groups would be 400 million comparisons.
    for (int i = 0; i < 20'000; ++i) {
        declarations += fmt::format("<rotate id='p{}' value='0'/>", i);
        body += fmt::format("<g id='q{}'/>", i);
    }
    const ClockMetadata m = parsed(face_text(declarations, body));
    // A part without a group is no error and still comes back as an element.
    EXPECT_EQ(m.elements.size(), 20'000u);
}

// The marker's id holds both kinds of quote, so it cannot simply be put between quotes to search
// for it. The tab is written as a character reference because XML turns a literal tab in an
// attribute into a blank.
TEST(HostileFaces, IdsWithQuotesAndControlCharacters) {
    const std::string text =
        face_text("<sprite id='a&quot;b&#x7f;&#x9f;' value='0' glyphs='&quot;' at='&apos;&#9;&quot;'/>",
                  "<rect id='&apos;&#9;&quot;' width='2' height='4'/><g id='&quot;_1'/>");
    const ClockMetadata m = parsed(text);
    ASSERT_EQ(m.elements.size(), 1u);
    // U+009F is the two bytes C2 9F in UTF-8, while U+007F stays one byte.
    EXPECT_EQ(m.elements[0].id, "a\"b\x7f\xc2\x9f");
    // The place is the centre of the marker's box: a 2 by 4 rectangle at the origin gives (1, 2).
    EXPECT_EQ(sprite_of(m.elements[0]).glyphs->position, (Point{1, 2}));

    // Here the tab falls in the id of a part, where white space separates ids: a"b and c are two
    // groups, and a rotation takes one.
    const std::string bad = face_text("<rotate id='a&quot;b&#9;c' value='0'/>");
    EXPECT_EQ(error_of(bad),
              "Errors in the clock metadata:\n<rotate id=\"a\"b\tc\">: it moves one group, id names several");
    const std::string missing = face_text("<rotate id='x' value='0' pivot='&quot;&#x7f;'/>");
    EXPECT_EQ(error_of(missing), "Pivot marker '\"\x7f' of element 'x' not found");
}

// In turn: a tag cut off, elements left open, a wrong end tag, a UTF-16 byte order mark before
// plain ASCII, an entity never declared, and two root elements.
TEST(HostileFaces, MalformedDocuments) {
    for (const char* text :
         {"<svg", "<svg xmlns='http://www.w3.org/2000/svg'><metadata><morvelant>", "<svg><a></b></svg>",
          "\xff\xfe<svg/>", "<svg>&undefined;</svg>", "<?xml version='1.0'?><svg/><svg/>"}) {
        EXPECT_TRUE(error_of(text).starts_with("Failed to parse SVG: ")) << text;
    }
}

// ---- faces measured in a child process

struct Measured {
    std::string outcome;  // "ok", the error text, or how the child ended
    // Both figures stay 0 when the child gives no report. The bounds then hold by themselves, and
    // it is the outcome that fails the test.
    double cpu_seconds = 0;
    double grown_megabytes = 0;  // how far the child's resident memory grew
};

// Drops the value and keeps only success or the error text, so that calls with different result
// types fit the one signature that in_child runs.
template <typename T>
Status status_of(const Result<T>& r) {
    return r ? Status{} : Status{Err{r.error()}};
}

// A "VmRSS:" or "VmHWM:" line of /proc/self/status, in megabytes.
double status_megabytes(std::string_view field) {
    std::FILE* file = std::fopen("/proc/self/status", "r");
    if (file == nullptr) {
        return 0;
    }
    char line[256];
    double megabytes = 0;
    while (std::fgets(line, sizeof line, file) != nullptr) {
        if (std::string_view(line).starts_with(field)) {
            // strtod skips the blanks after the field name and stops at the unit. The kernel gives
            // kB, so 65536 becomes 64.
            megabytes = std::strtod(line + field.size(), nullptr) / 1024.0;
        }
    }
    std::fclose(file);
    return megabytes;
}

// User and system time together, without time spent waiting, so a busy machine disturbs the bounds
// less than wall time would. Whole seconds and microseconds are summed apart: 1 s 700,000 us and 0
// s 500,000 us give 1 + 1.2 = 2.2.
double cpu_seconds(const rusage& r) {
    return static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
           static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

// Runs `work` in a child process, so that a crash, a runaway allocation or a
// hang ends only the child; one past `kill_after` seconds is stopped.
Measured in_child(const std::function<Status()>& work, int kill_after) {
    // The child writes its report to fds[1] and the parent reads it from fds[0]; each closes the
    // end it does not use.
    int fds[2];
    if (pipe(fds) != 0) {
        return {"no pipe"};
    }
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        // Memory the parent freed would be taken again without showing; the
        // peak starts from what is left.
        malloc_trim(0);
        // Writing 5 resets the peak that Linux keeps as VmHWM. Without it the child would start
        // with the peak of the parent, which may have held much larger faces.
        if (std::FILE* clear = std::fopen("/proc/self/clear_refs", "w")) {
            std::fputs("5", clear);
            std::fclose(clear);
        }
        const double resident = status_megabytes("VmRSS:");
        rusage before{};
        getrusage(RUSAGE_SELF, &before);
        const Status status = work();
        rusage after{};
        getrusage(RUSAGE_SELF, &after);
        // The outcome comes last because an error text can hold line breaks of its own; the two
        // numbers before it cannot. Growth is the peak less the starting size, so memory that the
        // work has already freed still counts.
        const std::string report = fmt::format("{}\n{}\n{}", cpu_seconds(after) - cpu_seconds(before),
                                               status_megabytes("VmHWM:") - resident, status ? "ok" : status.error());
        std::size_t written = 0;
        while (written < report.size()) {
            // A pipe may take only part of a long report, so the rest is offered again until all
            // is written.
            const ssize_t n = write(fds[1], report.data() + written, report.size() - written);
            if (n <= 0) {
                break;
            }
            written += static_cast<std::size_t>(n);
        }
        // Leaves without exit handlers or flushing stdio: the buffers copied from the parent would
        // otherwise be printed twice, and the child must not return into the test run.
        _exit(0);
    }
    // As long as the parent held a write end open, read would never see the end of the pipe, and
    // the loop would wait on after the child had ended.
    close(fds[1]);
    std::string report;
    char buffer[4096];
    pollfd wait_for{fds[0], POLLIN, 0};
    bool timed_out = false;
    for (;;) {
        // The wait starts anew after each piece read. The child writes only once its work is over,
        // so the first wait is the one that limits the work.
        const int ready = poll(&wait_for, 1, kill_after * 1000);
        if (ready == 0) {
            timed_out = true;
            kill(pid, SIGKILL);
            break;
        }
        // Zero means that the child closed its end, by finishing or by crashing; waitpid tells
        // which.
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        report.append(buffer, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // Asked before the signal, since a child stopped here also ends by SIGKILL and would otherwise
    // be reported as "ended by signal 9".
    if (timed_out) {
        return {fmt::format("ran past {} s", kill_after)};
    }
    if (WIFSIGNALED(status)) {
        return {fmt::format("ended by signal {}", WTERMSIG(status))};
    }
    Measured m;
    const std::size_t first = report.find('\n');
    const std::size_t second = report.find('\n', first + 1);
    if (first == std::string::npos || second == std::string::npos) {
        return {"no report"};
    }
    m.cpu_seconds = std::stod(report.substr(0, first));
    m.grown_megabytes = std::stod(report.substr(first + 1, second - first - 1));
    m.outcome = report.substr(second + 1);
    return m;
}

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer keeps up to 256 MB of freed memory in quarantine and shadows the rest.
constexpr double SANITIZER_MEGABYTES = 320;
#else
constexpr double SANITIZER_MEGABYTES = 0;
#endif

// Each <use> refers to the one before, down to the rectangle e0, and the group hand refers to the
// last. The elements lie side by side, so the depth is in the references alone. The marker pin is
// outside the chain.
std::string use_chain(int links, std::string_view declarations = "") {
    std::string body = "<defs><rect id='e0' width='9' height='9'/>";
    for (int i = 1; i <= links; ++i) {
        body += fmt::format("<use id='e{}' href='#e{}'/>", i, i - 1);
    }
    body += fmt::format("</defs><circle id='pin' r='2'/><g id='hand'><use href='#e{}'/></g>", links);
    return face_text(declarations, body);
}

// 20,000 shapes painted with one gradient of 5,000 stops: about 1 MB.
std::string shapes_on_one_gradient() {
    std::string body = "<defs><linearGradient id='g'>";
    for (int i = 0; i < 5000; ++i) {
        body += "<stop stop-color='#00ff00'/>";
    }
    body += "</linearGradient></defs><g id='all'>";
    for (int i = 0; i < 20000; ++i) {
        body += "<rect fill='url(#g)'/>";
    }
    return face_text("", body + "</g>");
}

// A chain of 40,000 gradients, each taking its stops from the next, used by 200 shapes.
std::string long_gradient_chain() {
    std::string body = "<defs>";
    for (int i = 0; i < 40000; ++i) {
        // Only g40000 has stops; g39999 is the last link that points to it.
        body += fmt::format("<linearGradient id='g{}' href='#g{}'/>", i, i + 1);
    }
    body += "<linearGradient id='g40000'><stop stop-color='#00ff00'/></linearGradient></defs><g id='all'>";
    for (int i = 0; i < 200; ++i) {
        // The shapes enter the chain at different gradients, from g0 to g1393, so each still has
        // at least 38,607 links to follow. Walking them anew for each shape would take almost 8
        // million steps.
        body += fmt::format("<rect fill='url(#g{})'/>", i * 7);
    }
    return face_text("", body + "</g>");
}

// About 10 MB, and 1,000 times that once its entity is expanded.
std::string entity_flood() {
    std::string text = "<!DOCTYPE svg [<!ENTITY k \"" + std::string(3000, 'k') + "\">]>" + face_text("");
    std::string body = "<desc>";
    // 3.3 million references of 3 bytes are 9.9 MB; at 3,000 characters each they would expand to
    // 9.9 GB.
    for (int i = 0; i < 3'300'000; ++i) {
        body += "&k;";
    }
    text.insert(text.find("<metadata>"), body + "</desc>");
    return text;
}

std::string many_parts_long_description(int parts, std::size_t description) {
    std::string body = "<desc>" + std::string(description, 'd') + "</desc>";
    for (int i = 0; i < parts; ++i) {
        // The plain rectangles stand between the groups, so fixed drawing and moving parts
        // alternate all the way down.
        body += fmt::format("<rect width='1' height='1'/><g id='p{}'><path d='M0 0'/></g>", i);
    }
    return face_text("", body);
}

// 250,000 shapes, one per line: about 11 MB and 500,000 nodes.
std::string quarter_million_shapes() {
    std::string body;
    for (int i = 0; i < 250'000; ++i) {
        body += fmt::format("<rect id='r{:07}' width='{}' height='9'/>\n", i, i % 10);
    }
    return face_text("", body);
}

// A million and one shapes, 43 MB: past what the SVG library loads.
std::string million_siblings() {
    std::string body;
    body.reserve(44'000'000);
    for (int i = 0; i <= 1'000'000; ++i) {
        body += fmt::format("<rect id='r{:07}' width='{}' height='9'/>\n", i, i % 10);
    }
    return face_text("", body);
}

// Wraps a document twelve times, each time as a data: address inside 240 more groups. No single
// document nests much deeper than 240, but once all are included the groups reach 12 * 240 =
// 2,880.
std::string included_groups() {
    std::string inner = "<g xmlns='http://www.w3.org/2000/svg'><rect width='9' height='9'/></g>";
    for (int i = 0; i < 12; ++i) {
        std::string encoded;
        for (const char c : inner) {
            // The percent signs are escaped again in each round: < becomes %3C, then %253C. That
            // adds two characters a round instead of tripling the text.
            encoded += std::isalnum(static_cast<unsigned char>(c))
                           ? std::string(1, c)
                           : fmt::format("%{:02X}", static_cast<unsigned char>(c));
        }
        inner = "<g xmlns='http://www.w3.org/2000/svg' xmlns:xi='http://www.w3.org/2001/XInclude'>";
        for (int k = 0; k < 240; ++k) {
            inner += "<g>";
        }
        inner += "<xi:include href='data:text/xml," + encoded + "' parse='xml'/>";
        for (int k = 0; k < 240; ++k) {
            inner += "</g>";
        }
        inner += "</g>";
    }
    return "<svg xmlns='http://www.w3.org/2000/svg' width='64' height='64'>" + inner + "</svg>";
}

TEST(HostileFaces, EachGivesItsErrorOrCompletesWithinItsBounds) {
    using svg::RecolorEntry;
    using svg::RecolorTint;
    // Green is the colour of the stops in both gradient faces, so the tint has something to change
    // in each.
    const RecolorTint green_to_red{{0, 255, 0}, {255, 0, 0}};
    const std::string too_deep = "the drawing nests elements and references more than 100 levels deep";
    struct Case {
        std::string_view name;
        std::string face;
        std::function<Status(const std::string&)> work;
        std::string outcome;  // "ok" or the error's beginning
        double cpu_seconds;   // loose bounds: a run far beyond them is the fault coming back
        double megabytes;
    };
    const Case cases[] = {
        {"a <use> chain 1,540 deep, measured for a pivot", use_chain(1540, "<rotate id='hand' value='0' pivot='pin'/>"),
         [](const std::string& f) { return status_of(parse_metadata(f, {})); },
         "Failed to parse SVG for markers: " + too_deep, 5, 64},
        {"the same chain rasterised whole", use_chain(1540),
         [](const std::string& f) { return status_of(svg::rasterize_fit(f, 64, 64)); }, too_deep, 5, 64},
        {"the same chain, a group of it rasterised", use_chain(1540),
         [](const std::string& f) -> Status {
             TRY_ASSIGN(const svg::RenderTree tree, svg::parse_svg(f));
             return status_of(svg::rasterize_element_in_place(tree, "hand", 64, 64));
         },
         too_deep, 5, 64},
        {"groups 240 deep included twelve times over", included_groups(),
         [](const std::string& f) { return status_of(svg::rasterize_fit(f, 64, 64)); }, too_deep, 5, 64},
        {"20,000 shapes tinted through one gradient of 5,000 stops", shapes_on_one_gradient(),
         [&](const std::string& f) {
             // Handling the stops again for each shape would mean 20,000 * 5,000 = 100 million
             // stops.
             return status_of(svg::recolor(f, {RecolorEntry{{"all"}, green_to_red}}));
         },
         "ok", 10, 128},
        {"a chain of 40,000 gradients used 200 times", long_gradient_chain(),
         [&](const std::string& f) {
             return status_of(svg::recolor(f, {RecolorEntry{{"all"}, green_to_red}}));
         },
         "ok", 10, 128},
        {"one group named 50,000 times by a tint of 20,000 shapes", shapes_on_one_gradient(),
         [&](const std::string& f) {
             // Pairing each mention of the group with each shape would be 50,000 * 20,000 = 10^9
             // steps.
             return status_of(svg::recolor(f, {RecolorEntry{std::vector<std::string>(50'000, "all"), green_to_red}}));
         },
         "ok", 10, 128},
        {"10 MB that its entity would make 10 GB", entity_flood(),
         [](const std::string& f) { return status_of(parse_metadata(f, {})); },
         "Failed to parse SVG: limit on input amplification factor", 5, 64},
        {"1,000 parts and a 1 MB description split into layers", many_parts_long_description(1000, 1'000'000),
         [](const std::string& f) {
             std::vector<ClockElement> parts;
             for (int i = 0; i < 1000; ++i) {
                 parts.push_back(ClockElement{fmt::format("p{}", i), Rotate{{}, std::nullopt, std::nullopt}});
             }
             const LayerTexts layers = build_layers(f, parts, {});
             // Expects the fallback: the first layer is the whole face and the first part has no
             // text of its own. A copy of the 1 MB description for each of 1,000 parts would be
             // about 1 GB, far over the 64 MB allowed.
             return layers.size() == 1001 && layers[0] == f && !layers[1] ? Status{} : Status{Err{"no fallback"}};
         },
         "ok", 10, 64},
        {"20,000 parts all hidden", many_parts_long_description(20'000, 0),
         [](const std::string& f) {
             std::vector<ClockElement> parts;
             std::vector<std::string> hidden;
             for (int i = 0; i < 20'000; ++i) {
                 parts.push_back(ClockElement{fmt::format("p{}", i), Rotate{{}, std::nullopt, std::nullopt}});
                 hidden.push_back(fmt::format("p{}", i));
             }
             return build_layers(f, parts, hidden).size() == 1 ? Status{} : Status{Err{"a layer per hidden part"}};
         },
         "ok", 10, 128},
        {"10^6 sibling elements, refused before a document is built", million_siblings(),
         [](const std::string& f) { return status_of(parse_metadata(f, {})); },
         "Failed to parse SVG: the drawing has more than 1000000 elements, more than the SVG library loads", 5, 64},
        {"500,000 nodes read", quarter_million_shapes(),
         [](const std::string& f) { return status_of(svg::parse_svg_document(f)); }, "ok", 10, 160},
    };
    for (const Case& c : cases) {
        // The face was built in the parent, so its size is not part of the growth measured. The
        // 120 seconds only end a hang; the bounds of 5 and 10 seconds are checked afterwards.
        const Measured m = in_child([&] { return c.work(c.face); }, 120);
        EXPECT_TRUE(m.outcome.starts_with(c.outcome)) << c.name << ": " << m.outcome.substr(0, 300);
        EXPECT_LT(m.cpu_seconds, c.cpu_seconds) << c.name;
        EXPECT_LT(m.grown_megabytes, c.megabytes + SANITIZER_MEGABYTES) << c.name;
    }
}

}  // namespace
}  // namespace morvelant::core::metadata
