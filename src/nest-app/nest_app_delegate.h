#pragma once

#include "platform/application_delegate.h"

namespace pebbo {

// The nest edition: the online companion service in a hub page, pets from signed packs.
class NestAppDelegate : public ApplicationDelegate {
    Q_OBJECT
public:
    using ApplicationDelegate::ApplicationDelegate;

    void applicationDidFinishLaunching() override;
    void applicationWillTerminate() override;
};

} // namespace pebbo
