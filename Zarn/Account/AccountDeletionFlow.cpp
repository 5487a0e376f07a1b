#include "AccountDeletionFlow.h"

#include "Zarn/Common/FeedbackMail.h"


namespace Zarn {

AccountDeletionFlow::AccountDeletionFlow(Dependencies dependencies, QObject* parent)
    : QObject(parent), dependencies_(std::move(dependencies))
{
}

std::optional<QUrl> AccountDeletionFlow::deletionMailURL(const QString& address, const std::optional<QString>& userId)
{
    std::optional<QUrl> url = feedbackMailURL(address);
    if (!url) return std::nullopt;
    // Mail links separate lines with CR LF and write spaces as %20.
    QString body = QStringLiteral("Please delete my Zarn account.\r\n");
    if (userId) body += QStringLiteral("\r\nAccount ID: ") + *userId + QStringLiteral("\r\n");
    const QByteArray query = "subject=" + QUrl::toPercentEncoding(QStringLiteral("Account deletion request")) +
                             "&body=" + QUrl::toPercentEncoding(body);
    url->setQuery(QString::fromLatin1(query), QUrl::StrictMode);
    return url;
}

bool AccountDeletionFlow::canRequestByMail() const
{
    return deletionMailURL(dependencies_.supportAddress, std::nullopt).has_value();
}

QString AccountDeletionFlow::menuMessage() const
{
    if (canRequestByMail()) return {};
    //: Account options when no support address is configured to mail a deletion request to.
    return tr("Deletion of your account is requested on the Zarn website.");
}

void AccountDeletionFlow::openMenu()
{
    if (stage_ == Stage::idle) setStage(Stage::menu);
}

void AccountDeletionFlow::chooseDelete()
{
    if (stage_ == Stage::menu && canRequestByMail()) setStage(Stage::confirm);
}

void AccountDeletionFlow::confirmDeletion()
{
    if (stage_ != Stage::confirm) return;
    operation_ = QUuid::createUuid();
    setStage(Stage::preparing);
    prepareRequest(operation_);
}

void AccountDeletionFlow::close()
{
    // A request being prepared finishes; only the dialogs close.
    if (stage_ == Stage::preparing) return;
    setStage(Stage::idle);
}

QCoro::Task<> AccountDeletionFlow::prepareRequest(QUuid operation)
{
    const QPointer<AccountDeletionFlow> self(this);
    bool hasMailProgram = true;
    if (dependencies_.hasMailProgram) {
        QCoro::Task<bool> checking = dependencies_.hasMailProgram();
        hasMailProgram = co_await std::move(checking);
    }
    if (!self || self->operation_ != operation) co_return;
    bool handedOff = false;
    if (hasMailProgram) {
        const std::optional<QUrl> url = deletionMailURL(dependencies_.supportAddress, dependencies_.userId());
        handedOff = url && dependencies_.linkOpener && dependencies_.linkOpener->open(*url, /*allowMailto=*/true);
    }
    finishRequest(handedOff);
}

void AccountDeletionFlow::finishRequest(bool handedOff)
{
    handedOff_ = handedOff;
    const QString& address = dependencies_.supportAddress;
    if (handedOff) {
        //: Alert after the account-deletion mail was handed to the mail program; %1 is the support address.
        alertMessage_ = tr("A message to support has been prepared in your mail program. Send it to request the "
                           "deletion of your account; you can also write to %1. Your account will be deleted within "
                           "7 days after support receives it.")
                            .arg(address);
    } else if (const std::optional<QString> userId = dependencies_.userId()) {
        //: Alert when no mail program could take the account-deletion mail; %1 is the support address, %2 the account ID.
        alertMessage_ = tr("No mail program could prepare the message. To request the deletion of your account, "
                           "write to %1 and include your account ID: %2. Your account will be deleted within 7 days "
                           "after support receives it.")
                            .arg(address, *userId);
    } else {
        //: Alert when no mail program could take the account-deletion mail; %1 is the support address.
        alertMessage_ = tr("No mail program could prepare the message. To request the deletion of your account, "
                           "write to %1. Your account will be deleted within 7 days after support receives it.")
                            .arg(address);
    }
    setStage(Stage::requested);
}

void AccountDeletionFlow::setStage(Stage stage)
{
    if (stage == stage_) return;
    stage_ = stage;
    emit stageChanged(stage);
}

}  // namespace Zarn

#include "moc_AccountDeletionFlow.cpp"
