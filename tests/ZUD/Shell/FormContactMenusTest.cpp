// The contacts window's menus, its command line, and the group style dialog with its colour
// pickers, driven with real mouse and key events.
#include "ZUD/Shell/FormContact.h"

#include "SDK/Controls/BrdPanel.h"
#include "SDK/Controls/ControlsServices.h"
#include "SDK/Controls/ExPopupMenu.h"
#include "SDK/Controls/MessageDialogs.h"
#include "SDK/Controls/ResourceImages.h"
#include "SDK/Controls/WTButton.h"
#include "SDK/Controls/WTCheckBox.h"
#include "SDK/Controls/WTSpeedButton.h"
#include "SDK/Controls/WTSplitButton.h"
#include "SDK/KYTHandler.h"
#include "SDK/SDKServices.h"
#include "SDK/Tree/ExVSTree.h"
#include "SDK/ui/SDKUIServices.h"
#include "TCPClient/SessionServices.h"
#include "TCPClient/UnitOnlineObj.h"
#include "ZUD/Catalog/BaseContactList.h"
#include "ZUD/Catalog/CatalogServices.h"
#include "ZUD/UIServices/ChooseColor.h"
#include "ZUD/Shell/ContactTree.h"
#include "ZUD/Shell/Data/ShellLinks.h"
#include "ZUD/Shell/Data/ShellServices.h"
#include "ZUD/Shell/FormSetStyleForGroup.h"
#include "ZUD/UIServices/FormDropDown.h"
#include "ZUD/UIServices/WTGroupBox.h"
#include "platform/ui/ComboBox.h"
#include "platform/ui/Menus.h"
#include "platform/ui/PopupMenuWindow.h"
#include "platform/ui/Screen.h"
#include "platform/ui/WindowServices.h"
#include "tests/ZUD/Shell/Data/ShellTestUtil.h"
#include "tests/support/ScopedServices.h"
#include "tests/support/TestUtil.h"
#include "tests/support/UiHarness.h"

#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

using TMenusServices = kyttest::TScopedServices<TSDKServices, TWindowServices, TControlsServices, TSDKUIServices,
                                                 TSessionServices, TCatalogServices, TShellServices>;

// What the window asks of the program, noted.
struct TMenusLinks : public TFeatureWindowLinks, public TShellWindowLinks
{
    QStringList Calls;
    void MainWindowsStartUpSwitches(const QString &aCmdLine) override { Calls << QStringLiteral("pages ") + aCmdLine; }
    void EditNote(Integer aNoteID) override { Calls << QStringLiteral("note %1").arg(aNoteID); }
    void ShowParamsForm(Integer aPage, Integer aSubPage) override { Calls << QStringLiteral("params %1/%2").arg(aPage).arg(aSubPage); }
    // The rest of its features: not watched here.
    void ShowNoteDesktop() override {}
    void ShowSearchNotes() override {}
    void ShowSipPhone() override {}
    void ShowCatalogWindow() override {}
    void NewMainWindowGoOnTop() override {}
    void ShowMainFormPage(TDarvoMainStateKind, TDarvoSubStateKind, TBaseElement *aElement, const QString &aParams, bool) override {}
    Integer ForumIndicationsImage(Integer, Integer, bool) override { return -1; }
    Integer UnreadNoticesFor(TBaseElement *aChannel) override { return -1; }
    void CloseParamsForm() override {}
    bool PlayTestSound(const QString &aFileName, const QString &aDevice) override { return false; }
    void ShowAboutForm() override {}
    void SetLogFormScaling(bool) override {}
    void ShowLogForm() override {}
};

struct TMenusSide
{
    TMenusSide()
    {
        auto links = std::make_unique<TMenusLinks>();
        Links = links.get();
        TShellServices::Current()->Links = MakeShellLinks(std::move(links));
        List->SetLoaded(true);
        Work = List->AddGroup(QStringLiteral("Работа"), 5000);
        List->sortGroups();
        List->AddUser(3001, QStringLiteral("Шеф"), Work, QString())->SetUserStatus(usOnline);
        List->EnsureUserExsist(3009, true);
        Form = std::make_unique<TFormContact>();
        kyttest::UseTestFont(Form->Font(), -13);
        Form->InitForm(List.get());
        Form->SetVisibility(true);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(Form->Widget()));
    }
    ~TMenusSide()
    {
        for (TCustomForm *f : Screen().Forms())
            if (dynamic_cast<TFormSetStyleForGroup *>(f))
                delete f;
        Form.reset();
        List.reset();
        DoneKYTHandler();
        Log.reset();
        Services.reset();
        FreeResourceImages();
    }
    // Right-clicks the row of a contact: the tree's menu opens on it.
    TPopupMenu *RightClick(TBaseContact *aContact)
    {
        TExVSTree *tree = Form->Tree();
        const TRect r = tree->GetDisplayRect(static_cast<PVirtualNode>(aContact->VNode), 0, false);
        const QPoint at((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
        QTest::mouseClick(tree->Widget(), Qt::LeftButton, {}, at);
        QTest::mouseClick(tree->Widget(), Qt::RightButton, {}, at);
        TPopupMenu *menu = Form->PopupMenuInfoUser;
        EXPECT_TRUE(kyttest::WaitUntil([&] { return menu->Tracking(); }));
        return menu;
    }
    void Close(TPopupMenu *aMenu)
    {
        aMenu->CloseMenu();
        EXPECT_TRUE(kyttest::WaitUntil([&] { return !aMenu->Tracking(); }));
    }
    // Clicks a shown row of an open menu.
    void ClickRow(TPopupMenu *aMenu, TMenuItem *aItem)
    {
        TPopupMenuWindow *w = aMenu->Window();
        const Integer row = w->RowOf(aItem);
        ASSERT_GE(row, 0);
        const TRect r = w->RowRect(row);
        QTest::mouseClick(w->Widget(), Qt::LeftButton, {}, QPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2));
    }

    std::unique_ptr<TMenusServices> Services = std::make_unique<TMenusServices>();
    std::unique_ptr<shelltest::TLogFile> Log = std::make_unique<shelltest::TLogFile>();
    std::unique_ptr<TBaseContactList> List = std::make_unique<TBaseContactList>();
    std::unique_ptr<TFormContact> Form;
    TMenusLinks *Links = nullptr;
    TBaseGroup *Work = nullptr;
};

} // namespace

// "Прочие контакты" may be deleted but not moved or renamed; another group may be all three;
// a person is moved or deleted, never renamed here.
TEST(FormContactMenusTest, TheTreeMenuFollowsTheContactItOpensOn)
{
    TMenusSide s;
    const struct
    {
        TBaseContact *Contact;
        bool Move, Rename, Style;
        const char16_t *Delete;
    } cases[] = {
        {s.List->GetUnknownGroup(), false, false, true, u"Удалить группу контактов"},
        {s.Work, true, true, true, u"Удалить группу контактов"},
        {s.List->GetUserByID(3001), true, false, false, u"Удалить из контактов"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Contact->ElName().toStdString());
        TPopupMenu *menu = s.RightClick(c.Contact);
        EXPECT_EQ(s.Form->View()->FocusedObject(), c.Contact);
        EXPECT_EQ(s.Form->NAddContact->Visible(), c.Move);
        EXPECT_EQ(s.Form->NRenameContact->Visible(), c.Rename);
        EXPECT_EQ(s.Form->NRenameContact->Enabled(), c.Rename);
        EXPECT_EQ(s.Form->miSetFolderStyle->Visible(), c.Style);
        EXPECT_TRUE(s.Form->NDelContact->Visible());
        EXPECT_EQ(s.Form->NDelContact->Caption(), QString::fromUtf16(c.Delete));
        EXPECT_TRUE(s.Form->NShowGroups->Checked());
        EXPECT_TRUE(s.Form->NNewGroup->Visible());
        s.Close(menu);
    }
    // A group's style item opens that group's dialog.
    TPopupMenu *menu = s.RightClick(s.Work);
    s.ClickRow(menu, s.Form->miSetFolderStyle);
    EXPECT_TRUE(kyttest::WaitUntil([&] { return FindGroupStyleDialog(5000) != nullptr; }));
}

// "Извещать о выходе в сеть" on a person shows his tag in the user's stored object as its
// check mark; a click turns the tag over. A group has no such item.
TEST(FormContactMenusTest, TheInformItemTicksFromThePersonsTagAndAClickTurnsItOver)
{
    TOnlineObjContainer objects;
    TMenusSide s;
    SetOnlineObjContainer(&objects);
    TOnlineObjInfo *tags = objects.GetRefOnlineObj(MakeMsgType(34, 3), stXml, false);
    tags->Tags().SetTagBoolValue(QStringLiteral("3001"), true);
    TBaseContact *boss = s.List->GetUserByID(3001);
    ASSERT_NE(boss, nullptr);
    for (const bool before : {true, false}) {
        SCOPED_TRACE(before);
        TPopupMenu *menu = s.RightClick(boss);
        ASSERT_TRUE(s.Form->miInformWhenGoOnline->Visible());
        EXPECT_EQ(s.Form->miInformWhenGoOnline->Checked(), before);
        EXPECT_EQ(s.Form->miInformWhenGoOnline->Caption(), QStringLiteral("Извещать о выходе в сеть"));
        s.ClickRow(menu, s.Form->miInformWhenGoOnline);
        EXPECT_TRUE(kyttest::WaitUntil([&] { return tags->Tags().GetTagBoolValue(QStringLiteral("3001")) == !before; }));
        EXPECT_TRUE(kyttest::WaitUntil([&] { return !menu->Tracking(); }));
    }
    TPopupMenu *menu = s.RightClick(s.Work);
    EXPECT_FALSE(s.Form->miInformWhenGoOnline->Visible());
    s.Close(menu);
    s.Form.reset();
    SetOnlineObjContainer(nullptr);
}

// The delete item asks first; Yes deletes the group with its people.
TEST(FormContactMenusTest, DeletingAGroupAsksAndYesDeletesIt)
{
    TMenusSide s;
    TPopupMenu *menu = s.RightClick(s.Work);
    QString asked;
    kyttest::WhenModal([&](QWidget *aWidget) {
        for (TCustomForm *f : Screen().Forms())
            if (auto *m = dynamic_cast<TMessageForm *>(f); m && m->Widget() == aWidget) {
                asked = m->Message()->Caption();
                QWidget *yes = m->FindButton(mrYes)->Widget();
                QTest::mouseClick(yes, Qt::LeftButton, Qt::NoModifier, yes->rect().center());
            }
    });
    s.ClickRow(menu, s.Form->NDelContact);
    ASSERT_TRUE(kyttest::WaitUntil([&] { return s.List->GetGroupByID(5000) == nullptr; }));
    EXPECT_EQ(asked, QStringLiteral("Удалить группу пользователей из Контактов?"));
}

// The main menu opened twice from the tray gives its copied status items new names, each
// holding its source's name; opened from a button it shows the search and no presence.
TEST(FormContactMenusTest, CopiedStatusItemsGetNewNamesAtEveryOpening)
{
    TMenusSide s;
    TExPopupMenu *menu = s.Form->PopupMenuDarvo;
    QStringList names[2];
    for (QStringList &opened : names) {
        menu->PopupComponent = nullptr;
        menu->Popup(100, 100);
        ASSERT_TRUE(menu->Tracking());
        EXPECT_TRUE(s.Form->miDarvoOnlineStatuses->Visible());
        for (Integer i = 0; i < s.Form->miDarvoOnlineStatuses->Count(); ++i)
            opened << s.Form->miDarvoOnlineStatuses->Items(i)->Name;
        s.Close(menu);
    }
    ASSERT_EQ(names[0].size(), s.Form->PopupMenuStatus->Items()->Count());
    EXPECT_TRUE(names[0].contains(QStringLiteral("darvo_NGoOffAllTray_1")));
    EXPECT_TRUE(names[1].contains(QStringLiteral("darvo_NGoOffAllTray_2")));
    for (const QString &name : names[0])
        EXPECT_FALSE(names[1].contains(name)) << name.toStdString();

    TWTSpeedButton button;
    menu->PopupComponent = &button;
    menu->Popup(100, 100);
    EXPECT_FALSE(s.Form->miDarvoOnlineStatuses->Visible());
    bool search = false;
    for (Integer i = 0; i < menu->Items()->Count(); ++i)
        if (menu->Items()->Items(i)->Name == QLatin1String("miDarvoSearchContacts"))
            search = menu->Items()->Items(i)->Visible();
    EXPECT_TRUE(search);
    s.Close(menu);
    menu->PopupComponent = nullptr;
    // The settings item opens the settings window on its page.
    menu->Popup(100, 100);
    TMenuItem *params = nullptr;
    for (Integer i = 0; i < menu->Items()->Count(); ++i)
        if (menu->Items()->Items(i)->Name == QLatin1String("miDarvoParams"))
            params = menu->Items()->Items(i)->Items(0);
    ASSERT_NE(params, nullptr);
    params->Click();
    EXPECT_TRUE(s.Links->Calls.contains(QStringLiteral("params 6/0")));
    s.Close(menu);
}

// A later start's command line: a note and the window; one with only page switches still
// brings the window up; the text is cleared afterwards.
TEST(FormContactMenusTest, TheCurrentCommandLineRunsAndBringsTheWindowUp)
{
    TMenusSide s;
    s.Form->SetVisibility(false);
    SetCurrentCmdLine(QStringLiteral("-EDITNOTE=12 -CONTACTS "));
    s.Form->AppProcessCurrentCmdLine(true);
    EXPECT_TRUE(s.Links->Calls.contains(QStringLiteral("note 12")));
    EXPECT_TRUE(s.Form->Visibility());
    EXPECT_TRUE(CurrentCmdLine().isEmpty());

    s.Form->SetVisibility(false);
    s.Links->Calls.clear();
    SetCurrentCmdLine(QStringLiteral("-MESSAGES "));
    s.Form->AppProcessCurrentCmdLine(true);
    EXPECT_EQ(s.Links->Calls, QStringList{QStringLiteral("pages -MESSAGES ")});
    EXPECT_TRUE(s.Form->Visibility());

    // Without the flag nothing counted leaves the window where it is.
    s.Form->SetVisibility(false);
    SetCurrentCmdLine(QStringLiteral("-EDITNOTE=abc "));
    s.Form->AppProcessCurrentCmdLine(false);
    EXPECT_FALSE(s.Form->Visibility());
    EXPECT_FALSE(s.Links->Calls.join(QLatin1Char(' ')).contains(QStringLiteral("note")));
}

// ---------------------------------------------------------------- the style dialog

namespace {

// The palette's swatch buttons in a panel filled for one kind of picker: their tags in order
// and the rows they make.
struct TPaletteShape
{
    QList<int> Tags;
    QList<int> RowTops;
};

TPaletteShape FillPalette(TChooseColorType aType)
{
    TChooseColor picker;
    picker.ChooseColorType = aType;
    TDropPanel panel;
    picker.FillColorPanel(&panel);
    TPaletteShape shape;
    for (Integer i = 0; i < panel.ControlCount(); ++i)
        if (auto *b = dynamic_cast<TSpeedButton *>(panel.Controls(i))) {
            shape.Tags << static_cast<int>(b->Tag);
            if (b->Tag >= 2 && !shape.RowTops.contains(b->Top()))
                shape.RowTops << b->Top();
        }
    return shape;
}

} // namespace

TEST(FormContactMenusTest, ThePalettesHoldTheirColoursInRows)
{
    TMenusServices services;
    const TPaletteShape font = FillPalette(ccFontColor);
    EXPECT_EQ(font.Tags.size(), 42);
    EXPECT_EQ(font.Tags.front(), 0);
    EXPECT_EQ(font.Tags.back(), 1);
    EXPECT_EQ(font.RowTops.size(), 5);
    const TPaletteShape bg = FillPalette(ccBgColor);
    EXPECT_EQ(bg.Tags.size(), 17);
    EXPECT_EQ(bg.RowTops.size(), 3);
    for (int tag : bg.Tags)
        EXPECT_TRUE(tag < 2 || ChooseColorEntry(tag).Background) << tag;
    EXPECT_EQ(ChooseColorEntry(18).Color, TColor(0x0000FF));
    EXPECT_EQ(QString::fromUtf16(ChooseColorEntry(18).Hint), QStringLiteral("Красный"));
}

// One dialog per group; a palette colour chosen with the mouse, "Авто" resetting the
// background, and OK storing the style in the group.
TEST(FormContactMenusTest, TheGroupStyleDialogAppliesWhatWasChosen)
{
    TMenusSide s;
    TFormSetStyleForGroup *dialog = ShowGroupStyleDialog(s.Work, s.List.get());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(ShowGroupStyleDialog(s.Work, s.List.get()), dialog);
    EXPECT_EQ(FindGroupStyleDialog(s.Work->ID()), dialog);
    EXPECT_EQ(ShowGroupStyleDialog(nullptr, s.List.get()), nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog->Widget()));
    EXPECT_EQ(dialog->bpResult->Caption(), QStringLiteral("Работа"));
    // Without an organisation only "Автоматически" is offered.
    EXPECT_EQ(dialog->catBindedElement->Items().Count(), 1);

    // The background picker's palette: a click on its button, then on "Красный".
    const auto openPalette = [&](TWTSplitButton *aButton, TChooseColor *aPicker) {
        QWidget *parent = dialog->WTGroupBox1->Widget();
        QTest::mouseClick(parent, Qt::LeftButton, {}, QPoint(aButton->Left() + 10, aButton->Top() + aButton->Height() / 2));
        EXPECT_TRUE(kyttest::WaitUntil([&] { return aPicker->DropForm() != nullptr; }));
    };
    const auto clickSwatch = [&](TChooseColor *aPicker, int aTag) {
        TSpeedButton *swatch = nullptr;
        ASSERT_NE(aPicker->DropForm(), nullptr);
        auto *panel = dynamic_cast<TWinControl *>(aPicker->DropForm()->Controls(0));
        ASSERT_NE(panel, nullptr);
        for (Integer i = 0; i < panel->ControlCount(); ++i)
            if (auto *b = dynamic_cast<TSpeedButton *>(panel->Controls(i)); b && b->Tag == aTag)
                swatch = b;
        ASSERT_NE(swatch, nullptr);
        QTest::mouseClick(panel->Widget(), Qt::LeftButton, {}, QPoint(swatch->Left() + swatch->Width() / 2, swatch->Top() + swatch->Height() / 2));
        EXPECT_TRUE(kyttest::WaitUntil([&] { return aPicker->DropForm() == nullptr; }));
    };
    openPalette(dialog->sbBgColor, dialog->FChooseBgColor);
    clickSwatch(dialog->FChooseBgColor, 18);
    EXPECT_EQ(dialog->FChooseBgColor->ColorTool(), TColor(0x0000FF));
    EXPECT_EQ(dialog->bpResult->Color(), TColor(0x0000FF));
    // "Авто" on the background: none, the preview in the window colour.
    openPalette(dialog->sbBgColor, dialog->FChooseBgColor);
    clickSwatch(dialog->FChooseBgColor, 0);
    EXPECT_EQ(dialog->FChooseBgColor->ColorTool(), clNone);
    EXPECT_EQ(dialog->bpResult->Color(), clWindow);
    // The font picker: green, then "Авто" makes it black; then green again.
    openPalette(dialog->sbFontColor, dialog->FChooseColor);
    clickSwatch(dialog->FChooseColor, 13);
    EXPECT_EQ(dialog->bpResult->Font().Color(), TColor(0x008000));
    openPalette(dialog->sbFontColor, dialog->FChooseColor);
    clickSwatch(dialog->FChooseColor, 0);
    EXPECT_EQ(dialog->FChooseColor->ColorTool(), clBlack);
    openPalette(dialog->sbFontColor, dialog->FChooseColor);
    clickSwatch(dialog->FChooseColor, 13);
    // "Другой..." through the desktop's dialog, here a stand-in that picks teal.
    SetChooseColorDialogHook([](TColor &aColor) {
        aColor = 0x808000;
        return true;
    });
    openPalette(dialog->sbBgCntColor, dialog->FChooseBgCntColor);
    clickSwatch(dialog->FChooseBgCntColor, 1);
    SetChooseColorDialogHook(nullptr);
    EXPECT_EQ(dialog->FChooseBgCntColor->ColorTool(), TColor(0x808000));
    // Italic on.
    QTest::mouseClick(dialog->chItalic->Widget(), Qt::LeftButton, {}, QPoint(5, dialog->chItalic->Height() / 2));
    EXPECT_TRUE(dialog->chItalic->Checked());

    QTest::mouseClick(dialog->bOk->Widget(), Qt::LeftButton, {}, dialog->bOk->Widget()->rect().center());
    EXPECT_TRUE(kyttest::WaitUntil([&] { return FindGroupStyleDialog(s.Work->ID()) == nullptr; }));
    EXPECT_EQ(s.Work->FontColor(), TColor(0x008000));
    EXPECT_EQ(s.Work->BgColor(), clNone);
    EXPECT_EQ(s.Work->BgCntColor(), TColor(0x808000));
    EXPECT_EQ(s.Work->FontStyles(), TContactFontStyles(cfsBold | cfsItalic));
}

// No colour, no bar: the button looks the same as without a picker; a colour paints one.
TEST(FormContactMenusTest, TheColourBarShowsOnlyWithAColour)
{
    TMenusServices services;
    TForm form;
    form.SetClientSize(200, 60);
    auto *button = new TWTSplitButton(&form);
    button->SetParent(&form);
    button->SetBounds(10, 10, 116, 25);
    button->SetCaption(QStringLiteral("Цвет шрифта"));
    form.Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.Widget()));
    const auto shot = [&] { return form.Widget()->grab(QRect(10, 10, 116, 25)).toImage(); };
    const QImage plain = shot();
    TChooseColor picker;
    picker.SetButton(button);
    form.Widget()->repaint();
    EXPECT_EQ(shot(), plain);
    picker.SetColorTool(0x0000FF);
    form.Widget()->repaint();
    const QImage barred = shot();
    EXPECT_NE(barred, plain);
    // The bar runs under the caption, 3 pixels high: red there.
    EXPECT_EQ(barred.pixelColor(58, 25 - 4 - 1).rgb() & 0xFFFFFF, QColor(255, 0, 0).rgb() & 0xFFFFFF);
}
