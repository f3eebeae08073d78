/*
 * Drives the companion window's note editor through scripted input-method events to check that
 * Chinese composition, commits, caret moves and pinned-window editing reach both the editor and
 * the saved notes. TextInputClient and the text-view helpers wrap a QPlainTextEdit or QTextEdit:
 * QInputMethodEvents go in, and text is read back with any preedit shown in place. InputRun resets
 * the store to one empty note and shows the window. It then runs compose, commitAndType,
 * moveCaretAndInsert and, under the stress modifier, editPinned, waiting on real timers before
 * each check. finish saves, rereads personal.json, writes input-result.json and ends the process
 * with 0 or 1.
 */
#include "checks/local/input_run.h"

#include "checks/local/local_check_run.h"
#include "checks/local/local_check_runs.h"

#include "core/local_state.h"
#include "core/note.h"
#include "local/app_delegate.h"
#include "local/local_launch.h"
#include "platform/task.h"
#include "store/pet_store.h"
#include "store/private_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QInputMethodEvent>
#include <QLayout>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace pebbo {

// ---- Text views as an input method sees them ----

namespace {

bool isTextView(QWidget *widget)
{
    return qobject_cast<QPlainTextEdit *>(widget) || qobject_cast<QTextEdit *>(widget);
}

bool isEditable(QWidget *widget)
{
    if (auto *plain = qobject_cast<QPlainTextEdit *>(widget))
        return !plain->isReadOnly();
    if (auto *rich = qobject_cast<QTextEdit *>(widget))
        return !rich->isReadOnly();
    return false;
}

void collectTextViews(QWidget *view, QList<QWidget *> &found)
{
    // A text view ends the descent, so its own viewport and scroll bars are never collected as
    // separate widgets.
    if (isTextView(view)) {
        found.append(view);
        return;
    }
    for (QObject *child : view->children()) {
        if (auto *widget = qobject_cast<QWidget *>(child))
            collectTextViews(widget, found);
    }
}

// A null view, for example after the QPointer in TextInputClient has cleared, turns every send
// into a no-op.
void send(QWidget *view, QInputMethodEvent &event)
{
    if (view)
        QCoreApplication::sendEvent(view, &event);
}

} // namespace

QList<QWidget *> textViews(QWidget *view)
{
    QList<QWidget *> found;
    if (view)
        collectTextViews(view, found);
    return found;
}

QWidget *firstEditableTextView(QWidget *view)
{
    for (QWidget *candidate : textViews(view)) {
        if (isEditable(candidate))
            return candidate;
    }
    return nullptr;
}

TextInputClient::TextInputClient(QWidget *view)
    : m_view(isTextView(view) ? view : nullptr)
{
}

QTextDocument *TextInputClient::document() const
{
    if (auto *plain = qobject_cast<QPlainTextEdit *>(m_view.data()))
        return plain->document();
    if (auto *rich = qobject_cast<QTextEdit *>(m_view.data()))
        return rich->document();
    return nullptr;
}

QTextCursor TextInputClient::cursor() const
{
    if (auto *plain = qobject_cast<QPlainTextEdit *>(m_view.data()))
        return plain->textCursor();
    if (auto *rich = qobject_cast<QTextEdit *>(m_view.data()))
        return rich->textCursor();
    return {};
}

QString TextInputClient::text() const
{
    const QTextDocument *doc = document();
    if (!doc)
        return {};
    // The marked text lives in a block's layout, not in the document; an input method sees it in place.
    QString text;
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        if (block != doc->begin())
            text += QLatin1Char('\n');
        QString line = block.text();
        if (const QTextLayout *layout = block.layout(); layout && !layout->preeditAreaText().isEmpty())
            line.insert(std::min<qsizetype>(layout->preeditAreaPosition(), line.size()),
                        layout->preeditAreaText());
        text += line;
    }
    return text;
}

bool TextInputClient::hasMarkedText() const
{
    const QTextDocument *doc = document();
    if (!doc)
        return false;
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        if (block.layout() && !block.layout()->preeditAreaText().isEmpty())
            return true;
    }
    return false;
}

TextRange TextInputClient::selectedRange() const
{
    const QTextCursor current = cursor();
    if (current.isNull())
        return {};
    // A null cursor gives the default {0, 0}; otherwise the location is the selection start and
    // the length is the count of selected UTF-16 units.
    return {current.selectionStart(), current.selectionEnd() - current.selectionStart()};
}

void TextInputClient::setMarkedText(const QString &marked, TextRange selected) const
{
    QTextCharFormat underline;
    underline.setFontUnderline(true);
    // The underline spans the whole marked text. The Cursor attribute puts the visible caret at
    // selected.location inside it; compose passes {size, 0}, which leaves the caret after the last
    // letter.
    QInputMethodEvent event(marked, {
                                        {QInputMethodEvent::TextFormat, 0, int(marked.size()),
                                         QVariant::fromValue<QTextFormat>(underline)},
                                        {QInputMethodEvent::Cursor, selected.location, 1, {}},
                                    });
    send(m_view, event);
}

void TextInputClient::insertText(const QString &text) const
{
    QInputMethodEvent event;
    event.setCommitString(text);
    send(m_view, event);
}

void TextInputClient::setSelectedRange(TextRange range) const
{
    const QTextCursor current = cursor();
    if (current.isNull())
        return;
    // Input-method selections count from the start of the caret's block.
    const int start = range.location - current.block().position();
    QInputMethodEvent event(QString(), {{QInputMethodEvent::Selection, start, range.length, {}}});
    send(m_view, event);
}

void TextInputClient::deleteBackward() const
{
    QTextCursor editing = cursor();
    if (editing.isNull())
        return;
    // deletePreviousChar removes the selection if there is one. The edited cursor must then be set
    // back on the view, because cursor() returns a copy.
    editing.deletePreviousChar();
    if (auto *plain = qobject_cast<QPlainTextEdit *>(m_view.data()))
        plain->setTextCursor(editing);
    else if (auto *rich = qobject_cast<QTextEdit *>(m_view.data()))
        rich->setTextCursor(editing);
}

QStringList userCharacters(const QString &text)
{
    QStringList characters;
    // The boundary finder keeps surrogate pairs and combining sequences whole. In typedText the
    // final emoji is two UTF-16 units but comes out as one entry.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (finder.toNextBoundary() != -1) {
        const qsizetype end = finder.position();
        // The first boundary is position 0, so the guard skips that empty slice.
        if (end > start)
            characters.append(text.mid(start, end - start));
        start = end;
    }
    return characters;
}

QJsonObject inputResult(const QJsonArray &checks)
{
    bool passed = true;
    for (const QJsonValue &entry : checks)
        passed = passed && entry.toObject().value(QStringLiteral("passed")) == QJsonValue(true);
    QJsonObject result;
    result.insert(QStringLiteral("passed"), passed);
    result.insert(QStringLiteral("checks"), checks);
    result.insert(QStringLiteral("method"),
                  QStringLiteral("The companion window's real note editor driven through its input-method "
                                 "client with scripted preedit and commit events and real timers, without "
                                 "system keyboard automation."));
    return result;
}

// ---- The run ----

namespace {

// afterTyping is "你好" followed by typedText, afterInsertion inserts "记得" at UTF-16 offset 3 (after
// "你好，"), and afterPinnedCommit appends "完成".
const QString typedText = QStringLiteral("，今天写报告。🐶");
const QString afterTyping = QStringLiteral("你好，今天写报告。🐶");
const QString afterInsertion = QStringLiteral("你好，记得今天写报告。🐶");
const QString afterPinnedCommit = QStringLiteral("你好，记得今天写报告。🐶完成");

// What a window's pending layout requests would do before the next paint, done now.
void layOut(QWidget *root)
{
    if (!root)
        return;
    // Flushing the root and then every descendant runs queued layout work without waiting for the
    // event loop, so the checks that follow a wait read settled widgets.
    QCoreApplication::sendPostedEvents(root, QEvent::LayoutRequest);
    for (QWidget *child : root->findChildren<QWidget *>())
        QCoreApplication::sendPostedEvents(child, QEvent::LayoutRequest);
    if (root->layout())
        root->layout()->activate();
}

QString firstNoteText(const PetStore &store)
{
    const QList<Note> &notes = store.state().notes;
    return notes.isEmpty() ? QString() : notes.first().text;
}

void printLine(const QString &line)
{
    std::puts(line.toUtf8().constData());
    std::fflush(stdout);
}

[[noreturn]] void endProcess(int status)
{
    std::fflush(stdout);
    std::fflush(stderr);
    // _Exit skips destructors and atexit handlers and need not flush C streams, so both streams
    // are flushed first to keep the PASS/FAIL lines.
    std::_Exit(status);
}

class InputRun {
public:
    InputRun(AppDelegate &delegate, LocalLaunch::InputModifiers modifiers)
        : m_run(delegate)
        , m_delegate(&delegate)
        , m_modifiers(modifiers)
    {
    }

    bool active() const { return m_run.active(); }
    void setUp();
    static Task<> run(std::shared_ptr<InputRun> self);

private:
    PetStore &store() const { return *m_delegate->store(); }
    QWidget *content() const { return m_delegate->mainWindow()->centralWidget(); }
    Task<> wait(int milliseconds);
    void check(const QString &name, bool passed);
    Task<> compose();
    Task<> commitAndType();
    Task<> moveCaretAndInsert();
    Task<> editPinned();
    void finish();

    LocalCheckRun m_run;
    // A QPointer, because the delegate may be destroyed during any co_await. Every step checks it
    // after waking and stops when it is null.
    QPointer<AppDelegate> m_delegate;
    LocalLaunch::InputModifiers m_modifiers;
    // The id of the single note setUp creates; editPinned pins this note and looks up its window
    // by it.
    QUuid m_noteID;
    TextInputClient m_editor;
    QJsonArray m_checks;
};

void InputRun::setUp()
{
    PetStore &store = this->store();
    // The state reset comes before the settings and note edits so those are not undone. The note
    // list is then replaced by exactly one empty note, which every text comparison below assumes.
    m_run.createFolder();
    m_run.resetState();
    store.updateSettings([](PetSettings &settings) { settings.telemetry = false; });
    store.updateSettings([](PetSettings &settings) { settings.health = false; });
    const Note note(QString(), store.clock().now());
    m_noteID = note.id;
    store.updateState([&note](LocalState &state) { state.notes = {note}; });
    store.setSelectedPage(QStringLiteral("notes"));
    // The probe modifiers switch off the store's timer or saving so the run shows whether the
    // checks depend on them.
    if (m_modifiers.probeNoTimer)
        store.stopTimer();
    if (m_modifiers.probeNoSave)
        store.disableSaving();
    m_delegate->showWindow();
}

Task<> InputRun::wait(int milliseconds)
{
    // Each pause runs on a real timer; a default CancelToken means the sleep is never cancelled
    // early.
    auto sleeping = sleepFor(std::chrono::milliseconds(milliseconds), CancelToken());
    co_await std::move(sleeping);
    if (m_delegate)
        layOut(content());
}

void InputRun::check(const QString &name, bool passed)
{
    QJsonObject entry;
    entry.insert(QStringLiteral("name"), name);
    entry.insert(QStringLiteral("passed"), passed);
    m_checks.append(entry);
    printLine((passed ? QStringLiteral("PASS ") : QStringLiteral("FAIL ")) + name);
}

// Taking self by shared_ptr keeps the run alive across every suspension after startInputRun's own
// reference goes away.
Task<> InputRun::run(std::shared_ptr<InputRun> self)
{
    // The 600 ms pause lets the shown window build its editor before it is searched for.
    auto settling = self->wait(600);
    co_await std::move(settling);
    if (!self->m_delegate)
        co_return;
    QWidget *editor = firstEditableTextView(self->content());
    if (!editor) {
        printLine(QStringLiteral("INPUT_FAILED editor unavailable"));
        // Without an editor the process ends at once, and no result file is written.
        endProcess(1);
    }
    self->m_editor = TextInputClient(editor);
    // Focus goes to the editor before any event is sent, so the view's input-method handling is
    // active.
    editor->setFocus(Qt::OtherFocusReason);

    auto composing = self->compose();
    co_await std::move(composing);
    auto typing = self->commitAndType();
    co_await std::move(typing);
    auto inserting = self->moveCaretAndInsert();
    co_await std::move(inserting);
    if (self->m_modifiers.stressEditor) {
        auto pinned = self->editPinned();
        co_await std::move(pinned);
    }
    if (self->m_delegate)
        self->finish();
}

Task<> InputRun::compose()
{
    // Each stage replaces the previous marked text rather than adding to it, so with an empty note
    // the whole text equals the stage, e.g. "ni" reads as length 2.
    static const QStringList stages{QStringLiteral("n"), QStringLiteral("ni"), QStringLiteral("nihao")};
    for (const QString &stage : stages) {
        m_editor.setMarkedText(stage, {int(stage.size()), 0});
        if (m_modifiers.stressEditor) {
            // Under stress, a hint and a settings change land in the store while preedit is
            // active, and the check shows whether the marked text survives them.
            store().showHint(QStringLiteral("隔离测试状态刷新"));
            store().updateSettings([](PetSettings &settings) { settings.dnd = !settings.dnd; });
        }
        auto waiting = wait(400);
        co_await std::move(waiting);
        if (!m_delegate)
            co_return;
        printLine(QStringLiteral("PREEDIT expectedLength=%1 actualLength=%2 marked=%3")
                      .arg(stage.size())
                      .arg(m_editor.text().size())
                      .arg(m_editor.hasMarkedText() ? QStringLiteral("true") : QStringLiteral("false")));
        check(QStringLiteral("marked-") + stage + QStringLiteral("-retained"),
              m_editor.hasMarkedText() && m_editor.text() == stage);
    }
}

Task<> InputRun::commitAndType()
{
    // The commit replaces the marked "nihao". The check requires the store's first note to match
    // the editor too, so the commit must have reached the store.
    m_editor.insertText(QStringLiteral("你好"));
    auto committing = wait(400);
    co_await std::move(committing);
    if (!m_delegate)
        co_return;
    check(QStringLiteral("chinese-commit"),
          m_editor.text() == QStringLiteral("你好") && firstNoteText(store()) == QStringLiteral("你好"));

    const QStringList characters = userCharacters(typedText);
    // One grapheme every 80 ms mimics steady typing; typedText yields 8 entries, the emoji
    // counting as one.
    for (const QString &character : characters) {
        m_editor.insertText(character);
        auto typing = wait(80);
        co_await std::move(typing);
        if (!m_delegate)
            co_return;
    }
    auto settling = wait(400);
    co_await std::move(settling);
    if (!m_delegate)
        co_return;
    check(QStringLiteral("continuous-input"),
          m_editor.text() == afterTyping && firstNoteText(store()) == afterTyping);
}

Task<> InputRun::moveCaretAndInsert()
{
    // Offset 3 falls after "你好，", so inserting "记得" there gives afterInsertion.
    m_editor.setSelectedRange({3, 0});
    auto moving = wait(400);
    co_await std::move(moving);
    if (!m_delegate)
        co_return;
    check(QStringLiteral("cursor-stable"), m_editor.selectedRange() == TextRange{3, 0});

    m_editor.insertText(QStringLiteral("记得"));
    auto inserting = wait(400);
    co_await std::move(inserting);
    if (!m_delegate)
        co_return;
    check(QStringLiteral("middle-insertion"), m_editor.text() == afterInsertion);
}

Task<> InputRun::editPinned()
{
    store().pinNote(m_noteID);
    auto pinning = wait(400);
    co_await std::move(pinning);
    if (!m_delegate)
        co_return;
    // The pinned window is looked up by the note id after a 400 ms pause for it to appear; without
    // it only a failed availability check is recorded.
    const auto &panels = m_delegate->pinnedWindows();
    const auto found = panels.find(m_noteID);
    QWidget *panel = found == panels.end() ? nullptr : found->second.get();
    QWidget *pinnedView = panel ? firstEditableTextView(panel) : nullptr;
    if (!pinnedView) {
        check(QStringLiteral("pinned-editor-available"), false);
        co_return;
    }
    const TextInputClient pinned(pinnedView);
    check(QStringLiteral("pinned-receives-text"), pinned.text() == m_editor.text());
    panel->raise();
    panel->activateWindow();
    pinnedView->setFocus(Qt::OtherFocusReason);
    // The caret moves to the end of the pinned text, so "wan" is marked after the existing text,
    // with its caret at 3, just past the last letter.
    pinned.setSelectedRange({int(pinned.text().size()), 0});
    pinned.setMarkedText(QStringLiteral("wan"), {3, 0});
    // Clearing the hint changes store state while the pinned preedit is pending.
    store().showHint(std::nullopt);
    auto marking = wait(400);
    co_await std::move(marking);
    if (!m_delegate)
        co_return;

    check(QStringLiteral("pinned-preedit-retained"),
          pinned.hasMarkedText() && pinned.text().endsWith(QStringLiteral("wan")));
    // Marked text must stay out of the stored note even though the pinned view shows it.
    check(QStringLiteral("preedit-not-persisted"), !firstNoteText(store()).endsWith(QStringLiteral("wan")));
    pinned.insertText(QStringLiteral("完成"));
    auto committing = wait(400);
    co_await std::move(committing);
    if (!m_delegate)
        co_return;

    // The commit in the pinned view must reach the main editor through the store, giving
    // afterInsertion with "完成" appended.
    check(QStringLiteral("pinned-to-home"), m_editor.text() == afterPinnedCommit);
    const int length = int(pinned.text().size());
    // Selects the last two UTF-16 units, "完成", so deleteBackward removes them and both views
    // should return to afterInsertion.
    pinned.setSelectedRange({length - 2, 2});
    pinned.deleteBackward();
    auto deleting = wait(400);
    co_await std::move(deleting);
    if (!m_delegate)
        co_return;
    check(QStringLiteral("intentional-delete"), m_editor.text() == afterInsertion);
}

void InputRun::finish()
{
    PetStore &store = this->store();
    // The explicit save is followed by a read of the file itself, so persistence is judged from
    // disk rather than from memory. Both paths through run end at afterInsertion, which is why
    // that is the expected text.
    store.save();
    bool persisted = false;
    const QString path = QDir(store.root()).filePath(QStringLiteral("personal.json"));
    // An unreadable or oversized file leaves persisted false, and so does a decode that throws.
    if (const std::optional<QByteArray> bytes = PrivateFile::read(path, PetStore::maximumFileBytes)) {
        try {
            const LocalState saved = LocalState::decode(*bytes);
            persisted = !saved.notes.isEmpty() && saved.notes.first().text == afterInsertion;
        } catch (const std::exception &) {
        }
    }
    check(QStringLiteral("persisted-text"), persisted);

    const QJsonObject result = inputResult(m_checks);
    const bool passed = result.value(QStringLiteral("passed")).toBool();
    // The JSON is written before the process ends, because endProcess skips all cleanup.
    m_run.writeJson(result, QStringLiteral("input-result.json"));
    printLine(passed ? QStringLiteral("INPUT_OK") : QStringLiteral("INPUT_FAILED"));
    store.finish();
    endProcess(passed ? 0 : 1);
}

} // namespace

void startInputRun(AppDelegate &delegate)
{
    auto run =
        std::make_shared<InputRun>(delegate, LocalLaunch::inputModifiers(QCoreApplication::arguments()));
    // An inactive run returns before setUp, so nothing is reset or shown.
    if (!run->active())
        return;
    run->setUp();
    auto task = InputRun::run(run);
    // Connecting with the delegate as context runs the task without blocking startup; the empty
    // callback ignores its completion.
    QCoro::connect(std::move(task), &delegate, [] {});
}

} // namespace pebbo
