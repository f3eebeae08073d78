#pragma once

#include <QNetworkReply>
#include <QString>

#include <exception>
#include <stdexcept>

namespace pebbo {

// Refusal of a bounded transfer, a sprite sheet or a wardrobe document. Carries only its case.
class TransferError : public std::exception {
public:
    enum class Kind {
        // No usable address, an address that is not a secure endpoint, an unusable sheet or document.
        invalid,
        // A body or a declared length over the caller's ceiling.
        tooLarge,
        // Not an HTTP response, a status outside 200 to 299, a document of the wrong schema or version.
        rejected,
    };

    explicit TransferError(Kind kind)
        : m_kind(kind)
    {
    }
    Kind kind() const { return m_kind; }
    const char *what() const noexcept override;

    bool operator==(const TransferError &other) const { return m_kind == other.m_kind; }

private:
    Kind m_kind;
};

// A failure of the transfer itself (connection refused or lost, time-out, refused certificate, too many
// redirects). Passed on to callers as it is; its text never holds a header or body.
class NetworkFailure : public std::runtime_error {
public:
    NetworkFailure(QNetworkReply::NetworkError code, const QString &description);
    QNetworkReply::NetworkError code() const { return m_code; }

private:
    QNetworkReply::NetworkError m_code;
};

} // namespace pebbo
