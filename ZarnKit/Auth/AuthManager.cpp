/*
 * Holds the user's sign-in for the rest of the app: it reads the identity from the ID token, hands
 * out access tokens, signs out and changes account data. The constructor builds the client and
 * three service interfaces, then restores the snapshot of the last sign-in. Token requests are
 * retried, and credentials are cleared only when they are confirmed invalid. The credential
 * store's generation number ties these steps together, since a changed number means that another
 * sign-in or sign-out came between. Account changes go to the service first and then renew the ID
 * token, so that the claims follow.
 */
#include "AuthManager.h"

#include "AccountContactRemovalError.h"
#include "AuthError.h"
#include "AuthNotifications.h"
#include "ContactValidators.h"
#include "IdentityEndpoint.h"
#include "NewWeChatRegistrationSession.h"

#include "ZarnKit/API/CookieStorage.h"
#include "ZarnKit/API/HTTPError.h"
#include "ZarnKit/GraphemeText.h"
#include "ZarnKit/Logging.h"
#include "ZarnKit/SettingsEntries.h"

#include "Velmora/PersistStore.h"

#include "Platform/BuildSettings.h"
#include "Platform/NotificationCenter.h"
#include "Platform/WorkerTask.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTextBoundaryFinder>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <cmath>

namespace ZarnKit {

namespace {

using Velmora::PersistStore;

// Counts the first try as well, so a request that keeps failing is made three times with two
// pauses between.
constexpr int kMaxAttempts = 3;
// A step-up record with this much time or less left is treated as expired, so that it doesn't run
// out during the operation it is meant for.
constexpr double kStepUpMarginSeconds = 15;

QString logBoolText(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

// Swift's description of an optional: nil, or Optional(value) with a text in quotes.
QString optionalForm(const std::optional<QString>& value)
{
    return value ? QStringLiteral("Optional(\"%1\")").arg(*value) : QStringLiteral("nil");
}
QString optionalForm(const std::optional<int>& value)
{
    return value ? QStringLiteral("Optional(%1)").arg(*value) : QStringLiteral("nil");
}
// A null pointer is a normal case here, for errors that carry no inner error.
QString optionalForm(const std::shared_ptr<const Platform::Error>& error)
{
    return error ? QStringLiteral("Optional(%1)").arg(error->describe()) : QStringLiteral("nil");
}

// The last user-perceived character of a non-empty text.
QString lastCharacter(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.toEnd();
    // Steps back by one grapheme, not one code unit, so a final emoji or a letter with a combining
    // accent is returned whole.
    const qsizetype start = finder.toPreviousBoundary();
    return start < 0 ? QString() : text.mid(start);
}

QString describeError(const std::exception& error) { return Platform::describeException(error); }

void post(const QString& name) { Platform::NotificationCenter::defaultCenter().post(name); }

// What a failed refresh reveals. An answer from the server fills httpStatus and perhaps
// oauthError; a transport failure fills urlErrorCode alone. All three stay empty for other errors.
struct RefreshFailure {
    std::optional<int> httpStatus;
    std::optional<int> urlErrorCode;
    std::optional<QString> oauthError;
};

// A null inner error fails both casts and gives an empty result. A 400 answer with the body
// {"error":"invalid_grant"} gives httpStatus 400 and oauthError "invalid_grant".
RefreshFailure examine(const std::shared_ptr<const Platform::Error>& inner)
{
    RefreshFailure result;
    if (const auto* response = dynamic_cast<const LogtoCore::ResponseError*>(inner.get())) {
        result.httpStatus = response->statusCode();
        const QJsonDocument document = QJsonDocument::fromJson(response->body());
        // A body that is not a JSON object, or whose "error" is not a text, leaves oauthError
        // empty and keeps the status.
        if (document.isObject() && document.object().value(QStringLiteral("error")).isString())
            result.oauthError = document.object().value(QStringLiteral("error")).toString();
    } else if (const auto* http = dynamic_cast<const HTTPError*>(inner.get());
               http && http->kind() == HTTPError::Kind::transport) {
        result.urlErrorCode = static_cast<int>(http->networkError());
    }
    return result;
}

// Returned by reference so that sharedPointer can fill it. The static is created at first use and
// doesn't depend on the order in which other globals start.
std::shared_ptr<AuthManager>& sharedSlot()
{
    static std::shared_ptr<AuthManager> manager;
    return manager;
}

}  // namespace

// These texts are written into the stored snapshot. Changing one makes loginMethodFromRaw reject
// snapshots that are already on disk.
QString AuthManager::toRaw(LoginMethod method)
{
    return method == LoginMethod::email ? QStringLiteral("email") : QStringLiteral("phone");
}

// Exact comparison: "Email" or an unknown word gives no method, which makes decode throw.
std::optional<AuthManager::LoginMethod> AuthManager::loginMethodFromRaw(const QString& raw)
{
    if (raw == QLatin1String("email")) return LoginMethod::email;
    if (raw == QLatin1String("phone")) return LoginMethod::phone;
    return std::nullopt;
}

// The text for screens, translated at each call. It must not be stored in place of toRaw, since it
// changes with the language.
QString AuthManager::title(LoginMethod method)
{
    if (method == LoginMethod::email)
        //: Login method title for email sign-in
        return QCoreApplication::translate("AuthManager", "Email");
    //: Login method title for phone sign-in
    return QCoreApplication::translate("AuthManager", "Phone");
}

// The keys and the number format have to match decode, which accepts no missing field.
QByteArray AuthManager::LastLoginSnapshot::encode() const
{
    const QJsonObject object{{QStringLiteral("userId"), userId},
                             {QStringLiteral("displayName"), displayName},
                             {QStringLiteral("method"), toRaw(method)},
                             {QStringLiteral("recordedAt"), recordedAt.secondsSince2001()}};
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Strict on purpose of its result: either all four fields are present with the right type or it
// throws, so a half-filled snapshot is never returned.
AuthManager::LastLoginSnapshot AuthManager::LastLoginSnapshot::decode(const QByteArray& data)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(data, &parseError);
    // Broken JSON gives a null document, so this one test covers syntax errors as well as a valid
    // array at the top level.
    if (!document.isObject())
        throw Platform::SimpleError(QStringLiteral("The data couldn't be read because it isn't in the correct format."));
    const QJsonObject object = document.object();
    const auto text = [&](const char* key) {
        // A missing key gives an undefined value, which is not a string and so ends in the same
        // error as a wrong type.
        const QJsonValue value = object.value(QLatin1String(key));
        if (!value.isString())
            throw Platform::SimpleError(
                QStringLiteral("The data couldn't be read because it is missing or has the wrong type: %1")
                    .arg(QLatin1String(key)));
        return value.toString();
    };
    LastLoginSnapshot snapshot;
    snapshot.userId = text("userId");
    snapshot.displayName = text("displayName");
    const auto method = loginMethodFromRaw(text("method"));
    if (!method)
        throw Platform::SimpleError(
            QStringLiteral("The data couldn't be read because it isn't in the correct format: method"));
    snapshot.method = *method;
    const QJsonValue recordedAt = object.value(QStringLiteral("recordedAt"));
    if (!recordedAt.isDouble())
        throw Platform::SimpleError(
            QStringLiteral("The data couldn't be read because it is missing or has the wrong type: recordedAt"));
    snapshot.recordedAt = Platform::Timestamp::fromSecondsSince2001(recordedAt.toDouble());
    return snapshot;
}

AuthManager& AuthManager::shared() { return *sharedPointer(); }

// Creates the manager at the first call. There is no lock, and the constructor asserts the main
// thread, so that first call belongs there.
std::shared_ptr<AuthManager> AuthManager::sharedPointer()
{
    std::shared_ptr<AuthManager>& slot = sharedSlot();
    if (!slot) slot = std::make_shared<AuthManager>();
    return slot;
}

// One object serves both roles, so the session and the content identity can't name different
// users.
void AuthManager::install()
{
    const std::shared_ptr<AuthManager> manager = sharedPointer();
    AccountSession::setCurrent(manager);
    ContentIdentity::setCurrent(manager);
}

std::optional<QString> AuthManager::installedUserId()
{
    // Unlike shared(), this doesn't create a manager. It gives nothing when no session is
    // installed or when the installed one is of another type.
    if (const auto manager = std::dynamic_pointer_cast<AuthManager>(AccountSession::current())) return manager->userId();
    return std::nullopt;
}

LogtoConfig AuthManager::defaultConfig()
{
    // The resource listed here is the one that getAccessToken later requests a token for.
    return LogtoConfig(identityEndpoint(), Platform::BuildSettings::identityClientId(),
                       {QStringLiteral("profile"), QStringLiteral("email"), QStringLiteral("phone"),
                        QStringLiteral("roles"), QStringLiteral("custom_data"), QStringLiteral("identities")},
                       {Platform::BuildSettings::identityResource()}, LogtoPrompt::consent, true);
}

AuthManager::AuthManager() : AuthManager(Options{}) {}

AuthManager::AuthManager(Options options)
    : options_(std::move(options)), context_(std::make_unique<QObject>()), urlSession_(HTTPSession::signIn())
{
    // The late-keychain call and the timer below are delivered through the event loop of this
    // thread, so the application object must already exist.
    Q_ASSERT(QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread());
    const QUrl baseURL(identityEndpoint(), QUrl::StrictMode);
    LogtoConfig config = options_.config ? *options_.config : defaultConfig();
    // The client gets the shared HTTP session. The service interfaces below, initiateSignIn and
    // the redirect request all use urlSession_ instead.
    client_ = std::make_unique<LogtoClient>(std::move(config), HTTPSession::shared());

    api_ = std::make_unique<LogtoExperienceAPI>(baseURL, urlSession_);
    LogtoClient* client = client_.get();
    // The lambda holds a plain pointer, so client_ must outlive the interfaces that call it. The
    // captured pointer belongs to the lambda and not to the coroutine frame, which is why it is
    // read before the first suspension.
    const LogtoAccessTokenProvider provider = [client]() -> QCoro::Task<QString> {
        QCoro::Task<QString> token = client->getAccessToken();
        co_return co_await std::move(token);
    };
    accountAPI_ = std::make_unique<LogtoAccountAPI>(baseURL, urlSession_, provider);
    verificationAPI_ = std::make_unique<LogtoVerificationAPI>(baseURL, urlSession_, provider);

    // Restoring comes first. The fallback below guesses the method from the claims and would
    // otherwise overwrite the method that was really used.
    restoreLoginSnapshot();
    if (!cachedLoginSnapshot_ && client_->idToken()) recordLastLogin(std::nullopt);
    // Tokens of a keychain that answered only after the start: the user is
    // signed in from then on. The client (and its store) goes before context_.
    client_->credentialStore().whenLoadedLate([this, context = context_.get()] {
        // The queued call runs on the thread of context_ and is dropped if context_ is destroyed
        // before its turn comes.
        QMetaObject::invokeMethod(
            context,
            [this] {
                clog(LogLevel::info, QStringLiteral("[Auth] The keychain answered late; its sign-in is in force"));
                if (!cachedLoginSnapshot_ && client_->idToken()) recordLastLogin(std::nullopt);
                post(AuthNotifications::userLoggedIn());
            },
            Qt::QueuedConnection);
    });

    // Bound to context_, so the timer ends with the manager and can't call into a destroyed
    // object.
    QTimer::singleShot(std::chrono::seconds(5), context_.get(), [this] {
        clog(LogLevel::info, [this] {
            return QStringLiteral("Is logged in: ") + logBoolText(client_->isAuthenticated()) +
                   QStringLiteral(", user id: ") + optionalForm(userId());
        });
    });
}

AuthManager::~AuthManager() = default;

// A clock set in the options replaces the system time for the step-up expiry checks.
Platform::Timestamp AuthManager::now() const
{
    return options_.clock ? options_.clock() : Platform::Timestamp::now();
}

// ---- Claims and display

std::optional<LogtoCore::IdTokenClaims> AuthManager::claims() const
{
    // A missing or unreadable ID token counts as signed out for the accessors below, which then
    // answer with no value instead of throwing.
    try {
        return client_->getIdTokenClaims();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<QString> AuthManager::userId() const
{
    // The claims are read anew at each call, so the answer follows a token renewal or a sign-out
    // without any cache to reset.
    const auto c = claims();
    return c ? std::optional(c->sub) : std::nullopt;
}
std::optional<QString> AuthManager::name() const
{
    const auto c = claims();
    return c ? c->name : std::nullopt;
}
std::optional<QString> AuthManager::email() const
{
    const auto c = claims();
    return c ? c->email : std::nullopt;
}
std::optional<QString> AuthManager::phoneNumber() const
{
    const auto c = claims();
    return c ? c->phoneNumber : std::nullopt;
}

bool AuthManager::isAuthenticated() const { return client_->isAuthenticated(); }

bool AuthManager::hasContact() const
{
    const auto c = claims();
    if (!c) return false;
    // A claim that is present but empty doesn't count as a contact.
    return (c->email && !c->email->isEmpty()) || (c->phoneNumber && !c->phoneNumber->isEmpty());
}

// Name before email before phone number. The result is unmasked; screens that should hide it use
// maskeDisplayName.
std::optional<QString> AuthManager::displayName() const
{
    const auto c = claims();
    if (!c) return std::nullopt;
    if (c->name) return c->name;
    if (c->email) return c->email;
    return c->phoneNumber;
}

QString AuthManager::maskeDisplayName() const
{
    const auto shown = displayName();
    return shown ? maskedContact(*shown) : QStringLiteral("-");
}

QString AuthManager::maskedContact(const QString& value)
{
    if (isValidEmail(value.trimmed())) {
        const QStringList parts = value.split(QLatin1Char('@'), Qt::SkipEmptyParts);
        if (parts.isEmpty()) return value;
        const QString& local = parts.first();
        // The first and last characters stay visible. For a one-character local part the
        // difference would be -1, and max holds it at zero.
        const qsizetype hidden = std::max<qsizetype>(0, characterCount(local) - 2);
        return prefixCharacters(local, 1) + QString(hidden, QLatin1Char('*')) + lastCharacter(local) +
               QLatin1Char('@') + parts.last();
    }
    const QString phone = formattedPhoneNumber(value);
    if (isValidPhoneNumber(phone)) {
        const qsizetype count = characterCount(phone);
        // Three characters in front and two at the end stay visible, so eleven characters show six
        // stars. Below five the star count would turn negative, so a shorter number is returned as
        // it is.
        if (count < 5) return phone;
        return prefixCharacters(phone, 3) + QString(count - 5, QLatin1Char('*')) + phone.right(2);
    }
    return value;
}

// ---- Last-login snapshot

std::optional<AuthManager::LoginMethod> AuthManager::lastLoginMethod() const
{
    // The snapshot is left alone by clearSignedOutState, so this and the accessors below still
    // answer after a sign-out, when the claims are gone.
    return cachedLoginSnapshot_ ? std::optional(cachedLoginSnapshot_->method) : std::nullopt;
}

std::optional<QString> AuthManager::lastLoginMaskedDisplayName() const
{
    return cachedLoginSnapshot_ ? std::optional(maskedContact(cachedLoginSnapshot_->displayName)) : std::nullopt;
}

std::optional<QString> AuthManager::lastLoginUserId() const
{
    return cachedLoginSnapshot_ ? std::optional(cachedLoginSnapshot_->userId) : std::nullopt;
}

// Both values go into a single arg call. Chained calls would treat a "%2" inside a display name as
// a placeholder.
std::optional<QString> AuthManager::lastLoginSummaryText() const
{
    if (!cachedLoginSnapshot_) return std::nullopt;
    //: Hint describing previous login info for authentication UI
    return QCoreApplication::translate("AuthManager", "Last signed in as %1 via %2.")
        .arg(maskedContact(cachedLoginSnapshot_->displayName), title(cachedLoginSnapshot_->method));
}

std::optional<QString> AuthManager::lastLoginDiagnosticsHint() const
{
    if (!cachedLoginSnapshot_) return std::nullopt;
    //: Hint for diagnostics when user is not signed in
    return QCoreApplication::translate("AuthManager", "Last known account: %1 (id: %2) via %3.")
        .arg(maskedContact(cachedLoginSnapshot_->displayName), cachedLoginSnapshot_->userId,
             title(cachedLoginSnapshot_->method));
}

// Runs once, from the constructor. When it leaves the cache empty and an ID token exists, the
// constructor builds a new snapshot from the claims.
void AuthManager::restoreLoginSnapshot()
{
    const QVariant stored = PersistStore::get(ZarnUserSettingsEntry::lastLoginSnapshot);
    // Nothing stored is the normal case on a first start, so it passes without a log entry.
    if (!stored.isValid() || stored.typeId() != QMetaType::QByteArray) return;
    try {
        cachedLoginSnapshot_ = LastLoginSnapshot::decode(stored.toByteArray());
    } catch (const std::exception& error) {
        // The project's own errors carry a text meant for people; other exceptions offer only
        // what().
        const QString text = dynamic_cast<const Platform::Error*>(&error)
                                 ? static_cast<const Platform::Error&>(error).localizedDescription()
                                 : QString::fromUtf8(error.what());
        clog(LogLevel::error, QStringLiteral("Failed to decode last login snapshot: ") + text);
    }
}

// Called with a method after a code sign-in, and with none when the snapshot is rebuilt from
// tokens found at the start. Without claims the old snapshot stays as it is.
void AuthManager::recordLastLogin(std::optional<LoginMethod> method)
{
    const auto c = claims();
    if (!c) return;
    LastLoginSnapshot snapshot;
    snapshot.userId = c->sub;
    // The subject comes last, so a name is found even when the token carries no name, email or
    // phone number.
    snapshot.displayName = c->name ? *c->name : c->email ? *c->email : c->phoneNumber ? *c->phoneNumber : c->sub;
    // A known method wins. Otherwise it is guessed: email if that claim exists, then phone, and
    // email again when neither does, since the snapshot can't hold an empty method.
    snapshot.method = method ? *method : c->email ? LoginMethod::email : c->phoneNumber ? LoginMethod::phone
                                                                                        : LoginMethod::email;
    snapshot.recordedAt = Platform::Timestamp::now();
    persistLoginSnapshot(snapshot);
}

void AuthManager::persistLoginSnapshot(const LastLoginSnapshot& snapshot)
{
    // Memory and storage change together, so the accessors show the new sign-in at once and the
    // next start reads the same one.
    cachedLoginSnapshot_ = snapshot;
    PersistStore::set(ZarnUserSettingsEntry::lastLoginSnapshot, snapshot.encode());
}

// ---- Access token

bool AuthManager::takeUnkeptSignIn()
{
    // Answers true once. The second flag stays set, so a later sign-in that isn't kept doesn't
    // raise the note again in this manager's lifetime.
    if (!unkeptSignInToTell_) return false;
    unkeptSignInToTell_ = false;
    toldUnkeptSignIn_ = true;
    return true;
}

void AuthManager::noteClear(const LogtoCredentialStore::Cleared& cleared)
{
    // The clear is reported first in either case. Only when that report is negative, and the user
    // has not been told before, is the note left for takeUnremovedSignIn.
    if (!LogtoClient::reportClear(cleared) && !toldUnremovedSignIn_) unremovedSignInToTell_ = true;
}

// Works like takeUnkeptSignIn: reading the note also uses it up.
bool AuthManager::takeUnremovedSignIn()
{
    if (!unremovedSignInToTell_) return false;
    unremovedSignInToTell_ = false;
    toldUnremovedSignIn_ = true;
    return true;
}

QCoro::Task<QString> AuthManager::getAccessToken(bool needRelogin)
{
    QCoro::Task<QString> task = getAccessToken(needRelogin, Platform::CancellationToken());
    co_return co_await std::move(task);
}

// Asks the client for a token up to three times, then decides what the failure means. With
// needRelogin false it only throws. With true it also clears the credentials, but only if the
// refresh token is missing or the server has rejected it; a network failure never signs the user
// out.
QCoro::Task<QString> AuthManager::getAccessToken(bool needRelogin, Platform::CancellationToken cancellation)
{
    LogtoCredentialStore& store = client_->credentialStore();
    // Identifies the credentials this request started with. The checks below and the final clear
    // all compare against it.
    const quint64 g0 = store.generation();
    clog(LogLevel::info, QStringLiteral("[Auth] getAccessToken requested, needRelogin=") + logBoolText(needRelogin) +
                             QStringLiteral(", isAuthenticated=") + logBoolText(client_->isAuthenticated()));
    // Run after awaits and before side effects. A sign-out or new sign-in changes the generation,
    // and a token or failure that belongs to the old credentials must not be used for the new
    // ones.
    const auto checkPoint = [&] {
        if (cancellation.isCancelled()) throw Platform::CancelledError();
        if (store.generation() != g0) throw LogtoCredentialError();
    };
    const QString resource = Platform::BuildSettings::identityResource();
    int counter = 0;
    // Stays false for timeouts, server errors and unknown exceptions. It is the sole condition for
    // clearing the credentials below.
    bool confirmedInvalid = false;
    std::exception_ptr remembered;
    while (true) {
        checkPoint();
        // The handler can't contain the co_await of the pause, so the exception is carried out of
        // it and examined afterwards.
        std::exception_ptr failure;
        try {
            QCoro::Task<QString> asking = client_->getAccessToken(resource, cancellation);
            QString token = co_await std::move(asking);
            checkPoint();
            checkPoint();
            if (counter >= 1)
                clog(LogLevel::info, QStringLiteral("[Auth] getAccessToken succeeded after %1 retries").arg(counter));
            co_return token;
        } catch (...) {
            failure = std::current_exception();
        }
        // Different forms of cancellation leave as one type and are not retried.
        if (isCancellation(failure)) throw Platform::CancelledError();
        // A credential error means that the store changed underneath the request. Retrying makes
        // no sense, so it leaves at once; other errors fall into the empty handler and go on to
        // the next steps.
        try {
            std::rethrow_exception(failure);
        } catch (const LogtoCredentialError&) {
            throw LogtoCredentialError();
        } catch (...) {
        }
        checkPoint();
        // Kept across the pauses, so that the caller finally receives the error of the last
        // attempt.
        remembered = failure;
        bool retry = true;
        try {
            std::rethrow_exception(failure);
        } catch (const LogtoError<LogtoClientErrorTypes::AccessToken>& error) {
            // Without a refresh token no later attempt can succeed, so the loop ends without a
            // pause.
            if (error.type() == LogtoClientErrorTypes::AccessToken::noRefreshTokenFound) {
                clog(LogLevel::error, QStringLiteral("[Auth] No refresh token found in keychain"));
                confirmedInvalid = true;
                retry = false;
            } else {
                const RefreshFailure examined = examine(error.innerError());
                clog(LogLevel::error, QStringLiteral("[Auth] Refresh attempt failed: httpStatus=") +
                                          optionalForm(examined.httpStatus) + QStringLiteral(", oauthError=") +
                                          logExcerpt(optionalForm(examined.oauthError)) + QStringLiteral(", urlErrorCode=") +
                                          optionalForm(examined.urlErrorCode) + QStringLiteral(", inner=") +
                                          logExcerpt(optionalForm(error.innerError())));
                // The OAuth error is looked at before the status, so "invalid_grant" counts as a
                // rejection even if it came with a 403. An empty optional equals neither text.
                if (examined.oauthError == QLatin1String("invalid_grant") ||
                    examined.oauthError == QLatin1String("invalid_token")) {
                    clog(LogLevel::error, QStringLiteral("[Auth] Server returned OAuth error '") + *examined.oauthError +
                                              QStringLiteral("' — refresh token is invalid"));
                    confirmedInvalid = true;
                    retry = false;
                } else if (examined.httpStatus == 400 || examined.httpStatus == 401) {
                    clog(LogLevel::error, QStringLiteral("[Auth] Server returned %1 on token endpoint — treating "
                                                         "credential as invalid")
                                              .arg(*examined.httpStatus));
                    confirmedInvalid = true;
                    retry = false;
                } else {
                    // For example a 503, or a transport failure with no status at all. Retry stays
                    // true and the credentials stay.
                    clog(LogLevel::warn, QStringLiteral("[Auth] Refresh failed transiently (status=") +
                                                optionalForm(examined.httpStatus) +
                                                QStringLiteral(") — keeping credentials"));
                }
            }
        } catch (const LogtoError<LogtoClientErrorTypes::OidcConfig>& error) {
            // The service's configuration could not be loaded, which says nothing about the
            // refresh token, so this is retried too.
            clog(LogLevel::error, QStringLiteral("[Auth] OIDC config fetch failed: ") + logExcerpt(optionalForm(error.innerError())));
        } catch (const std::exception& error) {
            clog(LogLevel::error, QStringLiteral("[Auth] getAccessToken general error: ") + logExcerpt(describeError(error)));
        } catch (...) {
            clog(LogLevel::error, QStringLiteral("[Auth] getAccessToken general error: unknown error"));
        }
        // The counter starts at 0, so the third failure arrives with 2 and leaves without a pause
        // that nobody would use.
        if (!retry || counter == kMaxAttempts - 1) break;
        const int n = counter + 1;
        // Two seconds after the first failure, four after the second.
        const double pause = 2.0 * n;
        clog(LogLevel::warn, QStringLiteral("[Auth] Retry %1/%2 after %3s")
                                    .arg(n)
                                    .arg(kMaxAttempts)
                                    .arg(QString::number(pause, 'f', 1)));
        // The scale shortens or stretches the pause: with 0.01 the first one lasts 20 milliseconds
        // instead of 2000. The log line above shows the unscaled value.
        const auto pauseMs = std::chrono::milliseconds(std::llround(pause * 1000 * options_.retryPauseScale));
        QCoro::Task<> sleeping = Platform::sleepFor(pauseMs, cancellation);
        co_await std::move(sleeping);
        counter = n;
    }

    // The last check before credentials may be cleared. A sign-in completed during the last
    // attempt would otherwise be thrown away for the failure of the old one.
    checkPoint();
    if (!needRelogin) {
        clog(LogLevel::warn,
             QStringLiteral("[Auth] getAccessToken failed (needRelogin=false), throwing without side-effects"));
        std::rethrow_exception(remembered);
    }
    if (confirmedInvalid) {
        clog(LogLevel::error,
             QStringLiteral("[Auth] DECISION: clearing credentials and logging out (server confirmed invalid). "
                            "userId=") +
                 optionalForm(userId()));
        // The starting generation goes along, so the clear is tied to the credentials that were
        // rejected and not to whatever the store holds by then.
        QCoro::Task<> clearing = clearCredentialsForRelogin(g0, cancellation);
        co_await std::move(clearing);
        std::rethrow_exception(remembered);
    }
    clog(LogLevel::warn,
         QStringLiteral("[Auth] DECISION: keeping credentials, user will be retried next time. userId=") +
             optionalForm(userId()));
    std::rethrow_exception(remembered);
}

// ---- Sign-out

QCoro::Task<> AuthManager::revoke(std::optional<QString> refreshToken)
{
    // Nothing was stored, so there is nothing to withdraw at the service.
    if (!refreshToken) co_return;
    QCoro::Task<std::optional<LogtoError<LogtoClientErrorTypes::SignOut>>> revoking =
        client_->revokeRefreshToken(refreshToken);
    try {
        co_await std::move(revoking);
    } catch (const std::exception&) {
        // A revocation that fails leaves the token to expire at the service.
    }
}

// Signs out on the device first and tells the service last. The revocation needs the network, and
// a slow or failed request must not keep the user signed in here.
QCoro::Task<> AuthManager::logOut()
{
    // Logged before the clear, because the user id comes from the ID token that is about to go.
    clog(LogLevel::info, QStringLiteral("[Auth] logOut called. userId=") + optionalForm(userId()) +
                             QStringLiteral(", wasAuthenticated=") + logBoolText(client_->isAuthenticated()));
    LogtoCredentialStore* store = &client_->credentialStore();
    // The store is cleared on a worker thread, and the refresh token comes back in the result
    // because it can't be read from the store afterwards.
    QCoro::Task<LogtoCredentialStore::Cleared> clearing = Platform::runOnWorker([store] { return store->clear(); });
    const LogtoCredentialStore::Cleared cleared = co_await std::move(clearing);
    noteClear(cleared);
    clearSignedOutState();
    QCoro::Task<> revoking = revoke(cleared.refreshToken);
    co_await std::move(revoking);
}

// The forced variant of logOut, used when getAccessToken finds the credentials invalid. It differs
// in being tied to a generation and in asking for a new sign-in.
QCoro::Task<> AuthManager::clearCredentialsForRelogin(quint64 expectedGeneration,
                                                      Platform::CancellationToken cancellation)
{
    cancellation.throwIfCancelled();
    LogtoCredentialStore* store = &client_->credentialStore();
    QCoro::Task<LogtoCredentialStore::Cleared> clearing =
        Platform::runOnWorker([store, expectedGeneration] { return store->clear(expectedGeneration); });
    const LogtoCredentialStore::Cleared cleared = co_await std::move(clearing);
    noteClear(cleared);
    clearSignedOutState();
    // Follows userLoggedOut, which clearSignedOutState has already posted, so listeners have
    // handled the sign-out before they are asked to sign in again.
    post(AuthNotifications::userNeedRelogin());
    QCoro::Task<> revoking = revoke(cleared.refreshToken);
    co_await std::move(revoking);
}

// Shared by both ways of signing out. Everything tied to the old user is dropped before the
// notification, so a listener that asks the manager finds the signed-out state.
void AuthManager::clearSignedOutState()
{
    cancelPendingLogin();
    const int removed = CookieStorage::shared().deleteAllCookies();
    clog(LogLevel::info,
         QStringLiteral("[Auth] Cleared %1 cookies, posting userLoggedOut notification").arg(removed));
    cachedStepUpRecord_.reset();
    post(AuthNotifications::userLoggedOut());
}

void AuthManager::cancelPendingLogin()
{
    // Emptying the id is what stops a running attempt: its next ensureActiveLogin finds a mismatch
    // and throws.
    activeLoginId.reset();
    // The member is emptied before cancel() is called, so code that runs during the cancellation
    // no longer sees a pending registration.
    const std::shared_ptr<NewWeChatRegistrationSession> registration = std::exchange(activeRegistrationSession, {});
    if (registration && !registration->isClosed()) registration->cancel();
    verificationId.reset();
    socialConnectorId.reset();
    session.reset();
    pendingLoginMethod.reset();
}

// ---- Step-up record

void AuthManager::invalidateStepUpRecord() { cachedStepUpRecord_.reset(); }

// Returns the record only with more than 15 seconds left: one that expires in 20 seconds is
// returned, one with exactly 15 is dropped. A dropped record is also erased, so the user has to
// confirm again.
std::optional<QString> AuthManager::validStepUpRecordId()
{
    if (cachedStepUpRecord_ && cachedStepUpRecord_->expiresAt > now().addingSeconds(kStepUpMarginSeconds))
        return cachedStepUpRecord_->recordId;
    cachedStepUpRecord_.reset();
    return std::nullopt;
}

void AuthManager::cacheStepUpRecord(const QString& recordId, std::optional<Platform::Timestamp> expiresAt)
{
    // A record with no known end, or one already past it, is not cached, since validStepUpRecordId
    // could not judge it or would drop it at once.
    if (!expiresAt || *expiresAt <= now()) return;
    cachedStepUpRecord_ = StepUpRecord{recordId, *expiresAt};
}

// ---- Account operations

std::optional<Platform::Timestamp> AuthManager::parseExpiry(const std::optional<QString>& text)
{
    // No date, a wrong form and an impossible date all give an empty result instead of an error,
    // so an odd expiry text doesn't fail the request that carried it.
    if (!text) return std::nullopt;
    // Both patterns insist on a time zone. Qt would read "2031-02-03T04:05:06" as local time and
    // shift the expiry by the device's offset, so such a text is refused.
    static const QRegularExpression withFraction(
        QStringLiteral(R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d+(Z|[+-]\d{2}:\d{2})$)"));
    static const QRegularExpression plain(QStringLiteral(R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(Z|[+-]\d{2}:\d{2})$)"));
    if (!withFraction.match(*text).hasMatch() && !plain.match(*text).hasMatch()) return std::nullopt;
    const QDateTime parsed = QDateTime::fromString(*text, Qt::ISODateWithMs);
    // The patterns check digits and not ranges: month 13 passes them and is caught here.
    if (!parsed.isValid()) return std::nullopt;
    return Platform::Timestamp::fromDateTime(parsed);
}

namespace {
// Trims the text for both the request and the confirmation, so a stray space can't make the two
// name different identifiers.
LogtoIdentifier serviceIdentifier(const AccountIdentifier& identifier)
{
    return LogtoIdentifier{identifier.kind() == AccountIdentifier::Kind::email ? LogtoIdentifierType::email
                                                                               : LogtoIdentifierType::phone,
                           identifier.text().trimmed()};
}
}  // namespace

// Sends a code to the contact and returns the record that confirmAccountVerificationCode needs
// together with the code.
QCoro::Task<PendingAccountVerification> AuthManager::requestAccountVerificationCode(AccountIdentifier identifier)
{
    // Comes before the request, so a contact that fails validation doesn't cause a code to be
    // sent.
    identifier.validate();
    QCoro::Task<LogtoVerificationRecordResponse> creating =
        verificationAPI_->createVerificationCodeRecord(serviceIdentifier(identifier));
    const LogtoVerificationRecordResponse record = co_await std::move(creating);
    co_return PendingAccountVerification{record.verificationRecordId, parseExpiry(record.expiresAt)};
}

// Returns the record id it was given. The value is in the order: the caller receives it only after
// the service has accepted the code, since a refusal throws.
QCoro::Task<QString> AuthManager::confirmAccountVerificationCode(AccountIdentifier identifier,
                                                                 QString verificationRecordId, QString code)
{
    QCoro::Task<> verifying = verificationAPI_->verifyVerificationCodeRecord(serviceIdentifier(identifier),
                                                                              verificationRecordId, code.trimmed());
    co_await std::move(verifying);
    co_return verificationRecordId;
}

// Checks the address locally, changes it at the service with the two record ids, then renews the
// ID token so that email() shows the new address.
QCoro::Task<> AuthManager::updatePrimaryEmail(QString email, QString newIdentifierRecordId, QString identityRecordId)
{
    const QString trimmed = email.trimmed();
    if (!isValidEmail(trimmed)) throw AuthError::invalidEmail();
    QCoro::Task<> updating = accountAPI_->updatePrimaryEmail(trimmed, newIdentifierRecordId, identityRecordId);
    co_await std::move(updating);
    // A failed renewal is only logged. The change is already made at the service, so it must not
    // be reported as a failed update.
    QCoro::Task<> renewing = refreshIdTokenSilently(true);
    co_await std::move(renewing);
}

// Follows the same order as the email update, with the check for phone numbers.
QCoro::Task<> AuthManager::updatePrimaryPhone(QString phone, QString newIdentifierRecordId, QString identityRecordId)
{
    const QString trimmed = phone.trimmed();
    if (!isValidPhoneNumber(trimmed)) throw AuthError::invalidPhoneNumber();
    QCoro::Task<> updating = accountAPI_->updatePrimaryPhone(trimmed, newIdentifierRecordId, identityRecordId);
    co_await std::move(updating);
    QCoro::Task<> renewing = refreshIdTokenSilently(true);
    co_await std::move(renewing);
}

// The last remaining contact can't be removed. The decision uses the profile as the service has it
// now, because the claims in the ID token may be older than a recent change.
QCoro::Task<> AuthManager::deletePrimaryContact(AccountContactKind kind, QString identityRecordId)
{
    QCoro::Task<LogtoUserProfileResponse> reading = accountAPI_->getProfile();
    const LogtoUserProfileResponse profile = co_await std::move(reading);
    if (!AccountContactPolicy::canRemove(kind, profile.primaryEmail, profile.primaryPhone))
        throw AccountContactRemovalError::lastContactRequired();
    QCoro::Task<> deleting = kind == AccountContactKind::email ? accountAPI_->deletePrimaryEmail(identityRecordId)
                                                               : accountAPI_->deletePrimaryPhone(identityRecordId);
    co_await std::move(deleting);
    QCoro::Task<> renewing = refreshIdTokenSilently(true);
    co_await std::move(renewing);
}

QCoro::Task<> AuthManager::deletePrimaryEmail(QString identityRecordId)
{
    // Passes on the task of the shared routine without being a coroutine itself, so its errors
    // reach the caller when that task is awaited.
    return deletePrimaryContact(AccountContactKind::email, std::move(identityRecordId));
}

QCoro::Task<> AuthManager::deletePrimaryPhone(QString identityRecordId)
{
    return deletePrimaryContact(AccountContactKind::phone, std::move(identityRecordId));
}

// Reads from the service and changes neither the claims nor the snapshot.
QCoro::Task<LogtoUserProfileResponse> AuthManager::fetchAccountProfile()
{
    QCoro::Task<LogtoUserProfileResponse> reading = accountAPI_->getProfile();
    co_return co_await std::move(reading);
}

QCoro::Task<LogtoUserProfileResponse> AuthManager::updateBasicProfile(std::optional<QString> name,
                                                                      std::optional<QString> avatar)
{
    // The user name is left empty in the request; name and avatar are passed on as given,
    // including when they are empty optionals.
    QCoro::Task<LogtoUserProfileResponse> updating =
        accountAPI_->updateProfile(LogtoUpdateProfileRequest{.name = name, .avatar = avatar, .username = {}});
    const LogtoUserProfileResponse profile = co_await std::move(updating);
    // Done before the notification, so listeners that read name() get the renewed claim if the
    // renewal worked. The profile returned comes from the service either way.
    QCoro::Task<> renewing = refreshIdTokenSilently(true);
    co_await std::move(renewing);
    post(AuthNotifications::userProfileUpdated());
    co_return profile;
}

// The service rotates the refresh token at every refresh, and each rotation
// is a write the keychain may not take in time: a menu's opening renews the
// token only once it has expired.
QCoro::Task<> AuthManager::refreshProfileSilently()
{
    // Signed out: no request is made and no notification is posted.
    if (!client_->idToken()) co_return;
    QCoro::Task<> renewing = refreshIdTokenSilently(false);
    co_await std::move(renewing);
    // Posted whether or not the token was renewed, since a failed renewal ends in the log of
    // refreshIdTokenSilently.
    post(AuthNotifications::userProfileUpdated());
}

// True forces a refresh, needed after account changes because a token that is still valid carries
// the old claims. False lets the client use its current token while that is valid. Standard
// exceptions are logged and not passed on.
QCoro::Task<> AuthManager::refreshIdTokenSilently(bool evenIfValid)
{
    std::optional<QString> failure;
    try {
        QCoro::Task<QString> refreshing = evenIfValid ? client_->refreshAccessToken() : client_->getAccessToken();
        co_await std::move(refreshing);
    } catch (const std::exception& error) {
        failure = describeError(error);
    }
    if (failure) clog(LogLevel::warn, QStringLiteral("[Auth] Silent id_token refresh failed: ") + *failure);
}

void AuthManager::handleOpenedUrl(const QUrl& url)
{
    // The client gets the address first; what follows applies only if it didn't take it.
    if (client_->handle(url)) return;
    // The session exists from the first step until cancelPendingLogin, so an address that arrives
    // outside that time belongs to no sign-in.
    if (!session) {
        // The address may carry a sign-in code: log where it went, not what it held.
        clog(LogLevel::info, [&] {
            return QStringLiteral("No sign-in is waiting; dropped the address ") +
                   url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo).toString();
        });
        return;
    }
    // A sign-in is waiting, so the address is passed on under the app id of this client's
    // configuration.
    LogtoClient::handle(client_->logtoConfig().appId(), url);
}

}  // namespace ZarnKit
