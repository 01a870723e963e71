/*
 * Turns a control's help context into a help file and a topic, and hands both to a viewer. A
 * context is an index into the list of registered topics, and each topic holds an index into the
 * list of files. ShowHelpForForm climbs the parents for a context, looks up topic and file, checks
 * that the file exists and calls ShowHlpTopic, which reports failure as false. The constructor
 * fills entry 0 of both lists, and the fallback to topic 0 depends on that.
 */
#include "SDK/Controls/HelpSystem.h"

#include "SDK/Controls/ControlsServices.h"
#include "SDK/Controls/MessageDialogs.h"
#include "SDK/Log.h"
#include "SDK/ui/ShellUtils.h"
#include "platform/ui/Forms.h"
#include "platform/ui/Screen.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QFileInfo>

#include <memory>

namespace {

const QString kMainHelpFile = QStringLiteral("Help/Help_vurovevizezu.chm");
const QString kMainTopic = QStringLiteral("::/1.About_Quillmare/1.htm");
const QString kMainSection = QStringLiteral("::/1.About_Quillmare/Title_1.htm");

// The first positive help context from the control up through its parents; else the last
// one read (0 normally).
Integer NearestHelpContext(TControl *aControl)
{
    // With a button at 0, its panel at 0 and the form at 4 the result is 4. A negative value does
    // not end the climb.
    Integer context = 0;
    for (TControl *c = aControl; c; c = c->Parent()) {
        context = c->HelpContext;
        if (context > 0)
            return context;
    }
    return context;
}

// The result is false so that a caller can warn and fail in one return statement.
bool ShowHelpWarning(TControl *aOver, const QString &aText)
{
    ShowMessageDlgOnControl(aOver, aText, mtWarning, mbOKOnly);
    return false;
}

} // namespace

THelpSystem::THelpSystem() : ProgramFolder(QCoreApplication::applicationDirPath())
{
    // File 0 goes in before topic 0, which refers to it by its id.
    SetMainFileName(kMainHelpFile);
    RegisterHelpContext(kMainTopic, kMainSection, true, 0, hftChm);
}

// Only entry 0 changes, so topics registered with file id 0 follow the new name.
void THelpSystem::SetMainFileName(const QString &aValue)
{
    if (FFiles.isEmpty())
        FFiles.append(aValue);
    else
        FFiles[0] = aValue;
}

// Records are compared by all their fields, so the same page with another section gets its own
// number. Records are never removed, which keeps numbers already given to windows valid; the first
// new topic after construction gets 1.
Integer THelpSystem::RegisterHelpContext(const QString &aHelpUrl, const QString &aUrlSection, bool aNeedToShowSection,
                                         Integer aFileId, THelpFileTypes aFileType)
{
    const THelpElRec rec{aFileId, aHelpUrl, aUrlSection, aNeedToShowSection, aFileType};
    for (size_t i = 0; i < FUrls.size(); ++i)
        if (FUrls[i] == rec)
            return static_cast<Integer>(i);
    FUrls.push_back(rec);
    return static_cast<Integer>(FUrls.size() - 1);
}

// Replaces topic 0 even when the file was already listed, so windows without a context now open
// this default. File names are matched exactly, including case.
Integer THelpSystem::RegisterHelpFile(const QString &aFileName, const QString &aDefLink, const QString &aDefSection,
                                      bool aDefNeedToShowSection, THelpFileTypes aDefFileType)
{
    Integer index = static_cast<Integer>(FFiles.indexOf(aFileName));
    if (index < 0) {
        FFiles.append(aFileName);
        index = static_cast<Integer>(FFiles.size() - 1);
    }
    const THelpElRec rec{index, aDefLink, aDefSection, aDefNeedToShowSection, aDefFileType};
    if (!FUrls.empty())
        FUrls[0] = rec;
    else
        FUrls.push_back(rec);
    return index;
}

bool TDesktopHelpViewer::ShowTopic(const QString &aHelpFileName, const QString &aTopic)
{
    // A topic path inside the file ("::/1.About/1.htm") is a page path to the viewer.
    QString page = aTopic;
    // "::/a/b.htm" becomes "/a/b.htm".
    if (page.startsWith(QLatin1String("::")))
        page.remove(0, 2);
    const QString viewer = QStandardPaths::findExecutable(QStringLiteral("kchmviewer"));
    // A started process counts as success; whether it found the page is not known here. With no
    // viewer, no page or a failed start, the file itself is opened below.
    if (!viewer.isEmpty() && !page.isEmpty() &&
        QProcess::startDetached(viewer, {QStringLiteral("-showPage"), page, aHelpFileName}))
        return true;
    // As with ShellExecute, a result above 32 means success and a lower one is an error code.
    const int result = ShellExecuteED(0, QStringLiteral("open"), aHelpFileName, QString(), QString(), 1, tsdsNotShow);
    if (result > 32)
        return true;
    Log(QStringLiteral("Help: no viewer opened \"%1\" (topic %2), code %3").arg(aHelpFileName, aTopic).arg(result));
    return false;
}

// Passing null brings the desktop viewer back.
void THelpSystem::SetViewer(std::unique_ptr<THelpViewer> aViewer)
{
    FViewer = aViewer ? std::move(aViewer) : std::make_unique<TDesktopHelpViewer>();
}

bool THelpSystem::ShowHlpTopic(const QString &aTopic, const QString &aHelpFileName)
{
    // An exception from the viewer is logged and becomes false, so callers have one kind of
    // failure to handle.
    try {
        if (!FViewer)
            FViewer = std::make_unique<TDesktopHelpViewer>();
        return FViewer->ShowTopic(aHelpFileName, aTopic);
    } catch (...) {
        LogException(QStringLiteral("THelpSystem.ShowHlpTopic"), std::current_exception());
    }
    return false;
}

// The help system is the controls set's: the first acquire makes it, the last release frees
// it, and the set frees it when it ends whatever the count.
THelpSystem *AcquireHelpSystem()
{
    return TControlsServices::Required().Help.Acquire();
}

void ReleaseHelpSystem()
{
    if (TControlsServices *set = TControlsServices::Current())
        set->Help.Release();
}

THelpSystem *HelpSystem()
{
    TControlsServices *set = TControlsServices::Current();
    return set ? set->Help.Get() : nullptr;
}

// The 0 returned without a help system is also the main topic's number. NearestHelpContext does
// not stop at 0, so such a window takes its parent's context.
Integer RegisterHelpContext(const QString &aHelpUrl, const QString &aUrlSection, bool aNeedToShowSection,
                            Integer aFileId, THelpFileTypes aFileType)
{
    THelpSystem *help = HelpSystem();
    return help ? help->RegisterHelpContext(aHelpUrl, aUrlSection, aNeedToShowSection, aFileId, aFileType) : 0;
}

// Folder "/app", file "Help/a.chm" and topic "::/1.htm" give "/app/Help/a.chm::/1.htm". A context
// out of range gives an empty string here, while ShowHelpForForm falls back to topic 0.
QString HelpTopicPath(Integer aHelpContext)
{
    THelpSystem *help = HelpSystem();
    if (!help || aHelpContext < 0 || aHelpContext >= static_cast<Integer>(help->Urls().size()))
        return QString();
    const THelpElRec &rec = help->Urls()[static_cast<size_t>(aHelpContext)];
    if (rec.FileID < 0 || rec.FileID >= help->Files().size())
        return QString();
    return QDir(help->ProgramFolder).filePath(help->Files().at(rec.FileID)) + rec.Url;
}

bool ShowHelpForForm(TControl *aControl)
{
    THelpSystem *help = HelpSystem();
    if (!help)
        return false;
    TControl *over = Screen().ActiveForm();
    try {
        Integer context = NearestHelpContext(aControl);
        // A number no window was given stands for the main topic.
        if (context < 0 || context >= static_cast<Integer>(help->Urls().size()))
            context = 0;
        const THelpElRec &rec = help->Urls()[static_cast<size_t>(context)];
        // A topic with an unknown file id fails without a warning, as there is no path to name.
        if (rec.FileID < 0 || rec.FileID >= help->Files().size())
            return false;
        const QString path = QDir(help->ProgramFolder).filePath(help->Files().at(rec.FileID));
        // Checked before the viewer is called, so that a missing file gets its own message with
        // the path.
        if (!QFileInfo::exists(path))
            return ShowHelpWarning(over, QStringLiteral("Файл справки \"%1\" не найден").arg(QDir::toNativeSeparators(path)));
        Log(QStringLiteral("Help: ") + path + rec.Url);
        // A viewer that could not show the topic is a failure to open the help.
        if (!help->ShowHlpTopic(rec.Url, path))
            return ShowHelpWarning(over, QStringLiteral("Ошибка при открытии файла справки"));
        return true;
    } catch (...) {
        LogException(QStringLiteral("ShowHelpForForm"), std::current_exception());
        return ShowHelpWarning(over, QStringLiteral("Ошибка при открытии файла справки"));
    }
}

bool ShowHelpForActiveControl()
{
    TCustomForm *form = Screen().ActiveForm();
    TControl *control = form ? form->ActiveControl() : nullptr;
    // With no active form a null control goes in; the context is then 0 and the main topic is
    // shown.
    return ShowHelpForForm(control ? control : form);
}
