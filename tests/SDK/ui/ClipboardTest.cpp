/*
 * Checks the clipboard helpers against the application's QClipboard. The tests share that one
 * clipboard, so each puts in its own content before looking. From another thread the queries
 * answer false, while reading and writing raise an Exception.
 */
#include "SDK/ui/Clipboard.h"

#include "platform/SysUtils.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(ClipboardTest, TextInAndOut)
{
    SetClipboardText(QStringLiteral("Привет [x]"));
    EXPECT_TRUE(ClipboardHasText());
    EXPECT_EQ(GetClipboardText(), QStringLiteral("Привет [x]"));

    // An empty string is the result when the text was stored.
    EXPECT_EQ(SetClipboardTextInUnicode(QStringLiteral("второй")), QString());
    EXPECT_EQ(GetClipboardText(), QStringLiteral("второй"));

    SetClipboardText(QString());
    EXPECT_FALSE(ClipboardHasText());
}

TEST(ClipboardTest, Picture)
{
    SetClipboardText(QStringLiteral("text only"));
    EXPECT_FALSE(ClipboardHasPicture());
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::red);
    QGuiApplication::clipboard()->setImage(image);
    EXPECT_TRUE(ClipboardHasPicture());
}

TEST(ClipboardTest, OtherThreadsCannotReachIt)
{
    SetClipboardText(QStringLiteral("kept"));
    // Each flag starts opposite to its expected value, so a skipped call would fail the test.
    bool hasText = true, hasPicture = true, getRaised = false, setRaised = false;
    std::thread worker([&] {
        hasText = ClipboardHasText();
        hasPicture = ClipboardHasPicture();
        try {
            GetClipboardText();
        } catch (const Exception &) {
            getRaised = true;
        }
        try {
            SetClipboardTextInUnicode(QStringLiteral("lost"));
        } catch (const Exception &) {
            setRaised = true;
        }
    });
    // The worker writes the flags without a lock, so they may be read only after the join.
    worker.join();
    EXPECT_FALSE(hasText);
    EXPECT_FALSE(hasPicture);
    EXPECT_TRUE(getRaised);
    EXPECT_TRUE(setRaised);
    EXPECT_EQ(GetClipboardText(), QStringLiteral("kept"));
}

} // namespace
