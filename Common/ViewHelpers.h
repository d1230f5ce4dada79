// Helpers on views, image views and colours: filling the superview with constraints, loading
// an image view's picture from an address, and a colour's components.
#pragma once

#include <memory>
#include <string>

#include "UIKit/UIColor.h"
#include "UIKit/UIView.h"

// [main thread] Constrains the view's four edges to its superview's (and stops translating its
// autoresizing mask); nothing without a superview. Earlier constraints stay.
void pinToSuperviewEdges(UIView& view);
inline void pinToSuperviewEdges(const std::shared_ptr<UIView>& view) {
    if (view) pinToSuperviewEdges(*view);
}

// The colour's components, converted again on every read.
double redValue(const UIColor& color);
double greenValue(const UIColor& color);
double blueValue(const UIColor& color);
double alphaValue(const UIColor& color);
