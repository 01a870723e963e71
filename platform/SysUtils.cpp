#include "platform/SysUtils.h"

#include "platform/Component.h"

#include <QLocale>

#include <cmath>
#include <typeinfo>

QString Exception::ClassName() const
{
    return DemangledTypeName(typeid(*this).name());
}

QString ExceptionMessage(const std::exception_ptr &aError)
{
    try {
        if (aError)
            std::rethrow_exception(aError);
    } catch (const Exception &e) {
        return e.Message();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown exception");
    }
    return QString();
}

QString ExceptionClassName(const std::exception_ptr &aError)
{
    try {
        if (aError)
            std::rethrow_exception(aError);
    } catch (const Exception &e) {
        return e.ClassName();
    } catch (const std::exception &e) {
        return DemangledTypeName(typeid(e).name());
    } catch (...) {
        return QStringLiteral("unknown");
    }
    return QString();
}

namespace {

[[noreturn]] void FormatError(const QString &aFormat)
{
    throw EConvertError(QStringLiteral("Format '%1' invalid or incompatible with argument").arg(aFormat));
}

bool IsIntegral(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return true;
    default:
        return false;
    }
}

bool IsFloat(const QVariant &v)
{
    return v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float;
}

bool IsText(const QVariant &v)
{
    return v.typeId() == QMetaType::QString || v.typeId() == QMetaType::QChar || v.typeId() == QMetaType::QByteArray;
}

QString Pad(const QString &aText, int aWidth, bool aLeft)
{
    if (aWidth <= aText.size())
        return aText;
    const QString fill(aWidth - aText.size(), QLatin1Char(' '));
    return aLeft ? aText + fill : fill + aText;
}

QString GroupThousands(const QString &aDigits)
{
    QString out;
    const int n = aDigits.size();
    for (int i = 0; i < n; ++i) {
        out += aDigits[i];
        const int left = n - i - 1;
        if (left > 0 && left % 3 == 0)
            out += QLatin1Char(',');
    }
    return out;
}

} // namespace

QString Format(const QString &aFormat, const QVariantList &aArgs)
{
    QString out;
    int argIndex = 0;
    const int n = aFormat.size();
    int i = 0;
    while (i < n) {
        const QChar c = aFormat[i];
        if (c != QLatin1Char('%')) {
            out += c;
            ++i;
            continue;
        }
        ++i;
        if (i >= n)
            FormatError(aFormat);
        if (aFormat[i] == QLatin1Char('%')) {
            out += QLatin1Char('%');
            ++i;
            continue;
        }
        // [index:]
        int j = i;
        int num = -1;
        auto readNumber = [&](int &aPos) -> int {
            if (aPos < n && aFormat[aPos] == QLatin1Char('*')) {
                ++aPos;
                if (argIndex >= aArgs.size() || !IsIntegral(aArgs[argIndex]))
                    FormatError(aFormat);
                return aArgs[argIndex++].toInt();
            }
            int v = -1;
            while (aPos < n && aFormat[aPos].isDigit()) {
                v = (v < 0 ? 0 : v) * 10 + aFormat[aPos].digitValue();
                if (v > 100000)
                    FormatError(aFormat);
                ++aPos;
            }
            return v;
        };
        num = readNumber(j);
        if (j < n && aFormat[j] == QLatin1Char(':')) {
            argIndex = num < 0 ? 0 : num;
            i = j + 1;
        }
        bool left = false;
        if (i < n && aFormat[i] == QLatin1Char('-')) {
            left = true;
            ++i;
        }
        const int width = readNumber(i);
        int prec = -1;
        if (i < n && aFormat[i] == QLatin1Char('.')) {
            ++i;
            prec = readNumber(i);
            if (prec < 0)
                prec = 0;
        }
        if (i >= n)
            FormatError(aFormat);
        const QChar type = aFormat[i].toLower();
        ++i;
        if (argIndex >= aArgs.size())
            FormatError(aFormat);
        const QVariant &arg = aArgs[argIndex++];
        QString piece;
        switch (type.unicode()) {
        case 'd':
        case 'u': {
            if (!IsIntegral(arg))
                FormatError(aFormat);
            qlonglong v = arg.toLongLong();
            if (type == QLatin1Char('u') && arg.typeId() == QMetaType::Int)
                v = static_cast<quint32>(arg.toInt());
            const bool neg = v < 0;
            QString digits = arg.typeId() == QMetaType::ULongLong ? QString::number(arg.toULongLong())
                                                                   : QString::number(neg ? -(v + 1) + 1ULL : static_cast<qulonglong>(v));
            if (prec > digits.size())
                digits = QString(prec - digits.size(), QLatin1Char('0')) + digits;
            piece = (neg ? QStringLiteral("-") : QString()) + digits;
            break;
        }
        case 'x': {
            if (!IsIntegral(arg))
                FormatError(aFormat);
            QString digits;
            if (arg.typeId() == QMetaType::Int)
                digits = QString::number(static_cast<quint32>(arg.toInt()), 16).toUpper();
            else
                digits = QString::number(arg.toULongLong(), 16).toUpper();
            if (prec > digits.size())
                digits = QString(prec - digits.size(), QLatin1Char('0')) + digits;
            piece = digits;
            break;
        }
        case 'e':
        case 'f':
        case 'g':
        case 'n':
        case 'm': {
            if (!IsFloat(arg) && !IsIntegral(arg))
                FormatError(aFormat);
            const double v = arg.toDouble();
            if (type == QLatin1Char('e')) {
                piece = QString::number(v, 'E', prec < 0 ? 15 : std::max(prec - 1, 0));
            } else if (type == QLatin1Char('g')) {
                piece = QString::number(v, 'G', prec < 0 ? 15 : prec);
            } else {
                const int p = prec < 0 ? 2 : prec;
                piece = QString::number(v, 'f', p);
                if (type != QLatin1Char('f')) {
                    const bool neg = piece.startsWith(QLatin1Char('-'));
                    QString body = neg ? piece.mid(1) : piece;
                    const int dot = body.indexOf(QLatin1Char('.'));
                    const QString intPart = dot < 0 ? body : body.left(dot);
                    const QString frac = dot < 0 ? QString() : body.mid(dot);
                    piece = (neg ? QStringLiteral("-") : QString()) + GroupThousands(intPart) + frac;
                }
            }
            break;
        }
        case 'p': {
            piece = QStringLiteral("%1").arg(arg.toULongLong(), 16, 16, QLatin1Char('0')).toUpper();
            break;
        }
        case 's': {
            if (!IsText(arg))
                FormatError(aFormat);
            piece = arg.toString();
            if (prec >= 0 && prec < piece.size())
                piece = piece.left(prec);
            break;
        }
        default:
            FormatError(aFormat);
        }
        out += Pad(piece, width, left);
    }
    return out;
}

bool TryStrToFloat(const QString &aText, double &aValue, QChar aDecimalSeparator)
{
    const int n = aText.size();
    int i = 0;
    while (i < n && aText[i] == QLatin1Char(' '))
        ++i;
    int end = n;
    while (end > i && aText[end - 1] == QLatin1Char(' '))
        --end;
    QString plain; // the number in the C locale's form for the conversion
    plain.reserve(end - i);
    if (i < end && (aText[i] == QLatin1Char('+') || aText[i] == QLatin1Char('-')))
        plain += aText[i++];
    int digits = 0;
    bool point = false;
    for (; i < end; ++i) {
        const QChar c = aText[i];
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
            plain += c;
            ++digits;
        } else if (c == aDecimalSeparator && !point) {
            plain += QLatin1Char('.');
            point = true;
        } else {
            break;
        }
    }
    if (digits == 0)
        return false;
    if (i < end && (aText[i] == QLatin1Char('e') || aText[i] == QLatin1Char('E'))) {
        plain += QLatin1Char('e');
        ++i;
        if (i < end && (aText[i] == QLatin1Char('+') || aText[i] == QLatin1Char('-')))
            plain += aText[i++];
        int expDigits = 0;
        for (; i < end && aText[i] >= QLatin1Char('0') && aText[i] <= QLatin1Char('9'); ++i, ++expDigits)
            plain += aText[i];
        if (expDigits == 0)
            return false;
    }
    if (i != end)
        return false;
    bool ok = false;
    const double v = plain.toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return false;
    aValue = v;
    return true;
}

namespace {
// Optional sign, then decimal digits only; the magnitude must stay within the limit of
// its sign.
bool ParseDecimal(const QString &aText, bool aAllowSign, std::uint64_t aPosLimit, std::uint64_t aNegLimit, bool &aNegative, std::uint64_t &aMagnitude)
{
    const QString t = aText.trimmed();
    int i = 0;
    aNegative = false;
    if (aAllowSign && i < t.size() && (t[i] == QLatin1Char('-') || t[i] == QLatin1Char('+'))) {
        aNegative = t[i] == QLatin1Char('-');
        ++i;
    }
    if (i >= t.size())
        return false;
    std::uint64_t v = 0;
    const std::uint64_t limit = aNegative ? aNegLimit : aPosLimit;
    for (; i < t.size(); ++i) {
        const QChar c = t[i];
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
        v = v * 10 + static_cast<std::uint64_t>(c.unicode() - '0');
        if (v > limit)
            return false;
    }
    aMagnitude = v;
    return true;
}
} // namespace

bool TryStrToInt(const QString &aText, std::int32_t &aValue)
{
    bool negative;
    std::uint64_t v;
    if (!ParseDecimal(aText, true, 2147483647ULL, 2147483648ULL, negative, v))
        return false;
    aValue = negative ? static_cast<std::int32_t>(-static_cast<std::int64_t>(v)) : static_cast<std::int32_t>(v);
    return true;
}

bool TryStrToUInt(const QString &aText, std::uint32_t &aValue)
{
    bool negative;
    std::uint64_t v;
    if (!ParseDecimal(aText, false, 4294967295ULL, 0, negative, v))
        return false;
    aValue = static_cast<std::uint32_t>(v);
    return true;
}
