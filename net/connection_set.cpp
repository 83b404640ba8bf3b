// ConnectionSet over the socket layer's watch list; no platform code here.
#include "wirekit/net/connection_set.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "net/deadline.h"
#include "net/socket_layer.h"
#include "net/watch_list.h"
#include "wirekit/net/errors.h"

namespace wirekit {

namespace {

struct ListCloser {
  void operator()(sock::WatchList* list) const { sock::closeWatchList(list); }
};

}  // namespace

// Each connection has a slot; the system reports the slot's token, its index
// and the slot's generation, so that a report can never be taken for a later
// connection in the same slot.
struct ConnectionSet::State {
  struct Slot {
    TcpConnection* connection = nullptr;  // null while the slot is free
    sock::SocketHandle handle = sock::kInvalidSocket;
    std::uint64_t key = 0;
    std::uint32_t generation = 0;
    // Found closed and taken out of the system's list.
    bool dropped = false;
  };

  std::unique_ptr<sock::WatchList, ListCloser> list;
  std::vector<Slot> slots;
  std::vector<std::uint32_t> freeSlots;
  using SlotMap = std::unordered_map<const TcpConnection*, std::uint32_t>;
  SlotMap slotOf;
  std::vector<std::uint64_t> tokens;
  std::vector<std::uint64_t> ready;

  static std::uint64_t tokenOf(std::uint32_t index, const Slot& slot) {
    return (std::uint64_t{slot.generation} << 32) | index;
  }

  // True while the connection still holds the socket it was added with.
  static bool stillOpen(const Slot& slot) {
    return !slot.dropped && slot.connection->socketHandle == slot.handle;
  }

  // A fresh system list holding every slot still open: for a report that no
  // slot owns, which only a socket outliving its close can give (a copy of
  // the descriptor in a child process keeps it in the kernel's set).
  bool rebuild() {
    std::unique_ptr<sock::WatchList, ListCloser> fresh(sock::openWatchList());
    if (!fresh) return false;
    for (std::uint32_t i = 0; i < slots.size(); ++i) {
      Slot& slot = slots[i];
      if (slot.connection == nullptr || !stillOpen(slot)) {
        slot.dropped = slot.connection != nullptr;
        continue;
      }
      if (sock::watchSocket(*fresh, slot.handle, tokenOf(i, slot)) == sock::kSocketError) {
        return false;
      }
    }
    list = std::move(fresh);
    return true;
  }
};

ConnectionSet::ConnectionSet() = default;
ConnectionSet::~ConnectionSet() = default;

ConnectionSet::ConnectionSet(ConnectionSet&& other) noexcept
    : state(std::move(other.state)), error(std::exchange(other.error, 0)) {}

ConnectionSet& ConnectionSet::operator=(ConnectionSet&& other) noexcept {
  if (this != &other) {
    state = std::move(other.state);
    error = std::exchange(other.error, 0);
  }
  return *this;
}

bool ConnectionSet::add(TcpConnection& connection, std::uint64_t key) {
  if (!connection.isOpen() || (state && state->slotOf.contains(&connection))) {
    error = sock::kInvalidArgument;
    return false;
  }
  if (!state) state = std::make_unique<State>();
  if (!state->list) {
    state->list.reset(sock::openWatchList());
    if (!state->list) {
      error = sock::lastError();
      return false;
    }
  }
  const bool reuse = !state->freeSlots.empty();
  const std::uint32_t index =
      reuse ? state->freeSlots.back() : static_cast<std::uint32_t>(state->slots.size());
  const std::uint32_t generation = reuse ? state->slots[index].generation + 1 : 0;
  const State::Slot slot{&connection, connection.socketHandle, key, generation, false};
  if (sock::watchSocket(*state->list, slot.handle, State::tokenOf(index, slot)) ==
      sock::kSocketError) {
    error = sock::lastError();
    return false;
  }
  if (reuse) {
    state->freeSlots.pop_back();
    state->slots[index] = slot;
  } else {
    state->slots.push_back(slot);
  }
  state->slotOf.emplace(&connection, index);
  error = 0;
  return true;
}

bool ConnectionSet::remove(TcpConnection& connection) {
  const auto found = state ? state->slotOf.find(&connection) : State::SlotMap::iterator{};
  if (!state || found == state->slotOf.end()) {
    error = sock::kInvalidArgument;
    return false;
  }
  const std::uint32_t index = found->second;
  state->slotOf.erase(found);
  State::Slot& slot = state->slots[index];
  if (!slot.dropped) {
    // What the system refuses here it can only report later, under a token
    // that no slot owns any more: that report rebuilds the list.
    sock::unwatchSocket(*state->list, slot.handle, State::tokenOf(index, slot),
                        !State::stillOpen(slot));
  }
  slot.connection = nullptr;
  slot.handle = sock::kInvalidSocket;
  state->freeSlots.push_back(index);
  error = 0;
  return true;
}

std::span<const std::uint64_t> ConnectionSet::wait(int timeoutMs, std::size_t maxReady) {
  if (maxReady == 0) {
    error = sock::kInvalidArgument;
    return {};
  }
  error = 0;
  if (!state || state->slotOf.empty() || !state->list) {
    // Nothing to watch: the time is waited out, and a wait without end ends at once.
    if (timeoutMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
    if (state) state->ready.clear();
    return {};
  }
  State& s = *state;
  s.ready.clear();
  const std::size_t capacity = std::min(maxReady, s.slotOf.size());
  if (s.tokens.size() < capacity) s.tokens.resize(capacity);
  const detail::Deadline deadline(timeoutMs);
  int waitMs = timeoutMs;
  for (;;) {
    const int count = sock::waitWatched(*s.list, s.tokens.data(), capacity, waitMs);
    if (count == sock::kSocketError) {
      error = sock::lastError();
      return {};
    }
    bool unowned = false;
    for (int i = 0; i < count; ++i) {
      const std::uint64_t token = s.tokens[static_cast<std::size_t>(i)];
      const auto index = static_cast<std::uint32_t>(token);
      State::Slot* slot = index < s.slots.size() ? &s.slots[index] : nullptr;
      if (slot == nullptr || slot->connection == nullptr || State::tokenOf(index, *slot) != token ||
          slot->dropped) {
        unowned = true;
      } else if (State::stillOpen(*slot)) {
        s.ready.push_back(slot->key);
      } else {
        // Closed since it was added: never reported again.
        slot->dropped = true;
        sock::unwatchSocket(*s.list, slot->handle, token, true);
      }
    }
    if (unowned && !s.rebuild()) {
      error = sock::lastError();
      return {};
    }
    if (!s.ready.empty() || count == 0) return s.ready;
    // Only closed ones came: wait on for what is left of the time.
    if (deadline.passed()) return s.ready;
    waitMs = deadline.left();
  }
}

std::size_t ConnectionSet::size() const noexcept {
  return state ? state->slotOf.size() : 0;
}

std::error_code ConnectionSet::errorCode() const noexcept {
  return error == 0 ? std::error_code{} : std::error_code(error, socketCategory());
}

}  // namespace wirekit
