#pragma once
// "О программе": the picture, the product line, the program's web address, the version with
// the link that checks for (or installs) an update, the link that sends the log report, the
// copyright and, when the settings file asks for it, the server connection in use. One window
// at a time, on the main thread; it frees itself when closed. Each showing starts a version
// check; the updater is reached through the shell's links (the program's updater, or none).
#include "platform/ui/Forms.h"
#include "platform/ui/GraphicControl.h"

#include <QImage>
#include <QString>

#include <memory>

class TKYTEventsEx;
class TFocusController;
class TLabel;
class TPanel;
class TWTButton;
struct TMessage;

// The window's picture, centred in its control and drawn at the control's height.
class TAboutPicture : public TGraphicControl
{
public:
    using TGraphicControl::TGraphicControl;
    QImage Picture;

protected:
    void Paint() override;
};

// A picture resource: "JPG_" names are raw data read as an image, any other a bitmap.
QImage LoadAboutPicture(const QString &aName);

// The deployment's texts of the window.
inline const QString kAboutCaption = QStringLiteral("О программе - Ombrelia");
inline const QString kAboutProductLine = QStringLiteral("Приложение деловой сети Darvonet");
inline const QString kAboutCopyright = QStringLiteral("© 2026 Ombrelia. Все права защищены.");
inline const QString kAboutUpdateCheckText = QStringLiteral("    проверить обновление    ");
inline const QString kAboutUpdateInstallText = QStringLiteral("    Установить обновление ");
inline const QString kAboutLogReportText = QStringLiteral("Отправить отчет (журнал событий)");
inline const QString kAboutCommentCaption = QStringLiteral("Комментарий к отчету");
inline const QString kAboutCommentPrompt =
    QStringLiteral("Опишите, пожалуйста, причину отправки отчета (необязательно)");
inline constexpr Integer kAboutCommentMaxLength = 2048;
// The gaps of the layout at 96 dpi: between the stacked rows, between the version and the
// update link, around the close button.
inline constexpr Integer kAboutRowGap = 7;
inline constexpr Integer kAboutLinkGap = 6;

// The version row's text of a program version text: "v." becomes "Версия ", then " b".
QString AboutVersionText(const QString &aFileVersionText);

class TFormAbout : public TForm
{
public:
    explicit TFormAbout(TComponent *aOwner = nullptr);
    ~TFormAbout() override;

    // Fills the window; aApplCaption and aApplNameWithVer are accepted and not used.
    void InitForm(const QString &aApplUrl, const QString &aApplCaption, const QString &aApplNameWithVer,
                  const QString &aApplResImage);
    void GoOnTop();
    // The update link's text and state as the updater has them now.
    void RefreshUpdateLink();
    void WndProc(TMessage &aMessage) override;

    TAboutPicture *ImageAbout = nullptr;
    TPanel *pMain = nullptr;
    TLabel *lAppNameWithVer = nullptr;
    TLabel *lCopyright = nullptr;
    TLabel *lWebSiteUrl = nullptr;
    TLabel *lWebSite = nullptr;
    TLabel *LinkUpdate = nullptr;
    TLabel *lTech = nullptr;
    TLabel *lTechLink = nullptr;
    TWTButton *bClose = nullptr;

    // How often a picture was loaded into ImageAbout (tests: InitForm loads a name once).
    Integer PictureLoads() const { return FPictureLoads; }
    TLabel *LastServerLabel() const { return FLastServerLabel; }
    // The version check is running in the background (the link disabled, the overlay up).
    bool UpdateCheckWaiting() const { return FUpdateCheckWaiting; }

protected:
    // Esc closes the window (the form sees the keys first).
    void KeyDown(Word &aKey, TShiftState aShift) override;

private:
    void LinkUpdateClick(TComponent *aSender);
    void lWebSiteUrlClick(TComponent *aSender);
    void lTechLinkClick(TComponent *aSender);
    void OnKYTMessage(TComponent *aSender, TMessage &aMsg);
    void LayoutRows();
    TLabel *MakeLabel(bool aLink);

    QString FLastResImageName;
    std::unique_ptr<TKYTEventsEx> FKytEvents;
    bool FFormScaled = false;
    TLabel *FLastServerLabel = nullptr;
    TFocusController *FFocusController = nullptr;
    Integer FPictureLoads = 0;
    bool FUpdateCheckWaiting = false;
};

// The one window: made on first use (owned by the application's main form).
TFormAbout *GetFormAbout();
// The window when one exists, else nullptr.
TFormAbout *FindFormAbout();
