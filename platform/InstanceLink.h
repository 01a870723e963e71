#pragma once
// One program instance per user, and messages from later starts to the running one: the
// stand-in for a named file mapping that holds the main window's handle, and for window
// messages sent to that window by another process.
//
// A link name stands for two files in a folder of our own in the user's runtime folder
// ($XDG_RUNTIME_DIR, else a folder under /tmp made for the user; ours is mode 0700 and must
// belong to the user): "<name>.lock" and "<name>.sock". The process holding the lock file's
// lock is the first instance; the file holds the published window handle (4 bytes, 0
// until the first instance publishes it). Once published, the first instance answers on
// the socket: each connection carries one message for its published window, which the
// window procedure handles on the main thread; the result goes back. The peer's user id is
// checked (SO_PEERCRED) before anything it sends is read, on both sides: a process of
// another user can neither drive the window nor answer for it. Only the messages the owner
// allows are delivered; WM_COPYDATA arrives with lParam pointing at a TCopyDataStruct, any
// other message with the number its data carries (8 bytes; none: 0) as lParam, and one
// with other data is not delivered (answer 0).
//
// Wire (little-endian): "KYTL", message (4 bytes), wParam (8), data length (4), data; the
// answer is the result (8 bytes).
#include "platform/WinTypes.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <vector>

class TInstanceLinkServer;

class TInstanceLink
{
public:
    // The most data one message may carry.
    static constexpr int kMaxData = 1 << 20;

    TInstanceLink();
    ~TInstanceLink();
    TInstanceLink(const TInstanceLink &) = delete;
    TInstanceLink &operator=(const TInstanceLink &) = delete;

    // Opens or creates the link: false (with the reason) when the runtime folder cannot be
    // made safe or the lock file cannot be opened. AlreadyExisted() then tells whether
    // another process holds it.
    bool Create(const QString &aName, QString &aError);
    bool AlreadyExisted() const { return FAlreadyExisted; }

    // --- a later start
    // The handle the first instance published; 0 while it is starting.
    Cardinal ReadWindow() const;
    // Sends one message to the first instance's window and waits for its result, as long as
    // the running instance takes to handle it. False when there is no answer (nobody
    // listens, the peer is another user, the connection broke).
    bool Send(UINT aMsg, WPARAM aWParam, const QByteArray &aData, LRESULT &aResult) const;
    // A message other than WM_COPYDATA with its lParam (a number).
    bool Send(UINT aMsg, WPARAM aWParam, LPARAM aLParam, LRESULT &aResult) const;

    // --- the first instance
    // Messages from later starts reach aWnd's window procedure (only those listed); then the
    // handle is published. False when the socket cannot be set up.
    bool Publish(HWND aWnd, const std::vector<UINT> &aAllowed, QString &aError);
    // Stops answering, removes the socket and releases the lock.
    void Close();

    QString Folder() const { return FFolder; }
    QString SocketPath() const;

private:
    QString FFolder;
    QString FName;
    int FLockFd = -1;
    bool FAlreadyExisted = false;
    std::unique_ptr<TInstanceLinkServer> FServer;
};

// The user's folder for links, made (0700) when missing; empty with the reason when it
// cannot be made or is not the user's alone.
QString InstanceLinkFolder(QString &aError);
