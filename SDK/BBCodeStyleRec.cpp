#include "SDK/BBCodeStyleRec.h"

#include "SDK/TextUtils.h"
#include "platform/Colors.h"

#include <QHash>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <span>

// Every loop over a text's tags walks a position through it with this: nothing of the
// remaining text is copied per tag, so a text is read once however many tags it holds.
bool CutNextBBTagAt(QStringView aText, qsizetype &aPos, int aScanLimit, QStringView &aPlain, QStringView &aTag)
{
    const qsizetype n = aText.size();
    aPos = std::clamp<qsizetype>(aPos, 0, n);
    const qsizetype from = aPos;
    qsizetype pending = -1;
    for (qsizetype i = from; i < n; ++i) {
        if (pending < 0 && aScanLimit > 0 && i - from >= aScanLimit)
            break;
        const QChar c = aText[i];
        if (c == QLatin1Char('[')) {
            pending = i;
        } else if (c == QLatin1Char('\n') || c == QLatin1Char('\r')) {
            pending = -1;
        } else if (c == QLatin1Char(']') && pending >= 0) {
            if (i == pending + 1) { // "[]" is no tag
                pending = -1;
                continue;
            }
            aPlain = aText.mid(from, pending - from);
            aTag = aText.mid(pending + 1, i - pending - 1);
            aPos = i + 1;
            return true;
        }
    }
    aPlain = aText.mid(from);
    aTag = QStringView();
    aPos = n;
    return false;
}

namespace {

bool IsKnownTag(QStringView aTag)
{
    // Lengths known when compiled: a text of a hundred thousand tags measures no name again.
    static constexpr QLatin1String kNames[] = {
        QLatin1String("b"),      QLatin1String("i"),     QLatin1String("u"),    QLatin1String("s"),
        QLatin1String("/b"),     QLatin1String("/i"),    QLatin1String("/u"),   QLatin1String("/s"),
        QLatin1String("/color"), QLatin1String("/bgcolor"), QLatin1String("/size"), QLatin1String("code"),
        QLatin1String("/code"),  QLatin1String("/url"),  QLatin1String("img"),  QLatin1String("/img")};
    for (const QLatin1String name : kNames)
        if (aTag == name)
            return true;
    static constexpr QLatin1String kPrefixes[] = {QLatin1String("color="), QLatin1String("bgcolor="), QLatin1String("size="),
                                                  QLatin1String("code="), QLatin1String("url=")};
    for (const QLatin1String prefix : kPrefixes)
        if (aTag.startsWith(prefix))
            return true;
    return false;
}

int HexPair(QStringView aPair)
{
    int v = 0;
    for (QChar c : aPair) {
        const char16_t u = c.unicode();
        int d;
        if (u >= u'0' && u <= u'9')
            d = u - u'0';
        else if (u >= u'a' && u <= u'f')
            d = u - u'a' + 10;
        else if (u >= u'A' && u <= u'F')
            d = u - u'A' + 10;
        else
            return 0;
        v = v * 16 + d;
    }
    return v;
}

bool IsWhite(QChar c)
{
    return c.unicode() <= 0x20;
}

// ------------------------------------------------------------------ code highlighting

// Collects highlighted code; a style switch "[sN]" is written only when the style changes.
class THighlightWriter
{
public:
    void Switch(int aStyle)
    {
        if (aStyle == FStyle)
            return;
        FOut += QLatin1String("[s") + QString::number(aStyle) + QLatin1Char(']');
        FStyle = aStyle;
    }
    void Put(int aStyle, QStringView aText)
    {
        if (aText.isEmpty())
            return;
        Switch(aStyle);
        FOut += aText;
    }
    void Put(int aStyle, QChar aChar) { Put(aStyle, QStringView(&aChar, 1)); }
    // Copied as it comes, in whatever style is in force.
    void Raw(QStringView aText) { FOut += aText; }
    void Raw(QChar aChar) { FOut += aChar; }
    QString FOut;

private:
    int FStyle = 0;
};

QSet<QString> MakeSet(std::initializer_list<const char *> aWords)
{
    QSet<QString> set;
    for (const char *w : aWords)
        set.insert(QString::fromLatin1(w));
    return set;
}

// Keyword tables, compared in lower case.
const QSet<QString> &PhpKeywords()
{
    static const QSet<QString> set = MakeSet(
        {"and", "or", "xor", "__file__", "__line__", "array", "as", "break", "case", "cfunction", "class", "const",
         "continue", "declare", "default", "die", "do", "echo", "else", "elseif", "empty", "enddeclare", "endfor",
         "endforeach", "endif", "endswitch", "endwhile", "eval", "exit", "extends", "for", "foreach", "function",
         "global", "if", "include", "include_once", "isset", "list", "new", "old_function", "print", "require",
         "require_once", "return", "static", "switch", "unset", "use", "var", "while", "__function__", "__class__",
         "true", "false", "null", "__method__", "abstract", "catch", "clone", "exception", "final", "implements",
         "interface", "private", "protected", "public", "this", "throw", "try"});
    return set;
}

const QSet<QString> &JavaKeywords()
{
    static const QSet<QString> set = MakeSet(
        {"__class__", "__file__", "__function__", "__line__", "__method__", "abstract", "and", "array", "as",
         "assert", "boolean", "break", "byte", "case", "catch", "cfunction", "char", "class", "clone", "const",
         "continue", "declare", "default", "die", "do", "double", "echo", "else", "elseif", "empty", "enddeclare",
         "endfor", "endforeach", "endif", "endswitch", "endwhile", "enum", "eval", "exception", "exit", "extends",
         "false", "final", "finally", "float", "for", "foreach", "function", "global", "goto", "if", "implements",
         "import", "include", "include_once", "instanceof", "int", "interface", "isset", "list", "long", "native",
         "new", "null", "old_function", "or", "package", "print", "private", "protected", "public", "require",
         "require_once", "return", "short", "static", "strictfp", "super", "switch", "synchronized", "this", "throw",
         "throws", "transient", "true", "try", "unset", "use", "var", "void", "volatile", "xor", "while"});
    return set;
}

const QSet<QString> &PascalKeywords()
{
    static const QSet<QString> set = MakeSet(
        {"begin", "or", "then", "var", "and", "for", "case", "do", "else", "if", "to", "string", "while", "not",
         "inherited", "function", "procedure", "is", "of", "const", "array", "unit", "interface", "uses", "type",
         "record", "set", "implementation", "break", "try", "except", "in", "class", "private", "public", "protected",
         "with", "nil", "finally", "div", "mod", "downto", "repeat", "until", "constructor", "destructor", "override",
         "reintroduce", "stdcall", "safecall", "virtual", "dynamic", "initialization", "finalization"});
    return set;
}

// Digits and "#" only; with aDollarFirst a leading "$" too.
bool IsNumberWord(QStringView aWord, bool aDollarFirst)
{
    if (aWord.isEmpty())
        return false;
    for (qsizetype i = 0; i < aWord.size(); ++i) {
        const QChar c = aWord[i];
        if ((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('#'))
            continue;
        if (aDollarFirst && i == 0 && c == QLatin1Char('$'))
            continue;
        return false;
    }
    return true;
}

bool IsIdentChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

// ------------------------------------------------------------------ word languages

// What a rule of a word language reads from where its opening text stands.
enum class TSpanKind {
    Block,        // to the end of the closing text (or of the code)
    LineBefore,   // to the first of the stop characters (or the end), left out
    Token,        // the opening text alone
    Variable,     // "$" and the identifier characters after it
    QuotedDollar, // "..." with \" escapes; variables inside in the variable style
    QuotedEscape, // '...' ending at a quote not after a backslash
    QuotedDouble, // '...' with '' for a quote, ending before a line break
};

struct TSpanRule
{
    QLatin1String Open;
    TSpanKind Kind;
    int Style;
    QLatin1String Close = {}; // Block: the closing text; LineBefore: the stop characters
};

// A language of words, signs, strings and comments. Words are runs of any other
// characters; a word is styled as a keyword, a number or plain.
struct TWordLanguage
{
    const QSet<QString> &(*Keywords)();
    int KeywordStyle;
    int NumberStyle;
    bool DollarNumbers;   // "$FF" is a number
    bool PropertyWords;   // "read", "write", "index", "default" are keywords from "property" to "end"
    int VariableStyle;
    QLatin1String Signs;    // written in the plain style
    QLatin1String RawSigns; // written in whatever style is in force
    std::span<const TSpanRule> Rules; // tried in order before the signs
};

// PHP and Java. Styles: 1 keyword, 2 string, 3 number, 4 comment, 5 variable.
const TSpanRule kCLikeRules[] = {
    {QLatin1String("\""), TSpanKind::QuotedDollar, 2},
    {QLatin1String("'"), TSpanKind::QuotedEscape, 2},
    {QLatin1String("$"), TSpanKind::Variable, 5},
    {QLatin1String("#"), TSpanKind::LineBefore, 4, QLatin1String("\r")},
    {QLatin1String("//"), TSpanKind::LineBefore, 4, QLatin1String("\r\n")},
    {QLatin1String("/*"), TSpanKind::Block, 4, QLatin1String("*/")},
    {QLatin1String("::"), TSpanKind::Token, 1},
};
const TWordLanguage kPhp{&PhpKeywords, 1, 3, false, false, 5, QLatin1String("()+,-.;<=>[]}/:"), QLatin1String(), kCLikeRules};
const TWordLanguage kJava{&JavaKeywords, 1, 3, false, false, 5, QLatin1String("()+,-.;<=>[]}/:"), QLatin1String(), kCLikeRules};

// Pascal. Styles: 1 keyword, 2 string and number, 3 comment.
const TSpanRule kPascalRules[] = {
    {QLatin1String("'"), TSpanKind::QuotedDouble, 2},
    {QLatin1String("(*"), TSpanKind::Block, 3, QLatin1String("*)")},
    {QLatin1String("{"), TSpanKind::Block, 3, QLatin1String("}")},
    {QLatin1String("//"), TSpanKind::Block, 3, QLatin1String("\n")},
};
const TWordLanguage kPascal{&PascalKeywords, 1, 2, true, true, 0, QLatin1String("\")+,-.:;<=>[]}("), QLatin1String("/"), kPascalRules};

// The one tokeniser of the word languages: words are collected until a white character,
// a sign or the opening text of a rule ends them.
class TWordHighlighter
{
public:
    TWordHighlighter(QStringView aCode, const TWordLanguage &aLanguage, THighlightWriter &aWriter)
        : FCode(aCode), FLanguage(aLanguage), FOut(aWriter), FSize(aCode.size())
    {
    }

    void Run()
    {
        qsizetype i = 0;
        while (i < FSize) {
            const QChar c = FCode[i];
            if (IsWhite(c)) {
                Flush(i);
                FOut.Raw(c);
                ++i;
            } else if (const TSpanRule *rule = RuleAt(i)) {
                Flush(i);
                i = Span(*rule, i);
            } else if (FLanguage.Signs.contains(c)) {
                Flush(i);
                FOut.Put(0, c);
                ++i;
            } else if (FLanguage.RawSigns.contains(c)) {
                Flush(i);
                FOut.Raw(c);
                ++i;
            } else {
                if (FWordStart < 0)
                    FWordStart = i;
                ++i;
            }
        }
        Flush(FSize);
    }

private:
    const TSpanRule *RuleAt(qsizetype aAt) const
    {
        // Most characters open no span: the first character tells before any comparison.
        const char16_t c = FCode[aAt].unicode();
        for (const TSpanRule &r : FLanguage.Rules)
            if (!r.Open.isEmpty() && r.Open.at(0).unicode() == c && FCode.mid(aAt).startsWith(r.Open))
                return &r;
        return nullptr;
    }

    int WordStyle(QStringView aWord)
    {
        const QString lower = aWord.toString().toLower();
        if (FLanguage.PropertyWords) {
            if (lower == QLatin1String("property")) {
                FInProperty = true;
                return FLanguage.KeywordStyle;
            }
            if (lower == QLatin1String("end")) {
                FInProperty = false;
                return FLanguage.KeywordStyle;
            }
            if (FInProperty
                && (lower == QLatin1String("read") || lower == QLatin1String("write") || lower == QLatin1String("index")
                    || lower == QLatin1String("default")))
                return FLanguage.KeywordStyle;
        }
        if (FLanguage.Keywords().contains(lower))
            return FLanguage.KeywordStyle;
        if (IsNumberWord(aWord, FLanguage.DollarNumbers))
            return FLanguage.NumberStyle;
        return 0;
    }

    void Flush(qsizetype aEnd)
    {
        if (FWordStart < 0)
            return;
        const QStringView word = FCode.mid(FWordStart, aEnd - FWordStart);
        FOut.Put(WordStyle(word), word);
        FWordStart = -1;
    }

    qsizetype VariableEnd(qsizetype aDollar) const
    {
        qsizetype k = aDollar + 1;
        while (k < FSize && IsIdentChar(FCode[k]))
            ++k;
        return k;
    }

    // Writes aAt..aEnd in the rule's style; returns aEnd.
    qsizetype PutTo(const TSpanRule &r, qsizetype aAt, qsizetype aEnd)
    {
        FOut.Put(r.Style, FCode.mid(aAt, aEnd - aAt));
        return aEnd;
    }

    // Writes the span of the rule opening at aAt; returns where it ends.
    qsizetype Span(const TSpanRule &r, qsizetype aAt)
    {
        switch (r.Kind) {
        case TSpanKind::Block: {
            const qsizetype close = FCode.indexOf(r.Close, aAt + r.Open.size());
            return PutTo(r, aAt, close < 0 ? FSize : close + r.Close.size());
        }
        case TSpanKind::LineBefore: {
            qsizetype end = aAt + 1;
            while (end < FSize && !r.Close.contains(FCode[end]))
                ++end;
            return PutTo(r, aAt, end);
        }
        case TSpanKind::Token: return PutTo(r, aAt, aAt + r.Open.size());
        case TSpanKind::Variable: return PutTo(r, aAt, VariableEnd(aAt));
        case TSpanKind::QuotedDollar: return QuotedDollar(r, aAt);
        case TSpanKind::QuotedEscape: {
            qsizetype j = aAt + 1;
            while (j < FSize && !(FCode[j] == QLatin1Char('\'') && FCode[j - 1] != QLatin1Char('\\')))
                ++j;
            return PutTo(r, aAt, j < FSize ? j + 1 : FSize);
        }
        case TSpanKind::QuotedDouble: return PutTo(r, aAt, QuotedDoubleEnd(aAt));
        }
        return aAt + 1;
    }

    // "..." with \" escapes; a variable inside is written in the variable style.
    qsizetype QuotedDollar(const TSpanRule &r, qsizetype aAt)
    {
        qsizetype segment = aAt;
        qsizetype j = aAt + 1;
        while (j < FSize) {
            if (FCode[j] == QLatin1Char('\\') && j + 1 < FSize && FCode[j + 1] == QLatin1Char('"')) {
                j += 2;
            } else if (FCode[j] == QLatin1Char('"')) {
                ++j;
                break;
            } else if (FCode[j] == QLatin1Char('$')) {
                FOut.Put(r.Style, FCode.mid(segment, j - segment));
                const qsizetype k = VariableEnd(j);
                FOut.Put(FLanguage.VariableStyle, FCode.mid(j, k - j));
                segment = j = k;
            } else {
                ++j;
            }
        }
        return PutTo(r, segment, j);
    }

    // '...' with '' for a quote; an unterminated string ends before the line break.
    qsizetype QuotedDoubleEnd(qsizetype aAt) const
    {
        qsizetype j = aAt + 1;
        while (j < FSize) {
            const QChar d = FCode[j];
            if (d == QLatin1Char('\r') || d == QLatin1Char('\n'))
                break;
            ++j;
            if (d == QLatin1Char('\'')) {
                if (j < FSize && FCode[j] == QLatin1Char('\'')) {
                    ++j;
                    continue;
                }
                break;
            }
        }
        return j;
    }

    QStringView FCode;
    const TWordLanguage &FLanguage;
    THighlightWriter &FOut;
    const qsizetype FSize;
    qsizetype FWordStart = -1;
    bool FInProperty = false;
};

void HighlightWords(QStringView aCode, const TWordLanguage &aLanguage, THighlightWriter &w)
{
    TWordHighlighter(aCode, aLanguage, w).Run();
}

// The attributes of a markup tag. Styles: 2 name with its "=", 3 quoted value, 0 others.
void HighlightAttributes(QStringView s, THighlightWriter &w)
{
    const qsizetype n = s.size();
    qsizetype j = 0;
    while (j < n) {
        qsizetype k = j;
        while (k < n && IsWhite(s[k]))
            ++k;
        w.Raw(s.mid(j, k - j));
        j = k;
        if (j >= n)
            break;
        const qsizetype eq = s.indexOf(QLatin1Char('='), j);
        if (eq < 0) {
            w.Put(0, s.mid(j));
            break;
        }
        w.Put(2, s.mid(j, eq + 1 - j));
        j = eq + 1;
        if (j < n && (s[j] == QLatin1Char('"') || s[j] == QLatin1Char('\''))) {
            const qsizetype close = s.indexOf(s[j], j + 1);
            // The quoted value goes with the character after its closing quote.
            const qsizetype end = close < 0 ? n : std::min(close + 2, n);
            w.Put(3, s.mid(j, end - j));
            j = end;
        } else {
            const qsizetype space = s.indexOf(QLatin1Char(' '), j);
            const qsizetype end = space < 0 ? n : space;
            w.Put(0, s.mid(j, end - j));
            j = end;
        }
    }
}

// XML and HTML. Styles: 1 tag name, 2 attribute name, 3 quoted value, 4 comment, 5 the "/"
// of an empty-element tag, 6 declaration.
void HighlightMarkup(QStringView aCode, THighlightWriter &w)
{
    const qsizetype n = aCode.size();
    qsizetype i = 0;
    while (i < n) {
        const qsizetype lt = aCode.indexOf(QLatin1Char('<'), i);
        if (lt < 0) {
            w.Put(0, aCode.mid(i));
            break;
        }
        w.Put(0, aCode.mid(i, lt - i));
        const QStringView rest = aCode.mid(lt);
        if (rest.startsWith(QLatin1String("<!--"))) {
            const qsizetype close = aCode.indexOf(QLatin1String("-->"), lt + 4);
            const qsizetype end = close < 0 ? n : close + 3;
            w.Put(4, aCode.mid(lt, end - lt));
            i = end;
            continue;
        }
        if (rest.startsWith(QLatin1String("<!")) || rest.startsWith(QLatin1String("<?"))) {
            const qsizetype gt = aCode.indexOf(QLatin1Char('>'), lt + 2);
            if (gt < 0) {
                w.Put(6, rest);
                break;
            }
            w.Put(6, aCode.mid(lt, gt - lt));
            w.Put(0, QLatin1Char('>'));
            i = gt + 1;
            continue;
        }
        const qsizetype gt = aCode.indexOf(QLatin1Char('>'), lt + 1);
        QStringView body = gt < 0 ? aCode.mid(lt + 1) : aCode.mid(lt + 1, gt - lt - 1);
        w.Put(0, QLatin1Char('<'));
        if (body.startsWith(QLatin1Char('/'))) {
            w.Raw(QLatin1Char('/'));
            body = body.mid(1);
        }
        const bool emptyElement = body.endsWith(QLatin1Char('/'));
        if (emptyElement)
            body.chop(1);
        const qsizetype space = body.indexOf(QLatin1Char(' '));
        const QStringView name = space < 0 ? body : body.left(space);
        w.Put(1, name);
        if (space >= 0)
            HighlightAttributes(body.mid(space), w);
        if (emptyElement)
            w.Put(5, QLatin1Char('/'));
        if (gt < 0)
            break;
        w.Put(0, QLatin1Char('>'));
        i = gt + 1;
        if (name.startsWith(QLatin1String("script"), Qt::CaseInsensitive)) {
            const qsizetype close = aCode.indexOf(QLatin1String("</script"), i, Qt::CaseInsensitive);
            const qsizetype end = close < 0 ? n : close;
            w.Put(0, aCode.mid(i, end - i));
            i = end;
        }
    }
}

// The re-indent of JSON must not let a short text grow into a long one: a code of nothing
// but brackets would otherwise add a line and one tab more per bracket (the square of the
// depth). Nesting deeper than this is written as it comes, without breaks or indentation...
constexpr int kJsonMaxIndent = 16;
// ...and the breaks and tabs added to a code are at most four times its length (and this
// much more, so that a short code is always indented in full); then the rest goes as it comes.
constexpr qsizetype kJsonIndentSpare = 4096;

// JSON, re-indented with tabs. Styles: 1 key (and array string), 2 string value, 4 bare value.
void HighlightJson(QStringView aCode, THighlightWriter &w)
{
    static const QLatin1String kValueEnd("\",:[]{}");
    const qsizetype n = aCode.size();
    qsizetype allowance = 4 * n + kJsonIndentSpare;
    int level = 0;
    bool afterColon = false;
    qsizetype i = 0;
    auto skipWhite = [&]() {
        while (i < n && IsWhite(aCode[i]))
            ++i;
    };
    // Whether a line break goes at this level; it is written by newLine.
    auto breaks = [&]() { return level <= kJsonMaxIndent && allowance >= 2 + level; };
    auto newLine = [&]() {
        w.Raw(u"\r\n");
        for (int k = 0; k < level; ++k)
            w.Raw(QLatin1Char('\t'));
        allowance -= 2 + level;
    };
    while (i < n) {
        const QChar c = aCode[i];
        if (c == QLatin1Char('"')) {
            qsizetype j = i + 1;
            while (j < n) {
                if (aCode[j] == QLatin1Char('\\')) {
                    j += 2;
                } else if (aCode[j] == QLatin1Char('"')) {
                    ++j;
                    break;
                } else {
                    ++j;
                }
            }
            j = std::min(j, n);
            w.Put(afterColon ? 2 : 1, aCode.mid(i, j - i));
            afterColon = false;
            i = j;
        } else if (c == QLatin1Char(':')) {
            w.Put(0, u": ");
            ++i;
            skipWhite();
            qsizetype k = i;
            while (k < n && !IsWhite(aCode[k]) && !kValueEnd.contains(aCode[k]))
                ++k;
            w.Put(4, aCode.mid(i, k - i));
            afterColon = k == i;
            i = k;
        } else if (c == QLatin1Char(',') || c == QLatin1Char('[') || c == QLatin1Char('{')) {
            w.Put(0, c);
            ++i;
            if (c != QLatin1Char(','))
                ++level;
            // Without a break the white space stays: after a bracket it is the escape that
            // keeps it from opening a tag.
            if (breaks()) {
                skipWhite();
                newLine();
            }
            afterColon = false;
        } else if (c == QLatin1Char(']') || c == QLatin1Char('}')) {
            if (level > 0)
                --level;
            if (breaks())
                newLine();
            w.Put(0, c);
            ++i;
            afterColon = false;
        } else {
            w.Raw(c);
            ++i;
        }
    }
}

// Lines as a string list splits them: at CR LF, LF or CR; a final line break ends the
// last line rather than starting an empty one.
QStringList SplitLines(const QString &aText)
{
    QStringList lines;
    const qsizetype n = aText.size();
    qsizetype start = 0;
    qsizetype i = 0;
    while (i < n) {
        const QChar c = aText[i];
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            lines.append(aText.mid(start, i - start));
            i += (c == QLatin1Char('\r') && i + 1 < n && aText[i + 1] == QLatin1Char('\n')) ? 2 : 1;
            start = i;
        } else {
            ++i;
        }
    }
    if (start < n)
        lines.append(aText.mid(start));
    return lines;
}

// INI. Styles: 1 section line, 2 the "=" of a key line.
void HighlightIni(const QString &aCode, THighlightWriter &w)
{
    const QStringList lines = SplitLines(aCode);
    for (qsizetype k = 0; k < lines.size(); ++k) {
        const QString &line = lines[k];
        if (k > 0)
            w.Raw(u"\r\n");
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (line.startsWith(QLatin1Char('['))) {
            w.Switch(1);
            w.Raw(line);
        } else if (eq >= 0) {
            w.Switch(0);
            w.Raw(QStringView(line).left(eq));
            w.Switch(2);
            w.Raw(u"=");
            w.Switch(0);
            w.Raw(QStringView(line).mid(eq + 1));
        } else {
            w.Switch(0);
            w.Raw(line);
        }
    }
}

QString EscapedBBCodeSource(const QString &aCode)
{
    QString out;
    QStringView text(aCode);
    qsizetype pos = 0;
    while (pos < text.size()) {
        QStringView plain;
        QStringView tag;
        const bool found = CutNextBBTagAt(text, pos, 0, plain, tag);
        out += EscapeBBCodeBrackets(plain.toString());
        if (!found)
            break;
        const QString bracketed = EscapeBBCodeBrackets(QLatin1Char('[') + tag.toString() + QLatin1Char(']'));
        if (IsKnownTag(tag))
            out += QLatin1String("[b]") + bracketed + QLatin1String("[/b]");
        else
            out += bracketed;
    }
    return out;
}

} // namespace

void CutNextBBTag(QString &aText, QString &aTag, int aScanLimit, QString &aPlain)
{
    qsizetype pos = 0;
    QStringView plain;
    QStringView tag;
    CutNextBBTagAt(aText, pos, aScanLimit, plain, tag);
    aPlain = plain.toString();
    aTag = tag.toString();
    aText.remove(0, pos);
}


bool IsBBCodeTag(const QString &aTag)
{
    return IsKnownTag(aTag);
}

QString BBTagValue(const QString &aTag)
{
    const qsizetype eq = aTag.indexOf(QLatin1Char('='));
    return eq < 0 ? QString() : aTag.mid(eq + 1);
}

TColor ParseBBColor(const QString &aValue, TColor aDefault)
{
    if (aValue.size() >= 7 && aValue.startsWith(QLatin1Char('#'))) {
        const QStringView v(aValue);
        return RGBColor(HexPair(v.mid(1, 2)), HexPair(v.mid(3, 2)), HexPair(v.mid(5, 2)));
    }
    // Palettes name their colours by the colour constants ("clPurple"); only those names
    // are colours here, any other word gives the default.
    TColor named = aDefault;
    if (IdentToColor(aValue, named))
        return named;
    return aDefault;
}

void InitBBCodeStyle(TBBCodeStyleRec &aStyle)
{
    aStyle.DefSize = 10;
    aStyle.DefBgColor = clNone;
    aStyle.DefFontColor = clBlack;
    aStyle.BoldCount = 0;
    aStyle.ItalicCount = 0;
    aStyle.UnderlineCount = 0;
    aStyle.StrikeoutCount = 0;
    aStyle.FontColors.clear();
    aStyle.BgColors.clear();
    aStyle.FontSizes.clear();
}

bool ApplyBBCodeStyleTag(const QString &aTag, TBBCodeStyleRec &aStyle, int aKinds)
{
    if (aKinds & bbsBoldItalicUnderlineStrike) {
        struct
        {
            const char *Open;
            const char *Close;
            Integer TBBCodeStyleRec::*Counter;
        } const counters[] = {{"b", "/b", &TBBCodeStyleRec::BoldCount},
                              {"i", "/i", &TBBCodeStyleRec::ItalicCount},
                              {"u", "/u", &TBBCodeStyleRec::UnderlineCount},
                              {"s", "/s", &TBBCodeStyleRec::StrikeoutCount}};
        for (const auto &c : counters) {
            if (aTag == QLatin1String(c.Open)) {
                ++(aStyle.*c.Counter);
                return true;
            }
            if (aTag == QLatin1String(c.Close)) {
                if (aStyle.*c.Counter > 0)
                    --(aStyle.*c.Counter);
                return true;
            }
        }
    }
    // A colour tag pushes its colour on its stack, the closing tag pops it.
    const auto colorTag = [&aTag](const char *aOpen, const char *aClose, std::vector<TColor> &aStack, TColor aDefault) {
        if (aTag.startsWith(QLatin1String(aOpen))) {
            aStack.push_back(ParseBBColor(BBTagValue(aTag), aDefault));
            return true;
        }
        if (aTag == QLatin1String(aClose)) {
            if (!aStack.empty())
                aStack.pop_back();
            return true;
        }
        return false;
    };
    if ((aKinds & bbsFontColor) && colorTag("color=", "/color", aStyle.FontColors, clBlack))
        return true;
    if ((aKinds & bbsBgColor) && colorTag("bgcolor=", "/bgcolor", aStyle.BgColors, clWindow))
        return true;
    if (aKinds & bbsSize) {
        if (aTag.startsWith(QLatin1String("size="))) {
            Int64 number = 0;
            QString unit;
            if (SplitLeadingNumber(BBTagValue(aTag), number, unit) > 0 && number != 0) {
                double size = static_cast<double>(number);
                if (unit == QLatin1String("%"))
                    size = std::nearbyint(static_cast<double>(aStyle.DefSize) * size / 100.0); // halves to even
                if (size > 0)
                    aStyle.FontSizes.push_back(static_cast<Integer>(std::min(size, 100.0)));
                return true;
            }
        } else if (aTag == QLatin1String("/size")) {
            if (!aStyle.FontSizes.empty())
                aStyle.FontSizes.pop_back();
            return true;
        }
    }
    return false;
}

namespace {

// One line of a plain text: CR LF and LF become a blank, a tab two, a lone CR goes. One walk
// over the text, and none of it copied when it has no line ends (a preview of every
// conversation of a long list is flattened).
void FlattenPlainLines(QString &aText)
{
    const auto isBreak = [](QChar c) { return c == u'\r' || c == u'\n' || c == u'\t'; };
    const QStringView text(aText);
    qsizetype first = 0;
    while (first < text.size() && !isBreak(text[first]))
        ++first;
    if (first == text.size())
        return;
    QString out;
    out.reserve(text.size() + 8);
    out.append(text.left(first));
    for (qsizetype i = first; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'\r') {
            if (i + 1 < text.size() && text[i + 1] == u'\n') {
                out.append(u' ');
                ++i;
            }
        } else if (c == u'\n')
            out.append(u' ');
        else if (c == u'\t')
            out.append(QLatin1String("  "));
        else
            out.append(c);
    }
    aText = std::move(out);
}

} // namespace

QString BBCodeToPlainText(const QString &aText, int aMaxLength, bool aFlatten)
{
    QString out;
    // The text without its tags is mostly the whole text, up to the length asked for.
    out.reserve(aMaxLength >= 1 ? std::min<qsizetype>(aText.size(), aMaxLength + 16) : aText.size());
    bool shortened = false;
    const QStringView text(aText);
    qsizetype pos = 0;
    // A cut text needs its first aMaxLength characters only: every character passed without a
    // pending "[" is one of them, so the walk looks no further than that for a tag and copies
    // no more than it keeps (a preview of a message of megabytes costs its own length).
    const int scanLimit = aMaxLength >= 1 ? aMaxLength : 0;
    while (pos < text.size()) {
        QStringView plain;
        QStringView tag;
        const bool found = CutNextBBTagAt(text, pos, scanLimit, plain, tag);
        out += aMaxLength >= 1 ? plain.first(std::min<qsizetype>(plain.size(), aMaxLength - out.size())) : plain;
        if (found && !IsKnownTag(tag))
            out += QLatin1Char('[') + tag.toString() + QLatin1Char(']');
        if (aMaxLength >= 1 && out.size() >= aMaxLength) {
            out.truncate(aMaxLength);
            if (aMaxLength > 12) {
                static const QLatin1String kBreaks("\t\n\r \"',.<[");
                for (qsizetype k = aMaxLength - 1; k >= aMaxLength - 12; --k) {
                    if (kBreaks.contains(out[k])) {
                        out.truncate(k);
                        shortened = true;
                        break;
                    }
                }
            }
            break;
        }
    }
    if (aFlatten)
        FlattenPlainLines(out);
    if (!shortened && aMaxLength >= 4 && out.size() > aMaxLength + 10) {
        out.truncate(aMaxLength - 3);
        shortened = true;
    }
    if (shortened)
        out += QLatin1String("...");
    return out;
}

bool IsBBCodeTextBlank(const QString &aText)
{
    const QString text = StripControlChars(aText);
    const QStringView view(text);
    qsizetype pos = 0;
    while (pos < view.size()) {
        QStringView plain;
        QStringView tag;
        const bool found = CutNextBBTagAt(view, pos, 0, plain, tag);
        for (QChar c : plain)
            if (c != QLatin1Char('\t') && c != QLatin1Char('\n') && c != QLatin1Char('\r') && c != QLatin1Char(' '))
                return false;
        if (found && !IsKnownTag(tag))
            return false;
    }
    return true;
}

// Both are built in one pass: a replace in place moves the rest of the text for every batch
// of matches, which made a text of brackets cost the square of its length.
QString EscapeBBCodeBrackets(const QString &aText)
{
    const qsizetype brackets = aText.count(QLatin1Char('['));
    if (brackets == 0)
        return aText;
    QString out;
    out.reserve(aText.size() + brackets);
    for (const QChar c : aText) {
        out += c;
        if (c == QLatin1Char('['))
            out += QLatin1Char(' ');
    }
    return out;
}

QString FixBBCodeBrackets(const QString &aText)
{
    if (!aText.contains(QLatin1String("[ ")))
        return aText;
    QString out;
    out.reserve(aText.size());
    const qsizetype n = aText.size();
    for (qsizetype i = 0; i < n; ++i) {
        out += aText[i];
        if (aText[i] == QLatin1Char('[') && i + 1 < n && aText[i + 1] == QLatin1Char(' '))
            ++i;
    }
    return out;
}

namespace {

// The languages of code blocks: their names, palettes and scanners.
struct TCodeLanguage
{
    const char *Names[3]; // unused places null
    const char *Palette;
    void (*Scan)(const QString &aCode, THighlightWriter &w);
};

const TCodeLanguage kCodeLanguages[] = {
    {{"ini"}, "[b][color=clPurple]\r[color=clRed]", [](const QString &aCode, THighlightWriter &w) { HighlightIni(aCode, w); }},
    {{"pas", "delphi", "pascal"}, "[b]\r\n[color=#0000FF]\r\n[color=#008000]",
     [](const QString &aCode, THighlightWriter &w) { HighlightWords(aCode, kPascal, w); }},
    {{"php", "php3"}, "[b][color=#0F127B]\r[color=#2B682F]\r[color=#9B3737]\r[color=clGray]\r[color=#520819]",
     [](const QString &aCode, THighlightWriter &w) { HighlightWords(aCode, kPhp, w); }},
    {{"java"}, "[b][color=#0F127B]\r[color=#109F00]\r[color=#0000FF]\r[color=#757575]\r[color=#520819]",
     [](const QString &aCode, THighlightWriter &w) { HighlightWords(aCode, kJava, w); }},
    {{"xml", "html", "xhtml"}, "[b][color=#800080]\r[b]\r[color=#FF0000]\r[i][color=#00FF00]\r[b][color=#0000FF]\r[i][color=#4682B4]",
     [](const QString &aCode, THighlightWriter &w) { HighlightMarkup(aCode, w); }},
    {{"json"}, "[b]\r\n[color=#0000FF]\r\n[color=#008000]\r\n[color=#FF0000]",
     [](const QString &aCode, THighlightWriter &w) { HighlightJson(aCode, w); }},
};

} // namespace

bool HighlightCodeBlock(QString &aLanguage, QString &aPalette, QString &aCode)
{
    aPalette.clear();
    const QString language = aLanguage.toLower();
    if (language == QLatin1String("bbcode")) {
        aLanguage = QStringLiteral("BBCode");
        aCode = EscapedBBCodeSource(aCode);
        return true;
    }
    for (const TCodeLanguage &l : kCodeLanguages) {
        if (std::none_of(std::begin(l.Names), std::end(l.Names), [&](const char *aName) { return aName && language == QLatin1String(aName); }))
            continue;
        THighlightWriter w;
        l.Scan(EscapeBBCodeBrackets(aCode), w);
        aPalette = QString::fromLatin1(l.Palette);
        aCode = w.FOut;
        return true;
    }
    return false;
}
