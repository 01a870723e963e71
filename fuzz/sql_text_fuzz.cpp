// Texts that go into SQL: the LIKE matcher, the LIKE pattern escape, the literal quoting and
// the script splitter. Besides not crashing, it checks that an escaped pattern finds exactly
// the texts that hold the searched text (case aside), and that no statement of a split
// script holds a ";".
#include "SDK/UnitDBSystem.h"
#include "platform/SQLiteDB.h"

#include <QString>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

void Check(bool aCondition)
{
    if (!aCondition)
        std::abort();
}

// The text as folded code points (a lone surrogate stands for itself), as the matcher reads it.
std::vector<char32_t> Folded(const QString &aText)
{
    std::vector<char32_t> r;
    for (qsizetype i = 0; i < aText.size(); ++i) {
        char32_t c = aText[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < aText.size() && aText[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(aText[i].unicode(), aText[i + 1].unicode());
            ++i;
        }
        r.push_back(QChar::toCaseFolded(c));
    }
    return r;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *aData, size_t aSize)
{
    if (aSize < 1)
        return 0;
    // The first byte says where the text ends and the searched text begins.
    const size_t units = (aSize - 1) / 2;
    QString all(static_cast<qsizetype>(units), Qt::Uninitialized);
    for (size_t i = 0; i < units; ++i)
        all[static_cast<qsizetype>(i)] = QChar(static_cast<char16_t>(aData[1 + 2 * i] | (aData[2 + 2 * i] << 8)));
    const qsizetype split = units == 0 ? 0 : static_cast<qsizetype>(aData[0] % (units + 1));
    const QString text = all.left(split);
    const QString searched = all.mid(split);

    const QString pattern = SQLLikeEscape(searched, true);
    const qsizetype nul = searched.indexOf(QChar(0));
    const std::vector<char32_t> hay = Folded(text);
    const std::vector<char32_t> needle = Folded(nul < 0 ? searched : searched.left(nul));
    // An empty searched text is held by every text, the empty one too (where the search
    // finds it at the end).
    const bool holds = needle.empty() || std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
    Check(SQLLikeMatch(text, pattern, QChar(SQL_LIKE_ESCAPE_CHAR)) == holds);
    SQLLikeMatch(text, searched, QChar()); // the raw text as a pattern: must only not crash
    SQLTextCompare(text, searched);

    const QString quoted = SQLQuotedStr(text);
    Check(quoted.startsWith(QLatin1Char('\'')) && quoted.endsWith(QLatin1Char('\'')));

    for (const QString &statement : SplitSQLScript(all.split(QLatin1Char('\n'))))
        Check(!statement.contains(QLatin1Char(';')) && !statement.isEmpty());
    return 0;
}
