#pragma once
// Points and rectangles of a drawing in float units, in the drawing's own
// convention: a rectangle is its top left corner and its size, as a viewBox is.

namespace morvelant::geometry {

struct Point {
    float x = 0;
    float y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

struct Rect {
    float x = 0;
    float y = 0;
    float width = 0;
    float height = 0;

    static Rect from_edges(float left, float top, float right, float bottom) {
        return Rect{left, top, right - left, bottom - top};
    }
    float left() const { return x; }
    float top() const { return y; }
    float right() const { return x + width; }
    float bottom() const { return y + height; }
    friend bool operator==(const Rect&, const Rect&) = default;
};

}  // namespace morvelant::geometry
