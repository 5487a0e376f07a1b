#include "AppearanceSettingsView.h"

#include "Zarn/Navigation/ScreenTitle.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace Zarn {

AppearanceSettingsView::AppearanceSettingsView(QWidget* parent) : QWidget(parent)
{
    //: Title of the Appearance pane.
    setWindowTitle(tr("Appearance"));
    auto* outer = new QVBoxLayout(this);
    auto* toolbar = new QHBoxLayout;
    toolbar->addWidget(makeScreenTitle(this));
    toolbar->addStretch(1);
    outer->addLayout(toolbar);
    languageSection_ = new QWidget(this);
    outer->addWidget(languageSection_);
    outer->addStretch(1);
}

}  // namespace Zarn
