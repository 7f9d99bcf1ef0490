// Showing a file or a folder with the program the desktop has for it, and knowing when
// nothing showed it: the toolkit's desktop service starts the opener detached and answers
// yes even when the opener then finds no program, so the opener's own exit status decides.
#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>

namespace desktopopener {

// Why nothing showed the url.
struct Failure {
    QString opener;  // the opener's name ("xdg-open", "gio"); empty: the desktop has none
    bool isStarted = true;  // false: it is there but could not be run
    bool isCrashed = false;  // it stopped before it had answered
    int exitStatus = 0;
    // Its own words: the last line it wrote on its error output, briefly, or (when it
    // could not be run) why not. May be empty.
    QString words;

    bool isOpenerMissing() const { return opener.isEmpty(); }
};

// How long after its start an opener's failure is still its answer. An opener may stay
// running as the program it started (xdg-open does so on some desktops); what ends later
// is that program, which has shown the url meanwhile: its end is not said.
inline constexpr int kAnswerWaitMs = 10000;

// How much of its error output is kept for its answer; what it writes past that is lost.
inline constexpr qint64 kAnswerCaptureBytes = 64 * 1024;

// Hands url to the desktop's opener (xdg-open, else GLib's gio), started by absolute path
// without a shell, and returns at once. When there is no opener, or it ends with a failure
// within kAnswerWaitMs, failed runs on the main loop; not once context has gone (a null
// context never goes).
// The opener outlives the program: quitting neither ends nor waits for it.
void openUrl(const QUrl& url, QObject* context, std::function<void(const Failure&)> failed);

// The openers started that have not ended yet, as far as this program has learnt.
int runningOpeners();

// The answer of an opener that failed, in the caller's own words: localized gives the
// formats "Opener_Answered" (%1 the opener, %2 its exit status, %3 its words),
// "Opener_Ended" (%1, %2), "Opener_Crashed" (%1) and "Opener_NotStarted" (%1, %2 why).
// Empty for a missing opener.
QString answerText(const Failure& failure, const std::function<QString(const QString& key)>& localized);

}  // namespace desktopopener
