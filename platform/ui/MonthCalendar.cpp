#include "platform/ui/MonthCalendar.h"

#include "platform/ui/ControlWidget.h"

#include <QCalendarWidget>
#include <QEvent>
#include <QHeaderView>
#include <QLocale>
#include <QTableView>

namespace {

// Tells the calendar while a mouse button is down on its grid, so that the selection a
// press makes is known to be the click's.
class TMonthCalendarPressFilter : public QObject
{
public:
    TMonthCalendarPressFilter(QObject *aParent, Integer &aDepth) : QObject(aParent), FDepth(aDepth) {}

protected:
    bool eventFilter(QObject *aWatched, QEvent *aEvent) override
    {
        if (aEvent->type() == QEvent::MouseButtonPress || aEvent->type() == QEvent::MouseButtonDblClick)
            FDepth = 1;
        return QObject::eventFilter(aWatched, aEvent);
    }

private:
    Integer &FDepth;
};

} // namespace

TMonthCalendar::TMonthCalendar(TComponent *aOwner) : TCustomControl(aOwner), FDateTime(DateOf(Now()))
{
    TabStop = true;
    SetColor(clWindow);
    EnsureWidget();
    SetBounds(0, 0, 191, 154);
    SizeToContent();
}

TMonthCalendar::~TMonthCalendar()
{
    Destroying();
}

QWidget *TMonthCalendar::CreateWidget()
{
    QWidget *w = TCustomControl::CreateWidget();
    FCalendar = new QCalendarWidget(w);
    FCalendar->setGridVisible(false);
    // Month and day names in the language of the client's texts.
    FCalendar->setLocale(QLocale(QLocale::Russian, QLocale::Russia));
    FCalendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    FCalendar->setFont(Font().ToQFont());
    // A press on another day changes the selection first and reports "clicked" on release:
    // one choice, reported once. A click on the day already chosen reports it again.
    if (auto *view = FCalendar->findChild<QTableView *>())
        view->viewport()->installEventFilter(new TMonthCalendarPressFilter(FCalendar, FPressDepth));
    QObject::connect(FCalendar, &QCalendarWidget::clicked, FCalendar, [this](QDate aDay) {
        FPressDepth = 0;
        if (FChosenBySelection) {
            FChosenBySelection = false;
            return;
        }
        DayChosen(aDay);
    });
    QObject::connect(FCalendar, &QCalendarWidget::activated, FCalendar, [this](QDate aDay) { DayChosen(aDay); });
    // Keys that move the selection choose as well, as a click would.
    QObject::connect(FCalendar, &QCalendarWidget::selectionChanged, FCalendar, [this] {
        const QDate d = FCalendar->selectedDate();
        if (d.isValid() && DateOf(FDateTime) != EncodeDate(d.year(), d.month(), d.day())) {
            FChosenBySelection = FPressDepth > 0;
            DayChosen(d);
        }
    });
    FCalendar->show();
    return w;
}

void TMonthCalendar::ShowDate()
{
    if (!FCalendar)
        return;
    int y = 0, m = 0, d = 0;
    DecodeDate(FDateTime, y, m, d);
    const QDate day(y, m, d);
    if (!day.isValid())
        return;
    const QSignalBlocker block(FCalendar);
    FCalendar->setSelectedDate(day);
    FCalendar->setCurrentPage(y, m);
}

void TMonthCalendar::SetDate(TDateTime aValue)
{
    FDateTime = DateOf(aValue) + TimeOf(FDateTime);
    ShowDate();
}

void TMonthCalendar::DayChosen(const QDate &aDay)
{
    if (!aDay.isValid())
        return;
    FDateTime = EncodeDate(aDay.year(), aDay.month(), aDay.day()) + TimeOf(FDateTime);
    if (OnClick)
        OnClick(this);
}

void TMonthCalendar::SizeToContent()
{
    if (!FCalendar)
        return;
    FCalendar->ensurePolished();
    const QSize s = FCalendar->sizeHint();
    SetBounds(Left(), Top(), s.width(), s.height());
}

void TMonthCalendar::Resize()
{
    TCustomControl::Resize();
    if (FCalendar)
        FCalendar->setGeometry(0, 0, Width(), Height());
}

void TMonthCalendar::FontChanged()
{
    TCustomControl::FontChanged();
    if (FCalendar)
        FCalendar->setFont(Font().ToQFont());
}

TRect TMonthCalendar::DayRect(TDateTime aDay) const
{
    if (!FCalendar)
        return TRect();
    auto *view = FCalendar->findChild<QTableView *>();
    if (!view)
        return TRect();
    int y = 0, m = 0, d = 0;
    DecodeDate(aDay, y, m, d);
    if (y != FCalendar->yearShown() || m != FCalendar->monthShown())
        return TRect();
    // The grid shows whole weeks, the ends of the months around this one included: the
    // month's own days run from the first "1" to the day before the next "1".
    QAbstractItemModel *model = view->model();
    QModelIndex found;
    bool inMonth = false;
    bool past = false;
    for (int row = 1; row < model->rowCount() && !found.isValid() && !past; ++row)
        for (int col = 0; col < model->columnCount(); ++col) {
            const QModelIndex i = model->index(row, col);
            const int day = model->data(i, Qt::DisplayRole).toInt();
            if (day == 1) {
                if (inMonth) {
                    past = true;
                    break;
                }
                inMonth = true;
            }
            if (inMonth && day == d) {
                found = i;
                break;
            }
        }
    if (!found.isValid())
        return TRect();
    const QRect r = view->visualRect(found);
    const QPoint tl = view->viewport()->mapTo(FCalendar->parentWidget(), r.topLeft());
    return Rect(tl.x(), tl.y(), tl.x() + r.width(), tl.y() + r.height());
}

void TMonthCalendarH::SetDateTime(TDateTime aValue)
{
    FDateTime = aValue;
    SetDate(aValue);
}
