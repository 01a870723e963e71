/*
 * Keeps ini values and window controls in step by carrying each value as text. A load puts the
 * file's text into FValueStored and then into the control; an option is changed when its control's
 * text no longer equals FValueStored, and a successful store moves that mark forward. Control
 * events run through OnOptionChangedHandler to the container, which passes them on unless a load
 * is under way, and then to the handler the control had before. FValueStored is empty until the
 * first load, so comparisons mean something only after it.
 */
#include "ZUD/Shell/OptionContainer.h"

#include "SDK/Controls/BrdPanel.h"
#include "SDK/Controls/WTCheckBox.h"
#include "SDK/Log.h"
#include "platform/Colors.h"
#include "platform/IniFile.h"
#include "platform/ui/ComboBox.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Memo.h"
#include "platform/ui/StdCtrls.h"

namespace {

constexpr TColor kOptionGrayColor = 0x808080;

// The named colours a colour option writes by name (the rest are written as numbers).
const char *const kOptionColorNames[] = {
    "clBlack", "clMaroon", "clGreen",  "clOlive",   "clNavy", "clPurple", "clTeal",  "clGray",
    "clSilver", "clRed",   "clLime",   "clYellow",  "clBlue", "clFuchsia", "clAqua", "clWhite",
    "clMoneyGreen", "clSkyBlue", "clCream", "clMedGray", "clNone", "clDefault",
    "clScrollBar", "clBackground", "clActiveCaption", "clInactiveCaption", "clMenu", "clWindow",
    "clWindowFrame", "clMenuText", "clWindowText", "clCaptionText", "clActiveBorder", "clInactiveBorder",
    "clAppWorkSpace", "clHighlight", "clHighlightText", "clBtnFace", "clBtnShadow", "clGrayText",
    "clBtnText", "clInactiveCaptionText", "clBtnHighlight", "cl3DDkShadow", "cl3DLight", "clInfoText",
    "clInfoBk", "clHotLight", "clGradientActiveCaption", "clGradientInactiveCaption", "clMenuHighlight",
    "clMenuBar"};

[[noreturn]] void OptionNotLinked(const TControl *aControl)
{
    throw EOptionAssert(QStringLiteral("Control %1 not linked.").arg(aControl->ClassName()));
}

void OptionRequireIni(const TIniFile *aIni)
{
    if (!aIni)
        throw EOptionAssert(QStringLiteral("Ini Object must be not nil."));
}

// Blanks around the number are allowed: " 12 " gives 12, while empty text or "abc" gives aDefault.
int OptionToInt(const QString &aText, int aDefault)
{
    bool ok = false;
    const int v = aText.trimmed().toInt(&ok);
    return ok ? v : aDefault;
}

void OptionGreyControl(TControl *aControl)
{
    aControl->Font().SetColor(kOptionGrayColor);
    if (auto *box = dynamic_cast<TWTCheckBox *>(aControl))
        box->SetCustomDraw(true);
    aControl->Invalidate();
}

} // namespace

// The first name in the table whose colour equals aColor wins. Other values become eight hex
// digits, so 0x12AB gives $000012AB; the unsigned cast keeps a value with its top bit set from
// being written as negative.
QString OptionColorToString(TColor aColor)
{
    for (const char *name : kOptionColorNames) {
        TColor c = 0;
        if (IdentToColor(QLatin1String(name), c) && c == aColor)
            return QLatin1String(name);
    }
    return QLatin1Char('$') + QStringLiteral("%1").arg(static_cast<quint32>(aColor), 8, 16, QLatin1Char('0')).toUpper();
}

bool OptionStringToColor(const QString &aText, TColor &aColor) { return TryStringToColor(aText.trimmed(), aColor); }

// ---------------------------------------------------------------- TOptionContainer

TOptionContainer::TOptionContainer(const QString &aIniFileName) : FIniFileName(aIniFileName) {}

TOptionContainer::~TOptionContainer() = default;

void TOptionContainer::LoadAllFromIni()
{
    // A fresh file object for every pass: another writer of the file sees our result at once.
    TIniFile ini(FIniFileName);
    // Filling the controls can fire their change events, which would look like edits by the user;
    // the flag makes DoOptionChanged drop them.
    FLoading = true;
    try {
        for (auto &o : FOptionList)
            o->LoadFromIni(&ini);
    } catch (...) {
        // Left at true after a failure, the flag would silence every later change report.
        FLoading = false;
        throw;
    }
    FLoading = false;
}

bool TOptionContainer::ApplyAllStoreToIni(QString &aError)
{
    bool result = true;
    {
        // The block ends the file object's life before the change is reported to listeners.
        TIniFile ini(FIniFileName);
        for (auto &o : FOptionList)
            if (o->IsOptionChanged() && !o->StoreToIni(&ini, aError))
                result = false;
    }
    DoOptionChanged(nullptr);
    return result;
}

void TOptionContainer::DoOptionChanged(TComponent *aSender)
{
    if (!FLoading && OnOptionChanged)
        OnOptionChanged(aSender);
}

bool TOptionContainer::GetIsOptionsChanged() const
{
    for (const auto &o : FOptionList)
        if (o->IsOptionChanged())
            return true;
    return false;
}

// First match in the order the options were added. Options without a control hold null, so a null
// aControl finds the first of those.
TOption *TOptionContainer::GetOptionFromControl(const TControl *aControl) const
{
    for (const auto &o : FOptionList)
        if (o->OptionControl() == aControl)
            return o.get();
    return nullptr;
}

// Null has two meanings here: no option has this section and key, or the option found has no
// single control.
TControl *TOptionContainer::GetControlFromOptionSectionAndName(const QString &aOptionSection, const QString &aOptionName) const
{
    for (const auto &o : FOptionList)
        if (o->Section() == aOptionSection && o->TagName() == aOptionName)
            return o->OptionControl();
    return nullptr;
}

bool TOptionContainer::GetIsListOptionsFromControlChanged(const std::vector<TControl *> &aList) const
{
    for (TControl *c : aList)
        if (TOption *o = GetOptionFromControl(c); o && o->IsOptionChanged())
            return true;
    return false;
}

void TOptionContainer::RestoreDefaultFor(const std::vector<TControl *> &aArrayCmp)
{
    for (TControl *c : aArrayCmp) {
        // Caught one by one, so a control that fails does not keep the rest from their defaults.
        try {
            if (TOption *o = GetOptionFromControl(c))
                o->SetDefaultValue();
        } catch (...) {
            LogException(QStringLiteral("TOptionContainer.RestoreDefaultFor "), std::current_exception());
        }
    }
}

// ---------------------------------------------------------------- TOption

TOption::TOption(TOptionContainer *aOwner, const QString &aSection, const QString &aTagName, const QString &aDefValue,
                 TControl *aControl)
    : FOwner(aOwner), FSection(aSection), FTagName(aTagName), FDefValue(aDefValue), FControl(aControl)
{
    // Runs before LinkControl, so showing the default does not reach this option's handler. A
    // control kind that cannot be bound throws here, while the container does not yet own the
    // object. Inside the constructor the call goes to TOption's own SetValueNow, not to a
    // descendant's override.
    SetValueNow(aDefValue);
    if (FOwner)
        FOwner->FOptionList.emplace_back(this);
    LinkControl();
}

TOption::~TOption() = default;

// Example: say "hi" is written as "say ""hi""".
QString TOption::QuoteValue(const QString &aValue)
{
    QString inner = aValue;
    inner.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + inner + QLatin1Char('"');
}

// A doubled quote gives one; a single quote ends the value and the rest is dropped, so "a""b"x
// gives a"b. Without a closing quote the value runs to the end of the text.
QString TOption::UnquoteValue(const QString &aText)
{
    if (!aText.startsWith(QLatin1Char('"')))
        return aText;
    QString out;
    for (qsizetype i = 1; i < aText.size(); ++i) {
        if (aText.at(i) == QLatin1Char('"')) {
            if (i + 1 < aText.size() && aText.at(i + 1) == QLatin1Char('"')) {
                out += QLatin1Char('"');
                ++i;
                continue;
            }
            break;
        }
        out += aText.at(i);
    }
    return out;
}

bool TOption::StoreToIni(TIniFile *aIni, QString &aError)
{
    // The value counts as stored only once the file holds it: a failed write leaves the
    // option changed, so the next apply tries again.
    const QString value = GetValueNow();
    // Stands outside the try, so a missing file object is thrown to the caller and not turned into
    // aError.
    OptionRequireIni(aIni);
    try {
        // The plain value is compared, before any quoting. Deleting the key loses nothing, because
        // LoadFromIni falls back to FDefValue when the key is absent.
        if (value == FDefValue)
            aIni->DeleteKey(FSection, FTagName);
        else
            aIni->WriteString(FSection, FTagName, GetValueForIni());
        FValueStored = value;
        if (FOwner && FOwner->OnOptionSaved)
            FOwner->OnOptionSaved(this);
        return true;
    } catch (const std::exception &e) {
        aError = OptionStoreError(FSection, FTagName, value, e);
        return false;
    }
}

bool TOption::GetIsOptionChanged() { return GetValueNow() != FValueStored; }

void TOption::LoadFromIni(TIniFile *aIni)
{
    OptionRequireIni(aIni);
    FValueStored = aIni->ReadString(FSection, FTagName, FDefValue);
    if (FUseQuotedString)
        FValueStored = UnquoteValue(FValueStored);
    // Runs before the control is filled, so a handler that calls SetValueStored decides what the
    // control shows.
    if (FOwner && FOwner->OnOptionLoaded)
        FOwner->OnOptionLoaded(this);
    SetValueNow(FValueStored);
}

QString TOption::GetValueNow()
{
    if (!FControl)
        return QString();
    if (auto *box = dynamic_cast<TCheckBox *>(FControl))
        return box->Checked() ? QStringLiteral("1") : QStringLiteral("0");
    if (dynamic_cast<TCustomEdit *>(FControl) || dynamic_cast<TCustomMemo *>(FControl))
        return FControl->Text();
    if (auto *combo = dynamic_cast<TCustomComboBox *>(FControl)) {
        // Tag 1 keeps the chosen item's text, which still fits after the list is reordered; other
        // combo boxes keep the index, so the third item is "2".
        if (combo->Tag == 1)
            return combo->ItemIndex() >= 0 ? combo->Items().Strings(combo->ItemIndex()) : QString();
        return QString::number(combo->ItemIndex());
    }
    // Tested before the plain panel, so that a panel of this kind gives its colour and not its
    // caption.
    if (auto *panel = dynamic_cast<TBrdPanel *>(FControl))
        return OptionColorToString(panel->Color());
    if (dynamic_cast<TCustomPanel *>(FControl))
        return FControl->Caption();
    OptionNotLinked(FControl);
}

QString TOption::GetValueForIni()
{
    const QString value = GetValueNow();
    return FUseQuotedString ? QuoteValue(value) : value;
}

// Puts the option's handler in place of the control's own and keeps the old one in FOldEvent. Must
// run once per option: a second run would save the option's own handler as the old one, and a
// change would then call itself without end. A handler assigned to the same event later cuts the
// option off from changes.
void TOption::LinkControl()
{
    if (!FControl)
        return;
    const TNotifyEvent handler(this, &TOption::OnOptionChangedHandler);
    if (auto *box = dynamic_cast<TCheckBox *>(FControl)) {
        FOldEvent = box->OnClick;
        box->OnClick = handler;
    } else if (auto *edit = dynamic_cast<TCustomEdit *>(FControl)) {
        FOldEvent = edit->OnChange;
        edit->OnChange = handler;
    } else if (auto *memo = dynamic_cast<TCustomMemo *>(FControl)) {
        FOldEvent = memo->OnChange;
        memo->OnChange = handler;
    } else if (auto *combo = dynamic_cast<TCustomComboBox *>(FControl)) {
        FOldEvent = combo->OnChange;
        combo->OnChange = handler;
    } else if (auto *panel = dynamic_cast<TBrdPanel *>(FControl)) {
        FOldEvent = panel->OnColorChanged;
        panel->OnColorChanged = handler;
    } else if (!dynamic_cast<TCustomPanel *>(FControl)) {
        OptionNotLinked(FControl);
    }
}

void TOption::SetValueNow(const QString &aValue)
{
    if (!FControl)
        return;
    if (auto *box = dynamic_cast<TCheckBox *>(FControl)) {
        // Only the exact text "1" checks the box; "true" or empty text clears it.
        box->SetChecked(aValue == QStringLiteral("1"));
    } else if (dynamic_cast<TCustomEdit *>(FControl) || dynamic_cast<TCustomMemo *>(FControl)) {
        FControl->SetCaption(aValue);
    } else if (auto *combo = dynamic_cast<TCustomComboBox *>(FControl)) {
        if (combo->Tag == 1)
            combo->SetItemIndex(combo->Items().IndexOf(aValue));
        else
            combo->SetItemIndex(OptionToInt(aValue, 0));
    } else if (auto *panel = dynamic_cast<TBrdPanel *>(FControl)) {
        TColor c = 0;
        // Text that is no colour leaves the panel as it was. The event is called by hand, so once
        // linked the change goes through OnOptionChangedHandler to the panel's former handler.
        if (OptionStringToColor(aValue, c)) {
            panel->SetColor(c);
            if (panel->OnColorChanged)
                panel->OnColorChanged(panel);
        }
    } else if (dynamic_cast<TCustomPanel *>(FControl)) {
        FControl->SetCaption(aValue);
    } else {
        OptionNotLinked(FControl);
    }
}

void TOption::SetDefaultValue()
{
    if (GetValueNow() == FDefValue)
        return;
    SetValueNow(FDefValue);
    // Called directly because a caption panel has no hooked event that would report the new text.
    OnOptionChangedHandler(FControl);
}

// The container hears of the change first. While loading it reports nothing, but the former
// handler still runs, so what the window hangs on it follows loaded values too.
void TOption::OnOptionChangedHandler(TComponent *aSender)
{
    if (FOwner)
        FOwner->DoOptionChanged(aSender);
    if (FOldEvent) {
        try {
            FOldEvent(aSender);
        } catch (...) {
            LogException(QStringLiteral("TOption.OnOptionChangedHandler "), std::current_exception());
        }
    }
}

void TOption::setGrayStyle()
{
    if (FControl)
        OptionGreyControl(FControl);
}

bool TOption::Visible() const { return FControl && FControl->Visible(); }

void TOption::SetVisible(bool aValue)
{
    if (FControl)
        FControl->SetVisible(aValue);
}

void SetControlsVisible(bool aVisible, const std::vector<TOption *> &aOptions, const std::vector<TControl *> &aControls)
{
    for (TOption *o : aOptions)
        if (o)
            o->SetVisible(aVisible);
    for (TControl *c : aControls)
        if (c)
            c->SetVisible(aVisible);
}

void ShowControlsGrayed(bool aShow, const std::vector<TOption *> &aOptions, const std::vector<TControl *> &aControls)
{
    SetControlsVisible(aShow, aOptions, aControls);
    if (!aShow)
        return;
    for (TOption *o : aOptions)
        if (o)
            o->setGrayStyle();
    for (TControl *c : aControls)
        if (c)
            OptionGreyControl(c);
}

// One arg call fills all four places in a single pass, so a value that itself contains %4 is not
// taken for a placeholder.
QString OptionStoreError(const QString &aSection, const QString &aTag, const QString &aValue, const std::exception &aError)
{
    return QStringLiteral("Не удалось сохранить параметр \"%1@%2\"=\"%3\". Ошибка: \"%4\"")
        .arg(aSection, aTag, aValue, QString::fromUtf8(aError.what()));
}
