#pragma once
// Inside svg/ only: pixmaps in memory files, which the drawing process draws
// into and hands over by descriptor, so that the program maps the very pages
// drawn on and uploads from there, with no copy of the picture.

#include <cstdint>

#include "svg/pixmap.h"
#include "util/result.h"

namespace morvelant::core::svg {

struct PixmapSharing {
    // From now on make_pixmap gives pixmaps in memory files (the drawing
    // process's start), each once `may_share` allows its bytes.
    using MayShare = bool (*)(std::uint64_t bytes);
    static void share_from_now(MayShare may_share);
    // A pixmap in this process's memory whatever make_pixmap gives: for a
    // picture drawn only to be cut from, which never leaves the process.
    static Result<Pixmap> make_private(std::uint64_t width, std::uint64_t height);
    // The memory file of a pixmap made so; -1 for another or a blank one.
    static int file_of(const Pixmap& pixmap);
    // A read-only pixmap of width by height pixels over a memory file that
    // another process drew into. Takes the descriptor. Error: the file is not
    // sealed at its size, is not the pixmap's size, or cannot be mapped.
    static Result<Pixmap> adopt(int file, std::uint32_t width, std::uint32_t height);

    // make_pixmap's work, in a memory file or not.
    static Result<Pixmap> make(std::uint64_t width, std::uint64_t height, bool shared);
};

}  // namespace morvelant::core::svg
