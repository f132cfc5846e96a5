#pragma once
// The program's only use of the registry: keys, raw values and their conversions,
// with the semantics of the Win32 registry calls. The backend is chosen at build
// time: the real registry on Windows, one .reg text file per user elsewhere.
// Errors are the system's: a Win32 error code and the message text for it.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace morvelant::windows::registry {

// The value types, by their Win32 numbers. Any other number is a valid type too:
// such data is kept as bytes.
enum class ValueType : std::uint32_t {
    None = 0,
    Sz = 1,
    ExpandSz = 2,
    Binary = 3,
    Dword = 4,
    DwordBigEndian = 5,
    Link = 6,
    MultiSz = 7,
    ResourceList = 8,
    FullResourceDescriptor = 9,
    ResourceRequirementsList = 10,
    Qword = 11,
};

// Win32 error codes that the program produces itself or tells apart. Named in
// CamelCase because the Win32 headers define the usual names as macros.
enum class WinError : std::uint32_t {
    Success = 0,
    FileNotFound = 2,
    PathNotFound = 3,
    TooManyOpenFiles = 4,
    AccessDenied = 5,
    NotEnoughMemory = 8,
    InvalidData = 13,
    InvalidDrive = 15,
    NotSameDevice = 17,
    WriteProtect = 19,
    WriteFault = 29,
    ReadFault = 30,
    BadNetpath = 53,
    BadNetName = 67,
    CannotMake = 82,
    InvalidParameter = 87,
    DiskFull = 112,
    Busy = 170,
    FilenameExcedRange = 206,
    BadFileType = 222,
    FileTooLarge = 223,
    MoreData = 234,
    BadDb = 1009,
    NoUnicodeTranslation = 1113,
    IoDevice = 1117,
    CantResolveFilename = 1921,
};

struct OsError {
    std::uint32_t code = 0;
    // The system's text for the code.
    std::string message;
    // What failed, when the backend knows more than the code says (a path, a line).
    std::string detail;

    bool is(WinError e) const { return code == static_cast<std::uint32_t>(e); }
};

// An error with the system's message for `code`.
OsError os_error(std::uint32_t code, std::string detail = {});
OsError os_error(WinError code, std::string detail = {});
// "Access is denied. (os error 5)", followed by ": " and the detail when there is one.
std::string to_text(const OsError& error);
// The system's message for a Win32 error code, without a trailing line break.
std::string system_message(std::uint32_t code);

template <typename T>
using RegResult = Result<T, OsError>;

// Raw registry data: the bytes exactly as stored, and their type.
struct RegistryValue {
    ValueType type = ValueType::None;
    std::vector<std::uint8_t> bytes;
    friend bool operator==(const RegistryValue&, const RegistryValue&) = default;
};

// Access rights and options, by their Win32 numbers.
enum class KeyAccess : std::uint32_t {
    QueryValue = 0x0001,
    SetValue = 0x0002,
    Read = 0x20019,
    Write = 0x20006,
    AllAccess = 0xF003F,
};
inline constexpr std::uint32_t OPTION_NON_VOLATILE = 0;

enum class Disposition { CreatedNewKey = 1, OpenedExistingKey = 2 };

// An open key, owned: dropping it closes the handle, except for the predefined
// root keys, which are never closed.
class RegistryKey {
public:
    // Defined by the backend.
    struct Impl;

    static RegistryKey current_user();

    explicit RegistryKey(std::unique_ptr<Impl> impl);
    RegistryKey(RegistryKey&&) noexcept;
    RegistryKey& operator=(RegistryKey&&) noexcept;
    ~RegistryKey();

    Impl& impl() const { return *impl_; }

private:
    std::unique_ptr<Impl> impl_;
};

struct CreatedKey {
    RegistryKey key;
    Disposition disposition;
};

// Paths are relative to `parent`, their parts joined by backslashes.
RegResult<RegistryKey> open_key(const RegistryKey& parent, std::string_view path, std::uint32_t options,
                                KeyAccess access);
// Opens the key or creates it with any missing parents.
RegResult<CreatedKey> create_key(const RegistryKey& parent, std::string_view path, std::uint32_t options,
                                 KeyAccess access);
// A type above Qword gives BadFileType; a missing value FileNotFound.
RegResult<RegistryValue> query_value(const RegistryKey& key, std::string_view name);
RegResult<void> set_value(const RegistryKey& key, std::string_view name, const RegistryValue& value);
RegResult<void> set_string_value(const RegistryKey& key, std::string_view name, std::string_view text);
RegResult<void> set_dword_value(const RegistryKey& key, std::string_view name, std::uint32_t number);
RegResult<void> delete_value(const RegistryKey& key, std::string_view name);

// Sz, ExpandSz (never expanded) and MultiSz (its strings joined by line feeds) as
// text; bad UTF-16 becomes U+FFFD. Other types give BadFileType.
RegResult<std::string> value_to_text(const RegistryValue& value);
// Dword (little-endian) or DwordBigEndian of exactly 4 bytes; another length gives
// InvalidData, another type BadFileType.
RegResult<std::uint32_t> value_to_dword(const RegistryValue& value);
// Sz: the text as UTF-16LE with a terminating NUL unit.
RegistryValue text_to_value(std::string_view text);
// Dword: 4 bytes little-endian.
RegistryValue dword_to_value(std::uint32_t number);

}  // namespace morvelant::windows::registry
