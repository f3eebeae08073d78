/*
 * Tests NestPageScript, which builds JavaScript to run in a page and reads back the answer. A
 * QJSEngine evaluates a small page script defining two controls, found through a data-act
 * selector, whose click records which one ran. The tests check that ids are embedded as escaped
 * string literals rather than placed in selectors. They also check that the expression and
 * statements wrappers report success, a value or a thrown error, and that read accepts only a map
 * whose ok is boolean true.
 */
#include "checks/nest/nest_page_script.h"

#include <gtest/gtest.h>

#include <QJSEngine>
#include <QVariantMap>

namespace pebbo::testing {
namespace {

// A page of two desktop controls, each remembering whether it was clicked; its ids are hostile.
const char *page = R"(
var clicked = [];
var controls = [
    {dataset: {id: 'a"]\\'}, click() { clicked.push('first'); }},
    {dataset: {id: 'b'}, click() { clicked.push('second'); }},
];
var document = {querySelectorAll(selector) { return selector === '[data-act=desktop]' ? controls : []; }};
)";

class NestPageScriptTest : public ::testing::Test {
protected:
    void SetUp() override { engine.evaluate(QString::fromUtf8(page)); }

    // Fails the test if the engine's own result is an error; throws inside wrapped code are
    // expected to come back as an answer with ok false instead. The value is then decoded with
    // read.
    NestPageScript::Answer evaluate(const QString &wrapped)
    {
        const QJSValue value = engine.evaluate(wrapped);
        EXPECT_FALSE(value.isError()) << value.toString().toStdString() << " for " << wrapped.toStdString();
        return NestPageScript::read(value.toVariant());
    }
    // The ids of the controls clicked so far, joined with commas: "first" after one click on the
    // first control.
    QString clicked() { return engine.evaluate("clicked.join(',')").toString(); }

    QJSEngine engine;
};

TEST(NestPageScriptText, IdsBecomeStringLiterals)
{
    // The quote and the backslash each gain an escaping backslash, a newline becomes \n, and the
    // whole is wrapped in double quotes.
    EXPECT_EQ(NestPageScript::literal(QStringLiteral("a\"]\\")), QStringLiteral("\"a\\\"]\\\\\""));
    EXPECT_EQ(NestPageScript::literal(QStringLiteral("line\nbreak")), QStringLiteral("\"line\\nbreak\""));
    const QString script =
        NestPageScript::elementWithID(QStringLiteral("[data-act=desktop]"), QStringLiteral("x\"]"));
    // The id appears only as a quoted literal and never inside a [data-id=...] selector, so a
    // quote or bracket in it cannot alter the selector.
    EXPECT_FALSE(script.contains(QStringLiteral("[data-id="))) << "no id in a selector";
    EXPECT_TRUE(script.contains(QStringLiteral("\"x\\\"]\"")));
}

TEST_F(NestPageScriptTest, AnIdWithAQuoteAndABackslashClicksItsOwnControlOnly)
{
    const QString script =
        NestPageScript::elementWithID(QStringLiteral("[data-act=desktop]"), QStringLiteral("a\"]\\")) +
        ".click()";
    const NestPageScript::Answer answer = evaluate(NestPageScript::expression(script));
    EXPECT_TRUE(answer.ok) << answer.error.toStdString();
    EXPECT_EQ(clicked(), QStringLiteral("first"));

    const NestPageScript::Answer missing = evaluate(NestPageScript::expression(
        NestPageScript::elementWithID(QStringLiteral("[data-act=desktop]"), QStringLiteral("a")) +
        ".click()"));
    // No control's id is exactly "a", so the click fails as an action and the clicked list stays
    // unchanged.
    EXPECT_FALSE(missing.ok) << "no control with that id is a failed action";
    EXPECT_EQ(clicked(), QStringLiteral("first"));
}

TEST_F(NestPageScriptTest, TheWrapperTellsUndefinedFromAThrow)
{
    struct Case {
        const char *name;
        QString wrapped;
        bool ok;
        QVariant value;
    };
    // undefined and an optional chain on a missing property both give ok with a null QVariant;
    // only a throw gives ok false. The statements wrapper behaves the same for blocks.
    const Case cases[] = {
        {"a Boolean", NestPageScript::expression("1 === 1"), true, true},
        {"a text", NestPageScript::expression("'宠物测试'"), true, QStringLiteral("宠物测试")},
        {"undefined", NestPageScript::expression("undefined"), true, QVariant()},
        {"optional chain on nothing", NestPageScript::expression("document.nothing?.textContent"), true,
         QVariant()},
        {"a throw", NestPageScript::expression("(()=>{throw new Error('broken')})()"), false, QVariant()},
        {"a block", NestPageScript::statements("const s = {value: 0}; s.value = '110';"), true, QVariant()},
        {"a block that throws", NestPageScript::statements("const s = null; s.value = '110';"), false,
         QVariant()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const NestPageScript::Answer answer = evaluate(c.wrapped);
        EXPECT_EQ(answer.ok, c.ok);
        if (c.ok)
            EXPECT_EQ(answer.value, c.value);
        else
            EXPECT_FALSE(answer.error.isEmpty());
    }
    // The error text is the thrown object's string form, "Error: broken".
    EXPECT_EQ(evaluate(NestPageScript::expression("(()=>{throw new Error('broken')})()")).error,
              QStringLiteral("Error: broken"));
}

TEST(NestPageScriptAnswer, AnythingButTheWrappersAnswerIsAFailure)
{
    // null, a bare boolean, a map without ok, and ok given as the text "true" all count as
    // failures.
    for (const QVariant &raw : {QVariant(), QVariant(true), QVariant(QVariantMap{{"v", 1}}),
                                QVariant(QVariantMap{{"ok", "true"}})}) {
        EXPECT_FALSE(NestPageScript::read(raw).ok) << raw.toString().toStdString();
    }
    EXPECT_TRUE(NestPageScript::read(QVariantMap{{"ok", true}}).ok);
}

} // namespace
} // namespace pebbo::testing
