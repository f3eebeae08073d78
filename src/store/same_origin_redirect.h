#pragma once

#include <QUrl>

#include <utility>

namespace pebbo {

// The redirect rule of a bounded transfer: a redirect is followed only when it stays on "https" at the
// host and port of the request it guards.
class SameOriginRedirect {
public:
    explicit SameOriginRedirect(QUrl origin)
        : m_origin(std::move(origin))
    {
    }

    const QUrl &origin() const { return m_origin; }

    // Whether to follow a redirect to `target`. Hosts compare as Qt normalises them (lower case); a
    // missing port equals only a missing port, so "https://h/" and "https://h:443/" differ.
    bool allows(const QUrl &target) const;

private:
    QUrl m_origin;
};

} // namespace pebbo
