/*
 * Builds the click-speech settings page as widgets over a NestSpeechSettingsModel and keeps them
 * in step with it. User input flows into the model: check box clicks, editor text, and the edit,
 * delete, cancel and save buttons. Every model changed() runs sync(), which pushes the model's
 * state back into the widgets with their signals blocked, so nothing echoes. Phrase rows are
 * rebuilt only when the stored phrases differ from those last shown. The editor's height follows
 * its wrapped line count.
 */
#include "nest-desktop/nest_speech_settings_view.h"

#include "companion/companion_ui.h"
#include "store/pet_store.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTextBlock>
#include <QVBoxLayout>

#include <cmath>

namespace pebbo {

namespace {

// Colour of the counter when the draft is over the limit.
const QColor red(0xC6, 0x28, 0x28);

// Window text at 60% opacity, for explanations, the sync note and the counter.
QColor secondary(const QWidget *widget)
{
    QColor colour = widget->palette().color(QPalette::WindowText);
    colour.setAlphaF(0.6);
    return colour;
}

} // namespace

NestSpeechSettingsView::NestSpeechSettingsView(PetStore *store, QWidget *parent)
    : QWidget(parent)
    , m_model(store)
{
    using Toggle = NestSpeechSettingsModel::Toggle;
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(CompanionUi::label(QStringLiteral("宠物语录"), CompanionUi::font(15, QFont::DemiBold),
                                         palette().color(QPalette::WindowText), false, this));
    m_enabled = new QCheckBox(QStringLiteral("点击宠物时说句话"), this);
    m_basic = new QCheckBox(QStringLiteral("包含基础对话"), this);
    m_share = new QCheckBox(QStringLiteral("做客时携带我的语录"), this);
    for (auto *box : {m_enabled, m_basic, m_share})
        column->addWidget(box);
    column->addWidget(CompanionUi::label(explanation, CompanionUi::font(12), secondary(this), true, this));
    m_sync = CompanionUi::label(QString(), CompanionUi::font(11), secondary(this), true, this);
    column->addWidget(m_sync);

    // Kept as a member so rebuildRows() can empty and refill it in place.
    m_rowsLayout = new QVBoxLayout;
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(12);
    column->addLayout(m_rowsLayout);

    m_editor = new QPlainTextEdit(this);
    m_editor->setPlaceholderText(placeholder);
    m_editor->setFont(CompanionUi::font(13));
    m_editor->setTabChangesFocus(true);
    m_editor->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    column->addWidget(m_editor);

    auto *bottom = new QHBoxLayout;
    m_counter = CompanionUi::label(QString(), CompanionUi::font(11), secondary(this), false, this);
    bottom->addWidget(m_counter);
    bottom->addStretch(1);
    m_cancel = new QPushButton(QStringLiteral("取消编辑"), this);
    m_save = new QPushButton(this);
    m_save->setDefault(true);
    bottom->addWidget(m_cancel);
    bottom->addWidget(m_save);
    column->addLayout(bottom);
    // A taller tab leaves its room below the page, not between the rows.
    column->addStretch(1);

    // clicked fires only on user action, not on the setChecked calls in sync(), so syncing writes
    // nothing back.
    connect(m_enabled, &QCheckBox::clicked, this, [this](bool on) { m_model.setBinding(Toggle::enabled, on); });
    connect(m_basic, &QCheckBox::clicked, this, [this](bool on) { m_model.setBinding(Toggle::includeBasic, on); });
    connect(m_share, &QCheckBox::clicked, this, [this](bool on) { m_model.setBinding(Toggle::shareOnVisits, on); });
    // Typing updates the draft. The resulting sync() finds editor and draft equal and leaves the
    // text and cursor alone.
    connect(m_editor, &QPlainTextEdit::textChanged, this, [this] {
        m_model.setDraft(m_editor->toPlainText());
        fitEditor();
    });
    connect(m_cancel, &QPushButton::clicked, this, [this] { m_model.cancelEdit(); });
    // Nothing is done with save()'s result here; on success the model's changed() clears the
    // editor through sync().
    connect(m_save, &QPushButton::clicked, this, [this] { m_model.save(); });
    connect(&m_model, &NestSpeechSettingsModel::changed, this, &NestSpeechSettingsView::sync);
    // Sizes the editor and fills every widget from the stored settings before the page is shown.
    fitEditor();
    sync();
}

QCheckBox *NestSpeechSettingsView::toggle(NestSpeechSettingsModel::Toggle toggle) const
{
    switch (toggle) {
    case NestSpeechSettingsModel::Toggle::enabled:
        return m_enabled;
    case NestSpeechSettingsModel::Toggle::includeBasic:
        return m_basic;
    case NestSpeechSettingsModel::Toggle::shareOnVisits:
        return m_share;
    }
    // Reached only for a value outside the enum.
    return nullptr;
}

QLabel *NestSpeechSettingsView::rowText(qsizetype row) const
{
    // An out-of-range row gives a default-constructed Row instead of asserting.
    return m_rows.value(row).text;
}

QPushButton *NestSpeechSettingsView::editButton(qsizetype row) const
{
    return m_rows.value(row).edit;
}

QPushButton *NestSpeechSettingsView::deleteButton(qsizetype row) const
{
    return m_rows.value(row).remove;
}

// The editor grows from two lines to three with its text, then scrolls.
void NestSpeechSettingsView::fitEditor()
{
    const QFontMetricsF metrics(m_editor->font());
    // Frame width and document margin count on both the top and bottom edges.
    const int frame = 2 * (m_editor->frameWidth() + int(m_editor->document()->documentMargin()));
    qsizetype lines = 0;
    // Wrapped lines are counted per block; a block without a layout yet counts as one line.
    for (QTextBlock block = m_editor->document()->begin(); block.isValid(); block = block.next())
        lines += std::max(1, block.layout() ? block.layout()->lineCount() : 1);
    // Example: one line still reserves two, and five lines show three and scroll.
    lines = std::clamp<qsizetype>(lines, 2, 3);
    // A line's leading is not in lineSpacing() for the last line; a little room keeps the scroll bar away.
    m_editor->setFixedHeight(int(std::ceil(metrics.lineSpacing() * double(lines))) + frame + 4);
}

void NestSpeechSettingsView::rebuildRows(const QList<PetPhrase> &phrases)
{
    // Old rows and their buttons go before new ones are built, so m_rows always lines up with the
    // layout.
    CompanionUi::clear(m_rowsLayout);
    m_rows.clear();
    for (const PetPhrase &phrase : phrases) {
        auto *row = new QHBoxLayout;
        row->setSpacing(10);
        row->setAlignment(Qt::AlignTop);
        Row widgets;
        // The owner's own words, shown as plain text.
        widgets.text = CompanionUi::label(phrase.text, CompanionUi::font(13), palette().color(QPalette::WindowText),
                                          true, this);
        widgets.edit = new QPushButton(QStringLiteral("编辑"), this);
        widgets.remove = new QPushButton(QStringLiteral("删除"), this);
        row->addWidget(widgets.text, 1, Qt::AlignTop);
        row->addWidget(widgets.edit, 0, Qt::AlignTop);
        row->addWidget(widgets.remove, 0, Qt::AlignTop);
        // The id is captured by value, so each button acts on its own phrase even after the list
        // changes.
        const QUuid id = phrase.id;
        connect(widgets.edit, &QPushButton::clicked, this, [this, id] { m_model.edit(id); });
        connect(widgets.remove, &QPushButton::clicked, this, [this, id] { m_model.remove(id); });
        m_rowsLayout->addLayout(row);
        m_rows.append(widgets);
    }
    // Remembered so sync() can skip rebuilding when the phrases are unchanged.
    m_shownPhrases = phrases;
}

void NestSpeechSettingsView::sync()
{
    using Toggle = NestSpeechSettingsModel::Toggle;
    for (const Toggle which : {Toggle::enabled, Toggle::includeBasic, Toggle::shareOnVisits}) {
        QCheckBox *box = toggle(which);
        // Blocked so setChecked cannot fire a signal back into the model.
        const QSignalBlocker blocker(box);
        box->setChecked(m_model.binding(which));
    }
    const std::optional<QString> message = m_model.syncMessage();
    m_sync->setText(message.value_or(QString()));
    m_sync->setVisible(message.has_value());
    const QList<PetPhrase> phrases = m_model.speech().phrases;
    // Rows are rebuilt only on a real change, so a sync caused by typing keeps the existing row
    // widgets.
    if (phrases != m_shownPhrases || m_rows.size() != phrases.size())
        rebuildRows(phrases);
    // The editor is replaced only when the model moved the draft (edit, cancel, save or delete),
    // never while the user types.
    if (m_editor->toPlainText() != m_model.draft()) {
        const QSignalBlocker blocker(m_editor);
        m_editor->setPlainText(m_model.draft());
        fitEditor();
    }
    m_counter->setText(m_model.counterText());
    // The counter turns red once the normalised draft exceeds the phrase limit.
    CompanionUi::setLabelColor(m_counter, m_model.overLimit() ? red : secondary(this));
    // Cancel shows only while a phrase is being edited.
    m_cancel->setVisible(m_model.editing().has_value());
    m_save->setText(m_model.saveTitle());
    m_save->setEnabled(m_model.canSave());
}

} // namespace pebbo
