#pragma once

#include "Platform/LinkOpener.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace Zarn {

// The account-deletion dialogs in sequence: "Account Options", then "Delete
// Account", then the request. The identity service takes no deletion
// request, so the request is a mail to support prepared in the user's mail
// program; the closing alert says so and always names the address, since a
// handed-off mail cannot be confirmed. Without a support address the options
// say that deletion is requested on the website, and no request starts.
class AccountDeletionFlow : public QObject {
    Q_OBJECT
    Q_PROPERTY(Stage stage READ stage NOTIFY stageChanged)
public:
    enum class Stage { idle, menu, confirm, preparing, requested };
    Q_ENUM(Stage)

    struct Dependencies {
        // The support address; no request by mail when it forms no link.
        QString supportAddress;
        std::shared_ptr<Platform::LinkOpener> linkOpener;
        // Whether the desktop has a mail program for "mailto:" links.
        std::function<QCoro::Task<bool>()> hasMailProgram;
        // The signed-in user's id, named in the mail.
        std::function<std::optional<QString>()> userId;
    };

    explicit AccountDeletionFlow(Dependencies dependencies, QObject* parent = nullptr);

    Stage stage() const { return stage_; }
    // Whether a deletion request can be prepared as a mail.
    bool canRequestByMail() const;
    // The text of "Account Options"; empty while a request can be prepared.
    QString menuMessage() const;
    // The closing alert's text for the request just made.
    const QString& alertMessage() const { return alertMessage_; }
    // Whether the last request reached a mail program.
    bool handedOff() const { return handedOff_; }

    // "mailto:<address>?subject=Account deletion request&body=..." naming
    // `userId`; absent when the address forms no link.
    static std::optional<QUrl> deletionMailURL(const QString& address, const std::optional<QString>& userId);

    // The toolbar button: idle to the options.
    void openMenu();
    // "Delete My Account" of the options: to the confirmation.
    void chooseDelete();
    // "Delete My Account" of the confirmation: prepares the mail, then the alert.
    void confirmDeletion();
    // "Cancel" or a dismissed dialog, and "OK" of the alert: back to idle.
    void close();

signals:
    void stageChanged(Stage stage);

private:
    QCoro::Task<> prepareRequest(QUuid operation);
    void finishRequest(bool handedOff);
    void setStage(Stage stage);

    Dependencies dependencies_;
    Stage stage_ = Stage::idle;
    QUuid operation_;
    QString alertMessage_;
    bool handedOff_ = false;
};

}  // namespace Zarn
