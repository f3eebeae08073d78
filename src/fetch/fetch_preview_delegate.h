#pragma once

#include "platform/application_delegate.h"

namespace pebbo {

// The fetch demo edition: only the throw-and-fetch game.
class FetchPreviewDelegate : public ApplicationDelegate {
    Q_OBJECT
public:
    using ApplicationDelegate::ApplicationDelegate;

    void applicationDidFinishLaunching() override;
};

} // namespace pebbo
