#pragma once

#include <QObject>

namespace pebbo {

// What the program entry needs of an edition: it is told when launching has finished and when the
// application is about to end. Each edition's delegate does all its real work from there.
class ApplicationDelegate : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~ApplicationDelegate() override = default;

    virtual void applicationDidFinishLaunching() = 0;
    virtual void applicationWillTerminate() {}
};

} // namespace pebbo
