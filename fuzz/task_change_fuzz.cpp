// Any text typed as pars and any task message text read for its change line. Besides not
// crashing: the tag runs of the text and of its change line hold no empty text run and
// only ids as references; the pars found are as many as reported, their names are unique and each opens a
// par (a digit first, a dot inside); the change line is never empty when the message has no
// text of its own.
#include "ZUD/Tasks/Data/TaskChangeText.h"
#include "ZUD/Tasks/Data/TaskMsgItemsPlan.h"
#include "ZUD/Tasks/Data/TaskOneMsg.h"
#include "ZUD/Tasks/Data/XMLTaskMsg.h"

#include <QSet>
#include <QString>

#include <cstdint>
#include <cstdlib>

namespace {

void TaskChangeFuzzCheck(bool aCondition)
{
    if (!aCondition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *aData, size_t aSize)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(aData), static_cast<qsizetype>(aSize));

    TTaskOneMsgContainer container;
    auto *known = new TTaskOneMsg();
    known->FSerID = 1;
    known->FNumID = 2;
    known->FParInfo = std::make_unique<TTaskOneParInfo>();
    known->FParInfo->FParName = QStringLiteral("1.");
    known->FParInfo->FStatus = 100;
    container.Add(known);
    TParsArr pars;
    QString head;
    bool changed = false;
    const int count = ParseTextToPars(text, pars, head, &container, changed);
    TaskChangeFuzzCheck(count == static_cast<int>(pars.size()));
    QSet<QString> names{QStringLiteral("1.")};
    for (const auto &par : pars) {
        TaskChangeFuzzCheck(par.ParName.size() > 1 && par.ParName.front().isDigit() && par.ParName.contains(QLatin1Char('.')));
        TaskChangeFuzzCheck(!names.contains(par.ParName));
        names.insert(par.ParName);
    }
    QString list;
    TaskChangeFuzzCheck(GetParsListText(text, list, &container) == count);

    TXMLTaskMsg xml;
    xml.LoadFromStr(text);
    TTaskOneMsg msg;
    msg.FFirstMsg = aSize % 2 == 1;
    msg.FDateMod = aSize % 3 == 0 ? 1700000000u : 0u;
    TTaskChangeLookups lookups;
    lookups.ElementNames = [](const QString &aRefs) { return aRefs.isEmpty() ? QStringList() : QStringList{aRefs}; };
    lookups.CategoryCaptions = [](const QString &aText, QStringList &aCaptions) {
        aCaptions = QStringList{aText};
        return !aText.isEmpty();
    };
    QString change, message;
    MakeTaskChangeText(change, message, &msg, xml, lookups);
    TaskChangeFuzzCheck(message == xml.Msg());
    TaskChangeFuzzCheck(!message.isEmpty() || !change.isEmpty());
    for (const QString *source : {&text, static_cast<const QString *>(&change)})
        for (const TTaskTextRun &run : ReadTaskTextTags(*source)) {
            TaskChangeFuzzCheck(run.Kind != TTaskTextRunKind::Text || !run.Text.isEmpty());
            TaskChangeFuzzCheck(run.Kind != TTaskTextRunKind::ParRef || run.Target.count(QLatin1Char(':')) == 1);
            TaskChangeFuzzCheck(run.Kind != TTaskTextRunKind::UserRef || run.UserID >= 0);
        }
    return 0;
}
