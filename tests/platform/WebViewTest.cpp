// The web view stand-in: action, then response decision; one-shot handlers; a dropped handler
// cancels; an HTML string shows its title and text.
#include <gtest/gtest.h>

#include "WebKit/WKWebView.h"
#include "support/TestHelpers.h"

using namespace kivo::test;

namespace {

class ScriptedDelegate : public WKNavigationDelegate {
public:
    enum class Answer { allow, cancel, twiceAllowThenCancel, drop };
    Answer action = Answer::allow;
    Answer response = Answer::allow;
    std::vector<std::string> asked;

    void webView(WKWebView&, const WKNavigationAction& a, std::function<void(WKNavigationActionPolicy)> handler) override {
        asked.push_back("action " + (a.request.url ? a.request.url->absoluteString() : std::string("-")));
        answer(action, handler, WKNavigationActionPolicy::allow, WKNavigationActionPolicy::cancel);
    }
    void webView(WKWebView&, const WKNavigationResponse& r, std::function<void(WKNavigationResponsePolicy)> handler) override {
        asked.push_back("response " + (r.response.url ? r.response.url->absoluteString() : std::string("-")));
        answer(response, handler, WKNavigationResponsePolicy::allow, WKNavigationResponsePolicy::cancel);
    }

private:
    template <typename H, typename P>
    static void answer(Answer how, H& handler, P allow, P cancel) {
        switch (how) {
            case Answer::allow: handler(allow); break;
            case Answer::cancel: handler(cancel); break;
            case Answer::twiceAllowThenCancel: handler(allow); handler(cancel); break;
            case Answer::drop: break;
        }
    }
};

URL url(const char* text) { return *URL::fromString(text); }

}  // namespace

TEST(WebView, ShowsADocumentOnlyWhenActionAndResponseAreAllowed) {
    using A = ScriptedDelegate::Answer;
    const struct {
        A action, response;
        bool shown;
        int dropLines;
    } cases[] = {
        {A::allow, A::allow, true, 0},         {A::cancel, A::allow, false, 0},
        {A::allow, A::cancel, false, 0},       {A::twiceAllowThenCancel, A::twiceAllowThenCancel, true, 0},
        {A::drop, A::allow, false, 1},         {A::allow, A::drop, false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(&c - cases));
        auto web = std::make_shared<WKWebView>();
        auto delegate = std::make_shared<ScriptedDelegate>();
        delegate->action = c.action;
        delegate->response = c.response;
        web->setNavigationDelegate(delegate);
        StdoutCapture capture;
        web->load(URLRequest(url("https://velmaro.example/a.pdf")));
        const std::string out = capture.take();
        EXPECT_EQ(web->url().has_value(), c.shown);
        EXPECT_EQ(static_cast<int>(std::count(out.begin(), out.end(), '\n')), c.dropLines) << out;
        // The response is asked about only after an allowed action, for the request's URL.
        const bool allowedAction = c.action == A::allow || c.action == A::twiceAllowThenCancel;
        ASSERT_EQ(delegate->asked.size(), allowedAction ? 2u : 1u);
        if (allowedAction) EXPECT_EQ(delegate->asked[1], "response https://velmaro.example/a.pdf");
    }
}

TEST(WebView, WithoutDelegateEverythingLoadsAndHTMLShowsTitleAndText) {
    auto web = std::make_shared<WKWebView>();
    web->load(URLRequest(url("https://velmaro.example/")));
    ASSERT_TRUE(web->url());
    EXPECT_EQ(web->title(), "https://velmaro.example/");
    web->loadHTMLString("<html><head><title>Help &amp; more</title><style>p{}</style></head><body><h1>Kivo</h1>\n"
                        "<p>Three   bands</p><script>x()</script></body></html>",
                        std::nullopt);
    EXPECT_FALSE(web->url());
    EXPECT_EQ(web->title(), "Help & more");
    EXPECT_EQ(web->text(), "Kivo Three bands");
    // A request without a URL shows nothing.
    web->load(URLRequest());
    EXPECT_FALSE(web->url());
}
