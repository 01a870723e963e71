#pragma once
// The option store of the settings windows: one container per ini file, one option per
// bound control (check box, edit, combo box, colour panel, caption panel) with its section,
// key and default. The container loads every option into its control, hears the user's
// changes, knows what differs from the file and writes back only the changed options; a
// value equal to its default is removed from the file, so the file holds only what the user
// changed. Values travel as text. Descendants bind compound controls or keep their value
// elsewhere (the server list, the sound devices, the USB handset). Main thread only.
#include "platform/Colors.h"
#include "platform/Events.h"
#include "platform/SysUtils.h"

#include <QString>

#include <exception>

#include <memory>
#include <vector>

class TComponent;
class TControl;
class TIniFile;
class TOption;
class TOptionContainer;

// A programming error of the store: a missing file object, a control kind it cannot bind.
class EOptionAssert : public Exception
{
public:
    using Exception::Exception;
};

using TOptionEvent = TEvent<TOption *>;
using TOptionChangedEvent = TEvent<TComponent *>;

class TOptionContainer
{
public:
    explicit TOptionContainer(const QString &aIniFileName);
    virtual ~TOptionContainer();

    // Reads every option from the file into its control; no change is reported meanwhile.
    void LoadAllFromIni();
    // Writes every changed option; false (aError the last failure's text) when one failed,
    // though every changed option is tried. Reports one change at the end in any case.
    bool ApplyAllStoreToIni(QString &aError);
    // Runs OnOptionChanged unless loading.
    void DoOptionChanged(TComponent *aSender);
    bool GetIsOptionsChanged() const;
    TOption *GetOptionFromControl(const TControl *aControl) const;
    TControl *GetControlFromOptionSectionAndName(const QString &aOptionSection, const QString &aOptionName) const;
    bool GetIsListOptionsFromControlChanged(const std::vector<TControl *> &aList) const;
    void RestoreDefaultFor(const std::vector<TControl *> &aArrayCmp);

    TOption *GetOptionByIndex(int aIndex) const { return FOptionList.at(aIndex).get(); }
    int Count() const { return static_cast<int>(FOptionList.size()); }
    const QString &IniFileName() const { return FIniFileName; }
    bool Loading() const { return FLoading; }

    TOptionEvent OnOptionLoaded;
    TOptionChangedEvent OnOptionChanged;
    TOptionEvent OnOptionSaved;

private:
    friend class TOption;
    std::vector<std::unique_ptr<TOption>> FOptionList;
    QString FIniFileName;
    bool FLoading = false;
};

class TOption
{
public:
    // Adds itself to aOwner (which frees it); shows the default and takes over the
    // control's change event. Descendants without a single control pass nullptr.
    TOption(TOptionContainer *aOwner, const QString &aSection, const QString &aTagName, const QString &aDefValue,
            TControl *aControl);
    virtual ~TOption();

    virtual bool StoreToIni(TIniFile *aIni, QString &aError);
    virtual bool GetIsOptionChanged();
    virtual void LoadFromIni(TIniFile *aIni);
    virtual QString GetValueNow();
    virtual QString GetValueForIni();
    virtual void LinkControl();
    virtual void SetValueNow(const QString &aValue);
    virtual bool CanApply() { return true; }

    // Shows the default when the control shows something else, as a change by the user.
    void SetDefaultValue();
    // The bound control's change handler: reports to the container, then runs the control's own.
    void OnOptionChangedHandler(TComponent *aSender);
    // Grey font ($808080); a DPI-aware check box draws itself so that the grey shows.
    void setGrayStyle();
    bool Visible() const;
    void SetVisible(bool aValue);

    TOptionContainer *Owner() const { return FOwner; }
    const QString &Section() const { return FSection; }
    const QString &TagName() const { return FTagName; }
    const QString &DefValue() const { return FDefValue; }
    const QString &ValueStored() const { return FValueStored; }
    void SetValueStored(const QString &aValue) { FValueStored = aValue; }
    TControl *OptionControl() const { return FControl; }
    bool IsOptionChanged() { return GetIsOptionChanged(); }
    int TerToolCatID() const { return FTerToolCatID; }
    void SetTerToolCatID(int aValue) { FTerToolCatID = aValue; }
    bool TerSendChanged() const { return FTerSendChanged; }
    void SetTerSendChanged(bool aValue) { FTerSendChanged = aValue; }

    // Quotes a value as the file keeps quoted values (inner quotes doubled), and back: a
    // text that does not begin with a quote is taken whole.
    static QString QuoteValue(const QString &aValue);
    static QString UnquoteValue(const QString &aText);

protected:
    TOptionContainer *FOwner;
    QString FSection;
    QString FTagName;
    TNotifyEvent FOldEvent;
    QString FValueStored;
    QString FDefValue;
    bool FTerSendChanged = true;
    int FTerToolCatID = -1;
    TControl *FControl;
    bool FUseQuotedString = false;
};

// For each object: an option's visibility, or a control's; anything else is skipped.
void SetControlsVisible(bool aVisible, const std::vector<TOption *> &aOptions, const std::vector<TControl *> &aControls);
// False hides them all; true shows them all and greys them.
void ShowControlsGrayed(bool aShow, const std::vector<TOption *> &aOptions, const std::vector<TControl *> &aControls);

// A colour as the file keeps it: a named colour's name ("clRed"), else "$00BBGGRR".
// The text of an option that could not be stored: "Не удалось сохранить параметр ...".
QString OptionStoreError(const QString &aSection, const QString &aTag, const QString &aValue, const std::exception &aError);
QString OptionColorToString(TColor aColor);
// Both forms back; false for other text.
bool OptionStringToColor(const QString &aText, TColor &aColor);
