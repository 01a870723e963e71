// The settings window against the running program: signed in as 1001, the user opens the
// settings from the contacts window's menu, changes options of the contacts window, its
// contact list, the users catalogue, the message manager and (where the organisation allows
// the phone) the phone controller, and "ОК" changes those live objects at once.
#include "program/KYTApplication.h"
#include "program/ProgramLinks.h"

#include "SDK/AppPaths.h"
#include "SDK/Controls/ExPopupMenu.h"
#include "SDK/Controls/FSAltComboBox.h"
#include "SDK/Controls/ControlPlacement.h"
#include "SDK/Controls/MessageDialogs.h"
#include "SDK/Controls/WTButton.h"
#include "SDK/Tree/VirtualTrees.h"
#include "TCPClient/OnlineClient.h"
#include "ZUD/Catalog/IdleWatcher.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "ZUD/Catalog/UnitElements.h"
#include "ZUD/Messages/Data/MsgManager.h"
#include "ZUD/Shell/Data/SavedAccounts.h"
#include "ZUD/Shell/FormContact.h"
#include "ZUD/Shell/FormKYTParams.h"
#include "ZUD/Shell/KYTForm.h"
#include "ZUD/Shell/UnitLogin.h"
#include "ZUD/Shell/VoiceOptions.h"
#include "platform/IniFile.h"
#include "platform/ui/ComboBox.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Forms.h"
#include "platform/ui/Menus.h"
#include "platform/ui/StdCtrls.h"
#include "platform/ui/WinControl.h"
#include "tests/support/TestUtil.h"
#include "tests/support/UiHarness.h"

#include "TestCatalogStore.h"
#include "TestServer.h"
#include "ZUD/Telephony/Data/SipPhoneCtrl.h"
#include "tests/program/ProgramServerData.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Drives the settings window of a running program with mouse and key events, then reads the live
// objects to see that "ОК" changed them without a restart. The tests sign 1001 in from a saved
// account, open the window from the contacts window's menu, find controls by their option key,
// change them and wait for the window to go before checking. Objects of the program, such as the
// contact list, the message manager and the phone, outlive the window, while pointers to its
// controls do not. An ASSERT that fails inside a helper ends the helper and not the test that
// called it.
void ClickSettingsControl(TControl *aControl, QPoint aAt = QPoint(5, 5))
{
    auto *w = dynamic_cast<TWinControl *>(aControl);
    ASSERT_NE(w, nullptr);
    QTest::mouseClick(w->Widget(), Qt::LeftButton, Qt::NoModifier, aAt);
}

void ClickSettingsPage(TFormKYTParams *aForm, const QString &aCaption)
{
    // The rectangle is in the tree's coordinates, and an empty one means there is no row to click.
    // The click goes 30 pixels right of the row's left edge at half its height, and the caption
    // comparison proves that the page really changed.
    const TRect node = aForm->PageNodeRect(aCaption);
    ASSERT_FALSE(node.IsEmpty());
    ClickSettingsControl(aForm->Tree(), QPoint(node.Left + 30, (node.Top + node.Bottom) / 2));
    ASSERT_EQ(aForm->CurrentPageCaption(), aCaption);
}

TMenuItem *FindSettingsMenuItem(TMenuItem *aItems, const QString &aName)
{
    // Looks at an item, then at everything below it, then at the next one, comparing Name exactly.
    // Null means that neither the items nor their submenus hold the name; the callers assert on
    // that.
    for (Integer i = 0; i < aItems->Count(); ++i) {
        TMenuItem *item = aItems->Items(i);
        if (item->Name == aName)
            return item;
        if (TMenuItem *inner = FindSettingsMenuItem(item, aName))
            return inner;
    }
    return nullptr;
}

TEST(SettingsWindowE2E, OkAppliesTheWrittenOptionsToTheLiveContactsWindowAndMessageManager)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString data = dir.path() + QLatin1Char('/');
    kyttest::TKytTestServer server;
    ASSERT_TRUE(programtest::StartServerForData(server, data, {1001u}));
    SetCommandLineParams({QStringLiteral("-DBPATH=") + data});
    {
        auto program = std::make_unique<TKYTApplication>();
        SaveAccount(QStringLiteral("1001"), StoredKeyForPassword("demo1001"), 1001, true, data + QStringLiteral("kyt-center.ini"));
        TKYTForm *main = program->CreateMainForm();
        ASSERT_NE(main, nullptr);
        ShowLoginOrAutoLogin(main->Registration());
        ASSERT_TRUE(kyttest::WaitUntil([&] { return IsOnline() && !server.SessionsOf(1001, true).empty(); }, 30000));
        auto *contacts = dynamic_cast<TFormContact *>(program->Links().FormContactForm());
        ASSERT_NE(contacts, nullptr);
        TContactList *list = program->Links().FormContactContactList();
        ASSERT_NE(list, nullptr);
        ASSERT_NE(list->KYTCenter(), nullptr);
        ASSERT_NE(MsgManager(), nullptr);
        // The starting states matter: transparency must be off, so that one click turns it on, and
        // the sorting flag is kept to show later that an option nobody touched did not change.
        const bool wasTransparent = contacts->IsTransparent();
        const bool wasSorting = list->AllowSortContactsByStatus();
        ASSERT_FALSE(wasTransparent);

        TExPopupMenu *menu = contacts->PopupMenuDarvo;
        menu->PopupComponent = nullptr;
        // The menu is opened for real before its items are searched and closed before the item is
        // clicked. The same item is clicked again further down to open the window a second time.
        menu->Popup(100, 100);
        TMenuItem *item = FindSettingsMenuItem(menu->Items(), QStringLiteral("miDarvoProgramParams"));
        menu->CloseMenu();
        ASSERT_NE(item, nullptr);
        item->Click();
        TFormKYTParams *form = FindParamsForm();
        ASSERT_NE(form, nullptr);
        ASSERT_TRUE(kyttest::WaitUntil([&] { return form->Visible(); }));
        ASSERT_EQ(form->CurrentPageCaption(), QStringLiteral("Контакты"));
        // The window opens in the middle of the screen's work area, not at its corner.
        TRect area;
        GetMainWorkArea(area);
        ASSERT_FALSE(area.IsEmpty());
        // The tolerance of one pixel covers halves lost in integer division. In an area 1024 wide
        // a window 601 wide starts at 211, and 211 + 300 gives 511 against a middle of 512.
        EXPECT_NEAR(form->Left() + form->Width() / 2, (area.Left + area.Right) / 2, 1);
        EXPECT_NEAR(form->Top() + form->Height() / 2, (area.Top + area.Bottom) / 2, 1);
        EXPECT_GT(form->Left(), area.Left);
        EXPECT_GT(form->Top(), area.Top);
        // Qt's own dialogs (the file dialogs) speak Russian in the running program.
        {
            QFileDialog files(nullptr, QStringLiteral("Выбор файла"));
            // Qt's own dialog is asked for because a native one has no child widgets to look into.
            // The dialog is not shown; its texts can be read as soon as the children exist.
            files.setOption(QFileDialog::DontUseNativeDialog);
            auto *buttons = files.findChild<QDialogButtonBox *>();
            ASSERT_NE(buttons, nullptr);
            ASSERT_NE(buttons->button(QDialogButtonBox::Cancel), nullptr);
            EXPECT_EQ(buttons->button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Отмена"));
            auto *lookIn = files.findChild<QLabel *>(QStringLiteral("lookInLabel"));
            ASSERT_NE(lookIn, nullptr);
            // Checks just that the English text is gone, so the exact wording of the translation
            // is left open.
            EXPECT_NE(lookIn->text(), QStringLiteral("Look in:"));
        }

        // The general page links to the user's web settings.
        ClickSettingsPage(form, QStringLiteral("Общие"));
        ASSERT_NE(form->MySettingsLink(), nullptr);
        EXPECT_TRUE(form->MySettingsLink()->Visible());
        EXPECT_EQ(form->MySettingsLink()->Caption(), QStringLiteral("Мои настройки"));
        // The computer kind, chosen by key: the users catalogue takes it when written.
        auto *kind = dynamic_cast<TComboBox *>(form->ControlOf(QStringLiteral("ChUserDesktopTypeName")));
        ASSERT_NE(kind, nullptr);
        ASSERT_EQ(kind->ItemIndex(), 0);
        kind->SetFocus();
        // The Down key moves from item 0 to the next one, which is then checked by its text.
        QTest::keyClick(kind->Widget(), Qt::Key_Down);
        ASSERT_EQ(kind->Items().Strings(kind->ItemIndex()), QStringLiteral("Домашний компьютер"));
        ASSERT_NE(UsersCatalog(), nullptr);
        // Still the old kind after the choice: a change in the window stays pending and reaches
        // the catalogue when "ОК" writes it.
        ASSERT_EQ(UsersCatalog()->UserDesktopPCType(), udptStandard);
        ClickSettingsPage(form, QStringLiteral("Контакты"));

        // The contacts page: transparency on, the active form's visibility by a click on its
        // bar, the topmost switch turned over.
        auto *transparent = dynamic_cast<TCheckBox *>(form->ControlOf(QStringLiteral("ChContactFormTransparent")));
        ASSERT_NE(transparent, nullptr);
        ClickSettingsControl(transparent);
        auto *bar = dynamic_cast<TParamsTrackBar *>(form->ControlOf(QStringLiteral("speActiveFormTransparency")));
        ASSERT_NE(bar, nullptr);
        // The bar is checked after the click on the transparency box, as it takes clicks only when
        // enabled.
        ASSERT_TRUE(bar->Enabled());
        ClickSettingsControl(bar, QPoint(bar->Width() * 3 / 4, bar->Height() / 2));
        // The click falls at three quarters of the bar, but the position it gives depends on how
        // the bar is laid out. So the value is read back, accepted from 61 to 89 except 80, and
        // kept for comparison with the contacts window after "ОК".
        const Integer visibility = bar->Position();
        EXPECT_GT(visibility, 60);
        EXPECT_LT(visibility, 90);
        EXPECT_NE(visibility, 80);
        auto *onTop = dynamic_cast<TCheckBox *>(form->ControlOf(QStringLiteral("ContactFormOnTop")));
        ASSERT_NE(onTop, nullptr);
        // The state is read before the click and its opposite is expected later, so the test holds
        // whichever way the switch starts.
        const bool onTopShown = onTop->Checked();
        ClickSettingsControl(onTop);

        // The messages page: "Enter" sends (the second item, chosen by key).
        ClickSettingsPage(form, QStringLiteral("Сообщения"));
        auto *hotkey = dynamic_cast<TComboBox *>(form->ControlOf(QStringLiteral("ChMessageHotkey")));
        ASSERT_NE(hotkey, nullptr);
        ASSERT_EQ(hotkey->ItemIndex(), 0);
        hotkey->SetFocus();
        QTest::keyClick(hotkey->Widget(), Qt::Key_Down);
        ASSERT_EQ(hotkey->ItemIndex(), 1);
        EXPECT_TRUE(form->BtnApply()->Enabled());

        // The sound page: no sound for a new message.
        ClickSettingsPage(form, QStringLiteral("Звуковое оповещение"));
        // Each sound file has its open and play buttons beside its path.
        for (const char *key : {"SoundMsgRcvFileName", "SoundMsgVoiceRcvFileName"}) {
            TSoundFileRow *row = form->SoundFileRow(QString::fromUtf8(key));
            ASSERT_NE(row, nullptr) << key;
            // isVisible is true only when the parents are visible too, so the sound page has to be
            // the open one at this point.
            EXPECT_TRUE(row->bOpen->Widget()->isVisible()) << key;
            EXPECT_TRUE(row->bPlay->Widget()->isVisible()) << key;
        }
        auto *sound = dynamic_cast<TCheckBox *>(form->ControlOf(QStringLiteral("PlaySoundOnRcvMsg")));
        ASSERT_NE(sound, nullptr);
        ASSERT_TRUE(sound->Checked());
        // The box and the live option set are both on before the click, so the option missing
        // after "ОК" is the work of this change.
        ASSERT_TRUE(list->Options.Contains(coPlaySound));
        ClickSettingsControl(sound);

        // Options the window keeps without a shown control: the conversation looks of the
        // message manager and the idle intervals of the program's watcher.
        TIdleWatcher *idle = ControlAutoAway();
        ASSERT_NE(idle, nullptr);
        // The watcher counts in seconds and the edit takes minutes: 7 * 60 is 420 at the start,
        // and the "9" typed below must arrive as 540.
        ASSERT_EQ(idle->AwaySeconds, 7 * 60);
        for (const char *key : {"ChMsgFormAsLineStatus", "chOtherLineMsgHeader", "ChTabInMemoMsg", "ChAutoAwayOnWLock"}) {
            auto *box = dynamic_cast<TCheckBox *>(form->ControlOf(QString::fromUtf8(key)));
            ASSERT_NE(box, nullptr) << key;
            // The boxes must start unchecked; otherwise setting them would change nothing and the
            // checks after "ОК" would pass without proving a thing.
            ASSERT_FALSE(box->Checked()) << key;
            box->SetChecked(true);
        }
        auto *awayTime = dynamic_cast<TEdit *>(form->ControlOf(QStringLiteral("speAutoAwayOnTimeInterval")));
        ASSERT_NE(awayTime, nullptr);
        awayTime->SetText(QStringLiteral("9"));
        auto *history = dynamic_cast<TPanel *>(form->ControlOf(QStringLiteral("msgformHistoryViewCountStyle")));
        ASSERT_NE(history, nullptr);
        ASSERT_EQ(history->ControlCount(), 3);
        // The third of the three radio buttons, at index 2, and the message manager is expected to
        // report the same 2 as its history load style.
        auto *never = dynamic_cast<TRadioButton *>(history->Controls(2));
        ASSERT_NE(never, nullptr);
        never->SetChecked(true);

        ClickSettingsControl(form->BtnOK());
        // The live objects are read after the window has gone. From here on form and the controls
        // found through it are dead pointers, while contacts, list and idle remain good.
        ASSERT_TRUE(kyttest::WaitUntil([] { return FindParamsForm() == nullptr; }, 5000));
        EXPECT_TRUE(contacts->IsTransparent());
        EXPECT_EQ(contacts->ActiveFormTransparency(), visibility);
        EXPECT_EQ(contacts->isTopMost(), !onTopShown);
        EXPECT_EQ(MsgManager()->MESSAGE_SEND_HOTKEY, tshkkE);
        EXPECT_EQ(UsersCatalog()->UserDesktopPCType(), udptHome);
        EXPECT_FALSE(list->Options.Contains(coPlaySound));
        EXPECT_TRUE(list->Options.Contains(coPlaySoundVoice));
        // One of the two sounds being off is enough for this to be false: the voice sound is still
        // on, as the line above shows.
        EXPECT_FALSE(contacts->IsSoundsEnabled());
        EXPECT_TRUE(MsgManager()->ShowUserStatusInCaption());
        EXPECT_TRUE(MsgManager()->OtherLineMsgHeader());
        EXPECT_TRUE(MsgManager()->AreTabKeyAllowed());
        EXPECT_EQ(MsgManager()->MsgHistoryLoadStyle(), 2);
        EXPECT_EQ(idle->AwaySeconds, 9 * 60);
        EXPECT_TRUE(idle->AutoAwayOnWLock);
        // Untouched options leave their objects alone.
        EXPECT_EQ(list->AllowSortContactsByStatus(), wasSorting);
        // The second interval was not edited, so it stays at 30 * 60, that is 1800 seconds.
        EXPECT_EQ(idle->NASeconds, 30 * 60);

        // The contacts window's sound switch turns both sounds back on, writes them and shows
        // them in the open settings window as stored.
        item->Click();
        // The second visit has a window of its own, so form, and below it sound, are looked up
        // again instead of being reused.
        form = FindParamsForm();
        ASSERT_NE(form, nullptr);
        contacts->SetIsSoundsEnabled(true);
        EXPECT_TRUE(list->Options.Contains(coPlaySound));
        EXPECT_TRUE(list->Options.Contains(coPlaySoundVoice));
        EXPECT_TRUE(contacts->IsSoundsEnabled());
        sound = dynamic_cast<TCheckBox *>(form->ControlOf(QStringLiteral("PlaySoundOnRcvMsg")));
        ASSERT_NE(sound, nullptr);
        EXPECT_TRUE(sound->Checked());
        // The value came from outside while the window was open and was taken as the stored one.
        // It does not count as an edit of the user's, so there is nothing to apply.
        EXPECT_FALSE(form->BtnApply()->Enabled());
        ClickSettingsControl(form->BtnCancel());
        ASSERT_TRUE(kyttest::WaitUntil([] { return FindParamsForm() == nullptr; }, 5000));
        // Read after Cancel, so the "1" was written by the contacts window's switch and not by
        // this window. The empty default makes a missing key fail the comparison.
        EXPECT_EQ(TIniFile(ProfileIniFileName()).ReadString(QStringLiteral("Options"), QStringLiteral("PlaySoundOnRcvMsg"), QString()),
                  QStringLiteral("1"));
    }
    SetCommandLineParams(QStringList());
    server.Stop();
}

TEST(SettingsWindowE2E, TheVoicePageShowsWhileThePhoneIsAllowedAndSetsTheLivePhone)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString data = dir.path() + QLatin1Char('/');
    kyttest::TKytTestServer server;
    ASSERT_TRUE(programtest::StartServerForData(server, data, {1001u}));
    // Allowed on the server before the program signs in, so that the catalogue it receives already
    // carries the permission.
    ASSERT_TRUE(programtest::AllowPhoneInCatalog(server));
    SetCommandLineParams({QStringLiteral("-DBPATH=") + data});
    {
        auto program = std::make_unique<TKYTApplication>();
        SaveAccount(QStringLiteral("1001"), StoredKeyForPassword("demo1001"), 1001, true, data + QStringLiteral("kyt-center.ini"));
        TKYTForm *main = program->CreateMainForm();
        ASSERT_NE(main, nullptr);
        ShowLoginOrAutoLogin(main->Registration());
        ASSERT_TRUE(kyttest::WaitUntil([&] { return IsOnline() && !server.SessionsOf(1001, true).empty(); }, 30000));
        TSipPhoneCtrl *phone = SipPhoneCtrl();
        ASSERT_NE(phone, nullptr);
        // Being online is not enough: the permission may reach the phone controller later, so it
        // has a wait of its own.
        ASSERT_TRUE(kyttest::WaitUntil([phone] { return phone->AllowedPhone(); }, 30000));
        ASSERT_TRUE(phone->AllowVoice());
        // The clicks below toggle, so these starting values decide the results: refusing calls in
        // do-not-disturb goes from true to false, refusing strangers from false to true, and
        // switching the sound on from true to false.
        ASSERT_TRUE(phone->DenyCallsInDND);
        ASSERT_FALSE(phone->DenyCallsFromNotContact);
        ASSERT_TRUE(phone->Hub().AutoUnMuteOut);

        auto *contacts = dynamic_cast<TFormContact *>(program->Links().FormContactForm());
        ASSERT_NE(contacts, nullptr);
        TExPopupMenu *menu = contacts->PopupMenuDarvo;
        menu->PopupComponent = nullptr;
        menu->Popup(100, 100);
        TMenuItem *item = FindSettingsMenuItem(menu->Items(), QStringLiteral("miDarvoProgramParams"));
        menu->CloseMenu();
        ASSERT_NE(item, nullptr);
        item->Click();
        TFormKYTParams *form = FindParamsForm();
        ASSERT_NE(form, nullptr);
        ASSERT_TRUE(kyttest::WaitUntil([&] { return form->Visible(); }));
        ASSERT_TRUE(form->PageCaptions().contains(QStringLiteral("Голосовая связь")));
        ASSERT_TRUE(form->PageCaptions().contains(QStringLiteral("USB Гарнитура")));
        ClickSettingsPage(form, QStringLiteral("Голосовая связь"));
        ASSERT_NE(form->VoicePage(), nullptr);
        EXPECT_TRUE(form->VoicePage()->cbInDevice->Widget()->isVisible());

        // Calls from outside the contacts refused, calls in do-not-disturb let through, the
        // sound no longer switched on for calls.
        for (const char *key : {"ChAutoDenyCallsUnknUsers", "ChAutoDenyCallsInDND", "ChAutoUnMuteOut"}) {
            auto *box = dynamic_cast<TCheckBox *>(form->ControlOf(QString::fromUtf8(key)));
            ASSERT_NE(box, nullptr) << key;
            ClickSettingsControl(box);
        }
        ClickSettingsControl(form->BtnOK());
        ASSERT_TRUE(kyttest::WaitUntil([] { return FindParamsForm() == nullptr; }, 5000));
        EXPECT_TRUE(phone->DenyCallsFromNotContact);
        EXPECT_FALSE(phone->DenyCallsInDND);
        EXPECT_FALSE(phone->Hub().AutoUnMuteOut);
        // The voice option was not touched on this visit and must survive the writing of its
        // neighbours.
        EXPECT_TRUE(phone->AllowVoice());

        // Voice switched off on a second visit: the controller stops offering the phone.
        item->Click();
        form = FindParamsForm();
        ASSERT_NE(form, nullptr);
        ClickSettingsPage(form, QStringLiteral("Голосовая связь"));
        // The lookup goes straight into the helper, whose cast and assertion catch a missing
        // control.
        ClickSettingsControl(form->ControlOf(QStringLiteral("ChAllowVoiceConnect")));
        ClickSettingsControl(form->BtnOK());
        ASSERT_TRUE(kyttest::WaitUntil([] { return FindParamsForm() == nullptr; }, 5000));
        EXPECT_FALSE(phone->AllowVoice());
        // Switching voice off also hides what belongs to the phone, although the server still
        // permits it.
        EXPECT_FALSE(phone->CanShowPhoneRelatedItems());
    }
    SetCommandLineParams(QStringList());
    server.Stop();
}

TEST(SettingsWindowE2E, ForTheGreyGroupANewNameFormOffersToUndoTheRenamesAndYesGivesTheOwnNamesBack)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString data = dir.path() + QLatin1Char('/');
    kyttest::TKytTestServer server;
    // 1002 is included as the colleague who gets renamed below.
    ASSERT_TRUE(programtest::StartServerForData(server, data, {1001u, 1002u}));
    SetCommandLineParams({QStringLiteral("-DBPATH=") + data});
    {
        auto program = std::make_unique<TKYTApplication>();
        SaveAccount(QStringLiteral("1001"), StoredKeyForPassword("demo1001"), 1001, true, data + QStringLiteral("kyt-center.ini"));
        TKYTForm *main = program->CreateMainForm();
        ASSERT_NE(main, nullptr);
        ShowLoginOrAutoLogin(main->Registration());
        ASSERT_TRUE(kyttest::WaitUntil([&] { return IsOnline() && !server.SessionsOf(1001, true).empty(); }, 30000));
        ASSERT_NE(UsersCatalog(), nullptr);
        // The organisation a deployment signs its people in to is fixed when the program is
        // built; this build's is another, so the user is tied to the grey group's as a build
        // for it ties him at sign-in.
        ASSERT_NE(UsersCatalog()->CurrUserElement(), nullptr);
        // Done before the settings window is opened, so that the window already finds the user in
        // the group whose members see the name combo.
        UsersCatalog()->CurrUserElement()->SetGR_ID(kParamsGreyGroupID);
        ASSERT_EQ(UsersCatalog()->CurrUserGrID(), kParamsGreyGroupID);
        auto *contacts = dynamic_cast<TFormContact *>(program->Links().FormContactForm());
        ASSERT_NE(contacts, nullptr);
        TContactList *list = program->Links().FormContactContactList();
        ASSERT_NE(list, nullptr);
        // The user has given his colleague a name of his own.
        TBaseUser *renamed = list->EnsureUserExsist(1002, true);
        ASSERT_NE(renamed, nullptr);
        renamed->SetElName(QStringLiteral("Вася"));
        // This state is what makes "ОК" ask its question. Without a renamed contact no question
        // would come and asked would stay empty.
        ASSERT_TRUE(list->GetIsAnyOneRenamed());

        TExPopupMenu *menu = contacts->PopupMenuDarvo;
        menu->PopupComponent = nullptr;
        menu->Popup(100, 100);
        TMenuItem *item = FindSettingsMenuItem(menu->Items(), QStringLiteral("miDarvoProgramParams"));
        menu->CloseMenu();
        ASSERT_NE(item, nullptr);
        item->Click();
        TFormKYTParams *form = FindParamsForm();
        ASSERT_NE(form, nullptr);
        ASSERT_TRUE(kyttest::WaitUntil([&] { return form->Visible(); }));
        ClickSettingsPage(form, QStringLiteral("Контакты"));
        // The grey group sees the name form's combo and picks "Имя Фамилия" by key.
        auto *names = dynamic_cast<TComboBox *>(form->ControlOf(QStringLiteral("ChContactUserName")));
        ASSERT_NE(names, nullptr);
        ASSERT_TRUE(names->Widget()->isVisible());
        ASSERT_EQ(names->Items().Strings(names->ItemIndex()), QStringLiteral("Фамилия Имя"));
        names->SetFocus();
        QTest::keyClick(names->Widget(), Qt::Key_Down);
        // The items are compared by text and not by index, so the check depends on the two name
        // forms being neighbours and not on their place in the list.
        ASSERT_EQ(names->Items().Strings(names->ItemIndex()), QStringLiteral("Имя Фамилия"));

        QString asked;
        // Registered before "ОК" is clicked, because the question is modal and the click does not
        // return until it is answered.
        kyttest::WhenModal([&](QWidget *aWidget) {
            // The handler gets a bare widget, so the form that owns it is found among the screen's
            // forms. The button is pressed only if that form is a message form; a different modal
            // window would be left unanswered and asked would stay empty.
            for (TCustomForm *f : ::Screen().Forms())
                if (f->Widget() == aWidget)
                    if (auto *m = dynamic_cast<TMessageForm *>(f)) {
                        // The text is copied out before the button is pressed, since the message
                        // form may be gone afterwards.
                        asked = m->Message()->Caption();
                        QWidget *b = m->FindButton(mrYes)->Widget();
                        QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(b->width() / 2, b->height() / 2));
                    }
        });
        ClickSettingsControl(form->BtnOK());
        ASSERT_TRUE(kyttest::WaitUntil([] { return FindParamsForm() == nullptr; }, 5000));
        EXPECT_EQ(asked, QStringLiteral("Некоторые контакты были переименованы. Отменить переименование?"));
        EXPECT_FALSE(list->GetIsAnyOneRenamed());
        // An empty own name means that the contact no longer carries the user's "Вася". The entry
        // for 1002 itself must still be in the list, as it is used here without a check.
        EXPECT_TRUE(list->GetUserByID(1002)->ElName().isEmpty());
        EXPECT_EQ(UsersCatalog()->DisplayUserNameType(), dunsIF);
    }
    SetCommandLineParams(QStringList());
    server.Stop();
}

} // namespace
