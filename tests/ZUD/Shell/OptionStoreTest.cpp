// The option store on a real ini file: every control kind as text both ways, defaults removed
// from the file, quoted values, the load/store round trip, failures and change reports.
#include "ZUD/Shell/OptionContainer.h"

#include "SDK/Controls/BrdPanel.h"
#include "SDK/Controls/ControlsServices.h"
#include "SDK/SDKServices.h"
#include "platform/IniFile.h"
#include "platform/ui/ComboBox.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Forms.h"
#include "platform/ui/StdCtrls.h"
#include "platform/ui/WindowServices.h"
#include "tests/support/ScopedServices.h"
#include "tests/support/TestUtil.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

using TOptionServices = kyttest::TScopedServices<TSDKServices, TWindowServices, TControlsServices>;

// Gives each test its own temporary ini file, a form to hold controls and an option container
// bound to that file. Tests link controls to options, load, alter the controls, and apply. They
// then look at the file directly, so what was written is checked apart from what the container
// remembers.
class OptionStoreTest : public ::testing::Test
{
public:
    OptionStoreTest()
    {
        Form = std::make_unique<TForm>();
        // The path is set before the container is made from it. Nothing creates the file, so a
        // test starts with it missing unless it writes a key first.
        Ini = Dir.filePath(QStringLiteral("profile.ini"));
        Options = std::make_unique<TOptionContainer>(Ini);
        // Counts every report and ignores which control sent it. Tests set the counter to zero
        // just before the step they measure.
        Options->OnOptionChanged = [this](TComponent *) { ++Changes; };
    }
    template <class T>
    T *Add()
    {
        auto *c = new T();
        c->SetParent(Form.get());
        return c;
    }
    // The tag decides how the option stores the choice: with 1 the item's text, with 0 its index.
    // Picking the last item is therefore "two" in one case and "2" in the other.
    TComboBox *Combo(int aTag)
    {
        auto *c = Add<TComboBox>();
        c->SetStyle(csDropDownList);
        for (const char *s : {"zero", "one", "two"})
            c->Items().Add(QString::fromLatin1(s));
        c->Tag = aTag;
        return c;
    }
    QString FileValue(const QString &aKey) { return TIniFile(Ini).ReadString(QStringLiteral("Options"), aKey, QStringLiteral("<none>")); }
    // Goes round the container, which sees the new value only at its next LoadAllFromIni.
    void WriteFile(const QString &aKey, const QString &aValue) { TIniFile(Ini).WriteString(QStringLiteral("Options"), aKey, aValue); }

    TOptionServices Services;
    QTemporaryDir Dir;
    QString Ini;
    std::unique_ptr<TForm> Form;
    // Declared after Form, so it is destroyed first and the options go while their controls still
    // exist.
    std::unique_ptr<TOptionContainer> Options;
    int Changes = 0;
};

TEST_F(OptionStoreTest, EachControlKindReadsAndShowsItsText)
{
    struct TCase
    {
        const char *Name;
        // A function rather than a ready control, because the control needs the form of the
        // running test.
        std::function<TControl *(OptionStoreTest &)> Make;
        QString Stored;
        QString Shown; // GetValueNow after the load
    };
    // Only "1" ticks a check box; "yes", "2" and an empty text all show as "0". A combo by text
    // shows nothing for an absent item, while one by index falls back to 0. A colour that has a
    // name is shown by it, so $000000FF turns into clRed, but $00123456 has none and stays a
    // number.
    const std::vector<TCase> cases = {
        {"check 1", [](OptionStoreTest &t) -> TControl * { return t.Add<TCheckBox>(); }, "1", "1"},
        {"check word", [](OptionStoreTest &t) -> TControl * { return t.Add<TCheckBox>(); }, "yes", "0"},
        {"check 2", [](OptionStoreTest &t) -> TControl * { return t.Add<TCheckBox>(); }, "2", "0"},
        {"check empty", [](OptionStoreTest &t) -> TControl * { return t.Add<TCheckBox>(); }, "", "0"},
        {"edit", [](OptionStoreTest &t) -> TControl * { return t.Add<TEdit>(); }, "some text", "some text"},
        {"combo by text", [](OptionStoreTest &t) -> TControl * { return t.Combo(1); }, "two", "two"},
        {"combo by text absent", [](OptionStoreTest &t) -> TControl * { return t.Combo(1); }, "three", ""},
        {"combo by index", [](OptionStoreTest &t) -> TControl * { return t.Combo(0); }, "2", "2"},
        {"combo not a number", [](OptionStoreTest &t) -> TControl * { return t.Combo(0); }, "abc", "0"},
        {"colour by name", [](OptionStoreTest &t) -> TControl * { return t.Add<TBrdPanel>(); }, "clRed", "clRed"},
        {"colour by number", [](OptionStoreTest &t) -> TControl * { return t.Add<TBrdPanel>(); }, "$00123456", "$00123456"},
        {"colour named by number", [](OptionStoreTest &t) -> TControl * { return t.Add<TBrdPanel>(); }, "$000000FF", "clRed"},
        {"caption panel", [](OptionStoreTest &t) -> TControl * { return t.Add<TPanel>(); }, "/a/b.wav", "/a/b.wav"},
    };
    int n = 0;
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        // Each case gets its own key, K1, K2 and so on, because the earlier options stay in the
        // container and are loaded again every time.
        const QString key = QStringLiteral("K%1").arg(++n);
        WriteFile(key, c.Stored);
        auto *o = new TOption(Options.get(), QStringLiteral("Options"), key, QStringLiteral("default"), c.Make(*this));
        Options->LoadAllFromIni();
        // The stored text is kept as read even where the control cannot show it: for "2" on a
        // check box this is "2" while the value now is "0". An empty stored value also counts as
        // stored and does not give way to the default.
        EXPECT_EQ(o->ValueStored(), c.Stored);
        EXPECT_EQ(o->GetValueNow(), c.Shown);
    }
}

TEST_F(OptionStoreTest, AnyOtherControlKindAsserts)
{
    auto *label = Add<TLabel>();
    try {
        // The check sits in the constructor, so building the option is enough to raise it, even
        // without a container.
        TOption(nullptr, QStringLiteral("Options"), QStringLiteral("K"), QString(), label);
        FAIL() << "no assertion";
    } catch (const EOptionAssert &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Control TLabel not linked."));
    }
}

TEST_F(OptionStoreTest, LoadStoreRoundTripKeepsOnlyWhatDiffersFromTheDefaults)
{
    auto *box = Add<TCheckBox>();
    auto *edit = Add<TEdit>();
    auto *combo = Combo(1);
    auto *panel = Add<TBrdPanel>();
    auto *oBox = new TOption(Options.get(), QStringLiteral("Options"), QStringLiteral("Box"), QStringLiteral("1"), box);
    new TOption(Options.get(), QStringLiteral("Options"), QStringLiteral("Edit"), QString(), edit);
    new TOption(Options.get(), QStringLiteral("Options"), QStringLiteral("Combo"), QStringLiteral("zero"), combo);
    new TOption(Options.get(), QStringLiteral("Options"), QStringLiteral("Colour"), QStringLiteral("clWindow"), panel);

    Options->LoadAllFromIni(); // a missing file: every default
    EXPECT_TRUE(box->Checked());
    // Changed means different from what was last loaded or stored, so controls showing their
    // defaults after a load count as unchanged.
    EXPECT_FALSE(Options->GetIsOptionsChanged());

    // All four controls leave their defaults here, so each key has to appear in the file. The edit
    // text carries quotes to send them through the quoting as well.
    box->SetChecked(false);
    edit->SetCaption(QStringLiteral("he said \"hi\""));
    combo->SetItemIndex(2);
    panel->SetColor(0x00123456);
    EXPECT_TRUE(Options->GetIsOptionsChanged());
    QString error;
    ASSERT_TRUE(Options->ApplyAllStoreToIni(error)) << error.toStdString();
    // A successful apply makes the current values the stored ones.
    EXPECT_FALSE(Options->GetIsOptionsChanged());
    EXPECT_EQ(FileValue(QStringLiteral("Box")), QStringLiteral("0"));
    EXPECT_EQ(FileValue(QStringLiteral("Edit")), QStringLiteral("he said \"hi\""));
    EXPECT_EQ(FileValue(QStringLiteral("Combo")), QStringLiteral("two"));
    EXPECT_EQ(FileValue(QStringLiteral("Colour")), QStringLiteral("$00123456"));

    // A fresh window on the same file shows what was stored.
    auto form2 = std::make_unique<TForm>();
    auto *box2 = new TCheckBox();
    box2->SetParent(form2.get());
    // Declared after form2, so it is destroyed before the form that holds its control.
    TOptionContainer again(Ini);
    // The default is "1" again, so an unticked box can only come from the "0" in the file.
    new TOption(&again, QStringLiteral("Options"), QStringLiteral("Box"), QStringLiteral("1"), box2);
    again.LoadAllFromIni();
    EXPECT_FALSE(box2->Checked());

    // Back to the default: the key leaves the file.
    box->SetChecked(true);
    // The box is back at its default but differs from the stored "0", so it still counts as
    // changed. Without that, apply would have no reason to remove the key.
    ASSERT_TRUE(oBox->IsOptionChanged());
    ASSERT_TRUE(Options->ApplyAllStoreToIni(error));
    EXPECT_EQ(FileValue(QStringLiteral("Box")), QStringLiteral("<none>"));
}

TEST_F(OptionStoreTest, QuotedValuesDoubleTheirInnerQuotes)
{
    struct TCase
    {
        QString Text;
        QString Value;
    };
    // Unquoting starts only when the first character is a quote. A doubled quote inside becomes a
    // single one, the first lone quote ends the value and drops the tail, and an opening quote
    // with nothing after it gives an empty text. Text that starts otherwise is returned whole,
    // inner quotes included.
    const std::vector<TCase> reads = {
        {"\"a \"\"b\"\" c\"", "a \"b\" c"},
        {"\"closed\" tail", "closed"},
        {"plain \"text\"", "plain \"text\""},
        {"\"", ""},
    };
    for (const TCase &c : reads)
        EXPECT_EQ(TOption::UnquoteValue(c.Text), c.Value) << c.Text.toStdString();
    // The two inner quotes become four and one more is put at each end.
    EXPECT_EQ(TOption::QuoteValue(QStringLiteral("a \"b\"")), QStringLiteral("\"a \"\"b\"\"\""));
    // Two adjacent quotes are the hard case: they become four when quoted and must come back as
    // two.
    EXPECT_EQ(TOption::UnquoteValue(TOption::QuoteValue(QStringLiteral("x\"\"y"))), QStringLiteral("x\"\"y"));
}

TEST_F(OptionStoreTest, NoChangeReachesTheOwnerWhileLoadingButTheControlsOwnHandlerRuns)
{
    auto *box = Add<TCheckBox>();
    int own = 0;
    // Set before the option is made, so the option has to call this handler on and not replace it.
    box->OnClick = [&](TComponent *) { ++own; };
    new TOption(Options.get(), QStringLiteral("Options"), QStringLiteral("Box"), QStringLiteral("0"), box);
    WriteFile(QStringLiteral("Box"), QStringLiteral("1"));
    // Both counters are cleared after the setup, so only the load is measured.
    Changes = 0;
    own = 0;
    // The box goes from unticked to ticked, which runs its own handler once, while the report to
    // the container's owner is held back.
    Options->LoadAllFromIni();
    EXPECT_TRUE(box->Checked());
    EXPECT_EQ(Changes, 0);
    EXPECT_EQ(own, 1);

    // Outside a load the same kind of change reaches both: the owner gets its first report and the
    // control's handler its second call.
    box->SetChecked(false); // as a user's click would
    EXPECT_EQ(Changes, 1);
    EXPECT_EQ(own, 2);
}

TEST_F(OptionStoreTest, ApplyReportsOnceEvenWithNothingChanged)
{
    new TOption(Options.get(), QStringLiteral("Options"), QStringLiteral("Edit"), QString(), Add<TEdit>());
    Options->LoadAllFromIni();
    Changes = 0;
    QString error;
    EXPECT_TRUE(Options->ApplyAllStoreToIni(error));
    // No control has changed, so the single report comes from the apply itself and not from an
    // option.
    EXPECT_EQ(Changes, 1);
}

// An option whose write fails, as a full disk would.
class TFailingOption : public TOption
{
public:
    using TOption::TOption;
    // Fails by running the real write against a file that cannot be written, so the error text and
    // the option's state afterwards come from TOption's own code.
    bool StoreToIni(TIniFile *aIni, QString &aError) override
    {
        // Counted before the outcome is known, so failed attempts are included.
        ++Tries;
        if (Fail) {
            TIniFile broken{QString()}; // an empty name cannot be written
            return TOption::StoreToIni(&broken, aError);
        }
        return TOption::StoreToIni(aIni, aError);
    }
    bool Fail = true;
    int Tries = 0;
};

TEST_F(OptionStoreTest, AFailedWriteIsReportedAndTheOthersAreStillWritten)
{
    auto *e1 = Add<TEdit>();
    auto *e2 = Add<TEdit>();
    // Added ahead of the second option, so the test can tell whether a failure stops the ones that
    // follow.
    auto *first = new TFailingOption(Options.get(), QStringLiteral("Options"), QStringLiteral("First"), QString(), e1);
    new TOption(Options.get(), QStringLiteral("Options"), QStringLiteral("Second"), QString(), e2);
    Options->LoadAllFromIni();
    e1->SetCaption(QStringLiteral("v1"));
    e2->SetCaption(QStringLiteral("v2"));
    QString error;
    EXPECT_FALSE(Options->ApplyAllStoreToIni(error));
    // One attempt per apply; a failed write is not repeated within the same call.
    EXPECT_EQ(first->Tries, 1);
    // Only the start of the message is compared: section, key and value are fixed here, while the
    // reason after them comes from the failed write.
    EXPECT_TRUE(error.startsWith(QStringLiteral("Не удалось сохранить параметр \"Options@First\"=\"v1\". Ошибка: \"")))
        << error.toStdString();
    EXPECT_EQ(FileValue(QStringLiteral("Second")), QStringLiteral("v2"));
    // The failed value is not taken as stored: the next apply tries it again.
    EXPECT_TRUE(first->IsOptionChanged());
    first->Fail = false;
    EXPECT_TRUE(Options->ApplyAllStoreToIni(error));
    EXPECT_EQ(FileValue(QStringLiteral("First")), QStringLiteral("v1"));
}

TEST_F(OptionStoreTest, LookupsAndDefaults)
{
    auto *box = Add<TCheckBox>();
    auto *edit = Add<TEdit>();
    auto *oBox = new TOption(Options.get(), QStringLiteral("Options"), QStringLiteral("Box"), QStringLiteral("1"), box);
    // Put in another section to show that a lookup needs both parts to match: "Edit" is found
    // under "Other" and gives null under "Options".
    new TOption(Options.get(), QStringLiteral("Other"), QStringLiteral("Edit"), QStringLiteral("x"), edit);
    Options->LoadAllFromIni();
    EXPECT_EQ(Options->GetOptionFromControl(box), oBox);
    EXPECT_EQ(Options->GetControlFromOptionSectionAndName(QStringLiteral("Other"), QStringLiteral("Edit")), edit);
    EXPECT_EQ(Options->GetControlFromOptionSectionAndName(QStringLiteral("Options"), QStringLiteral("Edit")), nullptr);
    box->SetChecked(false);
    edit->SetCaption(QStringLiteral("y"));
    EXPECT_TRUE(Options->GetIsListOptionsFromControlChanged({box}));
    Changes = 0;
    // Puts "1" and "x" back into the controls. The file was missing at the load, so the stored
    // values are these same defaults and nothing counts as changed afterwards, without any apply.
    Options->RestoreDefaultFor({box, edit});
    EXPECT_TRUE(box->Checked());
    EXPECT_EQ(edit->Text(), QStringLiteral("x"));
    EXPECT_FALSE(Options->GetIsOptionsChanged());
    // A lower bound: at least one report for each of the two controls, with the exact number left
    // open.
    EXPECT_GE(Changes, 2);
}

} // namespace

namespace {

TEST_F(OptionStoreTest, GreyedControlsAreShownInGreyAndHiddenOtherwise)
{
    auto *box = Add<TCheckBox>();
    auto *edit = Add<TEdit>();
    auto *o = new TOption(Options.get(), QStringLiteral("Options"), QStringLiteral("Box"), QStringLiteral("1"), box);
    // The first list takes options and the second plain controls, so a control with no option,
    // like the edit here, can be treated the same way.
    ShowControlsGrayed(false, {o}, {edit});
    EXPECT_FALSE(o->Visible());
    EXPECT_FALSE(edit->Visible());
    Form->Show();
    ShowControlsGrayed(true, {o}, {edit});
    EXPECT_TRUE(o->Visible());
    EXPECT_TRUE(edit->Visible());
    // Read from the box although the option was passed, so the call must reach the option's own
    // control.
    EXPECT_EQ(box->Font().Color(), TColor(0x808080));
    EXPECT_EQ(edit->Font().Color(), TColor(0x808080));
    // Only what is listed is touched: the box hides through its option, while the edit, left out
    // this time, stays visible.
    SetControlsVisible(false, {o}, {});
    EXPECT_FALSE(box->Visible());
    EXPECT_TRUE(edit->Visible());
}

} // namespace
