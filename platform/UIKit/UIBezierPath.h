// A path of lines, curves and arcs in user coordinates, filled, stroked or clipped with the
// current graphics context.
#pragma once

#include <cairo.h>

#include <memory>
#include <optional>
#include <vector>

#include "CoreGraphics/CGGeometry.h"

enum class CGLineCap { butt, round, square };
enum class CGLineJoin { miter, round, bevel };

class UIBezierPath {
public:
    static std::shared_ptr<UIBezierPath> make();
    static std::shared_ptr<UIBezierPath> makeRect(CGRect rect);
    // Corners are quarter circles; the radius is limited to half the shorter side.
    static std::shared_ptr<UIBezierPath> makeRoundedRect(CGRect rect, CGFloat cornerRadius);
    static std::shared_ptr<UIBezierPath> makeOval(CGRect rect);
    static std::shared_ptr<UIBezierPath> makeArc(CGPoint center, CGFloat radius, CGFloat startAngle,
                                                 CGFloat endAngle, bool clockwise);

    void move(CGPoint point);
    void addLine(CGPoint point);
    void addCurve(CGPoint point, CGPoint controlPoint1, CGPoint controlPoint2);
    // Clockwise (on screen, y down) runs towards growing angles. With a current point a line
    // joins it to the arc's start.
    void addArc(CGPoint center, CGFloat radius, CGFloat startAngle, CGFloat endAngle, bool clockwise);
    void close();
    void removeAllPoints();

    CGFloat lineWidth = 1.0;
    CGLineCap lineCapStyle = CGLineCap::butt;
    CGLineJoin lineJoinStyle = CGLineJoin::miter;

    // Draw in the current context with its fill or stroke colour; nothing without one.
    void fill() const;
    void stroke() const;
    // Intersects the current context's clip with the area the path fills.
    void addClip() const;

    // Non-zero fill test; points on the boundary are inside. Empty paths and paths or points
    // with non-finite coordinates contain nothing.
    bool contains(CGPoint point) const;
    bool isEmpty() const { return elements_.empty(); }
    std::optional<CGPoint> currentPoint() const { return current_; }
    // Smallest rectangle around the path's points (control points included).
    CGRect bounds() const;

    // The swept angle, 0 to 2π, of an arc from `start` to `end` in the given direction.
    static CGFloat arcSweep(CGFloat startAngle, CGFloat endAngle, bool clockwise);

    // Adds the path to `cr`'s current path.
    void addTo(cairo_t* cr) const;

private:
    enum class Kind { move, line, curve, arc, close };
    struct Element {
        Kind kind;
        CGPoint p[3];
        CGFloat radius = 0, start = 0, sweep = 0;
        bool clockwise = true;
    };
    bool finite() const;

    std::vector<Element> elements_;
    std::optional<CGPoint> current_;
    std::optional<CGPoint> subpathStart_;
};
