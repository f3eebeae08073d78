/*
 * Checks the input run's helpers. textViews walks a widget tree depth first in child order,
 * collecting text views without looking inside them, and firstEditableTextView takes the first
 * that is not read-only. TextInputClient drives a text view the way an input method would: marked
 * text shows in place while only committed text reaches a NoteTextEditor's binding, and ranges
 * count UTF-16 units. userCharacters splits text into user-perceived characters, inputResult
 * passes only when every entry's passed value is true, and a PetStore with saving turned off
 * writes nothing.
 */
#include "checks/local/input_run.h"

#include "companion/note_text_editor.h"
#include "store/pet_store.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTextEdit>
#include <QVBoxLayout>

namespace pebbo {
namespace {

TEST(InputRunTextViews, DepthFirstInChildOrderWithoutLookingInsideTextViews)
{
    QWidget root;
    auto *first = new QWidget(&root);
    auto *readOnly = new QTextBrowser(first);
    auto *nested = new QWidget(first);
    auto *plain = new QPlainTextEdit(nested);
    // A text view inside a text view's viewport is the outer view's own business.
    new QPlainTextEdit(plain->viewport());
    new QLineEdit(&root);
    auto *rich = new QTextEdit(&root);
    new QLabel(QStringLiteral("不是文本视图"), &root);

    // The browser and the plain edit come from the first child's subtree before the rich edit; the
    // line edit and label are skipped, and the edit inside the plain edit's viewport is never
    // reached.
    EXPECT_EQ(textViews(&root), (QList<QWidget *>{readOnly, plain, rich}));
    EXPECT_EQ(firstEditableTextView(&root), plain);
    // A root that is itself a text view yields just itself.
    EXPECT_EQ(textViews(plain), QList<QWidget *>{plain});
    EXPECT_TRUE(textViews(nullptr).isEmpty());

    plain->setReadOnly(true);
    EXPECT_EQ(firstEditableTextView(&root), rich);
    rich->setReadOnly(true);
    EXPECT_EQ(firstEditableTextView(&root), nullptr);
}

// A note editor bound to a plain string, counting the writes that would reach the store.
struct BoundEditor {
    QString stored;
    int writes = 0;
    // The getter reads stored and the setter writes it and counts the write, so writes is the
    // number of commits reaching the note.
    NoteTextEditor editor{NoteTextEditor::Binding{[this] { return stored; },
                                                  [this](const QString &text) {
                                                      stored = text;
                                                      ++writes;
                                                  }}};
    TextInputClient client{&editor};
};

TEST(InputRunTextInputClient, MarkedTextIsSeenInPlaceButOnlyCommitsReachTheNote)
{
    BoundEditor bound;
    for (const QString &stage : {QStringLiteral("n"), QStringLiteral("ni"), QStringLiteral("nihao")}) {
        // Each stage is marked with the caret at its end.
        bound.client.setMarkedText(stage, {int(stage.size()), 0});
        EXPECT_TRUE(bound.client.hasMarkedText());
        EXPECT_EQ(bound.client.text(), stage);
        // The editor's own text stays empty; marked text is seen only through the client.
        EXPECT_EQ(bound.editor.toPlainText(), QString());
    }
    EXPECT_EQ(bound.writes, 0);

    bound.client.insertText(QStringLiteral("你好"));
    EXPECT_FALSE(bound.client.hasMarkedText());
    EXPECT_EQ(bound.client.text(), "你好");
    EXPECT_EQ(bound.stored, "你好");

    for (const QString &character : userCharacters(QStringLiteral("，今天写报告。🐶")))
        bound.client.insertText(character);
    EXPECT_EQ(bound.stored, "你好，今天写报告。🐶");
    // UTF-16 units: the dog counts two.
    EXPECT_EQ(bound.client.selectedRange(), (TextRange{11, 0}));

    // The caret goes after the first three characters, before the typed sentence.
    bound.client.setSelectedRange({3, 0});
    EXPECT_EQ(bound.client.selectedRange(), (TextRange{3, 0}));
    bound.client.insertText(QStringLiteral("记得"));
    EXPECT_EQ(bound.client.text(), "你好，记得今天写报告。🐶");
    EXPECT_EQ(bound.stored, bound.client.text());
}

TEST(InputRunTextInputClient, MarkedTextInTheMiddleAndDeletingBackward)
{
    // stored starts with text, and refresh pulls it into the editor through the binding.
    BoundEditor bound{QStringLiteral("你好🐶")};
    bound.editor.refresh();
    ASSERT_EQ(bound.editor.toPlainText(), "你好🐶");

    bound.client.setSelectedRange({2, 0});
    // Marked text is inserted at the caret, between 你好 and the dog, without touching stored.
    bound.client.setMarkedText(QStringLiteral("wan"), {3, 0});
    EXPECT_EQ(bound.client.text(), "你好wan🐶");
    EXPECT_EQ(bound.stored, "你好🐶");
    bound.client.insertText(QStringLiteral("完成"));
    EXPECT_EQ(bound.stored, "你好完成🐶");

    // A selection goes whole.
    bound.client.setSelectedRange({2, 2});
    // The selection covers the two committed characters, which are removed together.
    bound.client.deleteBackward();
    EXPECT_EQ(bound.stored, "你好🐶");
    // Without one, the character before the caret: the dog's two units together.
    bound.client.setSelectedRange({4, 0});
    // The caret at 4 sits after the dog, whose two units are removed as one character.
    bound.client.deleteBackward();
    EXPECT_EQ(bound.stored, "你好");
    EXPECT_EQ(bound.client.selectedRange(), (TextRange{2, 0}));
}

TEST(InputRunTextInputClient, AViewThatIsGoneReadsEmpty)
{
    // The editor has no parent and is deleted below, after which the client reads as empty.
    auto *editor = new QPlainTextEdit(QStringLiteral("abc"));
    const TextInputClient client(editor);
    EXPECT_EQ(client.text(), "abc");
    delete editor;
    EXPECT_EQ(client.text(), QString());
    EXPECT_FALSE(client.hasMarkedText());
    // Writing to the gone view changes nothing; the range stays empty.
    client.insertText(QStringLiteral("x"));
    EXPECT_EQ(client.selectedRange(), TextRange{});
    // Only text views are driven.
    QLineEdit line;
    // A line edit is not a text view, so the client holds no view.
    EXPECT_EQ(TextInputClient(&line).view(), nullptr);
}

TEST(InputRunCharacters, UserPerceivedCharactersKeepEmojiWhole)
{
    const QStringList typed = userCharacters(QStringLiteral("，今天写报告。🐶"));
    // Seven characters before the dog, and the dog as one.
    EXPECT_EQ(typed.size(), 8);
    EXPECT_EQ(typed.last(), "🐶");
    // A joined family emoji stays one character however many code points it has.
    EXPECT_EQ(userCharacters(QStringLiteral("a👨‍👩‍👧b")),
              (QStringList{QStringLiteral("a"), QStringLiteral("👨‍👩‍👧"), QStringLiteral("b")}));
    EXPECT_TRUE(userCharacters(QString()).isEmpty());
}

TEST(InputRunResult, PassedOnlyWhenEveryCheckPassed)
{
    const auto entry = [](const char *name, const QJsonValue &passed) {
        return QJsonObject{{QStringLiteral("name"), QString::fromLatin1(name)},
                           {QStringLiteral("passed"), passed}};
    };
    const QJsonArray good{entry("chinese-commit", true), entry("persisted-text", true)};
    // The result keeps the checks array as given, adds a passed flag and names a method.
    const QJsonObject passed = inputResult(good);
    EXPECT_TRUE(passed.value(QStringLiteral("passed")).toBool());
    EXPECT_EQ(passed.value(QStringLiteral("checks")).toArray(), good);
    EXPECT_FALSE(passed.value(QStringLiteral("method")).toString().isEmpty());

    EXPECT_FALSE(inputResult({entry("chinese-commit", true), entry("persisted-text", false)})
                     .value(QStringLiteral("passed"))
                     .toBool());
    // Only the Boolean true counts as passed.
    EXPECT_FALSE(inputResult({entry("chinese-commit", 1)}).value(QStringLiteral("passed")).toBool());
}

TEST(InputRunProbes, SavingTurnedOffKeepsTheRunsTextOutOfTheDataFolder)
{
    QTemporaryDir folder;
    PetStore::Options options;
    options.startTimer = false;
    options.observeSleep = false;
    // Options turn off the timer and sleep watching so nothing runs in the background.
    PetStore store(folder.path(), true, {}, options);
    store.addNote();
    ASSERT_TRUE(store.hasPendingSave());
    // Disabling saving also drops the save already pending from addNote.
    store.disableSaving();
    EXPECT_FALSE(store.canSave());
    EXPECT_FALSE(store.hasPendingSave());
    store.save();
    store.finish();
    // Even after save and finish, no personal.json appears in the data folder.
    EXPECT_FALSE(QFileInfo::exists(QDir(folder.path()).filePath(QStringLiteral("personal.json"))));
}

} // namespace
} // namespace pebbo
