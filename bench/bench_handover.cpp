// The bound of the record-by-record hand-over on this machine: one atomic cache line bounced
// between two threads on different cores (a ping-pong); each round trip can carry one 4-byte
// record at best.
//
// Prints: handover_limit_mib_s <4 bytes / round trip, in MiB/s> (median of several batches).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <pthread.h>
#include <sched.h>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct alignas(64) Line {
    std::atomic<unsigned> value{0};
};

// The first two CPUs this process may use, or none on a single-CPU machine.
std::vector<int> twoCpus()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> cpus;
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE && cpus.size() < 2; ++cpu)
        if (CPU_ISSET(cpu, &set))
            cpus.push_back(cpu);
    if (cpus.size() < 2)
        cpus.clear();
    return cpus;
}

// Keeps the two threads on different cores, so the line really crosses between them.
void pinTo(pthread_t thread, int cpu)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    pthread_setaffinity_np(thread, sizeof set, &set);
}

// Nanoseconds per round trip over `trips` round trips.
double roundTripNs(unsigned trips, const std::vector<int> &cpus)
{
    Line line;
    std::thread pong([&] {
        for (unsigned i = 0; i < trips; ++i) {
            const unsigned ping = 2 * i + 1;
            while (line.value.load(std::memory_order_acquire) != ping) {
            }
            line.value.store(ping + 1, std::memory_order_release);
        }
    });
    if (!cpus.empty())
        pinTo(pong.native_handle(), cpus[1]);
    // Lets the partner reach its loop first, so start-up is not timed.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));

    const auto start = Clock::now();
    for (unsigned i = 0; i < trips; ++i) {
        line.value.store(2 * i + 1, std::memory_order_release);
        while (line.value.load(std::memory_order_acquire) != 2 * i + 2) {
        }
    }
    const auto end = Clock::now();
    pong.join();
    return double(std::chrono::duration_cast<std::chrono::nanoseconds>(end - start).count()) /
           trips;
}

} // namespace

int main()
{
    const std::vector<int> cpus = twoCpus();
    if (!cpus.empty())
        pinTo(pthread_self(), cpus[0]);
    std::vector<double> ns;
    for (int batch = 0; batch < 7; ++batch)
        ns.push_back(roundTripNs(200000, cpus));
    std::sort(ns.begin(), ns.end());
    const double median = ns[ns.size() / 2];
    std::printf("handover_limit_mib_s %.2f MiB/s\n", 4.0 / (median * 1e-9) / 1048576.0);
    std::fprintf(stderr, "bench_handover: round trip %.0f ns (batches %.0f-%.0f ns)\n", median,
                 ns.front(), ns.back());
    return 0;
}
