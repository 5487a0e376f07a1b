/*
 * Turns a caught failure into one line of text that names the error's type and, where it has one,
 * its case. The exception is rethrown and sorted by its handlers; the client's errors go on to a
 * shared template that also adds their cause. A type without a handler gets a fixed general text.
 */
#include "SignInFailureSummary.h"

#include "ZarnKit/API/HTTPError.h"
#include "ZarnKit/Auth/AuthError.h"
#include "ZarnKit/Auth/ExistingAccountContactError.h"
#include "ZarnKit/Auth/NewWeChatRegistrationError.h"
#include "ZarnKit/Auth/Logto/LogtoAPIError.h"
#include "ZarnKit/Auth/Logto/LogtoError.h"

#include "Platform/Cancellation.h"

namespace Zarn {

namespace {

// With 503 the text HTTPError becomes HTTPError (status 503); without a status it stays as it is.
QString withStatus(QString text, std::optional<int> status)
{
    if (status) text += QStringLiteral(" (status %1)").arg(*status);
    return text;
}

// The client's error and what caused it when the service could not be reached
// or answered with a bad status: its address and the network's words, nothing typed.
template <typename T>
QString clientErrorSummary(const ZarnKit::LogtoError<T>& error)
{
    using namespace ZarnKit::LogtoClientErrorTypes;
    QString text = QStringLiteral("LogtoError<%1>.%2").arg(typeName(error.type()), caseName(error.type()));
    // May be null. Both casts then give null too, and the summary ends after the case name.
    const Platform::Error* inner = error.innerError().get();
    if (const auto* http = dynamic_cast<const ZarnKit::HTTPError*>(inner))
        text += QStringLiteral(": ") + http->describe();
    else if (const auto* discovery = dynamic_cast<const ZarnKit::LogtoError<OidcConfig>*>(inner))
        text += QStringLiteral(": ") + clientErrorSummary(*discovery);
    return text;
}

}  // namespace

// `failure` must hold an exception, as std::rethrow_exception requires. Handlers are tried from
// top to bottom, so one for a base class has to stand below those for its derived classes.
QString signInFailureSummary(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const ZarnKit::LogtoAPIError& error) {
        QString text = QStringLiteral("LogtoAPIError.") + ZarnKit::LogtoAPIError::caseName(error.kind());
        if (error.kind() == ZarnKit::LogtoAPIError::Kind::serverError) text = withStatus(text, error.status());
        // Both the response and its code are optional, so each is checked before the code is
        // added.
        if (error.response() && error.response()->code) text += QStringLiteral(" code ") + *error.response()->code;
        return text;
    } catch (const ZarnKit::LogtoError<ZarnKit::LogtoClientErrorTypes::SignIn>& error) {
        // Each LogtoError<T> is a type of its own, so every T needs its own handler even though
        // the bodies are alike.
        return clientErrorSummary(error);
    } catch (const ZarnKit::LogtoError<ZarnKit::LogtoClientErrorTypes::OidcConfig>& error) {
        return clientErrorSummary(error);
    } catch (const ZarnKit::LogtoError<ZarnKit::LogtoClientErrorTypes::JwkSet>& error) {
        return clientErrorSummary(error);
    } catch (const ZarnKit::LogtoError<ZarnKit::LogtoClientErrorTypes::AccessToken>& error) {
        return clientErrorSummary(error);
    } catch (const ZarnKit::HTTPError& error) {
        return withStatus(QStringLiteral("HTTPError"), error.statusCode());
    } catch (const ZarnKit::NewWeChatRegistrationError& error) {
        return QStringLiteral("NewWeChatRegistrationError.") + error.describe();
    } catch (const ZarnKit::ExistingAccountContactError& error) {
        return QStringLiteral("ExistingAccountContactError.") + error.describe();
    } catch (const ZarnKit::AuthError& error) {
        return QStringLiteral("AuthError.") + error.describe();
    } catch (const Platform::CancelledError&) {
        return QStringLiteral("cancelled");
    } catch (...) {
    }
    return QStringLiteral("an error of another kind");
}

}  // namespace Zarn
