// TcpConnection over the socket layer; no platform code here.
#include "net/tcp_connection.h"

namespace wirekit {

TcpConnection::TcpConnection()
    : receiveBuffer(std::make_unique_for_overwrite<char[]>(kReceiveLimit)) {}

TcpConnection::~TcpConnection() {
  close();
}

int TcpConnection::startup() {
  return sock::startupLibrary(kSocketVersion, wsaData);
}

bool TcpConnection::open(const char* addressText, std::uint16_t port) {
  close();
  socketHandle = sock::openTcpSocket();
  if (socketHandle == sock::kInvalidSocket) {
    sock::cleanupLibrary();
    return false;
  }
  address = {};
  address.sin_family = AF_INET;
  const bool readable = sock::parseIpv4(addressText, address.sin_addr);
  address.sin_port = sock::toNetworkOrder(port);
  if (!readable || sock::connectTo(socketHandle, address) == sock::kSocketError) {
    // Nothing was sent on this socket, so there is nothing to shut down.
    sock::closeSocket(socketHandle);
    socketHandle = sock::kInvalidSocket;
    sock::cleanupLibrary();
    return false;
  }
  sock::setNonBlocking(socketHandle, true);
  return true;
}

// Not const: a send changes the stream, even if no member changes.
int TcpConnection::send(std::string_view data) {  // NOLINT(readability-make-member-function-const)
  if (!isOpen()) return sock::kSocketError;
  return sock::sendBytes(socketHandle, data.data(), data.size());
}

std::string TcpConnection::receive() {
  if (!isOpen()) return {};
  const int received = sock::receiveBytes(socketHandle, receiveBuffer.get(), kReceiveLimit);
  if (received > 0) return {receiveBuffer.get(), static_cast<std::size_t>(received)};
  if (received == 0 || sock::isConnectionGone(sock::lastError())) close();
  return {};
}

void TcpConnection::close() {
  if (!isOpen()) return;
  sock::shutdownBoth(socketHandle);
  sock::closeSocket(socketHandle);
  socketHandle = sock::kInvalidSocket;
}

int TcpConnection::cleanup() {
  close();
  return sock::cleanupLibrary();
}

}  // namespace wirekit
