#pragma once
// Run-time library pieces the classes above rely on: the exception base with its message,
// the common exception classes, and Format with Delphi-style format specifiers.
#include <QString>
#include <QStringView>
#include <QVariant>

#include <cstdint>
#include <exception>
#include <initializer_list>
#include <string>

class Exception : public std::exception
{
public:
    explicit Exception(const QString &aMessage) : FMessage(aMessage), FUtf8(aMessage.toStdString()) {}
    const QString &Message() const { return FMessage; }
    const char *what() const noexcept override { return FUtf8.c_str(); }
    // The class name of the most derived type ("EConvertError").
    QString ClassName() const;

private:
    QString FMessage;
    std::string FUtf8;
};

class EConvertError : public Exception
{
public:
    using Exception::Exception;
};

class EInOutError : public Exception
{
public:
    using Exception::Exception;
};

class EAbort : public Exception
{
public:
    using Exception::Exception;
};

// The message of any exception: Exception::Message, what() of a standard one, or a fixed
// text for anything else. Call inside a catch block with std::current_exception().
QString ExceptionMessage(const std::exception_ptr &aError);
QString ExceptionClassName(const std::exception_ptr &aError);

// Delphi-style specifiers: %[index:][-][width][.prec]type with type d, u, x, e, f,
// g, n, m, p, s; "%%" is a percent sign. Raises EConvertError for a specifier that does not
// fit its argument or a missing argument.
QString Format(const QString &aFormat, const QVariantList &aArgs);
inline QString Format(const QString &aFormat, std::initializer_list<QVariant> aArgs)
{
    return Format(aFormat, QVariantList(aArgs));
}

// Reads a whole text as a decimal number: optional sign, digits with at most one
// aDecimalSeparator, optional exponent ("e" or "E", optional sign, digits); spaces around
// it are allowed. False, with aValue untouched, for anything else (partial numbers, group
// separators, hexadecimal, infinities) and for values out of the double range.
bool TryStrToFloat(const QString &aText, double &aValue, QChar aDecimalSeparator);

// A decimal integer of 32 bits with an optional sign; blanks around it are allowed,
// anything else (or a value out of range) fails. Never raises.
bool TryStrToInt(const QString &aText, std::int32_t &aValue);
// The same over a part of a text, read in place.
bool TryStrToInt(QStringView aText, std::int32_t &aValue);
// An unsigned decimal integer of 32 bits (the whole range up to 4294967295); blanks around
// it are allowed, a sign or anything else fails. Never raises.
bool TryStrToUInt(const QString &aText, std::uint32_t &aValue);

// The bytes free to an unprivileged user on the file system that holds aPath (statvfs);
// -1 when it cannot be asked.
std::int64_t GetDiskFreeSpaceOfPath(const QString &aPath);

// Makes a folder or file of the user's his alone: a folder gets mode 0700, a file loses the
// group's and others' bits (0644 becomes 0600, 0755 becomes 0700). Links (never followed),
// other kinds of files and what another user owns are left as they are. False when a change
// was due and failed.
bool KeepPrivate(const QString &aPath);
