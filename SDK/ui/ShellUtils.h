#pragma once
// Opening documents, addresses and folders, and the program's own temporary files.
//
// Everything is opened through the desktop opener, never through a shell or by running a
// file: an address must use one of the allowed schemes (http, https, mailto and the
// network's own link schemes); a local document must exist and must not be a program or a
// launcher. Anything else is refused and logged.
//
// Temporary files live in the program's own folder under the system's temporary folder, and
// the ones still open are listed in the program-wide settings file, so that a crash leaves
// nothing behind after the next start. Only files of that folder with the program's name
// prefix are ever deleted from the list.
#include "platform/Streams.h"
#include "platform/WinTypes.h"

#include <QFile>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

enum TShowDialogSet { tsdsNotShow, tsdsShow };

// Results of ShellExecuteED at or below 32 are failures, as the shell's were.
constexpr int SE_ERR_FILE_NOT_FOUND = 2;
constexpr int SE_ERR_ACCESS_DENIED = 5;
constexpr int SE_ERR_NO_ASSOCIATION = 31;
constexpr int SE_OK = 42;

// The desktop opener (QDesktopServices by default); tests put their own in.
using TShellOpener = std::function<bool(const QUrl &aUrl)>;
void SetShellOpener(TShellOpener aOpener);
// Shows a launch failure (a message box on the main thread by default).
using TShellErrorShower = std::function<void(const QString &aCaption, const QString &aText)>;
void SetShellErrorShower(TShellErrorShower aShower);
// The network's own link schemes that may be opened besides http, https and mailto.
void SetShellInnerLinkSchemes(const QStringList &aSchemes);

// What the opener would be given for a file or address, or an empty address when it is
// refused (aReason says why).
QUrl ShellOpenTarget(const QString &aFile, QString &aReason);

int ShellExecuteED(HWND aWnd, const QString &aVerb, const QString &aFile, const QString &aParams,
                   const QString &aFolder, int aShowCmd, TShowDialogSet aShowErrorDialog);
// Opens on a thread of its own and returns true at once.
bool ShellExOpenUrl(const QString &aPath, TShowDialogSet aShowErrorDialog);
// 1 nothing to connect or connected, 0 cancelled, -1 failed.
int ShellExOpenConnection(const QString &aPath, const QString &aUser, const QString &aPassword, bool &aBadPath,
                          QString &aErrorText);
bool ShellExOpenFolder(const QString &aPath, const QString &aUser, const QString &aPassword,
                       TShowDialogSet aShowErrorDialog, bool aSelect);
bool OpenFolderAndSelect(const QString &aPath);

void SplitFolderAndFile(const QString &aPath, QString &aFileName, QString &aFolder);
QString GetFolderOfPath(const QString &aPath);
QString RemoveTrailingBackslash(const QString &aPath);
QString MakeValidFileName(const QString &aText);
bool IsLocalDiskPath(const QString &aPath);
// The path of an open file descriptor; empty for an empty file or on failure.
QString GetMappedFileNameOfHandle(int aFileHandle);

// ---------------------------------------------------------------- temporary files

// The program's own temporary folder (created, private to the user).
QString KytTempFolder();
// Name prefix of the program's temporary files.
extern const QString KYT_TEMP_PREFIX;

// A new empty file in the program's temporary folder, with the extension when it can be
// given; empty on failure.
QString MakeTempFileName(const QString &aExtension);

class TTemporaryFileStream : public TStream
{
public:
    // Opens (creating when missing) the file for reading and writing.
    explicit TTemporaryFileStream(const QString &aFileName);
    // Closes the file and deletes it.
    ~TTemporaryFileStream() override;

    bool IsOpen() const { return FFile.isOpen(); }
    QString GetFileName() const { return FFileName; }

    Int64 Read(void *aBuffer, Int64 aCount) override;
    Int64 Write(const void *aBuffer, Int64 aCount) override;
    Int64 Seek(Int64 aOffset, TSeekOrigin aOrigin) override;
    Int64 Size() override { return FFile.size(); }
    void SetSize(Int64 aSize) override { FFile.resize(aSize); }

private:
    QString FFileName;
    QFile FFile;
};

// The open temporary files, held by the installed foundation UI services
// (SDK/ui/SDKUIServices.h); what is still open when they end is freed then (its file
// deleted, the stored list rewritten).
class TTemporaryFiles
{
public:
    TTemporaryFiles() = default;
    ~TTemporaryFiles();
    TTemporaryFiles(const TTemporaryFiles &) = delete;
    TTemporaryFiles &operator=(const TTemporaryFiles &) = delete;

    // Also held while the stored list is rewritten or cleaned up.
    std::recursive_mutex Lock;
    std::vector<std::unique_ptr<TTemporaryFileStream>> Files;
};

// Adds the stream to the open list and rewrites the stored list; nullptr on failure (no
// file is left behind). The list owns the stream. Raises when no services are installed.
TTemporaryFileStream *CreateTemporaryFileStream(const QString &aExtension);
// Frees a stream of the open list (its file is deleted); false for any other.
bool FreeTemporaryFileStream(TTemporaryFileStream *aStream);
// Start-up: deletes the files the stored list names (only the program's own), keeping in
// the list those that could not be deleted.
void CleanupTemporaryFiles();
// Frees every open temporary file (the services do it when they end).
void FreeAllTemporaryFiles();
