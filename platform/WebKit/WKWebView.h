// A web view without an HTML engine: loading a request asks the navigation delegate about the
// action and then about a response made for the request's URL (nothing is fetched); an allowed
// document becomes the shown page, drawn as its address, and a click on it opens it in the
// desktop's browser. An HTML string shows its title and text.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Foundation/URL.h"
#include "Foundation/URLRequest.h"
#include "Foundation/URLResponse.h"
#include "UIKit/UIView.h"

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

    // Held weakly.
    void setNavigationDelegate(std::weak_ptr<WKNavigationDelegate> delegate) { navigationDelegate_ = std::move(delegate); }
    void setUIDelegate(std::weak_ptr<WKUIDelegate> delegate) { uiDelegate_ = std::move(delegate); }
    std::shared_ptr<WKNavigationDelegate> navigationDelegate() const { return navigationDelegate_.lock(); }
    std::shared_ptr<WKUIDelegate> uiDelegate() const { return uiDelegate_.lock(); }

    // [main thread] Decides (action, then response) and shows the page when both allow.
    void load(const URLRequest& request);
    void loadHTMLString(const std::string& html, const std::optional<URL>& baseURL);

    // The shown page's address (absent for an HTML string or nothing shown), title and text.
    const std::optional<URL>& url() const { return url_; }
    const std::string& title() const { return title_; }
    const std::string& text() const { return text_; }

    // Test hooks: a link on the page followed, and a link that asks for a new window.
    void simulateLinkActivation(const URL& url);
    std::shared_ptr<WKWebView> simulateNewWindowRequest(const URLRequest& request);

    void draw(CGRect rect) override;
    void touchesEnded(const UITouchSet& touches, const UIEvent* event) override;

private:
    void show(const URL& url);

    std::weak_ptr<WKNavigationDelegate> navigationDelegate_;
    std::weak_ptr<WKUIDelegate> uiDelegate_;
    std::optional<URL> url_;
    std::string title_;
    std::string text_;
};
