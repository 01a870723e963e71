// Replies of the web sign-in service as a server (or whatever answers in its place) may send
// them. Besides not crashing, it checks that an accepted reply always names an account, a
// community and a server key, that the wait stays within its cap, and that a community
// choice offers only complete entries with a valid preselection.
#include "ZUD/Shell/Data/WebSignIn.h"

#include <QCoreApplication>

#include <cstdint>
#include <cstdlib>

namespace {

void SignInCheck(bool aCondition)
{
    if (!aCondition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *aData, size_t aSize)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(aData), static_cast<qsizetype>(aSize));
    const TSignInReply r = ParseSignInReply(text);
    SignInCheck(r.Wait >= 0 && r.Wait <= kMaxSignInWaitSeconds);
    switch (r.Outcome) {
    case soSignedIn:
        SignInCheck(r.Status == QLatin1String("OK"));
        SignInCheck(r.KytID > 0 && r.OrgCatalogID > 0 && r.OrgElementID > 0 && !r.ServerPwd.isEmpty());
        break;
    case soChooseCommunity:
        SignInCheck(r.Codes.size() == r.Captions.size());
        SignInCheck(r.Codes.isEmpty() ? r.Selected == -1 : (r.Selected >= 0 && r.Selected < r.Codes.size()));
        for (qsizetype i = 0; i < r.Codes.size(); ++i)
            SignInCheck(!r.Codes[i].isEmpty() && !r.Captions[i].isEmpty());
        break;
    case soError:
    case soErrorWithUrl:
        SignInCheck(!r.Message.isEmpty());
        SignInCheck(r.Outcome == soError || !r.Url.isEmpty());
        break;
    }
    MaskSignInUrl(text);
    return 0;
}
