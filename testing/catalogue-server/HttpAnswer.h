#pragma once

#include "HttpServerCompat.h"

#include <QByteArray>

namespace ZarnTesting {

// The head of an HTTP/1.1 answer as the catalogue writes it on a connection:
// the status line, `headers` in order, and the blank line that ends it.
QByteArray httpAnswerHead(int status, const HttpHeaderList& headers);

}  // namespace ZarnTesting
