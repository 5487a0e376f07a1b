#include "DiagnosticAction.h"

#include <QCoreApplication>

namespace Zarn {

QList<DiagnosticAction> allDiagnosticActions() { return {DiagnosticAction::exportLogs}; }

QString title(DiagnosticAction action)
{
    switch (action) {
    case DiagnosticAction::exportLogs:
        //: Row of the diagnostics pane that saves the logs as a file.
        return QCoreApplication::translate("DiagnosticAction", "Export Logs");
    }
    return {};
}

QString subtitle(DiagnosticAction action)
{
    switch (action) {
    case DiagnosticAction::exportLogs:
        //: Explanation under "Export Logs".
        return QCoreApplication::translate("DiagnosticAction", "Export and share logs");
    }
    return {};
}

QString systemSymbol(DiagnosticAction action)
{
    switch (action) {
    case DiagnosticAction::exportLogs: return QStringLiteral("doc.zipper");
    }
    return {};
}

}  // namespace Zarn
