#pragma once

#include "platform/task.h"

#include <QPointer>
#include <QString>
#include <QVariant>

#include <stdexcept>

namespace pebbo {

class NestAppDelegate;

// A page script of a check run failed: it threw, gave nothing back, or did not answer in time.
class NestPageScriptError : public std::runtime_error {
public:
    explicit NestPageScriptError(const QString &description);
};

// The page scripts the check runs evaluate in the hub page. The web engine hands back the same
// nothing for a script that threw and for one whose value is undefined, so every script is wrapped to
// answer {ok, v} or {ok: false, e} itself, without eval. Outside text (a pet id) enters a script only
// as a JSON string literal, never spliced into a selector.
namespace NestPageScript {

constexpr int answerTimeoutMs = 10000;

// The text as a JavaScript string literal.
QString literal(const QString &text);
// An expression, wrapped: its value is v.
QString expression(const QString &expression);
// A block of statements, wrapped: it has no value.
QString statements(const QString &block);
// The first element that matches a fixed selector and whose data-id is the id; undefined when none.
QString elementWithID(const QString &selector, const QString &id);

// What the wrapped script answered.
struct Answer {
    bool ok = false;
    // v, or invalid when the expression's value was undefined or could not be carried back.
    QVariant value;
    QString error;
};
// Reads what the engine gave back for a wrapped script; anything that is not the wrapper's answer
// is a failure.
Answer read(const QVariant &raw);

// Evaluates a wrapped script in the hub page's main world; no answer within the time-out, or no
// page, is a failure.
Task<Answer> evaluate(QPointer<NestAppDelegate> delegate, QString wrapped, int timeoutMs = answerTimeoutMs);
// A single scripted action or read: the expression's value; a failure throws NestPageScriptError.
Task<QVariant> value(QPointer<NestAppDelegate> delegate, QString expression);
Task<> run(QPointer<NestAppDelegate> delegate, QString block);
// A read that only feeds a check: a failure is no value.
Task<QVariant> peek(QPointer<NestAppDelegate> delegate, QString expression);
// Evaluates the test expression up to `attempts` times, sleeping `step` seconds after each answer that
// is not the Boolean true (a failure counts as not yet). True when it held.
Task<bool> poll(QPointer<NestAppDelegate> delegate, QString expression, int attempts, double step);

} // namespace NestPageScript

} // namespace pebbo
