/*
 * Lets the user keep a list of servers: a hand-drawn list with check boxes, buttons that add, edit
 * and delete rows, a modal form for the address and port, and an ini section that holds the
 * result. The rows are the working copy, while FServerObjs keeps the servers as last taken from
 * the file or gathered for it, and a row's Data points at its object there. GetIsOptionChanged
 * compares the two, so editing touches only the rows and StoreToIni rebuilds the objects from
 * them. Clicks on the buttons and the list arrive in OnClickHandler, which reports to the
 * container.
 */
#include "ZUD/Shell/ServersOptions.h"

#include "SDK/Controls/ControlPlacement.h"
#include "SDK/Controls/WTButton.h"
#include "SDK/Log.h"
#include "ZUD/UIServices/FormScaling.h"
#include "platform/IniFile.h"
#include "platform/ui/NewControls.h"
#include "platform/ui/StdCtrls.h"
#include "platform/ui/WinMessages.h"

#include <algorithm>

namespace {

// The list's looks at 96 dpi.
struct TServerListLooks
{
    // These sizes are scaled where they are used: a row of 18 is 27 high at 144 dpi.
    static constexpr int RowHeight = 18;
    static constexpr int HeaderHeight = 20;
    static constexpr int Box = 13;
    static constexpr int Gap = 4;
    static constexpr TColor HeaderColor = clBtnFace;
    static constexpr TColor SelectedColor = clHighlight;
    static constexpr TColor SelectedText = clHighlightText;
};

// The dialog's layout at 96 dpi.
struct TAddServerLooks
{
    static constexpr int ClientWidth = 275;
    static constexpr int ClientHeight = 91;
};

// The port takes digits and control characters (backspace and the like) only.
class TServerPortEdit : public TEdit
{
public:
    using TEdit::TEdit;

protected:
    void KeyPress(QChar &aKey) override
    {
        if (aKey.unicode() >= 32 && (aKey < QLatin1Char('0') || aKey > QLatin1Char('9')))
            aKey = QChar();
        TEdit::KeyPress(aKey);
    }
};

bool RunServerDialog(TComponent *aOwner, const QString &aCaption, QString &aAdres, QString &aPort)
{
    // A top-level window of the desktop: no owner keeps it.
    (void)aOwner;
    TFormAddServer form(nullptr);
    form.SetCaption(aCaption);
    form.SetValues(aAdres, aPort);
    // The caller's texts are written only on OK; any other end leaves them as they were.
    if (form.ShowModal() != mrOk)
        return false;
    aAdres = form.EditAdress->Text();
    aPort = form.EditPort->Text();
    return true;
}

} // namespace

// ---------------------------------------------------------------- TServerListView

TServerListView::TServerListView(TComponent *aOwner) : TCustomControl(aOwner)
{
    TabStop = true;
    SetColor(clWindow);
}

int TServerListView::RowHeight() const { return MulDiv(TServerListLooks::RowHeight, CurrentPPI(), 96); }
int TServerListView::HeaderHeight() const { return MulDiv(TServerListLooks::HeaderHeight, CurrentPPI(), 96); }

void TServerListView::SetItemFocused(int aIndex)
{
    FFocused = aIndex >= 0 && aIndex < static_cast<int>(FItems.size()) ? aIndex : -1;
    Invalidate();
}

void TServerListView::SetSelected(bool aValue)
{
    FSelected = aValue;
    Invalidate();
}

void TServerListView::DeleteItem(int aIndex)
{
    if (aIndex < 0 || aIndex >= static_cast<int>(FItems.size()))
        return;
    FItems.erase(FItems.begin() + aIndex);
    // The focus keeps its index: with three rows and the focus on 1, deleting row 1 leaves it on
    // the former row 2. When the focused last row goes, the index is out of range and becomes -1.
    if (FFocused >= static_cast<int>(FItems.size()))
        FFocused = -1;
    Invalidate();
}

void TServerListView::ClearItems()
{
    FItems.clear();
    FFocused = -1;
    FSelected = false;
    Invalidate();
}

// Rows lie under the header with no scroll offset: at 96 dpi row 2 runs from 20 + 2 * 18 = 56 to
// 74.
TRect TServerListView::ItemRect(int aIndex) const
{
    const int top = HeaderHeight() + aIndex * RowHeight();
    return Rect(0, top, ClientWidth(), top + RowHeight());
}

// Shared by MouseDown and Paint, so the square that is drawn is the one that reacts. At 96 dpi row
// 0 starts at 20 and its box of 13 sits (18 - 13) / 2 = 2 lower, from 22 to 35.
TRect TServerListView::CheckRect(int aIndex) const
{
    const TRect r = ItemRect(aIndex);
    const int box = MulDiv(TServerListLooks::Box, CurrentPPI(), 96);
    const int left = MulDiv(TServerListLooks::Gap, CurrentPPI(), 96);
    const int top = r.Top + (r.Height() - box) / 2;
    return Rect(left, top, left + box, top + box);
}

int TServerListView::ItemAt(int aX, int aY) const
{
    // The header is ruled out first, as integer division rounds towards zero: at 96 dpi a y of 10
    // would give -10 / 18 = 0 and hit the first row.
    if (aX < 0 || aY < HeaderHeight())
        return -1;
    const int i = (aY - HeaderHeight()) / RowHeight();
    return i < static_cast<int>(FItems.size()) ? i : -1;
}

void TServerListView::MouseDown(TMouseButton aButton, TShiftState aShift, Integer aX, Integer aY)
{
    TCustomControl::MouseDown(aButton, aShift, aX, aY);
    if (CanFocus())
        SetFocus();
    const int i = ItemAt(aX, aY);
    if (i < 0)
        return;
    // Only the left button on the square flips the mark; a press anywhere in a row, with any
    // button, moves the focus there.
    if (aButton == mbLeft && PtInRect(CheckRect(i), Point(aX, aY)))
        FItems[i].Checked = !FItems[i].Checked;
    FFocused = i;
    FSelected = true;
    Invalidate();
}

void TServerListView::KeyDown(Word &aKey, TShiftState aShift)
{
    TCustomControl::KeyDown(aKey, aShift);
    const int n = static_cast<int>(FItems.size());
    // With no focus the index is -1, so Down goes to row 0. At the ends of the list the arrows do
    // nothing.
    if (aKey == VK_DOWN && FFocused + 1 < n) {
        SetItemFocused(FFocused + 1);
        SetSelected(true);
        // Called by hand so that a move by keyboard reaches the same OnClick handler as the mouse.
        Click();
    } else if (aKey == VK_UP && FFocused > 0) {
        SetItemFocused(FFocused - 1);
        SetSelected(true);
        Click();
    } else if (aKey == VK_SPACE && FFocused >= 0) {
        FItems[FFocused].Checked = !FItems[FFocused].Checked;
        Invalidate();
        Click();
    }
}

void TServerListView::Paint()
{
    TCanvas &c = Canvas();
    c.Font().Assign(Font());
    c.Brush().SetStyle(bsSolid);
    c.Brush().SetColor(Color());
    c.FillRect(ClientRect());

    const int gap = MulDiv(TServerListLooks::Gap, CurrentPPI(), 96);
    const int col0 = MulDiv(Column0Width, CurrentPPI(), 96);
    const int header = HeaderHeight();
    c.Brush().SetColor(TServerListLooks::HeaderColor);
    c.FillRect(Rect(0, 0, ClientWidth(), header));
    c.Pen().SetColor(clBtnShadow);
    c.MoveTo(0, header - 1);
    c.LineTo(ClientWidth(), header - 1);
    c.MoveTo(col0 - 1, 0);
    c.LineTo(col0 - 1, header - 1);
    c.Brush().SetStyle(bsClear);
    c.Font().SetColor(clBtnText);
    const int textDy = (header - c.TextHeight(Column0)) / 2;
    c.TextOut(gap, textDy, Column0);
    c.TextOut(col0 + gap, textDy, Column1);

    for (int i = 0; i < static_cast<int>(FItems.size()); ++i) {
        const TRect r = ItemRect(i);
        const bool selected = Selected(i);
        c.Brush().SetStyle(bsSolid);
        c.Brush().SetColor(selected ? TServerListLooks::SelectedColor : Color());
        const TRect box = CheckRect(i);
        // The fill starts to the right of the check box, so a selected row's highlight does not
        // run under it.
        c.FillRect(Rect(box.Right + gap / 2, r.Top, r.Right, r.Bottom));
        // The check box: a sunken square with a tick when checked.
        c.Brush().SetColor(clWindow);
        c.Pen().SetColor(clBtnShadow);
        c.Rectangle(box);
        if (FItems[i].Checked) {
            c.Pen().SetColor(clWindowText);
            c.Pen().SetWidth(std::max(1, MulDiv(2, CurrentPPI(), 96)));
            const int w = box.Width();
            // The tick's points follow the box's size: for a width of 13 they lie at (3, 6), (5,
            // 9) and (9, 3) from its corner.
            c.Polyline({Point(box.Left + w / 4, box.Top + w / 2), Point(box.Left + w * 5 / 12, box.Top + w * 3 / 4),
                        Point(box.Left + w * 3 / 4, box.Top + w / 4)});
            // Back to 1, or the next row's box would get a border as thick as the tick.
            c.Pen().SetWidth(1);
        }
        c.Brush().SetStyle(bsClear);
        c.Font().SetColor(selected ? TServerListLooks::SelectedText : Font().Color());
        // The added W lets an empty caption be measured as a line of text.
        const int dy = r.Top + (r.Height() - c.TextHeight(FItems[i].Caption + QLatin1Char('W'))) / 2;
        // Clipped at col0, so a long address cannot run into the port column.
        c.TextRect(Rect(box.Right + gap, r.Top, col0, r.Bottom), box.Right + gap, dy, FItems[i].Caption);
        c.TextRect(Rect(col0 + gap, r.Top, r.Right, r.Bottom), col0 + gap, dy, FItems[i].SubItem);
    }
}

// ---------------------------------------------------------------- TServersOptions

TServersOptions::TServersOptions(TOptionContainer *aOwner, TControl *aButtonAdd, TControl *aButtonEdit, TControl *aButtonDel,
                                 TServerListView *aListView, const QString &aSection)
    : TOption(aOwner, aSection, QString(), QString(), nullptr), FListView(aListView), FButtonAdd(aButtonAdd),
      FButtonEdit(aButtonEdit), FButtonDel(aButtonDel)
{
    // The base was given a null control, so its SetValueNow and LinkControl did nothing; the
    // events are hooked here instead.
    const TNotifyEvent click(this, &TServersOptions::OnClickHandler);
    for (TControl *c : {FButtonAdd, FButtonEdit, FButtonDel, static_cast<TControl *>(FListView)})
        if (c)
            c->OnClick = click;
    if (FListView)
        FListView->OnDblClick = TNotifyEvent(this, &TServersOptions::OnListDblClick);
}

TServersOptions::~TServersOptions() = default;

void TServersOptions::OnListDblClick(TComponent *aSender)
{
    if (FOwner)
        FOwner->DoOptionChanged(aSender);
}

void TServersOptions::LoadFromIni(TIniFile *aIni)
{
    if (!aIni)
        throw EOptionAssert(QStringLiteral("Ini Object must be not nil."));
    // Rows go first: their Data points at the objects that are freed next.
    FListView->ClearItems();
    FServerObjs.clear();
    if (aIni->SectionExists(FSection)) {
        // Keys are numbered from 1, so a count of 2 reads Server_1 and Server_2. A missing section
        // or count gives an empty list, and a server without an Actual key counts as checked.
        const int n = aIni->ReadInteger(FSection, QStringLiteral("ServersNumber"), 0);
        for (int i = 1; i <= n; ++i) {
            const QString port = aIni->ReadString(FSection, QStringLiteral("Server_%1_Port").arg(i), QString());
            const bool actual = aIni->ReadBool(FSection, QStringLiteral("Server_%1_Actual").arg(i), true);
            const QString host = aIni->ReadString(FSection, QStringLiteral("Server_%1_Host").arg(i), QString());
            FServerObjs.push_back(std::make_unique<TServerObj>(host, port, actual));
        }
    }
    for (const auto &s : FServerObjs)
        FListView->Items().push_back({s->FAdres, s->FPort, s->FActual, s.get()});
    UpdateButtons();
}

bool TServersOptions::StoreToIni(TIniFile *aIni, QString &aError)
{
    if (!aIni)
        throw EOptionAssert(QStringLiteral("Ini Object must be not nil."));
    FServerObjs.clear();
    for (auto &row : FListView->Items()) {
        FServerObjs.push_back(std::make_unique<TServerObj>(row.Caption, row.SubItem, row.Checked));
        // The former objects were freed above, so each row must point at its new one before
        // GetIsOptionChanged reads through Data again.
        row.Data = FServerObjs.back().get();
    }
    try {
        // The section is written anew: going from three servers to two would otherwise leave the
        // Server_3 keys behind.
        aIni->EraseSection(FSection);
        aIni->WriteInteger(FSection, QStringLiteral("ServersNumber"), static_cast<int>(FServerObjs.size()));
        for (int i = 1; i <= static_cast<int>(FServerObjs.size()); ++i) {
            const TServerObj &s = *FServerObjs[i - 1];
            aIni->WriteString(FSection, QStringLiteral("Server_%1_Host").arg(i), s.FAdres);
            aIni->WriteString(FSection, QStringLiteral("Server_%1_Port").arg(i), s.FPort);
            aIni->WriteBool(FSection, QStringLiteral("Server_%1_Actual").arg(i), s.FActual);
        }
    } catch (const std::exception &e) {
        aError = OptionStoreError(FSection, QStringLiteral("ServersNumber"), QString::number(FServerObjs.size()), e);
        UpdateButtons();
        return false;
    }
    UpdateButtons();
    return true;
}

// The first difference found decides. A row with null Data was added since the last load or store,
// so one deletion and one addition are noticed even though the count is the same. The order of the
// rows is not compared.
bool TServersOptions::GetIsOptionChanged()
{
    const auto &rows = FListView->Items();
    if (rows.size() != FServerObjs.size())
        return true;
    for (const auto &row : rows) {
        if (!row.Data)
            return true;
        if (row.Checked != row.Data->FActual || row.Caption != row.Data->FAdres || row.SubItem != row.Data->FPort)
            return true;
    }
    // The same check from the other side: each kept server must still have a row pointing at it.
    for (const auto &s : FServerObjs)
        if (std::none_of(rows.begin(), rows.end(), [&](const TServerListView::TItem &r) { return r.Data == s.get(); }))
            return true;
    return false;
}

// Keeps a row focused whenever there is one, falling back to row 0, as after the last row was
// deleted. With an empty list the edit and delete buttons go off, while add stays on.
void TServersOptions::UpdateButtons()
{
    if (FListView->ItemFocused() < 0 && !FListView->Items().empty())
        FListView->SetItemFocused(0);
    if (FListView->ItemFocused() >= 0)
        FListView->SetSelected(true);
    if (FButtonAdd)
        FButtonAdd->SetEnabled(true);
    const bool focused = FListView->ItemFocused() >= 0;
    if (FButtonEdit)
        FButtonEdit->SetEnabled(focused);
    if (FButtonDel)
        FButtonDel->SetEnabled(focused);
}

void TServersOptions::OnClickHandler(TComponent *aSender)
{
    try {
        if (aSender == FButtonAdd) {
            // ServerValuesAcceptable refuses port 0, so the new server cannot be accepted until
            // another port is typed.
            QString adres, port = QStringLiteral("0");
            if (ShowAddServerDialog(FListView, adres, port)) {
                // Null Data marks the row as not yet stored; a new server starts checked.
                FListView->Items().push_back({adres, port, true, nullptr});
                FListView->SetItemFocused(static_cast<int>(FListView->Items().size()) - 1);
                FListView->SetSelected(true);
            }
        } else if (aSender == FButtonEdit) {
            const int i = FListView->ItemFocused();
            if (i >= 0) {
                auto &row = FListView->Items()[i];
                QString adres = row.Caption, port = row.SubItem;
                if (ShowEditServerDialog(FListView, adres, port)) {
                    row.Caption = adres;
                    row.SubItem = port;
                    FListView->Invalidate();
                }
            }
        } else if (aSender == FButtonDel) {
            FListView->DeleteItem(FListView->ItemFocused());
            UpdateButtons();
        } else if (aSender == FListView) {
            UpdateButtons();
        }
        // Sent after a cancelled dialog or a mere selection too; whether anything differs is for
        // GetIsOptionChanged to tell.
        if (FOwner)
            FOwner->DoOptionChanged(FListView);
    } catch (...) {
        LogException(QStringLiteral("TServersOptions.OnClick "), std::current_exception());
    }
}

// ---------------------------------------------------------------- TFormAddServer

TFormAddServer::TFormAddServer(TComponent *aOwner) : TBaseForm(aOwner)
{
    SetBorderStyle(bsDialog);
    SetClientSize(TAddServerLooks::ClientWidth, TAddServerLooks::ClientHeight);
    LAdress = NewControl<TLabel>(this, 8, 12, 40, 13);
    LAdress->SetCaption(QStringLiteral("Адрес:"));
    EditAdress = NewControl<TEdit>(this, 56, 8, 211, 21);
    LPort = NewControl<TLabel>(this, 8, 39, 40, 13);
    LPort->SetCaption(QStringLiteral("Порт:"));
    EditPort = NewControl<TServerPortEdit>(this, 56, 35, 73, 21);
    BApply = NewControl<TWTButton>(this, 111, 62, 75, 25);
    BApply->SetCaption(QStringLiteral("Принять"));
    BApply->SetDefault(true);
    BCancel = NewControl<TWTButton>(this, 192, 62, 75, 25);
    BCancel->SetCaption(QStringLiteral("Отмена"));
    EditAdress->SetTabOrder(0);
    EditPort->SetTabOrder(1);
    BApply->SetTabOrder(2);
    BCancel->SetTabOrder(3);

    EditAdress->OnChange = TNotifyEvent(this, &TFormAddServer::EditChanged);
    EditPort->OnChange = TNotifyEvent(this, &TFormAddServer::EditChanged);
    BApply->OnClick = [this](TComponent *) {
        // A press that arrives while the button is disabled must not accept unfit values.
        if (BApply->Enabled())
            SetModalResult(mrOk);
    };
    BCancel->OnClick = [this](TComponent *) { SetModalResult(mrCancel); };

    // The positions above are for 96 dpi. Scaling can change the form's size, so it comes before
    // Width and Height are used for centring.
    ScaleFormToCurrentDPI(this);
    int left = 0, top = 0;
    CenterInWorkArea(Width(), Height(), left, top);
    SetBounds(left, top, Width(), Height());
    EditChanged(nullptr);
}

TFormAddServer::~TFormAddServer() = default;

// The address needs a dot, and the port must be filled in and not be "0": host.name with 80
// passes, localhost with 80 does not.
bool TFormAddServer::ServerValuesAcceptable(const QString &aAdres, const QString &aPort)
{
    return !aAdres.isEmpty() && !aPort.isEmpty() && aPort != QStringLiteral("0") && aAdres.contains(QLatin1Char('.'));
}

void TFormAddServer::SetValues(const QString &aAdres, const QString &aPort)
{
    EditAdress->SetText(aAdres);
    EditPort->SetText(aPort);
    // Matches the button to the new texts without relying on SetText to fire OnChange.
    EditChanged(nullptr);
}

void TFormAddServer::EditChanged(TComponent *)
{
    BApply->SetEnabled(ServerValuesAcceptable(EditAdress->Text(), EditPort->Text()));
}

bool ShowAddServerDialog(TComponent *aOwner, QString &aAdres, QString &aPort)
{
    return RunServerDialog(aOwner, QStringLiteral("Добавить сервер"), aAdres, aPort);
}

bool ShowEditServerDialog(TComponent *aOwner, QString &aAdres, QString &aPort)
{
    // The dialog works on copies, so the result can be compared with what was there. OK without a
    // change returns false, as a cancel does, and OnClickHandler then leaves the row alone.
    QString adres = aAdres, port = aPort;
    if (!RunServerDialog(aOwner, QStringLiteral("Изменить сервер"), adres, port))
        return false;
    if (adres == aAdres && port == aPort)
        return false;
    aAdres = adres;
    aPort = port;
    return true;
}
