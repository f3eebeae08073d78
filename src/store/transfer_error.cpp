/*
 * Gives TransferError a what() text naming its kind, and builds NetworkFailure with the
 * description as its message and the Qt error code kept alongside.
 */
#include "store/transfer_error.h"

namespace pebbo {

const char *TransferError::what() const noexcept
{
    switch (m_kind) {
    case Kind::invalid:
        return "invalid";
    case Kind::tooLarge:
        return "tooLarge";
    case Kind::rejected:
        return "rejected";
    }
    return "transfer error";
}

NetworkFailure::NetworkFailure(QNetworkReply::NetworkError code, const QString &description)
    : std::runtime_error(description.toStdString())
    , m_code(code)
{
}

} // namespace pebbo
