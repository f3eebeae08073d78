#pragma once

#include "companion/nest_color_chooser.h"
#include "core/nest_decoration.h"
#include "store/pet_store.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace pebbo {

class CocoaButton;

// The decoration page: the nest's name, its style and, for the user's own style, the two colours.
// Every choice is written at once through the store's decoration; only the name being typed waits
// for "保存名字".
class NestDecorationView : public QWidget {
    Q_OBJECT
public:
    static const QStringList &sidebarPresets();

    explicit NestDecorationView(PetStore *store, QWidget *parent = nullptr);

    // Stores the cleaned name at once; a name that cleans to nothing changes nothing.
    void saveName();
    void chooseStyle(NestStyle style);
    void usePreset(const QString &hex);
    void restoreColours();
    // The colour binding a chooser writes through; writes the nearest 24-bit colour text.
    NestColorChooser::Binding colorBinding(bool sidebar);
    // "#RRGGBB" of a colour, each component rounded to the nearest of 256 steps, halves away from zero.
    static std::optional<QString> hexText(const QColor &color);

    QLineEdit *nameField() const { return m_name; }
    CocoaButton *saveButton() const { return m_saveButton; }
    QLabel *nameMessage() const { return m_message; }
    QWidget *colorCard() const { return m_colorCard; }
    NestColorChooser *chooser(bool sidebar) const { return sidebar ? m_sidebarChooser : m_pageChooser; }

private:
    void sync();
    void rebuildStyleCards();
    QWidget *styleCard(NestStyle style, const NestDecoration &decoration);
    QWidget *buildColorCard();
    void assign(const std::function<void(NestDecoration &)> &change);

    QPointer<PetStore> m_store;
    QLineEdit *m_name = nullptr;
    CocoaButton *m_saveButton = nullptr;
    QLabel *m_message = nullptr;
    QString m_nameMessage;
    QVBoxLayout *m_styleLayout = nullptr;
    QWidget *m_colorCard = nullptr;
    NestColorChooser *m_sidebarChooser = nullptr;
    NestColorChooser *m_pageChooser = nullptr;
    QList<QWidget *> m_labels;
};

} // namespace pebbo
