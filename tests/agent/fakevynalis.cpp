// A stand-in for the application in the agent's end-to-end tests. Copied into a fake
// bundle as its executable, it answers the agent as the application would and records
// every event it gets, one JSON line each, in the file named by FAKEVYN_LOG. Test-only
// events of class "tEST" make it pause or resume polling ("Timr") or quit ("exit").
#include "AEEndpoint.h"
#include "Bundle.h"
#include "PlistValue.h"
#include "PropertyList.h"
#include "SharedSettings.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <unistd.h>

#include <utility>

using ae::fourCC;

namespace {

// Set once in main() before the first record() and only read after that.
QString gLogPath;

// Opens and closes the file for each line, so a line can be read by the test as soon as this
// returns. Appending lets several runs share one log, where the pid tells them apart. If the file
// can't be opened, the line is dropped.
void record(QJsonObject line)
{
    line.insert(QStringLiteral("pid"), qint64(getpid()));
    QFile f(gLogPath);
    if (f.open(QIODevice::Append))
        f.write(QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n');
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    gLogPath = qEnvironmentVariable("FAKEVYN_LOG");
    const Bundle& own = Bundle::main();
    const QString appId = own.bundleIdentifier();
    // Read from the agent bundle nested in our own, so it follows whatever identifier the fixture
    // wrote there.
    const QString agentId = Bundle(own.sharedSupportPath() + QStringLiteral("/TolvaApp.app")).bundleIdentifier();
    if (gLogPath.isEmpty() || appId.isEmpty() || agentId.isEmpty())
        return 2;

    // writeSettings() reads this by reference at each call. It stays true until a test's "exit"
    // event changes it.
    bool residing = true;
    // Puts the same encoded settings into the defaults file and the shared file. The handlers call
    // it before they reply or quit, so that the agent finds current settings afterwards.
    const auto writeSettings = [&] {
        const QVariantMap settings{{sharedsettings::kIsInitializedKey, true},
                                   {sharedsettings::kIsModalKey, false},
                                   {sharedsettings::kAppStateKey, plist::intValue(0)},
                                   {sharedsettings::kIsResidingKey, residing},
                                   {sharedsettings::kStartAppPlugInScnKey, false}};
        const auto data = sharedsettings::encode(settings);
        if (!data)
            return;
        plist::writeFile(sharedsettings::defaultsFilePath(appId), QVariantMap{{sharedsettings::kAppSettingKey, *data}});
        sharedsettings::writeSharedFile(appId, *data);
    };

    // Without its end of the link it runs on, as the application does.
    ae::AEEndpoint endpoint;
    if (!endpoint.listen(appId))
        record({{"event", "noLink"}});
    // A missing parameter is logged as -99, which keeps it distinct from a real 0.
    const auto int32 = [](const ae::AppleEvent& e, const char (&key)[5]) {
        return qint64(e.int32Param(fourCC(key)).value_or(-99));
    };
    // PmSt goes through quint32 so that a set top bit is logged as a positive number. A missing
    // PmSt therefore shows as 4294967197, not as -99. An absent Parm has an empty ParmType.
    endpoint.installHandler(fourCC("mqZK"), fourCC("Cnct"), [&](const ae::AppleEvent& e, ae::AppleEvent&) {
        const auto parm = e.param(fourCC("Parm"));
        record({{"event", "Cnct"},
                {"Parm", int32(e, "Parm")},
                {"ParmType", parm ? ae::fourCCString(parm->type) : QString()},
                {"PmSt", qint64(quint32(int32(e, "PmSt")))},
                {"PmLa", int32(e, "PmLa")}});
    });
    endpoint.installHandler(fourCC("mqZK"), fourCC("Data"), [&](const ae::AppleEvent&, ae::AppleEvent& reply) {
        // Written before the reply is filled in, so the settings are in place once the sender has
        // its answer.
        writeSettings();
        const qint16 one = 1;
        reply.setParam(fourCC("Rtrn"), ae::typeSInt32, QByteArray(reinterpret_cast<const char*>(&one), 2));
        record({{"event", "Data"}});
    });
    for (const auto& [id, name] : {std::pair{fourCC("actW"), "actW"}, std::pair{fourCC("verI"), "verI"}}) {
        const QString event = QString::fromLatin1(name);
        // The name is captured by value because it ends with its pass of the loop, while the
        // handler lives on. The other captures belong to main() and last until exec() returns.
        endpoint.installHandler(fourCC("mqZK"), id, [&, event](const ae::AppleEvent& e, ae::AppleEvent&) {
            record({{"event", event}, {"Parm", int32(e, "Parm")}});
        });
    }
    // Saves with the residing value as it stands, unlike "exit", which sets it first. quit() only
    // ends the event loop, so this handler still finishes normally.
    endpoint.installHandler(fourCC("aevt"), fourCC("quit"), [&](const ae::AppleEvent&, ae::AppleEvent&) {
        record({{"event", "quit"}});
        writeSettings();
        QCoreApplication::quit();
    });
    // Passes its own Parm on to the agent. TimrSent is recorded after the send has returned, with
    // its result whether it worked or not, so a test can wait for that line.
    endpoint.installHandler(fourCC("tEST"), fourCC("Timr"), [&](const ae::AppleEvent& e, ae::AppleEvent&) {
        ae::AppleEvent timr(fourCC("evQP"), fourCC("Timr"));
        // Waited for, so that what the test does next comes after the agent has it.
        timr.setSendMode(ae::kCanInteract | ae::kWaitReply);
        timr.setInt32(fourCC("Parm"), static_cast<qint32>(int32(e, "Parm")));
        ae::AppleEvent reply;
        const int result = ae::AEEndpoint::send(agentId, timr, &reply, 10000);
        record({{"event", "TimrSent"}, {"Parm", int32(e, "Parm")}, {"result", result}});
    });
    endpoint.installHandler(fourCC("tEST"), fourCC("exit"), [&](const ae::AppleEvent& e, ae::AppleEvent&) {
        // Has to come before writeSettings(), which saves it. A Parm of 0 saves false; any other
        // value saves true, and so does a missing one, read as -99.
        residing = int32(e, "Parm") != 0;
        writeSettings();
        record({{"event", "exit"}});
        QCoreApplication::quit();
    });

    // Logged before the agent is asked, so the log shows the launch even if the question fails.
    // The handlers are already installed by now.
    record({{"event", "started"}});
    ae::AppleEvent check(fourCC("evQP"), fourCC("CkSt"));
    check.setSendMode(ae::kCanInteract | ae::kWaitReply);
    ae::AppleEvent reply;
    const int result = ae::AEEndpoint::send(agentId, check, &reply);
    QJsonObject line{{"event", "CkSt"}, {"result", result}};
    const auto rtrn = reply.param(fourCC("Rtrn"));
    // Without a usable dictionary the line carries only the result. A dictionary that lacks a key
    // logs -99 for it, so a test can tell the two cases apart.
    if (result == ae::noErr && rtrn && rtrn->type == ae::typeAppParameters) {
        const auto v = plist::fromData(rtrn->bytes);
        if (v && plist::kindOf(*v) == plist::Kind::Dict) {
            line.insert("LaunchType", plist::readInt(v->toMap(), "VYNCom_LaunchType", -99));
            line.insert("DataForScan", plist::readInt(v->toMap(), "VYNCom_DataForScan", -99));
        }
    }
    record(line);
    return app.exec();
}
