/*
 * Pins the protocol's command names, the packing of message types, the error texts and the sorting
 * of exceptions. The checks are mostly tables of cases run against lookup functions, and no
 * connection is opened. The last test joins two of these steps: ClassifyException turns an
 * exception into a sender and a code, and GetErrorTextBySender turns that pair into the text.
 */
#include "TCPClient/KYTProtocol.h"
#include "platform/TcpClient.h"

#include "../SDK/QStringPrinter.h"

#include <gtest/gtest.h>

TEST(KYTProtocol, CommandNames)
{
    // A code without a name falls back to UnknownCMD and its decimal number, so 72 gives
    // UnknownCMD72.
    struct Case { Byte cmd; const char *name; } cases[] = {
        {0, "cmd0"},         {cmdOK, "cmdOK"},           {cmdERR, "cmdERR"},       {cmdNewSK, "cmdNewSK"},
        {cmdHSK, "cmdHSK"},  {cmdGeTInfoGUIDT, "cmdGeTInfoGUIDT"}, {cmdRIPM, "cmdRIPM"},
        {cmdGETHISTORY_USERLASTMESSAGE, "cmdGETHISTORY_USERLASTMESSAGE"}, {cmdHello, "cmdHello"},
        {9, "UnknownCMD9"},  {71 + 1, "UnknownCMD72"},   {255, "UnknownCMD255"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(GetCmdName(c.cmd), QString::fromLatin1(c.name)) << int(c.cmd);
    // The named rows compare through the constants themselves and would still pass after a
    // renumbering, so two values are pinned as numbers.
    EXPECT_EQ(cmdHello, 82);
    EXPECT_EQ(cmdGetPM4, 50);
}

TEST(KYTProtocol, MessageTypeCodec)
{
    // The base type is the low byte and the subtype sits above it: 22 * 256 + 23 = 5655.
    const Cardinal t = MakeMsgType(22, 23);
    EXPECT_EQ(t, 5655u);
    EXPECT_EQ(GetMsgBaseType(t), 23);
    EXPECT_EQ(GetMsgSubType(t), 22u);
    // Replaces the low byte and keeps subtype 22: 5655 - 23 + 26 = 5658.
    EXPECT_EQ(ReplaceMsgBaseType(t, 26), 5658u);
    // The subtype is the upper 24 bits, shifted without sign.
    EXPECT_EQ(GetMsgSubType(0xFFFFFF04u), 0xFFFFFFu);
    // 1006 * 256 + 9 = 257545, a subtype that needs more than one byte.
    EXPECT_EQ(MakeMsgType(1006, 9), 257545u);
}

TEST(KYTProtocol, ErrorTextsBySender)
{
    // An unlisted server code gives the general text with its number in brackets, while 38 gives
    // an empty text. An empty result therefore does not mean that the code is unknown.
    struct Case { TErrorSender sender; Integer code; const char *text; } cases[] = {
        {esServer, 0, "Неизвестная ошибка [0]"},
        {esServer, 64, "Неизвестная ошибка [64]"},
        {esServer, -5, "Неизвестная ошибка [-5]"},
        {esServer, 38, ""},
        {esServer, 11, "Неверный пароль"},
        {esServer, 17, "Уже работает клиент с таким id"},
        {esServer, 45, "у Вас нет прав выхода в \"Онлайн\""},
        {esServer, 50, "Необходимо обновить версию приложения"},
        {esServer, 63, "Внутренняя ошибка сервера, сертификаты и подписи"},
        {esClient, 10061, "сервер не отвечает"},
        {esClient, 61, "сервер не отвечает"},
        {esClient, 10071, "Ошибка сокета #10071"},
        {esClient, 59, ""},
        {esClient, 11001, "Нет соединения с сервером"},
        {esClient, 1111, "Библиотека kytcrypt.dll не найдена"},
        {esProxy, 91, "SOCKS4: Запрос отклонен SOCKS сервером"},
        {esProxy, 10, "SOCKS5: Неверный логин/пароль"},
        {esProxy, 9, "Неизвестная ошибка SOCKS сервера"},
        {esUser, ueOk, ""},
        {esUser, ueWrongFormat, "Неверный формат команды"},
        {esUser, ueTimeOut, "Истекло время выполнения операции"},
        {esUser, ueGroupStopped, "Груповая отправка отменена"},
        {esUser, ueTesting, "Testing error"},
        {esUser, 0x102, "Неверный формат команды"}, // the low byte names the error
        {esUser, 200, "Неизвестная ошибка [200]"},
        {esNone, -1, "No Error Sender Finded"},
    };
    // The texts are Cyrillic and are read as UTF-8; the Latin-1 reading that serves the command
    // names would garble them.
    for (const Case &c : cases)
        EXPECT_EQ(GetErrorTextBySender(c.sender, c.code), QString::fromUtf8(c.text))
            << ErrorSenderName(c.sender).toStdString() << " " << c.code;
    // With esNone a text passed by the caller is returned as it is, in place of the fixed one in
    // the table's last row.
    EXPECT_EQ(GetErrorTextBySender(esNone, -1, QStringLiteral("boom")), QStringLiteral("boom"));
}

TEST(KYTProtocol, ExceptionsAndTheirClassification)
{
    const TEndWorkException end(44);
    EXPECT_EQ(end.ErrorCode, 44);
    EXPECT_EQ(end.Message(), QStringLiteral("Сервер разорвал соединение. Ошибка \"клиент вышел в off-line на всех устройствах\""));
    EXPECT_EQ(TReadTimeOutException().Message(), QStringLiteral("read timeout"));

    // Holding the exceptions as exception_ptr lets one array carry different types without slicing
    // them to a common base. A null message marks a row whose text is not compared. Types without
    // a sender of their own give esNone and -1 but keep their text.
    struct Case { std::exception_ptr e; TErrorSender sender; Integer code; const char *message; } cases[] = {
        {std::make_exception_ptr(TEndWorkException(17)), esServer, 17, nullptr},
        {std::make_exception_ptr(EInternalErrorGet(QStringLiteral("HTTPS Proxy Error 407"))), esNone, -1, "HTTPS Proxy Error 407"},
        {std::make_exception_ptr(TReadTimeOutException()), esUser, ueTimeOut, "read timeout"},
        {std::make_exception_ptr(EKYTFormatError(QStringLiteral("short"))), esUser, ueWrongFormat, "short"},
        {std::make_exception_ptr(Exception(QStringLiteral("other"))), esNone, -1, "other"},
        {std::make_exception_ptr(std::runtime_error("std")), esNone, -1, "std"},
    };
    for (const Case &c : cases) {
        const TClassifiedError r = ClassifyException(c.e);
        EXPECT_EQ(r.Sender, c.sender);
        EXPECT_EQ(r.Code, c.code);
        if (c.message) {
            EXPECT_EQ(r.Message, QString::fromUtf8(c.message));
        }
    }
}

TEST(KYTProtocol, ConnectionClosedByTheServerIsASocketErrorWithItsText)
{
    // The close is filed under esClient with socket code 10054, so its text comes from the same
    // lookup as that of other socket errors.
    const TClassifiedError e = ClassifyException(std::make_exception_ptr(EConnClosedGracefully()));
    EXPECT_EQ(e.Sender, esClient);
    EXPECT_EQ(e.Code, 10054);
    EXPECT_EQ(GetErrorTextBySender(e.Sender, e.Code), QStringLiteral("соединение закрыто"));
}
