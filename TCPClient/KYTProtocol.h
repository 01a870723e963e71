#pragma once
// The vocabulary of the server protocol: command bytes with their log names, the message
// type codec, who caused a failure and the Russian texts of every error code, and the
// exceptions that the connection code raises.
#include "platform/SysUtils.h"
#include "platform/WinTypes.h"

#include <QString>

#include <exception>

// Command bytes. Every exchange on the connection starts with one of them.
constexpr Byte cmd0 = 0;
constexpr Byte cmdOK = 1;
constexpr Byte cmdERR = 2;
constexpr Byte cmdEND = 3;
constexpr Byte cmdAnswer = 4;
constexpr Byte cmdNewSK = 5;
constexpr Byte cmdPublicKey = 6;
constexpr Byte cmdInvalidSK = 7;
constexpr Byte cmdHSK = 8;
constexpr Byte cmdGetInfoT = 10;
constexpr Byte cmdGetInfoN = 11;
constexpr Byte cmdPostInfo = 12;
constexpr Byte cmdCancel = 13;
constexpr Byte cmdHTTP = 14;
constexpr Byte cmdGetHistoryStT = 15;
constexpr Byte cmdGetHistoryStN = 16;
constexpr Byte cmdMarkRead = 17;
constexpr Byte cmdMarkUnRead = 18;
constexpr Byte cmdGeTInfoGUIDT = 20;
constexpr Byte cmdGeTInfoGUIDN = 21;
constexpr Byte cmdGetPM = 28;
constexpr Byte cmdGetHistoryByTime = 29;
constexpr Byte cmdCIPM = 30;
constexpr Byte cmdSIPM = 31;
constexpr Byte cmdRIPM = 32;
constexpr Byte cmdFetchPM = 33;
constexpr Byte cmdSubscribePM = 34;
constexpr Byte cmdUnSubscribePM = 35;
constexpr Byte cmdGetHistoryN = 36;
constexpr Byte cmdDELHISTORY = 37;
constexpr Byte cmdSubscribers = 38;
constexpr Byte cmdREGPM = 39;
constexpr Byte cmdGetCatalog = 40;
constexpr Byte cmdGetCatalog2 = 41;
constexpr Byte cmdForce = 42;
constexpr Byte cmdAdminMsg = 43;
constexpr Byte cmdAddFromServer = 44;
constexpr Byte cmdQUEUE = 45;
constexpr Byte cmdSubscribe2 = 47;
constexpr Byte cmdSubscribe3 = 48;
constexpr Byte cmdSubscribe4 = 49;
constexpr Byte cmdGetPM4 = 50;
constexpr Byte cmdGetProtocol = 51;
constexpr Byte cmdSendDoc = 52;
constexpr Byte cmdResumeSendDoc = 53;
constexpr Byte cmdGETINFON3 = 55;
constexpr Byte cmdGETINFONGUID3 = 56;
constexpr Byte cmdGETHISTORYN3 = 57;
constexpr Byte cmdGETHISTORYN_S3 = 58;
constexpr Byte cmdGETINFOTGUID3 = 59;
constexpr Byte cmdGETHISTORY_USERLASTMESSAGE = 61;
constexpr Byte cmdDispatch = 66;
constexpr Byte cmdAddUser = 67;
constexpr Byte cmdChUser = 68;
constexpr Byte cmdDelUser = 69;
constexpr Byte cmdGetUser = 70;
constexpr Byte cmdChangeSidesCount = 71;
constexpr Byte cmdHello = 82;

// The name of a command for log lines; "UnknownCMD" + the value for a byte without one.
QString GetCmdName(Byte aCmd);

// Message type = subtype * 256 + base type.
constexpr Cardinal MakeMsgType(Cardinal aSubType, Byte aBase)
{
    return (aSubType << 8) + aBase;
}
constexpr Byte GetMsgBaseType(Cardinal aType)
{
    return static_cast<Byte>(aType & 0xFF);
}
constexpr Cardinal GetMsgSubType(Cardinal aType)
{
    return aType >> 8;
}
constexpr Cardinal ReplaceMsgBaseType(Cardinal aType, Byte aBase)
{
    return MakeMsgType(GetMsgSubType(aType), aBase);
}

// Who caused a failure; the code of the failure is read by the sender.
enum TErrorSender : Byte { esNone, esClient, esProxy, esUser, esServer };
// "esNone" ... "esServer".
QString ErrorSenderName(TErrorSender aSender);

// Conditions the client itself detects.
enum TUserError : Byte {
    ueOk,
    ueWrongCmd,
    ueWrongFormat,
    ueUserAborted,
    ueServerAborted,
    ueUnknownProtocol,
    ueUnknownProxyVersion,
    ueTimeOut,
    ueNoClients,
    ueSendBufError,
    ueRcvBufError,
    ueWrongDestAddres,
    ueCantDetectIPAdress,
    ueProxyVersionUnknown,
    ueProxyNoAllowableMethods,
    ueProxyUnknownMethods,
    ueProxyRcvWrongIPType,
    ueRcvExcept,
    ueGroupStopped,
    ueTesting,
    // The request left for the server but the connection ended before its answer came:
    // the server may or may not have taken it, so a resend must reuse the same local ids.
    ueResultUnknown,
    // The server refused every session key the logon offered.
    ueKeysRefused,
    // The server's public key is not the one the settings pin.
    ueServerKeyMismatch,
    // The server sent more than a message, a chunk or a whole receipt may hold.
    ueDataTooLarge,
};

// Texts of the codes of each sender; codes outside the tables get fallback texts.
QString GetUserErrorText(Integer aCode);
QString GetServerErrorText(Integer aCode);
QString GetSocketErrorText(Integer aCode);
QString GetSocksErrorText(Integer aCode);
// The text of an error by its sender; for esNone the message of the exception that caused
// it, or "No Error Sender Finded" when there is none.
QString GetErrorTextBySender(TErrorSender aSender, Integer aCode, const QString &aExceptionMessage = QString());

// A read on the connection got no data within its time-out.
class TReadTimeOutException : public Exception
{
public:
    TReadTimeOutException() : Exception(QStringLiteral("read timeout")) {}
};

// The server ended the session with cmdEND; ErrorCode is its reason.
class TEndWorkException : public Exception
{
public:
    explicit TEndWorkException(Integer aErrCode);
    Integer ErrorCode;
};

// A failure of the connection set-up without a code of its own (the proxy tunnel).
class EInternalErrorGet : public Exception
{
public:
    using Exception::Exception;
};

// A failure the client detects that ends the connection, with the user error that says
// what it was (the stream cannot be followed any further).
class EKYTUserError : public Exception
{
public:
    EKYTUserError(TUserError aCode, const QString &aMessage) : Exception(aMessage), Code(aCode) {}
    TUserError Code;
};

// Received bytes that do not form what the protocol says may come there: a field running
// past the end of its buffer, a length above its limit, a compressed buffer that does not
// inflate. It turns into the wrong-format error of the job that read it.
class EKYTFormatError : public Exception
{
public:
    using Exception::Exception;
};

// The socket error a connection closed by the server is reported with ("соединение
// закрыто").
constexpr Integer KYT_SOCKET_CONN_CLOSED = 10054;

struct TClassifiedError
{
    TErrorSender Sender = esNone;
    Integer Code = -1;
    QString Message;
};

// Maps an exception caught on a connection to the sender and code of the failure.
TClassifiedError ClassifyException(const std::exception_ptr &aError);
