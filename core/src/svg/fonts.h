#pragma once
// The process's one font database: the installed font faces with the five generic
// family names mapped to fixed families. Loaded once, on first use, and shared by
// every thread that lays out text for the SVG library.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace morvelant::core::svg {

class FontDatabase {
public:
    struct Impl;
    explicit FontDatabase(std::unique_ptr<Impl> impl);
    ~FontDatabase();
    FontDatabase(const FontDatabase&) = delete;
    FontDatabase& operator=(const FontDatabase&) = delete;

    std::size_t face_count() const;
    // Makes the calling thread's text layout use this database. Cheap once done.
    void use_on_this_thread() const;

private:
    std::unique_ptr<Impl> impl_;
};

// Loads the database on the first call (other threads asking meanwhile wait) and
// hands every caller the same instance; logs the number of faces once.
std::shared_ptr<const FontDatabase> system_fonts();

// Where the system fonts are read from: fontconfig's configuration files and
// folders, the font folders and its caches (some may not exist). Reads the
// configuration, if system_fonts has not yet, and keeps it for system_fonts,
// which loads the fonts into it: a process confined to these paths can still
// load them later.
std::vector<std::string> font_sources();

}  // namespace morvelant::core::svg
