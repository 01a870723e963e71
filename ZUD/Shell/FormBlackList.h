#pragma once
// The black list's window (the blocked users, each with a button that unblocks him) and the
// complaint window (a complaint about a user sent to the network's complaint address).
// Both are top-level windows of the main thread that free themselves when closed. The black
// list itself is the contact list's, kept in a server-synchronised online object: the window
// follows that object's changes and closes when the list becomes empty.
#include "platform/ui/Forms.h"

#include "ZUD/Shell/Data/Complaints.h"

#include <QString>

#include <memory>
#include <utility>
#include <vector>

class TCheckBox;
class TComboBox;
class TContactList;
class TKYTEvents;
class TLabel;
class TMemo;
class TPanel;
class TRFControl;
class TWTButton;
class TWTCheckBox;
class TWTSpeedButton;
struct TMessage;

inline const QString kBlackListButtonPrefix = QStringLiteral("deletefromblsb_");
inline const QString kBlackListButtonCaption = QStringLiteral("Удалить из \"черного списка\"");
inline const QString kComplaintNoTypeText = QStringLiteral("Необходимо выбрать правильный тип жалобы!");
inline const QString kComplaintBlackListQuestion = QStringLiteral("Добавить пользователя в \"черный список\"?");
inline const QString kComplaintSentText = QStringLiteral("Отправка жалобы прошла успешно!");
inline const QString kComplaintErrorPrefix = QStringLiteral("Ошибка отправки жалобы - ");

class TBlackListForm : public TForm
{
public:
    explicit TBlackListForm(TComponent *aOwner = nullptr);
    ~TBlackListForm() override;

    void GoOnTop();
    // Fills the view from the contact list's black list.
    void RebuildView();
    // One row per user (id, view name): the name and the unblock button.
    void ShowRows(const std::vector<std::pair<Integer, QString>> &aRows);
    TRFControl *View() const { return FRFControl; }
    // The unblock button of a user's row; nullptr when he has none.
    TWTSpeedButton *DeleteButton(Integer aUserId) const;

private:
    void OnKYTMessage(TComponent *aSender, TMessage &aMsg);
    void OnDeleteClick(TComponent *aSender);

    TRFControl *FRFControl = nullptr;
    std::unique_ptr<TKYTEvents> FKYTEvents;
    Integer FParaStyle = -1;
    std::vector<TWTSpeedButton *> FButtons;
};

// The window's contact list (the contacts window's), nullptr without it.
TContactList *BlackListContactList();
bool IsBlackListAllowed();
// The contacts window and its list exist and the black list has an entry.
bool HasBlackList();
bool IsUserInBlackList(Integer aUserId);
// nullptr when there is no black list; the open window; else a new one, not shown.
TBlackListForm *ShowBlackListForm();
TBlackListForm *FindBlackListForm();

class TComplaintForm : public TForm
{
public:
    explicit TComplaintForm(TComponent *aOwner = nullptr);
    ~TComplaintForm() override;

    void Init(Integer aUserId, const QString &aComplainUrl, const QString &aComplaints, const QString &aLastMsg);
    void GoOnTop();
    // The chosen type's value; empty when the box's text names none.
    QString ChosenType() const;
    // Posts the complaint; false with aError when it was not taken.
    bool SendComplaintToServer(QString &aError);
    Integer UserID() const { return FUserID; }
    const QList<TComplaintType> &Types() const { return FTypes; }

    TComboBox *ComplainCombo() const { return FComplainCombo; }
    TWTCheckBox *AddLastMsgCheckBox() const { return FAddLastMsgCheckBox; }
    TWTButton *BtnSend() const { return FBtnSend; }
    TWTButton *BtnCancel() const { return FBtnCancel; }
    TMemo *ComplaintTextMemo() const { return FComplaintTextMemo; }

protected:
    void Resize() override;

private:
    void OnEvent(TComponent *aSender);
    void SetComplaints(const QString &aComplaints);
    void PlaceControls();

    Integer FUserID = 0;
    QString FComplainUrl;
    QString FComplainTypes;
    QString FLastMessage;
    QList<TComplaintType> FTypes;
    TComboBox *FComplainCombo = nullptr;
    TWTCheckBox *FAddLastMsgCheckBox = nullptr;
    TLabel *FLabel = nullptr;
    TPanel *FBottom = nullptr;
    TPanel *FTop = nullptr;
    TWTButton *FBtnSend = nullptr;
    TWTButton *FBtnCancel = nullptr;
    TMemo *FComplaintTextMemo = nullptr;
};

// The "complaint_types" setting wrapped in its element, or empty (also on any error).
QString GetComplaintTypesXml();
// The "complain_url" setting with "__ID__" the current user's id; true when not empty.
bool GetComplainUrl(QString &aUrl);
// Reads the address again for the menus (ComplaintsAvailable, ComplainUrl).
void RefreshComplainUrl();
bool ComplaintsAvailable();
QString ComplainUrl();
// The user's newest incoming message as "<friendly date> : <text>"; empty without one or
// without the history database.
QString GetLastMsgFromUser(Integer aUserId);
// The open complaint window of the user, or a new one (centred, not shown).
TComplaintForm *ShowComplaintForm(Integer aUserId, const QString &aComplainUrl, const QString &aComplaints,
                                  const QString &aLastMsg);
TComplaintForm *FindComplaintForm(Integer aUserId);
// The question whether to put the user on the black list as well, in lines of 45 characters.
QString ComplaintBlackListQuestion();
