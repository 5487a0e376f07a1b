/*
 * Settles, before any set-up, whether this process goes on: arguments are checked first, then the
 * instance is claimed, and the resulting role becomes an exit status or none.
 */
#include "LaunchHandOver.h"

#include "OpenedUrl.h"

#include "Platform/SingleInstance.h"

#include <QTextStream>

namespace Zarn {

std::optional<int> handOverToRunningInstance(Platform::SingleInstance& instance, const QStringList& arguments)
{
    // Set-up has not run, so there is no log file yet: this launch speaks on
    // its standard error.
    QTextStream errors(stderr);
    bool refused = false;
    for (const QString& argument : arguments) {
        if (OpenedUrl::accepted(argument)) continue;
        errors << "zarn: refused to open " << OpenedUrl::loggable(argument) << ": only zarn: addresses are opened\n";
        refused = true;
    }
    // Waits for the loop's end so that each refused argument gets its own line; one bad address
    // among three keeps all three from being handed over.
    if (refused) return 2;

    switch (instance.claim(arguments)) {
    case Platform::SingleInstance::Role::handedOver: return 0;
    case Platform::SingleInstance::Role::failed:
        errors << "zarn: cannot hand over to the running zarn: " << instance.failure() << '\n';
        return 1;
    case Platform::SingleInstance::Role::undecided:
    case Platform::SingleInstance::Role::primary:
    case Platform::SingleInstance::Role::standalone: break;
    }
    return std::nullopt;
}

}  // namespace Zarn
