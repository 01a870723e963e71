#include "ZUD/Shell/Data/MultipartFormDataEx.h"

#include "SDK/UnitWinHTTP.h"
#include "platform/SysUtils.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

namespace {

// Copies of a file part are made in blocks of this size.
constexpr qint64 kMultipartBlock = 1048576;

struct TMimeValue
{
    const char *Key;
    const char *Value;
};

// The content types by extension, generated from the public mime.types list; the first row of
// an extension wins.
const TMimeValue kMimeValues[] = {
#include "ZUD/Shell/Data/MimeTable.inc"
};

} // namespace

QString MimeTypeOfFile(const QString &aFilePath)
{
    const QString name = QFileInfo(aFilePath).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0) {
        const QString ext = name.mid(dot + 1);
        for (const TMimeValue &m : kMimeValues)
            if (ext.compare(QLatin1String(m.Key), Qt::CaseInsensitive) == 0)
                return QString::fromLatin1(m.Value);
    }
    return QStringLiteral("application/octet-stream");
}

TMultipartFormDataEx::TMultipartFormDataEx(bool aOwnsStream) : FOwnsStream(aOwnsStream), FStream(std::make_unique<TMemoryStream>())
{
    QRandomGenerator random(static_cast<quint32>(QDateTime::currentMSecsSinceEpoch()));
    // Only the two numbers are in upper case; the words stay as written.
    const auto hex = [&random] { return QStringLiteral("%1").arg(random.bounded(2147483647), 8, 16, QLatin1Char('0')).toUpper(); };
    FBoundary = QStringLiteral("-------KytForm-Boundary--") + hex();
    FBoundary += hex();
}

TMultipartFormDataEx::~TMultipartFormDataEx() = default;

void TMultipartFormDataEx::WriteLine(const QString &aText)
{
    FStream->WriteBytes(aText.toUtf8() + "\r\n");
}

void TMultipartFormDataEx::ReopenBody()
{
    if (!FLastBoundaryWrited)
        return;
    FStream->SetSize(FClosingAt);
    FStream->SetPosition(FClosingAt);
    FLastBoundaryWrited = false;
}

void TMultipartFormDataEx::AddField(const QString &aField, const QString &aValue)
{
    ReopenBody();
    WriteLine(QStringLiteral("--") + FBoundary);
    WriteLine(QStringLiteral("Content-Disposition: form-data; name=\"") + aField + QLatin1Char('"'));
    WriteLine(QString());
    WriteLine(aValue);
}

void TMultipartFormDataEx::AddFileHeader(const QString &aFieldName, const QString &aFileName, const QString &aMimeType)
{
    ReopenBody();
    WriteLine(QStringLiteral("--") + FBoundary);
    WriteLine(QStringLiteral("Content-Disposition: form-data; name=\"") + aFieldName + QStringLiteral("\"; filename=\"") + aFileName +
              QLatin1Char('"'));
    WriteLine(QStringLiteral("Content-Type: ") + aMimeType);
    WriteLine(QString());
}

void TMultipartFormDataEx::AddFile(const QString &aFieldName, const QString &aFilePath)
{
    AddFileFromPath(aFieldName, aFilePath, MimeTypeOfFile(aFilePath));
}

void TMultipartFormDataEx::AddFileFromPath(const QString &aFieldName, const QString &aFilePath, const QString &aMimeType)
{
    QFile file(aFilePath);
    if (!file.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("Cannot open file \"") + aFilePath + QStringLiteral("\". ") + file.errorString());
    AddFileHeader(aFieldName, QFileInfo(aFilePath).fileName(), aMimeType);
    while (!file.atEnd()) {
        const QByteArray block = file.read(kMultipartBlock);
        if (block.isEmpty() && file.error() != QFileDevice::NoError)
            throw Exception(QStringLiteral("Cannot read file \"") + aFilePath + QStringLiteral("\". ") + file.errorString());
        FStream->WriteBytes(block);
    }
    WriteLine(QString());
}

void TMultipartFormDataEx::AddFileFromStream(const QString &aFieldName, const QString &aFileName, TStream &aStream,
                                             const QString &aMimeType)
{
    AddFileHeader(aFieldName, aFileName, aMimeType);
    aStream.SetPosition(0);
    QByteArray block(static_cast<qsizetype>(kMultipartBlock), Qt::Uninitialized);
    for (;;) {
        const Int64 n = aStream.Read(block.data(), block.size());
        if (n <= 0)
            break;
        FStream->WriteBuffer(block.constData(), n);
    }
    WriteLine(QString());
}

QString TMultipartFormDataEx::GetMimeTypeHeader() const
{
    return QStringLiteral("multipart/form-data; boundary=") + FBoundary;
}

TMemoryStream &TMultipartFormDataEx::GetStream()
{
    if (!FLastBoundaryWrited) {
        FStream->Seek(0, TSeekOrigin::soEnd);
        FClosingAt = FStream->Size();
        WriteLine(QStringLiteral("--") + FBoundary + QStringLiteral("--"));
        FLastBoundaryWrited = true;
    }
    return *FStream;
}

TMemoryStream &TMultipartFormDataEx::GetStreamForSend()
{
    TMemoryStream &stream = GetStream();
    stream.SetPosition(0);
    return stream;
}

bool PostMultipartRequest(const QString &aUrl, TMultipartFormDataEx *aForm, TStream *aAnswer, QString &aError,
                          const TEvent<Int64, Int64> &aOnProgress)
{
    aError.clear();
    if (aUrl.trimmed().isEmpty()) {
        aError = QStringLiteral("no url to post to");
        return false;
    }
    if (!aForm) {
        aError = QStringLiteral("no data to post");
        return false;
    }
    if (!aAnswer) {
        aError = QStringLiteral("no stream to get answer");
        return false;
    }
    try {
        TWinHTTP http;
        // The user's proxy settings hold for this post as for every other web request.
        http.ApplyConfiguredProxy();
        // A redirect is an answer like any other than 200: followed, the post would turn into
        // a GET of another page whose 200 passed for a stored upload.
        http.FOptions |= WinHTTPOpt(whoNoRedirects);
        // The client's event also fires for the answer coming in: only a step of the body
        // going out is reported.
        Int64 reported = 0;
        if (aOnProgress)
            http.FOnProgress = [aOnProgress, &reported](TWinHTTP *aHttp) {
                if (aHttp->SendSize() > 0 && aHttp->SentSize() > reported) {
                    reported = aHttp->SentSize();
                    aOnProgress(aHttp->SentSize(), aHttp->SendSize());
                }
            };
        TMemoryStream &body = aForm->GetStreamForSend();
        // The fixed browser identity the upload host has always seen, whatever the organisation set.
        http.UserRequest().init(QStringLiteral("POST"),
                                {QStringLiteral("User-Agent: Mozilla/5.0 (Windows NT 6.1; Win64; x64; rv:58.0) Gecko/20100101 Firefox/58.0"),
                                 QStringLiteral("Content-Type: ") + aForm->GetMimeTypeHeader()},
                                &body);
        int errorCode = 0;
        http.Get(aUrl.trimmed(), aAnswer, errorCode);
        if (http.ResponseCode() == 200)
            return true;
        // The status line's reason; without an answer, why there was none.
        const QString text = http.ResponseCode() > 0 ? http.StatusText() : http.ErrorText();
        aError = QStringLiteral("error post code=%1 text=%2").arg(http.ResponseCode()).arg(text);
        return false;
    } catch (const std::exception &e) {
        aError = QStringLiteral("post exception error = \"%1\"").arg(QString::fromUtf8(e.what()));
        return false;
    }
}
