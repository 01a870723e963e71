#include "ZUD/Catalog/ElContentAccess.h"

#include "SDK/AppPaths.h"
#include "SDK/AppTime.h"
#include "SDK/TextUtils.h"
#include "ZUD/Catalog/CatalogElement.h"

QSet<Integer> DefaultContentOrgIDs(const QString &aContent)
{
    QSet<Integer> ids;
    QString list = GetContentTagValue(QStringLiteral("other_companies"), aContent, QString());
    while (!list.isEmpty()) {
        const QString item = ExtractToken(QStringLiteral(","), list).trimmed();
        bool ok = false;
        const int id = item.toInt(&ok);
        if (ok && id != 0)
            ids.insert(id);
    }
    return ids;
}

int ElContentAccessLevel(Integer aElID, const QString &aContent, const TElContentAccess &aAccess)
{
    if (!aAccess.HasCurrentUser)
        return 30;
    if (aElID == aAccess.CurrentUserID)
        return 0;
    const QSet<Integer> orgs = aAccess.ContentOrgIDs ? aAccess.ContentOrgIDs(aContent) : DefaultContentOrgIDs(aContent);
    for (Integer org : orgs)
        if (aAccess.CurrentUserOrgIDs.contains(org))
            return 10;
    if (aAccess.PartnerIDs.contains(aElID))
        return 20;
    return 30;
}

QString RewriteElContent(const QString &aContent, int aAccessLevel, Int64 aNowUtc)
{
    static const QString editEnd = QStringLiteral("</edit>");
    // Without the end of the editable part nothing counts as the head: every tag is judged
    // by its rights, so a content without the marker cannot carry private fields through.
    const qsizetype end = aContent.indexOf(editEnd);
    QString result = end < 0 ? QString() : aContent.left(end);
    QString rest = end < 0 ? aContent : aContent.mid(end + editEnd.size());
    while (!rest.isEmpty()) {
        const qsizetype open = rest.indexOf(QLatin1Char('<'));
        if (open < 0)
            break;
        QString name, attributes, content;
        CutNextTag(rest, name, attributes, false, content);
        if (name.isEmpty() || name.startsWith(QLatin1Char('/')))
            continue;
        if (name.compare(QLatin1String("private"), Qt::CaseInsensitive) == 0)
            continue;
        bool visible = false;
        QString attrs = attributes;
        while (!attrs.trimmed().isEmpty()) {
            const qsizetype len = attrs.size();
            QString attrName, attrValue;
            CutAttributeToken(attrs, attrName, attrValue);
            if (attrName.compare(QLatin1String("right"), Qt::CaseInsensitive) == 0) {
                bool ok = false;
                int right = attrValue.trimmed().toInt(&ok);
                if (!ok)
                    right = 40;
                if (right >= aAccessLevel)
                    visible = true;
            }
            if (attrs.size() >= len)
                break;
        }
        // A tag is kept once, however many of its rights let the reader see it.
        if (visible) {
            result += QLatin1Char('<') + name + QLatin1Char(' ') + attributes + QLatin1Char('>') + content + QStringLiteral("</") + name +
                      QLatin1Char('>');
        }
    }
    result += QStringLiteral("<last_date_modified>") + QString::number(aNowUtc) + QStringLiteral("</last_date_modified>");
    result += editEnd;
    return result;
}

QString CorrectElContent(Integer aElID, const QString &aContent, const TElContentAccess &aAccess)
{
    return RewriteElContent(aContent, ElContentAccessLevel(aElID, aContent, aAccess), GetUTCUnixNow());
}
