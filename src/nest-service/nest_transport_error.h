#pragma once

#include <QByteArray>
#include <QNetworkReply>
#include <QString>

#include <exception>

namespace pebbo {

// A failure below HTTP (connection refused, time-out, TLS, a broken stream). Passed to callers
// unchanged; it is never shown as it stands, because its text comes from the network layer.
class NestTransportError : public std::exception {
public:
    NestTransportError(QNetworkReply::NetworkError code, QString message)
        : m_code(code)
        , m_message(std::move(message))
        , m_what(m_message.toUtf8())
    {
    }

    QNetworkReply::NetworkError code() const { return m_code; }
    QString message() const { return m_message; }
    const char *what() const noexcept override { return m_what.constData(); }

private:
    QNetworkReply::NetworkError m_code;
    QString m_message;
    QByteArray m_what;
};

} // namespace pebbo
