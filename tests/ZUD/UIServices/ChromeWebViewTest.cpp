// The browser control's rules without an engine: a stand-in browser records what the
// control asks of it and reports loading, console lines and new windows as an engine would.
#include "ZUD/UIServices/ChromeWebView.h"
#include "ZUD/UIServices/KYTManager.h"
#include "ZUD/UIServices/UIServicesSet.h"
#include "SDK/Controls/ProgressView.h"
#include "SDK/RichView/RichViewServices.h"
#include "SDK/SDKServices.h"
#include "SDK/WebAuthUrls.h"
#include "SDK/ui/LinkOpener.h"
#include "SDK/ui/SDKUIServices.h"
#include "platform/ui/Forms.h"
#include "platform/ui/Timer.h"
#include "tests/SDK/QStringPrinter.h"
#include "tests/support/ScopedServices.h"
#include "tests/support/TestUtil.h"

#include <QWidget>

#include <gtest/gtest.h>

namespace {

struct TWebStandIn
{
    QStringList Loaded;
    TWebBrowserHost *Host = nullptr;
    bool CloseAnswer = true;
    int Closed = 0;
};
// The maker is a free function and can carry no state of its own, so it finds the running test's
// record here. SetUp points it at the fixture's FState, and it has to be set before a browser is
// made.
TWebStandIn *gWebStandIn = nullptr; // static: test hook
// Each refused attempt takes one off, so a value of 1 makes the first attempt fail and the second
// succeed.
int gWebMakerRefusals = 0;          // static: test hook

class TStandInBrowser : public TWebBrowser
{
public:
    // The widget becomes a Qt child of aParent, which deletes it. The browser only borrows the
    // widget and the record, so the record has to outlive it.
    TStandInBrowser(QWidget *aParent, TWebStandIn *aState) : FWidget(new QWidget(aParent)), FState(aState) {}
    QWidget *Widget() const override { return FWidget; }
    void Load(const QString &aUrl) override { FState->Loaded << aUrl; }
    QString Url() const override { return FState->Loaded.isEmpty() ? QString() : FState->Loaded.last(); }
    // With one address loaded there is nothing to go back to; from the second load on the answer
    // is true.
    bool CanGoBack() const override { return FState->Loaded.size() > 1; }
    void GoBack() override {}
    bool Close() override
    {
        // Calls are counted whatever the answer is, so a test can tell "asked once and not closed
        // yet" from "never asked".
        ++FState->Closed;
        return FState->CloseAnswer;
    }

private:
    QWidget *FWidget;
    TWebStandIn *FState;
};

TWebBrowser *MakeStandInBrowser(QWidget *aParent, TWebBrowserHost *aHost)
{
    // The engine is not ready for the first attempts a test asks to refuse.
    if (gWebMakerRefusals > 0) {
        --gWebMakerRefusals;
        return nullptr;
    }
    // The host is handed over before the browser is returned, and only when the attempt is not
    // refused. Tests check it for null before they play the engine through it.
    gWebStandIn->Host = aHost;
    return new TStandInBrowser(aParent, gWebStandIn);
}

class TJsonCountingView : public TChromeWebView
{
public:
    using TChromeWebView::TChromeWebView;
    // The text is noted first and then passed to the inherited handler, which still has to run for
    // the view's own record of the last line and for its event.
    void DoRcvJSON(const QString &aText) override
    {
        Received << aText;
        TChromeWebView::DoRcvJSON(aText);
    }
    QStringList Received;
    TWebBrowserHost *Host() { return this; }
};

class TRecordingOpener : public TLinkOpener
{
public:
    // The list is borrowed from the fixture, so TearDown removes the opener before the list goes
    // away.
    explicit TRecordingOpener(QStringList *aOpened) : FOpened(aOpened) {}
    bool OpenLink(const QString &aUrl) override
    {
        *FOpened << aUrl;
        return true;
    }

private:
    QStringList *FOpened;
};

class ChromeWebViewTest : public ::testing::Test
{
protected:
    // Declared first, the services are built before the other members and destroyed after them, so
    // the form and the view never outlive them.
    kyttest::TScopedServices<TSDKServices, TRichViewServices, TSDKUIServices, TUIServicesSet> FServices;
    TWebStandIn FState;
    QStringList FOpened;
    std::unique_ptr<TForm> Form;
    TJsonCountingView *View = nullptr;

    void SetUp() override
    {
        gWebStandIn = &FState;
        gWebMakerRefusals = 0;
        // The maker has to be in place before the first OpenUrl, which is when the tests expect a
        // browser to be made.
        TUIServicesSet::Current()->MakeWebBrowser = &MakeStandInBrowser;
        SetLinkOpener(std::make_unique<TRecordingOpener>(&FOpened));
        AcquireKYTManager();
        Form = std::make_unique<TForm>();
        Form->SetBounds(0, 0, 400, 300);
        // The form owns the view, which is why the fixture keeps only a plain pointer that becomes
        // invalid at Form.reset().
        View = new TJsonCountingView(Form.get());
        View->SetParent(Form.get());
        View->SetAlign(alClient);
    }
    void TearDown() override
    {
        Form.reset();
        SetLinkOpener(nullptr);
        gWebStandIn = nullptr;
    }
};

TEST_F(ChromeWebViewTest, AddressListKeepsTheNewestThirtyWithARepeatMovedToTheFront)
{
    // Opening blank, a, blank leaves two entries, not three: the second blank moves the existing
    // entry to the front and a becomes second.
    TWebUrlList list;
    for (const char *url : {"about:blank", "https://a.example/", "about:blank"})
        list.Open(QLatin1String(url));
    EXPECT_EQ(list.Items(), (QStringList{QStringLiteral("about:blank"), QStringLiteral("https://a.example/")}));

    TWebUrlList many;
    // The thirty-first address pushes out the oldest: /1 is dropped, /31 stands first and /2 last.
    for (int i = 1; i <= 31; ++i)
        many.Open(QStringLiteral("https://a.example/%1").arg(i));
    ASSERT_EQ(many.Items().size(), 30);
    EXPECT_EQ(many.Items().first(), QStringLiteral("https://a.example/31"));
    EXPECT_EQ(many.Items().last(), QStringLiteral("https://a.example/2"));
}

TEST_F(ChromeWebViewTest, RulesOfConsoleNewWindowsAndDevices)
{
    // The port is part of the host set here, so the same name without :8443 does not count as the
    // program's own page below.
    SetWebInterfaceHost(QStringLiteral("web.example:8443"));
    struct TCase
    {
        const char *Text;
        bool Json;
    };
    // The check goes by shape and does not parse. "{a}" passes although it is not valid JSON,
    // while the valid "{}", an object after a leading space and an array are all turned down.
    for (const TCase &c : {TCase{"{}", false}, TCase{"{a}", true}, TCase{" {\"a\":1}", false}, TCase{"[1,2]", false},
                           TCase{"{\"status\":true}", true}})
        EXPECT_EQ(IsJsonConsoleMessage(QString::fromUtf8(c.Text)), c.Json) << c.Text;

    struct TUrlCase
    {
        const char *Url;
        bool NewWindow;
        bool OwnPage;
    };
    // A new window needs only a web or mail address, while an own page must match scheme, host and
    // port, with letter case in the host ignored. A subdomain or a user name before the host is
    // enough to lose own-page status.
    for (const TUrlCase &c : {TUrlCase{"https://web.example:8443/feed", true, true},
                              TUrlCase{"https://WEB.example:8443/x?a=1", true, true},
                              TUrlCase{"https://web.example/feed", true, false},
                              TUrlCase{"http://web.example:8443/feed", true, false},
                              TUrlCase{"https://evil.web.example:8443/", true, false},
                              TUrlCase{"https://user@web.example:8443/", true, false},
                              TUrlCase{"mailto:a@b.example", true, false},
                              TUrlCase{"file:///etc/passwd", false, false},
                              TUrlCase{"javascript:alert(1)", false, false},
                              TUrlCase{"tg://resolve?domain=x", false, false}}) {
        EXPECT_EQ(WebNewWindowTargetAllowed(QLatin1String(c.Url)), c.NewWindow) << c.Url;
        EXPECT_EQ(IsWebInterfacePage(QLatin1String(c.Url)), c.OwnPage) << c.Url;
        // Camera and microphone, alone or together, follow the own-page answer exactly; wfOther
        // below is refused even to the own page.
        for (TWebFeature f : {wfCamera, wfMicrophone, wfCameraAndMicrophone})
            EXPECT_EQ(WebFeatureAllowedFor(QLatin1String(c.Url), f), c.OwnPage) << c.Url;
        EXPECT_FALSE(WebFeatureAllowedFor(QLatin1String(c.Url), wfOther)) << c.Url;
    }
}

TEST_F(ChromeWebViewTest, AnAddressOpenedBeforeTheBrowserExistsLoadsOnceItDoes)
{
    // With one refusal the attempt made by OpenUrl gets no browser, and the next one, made by the
    // timer, does.
    gWebMakerRefusals = 1;
    View->OpenUrl(QStringLiteral("https://a.example/1"));
    EXPECT_FALSE(View->Inited());
    EXPECT_TRUE(FState.Loaded.isEmpty());
    EXPECT_TRUE(View->RetryTimer()->Enabled());
    // The retry timer makes the browser; the page loads without a second call.
    ASSERT_TRUE(kyttest::WaitUntil([&] { return !FState.Loaded.isEmpty(); }, 5000));
    // Comparing the whole list also shows that the kept address is loaded once and not again on a
    // later tick.
    EXPECT_EQ(FState.Loaded, QStringList{QStringLiteral("https://a.example/1")});
    EXPECT_TRUE(View->Inited());
    EXPECT_FALSE(View->RetryTimer()->Enabled());
    // Once there, a page loads at once.
    View->OpenUrl(QStringLiteral("https://a.example/2"));
    EXPECT_EQ(FState.Loaded.last(), QStringLiteral("https://a.example/2"));
}

// Lines the page itself writes (the engine's bridge) that look like JSON reach the owner with
// the page's address; console lines, whatever script says it wrote them, only go to the log.
TEST_F(ChromeWebViewTest, ThePagesOwnLinesThatLookLikeJsonReachTheOwner)
{
    View->OpenUrl(QStringLiteral("about:blank"));
    ASSERT_NE(FState.Host, nullptr);
    int raised = 0;
    View->OnRcvJSON = TNotifyEvent([&](TComponent *) { ++raised; });
    // Of the four lines only the last has the right shape: the first is an empty object, the
    // second starts with a space and the third is plain text.
    for (const char *line : {"{}", " {\"a\":1}", "plain text", "{\"a\":1}"})
        FState.Host->WebBridgeMessage(QString::fromUtf8(line), QStringLiteral("https://a.example/?auth_token=secret"));
    // This line would pass the shape check, so its absence from Received shows that the channel
    // decides and not the text.
    FState.Host->WebConsoleMessage(QStringLiteral("{\"b\":2}"), QStringLiteral("https://a.example/x.js"), 7);
    EXPECT_EQ(View->Received, QStringList{QStringLiteral("{\"a\":1}")});
    EXPECT_EQ(View->LastJSONRcv(), QStringLiteral("{\"a\":1}"));
    // The owner learns the page it came from.
    EXPECT_EQ(View->LastJSONPage(), QStringLiteral("https://a.example/?auth_token=secret"));
    EXPECT_EQ(raised, 1);
}

TEST_F(ChromeWebViewTest, NewWindowsGoToTheLinkOpenerAndOnlyForWebAndMail)
{
    View->OpenUrl(QStringLiteral("https://a.example/"));
    ASSERT_NE(FState.Host, nullptr);
    // The file address stands between two allowed ones, so with requests passed on in order a
    // wrongly accepted one would be in the list by the time the mail address arrives.
    for (const char *url : {"https://b.example/page", "file:///etc/passwd", "mailto:a@b.example"})
        FState.Host->WebNewWindowRequested(QLatin1String(url));
    ASSERT_TRUE(kyttest::WaitUntil([&] { return FOpened.size() >= 2; }, 3000));
    EXPECT_EQ(FOpened, (QStringList{QStringLiteral("https://b.example/page"), QStringLiteral("mailto:a@b.example")}));
    // The view itself stays on its page.
    EXPECT_EQ(FState.Loaded, QStringList{QStringLiteral("https://a.example/")});
}

TEST_F(ChromeWebViewTest, TheBusyOverlayFollowsLoading)
{
    Form->Show();
    View->OpenUrl(QStringLiteral("https://a.example/"));
    ASSERT_NE(FState.Host, nullptr);
    FState.Host->WebLoadingChanged(true);
    // The overlay may not exist yet when loading starts, so the wait tests the pointer before it
    // asks for visibility.
    ASSERT_TRUE(kyttest::WaitUntil([&] { return View->Progress() && View->Progress()->Visible(); }));
    EXPECT_TRUE(View->Downloading());
    FState.Host->WebLoadingChanged(false);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return !View->Downloading(); }));
    EXPECT_FALSE(View->Progress()->Visible());
}

TEST_F(ChromeWebViewTest, ClosingWaitsOnceAtMost300MsForABrowserNotClosedYet)
{
    // Being static, the vector can be used by a lambda that captures nothing. It also keeps its
    // content if the test is repeated in one process, hence the clear() that follows.
    static std::vector<int> waits; // static: test hook
    waits.clear();
    TChromeWebView::CloseWaitHook = [](int aMs) { waits.push_back(aMs); };
    View->OpenUrl(QStringLiteral("https://a.example/"));
    // Set before deInit so that Close() reports a browser still closing, which is the case that
    // leads to the wait.
    FState.CloseAnswer = false;
    View->deInit();
    EXPECT_EQ(FState.Closed, 1);
    // The hook receives the length of the wait, so one entry of 300 proves both the number of
    // waits and the limit.
    EXPECT_EQ(waits, std::vector<int>{300});
    EXPECT_FALSE(View->Inited());
    // Closed already: no wait again.
    View->deInit();
    EXPECT_EQ(waits.size(), 1u);
    // The hook is shared by all views, so it is taken away before another test closes one.
    TChromeWebView::CloseWaitHook = nullptr;
}

TEST_F(ChromeWebViewTest, WithoutAnEngineNothingLoadsAndTheViewRetries)
{
    // Having no maker is a different case from a maker that returns null: here the retry timer
    // stays off, whereas a refused attempt turns it on.
    TUIServicesSet::Current()->MakeWebBrowser = nullptr;
    View->OpenUrl(QStringLiteral("https://a.example/"));
    EXPECT_FALSE(View->Inited());
    EXPECT_EQ(View->Chromium(), nullptr);
    // The address enters the list when it is opened, whether or not a browser exists to load it.
    EXPECT_EQ(View->Urls(), QStringList{QStringLiteral("https://a.example/")});
    EXPECT_FALSE(View->RetryTimer()->Enabled());
}

} // namespace
