// Message texts from other users laid out as view items: code blocks, link runs, pictures,
// smileys and emoji of any text must be read in one pass without crashing or hanging, one
// text makes a few thousand items at most whatever its size, the code search must cut the
// text into pieces that make it up again, and a preview stays one short line.
#include "SDK/BusServices.h"
#include "SDK/Controls/ControlsServices.h"
#include "SDK/LogServices.h"
#include "SDK/SDKServices.h"
#include "SDK/RichView/RFBBCode.h"
#include "SDK/RichView/RFDiv.h"
#include "SDK/RichView/RFFormat.h"
#include "SDK/RichView/RFItems.h"
#include "SDK/RichView/RFStyles.h"
#include "SDK/RichView/RichViewServices.h"
#include "SDK/ui/SDKUIServices.h"
#include "ZUD/UIServices/Emojis.h"
#include "ZUD/UIServices/KytLinks.h"
#include "ZUD/UIServices/SmileText.h"
#include "ZUD/UIServices/Smiles.h"
#include "ZUD/UIServices/UIServicesSet.h"
#include "platform/PlatformServices.h"
#include "platform/ui/WindowServices.h"
#include "tests/SDK/RichView/RFTestKit.h"
#include "tests/support/ScopedServices.h"

#include <QApplication>
#include <QString>

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

class TBBItemsFuzzOwner : public TRFOwner
{
public:
    TBBItemsFuzzOwner() { FStyles.SetMeasurer(std::make_unique<rftest::TFixedMeasurer>()); }
    TRFStyles *Styles() const override { return const_cast<TRFStyles *>(&FStyles); }
    Integer GetUrlID(const QString &aUrl) override { return AddUrl(aUrl); }
    Integer AddUrl(const QString &aUrl) override
    {
        FUrls << aUrl;
        return static_cast<Integer>(FUrls.size());
    }

private:
    TRFStyles FStyles;
    QStringList FUrls;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static QApplication app(*argc, *argv);
    static kyttest::TScopedServices<TPlatformServices, TLogServices, TBusServices, TSDKServices, TWindowServices, TControlsServices, TRichViewServices, TSDKUIServices,
                                    TUIServicesSet>
        services;
    // The tables stay loaded for the run, as a conversation view holds them.
    AcquireSmiles();
    AcquireEmojis();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 16 * 1024 * 1024)
        return 0;
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const uint8_t mode = size > 0 ? data[0] : 0;

    // The code search walks forward and its pieces make the text again.
    const TSmileTables tables = SmileTablesFor(true, true);
    if (!tables.Any())
        std::abort();
    QString rebuilt;
    qsizetype from = 0, pos = 0, len = 0;
    Integer smile = -1, emoji = -1;
    while (FindNextSmileCode(text, from, tables, pos, len, smile, emoji)) {
        if (pos < from || len <= 0 || (smile < 0) == (emoji < 0))
            std::abort();
        const QString code = smile >= 0 ? tables.Smiles->GetSmileByIndex(smile)->Text
                                        : tables.Emojis->GetEmojiByIndex(emoji)->Text();
        if (QStringView(text).mid(pos, len) != code)
            std::abort();
        rebuilt += QStringView(text).mid(from, pos - from);
        rebuilt += code;
        from = pos + len;
    }
    rebuilt += QStringView(text).mid(from);
    if (rebuilt != text)
        std::abort();

    // The whole text laid out with each feature set.
    const unsigned features = (mode & 3) == 0 ? bbtoAll : (mode & 3) == 1 ? bbtoUrls : (mode & 3) == 2 ? 0u : bbtoCode;
    TBBItemsFuzzOwner owner;
    TRFIDiv root(nullptr);
    root.SetOwner(&owner);
    AddBBCodeTextToRFItems(&root, text, 0, (mode & 4) != 0, features, (mode & 8) != 0, (mode & 16) ? 0 : -1, true);
    std::vector<TRFItem *> items;
    ForEachRFItem(&items, &root);
    if (items.size() > 6000)
        std::abort();
    AddTextWithSmiles(&root, text, 0, false, true, -1, true);
    if (text.size() < (1 << 16)) {
        TRFFormatObj f;
        f.FWidth = 120;
        f.FStyles = owner.Styles();
        root.Format(f);
    }

    QString preview = text;
    bool attachments = false;
    GetMessagePreviewLine(preview, attachments);
    if (preview.size() > 193 || preview.contains(QLatin1Char('\n')))
        std::abort();
    return 0;
}
