#pragma once
// The program's help: one help file under the program folder ("Help/Help_vurovevizezu.chm")
// whose topics the windows register; each keeps the number it gets as its help context.
// The help key shows the topic of the focused control's nearest window with a context (or
// of the active form). One shared, reference-counted help system holds the files and the
// topics. There is no help viewer of our own: a topic goes to the desktop's help viewer
// (THelpViewer; a test puts in its own). Main thread only.
#include "platform/ui/Controls.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

// Shows one topic of a help file; false when no viewer took it.
class THelpViewer
{
public:
    virtual ~THelpViewer() = default;
    virtual bool ShowTopic(const QString &aHelpFileName, const QString &aTopic) = 0;
};

// The desktop's: a compiled help viewer that opens a page of the file ("kchmviewer
// -showPage TOPIC FILE") when one is installed, else the desktop opener with the file,
// which then shows its start page.
class TDesktopHelpViewer : public THelpViewer
{
public:
    bool ShowTopic(const QString &aHelpFileName, const QString &aTopic) override;
};

enum THelpFileTypes { hftChm, hftHlp };

struct THelpElRec
{
    Integer FileID = 0;
    QString Url;
    QString Section;
    bool NeedToShowSection = false;
    THelpFileTypes FileType = hftChm;
    bool operator==(const THelpElRec &) const = default;
};

class THelpSystem
{
public:
    THelpSystem();

    QString MainFileName() const { return FFiles.isEmpty() ? QString() : FFiles.first(); }
    void SetMainFileName(const QString &aValue);
    // The index of an equal topic, else of the one appended.
    Integer RegisterHelpContext(const QString &aHelpUrl, const QString &aUrlSection, bool aNeedToShowSection,
                                Integer aFileId, THelpFileTypes aFileType);
    // The file's index (found or appended); the defaults become topic 0.
    Integer RegisterHelpFile(const QString &aFileName, const QString &aDefLink, const QString &aDefSection,
                             bool aDefNeedToShowSection, THelpFileTypes aDefFileType);
    // Hands the topic to the viewer; false when it refused or failed.
    bool ShowHlpTopic(const QString &aTopic, const QString &aHelpFileName);
    // The viewer topics go to (the desktop's until another is put in).
    void SetViewer(std::unique_ptr<THelpViewer> aViewer);

    const QStringList &Files() const { return FFiles; }
    const std::vector<THelpElRec> &Urls() const { return FUrls; }
    // Where the help files are looked for (the program's folder; tests put theirs).
    QString ProgramFolder;

private:
    QStringList FFiles;
    std::vector<THelpElRec> FUrls;
    std::unique_ptr<THelpViewer> FViewer;
};

// The shared help system, made by the first acquire and freed by the last release.
THelpSystem *AcquireHelpSystem();
void ReleaseHelpSystem();
// The shared system when one exists, else nullptr.
THelpSystem *HelpSystem();
// 0 without a help system.
Integer RegisterHelpContext(const QString &aHelpUrl, const QString &aUrlSection, bool aNeedToShowSection,
                            Integer aFileId, THelpFileTypes aFileType);
// The topic of the control's nearest context (walking up its parents) is shown; a missing
// help file or a failure to open it is reported in a warning. False without a help system,
// with no file, or on a failure.
bool ShowHelpForForm(TControl *aControl);
// The same for the focused control (the active form when none has the focus).
bool ShowHelpForActiveControl();
// The topic path a help context stands for: the file's full path and the topic, joined.
QString HelpTopicPath(Integer aHelpContext);
