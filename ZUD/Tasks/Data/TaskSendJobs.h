#pragma once
// Sending a composed task: the content of the new task form turned into the task message job
// ("newtask"), the group that sends the task's pars after it ("newpar", one job each, their
// root ids those the server gave the task), and the reading of the finished group that tells
// the form whether it closes. Building runs on the main thread; the pars group's run step on
// the connection thread that took it, touching only the group and its jobs.
#include "TCPClient/KYTJobs.h"
#include "ZUD/Tasks/Data/TaskOneMsg.h"
#include "platform/WinTypes.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <vector>

// What the form composes.
enum TNewTaskType { nttNew, nttEditDraft, nttNewSkin, nttEditSkin };
// The button last used.
enum TSaveTaskType { sttUnknown, sttCreate, sttToDraft, sttSkin };

inline bool IsSkinTaskType(TNewTaskType aType)
{
    return aType == nttNewSkin || aType == nttEditSkin;
}

// The question that offers to make pars of the text: each par's name and the first 40
// characters of its plain text; beyond 12 pars the first 10, "..." and the last.
QString MakeParsQuestion(const TParsArr &aPars, bool aNamesChanged);

// The rights value of a task: extended rights, private, the executor names the deadline,
// the participants manage pars (bits 0 to 3).
Integer MakeTaskRightValue(bool aExtendedRight, bool aPrivate, bool aAskDeadline, bool aParEdit);

// The form's content as the task message needs it.
struct TTaskSendContent
{
    TNewTaskType TaskType = nttNew;
    TSaveTaskType SaveType = sttUnknown;
    // The edited draft or template (0 and 0: a new one).
    Cardinal SourceSerID = 0;
    Cardinal SourceNumID = 0;
    // The task's organisation; 0: the signed-in user's home organisation.
    Integer SourceGrId = 0;
    Integer HomeGrId = 0;
    Integer UserID = 0;
    // 1 to 3.
    Integer Priority = 1;
    Integer CustomerID = 0;
    Integer ExecutorID = 0;
    Integer TesterID = 0;
    // The checked categories and spectators in their stored text forms (empty: none).
    QString Categories;
    QString Spectators;
    QString Keywords;
    bool ExtendedRight = false;
    bool PrivateTask = false;
    bool AskDeadline = false;
    bool ParEdit = true;
    bool ConstantTask = false;
    // Work-out and end dates (UTC Unix seconds) of a task; intervals (seconds) of a template.
    Cardinal DateBegin = 0;
    Cardinal DateEnd = 0;
    Integer SecForBegin = 0;
    Integer SecForEnd = 0;
    // Template only.
    QString SkinName;
    bool CreatePars = true;
    bool PeriodAllow = false;
    QString PeriodParams;

    bool HasRoot() const { return SourceSerID != 0 || SourceNumID != 0; }
};

// The task message job's wire content for the text aText.
QByteArray BuildTaskSendContent(const TTaskSendContent &aContent, const QString &aText, QString &aError);
// Adds the task message job ("newtask") to the group; false with aError when the message
// cannot be built.
bool FillSendJob(TGroupOfJobs &aJobs, QString &aError, const QString &aText, const TTaskSendContent &aContent);
// The content the form would send now with an unknown button (the reference against which a
// later change is told); empty on failure.
QByteArray GetSourceContent(TTaskSendContent aContent, const QString &aText);

// Sends the task and then its pars.
class TSendParsGroupJob : public TGroupOfJobs
{
public:
    explicit TSendParsGroupJob(TJobNotifyEvent aOnJobDone = nullptr);
    ~TSendParsGroupJob() override;

    void RunStep(TIdBaseClient *aClient) override;
    // Once the task is sent: the root ids, when none were given, from the server's answer to
    // the task job, then one job per par for them (the run step does this).
    void PrepareParJobs();
    void AddParJobs(Cardinal aUserID);

    Cardinal RootNumID = 0;
    Cardinal RootSerID = 0;
    Integer FGrId = 0;
    TParsArr ParsArr;
    // The sender of the messages.
    Cardinal UserID = 0;
};

// How the form ends a send.
struct TTaskSendAnswer
{
    bool Close = false;
    // An error to show (empty: none).
    QString Message;
    // Ids to add to the controller's created tasks.
    bool Record = false;
    Cardinal RecordSerID = 0;
    Cardinal RecordNumID = 0;
    // The draft saved for the files button: the form edits it and opens its folder.
    bool OpenFolder = false;
    Cardinal DraftSerID = 0;
    Cardinal DraftNumID = 0;
};
TTaskSendAnswer ReadTaskSendAnswer(const TIdJobPtr &aJob, const TTaskSendContent &aContent, bool aPostponeOpenFiles);
