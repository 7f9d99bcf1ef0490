// SANE's own test backend as the scanner: a configuration folder of the test's own with
// dll.conf naming "test" and a test.conf of the test's choice. SANE takes its folder once
// per process, so there is one bed for the whole test program, made before SANE starts.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QString>
#include <QTemporaryDir>

#include <csignal>

class SaneTestBed {
public:
    // settings: the backend's configuration keys (test.conf's, e.g. "three-pass" -> "true")
    // over the defaults below.
    static SaneTestBed& shared()
    {
        static SaneTestBed bed;
        return bed;
    }

    // Rewrites the backend's configuration file; SANE reads it when it starts again, which the source does at
    // its next look for devices while none is open, seeing the configuration changed.
    // backend: the one backend dll.conf names.
    void configure(const QMap<QString, QString>& settings, const QByteArray& backend = "test")
    {
        QMap<QString, QString> s{{QStringLiteral("number_of_devices"), QStringLiteral("1")},
                                 {QStringLiteral("test-picture"), QStringLiteral("\"Color pattern\"")}};
        for (auto it = settings.begin(); it != settings.end(); ++it)
            s.insert(it.key(), it.value());
        // No device at all is no backend: the test backend itself cannot be set to none.
        const bool none = s.value(QStringLiteral("number_of_devices")) == QLatin1String("0");
        QFile dll(mDir.filePath(QStringLiteral("dll.conf")));
        dll.open(QIODevice::WriteOnly);
        dll.write(none ? QByteArray() : backend + '\n');
        QFile conf(mDir.filePath(QString::fromLatin1(backend) + QStringLiteral(".conf")));
        conf.open(QIODevice::WriteOnly);
        for (auto it = s.begin(); it != s.end(); ++it)
            conf.write((it.key() + QLatin1Char(' ') + it.value() + QLatin1Char('\n')).toUtf8());
    }
    QString path() const { return mDir.path(); }

private:
    SaneTestBed()
    {
        qputenv("SANE_CONFIG_DIR", mDir.path().toLocal8Bit());
        // A backend's reader thread that writes on after a fault or a cancel meets a pipe its
        // backend has closed. SANE ignores that signal where nobody handles it, as in the
        // application; the test framework's crash handler would take it for a crash.
        std::signal(SIGPIPE, SIG_IGN);
        configure({});
    }

    QTemporaryDir mDir;
};
