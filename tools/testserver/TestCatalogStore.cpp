/*
 * Turns catalogue descriptions into binary messages and posts them to the test server as short
 * messages. Text lines are the usual way in: LoadCatalogText parses them into operations, wraps
 * each in a message and posts the lot, and the demo and settings functions compose such lines too.
 * Held elements take another path: their operations wait in the server's map, under
 * CatalogRequestLock, until a client's request names them. The VPN answers and contact lists go to
 * the store directly, without the catalogue format.
 */
#include "TestCatalogStore.h"

#include "TestServer.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QtEndian>

#include <array>
#include <mutex>

namespace kyttest {

namespace catbuild {

namespace {

// Writes the low byte first whatever the host's byte order: 1006 becomes EE 03 00 00.
void PutInt(QByteArray &aTo, int32_t aValue)
{
    char b[4];
    qToLittleEndian(aValue, b);
    aTo.append(b, 4);
}

// Texts travel as UTF-8 with its byte-order mark; an empty text has no bytes at all.
QByteArray WireText(const QString &aText)
{
    return aText.isEmpty() ? QByteArray() : QByteArray("\xEF\xBB\xBF") + aText.toUtf8();
}

// Both sizes come before both texts, and they count bytes with the mark, not characters. The name
// "abc" with no content gives the sizes 6 and 0, then 6 bytes of text, 14 bytes in all.
QByteArray Texts(const QString &aName, const QString &aContent)
{
    const QByteArray name = WireText(aName);
    const QByteArray content = WireText(aContent);
    QByteArray d;
    PutInt(d, static_cast<int32_t>(name.size()));
    PutInt(d, static_cast<int32_t>(content.size()));
    return d + name + content;
}

} // namespace

// The length counts the data without this 4-byte head. It is a 16-bit field, so aData has to fit
// in 65535 bytes.
QByteArray Op(uint8_t aCode, uint8_t aTable, const QByteArray &aData)
{
    QByteArray op;
    op.append(static_cast<char>(aCode));
    op.append(static_cast<char>(aTable));
    char len[2];
    qToLittleEndian<quint16>(static_cast<quint16>(aData.size()), len);
    op.append(len, 2);
    return op + aData;
}

// The element id goes before the catalogue id, in the arguments and on the wire, while the text
// lines name the catalogue first. Code 1 adds, 2 changes and 3 deletes.
QByteArray ElementOp(uint8_t aCode, int32_t aElID, int32_t aCatID, const QString &aName, const QString &aContent)
{
    QByteArray d;
    PutInt(d, aElID);
    PutInt(d, aCatID);
    // A deletion carries the two ids alone: 8 bytes of data, 12 with the head that Op adds.
    if (aCode != 3)
        d += Texts(aName, aContent);
    return Op(aCode, 2, d);
}

QByteArray CatalogOp(uint8_t aCode, int32_t aCatID, const QString &aName, const QString &aContent)
{
    QByteArray d;
    PutInt(d, aCatID);
    if (aCode != 3) {
        // A catalogue has a zero word between its id and its texts, which an element operation
        // does not have.
        PutInt(d, 0);
        d += Texts(aName, aContent);
    }
    return Op(aCode, 1, d);
}

// The five numbers are written whatever the code, so the data is 20 bytes long. Each end is given
// as element, then catalogue.
QByteArray LinkOp(uint8_t aCode, int32_t aElID1, int32_t aCatID1, int32_t aElID2, int32_t aCatID2, int32_t aTag)
{
    QByteArray d;
    PutInt(d, aElID1);
    PutInt(d, aCatID1);
    PutInt(d, aElID2);
    PutInt(d, aCatID2);
    PutInt(d, aTag);
    return Op(aCode, 3, d);
}

QByteArray Message(const std::vector<QByteArray> &aOps, uint32_t aMsgType)
{
    // The explicit length is needed because the third byte is zero: without it QByteArray would
    // take the literal as a C string and stop after two bytes.
    QByteArray m("\x01\x01\x00\x28", 4);
    // The 4 header bytes and the 16 bytes of the main type. For another type this reserves 16
    // bytes too many, which costs a little memory and does not change the content.
    qsizetype total = 20;
    for (const QByteArray &op : aOps)
        total += op.size();
    m.reserve(total);
    if (aMsgType == kCatalogMainType)
        m += QByteArray(16, '\0');
    for (const QByteArray &op : aOps)
        m += op;
    return m;
}

} // namespace catbuild

// aContent must have been built by catbuild::Message for the same aType, since the main type alone
// has the 16 extra bytes after the header.
void PostCatalogMessage(TKytTestServer &aServer, uint32_t aType, const QByteArray &aContent)
{
    aServer.PostShortMessage(0, aType, 0, aContent);
}

// The operations are built here and kept ready to send. The key is catalogue, then element, the
// reverse of the order in the operation, and holding the same pair again replaces what was kept.
void HoldCatalogElement(TKytTestServer &aServer, int32_t aCatID, int32_t aElID, const QString &aName,
                        const QString &aContent, int32_t aParentCat, int32_t aParent)
{
    QByteArray ops = catbuild::ElementOp(1, aElID, aCatID, aName, aContent);
    // The link is appended to the element's own operation, so one request releases both, with the
    // element ahead of the link that refers to it.
    if (aParent != 0)
        ops += catbuild::LinkOp(1, aParent, aParentCat, aElID, aCatID, 1);
    std::lock_guard<std::mutex> g(aServer.CatalogRequestLock);
    aServer.HeldCatalogElements[{aCatID, aElID}] = ops;
}

void AnswerCatalogRequest(TKytTestServer &aServer, uint8_t aCmd, const QByteArray &aRequest)
{
    TKytTestServer::TCatalogRequest request;
    request.Cmd = aCmd;
    QByteArray ops;
    {
        // The lock covers the map and the request list and ends with this block, so posting and
        // notifying below run without it.
        std::lock_guard<std::mutex> g(aServer.CatalogRequestLock);
        // Starts behind the two leading words and takes whole triples only. A request of 32 bytes
        // gives two items, at 8 and at 20; a tail shorter than 12 bytes is ignored, and a request
        // without a whole triple is still recorded, with no items.
        for (qsizetype pos = 8; pos + 12 <= aRequest.size(); pos += 12) {
            const auto at = [&](qsizetype aOffset) { return qFromLittleEndian<qint32>(aRequest.constData() + pos + aOffset); };
            const std::array<int32_t, 3> item{at(0), at(4), at(8)};
            request.Items.push_back(item);
            // An item is element, catalogue, date, so the first two are swapped to form the map's
            // key.
            const auto held = aServer.HeldCatalogElements.find({item[1], item[0]});
            if (held != aServer.HeldCatalogElements.end()) {
                ops += held->second;
                // An element is given out once: a second request for it, or a repeat within this
                // one, finds nothing here.
                aServer.HeldCatalogElements.erase(held);
            }
        }
        aServer.CatalogRequests.push_back(std::move(request));
    }
    // The operations found are already joined, and Message merely concatenates, so they can pass
    // as a single entry. With nothing held, no message is posted.
    if (!ops.isEmpty())
        PostCatalogMessage(aServer, kCatalogMainType, catbuild::Message({ops}));
    // Comes after the request is recorded and the elements are posted, and also when nothing was
    // held, so whoever is notified can already find the request in the list.
    aServer.NotifyChanged();
}

namespace {

bool IsGroupType(uint32_t aType)
{
    for (uint32_t t : kCatalogGroupTypes)
        if (t == aType)
            return true;
    return false;
}

// One line into one message (aType may change); false with aError.
bool ParseLine(const QString &aLine, uint32_t &aType, std::vector<std::pair<uint32_t, QByteArray>> &aOut, QString &aError)
{
    QString head = aLine;
    QString content;
    // The first bar separates name and content: later bars stay in the content, and a name cannot
    // contain one.
    const qsizetype bar = aLine.indexOf(QLatin1Char('|'));
    if (bar >= 0) {
        head = aLine.left(bar);
        content = aLine.mid(bar + 1).trimmed();
    }
    // Runs of spaces vanish here and rest joins the words with single ones, so a name keeps its
    // words but not its exact spacing.
    QStringList w = head.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const QString word = w.takeFirst();
    // A missing word counts as unreadable, just like text that is no 32-bit number, so the
    // conditions below check presence and format together.
    auto num = [&](int aIndex, int32_t &aValue) {
        bool ok = false;
        aValue = aIndex < w.size() ? w[aIndex].toInt(&ok) : 0;
        return ok;
    };
    auto rest = [&](int aFrom) { return w.mid(aFrom).join(QLatin1Char(' ')); };
    int32_t a = 0, b = 0, c = 0, d = 0, e = 0;
    if (word == QLatin1String("type")) {
        if (!num(0, a) || !IsGroupType(static_cast<uint32_t>(a))) {
            aError = QStringLiteral("not a catalogue group type");
            return false;
        }
        // Produces no message; the changed aType stays in the caller's variable and applies to the
        // lines that follow.
        aType = static_cast<uint32_t>(a);
        return true;
    }
    QByteArray op;
    // The command word has been taken off, so w[0] is the id and at least one word of the name
    // must follow.
    if (word == QLatin1String("cat") && num(0, a) && w.size() >= 2) {
        op = catbuild::CatalogOp(1, a, rest(1), content);
    } else if ((word == QLatin1String("el") || word == QLatin1String("change")) && num(0, a) && num(1, b) && w.size() >= 3) {
        // The line has the catalogue first and ElementOp wants the element first: "el 10 501
        // Sales" gives a = 10 and b = 501 and calls ElementOp(1, 501, 10, ...).
        op = catbuild::ElementOp(word == QLatin1String("el") ? 1 : 2, b, a, rest(2), content);
    } else if (word == QLatin1String("del") && num(0, a) && num(1, b)) {
        op = catbuild::ElementOp(3, b, a);
    } else if (word == QLatin1String("link") && num(0, a) && num(1, b) && num(2, c) && num(3, d) && num(4, e)) {
        // Both pairs are swapped as well: "link 10 501 2 1001 1" becomes LinkOp(1, 501, 10, 1001,
        // 2, 1), with element 501 as the parent.
        op = catbuild::LinkOp(1, b, a, d, c, e);
    } else {
        aError = QStringLiteral("cannot read \"%1\"").arg(aLine);
        return false;
    }
    // The type goes in twice, as the one to post under and as the one that decides the message's
    // layout; the two must agree.
    aOut.emplace_back(aType, catbuild::Message({op}, aType));
    return true;
}

} // namespace

// Works in two passes, parsing each line before the first message is posted, so that a mistake far
// down leaves the server unchanged. The type starts at the main one on each call, and aCount is
// not written on failure.
bool LoadCatalogText(TKytTestServer &aServer, const QString &aText, QString &aError, int *aCount)
{
    std::vector<std::pair<uint32_t, QByteArray>> messages;
    uint32_t type = kCatalogMainType;
    int lineNo = 0;
    for (const QString &raw : aText.split(QLatin1Char('\n'))) {
        // Counted before blank lines and remarks are skipped, so the number in an error matches
        // the line in the text.
        ++lineNo;
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        QString error;
        if (!ParseLine(line, type, messages, error)) {
            aError = QStringLiteral("line %1: %2").arg(lineNo).arg(error);
            return false;
        }
    }
    for (const auto &[t, m] : messages)
        PostCatalogMessage(aServer, t, m);
    // Counts messages, not lines: a "type" line adds none.
    if (aCount)
        *aCount = static_cast<int>(messages.size());
    return true;
}

bool LoadCatalogFile(TKytTestServer &aServer, const QString &aPath, QString &aError, int *aCount)
{
    QFile file(aPath);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        aError = QStringLiteral("cannot read %1").arg(aPath);
        return false;
    }
    return LoadCatalogText(aServer, QString::fromUtf8(file.readAll()), aError, aCount);
}

// Catalogues come before their elements and elements before the links that join them. The six "el"
// lines are the number in kDemoCatalogElements, so adding or removing one means changing that
// constant too.
void AddDemoCatalog(TKytTestServer &aServer)
{
    QString error;
    LoadCatalogText(aServer, QStringLiteral(
        "cat 1 Организации\n"
        "cat 2 Пользователи\n"
        "cat 10 Отделы\n"
        "cat 9 Доски\n"
        "el 10 501 Отдел продаж\n"
        "el 10 502 Отдел разработки\n"
        "el 2 1001 Иванов Иван Иванович | <fname>Иван</fname><lname>Иванов</lname><mname>Иванович</mname>\n"
        "el 2 1002 Петрова Мария Сергеевна | <fname>Мария</fname><lname>Петрова</lname><mname>Сергеевна</mname>\n"
        "el 2 1003 Сидоров Пётр Николаевич | <fname>Пётр</fname><lname>Сидоров</lname><mname>Николаевич</mname>\n"
        "link 10 501 2 1001 1\n"
        "link 10 501 2 1002 1\n"
        "link 10 502 2 1003 1\n"
        "el 9 900 Новости компании\n"),
        error);
}

namespace {

// The demo people as the demonstration catalogue names them.
struct TDemoPerson
{
    uint32_t Id;
    const char *Name;
    const char *Content;
};
// Ids, names and contents repeat the "el 2" lines of AddDemoCatalog. A change operation carries
// the full name and content, so an avatar posted without them would leave the name fields out of
// the message.
constexpr TDemoPerson kDemoPeople[] = {
    {1001, "Иванов Иван Иванович", "<fname>Иван</fname><lname>Иванов</lname><mname>Иванович</mname>"},
    {1002, "Петрова Мария Сергеевна", "<fname>Мария</fname><lname>Петрова</lname><mname>Сергеевна</mname>"},
    {1003, "Сидоров Пётр Николаевич", "<fname>Пётр</fname><lname>Сидоров</lname><mname>Николаевич</mname>"},
};

} // namespace

void SetDemoAvatars(TKytTestServer &aServer, const QString &aBaseUrl)
{
    QString text;
    for (const TDemoPerson &p : kDemoPeople) {
        const QString url = QStringLiteral("%1/avatars/%2.bmp").arg(aBaseUrl).arg(p.Id);
        const QByteArray held = QByteArray("<avatar80>") + url.toUtf8() + QByteArray("</avatar80>");
        // The slash before the id and the closing tag after it pin the match to one person: 1001
        // is not found in an address that ends in "/11001.bmp".
        const QByteArray anyBase = QStringLiteral("/avatars/%1.bmp</avatar80>").arg(p.Id).toUtf8();
        // A kept state holds the change of an earlier run: with this address it stays and
        // nothing is posted; with another one (the service listened elsewhere) it goes, and
        // the new address replaces it. Each person keeps one such change whatever the runs.
        bool current = false;
        // True from this function means remove. Messages without this person's avatar stay, the
        // first with the current address stays and sets current, and further copies of it go
        // together with those for other addresses.
        aServer.Store().RemoveShortMessages(kCatalogMainType, [&](const TStoredMessage &m) {
            if (!m.Content.contains(anyBase))
                return false;
            if (m.Content.contains(held) && !current) {
                current = true;
                return false;
            }
            return true;
        });
        if (current)
            continue;
        // The first arg fills %1; the second takes three texts and fills %2 to %4 in one pass, so
        // a percent sign with digits in the address is not mistaken for a marker.
        text += QStringLiteral("change 2 %1 %2 | %3<avatar80>%4</avatar80>\n")
                    .arg(p.Id)
                    .arg(QString::fromUtf8(p.Name), QString::fromUtf8(p.Content), url);
    }
    QString error;
    // When each person's change was kept, the text is empty and this posts nothing.
    LoadCatalogText(aServer, text, error);
}

// Builds an uncompressed BMP in memory: 54 bytes of headers, then 64 rows of 192 bytes, 12342
// bytes in all.
QByteArray DemoAvatarPicture(uint32_t aUserID)
{
    constexpr int kSide = 64;
    constexpr int kRow = kSide * 3; // 24 bits a pixel, already a multiple of 4 bytes
    static constexpr unsigned char kColours[][3] = {{180, 130, 70}, {120, 90, 200}, {90, 160, 90}, {60, 140, 220}}; // B, G, R
    // The remainder keeps the index inside the four colours. The demo users 1001, 1002 and 1003
    // get 1, 2 and 3, so their pictures differ.
    const unsigned char *colour = kColours[aUserID % 4];
    // Filled with zeros, so header fields that are not set below, such as the compression, read as
    // 0.
    QByteArray bmp(54 + kRow * kSide, '\0');
    // Writes the low byte first, as BMP headers need: put(18, 64, 4) stores 40 00 00 00.
    auto put = [&bmp](int aAt, uint32_t aValue, int aBytes) {
        for (int i = 0; i < aBytes; ++i)
            bmp[aAt + i] = static_cast<char>((aValue >> (8 * i)) & 0xFF);
    };
    bmp[0] = 'B';
    bmp[1] = 'M';
    put(2, static_cast<uint32_t>(bmp.size()), 4);
    put(10, 54, 4);
    put(14, 40, 4);
    put(18, kSide, 4);
    put(22, kSide, 4); // rows bottom up
    put(26, 1, 2);
    put(28, 24, 2);
    put(34, kRow * kSide, 4);
    for (int y = 0; y < kSide; ++y) {
        // The file's first row is the bottom of the picture: y = 0 gives top = 63. Without the
        // reversal the figure would stand on its head.
        const int top = kSide - 1 - y; // the picture's row from its top
        for (int x = 0; x < kSide; ++x) {
            const int hx = x - 32, hy = top - 24; // the head
            const int sx = x - 32, sy = top - 66; // the shoulders
            // The head is a circle of radius 13 around column 32, row 24. The shoulders are an
            // ellipse, 26 to each side and 25 up, whose centre at row 66 lies below the picture,
            // so just its upper part shows, from row 41 down. Multiplying the ellipse's equation
            // out avoids fractions, and the products fit an int.
            const bool light = hx * hx + hy * hy <= 13 * 13 || sx * sx * 25 * 25 + sy * sy * 26 * 26 <= 26 * 26 * 25 * 25;
            for (int c = 0; c < 3; ++c)
                bmp[54 + y * kRow + x * 3 + c] = static_cast<char>(light ? 235 : colour[c]);
        }
    }
    return bmp;
}

// The values become part of one catalogue line, so a line break inside one would cut the element
// short. They go in unescaped and must already be valid as XML content. SetVpnConfigUrl posts the
// same element 950, and neither message carries the other's tags.
bool SetRealtyUrls(TKytTestServer &aServer, const QString &aDarvoUrl, const QString &aIntraMain, const QString &aIntra,
                   const QString &aLogsUrl, const QString &aComplainUrl, const QString &aComplaintTypes)
{
    QString error;
    // The six values are filled in by one arg call, so an address template that itself contains
    // "%1" passes through intact.
    return LoadCatalogText(aServer,
                           QStringLiteral("cat 7 Настройки\nel 7 950 REALTY_URLS | <KYT_SETTINGS_TYPE>REALTY_URLS</KYT_SETTINGS_TYPE>"
                                          "<darvourl>%1</darvourl><intraportalmain>%2</intraportalmain><intraportal>%3</intraportal>"
                                          "<logs_url>%4</logs_url><complain_url>%5</complain_url>"
                                          "<complaint_types>%6</complaint_types>\n")
                               .arg(aDarvoUrl, aIntraMain, aIntra, aLogsUrl, aComplainUrl, aComplaintTypes),
                           error);
}

// Assembles the content piece by piece and joins it to the line with +, not arg, so the finished
// content is not searched for markers again.
bool SetPublicFolderSettings(TKytTestServer &aServer, const QString &aPrefix, const QString &aShareRoot,
                             const QString &aWebDavRoot, const QString &aHomePageUrl)
{
    // The catalogue text keeps a line per element: the roots' backslashes go in as they are.
    QString content = QStringLiteral("<KYT_SETTINGS_TYPE>DARVO_SETTINGS</KYT_SETTINGS_TYPE><allow_root_folder>on</allow_root_folder>"
                                     "<root_prefix>%1</root_prefix><root_folder>%2</root_folder>")
                          .arg(aPrefix, aShareRoot);
    if (!aWebDavRoot.isEmpty())
        content += QStringLiteral("<alter_name_count>1</alter_name_count><alter_name_0>%1</alter_name_0>").arg(aWebDavRoot);
    if (!aHomePageUrl.isEmpty()) {
        const QJsonArray links{QJsonObject{{QStringLiteral("name"), QStringLiteral("Портал")}, {QStringLiteral("href"), aHomePageUrl}}};
        const QJsonObject home{{QStringLiteral("use_homepage"), true},
                               {QStringLiteral("homepage_title"), QStringLiteral("ООО «Демо»")},
                               {QStringLiteral("homepage_type"), QStringLiteral("links")},
                               {QStringLiteral("homepage_links"), links}};
        // Compact JSON matters here: the indented form has line breaks, and LoadCatalogText would
        // read each piece as a line of its own.
        content += QStringLiteral("<HOMEPAGE_JSON>%1</HOMEPAGE_JSON>").arg(QString::fromUtf8(QJsonDocument(home).toJson(QJsonDocument::Compact)));
    }
    QString error;
    return LoadCatalogText(aServer, QStringLiteral("cat 7 Настройки\nel 7 951 DARVO_SETTINGS | ") + content + QLatin1Char('\n'),
                           error);
}

// Mode 1 answers 404 and mode 2 a success with an empty body; any other value gives the full
// configuration.
QByteArray VpnConfigAnswerFor(int aMode)
{
    if (aMode == 1)
        return "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";
    if (aMode == 2)
        return "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
    const QByteArray body = "# the demo organisation's tunnel\nclient\ndev tun\nproto udp\nremote vpn.demo.local 1194\n"
                            "nobind\npersist-key\npersist-tun\nverb 3\n";
    // The length is taken from the body itself, so the configuration text can be edited without
    // touching the header.
    return "HTTP/1.1 200 OK\r\nContent-Type: application/x-openvpn-profile\r\nContent-Length: " +
           QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// Each call posts the element's whole content, so a host or folder left empty is missing from the
// new message even if an earlier call set it.
bool SetVpnSettings(TKytTestServer &aServer, bool aOn, const QString &aHost, const QString &aRootFolder)
{
    QString content = QStringLiteral("<KYT_SETTINGS_TYPE>KYT_PUBLIC_FOLDERS</KYT_SETTINGS_TYPE><openvpn>%1</openvpn>"
                                     "<vpnhrslv>files=10.8.0.1</vpnhrslv>")
                          .arg(aOn ? QStringLiteral("on") : QStringLiteral("off"));
    if (!aHost.isEmpty())
        content += QStringLiteral("<vpnhost>%1</vpnhost>").arg(aHost);
    if (!aRootFolder.isEmpty())
        content += QStringLiteral("<root_folder>%1</root_folder>").arg(aRootFolder);
    QString error;
    return LoadCatalogText(aServer, QStringLiteral("cat 7 Настройки\nel 7 952 KYT_PUBLIC_FOLDERS | ") + content + QLatin1Char('\n'),
                           error);
}

// Posts element 950 with a content that holds the template alone, without the addresses
// SetRealtyUrls writes there. A "%1" within aTemplate survives, as there is no second arg call.
bool SetVpnConfigUrl(TKytTestServer &aServer, const QString &aTemplate)
{
    QString error;
    return LoadCatalogText(aServer,
                           QStringLiteral("cat 7 Настройки\nel 7 950 REALTY_URLS | <KYT_SETTINGS_TYPE>REALTY_URLS</KYT_SETTINGS_TYPE>"
                                          "<openvpn_conf>%1</openvpn_conf>\n")
                               .arg(aTemplate),
                           error);
}

int PushVpnConfig(TKytTestServer &aServer, uint32_t aUser)
{
    // Read once before the loop, so that the sessions reached by one call get the same answer even
    // if the mode changes meanwhile.
    const QByteArray answer = VpnConfigAnswerFor(aServer.VpnConfigAnswer.load());
    int reached = 0;
    for (const auto &s : aServer.LiveSessions()) {
        if (s->UserId() != aUser || !s->Online())
            continue;
        // One message is stored for each session reached: two live sessions leave two messages in
        // the store, and a user with none leaves nothing there and gets the result 0.
        const TStoredMessage m = aServer.Store().AddShortMessage(0, kVpnConfigMsgType, aServer.Now(), 0, answer);
        s->Push(m, 0);
        ++reached;
    }
    return reached;
}

// Passes no home page address, so the settings element posted here has no home page.
void SetDemoPublicFolders(TKytTestServer &aServer)
{
    SetPublicFolderSettings(aServer, QStringLiteral("\\\\demo-files\\public\\"), QStringLiteral("\\\\demo-files\\public"),
                            QStringLiteral("https://files.demo.local/public/"));
}

void AddDemoContactLists(TKytTestServer &aServer)
{
    const uint32_t people[] = {1001u, 1002u, 1003u};
    for (uint32_t user : people) {
        TStoredObject held;
        // A list an earlier demo wrote kept its colleagues under another id than the system
        // group's, so that the client made a second "Сотрудники": it is written anew.
        if (aServer.Store().FindObject(user, kContactListType, held) &&
            !held.Content.contains(QStringLiteral("[ID=5;]Сотрудники").toUtf8()))
            continue;
        // The one he writes to most sits in a group of his own, the others in "Сотрудники",
        // the system group (id 2).
        const uint32_t favourite = user == people[0] ? people[1] : people[0];
        // The same time goes into the list's DATE field and into the stored object, so the two
        // agree.
        const uint32_t now = aServer.Now();
        QString text = QStringLiteral("DATE=%1;VER=2;\r\n[ID=2;]Сотрудники\r\n").arg(now);
        // User 1001 has 1002 as the favourite, so 1003 alone is listed here; 1002 and 1003 both
        // have 1001 as theirs and list each other.
        for (uint32_t other : people)
            if (other != user && other != favourite)
                text += QStringLiteral("%1=\r\n").arg(other);
        // The favourite goes into group 6, and group 1 closes the list with no one in it.
        text += QStringLiteral("[ID=6;]Избранное\r\n%1=\r\n[ID=1;]Прочие контакты\r\n").arg(favourite);
        // UTF-8 with its mark, as the client writes its own copy: without the mark the
        // client reads the list as Windows-1251.
        aServer.Store().SetObject(user, kContactListType, now, QByteArray("\xEF\xBB\xBF") + text.toUtf8());
    }
}

} // namespace kyttest
