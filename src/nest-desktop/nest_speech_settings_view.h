#pragma once

#include "core/pet_speech.h"
#include "nest-desktop/nest_speech_settings_model.h"

#include <QWidget>

class QAbstractButton;
class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace pebbo {

class PetStore;

// The click-speech section of the local-records window's settings: click speech on or off, the built-in
// phrases, sharing the owner's phrases on visits, the sync's progress, the owner's phrases with edit
// and delete, and an editor line with its "n/60 字" counter. A view over NestSpeechSettingsModel.
class NestSpeechSettingsView : public QWidget {
    Q_OBJECT
public:
    static inline const QString explanation = QStringLiteral(
        "点一点桌面上的宠物，它会用文字气泡回应你。最多 50 句，每句 60 字。开启携带后，这些语录会同步到小窝，"
        "并在宠物做客时分享给接待者；关闭后撤回，下次仅用基础对话。便签和待办始终留在本机。");
    static inline const QString placeholder = QStringLiteral("例如：忙完这一点，就陪我玩吧。");

    explicit NestSpeechSettingsView(PetStore *store, QWidget *parent = nullptr);

    NestSpeechSettingsModel &model() { return m_model; }
    QCheckBox *toggle(NestSpeechSettingsModel::Toggle toggle) const;
    QLabel *syncLine() const { return m_sync; }
    QPlainTextEdit *editor() const { return m_editor; }
    QLabel *counter() const { return m_counter; }
    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *saveButton() const { return m_save; }
    // The rows of the own phrases, in list order: the text, "编辑" and "删除".
    qsizetype rowCount() const { return m_rows.size(); }
    QLabel *rowText(qsizetype row) const;
    QPushButton *editButton(qsizetype row) const;
    QPushButton *deleteButton(qsizetype row) const;

private:
    struct Row {
        QLabel *text = nullptr;
        QPushButton *edit = nullptr;
        QPushButton *remove = nullptr;
    };

    void sync();
    void rebuildRows(const QList<PetPhrase> &phrases);
    void fitEditor();

    NestSpeechSettingsModel m_model;
    QCheckBox *m_enabled = nullptr;
    QCheckBox *m_basic = nullptr;
    QCheckBox *m_share = nullptr;
    QLabel *m_sync = nullptr;
    QVBoxLayout *m_rowsLayout = nullptr;
    QList<Row> m_rows;
    QList<PetPhrase> m_shownPhrases;
    QPlainTextEdit *m_editor = nullptr;
    QLabel *m_counter = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_save = nullptr;
};

} // namespace pebbo
