/*
 * Converts lengths between densities with MulDiv, which rounds to the nearest integer, and reads
 * and writes their stored text. Reading cuts the value and then the density off the front of the
 * caller's string, so the order of the cuts matters.
 */
#include "SDK/Scaled.h"

#include "SDK/TextUtils.h"
#include "platform/SysUtils.h"

namespace {

// Cuts the text up to the first aDelimiter off the front of aText (all of it when there is
// none) and returns it.
QString CutHead(QString &aText, QChar aDelimiter)
{
    QString head;
    CutToken(QString(aDelimiter), aText, head);
    return head;
}

} // namespace

Integer ScaleFrom96(Integer aDPI, Integer aValue)
{
    return aDPI == 96 ? aValue : MulDiv(aValue, aDPI, 96);
}

Integer ScaleTo96(Integer aDPI, Integer aValue)
{
    return aDPI == 96 ? aValue : MulDiv(aValue, 96, aDPI);
}

Integer ScaleValueDPI(Integer aToDPI, Integer aFromDPI, Integer aValue)
{
    return aToDPI == aFromDPI ? aValue : MulDiv(aValue, aToDPI, aFromDPI);
}

QString ScaledValueToStr(Integer aDPI, Integer aValue)
{
    if (aDPI == 96)
        return QString::number(aValue);
    return QStringLiteral("%1|%2").arg(aValue).arg(aDPI);
}

Integer ScaledValueFromStr(Integer aDPI, Integer aDefault96, QString &aText)
{
    Integer value;
    if (!TryStrToInt(CutHead(aText, QLatin1Char('|')), value))
        return ScaleFrom96(aDPI, aDefault96);
    Integer storedDPI = 96;
    if (!aText.isEmpty() && !TryStrToInt(CutHead(aText, QLatin1Char(';')), storedDPI))
        storedDPI = 96;
    // "375|144" read for 96 dpi gives 375 * 96 / 144 = 250.
    return ScaleValueDPI(aDPI, storedDPI, value);
}

Integer ScaledValueFromStrDef(Integer aDPI, Integer aDefault, const QString &aText)
{
    QString text = aText;
    // At 144 dpi a default of 100 becomes 67 at 96 dpi and comes back as 101.
    return ScaledValueFromStr(aDPI, ScaleTo96(aDPI, aDefault), text);
}
