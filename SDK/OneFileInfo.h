#pragma once
// Attached-file lists in message texts, file-size texts for file items.
//
// A message with attachments ends with a block "[files_json]" + JSON object +
// "[/files_json]"; the object's member "files" is an array of entries with "file_url",
// "file_info_url", "file_name", "file_ext", "file_size" and "file_delete". Views cut the
// block off, show the text alone and the files as a list.
#include "platform/WinTypes.h"

#include <QString>

#include <vector>

// One attached file.
class TOneFileInfo
{
public:
    TOneFileInfo(const QString &aFileUrl, const QString &aFileInfoUrl, const QString &aFileName, const QString &aFileExt,
                 Int64 aFileSize, const QString &aFileDeleteUrl);

    const QString &FileUrl() const { return FFileUrl; }
    const QString &FileInfoUrl() const { return FFileInfoUrl; }
    const QString &FileName() const { return FFileName; }
    const QString &FileExt() const { return FFileExt; }
    Int64 FileSize() const { return FFileSize; }
    const QString &FileDeleteUrl() const { return FFileDeleteUrl; }

private:
    QString FFileUrl;
    QString FFileInfoUrl;
    QString FFileName;
    QString FFileExt;
    Int64 FFileSize = 0;
    QString FFileDeleteUrl;
};

using TOneFileInfoList = std::vector<TOneFileInfo>;

// The files of the text's file block, in order. An entry counts when it is an object with a
// non-empty "file_name" and a non-empty "file_url" or "file_info_url". When the text ends
// with "[/files_json]" and holds "[files_json]", the text loses the block (from the last
// "[files_json]" on), also when its JSON cannot be read; entries read before a failure are
// kept. Empty when there is no block or no usable entry. Never raises.
TOneFileInfoList GetFilesFromMessage(QString &aMessage);

// "0 б", "1023 б", "1,00 Кб", "2,50 Мб", "1,00 Гб": two decimals (rounded half to even)
// with the user's decimal separator.
QString FormatFileSizeShort(Int64 aSize);
