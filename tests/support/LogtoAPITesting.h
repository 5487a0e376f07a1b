#pragma once

// Helpers of the tests of the identity service's REST clients.

#include "ZarnKit/Auth/Logto/LogtoAPIError.h"

#include "Platform/Await.h"
#include "Platform/Json.h"

#include <QCoroTask>
#include <QJsonObject>

#include <stdexcept>

namespace ZarnTest {

// The LogtoAPIError the call fails with; throws when it fails otherwise or not at all.
inline ZarnKit::LogtoAPIError apiFailureOf(QCoro::Task<>&& task)
{
    try {
        Platform::waitFor(std::move(task));
    } catch (const ZarnKit::LogtoAPIError& error) {
        return error;
    }
    throw std::runtime_error("the call did not fail with a LogtoAPIError");
}

// The call without its result.
template <typename T>
QCoro::Task<> discard(QCoro::Task<T> task)
{
    co_await std::move(task);
}

inline QJsonObject parsed(const char* json)
{
    return Platform::Json::parseObject(QByteArray(json));
}

}  // namespace ZarnTest
