#pragma once
// What the followed lines, boards and applications (SDK/Presentity.h) read of the catalogue:
// the presence object the contact list keeps (5:5, ini form, one tag per followed element),
// the catalogue client of the users catalogue and its elements. The contact list installs it
// for as long as it lives (its presence object lives as long) and has the lines rebuilt
// whenever that object is loaded or changes. Main thread, but for the follow request's reads
// of an element's ids, which do not change.
#include "SDK/Presentity.h"
#include "platform/HookRegistration.h"

class TBaseCatalogClient;

// The community catalogue, whose applications the followed lines may name.
inline constexpr Integer kPresentityCommunityCatalog = 4;

class TCatalogPresentity final : public TPresentityCatalog
{
public:
    TCatalogPresentity();
    ~TCatalogPresentity() override;
    TCatalogPresentity(const TCatalogPresentity &) = delete;
    TCatalogPresentity &operator=(const TCatalogPresentity &) = delete;

    bool HasPresenceObject() override;
    QList<QPair<QString, QString>> PresenceTags() override;
    TBaseElement *ExtractElementFromStr(const QString &aRef) override;
    bool IsUnknown(TBaseElement *aElement) override;
    void SetUnknownName(TBaseElement *aElement, const QString &aName) override;
    bool CatalogExists(Integer aCatID) override;
    TPresentityElements CatalogElements(Integer aCatID) override;
    bool IsAppElement(TBaseElement *aElement) override;
    bool IsForumElement(TBaseElement *aElement, bool &aPermitted) override;
    QString CommunityInformation(TBaseElement *aElement) override;
    Integer CatalogID(TBaseElement *aElement) override;
    Integer ElementID(TBaseElement *aElement) override;
    QString ElementCode(TBaseElement *aElement) override;
    TBaseElement *EnsureElementFromRow(Integer aElID, Integer aCatID, const QString &aName, const QString &aContent) override;
    TPresentityElements ElementsOfContentTag(const QString &aContent, const QString &aTag) override;

private:
    static TBaseCatalogClient *Client();
    // Taken down when this object ends (the slot is cleared only while it still names us).
    THookRegistration FInstalled;
};

// A change of the presence object (RM_ONLINEOBJ_LOADED or RM_ONLINEOBJ_CHANGED with aObjID):
// the followed lines are rebuilt (ReloadPresentity). Other objects: false.
bool ReloadPresentityOnObjectChange(Cardinal aObjID);
// The followed lines and applications rebuilt from the presence object as it is, and
// RM_PRESENTITY_CHANGED posted when they changed (the message makes the views reload and the
// web services' answers be asked again): also when the community catalogue changed or a
// batch of the catalogue was stored, since an application named by the object may have been
// a placeholder when the object came.
void ReloadPresentity();
// The same when a changed element of the community catalogue is among the followed lines
// (nothing otherwise: a catalogue's receipt changes many elements).
void ReloadPresentityForChanged(const QList<TBaseElement *> *aChanged);
