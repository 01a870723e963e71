// Reading 10,000 task messages as the history keeps them (a header, a handful of elements,
// escaped texts, now and then a par list) for each message's text and status. Ours loads every
// message text into one task message and takes its text and status; the baseline is Qt's stream
// reader over the same texts, each wrapped in an element of one root, taking the text of
// "message_text" and the number of "newstatus" and skipping the other elements. Both keep the
// 10,000 pairs; after the timed runs each side's pairs must equal the other side's and the
// values the messages were written with.
#include "ZUD/Tasks/Data/XMLTaskMsg.h"

#include <benchmark/benchmark.h>

#include <QStringList>
#include <QXmlStreamReader>

#include <vector>

namespace {

constexpr int kMessages = 10000;

struct TTaskRead
{
    Integer Status = -1;
    QString Msg;
    bool operator==(const TTaskRead &) const = default;
};
using TTaskReads = std::vector<TTaskRead>;

struct TTaskTexts
{
    QStringList Texts;
    QString Whole;      // every text inside its own element, all inside one root
    TTaskReads Written; // the text and status every message was written with
};

const TTaskTexts &TaskTexts()
{
    static const TTaskTexts texts = [] {
        TTaskTexts t;
        for (int i = 0; i < kMessages; ++i) {
            TXMLTaskMsg msg;
            msg.SetStatus(80 + i % 140);
            msg.SetState(i % 4);
            msg.SetExecutorID(1000 + i);
            msg.SetCustomerID(2000 + i % 50);
            msg.SetDateEnd(Int64(1770000000) + i * 3600);
            if (i % 5 == 0) {
                msg.AddParNameTag(i, i + 1, QStringLiteral("Этап %1 & проверка").arg(i));
                msg.AddParStatusTag(i, i + 1, 100);
            }
            if (i % 7 == 0)
                msg.SetFlag(xtt_watch_on);
            const QString text =
                QStringLiteral("Подготовить отчёт <квартал %1> для отдела & согласовать с руководителем").arg(i);
            msg.SetMsg(text);
            t.Texts << msg.GetXMLContent();
            t.Written.push_back({80 + i % 140, text});
        }
        t.Whole = QStringLiteral("<root><m>") + t.Texts.join(QStringLiteral("</m><m>")) + QStringLiteral("</m></root>");
        return t;
    }();
    return texts;
}

TTaskReads ReadOurs(const QStringList &aTexts)
{
    TTaskReads reads;
    reads.reserve(aTexts.size());
    TXMLTaskMsg msg;
    for (const QString &text : aTexts) {
        msg.LoadFromStr(text);
        reads.push_back({msg.Status(), msg.Msg()});
    }
    return reads;
}

TTaskReads ReadBaseline(const QString &aWhole)
{
    TTaskReads reads;
    reads.reserve(kMessages);
    QXmlStreamReader reader(aWhole);
    reader.readNextStartElement(); // the root
    while (reader.readNextStartElement()) {
        TTaskRead read;
        while (reader.readNextStartElement()) {
            if (reader.name() == QLatin1String("message_text"))
                read.Msg = reader.readElementText();
            else if (reader.name() == QLatin1String("newstatus"))
                read.Status = reader.readElementText().toInt();
            else
                reader.skipCurrentElement();
        }
        reads.push_back(std::move(read));
    }
    if (reader.hasError())
        reads.clear();
    return reads;
}

// Untimed: a side's pairs against the other side's and the written ones.
void CheckReads(benchmark::State &aState, const TTaskReads &aReads, const TTaskReads &aOther)
{
    if (aReads != TaskTexts().Written)
        aState.SkipWithError("the texts and statuses read differ from the written ones");
    else if (aReads != aOther)
        aState.SkipWithError("the two sides read other texts and statuses");
}

void BM_TaskXmlRead10k_ours(benchmark::State &aState)
{
    const QStringList &texts = TaskTexts().Texts;
    TTaskReads reads;
    for (auto _ : aState) {
        reads = ReadOurs(texts);
        benchmark::DoNotOptimize(reads.data());
    }
    CheckReads(aState, reads, ReadBaseline(TaskTexts().Whole));
}
BENCHMARK(BM_TaskXmlRead10k_ours)->Name("BM_TaskXmlRead10k/ours")->Unit(benchmark::kMillisecond);

void BM_TaskXmlRead10k_baseline(benchmark::State &aState)
{
    const QString &whole = TaskTexts().Whole;
    TTaskReads reads;
    for (auto _ : aState) {
        reads = ReadBaseline(whole);
        benchmark::DoNotOptimize(reads.data());
    }
    CheckReads(aState, reads, ReadOurs(TaskTexts().Texts));
}
BENCHMARK(BM_TaskXmlRead10k_baseline)->Name("BM_TaskXmlRead10k/baseline")->Unit(benchmark::kMillisecond);

} // namespace
