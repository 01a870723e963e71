/*
 * Wraps Qt's colour dialog, loading the custom colours from text entries before it opens and
 * writing all sixteen back afterwards, even when the user cancels.
 */
#include "platform/ui/Dialogs.h"

#include "platform/ui/Graphics.h"

#include <QColorDialog>

namespace {

constexpr int kColorDialogCustomCount = 16;

QString ColorDialogCustomKey(int aIndex)
{
    return QStringLiteral("Color") + QChar(u'A' + aIndex);
}

} // namespace

bool TColorDialog::Execute()
{
    for (const QString &entry : CustomColors) {
        const qsizetype eq = entry.indexOf(u'=');
        // The name is five letters plus one for the slot, so '=' must sit at 6: "ColorC=FF8000"
        // sets slot 2.
        if (eq != 6 || !entry.startsWith(QStringLiteral("Color")))
            continue;
        const int index = entry.at(5).unicode() - u'A';
        bool ok = false;
        const uint rgb = entry.mid(eq + 1).toUInt(&ok, 16);
        if (ok && index >= 0 && index < kColorDialogCustomCount && rgb <= 0xFFFFFF)
            QColorDialog::setCustomColor(index, QColor::fromRgb(rgb));
    }
    const QColor chosen = QColorDialog::getColor(TColorToQColor(Color));
    QStringList custom;
    for (int i = 0; i < kColorDialogCustomCount; ++i) {
        const QColor c = QColorDialog::customColor(i);
        // Masks off the alpha byte and pads to six digits, so blue gives "0000FF".
        custom << ColorDialogCustomKey(i) + u'=' + QStringLiteral("%1").arg(c.rgb() & 0xFFFFFF, 6, 16, QChar(u'0')).toUpper();
    }
    CustomColors = custom;
    if (!chosen.isValid())
        return false;
    Color = QColorToTColor(chosen);
    return true;
}
