#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

namespace ZarnKit {
class AuthManager;
}

namespace Zarn {

// Whether `input` may be saved as the nickname: trimmed of white space and
// line breaks it is not empty and differs, exactly, from `currentName` (none
// counts as "", and it is not trimmed).
bool canSaveNickname(const QString& input, const std::optional<QString>& currentName);

// The nickname editor's state and its save. A save runs to its end even when
// the editor is closed meanwhile: its success still calls `onSuccess`, and
// `dismiss` closes only the editor's own place. Main thread only; the
// properties notify only on change.
class EditNameModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString input READ input WRITE setInput NOTIFY inputChanged)
    Q_PROPERTY(bool isWorking READ isWorking NOTIFY isWorkingChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY errorMessageChanged)
    Q_PROPERTY(bool canSave READ canSave NOTIFY canSaveChanged)
public:
    EditNameModel(ZarnKit::AuthManager& auth, std::optional<QString> currentName, std::function<void()> onSuccess,
                  std::function<void()> dismiss, QObject* parent = nullptr);

    const std::optional<QString>& currentName() const { return currentName_; }
    const QString& input() const { return input_; }
    void setInput(const QString& input);
    bool isWorking() const { return isWorking_; }
    // Empty while there is no failure to show.
    const QString& errorMessage() const { return errorMessage_; }
    bool canSave() const { return canSaveNickname(input_, currentName_); }

    // The field's text when the editor appears: the current nickname.
    void appear();
    // Sends the trimmed nickname; nothing while it cannot be saved.
    void save();

signals:
    void inputChanged(const QString& input);
    void isWorkingChanged(bool isWorking);
    void errorMessageChanged(const QString& errorMessage);
    void canSaveChanged(bool canSave);

private:
    static QCoro::Task<> runSave(QPointer<EditNameModel> self, ZarnKit::AuthManager& auth, QString name,
                                 std::function<void()> onSuccess, std::function<void()> dismiss);
    void setIsWorking(bool isWorking);
    void setErrorMessage(const QString& errorMessage);

    ZarnKit::AuthManager& auth_;
    std::optional<QString> currentName_;
    std::function<void()> onSuccess_;
    std::function<void()> dismiss_;
    QString input_;
    bool isWorking_ = false;
    QString errorMessage_;
};

}  // namespace Zarn
