#include "ZUD/Shell/TrayIconHost.h"

#include "platform/MainThread.h"
#include "platform/Messages.h"

#include <QGuiApplication>
#include <QIcon>
#include <QPixmap>
#include <QSystemTrayIcon>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>

namespace {

TTrayIconHostMaker &TrayHostMakerOverride()
{
    static TTrayIconHostMaker maker = nullptr; // static: test hook
    return maker;
}

// The process's own tray icons that the program draws itself, whichever set made them (a
// test finds them through Live()); a host comes and goes on any thread.
std::mutex gProgramTrayHostsLock;
std::vector<TProgramTrayIconHost *> &ProgramTrayHosts()
{
    static std::vector<TProgramTrayIconHost *> hosts; // static: process-wide (under its lock)
    return hosts;
}

// QSystemTrayIcon lives on the main thread; the animation tick changes the picture from
// its own thread, so changes made elsewhere are handed over (and dropped once the host is
// gone).
class TQtTrayIconHost : public TTrayIconHost
{
public:
    TQtTrayIconHost(HWND aCallbackWnd, UINT aIconID) : FCallbackWnd(aCallbackWnd), FIconID(aIconID)
    {
        FIcon = std::make_unique<QSystemTrayIcon>();
        QObject::connect(FIcon.get(), &QSystemTrayIcon::activated, FIcon.get(),
                         [this](QSystemTrayIcon::ActivationReason aReason) { Activated(aReason); });
        QObject::connect(FIcon.get(), &QSystemTrayIcon::messageClicked, FIcon.get(),
                         [this] { SendMessage(FCallbackWnd, WTI_CALLBACK, FIconID, kTrayBalloonClicked); });
    }
    ~TQtTrayIconHost() override { FLifetime.Close(); }

    QString Kind() const override { return QStringLiteral("QSystemTrayIcon"); }
    bool InNotificationArea() const override { return QSystemTrayIcon::isSystemTrayAvailable(); }
    bool Add(const QImage &aIcon, const QString &aTip) override
    {
        OnMain([this, aIcon, aTip] {
            Apply(aIcon, aTip);
            FIcon->show();
        });
        return true;
    }
    bool Modify(const QImage &aIcon, const QString &aTip) override
    {
        OnMain([this, aIcon, aTip] { Apply(aIcon, aTip); });
        return true;
    }
    bool Delete() override
    {
        OnMain([this] { FIcon->hide(); });
        return true;
    }
    bool ShowBalloon(const QString &aTitle, const QString &aText, TBalloonHintIcon aIcon, Cardinal aTimeoutMs) override
    {
        // Where the notification area shows no messages of its own, Qt hands them to the
        // desktop's notification service; without either there is nowhere to show one.
        if (!QSystemTrayIcon::supportsMessages())
            return false;
        static const QSystemTrayIcon::MessageIcon icons[] = {QSystemTrayIcon::NoIcon, QSystemTrayIcon::Information,
                                                             QSystemTrayIcon::Warning, QSystemTrayIcon::Critical};
        const QSystemTrayIcon::MessageIcon icon = icons[std::clamp<int>(aIcon, 0, 3)];
        OnMain([this, aTitle, aText, icon, aTimeoutMs] { FIcon->showMessage(TrayPlainText(aTitle), TrayPlainText(aText), icon, static_cast<int>(aTimeoutMs)); });
        return true;
    }
    bool HideBalloon() override
    {
        // A shown message cannot be taken back; an empty one replaces it where the area
        // shows them itself.
        return FIcon->isVisible();
    }

private:
    void OnMain(std::function<void()> aProc)
    {
        if (IsMainThread())
            aProc();
        else
            RunOnMain(FLifetime, std::move(aProc));
    }
    void Apply(const QImage &aIcon, const QString &aTip)
    {
        FIcon->setIcon(QIcon(QPixmap::fromImage(aIcon)));
        FIcon->setToolTip(TrayPlainText(aTip));
    }
    void Activated(QSystemTrayIcon::ActivationReason aReason)
    {
        // The desktop reports whole clicks: a click is a press and a release.
        switch (aReason) {
        case QSystemTrayIcon::Trigger:
            SendMessage(FCallbackWnd, WTI_CALLBACK, FIconID, kTrayLButtonDown);
            SendMessage(FCallbackWnd, WTI_CALLBACK, FIconID, kTrayLButtonUp);
            break;
        case QSystemTrayIcon::DoubleClick:
            SendMessage(FCallbackWnd, WTI_CALLBACK, FIconID, kTrayLButtonDblClk);
            break;
        case QSystemTrayIcon::Context:
            SendMessage(FCallbackWnd, WTI_CALLBACK, FIconID, kTrayRButtonUp);
            break;
        default:
            break;
        }
    }

    HWND FCallbackWnd;
    UINT FIconID;
    std::unique_ptr<QSystemTrayIcon> FIcon;
    TLifetime FLifetime;
};

} // namespace

// ---------------------------------------------------------------- TProgramTrayIconHost

TProgramTrayIconHost::TProgramTrayIconHost(HWND aCallbackWnd, UINT aIconID) : FCallbackWnd(aCallbackWnd), FIconID(aIconID)
{
    std::lock_guard<std::mutex> lock(gProgramTrayHostsLock);
    ProgramTrayHosts().push_back(this);
}

TProgramTrayIconHost::~TProgramTrayIconHost()
{
    std::lock_guard<std::mutex> lock(gProgramTrayHostsLock);
    std::erase(ProgramTrayHosts(), this);
}

bool TProgramTrayIconHost::Add(const QImage &aIcon, const QString &aTip)
{
    std::lock_guard<std::mutex> lock(FLock);
    FState.Shown = true;
    FState.Icon = aIcon;
    FState.Tip = aTip;
    ++FState.Adds;
    return true;
}

bool TProgramTrayIconHost::Modify(const QImage &aIcon, const QString &aTip)
{
    std::lock_guard<std::mutex> lock(FLock);
    if (!FState.Shown)
        return false;
    FState.Icon = aIcon;
    FState.Tip = aTip;
    ++FState.Modifies;
    return true;
}

bool TProgramTrayIconHost::Delete()
{
    std::lock_guard<std::mutex> lock(FLock);
    const bool was = FState.Shown;
    FState.Shown = false;
    FState.BalloonShown = false;
    return was;
}

bool TProgramTrayIconHost::ShowBalloon(const QString &aTitle, const QString &aText, TBalloonHintIcon aIcon, Cardinal aTimeoutMs)
{
    std::lock_guard<std::mutex> lock(FLock);
    if (!FState.Shown)
        return false;
    FState.BalloonShown = true;
    FState.BalloonTitle = aTitle;
    FState.BalloonText = aText;
    FState.BalloonIcon = aIcon;
    FState.BalloonTimeoutMs = aTimeoutMs;
    return true;
}

bool TProgramTrayIconHost::HideBalloon()
{
    std::lock_guard<std::mutex> lock(FLock);
    if (!FState.Shown)
        return false;
    FState.BalloonShown = false;
    FState.BalloonTitle.clear();
    FState.BalloonText.clear();
    return true;
}

TProgramTrayIconHost::TState TProgramTrayIconHost::State() const
{
    std::lock_guard<std::mutex> lock(FLock);
    return FState;
}

void TProgramTrayIconHost::Press(LPARAM aCode)
{
    SendMessage(FCallbackWnd, WTI_CALLBACK, FIconID, aCode);
}

std::vector<TProgramTrayIconHost *> TProgramTrayIconHost::Live()
{
    std::lock_guard<std::mutex> lock(gProgramTrayHostsLock);
    return ProgramTrayHosts();
}

// ---------------------------------------------------------------- choice

QString TrayPlainText(const QString &aText)
{
    // A zero-width space after each "<" and "&": no tag or entity can start there, and the
    // text reads the same.
    QString out;
    out.reserve(aText.size() + 8);
    for (const QChar c : aText) {
        out.append(c);
        if (c == QLatin1Char('<') || c == QLatin1Char('&'))
            out.append(QChar(0x200B));
    }
    return out;
}

std::unique_ptr<TTrayIconHost> MakeSystemTrayIconHost(HWND aCallbackWnd, UINT aIconID)
{
    if (QGuiApplication::platformName() == QLatin1String("offscreen") || !QSystemTrayIcon::isSystemTrayAvailable())
        return nullptr;
    return std::make_unique<TQtTrayIconHost>(aCallbackWnd, aIconID);
}

std::unique_ptr<TTrayIconHost> MakeProgramTrayIconHost(HWND aCallbackWnd, UINT aIconID)
{
    return std::make_unique<TProgramTrayIconHost>(aCallbackWnd, aIconID);
}

std::unique_ptr<TTrayIconHost> MakeTrayIconHost(HWND aCallbackWnd, UINT aIconID)
{
    if (TTrayIconHostMaker maker = TrayHostMakerOverride())
        return maker(aCallbackWnd, aIconID);
    if (std::unique_ptr<TTrayIconHost> host = MakeSystemTrayIconHost(aCallbackWnd, aIconID))
        return host;
    return MakeProgramTrayIconHost(aCallbackWnd, aIconID);
}

void SetTrayIconHostMaker(TTrayIconHostMaker aMaker)
{
    TrayHostMakerOverride() = aMaker;
}
