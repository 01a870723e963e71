/*
 * Makes two gallery subjects: a finished picture of a form with four balloons over it, and a live
 * form with a progress overlay. For the picture the windows are really shown, their desktop
 * positions are joined into one area, and each window is painted relative to that area's corner.
 * The balloons open only once the form is scaled and shown, because they point at its fields. The
 * pictured form ends with its function, while the overlay's form is returned alive.
 */
#include "tools/gallery/BalloonFixtures.h"

#include "SDK/Controls/DPIScaled.h"
#include "SDK/Controls/ProgressView.h"
#include "SDK/Controls/WTBalloonHint.h"
#include "platform/ui/StdCtrls.h"

#include <QPainter>
#include <QWidget>

#include <memory>
#include <vector>

namespace kytgallery {

void UseBalloonGalleryFont(TFont &aFont, Integer aHeight)
{
    aFont.SetName(QStringLiteral("Open Sans"));
    aFont.SetHeight(aHeight);
}

// A null or hidden widget is skipped. An unmasked one has an empty mask whose box starts at (0,
// 0), so that term vanishes. With a widget at (300, 250), a mask box starting at (0, 8) and the
// origin at (192, 192), the picture goes to (108, 66).
void PaintBalloonWidgetAt(QPainter &aPainter, QWidget *aWidget, const QPoint &aOrigin)
{
    if (aWidget && aWidget->isVisible())
        // A shaped window's picture starts at its shape's bounding box.
        aWidget->render(&aPainter, aWidget->geometry().topLeft() + aWidget->mask().boundingRect().topLeft() - aOrigin);
}

namespace {

// One balloon of the picture: where it opens, at which field, with what.
struct TBalloonSample
{
    TWTBalloonPosition Position;
    // Borrowed from the form, which therefore has to outlive the balloon.
    TEdit *Field;
    TWTIconKind Icon;
    // Header and Text are UTF-8 literals and go through QString::fromUtf8; a Latin-1 conversion
    // would garble the Cyrillic.
    const char *Header;
    const char *Text;
    bool CloseButton;
};

} // namespace

QImage RenderBalloonsFixture(int aPPI)
{
    const TScaled s(aPPI);
    // A settings window with four fields: balloons open below the upper two and above the
    // lower two, to the left of the left-hand fields' anchors and to the right of the
    // right-hand ones.
    auto form = std::make_unique<TForm>();
    form->SetBounds(200, 200, 760, 470);
    UseBalloonGalleryFont(form->Font());
    auto *panel = new TDPIAwarePanel();
    panel->SetAlign(alClient);
    panel->SetColor(clWindow);
    panel->SetBevelOuter(bvNone);
    panel->ShowCaption = false;
    panel->SetParent(form.get());
    // The bounds are unscaled design values. ApplyFormDPI runs after the last field is made, so
    // that it finds them all.
    const auto field = [&](Integer aLeft, Integer aTop, const QString &aText) {
        auto *e = new TEdit(form.get());
        e->SetParent(panel);
        e->SetBounds(aLeft, aTop, 200, 24);
        e->SetText(aText);
        return e;
    };
    TEdit *login = field(150, 24, QStringLiteral("ivanov.p"));
    TEdit *server = field(410, 24, QStringLiteral("kyt.example.ru:5222"));
    TEdit *password = field(150, 420, QStringLiteral("••••"));
    TEdit *phone = field(410, 420, QStringLiteral("+7 (495) 12"));
    ApplyFormDPI(form.get());
    form->Show();

    // The hint font belongs to a program-wide object, so it is set before the first balloon opens
    // and stays in force after this function returns.
    UseBalloonGalleryFont(TGlobalCtrl::Instance()->HintFont());
    const TBalloonSample samples[] = {
        {bpLeftDown, login, ikInformation, "Имя входа", "Имя, под которым вы вошли в прошлый раз.", true},
        {bpRightDown, server, ikWarning, "Сервер не отвечает", "Проверьте адрес и порт\nили подключение к сети.", true},
        {bpLeftUp, password, ikError, "Неверный пароль", "Осталось две попытки,\nпотом вход закроется на 15 минут.", true},
        {bpRightUp, phone, ikQuestion, "", "Номер короче обычного: сохранить как есть?", false},
    };
    // Keeps each balloon object alive until its window has been measured and painted.
    std::vector<std::unique_ptr<TWTBalloonHint>> balloons;
    for (const TBalloonSample &b : samples) {
        auto balloon = std::make_unique<TWTBalloonHint>();
        // Position and options come first, since ActivateHint opens the balloon with them.
        balloon->SetDefaultBalloonPosition(b.Position);
        TWTBalloonOptions options;
        if (b.CloseButton)
            options.Include(boShowCloseBtn);
        balloon->SetOptions(options);
        balloon->ActivateHint(b.Field, QString::fromUtf8(b.Text), b.Icon, QString::fromUtf8(b.Header));
        balloons.push_back(std::move(balloon));
    }
    // The close button of the warning is under the pointer.
    if (TWTBalloonWindowEx *w = balloons[1]->HintWindow()) {
        // The index 1 above is the warning's place in samples, so reordering that table moves the
        // hover to another balloon. The message goes straight to the window, and the real pointer
        // plays no part. The border is added to the button's own middle: Left 200, border 1 and
        // width 16 give x = 200 + 1 + 8 = 209.
        const TRect close = w->CloseBtnRect();
        const Integer border = s.px(kBalloonLooks.BorderWidth);
        w->Perform(WM_MOUSEMOVE, 0,
                   MAKELPARAM(close.Left + border + close.Width() / 2, close.Top + border + close.Height() / 2));
    }

    // Balloons may reach past the form, so the area is the union of all the windows. Its top left
    // corner becomes (0, 0) of the image.
    QRect area = form->Widget()->geometry();
    for (const auto &b : balloons)
        area |= b->HintWindow()->Widget()->geometry();
    area.adjust(-s.px(8), -s.px(8), s.px(8), s.px(8));
    QImage img(area.size(), QImage::Format_ARGB32);
    img.fill(QColor(0x3A, 0x6E, 0xA5)); // the desktop
    QPainter p(&img);
    // The form is painted first, so that the balloons lie over it.
    PaintBalloonWidgetAt(p, form->Widget(), area.topLeft());
    for (const auto &b : balloons)
        PaintBalloonWidgetAt(p, b->HintWindow()->Widget(), area.topLeft());
    // The painter has to let go of the image before it is returned. The balloons then go ahead of
    // the form whose fields they were opened on.
    p.end();
    balloons.clear();
    return img;
}

// The form comes back neither shown nor passed through ApplyFormDPI, unlike the one above; both
// are left to the caller, as is its release.
TCustomForm *BuildBusyOverlay()
{
    // A search window waiting for its results: the spinner turns in its middle.
    auto *f = new TForm();
    f->SetBounds(100, 100, 420, 240);
    UseBalloonGalleryFont(f->Font());
    auto *panel = new TDPIAwarePanel();
    panel->SetAlign(alClient);
    panel->SetColor(clWindow);
    panel->SetBevelOuter(bvNone);
    panel->ShowCaption = false;
    panel->SetParent(f);
    auto *query = new TEdit(f);
    query->SetParent(panel);
    query->SetBounds(12, 12, 300, 24);
    query->SetText(QStringLiteral("Петров бухгалтерия"));
    auto *caption = new TLabel(f);
    caption->SetParent(panel);
    caption->SetBounds(12, 48, 396, 20);
    caption->SetCaption(QStringLiteral("Идет поиск по каталогу..."));
    // Put on last, when the panel and the controls it covers are in place.
    ShowProgressViewOnForm(f, true, 0, kMainProgressCtrlName);
    return f;
}

} // namespace kytgallery
