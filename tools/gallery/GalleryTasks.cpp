#include "tools/gallery/GalleryTasks.h"

#include "SDK/Controls/VGPImageList.h"
#include "SDK/RichView/RFControl.h"
#include "SDK/RichView/RFIButton.h"
#include "ZUD/Tasks/TaskStageBar.h"
#include "platform/ui/Forms.h"

namespace kytgallery {

TCustomForm *BuildTaskStageBars()
{
    static TRFStyles styles;
    auto *f = new TForm();
    f->SetBounds(100, 100, 860, 330);
    auto *view = new TRFControl(f);
    view->SetStyles(&styles);
    view->SetAlign(alClient);
    view->SetParent(f);
    view->SetColor(clWhite);
    TCustomImageList *images = GetVGPImageContainer()->getImageList(16);
    auto *vgp = static_cast<TVGPImageList *>(images);
    const Integer done = vgp->getImageIndex(QStringLiteral("SVG_CIRCLE_DARK_BLUE"));
    const Integer notDone = vgp->getImageIndex(QStringLiteral("SVG_CIRCLE_BTN_EMPTY"));

    view->BeginUpdate();
    TRFItems *root = view->Items();
    const auto bar = [&](const QString &aTitle, Integer aStage, Integer aState, Integer aPars, Integer aDone) {
        TRFIButton *title = TRFIButton::addButton(root, aTitle, 0, rfbdsNone);
        title->setBreakLineInfo(true, true);
        auto *b = new TRFITaskStageBar(root);
        root->AddItem(b, true);
        b->SetImages(images, done, done, done, notDone);
        b->SetCurrentStageKey(aStage);
        b->SetTaskState(aState);
        b->SetParsCount(aPars, aDone);
        return b;
    };
    bar(QStringLiteral("Новая"), TRFITaskStageBar::kNoStage, 0, 0, 0);
    bar(QStringLiteral("50%"), 150, 0, 0, 0);
    bar(QStringLiteral("Пункты: 1 из 4"), 125, 0, 4, 1);
    bar(QStringLiteral("Отложена"), 100, 1, 0, 0);
    TRFITaskStageBar *limits = bar(QStringLiteral("Доступно до «Выполнение»"), 96, 0, 0, 0);
    limits->SetMaxEnabledKey(100);
    view->EndUpdate();
    return f;
}

} // namespace kytgallery
