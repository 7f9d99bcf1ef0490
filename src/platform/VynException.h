// A failed check: the exception's name is the ErrorKey that the catching action shows.
// "NoErr_OnlyThrow" aborts an action without a message.
#pragma once

#include <QString>
#include <exception>
#include <string>

class VynException : public std::exception {
public:
    explicit VynException(const QString& name, const QString& reason = QString())
        : mName(name), mReason(reason), mWhat(name.toStdString()) {}
    const QString& name() const { return mName; }
    const QString& reason() const { return mReason; }
    const char* what() const noexcept override { return mWhat.c_str(); }

    static inline const char* const kOnlyThrow = "NoErr_OnlyThrow";

private:
    QString mName;
    QString mReason;
    std::string mWhat;
};
