/*
 * Carries out the sign-in and service-call steps declared alongside. login and settled move
 * forward in pauses of 0.1 s. After every await they test the QPointer again, because the delegate
 * may be destroyed while a coroutine is suspended. post and request both send through
 * NestHTTP::get with an explicit method, and turn the reply bytes into an object with replyObject.
 */
#include "checks/nest/nest_run_steps.h"

#include "checks/nest/nest_page_script.h"
#include "checks/nest/nest_run_frame.h"
#include "core/json_coding.h"
#include "nest-app/nest_app_delegate.h"
#include "nest-app/nest_hub.h"
#include "nest-app/nest_session.h"
#include "nest-service/nest_http.h"
#include "nest-service/nest_http_error.h"

#include <QJsonDocument>
#include <QMainWindow>

namespace pebbo {

namespace NestRunSteps {

namespace {

const QString apiRoot = QStringLiteral("/api/nest");

QByteArray serialised(const QJsonObject &body)
{
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

} // namespace

Task<> login(QPointer<NestAppDelegate> delegate, QString token, LoginStyle style)
{
    // Each loss of the delegate, before or after an await, is reported the same way: as the login
    // kind of NestHTTPError.
    if (!delegate)
        throw NestHTTPError(NestHTTPError::Kind::login);
    // The visit style signs the current account out and pauses 0.3 s before the new token is set.
    if (style == LoginStyle::visit) {
        delegate->logout();
        Task<> pausing = NestRunFrame::pause(0.3);
        co_await std::move(pausing);
    }
    if (!delegate)
        throw NestHTTPError(NestHTTPError::Kind::login);
    delegate->session().setToken(token);
    Task<> cookie = delegate->putCookie(token);
    co_await std::move(cookie);
    if (!delegate)
        throw NestHTTPError(NestHTTPError::Kind::login);
    if (delegate->hub())
        delegate->hub()->loadHome();
    delegate->refreshState();
    // Polls every 0.1 s: up to 200 waits (about 20 s) for control and 150 (about 15 s) for visit.
    // The loop ends early once state() holds a value or the delegate is gone.
    const int waits = style == LoginStyle::control ? controlAccountWaits : visitAccountWaits;
    for (int wait = 0; wait < waits && delegate && !delegate->state(); ++wait) {
        Task<> pausing = NestRunFrame::pause(0.1);
        co_await std::move(pausing);
    }
    // Running out of waits is not an error in itself; only a missing delegate or store throws
    // here.
    if (!delegate || !delegate->store())
        throw NestHTTPError(NestHTTPError::Kind::login);
    NestRunFrame::turnOffLiveSettings(*delegate->store());
    if (style == LoginStyle::control) {
        // The poll's Boolean is not examined, so a pets tab that never appears within 100 attempts
        // does not fail the sign-in.
        Task<bool> polling = NestPageScript::poll(delegate, petsTab, petsTabAttempts, 0.1);
        co_await std::move(polling);
        co_return;
    }
    if (delegate->window())
        delegate->window()->hide();
}

Task<> settled(QPointer<NestAppDelegate> delegate)
{
    // At most 400 pauses of 0.1 s. Running out of pauses returns quietly, just like settling does,
    // so the caller cannot tell the two apart.
    for (int wait = 0; wait < settleWaits; ++wait) {
        if (!delegate || (delegate->downloads().isEmpty() && !delegate->session().isRefreshing()))
            co_return;
        Task<> pausing = NestRunFrame::pause(0.1);
        co_await std::move(pausing);
    }
}

QJsonObject replyObject(const QByteArray &reply)
{
    const QJsonValue parsed = parseJson(reply);
    // An error from parseJson propagates to the caller; only valid JSON of another kind, such as
    // an array, becomes the empty object.
    return parsed.isObject() ? parsed.toObject() : QJsonObject();
}

Task<QJsonObject> post(NestConfiguration config, QString path, QJsonObject body, QString token)
{
    // NestHTTP::get takes the method as an argument, so this sends a POST whose body is the
    // compact JSON of `body`.
    Task<QByteArray> sending = NestHTTP::get(apiRoot + path, token, config, postReplyLimit,
                                             QStringLiteral("POST"), serialised(body));
    const QByteArray reply = co_await std::move(sending);
    co_return replyObject(reply);
}

Task<QJsonObject> request(NestConfiguration config, QString path, std::optional<QJsonObject> body,
                          QString token)
{
    // Any present body, even an empty object serialised as {}, makes the call a POST; std::nullopt
    // gives a GET with no bytes.
    const QString method = body ? QStringLiteral("POST") : QStringLiteral("GET");
    std::optional<QByteArray> bytes;
    if (body)
        bytes = serialised(*body);
    Task<QByteArray> sending = NestHTTP::get(apiRoot + path, token, config, requestReplyLimit, method, bytes);
    const QByteArray reply = co_await std::move(sending);
    co_return replyObject(reply);
}

} // namespace NestRunSteps

} // namespace pebbo
