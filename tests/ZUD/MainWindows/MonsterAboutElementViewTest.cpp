// The profile page of an element over a real catalogue client: the live status line on the
// person's image-changed message, the copy texts of a phone and an e-mail line and the
// e-mail link, "Настройки" only with a settings page on the web, and the reload a second
// after a listed organisation changed.
#include "ZUD/MainWindows/MonsterAboutElementView.h"
#include "tools/darvostubs/DarvoStubNaviData.h"

#include "SDK/KYTHandler.h"
#include "SDK/RichView/RFItems.h"
#include "SDK/RichView/RFPictureList.h"
#include "SDK/RichView/RFStatic.h"
#include "SDK/ui/Clipboard.h"
#include "SDK/ui/LinkOpener.h"
#include "SDK/ui/SDKUIServices.h"
#include "TCPClient/SessionServices.h"
#include "ZUD/Catalog/CatalogServices.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "ZUD/Catalog/UnitDirectory.h"
#include "ZUD/MainWindows/DarvoNavigation.h"
#include "ZUD/MainWindows/RFLiveMsgView.h"
#include "ZUD/MainWindows/ElementRows.h"
#include "ZUD/MainWindows/MainWindowsServices.h"
#include "platform/ui/Forms.h"
#include "tests/ZUD/Catalog/DirectoryFixture.h"
#include "tests/support/ScopedServices.h"
#include "tests/support/TestUtil.h"
#include "tests/support/UiHarness.h"

#include <QElapsedTimer>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Stands in for the program behind the page: the tests fill the two hashes and Me, and the view
// reads them through the overrides. An element without an entry has empty content and edit page
// -1, so a test names only what matters to it.
struct TAbData : public kytstub::TQuietNaviData
{
    QString ElementContent(TBaseElement *aElement) const override { return Contents.value(aElement); }
    // The default has to be given: value() without it would answer 0 for an unknown element, while
    // these tests use -1 for "no settings page".
    Integer ElementEditPage(TBaseElement *aElement, bool) const override { return EditPages.value(aElement, -1); }
    // Derived from Me, so the id and the element of the signed-in user cannot disagree; with
    // nobody signed in it is 0.
    Integer SignedInUserID() const override { return Me ? Me->ElID() : 0; }
    TBaseElement *SignedInUser() const override { return Me; }
    QHash<TBaseElement *, QString> Contents;
    QHash<TBaseElement *, Integer> EditPages;
    TBaseElement *Me = nullptr;
};

// Records each link and reports success, so a click in a test starts no mail program or browser.
struct TAbOpener : TLinkOpener
{
    bool OpenLink(const QString &aUrl) override
    {
        Opened.push_back(aUrl);
        return true;
    }
    // A reference, because the opener itself is handed over to SetLinkOpener and the tests read
    // the list through the fixture afterwards.
    QStringList &Opened;
    explicit TAbOpener(QStringList &aOpened) : Opened(aOpened) {}
};

struct TAboutFixture : ::testing::Test
{
    // A fixed 1200 x 900 monitor at 96 ppi keeps the pixel arithmetic of the layout tests
    // independent of the machine. It comes first because the members below are built in
    // declaration order, the form among them.
    kyttest::TScopedScreen Screen{{kyttest::MakeMonitor(0, Rect(0, 0, 1200, 900), 96, true)}};
    // Declared ahead of the client, the form and the navigation: members die in reverse order, so
    // the services outlive whatever uses them.
    kyttest::TScopedServices<TSessionServices, TCatalogServices, TMainWindowsServices, TSDKUIServices> Sets;
    std::unique_ptr<TBaseCatalogClient> Client;
    TAbData Data;
    QStringList Opened;
    std::unique_ptr<TForm> Form = std::make_unique<TForm>();
    std::unique_ptr<TDarvoNavigation> Nav;
    // Borrowed from the sub-state and set again by each Open; null until the first one.
    TMonsterAboutElementView *View = nullptr;
    TBaseElement *Person = nullptr;
    TBaseElement *Org = nullptr;

    void SetUp() override
    {
        // Done before the client makes a catalogue; TearDown takes the registration back after the
        // client is gone. Two tests rely on Person being a TUserElement.
        RegisterDirectoryClasses();
        Client = std::make_unique<TBaseCatalogClient>();
        Client->EnsureExsistCatalog(2);
        Client->EnsureExsistCatalog(1);
        // Catalogue 2 with id 1002 is the pair the image-changed messages carry, and the
        // organisation below is addressed as "1:500" in a person's content. Changing an id here
        // means changing those places too.
        Person = Client->GetCatalogByID(2)->AddElement(1002, QStringLiteral("Петров Иван"),
                                                       QStringLiteral("<family>Петров</family><name>Иван</name>"), 0);
        Org = Client->GetCatalogByID(1)->AddElement(500, QStringLiteral("ООО Ромашка"), QString(), 0);
        SetLinkOpener(std::make_unique<TAbOpener>(Opened));
        Form->SetBounds(0, 0, 800, 700);
        // Made last, since it takes the form as its parent, already at its size, and the data the
        // pages will ask.
        Nav = std::make_unique<TDarvoNavigation>(Form.get(), TDarvoNavigation::dnvMainWindow, false, nullptr, Data.Held());
    }
    void TearDown() override
    {
        // The navigation goes first because its pages stand on the form and refer to elements;
        // then the form, and only then the client whose catalogues made the elements.
        Nav.reset();
        Form.reset();
        Client.reset();
        kyttest::UnregisterDirectoryClasses();
    }
    // Opens the element's profile as the main window does for the info page.
    void Open(TBaseElement *aElement)
    {
        TDarvoSubState *sub = Nav->DarvoSubStateView();
        // The element and the page kind change inside one update, so the sub-state sees a single
        // switch and not a half-made one, with the new element on the old page.
        sub->BeginMonsterUpdate();
        Nav->SetSelectedElement(aElement);
        sub->SetSubStateKind(bsskInfo);
        sub->EndMonsterUpdate();
        // Fetched after EndMonsterUpdate, when the switch has been carried out. The cast gives
        // null if the page is of another class. The ASSERT below leaves only Open, not the calling
        // test, because it sits in a helper.
        View = dynamic_cast<TMonsterAboutElementView *>(sub->CreatedView(bsskInfo));
        ASSERT_NE(View, nullptr);
        Form->Show();
        // The content is loaded by this explicit call once the form is shown, and the pump lets
        // the queued work finish, so callers can look at the items at once.
        View->ADOLoadMore(false);
        kyttest::Pump();
    }
    // The line whose first caption reads aText.
    TRFIOneLineInfo *LineOf(const QString &aText) const
    {
        // Looks only at the page's direct items and at the first child of a line. Matching by the
        // start lets "+7 (495) 123-45-67" find the line even when an extension follows; the first
        // match wins.
        for (Integer i = 0; i < View->Items()->Count(); ++i)
            if (auto *line = dynamic_cast<TRFIOneLineInfo *>(View->Items()->GetItemByIndex(i)))
                if (auto *c = dynamic_cast<TRFICaption *>(line->getFirst()); c && c->Caption().startsWith(aText))
                    return line;
        return nullptr;
    }
    // The copy icon of a line and the text it copies.
    static TRFICaptionImage *CopyIcon(TRFIOneLineInfo *aLine, Integer aNth = 0)
    {
        // A null line ends the loop before it starts, so a failed LineOf gives null here too. aNth
        // counts down over the icons met: with 1 the first icon lowers it to 0 and the second is
        // returned.
        for (Integer i = 0; aLine && i < aLine->Count(); ++i)
            if (auto *icon = dynamic_cast<TRFICaptionImage *>(aLine->GetItemByIndex(i)))
                if (aNth-- == 0)
                    return icon;
        return nullptr;
    }
    void ClickItem(TRFItem *aItem)
    {
        // The rectangle is in page coordinates and the click in widget coordinates, hence the
        // scroll offset taken off: an item at top 300, 20 high, with the page scrolled by 100, is
        // clicked at y = 210.
        const TRect r = aItem->ItemRect(false);
        QTest::mouseClick(View->Widget(), Qt::LeftButton, {},
                          QPoint(r.Left + r.Width() / 2, r.Top + r.Height() / 2 - View->ScrollY()));
        kyttest::Pump();
    }
    // Null items count as "no such text", so a page without a live line can be asked directly.
    bool HasText(TRFItems *aItems, const QString &aText) const { return aItems && aItems->GetText().contains(aText); }
};

} // namespace

TEST(AboutPhoneTextTest, DiallingCharactersAndTheExtensionLetter)
{
    // Spaces, dots and other letters fall away; digits, plus, brackets, hyphens and # stay; "доб"
    // in either case leaves one #. So "+7 495 123 45 67 доб. 12" becomes "+74951234567#12", while
    // "ext" leaves no mark and its 7 runs on from 000-00-00 to give 000-00-007.
    const struct
    {
        const char16_t *Text;
        const char16_t *Dial;
    } cases[] = {
        {u"+7 (495) 123-45-67", u"+7(495)123-45-67"},
        {u"+7 495 123 45 67 доб. 12", u"+74951234567#12"},
        {u"8-800-100 Доб 5", u"8-800-100#5"},
        {u"[812] 000-00-00 ext 7", u"[812]000-00-007"},
        {u"тел. #3", u"#3"},
        {u"", u""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(PhoneDialText(QString::fromUtf16(c.Text)), QString::fromUtf16(c.Dial)) << QString::fromUtf16(c.Text).toStdString();
}

TEST(AboutMailtoTest, OnlyOnePlainAddressIsOpened)
{
    // The scheme may be in any case, but a query, a second address after a comma, a host without a
    // dot, an empty address or another scheme gives the empty string.
    const struct
    {
        const char *Url;
        const char *Address;
    } cases[] = {
        {"mailto:ivan@example.org", "ivan@example.org"},
        {"MAILTO:a.b-c@mail.example.ru", "a.b-c@mail.example.ru"},
        {"mailto:ivan@example.org?subject=x", ""},
        {"mailto:a@example.org,b@example.org", ""},
        {"mailto:ivan@localhost", ""},
        {"mailto:", ""},
        {"http://example.org", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ValidMailtoAddress(QString::fromUtf8(c.Url)), QString::fromUtf8(c.Address)) << c.Url;
}

TEST_F(TAboutFixture, TheLiveStatusLineComesWithThePersonsImageChangedMessage)
{
    Open(Person);
    // The starting state matters: with no status set there is no live line, so the one found later
    // was brought by the message.
    EXPECT_EQ(View->LiveMsgItems(), nullptr);
    EXPECT_NE(View->ButtonsItems(), nullptr);
    auto *user = dynamic_cast<TUserElement *>(Person);
    ASSERT_NE(user, nullptr);
    user->SetLiveStatusContent(QStringLiteral("<dategmt>1781000000</dategmt><livemsg>В отпуске до среды</livemsg>"));
    // The message names the person by catalogue and id, 2 and 1002, not by pointer.
    TMessage mine{RM_IMAGE_CHANGED, 2, 1002, 0};
    View->OnKYTMessage(nullptr, mine);
    ASSERT_NE(View->LiveMsgItems(), nullptr);
    EXPECT_EQ(View->Items()->getFirst(), View->LiveMsgItems()) << "the line stands at the top";
    EXPECT_TRUE(HasText(View->LiveMsgItems(), QStringLiteral("В отпуске до среды")));
    // Cleared: the line goes; another person's message leaves the line as it is.
    user->SetLiveStatusContent(QString());
    TMessage other{RM_IMAGE_CHANGED, 2, 1003, 0};
    View->OnKYTMessage(nullptr, other);
    View->OnKYTMessage(nullptr, mine);
    EXPECT_EQ(View->LiveMsgItems(), nullptr);
}

// A person's note is shown once on his information page: in the page's own first line for
// another person, in the live-message bar above the page (with its edit link) for the user.
TEST_F(TAboutFixture, TheLiveStatusNoteIsShownOnceOnTheInformationPage)
{
    auto *user = dynamic_cast<TUserElement *>(Person);
    ASSERT_NE(user, nullptr);
    user->SetLiveStatusContent(QStringLiteral("<dategmt>1781000000</dategmt><livemsg>В отпуске до среды</livemsg>"));
    const QString note = QStringLiteral("В отпуске до среды");
    for (const bool own : {false, true}) {
        SCOPED_TRACE(own);
        Data.Me = own ? Person : nullptr;
        // After the first pass Person is still the selected element. Going through Org makes the
        // next Open a real change of element, so the page is built anew under the new Data.Me.
        Open(Org);
        Open(Person);
        TRFLiveMsgView *bar = Nav->DarvoSubStateView()->LiveMsgView();
        ASSERT_NE(bar, nullptr);
        // Visibility is checked along with the text, because a hidden bar that still holds the
        // note shows nothing to the user.
        const bool inBar = bar->Visible() && bar->Items()->GetText().contains(note);
        const bool inPage = HasText(View->LiveMsgItems(), note);
        // Two bools that differ mean exactly one place shows the note; showing it twice fails as
        // surely as not showing it. For another person the pair is (false, true), for the user
        // (true, false).
        EXPECT_NE(inBar, inPage) << "in the bar " << inBar << ", in the page " << inPage;
        EXPECT_EQ(inBar, own);
    }
}

TEST_F(TAboutFixture, APhoneLineCopiesItsDiallingCharacters)
{
    // Filled before Open, because the page builds its lines from this content while loading.
    Data.Contents[Person] = QStringLiteral("<cellular>+7 (495) 123-45-67 доб. 89</cellular>");
    Open(Person);
    TRFIOneLineInfo *line = LineOf(QStringLiteral("+7 (495) 123-45-67"));
    ASSERT_NE(line, nullptr);
    EXPECT_TRUE(line->getIsPhoneNumb());
    EXPECT_EQ(line->getFirst()->UrlID(), ABOUT_LINK_PHONE);
    TRFICaptionImage *copy = CopyIcon(line);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->Hint(), QStringLiteral("Копировать номер телефона"));
    // The icon holds only a UrlID; the text to copy stands in the view's Urls under it. The
    // caption keeps its spaces and "доб. 89", the link holds the form for dialling, ending in #89.
    EXPECT_EQ(View->Urls().value(copy->UrlID()), QStringLiteral("?clipbrdcopy:+7(495)123-45-67#89"));
}

TEST_F(TAboutFixture, AnEmailLineCopiesTheBareAddressAndItsCaptionOpensMailto)
{
    Data.Contents[Person] = QStringLiteral("<user_email>ivan@example.org</user_email>");
    Open(Person);
    TRFIOneLineInfo *line = LineOf(QStringLiteral("ivan@example.org"));
    ASSERT_NE(line, nullptr);
    EXPECT_FALSE(line->getIsPhoneNumb());
    TRFICaptionImage *copy = CopyIcon(line);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(View->Urls().value(copy->UrlID()), QStringLiteral("?clipbrdcopy:ivan@example.org"));
    // A known text goes in first, so the address read back can only have come from the click on
    // the icon.
    SetClipboardText(QStringLiteral("before"));
    ClickItem(copy);
    EXPECT_EQ(GetClipboardText(), QStringLiteral("ivan@example.org"));
    // Copying is handled inside the page. The list must still be empty here, or the exact
    // comparison after the second click would not tell which click opened the link.
    EXPECT_TRUE(Opened.isEmpty());
    ClickItem(line->getFirst());
    EXPECT_EQ(Opened, QStringList{QStringLiteral("mailto:ivan@example.org")});
}

TEST_F(TAboutFixture, SettingsShowOnlyWithAnEditPageOnTheWeb)
{
    Client->EnsureExsistCatalog(4);
    TBaseElement *community = Client->EnsureElementByIDAndCatID(700, 4);
    // Only Org gets an edit page; the community keeps the default -1 and is the opposite case.
    Data.EditPages[Org] = 1;
    Open(Org);
    ASSERT_NE(View->EditSettingsButton(), nullptr);
    EXPECT_EQ(View->EditSettingsButton()->getVisibility(), 1);
    Open(community);
    // The button exists even when it is not to be shown, so a later answer only has to change its
    // visibility; 1 is the value for shown.
    ASSERT_NE(View->EditSettingsButton(), nullptr);
    EXPECT_NE(View->EditSettingsButton()->getVisibility(), 1);
    // The web interface answered later: the message about the element shows the button.
    Data.EditPages[community] = 1;
    // Carries the element as a pointer. The same fields are sent again below for the refusal:
    // nothing in the message tells the two apart, so the view has to ask the data anew each time.
    TMessage answered{RM_ELEMENT_EXPROPERTY_CHANGED, reinterpret_cast<WPARAM>(community), 5, 0};
    View->OnKYTMessage(nullptr, answered);
    EXPECT_EQ(View->EditSettingsButton()->getVisibility(), 1);
    Data.EditPages[community] = -1;
    TMessage refused{RM_ELEMENT_EXPROPERTY_CHANGED, reinterpret_cast<WPARAM>(community), 5, 0};
    View->OnKYTMessage(nullptr, refused);
    EXPECT_NE(View->EditSettingsButton()->getVisibility(), 1);
}

TEST_F(TAboutFixture, AChangeOfAListedOrganisationReloadsThePageASecondLater)
{
    // Catalogue and id of Org, which puts it among the elements the page uses; the next check
    // makes sure of that before its change is announced.
    Data.Contents[Person] = QStringLiteral("<gr_id>1:500</gr_id>");
    Open(Person);
    ASSERT_NE(std::find(View->UsedElements().begin(), View->UsedElements().end(), Org), View->UsedElements().end());
    const Integer loads = View->Loads();
    // An element the page does not show changes nothing.
    TBaseElement *stranger = Client->GetCatalogByID(1)->AddElement(501, QStringLiteral("Другая"), QString(), 0);
    TElementPtrList changed{stranger};
    // The message carries the address of the list, not a copy. That is why it can be sent a second
    // time after the list is refilled with Org, and why the list must outlive both calls.
    TMessage m{RM_CATALOG_CHANGED, 1, reinterpret_cast<LPARAM>(&changed), 0};
    View->OnKYTMessage(nullptr, m);
    EXPECT_EQ(View->DelayedReloads(), 0);
    changed = {Org};
    QElapsedTimer clock;
    // Started before the message is delivered, so the measured time cannot come out shorter than
    // the delay itself.
    clock.start();
    View->OnKYTMessage(nullptr, m);
    EXPECT_EQ(View->DelayedReloads(), 1);
    EXPECT_EQ(View->Loads(), loads) << "not at once";
    ASSERT_TRUE(kyttest::WaitUntil([&] { return View->Loads() > loads; }, 5000));
    // Fifty milliseconds under the second leave room for a timer that fires slightly early; the
    // wait above allows up to five seconds for a slow machine.
    EXPECT_GE(clock.elapsed(), 950);
}

// "Настройки" takes the page's width; the switch buttons have one width and their row ends
// 5 px right of the middle of the room from the first line's left edge to the view's right
// edge, never over the picture, at any width of the view.
TEST_F(TAboutFixture, SettingsSpanThePageAndTheSwitchButtonsStandByTheirRule)
{
    Data.EditPages[Person] = 1;
    for (const Integer width : {1100, 800, 520}) {
        Form->SetBounds(0, 0, width, 700);
        // Opened again at each width, so the rectangles below belong to a page laid out for that
        // width.
        Open(Person);
        ASSERT_EQ(View->EditSettingsButton()->getVisibility(), 1);
        const TRect settings = View->EditSettingsButton()->ItemRect(false);
        EXPECT_EQ(settings.Width(), View->Items()->GetWidth()) << width;
        TRFItems *row = View->ButtonsItems();
        ASSERT_NE(row, nullptr);
        ASSERT_EQ(row->Count(), 2);
        TRFItem *channel = row->GetItemByIndex(0);
        TRFItem *messages = row->GetItemByIndex(1);
        EXPECT_EQ(channel->GetWidth(), messages->GetWidth()) << width;
        // Equal left edges together with equal widths mean the two buttons stand one above the
        // other.
        EXPECT_EQ(channel->GetLeft(), messages->GetLeft()) << width;
        TRFItems *line = row->Parent();
        TRFItem *picture = line->GetItemByIndex(0);
        // With the line's left at 200, a client width of 1100 and a row 300 wide the rule gives
        // 200 + 450 - 300 + 5 = 355; the row then ends at 655, 5 px right of the middle at 650.
        const Integer rule = line->GetLeft() + (View->ClientWidth() - line->GetLeft()) / 2 - row->GetWidth() + 5;
        // In a narrow view the rule would put the row over the picture, so the picture's right
        // edge takes over as the lower limit.
        EXPECT_EQ(row->GetLeft(), std::max(rule, picture->GetLeft() + picture->GetWidth())) << width;
        EXPECT_GE(row->GetLeft(), picture->GetLeft() + picture->GetWidth()) << width;
        // At 1100 px the rule itself places the row.
        EXPECT_TRUE(width != 1100 || row->GetLeft() == rule) << row->GetLeft() << " " << rule;
    }
}

// Without its large picture the profile shows the picture the lists show of the person, not
// the default picture of his kind.
TEST_F(TAboutFixture, TheLargeAvatarFallsBackToThePictureTheListsShow)
{
    // Gives the person a small avatar and no large one. The picture is put into the list under
    // AvatarUrl() before the page opens, so nothing has to be fetched.
    Person->Init(Person->ElName(), QStringLiteral("<family>Петров</family><name>Иван</name><avatar80>http://127.0.0.1:1/ivan.png</avatar80>"), 0);
    TRFPictureList *list = TRFIElement::AvatarPictures();
    ASSERT_NE(list, nullptr);
    QImage red(64, 64, QImage::Format_ARGB32);
    red.fill(Qt::red);
    list->AddPicture(Person->AvatarUrl(), std::make_unique<TRFImagePicture>(red));
    Open(Person);
    TRFItem *avatar = nullptr;
    std::vector<TRFItem *> items;
    // The avatar is nested in other items, so the tree is flattened first; a loop over the page's
    // direct items could miss it.
    ForEachRFItem(&items, View->Items());
    for (TRFItem *it : items)
        if (it->ClassName() == QLatin1String("TRFIAboutAvatar"))
            avatar = it;
    ASSERT_NE(avatar, nullptr);
    // Brings the layout up to date, so the rectangle read below matches what is painted.
    View->Format(false);
    const QImage shot = kyttest::RenderWidget(View->Widget());
    const TRect r = avatar->ItemRect(false);
    // The centre is the point least touched by rounding or smoothing at the edge. Pure red can
    // only be the picture put into the list above.
    EXPECT_EQ(shot.pixelColor((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2 - View->ScrollY()), QColor(Qt::red));
}
