#pragma once
// The test server's catalogue: valid catalogue messages built the way the server writes
// them, stored as short messages of the catalogue group types (1006 main, 200, 700, 500,
// 800, 600) and pushed to the sessions subscribed to their type. Filled from a text file
// (--catalog FILE, console "catalog FILE"), from the demonstration catalogue (--demo) or
// one element at a time (console "catalog-el").
//
// Catalogue file, one catalogue message per line (blank lines and "#" lines skipped):
//   type T                              later lines go to group type T (1006 at the start)
//   cat ID NAME                         adds a catalogue
//   el CAT ID NAME [| CONTENT]          adds an element
//   change CAT ID NAME [| CONTENT]      changes an element
//   del CAT ID                          deletes an element
//   link PARENTCAT PARENT CHILDCAT CHILD TAG   links a child to its parent (tag 1: main)
#include <QByteArray>
#include <QString>

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace kyttest {

class TKytTestServer;

// The catalogue group types the server keeps.
inline constexpr uint32_t kCatalogGroupTypes[] = {1006, 200, 700, 500, 800, 600};
inline constexpr uint32_t kCatalogMainType = 1006;

namespace catbuild {

// One operation: code, table, the data length and the data.
QByteArray Op(uint8_t aCode, uint8_t aTable, const QByteArray &aData);

QByteArray ElementOp(uint8_t aCode, int32_t aElID, int32_t aCatID, const QString &aName = QString(),
                     const QString &aContent = QString());
QByteArray CatalogOp(uint8_t aCode, int32_t aCatID, const QString &aName = QString(), const QString &aContent = QString());
// Element 1 is the parent.
QByteArray LinkOp(uint8_t aCode, int32_t aElID1, int32_t aCatID1, int32_t aElID2, int32_t aCatID2, int32_t aTag);
// The record header (1, 1, 0, 40), for the main type the 16 bytes the client skips, then
// the operations.
QByteArray Message(const std::vector<QByteArray> &aOps, uint32_t aMsgType = kCatalogMainType);

} // namespace catbuild

// Stores a catalogue message from the server (sender 0) and pushes it to the subscribed
// sessions.
void PostCatalogMessage(TKytTestServer &aServer, uint32_t aType, const QByteArray &aContent);
// Keeps an element (with its main link to aParentCat/aParent when aParent is not 0) out of
// the catalogue messages until a client asks for it by id (TKytTestServer's
// HeldCatalogElements).
void HoldCatalogElement(TKytTestServer &aServer, int32_t aCatID, int32_t aElID, const QString &aName,
                        const QString &aContent = QString(), int32_t aParentCat = 0, int32_t aParent = 0);
// What the server does with cmdGetCatalog and cmdGetCatalog2 once it has answered cmdOK to
// the request's sized buffer aRequest (two zero words, then triples element id, catalogue
// id, date): the request is kept, and the held elements it names are posted in one
// catalogue message of the main type, which reaches every subscribed session. Elements the
// server does not hold are left out (the client has them from the catalogue messages).
void AnswerCatalogRequest(TKytTestServer &aServer, uint8_t aCmd, const QByteArray &aRequest);
// Reads a catalogue file (see above) and posts every line as one message; false with
// aError (nothing posted) when a line cannot be read. aCount gets the messages posted.
bool LoadCatalogFile(TKytTestServer &aServer, const QString &aPath, QString &aError, int *aCount = nullptr);
// The same from text.
bool LoadCatalogText(TKytTestServer &aServer, const QString &aText, QString &aError, int *aCount = nullptr);
// The demonstration catalogue: the demo users as people with names, two departments and one
// board. The demo's data (AddDemoData) puts the build's own organisation, a company
// community, and its departments as communities in place of these sections.
void AddDemoCatalog(TKytTestServer &aServer);
// The demo people's pictures at the web service aBaseUrl ("https://127.0.0.1:PORT"): each of
// 1001, 1002 and 1003 gets "<avatar80>aBaseUrl/avatars/ID.bmp</avatar80>" by a change of his
// element, posted only when the store holds no message with that address yet (a kept state);
// the change an earlier run posted with another address is removed from the store, so that
// each person keeps one whatever the runs.
void SetDemoAvatars(TKytTestServer &aServer, const QString &aBaseUrl);
// The picture served at "/avatars/ID.bmp": a 64 x 64 bitmap, a head and shoulders on a
// colour of the person's own.
QByteArray DemoAvatarPicture(uint32_t aUserID);
// The contact list the server keeps for a user (subtype 24, base 3), as the client stores it.
inline constexpr uint32_t kContactListType = (24u << 8) + 3u;
// A contact list for each demo user who has none yet: his colleagues in "Сотрудники" (the
// system group, id 2) and a group of his own, so that the first screen of a new user shows
// people.
void AddDemoContactLists(TKytTestServer &aServer);
// The organisation's web-site settings element "REALTY_URLS" (catalogue 7, element 950):
// the portal's address "darvourl" and the intranet's templates "intraportalmain" and
// "intraportal" and the log upload's address "logs_url" (empty values: not set). Posted
// again, it changes in every client at once.
// "complain_url" and "complaint_types" (the inner XML of the complaint types) likewise.
bool SetRealtyUrls(TKytTestServer &aServer, const QString &aDarvoUrl, const QString &aIntraMain = QString(),
                   const QString &aIntra = QString(), const QString &aLogsUrl = QString(),
                   const QString &aComplainUrl = QString(), const QString &aComplaintTypes = QString());
// The organisation's shared-folder settings element "DARVO_SETTINGS" (catalogue 7, element
// 951): shared folders allowed, the canonical root aPrefix, a Windows share aShareRoot as the
// main root and a WebDAV root aWebDavRoot as the one alternative (empty: left out). The same
// element holds the organisation's home page: a tiles page with the one link "Портал" to
// aHomePageUrl (empty: no home page). Posted again, it changes in every client at once.
bool SetPublicFolderSettings(TKytTestServer &aServer, const QString &aPrefix, const QString &aShareRoot,
                             const QString &aWebDavRoot, const QString &aHomePageUrl = QString());
// The demonstration's shared folders: "\\demo-files\public\" as the canonical root, the
// share "\\demo-files\public" and the WebDAV root "https://files.demo.local/public/".
void SetDemoPublicFolders(TKytTestServer &aServer);
// The organisation's folder and VPN settings element "KYT_PUBLIC_FOLDERS" (catalogue 7,
// element 952): "openvpn" on or off, the management address "vpnhost" (empty: left out), the
// root folder a run tests first "root_folder" (empty: left out) and the host list "vpnhrslv".
bool SetVpnSettings(TKytTestServer &aServer, bool aOn, const QString &aHost, const QString &aRootFolder);
// "REALTY_URLS" with the VPN configuration's address template "openvpn_conf" alone.
bool SetVpnConfigUrl(TKytTestServer &aServer, const QString &aTemplate);
// Pushes the configuration answer (VpnConfigAnswer's mode) to the user's live sessions as a
// message of base 6 and subtype 7; the number of sessions reached.
int PushVpnConfig(TKytTestServer &aServer, uint32_t aUser);
// Elements the demonstration catalogue holds (catalogues not counted).
inline constexpr int kDemoCatalogElements = 6;

} // namespace kyttest
