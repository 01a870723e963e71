#pragma once
// The network's web sign-in service for the test server: answers the sign-in request over
// HTTPS (a self-signed certificate made at start) for the server's users. A login is the
// user's id; the password is the user's logon password. Without a community code the
// service offers the communities; with one it signs in (status "OK" with the account id,
// the server password, the rights and the community) after the user's wait, if any.
// Tests may set the whole reply for a login, to see every status.
#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>

class TTestHttpServer;
struct TTestCertificate;
struct TTestHttpRequest;
struct TTestHttpResponse;

namespace kyttest {

class TUserTable;
class TTestWebCatalog;

// The communities the service offers: code and caption; the first is the main one.
struct TTestCommunity
{
    QString Code;
    QString Caption;
};

// One log upload the service took.
struct TTestLogUpload
{
    QString Subject;
    QString FileName;
    QByteArray ContentType;
    QByteArray Archive;
    QByteArray UserAgent;
};

// The last complaint the complaint service took: the body's bytes as posted, its content
// type, the query (the token included: tests only) and the five fields decoded from
// Windows-1251.
struct TTestComplaint
{
    QByteArray Body;
    QByteArray ContentType;
    QString Query;
    QMap<QString, QString> Fields;
};

// One picture the web file store took: the query's user, web session and token as sent, the
// picture's bytes and the address answered for it.
struct TTestPictureUpload
{
    QString UserID;
    QString SessionID;
    QString AuthToken;
    QByteArray Jpeg;
    QString Url;
};

class TTestSignInService
{
public:
    explicit TTestSignInService(const TUserTable &aUsers);
    ~TTestSignInService();
    // Listens on 127.0.0.1 (aPort 0: a free port); false with aError when it cannot.
    bool Start(quint16 aPort, QString *aError = nullptr);
    void Stop();
    quint16 Port() const;
    // The certificate that a client must trust (PEM).
    QByteArray CertificatePem() const;
    int RequestCount() const;
    // The last request's query as received (the password included: tests only).
    QString LastQuery() const;

    void SetCommunities(const QList<TTestCommunity> &aCommunities);
    // Seconds the service asks the client to wait before it uses the account.
    void SetWait(const QString &aLogin, int aSeconds);
    void SetRights(const QString &aLogin, const QString &aRights);
    // The reply body for a login, whatever it sends; an empty text removes it.
    void SetScriptedReply(const QString &aLogin, const QByteArray &aReply);

    // The administration host's log upload ("/registry/user_logs.php"): a multipart POST
    // with the fields "file" and "subject", whose query carries "token" = the token set here
    // (403 otherwise, and for every post while no token is set). A status other than 200
    // refuses every post with that status.
    void SetLogUploadToken(const QString &aToken);
    void SetLogUploadStatus(int aStatus);
    QList<TTestLogUpload> LogUploads() const;
    // The query of the last log-upload request (the token included: tests only).
    QString LastLogUploadQuery() const;

    // The complaint service ("/complain/"): a multipart POST in Windows-1251 with the fields
    // sender_id, subject_id, subject_type, complain_type and complain_text, whose query
    // carries "token" = the log upload's token (403 otherwise). A status set here other than
    // 200 refuses every post with it. Complaints() counts those taken.
    QString ComplainUrl() const;
    void SetComplaintStatus(int aStatus);
    int Complaints() const;
    TTestComplaint LastComplaint() const;

    // The web file store's picture upload ("/?module=mobile_uploadFile"): a multipart POST
    // with the field "file"; the reply is JSON with "status" 0 and the picture's address
    // ("https://127.0.0.1:PORT/files/N.jpg") as "files"[0]."full". A status set here other than
    // 0 is answered instead (as the file store refuses).
    void SetPictureUploadStatus(int aStatus);
    QList<TTestPictureUpload> PictureUploads() const;

    // The web interface's rights questions. Channel actions
    // ("/feed/getAvailableActionsInChannel?channel=CODE"): the reply set for the channel's
    // 12-digit code, else {"actions":[]}. Can-manage ("/user/can_manage-ctl?item_id=N&
    // item_type=user|group"): the reply set for "TYPE:N", else {"result":false}. Each request
    // is counted and its query kept (the token included: tests only).
    void SetChannelActionsReply(const QString &aChannelCode, const QByteArray &aReply);
    void SetCanManageReply(const QString &aItemType, const QString &aItemID, const QByteArray &aReply);
    QStringList ChannelActionsQueries() const;
    QStringList CanManageQueries() const;

    // The web interface's pages for the embedded browser. The add-material page of a channel
    // ("/CODE/news/create", CODE its 12-digit code) publishes a material at once, as the real
    // page does once the user has written it: it writes the result line to its console
    // (status true, error_code 0, a new darvo_material_id, news_info with the channel as the
    // placement and aAuthorCode as the author). "/test/publish?channel=CODE" is the same page
    // at an address of its own, for any origin the test serves it from. "/home" is the
    // organisation's home page (a plain page). Each published material is counted.
    void SetWebAuthorCode(const QString &aAuthorCode);
    QString AddMaterialPageUrl(const QString &aChannelCode) const;
    QString TestPageUrl(const QString &aHost, const QString &aChannelCode) const;
    QString HomePageUrl() const;
    QList<int> PublishedMaterials() const;

    // The update web service. "/api/check-app-version/" answers {"status":false} until an
    // update is offered; then {"status":true,"type":TYPE,"version":VERSION,"file_size":N,
    // "file_url":"https://HOST/files/app-update.zip"} (HOST: 127.0.0.1:PORT unless set). The
    // package is served at that path and its detached signature at the path + ".sig", made
    // with the service's own Ed25519 key (made at start; its public half is for the client).
    void OfferAppUpdate(const QString &aVersion, const QString &aType, const QByteArray &aPackage);
    // The host named in "file_url" (tests of an update offered from elsewhere).
    void SetAppUpdateFileHost(const QString &aHost);
    // The signature served instead of the good one (tests of a bad signature); empty: the good one.
    void SetAppUpdateSignature(const QByteArray &aSignature);
    QByteArray AppUpdatePublicKeyPem() const;
    // Each version check's query (the token included: tests only), and the package fetches.
    QStringList AppVersionChecks() const;
    int AppUpdateFetches() const;

    // The web analytics counter ("/tracker?id=COUNTER;e=EVENT"): answers 200 and counts the
    // hits of each event; a status set here other than 200 is answered instead (not counted).
    int TrackerHits(const QString &aEvent) const;
    int TrackerHitsTotal() const;
    void SetTrackerStatus(int aStatus);

    // The organisation tree and full-text search (TestWebCatalog.h); nullptr: not served.
    void SetWebCatalog(TTestWebCatalog *aCatalog);
    // Pages of a caller's own, asked before any other address: true when it answered.
    void SetPageHandler(std::function<bool(const TTestHttpRequest &, TTestHttpResponse &)> aHandler);

private:
    QByteArray WebPublishPage(const QString &aChannelCode);
    void HandleAppUpdate(const QByteArray &aPath, const QByteArray &aQuery, TTestHttpResponse &aResponse);
    void HandleWebApi(const QByteArray &aPath, const QByteArray &aQuery, const QMap<QString, QString> &aValues,
                      TTestHttpResponse &aResponse);
    void Handle(const TTestHttpRequest &aRequest, TTestHttpResponse &aResponse);
    void HandleComplaint(const TTestHttpRequest &aRequest, const QMap<QString, QString> &aQuery, TTestHttpResponse &aResponse);
    void HandleLogUpload(const TTestHttpRequest &aRequest, const QMap<QString, QString> &aQuery, TTestHttpResponse &aResponse);
    void HandlePictureUpload(const TTestHttpRequest &aRequest, const QMap<QString, QString> &aQuery, TTestHttpResponse &aResponse);
    QByteArray Answer(const QMap<QString, QString> &aQuery);

    const TUserTable &FUsers;
    TTestWebCatalog *WebCatalog() const;
    TTestWebCatalog *FWebCatalog = nullptr;
    std::function<bool(const TTestHttpRequest &, TTestHttpResponse &)> FPages;
    std::unique_ptr<TTestCertificate> FCertificate;
    std::unique_ptr<TTestHttpServer> FServer;
    mutable std::mutex FLock;
    QList<TTestCommunity> FCommunities;
    QMap<QString, int> FWaits;
    QMap<QString, QString> FRights;
    QMap<QString, QByteArray> FScripted;
    QString FLastQuery;
    QString FLogUploadToken;
    QMap<QString, int> FTrackerHits;
    int FTrackerStatus = 200;
    int FLogUploadStatus = 200;
    QList<TTestLogUpload> FLogUploads;
    QString FLastLogUploadQuery;
    int FComplaintStatus = 200;
    int FComplaints = 0;
    TTestComplaint FLastComplaint;
    QMap<QString, QByteArray> FChannelActions;
    QMap<QString, QByteArray> FCanManage;
    QStringList FChannelActionsQueries;
    QStringList FCanManageQueries;
    QString FWebAuthorCode = QStringLiteral("001000000001");
    int FNextMaterial = 9001;
    QList<int> FPublished;
    int FPictureUploadStatus = 0;
    QList<TTestPictureUpload> FPictureUploads;
    QByteArray FUpdatePrivateKey;
    QByteArray FUpdatePublicKey;
    QString FUpdateVersion;
    QString FUpdateType;
    QByteArray FUpdatePackage;
    QByteArray FUpdateSignature;
    QByteArray FUpdateBadSignature;
    QString FUpdateFileHost;
    QStringList FAppVersionChecks;
    int FAppUpdateFetches = 0;
};

} // namespace kyttest
