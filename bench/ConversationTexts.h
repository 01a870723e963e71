/*
 * Hands out one fixed, read-only list of sample messages, built on first use and shared by every
 * caller, so that runs work on the same text.
 */
#pragma once
// The sentences the conversation benchmarks build their messages of: Russian and English,
// short and long, with a link among them.
#include <QString>
#include <QStringList>

// Being inline, the function can be included by several sources of one program and they still
// share a single list.
inline const QStringList &ConversationSentences()
{
    // Initialised once, even if threads race to the first call; QStringLiteral lays out the
    // characters at compile time, so building the list copies no text.
    static const QStringList s = {
        QStringLiteral("Добрый день! Пришлите, пожалуйста, обновлённый договор до конца недели."),
        QStringLiteral("Совещание переносится на четверг, 15:30, переговорная на третьем этаже."),
        QStringLiteral("Hi, the build from yesterday fails on the staging server, could you take a look?"),
        QStringLiteral("Спасибо, получил."),
        QStringLiteral("Счёт № 4521 оплачен, акт подпишем после поставки оборудования."),
        QStringLiteral("Please find the quarterly report attached; the numbers for Q3 look better than expected."),
        QStringLiteral("Коллеги, напоминаю про отчёты по командировкам — сдать в бухгалтерию до 25 числа."),
        QStringLiteral("ok"),
        QStringLiteral("Посмотрел макет: шапку сделать компактнее, логотип слева, а поиск перенести вправо."),
        QStringLiteral("The meeting with Acme Ltd is confirmed for Monday at 10 a.m. in the main office."),
        QStringLiteral("Ссылка на документ: https://docs.example.ru/d/1AbCdEfGhIjKlMnOp"),
        QStringLiteral("Давайте созвонимся после обеда, обсудим сроки и распределим задачи по проекту."),
    };
    // The reference stays valid until static objects are destroyed at exit. Valid indexes are 0 to
    // 11, so a running counter has to be wrapped by size(): 14 % 12 gives entry 2.
    return s;
}
