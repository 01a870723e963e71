#include "ZUD/Catalog/BaseContactList.h"

#include "SDK/AppPaths.h"
#include "SDK/KYTHandler.h"
#include "SDK/Log.h"

#include <QFile>
#include <QSaveFile>

#include <algorithm>

namespace {
const QString kOthersGroup = QStringLiteral("Прочие контакты");
}

TUserState TBaseUser::GetUserState() const
{
    if (FDeleted)
        return usDeleted;
    return FGroupID == CONTACT_GROUP_OTHERS ? usUnknown : usExist;
}

TBaseContactList::TBaseContactList()
{
    Now = [] { return static_cast<Cardinal>(GetUTCUnixNow()); };
    FGroups[CONTACT_GROUP_OTHERS] = kOthersGroup;
}

TBaseContactList::~TBaseContactList() = default;

void TBaseContactList::BeginUpdate()
{
    ++FUpdateCount;
}

void TBaseContactList::EndUpdate()
{
    if (FUpdateCount > 0 && --FUpdateCount == 0 && FChangeCount > 0) {
        FChangeCount = 0;
        DoUpdate();
    }
}

void TBaseContactList::Changed(const QString &aReason)
{
    FReason = aReason;
    FLastModContacts = std::max(FLastModContacts, Now());
    FModifiedSinceRcv = true;
    FLocalChangePending = true;
    if (FUpdateCount > 0)
        ++FChangeCount;
    else
        DoUpdate();
}

void TBaseContactList::DoUpdate()
{
    PostKYTMessage(RM_CONTACT_LIST_CHANGED, 0, 0, false);
    SaveToFile();
    if (OnUpdate)
        OnUpdate();
    FVersion = 2;
}

bool TBaseContactList::TakeLocalChange()
{
    const bool pending = FLocalChangePending;
    FLocalChangePending = false;
    return pending;
}

void TBaseContactList::SetCurrUser(Cardinal aID)
{
    FCurrUser = aID ? std::make_unique<TBaseUser>(aID, 0) : nullptr;
}

TBaseUser *TBaseContactList::GetUserByID(Cardinal aID)
{
    if (FCurrUser && FCurrUser->ID() == aID)
        return FCurrUser.get();
    for (auto *list : {&FUsers, &FDeletedUsers})
        for (const auto &u : *list)
            if (u->ID() == aID)
                return u.get();
    return nullptr;
}

bool TBaseContactList::CanUserBeeAdded(Cardinal aID, Integer &aGroupToAdd)
{
    for (const auto &u : FUsers)
        if (u->ID() == aID)
            return u->Deleted() || u->GroupID() != aGroupToAdd;
    return aID != 0;
}

TBaseUser *TBaseContactList::EnsureUserExsist(Cardinal aID, bool aAddToList)
{
    TBaseUser *user = GetUserByID(aID);
    if (!aAddToList || (user && !user->Deleted()))
        return user;
    Integer group = CONTACT_GROUP_OTHERS;
    if (!CanUserBeeAdded(aID, group))
        return user;
    auto deleted = std::find_if(FDeletedUsers.begin(), FDeletedUsers.end(),
                                [aID](const auto &u) { return u->ID() == aID; });
    if (deleted != FDeletedUsers.end()) {
        FUsers.push_back(std::move(*deleted));
        FDeletedUsers.erase(deleted);
        FUsers.back()->SetDeleted(false);
        FUsers.back()->SetGroupID(group);
    } else {
        FUsers.push_back(std::make_unique<TBaseUser>(aID, group));
    }
    user = FUsers.back().get();
    Changed(QStringLiteral("add %1").arg(aID));
    return user;
}

void TBaseContactList::ExtractContactListEx(QStringList &aList, bool aForServer) const
{
    aList.clear();
    aList << QStringLiteral("DATE=%1").arg(FLastModContacts) << QStringLiteral("VER=%1").arg(FVersion);
    if (!aForServer)
        aList << QStringLiteral("RCV=%1").arg(FLastRcvContacts.load());
    for (const auto &[id, name] : FGroups)
        aList << QStringLiteral("G=%1;%2").arg(id).arg(name);
    for (const auto &u : FUsers)
        aList << QStringLiteral("U=%1;%2").arg(u->ID()).arg(u->GroupID());
    if (!aForServer)
        for (const auto &u : FDeletedUsers)
            aList << QStringLiteral("D=%1").arg(u->ID());
}

bool TBaseContactList::ParseLines(const QStringList &aLines, bool aFromServer)
{
    std::map<Integer, QString> groups{{CONTACT_GROUP_OTHERS, kOthersGroup}};
    std::vector<std::unique_ptr<TBaseUser>> users, deleted;
    Integer version = 0;
    Cardinal mod = 0, rcv = 0;
    for (const QString &line : aLines) {
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0)
            continue;
        const QString key = line.left(eq);
        const QString value = line.mid(eq + 1);
        const int semi = value.indexOf(QLatin1Char(';'));
        bool ok = false;
        if (key == QLatin1String("VER")) {
            version = value.toInt();
        } else if (key == QLatin1String("DATE")) {
            mod = value.toUInt();
        } else if (key == QLatin1String("RCV") && !aFromServer) {
            rcv = value.toUInt();
        } else if (key == QLatin1String("G") && semi > 0) {
            const Integer id = value.left(semi).toInt(&ok);
            if (ok)
                groups[id] = value.mid(semi + 1);
        } else if (key == QLatin1String("U") && semi > 0) {
            const Cardinal id = value.left(semi).toUInt(&ok);
            const Integer group = value.mid(semi + 1).toInt();
            if (ok && id != 0 && id != CurrUserID())
                users.push_back(std::make_unique<TBaseUser>(id, groups.count(group) ? group : CONTACT_GROUP_OTHERS));
        } else if (key == QLatin1String("D") && !aFromServer) {
            const Cardinal id = value.toUInt(&ok);
            if (ok) {
                deleted.push_back(std::make_unique<TBaseUser>(id, 0));
                deleted.back()->SetDeleted(true);
            }
        }
    }
    FGroups = std::move(groups);
    FUsers = std::move(users);
    FDeletedUsers = std::move(deleted);
    FVersion = version;
    if (!aFromServer) {
        FLastModContacts = mod;
        FLastRcvContacts = rcv;
    }
    return true;
}

void TBaseContactList::Rcved(Cardinal aDate, const QString &aContent)
{
    if (aDate < FLastRcvContacts) {
        // The server holds an older list than one already applied here: ours goes again.
        SendToServer();
        return;
    }
    if (aDate < FLastModContacts)
        return;
    // The copy this list already holds (the user's other session pushes what it stored):
    // nothing to apply, nothing to write.
    if (aDate == FLastRcvContacts && !FModifiedSinceRcv)
        return;
    ParseLines(aContent.split(QLatin1Char('\n'), Qt::SkipEmptyParts), true);
    FLastRcvContacts = aDate;
    FLastModContacts = aDate;
    FModifiedSinceRcv = false;
    // The server's list replaces whatever local change had not gone out yet.
    FLocalChangePending = false;
    SaveToFile();
    BeginUpdate();
    ++FChangeCount;
    EndUpdate();
}

void TBaseContactList::RcvedNotMod()
{
    if (FModifiedSinceRcv || FLastModContacts > FLastRcvContacts)
        SendToServer();
}

void TBaseContactList::Sended(Cardinal aDate)
{
    FLastRcvContacts = aDate;
    FLastModContacts = aDate;
    FModifiedSinceRcv = false;
    SaveToFile();
}

bool TBaseContactList::LoadFromFile()
{
    QFile f(FContactsFileName);
    if (FContactsFileName.isEmpty() || !f.open(QIODevice::ReadOnly))
        return false;
    const QString text = QString::fromUtf8(f.readAll());
    ParseLines(text.split(QLatin1Char('\n'), Qt::SkipEmptyParts), false);
    FLoaded = true;
    return true;
}

bool TBaseContactList::SaveToFile() const
{
    if (FContactsFileName.isEmpty())
        return false;
    QStringList lines;
    ExtractContactListEx(lines, false);
    // Written aside and renamed, so that a crash never leaves half a list.
    QSaveFile f(FContactsFileName);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(lines.join(QLatin1Char('\n')).toUtf8());
    f.write("\n");
    return f.commit();
}

void TBaseContactList::Clear()
{
    BeginUpdate();
    FUsers.clear();
    FDeletedUsers.clear();
    FGroups.clear();
    FGroups[CONTACT_GROUP_OTHERS] = kOthersGroup;
    FLastRcvContacts = 0;
    FLastModContacts = 0;
    FVersion = 0;
    FLoaded = false;
    FChangeCount = 0;
    FModifiedSinceRcv = false;
    FLocalChangePending = false;
    --FUpdateCount;
}
