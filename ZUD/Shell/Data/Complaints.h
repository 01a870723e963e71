#pragma once
// A complaint about a user: the types the user picks from, the text with the last message,
// and the multipart form posted to the network's complaint address. No widgets here (the
// window is ZUD/Shell/FormComplaint).
//
// The form's bytes are Windows-1251, as the complaint service reads them: a character with
// no 1251 byte (an emoji, a Chinese letter) reaches the service as "?". The request token
// (the log upload's, a deployment setting) goes in the address and, cut to 16 characters,
// in the boundary; it never reaches the log.
#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

struct TComplaintType
{
    QString Name;
    QString Value;
};

// The seven types offered when the settings give none.
QList<TComplaintType> DefaultComplaintTypes();
// The types of a "complaint_types" element ("complaint" elements with "name" and "value",
// both non-empty after trimming, in order); a text empty after trimming gives the defaults.
QList<TComplaintType> ParseComplaintTypes(const QString &aComplaints);
// The value of the first type whose name equals aText, ignoring case; empty when none.
QString ChosenComplaintValue(const QList<TComplaintType> &aTypes, const QString &aText);
// The inner text of the setting wrapped in its element; empty for an empty setting.
QString WrapComplaintTypes(const QString &aInner);

// The at most 300 characters of the last message that travel with a complaint.
inline constexpr int kComplaintLastMsgLength = 300;
// The user's text, with the last message appended when asked and there is one.
QString ComplaintText(const QString &aText, bool aAddLastMsg, const QString &aLastMsg);
// "Darvo", the first 16 characters of the token and the local time as mmddyyhhnnsszzz.
QString ComplaintBoundary(const QString &aToken, const QDateTime &aLocalTime);

struct TComplaintFields
{
    QString SenderID;
    QString SubjectID;
    QString Type;
    QString Text;
};
// The form's body: five parts (sender_id, subject_id, subject_type "ms_user", complain_type,
// complain_text) in Windows-1251, ending in "--" + boundary + "--" with no line break.
QByteArray ComplaintBody(const QString &aBoundary, const TComplaintFields &aFields);
// The answer for the log: "\"empty\"" or its first 10 characters quoted and "|total=N".
QString ComplaintAnswerSummary(const QString &aAnswer);

// The one complaint sent: the address (the token appended unless it is there), the body, a
// post over HTTPS with the certificate checked. True only on a 2xx answer; otherwise false
// with aError (the user sees it). The log line holds the address with the token masked.
bool SendComplaint(const QString &aUrl, const TComplaintFields &aFields, QString &aError);
