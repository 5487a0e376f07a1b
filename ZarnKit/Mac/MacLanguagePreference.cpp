/*
 * Picks the interface language at start-up and records the user's choice for the next launch. The
 * constructor reads the stored code once into both the current and the launch selection; select()
 * changes and stores only the current one, so the two can differ until a restart. applyToProcess()
 * works from the launch selection: interfaceLanguage() puts it ahead of the system's languages,
 * bestLocalization() matches that list against the codes given at creation, and the result decides
 * the default locale and the translator.
 */
#include "MacLanguagePreference.h"

#include "Platform/UserDefaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QLocale>
#include <QTranslator>

#include <algorithm>

namespace ZarnKit {

namespace {

const QString kFilePrefix = QStringLiteral("zarn_");
const QString kFileSuffix = QStringLiteral(".qm");

QString languagesKey() { return QString::fromLatin1(MacLanguagePreference::kLanguagesKey); }
QString sourceLanguage() { return QString::fromLatin1(MacLanguagePreference::kSourceLanguage); }

// The first code of a non-empty list of texts; empty for anything else.
QString storedSelection(const Platform::UserDefaults& defaults)
{
    const QVariant stored = defaults.object(languagesKey());
    // Both list types are read, as select() writes a QVariantList; value(0) of an empty string
    // list is an empty text.
    if (stored.typeId() == QMetaType::QStringList) return stored.toStringList().value(0);
    if (stored.typeId() != QMetaType::QVariantList) return {};
    const QVariantList list = stored.toList();
    const bool allTexts = std::all_of(list.cbegin(), list.cend(),
                                      [](const QVariant& item) { return item.typeId() == QMetaType::QString; });
    // all_of is true for an empty list, so the isEmpty() test is what guards front(). One item
    // that is not a text discards the whole list.
    return allTexts && !list.isEmpty() ? list.front().toString() : QString();
}

QString translationFileName(QString code) { return kFilePrefix + code.replace(QLatin1Char('-'), QLatin1Char('_')) + kFileSuffix; }

// Whether the two locales write the same language in the same script.
bool sameLanguage(const QLocale& a, const QLocale& b) { return a.language() == b.language() && a.script() == b.script(); }

}  // namespace

MacLanguagePreference& MacLanguagePreference::shared()
{
    // Allocated once and never deleted, so no destructor runs at exit.
    static auto* preference = new MacLanguagePreference(*Platform::UserDefaults::standard(), shippedLocalizations());
    return *preference;
}

MacLanguagePreference::MacLanguagePreference(Platform::UserDefaults& defaults, const QStringList& localizations,
                                             QObject* parent)
    : QObject(parent), defaults_(defaults), languages_(localizations)
{
    languages_.removeAll(QStringLiteral("Base"));
    // std::unique drops only neighbouring repeats, so the sort has to come first.
    std::sort(languages_.begin(), languages_.end());
    languages_.erase(std::unique(languages_.begin(), languages_.end()), languages_.end());
    selection_ = launchSelection_ = storedSelection(defaults_);
}

void MacLanguagePreference::select(const QString& code)
{
    if (!code.isEmpty() && !languages_.contains(code)) return;
    if (code == selection_) return;
    if (code.isEmpty()) {
        defaults_.remove(languagesKey());
    } else {
        defaults_.set(languagesKey(), QVariantList{code});
    }
    // Set before the signal, so a slot that reads selection() or requiresRestart() sees the new
    // state.
    selection_ = code;
    emit selectionChanged(selection_);
}

QString MacLanguagePreference::interfaceLanguage() const
{
    QStringList preferred;
    if (!launchSelection_.isEmpty()) preferred << launchSelection_;
    preferred += QLocale::system().uiLanguages();
    return bestLocalization(preferred, languages_);
}

bool MacLanguagePreference::applyToProcess(QCoreApplication& application, const QString& translationsDirectory) const
{
    const QString language = interfaceLanguage();
    // Following the system keeps its locale whole, region and all; so does a
    // choice of the language the system is in already.
    if (language == launchSelection_ && !sameLanguage(QLocale(language), QLocale::system()))
        QLocale::setDefault(QLocale(language));
    if (language == sourceLanguage()) return true;

    // installTranslator() does not take ownership; the application as parent keeps the translator
    // alive for as long as it is needed.
    auto* translator = new QTranslator(&application);
    if (!translator->load(QDir(translationsDirectory).filePath(translationFileName(language)))) {
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    return true;
}

QStringList MacLanguagePreference::shippedLocalizations(const QString& directory)
{
    // The source language has no file to be found by, yet must be listed: otherwise a system
    // preferring "en-US", then "de-DE" would get "de".
    QStringList result{sourceLanguage()};
    const QStringList files = QDir(directory).entryList({kFilePrefix + QLatin1Char('*') + kFileSuffix}, QDir::Files);
    for (const QString& file : files) {
        // "zarn_zh_Hans.qm" has 15 characters; less 5 for the prefix and 3 for the suffix, the 7
        // of "zh_Hans" remain.
        QString code = file.mid(kFilePrefix.size(), file.size() - kFilePrefix.size() - kFileSuffix.size());
        code.replace(QLatin1Char('_'), QLatin1Char('-'));
        if (!code.isEmpty() && !result.contains(code)) result << code;
    }
    return result;
}

QString MacLanguagePreference::bestLocalization(const QStringList& preferred, const QStringList& localizations)
{
    for (const QString& language : preferred) {
        QString tag = language;
        tag.replace(QLatin1Char('_'), QLatin1Char('-'));
        // Each preferred language is cut down fully before the next is tried: "zh-Hans-CN" fails,
        // then "zh-Hans" matches.
        while (!tag.isEmpty()) {
            for (const QString& localization : localizations)
                if (localization.compare(tag, Qt::CaseInsensitive) == 0) return localization;
            const qsizetype dash = tag.lastIndexOf(QLatin1Char('-'));
            if (dash < 0) break;
            tag.truncate(dash);
        }
    }
    return sourceLanguage();
}

}  // namespace ZarnKit

#include "moc_MacLanguagePreference.cpp"
