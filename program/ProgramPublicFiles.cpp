/*
 * Connects links, pasted text and shared folders to the services that the controls, marks,
 * messages and catalogue views call. The hooks are plain assignments, so a later assignment
 * replaces them and no registration object takes them down. The remaining functions tie the
 * shared-file service to a catalogue client and open the copy form for files given to a message
 * editor.
 */
#include "program/ProgramMarks.h"

#include "program/ProgramLinks.h"

#include "SDK/Controls/ControlsServices.h"
#include "SDK/Log.h"
#include "ZUD/CatalogViews/Data/DarvoCatalogRcv.h"
#include "ZUD/MainWindows/DarvoManager.h"
#include "ZUD/MainWindows/MonsterMsgMenu.h"
#include "ZUD/Marks/Data/FileSysInfo.h"
#include "ZUD/Marks/Data/MarksDataServices.h"
#include "ZUD/Marks/Data/VPNExec.h"
#include "ZUD/Catalog/UnitElements.h"
#include "ZUD/Marks/FormFileCopy.h"
#include "ZUD/Marks/PublicFiles.h"
#include "ZUD/Messages/Data/MessagesDataServices.h"
#include "platform/ui/WinControl.h"
#include "ZUD/Shell/KYTForm.h"
#include "ZUD/UIServices/UIServicesSet.h"

void InstallPublicFolderLinks(TControlsServices &aControls, TMarksDataServices &aMarks, TUIServicesSet &aUI)
{
    aControls.CorrectUrl = [](QString &aText) { return CorrectUrlForThisMachine(aText); };
    aControls.CorrectPasteText = [](QString &aText) { return CorrectTextToCanonical(aText); };
    aUI.OpenPublicPath = [](const QString &aPath, bool aFolderOnly) { return OpenPathByPublicFiles(aPath, aFolderOnly); };
    // A "webdav:" link opens the main window's shared-folder view, on the built-in element
    // "Общие файлы".
    aMarks.ShowUrlInMainWindow = [](const QString &aUrl) {
        // The built-in element may not have been made yet. It is looked up, the built-in elements
        // are set up if there is a catalogue client, and it is looked up again; files may still be
        // null when it is passed on.
        const QString name = QStringLiteral("Общие файлы");
        TBaseElement *files = MonsterFakeElement(name);
        if (!files && KYTForm() && KYTForm()->CatalogClient()) {
            InitMonsterFakeElements(KYTForm()->CatalogClient());
            files = MonsterFakeElement(name);
        }
        ShowUrlInMainForm(aUrl, files, bmskContacts, false);
    };
    // The messages services must already be current when this runs; a set made later would not get
    // the copy link.
    if (TMessagesDataServices *messages = TMessagesDataServices::Current())
        messages->ComposerLinks.CopyToSharedFolder = CopyFilesToSharedFolderWith;
    // The VPN configuration the server sends on its own (base 6, subtype 7) goes to the runner.
    ContactListViews().VpnBuffer = [](const QByteArray &aContent) { VPNConfigMessage(aContent); };
    aMarks.InWebOrgTree = [](TBaseElement *aElement) {
        TDarvoCatalogRCV *rcv = GetDarvoCatalogRCV();
        return rcv && rcv->getIsElementOrHisParentsInList(aElement);
    };
}

// The leading :: selects the free function, since the plain name would find this member. Without
// the marks data services nothing is acquired and the client is not set.
void TProgramLinks::AcquirePublicFiles(TBaseCatalogClient *aClient)
{
    if (!TMarksDataServices::Current())
        return;
    ::AcquirePublicFiles()->SetCatalogClient(aClient);
}

void TProgramLinks::ReleasePublicFiles()
{
    ::ReleasePublicFiles();
}

bool CopyFilesToSharedFolderWith(TBaseElement *aUser, const QStringList &aFiles, TWinControl *aRichEdit)
{
    // The form takes the editor's window handle, so an editor whose window has not been created is
    // refused. True says that a form came back, not that the files were copied.
    if (!aRichEdit || !aRichEdit->HandleAllocated() || !PublicFiles())
        return false;
    return TFormFileCopy::newFormPubWithUser(aFiles, aUser, aRichEdit->Handle()) != nullptr;
}
