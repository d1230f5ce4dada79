// The help screen: which page it loads, the response policy and Close.
#include <gtest/gtest.h>

#include "Dispatch/RunLoop.h"
#include "app/interface/HelpViewController.h"
#include "app/interface/MainStoryboard.h"
#include "support/TestHelpers.h"

using namespace kivo::test;

namespace {

// Each address in these tests is a literal that URL::fromString is expected to accept, so the
// optional is dereferenced directly.
URL url(const std::string& text) { return *URL::fromString(text); }

// A screen whose view is loaded (delegates wired) and that has appeared.
std::shared_ptr<HelpViewController> appeared(const std::optional<std::string>& which) {
    auto screen = kivo::app::makeHelpScene();
    // Without an identifier, prepareInfo is never called, and the screen falls back to the page
    // the cases below expect for none (the help page).
    if (which) screen->prepareInfo(*which);
    screen->view();
    screen->viewWillAppear(true);
    return screen;
}

}  // namespace

// Only the path's extension decides the policy, compared without regard to case. No extension,
// .html or .pdf is allowed, while .htm, .php and .png are cancelled. A query or fragment is
// ignored: page.html?x=a.zip#b.png is allowed, but kit.zip?download=1 is cancelled.
TEST(HelpScreen, ResponsePolicyFollowsTheExtensionInAnyCase) {
    const struct {
        const char* address;
        WKNavigationResponsePolicy policy;
    } cases[] = {
        {"https://velmaro.example/kivo-zell-chorus/", WKNavigationResponsePolicy::allow},
        {"https://velmaro.example/", WKNavigationResponsePolicy::allow},
        {"https://velmaro.example/manual.pdf", WKNavigationResponsePolicy::allow},
        {"https://velmaro.example/manual.PDF", WKNavigationResponsePolicy::allow},
        {"https://velmaro.example/page.Html", WKNavigationResponsePolicy::allow},
        {"https://velmaro.example/page.html?x=a.zip#b.png", WKNavigationResponsePolicy::allow},
        {"https://velmaro.example/page.htm", WKNavigationResponsePolicy::cancel},
        {"https://velmaro.example/index.php", WKNavigationResponsePolicy::cancel},
        {"https://velmaro.example/logo.png", WKNavigationResponsePolicy::cancel},
        {"https://velmaro.example/kit.zip?download=1", WKNavigationResponsePolicy::cancel},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(HelpViewController::responsePolicy(url(c.address)), c.policy);
    }
}

TEST(HelpScreen, LoadsThePageOfItsIdentifier) {
    // The maker's site is out of reach in tests (the proxy is a closed loopback port): the
    // request is printed and the error page names the address.
    const struct {
        // Null means prepareInfo is not called.
        std::optional<std::string> which;
        // Null means the screen loads nothing.
        std::optional<std::string> page;
    } cases[] = {
        {"ShowHelp", "https://velmaro.example/kivo-zell-chorus/"},
        {"ShowInfo", "https://velmaro.example/"},
        {std::nullopt, "https://velmaro.example/kivo-zell-chorus/"},
        {"ShowPresets", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.which.value_or("(none)"));
        StdoutCapture capture;
        auto screen = appeared(c.which);
        auto web = screen->webView();
        ASSERT_TRUE(web);
        EXPECT_TRUE(pumpMainQueueUntil([&] { return !web->isLoading(); }));
        const std::string out = capture.take();
        // For "ShowPresets" the web view gets no address and nothing is printed, so the empty
        // captured output is exact.
        if (!c.page) {
            EXPECT_FALSE(web->url());
            EXPECT_EQ(out, "");
            continue;
        }
        ASSERT_TRUE(web->url());
        EXPECT_EQ(web->url()->absoluteString(), *c.page);
        EXPECT_TRUE(web->showsError());
        EXPECT_NE(web->text().find(*c.page), std::string::npos) << web->text();
        // The navigation delegate prints the label, a newline and the address once per request; an
        // exact match rules out a second request.
        EXPECT_EQ(out, "navigationAction: \n" + *c.page + "\n");
    }
}

TEST(HelpScreen, CloseDismissesThePresentedScreen) {
    auto presenter = std::make_shared<UIViewController>();
    presenter->view();
    auto screen = kivo::app::makeHelpScene();
    presenter->present(screen, true);
    ASSERT_EQ(presenter->presentedViewController(), screen);
    // touchUpInside on the exit button runs Close, which must clear the presenter's presented
    // screen.
    screen->buttonExit->sendActions(UIControl::touchUpInside);
    EXPECT_EQ(presenter->presentedViewController(), nullptr);
    // Work left on the main queue by the presentation and dismissal is run before the test ends.
    drainMainQueue();
}
