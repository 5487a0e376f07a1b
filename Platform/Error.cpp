/*
 * Turns exceptions into text, taking QStrings straight from the program's own errors and reading
 * what() of others in the local 8-bit encoding.
 */
#include "Error.h"

namespace Platform {

const char* Error::what() const noexcept
{
    // Building the text can throw, which must not leave a noexcept function.
    try {
        // Kept in the member so that the returned pointer outlives this call; the next call
        // replaces it.
        what_ = describe().toStdString();
    } catch (...) {
        return "Error";
    }
    return what_.c_str();
}

QString describeException(const std::exception& e)
{
    if (auto* own = dynamic_cast<const Error*>(&e)) {
        return own->describe();
    }
    return QString::fromLocal8Bit(e.what());
}

QString describeCurrentException(const std::exception_ptr& e)
{
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        return describeException(ex);
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

QString localizedDescriptionOf(const std::exception_ptr& e)
{
    try {
        std::rethrow_exception(e);
    } catch (const Error& own) {
        return own.localizedDescription();
    } catch (const std::exception& other) {
        return QString::fromLocal8Bit(other.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

}  // namespace Platform
