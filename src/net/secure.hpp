#pragma once
// The secure side of the peer protocol: device key, Noise XX handshake,
// encrypted records, version hello and short code.
#include "net/secure/channel.hpp"
#include "net/secure/code.hpp"
#include "net/secure/device_key.hpp"
#include "net/secure/hello.hpp"
#include "net/secure/noise.hpp"
