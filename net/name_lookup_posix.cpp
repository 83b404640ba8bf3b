// Lookups by name over POSIX: the blocking getaddrinfo, each on a thread of
// the toolkit's own, the answer handed over through state shared with the
// caller.
//
// Not glibc's getaddrinfo_a: it serves the whole process from one pool of 20
// threads, so that lookups left waiting on a name server that never answers
// stall every other lookup for the resolver's full retry time; a child of
// fork within about a second of the parent's last lookup never gets an
// answer; a request cancelled while queued leaks about 134 bytes; and its
// notification thread is started where ThreadSanitizer cannot see it, which
// crashes such a build (all measured, glibc 2.36).
#include <netdb.h>
#include <pthread.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "net/name_lookup.h"

namespace wirekit::lookup {
namespace {

// One idle thread waits this long for the next lookup, so that a program
// that looks names up one after another does not start a thread for each
// (starting one costs about as much as a lookup in the hosts file).
constexpr std::size_t kWarmThreads = 1;
constexpr std::chrono::seconds kWarmFor{10};
// Handing a lookup over and its answer back costs two wake-ups of a sleeping
// thread, which is more than a lookup in the hosts file takes. So each side
// first looks for a while without sleeping: the idle thread for the next
// lookup, the caller for its answer.
constexpr std::chrono::microseconds kSpinFor{100};

// Looks until ready() holds, kSpinFor has passed or the time is at limit.
template <typename Ready>
bool spinUntil(Ready ready, std::chrono::steady_clock::time_point limit =
                                std::chrono::steady_clock::time_point::max()) {
  const auto end = std::min(std::chrono::steady_clock::now() + kSpinFor, limit);
  while (!ready()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::yield();
  }
  return true;
}

struct Lookup {
  std::string name;
  std::string service;
  // The rest under the pool's mutex.
  std::condition_variable doneChanged;
  // Set with done, looked at without the mutex.
  std::atomic<bool> ready{false};
  bool done = false;
  bool abandoned = false;
  int result = 0;
  std::vector<sock::Endpoint> answers;
};

struct Pool {
  std::mutex mutex;
  std::condition_variable workArrived;
  // Lookups handed to idle threads and not taken yet.
  std::deque<std::shared_ptr<Lookup>> queue;
  // queue.size(), looked at without the mutex.
  std::atomic<std::size_t> queued{0};
  std::size_t idle = 0;
  std::size_t abandoned = 0;
};

// The pool in use. A child of fork has none of the parent's threads, so it
// starts from a new pool; the old one, whose mutex a thread that is not in
// the child may hold, is left untouched (and unfreed) there.
Pool* current = nullptr;
std::once_flag made;

void forgetThreadsInChild() {
  current = new Pool;  // NOLINT(cppcoreguidelines-owning-memory): lives as long as the process
}

Pool& pool() {
  std::call_once(made, [] {
    current = new Pool;  // NOLINT(cppcoreguidelines-owning-memory): threads may outlive main
    ::pthread_atfork(nullptr, nullptr, forgetThreadsInChild);
  });
  return *current;
}

int resolverError(int code, int systemError) {
  switch (code) {
    case EAI_NONAME:
#ifdef EAI_NODATA
    case EAI_NODATA:
#endif
#ifdef EAI_ADDRFAMILY
    case EAI_ADDRFAMILY:
#endif
    case EAI_FAIL: return sock::kHostNotFound;
    case EAI_AGAIN: return sock::kTimedOut;
    case EAI_MEMORY: return ENOMEM;
    case EAI_SYSTEM: return systemError != 0 ? systemError : EIO;
    default: return EINVAL;
  }
}

// The blocking lookup itself.
int lookUp(const Lookup& lookup, std::vector<sock::Endpoint>& out) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* list = nullptr;
  const int code = ::getaddrinfo(lookup.name.c_str(), lookup.service.c_str(), &hints, &list);
  if (code != 0) return resolverError(code, errno);
  for (const addrinfo* a = list; a != nullptr && out.size() < kMaxAnswers; a = a->ai_next) {
    addAnswer(a->ai_family, a->ai_addr, a->ai_addrlen, out);
  }
  ::freeaddrinfo(list);
  return out.empty() ? sock::kHostNotFound : 0;
}

// A lookup thread: does its lookup, hands the answer over, then waits a
// while for another if no other thread is idle.
void serve(Pool* pool, std::shared_ptr<Lookup> lookup) {
  for (;;) {
    std::vector<sock::Endpoint> answers;
    const int result = lookUp(*lookup, answers);
    std::unique_lock lock(pool->mutex);
    lookup->result = result;
    lookup->answers = std::move(answers);
    lookup->done = true;
    lookup->ready.store(true);
    if (lookup->abandoned) --pool->abandoned;
    lookup->doneChanged.notify_all();
    // The last owner frees it: the caller's copy, or this one if the caller left.
    lookup.reset();
    if (pool->idle >= kWarmThreads) return;
    ++pool->idle;
    lock.unlock();
    spinUntil([&] { return pool->queued.load() != 0; });
    lock.lock();
    const bool handed =
        pool->workArrived.wait_for(lock, kWarmFor, [&] { return !pool->queue.empty(); });
    --pool->idle;
    if (!handed) return;
    lookup = std::move(pool->queue.front());
    pool->queue.pop_front();
    pool->queued.store(pool->queue.size());
  }
}

// A thread for the lookup, with every signal blocked, so that the program's
// handlers never run on a thread it does not know: 0, or the system's code.
int startThread(Pool& pool, const std::shared_ptr<Lookup>& lookup) {
  sigset_t all;
  sigset_t before;
  ::sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &before);
  int error = 0;
  try {
    std::thread(serve, &pool, lookup).detach();
  } catch (const std::system_error& failure) {
    error = failure.code().value();
  }
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return error;
}

}  // namespace

int resolveName(const std::string& name, std::uint16_t port, int timeoutMs,
                std::vector<sock::Endpoint>& out) {
  out.clear();
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  Pool& shared = pool();
  auto lookup = std::make_shared<Lookup>();
  lookup->name = name;
  lookup->service = std::to_string(port);

  std::unique_lock lock(shared.mutex);
  if (shared.abandoned >= kMaxAbandonedLookups) return sock::kTimedOut;
  if (shared.queue.size() < shared.idle) {
    shared.queue.push_back(lookup);
    shared.queued.store(shared.queue.size());
    shared.workArrived.notify_one();
  } else {
    lock.unlock();
    if (const int error = startThread(shared, lookup); error != 0) return error;
    lock.lock();
  }
  if (!lookup->done) {
    lock.unlock();
    if (timeoutMs < 0) {
      spinUntil([&] { return lookup->ready.load(); });
    } else {
      spinUntil([&] { return lookup->ready.load(); }, end);
    }
    lock.lock();
  }
  const auto isDone = [&] { return lookup->done; };
  if (timeoutMs < 0) {
    lookup->doneChanged.wait(lock, isDone);
  } else if (!lookup->doneChanged.wait_until(lock, end, isDone)) {
    // Not taken yet: nobody will do it. Else its thread frees it as it ends.
    const auto queued = std::find(shared.queue.begin(), shared.queue.end(), lookup);
    if (queued != shared.queue.end()) {
      shared.queue.erase(queued);
      shared.queued.store(shared.queue.size());
    } else {
      lookup->abandoned = true;
      ++shared.abandoned;
    }
    return sock::kTimedOut;
  }
  out = std::move(lookup->answers);
  return lookup->result;
}

std::size_t abandonedLookups() {
  Pool& shared = pool();
  const std::lock_guard lock(shared.mutex);
  return shared.abandoned;
}

}  // namespace wirekit::lookup
