// At start: the files a session's end kept when it could not deliver them go to their
// folders now; those that still cannot are said once, with where they are.
#include "AppMainCntlr.h"

#include "Bundle.h"
#include "ErrorDetail.h"
#include "FolderLook.h"
#include "KeptDeliveries.h"
#include "Perform.h"
#include "VynUtilsMethod.h"

#include <cstdio>

namespace {

const QString kTellKeptFilesStep = QStringLiteral("tellKeptFiles");
constexpr int kTellKeptFilesMs = 250;
const QString kKeptFilesKey = QStringLiteral("Err_UndeliveredFilesKept");

QVariantList listOf(const QList<keptdeliveries::Undelivered>& left)
{
    QVariantList list;
    for (const keptdeliveries::Undelivered& u : left)
        list << QVariantMap{{QStringLiteral("kept"), u.kept}, {QStringLiteral("folder"), u.folder},
                            {QStringLiteral("cause"), u.cause}};
    return list;
}

}  // namespace

void AppMainCntlr::deliverKeptFiles()
{
    if (!keptdeliveries::isAnyKept())
        return;
    // The folders may be on a share that does not answer: the start does not wait for them.
    const FolderLookPtr look = FolderLook::start(QStringLiteral("kept deliveries"), [](FolderLook& look) {
        return QVariant(listOf(keptdeliveries::deliverAll([&look](const QString& folder) { look.at(folder); })));
    });
    tellKeptFilesWhenKnown(look);
}

void AppMainCntlr::tellKeptFilesWhenKnown(const FolderLookPtr& look)
{
    QVariantList left;
    if (look && look->isDone()) {
        left = look->result().toList();
    } else if (look && look->isNotAnswering()) {
        // Said now, while the look may go on and deliver them later.
        for (const QString& kept : keptdeliveries::untoldFolders())
            left << QVariantMap{{QStringLiteral("kept"), kept},
                                {QStringLiteral("folder"), keptdeliveries::destinationOf(kept)},
                                {QStringLiteral("cause"), QString::fromLatin1(errordetail::kCauseNotAnswering)}};
    } else {
        QPointer<AppMainCntlr> self(this);
        perform::after(this, kTellKeptFilesStep, kTellKeptFilesMs, [self, look] {
            if (self)
                self->tellKeptFilesWhenKnown(look);
        });
        return;
    }
    tellKeptFiles(left);
}

void AppMainCntlr::tellKeptFiles(const QVariantList& left)
{
    if (left.isEmpty() || mIsTerminating)
        return;
    // Said on the main screen, between the jobs, and never over another window.
    if (!mIsInitialized || appState() != AppState::MainTop || isModalWindow()) {
        QPointer<AppMainCntlr> self(this);
        perform::after(this, kTellKeptFilesStep, kTellKeptFilesMs, [self, left] {
            if (self)
                self->tellKeptFiles(left);
        });
        return;
    }
    for (const QVariant& v : left) {
        const QVariantMap u = v.toMap();
        const QString kept = u.value(QStringLiteral("kept")).toString();
        const QString folder = u.value(QStringLiteral("folder")).toString();
        const QString cause = u.value(QStringLiteral("cause")).toString();
        keptdeliveries::markTold(kept);
        const QString line = QStringLiteral("%1: files of an earlier session could not go to %2 (%3); they are kept in %4\n")
                                 .arg(VynUtilsMethod::appName(), folder, errordetail::causeText(cause), kept);
        std::fputs(line.toLocal8Bit().constData(), stderr);
        std::fflush(stderr);
        // The text is ours; the folders go in by our own code.
        QString text = VynLocalizedString(kKeptFilesKey);
        text.replace(QLatin1String("%1"), kept);
        const QString detail = errordetail::detailText(errordetail::info(folder, cause));
        if (!detail.isEmpty())
            text += QStringLiteral("\n\n") + detail;
        showAlertPanel(QStringLiteral("Error"), kKeptFilesKey, text, QStringLiteral("OK"), QString(), QString(), 2, 0,
                       true);
        if (mIsTerminating)
            return;
    }
}
