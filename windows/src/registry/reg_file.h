#pragma once
// The settings file's text, in the registry's export syntax ("Windows Registry
// Editor Version 5.00"). Parsing keeps every line as it was, so that a change
// rewrites only the lines it touches and everything else, other keys, comments and
// unknown types included, survives byte for byte. Pure: no files here.

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "registry/registry.h"
#include "util/result.h"

namespace morvelant::windows::registry {

struct RegFileError {
    // 1-based; 0 when the fault is the file's as a whole (its encoding).
    std::size_t line = 0;
    std::string reason;
};
// "line 3: ..." or the reason alone.
std::string to_text(const RegFileError& error);

// Whether two key paths or value names are the same to the registry: equal after
// upper-casing every character.
bool same_registry_name(std::string_view a, std::string_view b);

class RegFile {
public:
    // An empty file; written as UTF-8 without a byte-order mark, with CRLF line ends.
    RegFile() = default;

    // The bytes of a file: UTF-8 with or without a byte-order mark, or UTF-16LE
    // with one. An empty file is an empty registry.
    static Result<RegFile, RegFileError> parse(std::string_view bytes);
    // In the encoding and with the line ends the file was read with.
    std::string serialize() const;

    // Key paths are full ("HKEY_CURRENT_USER\Software\..."), their parts joined by
    // backslashes. Names of keys and values compare case-insensitively; the empty
    // name is the key's default value, written @.

    // Whether a path or a name can be written at all (no line breaks, no empty parts).
    static bool can_hold_key(std::string_view path);
    static bool can_hold_name(std::string_view name);

    // A key exists when a section names it or one of its subkeys.
    bool has_key(std::string_view path) const;
    // Nothing when there is no such value. A value whose data cannot be read
    // (dword: with other than 1 to 8 hex digits) is there, without data.
    const std::optional<RegistryValue>* find_value(std::string_view path, std::string_view name) const;

    // Whether the key was created (it did not exist).
    bool create_key(std::string_view path);
    // Replaces the value's one entry (duplicates of a hand-edited file go), or adds
    // it at the end of its key, creating the key when needed.
    void set_value(std::string_view path, std::string_view name, const RegistryValue& value);
    // Whether there was such a value.
    bool delete_value(std::string_view path, std::string_view name);

    // Every value in effect, by key, then by name (in folded order).
    struct Entry {
        std::string key;
        std::string name;
        std::optional<RegistryValue> value;
        friend bool operator==(const Entry&, const Entry&) = default;
    };
    std::vector<Entry> entries() const;

private:
    enum class Encoding { Utf8, Utf8Bom, Utf16 };
    enum class ItemKind { Other, Header, Section, Value };
    struct Item {
        ItemKind kind = ItemKind::Other;
        // The exact text, line breaks included.
        std::string text;
        // A section's path, a value's name.
        std::string name;
        // [-path] or "name"=-
        bool deletes = false;
        std::optional<RegistryValue> value;
    };
    struct KeyIndex {
        std::string path;
        // The last item of the key's last section: where new values go.
        std::size_t insert_after = 0;
        // Folded name to the items in effect for it, the last one winning.
        std::map<std::string, std::vector<std::size_t>, std::less<>> values;
    };

    // The index is rebuilt when it is next asked for after a change.
    const std::map<std::string, KeyIndex, std::less<>>& keys() const;
    const KeyIndex* find_key(std::string_view path) const;
    void insert_item(std::size_t at, Item item);
    void append_section(std::string_view path);

    Encoding encoding_ = Encoding::Utf8;
    std::string newline_ = "\r\n";
    std::vector<Item> items_;
    // Folded path to the key; ordered so that a key's subkeys are one range.
    mutable std::map<std::string, KeyIndex, std::less<>> keys_;
    mutable bool stale_ = true;
};

}  // namespace morvelant::windows::registry
