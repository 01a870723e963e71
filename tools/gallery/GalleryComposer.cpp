// The composer as it sits under a conversation or a forum's feed, on a form of its width.
#include "tools/gallery/GalleryComposer.h"
#include "tools/gallery/ComposerFixtures.h"

#include "SDK/AppPaths.h"
#include "SDK/Controls/DPIScaled.h"
#include "SDK/Controls/ResourceImages.h"
#include "SDK/IniFileEx.h"
#include "SDK/KYTHandler.h"
#include "SDK/RichView/RFComposerItems.h"
#include "SDK/RichView/RFPicture.h"
#include "SDK/SDKServices.h"
#include "ZUD/Catalog/BaseCatalog.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "ZUD/Messages/NewMessageEditor.h"
#include "platform/ui/Forms.h"

#include <QPainter>
#include <QTemporaryDir>
#include <QWidget>

namespace kytgallery {

namespace {

// Paints the message composer into an image in one of four states. Each public function passes its
// state to RenderComposer, which points the profile at a temporary directory, builds a form with a
// composer, fills it, fits the form to the composer's height and renders the widgets. The attach
// menu is a separate window, so that state joins two renderings into one image. The form and
// catalogue are gone before the profile and the handler are shut down.
enum TComposerShot { csEmpty, csPictures, csReply, csAttachMenu };

QImage Render(TWinControl &aControl)
{
    QImage img(aControl.Widget()->size(), QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    aControl.Widget()->render(&img);
    return img;
}

QImage RenderComposer(int aPPI, TComposerShot aShot)
{
    (void)aPPI;
    QTemporaryDir dir;
    TSDKServices sdk;
    SetProfileIniFileName(dir.filePath(QStringLiteral("profile.ini")));
    QImage img;
    {
        // The inner block destroys the form first, then the person and the catalogue, so the
        // composer never outlives the elements it was shown for.
        TBaseCatalogClient client;
        TBaseElement *forum = client.EnsureExsistCatalog(9)->AddElement(5, QStringLiteral("Новости компании"), QString(), 0);
        TUserElement person(nullptr, 1002);
        TForm form;
        form.SetBounds(0, 0, 520, 240);
        form.SetColor(RGBColor(236, 240, 245));
        auto *composer = new TDarvoNewMessageEditor(&form, true);
        composer->SetParent(&form);
        ApplyFormDPI(&form);
        form.Show();
        const QString pic1 = QStringLiteral("https://files.kyt.example/att/sea.png");
        const QString pic2 = QStringLiteral("https://files.kyt.example/att/field.png");
        switch (aShot) {
        case csEmpty:
        case csAttachMenu:
            composer->showEditor(kEditorTypeMsg, &person, QString());
            break;
        case csPictures:
            // The pictures are stored under the same two addresses that the attachments text names
            // below, and before that text is set.
            composer->NormalPicList()->Add(pic1, std::make_unique<TRFImagePicture>(ComposerSamplePicture(QColor(120, 180, 230), 240, 160)));
            composer->NormalPicList()->Add(pic2, std::make_unique<TRFImagePicture>(ComposerSamplePicture(QColor(250, 190, 140), 120, 180)));
            composer->showEditor(kEditorTypeBoard, forum, QStringLiteral("isimpotrantmsg=true;"));
            composer->setText(MakeAttachmentsText({pic1, pic2}, true) +
                              QStringLiteral("Завтра с 10 до 12 плановые работы на сервере."));
            break;
        case csReply: {
            composer->showEditor(kEditorTypeBoard, forum, QString());
            auto reply = std::make_unique<TActionExtInfo>();
            reply->setForumReplyParams(nullptr, 1005, QStringLiteral("Кто едет на выставку в четверг? Нужны двое."),
                                       1700000000, 3, 40, 3, 41);
            // The caption is filled in before the move, because the composer owns the object
            // afterwards and reply is empty.
            reply->FActionReplyForumMsgRec.AuthorCaption = QStringLiteral("Иванов Пётр");
            composer->SetEditorActionExtInfoObj(std::move(reply));
            composer->setText(QStringLiteral("Я поеду."));
            break;
        }
        }
        // The first pass gives the composer's height for this width, the form takes that height,
        // and the second pass lays the composer out in the resized form.
        composer->Relayout();
        form.SetClientSize(form.ClientWidth(), composer->Height());
        composer->Relayout();
        if (aShot == csAttachMenu) {
            composer->ShowAttachMenu();
            TForm *menu = composer->AttachMenu();
            const QImage below = Render(form);
            const QImage above = Render(*menu);
            const TPoint formAt = form.ClientToScreen(TPoint(0, 0));
            const TPoint menuAt = menu->ClientToScreen(TPoint(0, 0));
            // Only the horizontal offset of the menu is kept. With a form 520 wide and a menu 200
            // wide at dx = -30, left is -30 and w is max(520, 170) + 30 = 550, so the form is
            // drawn at x = 30 and the menu at 0.
            const int dx = menuAt.X - formAt.X;
            const int left = std::min(0, dx);
            const int w = std::max(below.width(), dx + above.width()) - left;
            // The heights are added: the menu is stacked directly above the form, whatever its
            // vertical place on the screen.
            img = QImage(w, above.height() + below.height(), QImage::Format_ARGB32);
            img.fill(Qt::white);
            QPainter p(&img);
            p.drawImage(-left, above.height(), below);
            p.drawImage(dx - left, 0, above);
            composer->HideAttachMenu();
        } else {
            img = Render(form);
        }
        form.Hide();
    }
    // The temporary directory still exists here. It was declared first, so it is removed last, on
    // return.
    DoneIniFileEx();
    SetProfileIniFileName(QString());
    DoneKYTHandler();
    return img;
}

} // namespace

QImage RenderComposerEmptyFixture(int aPPI) { return RenderComposer(aPPI, csEmpty); }
QImage RenderComposerPicturesFixture(int aPPI) { return RenderComposer(aPPI, csPictures); }
QImage RenderComposerReplyFixture(int aPPI) { return RenderComposer(aPPI, csReply); }
QImage RenderComposerAttachMenuFixture(int aPPI) { return RenderComposer(aPPI, csAttachMenu); }

} // namespace kytgallery
