#pragma once
// The text of a task message: what travels as the content of every task message and what
// the history keeps of it. A flat list of elements, one per value that the message carries,
// after an optional header line <?task version="1.0"?>; the elements are written in a fixed
// order, separated by CR LF. Every value has a presence flag: a message carries only what
// changed.
//
// Reading takes text from the server and stays linear in the text's length whatever it
// holds (unclosed or nested tags, entity floods): elements are cut off the front one after
// the other, nothing recurses, and each closing tag is found through an index made once per
// text. Bad values read as 0, unknown elements are skipped; reading never fails.
#include "platform/WinTypes.h"

#include <QString>

#include <functional>

enum TXMLTaskVersion : Byte {
    xtv00, // a legacy text without header
    xtv10, // header with version 1.0
    xtvXX, // header with another version
};

enum TXMLTaskTag : Byte {
    xtt_priority,
    xtt_customer_id,
    xtt_tester_id,
    xtt_executor_id,
    xtt_category_id,
    xtt_ex_right,
    xtt_status,
    xtt_state,
    xtt_parlog,
    xtt_date_start,
    xtt_date_end,
    xtt_date_begin,
    xtt_subscribe,
    xtt_unsubscribe,
    xtt_spectators,
    xtt_watch_on,
    xtt_watch_off,
    xtt_pars,
    xtt_edittaskmsg,
    xtt_newtaskmessage,
    xtt_message_text,
    xtt_skin_subject,
    xtt_keywords,
    xtt_create_pars,
    xtt_period_task_allow,
    xtt_period_task_params,
    xtt_secfor_begin,
    xtt_secfor_end,
    xtt_oldstatus, // the legacy "status": read only, stored into Status
    xtt_flag_remind,
    xtt_date_remind,
};
constexpr int XML_TASK_TAG_COUNT = 31;

// The presence flags.
class TXMLTaskTags
{
public:
    bool Contains(TXMLTaskTag aTag) const { return (FBits >> aTag) & 1u; }
    void Include(TXMLTaskTag aTag) { FBits |= 1u << aTag; }
    void Exclude(TXMLTaskTag aTag) { FBits &= ~(1u << aTag); }
    bool Empty() const { return FBits == 0; }
    Cardinal Bits() const { return FBits; }
    bool operator==(const TXMLTaskTags &) const = default;

private:
    Cardinal FBits = 0;
};

// The element name of a tag ("newstatus" for xtt_status, "status" for xtt_oldstatus).
QString XMLTaskTagName(TXMLTaskTag aTag);

class TXMLTaskMsg
{
public:
    TXMLTaskMsg();

    // Every tag absent, Status and State -1, OldExRight -1, numbers, dates and texts empty;
    // the version stays.
    void Clear();

    TXMLTaskVersion Version() const { return FVersion; }
    void SetVersion(TXMLTaskVersion aVersion) { FVersion = aVersion; }
    const TXMLTaskTags &TagTypes() const { return FTagTypes; }
    bool Has(TXMLTaskTag aTag) const { return FTagTypes.Contains(aTag); }
    bool Empty() const { return FTagTypes.Empty(); }
    // Makes a tag present or absent without touching its value (the empty flags have none).
    void SetFlag(TXMLTaskTag aTag, bool aPresent = true);

    // The typed values; each setter stores the value and makes its tag present.
    Integer Priority() const { return FPriority; }
    void SetPriority(Integer aValue) { SetInteger(xtt_priority, aValue); }
    Integer CustomerID() const { return FCustomerID; }
    void SetCustomerID(Integer aValue) { SetInteger(xtt_customer_id, aValue); }
    Integer TesterID() const { return FTesterID; }
    void SetTesterID(Integer aValue) { SetInteger(xtt_tester_id, aValue); }
    Integer ExecutorID() const { return FExecutorID; }
    void SetExecutorID(Integer aValue) { SetInteger(xtt_executor_id, aValue); }
    const QString &CategoryiesAsStr() const { return FCategoriesAsStr; }
    void SetCategoryiesAsStr(const QString &aValue) { SetString(xtt_category_id, aValue); }
    Integer ExRight() const { return FExRight; }
    void SetExRight(Integer aValue) { SetInteger(xtt_ex_right, aValue); }
    // The rights value that ExRight replaces, -1 when not given.
    Integer OldExRight() const { return FOldExRight; }
    void SetOldExRight(Integer aValue) { FOldExRight = aValue; }
    Integer Status() const { return FStatus; }
    void SetStatus(Integer aValue) { SetInteger(xtt_status, aValue); }
    Integer State() const { return FState; }
    void SetState(Integer aValue) { SetInteger(xtt_state, aValue); }
    const QString &ParLog() const { return FParLog; }
    void SetParLog(const QString &aValue) { SetString(xtt_parlog, aValue); }
    Int64 DateStart() const { return FDateStart; }
    void SetDateStart(Int64 aValue) { SetInt64(xtt_date_start, aValue); }
    Int64 DateEnd() const { return FDateEnd; }
    void SetDateEnd(Int64 aValue) { SetInt64(xtt_date_end, aValue); }
    Int64 DateBegin() const { return FDateBegin; }
    void SetDateBegin(Int64 aValue) { SetInt64(xtt_date_begin, aValue); }
    const QString &Spectators() const { return FSpectators; }
    void SetSpectators(const QString &aValue) { SetString(xtt_spectators, aValue); }
    const QString &ParsXML() const { return FParsXML; }
    void SetParsXML(const QString &aValue) { SetString(xtt_pars, aValue); }
    const QString &EditMsgXML() const { return FEditMsgXML; }
    void SetEditMsgXML(const QString &aValue) { SetString(xtt_edittaskmsg, aValue); }
    const QString &NewMsg() const { return FNewMsg; }
    void SetNewMsg(const QString &aValue) { SetString(xtt_newtaskmessage, aValue); }
    const QString &Msg() const { return FMsg; }
    void SetMsg(const QString &aValue) { SetString(xtt_message_text, aValue); }
    const QString &SkinSubj() const { return FSkinSubj; }
    void SetSkinSubj(const QString &aValue) { SetString(xtt_skin_subject, aValue); }
    const QString &Keywords() const { return FKeywords; }
    void SetKeywords(const QString &aValue) { SetString(xtt_keywords, aValue); }
    bool SkinAutoCreatePars() const { return FSkinAutoCreatePars; }
    void SetSkinAutoCreatePars(bool aValue) { SetBoolean(xtt_create_pars, aValue); }
    bool SkinAllowPeriodCreate() const { return FSkinAllowPeriodCreate; }
    void SetSkinAllowPeriodCreate(bool aValue) { SetBoolean(xtt_period_task_allow, aValue); }
    // The recurrence text of a template (see TaskPeriod.h).
    const QString &SkinPeriodParams() const { return FSkinPeriodParams; }
    void SetSkinPeriodParams(const QString &aValue) { SetString(xtt_period_task_params, aValue); }
    Integer SecForBegin() const { return FSecForBegin; }
    void SetSecForBegin(Integer aValue) { SetInteger(xtt_secfor_begin, aValue); }
    Integer SecForEnd() const { return FSecForEnd; }
    void SetSecForEnd(Integer aValue) { SetInteger(xtt_secfor_end, aValue); }
    Integer ixtt_flag_remind() const { return Fxtt_flag_remind; }
    void Setixtt_flag_remind(Integer aValue) { SetInteger(xtt_flag_remind, aValue); }
    Int64 ixtt_date_remind() const { return Fxtt_date_remind; }
    void Setixtt_date_remind(Int64 aValue) { SetInt64(xtt_date_remind, aValue); }

    // The four typed setters: each converts its value into the tag's own type.
    void SetBoolean(TXMLTaskTag aTag, bool aValue);
    void SetInt64(TXMLTaskTag aTag, Int64 aValue);
    void SetInteger(TXMLTaskTag aTag, Integer aValue);
    void SetString(TXMLTaskTag aTag, const QString &aValue);

    Integer GetStatusDef(Integer aDefStatus) const { return Has(xtt_status) ? FStatus : aDefStatus; }
    Integer GetStateDef(Integer aDefState) const { return Has(xtt_state) ? FState : aDefState; }

    // One par line each, appended to ParsXML (an empty line between two lines); the id
    // attribute id="aSerID:aNumID" is written unless both ids are 0.
    void AddParNameTag(Integer aSerID, Integer aNumID, const QString &aParName);
    void AddParExecutor(Integer aSerID, Integer aNumID, Integer aExecutor);
    void AddParStatusTag(Integer aSerID, Integer aNumID, Integer aStatus);
    void AddParCurExecId(Integer aSerID, Integer aNumID, Integer aCurrExecId);
    // An edit of an earlier message: its new text and the ids of the edited message.
    void AddEditMsgTag(Integer aSerID, Integer aNumID, const QString &aNewMessage);
    void ExtractEditedMsgID(Integer &aSerID, Integer &aNumID) const;
    // The first par name written without id, and likewise the par executor (0 when absent).
    QString ParName() const;
    Integer ParExecutorID() const;

    QString GetXMLContent() const;
    void LoadFromStr(const QString &aContent);
    bool Loading() const { return FLoading > 0; }

private:
    void SetTagText(TXMLTaskTag aTag, const QString &aValue);
    void AddParLine(const QString &aLine);
    QString TagValue(TXMLTaskTag aTag) const;

    Int64 FDateBegin = 0;
    Int64 Fxtt_date_remind = 0;
    Int64 FDateStart = 0;
    Int64 FDateEnd = 0;
    Integer FCustomerID = 0;
    Integer FSecForBegin = 0;
    Integer Fxtt_flag_remind = 0;
    Integer FStatus = -1;
    Integer FSecForEnd = 0;
    Integer FPriority = 0;
    QString FCategoriesAsStr;
    Integer FOldExRight = -1;
    Integer FExRight = 0;
    Integer FExecutorID = 0;
    Integer FState = -1;
    QString FSpectators;
    QString FSkinSubj;
    QString FNewMsg;
    QString FParsXML;
    QString FMsg;
    QString FParLog;
    QString FEditMsgXML;
    QString FSkinPeriodParams;
    bool FSkinAutoCreatePars = false;
    bool FSkinAllowPeriodCreate = false;
    TXMLTaskTags FTagTypes;
    TXMLTaskVersion FVersion = xtv10;
    Integer FLoading = 0;
    QString FKeywords;
    Integer FTesterID = 0;
};

// Reads a task message text and returns its message text.
QString GetTaskXMLMessageText(const QString &aContent);
// Each element of a text as the reader cuts it: name, attributes and raw content.
using TTaskXmlElementFn = std::function<void(const QString &aName, const QString &aAttributes, const QString &aContent)>;
void ForEachTaskXmlElement(const QString &aText, const TTaskXmlElementFn &aElement);
// The ids of a par reference "serID:numID"; false when it is not one.
bool ParseParID(const QString &aID, Integer &aSerID, Integer &aNumID);
// The value of the attribute named id in an attribute text (empty when absent).
QString GetXMLAttrID(const QString &aAttributes);
// & < > become entities; with aWithQuotes also " and '.
QString EscapeTaskXML(const QString &aText, bool aWithQuotes = false);
// &lt; &gt; &quot; &amp; become their characters in one pass; any other & stays.
QString UnescapeTaskXML(const QString &aText);
