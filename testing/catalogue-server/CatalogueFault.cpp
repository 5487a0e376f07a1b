#include "CatalogueFault.h"

namespace ZarnTesting {

CatalogueFault CatalogueFault::withStatus(int status, std::optional<QByteArray> body)
{
    return {.status = status, .body = std::move(body)};
}

CatalogueFault CatalogueFault::delayed(std::chrono::milliseconds delay) { return {.delay = delay}; }

CatalogueFault CatalogueFault::withBody(QByteArray body) { return {.body = std::move(body)}; }

CatalogueFault CatalogueFault::emptyBody() { return withBody(QByteArray()); }

CatalogueFault CatalogueFault::redirect(int status, QByteArray location)
{
    return {.status = status, .body = QByteArray(), .headers = {{QByteArrayLiteral("Location"), std::move(location)}}};
}

CatalogueFault CatalogueFault::malformedBody() { return withBody(QByteArrayLiteral("{\"id\": 1001, \"imageUrl\": ")); }

CatalogueFault CatalogueFault::nonUtf8Body(qsizetype length)
{
    // 0xFF never occurs in UTF-8.
    return {.body = QByteArray(length, '\xff'), .contentType = QByteArrayLiteral("application/octet-stream")};
}

CatalogueFault CatalogueFault::oversizedBody(qsizetype length)
{
    QByteArray body;
    body.reserve(length);
    while (body.size() < length) body += static_cast<char>('a' + body.size() % 26);
    return {.body = body, .contentType = QByteArrayLiteral("text/plain")};
}

}  // namespace ZarnTesting
