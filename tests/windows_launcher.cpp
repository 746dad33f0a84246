// A Windows program that starts vorrandel.exe the way other programs do,
// for the end-to-end tests under Wine. It waits for the program and ends
// with its exit status; what it has to tell of its own goes to standard
// error. One of:
//
//   console-mode MODE PROGRAM  sets the console's input mode to MODE (hex)
//                              first, as a launcher may leave it, and
//                              afterwards writes "console mode MODE, then
//                              AFTER" with the mode it finds;
//   output-mode MODE INPUT PROGRAM
//                              sets the output mode of the console's screen
//                              buffer to MODE (hex) first, gives the program
//                              the console as its standard input, or, unless
//                              INPUT is "-", a pipe that holds the line
//                              INPUT and ends once SEEN holds a mode or 3
//                              seconds have passed; looks at the mode every
//                              millisecond while the program runs, and
//                              afterwards writes "output mode MODE, while it
//                              ran SEEN, then AFTER": SEEN the modes other
//                              than MODE that it saw, in the order first
//                              seen ("none" if none), AFTER the mode it
//                              finds at the end;
//   write-only-output PROGRAM  gives the program a console handle that may
//                              only be written as its standard output;
//   null-output PROGRAM        gives the program the null device (NUL) as its
//                              standard output;
//   screen-input PROGRAM       gives the program the console's screen buffer
//                              (CONOUT$, opened for reading and writing) as
//                              its standard input;
//   no-input PROGRAM           starts the program without a standard input;
//   no-output PROGRAM          starts the program without a standard output;
//   unread-output PROGRAM      gives the program a pipe whose reading end is
//                              closed as its standard output, so that every
//                              write fails;
//   keys-typing-nothing PROGRAM
//                              leaves the program the console to itself, as
//                              one of its own, and writes into its input,
//                              every 200 ms until it ends, a key event that
//                              types nothing: in turn the release of ENTER
//                              and a press of Shift alone;
//   pipe NAME PROGRAM          gives the program the reading end of a new
//                              named pipe called NAME, with room for 4096
//                              bytes, as its standard input, and writes there
//                              what reaches its own standard input; once that
//                              ends, the pipe is closed, as a terminal window
//                              is;
//   pipe-typed-ahead NAME PROGRAM
//                              as pipe, with room for 65536 bytes, but what
//                              reaches its standard input after the first
//                              line, read until it ends a line, is written to
//                              the pipe only once the program has read that
//                              line, and all at once; the
//                              program's standard output is a pipe of the
//                              launcher's with room for 4096 bytes, passed on
//                              only from then on, so that a program that
//                              writes more than that before it reads again
//                              finds the rest waiting in the pipe.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <string_view>
#include <vector>

namespace {

void fail(const char* what) {
  (void)std::fprintf(stderr, "windows_launcher: %s failed: %lu\n", what,
                     GetLastError());
  std::exit(125);
}

// Starts `program` with the given standard input and output, the rest
// inherited, and returns its process.
HANDLE start(const wchar_t* program, HANDLE input, HANDLE output) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input;
  startup.hStdOutput = output;
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  std::wstring commandLine = std::wstring(L"\"") + program + L"\"";
  PROCESS_INFORMATION process{};
  if (CreateProcessW(program, commandLine.data(), nullptr, nullptr, TRUE, 0,
                     nullptr, nullptr, &startup, &process) == 0) {
    fail("CreateProcessW");
  }
  CloseHandle(process.hThread);
  return process.hProcess;
}

// Ctrl+C reaches every process of the console, the launcher too: it stays
// to wait for the program and tell what it found. A handler of its own is
// not passed on to the program, as ignoring the event would be.
BOOL WINAPI outlastInterrupt(DWORD /*event*/) { return TRUE; }

int exitStatusOf(HANDLE process) {
  WaitForSingleObject(process, INFINITE);
  DWORD status = 0;
  if (GetExitCodeProcess(process, &status) == 0) fail("GetExitCodeProcess");
  CloseHandle(process);
  return static_cast<int>(status);
}

HANDLE inheritable(HANDLE handle) {
  if (SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT) ==
      0) {
    fail("SetHandleInformation");
  }
  return handle;
}

// A device by its name (CONIN$, CONOUT$, NUL), for a child to inherit.
HANDLE openDevice(const wchar_t* name, DWORD access) {
  const HANDLE device =
      CreateFileW(name, access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                  OPEN_EXISTING, 0, nullptr);
  if (device == INVALID_HANDLE_VALUE) fail("CreateFileW of a device");
  return inheritable(device);
}

int withConsoleMode(const wchar_t* modeText, const wchar_t* program) {
  const DWORD mode = std::wcstoul(modeText, nullptr, 16);
  const HANDLE input = openDevice(L"CONIN$", GENERIC_READ | GENERIC_WRITE);
  if (SetConsoleMode(input, mode) == 0) fail("SetConsoleMode");
  const int status =
      exitStatusOf(start(program, input, GetStdHandle(STD_OUTPUT_HANDLE)));
  DWORD after = 0;
  if (GetConsoleMode(input, &after) == 0) fail("GetConsoleMode");
  (void)std::fprintf(stderr, "console mode 0x%lx, then 0x%lx\n", mode, after);
  return status;
}

void writeAll(HANDLE file, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD written = 0;
    if (WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()),
                  &written, nullptr) == 0) {
      fail("WriteFile");
    }
    bytes.remove_prefix(written);
  }
}

int withOutputMode(const wchar_t* modeText, const wchar_t* inputText,
                   const wchar_t* program) {
  const DWORD mode = std::wcstoul(modeText, nullptr, 16);
  const HANDLE output = openDevice(L"CONOUT$", GENERIC_READ | GENERIC_WRITE);
  if (SetConsoleMode(output, mode) == 0) fail("SetConsoleMode");
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  HANDLE writer = nullptr;
  if (std::wstring_view(inputText) != L"-") {
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    if (CreatePipe(&input, &writer, &inherited, 4096) == 0) fail("CreatePipe");
    if (SetHandleInformation(writer, HANDLE_FLAG_INHERIT, 0) == 0) {
      fail("SetHandleInformation");
    }
    std::string line;
    for (const wchar_t* c = inputText; *c != L'\0'; ++c) {
      line += static_cast<char>(*c);
    }
    writeAll(writer, line + "\n");
  }
  const HANDLE process = start(program, input, output);
  std::string seen;
  std::vector<DWORD> modes;
  // The pipe ends once the program has been seen in a mode of its own, or
  // after 3 seconds: until then it waits for more at its confirmation.
  const ULONGLONG pipeEnd = GetTickCount64() + 3000;
  do {
    DWORD now = 0;
    if (GetConsoleMode(output, &now) == 0) fail("GetConsoleMode");
    if (now != mode &&
        std::find(modes.begin(), modes.end(), now) == modes.end()) {
      modes.push_back(now);
      char text[16];
      (void)std::snprintf(text, sizeof text, "%s0x%lx", seen.empty() ? "" : " ",
                          now);
      seen += text;
    }
    if (writer != nullptr && (!modes.empty() || GetTickCount64() > pipeEnd)) {
      CloseHandle(writer);
      writer = nullptr;
    }
  } while (WaitForSingleObject(process, 1) == WAIT_TIMEOUT);
  const int status = exitStatusOf(process);
  DWORD after = 0;
  if (GetConsoleMode(output, &after) == 0) fail("GetConsoleMode");
  (void)std::fprintf(stderr, "output mode 0x%lx, while it ran %s, then 0x%lx\n",
                     mode, seen.empty() ? "none" : seen.c_str(), after);
  return status;
}

int withWriteOnlyOutput(const wchar_t* program) {
  const HANDLE output = openDevice(L"CONOUT$", GENERIC_WRITE);
  return exitStatusOf(start(program, GetStdHandle(STD_INPUT_HANDLE), output));
}

int withNullOutput(const wchar_t* program) {
  const HANDLE output = openDevice(L"NUL", GENERIC_WRITE);
  return exitStatusOf(start(program, GetStdHandle(STD_INPUT_HANDLE), output));
}

int withScreenInput(const wchar_t* program) {
  const HANDLE input = openDevice(L"CONOUT$", GENERIC_READ | GENERIC_WRITE);
  return exitStatusOf(start(program, input, GetStdHandle(STD_OUTPUT_HANDLE)));
}

int withoutInput(const wchar_t* program) {
  return exitStatusOf(start(program, nullptr, GetStdHandle(STD_OUTPUT_HANDLE)));
}

int withoutOutput(const wchar_t* program) {
  return exitStatusOf(start(program, GetStdHandle(STD_INPUT_HANDLE), nullptr));
}

int withUnreadOutput(const wchar_t* program) {
  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  HANDLE reader = nullptr;
  HANDLE writer = nullptr;
  if (CreatePipe(&reader, &writer, &inherited, 4096) == 0) fail("CreatePipe");
  CloseHandle(reader);
  const HANDLE process = start(program, GetStdHandle(STD_INPUT_HANDLE), writer);
  CloseHandle(writer);
  return exitStatusOf(process);
}

int amidKeysTypingNothing(const wchar_t* program) {
  const HANDLE input = openDevice(L"CONIN$", GENERIC_READ | GENERIC_WRITE);
  const HANDLE process = start(program, GetStdHandle(STD_INPUT_HANDLE),
                               GetStdHandle(STD_OUTPUT_HANDLE));
  // The console then counts the program alone among its processes; the
  // handle opened before still reaches its input.
  if (FreeConsole() == 0) fail("FreeConsole");
  for (bool release = true; WaitForSingleObject(process, 200) == WAIT_TIMEOUT;
       release = !release) {
    INPUT_RECORD event{};
    event.EventType = KEY_EVENT;
    event.Event.KeyEvent.bKeyDown = release ? FALSE : TRUE;
    event.Event.KeyEvent.wRepeatCount = 1;
    event.Event.KeyEvent.wVirtualKeyCode = release ? VK_RETURN : VK_SHIFT;
    event.Event.KeyEvent.uChar.UnicodeChar = release ? L'\r' : L'\0';
    event.Event.KeyEvent.dwControlKeyState = release ? 0 : SHIFT_PRESSED;
    DWORD written = 0;
    if (WriteConsoleInputW(input, &event, 1, &written) == 0 || written != 1) {
      fail("WriteConsoleInputW");
    }
  }
  return exitStatusOf(process);
}

// A new named pipe called `name`: its writing end, and its reading end,
// which a child may inherit.
struct NamedPipe {
  HANDLE writer;
  HANDLE reader;
};

NamedPipe namedPipe(const wchar_t* name, DWORD room) {
  const std::wstring path = std::wstring(L"\\\\.\\pipe\\") + name;
  const HANDLE writer =
      CreateNamedPipeW(path.c_str(), PIPE_ACCESS_OUTBOUND,
                       PIPE_TYPE_BYTE | PIPE_WAIT, 1, room, room, 0, nullptr);
  if (writer == INVALID_HANDLE_VALUE) fail("CreateNamedPipeW");
  const HANDLE reader = inheritable(CreateFileW(
      path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  if (reader == INVALID_HANDLE_VALUE) fail("CreateFileW of the pipe");
  return {writer, reader};
}

// Writes what reaches standard input to `pipe` until it ends, then closes
// the pipe. Returns 0.
DWORD WINAPI passInputOn(void* pipe) {
  char buffer[4096];
  DWORD count = 0;
  while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &count,
                  nullptr) != 0 &&
         count > 0) {
    DWORD written = 0;
    if (WriteFile(pipe, buffer, count, &written, nullptr) == 0) break;
  }
  CloseHandle(pipe);
  return 0;
}

int throughPipe(const wchar_t* name, const wchar_t* program) {
  const NamedPipe pipe = namedPipe(name, 4096);
  const HANDLE process =
      start(program, pipe.reader, GetStdHandle(STD_OUTPUT_HANDLE));
  CloseHandle(pipe.reader);
  passInputOn(pipe.writer);
  return exitStatusOf(process);
}

int throughPipeTypedAhead(const wchar_t* name, const wchar_t* program) {
  const NamedPipe pipe = namedPipe(name, 65536);
  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  HANDLE output = nullptr;
  HANDLE programOutput = nullptr;
  if (CreatePipe(&output, &programOutput, &inherited, 4096) == 0) {
    fail("CreatePipe");
  }
  if (SetHandleInformation(output, HANDLE_FLAG_INHERIT, 0) == 0) {
    fail("SetHandleInformation");
  }
  const HANDLE process = start(program, pipe.reader, programOutput);
  CloseHandle(programOutput);
  std::string typed;
  char buffer[4096];
  DWORD count = 0;
  while (!typed.ends_with('\n') &&
         ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &count,
                  nullptr) != 0 &&
         count > 0) {
    typed.append(buffer, count);
  }
  const std::size_t lineFeed = typed.find('\n');
  const std::size_t line =
      lineFeed == std::string::npos ? typed.size() : lineFeed + 1;
  writeAll(pipe.writer, std::string_view(typed).substr(0, line));
  // Nothing waits in the pipe once the program's read has taken the line
  // (or the program has ended).
  DWORD waiting = 0;
  for (;;) {
    if (PeekNamedPipe(pipe.reader, nullptr, 0, nullptr, &waiting, nullptr) ==
        0) {
      fail("PeekNamedPipe");
    }
    if (waiting == 0 || WaitForSingleObject(process, 0) == WAIT_OBJECT_0) {
      break;
    }
    Sleep(1);
  }
  CloseHandle(pipe.reader);
  writeAll(pipe.writer, std::string_view(typed).substr(line));
  if (CreateThread(nullptr, 0, passInputOn, pipe.writer, 0, nullptr) ==
      nullptr) {
    fail("CreateThread");
  }
  while (ReadFile(output, buffer, sizeof buffer, &count, nullptr) != 0 &&
         count > 0) {
    writeAll(GetStdHandle(STD_OUTPUT_HANDLE), {buffer, count});
  }
  return exitStatusOf(process);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  // What it tells ends its lines in a line feed alone, as the program's do.
  _setmode(_fileno(stderr), _O_BINARY);
  SetConsoleCtrlHandler(outlastInterrupt, TRUE);
  const std::wstring verb = argc > 1 ? argv[1] : L"";
  if (verb == L"console-mode" && argc == 4) {
    return withConsoleMode(argv[2], argv[3]);
  }
  if (verb == L"output-mode" && argc == 5) {
    return withOutputMode(argv[2], argv[3], argv[4]);
  }
  if (verb == L"write-only-output" && argc == 3) {
    return withWriteOnlyOutput(argv[2]);
  }
  if (verb == L"null-output" && argc == 3) return withNullOutput(argv[2]);
  if (verb == L"screen-input" && argc == 3) return withScreenInput(argv[2]);
  if (verb == L"no-input" && argc == 3) return withoutInput(argv[2]);
  if (verb == L"no-output" && argc == 3) return withoutOutput(argv[2]);
  if (verb == L"unread-output" && argc == 3) return withUnreadOutput(argv[2]);
  if (verb == L"keys-typing-nothing" && argc == 3) {
    return amidKeysTypingNothing(argv[2]);
  }
  if (verb == L"pipe" && argc == 4) return throughPipe(argv[2], argv[3]);
  if (verb == L"pipe-typed-ahead" && argc == 4) {
    return throughPipeTypedAhead(argv[2], argv[3]);
  }
  (void)std::fprintf(stderr, "windows_launcher: unknown use\n");
  return 125;
}
