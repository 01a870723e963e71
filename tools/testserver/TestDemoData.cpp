#include "TestDemoData.h"

#include "TestCatalogStore.h"
#include "TestServer.h"
#include "TestWire.h"

#include "platform/CodePage1251.h"

#include <QStringList>

#include <mutex>
#include <set>

namespace kyttest {

namespace {

// The state holds the demo's data once this object of user 0 is there.
constexpr uint32_t kDemoDataMarkerType = 0xDE01;
// The marker's text: which demo data the state holds (1: the departments were the catalogue's
// sections).
constexpr const char *kDemoDataVersion1 = "demo data 1";
constexpr const char *kDemoDataVersion = "demo data 2";

// A text as the clients size it: the length word, the UTF-8 byte-order mark and the bytes;
// an empty text is the length 0 alone.
QByteArray DemoSizedText(const QString &aText)
{
    const QByteArray bytes = aText.isEmpty() ? QByteArray() : QByteArray("\xEF\xBB\xBF") + aText.toUtf8();
    return TFrame().Sized(bytes).Data();
}

// The 16-byte key of an element: its id in the first four bytes, the catalogue in the last.
QByteArray DemoElementKey(uint32_t aElID, uint8_t aCatID)
{
    QByteArray key = TFrame().U32(aElID).Data();
    key.append(QByteArray(11, '\0'));
    key.append(static_cast<char>(aCatID));
    return key;
}

// What the server does with a record a user sends himself: the latest copy as his object and
// the record in his history, passed to his other machines when they come.
TStoredMessage DemoOwnRecord(TKytTestServer &aServer, uint32_t aUser, uint32_t aType, const QByteArray &aContent)
{
    const uint32_t now = aServer.Now();
    aServer.Store().SetObject(aUser, aType, now, aContent);
    return aServer.Store().AddMessage(aUser, aUser, aType, now, 0, aContent, false);
}

// A task message as the server takes it from aSender: his history, and a copy for each user
// the task reaches, waiting for them. aRoot gets the task's ids.
TStoredMessage DemoPostTask(TKytTestServer &aServer, uint32_t aSender, std::pair<uint32_t, uint32_t> &aRoot,
                            const QString &aXml)
{
    TStoredMessage m;
    aServer.PostTaskMessage(aSender, 0, DemoTaskMessage(aRoot.first, aRoot.second, aXml), nullptr, m);
    if (aRoot.first == 0 && aRoot.second == 0)
        aRoot = {m.SerID, m.NumID};
    return m;
}

QString DemoTaskXml(const QStringList &aTags)
{
    return QStringLiteral("<?task version=\"1.0\"?>\r\n") + aTags.join(QStringLiteral("\r\n"));
}

// The organisation's departments are communities, as its organisation tree on the web side
// names them (288000000601, 288000000602); the plain catalogue's sections stood for them in a
// catalogue without that tree, and would show them twice beside it.
void AddDemoDepartments(TKytTestServer &aServer)
{
    QString error;
    LoadCatalogText(aServer, QStringLiteral(
        "el 4 601 Отдел продаж | <department>true</department><darvo_parent_group>4:1</darvo_parent_group>\n"
        "el 4 602 Отдел разработки | <department>true</department><darvo_parent_group>4:1</darvo_parent_group>\n"
        "link 4 1 4 601 1\n"
        "link 4 1 4 602 1\n"
        "link 4 601 2 1001 1\n"
        "link 4 601 2 1002 1\n"
        "link 4 602 2 1003 1\n"
        "del 10 501\n"
        "del 10 502\n"),
        error);
}

void AddDemoOrganisation(TKytTestServer &aServer)
{
    QString error;
    LoadCatalogText(aServer, QStringLiteral(
        "cat 4 Сообщества\n"
        "el 4 1 ООО «Демо» | <is_company>true</is_company><group_name_short>Демо</group_name_short>"
        "<company_type>2</company_type><company_name_short>Демо</company_name_short>"
        "<information>Демонстрационная организация</information>\n"
        "el 4 701 Новости «Демо» | <darvo_parent_group>4:1</darvo_parent_group>"
        "<information>Новости и объявления организации</information>\n"
        "el 4 702 Спорт и отдых | <darvo_parent_group>4:1</darvo_parent_group>"
        "<information>Футбол по четвергам, бег по субботам</information>\n"),
        error);
    AddDemoDepartments(aServer);
    LoadCatalogText(aServer, QStringLiteral(
        "cat 7 Настройки\n"
        "el 7 953 KYT_OPTIONS | <KYT_SETTINGS_TYPE>KYT_OPTIONS</KYT_SETTINGS_TYPE><sipphone>ON</sipphone>\n"),
        error);
}

void AddDemoNotices(TKytTestServer &aServer)
{
    const std::pair<QString, QString> notices[] = {
        {QStringLiteral("Собрание в пятницу"), QStringLiteral("Общее собрание в пятницу в 16:00 в большой переговорной.")},
        {QStringLiteral("Новый прайс-лист"), QStringLiteral("С понедельника действует новый прайс-лист, он лежит в общей папке.")},
        {QStringLiteral("Отпуска"), QStringLiteral("Пожалуйста, согласуйте график отпусков до конца месяца.")},
    };
    for (const auto &[subject, text] : notices)
        aServer.Store().AddShortMessage(1002, kDemoBoardSubtype, aServer.Now(), 0, DemoBoardNotice(900, subject, text));
    // The organisation's news channel, which 1001 follows.
    const std::pair<QString, QString> news[] = {
        {QStringLiteral("Открыт новый офис"), QStringLiteral("С понедельника отдел продаж работает в новом офисе на втором этаже.")},
        {QStringLiteral("Итоги квартала"), QStringLiteral("План квартала выполнен на 104 %. Спасибо всем за работу!")},
    };
    for (const auto &[subject, text] : news)
        aServer.Store().AddShortMessage(1002, kDemoChannelSubtype, aServer.Now(), 0,
                                        DemoBoardNotice(701, subject, text, kDemoCommunityCatalog));
}

void AddDemoTasks(TKytTestServer &aServer)
{
    // 1002 sets 1001 a task: new to him.
    std::pair<uint32_t, uint32_t> first{0, 0};
    DemoPostTask(aServer, 1002, first,
                 DemoTaskXml({QStringLiteral("<priority>2</priority>"), QStringLiteral("<customer_id>1002</customer_id>"),
                              QStringLiteral("<executor_id>1001</executor_id>"),
                              QStringLiteral("<message_text>Подготовить коммерческое предложение для ООО Альфа\r\n"
                                             "Цены из нового прайс-листа, срок: пятница.</message_text>")}));
    // 1001 set 1002 a task, and 1002 has taken it into work.
    std::pair<uint32_t, uint32_t> second{0, 0};
    DemoPostTask(aServer, 1001, second,
                 DemoTaskXml({QStringLiteral("<priority>1</priority>"), QStringLiteral("<customer_id>1001</customer_id>"),
                              QStringLiteral("<executor_id>1002</executor_id>"),
                              QStringLiteral("<message_text>Обновить прайс-лист на сайте</message_text>")}));
    DemoPostTask(aServer, 1002, second,
                 DemoTaskXml({QStringLiteral("<newstatus>100</newstatus>"),
                              QStringLiteral("<message_text>Взяла в работу, закончу к среде.</message_text>")}));
}

void AddDemoNotes(TKytTestServer &aServer)
{
    DemoOwnRecord(aServer, 1001, kDemoNoteMsgType,
                  DemoNoteMessage(9001, 100, QStringLiteral("Договор с Альфой"),
                                  QStringLiteral("Позвонить Петровой: [b]договор с ООО Альфа[/b] на подпись.")));
    DemoOwnRecord(aServer, 1001, kDemoNoteMsgType,
                  DemoNoteMessage(9002, 100, QStringLiteral("Покупки"), QStringLiteral("Бумага для принтера\r\nКартриджи")));
    DemoOwnRecord(aServer, 1001, kDemoNoteMsgType,
                  DemoNoteMessage(9003, 100, QStringLiteral("Идеи"), QStringLiteral("Рассылка клиентам к празднику")));
    // The first note is important and reminds of itself an hour after the demo began.
    const uint32_t now = aServer.Now();
    aServer.Store().SetObject(1001, kDemoNoteRemindObj, now,
                              // UTF-8 with its mark, as the program sends it (without the mark
                              // it reads the text as the Windows code page).
                              "\xEF\xBB\xBF" +
                                  QStringLiteral("<9001 date=\"%1\">%2</9001><xmsg9001 date=\"%1\" esc=\"1\">Позвонить "
                                                 "Петровой по договору</xmsg9001>")
                                      .arg(now)
                                      .arg(now + 3600)
                                      .toUtf8());
    aServer.Store().SetObject(1001, kDemoNoteAttentionObj, now, QStringLiteral("<9001 date=\"%1\">2;</9001>").arg(now).toUtf8());
}

void AddDemoCalls(TKytTestServer &aServer)
{
    // Local wall-clock seconds as the phone writes them; ids a little apart.
    const uint32_t now = aServer.Now();
    const QString rows = QStringLiteral("<add data=\"%1:1002:2:1:0:%2:185:1002\" />\r\n"
                                        "<add data=\"%3:1003:2:0:0:%4:0:1003\" />\r\n"
                                        "<add data=\"%5:1003:2:1:486:%6:0:1003\" />\r\n")
                             .arg(now - 7200 - 1257022800)
                             .arg(now - 7200)
                             .arg(now - 3600 - 1257022800)
                             .arg(now - 3600)
                             .arg(now - 1800 - 1257022800)
                             .arg(now - 1800);
    DemoOwnRecord(aServer, 1001, kDemoCallHistoryType, DemoCallHistoryMessage(rows));
}

} // namespace

QByteArray DemoBoardNotice(uint32_t aBoard, const QString &aSubject, const QString &aText, uint8_t aCatID)
{
    // A board of the forums catalogue is named by its organisation's key (none here), any
    // other element by its own.
    return TFrame()
        .Byte(1)
        .Byte(1)
        .Byte(0)
        .Byte(23)
        .Bytes(aCatID == 9 ? QByteArray(16, '\0') : DemoElementKey(aBoard, aCatID))
        .U32(aBoard)
        .U32(aCatID)
        .U32(0)
        .U32(0)
        .U32(0)
        .U32(0)
        .Bytes(DemoSizedText(aSubject))
        .Bytes(DemoSizedText(aText))
        .Data();
}

QByteArray DemoTaskMessage(uint32_t aRootSer, uint32_t aRootNum, const QString &aXml)
{
    // Header (the kind 21 new, 25 of a task; type 11), the organisation's key, the root ids,
    // two zero words, the name (none) and the XML.
    const bool inTask = aRootSer != 0 || aRootNum != 0;
    return TFrame()
        .Byte(1)
        .Byte(1)
        .Byte(inTask ? 25 : 21)
        .Byte(11)
        .Bytes(DemoElementKey(1, 1))
        .U32(aRootSer)
        .U32(aRootNum)
        .U32(0)
        .U32(0)
        .Bytes(DemoSizedText(QString()))
        .Bytes(DemoSizedText(aXml))
        .Data();
}

QByteArray DemoNoteMessage(uint32_t aNoteID, uint32_t aVersion, const QString &aCaption, const QString &aText)
{
    return TFrame()
        .Byte(1)
        .Byte(1)
        .Byte(0)
        .Byte(122)
        .U32(aNoteID)
        .U32(aVersion)
        .Bytes(DemoSizedText(aCaption))
        .Byte(1) // BBCode
        .Bytes(DemoSizedText(aText))
        .Data();
}

QByteArray DemoMarkMessage(uint32_t aUser, int32_t aCat, int32_t aEl, uint8_t aFlagColor, const QString &aText)
{
    return TFrame()
        .Byte(1)
        .Byte(1)
        .Byte(33)
        .Byte(23)
        .Bytes(DemoElementKey(aUser, 2))
        .I32(aCat)
        .I32(aEl)
        .Byte(0) // not private
        .Byte(aFlagColor)
        .U32(0) // no reminder
        .Bytes(DemoSizedText(aText))
        .I32(0) // no folder
        .Data();
}

QByteArray DemoCallHistoryMessage(const QString &aChangeList)
{
    return TFrame().Byte(1).Byte(1).Byte(0).Byte(123).Bytes(DemoSizedText(aChangeList)).Data();
}

bool HasDemoData(TKytTestServer &aServer)
{
    TStoredObject marker;
    return aServer.Store().FindObject(0, kDemoDataMarkerType, marker);
}

void AddDemoData(TKytTestServer &aServer)
{
    TStoredObject marker;
    if (aServer.Store().FindObject(0, kDemoDataMarkerType, marker)) {
        // A state kept from a run before the departments were communities gets them now.
        if (marker.Content == kDemoDataVersion1) {
            AddDemoDepartments(aServer);
            aServer.Store().SetObject(0, kDemoDataMarkerType, aServer.Now(), kDemoDataVersion);
        }
        return;
    }
    AddDemoOrganisation(aServer);
    AddDemoNotices(aServer);
    AddDemoTasks(aServer);
    AddDemoNotes(aServer);
    aServer.Store().AddShortMessage(1001, kDemoMarkSubtype, aServer.Now(), 0,
                                    DemoMarkMessage(1001, 2, 1002, 2, QStringLiteral("Перезвонить по договору с Альфой")));
    AddDemoCalls(aServer);
    // 1001 follows the organisation's news channel and uses its service "Заявки": the server's
    // copy of his presence lists, in the ini form the client keeps that object in. Unlike every
    // other object this one is not UTF-8: its text is in the Windows code page (1251).
    aServer.Store().SetObject(1001, kDemoPresenceObj, aServer.Now(),
                              WideToCP1251(QStringLiteral("[date=%1]4:701=;name=Новости «Демо»\r\n[date=%1]4:703=;name=Заявки\r\n")
                                               .arg(aServer.Now())));
    aServer.Store().SetObject(0, kDemoDataMarkerType, aServer.Now(), kDemoDataVersion);
}

} // namespace kyttest
