#pragma once

// Small helpers shared by the benchmarks that talk to the local catalogue server.

#include <QProcess>
#include <QString>

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace ZarnBench {

// Starts the catalogue server program `program` on a free loopback port, its
// tokens checked with `secret`, and returns its origin (the first line it
// prints). Throws std::runtime_error.
inline QString startCatalogueServer(QProcess& server, const QString& program, const QString& secret)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("ZARN_PUBLIC_API_SECRET"), secret);
    server.setProcessEnvironment(environment);
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.start(program, {QStringLiteral("--port"), QStringLiteral("0")});
    if (!server.waitForStarted() || !server.waitForReadyRead(30'000))
        throw std::runtime_error("the catalogue server did not start");
    return QString::fromUtf8(server.readLine()).trimmed();
}

inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

}  // namespace ZarnBench
