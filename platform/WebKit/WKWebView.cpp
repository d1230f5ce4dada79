/*
 * Implements the web view. A navigation fetches the page, asks the navigation delegate about the
 * action and then the response, and hands the body to a PageCheck, which must pass before anything
 * is shown. HTML comes back as a page HtmlPage draws, whose images are fetched, decoded off the
 * main thread and handed over in batches through a PageImages record. A PDF is checked, its layout
 * read on a global queue, and its pages rendered one at a time near the scroll position. Every
 * asynchronous answer carries a weak pointer to the view and mostly the navigation number it began
 * under, and is dropped once the view is gone or that record or number is no longer current.
 */
#include "WebKit/WKWebView.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

#include <glib.h>

#include "CoreGraphics/CGContext.h"
#include "CoreGraphics/CGImage.h"
#include "Dispatch/DispatchQueue.h"
#include "Dispatch/RunLoop.h"
#include "Foundation/URLSession.h"
#include "UIKit/UIGraphics.h"
#include "WebKit/HtmlPage.h"
#include "WebKit/ImageDecoding.h"
#include "WebKit/PageCheck.h"
#include "WebKit/PageText.h"
#include "WebKit/PdfCheck.h"
#include "WebKit/PdfPage.h"

namespace {

// Flushed at once, so each line reaches standard output whole even if the process ends soon after.
void printLine(const std::string& text) {
    const std::string line = text + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

// A handler that passes on its first answer only; dropped unanswered, it answers cancel.
template <typename Policy>
std::function<void(Policy)> oneShot(std::function<void(Policy)> decided, const char* kind) {
    // Shared by every copy of the returned handler; its destructor runs when the last copy goes,
    // and answers cancel only if no copy was ever called.
    struct Guard {
        std::function<void(Policy)> decided;
        const char* kind;
        // Atomic: a call on one thread and the last copy dropped on another race, and exchange
        // lets exactly one of them answer.
        std::atomic<bool> answered{false};
        ~Guard() {
            if (answered.exchange(true)) return;
            printLine(std::string("WKWebView: the ") + kind + " decision was dropped unanswered; cancelled.");
            decided(Policy::cancel);
        }
    };
    auto guard = std::make_shared<Guard>();
    guard->decided = std::move(decided);
    guard->kind = kind;
    // A second call is ignored, so a delegate answering twice cannot act twice.
    return [guard](Policy policy) {
        if (guard->answered.exchange(true)) return;
        guard->decided(policy);
    };
}

// Escapes the four characters that end a double-quoted attribute or begin markup; the single quote
// stays, so the result belongs in text or double-quoted attributes.
std::string escapeHTML(const std::string& text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

// A file address asked for by a page that did not come from a file: refused, with a line.
bool refusesLocalFile(const URL& url, bool fromFile) {
    // A page loaded from a file may load file addresses; any other page's request is dropped with
    // a line.
    if (!url.isFileURL() || fromFile) return false;
    printLine("WKWebView: Not allowed to load local resource: " + url.absoluteString());
    return true;
}

// The element name an address's fragment gives, percent-decoded; nothing without a fragment.
std::optional<std::string> fragmentName(const std::string& address) {
    const auto hash = address.find('#');
    if (hash == std::string::npos) return std::nullopt;
    // g_uri_unescape_string gives null when the escapes cannot be decoded; the raw fragment is
    // used then. E.g. "a#b%20c" gives "b c".
    gchar* decoded = g_uri_unescape_string(address.c_str() + hash + 1, nullptr);
    const std::string name = decoded ? decoded : address.substr(hash + 1);
    g_free(decoded);
    return name;
}

// Image fetches of a view: at once, and each at most this long.
constexpr std::size_t kImageTransfers = 4;
constexpr double kImageTimeout = 30;
// Seconds at least between two layouts for arriving images.
constexpr double kImageLayoutInterval = 0.25;

}  // namespace

// The default delegates allow every action and response, and make no new window.
void WKNavigationDelegate::webView(WKWebView&, const WKNavigationAction&,
                                   std::function<void(WKNavigationActionPolicy)> decisionHandler) {
    decisionHandler(WKNavigationActionPolicy::allow);
}

void WKNavigationDelegate::webView(WKWebView&, const WKNavigationResponse&,
                                   std::function<void(WKNavigationResponsePolicy)> decisionHandler) {
    decisionHandler(WKNavigationResponsePolicy::allow);
}

std::shared_ptr<WKWebView> WKUIDelegate::webView(WKWebView&, const WKWebViewConfiguration&, const WKNavigationAction&,
                                                 const WKWindowFeatures&) {
    return nullptr;
}

// At most one is set: showHTML clears pdf, and the PDF path clears html.
struct WKWebView::Content {
    std::unique_ptr<kivo::web::HtmlPage> html;
    std::shared_ptr<kivo::web::PdfPage> pdf;
};

// The image fetches of one shown page, shared with their completions: these decode off the main
// thread within the page's budget and hand the images over in batches.
struct WKWebView::PageImages {
    // Read on the session's threads: a completion that runs after cancel skips decoding.
    std::atomic<bool> cancelled{false};
    // Bytes held at this moment by decoding and kept images of this page, across all threads.
    std::atomic<std::uint64_t> decodedBytes{0};
    std::vector<std::shared_ptr<URLSessionDataTask>> tasks;  // [main thread]
    std::mutex mutex;
    // Filled on session threads under mutex, emptied on the main thread; a failed image is still
    // listed so pendingImages_ counts it down.
    std::vector<std::pair<std::string, std::shared_ptr<CGImage>>> arrived;  // null: not drawn
    // -HUGE_VAL so the first layout for images is never delayed.
    double laidOutAt = -HUGE_VAL;  // [main thread] run-loop time of the last layout for images
    bool layoutScheduled = false;  // [main thread]

    // [main thread]
    void cancel() {
        cancelled = true;
        for (const auto& task : tasks) task->cancel();
        tasks.clear();
    }

    // A PNG or JPEG within the size limit and what is left of the page's budget; null otherwise.
    // The budget holds every copy at once: the decoder's pixels until they are freed, and the
    // surfaces of the images kept.
    std::shared_ptr<CGImage> decode(const std::vector<std::uint8_t>& data) {
        const auto declared = kivo::web::readDeclaredImage(data);
        // The declared size alone refuses an oversized image before any pixels are made.
        if (!declared || declared->pixels() > kMaxImagePixels) return nullptr;
        const std::uint64_t bytes = declared->decodingBytes();
        // Reserves `bytes` by compare-and-swap, so threads decoding at once never together pass
        // kMaxPageImageBytes; writing the test as bytes > limit - taken keeps it from wrapping, as
        // taken never exceeds the limit. A failed exchange reloads taken and tries again.
        for (std::uint64_t taken = decodedBytes.load(); ;) {
            if (bytes > kMaxPageImageBytes - taken) return nullptr;
            if (decodedBytes.compare_exchange_weak(taken, taken + bytes)) break;
        }
        auto image = kivo::web::decodeImage(data, *declared);
        // Only what the kept image holds stays charged, and a failed decode returns all; e.g. 12
        // MB reserved and 4 MB kept gives 8 MB back.
        decodedBytes -= image ? bytes - declared->decodedBytes() : bytes;
        return image;
    }
};

WKWebView::WKWebView(CGRect frame) : UIView(frame), content_(std::make_unique<Content>()) {
    setBackgroundColor(UIColor(1, 1, 1, 1));
}

// Ends every fetch, check and render; their completions hold only a weak pointer and find no view.
WKWebView::~WKWebView() {
    cancelPageFetch();
    cancelPageCheck();
    cancelPdfRenders();
    if (images_) images_->cancel();
    // The image session's threads may still be finishing an image: they end off the main thread.
    if (imageSession_) DispatchQueue::global().async([session = std::move(imageSession_)] {});
}

// An allowed load that only changes the fragment of the shown page scrolls instead of fetching.
void WKWebView::load(const URLRequest& request) {
    const auto delegate = navigationDelegate();
    std::weak_ptr<UIView> weak = weak_from_this();
    auto decided = [weak, request](WKNavigationActionPolicy policy) {
        auto self = std::static_pointer_cast<WKWebView>(weak.lock());
        if (!self || policy != WKNavigationActionPolicy::allow || !request.url) return;
        if (!self->scrollToFragment(*request.url)) self->startNavigation(request);
    };
    // With no delegate the action is allowed at once, synchronously.
    if (!delegate) return decided(WKNavigationActionPolicy::allow);
    delegate->webView(*this, WKNavigationAction{request}, oneShot<WKNavigationActionPolicy>(decided, "action"));
}

void WKWebView::startNavigation(const URLRequest& request) {
    // Answers tagged with an older number are dropped in answered and in the check callbacks.
    const std::uint64_t navigation = ++navigation_;
    loading_ = true;
    cancelPageFetch();
    cancelPageCheck();
    // stopPdfRender keeps pdfDocument_, so a refused response can let the shown PDF's renders go
    // on.
    stopPdfRender();
    std::weak_ptr<UIView> weak = weak_from_this();
    const URL requested = *request.url;
    // The request's time-out is the deadline of the whole fetch.
    URLSessionConfiguration configuration;
    configuration.timeoutIntervalForResource = request.timeoutInterval;
    pageTask_ = URLSession::make(configuration)
        ->dataTask(request,
                   [weak, navigation, requested](const std::vector<std::uint8_t>& data, const std::shared_ptr<URLResponse>& response,
                                                 const std::optional<Error>& error) {
                       // The completion runs on a session thread; the body goes into one shared
                       // buffer that the main-queue block, the check and the PDF path all hold.
                       auto body = std::make_shared<const std::vector<std::uint8_t>>(data);
                       const std::string text = error ? error->localizedDescription() : std::string();
                       DispatchQueue::main().async([weak, navigation, requested, body, response, text] {
                           if (auto self = std::static_pointer_cast<WKWebView>(weak.lock()))
                               self->answered(navigation, requested, body, response, text);
                       });
                   });
    pageTask_->resume();
}

void WKWebView::cancelPageFetch() {
    if (pageTask_) pageTask_->cancel();
    pageTask_.reset();
}

void WKWebView::cancelPageCheck() {
    if (!pageCheck_) return;
    pageCheck_->cancel();
    // Its waiting thread ends as soon as the program is gone; it is joined off the main thread.
    DispatchQueue::global().async([check = std::move(pageCheck_)] {});
    pageCheck_.reset();
}

void WKWebView::answered(std::uint64_t navigation, const URL& requested, std::shared_ptr<const std::vector<std::uint8_t>> body,
                         std::shared_ptr<URLResponse> response, const std::string& error) {
    // An answer for a navigation since replaced is dropped.
    if (navigation != navigation_) return;
    pageTask_.reset();
    // No response means the fetch failed; an HTTP error status still has one and reaches display.
    if (!response) {
        loading_ = false;
        showError(requested, error.empty() ? std::string("The page could not be loaded.") : error);
        return;
    }
    std::weak_ptr<UIView> weak = weak_from_this();
    auto decided = [weak, navigation, requested, body, response](WKNavigationResponsePolicy policy) {
        auto self = std::static_pointer_cast<WKWebView>(weak.lock());
        // The delegate may answer late, so the navigation is checked again then.
        if (!self || navigation != self->navigation_) return;
        if (policy == WKNavigationResponsePolicy::allow) {
            self->display(requested, body, *response);
        } else {
            // The page shown stays: its PDF pages' renders go on.
            self->loading_ = false;
            self->renderPdfPages();
        }
    };
    const auto delegate = navigationDelegate();
    if (!delegate) return decided(WKNavigationResponsePolicy::allow);
    delegate->webView(*this, WKNavigationResponse{*response}, oneShot<WKNavigationResponsePolicy>(decided, "response"));
}

void WKWebView::display(const URL& requested, std::shared_ptr<const std::vector<std::uint8_t>> body, const URLResponse& response) {
    URL address = response.url.value_or(requested);
    // The fragment stays with the page: a redirect without one of its own keeps the request's.
    const std::string asked = requested.absoluteString();
    // E.g. a request for a.html#s redirected to b.html shows b.html#s; a redirect to b.html#t
    // keeps #t.
    if (const auto hash = asked.find('#'); hash != std::string::npos && address.absoluteString().find('#') == std::string::npos)
        address = URL::fromString(address.absoluteString() + asked.substr(hash)).value_or(address);
    loading_ = false;
    // A 4xx or 5xx answer shows the error page; its body is not checked.
    if (const auto* http = dynamic_cast<const HTTPURLResponse*>(&response); http && http->statusCode >= 400) {
        showError(address, "The server answered with HTTP status " + std::to_string(http->statusCode) + ".");
        return;
    }
    const std::string& mime = response.mimeType;
    // A body starting with %PDF- is a PDF whatever the MIME type says.
    const bool pdf = mime == "application/pdf" || (body->size() >= 5 && std::memcmp(body->data(), "%PDF-", 5) == 0);
    // A page larger than a check reads is not converted either (an image is shown by a page of
    // its own).
    if (!mime.starts_with("image/") && body->size() > kivo::web::PageCheckLimits::kMaxBytes) {
        showError(address, kivo::web::PageCheckLimits::kTooLarge);
        return;
    }
    if (pdf) {
        showCheckedPdf(std::move(body), address);
        return;
    }
    // The body is decoded on the check's thread: a large one would hold the window's thread.
    auto makePage = [body, encoding = response.textEncodingName, mime, image = address.absoluteString()] {
        if (mime.starts_with("image/")) return "<html><body><img src=\"" + escapeHTML(image) + "\"></body></html>";
        std::string text = kivo::web::pageTextAsUTF8(*body, encoding);
        if (mime == "text/plain") return "<html><body><pre>" + escapeHTML(text) + "</pre></body></html>";
        return text;
    };
    showChecked(std::move(makePage), address.absoluteString(), address);
}

void WKWebView::loadHTMLString(const std::string& html, const std::optional<URL>& baseURL) {
    // The new number drops any fetch or check still running; the string is then checked like a
    // fetched page.
    ++navigation_;
    cancelPageFetch();
    stopPdfRender();
    showChecked([html] { return html; }, baseURL ? baseURL->absoluteString() : std::string(), baseURL);
}

void WKWebView::showChecked(std::function<std::string()> makePage, std::string baseURL, std::optional<URL> address) {
    // Tied to the number current now, which startNavigation or loadHTMLString has already raised.
    const std::uint64_t navigation = navigation_;
    cancelPageCheck();
    loading_ = true;
    const auto [width, height] = checkSize();
    std::weak_ptr<UIView> weak = weak_from_this();
    pageCheck_ = kivo::web::PageCheck::start(
        std::move(makePage), width, height, [weak, navigation, baseURL = std::move(baseURL), address = std::move(address)](const auto& verdict) {
            auto self = std::static_pointer_cast<WKWebView>(weak.lock());
            if (!self || navigation != self->navigation_) return;
            self->cancelPageCheck();
            self->loading_ = false;
            if (!verdict.passed) {
                // A string loaded with no base address reports its error under about:blank.
                self->showError(address.value_or(*URL::fromString("about:blank")), verdict.reason);
                return;
            }
            self->showHTML(verdict.page, baseURL);
            // url_ is set after showHTML, which leaves it alone, so scrollToAddressFragment sees
            // the new address.
            self->url_ = address;
            self->showsError_ = false;
            self->scrollToAddressFragment();
        });
}

std::pair<int, int> WKWebView::checkSize() const {
    const CGSize size = bounds().size;
    const bool sized = size.width >= 1 && size.height >= 1;
    // The check lays out at the view's size, at most 65536 a side; a view not yet sized uses 1024
    // × 640.
    return {sized ? static_cast<int>(std::min(size.width, 65536.0)) : 1024, sized ? static_cast<int>(std::min(size.height, 65536.0)) : 640};
}

void WKWebView::showCheckedPdf(std::shared_ptr<const std::vector<std::uint8_t>> document, const URL& address) {
    const std::uint64_t navigation = navigation_;
    cancelPageCheck();
    loading_ = true;
    const auto [width, height] = checkSize();
    std::weak_ptr<UIView> weak = weak_from_this();
    // The same shared bytes serve the check, the layout read and every later page render.
    pageCheck_ = kivo::web::PageCheck::startPdf(document, width, height, [weak, navigation, document, address](const auto& verdict) {
        auto self = std::static_pointer_cast<WKWebView>(weak.lock());
        if (!self || navigation != self->navigation_) return;
        self->cancelPageCheck();
        if (!verdict.passed) {
            self->loading_ = false;
            self->showError(address, verdict.reason);
            return;
        }
        // The check read it in time: the sizes and title are read here too, off the window's thread.
        DispatchQueue::global().async([weak, navigation, document, address] {
            auto read = kivo::web::PdfPage::make(*document);
            // Made shared so the main-queue block can capture it by copy.
            std::shared_ptr<kivo::web::PdfPage> pdf = read ? std::shared_ptr<kivo::web::PdfPage>(std::move(*read)) : nullptr;
            const std::string error = read ? std::string() : read.error();
            DispatchQueue::main().async([weak, navigation, document, address, pdf, error] {
                auto self = std::static_pointer_cast<WKWebView>(weak.lock());
                if (!self || navigation != self->navigation_) return;
                self->loading_ = false;
                if (!pdf) {
                    self->showError(address, error.empty() ? std::string(kivo::web::PageCheckLimits::kUnreadable) : error);
                    return;
                }
                // A new image record and stopped renders first, so nothing from the previous page
                // arrives into this one.
                self->startPageImages();
                self->cancelPdfRenders();
                self->content_->html.reset();
                self->content_->pdf = pdf;
                self->pdfDocument_ = document;
                // Restarts the count of renders begun for this document.
                self->pdfRenders_ = 0;
                self->url_ = address;
                self->title_ = pdf->title().empty() ? address.lastPathComponent() : pdf->title();
                self->text_.clear();
                self->showsError_ = false;
                // setScroll calls renderPdfPages, which now finds pdfDocument_ set and loading_
                // false and starts the first render.
                self->setScroll(0);
                self->setNeedsDisplay();
            });
        });
    });
}

// Pages meeting the viewport widened by `screens` heights each way; none with no PDF, an unsized
// view or one wider than 65536. E.g. screens 1, scroll 0, height 640 covers content from -640 to
// 1280.
std::pair<int, int> WKWebView::pdfPagesNear(int screens) const {
    const CGSize size = bounds().size;
    if (!content_->pdf || size.width < 1 || size.height < 1 || size.width > 65536) return {0, 0};
    return content_->pdf->pagesMeeting(scroll_ - screens * size.height, scroll_ + (1 + screens) * size.height,
                                       static_cast<int>(size.width));
}

bool WKWebView::isLoading() const {
    // A PDF counts as loading until each page on screen has a picture or a refusal for the current
    // width.
    if (loading_ || pendingImages_ > 0) return true;
    if (!content_->pdf || !pdfDocument_) return false;
    const auto [first, last] = pdfPagesNear(0);
    const int width = static_cast<int>(bounds().size.width);
    for (int i = first; i < last; ++i)
        if (content_->pdf->picture(i, width) == kivo::web::PdfPage::Picture::missing) return true;
    return false;
}

void WKWebView::renderPdfPages() {
    // While a new page loads, the shown one renders nothing.
    if (!content_->pdf || !pdfDocument_ || pdfRender_ || loading_) return;
    const int width = static_cast<int>(bounds().size.width);
    const int height = static_cast<int>(bounds().size.height);
    // The pages on the screen first, then those below it, then those above.
    const auto [first, last] = pdfPagesNear(0);
    const auto [keptFirst, keptLast] = pdfPagesNear(1);
    // E.g. pages [3, 5) on screen and [1, 7) kept give the order 3, 4, 5, 6, 2, 1.
    std::vector<int> order;
    for (int i = first; i < last; ++i) order.push_back(i);
    for (int i = last; i < keptLast; ++i) order.push_back(i);
    for (int i = first - 1; i >= keptFirst; --i) order.push_back(i);
    for (const int index : order) {
        // The first page still missing at this width starts the only render; the return below ends
        // the loop.
        if (content_->pdf->picture(index, width) != kivo::web::PdfPage::Picture::missing) continue;
        ++pdfRenders_;
        std::weak_ptr<UIView> weak = weak_from_this();
        pdfRender_ = kivo::web::PageCheck::renderPdfPage(
            pdfDocument_, index + 1, width, std::min(height, 65536), [weak, document = pdfDocument_, index, width](const auto& verdict) {
                auto self = std::static_pointer_cast<WKWebView>(weak.lock());
                // A render for a document no longer shown is ignored: pdfDocument_ is reset or
                // replaced on every new page.
                if (!self || self->pdfDocument_ != document) return;
                // Its waiting thread is joined off the main thread.
                DispatchQueue::global().async([render = std::move(self->pdfRender_)] {});
                self->pdfRender_.reset();
                // A failed render passes a null picture, which pictureFrom turns into a refusal.
                self->pdfPageRendered(index, width, verdict.passed ? verdict.output : nullptr, verdict.reason);
            });
        return;
    }
}

namespace {

// cairo tells user data apart by the key's address, so only its address matters.
const cairo_user_data_key_t kPictureBytes{};

// The picture the check program wrote ("image W H" and W × H pixels) as a surface on those bytes,
// which it keeps: nothing is copied on the window's thread. Null when the output is not that.
cairo_surface_t* pictureFrom(std::shared_ptr<std::string> output) {
    using kivo::web::kPictureHeader;
    int w = 0, h = 0;
    // Accepts exactly what checkPdf writes: a 32-byte header ending in a newline, each side from 1
    // to 2^24 (so w × 4 fits an int), a stride of exactly w × 4, and exactly w × h × 4 bytes after
    // the header. E.g. 1000 × 1294 needs 32 + 5,176,000 bytes.
    if (!output || output->size() < kPictureHeader || (*output)[kPictureHeader - 1] != '\n' ||
        std::sscanf(output->c_str(), "image %d %d", &w, &h) != 2 || w < 1 || h < 1 || w > (1 << 24) ||
        cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, w) != w * 4 ||
        output->size() - kPictureHeader != std::size_t(w) * std::size_t(h) * 4)
        return nullptr;
    auto* pixels = reinterpret_cast<unsigned char*>(output->data() + kPictureHeader);
    cairo_surface_t* surface = cairo_image_surface_create_for_data(pixels, CAIRO_FORMAT_ARGB32, w, h, w * 4);
    // The surface reads the string's bytes in place, so its user data holds a reference to the
    // string, which cairo frees with the surface.
    auto* held = new std::shared_ptr<std::string>(std::move(output));
    if (cairo_surface_set_user_data(surface, &kPictureBytes, held, [](void* bytes) { delete static_cast<std::shared_ptr<std::string>*>(bytes); }) !=
        CAIRO_STATUS_SUCCESS) {
        // The data was not attached, so no destructor will run for it: it is freed here.
        delete held;
        cairo_surface_destroy(surface);
        return nullptr;
    }
    return surface;
}

}  // namespace

void WKWebView::pdfPageRendered(int index, int width, std::shared_ptr<std::string> picture, const std::string& refusal) {
    // pictureFrom's reference is dropped once setPicture has taken its own.
    if (cairo_surface_t* surface = pictureFrom(std::move(picture))) {
        content_->pdf->setPicture(index, width, surface);
        cairo_surface_destroy(surface);
    } else {
        // Output that is not a valid picture is kept as refused for this width, so the page is not
        // asked for again and stays grey.
        content_->pdf->setRefused(index, width);
        printLine("WKWebView: page " + std::to_string(index + 1) + " of " + (url_ ? url_->absoluteString() : std::string()) +
                  " stays grey: " + (refusal.empty() ? std::string(kivo::web::PageCheckLimits::kUnreadable) : refusal));
    }
    // Pictures more than a screen away are freed while all of them take over kMaxPdfPictureBytes.
    const auto [keptFirst, keptLast] = pdfPagesNear(1);
    content_->pdf->trimPictures(keptFirst, keptLast, kMaxPdfPictureBytes);
    setNeedsDisplay();
    // Starts the next missing page; this chain renders pages one by one until none near the screen
    // is missing.
    renderPdfPages();
}

void WKWebView::cancelPdfRenders() {
    // With pdfDocument_ reset, renderPdfPages and a late render completion both do nothing.
    pdfDocument_.reset();
    stopPdfRender();
}

void WKWebView::stopPdfRender() {
    if (!pdfRender_) return;
    pdfRender_->cancel();
    DispatchQueue::global().async([render = std::move(pdfRender_)] {});
    pdfRender_.reset();
}

// images_ is renewed first and the fetch callback captures that record, so fetches of an earlier
// page are told apart; both contents are cleared before the new page is made.
void WKWebView::showHTML(const std::string& html, const std::string& baseURL) {
    startPageImages();
    cancelPdfRenders();
    content_->pdf.reset();
    content_->html.reset();
    std::weak_ptr<UIView> weak = weak_from_this();
    // Only a base address starting with file: may load local images.
    const bool fromFile = baseURL.starts_with("file:");
    content_->html = std::make_unique<kivo::web::HtmlPage>(html, baseURL, [weak, images = images_, fromFile](const std::string& address) {
        if (auto self = std::static_pointer_cast<WKWebView>(weak.lock())) self->fetchImage(images, fromFile, address);
    });
    title_ = content_->html->title();
    text_ = content_->html->text();
    setScroll(0);
    setNeedsDisplay();
}

void WKWebView::showError(const URL& url, const std::string& error) {
    showHTML("<html><head><title>Cannot Open Page</title></head><body style=\"margin: 40px\">"
             "<h2 style=\"color: #333333\">Cannot open the page</h2>"
             "<p style=\"color: #0645ad\">" + escapeHTML(url.absoluteString()) + "</p>"
             "<p style=\"color: #555555\">" + escapeHTML(error) + "</p></body></html>",
             url.absoluteString());
    // Set after showHTML, so url_ names the address that failed and scrollToFragment refuses while
    // the error shows.
    url_ = url;
    showsError_ = true;
}

void WKWebView::startPageImages() {
    if (images_) images_->cancel();
    images_ = std::make_shared<PageImages>();
    // Images of the old page no longer count toward loading; their late arrivals are dropped in
    // imagesArrived.
    pendingImages_ = 0;
}

void WKWebView::fetchImage(const std::shared_ptr<PageImages>& images, bool fromFile, const std::string& address) {
    const auto url = URL::fromString(address);
    // A fetch asked for by a page no longer shown is dropped.
    if (!url || images != images_ || refusesLocalFile(*url, fromFile)) return;
    // One session per view, made at the first image, so its transfer limit holds across all of the
    // view's pages.
    if (!imageSession_) {
        URLSessionConfiguration configuration;
        configuration.timeoutIntervalForResource = kImageTimeout;
        configuration.maximumConcurrentTransfers = kImageTransfers;
        imageSession_ = URLSession::make(configuration);
    }
    // Counted up here on the main thread and down in imagesArrived when the result is handed over,
    // failed ones included.
    ++pendingImages_;
    std::weak_ptr<UIView> weak = weak_from_this();
    auto task = imageSession_->dataTask(
        URLRequest(*url, URLRequest::useProtocolCachePolicy, kImageTimeout),
        [weak, images, address](const std::vector<std::uint8_t>& data, const std::shared_ptr<URLResponse>&, const std::optional<Error>& error) {
            // Runs on a session thread, so the main thread only takes finished images.
            auto image = error || images->cancelled ? nullptr : images->decode(data);
            bool first = false;
            {
                std::lock_guard lock(images->mutex);
                // Only an arrival finding the list empty posts a block; e.g. three images
                // finishing before the main queue runs share one hand-over.
                first = images->arrived.empty();
                images->arrived.emplace_back(address, std::move(image));
            }
            // One hand-over, and one layout, for all that arrive until the main queue takes them.
            if (first)
                DispatchQueue::main().async([weak, images] {
                    if (auto self = std::static_pointer_cast<WKWebView>(weak.lock())) self->imagesArrived(images);
                });
        });
    images->tasks.push_back(task);
    task->resume();
}

void WKWebView::imagesArrived(const std::shared_ptr<PageImages>& images) {
    std::vector<std::pair<std::string, std::shared_ptr<CGImage>>> arrived;
    {
        std::lock_guard lock(images->mutex);
        arrived.swap(images->arrived);
    }
    // The list is emptied even for an old page, so its images are freed; only then is the record
    // compared.
    if (images != images_ || !content_->html) return;
    pendingImages_ -= static_cast<int>(arrived.size());
    bool resized = false;
    for (auto& [address, image] : arrived)
        if (image && content_->html->setImage(address, std::move(image))) resized = true;
    if (resized) layOutForImages(images);
    setNeedsDisplay();
}

void WKWebView::layOutForImages(const std::shared_ptr<PageImages>& images) {
    // A layout already scheduled takes these images too.
    if (images->layoutScheduled) return;
    const double now = kivo::RunLoop::main().now();
    // E.g. last layout at 10.0 s and now 10.1 s: wait is 0.15 s, so one layout is scheduled then
    // and images arriving before it join it.
    const double wait = images->laidOutAt + kImageLayoutInterval - now;
    if (wait <= 0) {
        images->laidOutAt = now;
        content_->html->invalidateLayout();
        return;
    }
    images->layoutScheduled = true;
    std::weak_ptr<UIView> weak = weak_from_this();
    DispatchQueue::main().asyncAfter(wait, [weak, images] {
        // Cleared before the call, so layOutForImages can lay out at once now that the interval
        // has passed.
        images->layoutScheduled = false;
        auto self = std::static_pointer_cast<WKWebView>(weak.lock());
        if (!self || images != self->images_ || !self->content_->html) return;
        self->layOutForImages(images);
        self->setNeedsDisplay();
    });
}

void WKWebView::scrollToAddressFragment() {
    if (!content_->html || !url_) return;
    if (const auto name = fragmentName(url_->absoluteString()))
        if (const auto top = content_->html->anchorTop(*name)) setScroll(*top);
}

bool WKWebView::scrollToFragment(const URL& url) {
    // Only a fragment change on the shown page, not an error page, scrolls in place; e.g. shown
    // a.html#x and asked a.html#y.
    if (!content_->html || !url_ || showsError_) return false;
    const std::string target = url.absoluteString();
    const auto hash = target.find('#');
    if (hash == std::string::npos) return false;
    const std::string shown = url_->absoluteString();
    // With no '#' in the shown address, find gives npos and compare takes the whole string.
    if (target.compare(0, hash, shown, 0, shown.find('#')) != 0) return false;
    // target has a '#', so fragmentName gives a value.
    const std::string name = *fragmentName(target);
    url_ = url;
    // An unknown name leaves the scroll; an empty fragment or "top" in any case goes to the top.
    if (const auto top = content_->html->anchorTop(name))
        setScroll(*top);
    else if (name.empty() || g_ascii_strcasecmp(name.c_str(), "top") == 0)
        setScroll(0);
    setNeedsDisplay();
    return true;
}

int WKWebView::pageLayouts() const { return content_->html ? content_->html->layouts() : 0; }

int WKWebView::pdfPageCount() const { return content_->pdf ? content_->pdf->pageCount() : 0; }

CGFloat WKWebView::contentHeight() const {
    const CGSize size = bounds().size;
    const int width = static_cast<int>(std::max(1.0, size.width));
    const int height = static_cast<int>(std::max(1.0, size.height));
    // The HTML page lays out for width and height; a PDF's layout depends on width alone.
    if (content_->html) return content_->html->layout(width, height);
    if (content_->pdf) return content_->pdf->layout(width);
    return 0;
}

void WKWebView::setScroll(CGFloat offset) {
    const CGFloat most = std::max(0.0, contentHeight() - bounds().size.height);
    // A non-finite offset goes to the top; otherwise it stays between 0 and the content's bottom.
    // E.g. content 2624.2 tall in a 640 view: at most 1984.2.
    scroll_ = std::isfinite(offset) ? std::clamp(offset, 0.0, most) : 0.0;
    // The pages now near the screen are rendered by the check program, not here.
    renderPdfPages();
}

bool WKWebView::scrollWheel(CGFloat dy) {
    setScroll(scroll_ + dy * kWheelStep);
    setNeedsDisplay();
    return true;
}

void WKWebView::simulateLinkActivation(const URL& url) {
    // A page from a file may open file links; the activation goes through the navigation delegate
    // like a click.
    if (!refusesLocalFile(url, url_ && url_->isFileURL())) load(URLRequest(url));
}

std::shared_ptr<WKWebView> WKWebView::simulateNewWindowRequest(const URLRequest& request) { return requestNewWindow(request); }

std::shared_ptr<WKWebView> WKWebView::requestNewWindow(const URLRequest& request) {
    const auto delegate = uiDelegate();
    if (!delegate) return nullptr;
    auto view = delegate->webView(*this, WKWebViewConfiguration{}, WKNavigationAction{request}, WKWindowFeatures{});
    if (view) view->load(request);
    return view;
}

void WKWebView::draw(CGRect) {
    CGContext* context = UIGraphicsGetCurrentContext();
    if (!context) return;
    cairo_t* cr = context->cairo();
    const CGRect b = bounds();
    const int width = static_cast<int>(std::max(1.0, b.size.width));
    const int height = static_cast<int>(std::max(1.0, b.size.height));
    // Clamps scroll_ to the current size, which may have changed since the last scroll, and starts
    // renders for the pages now near.
    setScroll(scroll_);
    // A PDF's height is a double; the HTML page's an int.
    const double scroll = std::round(scroll_);
    cairo_save(cr);
    cairo_translate(cr, b.origin.x, b.origin.y);
    cairo_rectangle(cr, 0, 0, width, height);
    cairo_clip(cr);
    if (content_->html)
        content_->html->draw(cr, static_cast<int>(std::min(scroll, double(INT_MAX))), width, height);
    else if (content_->pdf)
        content_->pdf->draw(cr, scroll, width, height);
    cairo_restore(cr);
}

void WKWebView::touchesBegan(const UITouchSet& touches, const UIEvent* event) {
    UIView::touchesBegan(touches, event);
    pressedAt_.reset();
    // Only the first touch counts; its point is kept for touchesEnded.
    if (!touches.empty()) pressedAt_ = (*touches.begin())->location(this);
}

void WKWebView::touchesEnded(const UITouchSet& touches, const UIEvent* event) {
    UIView::touchesEnded(touches, event);
    if (touches.empty() || !pressedAt_ || !content_->html) return;
    const CGPoint at = (*touches.begin())->location(this);
    const CGPoint pressed = *pressedAt_;
    pressedAt_.reset();
    // A drag is no click.
    if (std::hypot(at.x - pressed.x, at.y - pressed.y) > 10) return;
    const CGRect b = bounds();
    // View coordinates become page coordinates: minus the bounds' origin, plus the scroll. PDF
    // content takes no clicks.
    const auto link = content_->html->click(static_cast<int>(std::floor(at.x - b.origin.x)),
                                            static_cast<int>(std::floor(at.y - b.origin.y + scroll_)));
    if (!link) return;
    const auto url = URL::fromString(link->url);
    if (!url || refusesLocalFile(*url, url_ && url_->isFileURL())) return;
    // A _blank target goes to the UI delegate for a new view; any other link loads here through
    // the navigation delegate.
    if (link->target == "_blank")
        requestNewWindow(URLRequest(*url));
    else
        load(URLRequest(*url));
}
