/*
 * Shows the file copy window, plain or with an error, and the wait dialog, and renders each into
 * an image of the widget's own size. The requested PPI is not used here. Windows and services are
 * locals, so they are gone once the picture is returned.
 */
#include "tools/gallery/GalleryFileCopy.h"

#include "SDK/SDKServices.h"
#include "ZUD/Marks/Data/MarksDataServices.h"
#include "ZUD/Marks/FormFileCopy.h"
#include "ZUD/Marks/HardJobIndicator.h"
#include "ZUD/UIServices/UIServicesSet.h"
#include "platform/ui/ProgressBar.h"

#include <QWidget>

#include <memory>

namespace kytgallery {

namespace {

QImage GrabCopyWindow(QWidget *aWidget)
{
    QImage img(aWidget->size(), QImage::Format_ARGB32);
    // A new image holds undefined pixels, so it is cleared before rendering.
    img.fill(Qt::transparent);
    aWidget->render(&img);
    return img;
}

QImage RenderFileCopy(bool aError)
{
    // Declared before the form so that the services outlive it.
    TSDKServices sdk;
    std::unique_ptr<TFormFileCopy> form = std::make_unique<TFormFileCopy>(nullptr);
    // The error is set before the window is first shown.
    if (aError)
        form->ShowError(QStringLiteral("Ошибка WebDAV -97. Путь \\\\demo-files\\public\\Пользователи\\1001c\\1002\\incoming"));
    form->Show();
    return GrabCopyWindow(form->Widget());
}

} // namespace

QImage RenderFileCopyFixture(int aPPI)
{
    (void)aPPI;
    return RenderFileCopy(false);
}

QImage RenderFileCopyErrorFixture(int aPPI)
{
    (void)aPPI;
    return RenderFileCopy(true);
}

QImage RenderWaitDialogFixture(int aPPI)
{
    (void)aPPI;
    TSDKServices sdk;
    THardJobIndicatorDialog dialog(QStringLiteral("gallery"), QStringLiteral("Подключаемся к общей папке..."));
    dialog.Show();
    return GrabCopyWindow(dialog.DialogForm()->Widget());
}

} // namespace kytgallery
