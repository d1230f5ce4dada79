// The help screen: a web view with the product's help page ("ShowHelp") or the maker's site
// ("ShowInfo") and a Close button. Links are followed, but only documents without an extension
// or of the kinds PDF and HTML open, and no new windows.
#pragma once

#include <memory>
#include <string>

#include "UIKit/UIControl.h"
#include "UIKit/UIViewController.h"
#include "WebKit/WKWebView.h"

namespace kivo::app {
struct ResourcePage;
}

class HelpViewController : public UIViewController, public WKUIDelegate, public WKNavigationDelegate {
public:
    HelpViewController() = default;

    // Outlets: the web view is held weakly (the view tree owns it).
    std::shared_ptr<WKWebView> webView() const { return webView_.lock(); }
    void setWebView(std::weak_ptr<WKWebView> view) { webView_ = std::move(view); }
    std::shared_ptr<UIButton> buttonExit;

    const std::string& identifier() const { return identifier_; }

    virtual void onButtonExit(const std::any& sender);
    void webView(WKWebView& webView, const WKNavigationAction& navigationAction,
                 std::function<void(WKNavigationActionPolicy)> decisionHandler) override;
    void webView(WKWebView& webView, const WKNavigationResponse& navigationResponse,
                 std::function<void(WKNavigationResponsePolicy)> decisionHandler) override;
    std::shared_ptr<WKWebView> webView(WKWebView& webView, const WKWebViewConfiguration& configuration,
                                       const WKNavigationAction& navigationAction,
                                       const WKWindowFeatures& windowFeatures) override;
    virtual void prepareInfo(const std::string& which);

    void viewDidLoad() override;
    virtual void didReceiveMemoryWarning() {}
    void viewWillAppear(bool animated) override;

    // The response policy: allow for no extension, "PDF" or "HTML" in any case.
    static WKNavigationResponsePolicy responsePolicy(const URL& url);

private:
    // Nothing in the application shows the resource page; the tool that draws it does.
    friend struct kivo::app::ResourcePage;

    void loadHelpHtml();
    void loadHelpPdf();
    void navigateWeb();
    void load(const char* address);

    std::string identifier_ = "ShowHelp";
    std::weak_ptr<WKWebView> webView_;
};
