#pragma once
// The server list of the settings window's servers page: a list with a check mark ("actual"),
// the address and the port of each server, bound to the server section of the program-wide
// settings file ("KYT_Servers") as one option of the option store; and the small dialog in
// which one server is added or edited. Main thread only.
#include "ZUD/Shell/OptionContainer.h"
#include "ZUD/UIServices/BaseForm.h"
#include "platform/ui/CustomControl.h"

#include <QString>

#include <memory>
#include <vector>

class TEdit;
class TLabel;
class TWTButton;

// One stored server.
class TServerObj
{
public:
    TServerObj(const QString &aAdres, const QString &aPort, bool aActual) : FAdres(aAdres), FPort(aPort), FActual(aActual) {}
    QString FAdres;
    QString FPort;
    bool FActual;
};

// A list with a check box on every row and two columns (caption and one sub-item) under a
// header. A click on a row focuses and selects it; a click on its box toggles the check.
class TServerListView : public TCustomControl
{
public:
    struct TItem
    {
        QString Caption;
        QString SubItem;
        bool Checked = true;
        TServerObj *Data = nullptr;
    };

    explicit TServerListView(TComponent *aOwner = nullptr);

    std::vector<TItem> &Items() { return FItems; }
    int ItemFocused() const { return FFocused; }
    void SetItemFocused(int aIndex);
    bool Selected(int aIndex) const { return aIndex >= 0 && aIndex == FFocused && FSelected; }
    void SetSelected(bool aValue);
    // Deletes a row; the focus moves to the row that takes its place (none when it was the last).
    void DeleteItem(int aIndex);
    void ClearItems();
    // The row under a client point (-1 none), and where a row's check box is.
    int ItemAt(int aX, int aY) const;
    TRect CheckRect(int aIndex) const;
    TRect ItemRect(int aIndex) const;

    // The column headers and the first column's width at 96 dpi.
    QString Column0 = QStringLiteral("Адрес");
    QString Column1 = QStringLiteral("Порт");
    int Column0Width = 150;

protected:
    void Paint() override;
    void MouseDown(TMouseButton aButton, TShiftState aShift, Integer aX, Integer aY) override;
    void KeyDown(Word &aKey, TShiftState aShift) override;

private:
    int RowHeight() const;
    int HeaderHeight() const;
    std::vector<TItem> FItems;
    int FFocused = -1;
    bool FSelected = false;
};

class TServersOptions : public TOption
{
public:
    TServersOptions(TOptionContainer *aOwner, TControl *aButtonAdd, TControl *aButtonEdit, TControl *aButtonDel,
                    TServerListView *aListView, const QString &aSection);
    ~TServersOptions() override;

    bool StoreToIni(TIniFile *aIni, QString &aError) override;
    bool GetIsOptionChanged() override;
    void LoadFromIni(TIniFile *aIni) override;

    const std::vector<std::unique_ptr<TServerObj>> &ServerObjs() const { return FServerObjs; }
    void UpdateButtons();

private:
    void OnClickHandler(TComponent *aSender);
    void OnListDblClick(TComponent *aSender);

    TServerListView *FListView;
    std::vector<std::unique_ptr<TServerObj>> FServerObjs;
    TControl *FButtonAdd;
    TControl *FButtonEdit;
    TControl *FButtonDel;
};

class TFormAddServer : public TBaseForm
{
public:
    explicit TFormAddServer(TComponent *aOwner = nullptr);
    ~TFormAddServer() override;

    void SetValues(const QString &aAdres, const QString &aPort);
    // "Принять" may be pressed: an address with a full stop, a port that is not empty nor "0".
    static bool ServerValuesAcceptable(const QString &aAdres, const QString &aPort);

    TLabel *LAdress = nullptr;
    TEdit *EditAdress = nullptr;
    TLabel *LPort = nullptr;
    TEdit *EditPort = nullptr;
    TWTButton *BApply = nullptr;
    TWTButton *BCancel = nullptr;

private:
    void EditChanged(TComponent *aSender);
};

// Opens the dialog modally ("Добавить сервер"); true with the entered values on accept.
bool ShowAddServerDialog(TComponent *aOwner, QString &aAdres, QString &aPort);
// "Изменить сервер"; true (with the new values) only when accepted with a change.
bool ShowEditServerDialog(TComponent *aOwner, QString &aAdres, QString &aPort);
