/*
 * Tests the speech-settings model and page against the fixture's store. Each test counts how often
 * the store reports a speech change, so it can prove which actions write and which do not. The
 * model tests cover the first write of a whole setting, the rules for the counter and the save
 * button, the 50-phrase cap that still allows edits, and the edit, delete and cancel paths. The
 * last test drives the page's buttons and editor and checks that rows, counter and sync line
 * follow the model.
 */
#include "nest_desktop_fixture.h"

#include "nest-desktop/nest_speech_settings_model.h"
#include "nest-desktop/nest_speech_settings_view.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

namespace pebbo::testing {
namespace {

using Toggle = NestSpeechSettingsModel::Toggle;

class NestSpeechSettingsTest : public ::testing::Test {
protected:
    NestSpeechSettingsTest()
    {
        // Every stored speech change increments `changes`.
        nest.store->onSpeechChange = [this] { ++changes; };
    }

    // Appends `count` phrases numbered on from the current list length, so two on an empty list
    // are numbered 1 and 2. It then resets `changes`, so a test counts only its own writes.
    void addPhrases(int count)
    {
        nest.updateSettings([count](PetSettings &s) {
            PetSpeechSettings speech = s.speech.value_or(PetSpeechSettings());
            for (int i = 0; i < count; ++i)
                speech.phrases.append(PetPhrase(QStringLiteral("第%1句").arg(speech.phrases.size() + 1)));
            s.speech = speech;
        });
        changes = 0;
    }

    NestDesktopFixture nest;
    int changes = 0;
    // Declared after `nest`, so the model is built on an existing store.
    NestSpeechSettingsModel model{nest.store.get()};
};

TEST_F(NestSpeechSettingsTest, TheFirstSwitchStoresAWholeSetting)
{
    // With no speech setting stored, the model reports enabled and basic phrases on and sharing
    // off. The first toggle stores all of these fields, not just the one that changed.
    EXPECT_FALSE(nest.store->settings().speech);
    EXPECT_TRUE(model.binding(Toggle::enabled));
    EXPECT_TRUE(model.binding(Toggle::includeBasic));
    EXPECT_FALSE(model.binding(Toggle::shareOnVisits));
    model.setBinding(Toggle::includeBasic, false);
    ASSERT_TRUE(nest.store->settings().speech);
    const PetSpeechSettings stored = *nest.store->settings().speech;
    EXPECT_TRUE(stored.enabled);
    EXPECT_FALSE(stored.includeBasic);
    EXPECT_TRUE(stored.phrases.isEmpty());
    EXPECT_FALSE(stored.shareWithVisitors);
    EXPECT_EQ(changes, 1);
    // Sharing on and off again stores false, never back to unset.
    model.setBinding(Toggle::shareOnVisits, true);
    model.setBinding(Toggle::shareOnVisits, false);
    EXPECT_EQ(nest.store->settings().speech->shareWithVisitors, false);
    // Setting sharing on and then off makes two stored changes, bringing the count to 3.
    EXPECT_EQ(changes, 3);
    // Writing what is stored already changes nothing.
    model.setBinding(Toggle::shareOnVisits, false);
    EXPECT_EQ(changes, 3);
}

TEST_F(NestSpeechSettingsTest, TheCounterAndTheSaveButtonFollowTheEditor)
{
    // `count` is the number of characters after surrounding whitespace is trimmed and inner runs
    // are collapsed to one space. So "a  b\nc" becomes "a b c", which counts 5, and whitespace
    // alone counts 0. The limit is 60: 60 characters still save, 61 are over the limit.
    struct Case {
        QString draft;
        qsizetype count;
        bool over;
        bool canSave;
    };
    const QList<Case> cases{
        {QStringLiteral(" \n\t "), 0, false, false},
        {QStringLiteral("a  b\nc"), 5, false, true},
        {QString(60, QChar(0x6C6A)), 60, false, true},
        {QString(61, QChar(0x6C6A)), 61, true, false},
        // Characters are what a person sees: a flag is one.
        {QStringLiteral("🇨🇳🇨🇳"), 2, false, true},
    };
    for (const Case &c : cases) {
        model.setDraft(c.draft);
        EXPECT_EQ(model.count(), c.count) << c.draft.toStdString();
        EXPECT_EQ(model.counterText(), QString::number(c.count) + QStringLiteral("/60 字"));
        EXPECT_EQ(model.overLimit(), c.over) << c.draft.toStdString();
        EXPECT_EQ(model.canSave(), c.canSave) << c.draft.toStdString();
    }
    // A successful save stores the normalized text and empties the draft. A refused save leaves
    // both the phrase list and the 61-character draft untouched.
    model.setDraft(QStringLiteral("a  b\nc"));
    EXPECT_TRUE(model.save());
    ASSERT_EQ(model.speech().phrases.size(), 1);
    EXPECT_EQ(model.speech().phrases.first().text, QStringLiteral("a b c"));
    EXPECT_TRUE(model.draft().isEmpty());
    model.setDraft(QString(61, QChar(0x6C6A)));
    EXPECT_FALSE(model.save());
    EXPECT_EQ(model.speech().phrases.size(), 1);
    EXPECT_EQ(model.draft().size(), 61);
}

TEST_F(NestSpeechSettingsTest, AFullListTakesNoNewPhraseButStillAnEdit)
{
    // At 50 phrases a new phrase cannot be saved, but an existing one can be edited. The edit
    // keeps the phrase's id and its position at index 9, and counts as one change.
    addPhrases(50);
    model.setDraft(QStringLiteral("再来一句"));
    EXPECT_FALSE(model.canSave());
    EXPECT_EQ(model.saveTitle(), QStringLiteral("添加语录"));
    const PetPhrase tenth = model.speech().phrases.at(9);
    model.edit(tenth.id);
    EXPECT_EQ(model.draft(), tenth.text);
    EXPECT_EQ(model.saveTitle(), QStringLiteral("保存修改"));
    model.setDraft(QStringLiteral("改过的第十句"));
    EXPECT_TRUE(model.canSave());
    EXPECT_TRUE(model.save());
    const QList<PetPhrase> phrases = model.speech().phrases;
    ASSERT_EQ(phrases.size(), 50);
    EXPECT_EQ(phrases.at(9).id, tenth.id);
    EXPECT_EQ(phrases.at(9).text, QStringLiteral("改过的第十句"));
    EXPECT_FALSE(model.editing());
    EXPECT_EQ(changes, 1);
}

TEST_F(NestSpeechSettingsTest, EditingDeletingAndCancelling)
{
    addPhrases(3);
    const QList<PetPhrase> phrases = model.speech().phrases;
    // Saving an edit that leaves the text as it was changes nothing.
    model.edit(phrases.at(1).id);
    EXPECT_TRUE(model.save());
    EXPECT_EQ(changes, 0);
    // Deleting the phrase being edited leaves the editor empty and adding.
    model.edit(phrases.at(1).id);
    model.remove(phrases.at(1).id);
    EXPECT_FALSE(model.editing());
    EXPECT_TRUE(model.draft().isEmpty());
    EXPECT_EQ(model.speech().phrases.size(), 2);
    EXPECT_EQ(changes, 1);
    // Cancelling an edit.
    model.edit(phrases.at(0).id);
    model.cancelEdit();
    EXPECT_FALSE(model.editing());
    EXPECT_TRUE(model.draft().isEmpty());
    // An edit whose phrase was deleted meanwhile is added anew.
    model.edit(phrases.at(2).id);
    model.setDraft(QStringLiteral("新的一句"));
    // After the delete above the list holds the first and third phrases, so `removeLast` removes
    // the one being edited, straight in the store.
    nest.updateSettings([](PetSettings &s) { s.speech->phrases.removeLast(); });
    EXPECT_TRUE(model.save());
    EXPECT_EQ(model.speech().phrases.last().text, QStringLiteral("新的一句"));
    // The save then appends the draft with a new id instead of updating the missing phrase.
    EXPECT_NE(model.speech().phrases.last().id, phrases.at(2).id);
}

TEST_F(NestSpeechSettingsTest, ThePageShowsTheModel)
{
    addPhrases(2);
    NestSpeechSettingsView view(nest.store.get());
    view.resize(520, 700);
    EXPECT_EQ(view.rowCount(), 2);
    EXPECT_EQ(view.rowText(1)->text(), QStringLiteral("第2句"));
    // Rows use plain text format, so phrase text is never read as rich text.
    EXPECT_EQ(view.rowText(1)->textFormat(), Qt::PlainText);
    EXPECT_EQ(view.editor()->placeholderText(), QStringLiteral("例如：忙完这一点，就陪我玩吧。"));
    EXPECT_TRUE(view.syncLine()->isHidden());
    EXPECT_TRUE(view.cancelButton()->isHidden());
    EXPECT_FALSE(view.saveButton()->isEnabled());

    view.editButton(0)->click();
    EXPECT_EQ(view.editor()->toPlainText(), QStringLiteral("第1句"));
    EXPECT_FALSE(view.cancelButton()->isHidden());
    EXPECT_EQ(view.saveButton()->text(), QStringLiteral("保存修改"));
    view.editor()->setPlainText(QString(61, QChar(0x6C6A)));
    EXPECT_EQ(view.counter()->text(), QStringLiteral("61/60 字"));
    // Over the limit the counter takes this colour and saving is disabled; back under the limit
    // the colour changes.
    EXPECT_EQ(view.counter()->palette().color(QPalette::WindowText), QColor(0xC6, 0x28, 0x28));
    EXPECT_FALSE(view.saveButton()->isEnabled());
    view.editor()->setPlainText(QStringLiteral("第一句改好了"));
    EXPECT_NE(view.counter()->palette().color(QPalette::WindowText), QColor(0xC6, 0x28, 0x28));
    view.saveButton()->click();
    EXPECT_EQ(view.rowText(0)->text(), QStringLiteral("第一句改好了"));
    EXPECT_TRUE(view.editor()->toPlainText().isEmpty());

    view.deleteButton(1)->click();
    EXPECT_EQ(view.rowCount(), 1);
    view.toggle(Toggle::shareOnVisits)->click();
    EXPECT_EQ(nest.store->settings().speech->shareWithVisitors, true);
    nest.store->setSpeechSyncMessage(QStringLiteral("正在同步做客语录设置…"));
    EXPECT_FALSE(view.syncLine()->isHidden());
    EXPECT_EQ(view.syncLine()->text(), QStringLiteral("正在同步做客语录设置…"));
    // Three changes were stored: the saved edit, the delete and the sharing toggle. Setting the
    // sync message is not counted.
    EXPECT_EQ(changes, 3);
}

} // namespace
} // namespace pebbo::testing
