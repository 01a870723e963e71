#pragma once
// The client's own receiving road inside kyt-cli: the history database, the contact list
// with its status controller and the online objects of the user, kept in the data folder
// (DIR/<user id>/history.mdb and profile.dat). Received messages take the same way as in
// the client; the stored conversation can be printed without going online.
#include "KytCli.h"

#include "TCPClient/JobEvents.h"
#include "platform/Events.h"

#include <functional>

#include <memory>

class THistoryDatabase;
class TContactList;
class TMsgController;
class TOnlineObjContainer;
class TOnlineClient;
class TOnlineJob;
class TSIPMJob;
class TLocalStoreData;
class TAttachmentUploader;
class TControlTasks;
class TTaskMsg;

class TKytCliRoad
{
public:
    TKytCliRoad(const QString &aDataDir, Cardinal aUser);
    ~TKytCliRoad();

    // Opens the user's database and list; false when the database cannot be opened.
    bool Open(TOnlineClient *aSession);
    // The stored conversation with a user as "stored" events, oldest first.
    void EmitHistory(Cardinal aWith, const TKytCli::TEmit &aEmit);
    // Reports every stored unread message from aUser read.
    // True when a receipt left: it is kept in SENDBUF until the server took it.
    bool ReadAll(Cardinal aUser);
    // Deletes a message on the server.
    void Delete(Cardinal aSerID, Cardinal aNumID);
    // A private message on the client's own sending road: stored pending at once (also
    // offline), sent by the road's pass; aOnDone hears each job back.
    bool Send(Cardinal aTo, const QString &aText);
    void SetOnSendDone(const TEvent<const TSIPMJob &> &aOnDone);
    // Where pictures go: the file store at aUrl ("https://host:port/"), as the user with the
    // session's web session; empty: the settings' file store.
    void SetFileStore(const QString &aUrl);
    // A JPEG file to aTo: stored under a local key of that conversation and sent as a
    // message that carries the key; the pass uploads it and sends the store's address.
    bool SendPicture(Cardinal aTo, const QString &aFile, QString &aError);
    // Runs the road's message pass now (the session is online).
    void SendPending();
    // Before Open: the task road too (the task controller on the history database); every
    // task it stores or changes goes to aEmit as a "task" event (aEmit may be empty).
    void SetTasks(const TKytCli::TEmit &aEmit);
    // Sends a task's new status; aOnDone hears the job back. False when not queued.
    // With a par's ids (aParNumID not 0) the status is the par's, and the task's status and
    // par count follow from the stored pars.
    bool SendTaskStatus(Cardinal aSerID, Cardinal aNumID, Integer aStatus, Cardinal aParSerID, Cardinal aParNumID,
                        std::function<void(const TIdJobPtr &)> aOnDone);
    // Sends a new text for the message aMsgSerID:aMsgNumID of a task; as SendTaskStatus.
    bool SendTaskEdit(Cardinal aSerID, Cardinal aNumID, Cardinal aMsgSerID, Cardinal aMsgNumID, const QString &aText,
                      std::function<void(const TIdJobPtr &)> aOnDone);

private:
    QString FUserFolder;
    Cardinal FUser;
    std::unique_ptr<THistoryDatabase> FHistory;
    std::unique_ptr<TOnlineObjContainer> FObjects;
    std::unique_ptr<TContactList> FContactList;
    // A reference to the message store, held from Open on.
    TMsgController *FMessages = nullptr;
    TOnlineClient *FSession = nullptr;
    // The pictures' store and uploader when a file store is given (the uploader first: the
    // store holds it).
    std::unique_ptr<TAttachmentUploader> FUploader;
    std::unique_ptr<TLocalStoreData> FPictures;
    bool FWithTasks = false;
    TKytCli::TEmit FTaskEmit;
    // A reference to the task controller, held from Open on (with SetTasks).
    TControlTasks *FTasks = nullptr;
    void EmitTask(const TTaskMsg &aTask);
};
