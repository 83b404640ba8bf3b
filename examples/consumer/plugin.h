// A shared library of the consumer's own with the toolkit's static libraries
// linked into it, as a plugin would have them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// A packet holding id and name.
std::string pluginEncode(std::uint32_t id, std::string_view name);
// Starts and releases the socket library through a TcpConnection.
bool pluginSocketsStart();
