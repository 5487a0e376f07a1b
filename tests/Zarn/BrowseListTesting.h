#pragma once

// What the tests of the browse lists share: one held-back answer of the local
// catalogue server, and the order in which overlapping loads end.
#include "CatalogueFault.h"

#include <QCoroTask>
#include <QStringList>

namespace ZarnTest {

// The next answer of a path, held back `delay` ms, with `status` when set. Use
// a status that is not retried (400): a retry would take the next, normal answer.
inline ZarnTesting::CatalogueFault nextAnswer(int delay, int status = 0)
{
    ZarnTesting::CatalogueFault fault = ZarnTesting::CatalogueFault::delayed(std::chrono::milliseconds(delay));
    if (status) fault.status = status;
    fault.times = 1;
    return fault;
}

// Runs `task` and notes `label` in `finished` when it ends.
inline QCoro::Task<> noted(QCoro::Task<> task, QString label, QStringList* finished)
{
    co_await std::move(task);
    finished->append(label);
}

}  // namespace ZarnTest
