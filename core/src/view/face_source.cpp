#include "view/face_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <cerrno>
#include <cstring>

#include "log/log.h"
#include "util/text.h"

namespace morvelant::core::view {

namespace {

constexpr std::string_view VIEW_TARGET = "morvelant_core::view";
constexpr std::string_view RENDERER_TARGET = "morvelant_core::renderer::svg::renderer";

// Full Unicode lower-casing of the valid UTF-8 stretches; bytes that are no
// UTF-8 (a Linux file name may hold any) stay as they are.
std::string unicode_lower(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    std::size_t pos = 0;
    while (pos < s.size()) {
        std::size_t end = pos;
        while (end < s.size()) {
            const auto d = text::decode_utf8(s, end);
            if (!d) break;
            end += d->length;
        }
        if (end > pos) {
            icu::UnicodeString u =
                icu::UnicodeString::fromUTF8(icu::StringPiece(s.data() + pos, static_cast<std::int32_t>(end - pos)));
            u.toLower(icu::Locale::getRoot());
            u.toUTF8String(out);
        }
        if (end < s.size()) out.push_back(s[end++]);
        pos = end;
    }
    return out;
}

std::string os_error(int code) { return fmt::format("{} (os error {})", std::strerror(code), code); }

std::string_view file_kind(mode_t mode) {
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

Status check_regular(const struct stat& st) {
    if (!S_ISREG(st.st_mode)) return Err{fmt::format("not a regular file ({})", file_kind(st.st_mode))};
    if (st.st_size > 0 && static_cast<std::uint64_t>(st.st_size) > MAX_FACE_FILE_BYTES) {
        return Err{fmt::format("the file has {} bytes, more than the {} bytes a face may have",
                               static_cast<std::uint64_t>(st.st_size), MAX_FACE_FILE_BYTES)};
    }
    return {};
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }

private:
    int fd_;
};

Result<std::string> read_face_text(const std::string& path) {
    // stat first, so a device is never even opened; then check the opened file
    // again, in case the name was swapped in between.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return Err{os_error(errno)};
    TRY(check_regular(st));

    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0) return Err{os_error(errno)};
    if (::fstat(fd.get(), &st) != 0) return Err{os_error(errno)};
    TRY(check_regular(st));

    std::string data;
    data.reserve(static_cast<std::size_t>(st.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return Err{os_error(errno)};
        }
        if (n == 0) break;
        // The file may grow while it is read.
        if (data.size() + static_cast<std::size_t>(n) > MAX_FACE_FILE_BYTES) {
            return Err{fmt::format("the file has more than the {} bytes a face may have", MAX_FACE_FILE_BYTES)};
        }
        data.append(buffer, static_cast<std::size_t>(n));
    }

    for (std::size_t pos = 0; pos < data.size();) {
        const auto d = text::decode_utf8(data, pos);
        if (!d) return Err{fmt::format("the file is not valid UTF-8 (byte {} of {})", pos, data.size())};
        pos += d->length;
    }
    return data;
}

}  // namespace

std::string_view display_name(FaceFormat format) {
    switch (format) {
    case FaceFormat::Svg: return "SVG Clock (metadata-driven)";
    case FaceFormat::Swf: return "Flash SWF Animation (Ruffle)";
    case FaceFormat::Lottie: return "Lottie JSON Animation";
    case FaceFormat::Native: return "Native clock face";
    }
    return "";
}

Result<FaceFormat> detect_format(std::string_view path) {
    const std::string lower = unicode_lower(path);
    const auto ends = [&](std::string_view suffix) { return text::ends_with(lower, suffix); };
    const auto unsupported = [&] {
        return Err{fmt::format("Unsupported file format: {}. Supported: .svg, .swf, .json", path)};
    };
    if (lower.size() < 4) return unsupported();
    if (ends(".svg")) return FaceFormat::Svg;
    if (ends(".swf")) return FaceFormat::Swf;
    if (lower.size() == 4) return unsupported();
    if (ends(".json")) return FaceFormat::Lottie;
    if (lower.size() >= 7 && ends(".lottie")) return FaceFormat::Lottie;
    return unsupported();
}

Result<FaceSource> FaceSource::from_path(std::string path) {
    TRY_ASSIGN(const FaceFormat format, detect_format(path));
    log::info(VIEW_TARGET, "Detected format: {}", display_name(format));
    return FaceSource{Path{std::move(path)}, format};
}

Result<std::string> load_svg_file(const std::string& path) {
    log::info(RENDERER_TARGET, "Loading SVG file: {}", path);
    auto text = read_face_text(path);
    if (!text.ok()) return Err{fmt::format("Failed to load SVG: {}", text.error())};
    log::info(RENDERER_TARGET, "SVG loaded: {} bytes", text->size());
    return text;
}

}  // namespace morvelant::core::view
