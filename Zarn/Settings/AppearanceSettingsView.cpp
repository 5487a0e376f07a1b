/*
 * Builds a pane with a title row above the interface-language section. The section works on a
 * model owned by the pane, which receives the language preference and the relaunch action from the
 * context.
 */
#include "AppearanceSettingsView.h"

#include "MacAppearanceLanguageSection.h"
#include "MacAppearanceLanguageSectionModel.h"
#include "ZarnBorderlessFormButtons.h"

#include "Zarn/Navigation/ScreenTitle.h"

#include <QHBoxLayout>
#include <QMessageBox>
#include <QVBoxLayout>

namespace Zarn {

// `context` is the pane's own copy, so its relaunch can be moved out. The model is made in the
// initialiser list because the section is built on it.
AppearanceSettingsView::AppearanceSettingsView(ScreenContext context, ZarnKit::MacLanguagePreference& preference,
                                               QWidget* parent)
    : QWidget(parent), model_(new MacAppearanceLanguageSectionModel(preference, std::move(context.relaunch), this))
{
    //: Title of the Appearance pane.
    setWindowTitle(tr("Appearance"));
    auto* outer = new QVBoxLayout(this);
    auto* toolbar = new QHBoxLayout;
    toolbar->addWidget(makeScreenTitle(this));
    toolbar->addStretch(1);
    outer->addLayout(toolbar);
    languageSection_ = new MacAppearanceLanguageSection(*model_, this);
    outer->addWidget(languageSection_);
    // The stretch takes the spare height, keeping the section at the top.
    outer->addStretch(1);
    // Buttons keep their own look here.
    ZarnBorderlessFormButtons::apply(this, false);
}

}  // namespace Zarn

#include "moc_AppearanceSettingsView.cpp"
