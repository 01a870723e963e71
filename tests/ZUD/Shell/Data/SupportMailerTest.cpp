// The support mailer's address: taken only when it is a plain e-mail address, handed to the
// new start as one argument.
#include "ZUD/Shell/Data/SupportMailer.h"

#include <gtest/gtest.h>

// Runs the address check over a table, then makes sure that the built-in address passes that same
// check, that SupportMailAddress falls back to it when given null, and that an address travels
// inside a single argument.
TEST(SupportMailerTest, OnlyPlainAddressesAreTaken)
{
    // The refusals include a domain without a dot, a doubled @, and an otherwise good address
    // followed by a space, a quote or a newline.
    const struct
    {
        const char *Address;
        bool Plain;
    } cases[] = {
        {"support@example.ru", true},
        {"first.last+logs@mail.example.com", true},
        {"", false},
        {"-support@example.ru", false},
        {"\"a\"@example.ru", false},
        {"a b@example.ru", false},
        {"a@example.ru -X", false},
        {"a@example", false},
        {"a@@example.ru", false},
        {"a@example.ru\n", false},
        {"a@example.ru\"; rm -rf ~", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(IsPlainSupportAddress(QString::fromUtf8(c.Address)), c.Plain) << c.Address;
    EXPECT_TRUE(IsPlainSupportAddress(QString::fromLatin1(kDefaultSupportMail)));
    EXPECT_EQ(SupportMailAddress(nullptr), QString::fromLatin1(kDefaultSupportMail));
    EXPECT_EQ(SupportMailerArguments(QStringLiteral("a@example.ru")),
              (QStringList{QStringLiteral("-SUPPORTMAIL"), QStringLiteral("-EMAIL=a@example.ru")}));
}
