// The program's start-up with a core set-up that fails with the text given
// as the first argument.
#include "Zarn/Shell/MainApp.h"

#include "Platform/Error.h"

int main(int argc, char* argv[])
{
    const QString text = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("set-up failed");
    return Zarn::runMainApp(1, argv, [text] { throw Platform::SimpleError(text); });
}
