#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

namespace pebbo {

// The nest service client's error; its description is the text the user sees.
class NestHTTPError : public std::exception {
public:
    enum class Case { login, denied, invalid, offline, guestOutfit };

    explicit NestHTTPError(Case kind);

    Case kind() const { return m_kind; }
    QString description() const;
    const char *what() const noexcept override { return m_text.constData(); }

    static QString description(Case kind);

    bool operator==(const NestHTTPError &other) const { return m_kind == other.m_kind; }

private:
    Case m_kind;
    QByteArray m_text;
};

inline size_t qHash(NestHTTPError::Case kind, size_t seed = 0)
{
    return ::qHash(static_cast<int>(kind), seed);
}

} // namespace pebbo
