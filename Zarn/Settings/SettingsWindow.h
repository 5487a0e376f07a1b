#pragma once

#include <QDialog>
#include <QPointer>
#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace Zarn {

// The settings window: always dark, opened and brought forward on request,
// hidden (never destroyed) when the user closes it, so the same window and
// its navigation serve every opening of a launch.
class SettingsWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize kDefaultSize{840, 640};
    static constexpr QSize kMinimumSize{720, 520};

    explicit SettingsWindow(QWidget* parent = nullptr);

    // The screen the window shows; replaces the previous one.
    void setContent(QWidget* content);
    QWidget* content() const { return m_content; }
    // Shows the window (centred on its screen the first time), raises it and
    // asks the window manager for the focus.
    void open();
    // Shows `sheet` window-modal over the window; while one is shown, a new
    // one is dropped and the shown one brought forward.
    void present(QDialog* sheet);
    QDialog* presentedSheet() const { return m_sheet; }
    // A line above the content for when the desktop shows no tray icons.
    void showNotice(const QString& text);

signals:
    // The window became the active window.
    void activated();
    // The window stopped being the active window.
    void deactivated();

protected:
    bool event(QEvent* event) override;

private:
    QVBoxLayout* m_layout = nullptr;
    QLabel* m_notice = nullptr;
    QWidget* m_content = nullptr;
    QPointer<QDialog> m_sheet;
    bool m_placed = false;
};

// The palette of the settings window, whatever the desktop's own scheme.
QPalette darkPalette();

}  // namespace Zarn
