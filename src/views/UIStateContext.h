// What the window update by app state reads and calls of the application controller:
// the controller implements it (the same names and signatures as its own operations).
#pragma once

#include "InputModel.h"
#include "JobModel.h"
#include "OutputModel.h"
#include "PanelModel.h"

#include <QByteArray>
#include <QList>
#include <QString>

class UIStateContext {
public:
    virtual ~UIStateContext();

    // The app state just stored by the state setter.
    virtual int appState() const = 0;
    // Stores the app state field only: no second window update and no follow-up step.
    virtual void storeAppState(int appState) = 0;

    // The working job copy and its current input (the first) and output (at the job's
    // outputIndex); each may be none.
    virtual JobModelPtr tmpCopyJobModel_Scan() const = 0;
    virtual InputModelPtr curInputModelOfJobModel(const JobModelPtr& job) const = 0;
    virtual OutputModelPtr curOutputModelOfJobModel(const JobModelPtr& job) const = 0;
    // The thumbnail items of the scanned pages (only their count is used).
    virtual QList<PanelModelPtr> preImageModel_List() const = 0;
    // The plug-in's answer of a type (0: its name); empty when none.
    virtual QString valueForPluginIDWithType(const QString& pluginID, int type) = 0;

    virtual bool isErrInFinalOutput() const = 0;
    virtual void setIsErrInFinalOutput(bool isErr) = 0;
    // The output bookkeeping that the output-error reset starts again.
    virtual QString remakeTmpDirForSendPlugin() = 0;
    virtual void clearIsFinScanAndWritedFile() = 0;
    virtual void releaseWriteFilePathArray(bool isDeleteFiles, bool isAllOutputModel) = 0;
    virtual void initWriteFilePathArray(bool isAllOutputModel) = 0;
    virtual void setIsOpenPDF(bool isOpen) = 0;
    // The device controller's shading data; empty data clears it.
    virtual void setShadingData(const QByteArray& data) = 0;

    // The preview's scanning and finished forms; nothing until there is a preview.
    virtual void setupPreviewByStartScan() {}
    virtual void restorePreviewByEndScan() {}
};
