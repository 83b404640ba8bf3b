// Starts a Windows program as Explorer does on a double click (no standard handles), waits for
// the message box it shows, prints the box's text, closes it and prints the program's exit
// status:  message_box_probe PROGRAM
// Prints "box: <text>" and "exit: <status>" on stdout (UTF-8) and exits 0; exits 1 with a line
// on stderr if the program cannot be started, ends without a box, or takes more than a minute.
#include <windows.h>
// shellapi.h needs windows.h before it.
#include <shellapi.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr DWORD kLimitMs = 60000;
constexpr DWORD kPollMs = 100;

std::string utf8(const std::wstring& text) {
  const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
  if (length > 0) {
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), narrow.data(),
                        length, nullptr, nullptr);
  }
  return narrow;
}

// The program's path as Windows names it: under Wine a Unix path is turned into its DOS
// name by Wine's own export, which takes it in UTF-8; anything else is taken as it is.
std::wstring windowsPath(const std::wstring& path) {
  using DosName = WCHAR* (*)(const char*);
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  FARPROC found = kernel != nullptr ? GetProcAddress(kernel, "wine_get_dos_file_name") : nullptr;
  if (!path.empty() && path[0] == L'/' && found != nullptr) {
    DosName dosName = nullptr;
    static_assert(sizeof dosName == sizeof found);
    std::memcpy(&dosName, &found, sizeof dosName);
    if (WCHAR* name = dosName(utf8(path).c_str())) {
      std::wstring result(name);
      HeapFree(GetProcessHeap(), 0, name);
      return result;
    }
  }
  return path;
}

struct Search {
  DWORD processId;
  HWND box;
};

// A top-level dialog window (class "#32770", as MessageBox makes) of the process searched for.
BOOL CALLBACK findBox(HWND window, LPARAM context) {
  auto* search = reinterpret_cast<Search*>(context);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  WCHAR name[16] = {};
  if (owner == search->processId && IsWindowVisible(window) &&
      GetClassNameW(window, name, 16) > 0 && std::wstring(name) == L"#32770") {
    search->box = window;
    return FALSE;
  }
  return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: message_box_probe PROGRAM\n");
    return 2;
  }
  // The argument as it was given: the narrow argv holds it in the ANSI code page, which
  // cannot carry every letter of a folder's name.
  int count = 0;
  LPWSTR* wideArgv = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wideArgv == nullptr || count != 2) {
    std::fprintf(stderr, "message_box_probe: the command line could not be read\n");
    return 2;
  }
  std::wstring command = L"\"" + windowsPath(wideArgv[1]) + L"\"";
  LocalFree(wideArgv);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  // Null standard handles, inherited from nobody, as a program started from Explorer has.
  startup.dwFlags = STARTF_USESTDHANDLES;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process)) {
    std::fprintf(stderr, "message_box_probe: %s could not be started (error %lu)\n", argv[1],
                 GetLastError());
    return 1;
  }
  CloseHandle(process.hThread);
  Search search{process.dwProcessId, nullptr};
  for (DWORD waited = 0; search.box == nullptr && waited < kLimitMs; waited += kPollMs) {
    EnumWindows(findBox, reinterpret_cast<LPARAM>(&search));
    if (search.box == nullptr && WaitForSingleObject(process.hProcess, kPollMs) == WAIT_OBJECT_0) {
      break;
    }
  }
  if (search.box == nullptr) {
    DWORD status = 0;
    GetExitCodeProcess(process.hProcess, &status);
    std::fprintf(stderr, "message_box_probe: no message box (the program %s, status %lu)\n",
                 status == STILL_ACTIVE ? "still runs" : "ended", status);
    TerminateProcess(process.hProcess, 3);
    return 1;
  }
  // MessageBox puts its text in a static control of the id 0xFFFF.
  WCHAR text[1024] = {};
  GetDlgItemTextW(search.box, 0xFFFF, text, 1024);
  std::printf("box: %s\n", utf8(text).c_str());
  PostMessageW(search.box, WM_COMMAND, IDOK, 0);
  DWORD status = 0;
  if (WaitForSingleObject(process.hProcess, kLimitMs) != WAIT_OBJECT_0 ||
      !GetExitCodeProcess(process.hProcess, &status)) {
    std::fprintf(stderr, "message_box_probe: the program did not end after its box closed\n");
    TerminateProcess(process.hProcess, 3);
    return 1;
  }
  std::printf("exit: %lu\n", status);
  CloseHandle(process.hProcess);
  return 0;
}
