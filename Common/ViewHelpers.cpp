/*
 * Pins a view to its superview's four edges with activated constraints, and reads a colour's
 * components from its CGColor.
 */
#include "Common/ViewHelpers.h"

void pinToSuperviewEdges(UIView& view) {
    UIView* superview = view.superview();
    if (!superview) return;
    // Turned off so the mask's own constraints don't conflict with the four edge ones.
    view.setTranslatesAutoresizingMaskIntoConstraints(false);
    NSLayoutConstraint::activate({
        view.topAnchor().constraint(superview->topAnchor()),
        view.leadingAnchor().constraint(superview->leadingAnchor()),
        view.bottomAnchor().constraint(superview->bottomAnchor()),
        view.trailingAnchor().constraint(superview->trailingAnchor()),
    });
}

double redValue(const UIColor& color) { return color.cgColor().red; }
double greenValue(const UIColor& color) { return color.cgColor().green; }
double blueValue(const UIColor& color) { return color.cgColor().blue; }
double alphaValue(const UIColor& color) { return color.cgColor().alpha; }
