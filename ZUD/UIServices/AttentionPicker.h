#pragma once
// The mark-flag picker: a non-visual component bound to one button (a speed button or a
// button item of a rich-item view) that shows a coloured flag with a short note ("Не
// забыть!" red, "Важно!" yellow, "Пометка" blue), drops down a panel to choose the flag and
// write the note, and may keep both in one tag of an online object: the flag's number, then
// ";" and the note with its markup characters escaped. Main thread only.
#include "ZUD/Catalog/AttentionTag.h"
#include "ZUD/UIServices/DropButtonPicker.h"
#include "ZUD/UIServices/FormDropDown.h"
#include "platform/Component.h"
#include "platform/Events.h"

#include <QString>

class TOnlineObjInfo;
class TRFItem;
class TRFIButton;
class TWTSpeedButton;
class TRadioButton;
class TWTButton;
class TWTRichEdit;

// The button's caption of a note: line breaks and tabs as spaces, leading blanks gone,
// aEmpty when nothing is left, at most 20 characters (else the first 11 and "..").
QString AttentionCaption(const QString &aNote, const QString &aEmpty);
// "SVG_FLAG_GRAY" for 0, "..._RED" 1, "..._YELLOW" 2, "..._BLUE" 3 (+ "_IN_WHITE").
QString AttentionImageName(Byte aValue, bool aOnWhiteBg);

class TAttentionOnCmp : public TDropButtonPicker
{
public:
    explicit TAttentionOnCmp(TComponent *aOwner = nullptr);
    ~TAttentionOnCmp() override;

    QString LastTextAttOn() const { return FLastTextAttOn; }
    QString TextAttOn() const { return FTextAttOn; }
    Byte AttentionOn() const { return FAttentionOn; }
    TNotifyEvent OnChanged;

    void LoadFromOnlineObj() override;
    void SetAttention(Byte aValue, const QString &aNote, bool aStore);
    void CancelAttOn();
    void UpdateButton() override;
    void doDropDown(TComponent *aSender = nullptr);

protected:
    void SetUpSpeedButton(TWTSpeedButton *aButton) override;
    void SetUpItem(TRFIButton *aItem) override;
    void DropButtonClicked() override { doDropDown(); }
    void Changed(bool aStore);

private:
    QString FLastTextAttOn;
    QString FTextAttOn;
    Byte FAttentionOn = 0;
};

class TAttentionOnPanel : public TDropPanel
{
public:
    explicit TAttentionOnPanel(TComponent *aOwner);
    ~TAttentionOnPanel() override;
    void Init(TControl *aPanel);
    void ButtonClick(TComponent *aSender);

    TRadioButton *Rb1() const { return Frb1; }
    TRadioButton *Rb2() const { return Frb2; }
    TRadioButton *Rb3() const { return Frb3; }
    TWTButton *BDel() const { return FBDel; }
    TWTButton *BOk() const { return FBOk; }
    TWTButton *BCancel() const { return FBCancel; }
    TWTRichEdit *Edit() const { return FEdit; }
    // 1 when "Не забыть!" is checked, 2 for "Важно!", else 3.
    Byte Chosen() const;

protected:
    void Paint() override;

private:
    TAttentionOnCmp *Picker() const;
    TRadioButton *Frb1 = nullptr;
    TRadioButton *Frb2 = nullptr;
    TRadioButton *Frb3 = nullptr;
    TWTButton *FBDel = nullptr;
    TWTButton *FBOk = nullptr;
    TWTButton *FBCancel = nullptr;
    TWTRichEdit *FEdit = nullptr;
    bool FManagerAcquired = false;
};
