/*
 * Builds SQL statement texts together with the parameters their markers refer to. A builder keeps
 * two lists of column-value pairs, one for the values written and one for the conditions, and each
 * statement method walks them once, adding text pieces to a joiner and bound values to the
 * command's parameters in the same pass. That shared order ties each marker to its value. The
 * joiner holds only views, so whatever was added to it must stay alive and unchanged until its
 * text is made.
 */
#include "TCPClient/UnitSQLBuilder.h"

#include "SDK/UnitDBSystem.h"

#include <cstring>

namespace {

const QString kMarker = QStringLiteral("?");

} // namespace

// ---------------------------------------------------------------- TSQLFieldValueList

void TSQLFieldValueList::append(TSQLFieldValue &&aPair)
{
    // Dropping an earlier pair of the same name first keeps names unique, which the index relies
    // on: it holds one position per name.
    remove(aPair.FFieldName);
    if (FList.empty())
        FList.reserve(16);
    FList.push_back(std::move(aPair));
    NoteAdded();
}

// Must run right after a pair, with its name already set, has been put at the end, since it
// records the last element. With kIndexFrom at 12, the 13th pair builds the index over positions 0
// to 12, and later pairs are added singly. Once built, the index stays in use even if the list
// shrinks again.
void TSQLFieldValueList::NoteAdded()
{
    // A short row is searched faster than it is hashed; a long one gets the index, so that
    // putting its values stays linear in their number.
    if (FIndexed) {
        FIndex.insert(FList.back().FFieldName, static_cast<int>(FList.size()) - 1);
    } else if (FList.size() > kIndexFrom) {
        FIndexed = true;
        FIndex.reserve(static_cast<qsizetype>(FList.size()) * 2);
        for (size_t i = 0; i < FList.size(); ++i)
            FIndex.insert(FList[i].FFieldName, static_cast<int>(i));
    }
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
    NoteAdded();
}

void TSQLFieldValueList::putText(const QString &aFieldName, const QString &aValueText)
{
    // FBound keeps its default of false, so the writing methods add no parameter for this text and
    // markers and parameters stay equal in number.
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
    // A null array is replaced by an empty one that is not null, as put does for text.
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
    if (FIndexed)
        return FIndex.value(aFieldName, -1);
    for (size_t i = 0; i < FList.size(); ++i)
        if (FList[i].FFieldName == aFieldName)
            return static_cast<int>(i);
    return -1;
}

void TSQLFieldValueList::EraseAt(int aIndex)
{
    // The name is read from the pair, so it has to leave the index before the pair is erased.
    // Erasing position 3 of 14 then moves the pairs at 4 to 13 down by one, and the loop below
    // rewrites their positions as 3 to 12.
    if (FIndexed)
        FIndex.remove(FList[static_cast<size_t>(aIndex)].FFieldName);
    FList.erase(FList.begin() + aIndex);
    // Only a name put again moves the pairs after it; a row of distinct names never does.
    if (FIndexed)
        for (size_t i = static_cast<size_t>(aIndex); i < FList.size(); ++i)
            FIndex[FList[i].FFieldName] = static_cast<int>(i);
}

int TSQLFieldValueList::remove(const QString &aFieldName)
{
    const int i = indexOf(aFieldName);
    if (i >= 0)
        EraseAt(i);
    return i;
}

bool TSQLFieldValueList::extract(const QString &aFieldName, TSQLFieldValue &aPair)
{
    const int i = indexOf(aFieldName);
    if (i < 0)
        return false;
    // Copied, not moved: the index is told the name as the pair is erased (Qt's texts and
    // values are shared, so the copy is cheap).
    aPair = FList[static_cast<size_t>(i)];
    EraseAt(i);
    return true;
}

void TSQLFieldValueList::addSet(TSQLTextJoin &aText, TSQLParams &aParams) const
{
    // An upper limit: pairs with plain text take no parameter. The present size is included
    // because the list may already hold parameters of an earlier part of the statement.
    aParams.reserve(aParams.size() + static_cast<qsizetype>(FList.size()));
    for (size_t i = 0; i < FList.size(); ++i) {
        // A reference, because the joiner keeps views into these texts; a copy would be gone
        // before the joined text is made.
        const TSQLFieldValue &p = FList[i];
        if (i > 0)
            aText.add(u", ");
        aText.add(p.FFieldName);
        aText.add(u"=");
        aText.add(p.FFieldValue);
        if (p.FBound)
            aParams.append(p.FParam);
    }
}

void TSQLFieldValueList::addNames(TSQLTextJoin &aText, QStringView aSeparator) const
{
    for (size_t i = 0; i < FList.size(); ++i) {
        if (i > 0)
            aText.add(aSeparator);
        aText.add(FList[i].FFieldName);
    }
}

// Walks the list in the same order as addNames, so in an INSERT the value at each place belongs to
// the column at that place.
void TSQLFieldValueList::addValues(TSQLTextJoin &aText, QStringView aSeparator, TSQLParams &aParams) const
{
    aParams.reserve(aParams.size() + static_cast<qsizetype>(FList.size()));
    for (size_t i = 0; i < FList.size(); ++i) {
        if (i > 0)
            aText.add(aSeparator);
        aText.add(FList[i].FFieldValue);
        if (FList[i].FBound)
            aParams.append(FList[i].FParam);
    }
}

bool TSQLFieldValueList::addWhere(TSQLTextJoin &aText, const QString &aExtraCondition, const TSQLParams &aExtraParams, TSQLParams &aParams, QStringView aLead) const
{
    // Static because the joiner still views this text after the method has returned.
    static const QString textCompare = QStringLiteral(" COLLATE ") + QLatin1String(SQL_TEXT_COLLATION);
    // A blank extra condition is left out together with its parameters, otherwise these would have
    // no markers.
    const bool extra = !aExtraCondition.trimmed().isEmpty();
    if (FList.empty() && !extra)
        return false;
    aText.add(aLead);
    bool any = false; // whether anything stands in the text yet
    for (const TSQLFieldValue &p : FList) {
        const QString &name = p.FFieldName;
        // The first condition gets no AND. After "A", a pair named " OR B" gives "A=? OR B=?".
        if (!(name.size() > 0 && name.front() == QLatin1Char(' ')) && any)
            aText.add(u" AND ");
        aText.add(name);
        // "Id" becomes "Id=?", "Id>" becomes "Id>?", and "Name IS " with a null put under it
        // becomes "Name IS NULL". The size test keeps back() from being called on an empty name.
        const bool ownOperator = name.size() > 0
            && (name.back() == QLatin1Char(' ') || name.back() == QLatin1Char('<') || name.back() == QLatin1Char('=') || name.back() == QLatin1Char('>'));
        if (!ownOperator)
            aText.add(u"=");
        aText.add(p.FFieldValue);
        if (p.FBound) {
            aParams.append(p.FParam);
            // Decided by the type of the bound value, not by the column: numbers, blobs and
            // unbound texts get no collation.
            if (p.FParam.typeId() == QMetaType::QString)
                aText.add(textCompare);
        }
        any = true;
    }
    if (extra) {
        if (any)
            aText.add(u" AND ");
        aText.add(aExtraCondition);
        // Appended last, as the markers of the extra condition stand after those of the pairs.
        aParams += aExtraParams;
    }
    return true;
}

QString TSQLFieldValueList::getSetText(TSQLParams &aParams) const
{
    TSQLTextJoin text;
    addSet(text, aParams);
    return text.text();
}

QString TSQLFieldValueList::getNamesText(const QString &aSeparator) const
{
    TSQLTextJoin text;
    addNames(text, aSeparator);
    return text.text();
}

QString TSQLFieldValueList::getValuesText(const QString &aSeparator, TSQLParams &aParams) const
{
    TSQLTextJoin text;
    addValues(text, aSeparator, aParams);
    return text.text();
}

QString TSQLFieldValueList::getWhereText(const QString &aExtraCondition, const TSQLParams &aExtraParams, TSQLParams &aParams) const
{
    TSQLTextJoin text;
    addWhere(text, aExtraCondition, aExtraParams, aParams);
    return text.text();
}

// ---------------------------------------------------------------- TSQLTextJoin

QString TSQLTextJoin::text() const
{
    // Left unfilled because FLength is the sum of the piece sizes, so the copies below cover it
    // exactly.
    QString r(FLength, Qt::Uninitialized);
    QChar *out = r.data();
    for (const QStringView &piece : FPieces) {
        // An empty view may have a null data pointer, which memcpy must not be given even for zero
        // bytes.
        if (piece.isEmpty())
            continue;
        std::memcpy(out, piece.data(), static_cast<size_t>(piece.size()) * sizeof(QChar));
        out += piece.size();
    }
    return r;
}

// ---------------------------------------------------------------- TSQLBuilder

TSQLBuilder::TSQLBuilder(const QString &aTableName) : FTableName(aTableName)
{
}

void TSQLBuilder::setLikeCondition(const QString &aField, const QString &aSearchText)
{
    FLikeCondition = aField + QStringLiteral(" LIKE ?") + QLatin1String(SQL_LIKE_ESCAPE_CLAUSE);
    // Replaced along with the condition text, which holds exactly one marker for it.
    FLikeParams = {SQLLikeEscape(aSearchText, true)};
}

// With neither pairs nor a LIKE condition nothing is added, and the statement then applies to
// every row of the table.
void TSQLBuilder::AddWherePart(TSQLTextJoin &aText, TSQLParams &aParams) const
{
    FWhere.addWhere(aText, FLikeCondition, FLikeParams, aParams, u" WHERE ");
}

TSQLCommand TSQLBuilder::getSelect(const QString &aFields) const
{
    TSQLCommand c;
    TSQLTextJoin text;
    text.add(u"SELECT ");
    text.add(aFields);
    text.add(u" FROM ");
    text.add(FTableName);
    text.add(u" ");
    AddWherePart(text, c.Params);
    text.add(u" ");
    // Kept in a local that outlives the text() call, as the joiner only views it.
    const QString order = FOrderBy.trimmed();
    if (!order.isEmpty()) {
        text.add(u" ORDER BY ");
        text.add(order);
    }
    c.SQL = text.text();
    return c;
}

TSQLCommand TSQLBuilder::getInsert() const
{
    TSQLCommand c;
    TSQLTextJoin text;
    text.add(u"INSERT INTO ");
    text.add(FTableName);
    text.add(u" (");
    FValues.addNames(text, u", ");
    text.add(u") VALUES (");
    FValues.addValues(text, u", ", c.Params);
    text.add(u")");
    c.SQL = text.text();
    return c;
}

TSQLCommand TSQLBuilder::getUpdate() const
{
    TSQLCommand c;
    TSQLTextJoin text;
    text.add(u"UPDATE ");
    text.add(FTableName);
    text.add(u" SET ");
    // SET comes before WHERE in the text, so its parameters must be appended first.
    FValues.addSet(text, c.Params);
    text.add(u" ");
    AddWherePart(text, c.Params);
    c.SQL = text.text();
    return c;
}

TSQLCommand TSQLBuilder::getUpdateEx(const QStringList &aPrimaryFieald)
{
    for (const QString &name : aPrimaryFieald) {
        TSQLFieldValue pair;
        // With values Id=7 and Name="Ann" and the key Id, the update sets Name and compares Id,
        // with parameters "Ann", 7. A condition already in FWhere under the same name is replaced
        // by append.
        if (FValues.extract(name, pair))
            FWhere.append(std::move(pair));
    }
    return getUpdate();
}

TSQLCommand TSQLBuilder::getDelete() const
{
    TSQLCommand c;
    TSQLTextJoin text;
    text.add(u"DELETE FROM ");
    text.add(FTableName);
    text.add(u" ");
    AddWherePart(text, c.Params);
    c.SQL = text.text();
    return c;
}

QString SQLInCondition(const QString &aFieldName, const QList<int> &aValues, TSQLParams &aParams)
{
    // No values means no condition at all, not one that matches nothing; a caller that wants no
    // rows for an empty list must handle that itself.
    if (aValues.isEmpty())
        return QString();
    if (aValues.size() == 1) {
        aParams.append(aValues.first());
        return QLatin1Char(' ') + aFieldName + QStringLiteral("=? ");
    }
    // The whole list is one value (a JSON array), so that every list of any length makes the
    // same statement text and the prepared statement is reused.
    QString list = QStringLiteral("[") + QString::number(aValues.first());
    // Starts at 1 because the first value is already in the text: 3, 5, 8 become "[3,5,8]".
    for (qsizetype i = 1; i < aValues.size(); ++i)
        list += QLatin1Char(',') + QString::number(aValues[i]);
    list += QLatin1Char(']');
    aParams.append(list);
    return QLatin1Char(' ') + aFieldName + QStringLiteral(" IN (SELECT value FROM json_each(?)) ");
}

QString SQLInCondition(const QString &aFieldName, std::initializer_list<int> aValues, TSQLParams &aParams)
{
    // The explicit QList selects the other overload; passing the initializer list on would call
    // this one again.
    return SQLInCondition(aFieldName, QList<int>(aValues), aParams);
}
