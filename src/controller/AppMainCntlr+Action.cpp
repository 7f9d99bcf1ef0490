// The owners of the two job copies: the working copy of the job being scanned and the
// job the complete window shows; each owns separate plug-in settings.
#include "AppMainCntlr.h"

namespace {

// Outputs whose plug-in settings the job owns.
template <class Fn>
void forEachPluginOutput(const JobModelPtr& job, const AppMainCntlr& cntlr, Fn fn)
{
    if (!job)
        return;
    for (const OutputModelPtr& out : job->jobOutputModel_List())
        if (out && !out->pluginGUID().isEmpty() && cntlr.isLoadedPlugin(out->pluginID()))
            fn(out);
}

}  // namespace

void AppMainCntlr::setTmpCopyJobModel_Scan(const JobModelPtr& job)
{
    JobModelPtr held = tmpCopyJobModel_Scan();
    if (job && job == held)
        return;
    if (job) {
        if (held)
            return;  // set only while none is held: callers clear first
        JobModelPtr copy = job->copyJobModel();
        forEachPluginOutput(copy, *this, [this](const OutputModelPtr& out) {
            QString newID;
            if (copyIDWithPlugin(out->pluginID(), out->pluginGUID(), &newID) == 0 && !newID.isEmpty())
                out->setPluginGUID(newID);
        });
        std::lock_guard<std::mutex> g(mFieldLock);
        mTmpCopyJobModel_Scan = std::move(copy);
        return;
    }
    if (!held)
        return;
    forEachPluginOutput(held, *this, [this](const OutputModelPtr& out) {
        deleteIDWithPlugin(out->pluginID(), out->pluginGUID());
    });
    std::lock_guard<std::mutex> g(mFieldLock);
    mTmpCopyJobModel_Scan.reset();
}

void AppMainCntlr::setTmpJobModel_Complete(const JobModelPtr& job)
{
    const JobModelPtr held = tmpJobModel_Complete();
    if (held && held != job) {
        forEachPluginOutput(held, *this, [this](const OutputModelPtr& out) {
            deleteIDWithPlugin(out->pluginID(), out->pluginGUID());
        });
    }
    std::lock_guard<std::mutex> g(mFieldLock);
    mTmpJobModel_Complete = job;
}
