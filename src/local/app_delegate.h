#pragma once

#include "platform/application_delegate.h"

namespace pebbo {

// The local edition: two dogs, everything stored on this computer.
class AppDelegate : public ApplicationDelegate {
    Q_OBJECT
public:
    using ApplicationDelegate::ApplicationDelegate;

    void applicationDidFinishLaunching() override;
    void applicationWillTerminate() override;
};

} // namespace pebbo
