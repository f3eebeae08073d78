#include "local/app_delegate.h"

namespace pebbo {

void AppDelegate::applicationDidFinishLaunching()
{
}

void AppDelegate::applicationWillTerminate()
{
}

} // namespace pebbo
