#include "ZUD/UIServices/FormScaling.h"

#include "SDK/Controls/DPIScaled.h"
#include "SDK/IniFileEx.h"
#include "SDK/Log.h"
#include "platform/ui/Screen.h"
#include "platform/ui/WindowServices.h"

#include <QWidget>

#include <atomic>

namespace {

std::atomic<bool> gLogFormScaling{false};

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

TConstraintsRec GetFormConstraints(const TCustomForm *aForm)
{
    TConstraintsRec r;
    const QWidget *w = aForm->Widget();
    if (!w)
        return r;
    r.MaxHeight = w->maximumHeight() >= kFormScalingNoMaxSize ? 0 : w->maximumHeight();
    r.MaxWidth = w->maximumWidth() >= kFormScalingNoMaxSize ? 0 : w->maximumWidth();
    r.MinHeight = w->minimumHeight();
    r.MinWidth = w->minimumWidth();
    return r;
}

void SetFormConstraints(TCustomForm *aForm, const TConstraintsRec &aValue)
{
    QWidget *w = aForm->Widget();
    if (!w)
        return;
    w->setMinimumSize(std::max(0, aValue.MinWidth), std::max(0, aValue.MinHeight));
    w->setMaximumSize(aValue.MaxWidth > 0 ? aValue.MaxWidth : kFormScalingNoMaxSize,
                      aValue.MaxHeight > 0 ? aValue.MaxHeight : kFormScalingNoMaxSize);
}

Integer AppliedDPI()
{
    return FormScalingStartDPIs().AppliedDPI;
}

Integer StartScreenPPI()
{
    return FormScalingStartDPIs().StartScreenPPI;
}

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

Integer ScaleByStartScreenDPI(Integer aValue, Integer aDenominator)
{
    if (aDenominator <= 0)
        return aValue;
    const Integer r = MulDiv(aValue, FormScalingTargetDPI(), aDenominator);
    return r == -1 && aValue != 0 ? aValue : r;
}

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
    return gLogFormScaling.load(std::memory_order_relaxed);
}

void SetLogFormScaling(bool aValue)
{
    gLogFormScaling.store(aValue, std::memory_order_relaxed);
}

void ScaleFormToCurrentDPI(TCustomForm *aForm)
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
    // The limits go while the form grows, and come back scaled.
    const TConstraintsRec limits = GetFormConstraints(aForm);
    if (limits.Any())
        SetFormConstraints(aForm, TConstraintsRec{});
    const Integer width = aForm->Width();
    const Integer height = aForm->Height();
    aForm->ChangeScale(newPPI, oldPPI, true);
    aForm->SetBounds(aForm->Left(), aForm->Top(), MulDiv(width, newPPI, oldPPI), MulDiv(height, newPPI, oldPPI));
    if (limits.Any())
        SetFormConstraints(aForm, TConstraintsRec{MulDiv(limits.MaxHeight, newPPI, oldPPI),
                                                  MulDiv(limits.MaxWidth, newPPI, oldPPI),
                                                  MulDiv(limits.MinHeight, newPPI, oldPPI),
                                                  MulDiv(limits.MinWidth, newPPI, oldPPI)});
    aForm->SetPixelsPerInch(newPPI);
}
