/*
 * Builds and runs JavaScript in the hub page. Scripts are built as text: a literal escapes outside
 * text, and a wrapper turns a script's value or exception into an {ok, v} or {ok: false, e}
 * object. evaluate races the engine's callback against a timer on one shared promise, and read
 * turns the raw result into an Answer. value and run throw on failure, and peek returns nothing on
 * failure. poll repeats peek with pauses until the page reports true.
 */
#include "checks/nest/nest_page_script.h"

#include "checks/nest/nest_run_frame.h"
#include "nest-app/nest_app_delegate.h"
#include "nest-app/nest_hub.h"
#include "platform/web_view.h"

#include <QCoreApplication>
#include <QFuture>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPromise>
#include <QTimer>

#include <memory>

namespace pebbo {

NestPageScriptError::NestPageScriptError(const QString &description)
    : std::runtime_error(description.toStdString())
{
}

namespace NestPageScript {

QString literal(const QString &text)
{
    // A one-element array serialises the text with every quote, backslash and control character escaped.
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    // mid drops the array's brackets. The text a"b becomes ["a\"b"] and then "a\"b", quotes
    // included.
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

QString expression(const QString &expression)
{
    return QStringLiteral("(()=>{try{return{ok:true,v:(%1)}}catch(e){return{ok:false,e:String(e)}}})()")
        .arg(expression);
}

QString statements(const QString &block)
{
    // The newlines around the block keep a trailing line comment in it from swallowing the return.
    // The semicolon ends a last statement that has none of its own.
    return QStringLiteral("(()=>{try{\n%1\n;return{ok:true}}catch(e){return{ok:false,e:String(e)}}})()")
        .arg(block);
}

QString elementWithID(const QString &selector, const QString &id)
{
    // The id is compared with === against dataset.id, never placed inside the CSS selector. Both
    // values pass through literal first.
    return QStringLiteral("[...document.querySelectorAll(%1)].find(e=>e.dataset.id===%2)")
        .arg(literal(selector), literal(id));
}

Answer read(const QVariant &raw)
{
    Answer answer;
    // A non-map result covers a time-out's invalid value and anything else that is not the
    // wrapper's object.
    if (raw.typeId() != QMetaType::QVariantMap) {
        answer.error = QStringLiteral("the page gave no answer");
        return answer;
    }
    const QVariantMap map = raw.toMap();
    const QVariant ok = map.value(QStringLiteral("ok"));
    // "ok" must be a real Boolean, so a page object that merely has an "ok" field of another type
    // is refused.
    if (ok.typeId() != QMetaType::Bool) {
        answer.error = QStringLiteral("the page gave no answer");
        return answer;
    }
    answer.ok = ok.toBool();
    if (answer.ok)
        answer.value = map.value(QStringLiteral("v"));
    else
        answer.error = map.value(QStringLiteral("e")).toString();
    return answer;
}

Task<Answer> evaluate(QPointer<NestAppDelegate> delegate, QString wrapped, int timeoutMs)
{
    // The QPointer is null once the delegate is gone, and the hub may be absent. Either case fails
    // at once without waiting.
    WebView *web = delegate && delegate->hub() ? delegate->hub()->web() : nullptr;
    if (!web)
        co_return Answer{false, {}, QStringLiteral("no hub page")};
    // Whichever comes first, the answer or the time-out, finishes the promise; the other finds it done.
    auto promise = std::make_shared<QPromise<QVariant>>();
    QFuture<QVariant> answered = promise->future();
    promise->start();
    // finish holds the shared promise, so the engine callback and the timer each keep it alive
    // after this coroutine moves on. A second call finds the future finished and returns.
    auto finish = [promise](const QVariant &value) {
        if (promise->future().isFinished())
            return;
        promise->addResult(value);
        promise->finish();
    };
    web->evaluate(wrapped, finish);
    // The time-out finishes the promise with an invalid QVariant, which read reports as no answer.
    QTimer::singleShot(timeoutMs, qApp, [finish] { finish(QVariant()); });
    const QVariant raw = co_await answered;
    Answer answer = read(raw);
    // An invalid raw value comes from the time-out, so this more specific text replaces read's.
    if (!raw.isValid())
        answer.error = QStringLiteral("the page did not answer");
    co_return answer;
}

Task<QVariant> value(QPointer<NestAppDelegate> delegate, QString expression)
{
    Task<Answer> evaluating = evaluate(delegate, NestPageScript::expression(expression));
    const Answer answer = co_await std::move(evaluating);
    if (!answer.ok)
        throw NestPageScriptError(answer.error);
    co_return answer.value;
}

Task<> run(QPointer<NestAppDelegate> delegate, QString block)
{
    Task<Answer> evaluating = evaluate(delegate, statements(block));
    const Answer answer = co_await std::move(evaluating);
    if (!answer.ok)
        throw NestPageScriptError(answer.error);
}

Task<QVariant> peek(QPointer<NestAppDelegate> delegate, QString expression)
{
    Task<Answer> evaluating = evaluate(delegate, NestPageScript::expression(expression));
    const Answer answer = co_await std::move(evaluating);
    // Unlike value, a failure here is swallowed: any error or time-out yields an invalid QVariant.
    co_return answer.ok ? answer.value : QVariant();
}

Task<bool> poll(QPointer<NestAppDelegate> delegate, QString expression, int attempts, double step)
{
    // Zero or negative attempts return false without evaluating anything. A failing poll also
    // pauses after its last attempt: 3 attempts of 0.1 s wait about 0.3 s plus the evaluations.
    for (int attempt = 0; attempt < attempts; ++attempt) {
        Task<QVariant> looking = peek(delegate, expression);
        const QVariant seen = co_await std::move(looking);
        if (seen.typeId() == QMetaType::Bool && seen.toBool())
            co_return true;
        Task<> sleeping = NestRunFrame::pause(step);
        co_await std::move(sleeping);
    }
    co_return false;
}

} // namespace NestPageScript

} // namespace pebbo
