// What the controls ask of the application controller, which sits above them and
// registers itself here at start-up.
#pragma once

#include <QVariantList>

class QvApplicationDelegate {
public:
    virtual ~QvApplicationDelegate();

    // The registered controller, or null while there is none.
    static QvApplicationDelegate* shared();
    static void setShared(QvApplicationDelegate* delegate);

    // Whether the setting popover is on screen; error alerts are then the plain kind.
    virtual bool isVisibleSettingWindow() const = 0;
    // The progress window's two texts [state text, info text]; an element that is not a
    // string leaves that text as it is.
    virtual void setStateInfoStrForProcWinForPfm(const QVariantList& texts) = 0;
    // Whether the application is quitting without questions (the session ends): no alert
    // is shown any more, every request answers as one that could not be shown.
    virtual bool isQuittingWithoutQuestions() const { return false; }
};
