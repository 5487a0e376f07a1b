/*
 * Stands between the language preference and the section's widgets. A pick goes to the preference,
 * whose change signal comes back through selectionDidChange() and raises or lowers the restart
 * question. A restart runs the supplied relaunch function from the event loop and, if that fails,
 * raises the failure alert. The question, the alert and the running restart are flags whose
 * setters emit only on a change.
 */
#include "MacAppearanceLanguageSectionModel.h"

#include "ZarnKit/Analytics/ZarnAnalytics.h"
#include "ZarnKit/Mac/MacLanguagePreference.h"

#include <QLocale>
#include <QTimer>

#include <algorithm>

#include <utility>

namespace Zarn {

// The preference is held by reference and must outlive this model. requiresRestart_ starts from
// its present value, so the first change is compared with the real state.
MacAppearanceLanguageSectionModel::MacAppearanceLanguageSectionModel(ZarnKit::MacLanguagePreference& preference,
                                                                     Relaunch relaunch, QObject* parent)
    : QObject(parent), preference_(preference), relaunch_(std::move(relaunch)), requiresRestart_(preference.requiresRestart())
{
    connect(&preference_, &ZarnKit::MacLanguagePreference::selectionChanged, this,
            &MacAppearanceLanguageSectionModel::selectionDidChange);
}

QList<MacAppearanceLanguageSectionModel::Option> MacAppearanceLanguageSectionModel::options() const
{
    //: Language choice: use the language of the desktop.
    QList<Option> options{{QString(), tr("Follow System")}};
    for (const QString& code : preference_.languages()) options.append({code, languageName(code)});
    return options;
}

QString MacAppearanceLanguageSectionModel::languageName(const QString& code)
{
    const QLocale locale(code);
    // A code Qt cannot place is shown as it stands.
    if (locale.language() == QLocale::C || locale.language() == QLocale::AnyLanguage) return code;
    // Qt names a language after its default region ("American English" for
    // "en"); the language's world-wide form, where there is one, has the
    // plain name.
    const QLocale world(locale.language(), locale.script(), QLocale::World);
    const QString plainName =
        world.language() == locale.language() ? world.nativeLanguageName() : QLocale(locale.language()).nativeLanguageName();
    // The language itself is skipped and the other parts are tested: "BR" (2 characters) and "419"
    // (3, starting with a digit) count as regions, while "Hans" (4) is a script and does not.
    // Underscores are turned into hyphens first, so "pt_BR" and "pt-BR" split alike.
    const QStringList parts = QString(code).replace(QLatin1Char('_'), QLatin1Char('-')).split(QLatin1Char('-'));
    const bool namesRegion = std::any_of(parts.cbegin() + 1, parts.cend(), [](const QString& part) {
        return part.size() == 2 || (part.size() == 3 && part.front().isDigit());
    });
    if (!namesRegion) return plainName.isEmpty() ? code : plainName;
    const QString name = locale.nativeLanguageName();
    if (name.isEmpty()) return code;
    // A regional form that Qt names like the language itself ("pt-BR") gets its region.
    if (name == plainName && !locale.nativeTerritoryName().isEmpty())
        return name + QStringLiteral(" (") + locale.nativeTerritoryName() + QLatin1Char(')');
    return name;
}

QString MacAppearanceLanguageSectionModel::selection() const { return preference_.selection(); }

bool MacAppearanceLanguageSectionModel::requiresRestart() const { return preference_.requiresRestart(); }

void MacAppearanceLanguageSectionModel::select(const QString& code)
{
    // Nothing is emitted here: an accepted change returns through the preference's own signal.
    preference_.select(code);
    ZarnKit::ZarnAnalytics::logMacLanguage(code);
}

void MacAppearanceLanguageSectionModel::selectionDidChange(const QString& selection)
{
    emit selectionChanged(selection);
    const bool requiresRestart = preference_.requiresRestart();
    // The exchange stores the new value and compares it with the old one. Going from one choice
    // that needs a restart to another emits nothing here, yet the next line raises the question
    // again if it was dismissed.
    if (requiresRestart != std::exchange(requiresRestart_, requiresRestart)) emit requiresRestartChanged(requiresRestart);
    setShowRestartPrompt(requiresRestart);
}

void MacAppearanceLanguageSectionModel::restart()
{
    // After a successful relaunch the flag stays set, so further clicks are ignored until the
    // program ends.
    if (isRestarting_) return;
    setIsRestarting(true);
    // Bound to this model: a section closed meanwhile restarts nothing.
    QTimer::singleShot(0, this, [this] {
        QString error;
        // A missing relaunch function counts as a failure.
        if (relaunch_ && relaunch_(error)) return;
        setIsRestarting(false);
        setShowRestartFailure(true);
    });
}

void MacAppearanceLanguageSectionModel::dismissRestartPrompt() { setShowRestartPrompt(false); }

void MacAppearanceLanguageSectionModel::dismissRestartFailure() { setShowRestartFailure(false); }

void MacAppearanceLanguageSectionModel::setShowRestartPrompt(bool value)
{
    // This test ends a loop: lowering the flag makes the section close its question, whose closing
    // calls dismissRestartPrompt() again and finds the flag already false. The flag must therefore
    // be stored before the signal goes out.
    if (showRestartPrompt_ == value) return;
    showRestartPrompt_ = value;
    emit showRestartPromptChanged(value);
}

void MacAppearanceLanguageSectionModel::setIsRestarting(bool value)
{
    if (isRestarting_ == value) return;
    isRestarting_ = value;
    emit isRestartingChanged(value);
}

void MacAppearanceLanguageSectionModel::setShowRestartFailure(bool value)
{
    if (showRestartFailure_ == value) return;
    showRestartFailure_ = value;
    emit showRestartFailureChanged(value);
}

}  // namespace Zarn

#include "moc_MacAppearanceLanguageSectionModel.cpp"
