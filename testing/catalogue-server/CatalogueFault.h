#pragma once

#include <QByteArray>
#include <QList>

#include <chrono>
#include <optional>
#include <utility>

namespace ZarnTesting {

// A deviation from the normal answer of one path, set by a test. Unset parts
// keep the normal answer's.
struct CatalogueFault {
    std::optional<int> status;
    std::optional<QByteArray> body;
    std::optional<QByteArray> contentType;
    std::chrono::milliseconds delay{0};
    std::optional<int> times;  // applies this many times, then goes away; always when unset
    QList<std::pair<QByteArray, QByteArray>> headers;  // added to the answer's

    static CatalogueFault withStatus(int status, std::optional<QByteArray> body = std::nullopt);
    static CatalogueFault delayed(std::chrono::milliseconds delay);
    static CatalogueFault withBody(QByteArray body);
    static CatalogueFault emptyBody();
    // An empty answer with `status` (301, 302, ...) and "Location: location".
    static CatalogueFault redirect(int status, QByteArray location);
    // JSON cut off in the middle of an object.
    static CatalogueFault malformedBody();
    // `length` bytes that are not valid UTF-8.
    static CatalogueFault nonUtf8Body(qsizetype length);
    // `length` bytes of plain ASCII text.
    static CatalogueFault oversizedBody(qsizetype length);
};

}  // namespace ZarnTesting
