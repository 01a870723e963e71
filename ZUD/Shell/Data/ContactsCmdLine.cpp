/*
 * Splits a command line into tokens and turns the switches found among them into calls on a
 * TContactsCmdLineTarget. Matching is case-sensitive and on whole tokens, except for a switch with
 * a value, which matches by its prefix. The calls follow the fixed order of the code, not the
 * order on the command line.
 */
#include "ZUD/Shell/Data/ContactsCmdLine.h"

QStringList CmdLineTokens(const QString &aCmdLine)
{
    QStringList tokens;
    QString current;
    bool quoted = false;
    bool any = false;
    for (const QChar c : aCmdLine) {
        if (c == QLatin1Char('"')) {
            quoted = !quoted;
            // Quotes stay in the token, so -EDITNOTE="12" keeps them until GetCmdLineSwitchValue
            // strips the pair, and a switch quoted as a whole is not found by its bare name.
            current += c;
            any = true;
        } else if (!quoted && c.isSpace()) {
            if (any)
                tokens << current;
            current.clear();
            any = false;
        } else {
            current += c;
            any = true;
        }
    }
    if (any)
        tokens << current;
    return tokens;
}

bool CmdLineHasSwitch(const QString &aCmdLine, const QString &aSwitch)
{
    return !aSwitch.isEmpty() && CmdLineTokens(aCmdLine).contains(aSwitch);
}

QString GetCmdLineSwitchValue(const QString &aCmdLine, const QString &aSwitch)
{
    if (aSwitch.isEmpty())
        return QString();
    for (const QString &token : CmdLineTokens(aCmdLine)) {
        if (!token.startsWith(aSwitch))
            continue;
        // The first token with the prefix decides, even when its value is empty.
        QString value = token.mid(aSwitch.size());
        if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
            value = value.mid(1, value.size() - 2);
        return value;
    }
    return QString();
}

// aActions is only added to, never reset, so the caller sets its starting value. The
// StartUpSwitches call adds nothing to it here.
void AppProcessCmdLine(const QString &aCmdLine, TContactsCmdLineTarget &aTarget, Integer &aActions)
{
    const QStringList tokens = CmdLineTokens(aCmdLine);
    const auto has = [&tokens](const QString &aSwitch) { return tokens.contains(aSwitch); };
    for (const char *name : kContactsTerminalSwitches) {
        const QString terminal = QLatin1String(name);
        if (has(terminal)) {
            aTarget.ClickTerminalEntry(terminal);
            ++aActions;
        }
    }
    if (has(QStringLiteral("-PHONE"))) {
        aTarget.ShowPhone();
        ++aActions;
    }
    aTarget.StartUpSwitches(aCmdLine);
    if (has(QStringLiteral("-CONTACTS"))) {
        aTarget.GoOnTop();
        ++aActions;
    }
    if (has(QStringLiteral("-NOTE")) || aTarget.NotesFullScreen()) {
        aTarget.ShowNoteDesktop();
        ++aActions;
    }
    const QString edit = GetCmdLineSwitchValue(aCmdLine, QStringLiteral("-EDITNOTE="));
    if (!edit.isEmpty()) {
        bool ok = false;
        const Integer id = edit.toInt(&ok);
        // A value that is not a whole number, such as 12a, is neither acted on nor counted.
        if (ok) {
            aTarget.EditNote(id);
            ++aActions;
        }
    }
}
