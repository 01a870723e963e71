/*
 * Reads typed values out of parsed JSON by member name and falls back to the caller's default. A
 * getter looks its member up through Member and then converts it: ScalarText turns a scalar into
 * text, and MemberInt64 gives a 64-bit number that the integer getters hand on or range-check. A
 * failed lookup gives an undefined value rather than an error, so absent members and non-objects
 * take the same path as values of the wrong kind. Nothing is remembered between calls.
 */
#include "SDK/uJSONEx.h"

#include <cmath>
#include <limits>
#include <optional>

namespace {

// The member, or an undefined value when the value is no object or the name is empty.
QJsonValue Member(const QJsonValue &aValue, const QString &aName)
{
    // An empty string is a legal JSON key, but here it counts as absent.
    if (!aValue.isObject() || aName.isEmpty())
        return QJsonValue(QJsonValue::Undefined);
    return aValue.toObject().value(aName);
}

// The text of a scalar member; nothing for a missing or null member, an array or an object.
std::optional<QString> ScalarText(const QJsonValue &aMember)
{
    switch (aMember.type()) {
    case QJsonValue::String:
        return aMember.toString();
    case QJsonValue::Bool:
        return aMember.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double: {
        const QVariant v = aMember.toVariant();
        // A number held as a 64-bit integer is printed from that integer: 9007199254740993 keeps
        // its last digit, which a double would turn into 2.
        if (v.typeId() == QMetaType::LongLong)
            return QString::number(v.toLongLong());
        // The shortest text that reads back as the same double: 0.1 gives "0.1", while 1e20 gives
        // "1e+20".
        return QString::number(aMember.toDouble(), 'g', QLocale::FloatingPointShortest);
    }
    default:
        return std::nullopt;
    }
}

// Numbers are settled in the first branch and never reach the text route, so 2.5 gives nothing.
// The string "42" gives 42; a boolean's text is no integer and gives nothing.
std::optional<Int64> MemberInt64(const QJsonValue &aMember)
{
    if (aMember.isDouble()) {
        // Parsed whole numbers are kept exactly; other numbers count when they are whole and
        // in range (2^63 itself is just out of it).
        const QVariant exact = aMember.toVariant();
        if (exact.typeId() == QMetaType::LongLong)
            return exact.toLongLong();
        const double d = aMember.toDouble();
        // The negated test also refuses NaN, for which both comparisons are false. It must come
        // before the cast, which is undefined for a double out of range.
        if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0) || d != std::trunc(d))
            return std::nullopt;
        return static_cast<Int64>(d);
    }
    const std::optional<QString> text = ScalarText(aMember);
    if (!text)
        return std::nullopt;
    bool ok = false;
    const qlonglong value = text->toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}

} // namespace

QString JsonGetStr(const QJsonValue &aValue, const QString &aName, const QString &aDefault)
{
    // A member that is an empty string is present, so it gives the empty text and not the default.
    return ScalarText(Member(aValue, aName)).value_or(aDefault);
}

QString JsonGetStrDef(const QJsonValue &aValue, const QString &aName, const QString &aDefault)
{
    return JsonGetStr(aValue, aName, aDefault);
}

Integer JsonGetInt(const QJsonValue &aValue, const QString &aName, Integer aDefault)
{
    return JsonGetIntDef(aValue, aName, aDefault);
}

Integer JsonGetIntDef(const QJsonValue &aValue, const QString &aName, Integer aDefault)
{
    const std::optional<Int64> value = MemberInt64(Member(aValue, aName));
    // Compared while still 64 bits wide: 3000000000 gives the default instead of wrapping to a
    // negative number.
    if (!value || *value < std::numeric_limits<Integer>::min() || *value > std::numeric_limits<Integer>::max())
        return aDefault;
    return static_cast<Integer>(*value);
}

Int64 JsonGetInt64Def(const QJsonValue &aValue, const QString &aName, Int64 aDefault)
{
    return MemberInt64(Member(aValue, aName)).value_or(aDefault);
}

bool JsonGetBool(const QJsonValue &aValue, const QString &aName, bool aDefault)
{
    const QJsonValue member = Member(aValue, aName);
    if (member.isBool())
        return member.toBool();
    const std::optional<QString> text = ScalarText(member);
    // The number 1 and the string "1" give true; the string "true" gives false, not the default.
    return text ? *text == QLatin1String("1") : aDefault;
}

bool JsonGetBoolDef(const QJsonValue &aValue, const QString &aName, bool aDefault)
{
    const QJsonValue member = Member(aValue, aName);
    if (member.isBool())
        return member.toBool();
    const std::optional<QString> text = ScalarText(member);
    if (!text)
        return aDefault;
    // "True", "t" and the number 10 give true; "yes" and an empty string give false, as the
    // default is only for members without text.
    return text->startsWith(QLatin1Char('1')) || text->startsWith(QLatin1Char('T')) ||
           text->startsWith(QLatin1Char('t'));
}

bool JsonGetArray(const QJsonValue &aValue, const QString &aName, QJsonArray &aArray)
{
    const QJsonValue member = Member(aValue, aName);
    if (!member.isArray())
        return false;
    aArray = member.toArray();
    return true;
}

bool JsonGetObject(const QJsonValue &aValue, const QString &aName, QJsonObject &aObject)
{
    // The empty name must be tested here, since Member would answer it with an undefined value.
    const QJsonValue object = aName.isEmpty() ? aValue : Member(aValue, aName);
    if (!object.isObject())
        return false;
    aObject = object.toObject();
    return true;
}

int JsonForEach(const QJsonValue &aValue, const QString &aName, const TLoopJArrFunc &aFunc)
{
    const QJsonValue member = Member(aValue, aName);
    if (!member.isArray() || !aFunc)
        return 0;
    int calls = 0;
    try {
        const QJsonArray array = member.toArray();
        for (const QJsonValue element : array) {
            bool stop = false;
            // Counted before the call, so a walk stopped or broken off at the third of five
            // elements returns 3.
            ++calls;
            aFunc(element, stop);
            if (stop)
                break;
        }
    } catch (...) {
        // The walk ends at the failing element; the caller learns how far it got.
    }
    return calls;
}

QChar CharAtOrNul(const QString &aText, int aIndex)
{
    // For "abc", 1 gives "a" and 3 gives "c"; 0 and 4 are outside.
    if (aIndex < 1 || aIndex > aText.size())
        return QChar(0);
    return aText.at(aIndex - 1);
}
