#include "QvAlert.h"

#include "NotificationCenter.h"
#include "QV_Message.h"

QvAlert::QvAlert(QWidget* parent)
    : VynAlert(parent)
{
}

int QvAlert::runModal()
{
    NotificationCenter& center = NotificationCenter::defaultCenter();
    const QString name = QString::fromLatin1(kQvAlertRunModalNotification);
    center.post(name, this, {{QString::fromLatin1(kIsStartRunmodalKey), true}});
    const int result = VynAlert::runModal();
    center.post(name, this, {{QString::fromLatin1(kIsStartRunmodalKey), false}});
    return result;
}
