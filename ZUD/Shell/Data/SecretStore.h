#pragma once
// Where the secrets of the settings live (the proxy password), never in a settings file in
// the clear. TSecretStore is what the shell asks of a keeper of secrets: a desktop secret
// service can answer for it where one runs. TFileSecretStore is the keeper that always
// works: each value is encrypted (AES-256-GCM, its name bound in as associated data) with a
// random key of the local user; the key and the values are in two files that only the user
// may read. A value that cannot be decrypted (the key file lost or replaced, the file
// damaged) raises and stays as it is, so a later good key still finds it. Main thread.
#include "platform/SysUtils.h"

#include <QString>

#include <memory>

class ESecretStoreError : public Exception
{
public:
    using Exception::Exception;
};

class TSecretStore
{
public:
    virtual ~TSecretStore() = default;
    // Empty when none is kept under aName; raises ESecretStoreError when one is kept but
    // cannot be read.
    virtual QString Read(const QString &aName) = 0;
    virtual bool Contains(const QString &aName) = 0;
    // An empty value removes the name.
    virtual void Write(const QString &aName, const QString &aValue) = 0;
};

class TFileSecretStore : public TSecretStore
{
public:
    // The values go to aStoreFile, the key to aKeyFile (made on the first write).
    TFileSecretStore(const QString &aStoreFile, const QString &aKeyFile);
    QString Read(const QString &aName) override;
    bool Contains(const QString &aName) override;
    void Write(const QString &aName, const QString &aValue) override;

private:
    // The user's key; with aCreate a missing key file is made, else a missing one gives an
    // empty key.
    QByteArray Key(bool aCreate);
    QString FStoreFile;
    QString FKeyFile;
};

// The file keeper beside a settings file: "<base>.secrets" and "<base>.key" in its folder.
std::unique_ptr<TSecretStore> MakeFileSecretStoreFor(const QString &aIniFile);
