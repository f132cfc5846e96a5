# Writes OUTPUT, a C++ source defining the string view NAME (declared in
# renderer/assets/assets.h) over the bytes of INPUT, byte for byte.
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
set(body "")
set(pos 0)
while(pos LESS hex_length)
  # 16 bytes a line, each as a character literal ('\xNN'), which no byte value narrows.
  string(SUBSTRING "${hex}" ${pos} 32 chunk)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," chunk "${chunk}")
  string(APPEND body "    ${chunk}\n")
  math(EXPR pos "${pos} + 32")
endwhile()
if(size EQUAL 0)
  set(body "    0\n")
endif()
get_filename_component(source_name "${INPUT}" NAME)
file(WRITE "${OUTPUT}" "// Generated from ${source_name} at build time; edit that file instead.
#include \"renderer/assets/assets.h\"

namespace morvelant::core::renderer::assets {
namespace {
constexpr char ${NAME}_BYTES[] = {
${body}};
}  // namespace
constinit const std::string_view ${NAME}(${NAME}_BYTES, ${size});
}  // namespace morvelant::core::renderer::assets
")
