// The document picker: a screen for choosing documents of given content types. Here no
// document provider exists, so the presented picker finds no documents and offers only Cancel.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Foundation/URL.h"
#include "UIKit/UIViewController.h"

class UIDocumentPickerViewController;

// The content type of any data, the one the effect asks for.
inline constexpr const char* kUTTypeData = "public.data";

class UIDocumentPickerDelegate {
public:
    virtual ~UIDocumentPickerDelegate() = default;
    virtual void documentPicker(UIDocumentPickerViewController&, const URL&) {}
    virtual void documentPicker(UIDocumentPickerViewController&, const std::vector<URL>&) {}
    virtual void documentPickerWasCancelled(UIDocumentPickerViewController&) {}
};

class UIDocumentPickerViewController : public UIViewController {
public:
    // A picker for opening documents of the given types; `asCopy` hands out copies.
    static std::shared_ptr<UIDocumentPickerViewController> make(std::vector<std::string> contentTypes, bool asCopy);

    const std::vector<std::string>& contentTypes() const { return contentTypes_; }
    bool asCopy() const { return asCopy_; }
    bool allowsMultipleSelection = false;
    // Not owned.
    std::weak_ptr<UIDocumentPickerDelegate> delegate;

    // Dismisses the picker, then tells the delegate.
    void cancel();
    void loadView() override;

    UIDocumentPickerViewController(std::vector<std::string> contentTypes, bool asCopy)
        : contentTypes_(std::move(contentTypes)), asCopy_(asCopy) {}

private:
    std::vector<std::string> contentTypes_;
    bool asCopy_;
};
