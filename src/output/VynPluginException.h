// An output plug-in answered a non-zero code: the ErrorKey "Err_NotPossibleContinue" with
// the code under "ErrInfo_PluginErrCodeKey", which the error alert formats into its text.
#pragma once

#include <VynException.h>

#include <QVariantMap>
#include <QtGlobal>

class VynPluginException : public VynException {
public:
    explicit VynPluginException(qint32 errCode)
        : VynException(QStringLiteral("Err_NotPossibleContinue")), mErrCode(errCode) {}

    qint32 errCode() const { return mErrCode; }
    // The user information for QV_Message::showErrorPanel(name(), userInfo()).
    QVariantMap userInfo() const
    {
        return {{QStringLiteral("ErrInfo_PluginErrCodeKey"), QVariant::fromValue<qint64>(mErrCode)}};
    }

private:
    qint32 mErrCode;
};
