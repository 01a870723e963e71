#include "tools/gallery/GallerySettings.h"

#include "SDK/Controls/WTButton.h"
#include "ZUD/Shell/FormKYTParams.h"
#include "ZUD/Shell/OptionContainer.h"
#include "ZUD/Shell/ServersOptions.h"
#include "ZUD/Shell/VoiceOptions.h"
#include "ZUD/Shell/VoiceVolume.h"
#include "platform/AudioDevices.h"
#include "platform/IniFile.h"
#include "platform/ui/Forms.h"
#include "platform/ui/StdCtrls.h"

#include <QTemporaryDir>

#include <memory>

namespace kytgallery {

namespace {

// A servers page: the list loaded from a settings file of its own, and its three buttons.
class TServerListFixtureForm : public TForm
{
public:
    // Writes the ini file, creates the controls, binds them to an option container and loads the
    // container last, so the list shows what came from the file.
    TServerListFixtureForm()
    {
        SetCaption(QStringLiteral("Серверы"));
        SetBorderStyle(bsDialog);
        SetClientSize(378, 190);
        const QString ini = FDir.filePath(QStringLiteral("kyt-center.ini"));
        {
            // The block ends the writer before the option container opens the same path.
            TIniFile f(ini);
            const QString s = QStringLiteral("KYT_Servers");
            f.WriteInteger(s, QStringLiteral("ServersNumber"), 3);
            const char *hosts[] = {"kyt1.ombrelia.ru", "kyt2.ombrelia.ru", "10.20.0.15"};
            const char *ports[] = {"7001", "7001", "7443"};
            // The keys count from 1 and the arrays from 0, so Server_1 takes element 0. Server 2
            // is the one stored as not actual, which puts both states in the list.
            for (int i = 1; i <= 3; ++i) {
                f.WriteString(s, QStringLiteral("Server_%1_Host").arg(i), QLatin1String(hosts[i - 1]));
                f.WriteString(s, QStringLiteral("Server_%1_Port").arg(i), QLatin1String(ports[i - 1]));
                f.WriteBool(s, QStringLiteral("Server_%1_Actual").arg(i), i != 2);
            }
        }
        auto *list = new TServerListView();
        list->SetParent(this);
        list->SetBounds(8, 8, 250, 174);
        TWTButton *buttons[3];
        const char *captions[] = {"Добавить", "Редактировать", "Удалить"};
        for (int i = 0; i < 3; ++i) {
            buttons[i] = new TWTButton();
            buttons[i]->SetParent(this);
            // The buttons stand 30 apart with a height of 25, at tops 8, 38 and 68.
            buttons[i]->SetBounds(266, 8 + i * 30, 104, 25);
            buttons[i]->SetCaption(QString::fromUtf8(captions[i]));
        }
        FOptions = std::make_unique<TOptionContainer>(ini);
        // Joins the list and the buttons to the container under the section written above. It has
        // to exist before LoadAllFromIni, or the load would have no servers option to fill.
        new TServersOptions(FOptions.get(), buttons[0], buttons[1], buttons[2], list, QStringLiteral("KYT_Servers"));
        FOptions->LoadAllFromIni();
    }

private:
    // Declared before the container, so the container is destroyed while its folder still exists.
    QTemporaryDir FDir;
    std::unique_ptr<TOptionContainer> FOptions;
};

// The voice page over two microphones and two outputs, with a stored microphone that is gone.
class TVoiceFixtureForm : public TForm
{
public:
    // Sets up devices, then the stored choices, then the page, and only then loads; the form takes
    // its size from the finished page.
    TVoiceFixtureForm()
    {
        SetCaption(QStringLiteral("Голосовая связь"));
        SetBorderStyle(bsDialog);
        auto devices = std::make_unique<TFakeAudioDevices>();
        devices->Inputs = {QStringLiteral("Микрофон (Realtek High Definition Audio)"), QStringLiteral("Гарнитура USB")};
        devices->Outputs = {QStringLiteral("Динамики (Realtek High Definition Audio)"), QStringLiteral("Гарнитура USB")};
        // The fake devices go in before the page is created, so the page finds these lists and not
        // the real hardware.
        FAudio.Devices = std::move(devices);
        const QString ini = FDir.filePath(QStringLiteral("profile.ini"));
        // This name is in neither device list, which makes it the missing microphone; the output
        // stored next does match an entry. The quotes are part of the stored value. Each temporary
        // TIniFile ends with its statement, before the container is made.
        TIniFile(ini).WriteString(QStringLiteral("Options"), QStringLiteral("InputSoundDevice"),
                                  QStringLiteral("\"Микрофон (USB Audio Device)\""));
        TIniFile(ini).WriteString(QStringLiteral("Options"), QStringLiteral("VoiceOutSoundDevice"),
                                  QStringLiteral("\"Гарнитура USB\""));
        FOptions = std::make_unique<TOptionContainer>(ini);
        auto *page = new TVoicePage(FOptions.get());
        page->SetParent(this);
        FOptions->LoadAllFromIni();
        // Checks the input combo against the devices, and so must follow the load that puts the
        // stored name there.
        page->CheckDeviceCombo(page->cbInDevice);
        SetClientSize(page->Width(), page->Height());
    }

private:
    // The page opens no stream while it only shows, so the set may end before the form frees it.
    TAudioServices FAudio;
    QTemporaryDir FDir;
    std::unique_ptr<TOptionContainer> FOptions;
};

// The phone's speaker at 75 %, the program's sound at full and muted.
class TGalleryVolume : public TVoiceVolume
{
public:
    bool Enabled() override { return true; }
    // Positions run up to 65535, and 49151 / 65535 is about 0.75. Lines other than Main report the
    // full 65535.
    int Position(TMixerLine aLine) override { return aLine == TMixerLine::Main ? 49151 : 65535; }
    bool Mute(TMixerLine aLine) override { return aLine == TMixerLine::Wave; }
    // The setters do nothing, so the readings stay constant whatever the page writes.
    void SetPosition(TMixerLine, int) override {}
    void SetMute(TMixerLine, bool) override {}
};

// The settings files live as long as the window: the holder is made before the window's base.
struct TParamsFixtureFiles
{
    // Fills Setup completely, files included, because the window's constructor receives it right
    // after this one returns.
    explicit TParamsFixtureFiles(bool aDemo)
    {
        // A machine with a microphone and a speaker; the organisation allows the phone.
        auto devices = std::make_unique<TFakeAudioDevices>();
        devices->Inputs = {QStringLiteral("Микрофон (Realtek High Definition Audio)")};
        devices->Outputs = {QStringLiteral("Динамики (Realtek High Definition Audio)")};
        Audio.Devices = std::move(devices);
        Setup.PhoneAllowed = [] { return true; };
        Setup.Volume = std::make_shared<TGalleryVolume>();
        Setup.PublicIni = Dir.filePath(QStringLiteral("kyt-center.ini"));
        Setup.UserIni = Dir.filePath(QStringLiteral("profile.ini"));
        Setup.Demo = aDemo;
        TIniFile pub(Setup.PublicIni);
        pub.WriteString(QStringLiteral("KYT_Settings"), QStringLiteral("AutoSetKytServers"), QStringLiteral("0"));
        // The number must agree with the Server_N keys that follow: two servers, numbered 1 and 2.
        pub.WriteInteger(QStringLiteral("KYT_Servers"), QStringLiteral("ServersNumber"), 2);
        pub.WriteString(QStringLiteral("KYT_Servers"), QStringLiteral("Server_1_Host"), QStringLiteral("kyt1.ombrelia.ru"));
        pub.WriteString(QStringLiteral("KYT_Servers"), QStringLiteral("Server_1_Port"), QStringLiteral("7001"));
        pub.WriteString(QStringLiteral("KYT_Servers"), QStringLiteral("Server_2_Host"), QStringLiteral("10.20.0.15"));
        pub.WriteString(QStringLiteral("KYT_Servers"), QStringLiteral("Server_2_Port"), QStringLiteral("7443"));
        pub.WriteString(QStringLiteral("Connecting"), QStringLiteral("ConnectingUseProxy"), QStringLiteral("1"));
        pub.WriteString(QStringLiteral("Connecting"), QStringLiteral("ProxyAdres"), QStringLiteral("proxy.office.local"));
        pub.WriteString(QStringLiteral("Connecting"), QStringLiteral("ProxyPort"), QStringLiteral("3128"));
        {
            // The sounds where an installed program keeps them, not where this one was built.
            TIniFile user(Setup.UserIni);
            user.WriteString(QStringLiteral("Options"), QStringLiteral("SoundMsgRcvFileName"),
                             QStringLiteral("/opt/kyt-center/Sounds/incmsg.wav"));
            user.WriteString(QStringLiteral("Options"), QStringLiteral("SoundMsgVoiceRcvFileName"),
                             QStringLiteral("/opt/kyt-center/Sounds/bongo_h.wav"));
        }
        // The demo user keeps only the sound paths in the user file; a real user also gets a few
        // changed options. The earlier writer on this file has already ended with its block.
        if (!aDemo) {
            TIniFile user(Setup.UserIni);
            user.WriteString(QStringLiteral("Options"), QStringLiteral("ChLetUnderMouseFocus"), QStringLiteral("1"));
            user.WriteString(QStringLiteral("Options"), QStringLiteral("ePubFilesLocalBindPath"), QStringLiteral("/srv/share"));
            user.WriteString(QStringLiteral("Options"), QStringLiteral("chPubFilesLocalBindPath"), QStringLiteral("1"));
        }
    }
    TAudioServices Audio;
    QTemporaryDir Dir;
    TParamsSetup Setup;
};

// Bases are constructed in the order listed, so the files and Setup exist before the window reads
// them, and are destroyed after it. Swapping the two bases would hand the window an unconstructed
// Setup.
class TParamsFixtureForm : private TParamsFixtureFiles, public TFormKYTParams
{
public:
    TParamsFixtureForm(const char *aCaption, bool aDemo) : TParamsFixtureFiles(aDemo), TFormKYTParams(Setup)
    {
        // Pages are chosen by caption, given in UTF-8, so the argument has to match the caption
        // the window uses.
        SelectPage(QString::fromUtf8(aCaption));
    }
};

} // namespace

// The form is allocated here and handed over as a raw pointer, not yet shown by this code; the
// other builders below do the same.
TCustomForm *BuildParamsPage(const char *aCaption, bool aDemo) { return new TParamsFixtureForm(aCaption, aDemo); }

TCustomForm *BuildServerList() { return new TServerListFixtureForm(); }

// Opens the add-server dialog as an edit: the caption is replaced and the fields are filled in
// advance.
TCustomForm *BuildServerDialog()
{
    auto *f = new TFormAddServer();
    f->SetCaption(QStringLiteral("Изменить сервер"));
    f->SetValues(QStringLiteral("kyt2.ombrelia.ru"), QStringLiteral("7001"));
    return f;
}

TCustomForm *BuildVoicePage() { return new TVoiceFixtureForm(); }

} // namespace kytgallery
