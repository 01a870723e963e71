/*
 * Builds two forms from fixed sample data: a listing of a shared folder and the message shown when
 * a folder can't be opened. For the listing, a multistatus answer is put together in memory,
 * parsed by a collection together with the folder's address, and shown by the control, after which
 * one entry is marked as selected. The message is a plain dialog form that is created and
 * returned, not run here.
 */
#include "tools/gallery/GalleryWebDav.h"

#include "SDK/Controls/MessageDialogs.h"
#include "SDK/RichView/RFIButton.h"
#include "ZUD/Marks/WebDavControl.h"
#include "platform/ui/Forms.h"

#include <memory>

namespace kytgallery {

TCustomForm *BuildWebDavListing()
{
    auto *form = new TForm(nullptr);
    form->SetCaption(QStringLiteral("Общие файлы"));
    form->SetClientSize(420, 300);
    auto *view = new TRFWebDavControl(form);
    view->SetParent(form);
    view->SetAlign(alClient);
    // A folder below the share's root: "..", folders, files, one of them selected.
    auto listing = std::make_unique<TDavCollection>(QStringLiteral("https://files.example.org/dav/public/"));
    QByteArray body = "<D:multistatus xmlns:D=\"DAV:\">";
    for (const char *href : {"/dav/public/%D0%9E%D1%82%D0%B4%D0%B5%D0%BB%D1%8B/", "/dav/public/%D0%9E%D1%82%D0%B4%D0%B5%D0%BB%D1%8B/%D0%90%D1%80%D1%85%D0%B8%D0%B2/",
                             "/dav/public/%D0%9E%D1%82%D0%B4%D0%B5%D0%BB%D1%8B/%D0%9F%D1%80%D0%BE%D0%B4%D0%B0%D0%B6%D0%B8/",
                             "/dav/public/%D0%9E%D1%82%D0%B4%D0%B5%D0%BB%D1%8B/%D0%9E%D1%82%D1%87%D1%91%D1%82%20%D0%B7%D0%B0%202026%20%D0%B3%D0%BE%D0%B4.pdf",
                             "/dav/public/%D0%9E%D1%82%D0%B4%D0%B5%D0%BB%D1%8B/%D0%9F%D0%BB%D0%B0%D0%BD.xlsx",
                             "/dav/public/%D0%9E%D1%82%D0%B4%D0%B5%D0%BB%D1%8B/readme.txt"})
        body += QByteArray("<D:response><D:href>") + href + "</D:href></D:response>";
    body += "</D:multistatus>";
    // The address has to name the folder that the body describes: its path equals the first href,
    // so that entry stands for the folder itself and the other five for its content.
    listing->LoadFromResponce(QStringLiteral("https://files.example.org/dav/public/%D0%9E%D1%82%D0%B4%D0%B5%D0%BB%D1%8B/"), body);
    view->ShowListing(listing);
    // The button is looked up after ShowListing, by its readable name and not by the
    // percent-encoded one in the body. If nothing is found, or the entry is not a TRFIButton, the
    // cast gives null and the form is returned without a selection.
    if (auto *selected = dynamic_cast<TRFIButton *>(view->EntryButton(QStringLiteral("План.xlsx")))) {
        selected->Include(dipSelected);
        selected->SetDown(true);
    }
    return form;
}

TCustomForm *BuildWebDavError()
{
    return CreateMessageDlgForm(nullptr,
                                DAV_NO_ACCESS_TEXT + QStringLiteral("\"https://files.example.org/dav/public/Отделы/Продажи/\"\r\n"
                                                                    "Ошибка 404 Not Found"),
                                mtError, mbOKOnly, false, true);
}

} // namespace kytgallery
