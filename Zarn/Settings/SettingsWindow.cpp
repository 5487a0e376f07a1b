/*
 * Builds a top-level window whose vertical layout holds a notice label, hidden until it gets a
 * text, above one replaceable content widget. Dialogs are shown over both, one at a time.
 * Activation changes go out as signals before the base class handles the event.
 */
#include "SettingsWindow.h"

#include "ZarnUI/Style/SystemColor.h"

#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

namespace Zarn {

QPalette darkPalette() { return ZarnUI::darkPalette(); }

SettingsWindow::SettingsWindow(QWidget* parent) : QWidget(parent, Qt::Window)
{
    //: Title of the settings window.
    setWindowTitle(tr("Settings"));
    setObjectName(QStringLiteral("settings"));
    setPalette(darkPalette());
    setAutoFillBackground(true);
    setMinimumSize(kMinimumSize);
    resize(kDefaultSize);

    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    m_notice = new QLabel(this);
    m_notice->setTextFormat(Qt::PlainText);
    m_notice->setWordWrap(true);
    m_notice->setMargin(12);
    m_notice->hide();
    m_layout->addWidget(m_notice);
}

void SettingsWindow::setContent(QWidget* content)
{
    if (m_content == content) return;
    if (m_content) {
        m_layout->removeWidget(m_content);
        // Deferred, because the old screen may still be running the handler that led to this call.
        m_content->deleteLater();
    }
    m_content = content;
    if (m_content) m_layout->addWidget(m_content, 1);
}

void SettingsWindow::present(QDialog* sheet)
{
    if (!sheet) return;
    // `m_sheet` turns null by itself once its dialog is destroyed, which lets the next one
    // through.
    if (m_sheet && m_sheet != sheet) {
        sheet->deleteLater();
        m_sheet->raise();
        m_sheet->activateWindow();
        return;
    }
    m_sheet = sheet;
    // The flags go along, since `setParent` without them would turn the dialog into an embedded
    // child.
    if (sheet->parentWidget() != this) sheet->setParent(this, sheet->windowFlags());
    sheet->setWindowModality(Qt::WindowModal);
    sheet->open();
}

void SettingsWindow::showNotice(const QString& text)
{
    m_notice->setText(text);
    m_notice->show();
}

void SettingsWindow::open()
{
    if (!m_placed) {
        m_placed = true;
        // The default 840 × 640 on an available area of 1920 × 1040 at the origin puts the corner
        // at (540, 200).
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(), screen->availableGeometry()));
        }
    }
    // `show()` alone would leave a minimised window minimised.
    if (isMinimized()) showNormal();
    show();
    raise();
    activateWindow();
}

bool SettingsWindow::event(QEvent* event)
{
    if (event->type() == QEvent::WindowActivate) emit activated();
    if (event->type() == QEvent::WindowDeactivate) emit deactivated();
    return QWidget::event(event);
}

}  // namespace Zarn

#include "moc_SettingsWindow.cpp"
