// cfit.dll under the Windows loader: the build's programs use the DLL
// beside them, and a copy loaded at run time serves threads that started
// before it was loaded and survives being unloaded while such a thread is
// still running.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "cfit.h"

namespace {

std::wstring folderOf(HMODULE module) {
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
    std::wstring name(path, length);
    return name.substr(0, name.find_last_of(L"\\/"));
}

TEST(DllBeside, TheProgramUsesTheDllOfItsFolder) {
    ASSERT_NE(cfit_version(), nullptr);  // a call, so the program imports cfit.dll
    const HMODULE dll = GetModuleHandleW(L"cfit.dll");
    ASSERT_NE(dll, nullptr);
    EXPECT_EQ(folderOf(dll), folderOf(nullptr));
}

// A thread that runs one task after another, handed over by events, so a
// task can run on a thread that existed before the DLL was loaded.
class Worker {
public:
    Worker() : ready_(CreateEventW(nullptr, FALSE, FALSE, nullptr)), done_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {
        thread_ = CreateThread(nullptr, 0, &Worker::main, this, 0, nullptr);
    }
    ~Worker() {
        run(nullptr);  // no task: the thread ends
        WaitForSingleObject(thread_, INFINITE);
        CloseHandle(thread_);
        CloseHandle(ready_);
        CloseHandle(done_);
    }
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    void run(std::function<void()> task) {
        task_ = std::move(task);
        SetEvent(ready_);
        if (task_) WaitForSingleObject(done_, INFINITE);
    }

private:
    static DWORD WINAPI main(void* self) {
        auto* worker = static_cast<Worker*>(self);
        while (true) {
            WaitForSingleObject(worker->ready_, INFINITE);
            if (!worker->task_) return 0;
            worker->task_();
            SetEvent(worker->done_);
        }
    }

    HANDLE ready_;
    HANDLE done_;
    HANDLE thread_;
    std::function<void()> task_;
};

using SetHandler = int32_t (*)(csys_attention_handler, void*);
using Check = int32_t (*)();

int32_t answer(void* context) { return *static_cast<int32_t*>(context); }

// A copy of cfit.dll under another name, so that loading it maps a second,
// fresh module instead of counting up the one the program links to.
class LoadedCopy : public ::testing::Test {
protected:
    void SetUp() override {
        wchar_t folder[MAX_PATH];
        ASSERT_GT(GetTempPathW(MAX_PATH, folder), 0u);
        copy_ = std::wstring(folder) + L"cfit_loaded_copy_" + std::to_wstring(GetCurrentProcessId()) + L".dll";
        wchar_t original[MAX_PATH];
        GetModuleFileNameW(GetModuleHandleW(L"cfit.dll"), original, MAX_PATH);
        ASSERT_TRUE(CopyFileW(original, copy_.c_str(), FALSE));
    }
    void TearDown() override { DeleteFileW(copy_.c_str()); }

    HMODULE load() const { return LoadLibraryW(copy_.c_str()); }

    template <class F>
    static F find(HMODULE module, const char* name) {
        return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    }

    std::wstring copy_;
};

TEST_F(LoadedCopy, ThreadsOlderThanTheLoadKeepTheirOwnAttentionHandler) {
    Worker older;  // started before the load: the DLL never saw it attach
    const HMODULE dll = load();
    ASSERT_NE(dll, nullptr);
    const auto setHandler = find<SetHandler>(dll, "csys_attention_setHandler");
    const auto check = find<Check>(dll, "csys_attention_check");
    ASSERT_NE(setHandler, nullptr);
    ASSERT_NE(check, nullptr);

    int32_t mine = 5, theirs = 9;
    setHandler(answer, &mine);
    int32_t seenBefore = -1, seenAfter = -1;
    older.run([&] {
        seenBefore = check();
        setHandler(answer, &theirs);
        seenAfter = check();
    });
    EXPECT_EQ(seenBefore, 0);
    EXPECT_EQ(seenAfter, 9);
    EXPECT_EQ(check(), 5);
    setHandler(nullptr, nullptr);
    EXPECT_TRUE(FreeLibrary(dll));
}

TEST_F(LoadedCopy, UnloadsWhileAThreadThatUsedItRunsOn) {
    // Load and unload a few times; each time a thread keeps per-thread
    // state of the DLL and ends only after the DLL is gone.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        Worker worker;
        const HMODULE dll = load();
        ASSERT_NE(dll, nullptr);
        const auto setHandler = find<SetHandler>(dll, "csys_attention_setHandler");
        const auto check = find<Check>(dll, "csys_attention_check");
        ASSERT_NE(setHandler, nullptr);
        int32_t value = 3, seen = 0;
        worker.run([&] {
            setHandler(answer, &value);
            seen = check();
        });
        EXPECT_EQ(seen, 3);
        EXPECT_TRUE(FreeLibrary(dll));
        EXPECT_EQ(GetModuleHandleW(copy_.c_str()), nullptr);
    }  // the worker ends here, after the unload
}

}  // namespace
