#include "nest_http.h"

#include "nest-service/nest_bounded_download.h"
#include "nest-service/nest_http_error.h"

#include <QNetworkRequest>
#include <QUrl>

namespace pebbo {

namespace {

const QLatin1String apiPrefix("/api/nest/");
const QLatin1String filesPrefix("/api/nest/files/");

bool isUnreserved(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
        || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('-') || c == QLatin1Char('_')
        || c == QLatin1Char('~') || c == QLatin1Char('.');
}

bool isHexDigit(QChar c)
{
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
        || (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
}

// The characters a path may hold as written: unreserved ones, "/", well-formed percent escapes and
// the sub-delimiters RFC 3986 allows in a segment. "?", "#", "\", blanks, controls and anything
// outside ASCII are refused, so nothing in an id can turn into a query, a fragment or a new segment.
bool hasOnlyPathCharacters(const QString &path)
{
    static const QString subDelimiters = QStringLiteral("!$&'()*+,;=:@");
    for (qsizetype i = 0; i < path.size(); ++i) {
        const QChar c = path[i];
        if (c == QLatin1Char('%')) {
            if (i + 2 >= path.size() || !isHexDigit(path[i + 1]) || !isHexDigit(path[i + 2]))
                return false;
            i += 2;
        } else if (!isUnreserved(c) && c != QLatin1Char('/') && !subDelimiters.contains(c)) {
            return false;
        }
    }
    return true;
}

// What a server sees after decoding: no segment may be empty, "." or "..", and no decoded
// character may split or end the path.
bool hasSafeDecodedSegments(const QString &path)
{
    const QStringList segments = path.mid(1).split(QLatin1Char('/'));
    for (const QString &segment : segments) {
        const QString decoded = QUrl::fromPercentEncoding(segment.toLatin1());
        if (decoded.isEmpty() || decoded == QLatin1String(".") || decoded == QLatin1String("..")
            || decoded.contains(QLatin1String("..")))
            return false;
        for (const QChar c : decoded) {
            if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char('?') || c == QLatin1Char('#')
                || c.unicode() < 0x20 || c.unicode() == 0x7f)
                return false;
        }
    }
    return true;
}

bool isMethod(const QString &method)
{
    if (method.isEmpty())
        return false;
    for (const QChar c : method) {
        if (c < QLatin1Char('A') || c > QLatin1Char('Z'))
            return false;
    }
    return true;
}

// The request address, or nothing when the path does not stay exactly as given on the origin.
std::optional<QUrl> resolve(const QString &path, const NestConfiguration &config)
{
    const QUrl reference(path, QUrl::StrictMode);
    if (!reference.isValid())
        return std::nullopt;
    const QUrl url = config.origin.resolved(reference);
    if (!url.isValid() || url.isRelative() || !config.permits(url))
        return std::nullopt;
    if (url.hasQuery() || url.hasFragment() || url.path(QUrl::FullyEncoded) != path)
        return std::nullopt;
    return url;
}

[[noreturn]] void refuse()
{
    throw NestHTTPError(NestHTTPError::Kind::invalid);
}

} // namespace

bool NestHTTP::acceptsPath(const QString &path)
{
    return path.startsWith(apiPrefix) && !path.contains(QLatin1String("..")) && hasOnlyPathCharacters(path)
        && hasSafeDecodedSegments(path);
}

bool NestHTTP::acceptsToken(const QString &token)
{
    for (const QChar c : token) {
        const char16_t u = c.unicode();
        if (u < 0x20 || (u >= 0x7f && u <= 0x9f) || u == 0x2028 || u == 0x2029)
            return false;
    }
    return true;
}

QString NestHTTP::segment(const QString &id)
{
    if (id.isEmpty() || id == QLatin1String(".") || id == QLatin1String("..") || id.contains(QLatin1String("..")))
        refuse();
    for (const QChar c : id) {
        if (!isUnreserved(c))
            refuse();
    }
    return id;
}

Task<QByteArray> NestHTTP::get(QString path, QString token, NestConfiguration config, qint64 maximum,
                               QString method, std::optional<QByteArray> body, CancelToken cancel)
{
    if (!acceptsPath(path) || !acceptsToken(token) || !isMethod(method))
        refuse();
    const std::optional<QUrl> url = resolve(path, config);
    if (!url)
        refuse();

    QNetworkRequest request(*url);
    request.setRawHeader(QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer ") + token.toUtf8());
    if (body)
        request.setRawHeader(QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json"));

    const bool fileRoad = method == QLatin1String("GET") && path.startsWith(filesPrefix);
    NestExchange exchange;
    exchange.method = method.toLatin1();
    exchange.body = std::move(body);
    exchange.acceptsCreated = !fileRoad && method == QLatin1String("POST");
    NestBoundedDownload transfer(maximum, std::move(exchange));
    // Every call a coroutine awaits is made in a statement of its own: g++ 12 destroys temporaries of a
    // co_await expression twice.
    Task<QByteArray> running = transfer.run(std::move(request), NestSessionSetup(), cancel);
    QByteArray bytes = co_await std::move(running);
    if (fileRoad)
        cancel.throwIfCancelled();
    co_return bytes;
}

} // namespace pebbo
