/*
 * Shows notices through the session bus's notification service, and keeps an in-memory double that
 * tests drive by hand. Show sends the request without waiting and returns the program's own number
 * at once; the service's number comes with the answer, and from then on two maps translate between
 * them. Signals from the service go through the receiver object to the owner, which drops the
 * mapping before it raises an event. A signal whose number is not in the maps is ignored, so
 * notices of other programs and ones already closed here raise nothing.
 */
#include "platform/DesktopNotices.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <algorithm>
#include <map>

namespace {

const QString kNoticesService = QStringLiteral("org.freedesktop.Notifications");
const QString kNoticesPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kNoticesInterface = QStringLiteral("org.freedesktop.Notifications");
// The action a click on the notice's body runs.
const QString kNoticeDefaultAction = QStringLiteral("default");

class TDBusDesktopNotices;

// Hears the service's signals for its owner (the bus delivers them to slots).
class TDBusNoticesReceiver : public QObject
{
    Q_OBJECT
public:
    // The owner holds this object in a member, so the plain back pointer cannot outlive what it
    // points to.
    explicit TDBusNoticesReceiver(TDBusDesktopNotices *aOwner) : FOwner(aOwner) {}

public slots:
    void ActionInvoked(uint aID, const QString &aKey);
    void NotificationClosed(uint aID, uint aReason);

private:
    TDBusDesktopNotices *FOwner;
};

// Each notice is in FServerIDs from Show until it is closed, clicked, dismissed or fails on its
// first showing. It is in FByServer only while its service number is known, so a signal can be
// matched only after the answer has been handled.
class TDBusDesktopNotices final : public TDesktopNotices
{
public:
    TDBusDesktopNotices() : FReceiver(std::make_unique<TDBusNoticesReceiver>(this)) {}

    Cardinal Show(const QString &aTitle, const QString &aText, Cardinal aReplaces, int aTimeoutMs) override
    {
        if (!EnsureBus())
            return 0;
        const auto known = FServerIDs.find(aReplaces);
        // Numbers start at 1, so 0 as aReplaces finds nothing and gets a new notice. So does the
        // number of a notice that has already gone: with 1 closed and FNext at 1, replacing 1
        // returns 2.
        const Cardinal notice = known != FServerIDs.end() ? aReplaces : ++FNext;
        // The service's number of the notice replaced; 0 while its answer is on its way (the
        // older one is then taken down when both answers are in).
        const uint replaces = known != FServerIDs.end() ? known->second : 0;
        // For a replacement this changes nothing, since emplace leaves an existing entry alone.
        // The old service number stays usable until the new answer arrives.
        FServerIDs.emplace(notice, 0);
        // Most services read the body as markup; until this one has said it does not, the
        // text is escaped, so that what a sender wrote stays text.
        const QString body = FPlainBody ? aText : aText.toHtmlEscaped();
        QDBusMessage call = QDBusMessage::createMethodCall(kNoticesService, kNoticesPath, kNoticesInterface, QStringLiteral("Notify"));
        call << QStringLiteral("KYT-Center") << replaces << QString() << aTitle << body
             << QStringList{kNoticeDefaultAction, QStringLiteral("Открыть")} << QVariantMap() << static_cast<qint32>(aTimeoutMs);
        // The watcher is a child of the receiver, and the receiver is also the context of the
        // connection. Destroying this object therefore drops answers still pending, and the lambda
        // never runs with a dangling this.
        auto *watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), FReceiver.get());
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, FReceiver.get(), [this, notice](QDBusPendingCallWatcher *aWatcher) {
            Answered(notice, *aWatcher);
            aWatcher->deleteLater();
        });
        return notice;
    }

    // The mapping goes before the desktop is told, so the closing signal that follows finds no
    // entry and OnClosed is not raised for a notice the program took down itself.
    void Close(Cardinal aNotice) override
    {
        const auto it = FServerIDs.find(aNotice);
        if (it == FServerIDs.end())
            return;
        const uint id = it->second;
        FServerIDs.erase(it);
        // A notice whose number is still on its way is taken down when it comes.
        if (id != 0) {
            FByServer.erase(id);
            CloseOnDesktop(id);
        }
    }

    void Invoked(uint aID, const QString &aKey)
    {
        const auto it = FByServer.find(aID);
        if (it == FByServer.end() || aKey != kNoticeDefaultAction)
            return;
        // The number is copied out and both entries are erased before anything is sent or raised.
        // The later closing signal is then ignored, so a click does not also raise OnClosed, and
        // the handler may call Show or Close freely.
        const Cardinal notice = it->second;
        FByServer.erase(it);
        FServerIDs.erase(notice);
        // A service that keeps clicked notices up is told to take this one down.
        CloseOnDesktop(aID);
        OnClicked(this, notice);
    }

    void Closed(uint aID)
    {
        const auto it = FByServer.find(aID);
        if (it == FByServer.end())
            return;
        const Cardinal notice = it->second;
        FByServer.erase(it);
        FServerIDs.erase(notice);
        OnClosed(this, notice);
    }

private:
    bool EnsureBus()
    {
        if (FTried)
            return FConnected;
        // The bus is tried once per object. After a failure each later Show returns 0 without
        // trying again.
        FTried = true;
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected()) {
            // Not a fault: many desktops (and every bare X server) run without one.
            Report(QStringLiteral("desktop notices: the desktop has no session bus; notices stay in the program"));
            return false;
        }
        // Signals from whoever owns the service name now or later.
        bus.connect(QString(), kNoticesPath, kNoticesInterface, QStringLiteral("ActionInvoked"), FReceiver.get(),
                    SLOT(ActionInvoked(uint, QString)));
        bus.connect(QString(), kNoticesPath, kNoticesInterface, QStringLiteral("NotificationClosed"), FReceiver.get(),
                    SLOT(NotificationClosed(uint, uint)));
        const QDBusMessage caps =
            QDBusMessage::createMethodCall(kNoticesService, kNoticesPath, kNoticesInterface, QStringLiteral("GetCapabilities"));
        auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(caps), FReceiver.get());
        // The answer arrives through the event loop, after the first notice has been sent, so that
        // notice goes out escaped. An error leaves FPlainBody false and escaping stays on.
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, FReceiver.get(), [this](QDBusPendingCallWatcher *aWatcher) {
            const QDBusPendingReply<QStringList> reply = *aWatcher;
            if (!reply.isError())
                FPlainBody = !reply.value().contains(QStringLiteral("body-markup"));
            aWatcher->deleteLater();
        });
        FConnected = true;
        return true;
    }

    void Answered(Cardinal aNotice, const QDBusPendingCall &aCall)
    {
        const QDBusPendingReply<uint> reply = aCall;
        if (reply.isError()) {
            Report(QStringLiteral("desktop notices: the notification service did not show one (%1: %2)")
                       .arg(reply.error().name(), reply.error().message()));
            // Only an entry still waiting for its first number is dropped. When a replacement
            // fails, the older notice may still be up, and its mapping is kept so that it can be
            // clicked or closed.
            if (const auto it = FServerIDs.find(aNotice); it != FServerIDs.end() && it->second == 0)
                FServerIDs.erase(it);
            OnFailed(this, aNotice);
            return;
        }
        const uint id = reply.value();
        const auto it = FServerIDs.find(aNotice);
        if (it == FServerIDs.end()) {
            // Taken down before the desktop said its number.
            CloseOnDesktop(id);
            return;
        }
        // Two quick shows of notice 1 both go out with replaces 0. If the answers are 5 and then
        // 6, the first stores 5, and the second takes 5 down and maps 6 to notice 1. A service
        // that replaced in place answers the same number, and nothing is closed.
        if (it->second != 0 && it->second != id) {
            FByServer.erase(it->second);
            CloseOnDesktop(it->second);
        }
        it->second = id;
        FByServer[id] = aNotice;
    }

    // Sent without waiting for a reply, so a notice that is already gone costs nothing here.
    void CloseOnDesktop(uint aID)
    {
        QDBusMessage call =
            QDBusMessage::createMethodCall(kNoticesService, kNoticesPath, kNoticesInterface, QStringLiteral("CloseNotification"));
        call << aID;
        QDBusConnection::sessionBus().send(call);
    }

    // Compares with the last reason only, so a row of identical failures gives one log line and a
    // different reason is logged again.
    void Report(const QString &aWhy)
    {
        if (aWhy == FReported)
            return;
        FReported = aWhy;
        OnLog(aWhy);
    }

    // Declared first and so destroyed last among the members; the watchers are its children and go
    // with it.
    std::unique_ptr<TDBusNoticesReceiver> FReceiver;
    bool FTried = false;
    bool FConnected = false;
    bool FPlainBody = false;
    Cardinal FNext = 0;
    // Our numbers and the service's (0 while the answer is on its way), both ways.
    std::map<Cardinal, uint> FServerIDs;
    std::map<uint, Cardinal> FByServer;
    QString FReported;
};

void TDBusNoticesReceiver::ActionInvoked(uint aID, const QString &aKey)
{
    FOwner->Invoked(aID, aKey);
}

void TDBusNoticesReceiver::NotificationClosed(uint aID, uint)
{
    FOwner->Closed(aID);
}

} // namespace

std::unique_ptr<TDesktopNotices> MakeDBusDesktopNotices()
{
    return std::make_unique<TDBusDesktopNotices>();
}

// ---------------------------------------------------------------- TFakeDesktopNotices

void TFakeDesktopNotices::Fail(Cardinal aNotice)
{
    for (TNotice &n : FNotices)
        if (n.ID == aNotice && n.Open) {
            n.Open = false;
            // The handler may call Show, which can grow FNotices and invalidate n, so the loop is
            // left right after it.
            OnFailed(this, aNotice);
            return;
        }
}

Cardinal TFakeDesktopNotices::Show(const QString &aTitle, const QString &aText, Cardinal aReplaces, int aTimeoutMs)
{
    if (Unavailable)
        return 0;
    TNotice notice{0, aTitle, aText, aTimeoutMs, true};
    // Only an open notice can be replaced; it is overwritten in its place in the list. A closed
    // number falls through to a new one, as in the real service.
    const auto open = std::find_if(FNotices.begin(), FNotices.end(), [aReplaces](const TNotice &n) { return n.ID == aReplaces && n.Open; });
    if (aReplaces != 0 && open != FNotices.end()) {
        notice.ID = aReplaces;
        *open = notice;
    } else {
        notice.ID = ++FNext;
        FNotices.push_back(notice);
    }
    // A copy taken at show time: closing the notice later does not change its Open flag here.
    Shown.push_back(notice);
    return notice.ID;
}

void TFakeDesktopNotices::Close(Cardinal aNotice)
{
    for (TNotice &n : FNotices)
        if (n.ID == aNotice && n.Open) {
            n.Open = false;
            ++Closes;
        }
}

void TFakeDesktopNotices::Click(Cardinal aNotice)
{
    const TNotice *n = Find(aNotice);
    if (!n || !n->Open)
        return;
    Close(aNotice);
    // Close has just added one, so the count ends where it was and Closes counts only the
    // program's own calls.
    --Closes; // the desktop took it down, not the program
    OnClicked(this, aNotice);
}

void TFakeDesktopNotices::Dismiss(Cardinal aNotice)
{
    const TNotice *n = Find(aNotice);
    if (!n || !n->Open)
        return;
    Close(aNotice);
    --Closes;
    OnClosed(this, aNotice);
}

// Finds closed notices too. The pointer goes into FNotices, so a later Show that appends may
// invalidate it.
const TFakeDesktopNotices::TNotice *TFakeDesktopNotices::Find(Cardinal aNotice) const
{
    for (const TNotice &n : FNotices)
        if (n.ID == aNotice)
            return &n;
    return nullptr;
}

std::vector<TFakeDesktopNotices::TNotice> TFakeDesktopNotices::OpenNotices() const
{
    std::vector<TNotice> open;
    for (const TNotice &n : FNotices)
        if (n.Open)
            open.push_back(n);
    return open;
}

#include "DesktopNotices.moc"
