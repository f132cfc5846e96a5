// The queue: buffer and texture writes, which land at once (GL has no queue).

#include <algorithm>

#include "renderer/gpu/gl.h"

namespace morvelant::core::renderer::gpu {

using detail::Context;
using detail::misuse;

// Checks each write against the size of its target, then uploads it with immediate GL calls.
// Bounds are tested before the thread, so a bad range is reported through misuse even where no GL
// could run, and a write that fails a check is dropped whole. Texture writes share one path,
// write_texture_rows, and submit only flushes.
Queue::Queue(std::shared_ptr<Context> context) : context_(std::move(context)) {}

void Queue::write_buffer(const Buffer& buffer, std::uint64_t offset, std::span<const std::byte> data) const {
    // Subtracting after the offset check avoids a sum that could wrap. In a buffer of 256 bytes,
    // offset 200 leaves 56: a write of 56 bytes passes, one of 57 is refused.
    if (offset > buffer.size() || data.size() > buffer.size() - offset) {
        misuse(buffer.label(),
               fmt::format("a write of {} bytes at {} overruns its {} bytes", data.size(), offset, buffer.size()));
        return;
    }
    if (buffer.gl_name() == 0 || !detail::on_owner_thread(*context_, "buffer write", buffer.label())) {
        return;
    }
    // Binding to the copy target leaves the index buffer of the bound vertex array alone.
    glBindBuffer(GL_COPY_WRITE_BUFFER, buffer.gl_name());
    glBufferSubData(GL_COPY_WRITE_BUFFER, static_cast<GLintptr>(offset), static_cast<GLsizeiptr>(data.size()),
                    data.data());
    glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
}

void Queue::write_texture(const Texture& texture, const Argb32View& image) const {
    write_texture_rows(texture, image, 0, image.height);
}

void Queue::write_texture_rows(const Texture& texture, const Argb32View& image, std::uint32_t first,
                               std::uint32_t count) const {
    const PixelSize size = texture.size();
    // Dividing the byte count avoids an overflowing product, and max avoids a zero divisor. At
    // 100x50, 20000 bytes give 50 full rows and pass; 19996 give 49 and are refused.
    if (image.width != size.width || image.height != size.height ||
        image.bytes.size() / 4 / std::max(image.width, 1u) < image.height) {
        misuse(texture.label(), fmt::format("an image of {}x{} pixels in {} bytes does not fill {}x{}", image.width,
                                            image.height, image.bytes.size(), size.width, size.height));
        return;
    }
    if (first > image.height || count > image.height - first) {
        misuse(texture.label(), fmt::format("rows {} to {} lie outside an image of {} rows", first,
                                            std::uint64_t{first} + count, image.height));
        return;
    }
    if (count == 0 || texture.gl_name() == 0 ||
        !detail::on_owner_thread(*context_, "texture write", texture.label())) {
        return;
    }
    glBindTexture(GL_TEXTURE_2D, texture.gl_name());
    // Unpack settings are context state that another upload may have changed; these describe
    // tightly packed rows.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    // The upload starts at the first wanted row of the image: row 10 at width 100 begins at byte
    // 4000.
    const std::size_t offset = std::size_t{first} * size.width * 4;
    // Each pixel read as one native 32-bit 0xAARRGGBB: cairo's ARGB32 on any byte order.
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, static_cast<GLint>(first), static_cast<GLsizei>(size.width),
                    static_cast<GLsizei>(count), GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, image.bytes.data() + offset);
}

void Queue::submit() const {
    if (detail::on_owner_thread(*context_, "submit", "queue")) glFlush();
}

}  // namespace morvelant::core::renderer::gpu
