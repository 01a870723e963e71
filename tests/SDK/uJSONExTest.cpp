/*
 * Pins down how the JSON readers convert values and when they return the caller's default. The
 * tests read one shared constant document by key, mostly through tables of key and expected
 * result. The plain and Def readers agree on the strings and integers tried here but differ on
 * booleans. Arrays and objects come back through an output argument with a bool result, and
 * JsonForEach returns a count.
 */
#include "SDK/uJSONEx.h"

#include "QStringPrinter.h"
#include "platform/SysUtils.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

// Text that does not parse gives an empty object and no error, so a typo in the document would
// show up as missing keys.
QJsonValue Parse(const char *aJson)
{
    return QJsonDocument::fromJson(aJson).object();
}

// The value of big is 2^53 + 1, the first whole number a double cannot hold, and huge is beyond 64
// bits.
const QJsonValue kDoc = Parse(R"({
    "s": "text", "n": 42, "neg": -7, "f": 1.5, "big": 9007199254740993, "huge": 1e300,
    "s42": "42", "s4x2": "4x2", "strue": "true", "s1": "1", "sT": "T", "sno": "no",
    "t": true, "fl": false, "nul": null, "arr": [1, 2, 3, 4, 5], "obj": {"k": "v"}, "empty": ""
})");

TEST(uJSONExTest, JsonGetStr)
{
    struct
    {
        // An empty string is a value and is returned as it is; null, a missing key, an array, an
        // object or an empty name gives the default.
        QString name, value;
    } cases[] = {
        {"s", "text"}, {"n", "42"}, {"neg", "-7"}, {"f", "1.5"}, {"t", "true"}, {"fl", "false"},
        {"empty", ""}, {"nul", "def"}, {"missing", "def"}, {"arr", "def"}, {"obj", "def"}, {"", "def"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(JsonGetStr(kDoc, c.name, "def"), c.value) << Str(c.name);
        EXPECT_EQ(JsonGetStrDef(kDoc, c.name, "def"), c.value) << Str(c.name);
    }
}

TEST(uJSONExTest, JsonGetInt)
{
    struct
    {
        // A string counts only if all of it is a number: "42" gives 42, but "4x2" gives the
        // default. A fraction such as 1.5 is not rounded; it gives the default too.
        QString name;
        Integer value;
    } cases[] = {
        {"n", 42}, {"neg", -7}, {"s42", 42}, {"s4x2", -1}, {"f", -1}, {"strue", -1}, {"t", -1},
        {"nul", -1}, {"missing", -1}, {"big", -1}, {"huge", -1}, {"arr", -1}, {"s1", 1},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(JsonGetInt(kDoc, c.name, -1), c.value) << Str(c.name);
        EXPECT_EQ(JsonGetIntDef(kDoc, c.name, -1), c.value) << Str(c.name);
    }
    // The exact value matters: a detour through a double would return 9007199254740992.
    EXPECT_EQ(JsonGetInt64Def(kDoc, "big", -1), 9007199254740993LL);
    EXPECT_EQ(JsonGetInt64Def(kDoc, "s42", -1), 42);
    EXPECT_EQ(JsonGetInt64Def(kDoc, "huge", -1), -1);
    EXPECT_EQ(JsonGetInt64Def(kDoc, "f", -1), -1);
}

TEST(uJSONExTest, JsonGetBool)
{
    struct
    {
        QString name;
        // Both readers take the text "1" as true, but only the lenient one accepts "true" and "T".
        // The number 42 is false, not the default.
        bool strict, lenient;
    } cases[] = {
        {"t", true, true}, {"fl", false, false}, {"strue", false, true}, {"s1", true, true},
        {"sT", false, true}, {"sno", false, false}, {"n", false, false}, {"empty", false, false},
    };
    for (const auto &c : cases) {
        // The default passed is the opposite of the expected result, so a reader that merely fell
        // back to it would fail.
        EXPECT_EQ(JsonGetBool(kDoc, c.name, !c.strict), c.strict) << Str(c.name);
        EXPECT_EQ(JsonGetBoolDef(kDoc, c.name, !c.lenient), c.lenient) << Str(c.name);
    }
    for (const bool def : {false, true}) {
        EXPECT_EQ(JsonGetBool(kDoc, "nul", def), def);
        EXPECT_EQ(JsonGetBoolDef(kDoc, "missing", def), def);
        EXPECT_EQ(JsonGetBoolDef(kDoc, "obj", def), def);
    }
}

TEST(uJSONExTest, ArraysAndObjects)
{
    QJsonArray array;
    EXPECT_TRUE(JsonGetArray(kDoc, "arr", array));
    EXPECT_EQ(array.size(), 5);
    // Starts with an element so that a failed read which cleared the output would be noticed.
    QJsonArray untouched = {7};
    EXPECT_FALSE(JsonGetArray(kDoc, "obj", untouched));
    EXPECT_EQ(untouched, QJsonArray({7}));

    QJsonObject object;
    EXPECT_TRUE(JsonGetObject(kDoc, "obj", object));
    EXPECT_EQ(JsonGetStr(object, "k", ""), "v");
    // Here an empty name means the value itself, so the whole document comes back. The value must
    // still be an object: the bare array below is refused.
    EXPECT_TRUE(JsonGetObject(kDoc, "", object));
    EXPECT_TRUE(object.contains("arr"));
    EXPECT_FALSE(JsonGetObject(kDoc, "arr", object));
    EXPECT_FALSE(JsonGetObject(QJsonValue(QJsonArray{1}), "", object));
}

TEST(uJSONExTest, JsonForEach)
{
    QList<int> seen;
    // The element that sets stop is still counted: 1, 2 and 3 are visited and the result is 3.
    EXPECT_EQ(JsonForEach(kDoc, "arr", [&](const QJsonValue &e, bool &stop) {
                  seen << e.toInt();
                  stop = e.toInt() == 3;
              }),
              3);
    EXPECT_EQ(seen, QList<int>({1, 2, 3}));
    EXPECT_EQ(JsonForEach(kDoc, "arr", [](const QJsonValue &, bool &) {}), 5);
    EXPECT_EQ(JsonForEach(kDoc, "obj", [](const QJsonValue &, bool &) {}), 0);
    EXPECT_EQ(JsonForEach(kDoc, "missing", [](const QJsonValue &, bool &) {}), 0);
    // An exception in the callback ends the loop and does not reach the caller. The element that
    // threw is counted, hence 2.
    EXPECT_EQ(JsonForEach(kDoc, "arr", [](const QJsonValue &e, bool &) {
                  if (e.toInt() == 2)
                      throw Exception("bad element");
              }),
              2);
}

TEST(uJSONExTest, NoObjectGivesDefaults)
{
    const QJsonValue notObjects[] = {QJsonValue(QJsonArray{1, 2}), QJsonValue("text"), QJsonValue(),
                                     QJsonValue(QJsonValue::Undefined), QJsonValue(5)};
    for (const QJsonValue &v : notObjects) {
        EXPECT_EQ(JsonGetStr(v, "s", "d"), "d");
        EXPECT_EQ(JsonGetStrDef(v, "s", "d"), "d");
        EXPECT_EQ(JsonGetInt(v, "n", 3), 3);
        EXPECT_EQ(JsonGetIntDef(v, "n", 3), 3);
        EXPECT_EQ(JsonGetInt64Def(v, "n", 3), 3);
        EXPECT_TRUE(JsonGetBool(v, "t", true));
        EXPECT_TRUE(JsonGetBoolDef(v, "t", true));
        QJsonArray a;
        QJsonObject o;
        EXPECT_FALSE(JsonGetArray(v, "arr", a));
        EXPECT_FALSE(JsonGetObject(v, "obj", o));
        EXPECT_EQ(JsonForEach(v, "arr", [](const QJsonValue &, bool &) {}), 0);
    }
}

TEST(uJSONExTest, CharAtOrNul)
{
    // Positions start at 1; 0 and positions past the end give the null character.
    EXPECT_EQ(CharAtOrNul("ab", 1), QChar('a'));
    EXPECT_EQ(CharAtOrNul("ab", 2), QChar('b'));
    EXPECT_EQ(CharAtOrNul("ab", 3), QChar(0));
    EXPECT_EQ(CharAtOrNul("ab", 0), QChar(0));
}

} // namespace
