// Name lookups over Winsock: GetAddrInfoExW asynchronous, waited for within
// the caller's time and cancelled where the system can.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <atomic>
#include <string>
#include <vector>

#include "net/deadline.h"
#include "net/name_lookup.h"

namespace wirekit::lookup {
namespace {

// Lookups that lost their caller and whose completion routine has not run.
std::atomic<std::size_t> abandoned{0};

// Where a lookup stands: the caller waits, the routine ran, or the caller
// gave up first.
enum : int { kWaiting, kDone, kAbandoned };

// One asynchronous lookup (GetAddrInfoExW). The completion routine and the
// waiter each hold a reference, and the last to let go frees it, so a
// lookup the waiter gave up on is never freed under the system.
struct Lookup {
  OVERLAPPED overlapped{};  // first, so that the routine finds the lookup from it
  PADDRINFOEXW result = nullptr;
  HANDLE done = nullptr;
  DWORD status = 0;
  std::atomic<int> references{2};
  std::atomic<int> state{kWaiting};
};

void release(Lookup* lookup, int count = 1) {
  if (lookup->references.fetch_sub(count) != count) return;
  if (lookup->result != nullptr) ::FreeAddrInfoExW(lookup->result);
  ::CloseHandle(lookup->done);
  delete lookup;  // NOLINT(cppcoreguidelines-owning-memory): shared with the system's thread
}

void CALLBACK lookupDone(DWORD error, DWORD /*bytes*/, LPWSAOVERLAPPED overlapped) {
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): overlapped is its first member
  auto* lookup = reinterpret_cast<Lookup*>(overlapped);
  lookup->status = error;
  if (lookup->state.exchange(kDone) == kAbandoned) abandoned.fetch_sub(1);
  ::SetEvent(lookup->done);
  release(lookup);
}

// GetAddrInfoExCancel where the system has it (Windows 8 and later; mingw-w64
// does not declare it): a lookup that is cancelled ends at once.
void cancelLookup(LPHANDLE cancel) {
  using Cancel = INT(WSAAPI*)(LPHANDLE);
  const HMODULE library = ::GetModuleHandleW(L"ws2_32.dll");
  if (library == nullptr) return;
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): how GetProcAddress is used
  const auto call = reinterpret_cast<Cancel>(
      reinterpret_cast<void*>(::GetProcAddress(library, "GetAddrInfoExCancel")));
  if (call != nullptr) call(cancel);
}

int resolverError(int code) {
  switch (code) {
    case WSAHOST_NOT_FOUND:
    case WSANO_DATA:
    case WSANO_RECOVERY: return sock::kHostNotFound;
    case WSATRY_AGAIN: return sock::kTimedOut;
    default: return code;
  }
}

}  // namespace

int resolveName(const std::string& name, std::uint16_t port, int timeoutMs,
                std::vector<sock::Endpoint>& out) {
  out.clear();
  if (abandoned.load() >= kMaxAbandonedLookups) return sock::kTimedOut;
  // The name holds only letters, digits and "-_.", so widening is a copy.
  const std::wstring wideName(name.begin(), name.end());
  const std::string service = std::to_string(port);
  const std::wstring wideService(service.begin(), service.end());
  ADDRINFOEXW hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  hints.ai_flags = AI_NUMERICSERV;

  auto* lookup = new Lookup;  // NOLINT(cppcoreguidelines-owning-memory): see Lookup
  lookup->done = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (lookup->done == nullptr) {
    const int error = static_cast<int>(::GetLastError());
    delete lookup;  // NOLINT(cppcoreguidelines-owning-memory)
    return error;
  }
  HANDLE cancel = nullptr;
  const int started =
      ::GetAddrInfoExW(wideName.c_str(), wideService.c_str(), NS_ALL, nullptr, &hints,
                       &lookup->result, nullptr, &lookup->overlapped,
                       // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast)
                       reinterpret_cast<LPLOOKUPSERVICE_COMPLETION_ROUTINE>(lookupDone), &cancel);
  if (started != WSA_IO_PENDING) {
    // Done at once: the routine will not run.
    lookup->status = static_cast<DWORD>(started);
    release(lookup);
  } else {
    // Alertable, in case the system delivers the routine to this thread.
    const detail::Deadline deadline(timeoutMs);
    DWORD waited = WAIT_IO_COMPLETION;
    while (waited == WAIT_IO_COMPLETION) {
      const int left = deadline.left();
      waited = ::WaitForSingleObjectEx(lookup->done, left < 0 ? INFINITE : static_cast<DWORD>(left),
                                       TRUE);
    }
    if (waited != WAIT_OBJECT_0) {
      // Counted before it is marked, so that the routine never takes back
      // what was not yet added; a routine that ran in between leaves the
      // answer to be read after all.
      abandoned.fetch_add(1);
      int waiting = kWaiting;
      if (lookup->state.compare_exchange_strong(waiting, kAbandoned)) {
        cancelLookup(&cancel);
        release(lookup);
        return sock::kTimedOut;
      }
      abandoned.fetch_sub(1);
    }
  }

  int result = 0;
  if (lookup->status != 0) {
    result = resolverError(static_cast<int>(lookup->status));
  } else {
    // mingw-w64 declares ai_next as a pointer to a struct of another spelling
    // (addrinfoexW) that is never defined; it is the same list.
    for (const ADDRINFOEXW* a = lookup->result; a != nullptr && out.size() < kMaxAnswers;
         // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast)
         a = reinterpret_cast<const ADDRINFOEXW*>(a->ai_next)) {
      addAnswer(a->ai_family, a->ai_addr, a->ai_addrlen, out);
    }
    if (out.empty()) result = sock::kHostNotFound;
  }
  release(lookup);
  return result;
}

std::size_t abandonedLookups() {
  return abandoned.load();
}

}  // namespace wirekit::lookup
