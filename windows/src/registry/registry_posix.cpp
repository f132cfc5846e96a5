// The registry of the current user as one text file in the registry's export
// syntax. Every change takes an exclusive lock, reads the file afresh, changes it
// and replaces it through a flushed temporary file in the same folder, so that a
// crash leaves the old file or the new one and two programs saving at once both
// keep their values. A file that cannot be read or parsed is never overwritten.

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "registry/backend.h"
#include "registry/file_backend.h"
#include "registry/reg_file.h"
#include "util/text.h"

namespace morvelant::windows::registry {

struct RegistryKey::Impl {
    // Set for the root key that current_user makes; keys made by open and create leave it false.
    bool predefined = false;
    // Full path, "HKEY_CURRENT_USER\...".
    std::string path;
    // The rights asked for at opening, as a bit mask. No system handle enforces them, so query,
    // set and remove test them themselves before they touch the file.
    std::uint32_t access = 0;
    // Where the key lives, fixed when it is opened.
    std::optional<SettingsFilePaths> files;
};

// Touches no file and cannot fail. The files member stays empty, so files_of looks the paths up
// when a key is opened below this one, and a missing home folder is reported then.
RegistryKey RegistryKey::current_user() {
    auto impl = std::make_unique<Impl>();
    impl->predefined = true;
    impl->path = "HKEY_CURRENT_USER";
    impl->access = static_cast<std::uint32_t>(KeyAccess::AllAccess);
    return RegistryKey(std::move(impl));
}

// The constructor, the moves and the destructor are defined here and not in the header because
// unique_ptr needs the complete Impl to destroy it.
RegistryKey::RegistryKey(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
RegistryKey::RegistryKey(RegistryKey&&) noexcept = default;
RegistryKey& RegistryKey::operator=(RegistryKey&&) noexcept = default;
// A file key holds no open handle: nothing to close.
RegistryKey::~RegistryKey() = default;

namespace {

constexpr std::string_view FOLDER_NAME = "morvelant";
constexpr std::string_view FILE_NAME = "settings.reg";
// The lock needs a file of its own. Each save renames a new file over settings.reg, so a lock held
// on settings.reg would stay with the replaced file while another program locked the new one.
constexpr std::string_view LOCK_NAME = "settings.reg.lock";

// Refuses an unset variable, an empty one and a relative path alike, so that the settings never
// depend on the current folder.
bool is_absolute(const char* path) { return path != nullptr && path[0] == '/'; }

// Keeps both views of a failure: the Win32 code for callers to test, and the POSIX text in the
// detail. EACCES on opening a file reads "Access is denied. (os error 5): cannot open ...:
// Permission denied".
OsError errno_error(int error, bool writing, std::string what) {
    return os_error(win32_code_for_errno(error, writing), fmt::format("{}: {}", what, std::strerror(error)));
}

// Works on the text alone: "/a/b" gives "/a", "/a" gives "/", and a bare name gives ".".
std::string parent_folder(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Closes on every path.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    // Not copyable, since two owners would close the same descriptor twice, and its number could
    // by then belong to another file.
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    // The close result matters after writing: it can report a lost write.
    int close() {
        const int r = ::close(fd_);
        // Forgets the descriptor whatever the result was, so that the destructor does not close it
        // again.
        fd_ = -1;
        return r;
    }

private:
    int fd_;
};

// Nothing when there is no file.
RegResult<std::optional<std::string>> read_file(const std::string& path) {
    // O_NONBLOCK keeps the open from hanging when the path names a pipe without a writer; such a
    // path is then refused by the regular-file check below. O_NOCTTY keeps a terminal from
    // becoming the controlling one.
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd) {
        const int e = errno;
        // A missing file, or a path that runs through something that is no folder, counts as no
        // settings yet and not as a failure. Every other error must be reported, or an unreadable
        // file would look empty and be replaced at the next save.
        if (e == ENOENT || e == ENOTDIR) return std::optional<std::string>{};
        return Err{errno_error(e, false, fmt::format("cannot open {}", path))};
    }
    struct stat st {};
    // Asks about the open descriptor and not the path, so the answer is for the very file that is
    // read below, even if the path is replaced meanwhile.
    if (::fstat(fd.get(), &st) != 0) return Err{errno_error(errno, false, fmt::format("cannot read {}", path))};
    if (S_ISDIR(st.st_mode)) {
        return Err{os_error(WinError::AccessDenied, fmt::format("{} is a folder, not a settings file", path))};
    }
    if (!S_ISREG(st.st_mode)) {
        return Err{os_error(WinError::AccessDenied, fmt::format("{} is not a regular file", path))};
    }
    const auto too_large = [&] {
        return Err{os_error(
            WinError::FileTooLarge,
            fmt::format("{} is larger than the {} bytes a settings file may have", path, MAX_SETTINGS_FILE_SIZE))};
    };
    // Refuses a large file before any of it is read into memory.
    if (static_cast<std::uint64_t>(st.st_size) > MAX_SETTINGS_FILE_SIZE) return too_large();
    // Reads up to one byte past the limit: the file may have grown since fstat.
    std::string bytes;
    char chunk[65536];
    while (bytes.size() <= MAX_SETTINGS_FILE_SIZE) {
        const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
        if (n < 0) {
            // A signal interrupted the call before any data arrived, so the same read is tried
            // again.
            if (errno == EINTR) continue;
            return Err{errno_error(errno, false, fmt::format("cannot read {}", path))};
        }
        if (n == 0) break;
        bytes.append(chunk, static_cast<std::size_t>(n));
    }
    // The loop ends at the end of the file or after the chunk that crosses the limit. Only this
    // check tells the two apart, and a cut-off text must not be parsed as if it were whole.
    if (bytes.size() > MAX_SETTINGS_FILE_SIZE) return too_large();
    return std::optional<std::string>(std::move(bytes));
}

struct LoadedFile {
    // False only when there was no file; bytes and document are then empty. An existing empty file
    // has the same empty bytes, and change_file treats the two differently.
    bool exists = false;
    std::string bytes;
    RegFile document;
};

RegResult<LoadedFile> load_file(const std::string& path) {
    TRY_ASSIGN(auto bytes, read_file(path));
    LoadedFile loaded;
    if (!bytes) return loaded;
    loaded.exists = true;
    auto document = RegFile::parse(*bytes);
    if (!document) {
        return Err{os_error(WinError::BadDb, fmt::format("{}, {}", path, to_text(document.error())))};
    }
    // Keeps the exact bytes next to the parsed document, so that change_file can tell whether a
    // change altered anything.
    loaded.bytes = std::move(*bytes);
    loaded.document = std::move(*document);
    return loaded;
}

// Each missing folder up to the settings folder, private to the user.
RegResult<void> make_folders(const std::string& folder) {
    std::size_t pos = 0;
    while (pos != std::string::npos) {
        // Each turn takes the path up to the next slash: "/home/u/.config" is tried as "/home",
        // "/home/u" and then whole. The search starts at pos + 1, which skips the leading slash.
        // The last turn finds none, and substr with npos takes the full path and ends the loop.
        pos = folder.find('/', pos + 1);
        const std::string part = folder.substr(0, pos);
        struct stat st {};
        if (::stat(part.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode)) {
                return Err{os_error(WinError::CannotMake, fmt::format("{} is not a folder", part))};
            }
            continue;
        }
        // EEXIST is no failure: another program may have created the folder between the stat and
        // this call. When stat failed for another reason, such as missing rights, mkdir fails as
        // well and its error is reported.
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            return Err{errno_error(errno, true, fmt::format("cannot create the folder {}", part))};
        }
    }
    return {};
}

// Follows symbolic links to the file they name, which need not exist yet.
RegResult<std::string> resolve_links(std::string path, bool writing) {
    // The limit of 40 ends a circle of links, which is reported below as ELOOP. The links are
    // followed here because a rename over a link would replace the link itself and leave the file
    // it names unchanged.
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) {
            // Nothing exists at this path, so it is the answer: a reader finds no file there and a
            // writer creates it. A path through something that is no folder is accepted only for
            // reading, as nothing can be created there.
            if (errno == ENOENT || (errno == ENOTDIR && !writing)) return path;
            return Err{errno_error(errno, writing, fmt::format("cannot look at {}", path))};
        }
        if (!S_ISLNK(st.st_mode)) return path;
        std::vector<char> target(4096);
        const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        if (n < 0) return Err{errno_error(errno, writing, fmt::format("cannot read the link {}", path))};
        // readlink cuts a long target short without an error and adds no NUL. A completely filled
        // buffer may therefore hold only part of the target and is refused.
        if (static_cast<std::size_t>(n) >= target.size()) {
            return Err{os_error(WinError::FilenameExcedRange, fmt::format("the link {} is too long", path))};
        }
        std::string next(target.data(), static_cast<std::size_t>(n));
        // A relative target counts from the folder of the link, not from the current folder:
        // "../x.reg" found in "/a/b/settings.reg" becomes "/a/b/../x.reg".
        path = next[0] == '/' ? next : parent_folder(path) + "/" + next;
    }
    return Err{errno_error(ELOOP, writing, fmt::format("cannot follow {}", path))};
}

RegResult<void> check_writable(const std::string& target) {
    // AT_EACCESS tests with the effective user, the one real writes are judged by. A missing file
    // passes, since it can be created if the folder allows it.
    if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0 && errno != ENOENT) {
        return Err{errno_error(errno, true, fmt::format("cannot write {}", target))};
    }
    const std::string folder = parent_folder(target);
    // The folder must be writable too, even for an existing file, because replace_file creates its
    // temporary file there and renames it.
    if (::faccessat(AT_FDCWD, folder.c_str(), W_OK, AT_EACCESS) != 0) {
        return Err{errno_error(errno, true, fmt::format("cannot write in {}", folder))};
    }
    return {};
}

// Writes `bytes` to a temporary file beside `target`, flushes it and renames it
// over `target`. The old file stays whole until the rename.
RegResult<void> replace_file(const std::string& target, const std::string& bytes) {
    const std::string folder = parent_folder(target);
    // In the same folder as the target, because rename works only within one file system. mkostemp
    // replaces the six X characters in place, so temp holds the real name afterwards.
    std::string temp = target + ".XXXXXX";
    Fd fd(::mkostemp(temp.data(), O_CLOEXEC));
    if (!fd) return Err{errno_error(errno, true, fmt::format("cannot create a file in {}", folder))};
    // Removes the temporary file on every early return below. It refers to temp, which must
    // therefore be declared before it.
    struct RemoveUnlessKept {
        const std::string& path;
        bool keep = false;
        ~RemoveUnlessKept() {
            if (!keep) ::unlink(path.c_str());
        }
    } cleanup{temp};

    // A rewrite keeps the permissions the user gave the file; a new file is 0600.
    struct stat st {};
    // When there is no old file, stat fails and the 0600 of mkostemp stays. The mask 0777 carries
    // over the read, write and execute bits only.
    if (::stat(target.c_str(), &st) == 0 && ::fchmod(fd.get(), st.st_mode & 0777) != 0) {
        return Err{errno_error(errno, true, fmt::format("cannot set the permissions of {}", temp))};
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return Err{errno_error(errno, true, fmt::format("cannot write {}", temp))};
        }
        // write may accept fewer bytes than asked for, so the next turn goes on after those
        // already written.
        done += static_cast<std::size_t>(n);
    }
    // The data must reach the disk before the rename. Otherwise a crash could leave the new name
    // in place with empty or partial contents and the old file gone.
    if (::fsync(fd.get()) != 0) return Err{errno_error(errno, true, fmt::format("cannot write {}", temp))};
    if (fd.close() != 0) return Err{errno_error(errno, true, fmt::format("cannot write {}", temp))};
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        return Err{errno_error(errno, true, fmt::format("cannot replace {}", target))};
    }
    // After the rename the temporary name no longer exists, so there is nothing to remove, even if
    // flushing the folder fails below.
    cleanup.keep = true;
    // The rename itself is only durable once the folder is flushed.
    Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // Some file systems cannot flush a folder and answer EINVAL, which is accepted. A folder that
    // cannot be opened for reading is skipped too, as the new file is already in place.
    if (dir && ::fsync(dir.get()) != 0 && errno != EINVAL) {
        return Err{errno_error(errno, true, fmt::format("cannot flush the folder {}", folder))};
    }
    return {};
}

// Runs `change` on the file under the lock, then writes the file when the change
// altered it. `writing` also checks that the file could be written when the
// change turns out to alter nothing.
template <typename Change>
RegResult<void> change_file(const SettingsFilePaths& files, bool writing, Change change) {
    // The lock file lies in the settings folder, so the folder must exist before the lock can be
    // taken.
    TRY(make_folders(files.folder));
    Fd lock(::open(files.lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0600));
    if (!lock) return Err{errno_error(errno, true, fmt::format("cannot create the lock file {}", files.lock))};
    // Waits until no other program holds the lock. It is released when `lock` is destroyed on
    // return, so reading, changing and replacing all happen under it. The lock file itself stays
    // in the folder.
    while (::flock(lock.get(), LOCK_EX) != 0) {
        if (errno != EINTR) return Err{errno_error(errno, true, fmt::format("cannot lock {}", files.lock))};
    }
    TRY_ASSIGN(const std::string target, resolve_links(files.file, true));
    // Read only now that the lock is held. A copy loaded earlier could miss what another program
    // has just saved, and writing it back would undo that save.
    TRY_ASSIGN(LoadedFile loaded, load_file(target));
    // An error from the change returns here, before anything is written, so a refused change
    // leaves the file as it was.
    TRY(change(loaded.document));
    if (writing) TRY(check_writable(target));
    std::string bytes = loaded.document.serialize();
    // Unchanged text is not written. Without a file, only an empty text counts as unchanged, so
    // the first key or value creates the file and a change that adds nothing does not.
    if (loaded.exists ? bytes == loaded.bytes : bytes.empty()) return {};
    // Checked before writing, because read_file refuses a larger file and the settings could not
    // be loaded again.
    if (bytes.size() > MAX_SETTINGS_FILE_SIZE) {
        return Err{os_error(WinError::FileTooLarge, fmt::format("{} would grow larger than the {} bytes a settings "
                                                                "file may have",
                                                                target, MAX_SETTINGS_FILE_SIZE))};
    }
    // Needed for callers that passed `writing` as false but did alter the file. A rename needs
    // rights on the folder only, so without this check a read-only settings file would be
    // replaced.
    TRY(check_writable(target));
    return replace_file(target, bytes);
}

// `right` should be a single bit such as QueryValue. A combined value like Read would already
// match when one of its bits is present.
bool wants(std::uint32_t access, KeyAccess right) { return (access & static_cast<std::uint32_t>(right)) != 0; }

bool wants_write(std::uint32_t access) {
    // KEY_SET_VALUE, KEY_CREATE_SUB_KEY.
    return (access & 0x0006) != 0;
}

RegResult<std::string> child_path(const RegistryKey& parent, std::string_view path) {
    // An empty path means the parent itself. Otherwise "Software\X" below the root becomes
    // "HKEY_CURRENT_USER\Software\X". A trailing backslash leaves an empty part, which the check
    // below refuses.
    std::string full = path.empty() ? parent.impl().path : fmt::format("{}\\{}", parent.impl().path, path);
    if (!RegFile::can_hold_key(full)) {
        return Err{os_error(WinError::InvalidParameter,
                            "a key path must not hold empty parts or line breaks in the settings file")};
    }
    return full;
}

RegResult<SettingsFilePaths> files_of(const RegistryKey& parent) {
    // A key below an opened one takes over its paths, so a later change of the environment does
    // not split a tree of keys between two files. Only the root key looks them up anew.
    if (parent.impl().files) return *parent.impl().files;
    if (auto files = settings_file_paths()) return *files;
    return Err{os_error(WinError::PathNotFound, "no home folder for the settings file")};
}

}  // namespace

std::optional<SettingsFilePaths> settings_file_paths() {
    std::string config;
    // XDG_CONFIG_HOME wins, then HOME, then the home folder in the user database. A value that is
    // not absolute is passed over as if it were unset.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); is_absolute(xdg)) {
        config = xdg;
    } else if (const char* home = std::getenv("HOME"); is_absolute(home)) {
        config = fmt::format("{}/.config", home);
    } else {
        std::vector<char> buffer(16384);
        passwd entry{};
        passwd* found = nullptr;
        // getpwuid_r returns 0 with a null `found` when the user has no entry, so both must be
        // tested. The strings of the entry lie in `buffer`, which is why the path is formatted
        // before this block ends.
        if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
            !is_absolute(found->pw_dir)) {
            return std::nullopt;
        }
        config = fmt::format("{}/.config", found->pw_dir);
    }
    while (config.size() > 1 && config.back() == '/') config.pop_back();
    SettingsFilePaths paths;
    // The loop above leaves a lone "/" in place. It is dropped here so that the result is
    // "/morvelant" and not "//morvelant".
    paths.folder = fmt::format("{}/{}", config == "/" ? "" : config, FOLDER_NAME);
    paths.file = fmt::format("{}/{}", paths.folder, FILE_NAME);
    paths.lock = fmt::format("{}/{}", paths.folder, LOCK_NAME);
    return paths;
}

// The same errno can mean two things. ENOENT while reading is FileNotFound (2), but while writing
// it is CannotMake (82), so that a failed save is not taken for a missing value.
std::uint32_t win32_code_for_errno(int error, bool writing) {
    WinError code;
    switch (error) {
    case ENOENT: code = writing ? WinError::CannotMake : WinError::FileNotFound; break;
    case ENOTDIR: code = writing ? WinError::CannotMake : WinError::PathNotFound; break;
    case EACCES:
    case EPERM:
    case EISDIR: code = WinError::AccessDenied; break;
    case EROFS: code = WinError::WriteProtect; break;
    case ENOSPC:
    case EDQUOT: code = WinError::DiskFull; break;
    case EFBIG: code = WinError::FileTooLarge; break;
    case EIO: code = WinError::IoDevice; break;
    case ELOOP: code = WinError::CantResolveFilename; break;
    case ENAMETOOLONG: code = WinError::FilenameExcedRange; break;
    case EMFILE:
    case ENFILE: code = WinError::TooManyOpenFiles; break;
    case ENOMEM: code = WinError::NotEnoughMemory; break;
    case EBUSY:
    case ETXTBSY: code = WinError::Busy; break;
    case EXDEV: code = WinError::NotSameDevice; break;
    // Errors without a case of their own still tell the direction: 29 for writing, 30 for reading.
    default: code = writing ? WinError::WriteFault : WinError::ReadFault; break;
    }
    return static_cast<std::uint32_t>(code);
}

namespace backend {

std::string message_for(std::uint32_t code) {
    // The texts Windows gives for these codes.
    switch (static_cast<WinError>(code)) {
    case WinError::Success: return "The operation completed successfully.";
    case WinError::FileNotFound: return "The system cannot find the file specified.";
    case WinError::PathNotFound: return "The system cannot find the path specified.";
    case WinError::TooManyOpenFiles: return "The system cannot open the file.";
    case WinError::AccessDenied: return "Access is denied.";
    case WinError::NotEnoughMemory: return "Not enough memory resources are available to process this command.";
    case WinError::InvalidData: return "The data is invalid.";
    case WinError::InvalidDrive: return "The system cannot find the drive specified.";
    case WinError::NotSameDevice: return "The system cannot move the file to a different disk drive.";
    case WinError::WriteProtect: return "The media is write protected.";
    case WinError::WriteFault: return "The system cannot write to the specified device.";
    case WinError::ReadFault: return "The system cannot read from the specified device.";
    case WinError::BadNetpath: return "The network path was not found.";
    case WinError::BadNetName: return "The network name cannot be found.";
    case WinError::CannotMake: return "The directory or file cannot be created.";
    case WinError::InvalidParameter: return "The parameter is incorrect.";
    case WinError::DiskFull: return "There is not enough space on the disk.";
    case WinError::Busy: return "The requested resource is in use.";
    case WinError::FilenameExcedRange: return "The filename or extension is too long.";
    case WinError::BadFileType: return "The file type being saved or retrieved has been blocked.";
    case WinError::FileTooLarge: return "The file size exceeds the limit allowed and cannot be saved.";
    case WinError::MoreData: return "More data is available.";
    case WinError::BadDb: return "The configuration registry database is corrupt.";
    case WinError::NoUnicodeTranslation:
        return "No mapping for the Unicode character exists in the target multi-byte code page.";
    case WinError::IoDevice: return "The request could not be performed because of an I/O device error.";
    case WinError::CantResolveFilename: return "The name of the file cannot be resolved by the system.";
    }
    // Reached by any number without a case above, since a code may come from outside the enum.
    return fmt::format("Unknown error {}.", code);
}

RegResult<RegistryKey> open(const RegistryKey& parent, std::string_view path, std::uint32_t, KeyAccess access) {
    TRY_ASSIGN(std::string full, child_path(parent, path));
    TRY_ASSIGN(SettingsFilePaths files, files_of(parent));
    TRY_ASSIGN(std::string target, resolve_links(files.file, false));
    TRY_ASSIGN(LoadedFile loaded, load_file(target));
    // Opening never creates anything and takes no lock. Without a settings file the document is
    // empty, so the key is reported as not found.
    if (!loaded.document.has_key(full)) return Err{os_error(WinError::FileNotFound)};
    const auto rights = static_cast<std::uint32_t>(access);
    // Write rights are tested at opening, so that a caller learns of a read-only file now and not
    // at its first set.
    if (wants_write(rights)) TRY(check_writable(target));
    auto impl = std::make_unique<RegistryKey::Impl>();
    impl->path = std::move(full);
    impl->access = rights;
    impl->files = std::move(files);
    return RegistryKey(std::move(impl));
}

RegResult<CreatedKey> create(const RegistryKey& parent, std::string_view path, std::uint32_t, KeyAccess access) {
    TRY_ASSIGN(std::string full, child_path(parent, path));
    TRY_ASSIGN(SettingsFilePaths files, files_of(parent));
    const auto rights = static_cast<std::uint32_t>(access);
    bool created = false;
    // Goes through the locked change even when the key exists, so that of two programs creating it
    // at once only one is told CreatedNewKey. With read access, an existing key in a read-only
    // file still opens, because nothing is altered.
    TRY(change_file(files, wants_write(rights), [&](RegFile& document) -> RegResult<void> {
        created = document.create_key(full);
        return {};
    }));
    auto impl = std::make_unique<RegistryKey::Impl>();
    impl->path = std::move(full);
    impl->access = rights;
    impl->files = std::move(files);
    return CreatedKey{RegistryKey(std::move(impl)),
                      created ? Disposition::CreatedNewKey : Disposition::OpenedExistingKey};
}

// Loads the whole file on each call, so a value saved by another program is seen at once. No lock
// is needed: the file is replaced by a rename, and a reader gets the old text or the new one.
RawQuery query(const RegistryKey& key, std::string_view name, std::span<std::uint8_t> buffer) {
    const auto failed = [](std::uint32_t code, std::string detail = {}) {
        return RawQuery{code, ValueType::None, 0, std::move(detail)};
    };
    const auto& impl = key.impl();
    if (!wants(impl.access, KeyAccess::QueryValue)) return failed(static_cast<std::uint32_t>(WinError::AccessDenied));
    if (!impl.files) return failed(static_cast<std::uint32_t>(WinError::FileNotFound));
    auto target = resolve_links(impl.files->file, false);
    if (!target) return failed(target.error().code, target.error().detail);
    auto loaded = load_file(*target);
    if (!loaded) return failed(loaded.error().code, loaded.error().detail);
    const auto* entry = loaded->document.find_value(impl.path, name);
    if (entry == nullptr) return failed(static_cast<std::uint32_t>(WinError::FileNotFound));
    // The value is there but its data could not be read, for instance a malformed dword.
    // InvalidData keeps this apart from a missing value.
    if (!entry->has_value()) return failed(static_cast<std::uint32_t>(WinError::InvalidData));
    const RegistryValue& value = **entry;
    if (value.bytes.size() > buffer.size()) {
        // Copies nothing and reports the size needed, from which query_growing makes its next
        // buffer.
        return RawQuery{static_cast<std::uint32_t>(WinError::MoreData), value.type, value.bytes.size(), {}};
    }
    std::copy(value.bytes.begin(), value.bytes.end(), buffer.begin());
    return RawQuery{0, value.type, value.bytes.size(), {}};
}

RegResult<void> set(const RegistryKey& key, std::string_view name, const RegistryValue& value) {
    const auto& impl = key.impl();
    if (!wants(impl.access, KeyAccess::SetValue)) return Err{os_error(WinError::AccessDenied)};
    if (!RegFile::can_hold_name(name)) {
        return Err{os_error(WinError::InvalidParameter, "a value name with a line break cannot be stored")};
    }
    // Every two bytes of data take at least one character of text: a value this
    // large can never fit, and is not worth formatting to find out.
    if (value.bytes.size() / 2 > MAX_SETTINGS_FILE_SIZE) {
        return Err{os_error(WinError::FileTooLarge,
                            fmt::format("a value of {} bytes cannot fit in a settings file of at most {} bytes",
                                        value.bytes.size(), MAX_SETTINGS_FILE_SIZE))};
    }
    TRY_ASSIGN(SettingsFilePaths files, files_of(key));
    return change_file(files, true, [&](RegFile& document) -> RegResult<void> {
        // Creates the key again if another program removed it after this key was opened.
        document.set_value(impl.path, name, value);
        return {};
    });
}

RegResult<void> remove(const RegistryKey& key, std::string_view name) {
    const auto& impl = key.impl();
    if (!wants(impl.access, KeyAccess::SetValue)) return Err{os_error(WinError::AccessDenied)};
    TRY_ASSIGN(SettingsFilePaths files, files_of(key));
    return change_file(files, true, [&](RegFile& document) -> RegResult<void> {
        // Returning an error stops change_file before it writes, so deleting a missing value
        // leaves the file untouched.
        if (!document.delete_value(impl.path, name)) return Err{os_error(WinError::FileNotFound)};
        return {};
    });
}

}  // namespace backend

}  // namespace morvelant::windows::registry
