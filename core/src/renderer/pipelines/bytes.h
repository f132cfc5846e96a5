#pragma once
// Inside this module: a value's bytes as a uniform or vertex buffer takes them.

#include <array>
#include <cstddef>
#include <cstring>
#include <type_traits>

namespace morvelant::core::renderer::pipelines::detail {

// The value's bytes, zero-padded to N.
template <std::size_t N, typename T>
std::array<std::byte, N> to_bytes(const T& value) {
    static_assert(std::is_trivially_copyable_v<T> && sizeof(T) <= N);
    std::array<std::byte, N> bytes{};
    std::memcpy(bytes.data(), &value, sizeof(T));
    return bytes;
}

}  // namespace morvelant::core::renderer::pipelines::detail
