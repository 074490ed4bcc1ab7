// What two bare thread wake-ups per frame cost this machine: one thread
// sleeps to a schedule of INTERVAL ms (the run's timer) and wakes a second that
// sleeps on a condition variable (the user-interface thread), the least a
// paced frame handed from one thread to another can cost. Prints the process
// CPU as a share of one core, to set beside paced playback's.
//   zoetrel_wakeup_floor [FRAMES [INTERVAL]]   (default 700 frames of 14 ms, about 10 s)
#include <sys/resource.h>
#include <time.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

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

}  // namespace

int main(int argc, char** argv) {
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
