#pragma once

class QProcess;

namespace ZarnTest {

// Starts `process` with SIGINT and SIGTERM blocked, as a launcher may leave
// them. A signal sent at any moment after the start, even while the dynamic
// loader still runs, then waits in the kernel until the program's own code
// takes it, so a test can signal at a fixed time after the start and still ask
// for a clean exit.
void holdTerminationSignals(QProcess& process);

}  // namespace ZarnTest
