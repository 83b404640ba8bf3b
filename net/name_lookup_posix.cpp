// Name lookups over POSIX: glibc's asynchronous getaddrinfo_a, waited for
// within the caller's time.
#include <netdb.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <string>
#include <vector>

#include "net/name_lookup.h"

namespace wirekit::lookup {
namespace {

// One asynchronous lookup (getaddrinfo_a). Its notification, on a thread of
// its own, marks it done; whoever comes second, that thread or the waiter,
// frees it, so a lookup the waiter gave up on is never freed under glibc.
struct Lookup {
  std::mutex mutex;
  std::condition_variable doneChanged;
  bool done = false;
  bool abandoned = false;
  std::string name;
  std::string service;
  addrinfo hints{};
  gaicb request{};
  sigevent notify{};
};

void freeLookup(Lookup* lookup) {
  if (lookup->request.ar_result != nullptr) ::freeaddrinfo(lookup->request.ar_result);
  delete lookup;  // NOLINT(cppcoreguidelines-owning-memory): shared with glibc's thread
}

void lookupDone(sigval value) {
  auto* lookup = static_cast<Lookup*>(value.sival_ptr);
  std::unique_lock lock(lookup->mutex);
  lookup->done = true;
  if (lookup->abandoned) {
    lock.unlock();
    freeLookup(lookup);
    return;
  }
  lookup->doneChanged.notify_all();
}

int resolverError(int code) {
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
    default: return errno != 0 ? errno : EINVAL;
  }
}

}  // namespace

int resolveName(const std::string& name, std::uint16_t port, int timeoutMs,
                std::vector<sock::Endpoint>& out) {
  out.clear();
  auto* lookup = new Lookup;  // NOLINT(cppcoreguidelines-owning-memory): see Lookup
  lookup->name = name;
  lookup->service = std::to_string(port);
  lookup->hints.ai_family = AF_UNSPEC;
  lookup->hints.ai_socktype = SOCK_STREAM;
  lookup->hints.ai_protocol = IPPROTO_TCP;
  lookup->hints.ai_flags = AI_NUMERICSERV;
  lookup->request.ar_name = lookup->name.c_str();
  lookup->request.ar_service = lookup->service.c_str();
  lookup->request.ar_request = &lookup->hints;
  lookup->notify.sigev_notify = SIGEV_THREAD;
  lookup->notify.sigev_value.sival_ptr = lookup;
  lookup->notify.sigev_notify_function = lookupDone;
  gaicb* list[1] = {&lookup->request};
  const int started = ::getaddrinfo_a(GAI_NOWAIT, list, 1, &lookup->notify);
  if (started != 0) {
    // Nothing was queued, so no notification will come.
    const int error = resolverError(started);
    freeLookup(lookup);
    return error;
  }

  std::unique_lock lock(lookup->mutex);
  const auto isDone = [&] { return lookup->done; };
  if (timeoutMs < 0) {
    lookup->doneChanged.wait(lock, isDone);
  } else if (!lookup->doneChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs), isDone)) {
    // A lookup that has not begun is taken off the queue and notifies no
    // one; one under way cannot be stopped and frees itself when it ends.
    if (::gai_cancel(&lookup->request) == EAI_CANCELED) {
      lock.unlock();
      freeLookup(lookup);
    } else {
      lookup->abandoned = true;
    }
    return sock::kTimedOut;
  }
  lock.unlock();

  const int code = ::gai_error(&lookup->request);
  int result = 0;
  if (code != 0) {
    result = resolverError(code);
  } else {
    for (const addrinfo* a = lookup->request.ar_result; a != nullptr && out.size() < kMaxAnswers;
         a = a->ai_next) {
      addAnswer(a->ai_family, a->ai_addr, a->ai_addrlen, out);
    }
    if (out.empty()) result = sock::kHostNotFound;
  }
  freeLookup(lookup);
  return result;
}

}  // namespace wirekit::lookup
