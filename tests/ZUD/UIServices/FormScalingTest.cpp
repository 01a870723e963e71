// Form scaling: pixel settings stored with their density, the start-up conversions and
// font sizes, and a 96-dpi form shown on a 144-dpi monitor.
#include "ZUD/UIServices/FormScaling.h"

#include "SDK/AppPaths.h"
#include "SDK/IniFileEx.h"
#include "SDK/Log.h"
#include "SDK/SDKServices.h"
#include "ZUD/UIServices/UIServicesSet.h"
#include "SDK/Tree/VirtualTrees.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/StatusBar.h"
#include "tests/support/TestUtil.h"
#include "tests/support/UiHarness.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using kyttest::MakeMonitor;
using kyttest::TScopedScreen;

namespace {

// The main log written into a temporary file, read back as text.
class TFormScalingLog
{
public:
    // The member order matters: FDir exists before the path is built from it, and the directory
    // goes away only after the destructor has released the shared main log.
    TFormScalingLog() : FLog(AcquireMainLog())
    {
        QString error;
        FFile = FDir.filePath(QStringLiteral("main.log"));
        FLog->Open(FFile, error, 1024);
    }
    ~TFormScalingLog() { ReleaseMainLog(); }
    QString Text() const
    {
        // The flush has to come first, or entries still held by the logger would be missing from
        // the file that is read.
        FlushLogs();
        const QByteArray b = kyttest::ReadAll(FFile);
        // The log is kept in UTF-16, so the byte count is halved to get code units: 10 bytes give
        // 5 units.
        return QString::fromUtf16(reinterpret_cast<const char16_t *>(b.constData()), b.size() / 2);
    }

private:
    QTemporaryDir FDir;
    QString FFile;
    TLogObject *FLog;
};

// Gives each test its own profile in a fresh temporary directory, so that a setting stored by one
// test cannot be read by the next.
class FormScalingTest : public ::testing::Test
{
protected:
    void SetUp() override { SetProfileIniFileName(FDir.filePath(QStringLiteral("profile.ini"))); }
    void TearDown() override
    {
        // The start densities are shared by the whole process. They are reset here, since a test
        // that set 144 would otherwise change the results of the following ones.
        ResetStartDPIs();
        DoneIniFileEx();
        SetProfileIniFileName(QString());
    }
    // Reads the raw text of a setting. A missing key comes back as "-", which tells it apart from
    // a key stored with an empty value.
    QString Stored(const QString &aKey)
    {
        TIniFileEx *ini = AcquireIniFileEx();
        const QString v = ini->RestoreStrSetting(aKey, QStringLiteral("-"));
        ReleaseIniFileEx();
        return v;
    }
    // Writes the text as it stands, past StoreIntWithScreenDPI, so that a test can also store
    // malformed values.
    void Store(const QString &aKey, const QString &aValue)
    {
        TIniFileEx *ini = AcquireIniFileEx();
        ini->StoreStrSetting(aKey, aValue);
        ReleaseIniFileEx();
    }
    QTemporaryDir FDir;
    TSDKServices FServices;
    // Keeps the switch of the scaling log.
    TUIServicesSet FUIServices;
};

} // namespace

TEST_F(FormScalingTest, SizesAreStoredWithTheirDensityAndReadAtTheStartUpDensity)
{
    SetStartDPIs(144, 144);
    StoreIntWithScreenDPI(QStringLiteral("cntMsgMemoMsgHeight"), 150);
    EXPECT_EQ(Stored(QStringLiteral("cntMsgMemoMsgHeight")), QStringLiteral("150|144;"));
    // Stored and read at the same density, the value comes back unchanged, and the default of 10
    // plays no part.
    EXPECT_EQ(RestoreIntWithScreenDPI(QStringLiteral("cntMsgMemoMsgHeight"), 10), 150);

    struct TCase
    {
        const char *Text; // nullptr: no key
        Integer Expected;
    };
    // The expected value is the stored one times 144 over its density: 100 at 96 gives 150, 100 at
    // 192 gives 75. A density that is missing, unreadable or zero counts as 96. When the number
    // itself is unreadable or the key is absent, the default of 20 is used, and it is scaled too:
    // 20 * 144 / 96 = 30.
    const TCase cases[] = {
        {"100|96;", 150}, {"100", 150},     {"100|144;", 100}, {"100|;", 150},     {"100|x;", 150},
        {"100|0;", 150},  {"abc|96;", 30},  {nullptr, 30},     {"100|192", 75},    {" 100 |96;", 150},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Text ? c.Text : "missing");
        // The index of the case makes the key, k0 to k9, so no case reads a value left by another.
        const QString key = QStringLiteral("k%1").arg(&c - cases);
        if (c.Text)
            Store(key, QString::fromLatin1(c.Text));
        EXPECT_EQ(RestoreIntWithScreenDPI(key, 20), c.Expected);
    }
}

TEST_F(FormScalingTest, StartUpConversionsAndFontSizes)
{
    SetStartDPIs(144, 144);
    EXPECT_TRUE(NeedToScale());
    EXPECT_EQ(ScaleByStartScreenDPI(2, 96), 3);
    // A density of zero cannot be divided by, so the value is returned as it came.
    EXPECT_EQ(ScaleByStartScreenDPI(2, 0), 2);

    struct TCase
    {
        Integer Start, Applied;
        const char *Font;
        Integer Size;
        bool Prescale;
        Integer Expected;
    };
    // At 144, Tahoma grows with the density whatever the flag says: 12 * 144 / 96 = 18. Segoe UI
    // and Open Sans go the other way and only with Prescale: 12 * 96 / 144 = 8. Nothing changes at
    // 96, nor when 144 is the start density but 120 the applied one.
    const TCase cases[] = {
        {144, 144, "Segoe UI", 12, true, 8},   {144, 144, "Segoe UI", 12, false, 12},
        {144, 144, "Open Sans", 12, true, 8},  {144, 144, "Tahoma", 12, true, 18},
        {144, 144, "Tahoma", 12, false, 18},   {96, 96, "Tahoma", 12, false, 12},
        {96, 96, "Segoe UI", 12, true, 12},    {144, 120, "Tahoma", 12, false, 12},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 %2/%3 %4").arg(c.Font).arg(c.Start).arg(c.Applied).arg(c.Prescale).toStdString());
        SetStartDPIs(c.Start, c.Applied);
        EXPECT_EQ(ConvertFontSizeByScreenDPI(QString::fromLatin1(c.Font), c.Size, c.Prescale), c.Expected);
    }
}

TEST_F(FormScalingTest, StartUpDensityIsTheDesktopsLogicalDensity)
{
    TScopedScreen screen({MakeMonitor(0, Rect(0, 0, 1920, 1080), 144, true)}, 144);
    // The reset follows the change of screen, so that the densities are taken anew from the
    // 144-dpi desktop and not from an earlier value.
    ResetStartDPIs();
    EXPECT_EQ(StartScreenPPI(), 144);
    EXPECT_EQ(AppliedDPI(), 144);
    EXPECT_TRUE(NeedToScale());
}

TEST_F(FormScalingTest, FormAt96GrowsByHalfOnA144Monitor)
{
    TScopedScreen screen({MakeMonitor(0, Rect(0, 0, 1000, 800), 96, true),
                          MakeMonitor(1, Rect(1000, 0, 3000, 1600), 144, false)});
    TForm form;
    form.SetPixelsPerInch(96);
    // The second monitor begins at x = 1000, so a form at 1100 lies wholly on it and has 144 as
    // its target while its own density is still 96.
    form.SetBounds(1100, 100, 400, 300);
    SetFormConstraints(&form, TConstraintsRec{320, 420, 200, 300});
    auto *panel = new TPanel(&form);
    panel->SetParent(&form);
    panel->SetBounds(10, 20, 100, 40);

    TFormScalingLog log;
    form.Name = QStringLiteral("frmOptions");
    SetLogFormScaling(true);
    ScaleFormToCurrentDPI(&form);
    EXPECT_TRUE(log.Text().contains(QStringLiteral("scaling form TForm frmOptions oldPPI=96 newPPI=144")));
    EXPECT_EQ(form.PixelsPerInch(), 144);
    // Only the size of the form is multiplied by 144 / 96; its corner stays at 1100, 100. The
    // panel below is scaled in position as well, from 10, 20 to 15, 30.
    EXPECT_EQ(form.BoundsRect(), Bounds(1100, 100, 600, 450));
    EXPECT_EQ(GetFormConstraints(&form), (TConstraintsRec{480, 630, 300, 450}));
    EXPECT_EQ(panel->BoundsRect(), Bounds(15, 30, 150, 60));

    // Already at its window's density: nothing moves.
    ScaleFormToCurrentDPI(&form);
    EXPECT_EQ(form.BoundsRect(), Bounds(1100, 100, 600, 450));
    EXPECT_TRUE(log.Text().contains(QStringLiteral("not need scaling form TForm frmOptions cd=144")));
    // A null form is accepted; the call just has to return.
    ScaleFormToCurrentDPI(nullptr);

    // Unless the settings ask for it, the scaling goes unlogged.
    SetLogFormScaling(false);
    // The log already holds lines from the calls above, so the count before the call is compared
    // with the count after it.
    const qsizetype lines = log.Text().count(QStringLiteral("FORMScale"));
    ScaleFormToCurrentDPI(&form);
    EXPECT_EQ(log.Text().count(QStringLiteral("FORMScale")), lines);
}

TEST_F(FormScalingTest, LimitsTreeColumnsAndStatusPanelsFollowTheFormOnceEach)
{
    TScopedScreen screen({MakeMonitor(0, Rect(0, 0, 1000, 800), 96, true),
                          MakeMonitor(1, Rect(1000, 0, 3000, 1600), 144, false)});
    TForm form;
    form.SetPixelsPerInch(96);
    form.SetBounds(1100, 100, 600, 400);
    // Builds a panel of fixed size under the given parent, with the limits whose scaling is looked
    // at later.
    const auto child = [](TWinControl *aParent, const TConstraintsRec &aLimits) {
        auto *panel = new TPanel();
        panel->SetParent(aParent);
        panel->SetBounds(0, 0, 200, 100);
        SetControlConstraints(panel, aLimits);
        return panel;
    };
    TPanel *limited = child(&form, TConstraintsRec{300, 400, 40, 100});
    // The caller leaves this one alone, but not what it holds.
    TPanel *excluded = child(&form, TConstraintsRec{0, 0, 40, 100});
    TPanel *inner = child(excluded, TConstraintsRec{0, 0, 20, 60});

    // One tree scales itself, the other leaves everything to the form's scaling.
    TVirtualStringTree *trees[2];
    for (int i = 0; i < 2; ++i) {
        trees[i] = new TVirtualStringTree();
        TVirtualStringTree *tree = trees[i];
        tree->SetParent(&form);
        tree->SetBounds(0, 110, 300, 200);
        TStringTreeOptions &options = tree->TreeOptions();
        options.SetAutoOptions(i == 0 ? options.AutoOptions() | toAutoChangeScale : options.AutoOptions() & ~toAutoChangeScale);
        tree->SetMargin(4);
        tree->SetTextMargin(4);
        tree->SetDefaultNodeHeight(18);
        tree->Header().SetHeight(20);
        TVirtualTreeColumn *name = tree->Header().Columns().Add();
        name->SetWidth(100);
        name->Margin = 4;
        TVirtualTreeColumn *state = tree->Header().Columns().Add();
        // This column gets a limit and a width but no margin, unlike the first one, so both kinds
        // of margin are covered.
        state->SetMaxWidth(60);
        state->SetWidth(52);
    }
    auto *bar = new TStatusBar();
    bar->SetParent(&form);
    bar->AddPanel()->SetWidth(80);

    ScaleFormToCurrentDPI(&form, {excluded});
    EXPECT_EQ(form.PixelsPerInch(), 144);
    EXPECT_EQ(GetControlConstraints(limited), (TConstraintsRec{450, 600, 60, 150}));
    EXPECT_EQ(GetControlConstraints(excluded), (TConstraintsRec{0, 0, 40, 100}));
    // Exclusion stops at the control itself: the panel inside still goes from 20 and 60 to 30 and
    // 90.
    EXPECT_EQ(GetControlConstraints(inner), (TConstraintsRec{0, 0, 30, 90}));
    for (TVirtualStringTree *tree : trees) {
        SCOPED_TRACE(tree == trees[0] ? "scales itself" : "scaled by the form");
        // Both trees must end with the same numbers. A margin of 4 becomes 6 when scaled once; if
        // the tree and the form both scaled it, it would be 9.
        EXPECT_EQ(tree->Margin(), 6);
        EXPECT_EQ(tree->TextMargin(), 6);
        EXPECT_EQ(tree->DefaultNodeHeight(), 27);
        EXPECT_EQ(tree->Header().Height(), 30);
        EXPECT_FALSE(tree->ParentFont());
        const TVirtualTreeColumn *name = tree->Header().Columns().Items(0);
        const TVirtualTreeColumn *state = tree->Header().Columns().Items(1);
        EXPECT_EQ(name->Width(), 150);
        EXPECT_EQ(name->Margin, 6);
        EXPECT_EQ(name->Spacing, 5);
        EXPECT_EQ(state->Width(), 78);
        EXPECT_EQ(state->MaxWidth(), 90);
        // The unset margin has to read -1 after scaling, while the 4 of the first column has
        // become 6.
        EXPECT_EQ(state->Margin, -1);
    }
    EXPECT_EQ(bar->Panels(0)->Width(), 120);
}
