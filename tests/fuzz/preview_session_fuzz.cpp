// The local preview session file: a token for the development service and the pets to show.
#include "fuzz_target.h"

#include "core/test_fixture_marker.h"
#include "nest-app/nest_launch.h"
#include "nest-app/nest_session.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace pebbo;

namespace {

const QString origin = QStringLiteral("http://127.0.0.1:8765");

} // namespace

PEBBO_FUZZ_TARGET(preview_session)
{
    const QByteArray input = fuzz::bytes(data, size);
    const std::optional<NestPreviewSession> session = NestLaunch::previewSession(input, origin);
    if (!session)
        return 0;
    fuzz::require(input.size() <= NestLaunch::previewSessionMaximumBytes, "a session file over the size limit");
    // The token becomes a header line and a cookie.
    fuzz::require(NestSession::acceptsToken(session->token), "a session with a token the session refuses");
    fuzz::require(!session->token.contains(QLatin1Char('\n')) && !session->token.contains(QLatin1Char('\r'))
                      && !session->token.contains(QLatin1Char(';')),
                  "a token that would break its header line or cookie");
    // A file for another origin never signs in.
    fuzz::require(!NestLaunch::previewSession(input, QStringLiteral("http://127.0.0.1:8766")),
                  "a session for one origin was taken for another");

    // The same session written out again is taken the same.
    const QJsonObject written{{QString::fromLatin1(testFixtureMarkerKey), true},
                              {QStringLiteral("origin"), origin},
                              {QStringLiteral("token"), session->token},
                              {QStringLiteral("pets"), QJsonArray::fromStringList(session->pets)}};
    const std::optional<NestPreviewSession> again =
        NestLaunch::previewSession(QJsonDocument(written).toJson(QJsonDocument::Compact), origin);
    fuzz::require(again == session, "a session written out again reads back different");
    fuzz::accepted();
    return 0;
}
