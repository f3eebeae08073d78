// The hub page's messages: JSON as the page's channel carries it, through the bridge's sender check and
// routing into the launched application. The first byte picks the frame the messages come from; the
// rest is one message, or a list of messages delivered in turn.
#include "fuzz_target.h"
#include "nest_app_host.h"

#include "nest-app/nest_bridge.h"
#include "nest-app/nest_session.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <iterator>

using namespace pebbo;

namespace {

struct Frame {
    bool mainFrame;
    const char *address;
};

// The page's own main frame first; then frames whose messages must change nothing.
const Frame frames[] = {
    {true, "http://127.0.0.1:9/nest/"},
    {false, "http://127.0.0.1:9/nest/"},
    {true, "http://127.0.0.1:10/nest/"},
    {true, "https://127.0.0.1:9/nest/"},
    {true, "http://localhost:9/nest/"},
    {true, "about:blank"},
};

} // namespace

PEBBO_FUZZ_TARGET(hub_bridge)
{
    if (size < 1)
        return 0;
    const Frame &frame = frames[data[0] % std::size(frames)];
    const QJsonDocument document = QJsonDocument::fromJson(fuzz::bytes(data + 1, size - 1));
    if (document.isNull())
        return 0;
    QJsonArray messages;
    if (document.isArray())
        messages = document.array();
    else
        messages.append(document.object());

    fuzz::NestAppHost &host = fuzz::NestAppHost::shared();
    host.reset();
    NestAppDelegate &app = host.delegate();
    for (const QJsonValue &message : std::as_const(messages)) {
        const std::optional<QString> tokenBefore = app.session().token();
        app.bridge().receive(message, frame.mainFrame, QUrl(QString::fromLatin1(frame.address)));
        const std::optional<QString> &token = app.session().token();
        if (token != tokenBefore)
            fuzz::require(!token || NestSession::acceptsToken(*token), "the page set a token the session refuses");
        host.pump();
    }
    if (&frame != &frames[0]) {
        fuzz::require(host.sent().isEmpty() && !app.session().token() && !app.state(),
                      "a message from another frame or origin was acted on");
    }
    host.requireFilesInsideRoot();
    host.requireSentMessagesReadable();
    const bool actedOn = !host.sent().isEmpty();
    // No state request may still run when the next input comes, or when the process ends.
    host.reset();
    if (actedOn)
        fuzz::accepted();
    return 0;
}
