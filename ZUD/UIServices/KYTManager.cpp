/*
 * Gives edits, rich edits and formatted text views shared behaviour: one context menu, link
 * opening, paste correction, common fonts and text styles, and a balloon hint. A single manager
 * lives in TUIServicesSet; acquiring it builds the styles and the menu, and an application-wide
 * event filter registers controls as Qt polishes them. When the menu opens, its items are shown or
 * hidden for the control under it, and a click finds that control again and sends it a message or
 * works on its selection or link. Registered controls are tracked by plain pointers, which stay
 * valid through free notifications.
 */
#include "ZUD/UIServices/KYTManager.h"
#include "ZUD/UIServices/RichEditPictures.h"
#include "ZUD/UIServices/Smiles.h"

#include "SDK/AppPaths.h"
#include "SDK/Controls/DropTargets.h"
#include "SDK/Controls/ExPopupMenu.h"
#include "SDK/Controls/ResourceImages.h"
#include "SDK/Controls/WTBalloonHint.h"
#include "SDK/Controls/WTRichEdit.h"
#include "SDK/Log.h"
#include "SDK/RichView/RFBBCode.h"
#include "SDK/RichView/RFControl.h"
#include "SDK/RichView/RFDefStyles.h"
#include "SDK/RichView/RFItems.h"
#include "SDK/RichView/RFStyles.h"
#include "SDK/RichView/RichViewServices.h"
#include "SDK/ui/Clipboard.h"
#include "SDK/ui/ResourceFonts.h"
#include "SDK/ui/ShellUtils.h"
#include "ZUD/UIServices/FormScaling.h"
#include "ZUD/UIServices/KytLinks.h"
#include "ZUD/UIServices/UIServicesSet.h"
#include "platform/IniFile.h"
#include "platform/ui/Forms.h"
#include "platform/ui/Memo.h"
#include "platform/ui/Screen.h"
#include "platform/ui/StdCtrls.h"
#include "platform/ui/WinControl.h"

#include <QApplication>
#include <QFileInfo>
#include <QUrl>
#include <QWidget>

#include <algorithm>
#include <exception>

namespace {

// The edit menu's items by name.
const QString kMiOpenUrl = QStringLiteral("miOpenUrl");
const QString kMiOpenFolder = QStringLiteral("miOpenFolder");
const QString kMiCopyUrl = QStringLiteral("miCopyUrl");
const QString kMiUndo = QStringLiteral("miUndo");
const QString kMiQuote = QStringLiteral("miQuote");
const QString kMiCopy = QStringLiteral("miCopy");
const QString kMiPaste = QStringLiteral("miPaste");
const QString kMiPasteEx = QStringLiteral("miPasteEx");
const QString kMiCut = QStringLiteral("miCut");
const QString kMiClear = QStringLiteral("miClear");
const QString kMiSelAll = QStringLiteral("miSelAll");

// The text controls the services work with: the single-line edit and the multi-line one
// (the rich edit is one of those).
struct TKytEditRef
{
    // Both pointers are borrowed, and Edit is preferred when set. The accessors below dereference
    // Memo when Edit is null, so callers must check Valid() before using them.
    TCustomEdit *Edit = nullptr;
    TCustomMemo *Memo = nullptr;

    explicit TKytEditRef(TComponent *aControl)
        : Edit(dynamic_cast<TCustomEdit *>(aControl)), Memo(dynamic_cast<TCustomMemo *>(aControl))
    {
    }
    bool Valid() const { return Edit || Memo; }
    TWinControl *Control() const { return Edit ? static_cast<TWinControl *>(Edit) : Memo; }
    bool ReadOnly() const { return Edit ? Edit->ReadOnly : Memo->ReadOnly; }
    Integer SelStart() const { return Edit ? Edit->SelStart() : Memo->SelStart(); }
    Integer SelLength() const { return Edit ? Edit->SelLength() : Memo->SelLength(); }
    QString SelText() const { return Edit ? Edit->SelText() : Memo->SelText(); }
    QString Text() const { return Control()->Caption(); }
    bool CanUndo() const { return Edit ? Edit->CanUndo() : Memo->CanUndo(); }
    void SetSelText(const QString &aText) const
    {
        if (Edit)
            Edit->SetSelText(aText);
        else
            Memo->SetSelText(aText);
    }
    void SetSelStart(Integer aPos) const
    {
        if (Edit)
            Edit->SetSelStart(aPos);
        else
            Memo->SetSelStart(aPos);
    }
    // The multi-line control is selected by hand: caret to 0 first, then a length equal to the
    // whole caption, so the selection runs from the start.
    void SelectAll() const
    {
        if (Edit) {
            Edit->SelectAll();
        } else {
            Memo->SetSelStart(0);
            Memo->SetSelLength(static_cast<Integer>(Memo->Caption().size()));
        }
    }
};

// Log text in the form "ClassName:Name", or "nil" for a null pointer, so callers can log a target
// without checking it.
QString KytControlDescription(const TComponent *aControl)
{
    return aControl ? aControl->ClassName() + QLatin1Char(':') + aControl->Name : QStringLiteral("nil");
}

// The control a menu works on: the one it opened over when that is windowed, else the
// focused one.
TWinControl *KytMenuTarget(TPopupMenu *aMenu)
{
    // A menu opened over a control that is not windowed falls through to the focus lookup, as does
    // a null menu. GetActiveControlSelText passes null to get the focused control by the same
    // rules.
    if (aMenu)
        if (auto *w = dynamic_cast<TWinControl *>(aMenu->PopupComponent))
            return w;
    if (QWidget *focus = QApplication::focusWidget())
        if (TWinControl *w = FindControlOfWidget(focus))
            return w;
    // Reached when Qt reports no focus widget or one that belongs to none of our controls. The
    // form's ActiveControl can itself be null, so callers test the result.
    if (TCustomForm *form = Screen().ActiveForm())
        return form->ActiveControl();
    return nullptr;
}

// Looks at the direct children of aRoot and does not descend, so items inside the paste submenu
// are not found from the menu's root. The first match wins and a missing name gives null.
TMenuItem *KytFindItem(TMenuItem *aRoot, const QString &aName)
{
    for (Integer i = 0; i < aRoot->Count(); ++i)
        if (aRoot->Items(i)->Name == aName)
            return aRoot->Items(i);
    return nullptr;
}

// The folder of a link that is a file path ("file:" dropped): a network or drive path as
// written on the desktop where it came from, or an absolute path of this machine. Empty when
// the link is no such path.
QString KytLinkFolder(const QString &aLink)
{
    QString path = aLink;
    if (path.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) {
        const QString local = QUrl(path).toLocalFile();
        path = local.isEmpty() ? path.mid(5) : local;
    }
    const bool unc = path.startsWith(QLatin1String("\\\\"));
    const bool drive = path.size() >= 3 && path.at(0).isLetter() && path.at(1) == QLatin1Char(':') &&
                       path.at(2) == QLatin1Char('\\');
    if (unc || drive) {
        // The cut must lie past index 1, because the last backslash of "\\srv" is the second of
        // its two leading ones and leaves no folder to name. "C:\docs\a.txt" has it at 7 and gives
        // "C:\docs\", with the closing backslash kept.
        const qsizetype cut = path.lastIndexOf(QLatin1Char('\\'));
        return cut > 1 ? path.left(cut + 1) : QString();
    }
    // A double slash in front is not taken as an absolute path of this machine. For "/a.txt" the
    // cut is at 0 and the result is "/", so a path accepted here never yields an empty folder.
    if (path.startsWith(QLatin1Char('/')) && !path.startsWith(QLatin1String("//"))) {
        const qsizetype cut = path.lastIndexOf(QLatin1Char('/'));
        return path.left(cut + 1);
    }
    return QString();
}

// The link the menu stands for: the rich edit's link under the caret, or the link a view's
// selection covers.
QString KytTargetLink(TWinControl *aTarget)
{
    if (auto *rich = dynamic_cast<TWTRichEdit *>(aTarget))
        return rich->CurrentUrl();
    if (auto *view = dynamic_cast<TRFControl *>(aTarget))
        return GetRFLinkAtSelection(view);
    return QString();
}

// Items start hidden and disabled, and UpdateDefEditPopupMenu later turns on by name those that
// fit the control. Separators skip this and get no handler. The new item is created with aParent
// as its owner and returned so the caller can adjust it.
TMenuItem *KytAddMenuItem(TMenuItem *aParent, const QString &aName, const QString &aCaption, const QString &aShortCut,
                          const TNotifyEvent &aOnClick)
{
    auto *item = new TMenuItem(aParent);
    item->Name = aName;
    item->SetCaption(aCaption);
    if (!aShortCut.isEmpty())
        item->SetShortCut(TextToShortCut(aShortCut));
    if (!item->IsLine()) {
        item->SetVisible(false);
        item->SetEnabled(false);
        item->OnClick = aOnClick;
    }
    aParent->Add(item);
    return item;
}

// Rebuilds the submenu from the template text. The items get no name: OnEditMenuItemClick
// recognises them by their class and takes the raw template from StrCommand, where the markers are
// still unexpanded. With no usable template the submenu itself is hidden and disabled.
void KytFillPasteTemplates(TMenuItem *aPasteEx, const QString &aTemplates, const TNotifyEvent &aOnClick)
{
    aPasteEx->Clear();
    for (const TPasteTemplate &t : ParsePasteTemplates(aTemplates)) {
        auto *item = new TPasteCommandMenuItem(aPasteEx);
        item->SetCaption(t.Caption);
        item->StrCommand = t.Text;
        if (!t.ShortCut.isEmpty())
            item->SetShortCut(TextToShortCut(t.ShortCut));
        item->OnClick = aOnClick;
        aPasteEx->Add(item);
    }
    aPasteEx->SetVisible(aPasteEx->Count() > 0);
    aPasteEx->SetEnabled(aPasteEx->Count() > 0);
}

} // namespace

// ---------------------------------------------------------------- paste templates

std::vector<TPasteTemplate> ParsePasteTemplates(const QString &aText)
{
    // Each line reads caption=shortcut;text, for example "Bold=Ctrl+B;[b]__SELECTION__[/b]". The
    // shortcut may be empty, but lines lacking the equals sign, the semicolon, a caption or a text
    // are skipped without an error.
    std::vector<TPasteTemplate> result;
    // Splitting at CR leaves the LF of a CRLF pair at the head of the next line, which the loop
    // below strips. Text broken by LF alone would stay one line.
    const QStringList lines = aText.split(QLatin1Char('\r'));
    for (QString line : lines) {
        // Blanks (a LF of the line break among them) in front of a caption are skipped.
        qsizetype from = 0;
        while (from < line.size() && (line.at(from) == QLatin1Char(' ') || line.at(from) == QLatin1Char('\t') ||
                                      line.at(from) == QLatin1Char('\n')))
            ++from;
        line = line.mid(from);
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0)
            continue;
        // The search starts after the equals sign, so a semicolon inside the caption does no harm:
        // "A;B=Ctrl+1;x" has the caption "A;B". Later semicolons and equals signs belong to the
        // text.
        const qsizetype semi = line.indexOf(QLatin1Char(';'), eq + 1);
        if (semi < 0)
            continue;
        TPasteTemplate t;
        t.Caption = line.left(eq);
        t.ShortCut = line.mid(eq + 1, semi - eq - 1).trimmed();
        t.Text = line.mid(semi + 1);
        if (t.Text.isEmpty())
            continue;
        // A template occupies one line, so a line break in it is written as a backslash and an n.
        // It is stored as CRLF, the form the paste code later converts for each kind of edit.
        t.Text.replace(QLatin1String("\\n"), QLatin1String("\r\n"));
        result.push_back(std::move(t));
    }
    return result;
}

// Joins the values of the PASTE_EX section with CRLF, the layout ParsePasteTemplates splits again.
// A missing file or section gives an empty string, which makes FillDefEditPopupMenu leave out the
// paste submenu.
QString ReadPasteTemplatesText(const QString &aIniFileName)
{
    if (aIniFileName.isEmpty() || !QFileInfo(aIniFileName).isFile())
        return QString();
    const TMemIniFile ini(aIniFileName);
    const QString section = QStringLiteral("PASTE_EX");
    if (!ini.SectionExists(section))
        return QString();
    QString text;
    for (const QString &line : ini.ReadSectionValues(section))
        text += line + QLatin1String("\r\n");
    return text;
}

QString ExpandPasteTemplate(const QString &aTemplate, const QString &aSelection, const QString &aClipboard,
                            Integer &aCaret)
{
    QString text = aTemplate;
    // The caret marker is looked up after both replacements because they shift the text. With
    // "[b]__SELECTION____CURSOR__[/b]" and the selection "hi", the marker is found at 5, and the
    // result is "[b]hi[/b]" with aCaret 5.
    text.replace(QLatin1String("__SELECTION__"), aSelection);
    text.replace(QLatin1String("__CLIPBOARD__"), aClipboard);
    const QString marker = QStringLiteral("__CURSOR__");
    const qsizetype at = text.indexOf(marker);
    // Without a marker the caret goes behind the inserted text. With several, the first sets the
    // caret and is the one removed.
    if (at < 0) {
        aCaret = static_cast<Integer>(text.size());
        return text;
    }
    text.remove(at, marker.size());
    aCaret = static_cast<Integer>(at);
    return text;
}

// ---------------------------------------------------------------- fonts

void RegisterKytResourceFonts(bool &aOpenSans, bool &aNotoSans)
{
    // The font database keeps what it was given for the whole run, whichever set asked: add
    // each font once (a once-flag and what it found).
    static bool registered = false; // static: once
    static bool openSans = false;   // static: once
    static bool notoSans = false;   // static: once
    // Fonts can be added only once a GUI application object exists. A call made before that
    // reports false for both and leaves the flag unset, so a later call still gets to load them.
    if (!registered && qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        openSans = AddFontFromRCData(QStringLiteral("FONT_OPENSANS_REGULAR"));
        notoSans = AddFontFromRCData(QStringLiteral("FONT_NOTOSANS_REGULAR"));
        registered = true;
    }
    aOpenSans = openSans;
    aNotoSans = notoSans;
}

// ---------------------------------------------------------------- the manager

TKYTManager::TKYTManager() : TComponent(nullptr) {}

TKYTManager::~TKYTManager()
{
    // The event handlers given to controls are bound to FLifetime, so it is closed before the list
    // is taken apart. Unregistering then withdraws the free notifications, which would otherwise
    // reach a destroyed manager when a control dies later.
    FLifetime.Close();
    while (!FList.empty())
        UnregisterControl(FList.back());
}

// Prepares the shared default style table first and the menu last. The order matters: the base
// style gets its font before other styles are copied from it, and the manager must already be
// stored in the services set, since filling the menu looks it up there.
void TKYTManager::Init()
{
    TRFStyles *styles = GetDefRFStyles();
    FStyleBoldHdr = true;
    FStyleIDDef = 0;
    const TRFTextStyle def0 = styles->GetTextStyleRec(FStyleIDDef);

    bool openSans = false;
    bool notoSans = false;
    RegisterKytResourceFonts(openSans, notoSans);
    TRichViewServices &rv = TRichViewServices::Required();
    // Style 0 is changed in place, so whatever refers to it by number picks up the new font.
    // FCustomFontSettings also makes ApplyEditFont follow this style instead of scaling a
    // control's own font.
    if (openSans) {
        FCustomFontSettings = true;
        TRFTextStyle st = def0;
        st.FontID = styles->GetFontID(QStringLiteral("Open Sans"));
        styles->SetTextStyle(FStyleIDDef, st);
    }
    rv.RootTextStyle1 = FStyleIDDef;
    // The second style is copied from style 0 after the font change above, so it differs from it
    // in the font alone.
    if (notoSans) {
        FCustomFontSettings = true;
        TRFTextStyle st = styles->GetTextStyleRec(FStyleIDDef);
        st.FontID = styles->GetFontID(QStringLiteral("Noto Sans"));
        FStyleIDSymbolFont = styles->AddTextStyle(st, false);
        rv.RootTextStyle2 = FStyleIDSymbolFont;
    }

    const QString templates = ReadPasteTemplatesText(GetIniFileName());

    // Read again instead of reusing def0, because style 0 may have a new font by now and the
    // styles below should inherit it.
    const TRFTextStyle def = styles->GetTextStyleRec(FStyleIDDef);
    // Copies the base style with another colour and a complete set of font flags. The flags
    // replace those of the base, so a caller that wants to keep them must pass them in, as bold
    // does below.
    auto derived = [&](TColor aColor, unsigned aStyle) {
        TRFTextStyle st = def;
        st.Color = aColor;
        st.Style = aStyle;
        return styles->AddTextStyle(st, false);
    };
    {
        TRFTextStyle st = def;
        st.FontID = styles->GetFontID(QStringLiteral("Courier New"));
        FStyleIDCode = styles->AddTextStyle(st, false);
    }
    InitDefRFStyles();
    FStyleIDHdrCode = FStyleIDDef;
    const unsigned bold = def.Style | fsBold;
    FStyleIDHdrByMe = derived(RGBColor(0x00, 0x00, 0xFF), bold);
    FStyleIDHdrByMeSpec = derived(RGBColor(0x40, 0x9F, 0xFF), bold);
    FStyleIDHdrByHe = derived(RGBColor(0xFF, 0x00, 0x00), bold);
    FStyleIDHdrByHeSpec = derived(RGBColor(0x80, 0x40, 0x40), bold);
    FStyleIDInfo = derived(RGBColor(0x80, 0x80, 0x80), 0);
    FStyleIDInfoBold = derived(RGBColor(0x80, 0x80, 0x80), fsBold);
    {
        TRFTextStyle st = def;
        st.FontID = styles->GetFontID(QStringLiteral("Tahoma"));
        st.Size = 12;
        st.Style = 0;
        FStyleIDDefControl = styles->AddTextStyle(st, false);
        // st is restarted from the base style, so the offline warning keeps the base font and does
        // not take over Tahoma from the control style just added.
        st = def;
        st.Size = 12;
        st.Style = fsItalic;
        // The system colour is resolved to a fixed RGB value here, so the style does not follow a
        // later change of the desktop colours.
        st.Color = ColorToRGB(clActiveCaption);
        FStyleIDOfflineWarning = styles->AddTextStyle(st, false);
    }
    {
        TRFParaStyle p;
        // The code style starts as a copy of paragraph style 0, while the two centred styles start
        // from InitParaStyle. Running it on p before each of them keeps the code block's frame and
        // background out.
        styles->CopyParaStyle(0, p);
        p.BackColor = RGBColor(0xEE, 0xEE, 0xEE);
        p.BorderWidth = TRect(1, 1, 1, 1);
        p.Margin = TRect(2, 2, 2, 2);
        p.TextMargin = TRect(2, 2, 2, 2);
        FParaStyleCode = styles->AddParaStyle(p, false);
        InitParaStyle(p);
        p.Align = rfaCenter;
        FParaStyleCenter = styles->AddParaStyle(p, false);
        InitParaStyle(p);
        p.Align = rfaCenter;
        p.Margin = TRect(0, 1, 0, 1);
        p.TextMargin = TRect(1, 1, 1, 1);
        FParaParBorders = styles->AddParaStyle(p, false);
    }
    // Code blocks laid out into views of the default table take these.
    SetRFCodeStyles(FParaStyleCode, FStyleIDCode, FStyleIDHdrCode);

    FPopupMenuDefEdit = std::make_unique<TExPopupMenu>();
    FPopupMenuDefEdit->Name = QStringLiteral("DefEditPopupMenu");
    // This finds the manager through KYTManager() and would return without adding items if it were
    // not yet in the services set. The templates are read once, at initialisation, so edits to the
    // ini file need a new manager to show up.
    FillDefEditPopupMenu(FPopupMenuDefEdit.get(), templates, true);
    FPopupMenuDefEdit->MenuAdded();
    FPopupMenuDefEdit->OnPopup = TNotifyEvent(FLifetime, this, &TKYTManager::OnDefEditPopup);
}

TPopupMenu *TKYTManager::PopupMenuDefEdit() const
{
    return FPopupMenuDefEdit.get();
}

// An index outside the list gives null. Indexes shift down when an earlier control is unregistered
// or destroyed, so they should not be kept.
TComponent *TKYTManager::GetCmpByIndex(Integer aIndex) const
{
    return aIndex >= 0 && aIndex < Count() ? FList[static_cast<size_t>(aIndex)] : nullptr;
}

void TKYTManager::ApplyEditFont(TControl *aControl)
{
    TFont &font = aControl->Font();
    if (FCustomFontSettings) {
        TRFStyles *styles = GetDefRFStyles();
        const TRFTextStyle st = styles->GetTextStyleRec(FStyleIDDef);
        font.SetName(styles->FontNames().value(st.FontID, QStringLiteral("Tahoma")));
        // The style's size is a 96-dpi value: at the density the control is scaled to now.
        font.SetHeight(-MulDiv(st.Size, aControl->CurrentPPI(), 96));
        return;
    }
    // With neither resource font loaded the control keeps its font name and only the size is
    // converted. The result depends on the current size, so running this twice on one control
    // could scale it twice; the duplicate check in RegisterControl prevents that.
    const Integer oldSize = font.Size();
    const Integer newSize = ConvertFontSizeByScreenDPI(font.Name(), oldSize, false);
    Log(QStringLiteral("scaling ") + aControl->ClassName() + QStringLiteral(" oldsize=") + QString::number(oldSize) +
        QStringLiteral(" newsize=") + QString::number(newSize));
    if (newSize != oldSize)
        font.SetSize(newSize);
}

// With aKeepOwn a handler or popup menu the control already has is left alone; without it they are
// replaced. A control that is already registered is skipped entirely, so a second call cannot
// change what the first one set up.
void TKYTManager::RegisterControl(TComponent *aControl, bool aKeepOwn)
{
    if (!aControl || IsRegistered(aControl))
        return;
    FList.push_back(aControl);
    // Asks the control to report its destruction, so that Notification can drop the pointer from
    // FList before it dangles.
    aControl->FreeNotification(this);
    if (auto *rich = dynamic_cast<TWTRichEdit *>(aControl); rich && !(aKeepOwn && rich->OnCorrectPasteText))
        rich->OnCorrectPasteText = TNotifyVarString(FLifetime, this, &TKYTManager::OnCorrectPasteText);
    // Views leave before the edit font step, since their text takes its look from a style table.
    // The default table is given only to a view that has none, whatever aKeepOwn says.
    if (auto *view = dynamic_cast<TRFControl *>(aControl)) {
        view->ShowHint = true;
        if (!view->Styles())
            view->SetStyles(GetDefRFStyles());
        if (!(aKeepOwn && view->OnLinkClick))
            view->OnLinkClick = TItemNotifyEvent(FLifetime, this, &TKYTManager::OnRFLinkClick);
        if (!(aKeepOwn && view->PopupMenu()))
            view->SetPopupMenu(FPopupMenuDefEdit.get());
        return;
    }
    // A component that is neither an edit nor a view stays in the list, but gets no font or menu.
    const TKytEditRef edit(aControl);
    if (!edit.Valid())
        return;
    ApplyEditFont(edit.Control());
    if (!(aKeepOwn && edit.Control()->PopupMenu()))
        edit.Control()->SetPopupMenu(FPopupMenuDefEdit.get());
}

// Stops tracking the control and leaves its font, menu and handlers as they are. A pointer that is
// not in the list is ignored without being dereferenced.
void TKYTManager::UnregisterControl(TComponent *aControl)
{
    const auto it = std::find(FList.begin(), FList.end(), aControl);
    if (it != FList.end()) {
        FList.erase(it);
        aControl->RemoveFreeNotification(this);
    }
}

bool TKYTManager::IsRegistered(const TComponent *aControl) const
{
    return std::find(FList.begin(), FList.end(), aControl) != FList.end();
}

void TKYTManager::Notification(TComponent *aComponent, TOperation aOperation)
{
    // The component is being destroyed at this point, so its pointer is compared and erased but no
    // call is made on it. Notifications for components that are not in the list change nothing.
    TComponent::Notification(aComponent, aOperation);
    if (aOperation == opRemove)
        std::erase(FList, aComponent);
}

namespace {

// Sees each widget of ours as Qt polishes it before it is first shown.
class TEditServicesHook : public QObject
{
public:
    // Takes a reference without a control, which creates and initialises the manager if needed and
    // raises its count. The destructor gives back exactly that one.
    TEditServicesHook() { AcquireKYTManager(); }
    ~TEditServicesHook() override { ReleaseKYTManager(); }

    bool eventFilter(QObject *aWatched, QEvent *aEvent) override
    {
        // Installed on the application, the filter sees the events of every object in its thread,
        // so the cheap type test comes first. The result is false on every path, because the
        // widget must still receive its polish event.
        if (aEvent->type() != QEvent::Polish || !aWatched->isWidgetType())
            return false;
        TWinControl *control = FindControlOfWidget(static_cast<QWidget *>(aWatched));
        if (!control || (control->ComponentState() & csDestroying))
            return false;
        if (!TKytEditRef(control).Valid() && !dynamic_cast<TRFControl *>(control))
            return false;
        // Qt does not support exceptions thrown out of event handling, so a failed registration is
        // logged and the control simply goes without the services.
        try {
            // By the first polish the owning form may already have assigned its own handlers and
            // menu, hence true for keeping them.
            if (TKYTManager *manager = KYTManager())
                manager->RegisterControl(control, true);
        } catch (...) {
            LogException(QStringLiteral("TEditServicesHook"), std::current_exception());
        }
        return false;
    }
};

} // namespace

// The caller owns the hook and must keep it alive: destroying it ends the filtering and releases
// its reference to the manager. Without an application object it is returned uninstalled.
std::unique_ptr<QObject> MakeEditServicesHook()
{
    auto hook = std::make_unique<TEditServicesHook>();
    if (QCoreApplication *app = QCoreApplication::instance())
        app->installEventFilter(hook.get());
    return hook;
}

// Rewrites the four header styles in place, so their numbers, and the text already using them,
// stay valid. It must run after Init, which creates these styles in bold and sets the flag to
// match.
void TKYTManager::SetStyleBoldHdr(bool aValue)
{
    if (aValue == FStyleBoldHdr)
        return;
    FStyleBoldHdr = aValue;
    TRFStyles *styles = GetDefRFStyles();
    for (const Integer id : {FStyleIDHdrByMe, FStyleIDHdrByMeSpec, FStyleIDHdrByHe, FStyleIDHdrByHeSpec}) {
        TRFTextStyle st = styles->GetTextStyleRec(id);
        // Only the bold bit is touched, so italic or other flags survive switching it off and on.
        st.Style = aValue ? (st.Style | fsBold) : (st.Style & ~static_cast<unsigned>(fsBold));
        styles->SetTextStyle(id, st);
    }
    for (TComponent *c : FList)
        if (auto *view = dynamic_cast<TRFControl *>(c)) {
            // Bold changes the width of the text, so a repaint alone would use stale line breaks.
            // Views that are not registered are not laid out again here.
            view->Format(false);
            view->Invalidate();
        }
}

void TKYTManager::OnDefEditPopup(TComponent *aSender)
{
    try {
        auto *menu = dynamic_cast<TPopupMenu *>(aSender);
        // The sender may be another menu filled by FillDefEditPopupMenu, so that one is updated;
        // the manager's own menu is the fallback.
        UpdateDefEditPopupMenu(menu ? menu : FPopupMenuDefEdit.get());
    } catch (...) {
        LogException(QStringLiteral("PopupDefEditPopup"), std::current_exception());
    }
}

void TKYTManager::OnEditMenuItemClick(TComponent *aSender)
{
    try {
        auto *item = dynamic_cast<TMenuItem *>(aSender);
        if (!item)
            return;
        // The target is worked out again at the click and not remembered from the popup, so it is
        // the same lookup with the same precedence as in UpdateDefEditPopupMenu.
        TWinControl *target = KytMenuTarget(item->GetParentMenu());
        if (!target)
            return;
        const QString &name = item->Name;
        // Checked before the names, because template items have none.
        if (auto *paste = dynamic_cast<TPasteCommandMenuItem *>(item)) {
            const TKytEditRef edit(target);
            if (!edit.Valid() || edit.ReadOnly())
                return;
            Integer caret = 0;
            QString text = ExpandPasteTemplate(paste->StrCommand, edit.SelText(),
                                               ClipboardHasText() ? GetClipboardText() : QString(), caret);
            if (edit.Memo) {
                // The multi-line edit keeps one "\n" a line break.
                const QString head = text.left(caret).replace(QLatin1String("\r\n"), QLatin1String("\n"));
                // The part before the caret is cut off before this conversion, as caret still
                // counts CRLF as two characters. For "a\r\nb" with the caret at 4, the converted
                // head is "a\nb" and the caret becomes 3.
                text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
                caret = static_cast<Integer>(head.size());
            } else {
                // A single line holds no line break: each becomes a space.
                const QString head = text.left(caret).replace(QLatin1String("\r\n"), QLatin1String(" "));
                text.replace(QLatin1String("\r\n"), QLatin1String(" "));
                caret = static_cast<Integer>(head.size());
            }
            // Read before the replacement, which moves the selection.
            const Integer start = edit.SelStart();
            edit.SetSelText(text);
            // The caret is kept within the text the control really holds, in case it accepted less
            // than was offered. With start 5, caret 6 and a resulting length of 8, min(6, 3)
            // places it at 8.
            edit.SetSelStart(start + std::min<Integer>(caret, static_cast<Integer>(edit.Text().size()) - start));
            return;
        }
        if (name == kMiUndo)
            target->Perform(WM_UNDO);
        else if (name == kMiCopy)
            target->Perform(WM_COPY);
        else if (name == kMiPaste)
            target->Perform(WM_PASTE);
        else if (name == kMiCut)
            target->Perform(WM_CUT);
        else if (name == kMiClear)
            target->Perform(WM_CLEAR);
        else if (name == kMiSelAll) {
            // Selecting everything is done through the classes, not a message, so a target that is
            // neither a view nor an edit is left unchanged.
            if (auto *view = dynamic_cast<TRFControl *>(target))
                view->SelectAll();
            else if (const TKytEditRef edit(target); edit.Valid())
                edit.SelectAll();
        } else if (name == kMiOpenUrl) {
            const QString link = KytTargetLink(target);
            if (!link.isEmpty())
                OpenUrl(target, link);
        } else if (name == kMiOpenFolder) {
            const QString link = KytTargetLink(target);
            const QString folder = KytLinkFolder(link);
            // KytLinkFolder returns a leading slash just for paths of this machine, so that
            // character tells a folder that can be opened from a network or drive path, which is
            // only logged.
            if (folder.startsWith(QLatin1Char('/')))
                ShellExOpenUrl(QUrl::fromLocalFile(folder).toString(), tsdsNotShow);
            else if (!folder.isEmpty())
                // Shared folders and drive letters of another desktop cannot be reached here.
                Log(QStringLiteral("a folder of another machine cannot be opened here"));
        } else if (name == kMiCopyUrl) {
            const QString link = KytTargetLink(target);
            if (!link.isEmpty())
                SetClipboardText(link);
        }
    } catch (...) {
        LogException(QStringLiteral("OnEditMenuItemClick"), std::current_exception());
    }
}

void TKYTManager::CopyOrCutRichEdit(TComponent *aSender, bool &aDone, bool aCut)
{
    const TKytEditRef edit(aSender);
    if (!edit.Valid())
        return;
    // Set before the selection is examined, so an empty selection also counts as handled and
    // leaves the clipboard as it was.
    aDone = true;
    const QString text = GetEditTextRange(edit.Control(), edit.SelStart(), edit.SelLength());
    if (text.isEmpty())
        return;
    // Other places get the codes; the program's rich edits get the pictures back.
    if (auto *rich = dynamic_cast<TWTRichEdit *>(edit.Control()))
        rich->CopySelectionAs(text);
    else
        SetClipboardText(text);
    // The removal comes after the text has reached the clipboard. In a read-only control a cut
    // therefore acts as a copy.
    if (aCut && !edit.ReadOnly())
        edit.SetSelText(QString());
}

void TKYTManager::OnCopyFromRichEdit(TComponent *aSender, bool &aDone)
{
    try {
        CopyOrCutRichEdit(aSender, aDone, false);
    } catch (...) {
        LogException(QStringLiteral("OnCopyFromRichEdit"), std::current_exception());
    }
}

void TKYTManager::OnCutFromRichEdit(TComponent *aSender, bool &aDone)
{
    try {
        CopyOrCutRichEdit(aSender, aDone, true);
    } catch (...) {
        LogException(QStringLiteral("OnCutFromRichEdit"), std::current_exception());
    }
}

void TKYTManager::OnCorrectPasteText(TComponent *, QString &aText)
{
    vpnCorrectPasteText(aText);
}

void TKYTManager::OpenUrl(TComponent *aSender, const QString &aUrl)
{
    OpenKytUrl(aSender, aUrl);
}

void TKYTManager::OnRFLinkClick(TComponent *aView, TRFItem *aItem)
{
    try {
        auto *view = dynamic_cast<TRFControl *>(aView);
        if (!view || !aItem)
            return;
        QString url;
        // An item without a positive id carries its address as visible text, taken over the whole
        // link range because a link may consist of several items. A positive id is the key into
        // the view's Urls(), and an unknown key gives an empty string, so nothing is opened.
        if (aItem->UrlID() <= 0)
            url = view->GetTextByRange(view->GetLinkRange(aItem), false);
        else
            url = view->Urls().value(aItem->UrlID());
        if (!url.isEmpty())
            OpenUrl(view, url);
    } catch (...) {
        LogException(QStringLiteral("OnRFLinkClick"), std::current_exception());
    }
}

// Made on first use and shared afterwards. Code that merely wants to hide a hint should go through
// BalloonIfMade(), which HideKYTBalloonHint uses to avoid creating one.
TWTBalloonHint *TKYTManager::Balloon()
{
    if (!FBaloon) {
        FBaloon = std::make_unique<TWTBalloonHint>();
        FBaloon->SetImages(GetResourceImageList16(16));
        FBaloon->SetOptions({boUseDefaultIcon, boUseDefaultImageIndex, boShowCloseBtn});
    }
    return FBaloon.get();
}

// ---------------------------------------------------------------- the one manager

TKYTManager *AcquireKYTManager(TComponent *aControl)
{
    TUIServicesSet &set = TUIServicesSet::Required();
    if (!set.KYTManager) {
        // Stored before Init runs, because Init fills the menu through a function that finds the
        // manager with KYTManager().
        set.KYTManager = std::make_unique<TKYTManager>();
        set.KYTManager->Init();
    }
    TKYTManager *manager = set.KYTManager.get();
    // With a control the call registers it and leaves the count alone; without one it adds a
    // reference. The matching release must be made the same way, or the count no longer agrees
    // with the holders.
    if (aControl)
        manager->RegisterControl(aControl);
    else
        ++manager->FRefCount;
    return manager;
}

void ReleaseKYTManager(TComponent *aControl)
{
    TKYTManager *manager = KYTManager();
    if (!manager)
        return;
    // Neither branch destroys the manager; it stays in TUIServicesSet, which owns it.
    if (aControl)
        manager->UnregisterControl(aControl);
    else
        --manager->FRefCount;
}

// Never creates anything: the result is null before the first acquire or when there is no current
// services set, so callers check it.
TKYTManager *KYTManager()
{
    TUIServicesSet *set = TUIServicesSet::Current();
    return set ? set->KYTManager.get() : nullptr;
}

TPopupMenu *GetDefEditPopupMenu()
{
    TKYTManager *manager = KYTManager();
    return manager ? manager->PopupMenuDefEdit() : nullptr;
}

// Adds the standard items in the order they appear. They stay hidden and disabled until
// UpdateDefEditPopupMenu runs, so a menu filled this way needs that call each time it opens. Does
// nothing unless the manager exists.
void FillDefEditPopupMenu(TPopupMenu *aMenu, const QString &aPasteTemplates, bool aClear)
{
    TKYTManager *manager = KYTManager();
    if (!manager || !aMenu)
        return;
    TMenuItem *root = aMenu->Items();
    // Without clearing, the standard items follow whatever the menu already contains, which lets a
    // caller put its own items in front.
    if (aClear)
        root->Clear();
    const TNotifyEvent click(manager, &TKYTManager::OnEditMenuItemClick);
    KytAddMenuItem(root, kMiOpenUrl, QStringLiteral("Открыть ссылку"), QString(), click);
    KytAddMenuItem(root, kMiOpenFolder, QStringLiteral("Открыть папку"), QString(), click);
    KytAddMenuItem(root, kMiCopyUrl, QStringLiteral("Копировать ссылку"), QString(), click);
    KytAddMenuItem(root, QString(), QStringLiteral("-"), QString(), click);
    KytAddMenuItem(root, kMiUndo, QStringLiteral("Отменить"), QStringLiteral("Ctrl+Z"), click);
    KytAddMenuItem(root, kMiQuote, QStringLiteral("Цитировать"), QString(), click);
    KytAddMenuItem(root, QString(), QStringLiteral("-"), QString(), click);
    KytAddMenuItem(root, kMiCopy, QStringLiteral("Копировать"), QStringLiteral("Ctrl+C"), click);
    KytAddMenuItem(root, kMiPaste, QStringLiteral("Вставить"), QStringLiteral("Ctrl+V"), click);
    if (!aPasteTemplates.isEmpty()) {
        TMenuItem *pasteEx = KytAddMenuItem(root, kMiPasteEx, QStringLiteral("Вставить блок"), QString(), click);
        // The parent item only opens the submenu, so it must not carry the click handler. The
        // template items below get it instead.
        pasteEx->OnClick = nullptr;
        KytFillPasteTemplates(pasteEx, aPasteTemplates, click);
    }
    KytAddMenuItem(root, kMiCut, QStringLiteral("Вырезать"), QStringLiteral("Ctrl+X"), click);
    KytAddMenuItem(root, kMiClear, QStringLiteral("Удалить"), QString(), click);
    KytAddMenuItem(root, QString(), QStringLiteral("-"), QString(), click);
    KytAddMenuItem(root, kMiSelAll, QStringLiteral("Выделить все"), QStringLiteral("Ctrl+A"), click);
    KytAddMenuItem(root, QString(), QStringLiteral("-"), QString(), click);
    if (auto *ex = dynamic_cast<TExPopupMenu *>(aMenu))
        ex->MenuAdded();
}

// Reads the state of the target first and then sets visibility and enabling by item name. If no
// target is found, or it is of an unsupported kind, the menu keeps the state it had.
void UpdateDefEditPopupMenu(TPopupMenu *aMenu)
{
    if (!aMenu)
        return;
    TWinControl *target = KytMenuTarget(aMenu);
    if (!target) {
        Log(QStringLiteral("PopupDefEditPopup: no popup comp!"));
        return;
    }
    bool selection = false;
    bool editable = false;
    bool canUndo = false;
    bool picturesAllowed = false;
    bool isEdit = false;
    QString link;
    if (const TKytEditRef edit(target); edit.Valid()) {
        isEdit = true;
        selection = edit.SelLength() > 0;
        editable = !edit.ReadOnly();
        canUndo = edit.CanUndo();
        if (auto *rich = dynamic_cast<TWTRichEdit *>(target)) {
            link = rich->CurrentUrl();
            picturesAllowed = rich->AlloowPasteImages;
        }
    } else if (auto *view = dynamic_cast<TRFControl *>(target)) {
        link = GetRFLinkAtSelection(view);
        selection = view->SelLength() > 0;
    } else {
        Log(QStringLiteral("PopupDefEditPopup: unknown popup comp -> ") + KytControlDescription(target));
        return;
    }
    const bool hasLink = !link.isEmpty();
    const QString folder = KytLinkFolder(link);
    // Links that start with #, & or ? can be opened but are not offered for copying: "#12" shows
    // the open item and hides the copy item.
    const bool copyableLink = hasLink && !link.startsWith(QLatin1Char('#')) && !link.startsWith(QLatin1Char('&')) &&
                              !link.startsWith(QLatin1Char('?'));
    // An item the menu does not contain is skipped and null is returned, so this also works on
    // menus with part of the standard set. The returned item lets the paste entry adjust its
    // shortcut.
    auto set = [&](const QString &aName, bool aVisible, bool aEnabled) {
        if (TMenuItem *item = KytFindItem(aMenu->Items(), aName)) {
            item->SetVisible(aVisible);
            item->SetEnabled(aEnabled);
            return item;
        }
        return static_cast<TMenuItem *>(nullptr);
    };
    set(kMiUndo, editable, canUndo);
    set(kMiQuote, false, false);
    set(kMiCopy, true, selection);
    if (TMenuItem *paste = set(kMiPaste, editable,
                               ClipboardHasText() || (picturesAllowed && ClipboardHasPicture()))) {
        // A hidden paste must not take Ctrl+V from the control.
        paste->SetShortCut(editable ? TextToShortCut(QStringLiteral("Ctrl+V")) : scNone);
    }
    // Enabling was settled when the submenu was filled, so only its visibility follows the target
    // here.
    if (TMenuItem *pasteEx = KytFindItem(aMenu->Items(), kMiPasteEx))
        pasteEx->SetVisible(editable && isEdit && pasteEx->Count() > 0);
    set(kMiCut, editable, selection);
    set(kMiClear, editable, selection);
    // Emptiness is judged by the content end for a view and by the caption for an edit, so
    // selecting all is disabled when there is nothing to select.
    auto *view = dynamic_cast<TRFControl *>(target);
    set(kMiSelAll, true, view ? view->ContentEnd() > 0 : !target->Caption().isEmpty());
    set(kMiOpenUrl, hasLink, hasLink);
    set(kMiOpenFolder, !folder.isEmpty(), !folder.isEmpty());
    set(kMiCopyUrl, copyableLink, copyableLink);
    if (GetVisibleMenuItemCount(aMenu->Items()) == 0)
        Log(QStringLiteral("PopupDefEditPopup: no visible items for -> ") + KytControlDescription(target));
    // Comes last, because which separators are redundant depends on the visibility just set for
    // the items around them.
    HideRedundantSeparators(aMenu->Items());
}

// ---------------------------------------------------------------- helpers

namespace {
// How long a notice stays: long enough to read a line.
constexpr Integer kKYTNoticeMs = 4000;
} // namespace

void ShowKYTBalloonHint(TControl *aControl, const QString &aHeader, const QString &aHint, Integer aImageIndex,
                        bool aErrorIcon, Integer aVisibleTime, Integer aAdditionalImageIndex)
{
    try {
        TKYTManager *manager = KYTManager();
        if (!manager || !aControl)
            return;
        TWTBalloonHint *balloon = manager->Balloon();
        // The balloon is shared and keeps its settings between calls, so the images and the icon
        // are set every time, before it is activated. Otherwise an earlier caller's error icon
        // could show up with this hint.
        balloon->SetDefaultImageIndex(aImageIndex);
        balloon->SetAdditionalImageIndex(aAdditionalImageIndex);
        balloon->SetDefaultIcon(aErrorIcon ? ikError : ikCustom);
        // A visible time of zero or less means the default of 5000 ms.
        balloon->ActivateHint(aControl, aHint, aHeader, aVisibleTime > 0 ? aVisibleTime : 5000);
    } catch (...) {
        LogException(QStringLiteral("ShowKYTBalloonHint"), std::current_exception());
    }
}

void ShowKYTNotice(TControl *aNear, const QString &aText)
{
    TControl *at = aNear;
    // Without a control the notice appears at the active form. If there is no active form either,
    // it is dropped.
    if (!at)
        at = Screen().ActiveForm();
    if (at)
        ShowKYTBalloonHint(at, QString(), aText, -1, false, kKYTNoticeMs, -1);
}

void HideKYTBalloonHint()
{
    if (TKYTManager *manager = KYTManager())
        if (TWTBalloonHint *balloon = manager->BalloonIfMade())
            balloon->CancelHint();
}

void GetActiveControlSelText(QString &aText)
{
    // A null focus is harmless here: both casts give null, so no branch runs. aText keeps its
    // incoming value unless an edit or a view has the focus, so callers should initialise it.
    TWinControl *focused = KytMenuTarget(nullptr);
    if (const TKytEditRef edit(focused); edit.Valid())
        aText = edit.SelText();
    else if (auto *view = dynamic_cast<TRFControl *>(focused))
        aText = view->GetSelText();
}

void SetControlFontNameDeep(TControl *aControl, const QString &aFontName)
{
    if (!aControl)
        return;
    QString name = aFontName;
    // An empty name stands for the font of the first default text style, or Tahoma when the table
    // is empty or cannot be read.
    if (name.isEmpty()) {
        name = QStringLiteral("Tahoma");
        try {
            TRFStyles *styles = GetDefRFStyles();
            if (!styles->TextStyles().empty())
                name = styles->FontNames().value(styles->TextStyles().front().FontID, name);
        } catch (...) {
            LogException(QStringLiteral("SetControlFontNameDeep"), std::current_exception());
        }
    }
    // Controls that take their parent's font are left to inherit it, but their children are still
    // visited below, since those may have fonts of their own.
    if (!aControl->ParentFont())
        aControl->Font().SetName(name);
    if (auto *w = dynamic_cast<TWinControl *>(aControl))
        for (Integer i = 0; i < w->ControlCount(); ++i)
            SetControlFontNameDeep(w->Controls(i), name);
}

// An index out of range or a failure gives 0, which is also plain black, so the result does not
// tell the caller that the style was missing.
TColor GetDefTextStyleColor(Integer aIndex)
{
    try {
        TRFStyles *styles = GetDefRFStyles();
        if (aIndex < 0 || aIndex >= static_cast<Integer>(styles->TextStyles().size()))
            return 0;
        return styles->TextStyles()[static_cast<size_t>(aIndex)].Color;
    } catch (...) {
        return 0;
    }
}

// A negative aCount means up to the end of the text, and a start outside the text is clamped to
// it. The result uses LF line breaks whatever the control stores.
QString GetEditTextRange(TControl *aEdit, Integer aStart, Integer aCount)
{
    const TKytEditRef edit(aEdit);
    if (!edit.Valid() || aCount == 0)
        return QString();
    // Typed smileys and emoji are text already; the pictures of a rich edit become their
    // codes.
    const QString all = edit.Text();
    const Integer start = std::clamp<Integer>(aStart, 0, static_cast<Integer>(all.size()));
    QString text = aCount < 0 ? all.mid(start) : all.mid(start, aCount);
    // The rich edit holds an object character where a picture stands. Only ranges containing one
    // need the slower reading, which puts codes in place of the pictures.
    if (edit.Memo && text.contains(QChar(MemoObjectChar))) {
        RichEditRangeToText(edit.Memo->Handle(), start, aCount, text, SmileOrEmojiText);
        // The reading counts a picture just after the range as inside; a copy takes only
        // what was selected.
        const Integer after = start + aCount;
        // Take a picture, "a" and another picture, read from 0 with count 2: position 2 holds the
        // second picture, so its code is chopped from the end and the first code plus "a" remain.
        if (aCount >= 0 && after < all.size() && all.at(after) == QChar(MemoObjectChar))
            for (const auto &placed : edit.Memo->Pictures())
                if (placed.Pos == after)
                    text.chop(SmileOrEmojiText(placed.Picture->UserValue).size());
    }
    // CRLF pairs go first, or each would turn into two line breaks. Lone CRs follow, and both must
    // precede the removal of control characters, which would otherwise delete them and join the
    // lines.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    text.removeIf([](QChar c) { return c.unicode() < 0x20 && c != QLatin1Char('\t') && c != QLatin1Char('\n'); });
    return text;
}

// Answers only when the selection covers exactly one link, so a partial or wider selection gives
// an empty string, as does a failure. The context menu then treats it as having no link.
QString GetRFLinkAtSelection(TRFControl *aView)
{
    try {
        if (!aView || aView->SelLength() <= 0 || !aView->Items())
            return QString();
        // The middle of the selection is probed because its ends lie on item borders: start 10 and
        // length 4 probe position 12. If that item is a link, its full range is compared with the
        // selection below.
        TRFItem *item = aView->Items()->GetItemAtBytePos(aView->SelStart() + aView->SelLength() / 2);
        if (!item || item->UrlID() < 0)
            return QString();
        const TRFRange range = aView->GetLinkRange(item);
        if (range.Start != aView->SelStart() || range.Length != aView->SelLength())
            return QString();
        // Id 0 means the visible text is the address. A positive id is looked up in Urls() when
        // the item is marked as listed there, and is otherwise returned as digits, so id 42 gives
        // "42".
        if (item->UrlID() == 0)
            return aView->GetTextByRange(range, false);
        if (item->Has(dipLinkInList))
            return aView->Urls().value(item->UrlID());
        return QString::number(item->UrlID());
    } catch (...) {
        return QString();
    }
}
