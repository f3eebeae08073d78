#include "nest-app/nest_app_delegate.h"

namespace pebbo {

void NestAppDelegate::applicationDidFinishLaunching()
{
}

void NestAppDelegate::applicationWillTerminate()
{
}

} // namespace pebbo
