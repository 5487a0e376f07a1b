#pragma once

#include <QList>
#include <QString>

namespace Zarn {

// The diagnostics pane's actions, one row each, in this order.
enum class DiagnosticAction { exportLogs };

QList<DiagnosticAction> allDiagnosticActions();
QString title(DiagnosticAction action);
QString subtitle(DiagnosticAction action);
// The row's symbol name.
QString systemSymbol(DiagnosticAction action);

}  // namespace Zarn
