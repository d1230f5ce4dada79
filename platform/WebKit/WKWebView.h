// A web view: loading a request asks the navigation delegate about the action, fetches the
// address with the URL loader (redirects followed), asks about the response of the address that
// answered and shows an allowed document: HTML laid out by litehtml, PDF drawn by poppler, an
// error page when the load fails. The wheel scrolls; a click on a link loads it (a link with
// target "_blank" asks the UI delegate for a new window).
// A PDF document is checked like a page; its pages are then rendered one at a time by the check
// program into one picture per page at the view's width, which the view keeps while they are
// near the screen and draws; a page is grey until its picture arrives, and stays grey when the
// program refuses it. Nothing of a PDF is parsed or rendered on the window's thread.
// The view owns its fetches: a newer load cancels the pending one, a replaced page's image
// fetches are cancelled, and so is everything when the view goes. Images are fetched on the
// view's own queue, four at a time, 30 s each at most; only PNG and JPEG images up to 16
// megapixels are drawn, and no more than 128 MiB of them per page, the decoder's copy of an image
// counted while it decodes. An image is drawn as it arrives; the page is laid out again for
// images at most every 250 ms, and not for those whose width and height it declares. Only pages
// that came from a file reach file addresses, by link or image.
// Every page is first read and laid out by a check program in a process of its own (PageCheck):
// only a page that passed is laid out here; any other shows the error page with the reason.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Foundation/URL.h"
#include "Foundation/URLRequest.h"
#include "Foundation/URLResponse.h"
#include "UIKit/UIView.h"

namespace kivo::web {
class PageCheck;
}
class URLSession;
class URLSessionDataTask;

enum class WKNavigationActionPolicy { cancel = 0, allow = 1 };
enum class WKNavigationResponsePolicy { cancel = 0, allow = 1 };

struct WKNavigationAction {
    URLRequest request;
};
struct WKNavigationResponse {
    URLResponse response;
};
struct WKWindowFeatures {};
struct WKWebViewConfiguration {};

class WKWebView;

// Every decision handler must be answered once: later answers are ignored, and a handler dropped
// unanswered answers cancel, with a line.
class WKNavigationDelegate {
public:
    virtual ~WKNavigationDelegate() = default;
    virtual void webView(WKWebView& webView, const WKNavigationAction& navigationAction,
                         std::function<void(WKNavigationActionPolicy)> decisionHandler);
    virtual void webView(WKWebView& webView, const WKNavigationResponse& navigationResponse,
                         std::function<void(WKNavigationResponsePolicy)> decisionHandler);
};

class WKUIDelegate {
public:
    virtual ~WKUIDelegate() = default;
    // A page asks for a new window; a returned view would show it (none drops the request).
    virtual std::shared_ptr<WKWebView> webView(WKWebView& webView, const WKWebViewConfiguration& configuration,
                                               const WKNavigationAction& navigationAction,
                                               const WKWindowFeatures& windowFeatures);
};

class WKWebView : public UIView {
public:
    explicit WKWebView(CGRect frame = {});
    ~WKWebView() override;

    // Held weakly.
    void setNavigationDelegate(std::weak_ptr<WKNavigationDelegate> delegate) { navigationDelegate_ = std::move(delegate); }
    void setUIDelegate(std::weak_ptr<WKUIDelegate> delegate) { uiDelegate_ = std::move(delegate); }
    std::shared_ptr<WKNavigationDelegate> navigationDelegate() const { return navigationDelegate_.lock(); }
    std::shared_ptr<WKUIDelegate> uiDelegate() const { return uiDelegate_.lock(); }

    // [main thread] Decides the action, fetches, decides the response and shows the page when
    // both allow; the answer arrives through the main queue. A newer load supersedes it. The
    // request's time-out bounds the whole fetch.
    void load(const URLRequest& request);
    // [main thread] Shows the HTML once its check passed (the answer arrives through the main
    // queue); relative references resolve against `baseURL`.
    void loadHTMLString(const std::string& html, const std::optional<URL>& baseURL);

    // The shown page's address (the error page's: the address that failed), title and body text.
    const std::optional<URL>& url() const { return url_; }
    const std::string& title() const { return title_; }
    const std::string& text() const { return text_; }
    // A page or one of its images is still being fetched, or a PDF page on the screen rendered.
    bool isLoading() const;
    // The shown page is the error page of a failed load.
    bool showsError() const { return showsError_; }
    // Pages of the shown PDF document (0 when no PDF is shown).
    int pdfPageCount() const;
    // Renders of the shown PDF document's pages started so far.
    int pdfPagesRendered() const { return pdfRenders_; }
    // A PDF page's picture takes at most this many bytes; the view keeps those near the screen,
    // and no more than this many bytes of the others.
    static constexpr std::size_t kMaxPdfPictureBytes = std::size_t{128} << 20;
    // How far the content is scrolled, and its height at the view's width.
    CGFloat scrollOffset() const { return scroll_; }
    CGFloat contentHeight() const;

    // Images the view decodes: at most this many pixels each, this many bytes per page.
    static constexpr std::uint64_t kMaxImagePixels = std::uint64_t{16} << 20;
    static constexpr std::uint64_t kMaxPageImageBytes = std::uint64_t{128} << 20;

    // Test hook: how often the shown HTML page was laid out.
    int pageLayouts() const;
    // Test hooks: a link on the page followed, and a link that asks for a new window.
    void simulateLinkActivation(const URL& url);
    std::shared_ptr<WKWebView> simulateNewWindowRequest(const URLRequest& request);

    void draw(CGRect rect) override;
    void touchesBegan(const UITouchSet& touches, const UIEvent* event) override;
    void touchesEnded(const UITouchSet& touches, const UIEvent* event) override;
    bool scrollWheel(CGFloat dy) override;

    // Points the content moves for one wheel step.
    static constexpr CGFloat kWheelStep = 40;

private:
    struct Content;
    struct PageImages;

    void startNavigation(const URLRequest& request);
    void answered(std::uint64_t navigation, const URL& requested, std::shared_ptr<const std::vector<std::uint8_t>> body,
                  std::shared_ptr<URLResponse> response, const std::string& error);
    void display(const URL& requested, std::shared_ptr<const std::vector<std::uint8_t>> body, const URLResponse& response);
    // Checks the page in the check program, then shows it as `address`, or the error page.
    void showChecked(std::function<std::string()> makePage, std::string baseURL, std::optional<URL> address);
    void showHTML(const std::string& html, const std::string& baseURL);
    // Checks the PDF document in the check program, reads it off the window's thread and shows it,
    // or the error page.
    void showCheckedPdf(std::shared_ptr<const std::vector<std::uint8_t>> document, const URL& address);
    // Starts the render of the next page near the screen that has no picture, unless one runs.
    void renderPdfPages();
    void pdfPageRendered(int index, int width, std::shared_ptr<std::string> picture, const std::string& refusal);
    // The pages (first, past the last) that meet the screen widened by `screens` screen heights
    // above and below: 0 for those on it, 1 for those whose pictures are kept.
    std::pair<int, int> pdfPagesNear(int screens) const;
    // Ends the render that runs; a new page's load does, and renders start again if it shows none.
    void stopPdfRender();
    // Ends the renders of the document shown so far.
    void cancelPdfRenders();
    // The view's size for a check: a view not yet sized is checked at a common window size.
    std::pair<int, int> checkSize() const;
    void showError(const URL& url, const std::string& error);
    // Asks the UI delegate for a view to load `request` in; none drops it.
    std::shared_ptr<WKWebView> requestNewWindow(const URLRequest& request);
    void fetchImage(const std::shared_ptr<PageImages>& images, bool fromFile, const std::string& address);
    void imagesArrived(const std::shared_ptr<PageImages>& images);
    // Lays the page out again for images whose size it takes: at once, or at the end of the
    // interval since the last such layout (image batches arrive many times a second).
    void layOutForImages(const std::shared_ptr<PageImages>& images);
    // Cancels the image fetches of the page shown so far; the next page's start here.
    void startPageImages();
    void cancelPageFetch();
    void cancelPageCheck();
    // A link to a fragment of the shown page scrolls to it without a fetch; false for any other.
    bool scrollToFragment(const URL& url);
    // Scrolls the page just shown to the element its address's fragment names.
    void scrollToAddressFragment();
    void setScroll(CGFloat offset);

    std::weak_ptr<WKNavigationDelegate> navigationDelegate_;
    std::weak_ptr<WKUIDelegate> uiDelegate_;
    std::optional<URL> url_;
    std::string title_;
    std::string text_;
    std::unique_ptr<Content> content_;
    std::shared_ptr<URLSessionDataTask> pageTask_;
    std::shared_ptr<kivo::web::PageCheck> pageCheck_;
    std::shared_ptr<const std::vector<std::uint8_t>> pdfDocument_;  // the shown PDF's bytes
    std::shared_ptr<kivo::web::PageCheck> pdfRender_;
    int pdfRenders_ = 0;
    std::shared_ptr<PageImages> images_;
    std::shared_ptr<URLSession> imageSession_;
    std::uint64_t navigation_ = 0;
    bool loading_ = false;
    int pendingImages_ = 0;
    bool showsError_ = false;
    CGFloat scroll_ = 0;
    std::optional<CGPoint> pressedAt_;
};
