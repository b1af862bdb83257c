#include "platform/process_windows.h"

#include "platform/command_line.h"
#include "platform/process.h"
#include "platform/win32.h"
#include "platform/win_paths.h"

#include <array>
#include <atomic>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>
#include <windows.h>

namespace baulotse {

namespace {

using win32::Handle;
using win32::systemError;
using win32::wide;

/// An output pipe: the read end is a named pipe opened for overlapped reading (so that a
/// reader can give up waiting), the write end an inheritable handle for the child.
struct Pipe {
    Handle read, write;
};

Result<Pipe> makePipe() {
    static std::atomic<unsigned long> serial{0};
    std::wstring name = L"\\\\.\\pipe\\baulotse-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                        std::to_wstring(serial.fetch_add(1)) + L"-" +
                        std::to_wstring(GetTickCount64());
    Handle read(CreateNamedPipeW(
        name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
        PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0, 65536,
        0, nullptr));
    if (!read) {
        return fail(systemError("CreateNamedPipe", GetLastError()));
    }
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    Handle write(CreateFileW(name.c_str(), GENERIC_WRITE, 0, &inherit, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!write) {
        return fail(systemError("CreateFile (pipe)", GetLastError()));
    }
    return Pipe{std::move(read), std::move(write)};
}

/// Reads `pipe` into `sink` until end of file. Once `leave` is signalled, only what is
/// already in the pipe is read, so a grandchild holding the pipe open cannot keep the
/// reader waiting after a stop.
void drain(HANDLE pipe, HANDLE leave, const OutputSink& sink) {
    Handle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!event) {
        return;
    }
    // Filled by each read before use; not cleared first, so that the few bytes a probe prints
    // touch one page of the thread's stack rather than sixteen.
    std::array<char, 65536> buffer;
    bool leaving = false;
    for (;;) {
        OVERLAPPED overlapped{};
        overlapped.hEvent = event.get();
        bool giveUp = false;
        if (!ReadFile(pipe, buffer.data(), static_cast<DWORD>(buffer.size()), nullptr,
                      &overlapped)) {
            if (GetLastError() != ERROR_IO_PENDING) {
                return; // ERROR_BROKEN_PIPE: every writer has closed its end
            }
            // A read that pends found the pipe empty.
            giveUp = leaving;
            if (!leaving) {
                std::array<HANDLE, 2> waits{event.get(), leave};
                if (WaitForMultipleObjects(2, waits.data(), FALSE, INFINITE) != WAIT_OBJECT_0) {
                    leaving = giveUp = true;
                }
            }
            if (giveUp) {
                CancelIoEx(pipe, &overlapped);
            }
        }
        // Waits for the read (or its cancellation) to finish; a read completed just before
        // the cancellation still delivers its bytes.
        DWORD got = 0;
        if (!GetOverlappedResult(pipe, &overlapped, &got, TRUE)) {
            return;
        }
        if (giveUp && got == 0) {
            return;
        }
        if (got > 0) {
            sink(std::string_view(buffer.data(), got));
        }
    }
}

/// The attribute list that limits inheritance to the given handles.
class HandleList {
public:
    explicit HandleList(std::array<HANDLE, 3> handles) : handles_(handles) {}
    HandleList(const HandleList&) = delete;
    HandleList& operator=(const HandleList&) = delete;
    ~HandleList() {
        if (list_ != nullptr) {
            DeleteProcThreadAttributeList(list_);
        }
    }

    Result<LPPROC_THREAD_ATTRIBUTE_LIST> build() {
        SIZE_T size = 0;
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        storage_.resize(size);
        auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
        if (!InitializeProcThreadAttributeList(list, 1, 0, &size)) {
            return fail(systemError("InitializeProcThreadAttributeList", GetLastError()));
        }
        list_ = list;
        if (!UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                       sizeof(HANDLE) * handles_.size(), nullptr, nullptr)) {
            return fail(systemError("UpdateProcThreadAttribute", GetLastError()));
        }
        return list;
    }

private:
    std::array<HANDLE, 3> handles_;
    std::vector<unsigned char> storage_;
    LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

/// A child's standard handles, each inheritable; all null: the child gets no handle of
/// this program at all.
struct StandardHandles {
    HANDLE input = nullptr;
    HANDLE output = nullptr;
    HANDLE error = nullptr;
};

/// A started child.
struct Started {
    Handle process;
    Handle thread;
};

/// The one place this program starts another: checks the texts, builds the environment
/// block (merged by name in any letter case) and starts `spec` by its full path with
/// `commandLine` (when empty, one built from program and arguments), `standard` as its
/// standard handles and no other handle, and `spec.creationFlags` and `flags`.
Result<Started> start(const ProcessSpec& spec, std::string_view commandLine,
                      const StandardHandles& standard, DWORD flags) {
    if (Status checked = refuseNul(spec); !checked) {
        return fail(checked.error());
    }
    if (commandLine.find('\0') != std::string_view::npos) {
        return fail(Error::technical(spec.program + ": argument contains a NUL character"));
    }
    Result<std::wstring> environment = win::environmentBlock(spec.environment);
    if (!environment) {
        return fail(environment.error());
    }
    std::wstring program = wide(spec.program);
    std::wstring line = wide(commandLine.empty() ? windowsCommandLine(spec.program, spec.arguments)
                                                 : std::string(commandLine));
    std::wstring folder = wide(spec.folder);

    // Only the three standard handles reach the child, whatever else this process holds as
    // inheritable at the moment (other requests start children at the same time).
    const bool inherits = standard.input != nullptr;
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = inherits ? sizeof(STARTUPINFOEXW) : sizeof(STARTUPINFOW);
    if (spec.hideWindow) {
        startup.StartupInfo.dwFlags |= STARTF_USESHOWWINDOW;
        startup.StartupInfo.wShowWindow = SW_HIDE;
    }
    HandleList inherited({standard.input, standard.output, standard.error});
    if (inherits) {
        auto attributes = inherited.build();
        if (!attributes) {
            return fail(attributes.error());
        }
        startup.StartupInfo.dwFlags |= STARTF_USESTDHANDLES;
        startup.StartupInfo.hStdInput = standard.input;
        startup.StartupInfo.hStdOutput = standard.output;
        startup.StartupInfo.hStdError = standard.error;
        startup.lpAttributeList = *attributes;
        flags |= EXTENDED_STARTUPINFO_PRESENT;
    }
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, inherits ? TRUE : FALSE,
                        spec.creationFlags | flags | CREATE_UNICODE_ENVIRONMENT,
                        environment->data(), folder.empty() ? nullptr : folder.c_str(),
                        &startup.StartupInfo, &info)) {
        DWORD code = GetLastError();
        if (code == ERROR_DIRECTORY) {
            return fail(systemError("working folder " + spec.folder, code));
        }
        return fail(systemError(spec.program, code));
    }
    return Started{Handle(info.hProcess), Handle(info.hThread)};
}

/// `launch` as a spec: its own environment or this program's.
ProcessSpec specOf(const Launch& launch) {
    return ProcessSpec{
        .program = launch.program,
        .arguments = launch.arguments,
        .folder = launch.folder,
        .environment = launch.environment ? *launch.environment : ownEnvironment(),
    };
}

/// The exit code of an ended `process`; 1 when it cannot be read.
ProcessExit exitOf(HANDLE process) {
    DWORD code = 1;
    if (!GetExitCodeProcess(process, &code)) {
        code = 1;
    }
    return ProcessExit{.code = static_cast<std::uint32_t>(code)};
}

} // namespace

namespace win {

std::string_view environmentName(std::string_view entry) {
    size_t eq = entry.find('=', 1);
    return entry.substr(0, eq == std::string_view::npos ? entry.size() : eq);
}

Result<std::wstring> environmentBlock(const std::vector<std::string>& entries) {
    std::vector<std::string_view> merged;
    std::unordered_map<std::string, size_t> position;
    for (const std::string& entry : entries) {
        if (entry.find('\0') != std::string::npos) {
            return fail(Error::technical("environment entry contains a NUL character"));
        }
        auto [at, inserted] =
            position.emplace(winpath::foldCase(environmentName(entry)), merged.size());
        if (inserted) {
            merged.push_back(entry);
        } else {
            merged[at->second] = entry;
        }
    }
    std::wstring block;
    for (std::string_view entry : merged) {
        block += wide(entry);
        block += L'\0';
    }
    if (block.empty()) {
        block += L'\0';
    }
    block += L'\0';
    return block;
}

} // namespace win

Result<ProcessExit> runProcess(const ProcessSpec& spec, const OutputSink& out,
                               const OutputSink& err, std::stop_token stop) {
    auto outPipe = makePipe();
    if (!outPipe) {
        return fail(outPipe.error());
    }
    auto errPipe = makePipe();
    if (!errPipe) {
        return fail(errPipe.error());
    }
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    std::wstring inputName = spec.input.empty() ? std::wstring(L"NUL") : wide(spec.input);
    Handle nul(CreateFileW(inputName.c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!nul) {
        return fail(
            systemError("CreateFile " + (spec.input.empty() ? std::string("NUL") : spec.input),
                        GetLastError()));
    }
    Handle leave(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!leave) {
        return fail(systemError("CreateEvent", GetLastError()));
    }

    Result<Started> started =
        start(spec, {}, {nul.get(), outPipe->write.get(), errPipe->write.get()}, CREATE_SUSPENDED);
    if (!started) {
        return fail(started.error());
    }
    Handle process = std::move(started->process);
    Handle thread = std::move(started->thread);
    outPipe->write.reset();
    errPipe->write.reset();
    nul.reset();

    // A job groups the child with the tools it starts, so that a stop ends them all. Where
    // the job cannot be used, a stop ends the child alone.
    Handle job(CreateJobObjectW(nullptr, nullptr));
    if (job && !AssignProcessToJobObject(job.get(), process.get())) {
        job.reset();
    }
    ResumeThread(thread.get());
    thread.reset();

    std::mutex mu;
    bool exited = false;
    bool stopped = false;
    {
        std::thread outReader(drain, outPipe->read.get(), leave.get(), std::cref(out));
        std::thread errReader(drain, errPipe->read.get(), leave.get(), std::cref(err));
        {
            std::stop_callback onStop(stop, [&] {
                std::lock_guard lock(mu);
                if (!exited) {
                    if (!job || !TerminateJobObject(job.get(), 1)) {
                        TerminateProcess(process.get(), 1);
                    }
                    stopped = true;
                }
                SetEvent(leave.get());
            });
            WaitForSingleObject(process.get(), INFINITE);
            outReader.join();
            errReader.join();
            std::lock_guard lock(mu);
            exited = true;
        }
    }
    ProcessExit result = exitOf(process.get());
    result.stopped = stopped;
    return result;
}

Status startDetached(const Launch& launch, Window window) {
    Result<Started> started = start(specOf(launch), launch.commandLine, {},
                                    window == Window::console ? CREATE_NEW_CONSOLE : 0);
    if (!started) {
        return fail(started.error());
    }
    // The background waiter owns the process handle until the program has ended.
    std::thread([process = std::move(started->process)] {
        WaitForSingleObject(process.get(), INFINITE);
    }).detach();
    return {};
}

Result<ProcessExit> runUntilEnded(const Launch& launch) {
    Result<Started> started = start(specOf(launch), launch.commandLine, {}, 0);
    if (!started) {
        return fail(started.error());
    }
    started->thread.reset();
    WaitForSingleObject(started->process.get(), INFINITE);
    return exitOf(started->process.get());
}

} // namespace baulotse
