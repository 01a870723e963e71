#include "ZUD/Catalog/UnitCatalogClient.h"

#include "SDK/KYTHandler.h"
#include "SDK/KeyboardLayout.h"
#include "SDK/Log.h"
#include "SDK/UnitDBSystem.h"
#include "ZUD/Catalog/CatalogIDs.h"
#include "ZUD/Catalog/CatalogServices.h"
#include "ZUD/Catalog/ElementsCollector.h"
#include "platform/SysUtils.h"

#include "platform/HeapSettings.h"
#include "platform/Messages.h"
#include "platform/Thread.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <limits>
#include <mutex>

namespace {

// The class tables live in the catalogue's set; with none, nothing is registered.
const QHash<Integer, TClassOfCatalog> &CatalogClassTable()
{
    static const QHash<Integer, TClassOfCatalog> kNone;
    const TCatalogServices *set = TCatalogServices::Current();
    return set ? set->CatalogClasses : kNone;
}

const QHash<Integer, TBaseElementClass> &DefaultElementClassTable()
{
    static const QHash<Integer, TBaseElementClass> kNone;
    const TCatalogServices *set = TCatalogServices::Current();
    return set ? set->DefaultElementClasses : kNone;
}

bool IsUserEl(const TBaseElement *aElement)
{
    if (!aElement)
        return false;
    if (auto *isUser = CatalogHooks().IsUserElement)
        return isUser(aElement);
    return aElement->CatID() == kUsersCatalogID;
}

// "?, ?, ?" for the ids, appended to the parameters.
QString IdMarks(const std::vector<Integer> &aIDs, QVariantList &aParams)
{
    QString marks;
    for (Integer id : aIDs) {
        if (!marks.isEmpty())
            marks += QStringLiteral(", ");
        marks += QLatin1Char('?');
        aParams.append(id);
    }
    return QLatin1Char('(') + marks + QLatin1Char(')');
}

} // namespace

// ---------------------------------------------------------------- class table

void TBaseCatalogClient::RegisterCatalogClass(Integer aID, TClassOfCatalog aClass)
{
    auto &table = TCatalogServices::Required().CatalogClasses;
    if (aClass)
        table.insert(aID, aClass);
    else
        table.remove(aID);
}

void TBaseCatalogClient::RegisterDefaultElementClass(Integer aCatID, TBaseElementClass aClass)
{
    auto &table = TCatalogServices::Required().DefaultElementClasses;
    if (aClass)
        table.insert(aCatID, aClass);
    else
        table.remove(aCatID);
}

TBaseElementClass TBaseCatalogClient::DefaultElementClass(Integer aCatID)
{
    return DefaultElementClassTable().value(aCatID, nullptr);
}

TClassOfCatalog TBaseCatalogClient::GetCatalogClassByID(Integer aID) const
{
    return CatalogClassTable().value(aID, &NewCatalogOf<TBaseCatalog>);
}

// ---------------------------------------------------------------- life

TBaseCatalogClient::TBaseCatalogClient(TComponent *aOwner) : TStoreCatalogClient(aOwner)
{
    FCatalogList.resize(60);
    FFakeCatalog.reset(GetCatalogClassByID(-1)(this, -1));
    CreateDefaultCatalogs();
}

TBaseCatalogClient::~TBaseCatalogClient()
{
    // A load still running stops first; the batches it queued are dropped with its lifetime.
    if (FLoadLifetime)
        FLoadLifetime->Close();
    FLoader.reset();
    // Catalogues go in list order, each with its elements.
    for (auto &c : FCatalogList)
        c.reset();
    FCatalogList.clear();
    FFakeCatalog.reset();
}

void TBaseCatalogClient::CreateDefaultCatalogs()
{
    auto make = [this](Integer aID, Integer aPriority, TBaseElementClass aElementClass) {
        TBaseCatalog *c = EnsureExsistCatalog(aID);
        if (!c)
            return;
        c->SetPriority(aPriority);
        if (aElementClass)
            c->SetElementCalss(aElementClass);
    };
    make(3, 10, DefaultElementClass(3));
    make(1, 5, DefaultElementClass(1));
    make(4, 2, DefaultElementClass(4));
    make(13, -4, &NewElementOf<TFolderElement>);
    make(24, 0, DefaultElementClass(24));
    make(10, 3, DefaultElementClass(10));
}

// ---------------------------------------------------------------- catalogues

TBaseCatalog *TBaseCatalogClient::GetCatalogByID(Integer aCatID) const
{
    if (aCatID == -1)
        return FFakeCatalog.get();
    if (aCatID < 0 || aCatID >= static_cast<Integer>(FCatalogList.size()))
        return nullptr;
    return FCatalogList[static_cast<size_t>(aCatID)].get();
}

TBaseCatalog *TBaseCatalogClient::EnsureExsistCatalog(Integer aID, TClassOfCatalog aClass)
{
    if (aID == 0)
        return nullptr;
    if (TBaseCatalog *c = GetCatalogByID(aID))
        return c;
    // Received references are outside input: an id no element key can hold names nothing.
    if (aID < 1 || aID > kMaxCatalogID)
        return nullptr;
    if (static_cast<Integer>(FCatalogList.size()) <= aID)
        FCatalogList.resize(static_cast<size_t>(aID) + 1);
    const TClassOfCatalog cls = aClass && aClass != &NewCatalogOf<TBaseCatalog> ? aClass : GetCatalogClassByID(aID);
    FCatalogList[static_cast<size_t>(aID)].reset(cls(this, aID));
    return FCatalogList[static_cast<size_t>(aID)].get();
}

// ---------------------------------------------------------------- lookups

TBaseElement *TBaseCatalogClient::GetElementByID(Integer aID, Integer aCatID, TBaseElement *aLastElement) const
{
    try {
        if (aLastElement && aLastElement->ElID() == aID && aLastElement->CatID() == aCatID)
            return aLastElement;
        TBaseCatalog *c = GetCatalogByID(aCatID);
        return c ? c->GetElementByID(aID) : nullptr;
    } catch (...) {
        return nullptr;
    }
}

TBaseElement *TBaseCatalogClient::EnsureElementByIDAndCatID(Integer aID, Integer aCatID, const QString &aDefName)
{
    try {
        TBaseCatalog *c = EnsureExsistCatalog(aCatID);
        return c ? c->EnsureElementByID(aID, aDefName, esIsUnknown) : nullptr;
    } catch (...) {
        return nullptr;
    }
}

TBaseElement *TBaseCatalogClient::ExtractElementFromStr(const QString &aStr, bool aEnsureExist)
{
    try {
        const qsizetype colon = aStr.indexOf(QLatin1Char(':'));
        if (colon < 1)
            return nullptr;
        bool ok = false;
        const int catID = QStringView(aStr).left(colon).toInt(&ok);
        if (!ok)
            return nullptr;
        TBaseCatalog *c = GetCatalogByID(catID);
        if (!c && aEnsureExist)
            c = EnsureExsistCatalog(catID);
        if (!c)
            return nullptr;
        int elID = QStringView(aStr).mid(colon + 1).toInt(&ok);
        if (!ok)
            elID = 0;
        TBaseElement *el = c->GetElementByID(elID);
        if (!el && aEnsureExist && elID != 0)
            el = c->EnsureElementByID(elID, QString(), esIsUnknown);
        return el;
    } catch (...) {
        return nullptr;
    }
}

void TBaseCatalogClient::ExtractElementsFromStr(const QString &aStr, TElementPtrList &aList)
{
    qsizetype start = -1;
    const qsizetype len = aStr.size();
    for (qsizetype i = 0; i <= len; ++i) {
        const bool tokenChar = i < len && ((aStr[i] >= QLatin1Char('0') && aStr[i] <= QLatin1Char('9')) || aStr[i] == QLatin1Char('-') ||
                                           aStr[i] == QLatin1Char(':'));
        if (tokenChar) {
            if (start < 0)
                start = i;
            continue;
        }
        if (start >= 0) {
            if (TBaseElement *el = ExtractElementFromStr(aStr.mid(start, i - start), false); el && !aList.contains(el))
                aList.append(el);
            start = -1;
        }
    }
}

void TBaseCatalogClient::ensureElementsFromStr(const QString &aStr, TElementPtrList &aList, Integer aDefCatalogID)
{
    const int len = static_cast<int>(aStr.size());
    int pos = 1;
    bool haveLast = false;
    Integer lastCatID = 0;
    TBaseCatalog *lastCat = nullptr;
    while (pos <= len) {
        Integer first = 0;
        const QChar after = ReadIntToken(aStr, pos, first, 0);
        Integer catID = aDefCatalogID, elID = first;
        if (after == QLatin1Char(':')) {
            catID = first;
            ReadIntToken(aStr, pos, elID, 0);
        }
        if (catID == 0 || elID == 0)
            continue;
        if (!haveLast || catID != lastCatID) {
            lastCat = GetCatalogByID(catID);
            lastCatID = catID;
            haveLast = true;
        }
        if (!lastCat)
            continue;
        try {
            TBaseElement *el = lastCat->EnsureElementByID(elID, QString(), esIsUnknown);
            if (el && !aList.contains(el))
                aList.append(el);
        } catch (...) {
            LogException(QStringLiteral("TBaseCatalogClient.ensureElementsFromStr"), std::current_exception());
        }
    }
}

void TBaseCatalogClient::FillElements(TElementPtrList &aList, const std::vector<Integer> &aCatIDs)
{
    TElementsCollector run(*this, aCatIDs, aList);
    run.Continue(nullptr);
    aList = run.Take();
}

void TBaseCatalogClient::ADOSearchElements(TElementPtrList &aList, const std::vector<Integer> &aCatIDs, const QString &aSearchStr)
{
    if (aSearchStr.isEmpty() || aCatIDs.empty())
        return;
    const QString search = aSearchStr.toLower();
    bool isNumber = false;
    const qlonglong asNumber = search.toLongLong(&isNumber);
    const bool numeric = isNumber && asNumber >= 0;
    static const QString editMarker = QStringLiteral("<edit ");
    if (TADOSimpleBridge::GetIsOpened(DBBridge())) {
        try {
            QVariantList params;
            const QString sql = QStringLiteral("SELECT EL_CAT_ID, EL_ID, EL_CONTENT, EL_NAME FROM ELEMENTS WHERE EL_STATE=0") +
                                CatalogIDsCondition(aCatIDs, params);
            TBridgeSelect q(DBBridge());
            q.Execute(sql, params);
            for (; !q.Eof() && aList.size() <= 100; q.MoveNext()) {
                const Integer catID = q.GetIntField(0), elID = q.GetIntField(1);
                const QString content = q.GetStrField(2);
                bool match = q.GetStrField(3).toLower().contains(search);
                if (!match) {
                    QString searched = content;
                    const qsizetype at = content.indexOf(editMarker);
                    if (at >= 0) {
                        const qsizetype after = at + editMarker.size();
                        searched = after < content.size() ? content.mid(after) : content.left(at);
                    }
                    match = searched.toLower().contains(search);
                }
                if (!match && numeric)
                    match = QString::number(elID).contains(search);
                if (!match)
                    continue;
                TBaseElement *el = GetElementByID(elID, catID);
                if (el && el->Visible())
                    aList.append(el);
            }
        } catch (...) {
            LogException(QStringLiteral("TBaseCatalogClient.ADOSearchElements"), std::current_exception());
        }
    }
    if (isCurrentUserAssigned() && TADOSimpleBridge::GetIsOpened(FUserBridge)) {
        try {
            QVariantList params;
            QString cond = CatalogIDsCondition(aCatIDs, params);
            cond.replace(QStringLiteral("EL_CAT_ID"), QStringLiteral("CM_CATID"));
            params.append(SQLLikeEscape(aSearchStr, true));
            TBridgeSelect q(FUserBridge);
            q.Execute(QStringLiteral("SELECT CM_ELID, CM_CATID FROM COMMENTS WHERE CM_SER_ID=0 AND CM_NUM_ID=0 AND CM_SYSID=0") + cond +
                          QStringLiteral(" AND CM_CONTENT LIKE ?") + QLatin1String(SQL_LIKE_ESCAPE_CLAUSE),
                      params);
            for (; !q.Eof(); q.MoveNext()) {
                TBaseElement *el = GetElementByID(q.GetIntField(0), q.GetIntField(1));
                if (el && !aList.contains(el))
                    aList.append(el);
            }
        } catch (...) {
            // Comments only widen the search.
        }
    }
    for (Integer id : aCatIDs) {
        if (TBaseCatalog *c = GetCatalogByID(id)) {
            try {
                c->SearchElements(aList, search);
            } catch (...) {
                LogException(QStringLiteral("TBaseCatalogClient.ADOSearchElements"), std::current_exception());
            }
        }
    }
}

void TBaseCatalogClient::SearchElementsByName(TElementPtrList &aList, const std::vector<Integer> &aCatIDs, const QString &aSearchStr,
                                              bool aPrefixOnly, int aMaxCount)
{
    if (aSearchStr.trimmed().isEmpty())
        return;
    // One matcher for the keystroke, against the names as shown: every element costs a
    // comparison and nothing else.
    const TSearchMatcher matcher(aSearchStr, aPrefixOnly);
    for (Integer id : aCatIDs) {
        TBaseCatalog *c = GetCatalogByID(id);
        if (!c)
            continue;
        const int count = c->CountElements();
        for (int i = 0; i < count; ++i) {
            if (aList.size() >= aMaxCount)
                return;
            TBaseElement *e = c->ElementAt(i);
            if (matcher.Matches(e->ElName()) && e->Visible())
                aList.append(e);
        }
    }
}

void TBaseCatalogClient::ExtractMinimumElementsFromGroup(Integer aMinCatID, const TElementPtrList &aGroupList, TElementPtrList &aResults,
                                                         bool aClearResultListBeforeExtract)
{
    if (aClearResultListBeforeExtract)
        aResults.clear();
    QSet<TBaseElement *> inResults(aResults.begin(), aResults.end());
    QSet<TBaseElement *> expanded;
    auto addOnce = [&](TBaseElement *e) {
        if (!inResults.contains(e)) {
            inResults.insert(e);
            aResults.append(e);
        }
    };
    // Depth first without recursion: deep or cyclic trees stay cheap.
    auto expand = [&](TBaseElement *aRoot) {
        std::vector<TBaseElement *> stack{aRoot};
        while (!stack.empty()) {
            TBaseElement *e = stack.back();
            stack.pop_back();
            if (e->CatID() == aMinCatID)
                addOnce(e);
            if (expanded.contains(e))
                continue;
            expanded.insert(e);
            if (!e->Childs())
                continue;
            const TElementPtrList &children = *e->Childs();
            for (qsizetype i = children.size() - 1; i >= 0; --i)
                if (!inResults.contains(children[i]))
                    stack.push_back(children[i]);
        }
    };
    for (TBaseElement *item : aGroupList) {
        if (!item)
            continue;
        if (item->CountChilds() == 0)
            addOnce(item);
        else
            expand(item);
    }
}

void TBaseCatalogClient::ExtractMinimumElements(Integer aMinCatID, TElementPtrList &aResults)
{
    const TElementPtrList group = aResults;
    ExtractMinimumElementsFromGroup(aMinCatID, group, aResults, true);
    aResults.removeIf([aMinCatID](TBaseElement *e) { return !e || e->CatID() != aMinCatID || e->IsDeleted(); });
}

// ---------------------------------------------------------------- loading

namespace {

// The bridge a load reads from; none raises as a cursor on no bridge does.
TADOSimpleBridge &RequireBridge(TADOSimpleBridge *aBridge)
{
    if (!aBridge)
        throw EDatabaseError(QStringLiteral("Connection closed"));
    return *aBridge;
}

} // namespace

bool TBaseCatalogClient::AddLoadedElement(TBaseCatalog *&aCatalog, Integer aCatID, Integer aElID, const QString &aName,
                                          const QString &aContent, Integer aState)
{
    try {
        if (!aCatalog || aCatalog->ID() != aCatID)
            aCatalog = EnsureExsistCatalog(aCatID);
        if (!aCatalog)
            throw Exception(QStringLiteral("no catalogue"));
        TBaseElement *el = aCatalog->AddElement(aElID, aName, aContent, 0);
        el->SetState(aState);
        return true;
    } catch (...) {
        DoLogMsg(Format(QStringLiteral("Не удалось добавить элемент id=%d"), {aElID}));
        return false;
    }
}

namespace {

// The rows of a direct load, read by a worker on a connection of its own while the loading
// thread builds the elements of the rows read before: the engine's stepping and the
// building overlap instead of taking turns. At most kMaxQueued batches wait at a time, so
// the rows held stay bounded whatever the size of the catalogue.
class TLoadRowPipe
{
public:
    static constexpr size_t kMaxQueued = 4;

    // Worker: queues a batch once there is room; false when the loading side stopped.
    bool Push(std::unique_ptr<TCatalogLoadBatch> aBatch)
    {
        std::unique_lock<std::mutex> lock(FLock);
        FRoom.wait(lock, [this] { return FQueue.size() < kMaxQueued || FStopped; });
        if (FStopped)
            return false;
        FQueue.push_back(std::move(aBatch));
        FReady.notify_one();
        return true;
    }
    // Worker: no more batches; aError when the read failed (aOpened: after the connection
    // was open).
    void Finish(std::exception_ptr aError, bool aOpened)
    {
        std::lock_guard<std::mutex> lock(FLock);
        FDone = true;
        FError = std::move(aError);
        FOpened = aOpened;
        FReady.notify_one();
    }
    // Loading side: the next batch, nullptr once the worker finished.
    std::unique_ptr<TCatalogLoadBatch> Pop()
    {
        std::unique_lock<std::mutex> lock(FLock);
        FReady.wait(lock, [this] { return !FQueue.empty() || FDone; });
        if (FQueue.empty())
            return nullptr;
        std::unique_ptr<TCatalogLoadBatch> batch = std::move(FQueue.front());
        FQueue.pop_front();
        FRoom.notify_one();
        return batch;
    }
    // Loading side: takes no more batches (a failure while building); the worker ends.
    void Stop()
    {
        std::lock_guard<std::mutex> lock(FLock);
        FStopped = true;
        FRoom.notify_all();
    }
    std::exception_ptr Error() const
    {
        std::lock_guard<std::mutex> lock(FLock);
        return FError;
    }
    bool Opened() const
    {
        std::lock_guard<std::mutex> lock(FLock);
        return FOpened;
    }

private:
    mutable std::mutex FLock;
    std::condition_variable FRoom, FReady;
    std::deque<std::unique_ptr<TCatalogLoadBatch>> FQueue;
    bool FStopped = false, FDone = false, FOpened = false;
    std::exception_ptr FError;
};

// Runs the load's two statements (the elements, then the links) on its own read-only
// connection to the file and hands the rows over through the pipe, read as the bridge's
// rows read them. It never calls the loading thread, which only waits for batches.
class TCatalogReadThread : public TThread
{
public:
    TCatalogReadThread(TLifetime &aWaiter, TLoadRowPipe &aPipe, QString aFile, QString aElementSQL, QVariantList aElementParams,
                       QString aLinkSQL, QVariantList aLinkParams)
        : TThread(aWaiter), FPipe(aPipe), FFile(std::move(aFile)), FElementSQL(std::move(aElementSQL)), FElementParams(std::move(aElementParams)),
          FLinkSQL(std::move(aLinkSQL)), FLinkParams(std::move(aLinkParams))
    {
        NameForDebugging = QStringLiteral("catalogue read");
    }
    ~TCatalogReadThread() override
    {
        Terminate();
        FPipe.Stop();
        WaitFor();
    }

protected:
    void Execute() override
    {
        bool opened = false;
        try {
            TSQLiteConnection connection;
            connection.Open(FFile, TSQLiteConnection::omRead);
            opened = true;
            NewBatch(0);
            bool go = true;
            if (!FElementSQL.isEmpty())
                connection.ReadRows(FElementSQL, FElementParams, [&](const TSQLiteRow &aStepped) {
                    const TBridgeRow row(aStepped);
                    TCatalogLoadBatch::TRow &r = FBatch->Rows.emplace_back();
                    r.CatID = row.GetIntField(0);
                    r.ElID = row.GetIntField(1);
                    r.NameAt = FBatch->Text.size();
                    FBatch->Text.append(row.GetStrView(2, FScratch));
                    r.NameSize = FBatch->Text.size() - r.NameAt;
                    r.ContentAt = FBatch->Text.size();
                    FBatch->Text.append(row.GetStrView(4, FScratch));
                    r.ContentSize = FBatch->Text.size() - r.ContentAt;
                    r.State = row.GetIntField(5);
                    return go = HandIfFull();
                });
            if (go && !FLinkSQL.isEmpty())
                connection.ReadRows(FLinkSQL, FLinkParams, [&](const TSQLiteRow &aStepped) {
                    const TBridgeRow row(aStepped);
                    TCatalogLoadBatch::TRow &r = FBatch->Rows.emplace_back();
                    r.IsLink = true;
                    r.CatID = row.GetIntField(0);
                    r.ElID = row.GetIntField(1);
                    r.CatID2 = row.GetIntField(2);
                    r.ElID2 = row.GetIntField(3);
                    r.State = row.GetIntField(4);
                    return go = HandIfFull();
                });
            if (go && !FBatch->Rows.empty())
                FPipe.Push(std::move(FBatch));
            FPipe.Finish(nullptr, true);
        } catch (...) {
            FPipe.Finish(std::current_exception(), opened);
        }
    }

private:
    void NewBatch(qsizetype aTextSize)
    {
        FBatch = std::make_unique<TCatalogLoadBatch>();
        FBatch->Rows.reserve(TBaseCatalogClient::kLoadBatchRows);
        // The next batch is most likely like the last: room for its texts at once.
        if (aTextSize > 0)
            FBatch->Text.reserve(aTextSize + aTextSize / 8);
    }
    bool HandIfFull()
    {
        if (static_cast<int>(FBatch->Rows.size()) < TBaseCatalogClient::kLoadBatchRows)
            return true;
        const qsizetype textSize = FBatch->Text.size();
        if (Terminated() || !FPipe.Push(std::move(FBatch)))
            return false;
        NewBatch(textSize);
        return true;
    }

    TLoadRowPipe &FPipe;
    const QString FFile, FElementSQL;
    const QVariantList FElementParams;
    const QString FLinkSQL;
    const QVariantList FLinkParams;
    std::unique_ptr<TCatalogLoadBatch> FBatch;
    QString FScratch; // a stored value that is no text, as text
};

// aText into aTo, reusing aTo's block when it is its own and large enough: one buffer for
// the contents of a whole load instead of a block per row. A copy someone kept of the last
// text keeps its own (the write detaches).
void AssignText(QString &aTo, QStringView aText)
{
    if (aText.isEmpty()) {
        aTo.resize(0);
        return;
    }
    aTo.resize(aText.size());
    std::copy(aText.begin(), aText.end(), aTo.data());
}

} // namespace

void TBaseCatalogClient::LoadFromCatalog(const std::vector<Integer> &aParents, const std::vector<Integer> &aElements,
                                         const std::vector<Integer> &aChilds)
{
    // A background load still running ends first: its rows are older than these.
    WaitForLoad();
    QElapsedTimer timer;
    timer.start();
    for (const auto *ids : {&aParents, &aElements, &aChilds})
        for (Integer id : *ids)
            EnsureExsistCatalog(id);
    BeginUpdate();
    int added = 0;
    std::exception_ptr failure;
    try {
        QString elementSQL, linkSQL;
        QVariantList elementParams, linkParams;
        if (!aElements.empty())
            elementSQL = QStringLiteral("SELECT EL_CAT_ID, EL_ID, EL_NAME, EL_DATE, EL_CONTENT, EL_STATE FROM ELEMENTS WHERE EL_CAT_ID IN ") +
                         IdMarks(aElements, elementParams);
        if (!aParents.empty() && !aChilds.empty()) {
            const QString parents = IdMarks(aParents, linkParams);
            const QString children = IdMarks(aChilds, linkParams);
            linkSQL = QStringLiteral("SELECT LINK_CAT_ID_1, LINK_EL_ID_1, LINK_CAT_ID_2, LINK_EL_ID_2, LINK_TAG FROM LINKS WHERE LINK_CAT_ID_1 IN ") +
                      parents + QStringLiteral(" AND LINK_CAT_ID_2 IN ") + children;
        }
        TADOSimpleBridge &bridge = RequireBridge(DBBridge());
        bool read = false;
        // A batch of this thread holds writes only the bridge's connection sees: then the
        // rows are read there, as they are when the worker cannot open the file.
        if ((!elementSQL.isEmpty() || !linkSQL.isEmpty()) && bridge.GetIsOpened() && !bridge.InBatchOfCallingThread()) {
            TLoadRowPipe pipe;
            TLifetime readerLifetime;
            {
                TCatalogReadThread reader(readerLifetime, pipe, bridge.DBFileName(), elementSQL, elementParams, linkSQL, linkParams);
                reader.Start();
                TBaseCatalog *c = nullptr;
                TBaseElement *lastParent = nullptr;
                QString content;
                // The wait for a batch runs no queued calls: the reader hands nothing to this
                // thread and waits for nothing but this loop (a reader of the journalled file
                // is not held up by another connection's writes).
                while (std::unique_ptr<TCatalogLoadBatch> batch = pipe.Pop()) {
                    const QStringView text(batch->Text);
                    for (const TCatalogLoadBatch::TRow &row : batch->Rows) {
                        if (row.IsLink) {
                            AddLoadedLink(row.ElID2, row.CatID2, row.State == 1, row.CatID, row.ElID, lastParent);
                            continue;
                        }
                        AssignText(content, text.sliced(row.ContentAt, row.ContentSize));
                        if (AddLoadedElement(c, row.CatID, row.ElID, text.sliced(row.NameAt, row.NameSize).toString(), content, row.State))
                            ++added;
                    }
                }
            }
            read = pipe.Opened();
            if (read && pipe.Error())
                std::rethrow_exception(pipe.Error());
        }
        if (!read) {
            if (!elementSQL.isEmpty()) {
                // Rows are taken as the statement steps: a whole result of this size held in
                // memory first cost as much as building the elements.
                TBaseCatalog *c = nullptr;
                bridge.ForEachRow(elementSQL, elementParams, [&](const TBridgeRow &aRow) {
                    if (AddLoadedElement(c, aRow.GetIntField(0), aRow.GetIntField(1), aRow.GetStrField(2), aRow.GetStrField(4), aRow.GetIntField(5)))
                        ++added;
                    return true;
                });
            }
            if (!linkSQL.isEmpty())
                bridge.ForEachRow(linkSQL, linkParams, [this](const TBridgeRow &aRow) {
                    AddLink(aRow.GetIntField(3), aRow.GetIntField(2), aRow.GetIntField(4) == 1, aRow.GetIntField(0), aRow.GetIntField(1));
                    return true;
                });
        }
    } catch (...) {
        failure = std::current_exception();
    }
    EndUpdate();
    ReleaseSpareRoom();
    DoLogMsg(Format(QStringLiteral("Кэширование каталога %.3f сек, addElCount=%d"), {timer.elapsed() / 1000.0, added}));
    if (failure)
        std::rethrow_exception(failure);
}

// ---------------------------------------------------------------- loading in the background

// Reads the stored rows of a load in pages (each page one short statement) on a read-only
// connection of its own to the file, and hands them to the main thread in batches. Read
// through the bridge, the pages would hold its connection lock one after the other, the
// links read ahead back to back: a write or read of the main thread meanwhile waited for
// the lock for as long as the reader kept winning it (a quarter of a second at a million
// people). The bridge is read only when the file cannot be opened beside it. At most
// kMaxBatchesQueued batches wait there at a time: the rows held in memory stay bounded
// whatever the size of the catalogue. While the queue is full of elements the main thread
// has still to build, the reader does not sit idle: it reads the links ahead (at most
// kMaxLinksAhead of them, a few numbers each), and hands them over after the last element
// as it would have read them then. The main thread then no longer waits for the links to be
// read once its elements are built.
class TCatalogLoadThread : public TThread
{
public:
    static constexpr int kMaxBatchesQueued = 4;
    static constexpr size_t kMaxLinksAhead = 1000000;

    TCatalogLoadThread(TBaseCatalogClient *aClient, TADOSimpleBridge *aBridge, TLifetime &aContext, std::vector<Integer> aParents,
                       std::vector<Integer> aElements, std::vector<Integer> aChilds)
        : TThread(aContext), FClient(aClient), FBridge(aBridge), FFile(aBridge->DBFileName()), FContext(aContext.Ref()),
          FParents(std::move(aParents)), FElements(std::move(aElements)), FChilds(std::move(aChilds))
    {
        NameForDebugging = QStringLiteral("catalogue load");
        std::sort(FParents.begin(), FParents.end());
        std::sort(FElements.begin(), FElements.end());
        std::sort(FChilds.begin(), FChilds.end());
        FLinksRead = FChilds.empty() || FParents.empty();
    }
    ~TCatalogLoadThread() override
    {
        Terminate();
        WaitFor();
    }

    // How many links were read ahead so far (any thread).
    qint64 LinksReadAhead() const { return FLinksAheadRead.load(); }

    // Main thread: a batch was taken.
    void BatchTaken()
    {
        {
            std::lock_guard<std::mutex> lock(FLock);
            --FQueued;
        }
        FRoom.notify_all();
    }

protected:
    void Execute() override
    {
        QString error;
        try {
            OpenOwnConnection();
            FReadingElements = true;
            ReadElements();
            FReadingElements = false;
            HandLinksReadAhead();
            ReadLinks();
            Hand(); // the rest
        } catch (...) {
            error = ExceptionMessage(std::current_exception());
        }
        FConnection.reset();
        if (Terminated())
            return;
        TBaseCatalogClient *client = FClient;
        RunOnMain(FContext, [client, error] { client->FinishLoad(error); });
    }
    void TerminatedSet() override { FRoom.notify_all(); }

private:
    // A link as read ahead: only its numbers.
    struct TLinkRow
    {
        Integer CatID, ElID, CatID2, ElID2, Tag;
    };

    // The reader's own connection to the file; none (the pages are read through the bridge)
    // when the file cannot be opened beside the bridge's.
    void OpenOwnConnection()
    {
        if (FFile.isEmpty())
            return;
        try {
            auto connection = std::make_unique<TSQLiteConnection>();
            connection->Open(FFile, TSQLiteConnection::omRead);
            FConnection = std::move(connection);
        } catch (...) {
            // Read through the bridge instead, sharing its lock with the main thread.
            LogException(QStringLiteral("TCatalogLoadThread.OpenOwnConnection"), std::current_exception());
        }
    }

    // Hands each row of the statement to aTake, on the reader's own connection when it has one.
    template <class TTake>
    void ReadRows(const QString &aSQL, const QVariantList &aParams, TTake &&aTake)
    {
        if (FConnection) {
            FConnection->ReadRows(aSQL, aParams, [&](const TSQLiteRow &aStepped) {
                aTake(TBridgeRow(aStepped));
                return true;
            });
            return;
        }
        FBridge->ForEachRow(aSQL, aParams, [&](const TBridgeRow &aRow) {
            aTake(aRow);
            return true;
        });
    }

    // Elements catalogue by catalogue in id order, a page after the last id read.
    void ReadElements()
    {
        for (Integer catID : FElements) {
            qint64 after = std::numeric_limits<qint64>::min();
            CountElements(catID);
            for (;;) {
                if (Terminated())
                    return;
                const bool full = ReadPage(
                    QStringLiteral("SELECT EL_ID, EL_NAME, EL_CONTENT, EL_STATE FROM ELEMENTS WHERE EL_CAT_ID = ? AND EL_ID > ? ORDER BY EL_ID LIMIT ?"),
                    {catID, after, TBaseCatalogClient::kLoadBatchRows}, [&](const TBridgeRow &aRow) {
                        TCatalogLoadBatch::TRow &row = FBatch.Rows.emplace_back();
                        row.CatID = catID;
                        row.ElID = aRow.GetIntField(0);
                        row.NameAt = FBatch.Text.size();
                        FBatch.Text.append(aRow.GetStrView(1, FScratch));
                        row.NameSize = FBatch.Text.size() - row.NameAt;
                        row.ContentAt = FBatch.Text.size();
                        FBatch.Text.append(aRow.GetStrView(2, FScratch));
                        row.ContentSize = FBatch.Text.size() - row.ContentAt;
                        row.State = aRow.GetIntField(3);
                        after = row.ElID;
                    });
                if (!full)
                    break;
            }
        }
    }

    // How many elements the catalogue has stored, told with the next rows (a catalogue of a
    // batch or less grows its lists cheaply on its own).
    void CountElements(Integer aCatID)
    {
        int count = 0;
        ReadRows(QStringLiteral("SELECT COUNT(*) FROM ELEMENTS WHERE EL_CAT_ID = ?"), {aCatID},
                 [&count](const TBridgeRow &aRow) { count = aRow.GetIntField(0); });
        if (count > TBaseCatalogClient::kLoadBatchRows)
            FBatch.Room.emplace_back(aCatID, count);
    }

    // Links parent catalogue by parent catalogue, in key order, a page after the last key;
    // from where the reading ahead stopped.
    void ReadLinks()
    {
        while (!FLinksRead && !Terminated()) {
            ReadLinkPage([this](const TLinkRow &aLink) { AddLinkRow(aLink); });
            // Handed between pages: a wait for room never holds the bridge.
            if (static_cast<int>(FBatch.Rows.size()) >= TBaseCatalogClient::kLoadBatchRows)
                Hand();
        }
    }

    void AddLinkRow(const TLinkRow &aLink)
    {
        TCatalogLoadBatch::TRow &row = FBatch.Rows.emplace_back();
        row.IsLink = true;
        row.CatID = aLink.CatID;
        row.ElID = aLink.ElID;
        row.CatID2 = aLink.CatID2;
        row.ElID2 = aLink.ElID2;
        row.State = aLink.Tag;
    }

    // The next page of at most kLoadBatchRows links, each given to aTake in key order; the
    // place is kept for the next page, FLinksRead set after the last.
    template <class TTake>
    void ReadLinkPage(TTake &&aTake)
    {
        if (FLinkParent >= FParents.size()) {
            FLinksRead = true;
            return;
        }
        if (FLinkSQL.isEmpty()) {
            QString childMarks;
            for (size_t i = 0; i < FChilds.size(); ++i)
                childMarks += i == 0 ? QStringLiteral("?") : QStringLiteral(", ?");
            FLinkSQL = QStringLiteral("SELECT LINK_EL_ID_1, LINK_CAT_ID_2, LINK_EL_ID_2, LINK_TAG FROM LINKS WHERE LINK_CAT_ID_1 = ? "
                                      "AND LINK_CAT_ID_2 IN (") +
                       childMarks +
                       QStringLiteral(") AND (LINK_EL_ID_1, LINK_CAT_ID_2, LINK_EL_ID_2) > (?, ?, ?) "
                                      "ORDER BY LINK_EL_ID_1, LINK_CAT_ID_2, LINK_EL_ID_2 LIMIT ?");
        }
        const Integer parentCat = FParents[FLinkParent];
        QVariantList params{parentCat};
        for (Integer c : FChilds)
            params.append(c);
        params << FLinkEl1 << FLinkCat2 << FLinkEl2 << TBaseCatalogClient::kLoadBatchRows;
        int rows = 0;
        ReadRows(FLinkSQL, params, [&](const TBridgeRow &aRow) {
            const TLinkRow link{parentCat, aRow.GetIntField(0), aRow.GetIntField(1), aRow.GetIntField(2), aRow.GetIntField(3)};
            FLinkEl1 = link.ElID;
            FLinkCat2 = link.CatID2;
            FLinkEl2 = link.ElID2;
            ++rows;
            aTake(link);
        });
        if (rows < TBaseCatalogClient::kLoadBatchRows) {
            // This parent catalogue is done: the next one from its start.
            ++FLinkParent;
            FLinkEl1 = std::numeric_limits<qint64>::min();
            FLinkCat2 = FLinkEl2 = 0;
            FLinksRead = FLinkParent >= FParents.size();
        }
    }

    // The links read ahead, handed over in their order once the elements are all queued.
    void HandLinksReadAhead()
    {
        for (const TLinkRow &link : FLinksAhead) {
            if (Terminated())
                return;
            AddLinkRow(link);
            if (static_cast<int>(FBatch.Rows.size()) >= TBaseCatalogClient::kLoadBatchRows)
                Hand();
        }
        FLinksAhead.clear();
        FLinksAhead.shrink_to_fit();
    }

    // Reads one page of at most kLoadBatchRows rows into the batch (aTake adds a row), and
    // hands the batch over once it is full; true when the page was full (more may follow).
    template <class TTake>
    bool ReadPage(const QString &aSQL, const QVariantList &aParams, TTake &&aTake)
    {
        int rows = 0;
        ReadRows(aSQL, aParams, [&](const TBridgeRow &aRow) {
            aTake(aRow);
            ++rows;
        });
        if (static_cast<int>(FBatch.Rows.size()) >= TBaseCatalogClient::kLoadBatchRows)
            Hand();
        return rows >= TBaseCatalogClient::kLoadBatchRows;
    }

    // Whether a page of links is read ahead now: the elements are being read, the queue is
    // full, and links are left within the bound.
    bool ReadsAhead() const
    {
        return FReadingElements && !FLinksRead && FLinksAhead.size() < kMaxLinksAhead && !Terminated();
    }

    // Queues the rows gathered so far for the main thread, once there is room (reading
    // links ahead meanwhile).
    void Hand()
    {
        if (FBatch.Rows.empty())
            return;
        {
            std::unique_lock<std::mutex> lock(FLock);
            while (FQueued >= kMaxBatchesQueued && !Terminated()) {
                if (!ReadsAhead()) {
                    FRoom.wait(lock, [this] { return FQueued < kMaxBatchesQueued || Terminated(); });
                    break;
                }
                lock.unlock();
                ReadLinkPage([this](const TLinkRow &aLink) { FLinksAhead.push_back(aLink); });
                FLinksAheadRead.store(static_cast<qint64>(FLinksAhead.size()));
                lock.lock();
            }
            if (Terminated())
                return;
            ++FQueued;
        }
        const qsizetype textSize = FBatch.Text.size();
        auto batch = std::make_shared<TCatalogLoadBatch>(std::move(FBatch));
        // The next batch is most likely like this one: room for it at once, instead of a
        // buffer that doubles its way up.
        FBatch = TCatalogLoadBatch();
        FBatch.Rows.reserve(TBaseCatalogClient::kLoadBatchRows);
        FBatch.Text.reserve(textSize + textSize / 8);
        TBaseCatalogClient *client = FClient;
        RunOnMain(FContext, [client, batch] { client->TakeLoadBatch(batch); });
    }

    TBaseCatalogClient *FClient;
    TADOSimpleBridge *FBridge;
    const QString FFile;
    std::unique_ptr<TSQLiteConnection> FConnection;
    TLifetime::TRef FContext;
    std::vector<Integer> FParents, FElements, FChilds;
    TCatalogLoadBatch FBatch;
    QString FScratch; // a stored value that is no text, as text
    std::mutex FLock;
    std::condition_variable FRoom;
    int FQueued = 0;
    // Where the links' reading stands (the reader's own): the parent catalogue and the key
    // after which the next page starts.
    size_t FLinkParent = 0;
    qint64 FLinkEl1 = std::numeric_limits<qint64>::min(), FLinkCat2 = 0, FLinkEl2 = 0;
    bool FLinksRead = false, FReadingElements = false;
    QString FLinkSQL;
    std::vector<TLinkRow> FLinksAhead;
    std::atomic<qint64> FLinksAheadRead{0};
};

qint64 TBaseCatalogClient::LoadLinksReadAhead() const
{
    return FLoader ? FLoader->LinksReadAhead() : 0;
}

void TBaseCatalogClient::StartLoadFromCatalog(const std::vector<Integer> &aParents, const std::vector<Integer> &aElements,
                                              const std::vector<Integer> &aChilds, const TEvent<> &aDone)
{
    WaitForLoad();
    for (const auto *ids : {&aParents, &aElements, &aChilds})
        for (Integer id : *ids)
            EnsureExsistCatalog(id);
    std::vector<Integer> elements, parents, children;
    for (Integer id : aElements)
        if (id >= 1 && id <= kMaxCatalogID && std::find(elements.begin(), elements.end(), id) == elements.end())
            elements.push_back(id);
    if (!aChilds.empty())
        for (Integer id : aParents)
            if (id >= 1 && id <= kMaxCatalogID && std::find(parents.begin(), parents.end(), id) == parents.end())
                parents.push_back(id);
    if (!parents.empty())
        for (Integer id : aChilds)
            if (id >= 1 && id <= kMaxCatalogID && std::find(children.begin(), children.end(), id) == children.end())
                children.push_back(id);
    FLoading = true;
    FLoadAdded = 0;
    FLoadStartedMs = QDateTime::currentMSecsSinceEpoch();
    FLoadDone = aDone;
    FTouchedDuringLoad.clear();
    FLinksDeletedDuringLoad.clear();
    FLoadQueue.clear();
    FLoadQueueRow = 0;
    if (FLoadTurn)
        FLoadTurn->Cancel();
    FLoadReadDone = false;
    FLoadError.clear();
    BeginUpdate();
    TADOSimpleBridge *bridge = DBBridge();
    if (!bridge) {
        FinishLoad(QStringLiteral("Connection closed"));
        return;
    }
    FLoadLifetime = std::make_unique<TLifetime>();
    FLoader = std::make_unique<TCatalogLoadThread>(this, bridge, *FLoadLifetime, std::move(parents), std::move(elements), std::move(children));
    FLoader->Start();
}

void TBaseCatalogClient::TakeLoadBatch(std::shared_ptr<const TCatalogLoadBatch> aBatch)
{
    if (!FLoading)
        return;
    FLoadQueue.push_back(std::move(aBatch));
    // Built by turns of their own, one slice a turn: batches handed over together do not
    // add up to one long stretch of the main thread.
    QueueLoadTurn();
}

void TBaseCatalogClient::QueueLoadTurn()
{
    if (!FLoadLifetime)
        return;
    // A turn of the loop's own, not a queued call: turns queued one after the other as calls
    // would run several in one pass of the loop, the user's input waiting behind them.
    if (!FLoadTurn)
        FLoadTurn = std::make_unique<TLoopTurn>([this] { BuildLoadedRows(kLoadSliceMs); });
    FLoadTurn->Queue();
}

void TBaseCatalogClient::BuildLoadedRows(int aBudgetMs)
{
    QElapsedTimer clock;
    clock.start();
    TBaseCatalog *c = nullptr;
    // One buffer for the contents of the turn, as the direct load keeps: an element keeps
    // its content in a form of its own, so a block per row would only be made and freed.
    QString content;
    // Stored links come parent by parent: the last parent found is most likely the next one.
    TBaseElement *lastParent = nullptr;
    int sinceCheck = 0;
    while (FLoading && !FLoadQueue.empty()) {
        if (aBudgetMs >= 0 && ++sinceCheck >= 32) {
            sinceCheck = 0;
            if (clock.elapsed() >= aBudgetMs)
                break;
        }
        const TCatalogLoadBatch &batch = *FLoadQueue.front();
        if (FLoadQueueRow >= batch.Rows.size()) {
            FLoadQueue.pop_front();
            FLoadQueueRow = 0;
            // Room for the worker's next batch only now: the rows held stay bounded.
            if (FLoader)
                FLoader->BatchTaken();
            continue;
        }
        if (FLoadQueueRow == 0 && !batch.Room.empty())
            ReserveLoadRoom(batch.Room);
        const TCatalogLoadBatch::TRow &row = batch.Rows[FLoadQueueRow++];
        if (!row.IsLink) {
            if (!FTouchedDuringLoad.isEmpty() && FTouchedDuringLoad.contains(LoadKey(row.CatID, row.ElID)))
                continue;
            const QStringView text(batch.Text);
            AssignText(content, text.sliced(row.ContentAt, row.ContentSize));
            if (AddLoadedElement(c, row.CatID, row.ElID, text.sliced(row.NameAt, row.NameSize).toString(), content, row.State))
                ++FLoadAdded;
        } else {
            if (!FLinksDeletedDuringLoad.isEmpty() && FLinksDeletedDuringLoad.contains({LoadKey(row.CatID, row.ElID), LoadKey(row.CatID2, row.ElID2)}))
                continue;
            AddLoadedLink(row.ElID2, row.CatID2, row.State == 1, row.CatID, row.ElID, lastParent);
        }
    }
    if (!FLoading)
        return;
    if (!FLoadQueue.empty()) {
        QueueLoadTurn();
        return;
    }
    if (FLoadReadDone)
        EndLoad();
}

void TBaseCatalogClient::FinishLoad(const QString &aError)
{
    if (!FLoading)
        return;
    FLoadReadDone = true;
    FLoadError = aError;
    // Rows still waiting are built first; the last turn ends the load.
    if (FLoadQueue.empty())
        EndLoad();
    else
        QueueLoadTurn();
}

void TBaseCatalogClient::EndLoad()
{
    if (!FLoading)
        return;
    FLoading = false;
    FLoadReadDone = false;
    FLoadQueue.clear();
    FLoadQueueRow = 0;
    FTouchedDuringLoad.clear();
    FLinksDeletedDuringLoad.clear();
    const QString error = FLoadError;
    FLoadError.clear();
    if (!error.isEmpty())
        DoLogMsg(QStringLiteral("Кэширование каталога прервано: ") + error);
    EndUpdate();
    ReleaseSpareRoom();
    DoLogMsg(Format(QStringLiteral("Кэширование каталога %.3f сек, addElCount=%d"),
                    {(QDateTime::currentMSecsSinceEpoch() - FLoadStartedMs) / 1000.0, FLoadAdded}));
    const TEvent<> done = FLoadDone;
    FLoadDone = nullptr;
    std::vector<TEvent<>> after;
    after.swap(FAfterLoad);
    if (done)
        after.insert(after.begin(), done);
    for (const TEvent<> &proc : after) {
        try {
            proc();
        } catch (...) {
            LogException(QStringLiteral("TBaseCatalogClient.FinishLoad"), std::current_exception());
        }
    }
}

void TBaseCatalogClient::AfterLoad(const TEvent<> &aProc)
{
    if (!aProc)
        return;
    if (FLoading)
        FAfterLoad.push_back(aProc);
    else
        aProc();
}

void TBaseCatalogClient::WaitForLoad()
{
    while (FLoading) {
        // Whoever waits wants the rows now: no slices.
        BuildLoadedRows(-1);
        if (!FLoading)
            break;
        if (!FLoader || FLoader->Finished()) {
            // What the worker queued runs now; a worker gone without a word ends the load here.
            CheckSynchronize();
            BuildLoadedRows(-1);
            if (FLoading && (!FLoader || FLoader->Finished()))
                FinishLoad(QStringLiteral("the reading thread ended"));
            break;
        }
        CheckSynchronize(50);
    }
}

// ---------------------------------------------------------------- applying changes

void TBaseCatalogClient::NoteAppliedElement(Integer aElID, Integer aCatID)
{
    if (FLoading)
        FTouchedDuringLoad.insert(LoadKey(aCatID, aElID));
    if (FCurrentUserEl && FCurrentUserEl->ElID() == aElID && FCurrentUserEl->CatID() == aCatID)
        FCurrentUserTouched = true;
}

void TBaseCatalogClient::ReserveRoom(const std::vector<std::pair<Integer, int>> &aAdds)
{
    for (const auto &[catID, count] : aAdds)
        if (TBaseCatalog *c = EnsureExsistCatalog(catID))
            c->ReserveRoom(count);
}

void TBaseCatalogClient::ReserveLoadRoom(const std::vector<std::pair<Integer, int>> &aStored)
{
    // The stored elements already in memory (placeholders the load fills in) need no more.
    for (const auto &[catID, count] : aStored)
        if (TBaseCatalog *c = EnsureExsistCatalog(catID))
            c->ReserveRoom(count - c->CountElements());
}

void TBaseCatalogClient::ApplyCatalogAdd(Integer aCatID)
{
    EnsureExsistCatalog(aCatID);
}

namespace {

// The name an element keeps, in a block of the thread that applies the change. A received
// change was read on the receipt's worker: an element that shared the worker's block would
// keep that heap's pages, strewn among the batch's freed blocks, for the rest of the run.
QString OwnCopy(const QString &aName)
{
    return aName.isEmpty() ? QString() : QString(aName.constData(), aName.size());
}

} // namespace

void TBaseCatalogClient::ApplyElementAdd(Integer aElID, Integer aCatID, const QString &aName, const QString &aContent, Integer aState)
{
    NoteAppliedElement(aElID, aCatID);
    try {
        if (TBaseCatalog *c = EnsureExsistCatalog(aCatID)) {
            TBaseElement *el = c->AddElement(aElID, OwnCopy(aName), aContent, 0);
            el->SetState(aState);
        }
    } catch (...) {
        LogException(QStringLiteral("TBaseCatalogClient.ApplyElementAdd"), std::current_exception());
    }
}

void TBaseCatalogClient::ApplyElementChange(Integer aElID, Integer aCatID, const QString &aName, const QString &aContent)
{
    NoteAppliedElement(aElID, aCatID);
    try {
        if (TBaseCatalog *c = EnsureExsistCatalog(aCatID))
            if (TBaseElement *el = c->EnsureElementByID(aElID, QString(), esIsUnknown))
                el->Change(OwnCopy(aName), aContent);
    } catch (...) {
        LogException(QStringLiteral("TBaseCatalogClient.ApplyElementChange"), std::current_exception());
    }
}

void TBaseCatalogClient::ApplyElementDelete(Integer aElID, Integer aCatID)
{
    NoteAppliedElement(aElID, aCatID);
    if (TBaseElement *el = GetElementByID(aElID, aCatID))
        el->Delete();
}

bool TBaseCatalogClient::AddLink(Integer aChildID, Integer aChildCatID, bool aFirst, Integer aParentCatID, Integer aParentID)
{
    TBaseElement *lastParent = nullptr;
    return AddLoadedLink(aChildID, aChildCatID, aFirst, aParentCatID, aParentID, lastParent);
}

bool TBaseCatalogClient::AddLoadedLink(Integer aChildID, Integer aChildCatID, bool aFirst, Integer aParentCatID, Integer aParentID,
                                       TBaseElement *&aLastParent)
{
    TBaseElement *child = GetElementByID(aChildID, aChildCatID);
    TBaseElement *parent = GetElementByID(aParentID, aParentCatID, aLastParent);
    if (parent)
        aLastParent = parent;
    if (!child || !parent)
        return false;
    child->AddParent(parent, aFirst);
    child->changed();
    parent->changed();
    return true;
}

void TBaseCatalogClient::ApplyLinkDelete(Integer aElID1, Integer aCatID1, Integer aElID2, Integer aCatID2)
{
    if (FLoading)
        FLinksDeletedDuringLoad.insert({LoadKey(aCatID1, aElID1), LoadKey(aCatID2, aElID2)});
    TBaseElement *e1 = GetElementByID(aElID1, aCatID1);
    TBaseElement *e2 = GetElementByID(aElID2, aCatID2);
    if (e1 && e2) {
        e2->RemoveParent(e1);
        e1->changed();
        e2->changed();
        return;
    }
    DoLogMsg(Format(QStringLiteral("DEL error no link El1=[%d:%d]=%s El2=[%d:%d]=%s"),
                    {aCatID1, aElID1, e1 ? QStringLiteral("True") : QStringLiteral("False"), aCatID2, aElID2,
                     e2 ? QStringLiteral("True") : QStringLiteral("False")}));
}

void TBaseCatalogClient::FinishCashStoredList(void *aAppliedList)
{
    DoLogMsg(QStringLiteral("Start view update"));
    try {
        SendKYTMessage(RM_CATALOGSTORE_ENDCASH, reinterpret_cast<WPARAM>(aAppliedList), 0);
        if (FCurrentUserTouched && FCurrentUserEl)
            PostKYTMessage(RM_USER_INFO_CHANGED, 0, 0);
    } catch (...) {
        LogException(QStringLiteral("TBaseCatalogClient.FinishCashStoredList"), std::current_exception());
    }
    FCurrentUserTouched = false;
    DoLogMsg(QStringLiteral("End view update"));
}

void TBaseCatalogClient::ApplyChange(const TCatalogChange &aChange)
{
    switch (aChange.Kind) {
    case TCatalogChange::ckCatalogAdd:
        ApplyCatalogAdd(aChange.CatID);
        break;
    case TCatalogChange::ckElementAdd:
        ApplyElementAdd(aChange.ElID, aChange.CatID, aChange.Name, aChange.Content, aChange.State);
        break;
    case TCatalogChange::ckElementChange:
        ApplyElementChange(aChange.ElID, aChange.CatID, aChange.Name, aChange.Content);
        break;
    case TCatalogChange::ckElementDelete:
        ApplyElementDelete(aChange.ElID, aChange.CatID);
        break;
    case TCatalogChange::ckLinkAdd:
        AddLink(aChange.ElID2, aChange.CatID2, aChange.State == 1, aChange.CatID, aChange.ElID);
        break;
    case TCatalogChange::ckLinkDelete:
        ApplyLinkDelete(aChange.ElID, aChange.CatID, aChange.ElID2, aChange.CatID2);
        break;
    }
}

void TBaseCatalogClient::ApplyChanges(const TCatalogChanges &aChanges)
{
    BeginUpdate();
    for (const TCatalogChange &c : aChanges)
        ApplyChange(c);
    FinishCashStoredList(nullptr);
    EndUpdate();
}

void TBaseCatalogClient::BeginUpdate()
{
    for (auto &c : FCatalogList)
        if (c)
            c->BeginUpdate();
}

void TBaseCatalogClient::ReleaseSpareRoom()
{
    for (auto &c : FCatalogList)
        if (c)
            c->ReleaseSpareRoom();
    // The pages a load read would stay in the database's cache: what is read later is a
    // few rows at a time.
    if (TADOSimpleBridge *db = DBBridge())
        db->ExecuteSQL(QStringLiteral("PRAGMA shrink_memory"));
    // The rows read and the room released above were freed blocks the heap would keep. The
    // walk of every heap took a quarter of a second after a million people: not on this
    // thread, whose next turns wait for no more than the heap they allocate from.
    FHeapRelease.Start();
}

void TBaseCatalogClient::EndUpdate()
{
    for (auto &c : FCatalogList)
        if (c)
            c->EndUpdate();
}

// ---------------------------------------------------------------- skins

QString TBaseCatalogClient::GetFilledSkinByElement(const TBaseElement *aElement)
{
    return aElement ? GetFilledSkinByID(aElement->ElID(), aElement->CatID()) : QString();
}

QString TBaseCatalogClient::GetFilledSkinByID(Integer aID, Integer aCatID)
{
    const QString content = ADOGetElementContent(aID, aCatID);
    const QString docType = GetContentTagValue(QStringLiteral("KYT_DE_DOCUMENT_TYPE"), content, QString());
    const Integer skinCat = GetContentTagInt(QStringLiteral("skin_cat"), content, -1);
    const Integer skinID = GetContentTagInt(QStringLiteral("skin_id"), content, -1);
    QString skin;
    if (skinID > 0 && skinCat > 0)
        skin = ADOGetElementContent(skinID, skinCat);
    else if (!docType.isEmpty())
        skin = GetFullSkinByType(docType, skinCat);
    else
        return content;
    if (skin.isEmpty())
        return content;
    static const QString marker = QStringLiteral("<edit ");
    const qsizetype inSkin = skin.indexOf(marker);
    const qsizetype inContent = content.indexOf(marker);
    return (inSkin < 0 ? skin : skin.left(inSkin)) + marker + (inContent < 0 ? QString() : content.mid(inContent + marker.size()));
}

QString TBaseCatalogClient::GetFullSkinByType(const QString &aDocType, Integer CatID)
{
    if (aDocType.isEmpty())
        return QString();
    std::vector<Integer> asked;
    TBaseElement *hit = nullptr;
    auto *findSkin = CatalogHooks().FindSkinByType;
    if (CatID < 0) {
        for (auto &c : FCatalogList) {
            if (!c || !findSkin)
                continue;
            TBaseElement *found = nullptr;
            if (findSkin(c.get(), aDocType, found)) {
                asked.push_back(c->ID());
                if (found) {
                    hit = found;
                    break;
                }
            }
        }
    } else {
        TBaseCatalog *c = GetCatalogByID(CatID);
        if (c && findSkin)
            findSkin(c, aDocType, hit);
        if (!hit)
            asked.push_back(CatID);
    }
    if (hit)
        return ADOGetElementContent(hit->ElID(), hit->CatID());
    Integer elID = 0, catID = 0;
    return ADOFindElementContent(asked, QStringLiteral("<KYT_DE_DOCUMENT_TYPE>") + aDocType + QStringLiteral("</KYT_DE_DOCUMENT_TYPE>"), elID,
                                 catID);
}

// ---------------------------------------------------------------- current user

void TBaseCatalogClient::SetCurrentUserID(Integer aValue)
{
    FCurrentUserID = aValue;
    if (aValue > 0)
        FCurrentUserEl = nullptr;
}

bool TBaseCatalogClient::isCurrentUserAssigned()
{
    try {
        if (IsUserEl(FCurrentUserEl) && FCurrentUserEl->ElID() == FCurrentUserID)
            return true;
        if (FCurrentUserEl && FCurrentUserEl->ElID() != FCurrentUserID)
            FCurrentUserEl = nullptr;
        if (!FCurrentUserEl && FCurrentUserID > 0)
            if (TBaseCatalog *users = EnsureExsistCatalog(kUsersCatalogID))
                FCurrentUserEl = users->EnsureElementByID(FCurrentUserID, QString(), esIsUnknown);
        if (!IsUserEl(FCurrentUserEl))
            return false;
        if (FCurrentUserID == 10000) {
            TElementStates s = FCurrentUserEl->States();
            s.Include(esHidden);
            FCurrentUserEl->SetStates(s);
            FCurrentUserEl->SetElName(QStringLiteral("Демо режим"));
        }
        return true;
    } catch (...) {
        return false;
    }
}

TBaseElement *TBaseCatalogClient::CurrentUserEl()
{
    return isCurrentUserAssigned() ? FCurrentUserEl : nullptr;
}

namespace {

// The first company among an element's parents (its main organisation), nil when none.
TBaseElement *ContentAccessMainOrg(const TBaseElement *aElement)
{
    if (aElement && aElement->Parents())
        for (TBaseElement *p : *aElement->Parents())
            if (auto *isCompany = CatalogHooks().IsCompanyElement; p && isCompany && isCompany(p))
                return p;
    return nullptr;
}

bool IsContentAccessOrg(const TBaseElement *aElement)
{
    auto *isCompany = CatalogHooks().IsCompanyElement;
    return aElement && aElement->CatID() == 1 && (!isCompany || isCompany(aElement));
}

} // namespace

TElContentAccess TBaseCatalogClient::MakeContentAccess() const
{
    TElContentAccess a;
    auto *self = const_cast<TBaseCatalogClient *>(this);
    TBaseElement *me = self->CurrentUserEl();
    a.HasCurrentUser = me != nullptr;
    a.CurrentUserID = FCurrentUserID;
    if (me && me->Parents())
        for (TBaseElement *p : *me->Parents())
            if (IsContentAccessOrg(p))
                a.CurrentUserOrgIDs.insert(p->ElID());
    if (TBaseElement *main = ContentAccessMainOrg(me); IsContentAccessOrg(main))
        a.CurrentUserMainOrgID = main->ElID();
    // The users under his organisations whose main organisation is one of them: the only
    // ones a link made in memory (not the content) puts among his colleagues.
    for (Integer orgID : std::as_const(a.CurrentUserOrgIDs)) {
        TBaseElement *org = GetElementByID(orgID, 1);
        if (!org || !org->Childs())
            continue;
        for (TBaseElement *c : *org->Childs())
            if (c && c->CatID() == kUsersCatalogID && ContentAccessMainOrg(c) == org)
                a.KnownMainOrgIDs.insert(c->ElID(), orgID);
    }
    if (GetPartnerIDs)
        a.PartnerIDs = GetPartnerIDs();
    return a;
}

Integer GetUserGroupIDFromDB(TBaseCatalogClient *aClient, Integer aUserID, Integer aDefault)
{
    if (!aClient || !TADOSimpleBridge::GetIsOpened(aClient->DBBridge()))
        return aDefault;
    const QString content = aClient->DBBridge()->ExecuteGetOneStr(QStringLiteral("SELECT EL_CONTENT FROM ELEMENTS WHERE EL_CAT_ID=2 AND EL_ID=?"),
                                                                  QString(), {aUserID});
    return GetContentTagInt(QStringLiteral("gr_id"), content, aDefault);
}
