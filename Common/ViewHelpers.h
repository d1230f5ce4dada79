// Helpers on views, image views and colours: filling the superview with constraints, loading
// an image view's picture from an address, and a colour's components.
#pragma once

#include <memory>
#include <string>

#include "UIKit/UIColor.h"
#include "UIKit/UITableView.h"
#include "UIKit/UIView.h"

// [main thread] Constrains the view's four edges to its superview's (and stops translating its
// autoresizing mask); nothing without a superview. Earlier constraints stay.
void pinToSuperviewEdges(UIView& view);
inline void pinToSuperviewEdges(const std::shared_ptr<UIView>& view) {
    if (view) pinToSuperviewEdges(*view);
}

// [any thread] Reads the resource at the address on the main queue (blocking it for the read)
// and sets it as the view's image when it is a PNG; failures are logged through debugprint.
void loadFrom(const std::shared_ptr<UIImageView>& imageView, const std::string& URLAddress);
// [any thread] Fetches the address on the global queue and sets whatever image the body makes
// (none when it is no PNG) on the main queue; nothing for a text that is no URL.
void getImageFromURLString(const std::shared_ptr<UIImageView>& imageView, const std::string& imageURLString);

// The colour's components, converted again on every read.
double redValue(const UIColor& color);
double greenValue(const UIColor& color);
double blueValue(const UIColor& color);
double alphaValue(const UIColor& color);
