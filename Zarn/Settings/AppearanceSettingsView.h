#pragma once

#include "Zarn/Navigation/ScreenContext.h"

#include <QWidget>

namespace ZarnKit {
class MacLanguagePreference;
}

namespace Zarn {

class MacAppearanceLanguageSection;
class MacAppearanceLanguageSectionModel;

// The Appearance pane: a form whose only content is the interface-language
// section, over `preference` and the context's relaunch.
class AppearanceSettingsView : public QWidget {
    Q_OBJECT
public:
    AppearanceSettingsView(ScreenContext context, ZarnKit::MacLanguagePreference& preference,
                           QWidget* parent = nullptr);

    MacAppearanceLanguageSection* languageSection() const { return languageSection_; }

private:
    MacAppearanceLanguageSectionModel* model_;
    MacAppearanceLanguageSection* languageSection_;
};

}  // namespace Zarn
