/*
 * Registers a factory that presents the fetch pet and ball widgets as buttons to assistive
 * technologies. The pet's interface adds a press action that calls the view's accessibilityPress;
 * the ball gets a plain widget interface.
 */
#include "fetch/fetch_accessibility.h"

#include "fetch/fetch_pet_view.h"

#include <QAccessible>
#include <QAccessibleWidget>

namespace pebbo {

namespace {

class FetchPetAccessible : public QAccessibleWidget {
public:
    explicit FetchPetAccessible(FetchPetView *view)
        : QAccessibleWidget(view, QAccessible::Button)
    {
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString &name) override
    {
        if (name == pressAction())
            static_cast<FetchPetView *>(widget())->accessibilityPress();
    }
};

QAccessibleInterface *fetchAccessibility(const QString &className, QObject *object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    // Matched on the namespaced class name; other classes get nullptr, so Qt consults its other
    // factories for them.
    if (className == QLatin1String("pebbo::FetchPetView"))
        return new FetchPetAccessible(static_cast<FetchPetView *>(object));
    if (className == QLatin1String("pebbo::FetchBallView"))
        return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::Button);
    return nullptr;
}

} // namespace

void FetchAccessibility::install()
{
    // The function-local static runs the lambda only once, even across threads, so repeated calls
    // never register the factory twice.
    static const bool installed = [] {
        QAccessible::installFactory(fetchAccessibility);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace pebbo
