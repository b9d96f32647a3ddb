// Native stacks of this process's threads: the calling thread's, another
// thread's held in the capture signal's handler, and one that never answers;
// and what the symbols say of the frames.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "support/thread_waits.h"

namespace {

std::atomic<bool> s_release{false};
std::atomic<uint64_t> s_parked_tid{0};

__attribute__((noinline)) void park_in_marker() {
  s_parked_tid.store(platform_current_thread_id());
  while (!s_release.load()) std::this_thread::yield();
  asm volatile("");  // keeps the frame a frame of its own
}

bool stack_names(const PlatformStack &stack, const char *name, PlatformSymbol *found) {
  for (int i = 0; i < stack.frame_count; ++i) {
    platform_symbolize(i ? stack.frames[i] - 1 : stack.frames[i], found);
    if (std::strstr(found->name, name)) return true;
  }
  return false;
}

class PlatformStackTest : public testing::Test {
 protected:
  void SetUp() override {
    platform_prepare_stack_capture();
    s_release = false;
    s_parked_tid = 0;
  }
  // Line tables exist only in builds with debugging information.
  static void expect_source(const PlatformSymbol &symbol) {
    if (symbol.line == 0) {
      EXPECT_STREQ(symbol.file, "?");
    } else {
      EXPECT_TRUE(std::string(symbol.file).ends_with("platform_stack_test.cpp")) << symbol.file;
    }
  }
};

TEST_F(PlatformStackTest, TheCallingThreadsStackStartsAtItsCaller) {
  PlatformStack stack;
  platform_capture_current_stack(&stack, 24);
  ASSERT_GT(stack.frame_count, 1);
  EXPECT_LE(stack.frame_count, 24);
  EXPECT_EQ(stack.ip, stack.frames[0]);
  EXPECT_NE(stack.sp, 0u);
  PlatformSymbol symbol;
  ASSERT_TRUE(platform_symbolize(stack.frames[0], &symbol));
  EXPECT_NE(std::strstr(symbol.name, "TheCallingThreadsStackStartsAtItsCaller"), nullptr) << symbol.name;
  expect_source(symbol);
}

TEST_F(PlatformStackTest, AnotherThreadIsHeldWhileItsStackIsWalkedThenGoesOn) {
  std::thread parked(park_in_marker);
  while (s_parked_tid.load() == 0) std::this_thread::yield();
  PlatformStack stack;
  ASSERT_TRUE(platform_capture_thread_stack(s_parked_tid, &stack, 24, 2000));
  EXPECT_NE(stack.ip, 0u);
  EXPECT_NE(stack.sp, 0u);
  EXPECT_EQ(stack.ip, stack.frames[0]) << "the first frame is the interrupted instruction";
  PlatformSymbol symbol;
  EXPECT_TRUE(stack_names(stack, "park_in_marker", &symbol));
  expect_source(symbol);
  s_release = true;
  parked.join();  // it left the handler and ran on
}

// Seen from its task's status, it is not waited for at all: the long
// timeouts below would otherwise be used up.
TEST_F(PlatformStackTest, AThreadThatBlocksTheSignalIsLeftOutAtOnce) {
  std::thread deaf([] {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    park_in_marker();
  });
  while (s_parked_tid.load() == 0) std::this_thread::yield();
  EXPECT_TRUE(platform_thread_blocks_signal(s_parked_tid, SIGUSR1));
  EXPECT_FALSE(platform_thread_blocks_signal(platform_current_thread_id(), SIGUSR1));
  const auto start = std::chrono::steady_clock::now();
  PlatformStack stack;
  EXPECT_FALSE(platform_capture_thread_stack(s_parked_tid, &stack, 24, 10000));
  EXPECT_EQ(stack.frame_count, 0);
  PlatformRegisters registers;
  EXPECT_FALSE(platform_hold_thread(s_parked_tid, &registers, 10000));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << "loosely: not waited for";
  s_release = true;
  deaf.join();
  // The withdrawn request does not stop the next capture.
  s_release = false;
  s_parked_tid = 0;
  PlatformStack again;
  std::thread parked(park_in_marker);
  while (s_parked_tid.load() == 0) std::this_thread::yield();
  EXPECT_TRUE(platform_capture_thread_stack(s_parked_tid, &again, 24, 2000));
  s_release = true;
  parked.join();
}

// Held threads stop counting until they are let go, however many are held.
TEST_F(PlatformStackTest, SeveralThreadsAreHeldAtOnceUntilReleased) {
  static std::atomic<uint64_t> counts[2];
  static std::atomic<uint64_t> tids[2];
  std::vector<std::thread> counters;
  for (int i = 0; i < 2; ++i) {
    counts[i] = 0;
    tids[i] = 0;
    counters.emplace_back([i] {
      tids[i] = platform_current_thread_id();
      while (!s_release.load()) counts[i].fetch_add(1);
    });
  }
  for (auto &tid : tids) {
    while (tid.load() == 0) std::this_thread::yield();
  }
  PlatformRegisters registers[2];
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(platform_hold_thread(tids[i], &registers[i], 2000));
    EXPECT_NE(registers[i].rip, 0u);
    EXPECT_NE(registers[i].gpr[kPlatformRegisterRsp], 0u);
    EXPECT_TRUE(registers[i].has_fp);
  }
  EXPECT_NE(registers[0].gpr[kPlatformRegisterRsp], registers[1].gpr[kPlatformRegisterRsp]) << "stacks of their own";
  const uint64_t held[2] = {counts[0].load(), counts[1].load()};
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(counts[0].load(), held[0]);
  EXPECT_EQ(counts[1].load(), held[1]);
  platform_release_threads(2000);
  while (counts[0].load() == held[0] || counts[1].load() == held[1]) std::this_thread::yield();
  s_release = true;
  for (std::thread &counter : counters) counter.join();
}

// A thread that waits in the kernel shows where (instruction and stack
// pointers); one that runs shows nothing.
TEST_F(PlatformStackTest, WhatTheSystemShowsOfAThreadThatDoesNotAnswer) {
  struct Case {
    const char *what;
    void (*wait)(ThreadGate *gate);
    bool shown;
  };
  const Case cases[] = {
      {"waiting", [](ThreadGate *gate) { gate->wait(); }, true},
      {"running", [](ThreadGate *) { while (!s_release.load()) asm volatile(""); }, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    static std::atomic<uintptr_t> local_address;
    local_address = 0;
    s_release = false;
    ThreadGate gate;
    std::thread waiting([wait = c.wait, &gate] {
      volatile int local = 0;
      s_parked_tid = platform_current_thread_id();
      local_address = reinterpret_cast<uintptr_t>(&local);  // published last
      wait(&gate);
    });
    while (local_address.load() == 0) std::this_thread::yield();
    PlatformRegisters registers;
    bool shown = false;
    if (c.shown) {
      // Once it is inside its wait.
      EXPECT_TRUE(wait_until_thread_waits_at_gate(s_parked_tid));
      shown = platform_thread_waiting_registers(s_parked_tid, &registers);
    } else {
      // Looked at again and again while it runs.
      for (int i = 0; i < 100 && !shown; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        shown = platform_thread_waiting_registers(s_parked_tid, &registers);
      }
    }
    EXPECT_EQ(shown, c.shown);
    if (shown) {
      const uint64_t sp = registers.gpr[kPlatformRegisterRsp];
      EXPECT_LT(sp, local_address.load()) << "below its frames";
      EXPECT_GT(sp + 65536, local_address.load()) << "in its own stack";
      EXPECT_NE(registers.rip, 0u);
      EXPECT_EQ(registers.gpr[kPlatformRegisterRbp], 0u) << "nothing else";
    } else {
      EXPECT_EQ(registers.rip, 0u);
    }
    s_release = true;
    gate.open();
    waiting.join();
  }
}

// The registers of the calling thread: its stack pointer lies in its stack.
TEST_F(PlatformStackTest, TheCallingThreadsRegisters) {
  volatile int local = 0;
  PlatformRegisters registers;
  platform_current_registers(&registers);
  const uint64_t sp = registers.gpr[kPlatformRegisterRsp];
  EXPECT_LT(sp, reinterpret_cast<uint64_t>(&local) + 4096);
  EXPECT_GT(sp + 65536, reinterpret_cast<uint64_t>(&local));
  EXPECT_NE(registers.rip, 0u);
}

TEST_F(PlatformStackTest, AnAddressNoModuleCoversIsUnknown) {
  PlatformSymbol symbol;
  EXPECT_FALSE(platform_symbolize(8, &symbol));
  EXPECT_STREQ(symbol.name, "?");
  EXPECT_STREQ(symbol.file, "?");
  EXPECT_EQ(symbol.line, 0u);
}

}  // namespace
