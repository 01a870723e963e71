#pragma once
// Tolerant accessors over Qt's JSON values for the readers of web-interface answers. Each
// takes a value that should be an object, a member name and a default, and never raises:
// a missing member, a null, a value of the wrong kind (an array or object where a scalar
// is wanted) or a failed conversion gives the default.
#include "platform/WinTypes.h"

#include <QChar>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <functional>

// Called for each array element; setting aStop ends the walk.
using TLoopJArrFunc = std::function<void(const QJsonValue &aElement, bool &aStop)>;

// The member's text: a string without quotes, a number's digits, "true" or "false".
QString JsonGetStr(const QJsonValue &aValue, const QString &aName, const QString &aDefault);
QString JsonGetStrDef(const QJsonValue &aValue, const QString &aName, const QString &aDefault);

// A number member that is a whole 32-bit (64-bit) number, or another member whose text is
// a decimal integer. A number with a fraction or out of range gives the default.
Integer JsonGetInt(const QJsonValue &aValue, const QString &aName, Integer aDefault);
Integer JsonGetIntDef(const QJsonValue &aValue, const QString &aName, Integer aDefault);
Int64 JsonGetInt64Def(const QJsonValue &aValue, const QString &aName, Int64 aDefault);

// JSON true and false; for another member, whether its text is exactly "1".
bool JsonGetBool(const QJsonValue &aValue, const QString &aName, bool aDefault);
// JSON true and false; for another member, whether its text begins with "1", "T" or "t".
bool JsonGetBoolDef(const QJsonValue &aValue, const QString &aName, bool aDefault);

// True, with the member in aArray, when the member is an array (aArray untouched otherwise).
bool JsonGetArray(const QJsonValue &aValue, const QString &aName, QJsonArray &aArray);
// With a name: true, with the member, when it is an object. Without a name: true, with
// the value itself, when that is an object. aObject is untouched otherwise.
bool JsonGetObject(const QJsonValue &aValue, const QString &aName, QJsonObject &aObject);

// Calls aFunc for the elements of the array member in order until one sets the stop flag.
// Returns the number of calls made (the stopping call, or one that raised, included); 0
// when there is no such array.
int JsonForEach(const QJsonValue &aValue, const QString &aName, const TLoopJArrFunc &aFunc);

// The character at the 1-based index, or QChar(0) outside the text.
QChar CharAtOrNul(const QString &aText, int aIndex);
