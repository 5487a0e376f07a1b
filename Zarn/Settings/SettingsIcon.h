#pragma once

#include <QLabel>

namespace Zarn {

// The symbol at the start of a settings row, 16 pixels in the text colour.
class SettingsIcon : public QLabel {
    Q_OBJECT
public:
    static constexpr int kSize = 16;

    explicit SettingsIcon(QString systemSymbol, QWidget* parent = nullptr);

    QString systemSymbol() const { return systemSymbol_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void render();

    QString systemSymbol_;
};

}  // namespace Zarn
