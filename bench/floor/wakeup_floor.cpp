// What two bare thread wake-ups per frame cost this machine: one thread
// sleeps to a schedule of INTERVAL ms (the run's timer) and wakes a second that
// sleeps on a condition variable (the user-interface thread), the least a
// paced frame handed from one thread to another can cost. Prints the process
// CPU as a share of one core, to set beside paced playback's. With --turns,
// the least a full-speed frame's hand-over costs instead: two threads
// passing a turn back and forth COUNT times, yielding to each other as the
// hand-over does when the process has one core, else spinning.
//   zoetrel_wakeup_floor [FRAMES [INTERVAL]]   (default 700 frames of 14 ms, about 10 s)
//   zoetrel_wakeup_floor --turns [COUNT]       (default 100000)
#include <sys/resource.h>
#include <time.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include <sched.h>

namespace {


double Seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }

double ProcessCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
}

double MonotonicSeconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

void Advance(timespec& t, long intervalNs) {
    t.tv_nsec += intervalNs;
    if (t.tv_nsec >= 1'000'000'000) {
        t.tv_nsec -= 1'000'000'000;
        ++t.tv_sec;
    }
}

bool OneCore() {
    cpu_set_t cpus;
    return sched_getaffinity(0, sizeof cpus, &cpus) == 0 && CPU_COUNT(&cpus) == 1;
}

// Waits for the turn to come back, as the hand-over's spin does.
void AwaitTurn(const std::atomic<int>& turn, int mine, bool yield) {
    while (turn.load(std::memory_order_acquire) != mine) {
        if (yield) sched_yield();
#if defined(__x86_64__) || defined(__i386__)
        else __builtin_ia32_pause();
#endif
    }
}

int Turns(int count) {
    const bool yield = OneCore();
    std::atomic<int> turn{0};
    std::thread other([&] {
        for (int i = 0; i < count; ++i) {
            AwaitTurn(turn, 1, yield);
            turn.store(0, std::memory_order_release);
        }
    });
    const double start = MonotonicSeconds();
    for (int i = 0; i < count; ++i) {
        turn.store(1, std::memory_order_release);
        AwaitTurn(turn, 0, yield);
    }
    const double took = MonotonicSeconds() - start;
    other.join();
    std::printf("two threads taking turns %s: %.2f us a round trip\n", yield ? "on one core, yielding" : "spinning",
                1e6 * took / count);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--turns") == 0) {
        const int count = argc > 2 ? std::atoi(argv[2]) : 100000;
        if (count <= 0) {
            std::fprintf(stderr, "usage: zoetrel_wakeup_floor --turns [COUNT]  (COUNT above 0)\n");
            return 2;
        }
        return Turns(count);
    }
    const int frames = argc > 1 ? std::atoi(argv[1]) : 700;
    const int intervalMs = argc > 2 ? std::atoi(argv[2]) : 14;
    if (frames <= 0 || intervalMs <= 0 || intervalMs > 1000) {
        std::fprintf(stderr, "usage: zoetrel_wakeup_floor [FRAMES [INTERVAL]]  (INTERVAL in ms, 1 to 1000)\n");
        return 2;
    }
    std::mutex lock;
    std::condition_variable wake;
    int posted = 0;
    bool done = false;
    std::thread second([&] {
        std::unique_lock<std::mutex> hold(lock);
        for (int seen = 0; !done;) {
            wake.wait(hold, [&] { return posted != seen || done; });
            seen = posted;
        }
    });
    const double cpuBefore = ProcessCpuSeconds();
    const double wallBefore = MonotonicSeconds();
    timespec next{};
    clock_gettime(CLOCK_MONOTONIC, &next);
    for (int i = 0; i < frames; ++i) {
        Advance(next, intervalMs * 1'000'000L);
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
        {
            std::lock_guard<std::mutex> hold(lock);
            ++posted;
        }
        wake.notify_one();
    }
    {
        std::lock_guard<std::mutex> hold(lock);
        done = true;
    }
    wake.notify_one();
    second.join();
    const double cpu = ProcessCpuSeconds() - cpuBefore;
    const double wall = MonotonicSeconds() - wallBefore;
    std::printf("two bare wake-ups per frame every %d ms: %.3f s CPU over %.2f s = %.3f%% of a core\n", intervalMs, cpu,
                wall, 100 * cpu / wall);
    return 0;
}
