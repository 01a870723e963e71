#include "KytCliRoad.h"

#include "SDK/UnitDbBridges.h"
#include "TCPClient/OnlineClient.h"
#include "TCPClient/UnitOnlineObj.h"
#include "ZUD/Catalog/MsgController.h"
#include "ZUD/Catalog/UnitElements.h"
#include "ZUD/Catalog/UnitHistory.h"

#include <QDir>

TKytCliRoad::TKytCliRoad(const QString &aDataDir, Cardinal aUser)
    : FUserFolder(QDir(aDataDir).filePath(QString::number(aUser))), FUser(aUser)
{
}

TKytCliRoad::~TKytCliRoad()
{
    if (FContactList)
        FContactList->MsgController()->SetBridge(nullptr);
    if (FObjects) {
        FObjects->SetOnlineClient(nullptr);
        if (GetOnlineObjContainer() == FObjects.get())
            SetOnlineObjContainer(nullptr);
    }
    FContactList.reset();
    FObjects.reset();
    FHistory.reset();
}

bool TKytCliRoad::Open(TOnlineClient *aSession)
{
    if (!QDir().mkpath(FUserFolder))
        return false;
    FHistory = std::make_unique<THistoryDatabase>();
    FObjects = std::make_unique<TOnlineObjContainer>();
    FObjects->UserID = FUser;
    SetOnlineObjContainer(FObjects.get());
    FContactList = std::make_unique<TContactList>(aSession);
    FHistory->SetOwner(hdsMsgController, FContactList->MsgController());
    if (!FHistory->OnUserChanged(FUserFolder, FUser, false))
        return false;
    FObjects->SetADOBridge(FHistory->Bridge());
    FHistory->SetOwner(hdsMsgController, nullptr);
    FContactList->UserChanged(FUser, FUserFolder);
    if (aSession)
        FObjects->SetOnlineClient(aSession);
    return true;
}

void TKytCliRoad::EmitHistory(Cardinal aWith, const TKytCli::TEmit &aEmit)
{
    for (const TStoredMsg &m : FContactList->MsgController()->Conversation(aWith)) {
        const bool received = m.Direction == mdReceived;
        aEmit(TKytEvent{{QStringLiteral("event"), QStringLiteral("stored")},
                        {QStringLiteral("from"), static_cast<qint64>(received ? m.UserID : FUser)},
                        {QStringLiteral("to"), static_cast<qint64>(received ? FUser : m.UserID)},
                        {QStringLiteral("server_id"), static_cast<qint64>(m.SerID)},
                        {QStringLiteral("text"), m.Content}});
    }
}
