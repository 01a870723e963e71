#pragma once
// A multipart/form-data request body built in memory (form fields and files, RFC 7578) and
// its post to a web address with the program's HTTP client. The log upload posts its archive
// this way. Every line ends in CR LF and is written as UTF-8. The body is closed by GetStream
// (the closing boundary line, once); a part added afterwards takes the closing line's place,
// and the next GetStream closes the body again. Runs on the calling thread.
#include "platform/Events.h"
#include "platform/Streams.h"

#include <QString>

#include <memory>

class TMultipartFormDataEx
{
public:
    explicit TMultipartFormDataEx(bool aOwnsStream = true);
    ~TMultipartFormDataEx();
    TMultipartFormDataEx(const TMultipartFormDataEx &) = delete;
    TMultipartFormDataEx &operator=(const TMultipartFormDataEx &) = delete;

    void AddField(const QString &aField, const QString &aValue);
    // A file read from disk, typed by its extension; raises when it cannot be read.
    void AddFile(const QString &aFieldName, const QString &aFilePath);
    void AddFileFromPath(const QString &aFieldName, const QString &aFilePath, const QString &aMimeType);
    // The whole of aStream, read from its start, announced under aFileName.
    void AddFileFromStream(const QString &aFieldName, const QString &aFileName, TStream &aStream, const QString &aMimeType);

    const QString &Boundary() const { return FBoundary; }
    // "multipart/form-data; boundary=" and the boundary.
    QString GetMimeTypeHeader() const;
    // The body, closed.
    TMemoryStream &GetStream();
    // The same, positioned at its start.
    TMemoryStream &GetStreamForSend();

private:
    void WriteLine(const QString &aText);
    void ReopenBody();
    void AddFileHeader(const QString &aFieldName, const QString &aFileName, const QString &aMimeType);

    bool FOwnsStream = true;
    QString FBoundary;
    std::unique_ptr<TMemoryStream> FStream;
    bool FLastBoundaryWrited = false;
    Int64 FClosingAt = 0;
};

// The content type of a file by the extension of its name (without regard to case);
// "application/octet-stream" when unknown.
QString MimeTypeOfFile(const QString &aFilePath);

// Posts the form to the address; the answer body goes to aAnswer. False with aError (emptied
// first) when the address is blank, the post fails or the status is not 200 ("error post
// code=%d text=%s").
// aOnProgress hears the bytes of the body sent so far and the body's size as it goes out.
bool PostMultipartRequest(const QString &aUrl, TMultipartFormDataEx *aForm, TStream *aAnswer, QString &aError,
                          const TEvent<Int64, Int64> &aOnProgress = nullptr);
