#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <random>

#include "Dispatch/RunLoop.h"

namespace {
thread_local bool tlsCounting = false;
thread_local std::size_t tlsAllocations = 0;

void* allocate(std::size_t n) {
    if (tlsCounting) ++tlsAllocations;
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
}  // namespace

// Replaced allocation functions, so that tests can count allocations of a thread.
void* operator new(std::size_t n) { return allocate(n); }
void* operator new[](std::size_t n) { return allocate(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    if (tlsCounting) ++tlsAllocations;
    return std::malloc(n ? n : 1);
}
void* operator new[](std::size_t n, const std::nothrow_t& tag) noexcept { return operator new(n, tag); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace kivo::test {

std::string drainMainQueue() {
    StdoutCapture capture;
    RunLoop::main().runUntilIdle();
    return capture.take();
}

StdoutCapture::StdoutCapture() {
    std::fflush(stdout);
    testing::internal::CaptureStdout();
}

StdoutCapture::~StdoutCapture() {
    if (active_) take();
}

std::string StdoutCapture::take() {
    std::fflush(stdout);
    active_ = false;
    return testing::internal::GetCapturedStdout();
}

TempDir::TempDir() {
    std::random_device device;
    const auto base = std::filesystem::temp_directory_path();
    for (;;) {
        path_ = base / ("kivo-test-" + std::to_string(device()) + std::to_string(device()));
        if (std::filesystem::create_directory(path_)) break;
    }
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

ScopedEnv::ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) previous_ = old;
    if (value)
        ::setenv(name, value->c_str(), 1);
    else
        ::unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
    if (previous_)
        ::setenv(name_.c_str(), previous_->c_str(), 1);
    else
        ::unsetenv(name_.c_str());
}

AllocationCounter::AllocationCounter() : previous_(tlsCounting), start_(tlsAllocations) { tlsCounting = true; }
AllocationCounter::~AllocationCounter() { tlsCounting = previous_; }
std::size_t AllocationCounter::count() const { return tlsAllocations - start_; }

}  // namespace kivo::test
