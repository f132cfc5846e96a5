// Feeds arbitrary bytes to the settings-file reader. A file it reads must be
// written back byte for byte; changing one value must leave every other value as
// it was and read back as set; deleting it must leave nothing behind.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "registry/reg_file.h"
#include "registry/registry.h"

namespace {

using namespace morvelant::windows::registry;

constexpr std::string_view KEY = "HKEY_CURRENT_USER\\Software\\Morvelant\\Zembrant";
constexpr std::string_view NAME = "color";

#define CHECK(condition)      \
    do {                      \
        if (!(condition)) {   \
            __builtin_trap(); \
        }                     \
    } while (0)

bool is_edited(const RegFile::Entry& e) { return same_registry_name(e.key, KEY) && same_registry_name(e.name, NAME); }

// Every entry of `before` but the edited one reads the same in `after`.
void check_others_kept(const std::vector<RegFile::Entry>& before, const RegFile& after) {
    for (const auto& e : before) {
        if (is_edited(e)) continue;
        const auto* found = after.find_value(e.key, e.name);
        CHECK(found != nullptr);
        CHECK(*found == e.value);
        CHECK(after.has_key(e.key));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto file = RegFile::parse(bytes);
    if (!file) {
        (void)to_text(file.error());
        return 0;
    }
    CHECK(file->serialize() == bytes);
    const auto before = file->entries();
    for (const auto& e : before) {
        if (!e.value) continue;
        (void)value_to_text(*e.value);
        (void)value_to_dword(*e.value);
    }

    // A value made from the input itself: any type, any bytes.
    RegistryValue value{static_cast<ValueType>(size % 14), {}};
    value.bytes.assign(data, data + (size < 64 ? size : 64));
    RegFile edited = *file;
    edited.set_value(KEY, NAME, value);
    auto reread = RegFile::parse(edited.serialize());
    CHECK(reread.ok());
    const auto* found = reread->find_value(KEY, NAME);
    CHECK(found != nullptr && *found == value);
    check_others_kept(before, *reread);

    CHECK(reread->delete_value(KEY, NAME));
    auto deleted = RegFile::parse(reread->serialize());
    CHECK(deleted.ok());
    CHECK(deleted->find_value(KEY, NAME) == nullptr);
    check_others_kept(before, *deleted);
    return 0;
}
