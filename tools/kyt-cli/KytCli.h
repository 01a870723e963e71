#pragma once
// kyt-cli: logs on with the client's own session code and reports every event as one JSON
// object per line.
//
//   kyt-cli --host H --port P --user ID --password TEXT [--status S] [--send UID:TEXT]...
//           [--wait SECONDS] [--data DIR] [--catalog] [--read UID] [--delete SER:NUM]... [--live TEXT]
//   kyt-cli --data DIR --user ID --history UID
//   kyt-cli --save-account INIFILE --user ID --password TEXT
//
// --tasks (with --data) takes the client's task road: the tasks received are stored in the
// history database of DIR/<ID> and printed as
// {"event":"task","server_id":..,"number_id":..,"state":..,"status":..,"customer":..,
// "executor":..,"pars":..,"messages":..,"new":..,"subject":".."} whenever one is stored or
// changed; --task-status SER:NUM:STATUS (with --data) sends the task's new status and
// reports {"event":"task-status","server_id":..,"number_id":..,"status":..,"error":E};
// --par-status SER:NUM:PARSER:PARNUM:STATUS (with --data) sends a par's new status with the
// task's status and par count made from the stored pars, reported the same way.
// --task-edit SER:NUM:MSGSER:MSGNUM:TEXT (with --data) sends a new text for a message of the
// task, reported the same way (status 0).
// --save-account saves the account in the client's settings file INIFILE (its section of the
// local user) so that the client signs in with it at start, and ends.
// With --data the received messages also take the client's own road into DIR/<ID> (the
// history database, the contact list); --history prints the stored conversation with UID
// as {"event":"stored","from":..,"to":..,"server_id":..,"number_id":..,"status":..,"text":..}
// lines without going online (status: 0 sent, 1 delivered, 2 read, 3 deleted). With --data
// the messages sent are kept there too; --read UID reports every message from UID read as
// soon as it is stored (also those of the history fetched at sign-in); --delete SER:NUM
// deletes a message on the server (kept in SENDBUF until the server took it).
//
// Events: {"event":"online"}, {"event":"offline"},
//         {"event":"sent","to":UID,"server_id":N,"number_id":N,"error":E},
//         {"event":"message","from":UID,"type":T,"server_id":N,"number_id":N,"text":"..."},
//         {"event":"presence","user":UID,"status":"..."},
//         {"event":"status","server_id":N,"number_id":N,"status":S,"stamp":N} (a delivery status
//         the server reported for a message),
//         {"event":"read","user":UID} (a read receipt for --read's user left: it waits in
//         SENDBUF until the server took it, and goes again at the next sign-in otherwise),
//         {"event":"live","error":E} (the live note of --live published),
//         {"event":"error","class":"...","code":N,"text":"..."}.
// The exit code is 0 when the session went online, 1 otherwise (2 for a bad command line).
#include "platform/WinTypes.h"

#include <QByteArray>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <set>
#include <utility>
#include <vector>

class QTimer;
class TKYTEvents;
class TOnlineClient;
class TComponent;
struct TMessage;

struct TKytCliOptions
{
    QString Host;
    quint16 Port = 0;
    Cardinal User = 0;
    // The server password text; its bytes make the logon's password block.
    QByteArray Password;
    QString Status = QStringLiteral("OnLine");
    // --help: the usage is printed and nothing else done.
    bool Help = false;
    std::vector<std::pair<Cardinal, QString>> Sends;
    // The live note to publish once online (sent to the user's own id as type 2); unset:
    // none.
    QString Live;
    bool HasLive = false;
    int WaitSeconds = 10;
    // Once the wait is over, how long what was sent and not yet answered is still waited
    // for; past it the run reports what was left and fails.
    int SendGraceSeconds = 30;
    QString DataDir;
    // The user whose stored conversation is printed (0: go online instead).
    Cardinal HistoryUser = 0;
    // Receive the catalogue into DataDir/<user> (KytCliCatalog.h) and end once it is ready.
    bool Catalog = false;
    // The client's settings file to save the account in (nothing else is done).
    QString SaveAccountFile;
    // The user whose messages are reported read once stored (0: none); needs DataDir.
    Cardinal ReadUser = 0;
    // Messages (server id, number id) to delete on the server; needs DataDir.
    std::vector<std::pair<Cardinal, Cardinal>> Deletes;
    // Pictures (recipient, JPEG file) sent as messages on the sending road: stored under a
    // local key, uploaded to the file store by the pass and sent as the store's address;
    // needs DataDir.
    std::vector<std::pair<Cardinal, QString>> Pictures;
    // The file store's address ("https://host:port/"); empty: the settings' one.
    QString FileStore;
    // A PEM file of certificates trusted for HTTPS besides the system's (a test server's).
    QString TrustCert;
    // Take the client's task road into DataDir/<user> and print every task it stores or
    // changes; needs DataDir.
    bool Tasks = false;
    // Task statuses to send (server id, number id, status); needs DataDir.
    struct TTaskStatus
    {
        Cardinal SerID = 0;
        Cardinal NumID = 0;
        Integer Status = 0;
        // A par's status instead of the task's (0: the task's).
        Cardinal ParSerID = 0;
        Cardinal ParNumID = 0;
        // An edit of the message ParSerID:ParNumID to EditText instead of a status.
        bool Edit = false;
        QString EditText;
    };
    std::vector<TTaskStatus> TaskStatuses;
};

// One event: its fields in the order they are printed.
using TKytEvent = std::vector<std::pair<QString, QJsonValue>>;
// The event as one line of JSON (without the line end).
QByteArray KytEventLine(const TKytEvent &aEvent);

// False, with aError, for a command line that does not fit the usage.
bool ParseKytCliArgs(const QStringList &aArgs, TKytCliOptions &aOptions, QString &aError);
QString KytCliUsage();

class TKytCli
{
public:
    using TEmit = std::function<void(const TKytEvent &)>;

    TKytCli(TKytCliOptions aOptions, TEmit aEmit);
    ~TKytCli();

    // Goes online; aDone gets the exit code once the wait is over and the session offline.
    void Start(std::function<void(int)> aDone);

private:
    void OnBus(TComponent *aSender, TMessage &aMsg);
    // Reports what came from --read's user read; says "read" when a receipt left.
    void ReadAll();
    void OnOnline();
    void OnReceived(const std::shared_ptr<class TIdJob> &aJob, bool &aFreeOnFinish);
    void SubscribePresence();
    // Ends the run once what was sent is answered (or the grace for it is over).
    void Finish();
    void End();
    // One sent item was answered (or failed).
    void SendDone();
    void EmitPresence(Cardinal aUser, const QString &aStatus);
    // The records of a delivery-status message from the server as "status" events.
    void EmitStatuses(const QByteArray &aContent);
    void SendAll();
    void SendTaskStatuses();

    void ChainRoad();

    TKytCliOptions FOptions;
    std::unique_ptr<class TKytCliRoad> FRoad;
    TEmit FEmit;
    std::function<void(int)> FDone;
    TOnlineClient *FSession = nullptr;
    std::unique_ptr<TKYTEvents> FEvents;
    std::unique_ptr<QTimer> FWaitTimer;
    // Runs while the end waits for the answers to what was sent.
    std::unique_ptr<QTimer> FSendGrace;
    std::unique_ptr<class TKytCliCatalog> FCatalog;
    bool FWentOnline = false;
    bool FOnline = false;
    bool FSentAll = false;
    bool FFinishing = false;
    int FPendingSends = 0;
    // The grace for the answers ran out with sends unanswered.
    bool FSendsLeft = false;
};
