// Reading 10,000 task messages as the history keeps them (a header, a handful of elements,
// escaped texts, now and then a par list). The baseline is Qt's stream reader over the same
// texts wrapped in one root element, taking every element's text.
#include "ZUD/Tasks/Data/XMLTaskMsg.h"

#include <benchmark/benchmark.h>

#include <QStringList>
#include <QXmlStreamReader>

namespace {

const QStringList &TaskTexts()
{
    static const QStringList texts = [] {
        QStringList list;
        for (int i = 0; i < 10000; ++i) {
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
            msg.SetMsg(QStringLiteral("Подготовить отчёт <квартал %1> для отдела & согласовать с руководителем").arg(i));
            list << msg.GetXMLContent();
        }
        return list;
    }();
    return texts;
}

void BM_TaskXmlRead10k_ours(benchmark::State &aState)
{
    const QStringList &texts = TaskTexts();
    for (auto _ : aState) {
        qsizetype total = 0;
        TXMLTaskMsg msg;
        for (const QString &text : texts) {
            msg.LoadFromStr(text);
            total += msg.Msg().size() + msg.Status();
        }
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(BM_TaskXmlRead10k_ours)->Name("BM_TaskXmlRead10k/ours")->Unit(benchmark::kMillisecond);

void BM_TaskXmlRead10k_baseline(benchmark::State &aState)
{
    const QString whole = QStringLiteral("<root>") + TaskTexts().join(QString()) + QStringLiteral("</root>");
    for (auto _ : aState) {
        qsizetype total = 0;
        QXmlStreamReader reader(whole);
        reader.readNextStartElement(); // the root
        while (!reader.atEnd()) {
            if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() != QLatin1String("pars"))
                total += reader.readElementText(QXmlStreamReader::IncludeChildElements).size();
        }
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(BM_TaskXmlRead10k_baseline)->Name("BM_TaskXmlRead10k/baseline")->Unit(benchmark::kMillisecond);

} // namespace
