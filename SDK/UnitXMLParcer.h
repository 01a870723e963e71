#pragma once
// The small XML subset of the program's stored documents (tag lists of online objects,
// comment records, exported settings, phone-book entries): a forward reader that steps
// from tag to tag and reads attributes and raw element texts, and a line-oriented writer
// with three-space indentation and a windows-1251 header. Neither is a conforming XML
// parser: there is no entity coding, no nesting awareness and no validation; both only
// have to read what the program itself writes.
//
// On disk the documents are windows-1251 text. Characters that code page lacks are written
// as numeric character references ("&#8364;") and read back as the characters, so nothing
// is lost; inside the program the texts are plain.
#include "platform/Colors.h"
#include "platform/WinTypes.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

// The kind of the current tag.
enum TTagKindSet {
    tksUnknown,     // no tag, or a declaration ("<?xml ...?>")
    tksOpen,        // <a ...>
    tksIndependent, // the name ends with "/": <br/>
    tksClose        // the name begins with "/": </a>
};

class TXmlParce
{
public:
    // A reader over the text; the first tag is current at once.
    explicit TXmlParce(const QString &aContent);
    // A reader over a stored file (see XmlFileBytesToText); a file that cannot be read gives
    // an empty document.
    static std::unique_ptr<TXmlParce> CreateByFileName(const QString &aFileName);

    // Makes the next tag current; Eof when there is none.
    void Next();

    // The value of the attribute aName of the current tag: name="value" (a doubled double
    // quote inside stands for one) or name='value' (likewise with apostrophes). Names match
    // case-sensitively; values come back raw. Empty when there is no such attribute.
    QString GetTagValue(const QString &aName);
    QString GetTagValueDef(const QString &aName, const QString &aDefValue);
    // Typed readers: the default when the attribute is empty or does not convert.
    Integer GetIntTagValue(const QString &aName, Integer aDefValue);
    // Reads the signed 32-bit range and widens it, so that a value written from a signed
    // number (-1) reads back as the same bits (4294967295).
    Cardinal GetCrdTagValue(const QString &aName, Cardinal aDefValue);
    Int64 GetInt64TagValue(const QString &aName, Int64 aDefValue);
    // "0", "1", "true", "false" in any case.
    bool GetBoolTagValue(const QString &aName, bool aDefValue);
    // A colour constant name ("clRed") or a number ("$0000FF", "255").
    TColor GetColorValue(const QString &aName, TColor aDefValue);
    // The number may be written with "." or with the user's decimal separator.
    double GetFloatTagValue(const QString &aName, double aDefValue);

    // False when the tag name is longer than one character and begins or ends with "/" or
    // "?"; true otherwise.
    bool TagNeedClosed() const;
    // The raw text between the current tag and the next "</name>", nothing consumed; empty
    // for a tag written as "<.../>" or "<?...?>". Raises when the closing tag is missing.
    QString GetCurrUntilClosed() const;
    // The raw text up to the next "</name>", consumed with the closing tag: CurrBlock becomes
    // that text and the closing tag, CurrTag gets a "/" in front. Raises when the closing
    // tag is missing.
    QString GetValueClosedTag();
    // The same move without the text (CurrBlock becomes the closing tag alone); nothing for
    // a tag written as "<.../>" or "<?...?>". Raises when the closing tag is missing.
    void MoveUntilClosed();

    const QString &CurrBlock() const { return FCurrBlock; }
    const QString &CurrTag() const { return FCurrTag; }
    QString CurrUntilClosed() const { return GetCurrUntilClosed(); }
    bool Eof() const { return FEof; }
    TTagKindSet TagKind() const { return FTagKind; }
    Integer Max() const { return FMax; }
    // The number of characters consumed.
    Integer Position() const { return FLastStart; }

private:
    bool BlockIsSelfClosed() const;
    // Position (0-based in FSource) of the "</name>" that closes the current tag; raises.
    Integer FindClosingTag(QString &aClosingTag) const;

    bool FEof = false;
    QString FSource;
    // The part not yet consumed is FSource from this index on (kept as an index so that
    // stepping through a long document does not copy it again and again).
    Integer FLastStart = 0;
    QString FCurrBlock;
    QString FCurrTag;
    Integer FMax = 0;
    bool FSpaceToEndAdded = false;
    TTagKindSet FTagKind = tksUnknown;
};

class TXMLGen
{
public:
    // Unless aHideHeader, the first line is the windows-1251 XML declaration.
    explicit TXMLGen(bool aHideHeader = false);

    // Adds indentation + "<aTag>" and indents by three more spaces.
    void OpenTag(const QString &aTag);
    // Outdents by three spaces (when the indentation is longer than two), then adds
    // indentation + "</aTag>".
    void CloseTag(const QString &aTag);
    // Adds "<name a1 a2 />" with the non-empty attribute texts; nothing when all are empty.
    void AddTag(const QString &aTagName, const QStringList &aAttribs);
    // Adds "<name a1 a2>value</name>", always.
    void AddTagEx(const QString &aTagName, const QString &aBtwValue, const QStringList &aAttribs);
    // Add of "<name>value</name>".
    void AddTagBTW(const QString &aTagName, const QString &aTagBTWValue);
    // Drops one trailing "\r\n", indents every inner line and adds the text as one line.
    void Add(const QString &aText);
    // Adds every line of another generator (its header too, if it has one), indented.
    void AddXMLBlock(const TXMLGen &aXml);
    // Writes the document as a windows-1251 file (see XmlTextToFileBytes); the old file is
    // replaced only once the new one is complete. Raises EInOutError on failure.
    void SaveToFile(const QString &FileName) const;

    // The lines, each followed by "\r\n".
    QString Content() const;
    QString GetContent() const { return Content(); }
    const QString &CurrShift() const { return FShift; }

private:
    QString FShift;
    QStringList FContent;
};

// The first line of a stored document.
extern const char *const XML_HEADER_1251;

// The text between the first "<aTagName>" and the next "</aTagName>"; empty when either
// is missing.
QString GetXmlTagText(const QString &aTagName, const QString &aText);
// "<name a1 a2>content</name>" with the non-empty attribute texts.
QString MakeXmlTag(const QString &aTagName, const QString &aContent, const QStringList &aAttribs);
// "<name a1 a2 />"; empty when all attribute texts are empty.
QString MakeEmptyXmlTag(const QString &aTagName, const QStringList &aAttribs);
// name="value" with every inner double quote doubled; empty for an empty value.
QString XmlAttr(const QString &aName, const QString &aValue);
// XmlAttr of the decimal number; empty when the number is 0.
QString XmlIntAttr(const QString &aName, Int64 aValue);
// Appends aDelimiter + aValue, or sets aValue alone when aText is empty.
void AppendDelimited(QString &aText, const QString &aDelimiter, const QString &aValue);

// The file form of a document: windows-1251 bytes; a character the code page lacks becomes
// "&#N;" (N its decimal code point), and a "&" that stands before "#" becomes "&#38;" so
// that such text reads back unchanged.
QByteArray XmlTextToFileBytes(const QString &aText);
// The reverse: a byte-order mark selects UTF-8 or UTF-16, otherwise the bytes are
// windows-1251; then every "&#N;" or "&#xH;" naming a valid character becomes it.
QString XmlFileBytesToText(const QByteArray &aBytes);
