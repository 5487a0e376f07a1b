#pragma once

#include "DecodingPool.h"
#include "Json.h"

#include <QByteArray>

namespace Platform {

// `body` decoded as T (Json::decode, which throws Json::DecodingError) on the
// program's decoding pool: an answer may be megabytes of JSON.
template <typename T>
QCoro::Task<T> decodeJsonOnWorker(QByteArray body)
{
    const qint64 size = body.size();
    // Named: g++ 12 destroys a lambda's copies inside a co_await statement twice.
    QCoro::Task<T> decoding = decodeOnWorker(size, [body = std::move(body)] { return Json::decode<T>(body); });
    T value = co_await std::move(decoding);
    co_return value;
}

}  // namespace Platform
