// A notice's content (its UTF-8 text) through the readers the views use: the notice
// information (plain, news or repost), the message-format reader with an author, the text
// alone, the JSON unescaping and the flat value scan. Each input gets catalogues of its own,
// so the placeholders one input makes do not pile up. Besides not crashing, it checks the
// choice of class, that content not starting with "{" is its own text, and that the flat
// readers stay within what they were given.
#include "ZUD/Boards/Data/MessageFormatParser.h"

#include "SDK/BusServices.h"
#include "SDK/LogServices.h"
#include "SDK/SDKServices.h"
#include "TCPClient/SessionServices.h"
#include "ZUD/Catalog/CatalogServices.h"
#include "ZUD/Catalog/UnitCatalogClient.h"
#include "ZUD/Catalog/UnitCatalogUsers.h"
#include "tests/support/ScopedServices.h"

#include <QCoreApplication>

#include <cstdint>
#include <cstdlib>

namespace {

void Check(bool aCondition)
{
    if (!aCondition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    static kyttest::TScopedServices<TLogServices, TBusServices, TSDKServices, TSessionServices, TCatalogServices> services;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *aData, size_t aSize)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(aData), static_cast<qsizetype>(aSize));
    TBaseCatalogClient catalogs;
    catalogs.EnsureExsistCatalog(2, &NewCatalogOf<TCatalogUsers>);

    const auto info = ParseForumMsgInfo(&catalogs, 5, 2, text);
    Check(info != nullptr);
    Check(info->GetMainAuthorElement() != nullptr);
    const bool special = info->getContentType() != nctSimple;
    Check(special == (dynamic_cast<const TForumMsgOriginalInfo *>(info.get()) != nullptr));
    Check(special || info->GetSpecialDarvoUrl().isEmpty());
    Check(!info->GetSpecialDarvoUrl().isEmpty() || info->FCommentsClosed);
    info->GetTotalMessageText();
    info->GetReposterElement();

    TMessageFormatParser parser(&catalogs);
    parser.init(7, 2, text);
    Check(parser.getUserElement() != nullptr);
    const QString shown = GetMessageTextFromFormat(text);
    Check(shown == parser.getMessageText());
    if (text.isEmpty() || text.at(0) != QLatin1Char('{'))
        Check(shown == text);

    // Unescaping never lengthens a text; a value found lies inside the text.
    Check(JsonUnescape(text).size() <= text.size());
    QString value;
    const qsizetype at = GetJsonStringField(text, QStringLiteral("message"), value);
    Check(at == -1 || (at >= 1 && at - 1 + value.size() <= text.size()));
    return 0;
}
