// The server list option on a real settings file and the server dialog driven by real keys
// and clicks.
#include "ZUD/Shell/ServersOptions.h"

#include "SDK/Controls/ControlsServices.h"
#include "SDK/Controls/WTButton.h"
#include "SDK/SDKServices.h"
#include "platform/IniFile.h"
#include "platform/ui/Forms.h"
#include "platform/ui/StdCtrls.h"
#include "platform/ui/WinControl.h"
#include "platform/ui/WindowServices.h"
#include "tests/support/ScopedServices.h"
#include "tests/support/TestUtil.h"
#include "tests/support/UiHarness.h"

#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

using TServersServices = kyttest::TScopedServices<TSDKServices, TWindowServices, TControlsServices>;

// The option under test and the helpers that write and read the file must use this same name, or
// the comparisons would look at a section the option never touches.
const QString kServersSection = QStringLiteral("KYT_Servers");

// Sends a press and a release for each character with no real key code, so the control sees the
// text alone and filters it one character at a time. Nothing is cleared first: typing "2" into a
// field showing "1" gives "12".
void TypeServerText(QWidget *aWidget, const QString &aText)
{
    for (QChar ch : aText) {
        QTest::sendKeyEvent(QTest::Press, aWidget, Qt::Key_unknown, QString(ch), Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, aWidget, Qt::Key_unknown, QString(ch), Qt::NoModifier);
    }
}

void ClickServerControl(TControl *aControl)
{
    // A click needs a control with its own widget. The assertion leaves just this helper, so after
    // a failure the calling test still runs on.
    auto *w = dynamic_cast<TWinControl *>(aControl);
    ASSERT_NE(w, nullptr);
    QTest::mouseClick(w->Widget(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
}

// Members are destroyed in reverse order, so the option container goes before the form whose list
// and buttons its option was given, and the services outlast them both.
class ServersOptionsTest : public ::testing::Test
{
public:
    ServersOptionsTest()
    {
        Ini = Dir.filePath(QStringLiteral("kyt-center.ini"));
        Form = std::make_unique<TForm>();
        List = new TServerListView();
        List->SetParent(Form.get());
        List->SetBounds(0, 0, 300, 200);
        // The loop takes the addresses of the three members so that it can fill them. The buttons
        // lie on top of one another, which does no harm because a click is sent straight to the
        // widget of one button.
        for (TWTButton **b : {&Add, &Edit, &Del}) {
            *b = new TWTButton();
            (*b)->SetParent(Form.get());
            (*b)->SetBounds(0, 210, 80, 24);
        }
        Options = std::make_unique<TOptionContainer>(Ini);
        Option = new TServersOptions(Options.get(), Add, Edit, Del, List, kServersSection);
        // Counts notifications. Tests set the count to zero after loading and then ask just for
        // more than zero, so the number of notifications per action is not fixed.
        Options->OnOptionChanged = [this](TComponent *) { ++Changes; };
    }
    void WriteServers(const std::vector<std::tuple<QString, QString, QString>> &aServers, bool aWithNumber = true)
    {
        TIniFile ini(Ini);
        // Without this, keys of a longer earlier case would survive into the next one, since the
        // table-driven test writes the same file repeatedly.
        ini.EraseSection(kServersSection);
        if (aWithNumber)
            ini.WriteInteger(kServersSection, QStringLiteral("ServersNumber"), static_cast<int>(aServers.size()));
        int i = 0;
        for (const auto &[host, port, actual] : aServers) {
            ++i;
            ini.WriteString(kServersSection, QStringLiteral("Server_%1_Host").arg(i), host);
            ini.WriteString(kServersSection, QStringLiteral("Server_%1_Port").arg(i), port);
            // An empty third value leaves the key out instead of writing an empty one, which is
            // how a case stores a server without its Actual entry.
            if (!actual.isEmpty())
                ini.WriteString(kServersSection, QStringLiteral("Server_%1_Actual").arg(i), actual);
        }
    }
    // Runs aAct on the dialog once it is up.
    void WithDialog(std::function<void(TFormAddServer *)> aAct)
    {
        // Call this before the action that opens the dialog, because that action does not return
        // until the dialog closes. The callback is copied as it runs after this method has
        // returned, and it must end by closing the dialog.
        kyttest::WhenModal([aAct](QWidget *aWidget) {
            auto *dialog = dynamic_cast<TFormAddServer *>(FindControlOfWidget(aWidget));
            ASSERT_NE(dialog, nullptr);
            aAct(dialog);
        });
    }
    QStringList SectionLines() { return TIniFile(Ini).ReadSectionValues(kServersSection); }

    TServersServices Services;
    QTemporaryDir Dir;
    QString Ini;
    std::unique_ptr<TForm> Form;
    TServerListView *List = nullptr;
    TWTButton *Add = nullptr;
    TWTButton *Edit = nullptr;
    TWTButton *Del = nullptr;
    std::unique_ptr<TOptionContainer> Options;
    TServersOptions *Option = nullptr;
    int Changes = 0;
};

// All cases run on one fixture: store a section, load it, act, then compare the changed state and,
// where lines are given, the section after applying.
TEST_F(ServersOptionsTest, ListCases)
{
    struct TCase
    {
        const char *Name;
        std::vector<std::tuple<QString, QString, QString>> Stored;
        bool WithNumber;
        // Gets the fixture as an argument, because the table's lambdas capture nothing.
        std::function<void(ServersOptionsTest &)> Act;
        bool Changed;
        QStringList SectionAfterApply; // empty: not applied
    };
    const std::vector<TCase> cases = {
        {"no ServersNumber loads empty", {{"a.b", "1", "1"}}, false, [](ServersOptionsTest &t) { EXPECT_TRUE(t.List->Items().empty()); }, false, {}},
        {"missing Actual loads checked", {{"a.b", "1", ""}}, true,
         [](ServersOptionsTest &t) {
             ASSERT_EQ(t.List->Items().size(), 1u);
             EXPECT_TRUE(t.List->Items()[0].Checked);
             EXPECT_EQ(t.List->Items()[0].Caption, QStringLiteral("a.b"));
             EXPECT_EQ(t.List->Items()[0].SubItem, QStringLiteral("1"));
         },
         false, {}},
        {"delete all writes ServersNumber 0 alone", {{"a.b", "1", "1"}, {"c.d", "2", "0"}}, true,
         [](ServersOptionsTest &t) {
             // No row is focused by the test before either click, so two clicks empty the list
             // only if loading and the first deletion each leave a row focused.
             ClickServerControl(t.Del);
             ClickServerControl(t.Del);
             EXPECT_TRUE(t.List->Items().empty());
             EXPECT_FALSE(t.Del->Enabled());
         },
         true, {"ServersNumber=0"}},
        {"unchecking alone is a change", {{"a.b", "1", "1"}, {"c.d", "2", "1"}}, true,
         [](ServersOptionsTest &t) {
             // Row 1 is the second server. Two pixels inside the corner of its box, the click hits
             // the box and not the row's text.
             const TRect box = t.List->CheckRect(1);
             QTest::mouseClick(t.List->Widget(), Qt::LeftButton, Qt::NoModifier, QPoint(box.Left + 2, box.Top + 2));
             EXPECT_FALSE(t.List->Items()[1].Checked);
         },
         true,
         {"ServersNumber=2", "Server_1_Host=a.b", "Server_1_Port=1", "Server_1_Actual=1", "Server_2_Host=c.d",
          "Server_2_Port=2", "Server_2_Actual=0"}},
        {"added then deleted is unchanged", {{"a.b", "1", "1"}}, true,
         [](ServersOptionsTest &t) {
             // The row is put in behind the option's back and is still noticed, so the changed
             // state comes from comparing the list with what was loaded. Deleting row 1 restores
             // that list and the state returns to false.
             t.List->Items().push_back({"x.y", "5", true, nullptr});
             EXPECT_TRUE(t.Option->GetIsOptionChanged());
             t.List->SetItemFocused(1);
             ClickServerControl(t.Del);
         },
         false, {}},
        {"added, first deleted is changed", {{"a.b", "1", "1"}}, true,
         [](ServersOptionsTest &t) {
             // The added row has the same text as the stored one. After row 0 is deleted the list
             // reads as before yet counts as changed, so equal text alone does not make a row the
             // loaded one.
             t.List->Items().push_back({"a.b", "1", true, nullptr});
             t.List->SetItemFocused(0);
             ClickServerControl(t.Del);
         },
         true, {"ServersNumber=1", "Server_1_Host=a.b", "Server_1_Port=1", "Server_1_Actual=1"}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        WriteServers(c.Stored, c.WithNumber);
        Options->LoadAllFromIni();
        EXPECT_FALSE(Option->GetIsOptionChanged());
        // Cleared after loading, so that notifications from the load or from the previous case do
        // not count.
        Changes = 0;
        c.Act(*this);
        EXPECT_EQ(Option->GetIsOptionChanged(), c.Changed);
        if (c.SectionAfterApply.isEmpty())
            continue;
        EXPECT_GT(Changes, 0);
        QString error;
        ASSERT_TRUE(Options->ApplyAllStoreToIni(error));
        EXPECT_EQ(SectionLines(), c.SectionAfterApply);
        // Applying makes the current list the new reference for later comparisons.
        EXPECT_FALSE(Option->GetIsOptionChanged());
    }
}

TEST_F(ServersOptionsTest, StoringNumbersFromOneInRowOrder)
{
    WriteServers({{"a.b", "1", "1"}});
    Options->LoadAllFromIni();
    // Written after loading, so the option has never seen this key. Its absence from the expected
    // lines shows that storing replaces the whole section.
    TIniFile(Ini).WriteString(kServersSection, QStringLiteral("Stale"), QStringLiteral("x"));
    // Inserting in front moves a.b from number 1 to number 2, so numbers follow the row order and
    // not the order of adding.
    List->Items().insert(List->Items().begin(), {"first.org", "7000", false, nullptr});
    QString error;
    ASSERT_TRUE(Options->ApplyAllStoreToIni(error));
    EXPECT_EQ(SectionLines(), (QStringList{"ServersNumber=2", "Server_1_Host=first.org", "Server_1_Port=7000",
                                           "Server_1_Actual=0", "Server_2_Host=a.b", "Server_2_Port=1",
                                           "Server_2_Actual=1"}));
}

TEST_F(ServersOptionsTest, DialogAcceptsOnlyAnAddressWithAFullStopAndAPortNotZero)
{
    struct TCase
    {
        QString Adres;
        QString Typed; // typed into the port after clearing it
        QString Port;  // what the port shows
        bool Enabled;
    };
    const std::vector<TCase> cases = {
        {"srv.example", "8080", "8080", true},
        {"srv.example", "80a8x0", "8080", true}, // letters are dropped as typed
        {"localhost", "8080", "8080", false},
        {"srv.example", "0", "0", false},
        {"srv.example", "", "", false},
        {"", "1", "1", false},
        {"srv.", "99999", "99999", true}, // no more checks than these
    };
    TFormAddServer dialog;
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Adres.toStdString() + " / " + c.Typed.toStdString());
        // One dialog serves all cases, so both fields are emptied first. With nothing entered the
        // apply button has to be disabled again, even after an accepted case.
        dialog.SetValues(QString(), QString());
        EXPECT_FALSE(dialog.BApply->Enabled());
        TypeServerText(dialog.EditAdress->Widget(), c.Adres);
        TypeServerText(dialog.EditPort->Widget(), c.Typed);
        EXPECT_EQ(dialog.EditPort->Text(), c.Port);
        EXPECT_EQ(dialog.BApply->Enabled(), c.Enabled);
    }
    // Backspace is a control character the port takes.
    QTest::sendKeyEvent(QTest::Click, dialog.EditPort->Widget(), Qt::Key_Backspace, QStringLiteral("\b"), Qt::NoModifier);
    // The field still holds 99999 from the last case, so this expectation depends on the order of
    // the table.
    EXPECT_EQ(dialog.EditPort->Text(), QStringLiteral("9999"));
}

TEST_F(ServersOptionsTest, AddButtonAppendsACheckedRowFromTheDialog)
{
    WriteServers({{"a.b", "1", "1"}});
    Options->LoadAllFromIni();
    Changes = 0;
    WithDialog([](TFormAddServer *d) {
        EXPECT_EQ(d->Caption(), QStringLiteral("Добавить сервер"));
        EXPECT_EQ(d->EditPort->Text(), QStringLiteral("0"));
        EXPECT_FALSE(d->BApply->Enabled());
        TypeServerText(d->EditAdress->Widget(), QStringLiteral("second.test"));
        // The dialog starts with port 0, and typing adds to the text, so the field is emptied
        // before 7001 is typed.
        d->EditPort->SetText(QString());
        TypeServerText(d->EditPort->Widget(), QStringLiteral("7001"));
        ClickServerControl(d->BApply);
    });
    // Returns once the dialog has closed, so the new row can be checked without waiting.
    ClickServerControl(Add);
    ASSERT_EQ(List->Items().size(), 2u);
    EXPECT_EQ(List->Items()[1].Caption, QStringLiteral("second.test"));
    EXPECT_EQ(List->Items()[1].SubItem, QStringLiteral("7001"));
    EXPECT_TRUE(List->Items()[1].Checked);
    EXPECT_EQ(List->ItemFocused(), 1);
    EXPECT_TRUE(Option->GetIsOptionChanged());
    EXPECT_GT(Changes, 0);
}

TEST_F(ServersOptionsTest, EditAcceptedUnchangedReturnsFalse)
{
    QString adres = QStringLiteral("a.b"), port = QStringLiteral("1");
    WithDialog([](TFormAddServer *d) {
        EXPECT_EQ(d->Caption(), QStringLiteral("Изменить сервер"));
        EXPECT_TRUE(d->BApply->Enabled());
        ClickServerControl(d->BApply);
    });
    // The result tells whether a value changed, not which button was pressed: applying the same
    // address and port gives false.
    EXPECT_FALSE(ShowEditServerDialog(nullptr, adres, port));

    WithDialog([](TFormAddServer *d) {
        TypeServerText(d->EditPort->Widget(), QStringLiteral("2"));
        ClickServerControl(d->BApply);
    });
    // The typed 2 joins the existing 1, and the caller's variable receives 12.
    EXPECT_TRUE(ShowEditServerDialog(nullptr, adres, port));
    EXPECT_EQ(port, QStringLiteral("12"));

    WithDialog([](TFormAddServer *d) {
        TypeServerText(d->EditPort->Widget(), QStringLiteral("3"));
        ClickServerControl(d->BCancel);
    });
    // The dialog showed 123 when it was cancelled. The variables passed in keep their values, so
    // port stays 12.
    EXPECT_FALSE(ShowEditServerDialog(nullptr, adres, port));
    EXPECT_EQ(port, QStringLiteral("12"));
}

} // namespace
