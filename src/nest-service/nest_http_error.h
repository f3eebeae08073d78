/*
 * Defines the nest service error as a kind plus its message bytes. Equality and hashing use the
 * kind alone, so errors can be compared or used as QHash keys.
 */
#pragma once

#include <QByteArray>
#include <QHashFunctions>
#include <QString>

#include <exception>

namespace pebbo {

// The nest service client's error; its description is the text the user sees.
class NestHTTPError : public std::exception {
public:
    enum class Kind { login, denied, invalid, offline, guestOutfit };

    explicit NestHTTPError(Kind kind);

    Kind kind() const { return m_kind; }
    QString description() const;
    const char *what() const noexcept override { return m_text.constData(); }

    static QString description(Kind kind);

    // The message is derived from the kind, so comparing kinds compares the whole error.
    bool operator==(const NestHTTPError &other) const { return m_kind == other.m_kind; }
    friend size_t qHash(const NestHTTPError &error, size_t seed = 0)
    {
        // Hashes the kind's integer value, so errors that compare equal also hash equal.
        return ::qHash(static_cast<int>(error.m_kind), seed);
    }

private:
    Kind m_kind;
    QByteArray m_text;
};

// Lets a bare Kind serve as a QHash key, hashed the same way as a whole error.
inline size_t qHash(NestHTTPError::Kind kind, size_t seed = 0)
{
    return ::qHash(static_cast<int>(kind), seed);
}

} // namespace pebbo
