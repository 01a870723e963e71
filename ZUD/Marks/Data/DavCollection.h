#pragma once
// One folder of the organisation's WebDAV share as the folder view shows it: a path object
// that splits an address into its domain and path items and rebuilds the addresses of
// parents, children and new files on the share's root; one listed entry; and the listing
// read from the multistatus answer of a PROPFIND.
//
// The answer is read by namespace (the elements of "DAV:", whatever prefix the server gives
// them, or none), so a server that declares "DAV:" as the default namespace lists as well as
// one that writes "D:". Hrefs are kept as sent (percent-encoded); captions are decoded.
#include "platform/WinTypes.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

enum TCollItemKind { cikDirectory, cikFile, cikImage };

using TArrayOfString = QStringList;

// Percent-decoding of an address part: "%" and two hexadecimal digits become that byte, a
// NUL is dropped, everything else is copied ("+" stays a "+": in a path it is a literal).
// When at least one escape was decoded the bytes are read as UTF-8; otherwise, or when they
// are not valid UTF-8, the text comes back unchanged.
QString DavPercentDecode(const QString &aText);
// One path item as a server reads it: percent-decoded once. False when servers could read it
// differently: an encoded "/" or "\" (some split at it after decoding), a NUL, bytes that are
// not UTF-8 (overlong forms of "." and "/" among them), or a name of dots and blanks other
// than "." and ".." (some servers read it as "..").
bool DavDecodeItemOnce(const QString &aItem, QString &aDecoded);
// Path items as a server reads them: each decoded once, then "." and ".." resolved as RFC 3986
// removes dot segments (".." at the top stays there). False when an item cannot be decoded
// (DavDecodeItemOnce). aFolder (when given): the last item was "." or "..", so the result
// names a folder.
bool DavResolveItems(const QStringList &aItems, QStringList &aResolved, bool *aFolder = nullptr);
// An address in the one form requests and comparisons use: the domain, then the path items
// resolved (DavResolveItems) and percent-encoded again (UTF-8; letters, digits and "-._~+"
// stay), joined by "/", with the final "/" kept. It holds no dot segment, so neither the
// HTTP library nor the server moves it elsewhere; addresses typed with blanks or Cyrillic
// letters and hrefs as a server encodes them become the same text. Empty when an item cannot
// be decoded or the domain names no server.
QString DavCanonicalUri(const QString &aUri);

// The longest address taken for a path of a share (servers refuse request lines far shorter):
// a longer one is no path at all (no domain, no items), lies below nothing and has no
// canonical form, so that a megabyte of path costs one look at its length.
constexpr qsizetype DAV_MAX_ADDRESS = 32768;

class TPathObject
{
public:
    TPathObject() = default;
    explicit TPathObject(const QString &aUri) { SetUri(aUri); }

    // Splits the address: a "\\server" part, an "http(s)://host" part or a drive ("C:") is
    // the domain; the rest is cut at every "/" or "\" into the non-empty path items. An
    // address longer than DAV_MAX_ADDRESS is kept as it is and split into nothing (TooLong).
    void SetUri(const QString &aValue);
    bool TooLong() const { return FTooLong; }
    const QString &Uri() const { return FUri; }
    const QString &Domain() const { return FDomain; }
    // "\" when the address holds a backslash anywhere, else "/".
    QChar Slash() const { return FSlash; }
    bool HasEndSlash() const { return FHasEndSlash; }
    const TArrayOfString &PathItems() const { return FPathItems; }

    Integer GetCount() const { return static_cast<Integer>(FPathItems.size()); }
    QString GetlastItem() const { return FPathItems.isEmpty() ? QString() : FPathItems.last(); }

    // The address of the folder that holds this one, on the root's domain and separator.
    QString getParentDir(const TPathObject &aRootPathObj) const;
    // This address on the root's domain and separator.
    QString getSelfUri(const TPathObject &aRootPathObj) const;
    // The address of a file named aNewFileCaption inside this folder.
    QString getNewFileUri(const TPathObject &aRootPathObj, const QString &aNewFileCaption) const;
    // A display form: the domain, the items joined by aSlash, aEndSlash after more than one
    // item when the address ends with a separator; percent-decoded.
    QString getSelfUriCaption(const QString &aRootDomain, const QString &aSlash, const QString &aEndSlash) const;
    // On the root's host: the same domain (ASCII letters ignoring case), or none.
    bool isOnHostOf(const TPathObject &aRootPathObj) const;
    // Lies strictly below the root: at or below it, with more items (resolved).
    bool hasParentDir(const TPathObject &aRootPathObj) const;
    // At or below the root, as the server will read both: the same domain (ASCII letters
    // ignoring case; an address without one is on the root's), and the root's items first
    // (exact comparison), both decoded and their dot segments resolved. False when either
    // cannot be decoded.
    bool isAtOrBelow(const TPathObject &aRootPathObj) const;

private:
    QString FUri;
    QString FDomain;
    QChar FSlash = QLatin1Char('/');
    bool FHasEndSlash = false;
    bool FTooLong = false;
    TArrayOfString FPathItems;
};

class TDavCollection;

// The most entries a listing keeps: the folder itself and the first entries after it in the
// server's order. A folder of more shows these with a line that says how many more there are
// (TDavCollection::MoreCount); a listing never holds an object per entry of a folder of a
// million.
constexpr Integer DAV_MAX_LISTED = 1000;

class TDavCollItem
{
public:
    explicit TDavCollItem(TDavCollection *aOwner) : FOwner(aOwner) {}

    TDavCollection *Owner() const { return FOwner; }
    // The last path item of the href, percent-decoded.
    QString getCaption() const;
    const QString &Caption() const { return FCaption; }
    const TPathObject &HrefObj() const { return FHrefObj; }
    // The href rebuilt on the owner's root.
    QString getFullUri() const;
    // Content type "httpd/unix-directory", or an href that ends with "/".
    bool getIsFolder() const;
    TCollItemKind ItemKind() const { return FItemKind; }
    // Takes the href (kept encoded), the content type and length of one response.
    void Load(const QString &aHref, const QString &aContentType, const QString &aContentLength);
    // The same with the href already split.
    void Load(TPathObject &&aHref, const QString &aContentType, const QString &aContentLength);

    QString DateMod;
    QString ContentLength;
    QString ContentType;
    QString Status;

private:
    TDavCollection *FOwner;
    QString FCaption;
    TPathObject FHrefObj;
    TCollItemKind FItemKind = cikFile;
};

class TDavCollection
{
public:
    explicit TDavCollection(const QString &aRootFolder);
    ~TDavCollection();
    TDavCollection(const TDavCollection &) = delete;
    TDavCollection &operator=(const TDavCollection &) = delete;

    Integer GetCount() const { return static_cast<Integer>(FItems.size()); }
    TDavCollItem *GetItemByIndex(Integer aIndex) const;
    // The first entry whose caption equals aCaption exactly; -1 when none.
    Integer indexOfCaption(const QString &aCaption) const;
    // Replaces the entries with the responses of a multistatus answer, in answer order;
    // false (and no entries) when the body is not a well-formed multistatus document. Only
    // responses at or below both the requested folder and the root are listed, the first
    // DAV_MAX_LISTED of them; the rest are counted.
    bool LoadFromResponce(const QString &aRequestedUri, const QByteArray &aXMLContent);
    // The same read in pieces as the answer arrives, so that it is never held whole:
    // BeginLoad, LoadPiece for each piece in order, then EndLoad for the result.
    void BeginLoad(const QString &aRequestedUri);
    void LoadPiece(const char *aData, qsizetype aSize);
    bool EndLoad();
    // Three or more entries: the first (the folder itself) stays first, the rest are
    // sorted folders first, then by caption ignoring the case of ASCII letters. Fewer stay
    // in answer order.
    void SortByName();

    const QString &RootFolder() const { return FRootFolder; }
    const TPathObject &RootPathObj() const { return FRootPathObj; }
    const QString &CurrentFolder() const { return FCurrentFolder; }
    const TPathObject &CurrentPathObj() const { return FCurrentPathObj; }
    const QString &Domain() const { return FDomain; }
    // How many responses of the last answer were not listed: outside the folder asked for or
    // the share's root, on another host, or in a form servers read differently.
    Integer DroppedCount() const { return FDropped; }
    // How many entries of the last answer came after the first DAV_MAX_LISTED and were not kept.
    Integer MoreCount() const { return FMore; }
    // Why the last answer could not be read (empty after success).
    const QString &ReadError() const { return FReadError; }

private:
    struct TLoad;
    void ReadPiece(const QByteArray &aPiece);
    void TakeResponse();
    bool HrefInPlace(const QString &aHref);

    TPathObject FRootPathObj;
    QString FRootFolder;
    QString FCurrentFolder;
    TPathObject FCurrentPathObj;
    QString FDomain;
    QString FReadError;
    Integer FDropped = 0;
    Integer FMore = 0;
    std::vector<std::unique_ptr<TDavCollItem>> FItems;
    // The read in progress (between BeginLoad and EndLoad).
    std::unique_ptr<TLoad> FLoad;
};
