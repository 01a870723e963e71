#pragma once
// The desktop's side of one tray icon. The program shows its icon through this interface:
// on a desktop with a notification area, QSystemTrayIcon (a StatusNotifierItem on current
// desktops, the X11 tray elsewhere); without one (offscreen, tests, a bare session) an icon
// kept only in the program, which the tests drive by hand. What the user does with the
// icon comes back as WTI_CALLBACK (wParam the icon id, lParam the mouse or balloon code)
// sent to the tray's message window, so one window procedure handles both.
#include "platform/WinTypes.h"

#include <QImage>
#include <QString>

#include <memory>
#include <mutex>
#include <vector>

// The balloon's picture; the value is what the desktop is asked to show.
enum TBalloonHintIcon { bitNone = 0, bitInfo = 1, bitWarning = 2, bitError = 3 };

// The icon's callback message and its codes.
constexpr UINT WTI_CALLBACK = WM_USER + 6488; // 7512
constexpr LPARAM kTrayLButtonDown = 513;
constexpr LPARAM kTrayLButtonUp = 514;
constexpr LPARAM kTrayLButtonDblClk = 515;
constexpr LPARAM kTrayRButtonUp = 517;
constexpr LPARAM kTrayBalloonHidden = 1027;
constexpr LPARAM kTrayBalloonClicked = 1029;

// The tip and balloon texts name other people, who choose their names: the desktop gets
// them as plain text, whatever markup they hold (desktops read tray texts as rich text).
QString TrayPlainText(const QString &aText);

class TTrayIconHost
{
public:
    virtual ~TTrayIconHost() = default;
    // Which kind of host this is, for the log.
    virtual QString Kind() const = 0;
    // Whether the icon goes to a notification area of the desktop now (the program's own
    // keeping shows it nowhere).
    virtual bool InNotificationArea() const = 0;
    // Shows the icon with its tip; false when the desktop refused.
    virtual bool Add(const QImage &aIcon, const QString &aTip) = 0;
    virtual bool Modify(const QImage &aIcon, const QString &aTip) = 0;
    virtual bool Delete() = 0;
    virtual bool ShowBalloon(const QString &aTitle, const QString &aText, TBalloonHintIcon aIcon, Cardinal aTimeoutMs) = 0;
    virtual bool HideBalloon() = 0;
};

// An icon kept only in the program: it records what it is asked to show (from any thread)
// and lets a test act as the user.
class TProgramTrayIconHost : public TTrayIconHost
{
public:
    TProgramTrayIconHost(HWND aCallbackWnd, UINT aIconID);
    QString Kind() const override { return QStringLiteral("no notification area, icon kept in the program"); }
    bool InNotificationArea() const override { return false; }
    bool Add(const QImage &aIcon, const QString &aTip) override;
    bool Modify(const QImage &aIcon, const QString &aTip) override;
    bool Delete() override;
    bool ShowBalloon(const QString &aTitle, const QString &aText, TBalloonHintIcon aIcon, Cardinal aTimeoutMs) override;
    bool HideBalloon() override;

    struct TState {
        bool Shown = false;
        QImage Icon;
        QString Tip;
        bool BalloonShown = false;
        QString BalloonTitle;
        QString BalloonText;
        TBalloonHintIcon BalloonIcon = bitNone;
        Cardinal BalloonTimeoutMs = 0;
        int Adds = 0;
        int Modifies = 0;
    };
    TState State() const;
    // Acts as the user: sends the callback with aCode (main thread).
    void Press(LPARAM aCode);
    // Every host of this kind made so far and still alive (main thread).
    static std::vector<TProgramTrayIconHost *> Live();

    ~TProgramTrayIconHost() override;

private:
    HWND FCallbackWnd;
    UINT FIconID;
    mutable std::mutex FLock;
    TState FState;
};

// Makes the host for one icon: the desktop's notification area when there is one, else the
// program's own. Tests may replace the choice (nullptr restores it).
using TTrayIconHostMaker = std::unique_ptr<TTrayIconHost> (*)(HWND aCallbackWnd, UINT aIconID);
std::unique_ptr<TTrayIconHost> MakeTrayIconHost(HWND aCallbackWnd, UINT aIconID);
void SetTrayIconHostMaker(TTrayIconHostMaker aMaker);
// The desktop's host when it has a notification area, else null.
std::unique_ptr<TTrayIconHost> MakeSystemTrayIconHost(HWND aCallbackWnd, UINT aIconID);
std::unique_ptr<TTrayIconHost> MakeProgramTrayIconHost(HWND aCallbackWnd, UINT aIconID);
