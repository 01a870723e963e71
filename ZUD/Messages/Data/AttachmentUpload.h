#pragma once
// The upload of a waiting picture to the web interface's file store: one multipart POST over
// HTTPS with the server's certificate checked, answered by JSON whose "files"[0]."full" is
// the picture's address. The address carries the user, the web session and the sign-in
// token, so it is never written to a log; only the reply is.
#include "ZUD/Messages/Data/LocalStoreData.h"

#include <QByteArray>
#include <QString>

#include <functional>

// The request's body for a boundary: the part header, the JPEG bytes as they are, the end.
QByteArray MakeAttachmentUploadBody(const QByteArray &aBoundary, const QByteArray &aJpeg);
// A new boundary: "KYT", a random GUID's 32 hex digits and the local time "mmddyyhhnnsszzz".
QByteArray MakeAttachmentUploadBoundary();
// Reads the reply: the address, or the error text for the caller.
bool ParseAttachmentUploadReply(int aStatus, const QByteArray &aReply, QString &aUrl, QString &aError);

// The file store's address, "https://HOST/": HOST is "FileStoreHost" of the "Connecting"
// section of the settings file (aIniFile; the program's when empty), else the sign-in host
// ("SignInHost" there, else the network's mobile host), the web service the pictures belong
// to. Empty when no host is known.
QString AttachmentUploadEndpoint(const QString &aIniFile = QString());

class THttpsAttachmentUploader : public TAttachmentUploader
{
public:
    // aEndpoint: the file store's address ("https://host/"); empty: the settings' address
    // (AttachmentUploadEndpoint) read at each upload. The user and web session are asked for
    // at each upload.
    THttpsAttachmentUploader(QString aEndpoint, std::function<Cardinal()> aUserID, std::function<Cardinal()> aSessionID);
    bool Upload(const QByteArray &aJpeg, QString &aUrl, QString &aError) override;

private:
    QString FEndpoint;
    std::function<Cardinal()> FUserID;
    std::function<Cardinal()> FSessionID;
};
