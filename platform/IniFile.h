#pragma once
// Plain ini files in the common private-profile form:
// "[section]" headers, "key=value" lines, sections and keys found without regard to case.
// The file stays text that people can read and edit: lines we do not change (comments,
// blank lines, the spacing around "=") are written back as they were, keys keep the order
// and case in which they were first written. Files are UTF-8 (a byte-order mark and CRLF
// line ends are accepted and kept; a file that is not UTF-8 is read as Windows-1251 and
// saved as UTF-8); every save replaces the file atomically, so a crash never leaves a
// truncated file behind.
#include "platform/WinTypes.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

// The parsed content of one ini file, held in memory. Changes reach the file only through
// UpdateFile. Not safe for use from several threads at once.
class TMemIniFile
{
public:
    // Reads the file; a missing file (or an empty name) gives an empty document. Raises
    // EInOutError when the file exists but cannot be read.
    explicit TMemIniFile(const QString &aFileName);
    ~TMemIniFile();

    const QString &FileName() const { return FFileName; }

    // A missing section or key reads as the default; values are trimmed.
    QString ReadString(const QString &aSection, const QString &aIdent, const QString &aDefault) const;
    // Raises EConvertError when the section, key or value cannot be written as one ini
    // line (line breaks, "=" in a key, "]" in a section name, an empty key).
    void WriteString(const QString &aSection, const QString &aIdent, const QString &aValue);
    // The keys of a section in file order.
    QStringList ReadSection(const QString &aSection) const;
    // The section names in file order.
    QStringList ReadSections() const;
    // "key=value" lines of a section in file order.
    QStringList ReadSectionValues(const QString &aSection) const;
    bool SectionExists(const QString &aSection) const;
    bool ValueExists(const QString &aSection, const QString &aIdent) const;
    void EraseSection(const QString &aSection);
    void DeleteKey(const QString &aSection, const QString &aIdent);

    // Writes the document to its file atomically; raises EInOutError when it cannot.
    void UpdateFile();
    // Reads the file again, dropping unsaved changes.
    void Reload();

    // The text the file would get.
    QString Text() const;
    void SetText(const QString &aText);

private:
    struct TLine;
    struct TSection;
    TSection *FindSection(const QString &aSection);
    const TSection *FindSection(const QString &aSection) const;

    QString FFileName;
    std::vector<std::unique_ptr<TSection>> FSections; // the first one holds the lines before any header
    bool FHasBOM = false;
    bool FCRLF = false;
};

// An ini file read and written directly: every read sees the file as it is now (it is read
// again when it changed on disk) and every write reaches the file at once. Writes of all
// TIniFile objects of the process are serialised, so two objects on one file never undo
// each other's changes. A missing file reads as empty; a file that cannot be read or
// written raises EInOutError; an empty file name reads as empty and cannot be written.
// Safe to use from several threads.
class TIniFile
{
public:
    explicit TIniFile(const QString &aFileName);
    virtual ~TIniFile();

    const QString &FileName() const { return FFileName; }

    // Every typed read and write below goes through these two.
    virtual QString ReadString(const QString &aSection, const QString &aIdent, const QString &aDefault);
    virtual void WriteString(const QString &aSection, const QString &aIdent, const QString &aValue);

    // A decimal integer; other text or a missing key gives the default.
    Integer ReadInteger(const QString &aSection, const QString &aIdent, Integer aDefault);
    void WriteInteger(const QString &aSection, const QString &aIdent, Integer aValue);
    // Any integer: not 0 is true; other text or a missing key gives the default.
    bool ReadBool(const QString &aSection, const QString &aIdent, bool aDefault);
    // Written as "1" or "0".
    void WriteBool(const QString &aSection, const QString &aIdent, bool aValue);

    virtual QStringList ReadSection(const QString &aSection);
    virtual QStringList ReadSections();
    virtual QStringList ReadSectionValues(const QString &aSection);
    virtual bool SectionExists(const QString &aSection);
    virtual bool ValueExists(const QString &aSection, const QString &aIdent);
    virtual void EraseSection(const QString &aSection);
    virtual void DeleteKey(const QString &aSection, const QString &aIdent);

private:
    struct TState;
    QString FFileName;
    std::unique_ptr<TState> FState;
};
