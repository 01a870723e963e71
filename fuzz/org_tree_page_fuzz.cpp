// Pages of the web interface's organisation tree and replies of its full-text search, as a
// server (or whatever answers in its place) may send them. Besides not crashing, it checks
// that a tree never passes its node bound, that every node has a code and appears once per
// parent, that a page that is not an object merges nothing, and that the search readers keep
// within their bounds. The input is split at the first zero byte: a page, then a reply.
#include "ZUD/CatalogViews/Data/DarvoCatalogRcv.h"
#include "ZUD/CatalogViews/Data/FullTextSearch.h"

#include <QCoreApplication>
#include <QSet>

#include <cstdint>
#include <cstdlib>

namespace {

void OrgTreeCheck(bool aCondition)
{
    if (!aCondition)
        std::abort();
}

Integer OrgTreeCheckMembers(const TTreeElNode &aNode)
{
    QSet<QString> codes;
    for (Integer i = 0; i < aNode.countChilds(); ++i) {
        const QString &code = aNode.childAt(i)->zariraz;
        OrgTreeCheck(!code.isEmpty() && !codes.contains(code));
        codes.insert(code);
    }
    return aNode.countChilds();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *aData, size_t aSize)
{
    const QByteArray all(reinterpret_cast<const char *>(aData), static_cast<qsizetype>(aSize));
    const qsizetype cut = all.indexOf('\0');
    const QByteArray page = cut < 0 ? all : all.left(cut);
    const QByteArray reply = cut < 0 ? all : all.mid(cut + 1);

    constexpr Integer kBound = 64;
    TTreeElNodeGroup root(QStringLiteral("287000000500"));
    // The same page twice: the second merges into the nodes of the first.
    for (int round = 0; round < 2; ++round) {
        const Integer before = root.NodeCount();
        const TOrgPageOutcome outcome = parseResponseCatalogRcvRoot(root, page, kBound);
        OrgTreeCheck(root.NodeCount() <= kBound);
        if (outcome == TOrgPageOutcome::NotObject)
            OrgTreeCheck(root.NodeCount() == before);
    }
    Integer counted = 1 + OrgTreeCheckMembers(root);
    QSet<QString> groups;
    for (Integer g = 0; g < root.getCountSubGroups(); ++g) {
        const TTreeElNode *group = root.subGroupAt(g);
        OrgTreeCheck(!group->zariraz.isEmpty() && !groups.contains(group->zariraz));
        groups.insert(group->zariraz);
        counted += 1 + OrgTreeCheckMembers(*group);
    }
    OrgTreeCheck(counted == root.NodeCount());
    root.hideInRootElementsPresentInOtherSubgroups();

    std::vector<TSolrMsgHit> hits;
    const Integer n = ParseSolrMessageReply(reply, hits);
    OrgTreeCheck(n >= -1 && static_cast<Integer>(hits.size()) <= kSolrMaxHits);
    OrgTreeCheck(n != -1 || hits.empty());
    ParseSolrWordFormReply(reply);
    std::vector<TSolrElementRef> refs;
    QString error;
    const bool ok = ParseCatalogSearchReply(reply, refs, &error);
    OrgTreeCheck(ok == error.isEmpty() && static_cast<Integer>(refs.size()) <= kSolrMaxHits);
    OrgTreeCheck(ok || refs.empty());
    UrlEncodeUtf8(QString::fromUtf8(reply));
    return 0;
}
