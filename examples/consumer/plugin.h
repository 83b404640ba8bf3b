// A shared library of the consumer's own with the toolkit's static libraries
// linked into it, as a plugin would have them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "plugin_export.h"

// A packet holding id and name.
PLUGIN_EXPORT std::string pluginEncode(std::uint32_t id, std::string_view name);
// Starts and releases the socket library through a TcpConnection.
PLUGIN_EXPORT bool pluginSocketsStart();
