/*
 * Checks how a path becomes a face: the format is chosen from the ending alone, and loading an SVG
 * file yields the whole text or an error with its reason. The path tests need no files on disk,
 * while the loading tests work in a directory made for each test. Log messages are compared too,
 * so their wording and order are part of what is fixed here.
 */
#include "view/face_source.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "log/log.h"

namespace morvelant::core::view {
namespace {

namespace fs = std::filesystem;

std::string unsupported(std::string_view path) {
    return "Unsupported file format: " + std::string(path) + ". Supported: .svg, .swf, .json";
}

// The dot belongs to the ending: .svg alone is a face, while svg is not. Only the last ending
// counts, so clock.svg.bak is refused. Paths are handled as bytes, and the one with umlauts shows
// that other characters do not disturb the comparison.
TEST(DetectFormat, FromTheLowerCasedEnding) {
    struct Case {
        std::string path;
        std::optional<FaceFormat> format;
    } cases[] = {
        {"clock.svg", FaceFormat::Svg},
        {"/faces/Clock.SVG", FaceFormat::Svg},
        {"a.Svg", FaceFormat::Svg},
        {".svg", FaceFormat::Svg},  // 4 bytes, and an SVG face
        {"movie.swf", FaceFormat::Swf},
        {"anim.JSON", FaceFormat::Lottie},
        {".json", FaceFormat::Lottie},
        {"anim.lottie", FaceFormat::Lottie},
        {".LOTTIE", FaceFormat::Lottie},
        {"Uhr-\u00c4\u00d6\u00dc.SVG", FaceFormat::Svg},
        {"\xff\xfe.svg", FaceFormat::Svg},  // a file name need not be UTF-8
        {"", std::nullopt},
        {"svg", std::nullopt},
        {"a.js", std::nullopt},
        {"json", std::nullopt},
        {"lottie", std::nullopt},
        {"x.SVGZ", std::nullopt},
        {"clock.svg.bak", std::nullopt},
        {"\xff\xfe", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto got = detect_format(c.path);
        if (c.format) {
            ASSERT_TRUE(got.ok()) << c.path << ": " << got.error();
            EXPECT_EQ(*got, *c.format) << c.path;
        } else {
            ASSERT_FALSE(got.ok()) << c.path;
            // The path as typed, not lower-cased; .lottie is accepted but not listed.
            EXPECT_EQ(got.error(), unsupported(c.path));
        }
    }
}

TEST(FaceFormatNames, AsLogged) {
    EXPECT_EQ(display_name(FaceFormat::Svg), "SVG Clock (metadata-driven)");
    EXPECT_EQ(display_name(FaceFormat::Swf), "Flash SWF Animation (Ruffle)");
    EXPECT_EQ(display_name(FaceFormat::Lottie), "Lottie JSON Animation");
    EXPECT_EQ(display_name(FaceFormat::Native), "Native clock face");
}

TEST(FaceSourceFromPath, RecognisedFilesAreLoggedWithTheirKind) {
    // The capture has to exist before the call, since the message is logged while the source is
    // made.
    log::Capture capture;
    auto source = FaceSource::from_path("faces/Movie.SWF");
    ASSERT_TRUE(source.ok());
    EXPECT_EQ(source->format, FaceFormat::Swf);
    const auto* path = std::get_if<FaceSource::Path>(&source->content);
    // get_if gives null when the source holds another kind of content, so this must stop the test
    // before the pointer is used.
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(path->path, "faces/Movie.SWF");
    EXPECT_EQ(capture.messages(), std::vector<std::string>{"Detected format: Flash SWF Animation (Ruffle)"});
    EXPECT_NE(capture.lines().at(0).find("INFO  morvelant_core::view] "), std::string::npos);

    // A fresh capture, so that the message logged above does not count; a refused path logs
    // nothing.
    log::Capture quiet;
    auto refused = FaceSource::from_path("notes.txt");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), unsupported("notes.txt"));
    EXPECT_TRUE(quiet.lines().empty());
}

class FaceFile : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test's name keep tests that run at the same time out of each
        // other's files. A directory left by an earlier process with the same id is cleared first.
        dir_ = fs::temp_directory_path() / ("zembrant-face-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    // Links are removed as links and not followed, so the one to /dev/zero does no harm here.
    void TearDown() override { fs::remove_all(dir_); }

    std::string write(const std::string& name, const std::string& bytes) {
        const std::string path = (dir_ / name).string();
        // The stream is a temporary that closes at the end of this statement, so the bytes are in
        // the file before the path is returned.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    fs::path dir_;
};

TEST_F(FaceFile, ARegularFileIsReadWhole) {
    const std::string text = "<svg xmlns=\"http://www.w3.org/2000/svg\"><title>Uhr \u00e4</title></svg>";
    const std::string file = write("clock.svg", text);
    log::Capture capture;
    auto loaded = load_svg_file(file);
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    EXPECT_EQ(*loaded, text);
    // Two messages, one before reading and one after; the size is in bytes, so the a-umlaut in the
    // title counts as two.
    EXPECT_EQ(capture.messages(), (std::vector<std::string>{"Loading SVG file: " + file,
                                                            "SVG loaded: " + std::to_string(text.size()) + " bytes"}));
    for (const auto& line : capture.lines()) {
        EXPECT_NE(line.find("INFO  morvelant_core::renderer::svg::renderer] "), std::string::npos) << line;
    }

    // A link to a regular file is as good as the file; an empty file reads as empty.
    fs::create_symlink(file, path("link.svg"));
    EXPECT_EQ(load_svg_file(path("link.svg")).value(), text);
    EXPECT_EQ(load_svg_file(write("empty.svg", "")).value(), "");
}

// Opening a FIFO to read normally waits for a writer, and /dev/zero never ends, so a loader that
// opened or read these plainly would hang the test instead of failing it. The links show that the
// check looks at what a link leads to.
TEST_F(FaceFile, AnythingButABoundedRegularUtf8FileFailsWithoutBlocking) {
    ASSERT_EQ(::mkfifo(path("fifo.svg").c_str(), 0600), 0);
    fs::create_symlink(path("fifo.svg"), path("to-fifo.svg"));
    fs::create_directory(path("dir.svg"));
    fs::create_symlink("/dev/zero", path("zero.svg"));
    {
        // A gigabyte, sparse: refused by its size before anything is read.
        const int fd = ::open(path("huge.svg").c_str(), O_WRONLY | O_CREAT, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, off_t{1} << 30), 0);
        ::close(fd);
        const int just_over = ::open(path("over.svg").c_str(), O_WRONLY | O_CREAT, 0600);
        ASSERT_GE(just_over, 0);
        // One byte past the limit, 67108865, checks the edge itself; the gigabyte file would also
        // be refused by a limit that is somewhat too high.
        ASSERT_EQ(::ftruncate(just_over, static_cast<off_t>(MAX_FACE_FILE_BYTES + 1)), 0);
        ::close(just_over);
    }
    // Eight bytes, <svg>caf, come before the bad one, and the text has 15. The reported position
    // thus counts from 0, unlike the columns of the XML reader.
    write("latin1.svg", "<svg>caf\xe9</svg>");

    struct Case {
        std::string file;
        std::string reason;
    } cases[] = {
        {path("missing.svg"), "No such file or directory (os error 2)"},
        {path("fifo.svg"), "not a regular file (a FIFO)"},
        {path("to-fifo.svg"), "not a regular file (a FIFO)"},
        {path("dir.svg"), "not a regular file (a directory)"},
        {"/dev/null", "not a regular file (a character device)"},
        {path("zero.svg"), "not a regular file (a character device)"},
        {path("huge.svg"), "the file has 1073741824 bytes, more than the 67108864 bytes a face may have"},
        {path("over.svg"), "the file has 67108865 bytes, more than the 67108864 bytes a face may have"},
        {path("latin1.svg"), "the file is not valid UTF-8 (byte 8 of 15)"},
    };
    // Copied into a vector because the next row can be added only when the test does not run as
    // root.
    std::vector<Case> all(std::begin(cases), std::end(cases));
    if (::geteuid() != 0) {  // root reads any file
        const std::string locked = write("locked.svg", "<svg/>");
        // Taking the file's permissions away does not hinder the clean-up, since deleting needs
        // rights on the directory and not on the file.
        fs::permissions(locked, fs::perms::none);
        all.push_back({locked, "Permission denied (os error 13)"});
    }
    for (const auto& c : all) {
        log::Capture capture;
        auto loaded = load_svg_file(c.file);
        ASSERT_FALSE(loaded.ok()) << c.file;
        EXPECT_EQ(loaded.error(), "Failed to load SVG: " + c.reason);
        // The opening message is still logged, but the one that reports the loaded size must not
        // follow a failure.
        EXPECT_EQ(capture.messages(), std::vector<std::string>{"Loading SVG file: " + c.file});
    }
}

}  // namespace
}  // namespace morvelant::core::view
