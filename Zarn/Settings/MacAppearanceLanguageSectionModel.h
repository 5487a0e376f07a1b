#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <functional>

namespace ZarnKit {
class MacLanguagePreference;
}

namespace Zarn {

// The state and operations of the interface-language section: the choice
// between following the system and one of the shipped languages, the offer
// to restart when the choice differs from this launch's, and the restart.
// The choice itself lives in the language preference, which outlives the
// section (opened again, it shows the restart row at once, without asking).
class MacAppearanceLanguageSectionModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString selection READ selection NOTIFY selectionChanged)
    Q_PROPERTY(bool requiresRestart READ requiresRestart NOTIFY requiresRestartChanged)
    Q_PROPERTY(bool showRestartPrompt READ showRestartPrompt NOTIFY showRestartPromptChanged)
    Q_PROPERTY(bool isRestarting READ isRestarting NOTIFY isRestartingChanged)
    Q_PROPERTY(bool showRestartFailure READ showRestartFailure NOTIFY showRestartFailureChanged)

public:
    // Starts the new process and quits this one; false, with the reason,
    // when it could not (this process then keeps running).
    using Relaunch = std::function<bool(QString& error)>;

    // One choice of the picker: the code ("" to follow the system) and its label.
    struct Option {
        QString code;
        QString label;
        friend bool operator==(const Option&, const Option&) = default;
    };

    MacAppearanceLanguageSectionModel(ZarnKit::MacLanguagePreference& preference, Relaunch relaunch,
                                      QObject* parent = nullptr);

    // "Follow System", then every shipped language by its own name, in the
    // preference's order.
    QList<Option> options() const;
    // A language's name in that language; the code when the system has none.
    static QString languageName(const QString& code);

    QString selection() const;
    bool requiresRestart() const;
    bool showRestartPrompt() const { return showRestartPrompt_; }
    bool isRestarting() const { return isRestarting_; }
    bool showRestartFailure() const { return showRestartFailure_; }

    // The user picked `code`: stored by the preference (which ignores an
    // unknown code and the current one), then the usage event.
    void select(const QString& code);
    // "Restart Now", in the row or in the question: the relaunch runs once
    // control is back in the event loop. On success this process ends; on
    // failure the controls work again and the failure alert shows.
    void restart();
    // The question or the failure alert was closed.
    void dismissRestartPrompt();
    void dismissRestartFailure();

signals:
    void selectionChanged(const QString& selection);
    void requiresRestartChanged(bool requiresRestart);
    void showRestartPromptChanged(bool showRestartPrompt);
    void isRestartingChanged(bool isRestarting);
    void showRestartFailureChanged(bool showRestartFailure);

private:
    void selectionDidChange(const QString& selection);
    void setShowRestartPrompt(bool value);
    void setIsRestarting(bool value);
    void setShowRestartFailure(bool value);

    ZarnKit::MacLanguagePreference& preference_;
    Relaunch relaunch_;
    bool requiresRestart_;
    bool showRestartPrompt_ = false;
    bool isRestarting_ = false;
    bool showRestartFailure_ = false;
};

}  // namespace Zarn
