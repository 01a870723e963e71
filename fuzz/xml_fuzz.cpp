// Stored documents may be damaged or edited by hand: the reader must step through any text
// without crashing or looping, and the file form must give back every text it was given.
#include "SDK/UnitXMLParcer.h"
#include "platform/SysUtils.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const QString text = QString::fromUtf8(bytes);

    TXmlParce p(text);
    int steps = 0;
    while (!p.Eof()) {
        if (++steps > text.size() + 2)
            __builtin_trap(); // every step consumes at least one character
        const int before = p.Position();
        p.GetTagValue(QStringLiteral("id"));
        p.GetTagValue(QStringLiteral("v"));
        p.GetInt64TagValue(QStringLiteral("n"), 0);
        p.GetCrdTagValue(QStringLiteral("n"), 0);
        p.GetFloatTagValue(QStringLiteral("f"), 0);
        p.GetColorValue(QStringLiteral("c"), 0);
        p.GetBoolTagValue(QStringLiteral("b"), false);
        p.TagNeedClosed();
        try {
            if (steps % 3 == 0)
                p.GetValueClosedTag();
            else if (steps % 3 == 1)
                p.GetCurrUntilClosed();
            else
                p.MoveUntilClosed();
        } catch (const Exception &) {
            // a tag without its closing tag: reported, nothing moved
        }
        if (p.Position() < before || p.Position() > p.Max())
            __builtin_trap();
        p.Next();
    }

    // The file form keeps every character.
    if (XmlFileBytesToText(XmlTextToFileBytes(text)) != text)
        __builtin_trap();
    // Any bytes read as a file.
    TXmlParce fromFile(XmlFileBytesToText(bytes));
    while (!fromFile.Eof())
        fromFile.Next();
    return 0;
}
