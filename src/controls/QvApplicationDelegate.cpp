/*
 * Holds the one registered delegate in an atomic pointer, without owning it.
 */
#include "QvApplicationDelegate.h"

#include <atomic>

namespace {
std::atomic<QvApplicationDelegate*> gShared{nullptr};
}

QvApplicationDelegate::~QvApplicationDelegate()
{
    QvApplicationDelegate* self = this;
    // Clears the pointer only while it still names this object, so a newer registration survives.
    gShared.compare_exchange_strong(self, nullptr);
}

QvApplicationDelegate* QvApplicationDelegate::shared()
{
    return gShared.load();
}

void QvApplicationDelegate::setShared(QvApplicationDelegate* delegate)
{
    gShared.store(delegate);
}
