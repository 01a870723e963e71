#pragma once
// What the demonstration server holds beyond its catalogue and contact lists, so that every
// part of the client has something to show the demo users at once (user 1001 above all):
// - the organisation the build is bound to (community 4:1 "ООО «Демо»", a company) with its
//   channels "Новости «Демо»" (4:701) and "Спорт и отдых" (4:702) and its service "Заявки"
//   (4:703), its departments "Отдел продаж" (4:601: 1001, 1002) and "Отдел разработки"
//   (4:602: 1003) under it as communities, the codes its organisation tree on the web side
//   names them by (the demo catalogue's sections 10:501 and 10:502, which stood for them,
//   are deleted), and the phone allowed (settings element "KYT_OPTIONS");
// - the board "Новости компании" (9:900) with three notices of 1002, the channel "Новости
//   «Демо»" with two, and 1001 following that channel and using the service "Заявки" (his
//   presence lists);
// - two tasks between 1001 and 1002: one 1002 set 1001 (new), one 1001 set 1002 that 1002 has
//   taken into work;
// - three notes of 1001, one with a reminder and marked important;
// - a mark of 1001 on 1002;
// - call history rows of 1001: a call to 1002 answered, one from 1003 missed, one to 1003
//   busy.
// They are kept the way the server keeps what clients send (TestCommands.cpp), in the layouts
// the clients write, written here by the server's own hand. Added once per state: a kept
// state that holds them is left alone, but for one that holds the first demo data, whose
// departments were the catalogue's sections: it gets the departments as communities.
#include <QByteArray>
#include <QString>

#include <cstdint>

namespace kyttest {

class TKytTestServer;

void AddDemoData(TKytTestServer &aServer);
// Catalogue elements it adds (4:1, 4:601, 4:602, 4:701, 4:702 and the settings element
// "KYT_OPTIONS").
inline constexpr int kDemoDataCatalogElements = 6;
bool HasDemoData(TKytTestServer &aServer);

// The layouts, for the demo and its tests. A board notice (content type 23) of board aBoard:
// a board of the forums (catalogue 9, the forums' empty key) or the feed of another element.
QByteArray DemoBoardNotice(uint32_t aBoard, const QString &aSubject, const QString &aText, uint8_t aCatID = 9);
// A task message: new (aRootSer 0) or of the task aRootSer/aRootNum, with its XML.
QByteArray DemoTaskMessage(uint32_t aRootSer, uint32_t aRootNum, const QString &aXml);
// A new note (kind 122) with its caption and BBCode text.
QByteArray DemoNoteMessage(uint32_t aNoteID, uint32_t aVersion, const QString &aCaption, const QString &aText);
// A new mark (kind 23) of aUser on the element aCat:aEl.
QByteArray DemoMarkMessage(uint32_t aUser, int32_t aCat, int32_t aEl, uint8_t aFlagColor, const QString &aText);
// A change list of the call history (record type 123).
QByteArray DemoCallHistoryMessage(const QString &aChangeList);

// The message types of the demo's records.
inline constexpr uint32_t kDemoBoardSubtype = 103;           // board notices, kept per subtype
inline constexpr uint32_t kDemoChannelSubtype = 104;         // notices of other elements' feeds
inline constexpr uint8_t kDemoCommunityCatalog = 4;
inline constexpr uint32_t kDemoTaskMsgType = 101 * 256 + 9;   // task messages
inline constexpr uint32_t kDemoNoteMsgType = 61 * 256 + 4;    // notes, to oneself
inline constexpr uint32_t kDemoNoteRemindObj = 67 * 256 + 3;  // note reminders, an object
inline constexpr uint32_t kDemoNoteAttentionObj = 65 * 256 + 3;
inline constexpr uint32_t kDemoMarkSubtype = 99;              // marks, kept per subtype
inline constexpr uint32_t kDemoCallHistoryType = 63 * 256 + 4; // call history, to oneself
inline constexpr uint32_t kDemoPresenceObj = 5 * 256 + 5;       // the followed channels, an object

} // namespace kyttest
