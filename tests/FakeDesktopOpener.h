// The desktop's opener as a test sets it up, for as long as this lives: PATH names only a
// folder of its own, holding a stand-in xdg-open or gio (or neither) that writes down what
// it was given and ends with the exit status asked for. No real program is ever started.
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
    explicit FakeDesktopOpener(Opener opener, int exitStatus = 0) : mOldPath(qgetenv("PATH"))
    {
        mOk = mDir.isValid();
        const QString name = opener == Opener::XdgOpen ? QStringLiteral("xdg-open") : QStringLiteral("gio");
        if (mOk && opener != Opener::None) {
            QFile script(mDir.filePath(name));
            // Built-ins only: nothing else is on this PATH.
            const QByteArray text = "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + QFile::encodeName(callsPath())
                                    + "'\nexit " + QByteArray::number(exitStatus) + "\n";
            mOk = script.open(QIODevice::WriteOnly) && script.write(text) == text.size();
            script.close();
            mOk = mOk && script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        qputenv("PATH", QFile::encodeName(mDir.path()));
    }
    ~FakeDesktopOpener() { qputenv("PATH", mOldPath); }
    FakeDesktopOpener(const FakeDesktopOpener&) = delete;
    FakeDesktopOpener& operator=(const FakeDesktopOpener&) = delete;

    bool isOk() const { return mOk; }
    // The arguments of each call, one line per call.
    QStringList calls() const
    {
        QFile file(callsPath());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromLocal8Bit(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private:
    QString callsPath() const { return mDir.filePath(QStringLiteral("calls.txt")); }

    QByteArray mOldPath;
    QTemporaryDir mDir;
    bool mOk = false;
};

}  // namespace fakeopener

Q_DECLARE_METATYPE(fakeopener::Opener)
