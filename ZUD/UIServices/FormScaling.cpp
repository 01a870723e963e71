/*
 * Rescales forms from one pixel density to another and converts single pixel values by the density
 * the program started at. ScaleFormToCurrentDPI compares a form's recorded density with its
 * window's and, for forms that are not base forms, goes through ScaleFormWithComponents: size
 * limits come off, TComponentHolder objects record the starting sizes, the ordinary scaling runs,
 * and each recorded size is then set times M/D. The conversions share the densities kept in
 * TWindowServices::StartDPIs, which are read on first use unless SetStartDPIs came first.
 */
#include "ZUD/UIServices/FormScaling.h"

#include "SDK/Controls/DPIScaled.h"
#include "SDK/Controls/ProgressViews.h"
#include "ZUD/UIServices/UIServicesSet.h"
#include "SDK/IniFileEx.h"
#include "SDK/Log.h"
#include "SDK/Tree/VirtualTrees.h"
#include "ZUD/UIServices/BaseForm.h"
#include "platform/ui/Screen.h"
#include "platform/ui/StatusBar.h"
#include "platform/ui/WindowServices.h"

#include <algorithm>

#include <QWidget>

#include <atomic>

namespace {

using TFormScalingStartDPIs = TWindowServices::TStartDPIs;

// The densities kept with the screen in the window services; 96 with no set installed.
TFormScalingStartDPIs FormScalingStartDPIs()
{
    TWindowServices *set = TWindowServices::Current();
    if (!set)
        return TFormScalingStartDPIs{};
    TFormScalingStartDPIs &dpis = set->StartDPIs;
    if (!dpis.Read) {
        try {
            // The desktop's logical density is the one it applies to every program.
            dpis.StartScreenPPI = Screen().PixelsPerInch();
            dpis.AppliedDPI = dpis.StartScreenPPI;
            // Set last, so that a screen that throws leaves the flag clear and the next call tries
            // again.
            dpis.Read = true;
        } catch (...) {
            // No screen yet: 96 until one answers.
        }
    }
    return dpis;
}

// The density the start-up conversions go to.
Integer FormScalingTargetDPI()
{
    return NeedToScale() ? AppliedDPI() : StartScreenPPI();
}

// A text read as a whole decimal number.
bool FormScalingReadInt(const QString &aText, Integer &aValue)
{
    bool ok = false;
    const int v = aText.trimmed().toInt(&ok);
    if (ok)
        aValue = v;
    return ok;
}

constexpr int kFormScalingNoMaxSize = QWIDGETSIZE_MAX;

} // namespace

TConstraintsRec GetControlConstraints(const TWinControl *aControl)
{
    TConstraintsRec r;
    const QWidget *w = aControl ? aControl->Widget() : nullptr;
    if (!w)
        return r;
    r.MaxHeight = w->maximumHeight() >= kFormScalingNoMaxSize ? 0 : w->maximumHeight();
    r.MaxWidth = w->maximumWidth() >= kFormScalingNoMaxSize ? 0 : w->maximumWidth();
    r.MinHeight = w->minimumHeight();
    r.MinWidth = w->minimumWidth();
    return r;
}

// The inverse of GetControlConstraints: a maximum of 0 or less lifts that limit, and a negative
// minimum counts as 0. An empty record therefore removes every limit.
void SetControlConstraints(TWinControl *aControl, const TConstraintsRec &aValue)
{
    QWidget *w = aControl ? aControl->Widget() : nullptr;
    if (!w)
        return;
    w->setMinimumSize(std::max(0, aValue.MinWidth), std::max(0, aValue.MinHeight));
    w->setMaximumSize(aValue.MaxWidth > 0 ? aValue.MaxWidth : kFormScalingNoMaxSize,
                      aValue.MaxHeight > 0 ? aValue.MaxHeight : kFormScalingNoMaxSize);
}

// ---------------------------------------------------------------- TComponentHolder

// A tree's sizes when its holder was bound; its columns' widths are FInitialColWidths.
struct TComponentHolder::TTreeSizes
{
    struct TColumn
    {
        Integer MinWidth, MaxWidth, Spacing, Margin;
    };
    Integer Width = 0;
    Integer Height = 0;
    Integer Margin = 0;
    Integer TextMargin = 0;
    Integer FontHeight = 0;
    Integer DefaultNodeHeight = 0;
    Integer HeaderHeight = 0;
    std::vector<TColumn> Columns;
};

namespace {

// The initialisers follow the field order of TConstraintsRec, heights before widths. A 0 stays 0,
// so an absent limit does not turn into one, while a limit of 200 at 144/96 becomes 300.
TConstraintsRec ScaledConstraints(const TConstraintsRec &aValue, Integer aM, Integer aD)
{
    return TConstraintsRec{MulDiv(aValue.MaxHeight, aM, aD), MulDiv(aValue.MaxWidth, aM, aD),
                           MulDiv(aValue.MinHeight, aM, aD), MulDiv(aValue.MinWidth, aM, aD)};
}

// The column's limits open while its width is set, so that neither old limit clamps it.
void ScaleTreeColumn(TVirtualTreeColumn *aColumn, Integer aWidth, const TComponentHolder::TTreeSizes::TColumn &aWas,
                     Integer aM, Integer aD)
{
    aColumn->SetMinWidth(0);
    // When growing by 144/96, a width of 100 with a maximum of 120 has to become 150, so the
    // maximum first rises to 180. When shrinking, the larger current maximum stays until the width
    // is in.
    aColumn->SetMaxWidth(std::max(aColumn->MaxWidth(), MulDiv(aWas.MaxWidth, aM, aD)));
    aColumn->SetWidth(MulDiv(aWidth, aM, aD));
    aColumn->SetMaxWidth(MulDiv(aWas.MaxWidth, aM, aD));
    aColumn->SetMinWidth(MulDiv(aWas.MinWidth, aM, aD));
    aColumn->Spacing = MulDiv(aWas.Spacing, aM, aD);
    // A column without a margin of its own takes the tree's.
    if (aWas.Margin >= 0)
        aColumn->Margin = MulDiv(aWas.Margin, aM, aD);
}

} // namespace

TComponentHolder::TComponentHolder() = default;

TComponentHolder::TComponentHolder(TComponent *aComponent)
{
    SetComponent(aComponent);
}

// Defined here and not in the class, because the unique_ptr to TTreeSizes needs the complete type
// to delete it.
TComponentHolder::~TComponentHolder() = default;

// Takes a fresh snapshot and drops the one of the component bound before. Null and components that
// are neither a tree nor a status bar are accepted and leave the snapshot empty; limits are handed
// over separately through SetConstraints.
void TComponentHolder::SetComponent(TComponent *aComponent)
{
    FComponent = aComponent;
    FInitialColWidths.clear();
    FTree.reset();
    if (auto *tree = dynamic_cast<TBaseVirtualTree *>(aComponent)) {
        FTree = std::make_unique<TTreeSizes>();
        FTree->Width = tree->Width();
        FTree->Height = tree->Height();
        FTree->Margin = tree->Margin();
        FTree->TextMargin = tree->TextMargin();
        FTree->FontHeight = tree->Font().Height();
        FTree->DefaultNodeHeight = tree->DefaultNodeHeight();
        FTree->HeaderHeight = tree->Header().Height();
        const TVirtualTreeColumns &columns = tree->Header().Columns();
        for (Integer i = 0; i < columns.Count(); ++i) {
            const TVirtualTreeColumn *c = columns.Items(i);
            // Grows in step with FTree->Columns, so one index serves both when the columns are
            // scaled.
            FInitialColWidths.push_back(c->Width());
            FTree->Columns.push_back({c->MinWidth(), c->MaxWidth(), c->Spacing, c->Margin});
        }
    } else if (auto *bar = dynamic_cast<TCustomStatusBar *>(aComponent)) {
        for (Integer i = 0; i < bar->PanelCount(); ++i)
            FInitialColWidths.push_back(bar->Panels(i)->Width());
    }
}

// Works from the snapshot and not from the current sizes, so repeating it with the same ratio
// gives the same result. A tree's Left and Top are the exception: they are passed on as the
// ordinary scaling left them.
void TComponentHolder::DoSpecialScaleOfComponent(Integer aM, Integer aD)
{
    if (!FComponent)
        return;
    if (FNeedToUpdateConstraints)
        if (auto *control = dynamic_cast<TWinControl *>(FComponent))
            SetControlConstraints(control, ScaledConstraints(FConstraints, aM, aD));
    if (auto *tree = dynamic_cast<TBaseVirtualTree *>(FComponent); tree && FTree) {
        const TTreeSizes &s = *FTree;
        // An aligned tree has the size its place gives it.
        if (tree->Align() == alNone)
            tree->SetBounds(tree->Left(), tree->Top(), MulDiv(s.Width, aM, aD), MulDiv(s.Height, aM, aD));
        tree->SetMargin(MulDiv(s.Margin, aM, aD));
        tree->SetTextMargin(MulDiv(s.TextMargin, aM, aD));
        // A tree that follows its parent's font is left to it. For trees found by
        // CollectComponentHolders the font is set here, since PrepareSpecialScaling has cut that
        // link.
        if (!tree->ParentFont())
            tree->Font().SetHeight(MulDiv(s.FontHeight, aM, aD));
        tree->SetDefaultNodeHeight(MulDiv(s.DefaultNodeHeight, aM, aD));
        tree->Header().SetHeight(MulDiv(s.HeaderHeight, aM, aD));
        TVirtualTreeColumns &columns = tree->Header().Columns();
        const Integer count = std::min<Integer>(columns.Count(), static_cast<Integer>(s.Columns.size()));
        for (Integer i = 0; i < count; ++i)
            ScaleTreeColumn(columns.Items(i), FInitialColWidths[static_cast<size_t>(i)], s.Columns[static_cast<size_t>(i)], aM, aD);
        tree->Header().AdjustAutoSize();
        tree->Invalidate();
    } else if (auto *bar = dynamic_cast<TCustomStatusBar *>(FComponent)) {
        const Integer count = std::min<Integer>(bar->PanelCount(), static_cast<Integer>(FInitialColWidths.size()));
        for (Integer i = 0; i < count; ++i)
            bar->Panels(i)->SetWidth(MulDiv(FInitialColWidths[static_cast<size_t>(i)], aM, aD));
        if (auto *ter = dynamic_cast<TTerStatusBar *>(bar))
            ter->LayoutPanels();
    }
}

// ---------------------------------------------------------------- collecting

namespace {

// Whether the kind needs scaling of its own, preparing it for that: a tree stops following
// its parent's font, so that its own is scaled with it.
bool PrepareSpecialScaling(TComponent *aComponent)
{
    if (auto *tree = dynamic_cast<TBaseVirtualTree *>(aComponent)) {
        tree->SetParentFont(false);
        return true;
    }
    return dynamic_cast<TCustomStatusBar *>(aComponent) != nullptr;
}

// Holds a component at most once, though it can be reached both as an owned component and as a
// child control. A control without a window has no limits to read, so it is held only when its
// kind needs special scaling.
void HoldScaledComponent(TComponent *aComponent, std::vector<TComponent *> &aSeen, TComponentHolders &aResult)
{
    if (std::find(aSeen.begin(), aSeen.end(), aComponent) != aSeen.end())
        return;
    auto *control = dynamic_cast<TWinControl *>(aComponent);
    const TConstraintsRec limits = GetControlConstraints(control);
    // Runs before the holder is made, so the font height in the snapshot is the tree's own.
    const bool special = PrepareSpecialScaling(aComponent);
    if (!limits.Any() && !special)
        return;
    auto holder = std::make_unique<TComponentHolder>(aComponent);
    if (limits.Any()) {
        holder->SetConstraints(limits);
        holder->SetNeedToUpdateConstraints(true);
        // The limits are already saved in the holder. Left on, a maximum width of 200 would stop
        // the ordinary scaling from reaching 300.
        SetControlConstraints(control, TConstraintsRec{});
    }
    aSeen.push_back(aComponent);
    aResult.push_back(std::move(holder));
}

// Owned components are looked at one level deep, while windowed children are descended into, which
// also reaches what they own. The descent does not depend on whether the child itself was held or
// excluded.
void CollectScaledComponents(TComponent *aRoot, std::vector<TComponent *> &aSeen, TComponentHolders &aResult)
{
    for (int i = 0; i < aRoot->ComponentCount(); ++i)
        HoldScaledComponent(aRoot->Component(i), aSeen, aResult);
    auto *parent = dynamic_cast<TWinControl *>(aRoot);
    if (!parent)
        return;
    for (Integer i = 0; i < parent->ControlCount(); ++i) {
        TControl *child = parent->Controls(i);
        HoldScaledComponent(child, aSeen, aResult);
        if (auto *windowed = dynamic_cast<TWinControl *>(child))
            CollectScaledComponents(windowed, aSeen, aResult);
    }
}

} // namespace

TComponentHolders CollectComponentHolders(TComponent *aRoot, const std::vector<TComponent *> &aExclude)
{
    TComponentHolders result;
    if (!aRoot)
        return result;
    // Excluded components start out as seen, so the check against duplicates also skips them and
    // their limits stay on.
    std::vector<TComponent *> seen = aExclude;
    // The root itself is scaled by its caller.
    seen.push_back(aRoot);
    CollectScaledComponents(aRoot, seen, result);
    return result;
}

void ScaleFormWithComponents(TCustomForm *aForm, Integer aM, Integer aD, const std::function<void()> &aScale,
                             const std::vector<TComponent *> &aExclude)
{
    // With nothing to convert, or a ratio that cannot be used, only the ordinary scaling runs and
    // no limit is touched.
    if (aM == aD || aM <= 0 || aD <= 0) {
        aScale();
        return;
    }
    // The limits go while the form changes size, and come back scaled.
    const TConstraintsRec limits = GetFormConstraints(aForm);
    if (limits.Any())
        SetFormConstraints(aForm, TConstraintsRec{});
    // Collected before aScale so that the snapshots hold the old sizes. The holders keep plain
    // pointers, so aScale must not destroy a component that is held here.
    TComponentHolders holders = CollectComponentHolders(aForm, aExclude);
    aScale();
    if (limits.Any())
        SetFormConstraints(aForm, ScaledConstraints(limits, aM, aD));
    for (const auto &holder : holders)
        holder->DoSpecialScaleOfComponent(aM, aD);
}

Integer AppliedDPI()
{
    return FormScalingStartDPIs().AppliedDPI;
}

Integer StartScreenPPI()
{
    return FormScalingStartDPIs().StartScreenPPI;
}

// Takes the screen's density first and the desktop's second. Marking them as read keeps the next
// use from asking the screen.
void SetStartDPIs(Integer aStartScreenPPI, Integer aAppliedDPI)
{
    TFormScalingStartDPIs &d = TWindowServices::Required().StartDPIs;
    d.StartScreenPPI = aStartScreenPPI;
    d.AppliedDPI = aAppliedDPI;
    d.Read = true;
}

void ResetStartDPIs()
{
    if (TWindowServices *set = TWindowServices::Current())
        set->StartDPIs = TFormScalingStartDPIs{};
}

bool NeedToScale()
{
    return StartScreenPPI() != 96 && AppliedDPI() == StartScreenPPI();
}

// A value of 10 measured at 96 becomes 15 on a 144 dpi screen. MulDiv signals overflow with -1,
// which is answered with the unconverted value.
Integer ScaleByStartScreenDPI(Integer aValue, Integer aDenominator)
{
    if (aDenominator <= 0)
        return aValue;
    const Integer r = MulDiv(aValue, FormScalingTargetDPI(), aDenominator);
    return r == -1 && aValue != 0 ? aValue : r;
}

// Stores 150 on a 144 dpi screen as "150|144;". A failure is logged and goes no further, so
// callers need no handler of their own.
void StoreIntWithScreenDPI(const QString &aKey, Integer aValue, const QString &aSection)
{
    try {
        TIniFileEx *ini = AcquireIniFileEx();
        ini->StoreStrSetting(aKey, QStringLiteral("%1|%2;").arg(aValue).arg(FormScalingTargetDPI()), aSection);
        ReleaseIniFileEx();
    } catch (...) {
        LogException(QStringLiteral("StoreIntWithScreenDPI ") + aKey, std::current_exception());
    }
}

// On a 192 dpi screen "150|144;" gives 200, a plain "150" gives 300, and a missing key with a
// default of 150 gives 300 as well.
Integer RestoreIntWithScreenDPI(const QString &aKey, Integer aDefault96, const QString &aSection)
{
    try {
        const Integer dpi = FormScalingTargetDPI();
        TIniFileEx *ini = AcquireIniFileEx();
        const QString text = ini->RestoreStrSetting(aKey, QString(), aSection);
        ReleaseIniFileEx();
        const qsizetype bar = text.indexOf(QLatin1Char('|'));
        Integer value = 0;
        if (text.isEmpty() || !FormScalingReadInt(bar < 0 ? text : text.left(bar), value))
            return MulDiv(aDefault96, dpi, 96);
        Integer storedDPI = 96;
        if (bar >= 0) {
            // For "150|144;" the bar is at 3 and the semicolon at 7, so three characters from
            // position 4 are read. Without a semicolon the rest of the text is taken.
            const qsizetype end = text.indexOf(QLatin1Char(';'), bar + 1);
            Integer read = 0;
            // A density that is no density (0 or less) counts as 96 rather than dividing by it.
            if (FormScalingReadInt(text.mid(bar + 1, end < 0 ? -1 : end - bar - 1), read) && read > 0)
                storedDPI = read;
        }
        const Integer r = MulDiv(value, dpi, storedDPI);
        return r == -1 && value != 0 ? aDefault96 : r;
    } catch (...) {
        LogException(QStringLiteral("RestoreIntWithScreenDPI ") + aKey, std::current_exception());
        return aDefault96;
    }
}

// With both densities at 144, a size of 12 in another family becomes 18. In a sans or Segoe family
// it is first brought down to 8, which is the result with aPrescale, and otherwise goes up again
// to 12.
Integer ConvertFontSizeByScreenDPI(const QString &aFontName, Integer aSize, bool aPrescale)
{
    if (!NeedToScale())
        return aSize;
    Integer size = aSize;
    const QString name = aFontName.toLower();
    if (name.contains(QStringLiteral("sans")) || name.contains(QStringLiteral("segoe"))) {
        size = StartScreenPPI() > AppliedDPI() ? MulDiv(aSize, StartScreenPPI(), AppliedDPI())
                                               : MulDiv(aSize, 96, StartScreenPPI());
        if (aPrescale)
            return size;
    }
    return MulDiv(size, AppliedDPI(), 96);
}

bool LogFormScaling()
{
    const TUIServicesSet *set = TUIServicesSet::Current();
    return set && set->LogFormScaling.load(std::memory_order_relaxed);
}

void SetLogFormScaling(bool aValue)
{
    TUIServicesSet::Required().LogFormScaling.store(aValue, std::memory_order_relaxed);
}

void ScaleFormToCurrentDPI(TCustomForm *aForm, const std::vector<TComponent *> &aExclude)
{
    if (!aForm)
        return;
    const Integer oldPPI = aForm->PixelsPerInch();
    TDPIScaler scaler(96);
    scaler.applyDpiForWindow(aForm->Handle());
    const Integer newPPI = scaler.getCurrentDPI();
    const QString name = aForm->ClassName() + QLatin1Char(' ') + aForm->Name;
    const bool logged = LogFormScaling();
    if (oldPPI == newPPI) {
        if (logged)
            LogTagInfo(QStringLiteral("FORMScale"), QStringLiteral("not need scaling form %1 cd=%2").arg(name).arg(newPPI));
        return;
    }
    if (logged)
        LogTagInfo(QStringLiteral("FORMScale"), QStringLiteral("scaling form %1 oldPPI=%2 newPPI=%3 screenPPI=%4")
                                                    .arg(name)
                                                    .arg(oldPPI)
                                                    .arg(newPPI)
                                                    .arg(Screen().PixelsPerInch()));
    // Taken before the scaling, so the final size comes from the old one even if ChangeScale has
    // already altered it: 400 becomes 600 at 144/96.
    const Integer width = aForm->Width();
    const Integer height = aForm->Height();
    const auto scale = [&] {
        aForm->ChangeScale(newPPI, oldPPI, true);
        aForm->SetBounds(aForm->Left(), aForm->Top(), MulDiv(width, newPPI, oldPPI), MulDiv(height, newPPI, oldPPI));
    };
    // A base form's own change of scale takes its limits and components along.
    if (dynamic_cast<TBaseForm *>(aForm))
        scale();
    else
        ScaleFormWithComponents(aForm, newPPI, oldPPI, scale, aExclude);
    // Recorded last; a second call then finds both densities equal and returns without scaling
    // again.
    aForm->SetPixelsPerInch(newPPI);
}
