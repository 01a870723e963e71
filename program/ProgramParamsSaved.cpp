/*
 * Carries one written setting, a key and its text value, straight to the running message manager,
 * history window or phone controller. The two appliers compare the key with a chain of names, and
 * a key that matches none falls through without effect. The rest serves the same settings window:
 * a query about an element's web page, and an adapter between the voice page and the phone's
 * volume manager. The adapter stores a function instead of a phone pointer and looks everything up
 * anew on each call.
 */
#include "program/ProgramParamsSaved.h"

#include "SDK/Log.h"
#include "ZUD/Boards/Data/WebApiControoler.h"
#include "ZUD/CatalogWindows/FormHistory.h"
#include "ZUD/Messages/Data/MsgManager.h"
#include "ZUD/Shell/VoiceVolume.h"
#include "ZUD/Telephony/Data/SipPhoneCtrl.h"
#include "ZUD/Telephony/Data/TelephonyEvents.h"
#include "ZUD/Telephony/Data/VolumeManager.h"
#include "SDK/Controls/ProgressViews.h"

// The two halves are independent: a null manager or a null window skips its own half only. The try
// block covers the manager's half, so an exception from the history window's setters goes on to
// the caller.
void ApplySavedParamsOption(TMsgManager *aManager, TFormHistory *aHistory, const QString &aKey, const QString &aValue)
{
    // Only the exact text "1" means on; "true", " 1" and an empty string all mean off. The two
    // numeric options below parse aValue themselves instead.
    const bool on = aValue == QStringLiteral("1");
    if (aManager) {
        try {
            if (aKey == QStringLiteral("EnsureNewMsgFormExsist")) {
                aManager->SetEnsureNewMsgFormExsistParam(on);
            } else if (aKey == QStringLiteral("chBoldMsgHeader")) {
                aManager->SetBoldMsgHeader(on);
            } else if (aKey == QStringLiteral("ChMsgFormAsLineStatus")) {
                aManager->SetShowUserStatusInCaption(on);
            } else if (aKey == QStringLiteral("chOtherLineMsgHeader")) {
                aManager->SetOtherLineMsgHeader(on);
            } else if (aKey == QStringLiteral("ChTabInMemoMsg")) {
                aManager->SetAreTabKeyAllowed(on);
            } else if (aKey == QStringLiteral("msgformHistoryViewCountStyle")) {
                bool ok = false;
                const int style = aValue.trimmed().toInt(&ok);
                // Text that is not a number gives style 0; a number that parses is passed on as it
                // is.
                aManager->SetMsgHistoryLoadStyle(ok ? style : 0);
            } else if (aKey == QStringLiteral("ChMessageHotkey")) {
                bool ok = false;
                const int index = aValue.trimmed().toInt(&ok);
                // The range is tested before the cast, so that only 0, 1 and 2 become a
                // TSendHotKeyKind: "2" is cast, while "3", "-1" and "abc" all select tshkkCtrlE.
                aManager->MESSAGE_SEND_HOTKEY = ok && index >= 0 && index <= 2 ? static_cast<TSendHotKeyKind>(index) : tshkkCtrlE;
            }
        } catch (...) {
            LogException(QStringLiteral("ApplySavedParamsOption %1 ").arg(aKey), std::current_exception());
        }
    }
    if (aHistory) {
        // Keys are compared letter for letter, so their spelling has to stay the same as where the
        // option is written. The status bar is part of its own condition: a window without one
        // ignores that option.
        if (aKey == QStringLiteral("DefaultSortDirectionIsDescended"))
            aHistory->SetDefaultSortDirectionIsDescended(on);
        else if (aKey == QStringLiteral("ShowElipsisInView"))
            aHistory->SetShowViewElipsis(on);
        else if (aKey == QStringLiteral("ShowStstusBar") && aHistory->StatusBar())
            aHistory->StatusBar()->SetVisible(on);
    }
}

void ApplySavedPhoneOption(TSipPhoneCtrl *aPhone, const QString &aKey, const QString &aValue)
{
    if (!aPhone)
        return;
    // The flag is worked out for every key, but the three sound device keys ignore it and hand
    // over aValue itself, the device text.
    const bool on = aValue == QStringLiteral("1");
    if (aKey == QStringLiteral("ChAllowVoiceConnect"))
        aPhone->SetAllowVoice(on);
    else if (aKey == QStringLiteral("ChAutoDenyCallsUnknUsers"))
        aPhone->DenyCallsFromNotContact = on;
    else if (aKey == QStringLiteral("ChAutoDenyCallsInDND"))
        aPhone->DenyCallsInDND = on;
    else if (aKey == QStringLiteral("InputSoundDevice"))
        aPhone->SetInDevice(aValue);
    else if (aKey == QStringLiteral("NotificationSoundDevice"))
        aPhone->SetNotificationDevice(aValue);
    else if (aKey == QStringLiteral("VoiceOutSoundDevice"))
        aPhone->SetOutVoiceDevice(aValue);
    else if (aKey == QStringLiteral("ChAutoUnMuteOut"))
        aPhone->Hub().AutoUnMuteOut = on;
    else if (aKey == QStringLiteral("chApplyUsbPhone"))
        aPhone->SetApplyUsbPhone(on);
}

Integer ParamsElementEditPage(TBaseElement *aElement, bool aAsk)
{
    // The address the call fills in is dropped here; the caller gets the return code alone.
    TWebApiControoler *web = GetWebApiController();
    QString url;
    return web && aElement ? web->GetElementWebEditInfoUrl(aElement, url, aAsk) : -1;
}

namespace {
// Without a phone or its volume manager the reads answer disabled, 0 and not muted, and the writes
// are dropped. Any line other than TMixerLine::Main is handled as the wave line.
class TPhoneVoiceVolume : public TVoiceVolume
{
public:
    explicit TPhoneVoiceVolume(std::function<TSipPhoneCtrl *()> aPhone) : FPhone(std::move(aPhone)) {}
    bool Enabled() override
    {
        TVolumeManager *volume = Volume();
        return volume && volume->Enabled();
    }
    int Position(TMixerLine aLine) override
    {
        TVolumeManager *volume = Volume();
        // A 0 can mean a missing volume manager as well as a real position; Enabled() is false in
        // the first case.
        return !volume ? 0 : aLine == TMixerLine::Main ? volume->MainPosition() : volume->WavePosition();
    }
    bool Mute(TMixerLine aLine) override
    {
        TVolumeManager *volume = Volume();
        return volume && (aLine == TMixerLine::Main ? volume->MainMute() : volume->WaveMute());
    }
    void SetPosition(TMixerLine aLine, int aValue) override
    {
        if (TVolumeManager *volume = Volume())
            aLine == TMixerLine::Main ? volume->SetMainPosition(aValue) : volume->SetWavePosition(aValue);
    }
    void SetMute(TMixerLine aLine, bool aValue) override
    {
        if (TVolumeManager *volume = Volume())
            aLine == TMixerLine::Main ? volume->SetMainMute(aValue) : volume->SetWaveMute(aValue);
    }

private:
    TVolumeManager *Volume() const
    {
        // An empty std::function is tested first because calling one throws
        // std::bad_function_call. Use the result within the one call and don't store it: the next
        // call may find another phone or none.
        TSipPhoneCtrl *phone = FPhone ? FPhone() : nullptr;
        return phone ? phone->Hub().VolumControl() : nullptr;
    }
    std::function<TSipPhoneCtrl *()> FPhone;
};
} // namespace

// The adapter owns the function for as long as a shared pointer to it exists, so whatever aPhone
// captures must live at least that long.
std::shared_ptr<TVoiceVolume> MakePhoneVoiceVolume(std::function<TSipPhoneCtrl *()> aPhone)
{
    return std::make_shared<TPhoneVoiceVolume>(std::move(aPhone));
}
