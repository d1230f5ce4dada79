/*
 * Drives the help screen's web view. viewWillAppear picks the page from the identifier that
 * prepareInfo stores, which is the segue's name. load builds a request with the protocol's cache
 * policy and a 60-second timeout. Each navigation delegate method logs the address and answers its
 * decision handler exactly once on every path. Responses are judged by responsePolicy, and
 * requests for new windows get no view.
 */
#include "app/interface/HelpViewController.h"

#include "Foundation/Bundle.h"
#include "Foundation/PropertyList.h"
#include "app/Print.h"
#include "app/interface/WebSite.h"

using kivo::app::print;

void HelpViewController::onButtonExit(const std::any&) { dismiss(true, [] {}); }

void HelpViewController::webView(WKWebView&, const WKNavigationAction& navigationAction,
                                 std::function<void(WKNavigationActionPolicy)> decisionHandler) {
    print("navigationAction: ");
    // A request with no URL falls through to the cancel below.
    if (const auto& url = navigationAction.request.url) {
        print(url->absoluteString());
        decisionHandler(WKNavigationActionPolicy::allow);
        return;
    }
    // Every handler is answered once: a request without an address goes nowhere.
    decisionHandler(WKNavigationActionPolicy::cancel);
}

WKNavigationResponsePolicy HelpViewController::responsePolicy(const URL& url) {
    std::string extension = url.pathExtension();
    // Upper-cases the extension so that "pdf" and "Pdf" both become "PDF". The unsigned char cast
    // keeps toupper defined for bytes above 127.
    for (char& c : extension) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // A path with no extension, such as a directory page, is allowed. Any other kind, such as
    // "ZIP", is cancelled.
    if (extension.empty() || extension == "PDF" || extension == "HTML") return WKNavigationResponsePolicy::allow;
    return WKNavigationResponsePolicy::cancel;
}

void HelpViewController::webView(WKWebView&, const WKNavigationResponse& navigationResponse,
                                 std::function<void(WKNavigationResponsePolicy)> decisionHandler) {
    print("navigationResponse: ");
    if (const auto& url = navigationResponse.response.url) {
        print(url->absoluteString());
        decisionHandler(responsePolicy(*url));
        return;
    }
    // A response without a URL is cancelled rather than left undecided.
    decisionHandler(WKNavigationResponsePolicy::cancel);
}

std::shared_ptr<WKWebView> HelpViewController::webView(WKWebView&, const WKWebViewConfiguration&,
                                                       const WKNavigationAction& navigationAction,
                                                       const WKWindowFeatures&) {
    print("createWebViewWith:");
    if (const auto& url = navigationAction.request.url) print(url->absoluteString());
    // Returning no view declines the new window, so its address is only logged.
    return nullptr;
}

void HelpViewController::prepareInfo(const std::string& which) { identifier_ = which; }

void HelpViewController::viewDidLoad() {
    UIViewController::viewDidLoad();
    auto view = webView();
    // Without a connected web view there is nothing to delegate to, and the screen stays inert.
    if (!view) return;
    auto self = std::static_pointer_cast<HelpViewController>(shared_from_this());
    view->setUIDelegate(std::static_pointer_cast<WKUIDelegate>(self));
    view->setNavigationDelegate(std::static_pointer_cast<WKNavigationDelegate>(self));
}

void HelpViewController::viewWillAppear(bool animated) {
    UIViewController::viewWillAppear(animated);
    // Any other identifier loads nothing. The default "ShowHelp" applies when prepareInfo was
    // never called.
    if (identifier_ == "ShowHelp")
        loadHelpPdf();
    else if (identifier_ == "ShowInfo")
        navigateWeb();
}

void HelpViewController::load(const char* address) {
    auto view = webView();
    const auto url = URL::fromString(address);
    // A missing view or an address that does not parse skips the load without a message.
    if (view && url) view->load(URLRequest(*url, URLRequest::useProtocolCachePolicy, 60.0));
}

void HelpViewController::loadHelpPdf() { load(kivo::app::kHelpPage); }

void HelpViewController::navigateWeb() { load(kivo::app::kSiteRoot); }

void HelpViewController::loadHelpHtml() {
    auto view = webView();
    const auto url = Bundle::main().url("help", "html");
    if (!url) {
        print("The resource page help.html was not found.");
        return;
    }
    const auto bytes = kivo::readFileContents(url->path(), 1 << 20);
    if (!bytes) {
        // A read failure prints its description and leaves the view unchanged.
        print(bytes.error().localizedDescription());
        return;
    }
    // The bundle's file URL is the base URL, so relative links in the page resolve against the
    // bundle.
    if (view) view->loadHTMLString(std::string(bytes->begin(), bytes->end()), *url);
}
