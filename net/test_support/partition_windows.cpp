// Test support on Windows: no network namespaces, so no partition.
#include "net/test_support/partition.h"

namespace wirekit::loopback {

Partition::Partition() : why("a partition needs Linux network namespaces and nftables") {}

Partition::~Partition() = default;

bool Partition::inside(const std::function<void()>& /*body*/) const {
  return false;
}

bool Partition::cut() const {
  return false;
}

TwoHosts::TwoHosts() : why("two hosts need Linux network namespaces and nftables") {}

TwoHosts::~TwoHosts() = default;

bool TwoHosts::onClient(const std::function<void()>& /*body*/) const {
  return false;
}

sock::SocketHandle TwoHosts::listenOnServer(int /*family*/) const {
  return sock::kInvalidSocket;
}

bool TwoHosts::serverRule(const std::string& /*rule*/) const {
  return false;
}

}  // namespace wirekit::loopback
