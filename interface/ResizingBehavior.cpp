#include "interface/ResizingBehavior.h"

#include <algorithm>
#include <cmath>

namespace kivo {

std::optional<ResizingBehavior> resizingBehaviorFromRaw(std::int64_t raw) {
    if (raw < 0 || raw > 3) return std::nullopt;
    return static_cast<ResizingBehavior>(raw);
}

ResizeResult resize(ResizingBehavior behavior, CGRect rect, CGRect target) {
    // Storing nothing here would leave a caller's scale at its old value, or at (0, 0) before
    // the first resize, although the design is shown at exactly its own size.
    if (rect == target) return {rect, CGSize{1, 1}};
    if (target == CGRect{}) return {rect, std::nullopt};
    const CGRect r0 = rect.standardized();
    const CGRect t = target.standardized();
    CGFloat sx = std::fabs(t.size.width / r0.size.width);
    CGFloat sy = std::fabs(t.size.height / r0.size.height);
    switch (behavior) {
        case ResizingBehavior::aspectFit: sx = sy = std::min(sx, sy); break;
        case ResizingBehavior::aspectFill: sx = sy = std::max(sx, sy); break;
        case ResizingBehavior::stretch: break;
        case ResizingBehavior::center: sx = sy = 1; break;
    }
    CGRect r = r0;
    r.size.width *= sx;
    r.size.height *= sy;
    r.origin.x = t.origin.x + (t.size.width - r.size.width) / 2;
    r.origin.y = t.origin.y + (t.size.height - r.size.height) / 2;
    return {r, CGSize{sx, sy}};
}

}  // namespace kivo
