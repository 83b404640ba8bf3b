// Test support: a network partition between both ends of a loopback
// connection. A network namespace of the test's own (named wk22-<pid>-<n>)
// with only its loopback up holds both ends; a firewall table there
// (wk22-partition) then drops every TCP packet, so each end stops hearing
// the other while the rest of the machine is untouched. Linux and root only.
#pragma once

#include <functional>
#include <string>

#include "wirekit/net/socket_types.h"

namespace wirekit::loopback {

class Partition {
 public:
  // Makes the namespace; available() says whether it worked.
  Partition();
  // Removes the namespace and its table, also when the test failed.
  ~Partition();
  Partition(const Partition&) = delete;
  Partition& operator=(const Partition&) = delete;

  [[nodiscard]] bool available() const { return ready; }
  // Why not, when not available.
  [[nodiscard]] const std::string& reason() const { return why; }
  // Runs body on a thread inside the namespace and waits for it: the sockets
  // that it makes (a listener, a connection's open) belong to the namespace
  // and keep to it wherever they are used. False if the thread could not
  // enter it (body not run).
  bool inside(const std::function<void()>& body) const;
  // From now on every TCP packet in the namespace is dropped; whether the
  // rule is in.
  bool cut() const;

 private:
  std::string name;
  std::string why;
  int namespaceFd = -1;
  bool ready = false;
};

// Two hosts on one link: network namespaces of the test's own (wk32-<pid>-<n>-c
// and -s), the client's and the server's, joined by a veth pair with
// addresses of both families (192.0.2.1 / 2001:db8:32::1 for the client,
// 192.0.2.2 / 2001:db8:32::2 for the server). A firewall table on the server
// (wk32-path) then answers what arrives as its rule says, such as with ICMP
// host unreachable. Linux and root only; both are removed with the object.
class TwoHosts {
 public:
  static constexpr const char* kServer4 = "192.0.2.2";
  static constexpr const char* kServer6 = "2001:db8:32::2";

  TwoHosts();
  ~TwoHosts();
  TwoHosts(const TwoHosts&) = delete;
  TwoHosts& operator=(const TwoHosts&) = delete;

  [[nodiscard]] bool available() const { return ready; }
  [[nodiscard]] const std::string& reason() const { return why; }
  // Runs body on a thread in the client's namespace, as Partition::inside.
  bool onClient(const std::function<void()>& body) const;
  // A socket listening on the server's address of that family (AF_INET,
  // AF_INET6) on a port the system picks, or kInvalidSocket.
  [[nodiscard]] sock::SocketHandle listenOnServer(int family) const;
  // Adds rule (nft rule text) to the input of the server; whether it is in.
  bool serverRule(const std::string& rule) const;

 private:
  std::string client;
  std::string server;
  std::string why;
  int clientFd = -1;
  int serverFd = -1;
  bool ready = false;
};

}  // namespace wirekit::loopback
