/*
 * Holds the nickname being edited and carries its save through a coroutine. Text enters through
 * setInput, save() checks it and raises the working flag, and runSave sends it, then reports
 * through the callbacks or the error text. The model can be destroyed while a request runs, so the
 * coroutine takes copies and a guarded pointer. The AuthManager is only referenced and has to
 * outlive a running save.
 */
#include "EditNameModel.h"

#include "Zarn/Login/IdentityFailureMessages.h"

#include "ZarnKit/Auth/AuthManager.h"

#include "Platform/Error.h"

namespace Zarn {

bool canSaveNickname(const QString& input, const std::optional<QString>& currentName)
{
    const QString trimmed = input.trimmed();
    return !trimmed.isEmpty() && trimmed != currentName.value_or(QString());
}

EditNameModel::EditNameModel(ZarnKit::AuthManager& auth, std::optional<QString> currentName,
                             std::function<void()> onSuccess, std::function<void()> dismiss, QObject* parent)
    : QObject(parent), auth_(auth), currentName_(std::move(currentName)), onSuccess_(std::move(onSuccess)),
      dismiss_(std::move(dismiss))
{
}

void EditNameModel::setInput(const QString& input)
{
    if (input == input_) return;
    const bool couldSave = canSave();
    input_ = input;
    emit inputChanged(input_);
    // canSave is derived, so it is compared around the write: with the current name "Ann", typing
    // "Anna" announces true, and going on to "Annab" announces nothing.
    if (canSave() != couldSave) emit canSaveChanged(!couldSave);
}

void EditNameModel::appear() { setInput(currentName_.value_or(QString())); }

void EditNameModel::save()
{
    if (!canSave() || isWorking_) return;
    setIsWorking(true);
    setErrorMessage(QString());
    // Neither kept nor cancelled: it outlives the editor when the user goes back.
    runSave(QPointer<EditNameModel>(this), auth_, input_.trimmed(), onSuccess_, dismiss_);
}

QCoro::Task<> EditNameModel::runSave(QPointer<EditNameModel> self, ZarnKit::AuthManager& auth, QString name,
                                     std::function<void()> onSuccess, std::function<void()> dismiss)
{
    std::exception_ptr failure;
    // Only the request is inside the try, so an exception from onSuccess or dismiss is not shown
    // as a failed save.
    try {
        QCoro::Task<ZarnKit::LogtoUserProfileResponse> saving = auth.updateBasicProfile(name, std::nullopt);
        co_await std::move(saving);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (!self) co_return;
        self->setErrorMessage(userFacingMessage(failure));
        self->setIsWorking(false);
        co_return;
    }
    if (onSuccess) onSuccess();
    // Bound to the editor's own place: after going back it closes nothing.
    if (dismiss) dismiss();
    // Checked after the callbacks, because dismiss may have destroyed the model.
    if (self) self->setIsWorking(false);
}

void EditNameModel::setIsWorking(bool isWorking)
{
    if (isWorking == isWorking_) return;
    isWorking_ = isWorking;
    emit isWorkingChanged(isWorking);
}

void EditNameModel::setErrorMessage(const QString& errorMessage)
{
    if (errorMessage == errorMessage_) return;
    errorMessage_ = errorMessage;
    emit errorMessageChanged(errorMessage_);
}

}  // namespace Zarn

#include "moc_EditNameModel.cpp"
