// The desktop's opener as a test sets it up, for as long as this lives: PATH names only a
// folder of its own, holding a stand-in xdg-open or gio (or neither) that writes down what
// it was given, writes the words asked for on its error output and ends with the exit
// status asked for; one that keeps running (as xdg-open may, as the browser it started)
// ends only once released. A loud one writes numbered lines of warnings first (as a
// browser does) and notes how large its error output has grown. No real program is ever
// started.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QMetaType>
#include <QStringList>
#include <QTemporaryDir>

namespace fakeopener {

enum class Opener { None, XdgOpen, Gio };

class FakeDesktopOpener {
public:
    explicit FakeDesktopOpener(Opener opener, int exitStatus = 0, const QByteArray& words = {},
                               bool keepsRunning = false, int warnings = 0)
        : mOldPath(qgetenv("PATH"))
    {
        mOk = mDir.isValid();
        const QString name = opener == Opener::XdgOpen ? QStringLiteral("xdg-open") : QStringLiteral("gio");
        if (mOk && opener != Opener::None) {
            QFile script(mDir.filePath(name));
            // Built-ins only (and sleep and stat by their paths): nothing else is on this PATH.
            QByteArray text = "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + QFile::encodeName(callsPath()) + "'\n";
            if (warnings > 0)
                text += "i=0; while [ $i -lt " + QByteArray::number(warnings)
                        + " ]; do printf 'warning %05d\\n' $i >&2; i=$((i + 1)); done\n";
            if (!words.isEmpty())
                text += "printf '%s\\n' '" + QByteArray(words).replace("'", "'\\''") + "' >&2\n";
            // Released, or its folder gone with this fake: never left running.
            if (keepsRunning)
                text += "while [ ! -e '" + QFile::encodeName(releasePath()) + "' ] && [ -d '"
                        + QFile::encodeName(mDir.path()) + "' ]; do /bin/sleep 0.05; done\n";
            if (warnings > 0)
                text += "/usr/bin/stat -L -c %s /proc/self/fd/2 > '" + QFile::encodeName(errorSizePath()) + "'\n";
            text += "printf 'ended\\n' >> '" + QFile::encodeName(endsPath()) + "'\n";
            text += "exit " + QByteArray::number(exitStatus) + "\n";
            mOk = script.open(QIODevice::WriteOnly) && script.write(text) == text.size();
            script.close();
            mOk = mOk && script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        qputenv("PATH", QFile::encodeName(mDir.path()));
    }
    ~FakeDesktopOpener()
    {
        release();
        qputenv("PATH", mOldPath);
    }
    FakeDesktopOpener(const FakeDesktopOpener&) = delete;
    FakeDesktopOpener& operator=(const FakeDesktopOpener&) = delete;

    bool isOk() const { return mOk; }
    // Lets an opener that keeps running end.
    void release()
    {
        QFile file(releasePath());
        file.open(QIODevice::WriteOnly);
    }
    // The arguments of each call, one line per call.
    QStringList calls() const
    {
        QFile file(callsPath());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromLocal8Bit(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // How often it has come to its end by itself (not killed).
    int ends() const
    {
        QFile file(endsPath());
        return file.open(QIODevice::ReadOnly) ? int(file.readAll().count('\n')) : 0;
    }
    // The size of a loud one's error output at its end; -1 before then.
    qint64 errorOutputSize() const
    {
        QFile file(errorSizePath());
        bool ok = false;
        const qint64 size = file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toLongLong(&ok) : -1;
        return ok ? size : -1;
    }

private:
    QString endsPath() const { return mDir.filePath(QStringLiteral("ends.txt")); }
    QString errorSizePath() const { return mDir.filePath(QStringLiteral("error-size.txt")); }
    QString callsPath() const { return mDir.filePath(QStringLiteral("calls.txt")); }
    QString releasePath() const { return mDir.filePath(QStringLiteral("released")); }

    QByteArray mOldPath;
    QTemporaryDir mDir;
    bool mOk = false;
};

}  // namespace fakeopener

Q_DECLARE_METATYPE(fakeopener::Opener)
