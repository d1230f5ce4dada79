// A graphics context drawing with Cairo into a surface. Cairo has no global alpha, no shadow
// and no transparency layer: the context keeps them in its own state stack and applies them
// when something is painted (see drawWithEffects).
#pragma once

#include <cairo.h>

#include <functional>
#include <memory>
#include <vector>

#include "CoreGraphics/CGAffineTransform.h"
#include "CoreGraphics/CGColor.h"
#include "CoreGraphics/CGGeometry.h"

class CGImage;

class CGContext {
public:
    // Draws into `surface` (an image surface; its pixel size bounds shadow buffers).
    explicit CGContext(cairo_surface_t* surface);
    ~CGContext();
    CGContext(const CGContext&) = delete;
    CGContext& operator=(const CGContext&) = delete;

    void saveGState();
    // Unbalanced restores are ignored.
    void restoreGState();

    void translateBy(CGFloat x, CGFloat y);
    void scaleBy(CGFloat sx, CGFloat sy);
    // A positive angle turns clockwise on screen.
    void rotate(CGFloat angle);
    void concatenate(const CGAffineTransform& transform);
    CGAffineTransform ctm() const;

    void clip(CGRect rect);

    // Multiplies everything painted from now on (until the state is restored).
    void setAlpha(CGFloat alpha);
    CGFloat alpha() const { return state().alpha; }
    // Offset and blur are in device pixels and ignore the current transform; a positive
    // offset height moves the shadow down.
    void setShadow(CGSize offset, CGFloat blur, CGColor color);
    void clearShadow();

    // Everything up to the matching end is painted as one picture, with the alpha and shadow
    // in force at the begin.
    void beginTransparencyLayer();
    void endTransparencyLayer();

    void setFillColor(CGColor color) { state().fill = color; }
    void setStrokeColor(CGColor color) { state().stroke = color; }
    CGColor fillColor() const { return state().fill; }
    CGColor strokeColor() const { return state().stroke; }

    // Draws the image upright, scaled into `rect`, once.
    void draw(const CGImage& image, CGRect rect);

    // Runs `paint` (which draws with the Cairo context it is given, in this context's user
    // space) and applies the current alpha and shadow to what it painted.
    void drawWithEffects(const std::function<void(cairo_t*)>& paint);

    cairo_t* cairo() const { return cr_; }

private:
    struct Shadow {
        bool on = false;
        CGSize offset;
        CGFloat blur = 0;
        CGColor color;
    };
    struct State {
        CGFloat alpha = 1;
        Shadow shadow;
        CGColor fill{0, 0, 0, 1};
        CGColor stroke{0, 0, 0, 1};
        bool layer = false;
        // A transform that cannot be inverted (a zero or non-finite scale) draws nothing.
        bool degenerate = false;
    };
    void transformBy(const cairo_matrix_t& m);
    State& state() { return states_.back(); }
    const State& state() const { return states_.back(); }
    // A box of device pixels.
    struct Bounds {
        double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        bool empty() const { return x1 >= x2 || y1 >= y2; }
    };
    Bounds inkBounds(cairo_pattern_t* group);
    // With `ink`, the work is bounded to what can receive the shadow of that box.
    void paintShadowed(const std::function<void(cairo_t*)>& paint, const Shadow& shadow, CGFloat alpha,
                       const Bounds* ink = nullptr);

    cairo_t* cr_;
    int deviceWidth_;
    int deviceHeight_;
    std::vector<State> states_;
};
