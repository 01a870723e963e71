/*
 * Works out what a task message shows, without touching widgets. A text is walked from bracket to
 * bracket: two finders locate the ends of tags and links, ReadTag turns a known tag into a run,
 * and a collector gathers the rest as text runs. GlueQuotesToNames is a separate pass that changes
 * such runs in place. The remaining functions read the state of one message and derive its line
 * text and its action row.
 */
#include "ZUD/Tasks/Data/TaskMsgItemsPlan.h"

#include "ZUD/Tasks/Data/TaskOneMsg.h"
#include "ZUD/Tasks/Data/TaskPeriod.h"

#include <algorithm>

namespace {

bool AllDigitsText(QStringView aText)
{
    return !aText.isEmpty() &&
           std::all_of(aText.begin(), aText.end(), [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); });
}

// A message id "S:N" of decimal numbers.
bool IsMsgRef(QStringView aText)
{
    // A second colon fails the digit check of the right part: "12:7" passes, while ":7", "12:" and
    // "1:2:3" do not.
    const qsizetype colon = aText.indexOf(u':');
    return colon > 0 && AllDigitsText(aText.left(colon)) && AllDigitsText(aText.mid(colon + 1));
}

// Bold is a running state stamped on each run as it is added, whatever Bold the caller filled in.
// Switching it on and off with no text between leaves no run.
class TTaskTextRuns
{
public:
    void AddText(QStringView aText)
    {
        if (aText.isEmpty())
            return;
        // Joining here keeps a refused "[" from splitting the text: "a[x]b" arrives as "a", "["
        // and "x]b" and ends as one run.
        if (!FRuns.empty() && FRuns.back().Kind == TTaskTextRunKind::Text && FRuns.back().Bold == FBold)
            FRuns.back().Text += aText;
        else
            FRuns.push_back({TTaskTextRunKind::Text, aText.toString(), QString(), 0, FBold});
    }
    void Add(TTaskTextRun aRun)
    {
        aRun.Bold = FBold;
        FRuns.push_back(std::move(aRun));
    }
    void SetBold(bool aValue) { FBold = aValue; }
    std::vector<TTaskTextRun> Take() { return std::move(FRuns); }

private:
    std::vector<TTaskTextRun> FRuns;
    bool FBold = false;
};

// Where a text holds aNeedle next, from positions that only move forward: found once and
// kept while it lies ahead, so a text of thousands of tags (each "[" asking for the next "]",
// each link for its "[/url]") is read in one pass.
class TTaskTextFinder
{
public:
    TTaskTextFinder(const QString &aText, QLatin1StringView aNeedle) : FText(aText), FNeedle(aNeedle) {}
    // The first place at or after aFrom; -1 when none.
    qsizetype From(qsizetype aFrom)
    {
        // -1 is kept for good, because nothing found from an earlier position means nothing later
        // either. That and the kept place hold only while callers never step back.
        if (FAt == kUnknown || (FAt >= 0 && FAt < aFrom))
            FAt = FText.indexOf(FNeedle, aFrom);
        return FAt;
    }

private:
    static constexpr qsizetype kUnknown = -2;
    // Held by reference: the text must outlive the finder and stay unchanged while it is in use.
    const QString &FText;
    QLatin1StringView FNeedle;
    qsizetype FAt = kUnknown;
};

// The tag at aText[aOpen] ("[" up to "]", aClose at the "]"): true when it was a tag the
// reader knows, with aNext after what it consumed.
bool ReadTag(const QString &aText, qsizetype aOpen, qsizetype aClose, TTaskTextRuns &aRuns, TTaskTextFinder &aUrlEnd,
             qsizetype &aNext)
{
    const QStringView tag = QStringView(aText).mid(aOpen + 1, aClose - aOpen - 1);
    aNext = aClose + 1;
    if (tag == u"b" || tag == u"/b") {
        aRuns.SetBold(tag == u"b");
        return true;
    }
    if (tag.startsWith(u"url=")) {
        // The caption is taken raw up to the next "[/url]", so tags inside it are not read.
        const qsizetype end = aUrlEnd.From(aClose + 1);
        if (end < 0)
            return false;
        aRuns.Add({TTaskTextRunKind::Link, aText.mid(aClose + 1, end - aClose - 1), tag.mid(4).toString(), 0, false});
        // 6 is the length of "[/url]"; 4, 10 and 7 in this function are the lengths of "url=",
        // "parnameID=" and "userID=".
        aNext = end + 6;
        return true;
    }
    if (tag.startsWith(u"parnameID=") && IsMsgRef(tag.mid(10))) {
        aRuns.Add({TTaskTextRunKind::ParRef, QString(), tag.mid(10).toString(), 0, false});
        return true;
    }
    if (tag.startsWith(u"userID=") && AllDigitsText(tag.mid(7))) {
        bool ok = false;
        const Integer id = tag.mid(7).toInt(&ok);
        // Digits alone may still not fit an int: "[userID=99999999999]" is refused here and stays
        // text.
        if (!ok)
            return false;
        aRuns.Add({TTaskTextRunKind::UserRef, QString(), QString(), id, false});
        return true;
    }
    return false;
}

} // namespace

std::vector<TTaskTextRun> ReadTaskTextTags(const QString &aText)
{
    TTaskTextRuns runs;
    TTaskTextFinder closeBracket(aText, QLatin1StringView("]"));
    TTaskTextFinder urlEnd(aText, QLatin1StringView("[/url]"));
    qsizetype at = 0;
    while (at < aText.size()) {
        const qsizetype open = aText.indexOf(QLatin1Char('['), at);
        const qsizetype close = open < 0 ? -1 : closeBracket.From(open + 1);
        if (open < 0 || close < 0) {
            runs.AddText(QStringView(aText).mid(at));
            break;
        }
        runs.AddText(QStringView(aText).mid(at, open - at));
        qsizetype next = close + 1;
        if (!ReadTag(aText, open, close, runs, urlEnd, next)) {
            // Not a tag of ours: the bracket stays text and reading goes on after it.
            runs.AddText(QStringView(aText).mid(open, 1));
            // Only the bracket is given up, as a real tag may start inside the refused span. In
            // "[[b]x" the first "[" pairs with the "]" at 3 and gives "[b", which is no tag;
            // reading on from 1 finds "[b]".
            next = open + 1;
        }
        at = next;
    }
    return runs.Take();
}

void GlueQuotesToNames(std::vector<TTaskTextRun> &aRuns)
{
    const auto opening = [](QChar c) { return c == QLatin1Char('"') || c == QChar(0x00AB); };
    const auto closing = [](QChar c) { return c == QLatin1Char('"') || c == QChar(0x00BB); };
    // Emptied text runs stay in place during the loop, so that i - 1 and i + 1 remain the true
    // neighbours; the erase after it drops them.
    for (size_t i = 0; i < aRuns.size(); ++i) {
        if (aRuns[i].Kind != TTaskTextRunKind::UserRef)
            continue;
        if (i > 0 && aRuns[i - 1].Kind == TTaskTextRunKind::Text) {
            QString &text = aRuns[i - 1].Text;
            const qsizetype n = text.size();
            // The straight quote is in both sets, so one right after a word is left there as that
            // word's closing quote. n can be 0 when the previous name has already taken this run's
            // only character as its After.
            if (n > 0 && opening(text[n - 1]) && (n == 1 || text[n - 2].isSpace())) {
                aRuns[i].Before = text.right(1);
                text.chop(1);
            }
        }
        if (i + 1 < aRuns.size() && aRuns[i + 1].Kind == TTaskTextRunKind::Text) {
            QString &text = aRuns[i + 1].Text;
            if (!text.isEmpty() && closing(text[0])) {
                aRuns[i].After = text.left(1);
                text.remove(0, 1);
            }
        }
    }
    aRuns.erase(std::remove_if(aRuns.begin(), aRuns.end(),
                               [](const TTaskTextRun &r) { return r.Kind == TTaskTextRunKind::Text && r.Text.isEmpty(); }),
                aRuns.end());
}

// aMsg is not const because ParViewName may look up the executor and keep the element it found.
QString MakeTaskMsgLineText(TTaskOneMsg &aMsg, const QString &aChangeText)
{
    QString line;
    if (aMsg.IsAutoSkin())
        line = QStringLiteral("[b] ") + aMsg.ParViewName() + QStringLiteral(" [/b]") + QStringLiteral("(автозапуск ") +
               GetPeriodTaskText(aMsg.AutoParSchedule(), 0) + QLatin1Char(')');
    else if (!aMsg.IsParNow() && !aMsg.IsFirstMsg() && !aMsg.ParName().isEmpty())
        line = QStringLiteral("[b] ") + aMsg.ParName() + QStringLiteral("[/b] (пункт отменен)");
    if (!aChangeText.isEmpty())
        line += (line.isEmpty() ? QString() : QStringLiteral(", ")) + aChangeText;
    return line;
}

QString ParLabelDrawText(const QString &aName)
{
    return aName.endsWith(QLatin1Char('.')) ? aName.left(aName.size() - 1) : aName;
}

TTaskMsgActions GetTaskMsgActions(const TTaskOneMsg &aMsg, bool aHasText, bool aMayVerify)
{
    TTaskMsgActions actions;
    actions.DropMenu = aHasText || !aMsg.ParName().isEmpty() || aMsg.IsParNow() || aMsg.DateMod() != 0;
    actions.HistoryLink = aMsg.DateMod() != 0 && aMsg.UserMod() != 0;
    // A first message gets the work button even when it is no par, while the done and tested
    // buttons below need a par.
    if ((aMsg.IsParNow() || aMsg.IsFirstMsg()) && !aMsg.IsParDone()) {
        const bool inWork = aMsg.ParCurrExecID() != 0;
        actions.WorkCaption = inWork ? QStringLiteral("В работе:") : QStringLiteral("Взять в работу");
        actions.WorkImage = inWork ? TASK_STAGES_IMG_IN_WORK : TASK_STAGES_IMG_TAKE;
        actions.CurrentExecutor = aMsg.ParCurrExecID();
    }
    if (aMsg.IsParNow()) {
        actions.DoneButton = true;
        actions.DoneImage = aMsg.IsParDone() ? TASK_STAGES_IMG_DONE : TASK_STAGES_IMG_NOT_DONE;
        actions.TestedImage = aMsg.IsParTested() ? TASK_STAGES_IMG_DONE : TASK_STAGES_IMG_NOT_DONE;
        actions.TestedEnabled = aMsg.IsParDone() && aMayVerify;
    }
    return actions;
}
