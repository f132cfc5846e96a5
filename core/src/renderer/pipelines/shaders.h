#pragma once
// The engine's shaders in GLSL 330 core. Matrix products are written out component
// by component: GLSL's mat2(M) * d is the transpose of the formula and would turn
// the hands the other way. Uniform blocks are std140 with explicit padding.

#include <string_view>

namespace morvelant::core::renderer::pipelines::shaders {

// Static and Dynamic: the shared quad, position in clip space, u, v from the top left.
inline constexpr std::string_view QUAD_VERTEX = R"(#version 330 core
layout(location = 0) in vec3 position;
layout(location = 1) in vec2 tex_coords;
out vec2 v_tex_coords;

void main() {
    v_tex_coords = tex_coords;
    gl_Position = vec4(position, 1.0);
}
)";

inline constexpr std::string_view STATIC_FRAGMENT = R"(#version 330 core
in vec2 v_tex_coords;
uniform sampler2D t_texture;
layout(location = 0) out vec4 out_color;

void main() {
    out_color = texture(t_texture, v_tex_coords);
}
)";

// Turns the texture, not the quad: texture coordinates go round the pivot, the
// horizontal offset scaled by the aspect so the turn is true in pixels.
inline constexpr std::string_view DYNAMIC_VERTEX = R"(#version 330 core
layout(location = 0) in vec3 position;
layout(location = 1) in vec2 tex_coords;
layout(std140) uniform Transform {
    mat4 matrix;
    vec4 pivot;
} transform;
out vec2 v_tex_coords;

void main() {
    float a = transform.pivot.z;
    float cx = transform.pivot.x;
    float cy = transform.pivot.y;
    // matrix[column][row]: m0, m1 are column 0, m4, m5 column 1, as stored.
    float m0 = transform.matrix[0][0];
    float m1 = transform.matrix[0][1];
    float m4 = transform.matrix[1][0];
    float m5 = transform.matrix[1][1];
    float ox = (tex_coords.x - cx) * a;
    float oy = tex_coords.y - cy;
    float rx = m0 * ox + m1 * oy;
    float ry = m4 * ox + m5 * oy;
    v_tex_coords = vec2(rx / a + cx, ry + cy);
    gl_Position = vec4(position, 1.0);
}
)";

// Transparent outside the texture rather than its edge pixels stretched; 0 and 1
// themselves are inside.
inline constexpr std::string_view DYNAMIC_FRAGMENT = R"(#version 330 core
in vec2 v_tex_coords;
uniform sampler2D t_texture;
layout(location = 0) out vec4 out_color;

void main() {
    vec4 color = texture(t_texture, v_tex_coords);
    bool inside = all(greaterThanEqual(v_tex_coords, vec2(0.0))) && all(lessThanEqual(v_tex_coords, vec2(1.0)));
    out_color = inside ? color : vec4(0.0);
}
)";

// The digit fade: two glyphs placed by their rectangles in surface pixels from
// the top, mixed by the progress. The quad spans the union of both rectangles,
// so its texture coordinates give each fragment's place in those pixels, true
// whatever size the drawable has (a window may never report its size).
inline constexpr std::string_view FADE_FRAGMENT = R"(#version 330 core
in vec2 v_tex_coords;
uniform sampler2D from_texture;
uniform sampler2D to_texture;
layout(std140) uniform Fade {
    vec4 from_rect;
    vec4 to_rect;
    float progress;
    float pad0;
    float pad1;
    float pad2;
} fade;
layout(location = 0) out vec4 out_color;

vec4 glyph_texel(sampler2D glyph, vec4 rect, vec2 p) {
    vec2 uv = (p - rect.xy) / rect.zw;
    vec4 texel = textureLod(glyph, uv, 0.0);
    bool inside = all(greaterThanEqual(uv, vec2(0.0))) && all(lessThanEqual(uv, vec2(1.0)));
    return inside ? texel : vec4(0.0);
}

void main() {
    vec2 top_left = min(fade.from_rect.xy, fade.to_rect.xy);
    vec2 bottom_right = max(fade.from_rect.xy + fade.from_rect.zw, fade.to_rect.xy + fade.to_rect.zw);
    vec2 p = mix(top_left, bottom_right, v_tex_coords);
    vec4 from_texel = glyph_texel(from_texture, fade.from_rect, p);
    vec4 to_texel = glyph_texel(to_texture, fade.to_rect, p);
    out_color = from_texel * (1.0 - fade.progress) + to_texel * fade.progress;
}
)";

// Crossfade and dim: one triangle over the whole target, (-1, -1), (3, -1), (-1, 3).
inline constexpr std::string_view FULL_WINDOW_VERTEX = R"(#version 330 core
void main() {
    int i = gl_VertexID;
    float x = float(((i << 1) & 2) * 2 - 1);
    float y = float((i & 2) * 2 - 1);
    gl_Position = vec4(x, y, 0.0, 1.0);
}
)";

// The old frame has the drawable's size: pixel and texel coincide (both counted
// from the bottom, as GL draws them).
inline constexpr std::string_view CROSSFADE_FRAGMENT = R"(#version 330 core
uniform sampler2D old_frame;
layout(std140) uniform Opacity {
    vec4 opacity;
} crossfade;
layout(location = 0) out vec4 out_color;

void main() {
    out_color = texelFetch(old_frame, ivec2(gl_FragCoord.xy), 0) * crossfade.opacity;
}
)";

// The darkening is all in the blend constant.
inline constexpr std::string_view DIM_FRAGMENT = R"(#version 330 core
layout(location = 0) out vec4 out_color;

void main() {
    out_color = vec4(0.0);
}
)";

}  // namespace morvelant::core::renderer::pipelines::shaders
