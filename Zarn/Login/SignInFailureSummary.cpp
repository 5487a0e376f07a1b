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

QString withStatus(QString text, std::optional<int> status)
{
    if (status) text += QStringLiteral(" (status %1)").arg(*status);
    return text;
}

}  // namespace

QString signInFailureSummary(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const ZarnKit::LogtoAPIError& error) {
        QString text = QStringLiteral("LogtoAPIError.") + ZarnKit::LogtoAPIError::caseName(error.kind());
        if (error.kind() == ZarnKit::LogtoAPIError::Kind::serverError) text = withStatus(text, error.status());
        if (error.response() && error.response()->code) text += QStringLiteral(" code ") + *error.response()->code;
        return text;
    } catch (const ZarnKit::LogtoError<ZarnKit::LogtoClientErrorTypes::SignIn>& error) {
        return QStringLiteral("LogtoError<SignIn>.") + ZarnKit::LogtoClientErrorTypes::caseName(error.type());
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
