#pragma once
// Builds the text of one SELECT, INSERT, UPDATE or DELETE statement from a table name,
// column-value pairs and a few conditions. Values never enter the text: each stands as a
// "?" marker and travels in the command's parameter list, in the order of the markers.
// Column and table names are taken as they are (callers pass names of their own tables).
#include "SDK/UnitDbBridges.h"
#include "platform/WinTypes.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVarLengthArray>
#include <QVariant>

#include <initializer_list>
#include <vector>

class TSQLFieldValue
{
public:
    // A column name, possibly followed by its comparison operator (see getWhereText).
    QString FFieldName;
    // What stands for the value in the text: "?" for a bound value, NULL, or an expression.
    QString FFieldValue;
    // The bound value when FFieldValue is "?".
    QVariant FParam;
    bool FBound = false;
};

// Pieces of a statement collected as views and written into one text at the end (one
// allocation: statements are built once per row of bulk writes). The pieces must outlive
// the joiner.
class TSQLTextJoin
{
public:
    void add(QStringView aPiece)
    {
        FPieces.append(aPiece);
        FLength += aPiece.size();
    }
    QString text() const;

private:
    QVarLengthArray<QStringView, 64> FPieces;
    qsizetype FLength = 0;
};

class TSQLFieldValueList
{
public:
    TSQLFieldValueList() = default;
    TSQLFieldValueList(const TSQLFieldValueList &) = delete;
    TSQLFieldValueList &operator=(const TSQLFieldValueList &) = delete;

    // Putting a name again removes the earlier pair; the new pair goes to the end. Names
    // compare exactly.
    void put(const QString &aFieldName, const QString &aValue);
    void put(const QString &aFieldName, Integer aValue);
    void put(const QString &aFieldName, Cardinal aValue);
    void put(const QString &aFieldName, Int64 aValue);
    void put(const QString &aFieldName, double aValue);
    void putBlob(const QString &aFieldName, const QByteArray &aValue);
    // The value text as it is: for expressions and other columns, never for outside values.
    void putNoQuote(const QString &aFieldName, const QString &aValue);
    void putNull(const QString &aFieldName);

    int indexOf(const QString &aFieldName) const;
    // Removes the pair; its former position, -1 when absent.
    int remove(const QString &aFieldName);
    int count() const { return static_cast<int>(FList.size()); }
    const TSQLFieldValue &item(int aIndex) const { return FList[static_cast<size_t>(aIndex)]; }

    // name=value pairs joined by ", " (the bound values are appended to aParams in order).
    QString getSetText(TSQLParams &aParams) const;
    QString getNamesText(const QString &aSeparator) const;
    QString getValuesText(const QString &aSeparator, TSQLParams &aParams) const;
    // The conditions joined with AND: a name beginning with a space is not joined with
    // AND (it carries its own joining word); a name ending in a space or in "<", "=", ">"
    // carries its own operator, any other is followed by "=". A bound text value is
    // compared without regard to case. Then the extra condition, joined with AND, when it is
    // not blank, with its own parameters.
    QString getWhereText(const QString &aExtraCondition, const TSQLParams &aExtraParams, TSQLParams &aParams) const;

    // The same texts added to a statement being built.
    void addSet(TSQLTextJoin &aText, TSQLParams &aParams) const;
    void addNames(TSQLTextJoin &aText, QStringView aSeparator) const;
    void addValues(TSQLTextJoin &aText, QStringView aSeparator, TSQLParams &aParams) const;
    // False (nothing added) when the WHERE text would be empty; otherwise aLead and the text.
    bool addWhere(TSQLTextJoin &aText, const QString &aExtraCondition, const TSQLParams &aExtraParams, TSQLParams &aParams, QStringView aLead = {}) const;

    // Takes the pair out (false when absent) and puts a pair at the end, as it is.
    bool extract(const QString &aFieldName, TSQLFieldValue &aPair);
    void append(TSQLFieldValue &&aPair);

private:
    void putBound(const QString &aFieldName, QVariant &&aValue);
    void putText(const QString &aFieldName, const QString &aValueText);
    void EraseAt(int aIndex);
    void NoteAdded();

    static constexpr size_t kIndexFrom = 12;
    std::vector<TSQLFieldValue> FList;
    // Position of each name in FList once the list is longer than kIndexFrom, so that
    // putting a row of many values stays linear.
    bool FIndexed = false;
    QHash<QString, int> FIndex;
};

class TSQLBuilder
{
public:
    explicit TSQLBuilder(const QString &aTableName);
    TSQLBuilder(const TSQLBuilder &) = delete;
    TSQLBuilder &operator=(const TSQLBuilder &) = delete;

    TSQLFieldValueList &where() { return FWhere; }
    TSQLFieldValueList &values() { return FValues; }
    QString orderBy() const { return FOrderBy; }
    void setOrderBy(const QString &aValue) { FOrderBy = aValue; }

    // The column contains the search text anywhere, wildcards of the text taken literally.
    // A second call replaces the first.
    void setLikeCondition(const QString &aField, const QString &aSearchText);

    TSQLCommand getSelect(const QString &aFields) const;
    TSQLCommand getInsert() const;
    TSQLCommand getUpdate() const;
    // Moves the named key pairs (those present) from values to the end of where, then
    // getUpdate; the last call on its builder.
    TSQLCommand getUpdateEx(const QStringList &aPrimaryFieald);
    TSQLCommand getDelete() const;

private:
    void AddWherePart(TSQLTextJoin &aText, TSQLParams &aParams) const;

    QString FTableName;
    QString FLikeCondition;
    TSQLParams FLikeParams;
    TSQLFieldValueList FWhere;
    TSQLFieldValueList FValues;
    QString FOrderBy;
};

// A condition on a column with a set of allowed integers: empty for none, " NAME=? " for
// one, " NAME IN (SELECT value FROM json_each(?)) " for more (the list as one JSON array
// value). The values are appended to aParams, so the text is the same for every list.
QString SQLInCondition(const QString &aFieldName, std::initializer_list<int> aValues, TSQLParams &aParams);
QString SQLInCondition(const QString &aFieldName, const QList<int> &aValues, TSQLParams &aParams);
