#include "Common/ViewHelpers.h"

#include <cstdio>

#include "Common/Logging.h"
#include "Dispatch/DispatchQueue.h"
#include "Foundation/URLSession.h"

void pinToSuperviewEdges(UIView& view) {
    UIView* superview = view.superview();
    if (!superview) return;
    view.setTranslatesAutoresizingMaskIntoConstraints(false);
    NSLayoutConstraint::activate({
        view.topAnchor().constraint(superview->topAnchor()),
        view.leadingAnchor().constraint(superview->leadingAnchor()),
        view.bottomAnchor().constraint(superview->bottomAnchor()),
        view.trailingAnchor().constraint(superview->trailingAnchor()),
    });
}

void loadFrom(const std::shared_ptr<UIImageView>& imageView, const std::string& URLAddress) {
    const auto url = URL::fromString(URLAddress);
    if (!url) {
        debugprint("UIImageView::loadFrom() : Could not encode url string : " + URLAddress);
        return;
    }
    DispatchQueue::main().async([url = *url, weakView = std::weak_ptr<UIImageView>(imageView)] {
        auto data = URLSession::shared()->data(URLRequest(url));
        if (!data) {
            debugprint("UIImageView::loadFrom() : Could not encode image data.");
            return;
        }
        auto image = UIImage::make(data->first);
        auto view = weakView.lock();
        if (image && view)
            view->image = std::move(image);
        else
            debugprint("UIImageView::loadFrom() : Could not assign image.");
    });
}

namespace {

void writeLine(const std::string& text) {
    const std::string line = text + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
}

// [global queue] Fetches the image and hands it to the main queue, whatever the status.
void requestImageFromURL(const std::shared_ptr<UIImageView>& imageView, const URL& url) {
    auto data = URLSession::shared()->data(URLRequest(url, URLRequest::useProtocolCachePolicy, 60.0));
    if (!data) {
        writeLine(data.error().debugDescription());
        return;
    }
    const auto* http = dynamic_cast<const HTTPURLResponse*>(data->second.get());
    if (http && http->statusCode == 200) writeLine("Fetched image successfully");
    DispatchQueue::main().async([imageView, image = UIImage::make(data->first)] { imageView->image = image; });
}

}  // namespace

void getImageFromURLString(const std::shared_ptr<UIImageView>& imageView, const std::string& imageURLString) {
    const auto url = URL::fromString(imageURLString);
    if (!url || !imageView) return;
    DispatchQueue::global().async([imageView, url = *url] { requestImageFromURL(imageView, url); });
}

double redValue(const UIColor& color) { return color.cgColor().red; }
double greenValue(const UIColor& color) { return color.cgColor().green; }
double blueValue(const UIColor& color) { return color.cgColor().blue; }
double alphaValue(const UIColor& color) { return color.cgColor().alpha; }
