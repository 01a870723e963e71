#include "TCPClient/UnitSQLBuilder.h"

#include "SDK/UnitDBSystem.h"

namespace {

const QString kMarker = QStringLiteral("?");

} // namespace

// ---------------------------------------------------------------- TSQLFieldValueList

void TSQLFieldValueList::append(TSQLFieldValue &&aPair)
{
    remove(aPair.FFieldName);
    if (FList.empty())
        FList.reserve(16);
    FList.push_back(std::move(aPair));
}

void TSQLFieldValueList::putBound(const QString &aFieldName, QVariant &&aValue)
{
    remove(aFieldName);
    if (FList.empty())
        FList.reserve(16);
    TSQLFieldValue &pair = FList.emplace_back();
    pair.FFieldName = aFieldName;
    pair.FFieldValue = kMarker;
    pair.FParam = std::move(aValue);
    pair.FBound = true;
}

void TSQLFieldValueList::putText(const QString &aFieldName, const QString &aValueText)
{
    TSQLFieldValue pair;
    pair.FFieldName = aFieldName;
    pair.FFieldValue = aValueText;
    append(std::move(pair));
}

void TSQLFieldValueList::put(const QString &aFieldName, const QString &aValue)
{
    // A null text is stored as the empty text, as a quoted empty literal would be.
    putBound(aFieldName, QVariant(aValue.isNull() ? QString(QLatin1String("")) : aValue));
}

void TSQLFieldValueList::put(const QString &aFieldName, Integer aValue)
{
    putBound(aFieldName, QVariant(aValue));
}

void TSQLFieldValueList::put(const QString &aFieldName, Cardinal aValue)
{
    putBound(aFieldName, QVariant(aValue));
}

void TSQLFieldValueList::put(const QString &aFieldName, Int64 aValue)
{
    putBound(aFieldName, QVariant(static_cast<qlonglong>(aValue)));
}

void TSQLFieldValueList::put(const QString &aFieldName, double aValue)
{
    putBound(aFieldName, QVariant(aValue));
}

void TSQLFieldValueList::putBlob(const QString &aFieldName, const QByteArray &aValue)
{
    putBound(aFieldName, aValue.isNull() ? QVariant(QByteArray("")) : QVariant(aValue));
}

void TSQLFieldValueList::putNoQuote(const QString &aFieldName, const QString &aValue)
{
    putText(aFieldName, aValue);
}

void TSQLFieldValueList::putNull(const QString &aFieldName)
{
    putText(aFieldName, QStringLiteral("NULL"));
}

int TSQLFieldValueList::indexOf(const QString &aFieldName) const
{
    for (size_t i = 0; i < FList.size(); ++i)
        if (FList[i].FFieldName == aFieldName)
            return static_cast<int>(i);
    return -1;
}

int TSQLFieldValueList::remove(const QString &aFieldName)
{
    const int i = indexOf(aFieldName);
    if (i >= 0)
        FList.erase(FList.begin() + i);
    return i;
}

bool TSQLFieldValueList::extract(const QString &aFieldName, TSQLFieldValue &aPair)
{
    const int i = indexOf(aFieldName);
    if (i < 0)
        return false;
    aPair = std::move(FList[static_cast<size_t>(i)]);
    FList.erase(FList.begin() + i);
    return true;
}

QString TSQLFieldValueList::getSetText(TSQLParams &aParams) const
{
    QString text;
    for (const TSQLFieldValue &p : FList) {
        if (!text.isEmpty())
            text += QStringLiteral(", ");
        text += p.FFieldName;
        text += QLatin1Char('=');
        text += p.FFieldValue;
        if (p.FBound)
            aParams.append(p.FParam);
    }
    return text;
}

QString TSQLFieldValueList::getNamesText(const QString &aSeparator) const
{
    QString text;
    appendNames(text, aSeparator);
    return text;
}

void TSQLFieldValueList::appendNames(QString &aText, const QString &aSeparator) const
{
    for (size_t i = 0; i < FList.size(); ++i) {
        if (i > 0)
            aText += aSeparator;
        aText += FList[i].FFieldName;
    }
}

QString TSQLFieldValueList::getValuesText(const QString &aSeparator, TSQLParams &aParams) const
{
    QString text;
    appendValues(text, aSeparator, aParams);
    return text;
}

void TSQLFieldValueList::appendValues(QString &aText, const QString &aSeparator, TSQLParams &aParams) const
{
    aParams.reserve(aParams.size() + static_cast<qsizetype>(FList.size()));
    for (size_t i = 0; i < FList.size(); ++i) {
        if (i > 0)
            aText += aSeparator;
        aText += FList[i].FFieldValue;
        if (FList[i].FBound)
            aParams.append(FList[i].FParam);
    }
}

QString TSQLFieldValueList::getWhereText(const QString &aExtraCondition, const TSQLParams &aExtraParams, TSQLParams &aParams) const
{
    static const QString textCompare = QStringLiteral(" COLLATE ") + QLatin1String(SQL_TEXT_COLLATION);
    QString text;
    for (const TSQLFieldValue &p : FList) {
        const QString &name = p.FFieldName;
        if (!(name.size() > 0 && name.front() == QLatin1Char(' ')) && !text.isEmpty())
            text += QStringLiteral(" AND ");
        text += name;
        const bool ownOperator = name.size() > 0
            && (name.back() == QLatin1Char(' ') || name.back() == QLatin1Char('<') || name.back() == QLatin1Char('=') || name.back() == QLatin1Char('>'));
        if (!ownOperator)
            text += QLatin1Char('=');
        text += p.FFieldValue;
        if (p.FBound) {
            aParams.append(p.FParam);
            if (p.FParam.typeId() == QMetaType::QString)
                text += textCompare;
        }
    }
    if (!aExtraCondition.trimmed().isEmpty()) {
        if (!text.isEmpty())
            text += QStringLiteral(" AND ");
        text += aExtraCondition;
        aParams += aExtraParams;
    }
    return text;
}

// ---------------------------------------------------------------- TSQLBuilder

TSQLBuilder::TSQLBuilder(const QString &aTableName) : FTableName(aTableName)
{
}

void TSQLBuilder::setLikeCondition(const QString &aField, const QString &aSearchText)
{
    FLikeCondition = aField + QStringLiteral(" LIKE ?") + QLatin1String(SQL_LIKE_ESCAPE_CLAUSE);
    FLikeParams = {SQLLikeEscape(aSearchText, true)};
}

QString TSQLBuilder::WherePart(TSQLParams &aParams) const
{
    const QString where = FWhere.getWhereText(FLikeCondition, FLikeParams, aParams);
    return where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + where;
}

TSQLCommand TSQLBuilder::getSelect(const QString &aFields) const
{
    TSQLCommand c;
    const QString where = WherePart(c.Params);
    const QString order = FOrderBy.trimmed();
    c.SQL = QStringLiteral("SELECT %1 FROM %2 %3 %4").arg(aFields, FTableName, where, order.isEmpty() ? QString() : QStringLiteral(" ORDER BY ") + order);
    return c;
}

TSQLCommand TSQLBuilder::getInsert() const
{
    // Written straight into one text: this statement is built once per row of bulk writes.
    TSQLCommand c;
    const int n = FValues.count();
    qsizetype length = FTableName.size() + 25;
    for (int i = 0; i < n; ++i)
        length += FValues.item(i).FFieldName.size() + FValues.item(i).FFieldValue.size() + 4;
    c.SQL.reserve(length);
    c.SQL += QStringLiteral("INSERT INTO ");
    c.SQL += FTableName;
    c.SQL += QStringLiteral(" (");
    const QString separator = QStringLiteral(", ");
    FValues.appendNames(c.SQL, separator);
    c.SQL += QStringLiteral(") VALUES (");
    FValues.appendValues(c.SQL, separator, c.Params);
    c.SQL += QLatin1Char(')');
    return c;
}

TSQLCommand TSQLBuilder::getUpdate() const
{
    TSQLCommand c;
    const QString set = FValues.getSetText(c.Params);
    const QString where = WherePart(c.Params);
    c.SQL = QStringLiteral("UPDATE %1 SET %2 %3").arg(FTableName, set, where);
    return c;
}

TSQLCommand TSQLBuilder::getUpdateEx(const QStringList &aPrimaryFieald)
{
    for (const QString &name : aPrimaryFieald) {
        TSQLFieldValue pair;
        if (FValues.extract(name, pair))
            FWhere.append(std::move(pair));
    }
    return getUpdate();
}

TSQLCommand TSQLBuilder::getDelete() const
{
    TSQLCommand c;
    const QString where = WherePart(c.Params);
    c.SQL = QStringLiteral("DELETE FROM %1 %2").arg(FTableName, where);
    return c;
}

QString SQLInCondition(const QString &aFieldName, const QList<int> &aValues)
{
    if (aValues.isEmpty())
        return QString();
    if (aValues.size() == 1)
        return QLatin1Char(' ') + aFieldName + QLatin1Char('=') + QString::number(aValues.first()) + QLatin1Char(' ');
    QString text = QLatin1Char(' ') + aFieldName + QStringLiteral(" IN (") + QString::number(aValues.first());
    for (qsizetype i = 1; i < aValues.size(); ++i)
        text += QLatin1Char(',') + QString::number(aValues[i]);
    return text + QStringLiteral(") ");
}

QString SQLInCondition(const QString &aFieldName, std::initializer_list<int> aValues)
{
    return SQLInCondition(aFieldName, QList<int>(aValues));
}
