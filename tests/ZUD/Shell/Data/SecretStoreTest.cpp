/*
 * Tests the file-backed secret store, which keeps sealed values in one file and the key that opens
 * them in another. Values written through Write must come back through Read, also in a second
 * store on the same two files. Tampered entries and a damaged key file must raise
 * ESecretStoreError instead of yielding a wrong value.
 */
#include "ZUD/Shell/Data/SecretStore.h"

#include "platform/IniFile.h"
#include "tests/support/TestUtil.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class SecretStore : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(FDir.isValid()); }
    QString File(const char *aName) const { return FDir.filePath(QString::fromLatin1(aName)); }
    QTemporaryDir FDir;
    // Must stay declared after FDir: its initializer calls File, which needs the directory to
    // exist already.
    TFileSecretStore FStore{File("kyt-center.secrets"), File("kyt-center.key")};
};

TEST_F(SecretStore, ValuesComeBackAndOnlyTheUserCanReadTheFiles)
{
    EXPECT_FALSE(FStore.Contains(QStringLiteral("a")));
    // Reading an unknown name gives an empty string, not an exception.
    EXPECT_TRUE(FStore.Read(QStringLiteral("a")).isEmpty());
    FStore.Write(QStringLiteral("a"), QStringLiteral("пароль 1"));
    FStore.Write(QStringLiteral("b"), QStringLiteral("two"));
    EXPECT_EQ(FStore.Read(QStringLiteral("a")), QStringLiteral("пароль 1"));
    // A second keeper on the same files (the next run) reads them too.
    TFileSecretStore again(File("kyt-center.secrets"), File("kyt-center.key"));
    EXPECT_EQ(again.Read(QStringLiteral("b")), QStringLiteral("two"));
    for (const char *name : {"kyt-center.secrets", "kyt-center.key"})
        EXPECT_EQ(QFile::permissions(File(name)) & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup |
                                                   QFileDevice::WriteOther),
                  QFileDevice::Permissions())
            << name;
    EXPECT_FALSE(kyttest::ReadAll(File("kyt-center.secrets")).contains("two"));
    // An empty value removes the name.
    FStore.Write(QStringLiteral("b"), QString());
    EXPECT_FALSE(FStore.Contains(QStringLiteral("b")));
}

TEST_F(SecretStore, AValueMovedToAnotherNameOrDamagedIsRefused)
{
    FStore.Write(QStringLiteral("a"), QStringLiteral("one"));
    TIniFile file(File("kyt-center.secrets"));
    // The sealed text is read straight from the ini file, past the store, so that it can be
    // planted under another name.
    const QString sealed = file.ReadString(QStringLiteral("Secrets"), QStringLiteral("a"), QString());
    QString flipped = sealed;
    // Swapping to A or B guarantees a change whatever stood there. Character 20 of base64 carries
    // bits 120 to 125, so byte 15 of the decoded data differs.
    flipped[20] = flipped[20] == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
    // The first entry is intact and fails only because it was sealed for "a" and is read as "b".
    // The others are altered, too short, not base64, and overlong.
    const QString cases[] = {sealed, flipped, QStringLiteral("AAAA"), QStringLiteral("not base64 !"), QString(70000, QLatin1Char('A'))};
    for (const QString &value : cases) {
        file.WriteString(QStringLiteral("Secrets"), QStringLiteral("b"), value);
        EXPECT_THROW(FStore.Read(QStringLiteral("b")), ESecretStoreError) << value.left(40).toStdString();
    }
    // A key file of the wrong size is damage, not a new key.
    kyttest::WriteAll(File("kyt-center.key"), "short");
    EXPECT_THROW(FStore.Read(QStringLiteral("a")), ESecretStoreError);
    // Writing is refused too. Sealing under a replacement key would leave the value of "a"
    // unreadable.
    EXPECT_THROW(FStore.Write(QStringLiteral("c"), QStringLiteral("x")), ESecretStoreError);
}

} // namespace
