/*
 * Draws through a cairo context while keeping a stack of States (alpha, shadow, a degenerate flag
 * and a layer mark) in step with cairo's own save stack. saveGState and restoreGState move both
 * stacks together, and a transparency layer pushes a cairo group together with a marked State. A
 * transform or clip that is singular or not finite marks the state degenerate instead of reaching
 * cairo, and drawing then does nothing. drawWithEffects paints directly, through a group for
 * alpha, or through paintShadowed, which renders into an offscreen ARGB32 layer, blurs its alpha
 * into an A8 mask and composites shadow and layer in device pixels.
 */
#include "CoreGraphics/CGContext.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "CoreGraphics/CGImage.h"

namespace {

// One pass of a box blur of radius r over n values spaced `step` apart.
void boxBlurLine(float* values, int n, int step, int r, std::vector<float>& scratch) {
    scratch.resize(static_cast<std::size_t>(n));
    // The copy is needed because values are overwritten while the running sum still needs the
    // originals.
    for (int i = 0; i < n; ++i) scratch[static_cast<std::size_t>(i)] = values[static_cast<std::ptrdiff_t>(i) * step];
    // The divisor is always the full window 2r+1, so positions beyond the line count as zero.
    const float norm = 1.0f / static_cast<float>(2 * r + 1);
    float sum = 0;
    // Primes the sum with the window centred on index 0, keeping only indices inside [0, n).
    for (int i = -r; i <= r; ++i)
        if (i >= 0 && i < n) sum += scratch[static_cast<std::size_t>(i)];
    for (int i = 0; i < n; ++i) {
        values[static_cast<std::ptrdiff_t>(i) * step] = sum * norm;
        // Slides the window by one: drop i-r, add i+r+1. With r = 1 and {3, 6, 9}, the sums 9, 18,
        // 15 give {3, 6, 5}.
        const int out = i - r, in = i + r + 1;
        if (out >= 0) sum -= scratch[static_cast<std::size_t>(out)];
        if (in < n) sum += scratch[static_cast<std::size_t>(in)];
    }
}

// Gaussian-like blur of an alpha plane: three box passes whose variances add up to sigma².
void blurAlpha(std::vector<float>& alpha, int width, int height, double sigma) {
    // A box of width 2r+1 has variance r(r+1)/3, so three passes give r(r+1) = sigma², and r is
    // its positive root, rounded. Sigma 2 gives r = 2.
    const int r = static_cast<int>(std::lround((std::sqrt(4.0 * sigma * sigma + 1.0) - 1.0) / 2.0));
    // Sigma below about 0.87 rounds r to 0, which leaves the plane unblurred.
    if (r <= 0) return;
    std::vector<float> scratch;
    for (int pass = 0; pass < 3; ++pass) {
        for (int y = 0; y < height; ++y) boxBlurLine(alpha.data() + static_cast<std::ptrdiff_t>(y) * width, width, 1, r, scratch);
        // Columns are walked with a step of the row width.
        for (int x = 0; x < width; ++x) boxBlurLine(alpha.data() + x, height, width, r, scratch);
    }
}

}  // namespace

CGContext::CGContext(cairo_surface_t* surface)
    : cr_(cairo_create(surface)),
      deviceWidth_(cairo_image_surface_get_width(surface)),
      deviceHeight_(cairo_image_surface_get_height(surface)),
      states_(1) {}

CGContext::~CGContext() {
    cairo_destroy(cr_);
}

void CGContext::saveGState() {
    cairo_save(cr_);
    State copy = state();
    // Only the State that beginTransparencyLayer pushes carries the layer mark.
    copy.layer = false;
    states_.push_back(copy);
}

void CGContext::restoreGState() {
    // A layer's own state is closed only by its end.
    if (states_.size() <= 1 || state().layer) return;
    states_.pop_back();
    cairo_restore(cr_);
}

// Cairo puts a context into a permanent error state on a singular matrix; such a transform
// instead makes the state draw nothing until it is restored.
void CGContext::transformBy(const cairo_matrix_t& m) {
    if (state().degenerate) return;
    cairo_matrix_t current;
    cairo_get_matrix(cr_, &current);
    cairo_matrix_t result;
    cairo_matrix_multiply(&result, &m, &current);
    // Only a copy is inverted, to test whether the product is invertible.
    cairo_matrix_t check = result;
    const bool finite = std::isfinite(result.xx) && std::isfinite(result.yx) && std::isfinite(result.xy) &&
                        std::isfinite(result.yy) && std::isfinite(result.x0) && std::isfinite(result.y0);
    if (!finite || cairo_matrix_invert(&check) != CAIRO_STATUS_SUCCESS) {
        state().degenerate = true;
        return;
    }
    cairo_set_matrix(cr_, &result);
}

void CGContext::translateBy(CGFloat x, CGFloat y) {
    cairo_matrix_t m;
    cairo_matrix_init_translate(&m, x, y);
    transformBy(m);
}
void CGContext::scaleBy(CGFloat sx, CGFloat sy) {
    cairo_matrix_t m;
    cairo_matrix_init_scale(&m, sx, sy);
    transformBy(m);
}
void CGContext::rotate(CGFloat angle) {
    cairo_matrix_t m;
    cairo_matrix_init_rotate(&m, angle);
    transformBy(m);
}
void CGContext::concatenate(const CGAffineTransform& t) {
    cairo_matrix_t m;
    cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.tx, t.ty);
    transformBy(m);
}

CGAffineTransform CGContext::ctm() const {
    cairo_matrix_t m;
    cairo_get_matrix(cr_, &m);
    // Even in a degenerate state this returns the last matrix that cairo accepted.
    return {m.xx, m.yx, m.xy, m.yy, m.x0, m.y0};
}

void CGContext::clip(CGRect rect) {
    if (state().degenerate) return;
    const CGRect r = rect.standardized();
    if (!std::isfinite(r.origin.x) || !std::isfinite(r.origin.y) || !std::isfinite(r.size.width) ||
        !std::isfinite(r.size.height)) {
        state().degenerate = true;
        return;
    }
    // A new path makes the clip take this rectangle alone and not any path left over.
    cairo_new_path(cr_);
    cairo_rectangle(cr_, r.origin.x, r.origin.y, r.size.width, r.size.height);
    cairo_clip(cr_);
}

void CGContext::setAlpha(CGFloat alpha) { state().alpha = alpha; }

void CGContext::setShadow(CGSize offset, CGFloat blur, CGColor color) {
    // A blur that is negative or not finite becomes 0.
    state().shadow = Shadow{true, offset, std::max(0.0, std::isfinite(blur) ? blur : 0.0), color};
}

void CGContext::clearShadow() { state().shadow = Shadow{}; }

void CGContext::beginTransparencyLayer() {
    cairo_push_group(cr_);
    State inner = state();
    // Alpha and shadow are cleared inside the layer because the outer ones apply once, to the
    // whole layer, when it ends.
    inner.alpha = 1;
    inner.shadow = Shadow{};
    inner.layer = true;
    states_.push_back(inner);
}

void CGContext::endTransparencyLayer() {
    // Without an open layer this does nothing.
    if (std::none_of(states_.begin(), states_.end(), [](const State& s) { return s.layer; })) return;
    // States saved inside the layer and never restored are closed with it.
    while (!state().layer) {
        states_.pop_back();
        cairo_restore(cr_);
    }
    states_.pop_back();
    // The group is popped only after the saves made inside it are restored, keeping cairo's pushes
    // and pops nested.
    cairo_pattern_t* pattern = cairo_pop_group(cr_);
    // This is now the state outside the layer; its alpha and shadow apply to the layer as a whole.
    const State& s = state();
    if (!s.degenerate && !(s.shadow.on && s.shadow.color.alpha != 0)) {
        // The group already is one picture: it takes the alpha without a second group.
        cairo_set_source(cr_, pattern);
        cairo_paint_with_alpha(cr_, std::max(0.0, std::min(s.alpha, 1.0)));
    } else if (!s.degenerate) {
        // The shadow is worked out only around what the layer painted.
        const Bounds ink = inkBounds(pattern);
        // Empty ink means the layer painted nothing, so neither it nor a shadow is drawn.
        if (ink.empty()) {
            cairo_pattern_destroy(pattern);
            return;
        }
        paintShadowed(
            [pattern](cairo_t* c) {
                cairo_set_source(c, pattern);
                cairo_paint(c);
            },
            s.shadow, s.alpha, &ink);
    }
    // The pattern is freed on every path that reaches here, the degenerate one included.
    cairo_pattern_destroy(pattern);
}

void CGContext::draw(const CGImage& image, CGRect rect) {
    const CGRect r = rect.standardized();
    const int w = image.width(), h = image.height();
    // An empty image or a rectangle with no area draws nothing.
    if (w <= 0 || h <= 0 || r.size.width <= 0 || r.size.height <= 0) return;
    cairo_surface_t* surface = image.surface();
    drawWithEffects([&](cairo_t* c) {
        cairo_save(c);
        cairo_translate(c, r.origin.x, r.origin.y);
        // Maps the image's w×h pixels onto the rectangle: a 100×50 image into a 200×100 rectangle
        // scales by 2 on both axes.
        cairo_scale(c, r.size.width / w, r.size.height / h);
        cairo_set_source_surface(c, surface, 0, 0);
        // No extend, so edge pixels are not repeated beyond the image.
        cairo_pattern_set_extend(cairo_get_source(c), CAIRO_EXTEND_NONE);
        cairo_rectangle(c, 0, 0, w, h);
        cairo_fill(c);
        cairo_restore(c);
    });
}

void CGContext::drawWithEffects(const std::function<void(cairo_t*)>& paint) {
    const State& s = state();
    if (s.degenerate) return;
    if (s.shadow.on && s.shadow.color.alpha != 0) {
        paintShadowed(paint, s.shadow, s.alpha);
    } else if (s.alpha >= 1.0) {
        paint(cr_);
    } else {
        // Below full alpha the drawing goes through a group, so overlapping parts of one drawing
        // are faded once.
        cairo_push_group(cr_);
        paint(cr_);
        cairo_pop_group_to_source(cr_);
        cairo_paint_with_alpha(cr_, std::max(0.0, s.alpha));
    }
}

CGContext::Bounds CGContext::inkBounds(cairo_pattern_t* group) {
    // Device pixels of a group whose alpha is not zero; the whole surface when it cannot tell.
    const Bounds all{0, 0, static_cast<double>(deviceWidth_), static_cast<double>(deviceHeight_)};
    cairo_surface_t* surface = nullptr;
    // Only ARGB32 image surfaces are scanned; anything else returns the whole surface.
    if (cairo_pattern_get_surface(group, &surface) != CAIRO_STATUS_SUCCESS ||
        cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE ||
        cairo_image_surface_get_format(surface) != CAIRO_FORMAT_ARGB32)
        return all;
    // The surface is flushed before its pixels are read directly.
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const int width = cairo_image_surface_get_width(surface), height = cairo_image_surface_get_height(surface);
    int x1 = width, y1 = height, x2 = 0, y2 = 0;
    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
        for (int x = 0; x < width; ++x)
            if (row[x] >> 24) {
                x1 = std::min(x1, x);
                x2 = std::max(x2, x + 1);
                y1 = std::min(y1, y);
                y2 = std::max(y2, y + 1);
            }
    }
    if (x1 >= x2) return Bounds{};
    // Surface pixel p lies at device pixel p - offset; one pixel more on each side.
    double ox = 0, oy = 0;
    cairo_surface_get_device_offset(surface, &ox, &oy);
    // One pixel is added on each side of the scanned bounds.
    return Bounds{x1 - ox - 1, y1 - oy - 1, x2 - ox + 1, y2 - oy + 1};
}

void CGContext::paintShadowed(const std::function<void(cairo_t*)>& paint, const Shadow& shadow, CGFloat alpha,
                              const Bounds* ink) {
    // Work in device pixels over the part of the surface that the clip lets through, widened
    // by the blur and shifted back by the offset, so that every pixel that can cast a visible
    // shadow is drawn.
    const double dx = shadow.offset.width, dy = shadow.offset.height;
    // Sigma is half the blur, and reach covers three sigma plus two pixels: a blur of 4 gives
    // sigma 2 and reach 8.
    const double sigma = shadow.blur / 2.0;
    const double reach = std::ceil(3.0 * sigma) + 2.0;
    double x1, y1, x2, y2;
    cairo_save(cr_);
    cairo_identity_matrix(cr_);
    // The identity matrix makes the clip extents come out in device pixels.
    cairo_clip_extents(cr_, &x1, &y1, &x2, &y2);
    cairo_restore(cr_);
    // Extends the clip back by the offset, where shadow-casting pixels lie, then by the reach,
    // within the surface.
    x1 = std::max({std::min(x1, x1 - dx) - reach, 0.0});
    y1 = std::max({std::min(y1, y1 - dy) - reach, 0.0});
    x2 = std::min(std::max(x2, x2 - dx) + reach, static_cast<double>(deviceWidth_));
    y2 = std::min(std::max(y2, y2 - dy) + reach, static_cast<double>(deviceHeight_));
    if (ink) {
        // Nothing outside the ink, widened by the blur and moved by the offset, casts or shows.
        x1 = std::max(x1, std::min(ink->x1, ink->x1 + dx) - reach);
        y1 = std::max(y1, std::min(ink->y1, ink->y1 + dy) - reach);
        x2 = std::min(x2, std::max(ink->x2, ink->x2 + dx) + reach);
        y2 = std::min(y2, std::max(ink->y2, ink->y2 + dy) + reach);
    }
    // Whole device pixels; (ox, oy) is the layer's origin on the surface.
    const int ox = static_cast<int>(std::floor(x1)), oy = static_cast<int>(std::floor(y1));
    const int width = static_cast<int>(std::ceil(x2)) - ox, height = static_cast<int>(std::ceil(y2)) - oy;
    if (width <= 0 || height <= 0) return;

    cairo_matrix_t ctm;
    cairo_get_matrix(cr_, &ctm);
    cairo_matrix_t shift;
    cairo_matrix_init_translate(&shift, -ox, -oy);
    cairo_matrix_t layerMatrix;
    // The layer uses the current transform followed by a shift of -origin, so device pixel p lands
    // at layer pixel p - origin.
    cairo_matrix_multiply(&layerMatrix, &ctm, &shift);
    // A singular transform draws nothing; the inverse itself is not used.
    if (cairo_matrix_invert(&ctm) != CAIRO_STATUS_SUCCESS) return;

    cairo_surface_t* layer = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* lc = cairo_create(layer);
    cairo_set_matrix(lc, &layerMatrix);
    paint(lc);
    cairo_destroy(lc);
    cairo_surface_flush(layer);

    // The layer's alpha, blurred, becomes the shadow's mask.
    std::vector<float> plane(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    const unsigned char* data = cairo_image_surface_get_data(layer);
    const int stride = cairo_image_surface_get_stride(layer);
    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
        // The blur works on a float copy of the layer's alpha channel.
        for (int x = 0; x < width; ++x) plane[static_cast<std::size_t>(y) * width + x] = static_cast<float>(row[x] >> 24);
    }
    blurAlpha(plane, width, height, sigma);
    cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, width, height);
    // Cairo needs a flush before a surface's data is written directly and mark_dirty afterwards.
    cairo_surface_flush(mask);
    unsigned char* maskData = cairo_image_surface_get_data(mask);
    const int maskStride = cairo_image_surface_get_stride(mask);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            maskData[static_cast<std::ptrdiff_t>(y) * maskStride + x] = static_cast<unsigned char>(
                std::clamp(std::lround(plane[static_cast<std::size_t>(y) * width + x]), 0L, 255L));
    cairo_surface_mark_dirty(mask);

    cairo_save(cr_);
    cairo_identity_matrix(cr_);
    // Shadow and layer are grouped, so the alpha fades both together once.
    cairo_push_group(cr_);
    cairo_set_source_rgba(cr_, shadow.color.red, shadow.color.green, shadow.color.blue, shadow.color.alpha);
    // The shadow colour shows through the blurred mask, moved by the offset.
    cairo_mask_surface(cr_, mask, ox + dx, oy + dy);
    // The layer is drawn over its own shadow at its origin.
    cairo_set_source_surface(cr_, layer, ox, oy);
    cairo_paint(cr_);
    cairo_pop_group_to_source(cr_);
    cairo_paint_with_alpha(cr_, std::clamp(alpha, 0.0, 1.0));
    cairo_restore(cr_);
    cairo_surface_destroy(mask);
    cairo_surface_destroy(layer);
}
