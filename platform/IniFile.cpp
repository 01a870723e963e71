/*
 * Keeps an ini file as a list of sections holding raw lines, with the parsed key and value beside
 * each raw line, so that a save can write untouched lines back as they were. TMemIniFile does the
 * parsing, searching and editing in memory: SetText builds the list and Text turns it back into a
 * file. TIniFile wraps one such document in a lock and compares a stamp of the file before each
 * access, reading it again when the stamp differs. Its changes run as read, modify, save under a
 * process-wide lock, which is taken before the object's own lock.
 */
#include "platform/IniFile.h"

#include "platform/CodePage1251.h"

#include "platform/SysUtils.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>

#include <mutex>

#include <sys/stat.h>

// One line other than a header. Comments, blank lines and text without a key are kept too, with
// IsValue false, so that only Raw counts for them. Whoever changes Value must rebuild Raw, because
// Raw is what gets saved.
struct TMemIniFile::TLine
{
    QString Raw;   // the line as it stands in the file, without its line end
    QString Key;   // trimmed key of a "key=value" line
    QString Value; // trimmed value of a "key=value" line
    bool IsValue = false;
};

// A header and the lines up to the next one. HasHeader is false only for the section that collects
// lines before the first header; searches by name skip it.
struct TMemIniFile::TSection
{
    QString Name;
    QString Header; // the header line as it stands in the file
    bool HasHeader = false;
    std::vector<TLine> Lines;

    // The first match wins when a key is repeated. The caller trims aIdent, as the stored keys are
    // trimmed.
    const TLine *FindKey(const QString &aIdent) const
    {
        for (const TLine &l : Lines)
            if (l.IsValue && l.Key.compare(aIdent, Qt::CaseInsensitive) == 0)
                return &l;
        return nullptr;
    }
};

namespace {

bool HasLineBreak(const QString &aText)
{
    return aText.contains(QLatin1Char('\n')) || aText.contains(QLatin1Char('\r'));
}

// Half of a surrogate pair has no UTF-8 form: the file would hold "?" in its place, and the
// name written could never be found again.
bool HasLoneSurrogate(const QString &aText)
{
    for (qsizetype i = 0; i < aText.size(); ++i) {
        const QChar c = aText[i];
        // A proper pair is stepped over as one, so a low half met by the next test has no high
        // half before it.
        if (c.isHighSurrogate() && i + 1 < aText.size() && aText[i + 1].isLowSurrogate())
            ++i;
        else if (c.isSurrogate())
            return true;
    }
    return false;
}

// A name that would not read back as written is refused rather than written: a line break
// or a bracket would let a value add or hide other sections and keys.
void CheckSectionName(const QString &aSection)
{
    // An empty name passes: it is written as "[]", which SetText reads back as a section with an
    // empty name.
    if (HasLineBreak(aSection) || aSection.contains(QLatin1Char(']')) || HasLoneSurrogate(aSection))
        throw EConvertError(QStringLiteral("Invalid ini section name \"%1\"").arg(aSection));
}

// Each refused form would be parsed as something else: "[" can start a header, ";" starts a
// comment, and SetText splits at the first "=", so key "a=b" with value "c" would come back as key
// "a" with value "b=c". Expects a trimmed name.
void CheckKeyName(const QString &aIdent)
{
    if (aIdent.isEmpty() || HasLineBreak(aIdent) || aIdent.contains(QLatin1Char('=')) || aIdent.startsWith(QLatin1Char('['))
        || aIdent.startsWith(QLatin1Char(';')) || HasLoneSurrogate(aIdent))
        throw EConvertError(QStringLiteral("Invalid ini key name \"%1\"").arg(aIdent));
}

// An "=" is allowed here, since only the first one on a line separates key from value.
void CheckValue(const QString &aIdent, const QString &aValue)
{
    if (HasLineBreak(aValue))
        throw EConvertError(QStringLiteral("A line break in the ini value of \"%1\"").arg(aIdent));
}

// Files are UTF-8; a file that is not (one written on Windows in its
// single-byte code page) is read as Windows-1251, so that saving it again as UTF-8 keeps
// its texts instead of replacing them.
QString DecodeText(const QByteArray &aBytes)
{
    // Stateless makes a sequence cut off at the end of the data count as an error too, instead of
    // being held back for more input. A single bad sequence sends the whole file to the other
    // decoding.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(aBytes);
    if (!utf8.hasError())
        return text;
    return CP1251ToWide(aBytes);
}

// Returns false with aBytes empty for a missing file, and raises when the file is there but cannot
// be read, so that an unreadable file is not mistaken for an empty one and later saved over.
bool ReadFileBytes(const QString &aFileName, QByteArray &aBytes)
{
    aBytes.clear();
    if (aFileName.isEmpty() || !QFile::exists(aFileName))
        return false;
    QFile f(aFileName);
    if (!f.open(QIODevice::ReadOnly))
        throw EInOutError(QStringLiteral("Cannot read the file \"%1\": %2").arg(aFileName, f.errorString()));
    aBytes = f.readAll();
    if (f.error() != QFileDevice::NoError)
        throw EInOutError(QStringLiteral("Cannot read the file \"%1\": %2").arg(aFileName, f.errorString()));
    return true;
}

} // namespace

TMemIniFile::TMemIniFile(const QString &aFileName) : FFileName(aFileName)
{
    Reload();
}

// Defined here because destroying the sections needs the full TSection, which the header only
// declares.
TMemIniFile::~TMemIniFile() = default;

// Reading comes first, so when it raises, the document in memory is still the old one.
void TMemIniFile::Reload()
{
    QByteArray bytes;
    ReadFileBytes(FFileName, bytes);
    // The mark is taken off before decoding; left in, it could become part of the first line and
    // hide a header there.
    const bool bom = bytes.startsWith("\xEF\xBB\xBF");
    if (bom)
        bytes.remove(0, 3);
    SetText(DecodeText(bytes));
    // Must follow SetText, which clears the flag.
    FHasBOM = bom;
}

// Parses into a local list that replaces the old one at the end. No line is rejected: what is
// neither a header nor a key line is kept as plain text.
void TMemIniFile::SetText(const QString &aText)
{
    std::vector<std::unique_ptr<TSection>> sections;
    sections.push_back(std::make_unique<TSection>());
    // One CRLF anywhere makes the whole file be written with CRLF, so mixed line ends become
    // uniform on the next save.
    FCRLF = aText.contains(QLatin1String("\r\n"));
    QStringList lines = aText.split(QLatin1Char('\n'));
    // A final line end leaves an empty last piece, which is not a line: "a=1\n" splits into "a=1"
    // and "". Kept, it would add a blank line at each save. Empty text ends up with no lines at
    // all.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (QString raw : lines) {
        // Stray carriage returns at a line end go with the line end, so that the text we
        // write reads back the same.
        while (raw.endsWith(QLatin1Char('\r')))
            raw.chop(1);
        const QString t = raw.trimmed();
        if (t.startsWith(QLatin1Char('['))) {
            const int close = t.indexOf(QLatin1Char(']'));
            // Text after the bracket stays in Header but not in Name: "[ Main ] x" has its bracket
            // at 7 and gives "Main". A line with no closing bracket falls through and is treated
            // as an ordinary line.
            if (close > 0) {
                auto s = std::make_unique<TSection>();
                s->Name = t.mid(1, close - 1).trimmed();
                s->Header = raw;
                s->HasHeader = true;
                sections.push_back(std::move(s));
                continue;
            }
        }
        TLine line;
        line.Raw = raw;
        if (!t.startsWith(QLatin1Char(';'))) {
            const int eq = raw.indexOf(QLatin1Char('='));
            // At 0 there is no key before the sign. For "Name = a=b" the sign is at 5, giving key
            // "Name" and value "a=b"; for " =x" the key trims to nothing, so the line stays plain
            // text.
            if (eq > 0) {
                line.Key = raw.left(eq).trimmed();
                line.Value = raw.mid(eq + 1).trimmed();
                line.IsValue = !line.Key.isEmpty();
            }
        }
        // Belongs to the header seen last, or to the headerless first section when there was none
        // yet.
        sections.back()->Lines.push_back(std::move(line));
    }
    FSections = std::move(sections);
    // Text handed in directly is saved without a mark, unless Reload sets the flag afterwards.
    FHasBOM = false;
}

// Each line gets a line end, so a file whose last line had none gains one when saved.
QString TMemIniFile::Text() const
{
    const QString eol = FCRLF ? QStringLiteral("\r\n") : QStringLiteral("\n");
    QString out;
    for (const auto &s : FSections) {
        if (s->HasHeader)
            out += s->Header + eol;
        for (const TLine &l : s->Lines)
            out += l.Raw + eol;
    }
    return out;
}

void TMemIniFile::UpdateFile()
{
    if (FFileName.isEmpty())
        throw EInOutError(QStringLiteral("The ini file has no name"));
    QByteArray bytes = Text().toUtf8();
    if (FHasBOM)
        bytes.prepend("\xEF\xBB\xBF");
    QSaveFile f(FFileName);
    // QSaveFile writes to a temporary file, and only commit puts it in place of the real one. A
    // failed open, a short write or a failed commit therefore leaves the old content standing.
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit())
        throw EInOutError(QStringLiteral("Cannot write the file \"%1\": %2").arg(FFileName, f.errorString()));
}

// When a section name is repeated, only the first one is found, so the keys of later ones are out
// of reach for reads and writes by name.
const TMemIniFile::TSection *TMemIniFile::FindSection(const QString &aSection) const
{
    const QString name = aSection.trimmed();
    // The HasHeader test keeps an empty name from matching the lines before the first header.
    for (const auto &s : FSections)
        if (s->HasHeader && s->Name.compare(name, Qt::CaseInsensitive) == 0)
            return s.get();
    return nullptr;
}

TMemIniFile::TSection *TMemIniFile::FindSection(const QString &aSection)
{
    // Casting const away is sound here, because this overload is called on an object that is not
    // const.
    return const_cast<TSection *>(static_cast<const TMemIniFile *>(this)->FindSection(aSection));
}

QString TMemIniFile::ReadString(const QString &aSection, const QString &aIdent, const QString &aDefault) const
{
    const TSection *s = FindSection(aSection);
    if (!s)
        return aDefault;
    const TLine *l = s->FindKey(aIdent.trimmed());
    return l ? l->Value : aDefault;
}

// All checks come before the first change, so a refused write leaves the document as it was. A
// missing section is added at the end of the file.
void TMemIniFile::WriteString(const QString &aSection, const QString &aIdent, const QString &aValue)
{
    const QString section = aSection.trimmed();
    const QString ident = aIdent.trimmed();
    CheckSectionName(section);
    CheckKeyName(ident);
    CheckValue(ident, aValue);
    TSection *s = FindSection(section);
    if (!s) {
        auto created = std::make_unique<TSection>();
        created->Name = section;
        created->Header = QLatin1Char('[') + section + QLatin1Char(']');
        created->HasHeader = true;
        FSections.push_back(std::move(created));
        s = FSections.back().get();
    }
    for (TLine &l : s->Lines) {
        if (l.IsValue && l.Key.compare(ident, Qt::CaseInsensitive) == 0) {
            // Value is trimmed as SetText would do it, so a read gives the same result before and
            // after a reload; Raw keeps the outer blanks for the file.
            l.Value = aValue.trimmed();
            // The key keeps the case it has in the file, but the spacing around "=" is not kept on
            // a changed line: "Name = 1" set to 2 becomes "Name=2".
            l.Raw = l.Key + QLatin1Char('=') + aValue;
            return;
        }
    }
    // A new key goes after the last key of the section, before blank lines or comments
    // that separate it from the next one.
    size_t pos = 0;
    // With the lines "a=1", "" and "; note", pos ends at 1 and the new key lands right below
    // "a=1". In a section without keys pos stays 0, directly under the header.
    for (size_t i = 0; i < s->Lines.size(); ++i)
        if (s->Lines[i].IsValue)
            pos = i + 1;
    TLine line;
    line.Key = ident;
    line.Value = aValue.trimmed();
    line.Raw = ident + QLatin1Char('=') + aValue;
    line.IsValue = true;
    s->Lines.insert(s->Lines.begin() + static_cast<std::ptrdiff_t>(pos), std::move(line));
}

// A repeated key is listed once, at its first place, which is also the one ReadString takes its
// value from.
QStringList TMemIniFile::ReadSection(const QString &aSection) const
{
    QStringList r;
    if (const TSection *s = FindSection(aSection))
        for (const TLine &l : s->Lines)
            if (l.IsValue && !r.contains(l.Key, Qt::CaseInsensitive))
                r << l.Key;
    return r;
}

QStringList TMemIniFile::ReadSections() const
{
    QStringList r;
    for (const auto &s : FSections)
        if (s->HasHeader && !r.contains(s->Name, Qt::CaseInsensitive))
            r << s->Name;
    return r;
}

// Lines are put together from the trimmed key and value, not from Raw, so "a = 1" is returned as
// "a=1". The separate key list is there to spot repeats, since the result holds whole lines.
QStringList TMemIniFile::ReadSectionValues(const QString &aSection) const
{
    QStringList r;
    QStringList keys;
    if (const TSection *s = FindSection(aSection))
        for (const TLine &l : s->Lines)
            if (l.IsValue && !keys.contains(l.Key, Qt::CaseInsensitive)) {
                keys << l.Key;
                r << l.Key + QLatin1Char('=') + l.Value;
            }
    return r;
}

bool TMemIniFile::SectionExists(const QString &aSection) const
{
    return FindSection(aSection) != nullptr;
}

// A key with an empty value exists; ReadString cannot tell that case from a missing key when the
// default is empty.
bool TMemIniFile::ValueExists(const QString &aSection, const QString &aIdent) const
{
    const TSection *s = FindSection(aSection);
    return s && s->FindKey(aIdent.trimmed());
}

// Removes each section of that name, not just the first; otherwise a later duplicate would come
// into view in its place. Comments inside the sections go with them.
void TMemIniFile::EraseSection(const QString &aSection)
{
    const QString name = aSection.trimmed();
    std::erase_if(FSections, [&](const std::unique_ptr<TSection> &s) {
        return s->HasHeader && s->Name.compare(name, Qt::CaseInsensitive) == 0;
    });
}

// Works in the first section of that name and removes repeats of the key too, so that no older
// duplicate shows through afterwards.
void TMemIniFile::DeleteKey(const QString &aSection, const QString &aIdent)
{
    TSection *s = FindSection(aSection);
    if (!s)
        return;
    const QString ident = aIdent.trimmed();
    std::erase_if(s->Lines, [&](const TLine &l) { return l.IsValue && l.Key.compare(ident, Qt::CaseInsensitive) == 0; });
}

// ---------------------------------------------------------------- TIniFile

namespace {

// Writes of every ini object of the process take turns, so that a read-modify-write of
// one object cannot undo the write of another on the same file.
std::mutex gIniWriteLock;

// Tells whether the file may have changed. Replacing the file gives it a new inode, while editing
// it in place shows in the size or the time. A missing file has the default stamp, so it is not
// read again until it appears.
struct TFileStamp
{
    bool Exists = false;
    dev_t Dev = 0;
    ino_t Ino = 0;
    off_t Size = 0;
    Int64 MTimeNs = 0;

    bool operator==(const TFileStamp &) const = default;
};

TFileStamp StampOf(const QString &aFileName)
{
    TFileStamp r;
    struct stat st;
    // A stat that fails for whatever reason gives the same stamp as a missing file.
    if (aFileName.isEmpty() || ::stat(QFile::encodeName(aFileName).constData(), &st) != 0)
        return r;
    r.Exists = true;
    r.Dev = st.st_dev;
    r.Ino = st.st_ino;
    r.Size = st.st_size;
    // Widened before multiplying, so the product is computed in 64 bits: 5 s and 20 ns give
    // 5000000020.
    r.MTimeNs = static_cast<Int64>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return r;
}

} // namespace

// The cached document, its stamp and the lock that guards both. The functions passed to Read and
// Change run with Lock held, so they must work on the document given to them; calling back into
// the same TIniFile would lock the mutex a second time.
struct TIniFile::TState
{
    std::mutex Lock;
    // Null before the first access and after a failed change; Fresh then builds it anew.
    std::unique_ptr<TMemIniFile> Doc; // the file as last read or written
    TFileStamp Stamp;

    // Brings the document up to date with the file. Call with Lock held.
    TMemIniFile &Fresh(const QString &aFileName)
    {
        // Taken before reading: if the file changes in between, the stamp is older than the
        // content and the next access reads again, rather than missing the change.
        const TFileStamp now = StampOf(aFileName);
        if (!Doc) {
            Doc = std::make_unique<TMemIniFile>(aFileName);
            Stamp = now;
        } else if (!(now == Stamp)) {
            Doc->Reload();
            // Set only once Reload has succeeded; if it raises, the old stamp stays and the next
            // access tries again.
            Stamp = now;
        }
        return *Doc;
    }

    // Applies a change and saves it when the change reports that it changed something; the
    // document goes back to the file's content when the save fails.
    template <class F>
    void Change(const QString &aFileName, F aChange)
    {
        if (aFileName.isEmpty())
            throw EInOutError(QStringLiteral("The ini file has no name"));
        // Held from the check of the file through the save, so another object's write cannot slip
        // between them. Read takes just the second lock, so it does not wait for writes made
        // through other objects.
        std::lock_guard<std::mutex> w(gIniWriteLock);
        std::lock_guard<std::mutex> g(Lock);
        TMemIniFile &doc = Fresh(aFileName);
        try {
            if (!aChange(doc))
                return;
            doc.UpdateFile();
        } catch (...) {
            // The document may already hold the edit that did not reach the file. Dropping it
            // makes the next access start from the file.
            Doc.reset();
            throw;
        }
        // The save itself changed the stamp; without this line the next access would read back
        // what was just written.
        Stamp = StampOf(aFileName);
    }

    // The plain auto return type gives a copy, made while Lock is still held, so no caller keeps a
    // reference into the document.
    template <class F>
    auto Read(const QString &aFileName, F aRead)
    {
        std::lock_guard<std::mutex> g(Lock);
        return aRead(Fresh(aFileName));
    }
};

// The file is not touched here; it is read on first use, so errors in reading it show up there and
// not in the constructor.
TIniFile::TIniFile(const QString &aFileName) : FFileName(aFileName), FState(std::make_unique<TState>()) {}

TIniFile::~TIniFile() = default;

QString TIniFile::ReadString(const QString &aSection, const QString &aIdent, const QString &aDefault)
{
    return FState->Read(FFileName, [&](TMemIniFile &d) { return d.ReadString(aSection, aIdent, aDefault); });
}

// Existence is checked apart from the value: a missing key reads as empty, so without that check
// writing an empty value to a new key would look like no change and the key would not be created.
void TIniFile::WriteString(const QString &aSection, const QString &aIdent, const QString &aValue)
{
    FState->Change(FFileName, [&](TMemIniFile &d) {
        // Storing the value a key already has leaves the file alone.
        if (d.ValueExists(aSection, aIdent) && d.ReadString(aSection, aIdent, QString()) == aValue)
            return false;
        d.WriteString(aSection, aIdent, aValue);
        return true;
    });
}

// The missing key is read as empty text, which is no number and so leads to the default. v is used
// only when the conversion reports success.
Integer TIniFile::ReadInteger(const QString &aSection, const QString &aIdent, Integer aDefault)
{
    Integer v;
    return TryStrToInt(ReadString(aSection, aIdent, QString()), v) ? v : aDefault;
}

// Goes through the virtual WriteString, so an override sees it and an unchanged number does not
// cause a save.
void TIniFile::WriteInteger(const QString &aSection, const QString &aIdent, Integer aValue)
{
    WriteString(aSection, aIdent, QString::number(aValue));
}

// The default travels as 1 or 0 through ReadInteger, so a stored "2" reads as true and text that
// is no number gives aDefault.
bool TIniFile::ReadBool(const QString &aSection, const QString &aIdent, bool aDefault)
{
    return ReadInteger(aSection, aIdent, aDefault ? 1 : 0) != 0;
}

void TIniFile::WriteBool(const QString &aSection, const QString &aIdent, bool aValue)
{
    WriteString(aSection, aIdent, aValue ? QStringLiteral("1") : QStringLiteral("0"));
}

QStringList TIniFile::ReadSection(const QString &aSection)
{
    return FState->Read(FFileName, [&](TMemIniFile &d) { return d.ReadSection(aSection); });
}

QStringList TIniFile::ReadSections()
{
    return FState->Read(FFileName, [&](TMemIniFile &d) { return d.ReadSections(); });
}

QStringList TIniFile::ReadSectionValues(const QString &aSection)
{
    return FState->Read(FFileName, [&](TMemIniFile &d) { return d.ReadSectionValues(aSection); });
}

bool TIniFile::SectionExists(const QString &aSection)
{
    return FState->Read(FFileName, [&](TMemIniFile &d) { return d.SectionExists(aSection); });
}

bool TIniFile::ValueExists(const QString &aSection, const QString &aIdent)
{
    return FState->Read(FFileName, [&](TMemIniFile &d) { return d.ValueExists(aSection, aIdent); });
}

// Nothing is saved when the section is not there, so erasing from a missing file does not create
// it.
void TIniFile::EraseSection(const QString &aSection)
{
    FState->Change(FFileName, [&](TMemIniFile &d) {
        if (!d.SectionExists(aSection))
            return false;
        d.EraseSection(aSection);
        return true;
    });
}

// The check looks in the first section of that name, the same one the deletion works on; when the
// key is not found there, the file keeps its content and its time.
void TIniFile::DeleteKey(const QString &aSection, const QString &aIdent)
{
    FState->Change(FFileName, [&](TMemIniFile &d) {
        if (!d.ValueExists(aSection, aIdent))
            return false;
        d.DeleteKey(aSection, aIdent);
        return true;
    });
}
