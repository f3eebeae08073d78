#pragma once

#include "nest-service/nest_configuration.h"

#include <QString>

namespace pebbo {

// The signed-in login a service call is made with: the session token and the service configuration.
// The application hands it to the social features when they start a call; they compare the token
// again after every wait, so a reply that arrives after a logout or a new sign-in changes nothing.
struct NestLogin {
    QString token;
    NestConfiguration config;

    bool operator==(const NestLogin &) const = default;
};

} // namespace pebbo
