// One full repaint of an icon desktop of 1,000 notes (every icon in view: the control is as
// large as its 64 sectors), against a QListView in icon mode over a plain model with the same
// captions and pictures in a grid of the same cells.
#include "ZUD/Marks/DesktopControl.h"

#include "platform/ui/Forms.h"
#include "platform/ui/ImgList.h"

#include <benchmark/benchmark.h>

#include <QImage>
#include <QListView>
#include <QPainter>
#include <QStandardItemModel>

#include <memory>

namespace {

constexpr int kIcons = 1000;

QImage DesktopBenchPicture()
{
    QImage img(32, 32, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setBrush(QColor(0xFF, 0xE8, 0x7A));
    p.setPen(QColor(0xB0, 0x90, 0x20));
    p.drawRect(4, 2, 24, 28);
    return img;
}

QString DesktopBenchCaption(int i)
{
    return QStringLiteral("Заметка номер %1 о делах").arg(i);
}

// A run that drew nothing measures nothing: the first icon's picture is in the image.
bool DesktopBenchDrew(const QImage &aImage, const QPoint &aAt)
{
    return aImage.pixelColor(aAt) == QColor(0xFF, 0xE8, 0x7A);
}

void BM_IconDesktopPaint1kOurs(benchmark::State &aState)
{
    TForm form;
    auto *desk = new TDesktopControl(&form);
    desk->SetParent(&form);
    TImageList images(32, 32);
    images.AddImage(DesktopBenchPicture());
    desk->SetImages(&images);
    desk->OnGetImageIndex = [](TComponent *, TDesktopItem *aItem) { aItem->SetImageIndex(0); };
    desk->SetMaxNumberOfSectors((kIcons + 15) / 16 - 1);
    for (int i = 0; i < kIcons; ++i)
        desk->AddDesktopItem(-1, -1, -1)->SetCaption(DesktopBenchCaption(i));
    const TDesktopModel &m = desk->Model();
    form.SetBounds(0, 0, m.MinWidth(), m.MinHeight());
    desk->SetBounds(0, 0, m.MinWidth(), m.MinHeight());
    QImage target(m.MinWidth(), m.MinHeight(), QImage::Format_ARGB32_Premultiplied);
    const QRect first = m.ItemImageRect(m.GetItem(0));
    for (auto _ : aState)
        desk->Widget()->render(&target);
    if (!DesktopBenchDrew(target, first.topLeft() + QPoint(10, 10)))
        aState.SkipWithError("no icon was drawn");
    aState.SetItemsProcessed(aState.iterations() * kIcons);
}

void BM_IconDesktopPaint1kBaseline(benchmark::State &aState)
{
    // The same cells as the desktop's at the same font.
    TForm form;
    auto *desk = new TDesktopControl(&form);
    desk->SetParent(&form);
    TImageList images(32, 32);
    desk->SetImages(&images);
    const Integer cw = desk->Model().CellWidth(), ch = desk->Model().CellHeight();
    QStandardItemModel model;
    const QIcon icon(QPixmap::fromImage(DesktopBenchPicture()));
    for (int i = 0; i < kIcons; ++i)
        model.appendRow(new QStandardItem(icon, DesktopBenchCaption(i)));
    QListView view;
    view.setViewMode(QListView::IconMode);
    view.setMovement(QListView::Static);
    view.setWordWrap(true);
    view.setUniformItemSizes(true);
    view.setIconSize(QSize(32, 32));
    view.setGridSize(QSize(cw, ch));
    view.setFont(form.Font().ToQFont());
    view.setModel(&model);
    const int columns = 8;
    const int rows = (kIcons + columns - 1) / columns;
    view.resize(columns * cw + 4, rows * ch + 4);
    view.doItemsLayout();
    QImage target(view.size(), QImage::Format_ARGB32_Premultiplied);
    const QRect first = view.visualRect(model.index(0, 0));
    for (auto _ : aState)
        view.render(&target);
    const QPoint at = first.topLeft() + QPoint((first.width() - 32) / 2 + 10, 12);
    if (!DesktopBenchDrew(target, view.viewport()->mapTo(&view, at)))
        aState.SkipWithError("no icon was drawn");
    aState.SetItemsProcessed(aState.iterations() * kIcons);
}

} // namespace

BENCHMARK(BM_IconDesktopPaint1kOurs)->Name("BM_IconDesktopPaint1k/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IconDesktopPaint1kBaseline)->Name("BM_IconDesktopPaint1k/baseline")->Unit(benchmark::kMillisecond);
