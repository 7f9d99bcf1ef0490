// The skinned alert: the plain alert that announces its modal run with
// "kQvAlertRunModalNotification", itself as the object, so the controller dims behind it.
#pragma once

#include "VynAlert.h"

class QvAlert : public VynAlert {
    Q_OBJECT
public:
    explicit QvAlert(QWidget* parent = nullptr);

    int runModal() override;
};
