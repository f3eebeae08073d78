/*
 * Turns a caught error into the short text a check run writes when it stops early, and a service
 * error into its user-facing text, and supplies the one throw that the fixture readers use for
 * every bad input. Both text functions rethrow the stored exception and let the catch clauses sort
 * it by type.
 */
#include "checks/nest/nest_check_error.h"

#include "core/nest_manifest.h"
#include "nest-service/nest_http_error.h"
#include "store/private_file.h"

#include <cstring>

namespace pebbo {

NestCheckFileError::NestCheckFileError(const QString &description)
    : std::runtime_error(description.toStdString())
{
}

namespace {

QString caseName(NestHTTPError::Kind kind)
{
    // Each kind maps to its own spelling; a value outside the listed kinds falls through to
    // invalid.
    switch (kind) {
    case NestHTTPError::Kind::login:
        return QStringLiteral("login");
    case NestHTTPError::Kind::denied:
        return QStringLiteral("denied");
    case NestHTTPError::Kind::invalid:
        return QStringLiteral("invalid");
    case NestHTTPError::Kind::offline:
        return QStringLiteral("offline");
    case NestHTTPError::Kind::guestOutfit:
        return QStringLiteral("guestOutfit");
    }
    return QStringLiteral("invalid");
}

QString caseName(NestResourceError::Kind kind)
{
    switch (kind) {
    case NestResourceError::Kind::invalid:
        return QStringLiteral("invalid");
    case NestResourceError::Kind::signature:
        return QStringLiteral("signature");
    case NestResourceError::Kind::integrity:
        return QStringLiteral("integrity");
    case NestResourceError::Kind::rollback:
        return QStringLiteral("rollback");
    }
    return QStringLiteral("invalid");
}

} // namespace

QString NestCheckError::text(const std::exception_ptr &error)
{
    try {
        // Catch clauses are tried in order, so the program's own error types and the file error
        // are matched before the general std::exception clause could take them.
        std::rethrow_exception(error);
    } catch (const NestHTTPError &failure) {
        return caseName(failure.kind());
    } catch (const NestResourceError &failure) {
        return caseName(failure.kind());
    } catch (const PrivateFileError &failure) {
        // The system's description, without the path the error also carries.
        return QString::fromLocal8Bit(std::strerror(failure.errorNumber()));
    } catch (const std::exception &failure) {
        // Transfer errors name their case; file, JSON and network errors describe themselves.
        return QString::fromUtf8(failure.what());
    } catch (...) {
        // An exception of any other type still yields a text.
        return QStringLiteral("unknown error");
    }
}

std::optional<QString> NestCheckError::userText(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const NestHTTPError &failure) {
        // Only the service error carries user text; every other type gives none.
        return failure.description();
    } catch (...) {
        return std::nullopt;
    }
}

void NestCheckError::invalid()
{
    throw NestHTTPError(NestHTTPError::Kind::invalid);
}

} // namespace pebbo
