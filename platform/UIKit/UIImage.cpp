/*
 * Loads PNGs from the resources folder by name, decodes byte buffers, and draws images into the
 * current context. named() rejects unsafe names, reads the whole file and hands the bytes to
 * make(), which returns null when decoding fails.
 */
#include "UIKit/UIImage.h"

#include <fstream>
#include <iterator>

#include "Foundation/FileName.h"
#include "Foundation/Places.h"
#include "UIKit/UIGraphics.h"

std::shared_ptr<UIImage> UIImage::named(const std::string& name) {
    if (!kivo::isSafeFileName(name)) return nullptr;
    const auto folder = kivo::resourcesDirectory();
    if (!folder) return nullptr;
    std::string file = name;
    // Only names with no dot get ".png": "logo" becomes "logo.png", while "icon.v2" stays as it
    // is.
    if (file.find('.') == std::string::npos) file += ".png";
    std::ifstream in(folder->path() + "/" + file, std::ios::binary);
    if (!in) return nullptr;
    const std::vector<std::uint8_t> data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return make(data);
}

std::shared_ptr<UIImage> UIImage::make(const std::vector<std::uint8_t>& data) {
    auto image = CGImage::makeFromPNG(data);
    return image ? std::make_shared<UIImage>(std::move(image)) : nullptr;
}

void UIImage::draw(CGRect rect) const {
    if (auto* context = UIGraphicsGetCurrentContext()) context->draw(*image_, rect);
}
