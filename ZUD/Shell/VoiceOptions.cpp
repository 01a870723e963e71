/*
 * Binds sound device combos and a USB handset's controls to the settings container and runs the
 * sound tests beside them. TVoicePage builds the controls, fills the device lists, then creates
 * one TVoiceOption per combo and a TUSBSettingsOption that talks to the active handset. Names pass
 * from list to option through VoiceComboDevice, which swaps the caption of row 0 for the stored
 * name. The microphone test keeps its state in the Tag of bTestIn and passes captured buffers to
 * the output, whose played buffers move the level bar. Lists must be filled before options receive
 * values.
 */
#include "ZUD/Shell/VoiceOptions.h"

#include "SDK/Controls/FSAltComboBox.h"
#include "SDK/Controls/MessageDialogs.h"
#include "SDK/Controls/WTButton.h"
#include "SDK/Log.h"
#include "ZUD/Shell/Data/ShellLinks.h"
#include "ZUD/Shell/Data/ShellServices.h"
#include "platform/AudioDevices.h"
#include "platform/IniFile.h"
#include "platform/ui/ComboBox.h"
#include "platform/ui/NewControls.h"
#include "platform/ui/ProgressBar.h"
#include "platform/ui/StdCtrls.h"
#include "platform/ui/Timer.h"

#include <QCoreApplication>
#include <QDir>
#include "platform/ui/FileDialogs.h"
#include <QFileInfo>
#include <QStringList>

#include <algorithm>

namespace {

const QString kNoInDevices = QStringLiteral("В системе не обнаружено устройств ввода звука. Голосовая связь невозможна.");
const QString kNoOutDevicesVoice = QStringLiteral("В системе не обнаружено устройств для вывода звука. Голосовая связь невозможна.");
const QString kNoOutDevicesRing =
    QStringLiteral("В системе не обнаружено устройств для вывода звука. Звуковое оповещение невозможно.");
constexpr int kMelodyStopMs = 2000;
constexpr int kPcmCodecForTest = 59;
// The test buttons' tags: the ring tests, the microphone test idle and running.
constexpr int kTagRingTest = 0;
constexpr int kTagVoiceTest = 1;
constexpr int kTagMicIdle = 2;
constexpr int kTagMicRunning = 3;

// A missing audio service counts as having no devices, so callers need no null check of their own.
bool HasVoiceDevices(bool aInput)
{
    TAudioDevices *d = AudioDevices();
    return d && !(aInput ? d->InputDeviceNames() : d->OutputDeviceNames()).isEmpty();
}

} // namespace

// An empty hint also switches ShowHint off, so MarkVoiceCombo(combo, false, QString()) clears
// every trace of an earlier mark.
void MarkVoiceCombo(TFSAltComboBox *aCombo, bool aError, const QString &aHint)
{
    aCombo->SetBorderHighlightType(aError ? bhtError : bhtNone);
    aCombo->Hint = aHint;
    aCombo->ShowHint = !aHint.isEmpty();
    aCombo->Invalidate();
}

// Fills each line greedily. With aWidth 10, "aaaa bbbb cc" puts "aaaa bbbb" (9 characters) on the
// first line; adding "cc" would make 12, so it starts the second.
QString WrapVoiceHint(const QString &aText, int aWidth)
{
    QStringList lines;
    QString line;
    for (const QString &word : aText.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // The test for an empty line lets a word longer than aWidth stand on a line of its own: it
        // is never split, and no blank line comes before it. Runs of spaces shrink to one, because
        // empty parts are skipped.
        if (!line.isEmpty() && line.size() + 1 + word.size() > aWidth) {
            lines << line;
            line.clear();
        }
        line += (line.isEmpty() ? QString() : QStringLiteral(" ")) + word;
    }
    if (!line.isEmpty())
        lines << line;
    return lines.join(QLatin1Char('\n'));
}

// The desktop's default device is stored and handed on by its fixed name; the lists show it
// in words. The first row of every device list is that device.
namespace {

const QString kDefaultWaveDeviceCaption = QStringLiteral("Устройство по умолчанию");

// Turns the selected row into the name to store or open. Both the index and the caption must
// match, so a device further down that happens to bear the same caption keeps its own name. With
// nothing selected the result is empty, which is why the tests check ItemIndex first and use the
// default device instead.
QString VoiceComboDevice(TCustomComboBox *aCombo)
{
    const int i = aCombo->ItemIndex();
    if (i < 0)
        return QString();
    const QString shown = aCombo->Items().Strings(i);
    return i == 0 && shown == kDefaultWaveDeviceCaption ? kDefaultWaveDevice : shown;
}

} // namespace

// ---------------------------------------------------------------- TVoiceOption

TVoiceOption::TVoiceOption(TOptionContainer *aOwner, const QString &aSection, const QString &aTagName,
                           const QString &aDefValue, TControl *aControl)
    : TOption(aOwner, aSection, aTagName, aDefValue, aControl)
{
    FUseQuotedString = true;
}

QString TVoiceOption::GetValueNow()
{
    if (auto *combo = dynamic_cast<TFSAltComboBox *>(FControl))
        return VoiceComboDevice(combo);
    return TOption::GetValueNow();
}

void TVoiceOption::SetValueNow(const QString &aValue)
{
    auto *combo = dynamic_cast<TFSAltComboBox *>(FControl);
    if (!combo) {
        TOption::SetValueNow(aValue);
        return;
    }
    // The old mark goes first, since the same combo may have been marked for an earlier value and
    // a good device sets no mark below.
    MarkVoiceCombo(combo, false, QString());
    int i = combo->Items().IndexOf(aValue);
    // The stored default name is not among the rows, which show its caption, so IndexOf misses it.
    // Without this line the default would be added as a missing device.
    if (aValue == kDefaultWaveDevice)
        i = 0;
    bool error = false;
    if (i < 0) {
        // A device that has gone stays chosen and marked, so that the stored name is kept.
        i = combo->Items().Add(aValue);
        error = true;
    }
    combo->SetItemIndex(i);
    // Having no devices at all outranks one missing device: the first case explains itself in the
    // hint, the second gets only the error border.
    if (!HasVoiceDevices(InDevice))
        MarkVoiceCombo(combo, true, InDevice ? kNoInDevices : kNoOutDevicesVoice);
    else if (error)
        MarkVoiceCombo(combo, true, QString());
    if (FOwner)
        FOwner->DoOptionChanged(combo);
}

// ---------------------------------------------------------------- TUSBSettingsOption

TUSBSettingsOption::TUSBSettingsOption(TOptionContainer *aOwner, const TUSBControls &aControls)
    : TOption(aOwner, QString(), QString(), QString(), nullptr), FMelodyStopTimer(std::make_unique<TTimer>()),
      FControls(aControls)
{
    // The timer stays off until MelodyChanged starts it; its end calls MelodyStopTimerFired once.
    FMelodyStopTimer->SetEnabled(false);
    FMelodyStopTimer->SetInterval(kMelodyStopMs);
    FMelodyStopTimer->OnTimer = [this](TComponent *) { MelodyStopTimerFired(); };
}

// Defined here because the header only forward-declares TTimer, and unique_ptr needs the complete
// type to delete it.
TUSBSettingsOption::~TUSBSettingsOption() = default;

// The file is not read: the values come from the handset itself. The false keeps the container
// from being told of a change while it loads.
void TUSBSettingsOption::LoadFromIni(TIniFile *) { Reload(false); }

void TUSBSettingsOption::Reload(bool aReport)
{
    // While this is above zero ModeChanged and MelodyChanged return at once, so the SetItemIndex
    // calls below neither try a melody on the handset nor report a change. A counter, unlike a
    // flag, also holds through nested reloads; the catch makes sure the decrement is reached.
    ++FReloading;
    try {
        FControls.Mode->OnChange = TNotifyEvent(this, &TUSBSettingsOption::ModeChanged);
        FControls.Melody->OnChange = TNotifyEvent(this, &TUSBSettingsOption::MelodyChanged);
        if (TUSBHandset *phone = ActiveUSBHandset()) {
            // A negative channel or melody disables its combo. GetIsOptionChanged and StoreToIni
            // look at Enabled, so such a value is neither compared nor sent back to the handset.
            FLastMode = phone->DefaultChannel();
            FLastMelody = phone->GetMelodyIDDev();
            FControls.Mode->SetItemIndex(FLastMode);
            FControls.Melody->SetItemIndex(FLastMelody);
            FControls.ModePanel->SetEnabled(FLastMode >= 0);
            FControls.Mode->SetEnabled(FLastMode >= 0);
            FControls.MelodyPanel->SetEnabled(FLastMelody >= 0);
            FControls.Melody->SetEnabled(FLastMelody >= 0);
            FControls.Caption->SetCaption(QStringLiteral("Подключено устройство ") + phone->DeviceName());
        } else {
            FControls.ModePanel->SetEnabled(false);
            FControls.Mode->SetEnabled(false);
            FControls.MelodyPanel->SetEnabled(false);
            FControls.Melody->SetEnabled(false);
            FControls.Caption->SetCaption(QStringLiteral("Устройство не подключено"));
        }
    } catch (...) {
        LogException(QStringLiteral("TUSBSettingsOption.Reload "), std::current_exception());
    }
    --FReloading;
    if (aReport && FOwner)
        FOwner->DoOptionChanged(nullptr);
}

// Compares the rows with what was last read or stored. If FLastMelody is 2 and row 4 is chosen,
// this is true until StoreToIni makes FLastMelody 4 or Reload reads the handset again. Disabled
// combos never count as changed.
bool TUSBSettingsOption::GetIsOptionChanged()
{
    return (FControls.Mode->Enabled() && FControls.Mode->ItemIndex() != FLastMode) ||
           (FControls.Melody->Enabled() && FControls.Melody->ItemIndex() != FLastMelody);
}

void TUSBSettingsOption::ModeChanged(TComponent *aSender)
{
    if (FReloading > 0)
        return;
    if (FOwner)
        FOwner->DoOptionChanged(aSender);
}

// Tries the chosen melody on the handset at once and leaves FLastMelody alone, so the choice still
// counts as unsaved and MelodyStopTimerFired knows what to go back to.
void TUSBSettingsOption::MelodyChanged(TComponent *aSender)
{
    if (FReloading > 0)
        return;
    try {
        if (TUSBHandset *phone = ActiveUSBHandset()) {
            phone->SetMelodyID(FControls.Melody->ItemIndex(), true);
            // Off and on again restarts the full 2000 ms. Going quickly through several melodies
            // therefore gives one return to the stored melody, counted from the last choice.
            FMelodyStopTimer->SetEnabled(false);
            FMelodyStopTimer->SetEnabled(true);
        }
    } catch (...) {
        LogException(QStringLiteral("TUSBSettingsOption.MelodyChanged "), std::current_exception());
    }
    if (FOwner)
        FOwner->DoOptionChanged(aSender);
}

void TUSBSettingsOption::MelodyStopTimerFired()
{
    // The timer would otherwise repeat, so it is switched off before the handset is touched, and
    // stays off even if that call throws.
    FMelodyStopTimer->SetEnabled(false);
    try {
        if (TUSBHandset *phone = ActiveUSBHandset())
            phone->SetMelodyID(FLastMelody, false);
    } catch (...) {
        LogException(QStringLiteral("TUSBSettingsOption.MelodyStop "), std::current_exception());
    }
}

// Makes the combos' rows the new reference values and writes them to the handset. An exception is
// logged and the result is still true; the error text is left untouched.
bool TUSBSettingsOption::StoreToIni(TIniFile *aIni, QString &)
{
    try {
        // Ends a running melody trial before the new values are taken over, so the timer does not
        // fire after the melody has been stored.
        FMelodyStopTimer->SetEnabled(false);
        FLastMode = FControls.Mode->ItemIndex();
        FLastMelody = FControls.Melody->ItemIndex();
        if (TUSBHandset *phone = ActiveUSBHandset()) {
            if (FControls.Mode->Enabled())
                phone->SetDefaultChannel(FLastMode);
            if (FControls.Melody->Enabled())
                phone->SetMelodyID(FLastMelody, false);
            // The handset gets the file's name, not the TIniFile object, and writes its own
            // settings there. Without a file only the handset is updated.
            if (aIni)
                phone->WriteToIni(aIni->FileName());
        }
    } catch (...) {
        LogException(QStringLiteral("TUSBSettingsOption.StoreToIni "), std::current_exception());
    }
    return true;
}

// ---------------------------------------------------------------- TVoicePage

TVoicePage::TVoicePage(TOptionContainer *aUserOptions, TComponent *aOwner)
    : TPanel(aOwner), SoundsFolder(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("Sounds")))
{
    SetBevelOuter(bvNone);
    SetBounds(0, 0, 400, 300);
    auto *lIn = NewControl<TLabel>(this, 8, 8, 300, 16);
    lIn->SetCaption(QStringLiteral("Вход - Микрофон, Гарнитура"));
    cbInDevice = NewControl<TFSAltComboBox>(this, 8, 28, 260, 22);
    bTestIn = NewControl<TWTButton>(this, 276, 27, 100, 24);
    pbVoiceLevel = NewControl<TProgressBar>(this, 8, 56, 260, 10);
    pbVoiceLevel->SetVisible(false);
    auto *lOut = NewControl<TLabel>(this, 8, 76, 300, 16);
    lOut->SetCaption(QStringLiteral("Выход - Колонки, Наушники"));
    auto *lRing = NewControl<TLabel>(this, 8, 98, 300, 16);
    lRing->SetCaption(QStringLiteral("Поступающие звонки"));
    cbRingDevice = NewControl<TFSAltComboBox>(this, 8, 116, 260, 22);
    bTestRing = NewControl<TWTButton>(this, 276, 115, 100, 24);
    auto *lVoice = NewControl<TLabel>(this, 8, 144, 300, 16);
    lVoice->SetCaption(QStringLiteral("Голос"));
    cbVoiceDevice = NewControl<TFSAltComboBox>(this, 8, 162, 260, 22);
    bTestVoice = NewControl<TWTButton>(this, 276, 161, 100, 24);

    USB.Caption = NewControl<TLabel>(this, 8, 196, 370, 16);
    USB.ModePanel = NewControl<TPanel>(this, 8, 216, 370, 28);
    USB.ModePanel->SetBevelOuter(bvNone);
    auto *lMode = NewControl<TLabel>(USB.ModePanel, 0, 6, 120, 16);
    lMode->SetCaption(QStringLiteral("Режим работы"));
    USB.Mode = NewControl<TComboBox>(USB.ModePanel, 130, 2, 200, 22);
    USB.MelodyPanel = NewControl<TPanel>(this, 8, 248, 370, 28);
    USB.MelodyPanel->SetBevelOuter(bvNone);
    auto *lMelody = NewControl<TLabel>(USB.MelodyPanel, 0, 6, 120, 16);
    lMelody->SetCaption(QStringLiteral("Мелодия звонка"));
    USB.Melody = NewControl<TComboBox>(USB.MelodyPanel, 130, 2, 200, 22);
    // The casts give the braced list a single element type, as the device combos are of a derived
    // class.
    for (TComboBox *c : {static_cast<TComboBox *>(cbInDevice), static_cast<TComboBox *>(cbRingDevice),
                         static_cast<TComboBox *>(cbVoiceDevice), USB.Mode, USB.Melody})
        c->SetStyle(csDropDownList);
    // The order of these rows matters: the row index is what goes to SetDefaultChannel and what
    // DefaultChannel is matched against.
    for (const char *m : {"ГТС по умолчанию", "USB по умолчанию", "Только USB"})
        USB.Mode->Items().Add(QString::fromUtf8(m));
    // The number shown is one more than the index used: row 0 reads "Мелодия1", and choosing it
    // passes 0 to SetMelodyID.
    for (int i = 1; i <= 10; ++i)
        USB.Melody->Items().Add(QStringLiteral("Мелодия%1").arg(i));

    for (TWTButton *b : {bTestIn, bTestRing, bTestVoice}) {
        b->SetCaption(QStringLiteral("Тестировать"));
        b->OnClick = TNotifyEvent(this, &TVoicePage::TestClick);
    }
    bTestIn->Tag = kTagMicIdle;
    bTestRing->Tag = kTagRingTest;
    bTestVoice->Tag = kTagVoiceTest;

    FTestTimer = std::make_unique<TTimer>();
    FTestTimer->SetEnabled(false);
    FTestTimer->SetInterval(kMicrophoneTestMs);
    FTestTimer->OnTimer = [this](TComponent *) { CloseMicrophone(); };

    // Has to come before the options are created, so that a value set on them finds row 0 and the
    // device names in place. USBOption is still null here, so the handset is skipped and read by
    // the Reload at the end.
    FillDevices();
    const QString section = QStringLiteral("Options");
    // The page's own handlers first: the options take them over and still call them.
    for (TFSAltComboBox *c : {cbInDevice, cbRingDevice, cbVoiceDevice}) {
        c->Tag = 1;
        c->OnChange = TNotifyEvent(this, &TVoicePage::ComboChanged);
        c->OnDropDown = TNotifyEvent(this, &TVoicePage::ComboDropDown);
    }
    InOption = new TVoiceOption(aUserOptions, section, QStringLiteral("InputSoundDevice"), kDefaultWaveDevice, cbInDevice);
    // InDevice starts as false. Set it before a value arrives, or SetValueNow would look for
    // output devices and show their hint on the microphone combo.
    InOption->InDevice = true;
    RingOption = new TVoiceOption(aUserOptions, section, QStringLiteral("NotificationSoundDevice"), kDefaultWaveDevice,
                                  cbRingDevice);
    VoiceOption =
        new TVoiceOption(aUserOptions, section, QStringLiteral("VoiceOutSoundDevice"), kDefaultWaveDevice, cbVoiceDevice);
    // The option keeps its own copy of the USB struct, so all five controls must exist by now; a
    // pointer assigned to USB later would not reach it.
    USBOption = new TUSBSettingsOption(aUserOptions, USB);
    USBOption->Reload(false);
}

// Input goes before output because its OnBufferFull handler plays into FACMOut. Left to the
// members' own destruction, which runs in reverse order of declaration, the output would go first.
TVoicePage::~TVoicePage()
{
    // The test ends with the window.
    FACMIn.reset();
    FACMOut.reset();
}

void TVoicePage::FillDevices()
{
    // Clearing the list loses the selection, so the shown text is remembered and chosen again. A
    // device that has meanwhile gone is added back as the last row, which keeps the user's choice;
    // a combo with no selection gets none here.
    const auto refill = [](TFSAltComboBox *aCombo, const QStringList &aNames) {
        const QString shown = aCombo->ItemIndex() >= 0 ? aCombo->Items().Strings(aCombo->ItemIndex()) : QString();
        aCombo->Items().Clear();
        for (const QString &n : aNames)
            aCombo->Items().Add(n);
        if (!shown.isEmpty()) {
            int i = aCombo->Items().IndexOf(shown);
            if (i < 0)
                i = aCombo->Items().Add(shown);
            aCombo->SetItemIndex(i);
        }
    };
    // Without devices a list keeps "Default Device" alone.
    QStringList names{kDefaultWaveDevice};
    // The device names are added after the default entry, so the count is the size less one: two
    // devices make three names and FInDevices 2. A negative result counts as none.
    FInDevices = FillWaveInDeviceNames(names) < 0 ? 0 : static_cast<int>(names.size()) - 1;
    // The caption replaces the fixed name before refill runs, because refill searches for the text
    // the combo was showing, and for the default that is the caption.
    names[0] = kDefaultWaveDeviceCaption;
    refill(cbInDevice, names);
    names = QStringList{kDefaultWaveDevice};
    FillWaveOutDeviceNames(names, false);
    names[0] = kDefaultWaveDeviceCaption;
    refill(cbRingDevice, names);
    names = QStringList{kDefaultWaveDevice};
    FOutDevices = FillWaveOutDeviceNames(names, true) < 0 ? 0 : static_cast<int>(names.size()) - 1;
    names[0] = kDefaultWaveDeviceCaption;
    refill(cbVoiceDevice, names);
    if (USBOption)
        USBOption->Reload(false);
}

// Checks the combo's present choice. A list with fewer than two rows holds just the default and
// gets a "no devices" hint suited to the combo. Otherwise a name that FindWaveDeviceID answers
// with -1 is marked as disconnected, with the hint wrapped to 45 characters, and any other clears
// the mark.
void TVoicePage::CheckDeviceCombo(TFSAltComboBox *aCombo)
{
    const bool input = aCombo == cbInDevice;
    const QString name = VoiceComboDevice(aCombo);
    if (aCombo->Items().Count() < 2) {
        MarkVoiceCombo(aCombo, true, input ? kNoInDevices : aCombo == cbRingDevice ? kNoOutDevicesRing : kNoOutDevicesVoice);
    } else if (FindWaveDeviceID(name, !input) == -1) {
        const QString tail = input ? QStringLiteral("считываться с устройства по умолчанию.")
                                   : QStringLiteral("выводиться на устройство по умолчанию.");
        MarkVoiceCombo(aCombo, true,
                       WrapVoiceHint(QStringLiteral("Устройство ") + name +
                                     QStringLiteral(" отключено. Во время голосовой связи звук будет ") + tail));
    } else {
        MarkVoiceCombo(aCombo, false, QString());
    }
}

void TVoicePage::ComboChanged(TComponent *aSender)
{
    if (auto *c = dynamic_cast<TFSAltComboBox *>(aSender))
        CheckDeviceCombo(c);
}

// Lines the selected row up with the combo's text as the list opens. Text that matches no row
// selects row 0, the default device.
void TVoicePage::ComboDropDown(TComponent *aSender)
{
    auto *c = dynamic_cast<TFSAltComboBox *>(aSender);
    if (!c)
        return;
    const int i = c->Items().IndexOf(c->Text());
    c->SetItemIndex(i >= 0 ? i : 0);
}

void TVoicePage::ShowMessageText(const QString &aText)
{
    // Kept before the dialog opens, so the text can already be read while the dialog is on screen.
    LastMessage = aText;
    ShowMessageDlgOnControl(this, aText, mtWarning, MsgDlgBtn(mbOK));
}

// Serves all three test buttons and chooses by Tag at the moment of the click. bTestIn changes its
// tag while it runs, so a second click on it ends the test; the other two play one file on their
// own combo's device.
void TVoicePage::TestClick(TComponent *aSender)
{
    try {
        auto *b = dynamic_cast<TWTButton *>(aSender);
        if (!b)
            return;
        if (b->Tag == kTagMicIdle) {
            OpenMicrophone();
            return;
        }
        if (b->Tag == kTagMicRunning) {
            CloseMicrophone();
            return;
        }
        const bool ring = b->Tag == kTagRingTest;
        const QString file = QDir(SoundsFolder).filePath(ring ? QStringLiteral("ringin.wav") : QStringLiteral("busy.wav"));
        if (!QFileInfo::exists(file)) {
            ShowMessageText(QStringLiteral("Файл %1 отсутствует! Тестирование невозможно.").arg(QDir::toNativeSeparators(file)));
            return;
        }
        TFSAltComboBox *combo = ring ? cbRingDevice : cbVoiceDevice;
        const QString device = combo->ItemIndex() >= 0 ? VoiceComboDevice(combo) : kDefaultWaveDevice;
        // The phone's own player when the program has one, else the sound devices.
        if (TShellServices::Current() && ShellLinks().PlayTestSound(file, device))
            return;
        if (TAudioDevices *d = AudioDevices())
            d->PlayFile(file, device);
    } catch (...) {
        LogException(QStringLiteral("TVoicePage.TestClick "), std::current_exception());
    }
}

// The button's Tag is the only record of a running test, so OpenMicrophone and CloseMicrophone
// must keep it in step with the streams.
bool TVoicePage::MicrophoneTesting() const { return bTestIn->Tag == kTagMicRunning; }

// Starts the echo test: captured buffers are played at once, and played buffers set the level bar.
// The early returns come before anything on the page has changed; every later failure goes through
// CloseMicrophone, which puts the button and the bar back.
void TVoicePage::OpenMicrophone()
{
    try {
        TWaveFormat format;
        if (!FillPCM(format, kPcmCodecForTest)) {
            ShowMessageText(QStringLiteral("Не смогли получить PCM-формат"));
            return;
        }
        TAudioDevices *d = AudioDevices();
        if (!d)
            return;
        const auto nameOf = [](TFSAltComboBox *c) { return c->ItemIndex() >= 0 ? VoiceComboDevice(c) : kDefaultWaveDevice; };
        // A name that is not found gives -1, which becomes 0, so the test runs on the first device
        // ID instead of failing.
        const int inID = std::max(0, FindWaveDeviceID(nameOf(cbInDevice), false));
        const int outID = std::max(0, FindWaveDeviceID(nameOf(cbVoiceDevice), true));
        bTestIn->SetCaption(QStringLiteral("Завершить"));
        bTestIn->Tag = kTagMicRunning;
        pbVoiceLevel->SetPosition(0);
        pbVoiceLevel->SetVisible(true);
        // The output opens first, and the microphone is not opened at all without it, since there
        // would be nowhere to play what it records.
        FACMOut = d->OpenOut(outID, format);
        FACMIn = FACMOut ? d->OpenIn(inID, format) : nullptr;
        if (!FACMIn || !FACMOut) {
            CloseMicrophone();
            return;
        }
        FACMOut->OnBufferPlayed = [this](TAudioOut *, const QByteArray &aBuffer) {
            pbVoiceLevel->SetPosition(CalcVoiceLevel(aBuffer));
        };
        FACMIn->OnBufferFull = [this](TAudioIn *, const QByteArray &aBuffer) {
            // A buffer the device refuses is dropped: the echo goes on with the next one.
            if (FACMOut)
                FACMOut->Play(aBuffer);
        };
        // Restarts the count, so each test gets its full 8000 ms before CloseMicrophone ends it.
        FTestTimer->SetEnabled(false);
        FTestTimer->SetEnabled(true);
    } catch (...) {
        LogException(QStringLiteral("TVoicePage.OpenMicrophone "), std::current_exception());
        CloseMicrophone();
    }
}

// Called by the timer, by the second click and after a failed start, so it has to work with one
// stream, both or none: resetting an empty pointer does nothing. The input is dropped first, as
// its handler plays into the output.
void TVoicePage::CloseMicrophone()
{
    FTestTimer->SetEnabled(false);
    FACMIn.reset();
    FACMOut.reset();
    bTestIn->SetCaption(QStringLiteral("Тестировать"));
    bTestIn->Tag = kTagMicIdle;
    pbVoiceLevel->SetVisible(false);
}

// ---------------------------------------------------------------- TSoundFileRow

TSoundFileRow::TSoundFileRow(TOptionContainer *aOptions, TComponent *aOwner) : TPanel(aOwner), FOptions(aOptions)
{
    SetBevelOuter(bvNone);
    SetBounds(0, 0, 380, 26);
    pFileName = NewControl<TPanel>(this, 0, 2, 300, 22);
    pFileName->SetBevelOuter(bvLowered);
    pFileName->Alignment = taLeftJustify;
    bOpen = NewControl<TWTButton>(this, 304, 1, 36, 24);
    bOpen->SetCaption(QStringLiteral("..."));
    bOpen->Hint = QStringLiteral("Открыть файл");
    bOpen->ShowHint = true;
    bOpen->OnClick = TNotifyEvent(this, &TSoundFileRow::OpenClick);
    bPlay = NewControl<TWTButton>(this, 344, 1, 36, 24);
    bPlay->SetCaption(QStringLiteral("\u25B6"));
    bPlay->Hint = QStringLiteral("Проиграть выбранный файл");
    bPlay->ShowHint = true;
    bPlay->OnClick = TNotifyEvent(this, &TSoundFileRow::PlayClick);
}

// Keeps the two 36-pixel buttons at the right edge. A width of 380 gives the path panel 300 and
// puts the buttons at 304 and 344, as in the constructor. Anything below 160 is raised to 160,
// which leaves the panel 80 pixels.
void TSoundFileRow::SetRowWidth(int aWidth)
{
    const int width = std::max(aWidth, 160);
    SetWidth(width);
    pFileName->SetWidth(width - 80);
    bOpen->SetLeft(width - 76);
    bPlay->SetLeft(width - 36);
}

// Lets the OnChooseFile handler, if set, take the place of the open dialog; either way an empty
// choice means cancelled and changes nothing.
void TSoundFileRow::OpenClick(TComponent *)
{
    try {
        const QString current = pFileName->Caption();
        QString chosen;
        if (OnChooseFile)
            OnChooseFile(this, current, chosen);
        else
            chosen = AskOpenFileName(nullptr, QString(), current, QStringLiteral("WAV (*.wav);;MIDI (*.mid)"));
        if (chosen.isEmpty())
            return;
        // The new path is in the caption before the option is told, since the panel is the control
        // the option is bound to. Setting the caption here is followed by an explicit call of the
        // option's handler; a row without a container or option just shows the path.
        pFileName->SetCaption(chosen);
        if (TOption *o = FOptions ? FOptions->GetOptionFromControl(pFileName) : nullptr)
            o->OnOptionChangedHandler(pFileName);
    } catch (...) {
        LogException(QStringLiteral("TSoundFileRow.Open "), std::current_exception());
    }
}

void TSoundFileRow::PlayClick(TComponent *)
{
    TAudioDevices *d = AudioDevices();
    if (!d)
        return;
    // Stops the earlier sound before the file is checked, so a click on a row whose file is gone
    // still silences what was playing. Playback uses the default device, not the one chosen for
    // ringing.
    d->StopPlaying();
    const QString file = pFileName->Caption();
    // A sound file that is gone is not reported: the button just stays silent.
    if (QFileInfo::exists(file))
        d->PlayFile(file, kDefaultWaveDevice);
}
