// The header above the main window's pages: one line when wide, the tabs on a second line
// when narrow, the shared-files picture of the signed-in user and of others, the information
// tab's picture following a live message, and the clicks of its buttons.
#include "ZUD/MainWindows/RFMonsterHeader.h"
#include "ZUD/MainWindows/RFOneButtonHeader.h"
#include "ZUD/MainWindows/RFDefPage.h"

#include "SDK/Controls/DPIScaled.h"
#include "SDK/KYTHandler.h"
#include "SDK/RichView/RFComposerItems.h"
#include "SDK/RichView/RFDefStyles.h"
#include "SDK/RichView/RFIButton.h"
#include "ZUD/Catalog/CatalogElement.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "ZUD/MainWindows/Data/DarvoNaviData.h"
#include "tools/darvostubs/DarvoStubNaviData.h"
#include "ZUD/MainWindows/ElementRows.h"
#include "platform/ui/Forms.h"
#include "tests/support/FeatureActionsWatch.h"
#include "tests/support/TestUtil.h"
#include "tests/support/UiHarness.h"

#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

constexpr Integer kHdrMe = 1001;

struct THdrData : public kytstub::TQuietNaviData
{
    bool IsUser(TBaseElement *aElement) const override { return aElement && aElement->ElID() != 77; }
    Integer SignedInUserID() const override { return kHdrMe; }
};

struct THdrFixture : ::testing::Test
{
    kyttest::TScopedScreen Screen{{kyttest::MakeMonitor(0, Rect(0, 0, 1600, 900), 96, true)}};
    THdrData Data;
    std::unique_ptr<TForm> Form = std::make_unique<TForm>();
    TUserElement Me{nullptr, kHdrMe};
    TUserElement Other{nullptr, 1002};
    TBaseElement Org{nullptr, 77};
    TRFMonsterHeader *Header = nullptr;
    std::vector<Integer> Tabs;
    int Backs = 0, Searches = 0;

    void SetUp() override
    {
        Form->SetBounds(0, 0, 1200, 400);
        Header = new TRFMonsterHeader(Form.get(), true, Data.Held());
        Header->init(Form.get(), [this](TRFItem *aItem) {
            if (auto *b = dynamic_cast<TRFIButton *>(aItem))
                Tabs.push_back(b->IntTag());
        });
        Header->OnBack = [this](TComponent *) { ++Backs; };
        Header->OnSearch = [this](TComponent *) { ++Searches; };
        Header->SetVisible(true);
        Form->Show();
        Header->SetOneElement(&Other);
        Header->Format(false);
    }
    void Width(Integer aWidth)
    {
        Form->SetBounds(0, 0, aWidth, 400);
        Header->Format(false);
    }
    // The pointer comes over the item, then clicks it, as a user's hand does.
    void Click(TRFItem *aItem)
    {
        QTest::mouseMove(Header->Widget(), At(aItem));
        QTest::mouseClick(Header->Widget(), Qt::LeftButton, {}, At(aItem));
    }
    static QPoint Centre(const TRect &aRect) { return QPoint((aRect.Left + aRect.Right) / 2, (aRect.Top + aRect.Bottom) / 2); }
    QPoint At(TRFItem *aItem) const
    {
        TRect r = aItem->ItemPaintRect(false);
        return QPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2 - Header->ScrollY());
    }
};

} // namespace

TEST_F(THdrFixture, WideIsOneLineAndNarrowPutsTheTabsOnASecondLine)
{
    Width(1200);
    EXPECT_TRUE(Header->AllInSingleLine());
    const Integer oneLineHeight = Header->Height();
    const TRect back = Header->BtnBack->ItemPaintRect(false);
    for (TRFItem *item : {static_cast<TRFItem *>(Header->SubStateBar), static_cast<TRFItem *>(Header->BtnMenu),
                          static_cast<TRFItem *>(Header->OneElementItems)})
        EXPECT_LT(item->ItemPaintRect(false).Top, back.Bottom);

    Width(330);
    EXPECT_FALSE(Header->AllInSingleLine());
    EXPECT_GE(Header->SubStateBar->ItemPaintRect(false).Top, Header->BtnBack->ItemPaintRect(false).Bottom);
    EXPECT_GT(Header->Height(), oneLineHeight);
    EXPECT_EQ(Header->SubStateBar, Header->Items()->GetItemByIndex(Header->Items()->Count() - 1));

    Width(1200);
    EXPECT_TRUE(Header->AllInSingleLine());
    EXPECT_EQ(Header->Height(), oneLineHeight);
}

// A long name: on one line the element takes at most 40 % of the header, the tabs beside it;
// narrow, the tabs go below and the element takes the width they leave.
TEST_F(THdrFixture, TheElementTakesAtMostTwoFifthsOnOneLineAndTheFreedWidthOnTwo)
{
    Other.SetElName(QStringLiteral("Константин Константинович Константинопольский-Воскресенский, отдел снабжения"));
    Header->SetOneElement(&Me);
    Header->SetOneElement(&Other);
    const auto rowWidth = [this] {
        const TRect r = Header->OneElementItems->ItemPaintRect(false);
        return r.Right - r.Left;
    };
    Width(1200);
    ASSERT_TRUE(Header->AllInSingleLine());
    EXPECT_LE(rowWidth(), Header->ClientWidth() * 2 / 5);
    EXPECT_GT(rowWidth(), Header->ClientWidth() / 5);
    EXPECT_LT(Header->SubStateBar->ItemPaintRect(false).Top, Header->BtnBack->ItemPaintRect(false).Bottom);
    Width(420);
    ASSERT_FALSE(Header->AllInSingleLine());
    EXPECT_GT(rowWidth(), Header->ClientWidth() * 2 / 5);
}

// Narrow, with a long name: the element stays on the back button's line, and the search and
// menu buttons keep their room at its right, inside the header; the row is the lists'
// element row with its avatar, at least 57 px high.
TEST_F(THdrFixture, ANarrowHeaderKeepsTheElementBesideTheBackButtonAndTheMenuInside)
{
    Other.SetElName(QStringLiteral("Константин Константинович Константинопольский-Воскресенский, отдел снабжения"));
    Header->SetOneElement(&Me);
    Header->SetOneElement(&Other);
    for (const Integer width : {300, 380, 460, 600}) {
        Width(width);
        ASSERT_FALSE(Header->AllInSingleLine()) << width;
        const TRect back = Header->BtnBack->ItemPaintRect(false);
        const TRect row = Header->OneElementItems->ItemPaintRect(false);
        const TRect search = Header->BtnSearch->ItemPaintRect(false);
        const TRect menu = Header->BtnMenu->ItemPaintRect(false);
        EXPECT_LT(row.Top, back.Bottom) << width;
        EXPECT_GE(row.Left, back.Right) << width;
        EXPECT_LT(search.Top, row.Bottom) << width;
        EXPECT_GE(search.Left, row.Right) << width;
        EXPECT_GT(search.Width(), 0) << width;
        EXPECT_GE(menu.Left, search.Right) << width;
        EXPECT_LE(menu.Right, Header->ClientWidth()) << width;
        EXPECT_LT(menu.Top, row.Bottom) << width;
        EXPECT_GE(Header->SubStateBar->ItemPaintRect(false).Top, row.Bottom) << width;
        EXPECT_GE(row.Height(), 57) << width;
        // The name is cut short inside the row, not drawn over the buttons.
        EXPECT_LE(Header->OneElementItems->getFirst()->ItemPaintRect(false).Right, row.Right) << width;
    }
    EXPECT_EQ(Header->OneElementItems->FElementViewKind, evkContactStatus);
    EXPECT_EQ(Header->OneElementItems->element, &Other);
    EXPECT_EQ(Header->NameText(), Other.GetViewName());
}

TEST_F(THdrFixture, TheElementDecidesTheFilesPictureAndTheMessagesTab)
{
    const struct
    {
        TBaseElement *Element;
        bool OwnFiles;
        bool MessagesEnabled;
    } cases[] = {{&Me, true, true}, {&Other, false, true}, {&Org, false, false}};
    for (const auto &c : cases) {
        Header->SetOneElement(c.Element);
        EXPECT_EQ(Header->SharedFilesOwn(), c.OwnFiles) << c.Element->ElID();
        EXPECT_EQ(Header->subTabButtonMessages->Enabled(), c.MessagesEnabled) << c.Element->ElID();
        EXPECT_EQ(Header->NameText(), c.Element->GetViewName());
    }
}

// The information tab and the presence line follow the element on the next minute message.
TEST_F(THdrFixture, TheInformationTabFollowsALiveMessageOnTheNextMinute)
{
    Header->SetOneElement(&Other);
    Header->Format(false);
    EXPECT_EQ(Header->InfoImage(), QLatin1String(kMonsterHeaderInfoImage));
    const QString offline = Header->StatusText();
    EXPECT_EQ(offline, GetUserStatusLine(&Other));
    Other.SetLiveStatusContent(QStringLiteral("<dategmt>1700000000</dategmt><livemsg>На встрече</livemsg>"));
    ASSERT_EQ(Other.LiveStatusMsg(), QStringLiteral("На встрече"));
    Other.SetLineStatus(usOnline);
    ASSERT_NE(GetUserStatusLine(&Other), offline);
    EXPECT_EQ(Header->InfoImage(), QLatin1String(kMonsterHeaderInfoImage));
    TMessage minute{RM_NEW_MINUTE, 0, 0, 0};
    Header->OnKYTMessage(nullptr, minute);
    EXPECT_EQ(Header->InfoImage(), QLatin1String(kMonsterHeaderInfoLiveImage));
    EXPECT_EQ(Header->StatusText(), GetUserStatusLine(&Other));
    // The tab shows the picture with its note mark, not an empty place.
    EXPECT_GE(Header->subTabButtonInfo->ImageIndex(), 0);
}

// Which bus messages bring a new live message into the information tab's picture: a picture
// or catalogue change of everything or of the shown element, and the minute. A picture change
// names one element (its id) or several of a catalogue (0); a catalogue sends the list of its
// changed elements.
TEST_F(THdrFixture, TheInformationTabFollowsTheImageAndCatalogueChangesOfItsElement)
{
    // A person of the users' catalogue (2).
    struct THdrUser : TUserElement
    {
        using TUserElement::TUserElement;
        void get2ID(Integer &aCat, Integer &aID) const override
        {
            aCat = 2;
            aID = ElID();
        }
    } Other{nullptr, 1004};
    Integer cat = 0, id = 0;
    Other.get2ID(cat, id);
    ASSERT_EQ(cat, 2);
    TUserElement Another{nullptr, 1005};
    const TElementPtrList withIt{&Another, &Other}, without{&Another};
    const struct
    {
        UINT Msg;
        Integer WParam;
        LPARAM LParam;
        bool Follows;
    } cases[] = {
        {RM_IMAGE_CHANGED, cat, id, true},
        {RM_IMAGE_CHANGED, 0, 0, true},
        {RM_IMAGE_CHANGED, cat, 0, true},
        {RM_IMAGE_CHANGED, cat, id + 1, false},
        {RM_IMAGE_CHANGED, cat + 1, 0, false},
        {RM_CATALOG_CHANGED, cat, reinterpret_cast<LPARAM>(&withIt), true},
        {RM_CATALOG_CHANGED, 0, reinterpret_cast<LPARAM>(&without), true},
        {RM_CATALOG_CHANGED, cat, reinterpret_cast<LPARAM>(&without), false},
        {RM_CATALOG_CHANGED, cat + 1, reinterpret_cast<LPARAM>(&withIt), false},
        {RM_NEW_MINUTE, 0, 0, true},
    };
    Header->SetOneElement(&Other);
    for (const auto &c : cases) {
        Other.SetLiveStatusContent(QString());
        TMessage minute{RM_NEW_MINUTE, 0, 0, 0};
        Header->OnKYTMessage(nullptr, minute);
        ASSERT_EQ(Header->InfoImage(), QLatin1String(kMonsterHeaderInfoImage)) << c.Msg;
        Other.SetLiveStatusContent(QStringLiteral("<dategmt>1700000000</dategmt><livemsg>В пути</livemsg>"));
        TMessage m{c.Msg, static_cast<WPARAM>(c.WParam), c.LParam, 0};
        Header->OnKYTMessage(nullptr, m);
        EXPECT_EQ(Header->InfoImage(), QLatin1String(c.Follows ? kMonsterHeaderInfoLiveImage : kMonsterHeaderInfoImage))
            << c.Msg << " " << c.WParam << " " << (&c - cases);
    }
}

TEST_F(THdrFixture, ClicksOnTheButtonsReachTheirHandlers)
{
    Width(1200);
    Click(Header->BtnSearch);
    EXPECT_EQ(Searches, 1);
    Click(Header->BtnBack);
    EXPECT_EQ(Backs, 1);
    Click(Header->subTabButtonMarks);
    EXPECT_EQ(Tabs, std::vector<Integer>{bsskMarks});
    EXPECT_EQ(Centre(Header->BackButtonRect()), At(Header->BtnBack));
    // The element's avatar opens its information page.
    std::vector<std::pair<WPARAM, LPARAM>> actions;
    kyttest::TFeatureActionsWatch bus([&](TComponent *, TMessage &aMsg) {
        if (aMsg.Msg == RM_RUN_ACTION_WITH_ELEMENT)
            actions.emplace_back(aMsg.WParam, aMsg.LParam);
    });
    const TRect row = Header->OneElementItems->ItemPaintRect(false);
    const QPoint avatar(row.Left + 20, row.Top + 22 - Header->ScrollY());
    QTest::mouseMove(Header->Widget(), avatar);
    QTest::mouseClick(Header->Widget(), Qt::LeftButton, {}, avatar);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return !actions.empty(); }));
    EXPECT_EQ(actions[0], std::make_pair(reinterpret_cast<WPARAM>(static_cast<TBaseElement *>(&Other)), LPARAM(1)));
    Header->setSelectedTabByIntTag(bsskInfo);
    EXPECT_TRUE(Header->subTabButtonInfo->Down());
    EXPECT_FALSE(Header->subTabButtonMarks->Down());
}

namespace {

// A wide header on a screen of the given density, scaled as the windows are when they open:
// its tabs show their captions below their pictures and stand on the back button's line,
// centred on it, at 96 as at 144.
// The texts of the element rows (names, secondary lines and times, the draft mark) are read
// on the rows' white: 4.5:1 at least.
TEST(ElementRowStylesTest, EveryTextReadsOnTheWhiteRows)
{
    InitDefRFStyles();
    TRFStyles *styles = GetDefRFStyles();
    ASSERT_NE(styles, nullptr);
    const TElemViewStyleIds ids = AddElemViewStyles(styles);
    const struct
    {
        const char *Name;
        Integer Style;
    } cases[] = {{"TextBlack", ids.TextBlack},         {"TextBlue", ids.TextBlue},
                 {"TextGrey", ids.TextGrey},           {"TextGreyRoot2", ids.TextGreyRoot2},
                 {"TextBlackRoot2", ids.TextBlackRoot2}, {"TextRedRoot2", ids.TextRedRoot2},
                 {"TextNavyBold", ids.TextNavyBold}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_GE(c.Style, 0);
        const TColor color = styles->GetTextStyleRec(c.Style).Color;
        EXPECT_GE(kyttest::ContrastRatio(color, clWhite), 4.5) << std::hex << color;
    }
    // The draft mark stays a red.
    const TColor red = ColorToRGB(styles->GetTextStyleRec(ids.TextRedRoot2).Color);
    EXPECT_GT(GetRValue(red), 3 * std::max(GetGValue(red), GetBValue(red)));
}

// A conversation window of 712 pixels at 96 (1068 at 144) with every tab, "Файлы" included:
// the name fits beside the tabs with their captions, so it is shown whole, on one line with
// them, at each density.
TEST(RFMonsterHeaderDensityTest, ANameThatFitsBesideTheTabsIsNotCut)
{
    for (const Integer ppi : {96, 144}) {
        SCOPED_TRACE(ppi);
        kyttest::TScopedScreen screen{{kyttest::MakeMonitor(0, Rect(0, 0, 2400, 1350), ppi, true)}};
        THdrData data;
        TUserElement person{nullptr, 1002};
        person.SetElName(QStringLiteral("Петрова Мария Сергеевна"));
        TForm form;
        form.SetBounds(0, 0, 712, 140);
        form.Font().SetName(QStringLiteral("Open Sans"));
        form.Font().SetHeight(-12);
        auto *header = new TRFMonsterHeader(&form, false, data.Held());
        header->init(&form, nullptr);
        ApplyFormDPI(&form);
        header->SetVisible(true);
        form.Show();
        header->SetOneElement(&person);
        header->SetSharedFoldersButtonVisible(true);
        // The row's width with all the room it could wish for, then at the window's width.
        form.SetBounds(0, 0, MulDiv(2000, ppi, 96), 140);
        header->Format(false);
        const Integer whole = header->OneElementItems->GetWidth();
        form.SetBounds(0, 0, MulDiv(712, ppi, 96), 140);
        header->Format(false);
        EXPECT_TRUE(header->AllInSingleLine()) << "width " << header->ClientWidth() << " captioned " << header->SubStateBar->CaptionedWidth() << " row " << header->OneElementItems->GetWidth() << " whole " << whole;
        EXPECT_TRUE(header->SubStateBar->ShowCaptions());
        EXPECT_GE(header->OneElementItems->GetWidth(), whole)
            << "width " << header->ClientWidth() << " bar " << header->SubStateBar->ItemPaintRect(false).Left << ".."
            << header->SubStateBar->ItemPaintRect(false).Right << " captioned " << header->SubStateBar->CaptionedWidth();
        // Every tab on the bar's one line, inside the header.
        const TRect bar = header->SubStateBar->ItemPaintRect(false);
        EXPECT_LE(bar.Right, header->ClientWidth());
        for (TRFIButton *tab : {header->subTabShowPublicFilesButton, header->subTabButtonMarks})
            EXPECT_EQ(tab->ItemPaintRect(false).Top, header->subTabShowMenuForTasksButton->ItemPaintRect(false).Top);
        form.Hide();
    }
}

TEST(RFMonsterHeaderDensityTest, TheWideHeaderShowsTabCaptionsCentredOnItsLineAtEachDensity)
{
    for (const Integer ppi : {96, 144}) {
        SCOPED_TRACE(ppi);
        kyttest::TScopedScreen screen{{kyttest::MakeMonitor(0, Rect(0, 0, 1600, 900), ppi, true)}};
        THdrData data;
        TUserElement person{nullptr, 1002};
        person.SetElName(QStringLiteral("Борис Петров-Водкин, отдел снабжения и закупок, склад № 3"));
        person.SetLineStatus(usOnline);
        TForm form;
        form.SetBounds(0, 0, 900, 140);
        form.Font().SetName(QStringLiteral("Open Sans"));
        form.Font().SetHeight(-12);
        auto *header = new TRFMonsterHeader(&form, true, data.Held());
        header->init(&form, nullptr);
        ApplyFormDPI(&form);
        header->SetVisible(true);
        form.Show();
        header->SetOneElement(&person);
        header->Format(false);
        ASSERT_TRUE(header->AllInSingleLine());
        EXPECT_TRUE(header->SubStateBar->ShowCaptions())
            << "width " << header->ClientWidth() << " bar " << header->SubStateBar->ItemPaintRect(false).Left << ".."
            << header->SubStateBar->ItemPaintRect(false).Right << " max button " << header->SubStateBar->MaxButtonWidth()
            << " x " << header->SubStateBar->ButtonsCount() << " element right "
            << header->OneElementItems->ItemPaintRect(false).Right;
        const TRect back = header->BtnBack->ItemPaintRect(false);
        const TRect bar = header->SubStateBar->ItemPaintRect(false);
        const TRect tab = header->subTabButtonMarks->ItemPaintRect(false);
        EXPECT_LT(bar.Top, back.Bottom);
        // Centred on the line: the bar's middle within a few pixels of the back button's.
        EXPECT_NEAR((bar.Top + bar.Bottom) / 2, (back.Top + back.Bottom) / 2, MulDiv(3, ppi, 96));
        // Tall enough for a picture over a caption.
        EXPECT_GT(tab.Height(), MulDiv(26 + 10, ppi, 96));
        form.Hide();
    }
}

} // namespace

// A long name on one line is cut where its room ends, not earlier: the row is as wide as the
// smaller of two fifths of the header and what the tab bar leaves it with its captions shown
// (the tabs side by side at their own widths), and the drawn name, "…" included, reaches that
// room's end within about a letter.
TEST_F(THdrFixture, ALongNameOnOneLineUsesTheWholeRoomTheTabsLeaveIt)
{
    Other.SetElName(QStringLiteral("Константин Константинович Константинопольский-Воскресенский, отдел снабжения"));
    Header->SetOneElement(&Me);
    Header->SetOneElement(&Other);
    for (const Integer width : {760, 820, 900, 1000, 1200}) {
        Width(width);
        ASSERT_TRUE(Header->AllInSingleLine()) << width;
        EXPECT_TRUE(Header->SubStateBar->ShowCaptions()) << width;
        const TRect name = Header->OneElementItems->getFirst()->ItemPaintRect(false);
        const TRect row = Header->OneElementItems->ItemPaintRect(false);
        const Integer barNeeds = Header->SubStateBar->CaptionedWidth() + Header->SubStateBar->GetClientOffsets().Left;
        const Integer room = std::min<Integer>(row.Left + Header->ClientWidth() * 2 / 5,
                                               Header->ClientWidth() - 6 - barNeeds);
        // The name's white letters, found in the picture as a user sees it.
        const QImage shot = kyttest::RenderWidget(Header->Widget());
        const int background = shot.pixelColor(name.Left - 2, 2).lightness();
        Integer textRight = -1;
        for (int y = name.Top; y < name.Bottom; ++y)
            for (int x = name.Left; x < Header->SubStateBar->ItemPaintRect(false).Left; ++x)
                if (shot.pixelColor(x, y).lightness() > background + 60)
                    textRight = std::max<Integer>(textRight, x);
        EXPECT_LE(textRight, room) << width;
        EXPECT_GE(textRight, room - 16) << width << ": the name ends " << room - textRight << " px before its room";
    }
}

namespace {

// The green strip under the header: each style's caption and click tag; the same style
// again only shows it; none hides it. The pill is drawn green with its white caption in the
// middle of the strip, at 96 as at 144.
TEST(RFOneButtonHeaderTest, EachStyleShowsItsPillCentredAndNoneHidesIt)
{
    const struct
    {
        TRFOneButtonHeaderStyle Style;
        const char *Caption, *Tag;
    } styles[] = {{obhSubscribe, "Подписаться", "app:lineSubscribe"},
                  {obhInstallApp, "Установить сервис", "app:lineSubscribe"},
                  {obhOpenWebApp, "Открыть сервис", "app:openWebApp"},
                  {obhAddToContacts, "Добавить в контакты", "app:addToContacts"}};
    for (const Integer ppi : {96, 144}) {
        SCOPED_TRACE(ppi);
        kyttest::TScopedScreen screen{{kyttest::MakeMonitor(0, Rect(0, 0, 1600, 900), ppi, true)}};
        TForm form;
        form.SetBounds(0, 0, 600, 200);
        auto *strip = new TRFOneButtonHeader(&form);
        strip->SetParent(&form);
        strip->SetAlign(alTop);
        ApplyFormDPI(&form);
        form.Show();
        EXPECT_FALSE(strip->Visible());
        for (const auto &s : styles) {
            SCOPED_TRACE(s.Caption);
            strip->SetButtonStyle(s.Style);
            ASSERT_TRUE(strip->Visible());
            TRFItem *button = strip->Items()->GetItemByStrTag(QString::fromLatin1(s.Tag));
            ASSERT_NE(button, nullptr);
            EXPECT_EQ(button->GetText(), QString::fromUtf8(s.Caption));
            EXPECT_EQ(button->UrlID(), 0);
            EXPECT_GE(strip->Height(), MulDiv(20, ppi, 96));
            const QImage shot = kyttest::RenderWidget(strip->Widget());
            TRect green{shot.width(), shot.height(), -1, -1};
            for (int y = 0; y < shot.height(); ++y)
                for (int x = 0; x < shot.width(); ++x)
                    if (shot.pixelColor(x, y) == QColor(0x22, 0x8B, 0x22)) {
                        green.Left = std::min<Integer>(green.Left, x);
                        green.Right = std::max<Integer>(green.Right, x);
                        green.Top = std::min<Integer>(green.Top, y);
                        green.Bottom = std::max<Integer>(green.Bottom, y);
                    }
            ASSERT_GE(green.Right, 0) << "no green pill drawn";
            // Centred across the strip, wider than tall, a caption's height or more.
            EXPECT_NEAR((green.Left + green.Right) / 2, shot.width() / 2, MulDiv(3, ppi, 96));
            EXPECT_GT(green.Right - green.Left, 3 * (green.Bottom - green.Top));
            EXPECT_GT(green.Bottom - green.Top, MulDiv(12, ppi, 96));
            // The caption's white letters inside the pill.
            bool white = false;
            for (int y = green.Top; y <= green.Bottom && !white; ++y)
                for (int x = green.Left + MulDiv(16, ppi, 96); x <= green.Right - MulDiv(16, ppi, 96) && !white; ++x)
                    white = shot.pixelColor(x, y) == QColor(Qt::white);
            EXPECT_TRUE(white);
        }
        // The same style again after hiding shows the strip again, unchanged.
        TRFItem *last = strip->Items()->GetItemByStrTag(QStringLiteral("app:addToContacts"));
        strip->SetVisible(false);
        strip->SetButtonStyle(obhAddToContacts);
        EXPECT_TRUE(strip->Visible());
        EXPECT_EQ(strip->Items()->GetItemByStrTag(QStringLiteral("app:addToContacts")), last);
        strip->SetButtonStyle(obhNone);
        EXPECT_FALSE(strip->Visible());
        form.Hide();
    }
}

} // namespace

namespace {

// The home page's default tiles stand in the middle of the page, down as across, at 96 as
// at 144 (the room above the column is kept at 96 dpi and scaled with the page).
TEST(RFDefPageDensityTest, TheTileColumnStandsInTheMiddleAtEachDensity)
{
    for (const Integer ppi : {96, 144}) {
        SCOPED_TRACE(ppi);
        kyttest::TScopedScreen screen{{kyttest::MakeMonitor(0, Rect(0, 0, 1600, 900), ppi, true)}};
        TForm form;
        form.SetBounds(0, 0, 520, 420);
        auto *page = new TRFDefPage(&form);
        ApplyFormDPI(&form);
        form.Show();
        page->SetVisible(true);
        page->reloadAll(false);
        page->Format(false);
        ASSERT_GT(page->ContentDiv()->Count(), 0);
        const TRect column = page->ContentDiv()->ItemPaintRect(false);
        ASSERT_LT(column.Height(), page->ClientHeight());
        EXPECT_NEAR(column.Top + column.Bottom, page->ClientHeight(), MulDiv(3, ppi, 96));
        form.Hide();
    }
}

} // namespace
