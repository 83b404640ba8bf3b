// Starts a Windows program as a launcher would, waits for the message box it shows, prints the
// box's text and whether it came to the foreground, closes it and prints the program's exit
// status:  message_box_probe [--nul] PROGRAM
// By default the program starts as Explorer starts it on a double click: no standard handles,
// in its own folder. With --nul its standard handles are the NUL device, as a launcher that
// throws the output away gives them, and it starts in the probe's working directory. Prints
// "box: <text>", "foreground: yes|no" (whether the box became the foreground window within
// two seconds of showing) and "exit: <status>" on stdout (UTF-8) and exits 0; exits 1 with a
// line on stderr if the program cannot be started, ends without a box, or takes more than a
// minute.
#include <windows.h>
// shellapi.h needs windows.h before it.
#include <shellapi.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr DWORD kLimitMs = 60000;
constexpr DWORD kPollMs = 100;
constexpr DWORD kForegroundMs = 2000;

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
  const bool nul = argc == 3 && std::strcmp(argv[1], "--nul") == 0;
  if (argc != 2 && !nul) {
    std::fprintf(stderr, "usage: message_box_probe [--nul] PROGRAM\n");
    return 2;
  }
  // The argument as it was given: the narrow argv holds it in the ANSI code page, which
  // cannot carry every letter of a folder's name.
  int count = 0;
  LPWSTR* wideArgv = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wideArgv == nullptr || count != argc) {
    std::fprintf(stderr, "message_box_probe: the command line could not be read\n");
    return 2;
  }
  const std::wstring program = windowsPath(wideArgv[count - 1]);
  LocalFree(wideArgv);
  std::wstring command = L"\"" + program + L"\"";
  // Its own folder, as Explorer starts a program in.
  const std::wstring folder = nul ? L"" : program.substr(0, program.find_last_of(L"\\/") + 1);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  // Null standard handles, inherited from nobody, as a program started from Explorer has; or
  // the NUL device, opened to be inherited.
  startup.dwFlags = STARTF_USESTDHANDLES;
  HANDLE device = INVALID_HANDLE_VALUE;
  if (nul) {
    SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
    device = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         &inherited, OPEN_EXISTING, 0, nullptr);
    if (device == INVALID_HANDLE_VALUE) {
      std::fprintf(stderr, "message_box_probe: NUL could not be opened (error %lu)\n",
                   GetLastError());
      return 1;
    }
    startup.hStdInput = device;
    startup.hStdOutput = device;
    startup.hStdError = device;
  }
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, nul ? TRUE : FALSE, 0, nullptr,
                      folder.empty() ? nullptr : folder.c_str(), &startup, &process)) {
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
  bool foreground = false;
  for (DWORD waited = 0; !foreground && waited <= kForegroundMs; waited += kPollMs) {
    foreground = GetForegroundWindow() == search.box;
    if (!foreground) Sleep(kPollMs);
  }
  std::printf("foreground: %s\n", foreground ? "yes" : "no");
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
  if (device != INVALID_HANDLE_VALUE) CloseHandle(device);
  return 0;
}
