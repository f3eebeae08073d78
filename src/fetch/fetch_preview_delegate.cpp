#include "fetch/fetch_preview_delegate.h"

namespace pebbo {

void FetchPreviewDelegate::applicationDidFinishLaunching()
{
}

} // namespace pebbo
