#pragma once

#include <QWidget>

namespace Zarn {

// The Appearance pane: a form whose only content is the interface-language
// section.
class AppearanceSettingsView : public QWidget {
    Q_OBJECT
public:
    explicit AppearanceSettingsView(QWidget* parent = nullptr);

    QWidget* languageSection() const { return languageSection_; }

private:
    QWidget* languageSection_;
};

}  // namespace Zarn
