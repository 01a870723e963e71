/*
 * Converts flags with notes, and reminders, to online object tags and back; the first semicolon
 * ends the flag's number.
 */
#include "ZUD/Catalog/AttentionTag.h"

#include "SDK/TextUtils.h"
#include "TCPClient/UnitOnlineObj.h"

QString AttentionToTagText(Byte aValue, const QString &aNote)
{
    if (aValue == 0 && aNote.isEmpty())
        return QString();
    // A note without a flag is stored as ";note", which reads back as flag 0 with the note.
    QString s = aValue != 0 ? QString::number(aValue) : QString();
    if (!aNote.isEmpty())
        s += QLatin1Char(';') + HtmlEscape(aNote);
    return s;
}

void AttentionFromTagText(const QString &aText, Byte &aValue, QString &aNote)
{
    aValue = 0;
    aNote.clear();
    if (aText.isEmpty())
        return;
    // Escaped notes contain semicolons too: "1;a &lt; b" must be split at the first one, giving 1
    // and "a < b".
    const qsizetype semi = aText.indexOf(QLatin1Char(';'));
    bool ok = false;
    const int v = (semi < 0 ? aText : aText.left(semi)).toInt(&ok);
    // Only the three flags exist; anything else is no flag.
    aValue = ok && v > 0 && v <= 3 ? static_cast<Byte>(v) : 0;
    if (semi >= 0)
        aNote = HtmlUnescape(aText.mid(semi + 1));
}

namespace {
QString ReminderTextTag(const QString &aTag)
{
    return QStringLiteral("xmsg") + aTag;
}
} // namespace

void ReminderFromTags(TOnlineObjInfo &aObject, const QString &aTag, Int64 &aDate, QString &aText)
{
    const TSyncTags &tags = aObject.Tags();
    aDate = tags.GetTagCrdValue(aTag);
    aText = tags.GetTagEscapeValue(ReminderTextTag(aTag));
}

void ReminderToTags(TOnlineObjInfo &aObject, const QString &aTag, Cardinal aDate, const QString &aText)
{
    aObject.BeginUpdate();
    try {
        aObject.Tags().SetTagCrdValue(aTag, aDate);
        aObject.Tags().SetTagEscapeValue(ReminderTextTag(aTag), aText);
    } catch (...) {
        // The update is ended on failure as well, keeping BeginUpdate and EndUpdate paired.
        aObject.EndUpdate();
        throw;
    }
    aObject.EndUpdate();
}
