/*
 * Translates the protocol's numbers into words: command bytes into log names, and error codes into
 * Russian texts. A caught exception goes through ClassifyException, which gives a sender, a code
 * and a message; GetErrorTextBySender can then take these three and picks the table that fits the
 * sender. The same number means different things for different senders, so a code says nothing
 * without its sender. The texts sit in constant tables or in the switch cases, and nothing here
 * keeps state that changes from call to call.
 */
#include "TCPClient/KYTProtocol.h"

#include "platform/TcpClient.h"

#include <map>

namespace {

// One row of the lookup table below. Byte and name are paired explicitly because the command
// values have gaps, 9 and 19 among them, so a name cannot be found by its position.
struct TCmdName
{
    Byte Cmd;
    // Points to a string literal, which lives as long as the program, so nothing has to free it.
    // The text must stay within Latin-1, as GetCmdName converts it with fromLatin1.
    const char *Name;
};

// The names of the commands as the connection log writes them.
constexpr TCmdName kCmdNames[] = {
    {cmd0, "cmd0"},
    {cmdOK, "cmdOK"},
    {cmdERR, "cmdERR"},
    {cmdEND, "cmdEND"},
    {cmdAnswer, "cmdAnswer"},
    {cmdNewSK, "cmdNewSK"},
    {cmdPublicKey, "cmdPublicKey"},
    {cmdInvalidSK, "cmdInvalidSK"},
    {cmdHSK, "cmdHSK"},
    {cmdGetInfoT, "cmdGetInfoT"},
    {cmdGetInfoN, "cmdGetInfoN"},
    {cmdPostInfo, "cmdPostInfo"},
    {cmdCancel, "cmdCancel"},
    {cmdHTTP, "cmdHTTP"},
    {cmdGetHistoryStT, "cmdGetHistoryStT"},
    {cmdGetHistoryStN, "cmdGetHistoryStN"},
    {cmdMarkRead, "cmdMarkRead"},
    {cmdMarkUnRead, "cmdMarkUnRead"},
    {cmdGeTInfoGUIDT, "cmdGeTInfoGUIDT"},
    {cmdGeTInfoGUIDN, "cmdGeTInfoGUIDN"},
    {cmdGetPM, "cmdGetPM"},
    {cmdGetHistoryByTime, "cmdGetHistoryByTime"},
    {cmdCIPM, "cmdCIPM"},
    {cmdSIPM, "cmdSIPM"},
    {cmdRIPM, "cmdRIPM"},
    {cmdFetchPM, "cmdFetchPM"},
    {cmdSubscribePM, "cmdSubscribePM"},
    {cmdUnSubscribePM, "cmdUnSubscribePM"},
    {cmdGetHistoryN, "cmdGetHistoryN"},
    {cmdDELHISTORY, "cmdDELHISTORY"},
    {cmdSubscribers, "cmdSubscribers"},
    {cmdREGPM, "cmdREGPM"},
    {cmdGetCatalog, "cmdGetCatalog"},
    {cmdGetCatalog2, "cmdGetCatalog2"},
    {cmdForce, "cmdForce"},
    {cmdAdminMsg, "cmdAdminMsg"},
    {cmdAddFromServer, "cmdAddFromServer"},
    {cmdQUEUE, "cmdQUEUE"},
    {cmdSubscribe2, "cmdSubscribe2"},
    {cmdSubscribe3, "cmdSubscribe3"},
    {cmdSubscribe4, "cmdSubscribe4"},
    {cmdGetPM4, "cmdGetPM4"},
    {cmdGetProtocol, "cmdGetProtocol"},
    {cmdSendDoc, "cmdSendDoc"},
    {cmdResumeSendDoc, "cmdResumeSendDoc"},
    {cmdGETINFON3, "cmdGETINFON3"},
    {cmdGETINFONGUID3, "cmdGETINFONGUID3"},
    {cmdGETHISTORYN3, "cmdGETHISTORYN3"},
    {cmdGETHISTORYN_S3, "cmdGETHISTORYN_S3"},
    {cmdGETINFOTGUID3, "cmdGETINFOTGUID3"},
    {cmdGETHISTORY_USERLASTMESSAGE, "cmdGETHISTORY_USERLASTMESSAGE"},
    {cmdDispatch, "cmdDispatch"},
    {cmdAddUser, "cmdAddUser"},
    {cmdChUser, "cmdChUser"},
    {cmdDelUser, "cmdDelUser"},
    {cmdGetUser, "cmdGetUser"},
    {cmdChangeSidesCount, "cmdChangeSidesCount"},
    {cmdHello, "cmdHello"},
};

} // namespace

// Walks the table from the top and stops at the first row with the byte. A command constant added
// to the header also needs a row in the table, or the log shows only its number.
QString GetCmdName(Byte aCmd)
{
    for (const TCmdName &c : kCmdNames)
        if (c.Cmd == aCmd)
            return QString::fromLatin1(c.Name);
    // The value is appended in decimal, so that two unlisted bytes can still be told apart in the
    // log: 9 gives "UnknownCMD9".
    return QStringLiteral("UnknownCMD") + QString::number(aCmd);
}

QString ErrorSenderName(TErrorSender aSender)
{
    switch (aSender) {
    case esNone:
        return QStringLiteral("esNone");
    case esClient:
        return QStringLiteral("esClient");
    case esProxy:
        return QStringLiteral("esProxy");
    case esUser:
        return QStringLiteral("esUser");
    case esServer:
        return QStringLiteral("esServer");
    }
    // Reached only by a value outside the enumerators, for example one cast from a raw byte: 7
    // comes back as "7".
    return QString::number(static_cast<int>(aSender));
}

QString GetUserErrorText(Integer aCode)
{
    // The position in the table is the TUserError value: ueTimeOut is 7, and its text stands at
    // index 7. A new enumerator needs its text at the matching place; a text inserted in the
    // middle would shift all that follow it.
    static const QString kTexts[] = {
        QString(),
        QStringLiteral("Получена недопустимая команда"),
        QStringLiteral("Неверный формат команды"),
        QStringLiteral("Отменено пользователем"),
        QStringLiteral("Сервер разорвал соединение"),
        QStringLiteral("Неизвестный протокол"),
        QStringLiteral("Неизвестная версия прокси"),
        QStringLiteral("Истекло время выполнения операции"),
        QStringLiteral("Не указан адрес сервера"),
        QStringLiteral("Ошибка отправки буфера"),
        QStringLiteral("Ошибка получения буфера"),
        QStringLiteral("указан несуществующий IP адресс"),
        QStringLiteral("Невозможно определить IP адресс. DNS сервер не отвечает"),
        QStringLiteral("Неизвестная версия протокола прокси"),
        QStringLiteral("Нет допустимых методов использования указаного прокси сервера"),
        QStringLiteral("Выбраный прокси сервером метод соединения не поддерживается"),
        QStringLiteral("Получен неверный тип адреса назначения"),
        QStringLiteral("Исключительная ситуация при получении буфера"),
        QStringLiteral("Груповая отправка отменена"),
        QStringLiteral("Testing error"),
        QStringLiteral("Связь прервалась после отправки: неизвестно, получил ли сервер данные"),
        QStringLiteral("Сервер отклонил ключи сеанса"),
        QStringLiteral("Ключ сервера не совпадает с ключом, заданным в настройках"),
        QStringLiteral("Сервер прислал больше данных, чем допустимо"),
    };
    // Only the low byte selects the text, which is the width of TUserError. Higher bits are
    // ignored: 263 is 0x107, its low byte is 7, and the result is the time-out text. Masking also
    // turns a negative code into a valid number: -1 becomes 255, which lies past the table and
    // gets the fallback, where the full code is shown as [-1].
    const int lowByte = aCode & 0xFF;
    if (lowByte < static_cast<int>(std::size(kTexts)))
        return kTexts[lowByte];
    // Not a value the client produces; name the code rather than show nothing.
    return QStringLiteral("Неизвестная ошибка [%1]").arg(aCode);
}

// Both the message of TEndWorkException and the esServer case of GetErrorTextBySender are built
// from this, so a changed text shows up in both.
QString GetServerErrorText(Integer aCode)
{
    // The index is the server's code, so each entry must keep its place, even an empty one.
    // Without the entry for 8, code 10 would be shown as a wrong password, which is the text of
    // 11. The size of 64 has to agree with the range check after the table.
    static const QString kTexts[64] = {
    QStringLiteral("все в порядке"), // 0
    QStringLiteral("Неизвестная ошибка"), // 1
    QStringLiteral("Неизвестная команда"), // 2
    QStringLiteral("Нет соответствующих прав"), // 3
    QStringLiteral("Нет такого почтового ящика"), // 4
    QStringLiteral("Почтовый ящик полон (old)"), // 5
    QStringLiteral("Нет такого сообщения (old)"), // 6
    QStringLiteral("Неправильный формат команды"), // 7
    QStringLiteral("Не поддерживается этим сервером"), // 8
    QStringLiteral("Неправильная группа типов"), // 9
    QStringLiteral("Недопустимая версия протокола"), // 10
    QStringLiteral("Неверный пароль"), // 11
    QStringLiteral("Несуществующий id пользователя"), // 12
    QStringLiteral("Ошибка в процессе авторизации на сервер"), // 13
    QStringLiteral("Нет такого типа"), // 14
    QStringLiteral("Неверная административная запись"), // 15
    QStringLiteral("Превышено максимальное количество посланных сообщений"), // 16
    QStringLiteral("Уже работает клиент с таким id"), // 17
    QStringLiteral("Клиент с таким id использует другой IP (old)"), // 18
    QStringLiteral("Этот сервер не может принять это сообщение"), // 19
    QStringLiteral("Сжатые данные повреждены"), // 20
    QStringLiteral("Ошибка при работе с базой данных(внутренняя ошибка сервера)"), // 21
    QStringLiteral("Неверный формат команды"), // 22
    QStringLiteral("Неверная подпись под документом"), // 23
    QStringLiteral("Неверный сертификат"), // 24
    QStringLiteral("Неверный KYTID в запросе на издание сертификата"), // 25
    QStringLiteral("Неверный алгоритм подписи"), // 26
    QStringLiteral("Ошибка при получении публичного ключа менеджера"), // 27
    QStringLiteral("Такой публичный ключ уже используется"), // 28
    QStringLiteral("Неверный формат публичного ключа"), // 29
    QStringLiteral("Ошибка в расширениях в заявке"), // 30
    QStringLiteral("Вторая подпись от менеджера из той же группы"), // 31
    QStringLiteral("Ошибка в расширениях"), // 32
    QStringLiteral("Нельзя восстановить аннулированный сертификат"), // 33
    QStringLiteral("Нет подписки на форум"), // 34
    QStringLiteral("Пользователь заблокирован"), // 35
    QStringLiteral("Ошибка лицензии сервера"), // 36
    QStringLiteral("Сообщение не принято, пользователь в черном списке"), // 37
    QStringLiteral(""), // 38
    QStringLiteral(""), // 39
    QStringLiteral("объект не изменился"), // 40
    QStringLiteral("нет такой подписки (C_UNSUBSCRIBE)"), // 41
    QStringLiteral("нет такого объекта"), // 42
    QStringLiteral("клиент находится в off-line"), // 43
    QStringLiteral("клиент вышел в off-line на всех устройствах"), // 44
    QStringLiteral("у Вас нет прав выхода в \"Онлайн\""), // 45
    QStringLiteral(""), // 46
    QStringLiteral(""), // 47
    QStringLiteral(""), // 48
    QStringLiteral(""), // 49
    QStringLiteral("Необходимо обновить версию приложения"), // 50
    QStringLiteral(""), // 51
    QStringLiteral(""), // 52
    QStringLiteral(""), // 53
    QStringLiteral(""), // 54
    QStringLiteral(""), // 55
    QStringLiteral(""), // 56
    QStringLiteral(""), // 57
    QStringLiteral(""), // 58
    QStringLiteral(""), // 59
    QStringLiteral("Внутренняя ошибка сервера"), // 60
    QStringLiteral("Истекло время ожидания"), // 61
    QStringLiteral("Внутренняя ошибка сервера, хранение данных"), // 62
    QStringLiteral("Внутренняя ошибка сервера, сертификаты и подписи"), // 63
    };
    if (aCode >= 1 && aCode <= 63)
        return kTexts[aCode];
    // Shows the number itself, so that a code beyond the table can still be reported: 64 ends in
    // [64].
    return QStringLiteral("Неизвестная ошибка [%1]").arg(aCode);
}

// Uses a map rather than an array because the keys are sparse: they run up to 78 with a gap at 71,
// then jump to 1001 and 1111.
QString GetSocketErrorText(Integer aCode)
{
    // Built on the first call; C++ runs this initialisation once even when several threads arrive
    // together. The keys are reduced codes, so a Windows socket error is entered without its
    // 10000.
    static const std::map<Integer, QString> kTexts = {
        {0, QStringLiteral("не используется")},
        {1, QStringLiteral("операция не разрешена")},
        {2, QStringLiteral("не найден файл или директория")},
        {3, QStringLiteral("не найден процесс")},
        {4, QStringLiteral("прерывание во время вызова функции")},
        {5, QStringLiteral("ошибка ввода/вывода")},
        {6, QStringLiteral("не найдено устройство или адрес")},
        {7, QStringLiteral("слишком длинный список аргументов")},
        {8, QStringLiteral("ошибка исполнения файла")},
        {9, QStringLiteral("ошибка в дескрипторе файла")},
        {10, QStringLiteral("не найден дочерний процесс")},
        {11, QStringLiteral("предотвращение блокировки системы")},
        {12, QStringLiteral("невозможно выделить память")},
        {13, QStringLiteral("доступ запрещен")},
        {14, QStringLiteral("неверный адрес")},
        {15, QStringLiteral("неблокируемое устройство")},
        {16, QStringLiteral("ресурс занят")},
        {17, QStringLiteral("файл уже существует")},
        {18, QStringLiteral("неверная ссылка на файл")},
        {19, QStringLiteral("операция не поддерживается устройством")},
        {20, QStringLiteral("директория не обнаружена")},
        {21, QStringLiteral("неверная попытка открыть директорию")},
        {22, QStringLiteral("неверный аргумент")},
        {23, QStringLiteral("слишком много файлов в системе")},
        {24, QStringLiteral("слишком много открытых файлов")},
        {25, QStringLiteral("ошибочная функция контроля за устройством")},
        {26, QStringLiteral("текстовый файл занят")},
        {27, QStringLiteral("файл слишком велик")},
        {28, QStringLiteral("нет свободного места")},
        {29, QStringLiteral("ошибочный поиск")},
        {30, QStringLiteral("файловая система только для чтения")},
        {31, QStringLiteral("слишком много связей")},
        {32, QStringLiteral("ошибка канала связи")},
        {33, QStringLiteral("аргумент вышел за границы домена")},
        {34, QStringLiteral("аргумент вышел за границы")},
        {35, QStringLiteral("ресурс временно недоступен")},
        {36, QStringLiteral("операция в процессе")},
        {37, QStringLiteral("операция уже в процессе")},
        {38, QStringLiteral("сокетная операция произведена не над сокетом")},
        {39, QStringLiteral("требуется указать адрес назначения")},
        {40, QStringLiteral("длина сообщения слишком велика")},
        {41, QStringLiteral("неверный тип протокола для сокета")},
        {42, QStringLiteral("протокол не доступен")},
        {43, QStringLiteral("протокол не поддерживается")},
        {44, QStringLiteral("тип сокета не поддерживается")},
        {45, QStringLiteral("операция не поддерживается")},
        {46, QStringLiteral("семейство протоколов не поддерживается")},
        {47, QStringLiteral("семейство адресов не поддерживается семейством протоколов")},
        {48, QStringLiteral("адрес уже используется")},
        {49, QStringLiteral("не удается связаться с указанным адресом")},
        {50, QStringLiteral("сеть не работает")},
        {51, QStringLiteral("сеть не доступна")},
        {52, QStringLiteral("сервер прошел перезагрузку")},
        {53, QStringLiteral("разрыв соединения")},
        {54, QStringLiteral("соединение закрыто")},
        {55, QStringLiteral("не доступно место для буфера")},
        {56, QStringLiteral("сокет уже подсоединен")},
        {57, QStringLiteral("сокет не подсоединен")},
        {58, QStringLiteral("невозможно послать данные после закрытия сокета")},
        {59, QStringLiteral("")},
        {60, QStringLiteral("истекло время жизни соединения")},
        {61, QStringLiteral("сервер не отвечает")},
        {62, QStringLiteral("слишком много уровней связи для линков")},
        {63, QStringLiteral("слишком длинное имя файла")},
        {64, QStringLiteral("сервер не работает")},
        {65, QStringLiteral("нет связи с сервером")},
        {66, QStringLiteral("директория не пуста")},
        {67, QStringLiteral("слишком много процессов")},
        {68, QStringLiteral("слишком много пользователей")},
        {69, QStringLiteral("закончилась квота на дисковое пространство")},
        {70, QStringLiteral("ошибка файловой системы")},
        {72, QStringLiteral("ошибочная RPC структура")},
        {73, QStringLiteral("неправильная версия RPC")},
        {74, QStringLiteral("RPC программа не доступна")},
        {75, QStringLiteral("неверная версия программы")},
        {76, QStringLiteral("неверная процедура для программы")},
        {77, QStringLiteral("блокировка не возможна")},
        {78, QStringLiteral("функция не запрограммирована")},
        {1001, QStringLiteral("Нет соединения с сервером")},
        {1111, QStringLiteral("Библиотека kytcrypt.dll не найдена")},
    };
    // Winsock numbers its errors from 10000 up, and taking that base off gives the key: 10054
    // becomes 54 and 11001 becomes 1001. Small codes are looked up as they are, so 54 leads to the
    // same text as 10054.
    const Integer reduced = aCode > 10000 ? aCode - 10000 : aCode;
    const auto it = kTexts.find(reduced);
    if (it != kTexts.end())
        return it->second;
    // Prints the code as it was passed in, not the reduced one, so that it can be found in the
    // Winsock documentation: 10071 has no entry and ends in #10071.
    return QStringLiteral("Ошибка сокета #") + QString::number(aCode);
}

// One switch serves both versions of the protocol, because their codes do not overlap: the SOCKS5
// ones go up to 10 and the SOCKS4 ones run from 90 to 93. The caller need not say which version
// the proxy speaks.
QString GetSocksErrorText(Integer aCode)
{
    switch (aCode) {
    case 0:
        return QStringLiteral("SOCKS5: Выполнено успешно");
    case 1:
        return QStringLiteral("SOCKS5: Ошибка SOCKS-сервера");
    case 2:
        return QStringLiteral("SOCKS5: Соединение запрещено набором правил");
    case 3:
        return QStringLiteral("SOCKS5: Сеть недоступна");
    case 4:
        return QStringLiteral("SOCKS5: Хост недоступен");
    case 5:
        return QStringLiteral("SOCKS5: Отказ в соединении");
    case 6:
        return QStringLiteral("SOCKS5: Истечение TTL");
    case 7:
        return QStringLiteral("SOCKS5: Команда не поддерживается");
    case 8:
        return QStringLiteral("SOCKS5: Тип адреса не поддерживается");
    // The reply codes of the SOCKS5 standard end at 8, so this number does not come from a connect
    // reply. Code that reports a refused login has to use 10 to get this text.
    case 10:
        return QStringLiteral("SOCKS5: Неверный логин/пароль");
    case 90:
        return QStringLiteral("SOCKS4: Запрос обработан положительно");
    case 91:
        return QStringLiteral("SOCKS4: Запрос отклонен SOCKS сервером");
    case 92:
        return QStringLiteral("SOCKS4: Запрос отклонён потому, что SOCKS cервер не может соединиться с identd на клиенте");
    case 93:
        return QStringLiteral("SOCKS4: Запрос отклонён. USERID не принят");
    // Takes 9, the numbers from 11 to 89 and whatever else is not listed. Unlike the fallbacks of
    // the other tables, this text leaves the number out, so a caller that needs it must write it
    // separately.
    default:
        return QStringLiteral("Неизвестная ошибка SOCKS сервера");
    }
}

// The sender decides how the code is read. Code 7 is a time-out for esUser, a wrong command format
// for esServer, an unsupported command for esProxy and a too long argument list for esClient. The
// exception message is used for esNone only; with the other senders it is ignored.
QString GetErrorTextBySender(TErrorSender aSender, Integer aCode, const QString &aExceptionMessage)
{
    switch (aSender) {
    // The code is not looked at here: ClassifyException leaves it at -1 for an unknown sender, so
    // the message is all there is to show.
    case esNone:
        return aExceptionMessage.isEmpty() ? QStringLiteral("No Error Sender Finded") : aExceptionMessage;
    case esClient:
        return GetSocketErrorText(aCode);
    case esProxy:
        return GetSocksErrorText(aCode);
    case esUser:
        return GetUserErrorText(aCode);
    case esServer:
        return GetServerErrorText(aCode);
    }
    // Reached only by a value that is none of the enumerators; it gives an empty text instead of
    // an exception.
    return QString();
}

// The code is used twice: as a text inside the message, and unchanged in ErrorCode, from which
// ClassifyException takes it. With reason 11 the message quotes the wrong-password text and
// ErrorCode stays 11.
TEndWorkException::TEndWorkException(Integer aErrCode)
    : Exception(QStringLiteral("Сервер разорвал соединение. Ошибка \"") + GetServerErrorText(aErrCode) + QStringLiteral("\"")),
      ErrorCode(aErrCode)
{
}

// Rethrows the stored exception and lets the catch clauses sort it by type, since an exception_ptr
// gives no direct access to its object. The clauses are tried from top to bottom, so one for a
// derived type has to stand above the one for its base. The result starts as esNone with code -1,
// and a clause that assigns nothing leaves it so.
TClassifiedError ClassifyException(const std::exception_ptr &aError)
{
    TClassifiedError result;
    // Taken before the sorting, so that the message is filled in whichever clause matches, the
    // last one included.
    result.Message = ExceptionMessage(aError);
    try {
        // Rethrowing a null exception_ptr is undefined, hence the test. With null no clause runs,
        // and the sender and code keep their starting values.
        if (aError)
            std::rethrow_exception(aError);
    } catch (const TEndWorkException &e) {
        result.Sender = esServer;
        result.Code = e.ErrorCode;
    } catch (const EInternalErrorGet &) {
        // An internal error keeps the unknown sender and code set above; its message says what happened.
    } catch (const TReadTimeOutException &) {
        // The sender is esUser although the user did nothing: that sender covers the conditions
        // the client detects itself, and its table holds the time-out text.
        result.Sender = esUser;
        result.Code = ueTimeOut;
    } catch (const ESocketReadTimeout &) {
        // The socket layer's own read time-out is the same condition.
        result.Sender = esUser;
        result.Code = ueTimeOut;
    } catch (const ESocketError &e) {
        result.Sender = esClient;
        // The code may come with or without the 10000 base, since GetSocketErrorText accepts both
        // forms.
        result.Code = e.WinsockCode();
    } catch (const EConnClosedGracefully &) {
        // The server closed the connection: for the user a socket error like any other
        // closed connection, with its text, not an error without a code.
        result.Sender = esClient;
        // This is the number Winsock gives for a connection reset, so an orderly close and a reset
        // read alike to the user: GetSocketErrorText reduces it to 54.
        result.Code = KYT_SOCKET_CONN_CLOSED;
    } catch (const ESocksError &e) {
        result.Sender = esProxy;
        result.Code = e.Code();
    } catch (const EKYTUserError &e) {
        result.Sender = esUser;
        // The enumerator widens to Integer with its value unchanged, so ueKeysRefused arrives as
        // 21, the index of its text.
        result.Code = e.Code;
    } catch (const EKYTFormatError &) {
        result.Sender = esUser;
        // EKYTFormatError carries a message but no code, so the code is set here. What exactly was
        // malformed can be read only from the message.
        result.Code = ueWrongFormat;
    } catch (...) {
        // Any other failure: the sender stays unknown, and the message says what it was.
    }
    return result;
}
