#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QCoreApplication;

namespace Platform {
class UserDefaults;
}

namespace ZarnKit {

// The language of the program's interface, chosen apart from the system's.
// The choice is kept as the one-element list "AppleLanguages" in the
// program's own settings (no key while the user follows the system) and takes
// effect at the next launch, so the object also keeps the choice this launch
// started with. Main thread.
//
// Translations ship as Qt Linguist files "zarn_<code>.qm" (a "_" in the file
// name stands for the "-" of the code: "zarn_zh_Hans.qm" is "zh-Hans"),
// compiled into the program's resources under kTranslationsDirectory.
class MacLanguagePreference : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString selection READ selection NOTIFY selectionChanged)

public:
    // The language the source texts are written in.
    static constexpr const char* kSourceLanguage = "en";
    static constexpr const char* kTranslationsDirectory = ":/i18n";
    static constexpr const char* kLanguagesKey = "AppleLanguages";

    // Over the program's own settings and the translations it ships. Created
    // on first use; the program touches it first of all at start-up.
    static MacLanguagePreference& shared();

    // `localizations` may hold "Base" and repeats; see languages().
    MacLanguagePreference(Platform::UserDefaults& defaults, const QStringList& localizations,
                          QObject* parent = nullptr);

    // The codes the user can choose from, sorted, fixed at creation.
    QStringList languages() const { return languages_; }
    // The chosen code; empty while the program follows the system.
    QString selection() const { return selection_; }
    // The selection this object started with.
    QString launchSelection() const { return launchSelection_; }
    bool requiresRestart() const { return selection_ != launchSelection_; }

    // A code among languages(), or the empty text to follow the system again.
    // Any other code is ignored.
    void select(const QString& code);

    // The language this launch's interface runs in: the launch selection ahead
    // of the system's languages, matched against languages() (see
    // bestLocalization); the source language when nothing matches.
    QString interfaceLanguage() const;

    // Makes interfaceLanguage() the language of the process: a launch
    // selection that differs from the system's language becomes the default
    // locale, and the translation for it is installed into `application` from
    // `translationsDirectory`. Call once, as soon as the application object
    // exists. False when a translation was due but could not be loaded.
    bool applyToProcess(QCoreApplication& application,
                        const QString& translationsDirectory = QString::fromLatin1(kTranslationsDirectory)) const;

    // The source language and the code of every "zarn_<code>.qm" in `directory`.
    static QStringList shippedLocalizations(const QString& directory = QString::fromLatin1(kTranslationsDirectory));
    // The first of `preferred` ("de-DE", "zh_Hans_CN", ...) that equals a
    // localization, compared whole and then cut at each "-" from the right,
    // ignoring case; the source language when none does.
    static QString bestLocalization(const QStringList& preferred, const QStringList& localizations);

signals:
    void selectionChanged(const QString& selection);

private:
    Platform::UserDefaults& defaults_;
    QStringList languages_;
    QString selection_;
    QString launchSelection_;
};

}  // namespace ZarnKit
