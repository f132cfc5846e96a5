#pragma once
// Message bytes written by hand, for what no honest side of the drawing
// protocol would send.

#include <cstdint>
#include <string>

namespace morvelant::core::svg::testing {

struct RawBytes {
    std::string out;
    template <typename T>
    RawBytes& put(T value) {
        out.append(reinterpret_cast<const char*>(&value), sizeof value);
        return *this;
    }
    // A reply that starts well: done, no CPU time taken.
    static RawBytes done() { return RawBytes{}.put<std::uint8_t>(1).put<std::uint32_t>(0); }
};

}  // namespace morvelant::core::svg::testing
