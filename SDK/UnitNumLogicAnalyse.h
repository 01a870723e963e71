#pragma once
// Evaluation of small condition texts such as "5 > 3 and not false" or "7 in [1..5,7]".
// The rich-item views use it for the condition inside the braces of their "if{" comments.
// A condition is made of numbers, truth words, comparisons, membership tests, the logical
// operands "and", "or", "not" and parentheses. Nothing here raises: a condition that cannot
// be evaluated gives the caller's default.
#include <QString>

#include <utility>
#include <vector>

// The class of one word of a condition.
enum TWordType {
    wtNone,
    wtWord,                 // letters only: a truth word
    wtNumber,               // a number (or number characters with comparison signs)
    wtNumberWithOperations, // a comparison or membership written without spaces: "5>3", "[1..5]"
    wtMixed,                // anything else
    wtLogicalOperand,       // "and", "or", "not"
    wtNumericalOperand      // "<", ">", "=", "<=", ">=", "<>", "in"
};

// The words of a condition in order, each with its class.
using TWordParts = std::vector<std::pair<TWordType, QString>>;

// The condition's truth: the text is lower-cased and trimmed first; numbers are read with
// the user's decimal separator. Any error (unbalanced parentheses, misplaced operands,
// unreadable numbers, bad lists) gives aDefault.
bool EvalNumLogic(const QString &aText, bool aDefault);

// The class of one word (lower-case, without spaces).
TWordType GetWordType(const QString &aWord);

// True unless the word is one of "false", "0", "нет" or empty.
bool IsTrueWord(const QString &aWord);
