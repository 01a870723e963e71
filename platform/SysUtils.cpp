/*
 * Formats values into text, parses numbers out of text, describes stored exceptions and asks the
 * file system about free space and permissions. Format copies plain text and, at each "%", has
 * TFormatFieldReader read the field, converts the chosen argument through FormatArg and pads the
 * result. The reader and Format advance the same argument index, so the order in which they take
 * arguments matters. Format raises EConvertError on a bad format or argument, while the TryStrTo
 * routines return false and leave the caller's value as it was. No state is kept between calls.
 */
#include "platform/SysUtils.h"

#include <QFile>

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "platform/Component.h"

#include <QLocale>

#include <cmath>
#include <typeinfo>

QString Exception::ClassName() const
{
    return DemangledTypeName(typeid(*this).name());
}

// An exception_ptr can't be looked into directly, so the exception is thrown again and caught
// here. Handlers are tried in order, and Exception stands first so that its own Message() is used.
// A null pointer gives an empty string.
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
        // typeid of a reference to a polymorphic class names the object's real type, so a
        // std::runtime_error isn't reported as std::exception.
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

// Bool is not in the list, so a bool argument makes "%d" raise.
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

// aLeft puts the text at the left and the spaces after it. Text is not cut to the width, and the
// -1 of a field without a width returns it unchanged.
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
        // The digits still to come decide the comma: in "1234567" six are left after the 1 and
        // three after the 4, giving "1,234,567".
        const int left = n - i - 1;
        if (left > 0 && left % 3 == 0)
            out += QLatin1Char(',');
    }
    return out;
}

// One "%[index:][-][width][.prec]type" of a format text.
struct TFormatField
{
    bool Left = false;
    // -1 stands for "not given", which for the precision differs from 0: "%f" shows two decimals,
    // "%.0f" none.
    int Width = -1;
    int Prec = -1;
    QChar Type;
};

// Reads the format text after a "%" and takes the arguments that "*"s stand for.
class TFormatFieldReader
{
public:
    TFormatFieldReader(const QString &aFormat, const QVariantList &aArgs, int &aArgIndex)
        : FFormat(aFormat), FArgs(aArgs), FArgIndex(aArgIndex), FSize(static_cast<int>(aFormat.size()))
    {
    }

    // aPos is just after the "%" and ends after the type letter.
    TFormatField Read(int &aPos)
    {
        ReadIndex(aPos);
        TFormatField field;
        if (aPos < FSize && FFormat[aPos] == QLatin1Char('-')) {
            field.Left = true;
            ++aPos;
        }
        field.Width = ReadNumber(aPos);
        if (aPos < FSize && FFormat[aPos] == QLatin1Char('.')) {
            ++aPos;
            // A point without digits after it means precision 0, not the default.
            field.Prec = std::max(ReadNumber(aPos), 0);
        }
        if (aPos >= FSize)
            FormatError(FFormat);
        // Lower case here lets the later comparisons handle "%D" and "%d" alike.
        field.Type = FFormat[aPos].toLower();
        ++aPos;
        return field;
    }

private:
    // "index:" picks the argument the rest goes on from. Only a number followed by ":" is an
    // index, so a "*" width is not taken for one (and its argument not used twice).
    void ReadIndex(int &aPos)
    {
        // Looks ahead with j and leaves aPos alone until the ":" is seen, so in "%10d" the 10 is
        // still there to be read as the width.
        int j = aPos;
        if (j < FSize && FFormat[j] == QLatin1Char('*'))
            ++j;
        else
            while (j < FSize && FFormat[j].isDigit())
                ++j;
        if (j >= FSize || FFormat[j] != QLatin1Char(':'))
            return;
        const int index = ReadNumber(aPos);
        // "%:d" has no number before the colon and starts again from argument 0. After "%2:s" the
        // next field goes on with argument 3.
        FArgIndex = index < 0 ? 0 : index;
        aPos = j + 1;
    }

    // Digits, or "*" for the next argument; -1 when there is neither.
    int ReadNumber(int &aPos)
    {
        if (aPos < FSize && FFormat[aPos] == QLatin1Char('*')) {
            ++aPos;
            if (FArgIndex >= FArgs.size() || !IsIntegral(FArgs[FArgIndex]))
                FormatError(FFormat);
            // Taking the argument moves the shared index, so "%*.*f" with 8, 2 and 3.14159 reads
            // the width, then the precision, then the value, and gives "3.14" after four spaces.
            return FArgs[FArgIndex++].toInt();
        }
        int v = -1;
        while (aPos < FSize && FFormat[aPos].isDigit()) {
            v = (v < 0 ? 0 : v) * 10 + FFormat[aPos].digitValue();
            // Checked after every digit, so v is at most 100000 before the next multiplication and
            // the int can't overflow.
            if (v > 100000)
                FormatError(FFormat);
            ++aPos;
        }
        return v;
    }

    const QString &FFormat;
    const QVariantList &FArgs;
    int &FArgIndex;
    const int FSize;
};

QString ZeroPadded(QString aDigits, int aPrec)
{
    if (aPrec > aDigits.size())
        aDigits = QString(aPrec - aDigits.size(), QLatin1Char('0')) + aDigits;
    return aDigits;
}

// "d" and "u": the precision is the least number of digits.
QString FormatDecimalArg(const QVariant &aArg, const TFormatField &aField, const QString &aFormat)
{
    if (!IsIntegral(aArg))
        FormatError(aFormat);
    qlonglong v = aArg.toLongLong();
    // A negative int is taken as its 32-bit pattern: -1 with "%u" prints 4294967295.
    if (aField.Type == QLatin1Char('u') && aArg.typeId() == QMetaType::Int)
        v = static_cast<quint32>(aArg.toInt());
    const bool neg = v < 0;
    // The smallest 64-bit value has no positive counterpart in qlonglong. Adding 1 before negating
    // and 1 again as unsigned gives its magnitude, 9223372036854775808, without overflow.
    const QString digits = aArg.typeId() == QMetaType::ULongLong
                               ? QString::number(aArg.toULongLong())
                               : QString::number(neg ? -(v + 1) + 1ULL : static_cast<qulonglong>(v));
    // The sign is added after the zeros and isn't counted in the precision: -42 with "%.5d" gives
    // "-00042".
    return (neg ? QStringLiteral("-") : QString()) + ZeroPadded(digits, aField.Prec);
}

QString FormatHexArg(const QVariant &aArg, const TFormatField &aField, const QString &aFormat)
{
    if (!IsIntegral(aArg))
        FormatError(aFormat);
    // An int goes through 32 bits so that -1 prints as FFFFFFFF and not as sixteen Fs.
    const QString digits = aArg.typeId() == QMetaType::Int ? QString::number(static_cast<quint32>(aArg.toInt()), 16)
                                                           : QString::number(aArg.toULongLong(), 16);
    return ZeroPadded(digits.toUpper(), aField.Prec);
}

// "e", "f", "g", and "n" and "m" with thousands separated.
QString FormatFloatArg(const QVariant &aArg, const TFormatField &aField, const QString &aFormat)
{
    if (!IsFloat(aArg) && !IsIntegral(aArg))
        FormatError(aFormat);
    const double v = aArg.toDouble();
    const int prec = aField.Prec;
    if (aField.Type == QLatin1Char('e'))
        return QString::number(v, 'E', prec < 0 ? 15 : std::max(prec - 1, 0));
    if (aField.Type == QLatin1Char('g'))
        return QString::number(v, 'G', prec < 0 ? 15 : prec);
    const QString piece = QString::number(v, 'f', prec < 0 ? 2 : prec);
    if (aField.Type == QLatin1Char('f'))
        return piece;
    // The sign is set aside before grouping, since GroupThousands would count it as a digit and
    // turn "-123456.70" into "-,123,456.70".
    const bool neg = piece.startsWith(QLatin1Char('-'));
    const QString body = neg ? piece.mid(1) : piece;
    const int dot = static_cast<int>(body.indexOf(QLatin1Char('.')));
    const QString intPart = dot < 0 ? body : body.left(dot);
    const QString frac = dot < 0 ? QString() : body.mid(dot);
    return (neg ? QStringLiteral("-") : QString()) + GroupThousands(intPart) + frac;
}

QString FormatArg(const QVariant &aArg, const TFormatField &aField, const QString &aFormat)
{
    switch (aField.Type.unicode()) {
    case 'd':
    case 'u': return FormatDecimalArg(aArg, aField, aFormat);
    case 'x': return FormatHexArg(aArg, aField, aFormat);
    case 'e':
    case 'f':
    case 'g':
    case 'n':
    case 'm': return FormatFloatArg(aArg, aField, aFormat);
    // Sixteen upper-case hex digits whatever the precision: 255 gives 00000000000000FF.
    case 'p': return QStringLiteral("%1").arg(aArg.toULongLong(), 16, 16, QLatin1Char('0')).toUpper();
    case 's': {
        // Numbers are not converted for "%s"; they raise. The precision is the greatest length, so
        // "%.3s" of "abcdef" gives "abc".
        if (!IsText(aArg))
            FormatError(aFormat);
        const QString text = aArg.toString();
        return aField.Prec >= 0 && aField.Prec < text.size() ? text.left(aField.Prec) : text;
    }
    default: FormatError(aFormat);
    }
}

} // namespace

QString Format(const QString &aFormat, const QVariantList &aArgs)
{
    QString out;
    int argIndex = 0;
    TFormatFieldReader reader(aFormat, aArgs, argIndex);
    const int n = static_cast<int>(aFormat.size());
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
        // "%%" is handled before the reader is called, so it takes no argument.
        if (aFormat[i] == QLatin1Char('%')) {
            out += QLatin1Char('%');
            ++i;
            continue;
        }
        const TFormatField field = reader.Read(i);
        // Must follow Read, which may have moved the index through "index:" or "*". Arguments left
        // over at the end are ignored.
        if (argIndex >= aArgs.size())
            FormatError(aFormat);
        const QVariant &arg = aArgs[argIndex++];
        out += Pad(FormatArg(arg, field, aFormat), field.Width, field.Left);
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
    // Refuses empty text, a lone sign and a lone separator; ".5" has a digit and passes.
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
    // Whatever stopped the scan early, such as a second separator, an inner space or a letter,
    // makes the whole text invalid.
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
bool ParseDecimal(QStringView aText, bool aAllowSign, std::uint64_t aPosLimit, std::uint64_t aNegLimit, bool &aNegative, std::uint64_t &aMagnitude)
{
    const QStringView t = aText.trimmed();
    qsizetype i = 0;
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
        // v is within the limit before each step, and the callers' limits fit in 32 bits, so the
        // 64-bit product can't wrap before the check below.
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
    return TryStrToInt(QStringView(aText), aValue);
}

bool TryStrToInt(QStringView aText, std::int32_t &aValue)
{
    bool negative;
    std::uint64_t v;
    // The two limits differ by one because the negative range reaches further: "-2147483648" is
    // accepted, "2147483648" is not.
    if (!ParseDecimal(aText, true, 2147483647ULL, 2147483648ULL, negative, v))
        return false;
    // Negated in 64 bits, since 2147483648 doesn't fit the 32-bit type until it has its minus
    // sign.
    aValue = negative ? static_cast<std::int32_t>(-static_cast<std::int64_t>(v)) : static_cast<std::int32_t>(v);
    return true;
}

bool TryStrToUInt(const QString &aText, std::uint32_t &aValue)
{
    bool negative;
    std::uint64_t v;
    // Signs are not allowed, so even "+5" fails and the negative limit of 0 isn't used.
    if (!ParseDecimal(aText, false, 4294967295ULL, 0, negative, v))
        return false;
    aValue = static_cast<std::uint32_t>(v);
    return true;
}

std::int64_t GetDiskFreeSpaceOfPath(const QString &aPath)
{
    struct statvfs info{};
    if (aPath.isEmpty() || ::statvfs(QFile::encodeName(aPath).constData(), &info) != 0)
        return -1;
    // f_bavail counts the blocks open to unprivileged users, in units of f_frsize; both are
    // widened first so that the product is made in 64 bits. 1000 blocks of 4096 give 4096000; -1
    // means the path couldn't be queried.
    return static_cast<std::int64_t>(info.f_bavail) * static_cast<std::int64_t>(info.f_frsize);
}

bool KeepPrivate(const QString &aPath)
{
    const QByteArray path = QFile::encodeName(aPath);
    struct stat st{};
    // lstat looks at a symbolic link itself, so a link is left alone like a missing path, another
    // user's entry or a special file. These return true; false means that chmod failed.
    if (::lstat(path.constData(), &st) != 0 || st.st_uid != ::geteuid() || !(S_ISDIR(st.st_mode) || S_ISREG(st.st_mode)))
        return true;
    // A directory gets exactly 0700. A file keeps just its owner's bits, so 0644 becomes 0600 and
    // 0755 becomes 0700.
    const mode_t want = S_ISDIR(st.st_mode) ? mode_t(0700) : mode_t(st.st_mode & 0700);
    // The mask 07777 takes in the set-id and sticky bits, so a directory with 01700 is also
    // brought to 0700.
    if ((st.st_mode & 07777) == want)
        return true;
    return ::chmod(path.constData(), want) == 0;
}
