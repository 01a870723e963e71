#pragma once
// The test server's text controls, shared by the program's command line and its console
// (one command per line on standard input) so that faults can be set off by hand while
// clients are connected.
//
// Fault specifications (command names are decimal command bytes):
//   delay:CMD:MS[:TYPE]  answer the next CMD after MS milliseconds (of cmdSIPM with TYPE:
//                        the next message of that type)
//   wrong:CMD            answer the next CMD with a command the client does not expect
//   drop:CMD             close the connection instead of answering the next CMD
//   hold:CMD[:TYPE]      read the next CMD (of that message type) and neither answer nor
//                        act on it; prints
//                        "held CMD of USER" on standard output
//   error:CMD:CODE       answer the next CMD with cmdERR and CODE
//   corrupt-chunk:CMD:N  chunk N (from 0) of the next receipt of CMD does not inflate
//   flood:CMD:N[:BYTES]  push N messages (BYTES of content each, 1024 by default) while the
//                        client waits for the answer to the next CMD, then answer
//   trickle:CMD:MS       never answer the next CMD; push a message every MS milliseconds
//   drip:CMD:MS:SIZE     instead of answering the next CMD, push a message declared SIZE
//                        bytes long and send its bytes one every MS milliseconds
//   endless:CMD[:BYTES]  answer the next receipt of CMD with chunks that never end, each
//                        one record of BYTES content bytes (0, the default: empty chunks)
//   invalid-sk:N         refuse the next N session keys
//   hello-delay:MS       greet new connections after MS milliseconds
// Console commands:
//   fault SPEC           adds a fault
//   fault clear          forgets every fault not yet taken
//   drop [USER]          closes every connection (of the user)
//   end USER REASON      ends the user's sessions with cmdEND and the reason
//   restart / cold-restart  closes every connection and listens again (cold: forgets the
//                        session keys handed out)
//   post TYPE TEXT       stores a short message of the type from user 0
//   notify USER SKIN [TEXT]  stores (and pushes) a new user notification (kind 21) for the
//                        user, shown with the template SKIN; TEXT is the rest of its tagged
//                        content (buttons, priority, sender)
//   sessions             lists the live sessions
//   vpn-conf ok|404|empty  what the VPN configuration request (command 22) is answered with
//   vpn-push USER        sends that answer to the user's sessions as a message of base 6,
//                        subtype 7
//   catalog FILE         stores the catalogue messages of a catalogue file (TestCatalogStore.h)
//   catalog-el CAT ID NAME [| CONTENT]  stores (and pushes) one added element
// Catalogue files and lines take ids as they are written, also those a client must refuse
// (catalogue ids outside 1..255, a link of an element to itself, links closing a loop).
#include "TestServer.h"

#include <QString>

namespace kyttest {

// Applies a fault specification; false with aError when it cannot be read.
bool ApplyFaultSpec(TKytTestServer &aServer, const QString &aSpec, QString &aError);
// Runs one console command; aReply gets what to print. False for an unknown command.
bool RunConsoleCommand(TKytTestServer &aServer, const QString &aLine, QString &aReply);
// The content of a new user notification for aUser: kind 21, the addressee's key (his id in
// the first four bytes), the notification's own key aSID (16 bytes), state 0 and the tagged
// text "<skin>SKIN</skin>" followed by aText.
QByteArray BuildUserNotification(uint32_t aUser, const QByteArray &aSID, const QString &aSkin, const QString &aText);
// The short-message type of user notifications (the clients subscribe it under base type 9).
constexpr uint32_t kUserNotificationType = 50;
// Reads users from lines "ID:PASSWORD" (blank lines and lines starting with "#" skipped).
bool LoadUsersFile(TUserTable &aUsers, const QString &aPath, QString &aError);
// Adds the demonstration users 1001, 1002 and 1003 with the passwords "demo1001" ...
void AddDemoUsers(TUserTable &aUsers);

} // namespace kyttest
