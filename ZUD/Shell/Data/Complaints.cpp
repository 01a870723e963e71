/*
 * Parses the complaint types from the settings, builds the multipart form for one complaint and
 * posts it. ParseComplaintTypes expects the root element that WrapComplaintTypes puts round the
 * bare setting, and ChosenComplaintValue then maps the picked caption to its code. SendComplaint
 * makes the boundary and the body itself but takes the fields as they are, so ComplaintText has to
 * be applied beforehand if the last message is to go along. Nothing is kept between calls.
 */
#include "ZUD/Shell/Data/Complaints.h"

#include "SDK/Log.h"
#include "SDK/UnitWinHTTP.h"
#include "SDK/WebAuthUrls.h"
#include "ZUD/Shell/Data/LogUpload.h"
#include "platform/CodePage1251.h"
#include "platform/Streams.h"

#include <QXmlStreamReader>

namespace {

const char kComplaintCrLf[] = "\r\n";

} // namespace

QList<TComplaintType> DefaultComplaintTypes()
{
    // Name is matched against the user's choice and Value is what ChosenComplaintValue returns, so
    // a caption can be reworded without touching its code.
    return {
        {QStringLiteral("Спам"), QStringLiteral("spam")},
        {QStringLiteral("Злоупотребление"), QStringLiteral("abuse")},
        {QStringLiteral("Нарушение авторского права"), QStringLiteral("inappropriate")},
        {QStringLiteral("Мошеничество"), QStringLiteral("fraud")},
        {QStringLiteral("Нецензурная лексика"), QStringLiteral("obscene")},
        {QStringLiteral("Торговля запрещёнными товарами УК РФ"), QStringLiteral("drugs")},
        {QStringLiteral("Другое"), QStringLiteral("other")},
    };
}

// Only an empty text falls back to the defaults. A text that has content but no usable entry, such
// as a single complaint with an empty value, gives an empty list.
QList<TComplaintType> ParseComplaintTypes(const QString &aComplaints)
{
    if (aComplaints.trimmed().isEmpty())
        return DefaultComplaintTypes();
    QList<TComplaintType> types;
    QXmlStreamReader xml(aComplaints);
    // Entries count only between the start and end of complaint_types, so a complaint element
    // elsewhere in the text is ignored.
    bool inside = false;
    // A broken text keeps the types read before the fault.
    while (!xml.atEnd() && !xml.hasError()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("complaint_types")) {
            inside = true;
        } else if (xml.isEndElement() && xml.name() == QLatin1String("complaint_types")) {
            inside = false;
        } else if (inside && xml.isStartElement() && xml.name() == QLatin1String("complaint")) {
            const QString name = xml.attributes().value(QLatin1String("name")).toString().trimmed();
            const QString value = xml.attributes().value(QLatin1String("value")).toString().trimmed();
            if (!name.isEmpty() && !value.isEmpty())
                types.append({name, value});
        }
    }
    return types;
}

QString ChosenComplaintValue(const QList<TComplaintType> &aTypes, const QString &aText)
{
    if (aText.isEmpty())
        return {};
    for (const TComplaintType &t : aTypes)
        if (t.Name.compare(aText, Qt::CaseInsensitive) == 0)
            return t.Value;
    return {};
}

QString WrapComplaintTypes(const QString &aInner)
{
    if (aInner.trimmed().isEmpty())
        return {};
    return QStringLiteral("<complaint_types>") + aInner + QStringLiteral("</complaint_types>");
}

QString ComplaintText(const QString &aText, bool aAddLastMsg, const QString &aLastMsg)
{
    // Only the quoted message is cut: of 500 characters the first 300 are kept, while the user's
    // own text keeps its full length.
    if (!aAddLastMsg || aLastMsg.isEmpty())
        return aText;
    return aText + QStringLiteral("\r\nПоследнее сообщение:\r\n") + aLastMsg.left(kComplaintLastMsgLength);
}

QString ComplaintBoundary(const QString &aToken, const QDateTime &aLocalTime)
{
    // At most 5 + 16 + 15 = 36 characters, within the 70 that MIME allows for a boundary. The
    // milliseconds tell apart forms built within the same second.
    return QStringLiteral("Darvo") + aToken.left(16) + aLocalTime.toString(QStringLiteral("MMddyyHHmmsszzz"));
}

QByteArray ComplaintBody(const QString &aBoundary, const TComplaintFields &aFields)
{
    // Delimiter lines carry two dashes in front of the boundary, while the Content-Type header in
    // SendComplaint names it without them.
    const QByteArray boundary = QByteArray("--") + WideToCP1251(aBoundary);
    const std::pair<const char *, QString> fields[] = {
        {"sender_id", aFields.SenderID},        {"subject_id", aFields.SubjectID}, {"subject_type", QStringLiteral("ms_user")},
        {"complain_type", aFields.Type},        {"complain_text", aFields.Text},
    };
    QByteArray body = boundary + kComplaintCrLf;
    bool first = true;
    for (const auto &[name, value] : fields) {
        if (!first)
            body += QByteArray(kComplaintCrLf) + boundary + kComplaintCrLf;
        first = false;
        body += QByteArray("Content-Disposition: form-data; name=\"") + name + "\"\r\n\r\n";
        // Characters outside Windows-1251 arrive as "?": the service reads nothing else.
        body += WideToCP1251(value) + kComplaintCrLf;
    }
    body += boundary + "--";
    return body;
}

QString ComplaintAnswerSummary(const QString &aAnswer)
{
    const QString answer = aAnswer.trimmed();
    if (answer.isEmpty())
        return QStringLiteral("\"empty\"");
    // The total counts the trimmed answer, not the excerpt: 25 characters give the first 10 in
    // quotes and total=25.
    return QLatin1Char('"') + answer.left(10) + QStringLiteral("\"|total=") + QString::number(answer.size());
}

bool SendComplaint(const QString &aUrl, const TComplaintFields &aFields, QString &aError)
{
    aError.clear();
    QString url = aUrl.trimmed();
    if (url.isEmpty()) {
        aError = QStringLiteral("нет ссылки на страницу для подачи жалобы");
        return false;
    }
    // The form names both users and tells what one wrote: it goes over HTTPS only.
    if (url.startsWith(QLatin1String("http://"), Qt::CaseInsensitive))
        url = QStringLiteral("https://") + url.mid(7);
    url = AddLogUploadToken(url);
    const QString boundary = ComplaintBoundary(LogUploadToken(), QDateTime::currentDateTime());
    if (boundary.isEmpty()) {
        aError = QStringLiteral("не удалось получить граничную строку");
        return false;
    }
    TMemoryStream body;
    body.WriteBytes(ComplaintBody(boundary, aFields));
    // The write moves the position to the end, so it is set back for the post to read from the
    // first byte.
    body.SetPosition(0);
    TMemoryStream answer;
    // Stays 0 when the request throws before a response code is read, which selects the transport
    // error text below instead of a server code.
    int status = 0;
    QString failure;
    try {
        TWinHTTP http;
        http.ApplyConfiguredProxy();
        http.UserRequest().init(QStringLiteral("POST"),
                                {QStringLiteral("Content-Type: multipart/form-data; boundary=") + boundary}, &body);
        int errorCode = 0;
        http.Get(url, &answer, errorCode);
        status = http.ResponseCode();
        failure = http.ErrorText();
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    const QString text = CP1251ToWide(answer.Bytes());
    Log(QStringLiteral("SendComplaintToServer url=") + HideUrlSecrets(MaskLogUploadUrl(url)) + QStringLiteral(" sender=") + aFields.SenderID +
        QStringLiteral(" user=") + aFields.SubjectID + QStringLiteral(" type=") + aFields.Type + QStringLiteral(" code=") +
        QString::number(status) + QStringLiteral(" answer=") + ComplaintAnswerSummary(text));
    // Only a 2xx answer means the service took the complaint; a refusal is not a success.
    if (status >= 200 && status <= 299)
        return true;
    // The failure text may quote the address with its token, and the user sees aError, so it is
    // masked here as in the log.
    if (status == 0)
        aError = QStringLiteral("ошибка post-запроса = \"") + MaskLogUploadUrl(failure) + QLatin1Char('"');
    else
        aError = QStringLiteral("сервер ответил кодом ") + QString::number(status);
    return false;
}
