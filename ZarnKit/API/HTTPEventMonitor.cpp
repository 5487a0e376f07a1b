/*
 * Turns a transaction's fetch type into a fixed text spelled like its enumerator; a value outside
 * the enumeration gives an empty string.
 */
#include "HTTPEventMonitor.h"

namespace ZarnKit {

QString toString(HTTPTransactionMetrics::FetchType fetchType)
{
    switch (fetchType) {
    case HTTPTransactionMetrics::FetchType::networkLoad: return QStringLiteral("networkLoad");
    case HTTPTransactionMetrics::FetchType::localCache: return QStringLiteral("localCache");
    case HTTPTransactionMetrics::FetchType::localAnswer: return QStringLiteral("localAnswer");
    }
    return {};
}

}  // namespace ZarnKit
