// A failed check: the exception's name is the ErrorKey that the catching action shows.
// "NoErr_OnlyThrow" aborts an action without a message.
#pragma once

#include <QString>
#include <QVariantMap>
#include <exception>
#include <string>

class VynException : public std::exception {
public:
    explicit VynException(const QString& name, const QString& reason = QString())
        : mName(name), mReason(reason), mWhat(name.toStdString()) {}
    // Some messages take a value (a plug-in's error code, an OCR language) from userInfo.
    VynException(const QString& name, const QVariantMap& userInfo)
        : mName(name), mUserInfo(userInfo), mWhat(name.toStdString()) {}
    const QString& name() const { return mName; }
    const QString& reason() const { return mReason; }
    const QVariantMap& userInfo() const { return mUserInfo; }
    const char* what() const noexcept override { return mWhat.c_str(); }

    static inline const char* const kOnlyThrow = "NoErr_OnlyThrow";

private:
    QString mName;
    QString mReason;
    QVariantMap mUserInfo;
    std::string mWhat;
};
