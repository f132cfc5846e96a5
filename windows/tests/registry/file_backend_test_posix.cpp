// The settings file on disk: where it lives, what a save writes, and that no
// failure, hostile file or second program ever loses what the file holds.

#include "registry/file_backend.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <random>

#include "log/log.h"
#include "main/builtin_face.h"
#include "registry/reg_file.h"
#include "registry/settings_store.h"
#include "test_support.h"

namespace morvelant::windows::registry::test {
namespace {

using namespace std::string_literals;
using core::settings::OptionValue;
using core::settings::Settings;

constexpr std::string_view FACE = "Zembrant";
constexpr std::string_view KEY_LINE = "[HKEY_CURRENT_USER\\Software\\Morvelant\\Zembrant]\r\n";
constexpr std::string_view HEADER = "Windows Registry Editor Version 5.00\r\n";

// Fills an empty Settings from the table of options, which gives the four values listed in the
// first-save test below.
Settings defaults() { return core::settings::fill_defaults(Settings{}, BUILTIN_OPTIONS); }

// Differs from defaults() in "color" alone, so a test can tell which of two saves the file holds.
Settings red() {
    Settings s = defaults();
    s.set("color", OptionValue::color({255, 0, 0}));
    return s;
}

RegResult<void> save(const Settings& settings) { return save_settings(FACE, BUILTIN_OPTIONS, settings); }
// A file that is refused gives an empty Settings, not one filled with defaults; expect_refused
// relies on that difference.
Settings load() { return load_settings(FACE, BUILTIN_OPTIONS); }

// The codes that a failed write must not return. The errno test at the end holds the mapping to
// this, and the full-disk test checks it on a real failure.
bool is_not_found(std::uint32_t code) { return code == 2 || code == 3 || code == 15 || code == 53 || code == 67; }

// Restores one environment variable when it goes.
class EnvVar {
public:
    // Keeps the pointer to the name, not a copy, so the name must outlive the object; the callers
    // pass literals. The old value is copied, since a later setenv may overwrite what getenv
    // pointed to.
    explicit EnvVar(const char* name) : name_(name) {
        if (const char* v = std::getenv(name)) old_ = v;
    }
    ~EnvVar() {
        // Tells a variable that was unset from one that was empty: the first is removed again, not
        // set to "".
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    // A null pointer removes the variable, while "" sets it to an empty value. The path test needs
    // both.
    void set(const char* value) {
        if (value) {
            ::setenv(name_, value, 1);
        } else {
            ::unsetenv(name_);
        }
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(SettingsFile, LivesUnderAnAbsoluteXdgConfigHomeElseUnderHome) {
    EnvVar xdg("XDG_CONFIG_HOME");
    EnvVar home("HOME");
    home.set("/home/someone");
    // The slash at the end must not show up doubled in the three paths.
    xdg.set("/xdg/conf/");
    EXPECT_EQ(settings_file_paths()->file, "/xdg/conf/morvelant/settings.reg");
    EXPECT_EQ(settings_file_paths()->folder, "/xdg/conf/morvelant");
    EXPECT_EQ(settings_file_paths()->lock, "/xdg/conf/morvelant/settings.reg.lock");
    // Only a path that begins with "/" counts. "~/conf" is ignored like any relative path, because
    // expanding the tilde is the shell's work.
    for (const char* ignored : {"", "relative/conf", "~/conf"}) {
        xdg.set(ignored);
        EXPECT_EQ(settings_file_paths()->file, "/home/someone/.config/morvelant/settings.reg") << ignored;
    }
    xdg.set(nullptr);
    EXPECT_EQ(settings_file_paths()->file, "/home/someone/.config/morvelant/settings.reg");
    // Without a usable HOME: the passwd entry.
    for (const char* unusable : {static_cast<const char*>(nullptr), "", "relative"}) {
        // The home folder in the passwd entry differs from machine to machine, so the checks cover
        // just the leading "/" and the fixed ending.
        home.set(unusable);
        const auto paths = settings_file_paths();
        ASSERT_TRUE(paths);
        EXPECT_EQ(paths->file.front(), '/');
        EXPECT_TRUE(paths->file.ends_with("/.config/morvelant/settings.reg")) << paths->file;
    }
}

TEST(SettingsFile, AFirstSaveWritesAReadableFileInPrivateFolders) {
    TempConfigHome home;
    // Two levels that do not exist yet, so the save has to make "deeper" and "conf" as well as its
    // own folder.
    const std::string nested = home.root() + "/deeper/conf";
    EnvVar xdg("XDG_CONFIG_HOME");
    xdg.set(nested.c_str());
    // With this mask the usual 0666 and 0777 would end up as 0644 and 0755. The 0600 and 0700
    // expected below therefore show that the code asks for private modes itself.
    const mode_t old_mask = ::umask(022);
    ASSERT_TRUE(save(defaults()).ok());
    ::umask(old_mask);
    const std::string file = nested + "/morvelant/settings.reg";
    // Compares the whole file: CRLF line ends, colours as strings, booleans as dwords of 1 or 0.
    EXPECT_EQ(read_bytes(file), std::string(HEADER) + "\r\n" + std::string(KEY_LINE) +
                                    "\"backgroundcolor\"=\"#000000\"\r\n"
                                    "\"color\"=\"#00ff00\"\r\n"
                                    "\"seconds\"=dword:00000001\r\n"
                                    "\"glass\"=dword:00000000\r\n");
    EXPECT_EQ(mode_of(file), 0600);
    EXPECT_EQ(mode_of(nested + "/morvelant"), 0700);
    EXPECT_EQ(mode_of(nested), 0700);
    EXPECT_EQ(mode_of(home.root() + "/deeper"), 0700);
    EXPECT_EQ(mode_of(nested + "/morvelant/settings.reg.lock"), 0600);
    // The lock file stays after a save, but no temporary file does.
    EXPECT_EQ(list_folder(nested + "/morvelant"), (std::vector<std::string>{"settings.reg", "settings.reg.lock"}));
    EXPECT_EQ(load(), defaults());
}

TEST(SettingsFile, ARewriteKeepsEverythingElseByteForByte) {
    TempConfigHome home;
    // A file edited by hand and by other programs, in UTF-16 as Windows exports it.
    const std::string text =
        "Windows Registry Editor Version 5.00\r\n"
        "; my settings\r\n"
        "\r\n"
        "[HKEY_CURRENT_USER\\Software\\Other]\r\n"
        "\"keep\"=hex(4242):de,ad,be,ef\r\n"
        "\r\n"
        "[HKEY_CURRENT_USER\\Software\\Morvelant\\Zembrant]\r\n"
        "\"Color\"=\"#0000FF\"  \r\n"
        "\"extra\"=hex(2):25,00,41,00,25,00,00,00\r\n"
        "; the end\r\n";
    // The mark 0xFF 0xFE announces little-endian UTF-16. Since the text is plain ASCII, each
    // character becomes its own byte followed by a zero byte.
    std::string utf16 = "\xFF\xFE";
    for (char c : text) {
        utf16.push_back(c);
        utf16.push_back('\0');
    }
    write_bytes(home.file(), utf16);
    ::chmod(home.file().c_str(), 0640);
    const Settings loaded = load();
    // The file spells the name "Color", so the lookup has to ignore case.
    EXPECT_EQ(loaded.get_color("color"), (core::settings::Rgb{0, 0, 255}));
    ASSERT_TRUE(save(red()).ok());

    std::string expected = text;
    // 19 is the length of the old entry with its two trailing spaces: 7 for the quoted name, 1 for
    // "=", 9 for the quoted value and 2 spaces. The name keeps its spelling and the value is
    // written anew.
    expected.replace(expected.find("\"Color\"=\"#0000FF\"  "), 19, "\"Color\"=\"#ff0000\"");
    // The options the file lacked go after the key's last value and before the closing comment.
    // "extra", which is no option, stays where it was.
    expected.insert(expected.find("; the end"),
                    "\"backgroundcolor\"=\"#000000\"\r\n\"seconds\"=dword:00000001\r\n\"glass\"=dword:00000000\r\n");
    std::string expected16 = "\xFF\xFE";
    for (char c : expected) {
        expected16.push_back(c);
        expected16.push_back('\0');
    }
    EXPECT_EQ(read_bytes(home.file()), expected16);
    EXPECT_EQ(mode_of(home.file()), 0640) << "the user's permissions stay";
}

TEST(SettingsFile, WritesThroughASymbolicLinkToItsTarget) {
    TempConfigHome home;
    ASSERT_EQ(::mkdir(home.folder().c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((home.root() + "/dotfiles").c_str(), 0700), 0);
    // A relative link target counts from the folder that holds the link, not from the working
    // directory.
    ASSERT_EQ(::symlink("../dotfiles/zembrant.reg", home.file().c_str()), 0);
    // The target does not exist yet: the first save makes it.
    ASSERT_TRUE(save(defaults()).ok());
    // The first save went through a link that pointed nowhere; this one goes through a link whose
    // target exists.
    ASSERT_TRUE(save(red()).ok());
    struct stat st {};
    // lstat looks at the link itself, where stat would follow it. Renaming a new file onto the
    // link's own path would have replaced the link with a plain file.
    ASSERT_EQ(::lstat(home.file().c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays a link";
    EXPECT_NE(read_bytes(home.root() + "/dotfiles/zembrant.reg").find("\"color\"=\"#ff0000\""), std::string::npos);
    EXPECT_EQ(load(), red());
    // Neither a temporary file nor a lock file is left next to the target.
    EXPECT_EQ(list_folder(home.root() + "/dotfiles"), (std::vector<std::string>{"zembrant.reg"}));
}

// Checks that the settings file is refused as a whole: one warning and the
// defaults on load, and a save that fails and leaves the file as it was.
void expect_refused(const TempConfigHome& home, std::uint32_t code, const std::string& what) {
    SCOPED_TRACE(what);
    const std::string before = read_bytes(home.file());
    {
        // The block ends the capture before the save starts, so the count of one covers the
        // warnings of load() alone.
        log::Capture capture(log::parse_filter("warn"));
        EXPECT_TRUE(load().empty());
        const auto messages = capture.messages();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_TRUE(messages[0].starts_with("Cannot read the stored settings, using the defaults: ")) << messages[0];
        EXPECT_NE(messages[0].find(home.file()), std::string::npos) << messages[0];
        EXPECT_NE(messages[0].find(fmt::format("(os error {})", code)), std::string::npos) << messages[0];
    }
    auto saved = save(red());
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error().code, code) << to_text(saved.error());
    EXPECT_EQ(read_bytes(home.file()), before);
}

TEST(SettingsFile, AFileThatCannotBeParsedIsNeverOverwritten) {
    // The standard fixes the output of mt19937 for a given seed, so the junk is the same on each
    // run.
    std::mt19937 random(7);
    std::string junk(65536, '\0');
    for (auto& c : junk) c = static_cast<char>(random());
    const std::string valid = std::string(HEADER) + std::string(KEY_LINE) + "\"color\"=\"#ff0000\"\r\n";
    const std::pair<const char*, std::string> files[] = {
        {"binary junk", junk},
        {"NUL bytes", std::string(4096, '\0')},
        {"invalid UTF-8", std::string(HEADER) + std::string(KEY_LINE) + "\"color\"=\"\xff\xfe\"\r\n"},
        {"a truncated line", valid.substr(0, valid.size() - 6)},
        {"a truncated continuation", std::string(HEADER) + std::string(KEY_LINE) + "\"b\"=hex:01,02,\\\r\n"},
        {"no header", std::string(KEY_LINE) + "\"color\"=\"#ff0000\"\r\n"},
        {"the old header", "REGEDIT4\r\n" + std::string(KEY_LINE)},
        {"odd UTF-16", "\xFF\xFEW\0i\0n"s},
    };
    for (const auto& [what, bytes] : files) {
        TempConfigHome home;
        write_bytes(home.file(), bytes);
        expect_refused(home, static_cast<std::uint32_t>(WinError::BadDb), what);
        // The refused save still made its lock file, but it left no half-written copy.
        EXPECT_EQ(list_folder(home.folder()), (std::vector<std::string>{"settings.reg", "settings.reg.lock"})) << what;
    }
}

TEST(SettingsFile, OversizedFilesAndValuesAreRefusedWithoutBeingRead) {
    {
        TempConfigHome home;
        write_bytes(home.file(), std::string(HEADER) + std::string(KEY_LINE));
        // 100 MB, sparse: costs no disk, and reading it would show as slowness.
        ASSERT_EQ(::truncate(home.file().c_str(), 100'000'000), 0);
        expect_refused(home, static_cast<std::uint32_t>(WinError::FileTooLarge), "100 MB file");
    }
    {
        TempConfigHome home;
        std::string text = std::string(HEADER) + std::string(KEY_LINE) + "\"color\"=hex:";
        std::string chunk;
        // "00," a thousand times makes 3,000 characters for 1,000 bytes. Ten thousand such chunks
        // make 30,000,000 characters, and the final "00", which has no comma, brings the value to
        // 10,000,001 bytes.
        for (int i = 0; i < 1000; ++i) chunk += "00,";
        text.reserve(text.size() + 30'000'000);
        for (int i = 0; i < 10'000; ++i) text += chunk;
        text += "00\r\n";
        write_bytes(home.file(), text);
        expect_refused(home, static_cast<std::uint32_t>(WinError::FileTooLarge), "10 MB value");
    }
    {
        TempConfigHome home;
        ASSERT_TRUE(save(defaults()).ok());
        const std::string before = read_bytes(home.file());
        // Goes below save_settings to the registry calls, which can store a value of any name and
        // type. open_key needs a key that is already there, hence the save first.
        auto key = open_key(RegistryKey::current_user(), "Software\\Morvelant\\Zembrant", 0, KeyAccess::AllAccess);
        ASSERT_TRUE(key.ok());
        auto big = set_value(*key, "big", RegistryValue{ValueType::Binary, std::vector<std::uint8_t>(10'000'000)});
        ASSERT_FALSE(big.ok());
        EXPECT_TRUE(big.error().is(WinError::FileTooLarge)) << to_text(big.error());
        // The oversized value is turned down before the file is touched, so the old bytes are all
        // still there.
        EXPECT_EQ(read_bytes(home.file()), before);
        // The largest value that fits still goes in and comes back.
        const std::vector<std::uint8_t> fits(300'000, 0xAB);
        ASSERT_TRUE(set_value(*key, "big", RegistryValue{ValueType::Binary, fits}).ok());
        EXPECT_EQ(query_value(*key, "big")->bytes, fits);
    }
}

TEST(SettingsFile, AFolderOrAPipeInItsPlaceIsRefused) {
    {
        TempConfigHome home;
        ASSERT_EQ(::mkdir(home.folder().c_str(), 0700), 0);
        ASSERT_EQ(::mkdir(home.file().c_str(), 0700), 0);
        write_bytes(home.file() + "/inside", "x");
        expect_refused(home, static_cast<std::uint32_t>(WinError::AccessDenied), "a folder");
        // The folder and its content survive: the save did not clear the way by deleting what
        // stood there.
        EXPECT_EQ(list_folder(home.file()), (std::vector<std::string>{"inside"}));
    }
    {
        TempConfigHome home;
        ASSERT_EQ(::mkdir(home.folder().c_str(), 0700), 0);
        ASSERT_EQ(::mkfifo(home.file().c_str(), 0600), 0);
        // Must not wait for a writer.
        expect_refused(home, static_cast<std::uint32_t>(WinError::AccessDenied), "a pipe");
    }
}

TEST(SettingsFile, AnUnreadableFileIsRefused) {
    TempConfigHome home;
    ASSERT_TRUE(save(red()).ok());
    const std::string before = read_bytes(home.file());
    ::chmod(home.file().c_str(), 0);
    // Root may read a file whatever its mode, so the check runs in a child without those powers.
    // The child returns 1 if loading went wrong, 0 if the save succeeded against expectation, and
    // otherwise the code of the failed save.
    auto code = run_in_child(Sandbox::Unprivileged, []() -> std::uint32_t {
        log::Capture capture(log::parse_filter("warn"));
        if (!load().empty() || capture.messages().size() != 1) return 1;
        auto saved = save(defaults());
        return saved.ok() ? 0 : saved.error().code;
    });
    // No value means that the child could not be set up as asked, which says nothing about the
    // settings file, so the test is skipped, not failed.
    if (!code) GTEST_SKIP() << "cannot drop the powers of root here";
    EXPECT_EQ(*code, static_cast<std::uint32_t>(WinError::AccessDenied));
    ::chmod(home.file().c_str(), 0600);
    EXPECT_EQ(read_bytes(home.file()), before);
}

TEST(SettingsFile, TenThousandOtherKeysSurviveASave) {
    TempConfigHome home;
    std::string text = std::string(HEADER);
    for (int i = 0; i < 10'000; ++i) {
        // The dword is written as eight hex digits: key 255 gets dword:000000ff. Different values
        // make a mixed-up entry show.
        text += fmt::format("\r\n[HKEY_CURRENT_USER\\Software\\Other\\Key{}]\r\n\"v\"=dword:{:08x}\r\n", i, i);
    }
    write_bytes(home.file(), text);
    ASSERT_TRUE(save(red()).ok());
    const std::string after = read_bytes(home.file());
    // The new key goes after everything else, so the first text.size() bytes must be exactly the
    // old file.
    EXPECT_EQ(after.substr(0, text.size()), text);
    auto file = RegFile::parse(after);
    ASSERT_TRUE(file.ok());
    // The 10,000 values from above and the four options; entries() counts values, not keys.
    EXPECT_EQ(file->entries().size(), 10'004u);
    EXPECT_EQ(load(), red());
}

TEST(SettingsFile, TwoProgramsSavingAtOnceBothKeepTheirValues) {
    TempConfigHome home;
    constexpr int ROUNDS = 40;
    // Each round adds a value of a new name, so a lost update shows at the end.
    auto writer = [](char program) {
        // The inner function copies the letter, because the parameter of writer is gone by the
        // time the child is started.
        return [program]() -> std::uint32_t {
            auto key = create_key(RegistryKey::current_user(), "Software\\Morvelant\\Zembrant", OPTION_NON_VOLATILE,
                                  KeyAccess::AllAccess);
            if (!key) return key.error().code;
            for (int i = 0; i < ROUNDS; ++i) {
                auto written =
                    set_dword_value(key->key, fmt::format("{}{}", program, i), static_cast<std::uint32_t>(i));
                if (!written) return written.error().code;
            }
            return 0;
        };
    };
    // Both children are started before either is waited for, so their writes can overlap.
    const auto a = start_child(Sandbox::None, writer('a'));
    const auto b = start_child(Sandbox::None, writer('b'));
    EXPECT_EQ(wait_child(a), 0u);
    EXPECT_EQ(wait_child(b), 0u);
    auto file = RegFile::parse(read_bytes(home.file()));
    ASSERT_TRUE(file.ok());
    // 40 values named a0 to a39 and 40 named b0 to b39. If one program wrote back a file it had
    // read before the other's change, that change would be missing and the count below 80.
    EXPECT_EQ(file->entries().size(), 2u * ROUNDS);
    EXPECT_EQ(list_folder(home.folder()), (std::vector<std::string>{"settings.reg", "settings.reg.lock"}));
}

// Mounts a tmpfs of `size` over the settings root, in the child's own namespace.
bool mount_small_tmpfs(const TempConfigHome& home, const char* options) {
    // The mount covers the folder beneath it, so from here on the paths of home lead to the small
    // disk.
    return ::mount("tmpfs", home.root().c_str(), "tmpfs", 0, options) == 0;
}

TEST(SettingsFile, AFullDiskIsReportedAsSuchAndTheOldFileStays) {
    TempConfigHome home;
    auto code = run_in_child(Sandbox::Mounts, [&]() -> std::uint32_t {
        if (!mount_small_tmpfs(home, "size=64k,mode=0700")) return NO_SANDBOX;
        // Comes before the disk is filled, so that there is an old file for the failed save to
        // spare.
        if (!save(defaults()).ok()) return 1;
        // Fill the rest of the disk.
        const int fd = ::open((home.root() + "/filler").c_str(), O_WRONLY | O_CREAT, 0600);
        const std::string block(4096, 'x');
        // A short write counts as progress, so the loop stops only when not a single byte more is
        // accepted.
        while (::write(fd, block.data(), block.size()) > 0) {}
        ::close(fd);
        auto saved = save(red());
        if (saved.ok()) return 0;
        // Codes 2 and 3 name the step that went wrong: the old settings did not survive, or a
        // leftover of the failed save lies in the folder. Neither equals the DiskFull code that
        // the parent expects.
        if (load() != defaults()) return 2;
        if (list_folder(home.folder()) != std::vector<std::string>{"settings.reg", "settings.reg.lock"}) return 3;
        return saved.error().code;
    });
    if (!code) GTEST_SKIP() << "no user and mount namespaces here";
    EXPECT_EQ(*code, static_cast<std::uint32_t>(WinError::DiskFull));
    EXPECT_FALSE(is_not_found(*code));
}

TEST(SettingsFile, AReadOnlyDiskIsReportedAsSuchAndStillRead) {
    TempConfigHome home;
    auto code = run_in_child(Sandbox::Mounts, [&]() -> std::uint32_t {
        if (!mount_small_tmpfs(home, "size=64k,mode=0700")) return NO_SANDBOX;
        if (!save(red()).ok()) return 1;
        // The settings have to be saved before this: a remount keeps what the tmpfs holds but
        // turns down any later write.
        if (::mount(nullptr, home.root().c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) return NO_SANDBOX;
        // Loading must not depend on opening a file for writing, not even the lock file.
        if (load() != red()) return 2;
        auto saved = save(defaults());
        return saved.ok() ? 0 : saved.error().code;
    });
    if (!code) GTEST_SKIP() << "no user and mount namespaces here";
    EXPECT_EQ(*code, static_cast<std::uint32_t>(WinError::WriteProtect));
}

TEST(SettingsFile, AFolderWithoutWritePermissionIsReportedAsAccessDenied) {
    TempConfigHome home;
    // Mode 0500 lets the owner list and enter the folder but create nothing in it. The folder is
    // still empty at the end, without even a lock file.
    ASSERT_EQ(::mkdir(home.folder().c_str(), 0500), 0);
    auto code = run_in_child(Sandbox::Unprivileged, []() -> std::uint32_t {
        auto saved = save(defaults());
        return saved.ok() ? 0 : saved.error().code;
    });
    if (!code) GTEST_SKIP() << "cannot drop the powers of root here";
    EXPECT_EQ(*code, static_cast<std::uint32_t>(WinError::AccessDenied));
    EXPECT_TRUE(list_folder(home.folder()).empty());
}

TEST(ErrorCodes, AFailedWriteIsNeverANotFoundCode) {
    // Linux numbers its errno values up to 133. The second argument says whether the failure came
    // from writing.
    for (int e = 1; e < 134; ++e) {
        const std::uint32_t code = win32_code_for_errno(e, true);
        EXPECT_FALSE(is_not_found(code)) << "errno " << e;
        // A code without a text of its own would show up as "Unknown", so each code the mapping
        // can yield here, for reading or writing, needs a message.
        EXPECT_FALSE(system_message(code).starts_with("Unknown")) << code;
        EXPECT_FALSE(system_message(win32_code_for_errno(e, false)).starts_with("Unknown")) << e;
    }
    // The direction can change the result. ENOENT is FileNotFound when reading but CannotMake when
    // writing, since a write may not return a not-found code; EPROTO becomes ReadFault or
    // WriteFault in the same way.
    const struct {
        int error;
        bool writing;
        WinError code;
    } mapped[] = {
        {ENOENT, false, WinError::FileNotFound},
        {ENOENT, true, WinError::CannotMake},
        {ENOTDIR, false, WinError::PathNotFound},
        {EACCES, true, WinError::AccessDenied},
        {EPERM, true, WinError::AccessDenied},
        {EROFS, true, WinError::WriteProtect},
        {ENOSPC, true, WinError::DiskFull},
        {EDQUOT, true, WinError::DiskFull},
        {EIO, false, WinError::IoDevice},
        {EFBIG, true, WinError::FileTooLarge},
        {ELOOP, true, WinError::CantResolveFilename},
        {EPROTO, true, WinError::WriteFault},
        {EPROTO, false, WinError::ReadFault},
    };
    for (const auto& m : mapped) {
        EXPECT_EQ(win32_code_for_errno(m.error, m.writing), static_cast<std::uint32_t>(m.code)) << m.error;
    }
    EXPECT_EQ(system_message(2), "The system cannot find the file specified.");
    EXPECT_EQ(system_message(5), "Access is denied.");
    EXPECT_EQ(system_message(112), "There is not enough space on the disk.");
    // to_text puts the number after the message, which is the form expect_refused looks for in the
    // warning.
    EXPECT_EQ(to_text(os_error(WinError::WriteProtect)), "The media is write protected. (os error 19)");
}

}  // namespace
}  // namespace morvelant::windows::registry::test
