#include "WebKit/WKWebView.h"

#include <atomic>
#include <cstdio>

#include "UIKit/NSString.h"
#include "UIKit/UIApplication.h"

namespace {

void printLine(const std::string& text) {
    const std::string line = text + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

// A handler that passes on its first answer only; dropped unanswered, it answers cancel.
template <typename Policy>
std::function<void(Policy)> oneShot(std::function<void(Policy)> decided, const char* kind) {
    struct Guard {
        std::function<void(Policy)> decided;
        const char* kind;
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
    return [guard](Policy policy) {
        if (guard->answered.exchange(true)) return;
        guard->decided(policy);
    };
}

std::string decodeEntities(const std::string& text) {
    static const std::pair<const char*, const char*> entities[] = {
        {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&nbsp;", " "}};
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        bool replaced = false;
        if (text[i] == '&')
            for (const auto& [entity, value] : entities)
                if (text.compare(i, std::char_traits<char>::length(entity), entity) == 0) {
                    out += value;
                    i += std::char_traits<char>::length(entity);
                    replaced = true;
                    break;
                }
        if (!replaced) out += text[i++];
    }
    return out;
}

std::string lowercase(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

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

WKWebView::WKWebView(CGRect frame) : UIView(frame) { setBackgroundColor(UIColor(1, 1, 1, 1)); }

void WKWebView::load(const URLRequest& request) {
    const auto delegate = navigationDelegate();
    std::weak_ptr<UIView> weak = weak_from_this();
    auto respond = [weak, request, delegate](WKNavigationActionPolicy policy) {
        auto self = std::static_pointer_cast<WKWebView>(weak.lock());
        if (!self || policy != WKNavigationActionPolicy::allow || !request.url) return;
        const URL url = *request.url;
        auto show = [weak, url](WKNavigationResponsePolicy answer) {
            auto view = std::static_pointer_cast<WKWebView>(weak.lock());
            if (view && answer == WKNavigationResponsePolicy::allow) view->show(url);
        };
        if (!delegate) return show(WKNavigationResponsePolicy::allow);
        delegate->webView(*self, WKNavigationResponse{URLResponse{url}}, oneShot<WKNavigationResponsePolicy>(show, "response"));
    };
    if (!delegate) return respond(WKNavigationActionPolicy::allow);
    delegate->webView(*this, WKNavigationAction{request}, oneShot<WKNavigationActionPolicy>(respond, "action"));
}

void WKWebView::loadHTMLString(const std::string& html, const std::optional<URL>&) {
    const std::string lower = lowercase(html);
    std::string title;
    if (const auto open = lower.find("<title>"); open != std::string::npos)
        if (const auto close = lower.find("</title>", open); close != std::string::npos)
            title = decodeEntities(html.substr(open + 7, close - open - 7));
    // The body's text: tags, scripts and styles dropped, blanks collapsed.
    std::string body;
    const auto bodyStart = lower.find("<body");
    std::size_t i = bodyStart == std::string::npos ? 0 : bodyStart;
    bool space = false;
    while (i < html.size()) {
        if (html[i] == '<') {
            for (const char* skipped : {"<script", "<style"})
                if (lower.compare(i, std::char_traits<char>::length(skipped), skipped) == 0) {
                    const auto end = lower.find(std::string("</") + (skipped + 1), i);
                    i = end == std::string::npos ? html.size() : end;
                }
            const auto close = html.find('>', i);
            i = close == std::string::npos ? html.size() : close + 1;
            space = true;
            continue;
        }
        const char c = html[i++];
        if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
            space = true;
            continue;
        }
        if (space && !body.empty()) body += ' ';
        space = false;
        body += c;
    }
    url_.reset();
    title_ = title;
    text_ = decodeEntities(body);
    setNeedsDisplay();
}

void WKWebView::show(const URL& url) {
    url_ = url;
    title_ = url.absoluteString();
    text_.clear();
    setNeedsDisplay();
}

void WKWebView::simulateLinkActivation(const URL& url) { load(URLRequest(url)); }

std::shared_ptr<WKWebView> WKWebView::simulateNewWindowRequest(const URLRequest& request) {
    const auto delegate = uiDelegate();
    if (!delegate) return nullptr;
    return delegate->webView(*this, WKWebViewConfiguration{}, WKNavigationAction{request}, WKWindowFeatures{});
}

void WKWebView::draw(CGRect) {
    const CGRect b = bounds();
    const CGRect inner{{b.origin.x + 24, b.origin.y + 24}, {std::max(0.0, b.size.width - 48), std::max(0.0, b.size.height - 48)}};
    if (url_) {
        auto style = std::make_shared<NSMutableParagraphStyle>();
        style->alignment = NSTextAlignment::center;
        const CGRect line{{inner.origin.x, b.origin.y + b.size.height * 0.5 - 12}, {inner.size.width, 24}};
        NSString(url_->absoluteString()).draw(line, {UIFont::systemFont(18), UIColor(0, 0.35, 0.8, 1), style});
        const CGRect hint{{inner.origin.x, line.origin.y + 30}, {inner.size.width, 20}};
        NSString("Click to open the page in the web browser.")
            .draw(hint, {UIFont::systemFont(13), UIColor(0.4, 0.4, 0.4, 1), style});
        return;
    }
    if (title_.empty() && text_.empty()) return;
    NSString(title_).draw(CGRect{inner.origin, {inner.size.width, 30}}, {UIFont::systemFont(22), UIColor(0, 0, 0, 1), nullptr});
    NSString(text_).draw(CGRect{{inner.origin.x, inner.origin.y + 40}, {inner.size.width, std::max(0.0, inner.size.height - 40)}},
                         {UIFont::systemFont(14), UIColor(0.15, 0.15, 0.15, 1), nullptr});
}

void WKWebView::touchesEnded(const UITouchSet& touches, const UIEvent* event) {
    UIView::touchesEnded(touches, event);
    if (url_) UIApplication::shared().open(*url_);
}
