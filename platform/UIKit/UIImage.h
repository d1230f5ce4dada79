// A bitmap image; its size in points equals its size in pixels.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "CoreGraphics/CGGeometry.h"
#include "CoreGraphics/CGImage.h"

class UIImage {
public:
    // The PNG of that name in the resources folder (".png" is added to a name without an
    // extension); null when it is missing, not a PNG, or the name leaves the folder.
    static std::shared_ptr<UIImage> named(const std::string& name);
    // Null unless `data` is a PNG.
    static std::shared_ptr<UIImage> make(const std::vector<std::uint8_t>& data);

    explicit UIImage(std::shared_ptr<CGImage> image) : image_(std::move(image)) {}
    CGSize size() const { return {static_cast<CGFloat>(image_->width()), static_cast<CGFloat>(image_->height())}; }
    const std::shared_ptr<CGImage>& cgImage() const { return image_; }

    // Draw upright into the current context; nothing without one.
    void draw(CGRect rect) const;
    void draw(CGPoint point) const { draw(CGRect{point, size()}); }

private:
    std::shared_ptr<CGImage> image_;
};
