#pragma once
// The program's file dialogs: Qt's own dialog, the same on every desktop, whose file list
// speaks the program's language whatever locale the system runs in: folders are "Папка",
// sizes "1 байт", "3 байта", "2,0 КБ", "5,0 МБ", dates "17.12.2026 05:01". (The rest of the
// dialog comes from Qt's Russian translations, which the program loads at its start.)
#include <QString>
#include <QtGlobal>

class QFileDialog;
class QWidget;

// Makes aDialog Qt's own dialog with the file list above.
void PrepareFileDialog(QFileDialog &aDialog);
// A file to open or to save to, chosen in such a dialog; empty when the user cancelled.
QString AskOpenFileName(QWidget *aParent, const QString &aCaption, const QString &aDir, const QString &aFilter);
QString AskSaveFileName(QWidget *aParent, const QString &aCaption, const QString &aDir, const QString &aFilter);
// A file's size as the list writes it.
QString FileListSizeText(qint64 aBytes);
