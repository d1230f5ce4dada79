/*
 * Builds the picker's screen: a grey root view, a centred "No Documents" label and a Cancel button
 * whose touch-up-inside calls cancel(). make() only wraps the constructor in a shared pointer,
 * which the picker needs because cancel() and loadView() both call shared_from_this() or
 * weak_from_this(). cancel() dismisses first and only then tells the delegate, if one is still
 * alive.
 */
#include "UIKit/UIDocumentPickerViewController.h"

#include "UIKit/UIControl.h"

std::shared_ptr<UIDocumentPickerViewController> UIDocumentPickerViewController::make(std::vector<std::string> contentTypes,
                                                                                     bool asCopy) {
    return std::make_shared<UIDocumentPickerViewController>(std::move(contentTypes), asCopy);
}

void UIDocumentPickerViewController::cancel() {
    // Holds a strong reference so the picker outlives dismiss() and the delegate call, even if
    // dismissing drops its last other owner.
    auto self = std::static_pointer_cast<UIDocumentPickerViewController>(shared_from_this());
    dismiss(true);
    if (auto d = delegate.lock()) d->documentPickerWasCancelled(*this);
}

void UIDocumentPickerViewController::loadView() {
    auto root = std::make_shared<UIView>(CGRect::make(0, 0, 400, 300));
    root->setBackgroundColor(UIColor(0.95, 0.95, 0.95, 1));
    root->setAutoresizingMask(UIView::flexibleWidth | UIView::flexibleHeight);
    auto label = std::make_shared<UILabel>(CGRect::make(0, 120, 400, 40));
    label->setText("No Documents");
    label->setTextAlignment(NSTextAlignment::center);
    label->setAutoresizingMask(UIView::flexibleWidth);
    root->addSubview(label);
    auto cancelButton = std::make_shared<UIButton>(CGRect::make(10, 10, 80, 32));
    cancelButton->setTitle("Cancel");
    // The button's action captures a weak pointer, so the button held by the picker's view does
    // not keep the picker alive; once the picker is gone, lock() gives null and nothing runs.
    std::weak_ptr<UIViewController> weak = weak_from_this();
    cancelButton->addTarget(
        [weak](UIControl&) {
            if (auto self = std::static_pointer_cast<UIDocumentPickerViewController>(weak.lock())) self->cancel();
        },
        UIControl::touchUpInside);
    root->addSubview(cancelButton);
    setView(root);
}
