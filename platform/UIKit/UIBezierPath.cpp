/*
 * Builds paths as a list of move, line, curve, arc and close elements, and replays that list into
 * a cairo context whenever the path is filled, stroked, clipped, hit-tested or measured. The
 * builders keep a current point and the start of the current subpath. These decide whether a line,
 * curve or arc begins with an implicit move, and where close returns to. Drawing and clipping go
 * through the current graphics context, while contains and bounds use a scratch cairo context and
 * clear its path afterwards. A non-finite coordinate makes each of these operations do nothing,
 * return false or return an empty rectangle.
 */
#include "UIKit/UIBezierPath.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "UIKit/UIGraphics.h"

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

void setColor(cairo_t* cr, const CGColor& c) { cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha); }

}  // namespace

std::shared_ptr<UIBezierPath> UIBezierPath::make() { return std::make_shared<UIBezierPath>(); }

std::shared_ptr<UIBezierPath> UIBezierPath::makeRect(CGRect rect) {
    auto path = make();
    // Standardizing first makes a rectangle with a negative width or height trace the same corners
    // as its positive form.
    const CGRect r = rect.standardized();
    path->move(r.origin);
    path->addLine({r.origin.x + r.size.width, r.origin.y});
    path->addLine({r.origin.x + r.size.width, r.origin.y + r.size.height});
    path->addLine({r.origin.x, r.origin.y + r.size.height});
    path->close();
    return path;
}

std::shared_ptr<UIBezierPath> UIBezierPath::makeRoundedRect(CGRect rect, CGFloat cornerRadius) {
    const CGRect r = rect.standardized();
    // The radius is clamped to between 0 and half the shorter side: for a 100×40 rectangle and
    // radius 30 it becomes 20, so the short sides turn into full semicircles. A NaN radius fails
    // the greater-than test below and gives a plain rectangle.
    const CGFloat radius = std::clamp(cornerRadius, 0.0, std::min(r.size.width, r.size.height) / 2.0);
    if (!(radius > 0)) return makeRect(rect);
    auto path = make();
    const CGFloat x0 = r.origin.x, y0 = r.origin.y, x1 = x0 + r.size.width, y1 = y0 + r.size.height;
    constexpr double half = std::numbers::pi / 2.0;
    path->move({x0 + radius, y0});
    // Each corner arc begins with an implicit line from the current point, which draws the
    // straight edge before it. The corners run clockwise from the top-right, with angles going
    // from -π/2 round to 3π/2.
    path->addArc({x1 - radius, y0 + radius}, radius, -half, 0, true);
    path->addArc({x1 - radius, y1 - radius}, radius, 0, half, true);
    path->addArc({x0 + radius, y1 - radius}, radius, half, 2 * half, true);
    path->addArc({x0 + radius, y0 + radius}, radius, 2 * half, 3 * half, true);
    path->close();
    return path;
}

std::shared_ptr<UIBezierPath> UIBezierPath::makeOval(CGRect rect) {
    auto path = make();
    const CGRect r = rect.standardized();
    // Four cubic quarter curves; kappa makes each meet the circle at its middle.
    constexpr double k = 0.5522847498307936;
    const CGFloat cx = r.origin.x + r.size.width / 2, cy = r.origin.y + r.size.height / 2;
    const CGFloat rx = r.size.width / 2, ry = r.size.height / 2;
    path->move({cx + rx, cy});
    // Each curve's control points lie on the tangents at its two ends, k times the radius along
    // them. With rx and ry unequal, the result is an ellipse.
    path->addCurve({cx, cy + ry}, {cx + rx, cy + k * ry}, {cx + k * rx, cy + ry});
    path->addCurve({cx - rx, cy}, {cx - k * rx, cy + ry}, {cx - rx, cy + k * ry});
    path->addCurve({cx, cy - ry}, {cx - rx, cy - k * ry}, {cx - k * rx, cy - ry});
    path->addCurve({cx + rx, cy}, {cx + k * rx, cy - ry}, {cx + rx, cy - k * ry});
    path->close();
    return path;
}

std::shared_ptr<UIBezierPath> UIBezierPath::makeArc(CGPoint center, CGFloat radius, CGFloat startAngle,
                                                    CGFloat endAngle, bool clockwise) {
    auto path = make();
    path->addArc(center, radius, startAngle, endAngle, clockwise);
    return path;
}

void UIBezierPath::move(CGPoint point) {
    elements_.push_back({Kind::move, {point, {}, {}}});
    current_ = point;
    subpathStart_ = point;
}

void UIBezierPath::addLine(CGPoint point) {
    // Without a current point a line only starts a subpath, so the first addLine on an empty path
    // draws nothing.
    if (!current_) return move(point);
    elements_.push_back({Kind::line, {point, {}, {}}});
    current_ = point;
}

void UIBezierPath::addCurve(CGPoint point, CGPoint controlPoint1, CGPoint controlPoint2) {
    // Without a current point the curve's subpath starts at its first control point.
    if (!current_) move(controlPoint1);
    elements_.push_back({Kind::curve, {controlPoint1, controlPoint2, point}});
    current_ = point;
}

CGFloat UIBezierPath::arcSweep(CGFloat startAngle, CGFloat endAngle, bool clockwise) {
    // Clockwise measures end minus start, counter-clockwise the reverse. A non-negative difference
    // is capped at one turn, and a negative one wraps into (0, 2π): clockwise from π/2 to 0 gives
    // -π/2, which becomes 3π/2.
    double d = clockwise ? endAngle - startAngle : startAngle - endAngle;
    if (!std::isfinite(d)) return 0;
    if (d >= 0) return d < 1e-9 ? 0 : std::min(d, kTwoPi);
    d = std::fmod(d, kTwoPi);
    if (d < 0) d += kTwoPi;
    // A whole number of turns, up to rounding, sweeps nothing.
    if (d < 1e-9 || kTwoPi - d < 1e-9) return 0;
    return d;
}

void UIBezierPath::addArc(CGPoint center, CGFloat radius, CGFloat startAngle, CGFloat endAngle, bool clockwise) {
    const CGFloat sweep = arcSweep(startAngle, endAngle, clockwise);
    // The start point is used even for a zero sweep, so an empty arc still moves or draws a line
    // to it.
    const CGPoint start{center.x + radius * std::cos(startAngle), center.y + radius * std::sin(startAngle)};
    if (current_) {
        addLine(start);
    } else {
        move(start);
    }
    if (sweep == 0) return;
    Element arc{Kind::arc, {center, {}, {}}};
    arc.radius = radius;
    arc.start = startAngle;
    arc.sweep = sweep;
    arc.clockwise = clockwise;
    elements_.push_back(arc);
    // The end angle comes from the capped, wrapped sweep rather than from endAngle, so the current
    // point matches where cairo finishes the arc.
    const CGFloat end = clockwise ? startAngle + sweep : startAngle - sweep;
    current_ = CGPoint{center.x + radius * std::cos(end), center.y + radius * std::sin(end)};
}

void UIBezierPath::close() {
    if (!current_) return;
    elements_.push_back({Kind::close, {}});
    // Closing puts the current point back at the subpath's start, so a following line continues
    // from there, as it does in cairo.
    current_ = subpathStart_;
}

void UIBezierPath::removeAllPoints() {
    elements_.clear();
    current_.reset();
    subpathStart_.reset();
}

void UIBezierPath::addTo(cairo_t* cr) const {
    for (const auto& e : elements_) {
        switch (e.kind) {
            case Kind::move: cairo_move_to(cr, e.p[0].x, e.p[0].y); break;
            case Kind::line: cairo_line_to(cr, e.p[0].x, e.p[0].y); break;
            case Kind::curve: cairo_curve_to(cr, e.p[0].x, e.p[0].y, e.p[1].x, e.p[1].y, e.p[2].x, e.p[2].y); break;
            case Kind::arc:
                // Clockwise arcs run to start + sweep with cairo_arc, and counter-clockwise ones
                // run to start - sweep with cairo_arc_negative. The arc's start is already the
                // current point, because addArc moved or drew a line there.
                if (e.clockwise)
                    cairo_arc(cr, e.p[0].x, e.p[0].y, e.radius, e.start, e.start + e.sweep);
                else
                    cairo_arc_negative(cr, e.p[0].x, e.p[0].y, e.radius, e.start, e.start - e.sweep);
                break;
            case Kind::close: cairo_close_path(cr); break;
        }
    }
}

bool UIBezierPath::finite() const {
    for (const auto& e : elements_) {
        for (const auto& p : e.p)
            if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
        if (!std::isfinite(e.radius) || !std::isfinite(e.start) || !std::isfinite(e.sweep)) return false;
    }
    return true;
}

void UIBezierPath::fill() const {
    CGContext* context = UIGraphicsGetCurrentContext();
    // The fill colour is read before drawWithEffects, so the drawing uses the colour that is
    // current at the call.
    if (!context || elements_.empty() || !finite()) return;
    const CGColor color = context->fillColor();
    context->drawWithEffects([&](cairo_t* cr) {
        cairo_new_path(cr);
        addTo(cr);
        setColor(cr, color);
        // Under the non-zero winding rule, overlapping subpaths that run the same way stay filled.
        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
        cairo_fill(cr);
    });
}

void UIBezierPath::stroke() const {
    CGContext* context = UIGraphicsGetCurrentContext();
    if (!context || elements_.empty() || !finite()) return;
    const CGColor color = context->strokeColor();
    context->drawWithEffects([&](cairo_t* cr) {
        // Save and restore keep this path's width, cap, join and miter limit from carrying over
        // into later drawing in the same context.
        cairo_save(cr);
        cairo_new_path(cr);
        addTo(cr);
        setColor(cr, color);
        cairo_set_line_width(cr, lineWidth);
        cairo_set_line_cap(cr, lineCapStyle == CGLineCap::round    ? CAIRO_LINE_CAP_ROUND
                               : lineCapStyle == CGLineCap::square ? CAIRO_LINE_CAP_SQUARE
                                                                   : CAIRO_LINE_CAP_BUTT);
        cairo_set_line_join(cr, lineJoinStyle == CGLineJoin::round   ? CAIRO_LINE_JOIN_ROUND
                                : lineJoinStyle == CGLineJoin::bevel ? CAIRO_LINE_JOIN_BEVEL
                                                                     : CAIRO_LINE_JOIN_MITER);
        cairo_set_miter_limit(cr, 10.0);
        cairo_stroke(cr);
        cairo_restore(cr);
    });
}

void UIBezierPath::addClip() const {
    CGContext* context = UIGraphicsGetCurrentContext();
    // Unlike fill and stroke, an empty path is not skipped here, so clipping with it leaves an
    // empty clip area.
    if (!context || !finite()) return;
    cairo_t* cr = context->cairo();
    cairo_new_path(cr);
    addTo(cr);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    cairo_clip(cr);
}

bool UIBezierPath::contains(CGPoint point) const {
    if (elements_.empty() || !std::isfinite(point.x) || !std::isfinite(point.y) || !finite()) return false;
    cairo_t* cr = kivo::scratchCairo();
    cairo_new_path(cr);
    addTo(cr);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    const bool inside = cairo_in_fill(cr, point.x, point.y);
    // The scratch context's path is cleared again so that its next user starts with no path.
    cairo_new_path(cr);
    return inside;
}

CGRect UIBezierPath::bounds() const {
    if (elements_.empty() || !finite()) return {};
    cairo_t* cr = kivo::scratchCairo();
    cairo_new_path(cr);
    addTo(cr);
    double x1, y1, x2, y2;
    // Cairo returns two corner points, which are turned into an origin and a size. Line width
    // plays no part.
    cairo_path_extents(cr, &x1, &y1, &x2, &y2);
    cairo_new_path(cr);
    return CGRect::make(x1, y1, x2 - x1, y2 - y1);
}
