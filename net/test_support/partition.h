// Test support: a network partition between both ends of a loopback
// connection. A network namespace of the test's own (named wk22-<pid>-<n>)
// with only its loopback up holds both ends; a firewall table there
// (wk22-partition) then drops every TCP packet, so each end stops hearing
// the other while the rest of the machine is untouched. Linux and root only.
#pragma once

#include <functional>
#include <string>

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

}  // namespace wirekit::loopback
