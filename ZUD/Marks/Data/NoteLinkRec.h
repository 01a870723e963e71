#pragma once
// What kind of target a link note points at (a file, a folder or a web address), its text
// form, which travels between the user's machines with the note colours, and how the kind
// of a target is worked out.
#include <QString>

struct TNoteIconRec
{
    // A file's extension with its dot, "folder" for a folder, ".html" for a web address;
    // empty when not set.
    QString Text;
    bool IsFile = false;
    bool IsFolder = false;
    bool IsUrl = false;

    bool operator==(const TNoteIconRec &) const = default;
};

// "file|.pdf|", "folder|folder|", "url|.html|"; "unknown|...|" without a kind.
QString LinkRecToText(const TNoteIconRec &aRec);
// The reverse: the kind word up to the first "|" ("file", "folder", "url"; anything else
// sets no kind), then Text up to the next "|". An empty text gives an empty record.
TNoteIconRec LinkRecFromText(const QString &aText);

// A known folder or file, or else the path as it is found on disk: an existing folder, an
// existing file, anything else a web address.
TNoteIconRec ClassifyLinkTarget(const QString &aPath, bool aIsFolder, bool aIsFile);

// The record of a link's path on this machine: the path is first rewritten for the route to
// the public folders and its share connected (the marks data set's PrepareNoteLinkPath,
// when the program filled it), then tested as a file and only then as a folder.
TNoteIconRec GetNoteLinkRecForPath(const QString &aPath);
