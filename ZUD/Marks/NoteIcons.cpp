/*
 * Finds the picture of a note as an index into an image set. A plain note's colour and attention
 * state give a resource name that is looked up directly. A link note's name comes from its
 * target's kind and the set's size. When the set lacks that name, an icon is taken from the
 * desktop theme, the toolkit or our own resources, brought to size, marked with an arrow and
 * registered under the name, so the next call finds it there.
 */
#include "ZUD/Marks/NoteIcons.h"

#include "SDK/Controls/ResourceImages.h"
#include "platform/ui/Graphics.h"

#include <QFileIconProvider>
#include <QIcon>
#include <QMimeDatabase>
#include <QPainter>
#include <QPainterPath>

namespace {

// The result becomes the last digit of a resource name, so it has to stay within 0..4: 3 stays 3,
// while -1 and 7 both give 0.
int NoteColorIndex(int aColor)
{
    return aColor >= 0 && aColor <= 4 ? aColor : 0;
}

QIcon NoteLinkThemeIcon(const TNoteIconRec &aRec)
{
    if (aRec.IsFolder) {
        QIcon icon = QIcon::fromTheme(QStringLiteral("folder"));
        if (icon.isNull())
            icon = QFileIconProvider().icon(QAbstractFileIconProvider::Folder);
        return icon;
    }
    // Only the extension decides: the target need not exist.
    const QMimeDatabase mimes;
    // The "x" stands in for a base name, so ".pdf" is looked up as "x.pdf". MatchExtension keeps
    // the database from opening a file.
    const QMimeType type = mimes.mimeTypeForFile(QStringLiteral("x") + aRec.Text, QMimeDatabase::MatchExtension);
    QIcon icon;
    // The default type means the extension told nothing, so it is passed over and the toolkit's
    // plain file icon is used below.
    if (type.isValid() && !type.isDefault()) {
        icon = QIcon::fromTheme(type.iconName());
        // A theme may lack the exact type but have its family: for image/png "image-png" is tried
        // first, then "image-x-generic".
        if (icon.isNull())
            icon = QIcon::fromTheme(type.genericIconName());
    }
    if (icon.isNull())
        icon = QFileIconProvider().icon(QAbstractFileIconProvider::File);
    return icon;
}

// Our own pictures when the desktop gives none.
QImage NoteLinkOwnPicture(const TNoteIconRec &aRec, int aSize)
{
    const char *name = aRec.IsFolder ? "SVG_NOTE_LINK_FOLDER" : aRec.IsUrl ? "SVG_NOTE_LINK_URL" : "SVG_NOTE_LINK_FILE";
    const QIcon icon(QStringLiteral(":/RCDATA/") + QLatin1StringView(name));
    return icon.pixmap(aSize, aSize).toImage();
}

// Measures are fractions of the image's width, so the image has to be square. At 16 pixels the
// white box is 8 by 8 in the lower left corner with a 1-pixel frame; at 32 it is 16 by 16 with a
// 2-pixel one.
void DrawNoteLinkOverlay(QImage &aImage)
{
    const qreal s = aImage.width();
    QPainter p(&aImage);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(0, s * 0.5, s * 0.5, s * 0.5);
    p.setPen(QPen(QColor(0x40, 0x40, 0x40), qMax<qreal>(1, s / 16)));
    p.setBrush(Qt::white);
    p.drawRect(box.adjusted(0.5, 0.5, -0.5, -0.5));
    QPainterPath arrow;
    arrow.moveTo(box.left() + box.width() * 0.25, box.bottom() - box.height() * 0.2);
    arrow.lineTo(box.left() + box.width() * 0.7, box.top() + box.height() * 0.3);
    p.setPen(QPen(QColor(0x1E, 0x5A, 0xB4), qMax<qreal>(1.2, s / 12)));
    p.setBrush(Qt::NoBrush);
    p.drawPath(arrow);
    QPainterPath head;
    head.moveTo(box.left() + box.width() * 0.4, box.top() + box.height() * 0.25);
    head.lineTo(box.left() + box.width() * 0.78, box.top() + box.height() * 0.22);
    head.lineTo(box.left() + box.width() * 0.75, box.top() + box.height() * 0.6);
    p.drawPath(head);
}

} // namespace

bool GetNoteLinkIcon(const TNoteIconRec &aRec, bool aLarge, bool aLinkOverlay, TIcon &aIcon)
{
    const int size = aLarge ? 32 : 16;
    QImage image;
    const QIcon icon = NoteLinkThemeIcon(aRec);
    if (!icon.isNull())
        image = icon.pixmap(size, size).toImage();
    // An icon that is not null can still yield an empty picture, so the picture is tested as well.
    if (image.isNull())
        image = NoteLinkOwnPicture(aRec, size);
    if (image.isNull())
        return false;
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (image.width() != size || image.height() != size) {
        // A picture of another size is centred in a transparent square.
        QImage square(size, size, QImage::Format_ARGB32_Premultiplied);
        square.fill(Qt::transparent);
        QPainter p(&square);
        // A 16 by 12 picture wanted at 32 is scaled to 32 by 24 and drawn at (0, 4), keeping its
        // proportions.
        const QImage scaled = image.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        p.drawImage((size - scaled.width()) / 2, (size - scaled.height()) / 2, scaled);
        p.end();
        image = square;
    }
    if (aLinkOverlay)
        DrawNoteLinkOverlay(image);
    aIcon.SetImage(image);
    return true;
}

QString GetNoteIconName(const TNotePictureKey &aNote, bool aAttention, int aSize)
{
    if (aNote.IsLink)
        return LinkRecToText(aNote.Link) + (aAttention ? QLatin1String("_att_on_") : QLatin1String("_att_off_"))
               + QString::number(aSize);
    return (aAttention ? QLatin1String("ZZZ_NOTE_CA") : QLatin1String("ZZZ_NOTE_C"))
           + QString::number(NoteColorIndex(aNote.Color));
}

// Builds the same name as GetNoteIconName does for a plain note; change both together.
int GetNoteColorImageIndex(int aColor, bool aAttention, TResourceImages *aImages)
{
    TResourceImages *set = aImages ? aImages : GetResourceImagesBySize(16);
    if (!set)
        return -1;
    const QString name = (aAttention ? QLatin1String("ZZZ_NOTE_CA") : QLatin1String("ZZZ_NOTE_C"))
                         + QString::number(NoteColorIndex(aColor));
    return set->GetImageIndex(name, 0);
}

int GetNoteImageIndexEx(const TNotePictureKey &aNote, bool aAttention, TResourceImages *aImages)
{
    TResourceImages *set = aImages ? aImages : GetResourceImagesBySize(16);
    if (!set)
        return -1;
    if (!aNote.IsLink)
        return GetNoteColorImageIndex(aNote.Color, aAttention, set);
    const int size = set->ImageSize();
    const QString name = GetNoteIconName(aNote, aAttention, size);
    // The lookup and the registration below have to use the same name, or the icon would be built
    // again on each call.
    if (set->ResourceExists(name))
        return set->GetIconIndex(name);
    TIcon icon;
    if (!GetNoteLinkIcon(aNote.Link, size > 16, true, icon))
        return -1;
    return RegisterIconInResourceImages(&icon, name, size, set);
}
