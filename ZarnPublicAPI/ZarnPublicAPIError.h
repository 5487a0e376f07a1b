/*
 * An error value of three cases, built through named factories because the constructor is private.
 * Callers can branch on kind(), and both texts are derived from the case and the status code.
 */
#pragma once

#include "Platform/Error.h"

namespace ZarnPublicAPI {

// A failure the public API client detects itself.
class ZarnPublicAPIError : public Platform::Error {
public:
    enum class Case { httpStatus, invalidResponse, invalidURL };

    // ZarnPublicAPIClient throws this for a status outside 200 to 299; the factory itself accepts
    // any number.
    static ZarnPublicAPIError httpStatus(int statusCode) { return ZarnPublicAPIError(Case::httpStatus, statusCode); }
    static ZarnPublicAPIError invalidResponse() { return ZarnPublicAPIError(Case::invalidResponse, 0); }
    static ZarnPublicAPIError invalidURL() { return ZarnPublicAPIError(Case::invalidURL, 0); }

    Case kind() const { return case_; }
    // The HTTP status code of `httpStatus`; 0 for the other cases.
    int statusCode() const { return statusCode_; }

    QString errorDescription() const;
    QString describe() const override;
    QString localizedDescription() const override { return errorDescription(); }

    friend bool operator==(const ZarnPublicAPIError& a, const ZarnPublicAPIError& b)
    {
        // httpStatus(404) and httpStatus(500) differ, while two invalidURL errors are equal
        // because both carry 0.
        return a.case_ == b.case_ && a.statusCode_ == b.statusCode_;
    }

private:
    ZarnPublicAPIError(Case kind, int statusCode) : case_(kind), statusCode_(statusCode) {}

    Case case_;
    int statusCode_;
};

}  // namespace ZarnPublicAPI
