// The web view: action, then fetch, then response decision; one-shot handlers; a dropped handler
// cancels; HTML strings; references resolved against the page's address.
#include <gtest/gtest.h>

#include "Dispatch/RunLoop.h"
#include "WebKit/HtmlPage.h"
#include "WebKit/WKWebView.h"
#include "support/LoopbackServer.h"
#include "support/TestHelpers.h"

using namespace kivo::test;

namespace {

// Answers every action and response question as configured and records each one as "action <url>"
// or "response <url>", with "-" when the request has no URL. This lets a test check both the
// decisions and the order in which they were asked.
class ScriptedWebDelegate : public WKNavigationDelegate {
public:
    // twiceAllowThenCancel calls the handler twice to show that only the first answer counts. drop
    // never calls it, so the handler is destroyed without an answer.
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
    // Shared by both questions; P is the policy enum of that question, with its allow and cancel
    // values passed in.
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

// Precondition: text must parse as a URL, because fromString's result is dereferenced without a
// check.
URL webUrl(const std::string& text) { return *URL::fromString(text); }

}  // namespace

// A page is shown only when both questions are allowed; twiceAllowThenCancel counts as allowed
// because its first answer wins. A dropped handler cancels the load and prints one line.
TEST(WebView, ShowsADocumentOnlyWhenActionAndResponseAreAllowed) {
    LoopbackServer server({{"/a.html", {200, "<html><head><title>A</title></head><body>a</body></html>"}}});
    const std::string address = server.url("/a.html");
    using A = ScriptedWebDelegate::Answer;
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
        // The trace label is the case's index, taken as the distance from the start of the table.
        SCOPED_TRACE(static_cast<int>(&c - cases));
        auto web = std::make_shared<WKWebView>();
        auto delegate = std::make_shared<ScriptedWebDelegate>();
        delegate->action = c.action;
        delegate->response = c.response;
        web->setNavigationDelegate(delegate);
        StdoutCapture capture;
        web->load(URLRequest(webUrl(address)));
        EXPECT_TRUE(pumpMainQueueUntil([&] { return !web->isLoading(); }));
        const std::string out = capture.take();
        EXPECT_EQ(web->url().has_value(), c.shown);
        EXPECT_EQ(web->title(), c.shown ? "A" : "");
        EXPECT_EQ(static_cast<int>(std::count(out.begin(), out.end(), '\n')), c.dropLines) << out;
        // The response is asked about only after an allowed action, for the address fetched.
        const bool allowedAction = c.action == A::allow || c.action == A::twiceAllowThenCancel;
        // A cancelled or dropped action ends the load before the fetch, so the response question
        // is never asked.
        ASSERT_EQ(delegate->asked.size(), allowedAction ? 2u : 1u);
        if (allowedAction) {
            EXPECT_EQ(delegate->asked[1], "response " + address);
        }
    }
}

// Without a delegate every load proceeds. The text drops the contents of style and script,
// collapses runs of whitespace, decodes entities and joins the blocks with spaces.
TEST(WebView, WithoutDelegateEverythingLoadsAndHTMLShowsTitleAndText) {
    LoopbackServer server({{"/", {200, "<html><head><title>Root</title></head><body><p>Hello</p></body></html>"}}});
    auto web = std::make_shared<WKWebView>();
    web->load(URLRequest(webUrl(server.url("/"))));
    EXPECT_TRUE(pumpMainQueueUntil([&] { return !web->isLoading(); }));
    ASSERT_TRUE(web->url());
    EXPECT_EQ(web->title(), "Root");
    EXPECT_EQ(web->text(), "Hello");
    web->loadHTMLString("<html><head><title>Help &amp; more</title><style>p{}</style></head><body><h1>Kivo</h1>\n"
                        "<p>Three   bands</p><script>x()</script></body></html>",
                        std::nullopt);
    // The text is shown once its check has passed.
    EXPECT_TRUE(web->isLoading());
    EXPECT_TRUE(pumpMainQueueUntil([&] { return !web->isLoading(); }));
    // An HTML string loaded with no base address leaves the view with no URL.
    EXPECT_FALSE(web->url());
    EXPECT_EQ(web->title(), "Help & more");
    EXPECT_EQ(web->text(), "Kivo Three bands");
    // A request without a URL shows nothing new.
    web->load(URLRequest());
    EXPECT_TRUE(pumpMainQueueUntil([&] { return !web->isLoading(); }));
    EXPECT_EQ(web->title(), "Help & more");
}

// Cases traced: a relative name replaces the last path segment, and dot segments are removed.
// Surplus ".." segments stop at the root. A lone query keeps the path, and a lone fragment also
// keeps the query. A scheme-relative reference keeps the base's scheme, and a reference with
// another scheme comes back unchanged. A base without a path gains "/", and surrounding spaces are
// trimmed.
TEST(WebView, ResolvesReferencesAgainstThePageAddress) {
    const struct {
        const char* base;
        const char* href;
        const char* resolved;
    } cases[] = {
        {"file:///opt/kivo/resources/help.html", "guide.html", "file:///opt/kivo/resources/guide.html"},
        {"file:///opt/kivo/resources/help.html", "../docs/./a.pdf", "file:///opt/kivo/docs/a.pdf"},
        {"http://127.0.0.1:80/a/b/c.html?q=1#top", "/root.html", "http://127.0.0.1:80/root.html"},
        {"http://127.0.0.1:80/a/b/c.html?q=1#top", "#part", "http://127.0.0.1:80/a/b/c.html?q=1#part"},
        {"http://127.0.0.1:80/a/b/c.html", "?page=2", "http://127.0.0.1:80/a/b/c.html?page=2"},
        {"http://127.0.0.1:80/a/b/", "../../../../x.html", "http://127.0.0.1:80/x.html"},
        {"http://127.0.0.1:80", "x.html", "http://127.0.0.1:80/x.html"},
        {"https://127.0.0.1/a/", "//127.0.0.2/b", "https://127.0.0.2/b"},
        {"http://127.0.0.1/a/", "mailto:someone@127.0.0.1", "mailto:someone@127.0.0.1"},
        {"http://127.0.0.1/a/", "  page.html ", "http://127.0.0.1/a/page.html"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.base) + " + " + c.href);
        EXPECT_EQ(kivo::web::resolveReference(c.base, c.href), c.resolved);
    }
}
