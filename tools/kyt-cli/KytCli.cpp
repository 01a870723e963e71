/*
 * Signs a user in to a messaging server from the command line, sends what the options ask for and
 * reports what happens as events, which KytEventLine turns into lines of JSON. ParseKytCliArgs
 * fills the options; TKytCli::Start then hooks the session and the bus and sets the status. Going
 * online triggers the sends once, and received jobs pass through OnReceived, followed by the road
 * when there is a data folder. FPendingSends counts what awaits an answer: Finish waits for it
 * within a limit, and End signs out and hands the exit code to the callback given to Start.
 */
#include "KytCli.h"
#include "KytCliRoad.h"

#include "KytCliCatalog.h"

#include "SDK/KYTHandler.h"
#include "SDK/Log.h"
#include "SDK/TextEncoding.h"
#include "SDK/UnitWinHTTP.h"
#include "TCPClient/OnlineClient.h"
#include "TCPClient/OnlineJob.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>
#include <QtEndian>

namespace {

constexpr Cardinal kStatusType = 1;      // presence status text, sender = the user
constexpr Cardinal kLiveNoteType = 2;    // the user's live note, to his own id
constexpr Cardinal kStatusGroupType = 0; // the answer to a status subscription
// The type that texts are sent with on the direct path, and the one whose arrival from the --read
// user triggers ReadAll.
constexpr Cardinal kPrivateMessageType = 4;
constexpr Cardinal kMsgStatusType = 1542; // delivery statuses, sender = the server (0)
constexpr Cardinal kTypingType = 10;      // "BeginTyping" / "EndTyping" from the person writing

// Gives the "class" field of connection errors. The classes "picture" and "send" do not come from
// here; they are written where those failures are found.
QString ErrorClassName(Integer aSender)
{
    switch (aSender) {
    case esClient:
        return QStringLiteral("client");
    case esProxy:
        return QStringLiteral("proxy");
    case esUser:
        return QStringLiteral("user");
    case esServer:
        return QStringLiteral("server");
    default:
        return QStringLiteral("none");
    }
}

} // namespace

QByteArray KytEventLine(const TKytEvent &aEvent)
{
    // The fields in the order they were given; each key and value encoded as JSON.
    auto encode = [](const QJsonValue &aValue) {
        // QJsonDocument writes arrays and objects, not bare values, so the value is wrapped in an
        // array of one and the brackets are cut off: ["a"] becomes "a", with the escaping done by
        // Qt.
        const QByteArray array = QJsonDocument(QJsonArray{aValue}).toJson(QJsonDocument::Compact);
        return array.mid(1, array.size() - 2);
    };
    // The object is put together by hand because QJsonObject would sort the keys.
    QByteArray line = "{";
    for (const auto &[key, value] : aEvent) {
        // A length above 1 means a field already follows the brace, so a comma is due. An event
        // without fields gives {}.
        if (line.size() > 1)
            line += ',';
        line += encode(key) + ':' + encode(value);
    }
    return line + '}';
}

QString KytCliUsage()
{
    return QStringLiteral("usage: kyt-cli --host H --port P --user ID --password TEXT [--status S] "
                          "[--send UID:TEXT]... [--wait SECONDS] [--send-grace SECONDS] [--data DIR] [--catalog] [--read UID] "
                          "[--delete SER:NUM]... [--picture UID:FILE]... [--file-store URL] [--trust-cert FILE] [--live TEXT]\n"
                          "       [--tasks] [--task-status SER:NUM:STATUS]... [--par-status SER:NUM:PARSER:PARNUM:STATUS]...\n"
                          "       [--task-edit SER:NUM:MSGSER:MSGNUM:TEXT]...\n"
                          "       kyt-cli --data DIR --user ID --history UID\n"
                          "       kyt-cli --save-account INIFILE --user ID --password TEXT");
}

// Expects the arguments without the program name, since the first entry is already read as an
// option. On false, aError holds the reason and aOptions may be partly filled, so it must not be
// used.
bool ParseKytCliArgs(const QStringList &aArgs, TKytCliOptions &aOptions, QString &aError)
{
    bool hasUser = false;
    bool hasPassword = false;
    for (int i = 0; i < aArgs.size(); ++i) {
        const QString &name = aArgs[i];
        if (name == QLatin1String("--help") || name == QLatin1String("-h")) {
            // Help ends the parsing at once, so neither later arguments nor the required options
            // are checked.
            aOptions.Help = true;
            return true;
        }
        if (name == QLatin1String("--catalog")) {
            aOptions.Catalog = true;
            continue;
        }
        if (name == QLatin1String("--tasks")) {
            aOptions.Tasks = true;
            continue;
        }
        // From here on an option takes the next argument as its value, whatever it looks like. The
        // check comes before the name is recognised, so an unknown option at the very end is
        // reported as lacking a value.
        if (i + 1 >= aArgs.size()) {
            aError = QStringLiteral("%1 wants a value").arg(name);
            return false;
        }
        const QString value = aArgs[++i];
        // Starts as true, so options that accept any text need no check of their own; the others
        // set it, and one test after the chain reports the failure.
        bool ok = true;
        if (name == QLatin1String("--host")) {
            aOptions.Host = value;
        } else if (name == QLatin1String("--port")) {
            const uint port = value.toUInt(&ok);
            // The range is checked on the wide number, before the cast. 65536 would turn into 0 in
            // 16 bits, but the run is refused because ok is already false.
            ok = ok && port > 0 && port <= 65535;
            aOptions.Port = static_cast<quint16>(port);
        } else if (name == QLatin1String("--user")) {
            aOptions.User = value.toUInt(&ok);
            hasUser = ok;
        } else if (name == QLatin1String("--password")) {
            aOptions.Password = value.toUtf8();
            // Kept apart from the text, so an empty password still counts as given.
            hasPassword = true;
        } else if (name == QLatin1String("--status")) {
            aOptions.Status = value;
        } else if (name == QLatin1String("--live")) {
            aOptions.Live = value;
            // The flag, not the text, decides whether a live note is sent, so an empty note can be
            // sent too.
            aOptions.HasLive = true;
        } else if (name == QLatin1String("--send")) {
            // Splits at the first colon, so the text may contain more of them: "42:at 10:30" goes
            // to 42 as "at 10:30". A missing id is refused, while an empty text is accepted.
            const int colon = value.indexOf(QLatin1Char(':'));
            const Cardinal to = colon > 0 ? value.left(colon).toUInt(&ok) : 0;
            ok = ok && colon > 0;
            if (ok)
                aOptions.Sends.emplace_back(to, value.mid(colon + 1));
        } else if (name == QLatin1String("--read")) {
            aOptions.ReadUser = value.toUInt(&ok);
            // 0 stands for "no user to read" in the options, so it cannot be given as a value.
            ok = ok && aOptions.ReadUser != 0;
        } else if (name == QLatin1String("--delete")) {
            const QStringList ids = value.split(QLatin1Char(':'));
            bool numOk = false;
            ok = ids.size() == 2;
            // The pair is stored before both numbers are known to be good. That does no harm as
            // long as the caller drops the options on failure, because a bad number makes the
            // parser return false below.
            if (ok)
                aOptions.Deletes.emplace_back(ids[0].toUInt(&ok), ids[1].toUInt(&numOk));
            ok = ok && numOk;
        } else if (name == QLatin1String("--picture")) {
            const int colon = value.indexOf(QLatin1Char(':'));
            const Cardinal to = colon > 0 ? value.left(colon).toUInt(&ok) : 0;
            // Same split as for --send, except that something must follow the colon, since a
            // picture needs a file name.
            ok = ok && colon > 0 && colon + 1 < value.size();
            if (ok)
                aOptions.Pictures.emplace_back(to, value.mid(colon + 1));
        } else if (name == QLatin1String("--task-status")) {
            const QStringList parts = value.split(QLatin1Char(':'));
            bool numOk = false, statusOk = false;
            ok = parts.size() == 3;
            // The two zeros are the parent ids, which a plain task status does not have.
            if (ok)
                aOptions.TaskStatuses.push_back({parts[0].toUInt(&ok), parts[1].toUInt(&numOk), parts[2].toInt(&statusOk), 0, 0,
                                                 false, QString()});
            ok = ok && numOk && statusOk;
        } else if (name == QLatin1String("--par-status")) {
            const QStringList parts = value.split(QLatin1Char(':'));
            // One flag per number, because each conversion overwrites its flag and a shared one
            // would remember just the last result.
            bool oks[5] = {};
            ok = parts.size() == 5;
            if (ok) {
                // The status comes last on the command line but third in the structure:
                // 5:17:5:12:3 gives SerID 5, NumID 17, Status 3, ParSerID 5 and ParNumID 12. A
                // zero ParNumID is refused because that is what an entry without a parent carries.
                TKytCliOptions::TTaskStatus t{parts[0].toUInt(&oks[0]), parts[1].toUInt(&oks[1]), parts[4].toInt(&oks[4]),
                                              parts[2].toUInt(&oks[2]), parts[3].toUInt(&oks[3]), false, QString()};
                ok = oks[0] && oks[1] && oks[2] && oks[3] && oks[4] && t.ParNumID != 0;
                if (ok)
                    aOptions.TaskStatuses.push_back(t);
            }
        } else if (name == QLatin1String("--task-edit")) {
            const QStringList parts = value.split(QLatin1Char(':'));
            bool oks[4] = {};
            ok = parts.size() >= 5;
            if (ok) {
                // The text may contain colons, so the parts from the fifth on are joined again:
                // "5:17:5:12:call at 9:30" splits into six parts and gives back "call at 9:30".
                // The status of an edit is left at 0.
                TKytCliOptions::TTaskStatus t{parts[0].toUInt(&oks[0]), parts[1].toUInt(&oks[1]), 0,
                                              parts[2].toUInt(&oks[2]), parts[3].toUInt(&oks[3]), true,
                                              parts.mid(4).join(QLatin1Char(':'))};
                ok = oks[0] && oks[1] && oks[2] && oks[3] && t.ParNumID != 0 && !t.EditText.isEmpty();
                if (ok)
                    aOptions.TaskStatuses.push_back(t);
            }
        } else if (name == QLatin1String("--file-store")) {
            aOptions.FileStore = value;
            // The prefix is compared as written, in lower case; another scheme is refused as a bad
            // value.
            ok = value.startsWith(QLatin1String("https://"));
        } else if (name == QLatin1String("--trust-cert")) {
            aOptions.TrustCert = value;
        } else if (name == QLatin1String("--send-grace")) {
            aOptions.SendGraceSeconds = value.toInt(&ok);
            ok = ok && aOptions.SendGraceSeconds >= 0;
        } else if (name == QLatin1String("--wait")) {
            aOptions.WaitSeconds = value.toInt(&ok);
            ok = ok && aOptions.WaitSeconds >= 0;
        } else if (name == QLatin1String("--data")) {
            aOptions.DataDir = value;
        } else if (name == QLatin1String("--save-account")) {
            aOptions.SaveAccountFile = value;
            ok = !value.isEmpty();
        } else if (name == QLatin1String("--history")) {
            aOptions.HistoryUser = value.toUInt(&ok);
            ok = ok && aOptions.HistoryUser != 0;
        } else {
            aError = QStringLiteral("unknown option %1").arg(name);
            return false;
        }
        if (!ok) {
            aError = QStringLiteral("bad value for %1").arg(name);
            return false;
        }
    }
    // The checks below depend on the mode. Saving an account and reading the history return early
    // because they need no host or port, and saving is tested first, so its rules win when both
    // are given.
    if (!aOptions.SaveAccountFile.isEmpty()) {
        if (!hasUser || !hasPassword) {
            aError = QStringLiteral("--save-account needs --user and --password");
            return false;
        }
        return true;
    }
    if (aOptions.HistoryUser != 0) {
        if (aOptions.DataDir.isEmpty() || !hasUser) {
            aError = QStringLiteral("--history needs --data and --user");
            return false;
        }
        return true;
    }
    // These options work through the road, which Start sets up just when a data folder is named.
    if ((aOptions.ReadUser != 0 || !aOptions.Deletes.empty() || !aOptions.Pictures.empty() || aOptions.Tasks ||
         !aOptions.TaskStatuses.empty()) &&
        aOptions.DataDir.isEmpty()) {
        aError = QStringLiteral("--read, --delete, --picture, --tasks, --task-status, --par-status and --task-edit need --data");
        return false;
    }
    if (aOptions.Host.isEmpty() || aOptions.Port == 0 || !hasUser || !hasPassword) {
        aError = QStringLiteral("--host, --port, --user and --password are required");
        return false;
    }
    return true;
}

TKytCli::TKytCli(TKytCliOptions aOptions, TEmit aEmit) : FOptions(std::move(aOptions)), FEmit(std::move(aEmit)) {}

TKytCli::~TKytCli()
{
    // The catalog and the road go before the session is released. The receive handler is cleared
    // because it captures this object, and the release pairs with the acquire in Start, so it is
    // skipped if Start never ran.
    FCatalog.reset();
    FRoad.reset();
    if (FSession) {
        FSession->OnRcvZUD = nullptr;
        ReleaseOnlineClient();
    }
}

// aDone gets the exit code from End, some time after the sign-out has begun. The handlers, the
// road and the timer are put in place before the status is set, so that they are ready for
// whatever the sign-in brings.
void TKytCli::Start(std::function<void(int)> aDone)
{
    FDone = std::move(aDone);
    FEvents = std::make_unique<TKYTEvents>(nullptr);
    FEvents->SetOnKYTMessage({this, &TKytCli::OnBus});
    FSession = AcquireOnlineClient();
    FSession->SetOnLogEvent([](TComponent *, const QString &aLine) { Log(aLine); });
    FSession->AddClient(QStringLiteral("server"), FOptions.Host, FOptions.Port, true);
    FSession->SetUser(FOptions.User, FOptions.Password);
    FSession->OnRcvZUD = [this](const TIdJobPtr &aJob, bool &aFreeOnFinish) { OnReceived(aJob, aFreeOnFinish); };
    if (!FOptions.DataDir.isEmpty())
        ChainRoad();
    // The catalog reads the user's own folder, for example DIR/42 for user 42, and ends the run
    // through Finish.
    if (FOptions.Catalog)
        FCatalog = std::make_unique<TKytCliCatalog>(QDir(FOptions.DataDir).filePath(QString::number(FOptions.User)),
                                                    FEmit, [this] { Finish(); });
    // Finish and End stop this timer without a null test, so it has to exist before the status is
    // set.
    FWaitTimer = std::make_unique<QTimer>();
    FWaitTimer->setSingleShot(true);
    QObject::connect(FWaitTimer.get(), &QTimer::timeout, [this] { Finish(); });
    FWaitTimer->start(FOptions.WaitSeconds * 1000);
    // Comes last because it starts the sign-in; End sets an empty status to go offline again.
    FSession->SetStrStatus(FOptions.Status);
}

// Opens the local storage and puts the road behind the session's receive handler. It runs before
// the sign-in, so texts and pictures are already queued when OnOnline calls SendAll.
void TKytCli::ChainRoad()
{
    // The road's controller takes the session's received messages; they are printed first.
    FRoad = std::make_unique<TKytCliRoad>(FOptions.DataDir, FOptions.User);
    // Sending a task status needs the road's tasks even when --tasks was not given. It then gets
    // an empty emitter, so the tasks are not printed.
    if (FOptions.Tasks || !FOptions.TaskStatuses.empty())
        FRoad->SetTasks(FOptions.Tasks ? FEmit : TKytCli::TEmit());
    if (!FRoad->Open(FSession)) {
        Log(QStringLiteral("kyt-cli: the history database could not be opened"));
        // Without the road the run goes on: the plain receive handler is set again and SendAll,
        // finding FRoad empty, sends texts directly through the session.
        FRoad.reset();
        FSession->OnRcvZUD = [this](const TIdJobPtr &aJob, bool &aFreeOnFinish) { OnReceived(aJob, aFreeOnFinish); };
        return;
    }
    // What is sent with a data folder takes the client's sending road: stored pending now,
    // sent once online, rewritten with the server's ids when the server took it.
    FRoad->SetOnSendDone([this](const TSIPMJob &aJob) {
        // SendDone may lead to End, yet the event below still comes before the exit, because End
        // calls back after a delay.
        SendDone();
        FEmit(TKytEvent{{QStringLiteral("event"), QStringLiteral("sent")},
                        {QStringLiteral("to"), static_cast<qint64>(aJob.ObjID)},
                        {QStringLiteral("server_id"), static_cast<qint64>(aJob.SerID)},
                        {QStringLiteral("number_id"), static_cast<qint64>(aJob.NumID)},
                        {QStringLiteral("error"), aJob.ErrorCode()}});
    });
    if (!FOptions.TrustCert.isEmpty()) {
        QFile pem(FOptions.TrustCert);
        if (pem.open(QIODevice::ReadOnly))
            SetWinHTTPTrustedCertificates(pem.readAll());
        else
            Log(QStringLiteral("kyt-cli: the certificate file could not be read"));
    }
    FRoad->SetFileStore(FOptions.FileStore);
    // A text counts as pending when the road accepted it. Counting a refused one would make Finish
    // wait for an answer that cannot come.
    for (const auto &[to, text] : FOptions.Sends)
        if (FRoad->Send(to, text))
            ++FPendingSends;
    // A picture that cannot be queued is reported and left out of the count, and the remaining
    // ones are still tried.
    for (const auto &[to, file] : FOptions.Pictures) {
        QString error;
        if (FRoad->SendPicture(to, file, error))
            ++FPendingSends;
        else
            FEmit(TKytEvent{{QStringLiteral("event"), QStringLiteral("error")},
                            {QStringLiteral("class"), QStringLiteral("picture")},
                            {QStringLiteral("text"), error}});
    }
    // Copied before the handler is replaced: the new one has to call what Open installed, and
    // reading the session's field at call time would make it call itself.
    const TNotifyCallBackEvent road = FSession->OnRcvZUD;
    FSession->OnRcvZUD = [this, road](const TIdJobPtr &aJob, bool &aFreeOnFinish) {
        OnReceived(aJob, aFreeOnFinish);
        road(aJob, aFreeOnFinish);
        // Read as soon as stored.
        auto job = std::dynamic_pointer_cast<TRIPMJob>(aJob);
        if (job && job->MsgType == kPrivateMessageType && job->ObjID == FOptions.ReadUser)
            ReadAll();
    };
}

// Reached after the sync of the history and after each private message from that user. The event
// is written just when the road reports success.
void TKytCli::ReadAll()
{
    if (FRoad && FOptions.ReadUser != 0 && FRoad->ReadAll(FOptions.ReadUser))
        FEmit(TKytEvent{{QStringLiteral("event"), QStringLiteral("read")},
                        {QStringLiteral("user"), static_cast<qint64>(FOptions.ReadUser)}});
}

void TKytCli::OnBus(TComponent *, TMessage &aMsg)
{
    switch (aMsg.Msg) {
    case RM_KYTCENTER_ONLINE:
        OnOnline();
        break;
    case RM_KYTCENTER_OFFLINE:
        // At the end the offline event comes last, after what was still on its way.
        if (FOnline && !FFinishing) {
            // Emitted only if an online event came before, so the two stay paired. Once End has
            // begun, it writes this event itself.
            FOnline = false;
            FEmit(TKytEvent{{QStringLiteral("event"), QStringLiteral("offline")}});
        }
        break;
    case RM_HISTORY_SYNCH_DONE:
        // The history of the sign-in is stored: what came from the reader's peer is read.
        ReadAll();
        break;
    case RM_CONNECT_LOST:
    case RM_CONNECT_FAILD: {
        // Both messages carry the sender in WParam and the code in LParam, and the text is looked
        // up from the two together.
        const auto sender = static_cast<Integer>(aMsg.WParam);
        const auto code = static_cast<Integer>(aMsg.LParam);
        FEmit(TKytEvent{{QStringLiteral("event"), QStringLiteral("error")},
                          {QStringLiteral("class"), ErrorClassName(sender)},
                          {QStringLiteral("code"), code},
                          {QStringLiteral("text"), GetClientErrorText(sender, code)}});
        // A final refusal ends the try: nothing will come of waiting.
        if (!FWentOnline && FSession && FSession->CurrStrStatus().isEmpty())
            Finish();
        break;
    }
    default:
        break;
    }
}

// Runs again after a reconnect. Each time gives an online event, but FSentAll keeps the
// subscription and the sends to the first, so nothing goes out twice. FWentOnline stays true
// through later losses because the exit code depends on it.
void TKytCli::OnOnline()
{
    FOnline = true;
    FWentOnline = true;
    FEmit(TKytEvent{{QStringLiteral("event"), QStringLiteral("online")}});
    if (FSentAll)
        return;
    FSentAll = true;
    SubscribePresence();
    SendAll();
}

// Takes one of two ways. With the road, texts and pictures were queued by ChainRoad and are just
// released here; without it, each text is sent directly through the session.
void TKytCli::SendAll()
{
    if (FOptions.HasLive) {
        // The live note as the client writes it: the time in UTC and the text; the server
        // keeps it and pushes it to the sessions subscribed to the user.
        const QString content = QStringLiteral("<dategmt>%1</dategmt><livemsg>%2</livemsg>")
                                    .arg(QDateTime::currentSecsSinceEpoch())
                                    .arg(FOptions.Live);
        // Counted before the call, so an answer that came back at once would still find its send
        // in the count.
        ++FPendingSends;
        FSession->SendZUD(0, 1000, FOptions.User, kLiveNoteType, content, 0, [this](const TIdJobPtr &aJob) {
            SendDone();
            FEmit(TKytEvent{{QStringLiteral("event"), QStringLiteral("live")}, {QStringLiteral("error"), aJob->ErrorCode()}});
        });
    }
    if (FRoad) {
        FRoad->SendPending();
        for (const auto &[ser, num] : FOptions.Deletes)
            FRoad->Delete(ser, num);
        SendTaskStatuses();
        // Ends the road's way here; going on would send the same texts a second time through the
        // session.
        return;
    }
    Cardinal localNum = 0;
    for (const auto &[to, text] : FOptions.Sends) {
        ++FPendingSends;
        // A plain copy for the callback, which runs after the loop has moved on.
        const Cardinal recipient = to;
        FSession->SendZUD(0, ++localNum, recipient, kPrivateMessageType, text, 0, [this, recipient](const TIdJobPtr &aJob) {
            SendDone();
            // If the answer is not a TOnlineJob, both ids are reported as 0 and the error code
            // still comes from the job itself.
            auto job = std::dynamic_pointer_cast<TOnlineJob>(aJob);
            FEmit(TKytEvent{{QStringLiteral("event"), QStringLiteral("sent")},
                              {QStringLiteral("to"), static_cast<qint64>(recipient)},
                              {QStringLiteral("server_id"), static_cast<qint64>(job ? job->SerID : 0)},
                              {QStringLiteral("number_id"), static_cast<qint64>(job ? job->NumID : 0)},
                              {QStringLiteral("error"), aJob->ErrorCode()}});
        });
    }
    if (FRoad)
        for (const auto &[ser, num] : FOptions.Deletes)
            FRoad->Delete(ser, num);
}

// Uses FRoad without a test, so it must be called with the road open, as SendAll does.
void TKytCli::SendTaskStatuses()
{
    for (const TKytCliOptions::TTaskStatus &t : FOptions.TaskStatuses) {
        ++FPendingSends;
        // Takes the entry by value, since the answer arrives later. For an edit, the event shows
        // status 0, the value the parser stored.
        const auto onDone = [this, t](const TIdJobPtr &aJob) {
            SendDone();
            FEmit(TKytEvent{{QStringLiteral("event"), QStringLiteral("task-status")},
                            {QStringLiteral("server_id"), static_cast<qint64>(t.SerID)},
                            {QStringLiteral("number_id"), static_cast<qint64>(t.NumID)},
                            {QStringLiteral("status"), t.Status},
                            {QStringLiteral("error"), aJob->ErrorCode()}});
        };
        const bool queued = t.Edit ? FRoad->SendTaskEdit(t.SerID, t.NumID, t.ParSerID, t.ParNumID, t.EditText, onDone)
                                   : FRoad->SendTaskStatus(t.SerID, t.NumID, t.Status, t.ParSerID, t.ParNumID, onDone);
        // Nothing was queued, so the count raised above is taken back.
        if (!queued)
            SendDone();
    }
}

void TKytCli::SubscribePresence()
{
    // A set, so several messages to one person make one subscription. The user's own id is left
    // out, and with no one remaining no request is made.
    std::set<Cardinal> users;
    for (const auto &send : FOptions.Sends)
        if (send.first != FOptions.User)
            users.insert(send.first);
    if (users.empty())
        return;
    // One request for the status and live note of every user written to: the server
    // answers with their current states and pushes every later change.
    auto job = std::make_shared<TSendKYTBufJob>(nullptr);
    TKYTMsgStream &buf = job->KYTBuf();
    buf.WriteCmd(cmdSubscribe4);
    buf.BeginWriteSizedBuf();
    buf.WriteCardinal(0);
    buf.WriteCardinal(0);
    // Two triples per user, the first for the status and the second for the live note, whose type
    // is kLiveNoteType. With the two leading zeros, two users make 2 + 12 = 14 numbers, all of
    // which must lie between the begin and end calls.
    for (Cardinal user : users) {
        buf.WriteCardinal(kStatusType);
        buf.WriteCardinal(user);
        buf.WriteCardinal(0);
        buf.WriteCardinal(2);
        buf.WriteCardinal(user);
        buf.WriteCardinal(0);
    }
    buf.EndWriteSizedBuf();
    job->Description = QStringLiteral("presence subscription");
    FSession->AddJob(job);
}

void TKytCli::EmitPresence(Cardinal aUser, const QString &aStatus)
{
    FEmit(TKytEvent{{QStringLiteral("event"), QStringLiteral("presence")},
                      {QStringLiteral("user"), static_cast<qint64>(aUser)},
                      {QStringLiteral("status"), aStatus}});
}

// Sorts received jobs by type. Each special kind returns after its own event, and what remains,
// live notes included, is reported as a message. aFreeOnFinish is left as it came.
void TKytCli::OnReceived(const TIdJobPtr &aJob, bool &aFreeOnFinish)
{
    auto job = std::dynamic_pointer_cast<TRIPMJob>(aJob);
    if (!job)
        return;
    const Cardinal type = job->MsgType;
    const QByteArray content = job->Content;
    if (type == kStatusType) {
        EmitPresence(job->ObjID, Utf8OrAnsiToString(content));
        return;
    }
    // Delivery statuses count as such just when the sender is 0; the same type from another sender
    // falls through to the message event.
    if (type == kMsgStatusType && job->ObjID == 0) {
        EmitStatuses(content);
        return;
    }
    if (type == kTypingType) {
        FEmit(TKytEvent{{QStringLiteral("event"), QStringLiteral("typing")},
                        {QStringLiteral("from"), static_cast<qint64>(job->ObjID)},
                        {QStringLiteral("text"), content == "BeginTyping" ? QStringLiteral("typing")
                                                                         : QStringLiteral("typing end")}});
        return;
    }
    if (type == kStatusGroupType) {
        // Records of 4 length bytes, a 24-byte header (ids, object, type, time, status) and
        // the content; only records with status 0 carry a state.
        qsizetype pos = 0;
        while (content.size() - pos >= 4) {
            const quint32 length = qFromLittleEndian<quint32>(content.constData() + pos);
            pos += 4;
            // A length shorter than the header or longer than what is left stops the loop, so the
            // reads below stay inside the buffer; records already reported stand. With 34 bytes
            // and a length of 30, the text is the last 6 bytes.
            if (length < 24 || length > static_cast<quint32>(content.size() - pos))
                break;
            const char *rec = content.constData() + pos;
            const Cardinal user = qFromLittleEndian<quint32>(rec + 8);
            const Cardinal recType = qFromLittleEndian<quint32>(rec + 12);
            const qint32 status = qFromLittleEndian<qint32>(rec + 20);
            // The answer also covers the live notes subscribed to; those records are passed over
            // here.
            if (recType == kStatusType && status == 0)
                EmitPresence(user, Utf8OrAnsiToString(QByteArrayView(rec + 24, length - 24)));
            pos += length;
        }
        return;
    }
    FEmit(TKytEvent{{QStringLiteral("event"), QStringLiteral("message")},
                      {QStringLiteral("from"), static_cast<qint64>(job->ObjID)},
                      {QStringLiteral("type"), static_cast<qint64>(type)},
                      {QStringLiteral("server_id"), static_cast<qint64>(job->SerID)},
                      {QStringLiteral("number_id"), static_cast<qint64>(job->NumID)},
                      {QStringLiteral("text"), Utf8OrAnsiToString(content)}});
}

// Reads whole records only: 50 bytes give two events and the last 10 are ignored. The event number
// at offset 16 is not reported.
void TKytCli::EmitStatuses(const QByteArray &aContent)
{
    // 20-byte records: server id, number id, status, its stamp, event number.
    for (qsizetype pos = 0; aContent.size() - pos >= 20; pos += 20) {
        const char *r = aContent.constData() + pos;
        FEmit(TKytEvent{{QStringLiteral("event"), QStringLiteral("status")},
                        {QStringLiteral("server_id"), static_cast<qint64>(qFromLittleEndian<quint32>(r))},
                        {QStringLiteral("number_id"), static_cast<qint64>(qFromLittleEndian<quint32>(r + 4))},
                        {QStringLiteral("status"), static_cast<qint64>(qFromLittleEndian<qint32>(r + 8))},
                        {QStringLiteral("stamp"), static_cast<qint64>(qFromLittleEndian<quint32>(r + 12))}});
    }
}

void TKytCli::SendDone()
{
    // Never falls below 0, so an answer without a counted send cannot hide a later one.
    FPendingSends = std::max(0, FPendingSends - 1);
    // The last answer ends the run just while the grace timer is running. Before that, the run
    // goes on listening until the wait time is over.
    if (FPendingSends == 0 && FSendGrace && FSendGrace->isActive()) {
        FSendGrace->stop();
        End();
    }
}

// Called by the wait timer, by the catalog and after a final refusal. The first call decides
// between waiting and ending; further calls while the grace timer exists change nothing.
void TKytCli::Finish()
{
    if (FFinishing)
        return;
    FWaitTimer->stop();
    if (FSendGrace)
        return;
    // What was sent and not yet answered is waited for a while: a run that ends before the
    // server took its message has not sent it.
    if (FWentOnline && FPendingSends > 0) {
        FSendGrace = std::make_unique<QTimer>();
        FSendGrace->setSingleShot(true);
        QObject::connect(FSendGrace.get(), &QTimer::timeout, [this] {
            FEmit(TKytEvent{{QStringLiteral("event"), QStringLiteral("error")},
                            {QStringLiteral("class"), QStringLiteral("send")},
                            {QStringLiteral("count"), FPendingSends},
                            {QStringLiteral("text"), QStringLiteral("the server did not answer what was sent")}});
            // Set before End, whose exit code then becomes 1.
            FSendsLeft = true;
            End();
        });
        FSendGrace->start(FOptions.SendGraceSeconds * 1000);
        return;
    }
    End();
}

// Reached from Finish, from the last answer or from the grace timer, and carried out once. The
// object has to stay alive until the delayed part has run, since that part uses its fields.
void TKytCli::End()
{
    if (FFinishing)
        return;
    // Set before the status is cleared, so that an offline message from the bus does not write its
    // event too early.
    FFinishing = true;
    FWaitTimer->stop();
    if (FSession)
        FSession->SetStrStatus(QString());
    // What was received before the disconnect, and the jobs it handed back, reach their
    // callbacks before the program ends.
    QTimer::singleShot(300, [this] {
        // If the session was online when the sign-out began, the closing offline event is written
        // here, after the late events and before the exit code is handed over.
        if (FOnline) {
            FOnline = false;
            FEmit(TKytEvent{{QStringLiteral("event"), QStringLiteral("offline")}});
        }
        // Success: signed in, and everything sent was answered.
        if (FDone)
            FDone(FWentOnline && !FSendsLeft ? 0 : 1);
    });
}
